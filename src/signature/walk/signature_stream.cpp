/*
 * Keeps a signature current as points arrive in batches. Each push puts the last point kept before
 * the new ones and advances the sums in place. The sums lie by reversed code, so reading and
 * writing them convert to and from code order.
 */
#include "signature/walk/signature_stream.h"

#include <algorithm>
#include <cstddef>

#include "signature/walk/signature_steps.h"
#include "signature/core/word_code.h"

namespace tevra {

SignatureStream make_signature_stream(unsigned level, double decay) {
  SignatureStream stream;
  stream.level = level;
  stream.decay = decay;
  if (level > 0) stream.state.assign(std::size_t{1} << level, 0.0);
  return stream;
}

void push_points(SignatureStream& stream, std::span<const double> points) {
  if (points.empty()) return;
  if (stream.level > 0) {
    // The increments start at the last point pushed before, if any.
    const std::size_t carried = stream.points > 0 ? 1 : 0;
    std::vector<double> x(carried + points.size());
    if (carried > 0) x[0] = stream.last;
    std::copy(points.begin(), points.end(), x.begin() + static_cast<std::ptrdiff_t>(carried));
    // A push of 3 points, then one of 2: the second passes 2 increments done and an x of 3 points,
    // which adds 2 more.
    const std::size_t increments = stream.points > 0 ? stream.points - 1 : 0;
    if (stream.decay != 0.0) {
      advance_state_discounted(x, stream.level, increments, stream.decay, stream.state.data());
    } else {
      advance_state(x, stream.level, increments, stream.state.data());
    }
  }
  // Updated last, because the code above needs the old count and last point.
  stream.points += points.size();
  stream.last = points.back();
}

void read_signature(const SignatureStream& stream, double* out) {
  // Entry 0 belongs to no word, so level 3 has 8 entries but 7 words.
  const WordCode words = stream.state.empty() ? 0 : stream.state.size() - 1;
  for (WordCode code = 1; code <= words; ++code) out[code - 1] = stream.state[reverse_word(code)];
}

void write_signature(SignatureStream& stream, const double* values) {
  const WordCode words = stream.state.empty() ? 0 : stream.state.size() - 1;
  for (WordCode code = 1; code <= words; ++code) stream.state[reverse_word(code)] = values[code - 1];
}

}  // namespace tevra
