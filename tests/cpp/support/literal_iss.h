// The recurrence written out literally, as a reference for the fast paths:
// the whole (2^L - 1) x n table, filled breadth-first, one pow per entry.
#ifndef TEVRA_TESTS_LITERAL_ISS_H_
#define TEVRA_TESTS_LITERAL_ISS_H_

#include <cmath>
#include <cstdint>
#include <vector>

#include "signature/core/enumerate_words.h"
#include "signature/core/word_code.h"

namespace tevra::testing {

// The whole table: entry (code, t) at [(code - 1) * x.size() + t] is the
// word's sum over the first t increments, +0.0 where never written; with a
// decay, each earlier value is multiplied by exp(-decay) before the new
// term is added. Precondition: x is not empty.
inline std::vector<double> literal_table(const std::vector<double>& x, unsigned level,
                                         double decay = 0.0) {
  const std::size_t n = x.size();
  const std::size_t rows = (std::size_t{1} << level) - 1;
  std::vector<double> z;
  for (std::size_t i = 0; i + 1 < n; ++i) z.push_back(x[i + 1] - x[i]);
  std::vector<double> table(rows * n, 0.0);
  auto entry = [&](WordCode code, std::size_t t) -> double& { return table[(code - 1) * n + t]; };
  const double d = std::exp(-decay);
  auto earlier = [&](WordCode code, std::size_t t) { return decay == 0.0 ? entry(code, t) : d * entry(code, t); };
  enumerate_words(level, [&](WordCode h) {
    const ExponentList word = decode_word(h);
    const std::size_t k = word.size();
    const double p = static_cast<double>(word.back());
    for (std::size_t t = k; t < n; ++t) {
      if (k == 1) {
        entry(h, t) = std::pow(z[t - 1], p) + earlier(h, t - 1);
      } else {
        entry(h, t) = std::pow(z[t - 1], p) * entry(parent_code(h), t - 1) + earlier(h, t - 1);
      }
    }
  });
  return table;
}

// Same values and preconditions as compute_iss for an accepted (x, level).
inline std::vector<double> literal_iss(const std::vector<double>& x, unsigned level) {
  const std::size_t n = x.size();
  const std::vector<double> table = literal_table(x, level);
  std::vector<double> result;
  for (std::size_t r = 0; r * n < table.size(); ++r) result.push_back(table[r * n + n - 1]);
  return result;
}

}  // namespace tevra::testing

#endif  // TEVRA_TESTS_LITERAL_ISS_H_
