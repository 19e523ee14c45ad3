// The powers of the increments that every table entry multiplies by.
#ifndef TEVRA_SIGNATURE_POWER_TABLE_H_
#define TEVRA_SIGNATURE_POWER_TABLE_H_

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

// One filler per instruction set, compiled with the walk of that set (see
// signature_walk.h); they all give the bits of the platform pow.
//
// fill_powers fills `table` (whose level must be >= 1) with the powers of
// increments first .. first + count - 1 of series `x`, written to `storage`,
// which holds count * table.level doubles. Exponent 1 of a number is the
// increment itself, since pow(z, 1) == z bit for bit for every z but NaN; an
// increment equal in bits to the one before it in the table reuses that
// one's powers. Every other entry is pow(z, e) bit for bit: computed without
// pow where the C library's error bound proves the result (see
// exact_powers_enabled), by one call of pow otherwise.
// Precondition: first + count < x.size().
//
// exact_powers_enabled tells whether this variant, in this process, computes
// powers without pow: only with hardware fma and glibc's pow of 2.28 or
// later (and then only while the rounding mode is to nearest).
namespace baseline {
void fill_powers(const std::vector<double>& x, std::size_t first, std::size_t count,
                 double* storage, PowerTable& table) noexcept;
bool exact_powers_enabled() noexcept;
}  // namespace baseline
namespace avx2 {
void fill_powers(const std::vector<double>& x, std::size_t first, std::size_t count,
                 double* storage, PowerTable& table) noexcept;
bool exact_powers_enabled() noexcept;
}  // namespace avx2
namespace avx512 {
void fill_powers(const std::vector<double>& x, std::size_t first, std::size_t count,
                 double* storage, PowerTable& table) noexcept;
bool exact_powers_enabled() noexcept;
}  // namespace avx512

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_POWER_TABLE_H_
