// The powers of the increments that every table entry multiplies by.
#ifndef TEVRA_SIGNATURE_POWERS_POWER_TABLE_H_
#define TEVRA_SIGNATURE_POWERS_POWER_TABLE_H_

#include <cstddef>
#include <vector>

namespace tevra {

// pow(z[i], e) for the increments z[i] = x[i+1] - x[i], i = first ..
// first + count - 1, and every exponent e = 1 .. level, increment-major: the
// powers of z[i] are the `level` consecutive values at
// values[(i - first) * level]. The storage belongs to whoever filled it.
struct PowerTable {
  double* values = nullptr;
  std::size_t level = 0;
  std::size_t first = 0;
  std::size_t count = 0;
  bool all_finite = true;  // no power in the table is infinite or NaN
  // The arithmetic rounds toward -infinity, where +0.0 + -0.0 is -0.0.
  bool rounding_down = false;
};

// The powers of increment i: element e - 1 is pow(z[i], e).
// Precondition: table.first <= i < table.first + table.count.
inline const double* powers_of(const PowerTable& table, std::size_t i) {
  return table.values + (i - table.first) * table.level;
}

// The powers are filled by each variant's fill_powers (variant_functions.h).

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_POWERS_POWER_TABLE_H_
