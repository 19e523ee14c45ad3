// A signature kept up to date while the points of a series arrive.
#ifndef TEVRA_SIGNATURE_WALK_SIGNATURE_STREAM_H_
#define TEVRA_SIGNATURE_WALK_SIGNATURE_STREAM_H_

#include <cstddef>
#include <span>
#include <vector>

namespace tevra {

// The signature of the points pushed so far: `state` is the state of
// advance_state (signature_steps.h), 2^level doubles, or none at level 0;
// `last` is the last point pushed, when `points` > 0.
struct SignatureStream {
  unsigned level = 0;
  double decay = 0.0;  // the discount of fill_cumulative_discounted, or none
  std::size_t points = 0;
  double last = 0.0;
  std::vector<double> state;
};

// An empty stream of `level` (below 64). Throws std::bad_alloc.
// With decay > 0 (finite), the stream's values are those of
// fill_cumulative_discounted, however the series is split.
SignatureStream make_signature_stream(unsigned level, double decay = 0.0);

// Appends `points` to the stream's series. However a series is split into
// pushes, the values are those of compute_iss over the whole series, bit
// for bit, once it has `level` points. Throws std::bad_alloc.
void push_points(SignatureStream& stream, std::span<const double> points);

// Writes the current sums, in code order, to out[0 .. 2^level - 2]; words of
// more letters than there are increments so far are +0.0.
void read_signature(const SignatureStream& stream, double* out);

// Sets the current sums from values in code order, as read_signature wrote
// them, leaving the level, the point count and the last point as they are.
void write_signature(SignatureStream& stream, const double* values);

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_WALK_SIGNATURE_STREAM_H_
