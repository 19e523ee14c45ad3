// The powers of the increments that every table entry multiplies by.
#ifndef TEVRA_SIGNATURE_POWER_TABLE_H_
#define TEVRA_SIGNATURE_POWER_TABLE_H_

#include <cstddef>
#include <vector>

namespace tevra {

// pow(z[i], e) for every increment z[i] = x[i+1] - x[i] and every exponent
// e = 1 .. level, increment-major: the powers of z[i] are the `level`
// consecutive values starting at values[i * level].
struct PowerTable {
  std::vector<double> values;
  std::size_t level = 0;
  bool all_finite = true;  // no power is infinite or NaN
};

// Builds the table for series `x` (of at least one point) and level >= 1.
// Exponent 1 of a number is the increment itself, since pow(z, 1) == z bit
// for bit for every z but NaN; an increment equal in bits to the one before
// it reuses that one's powers. Otherwise each entry is one call of the
// platform pow. Throws std::bad_alloc.
PowerTable make_power_table(const std::vector<double>& x, std::size_t level);

// The powers of increment i: element e - 1 is pow(z[i], e).
inline const double* powers_of(const PowerTable& table, std::size_t i) {
  return table.values.data() + i * table.level;
}

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_POWER_TABLE_H_
