// The powers table, compiled once per instruction set (TEVRA_ISA names the
// variant, as for the walk).
//
// Where the C library's pow is glibc's (2.28 and later) and fma is a
// hardware instruction, a power z^e is first computed as an unevaluated sum
// hi + lo of two doubles, so accurately that it shows on which side of the
// rounding boundary between two doubles the exact z^e lies. Where it lies
// far enough from that boundary, glibc's documented error bound leaves pow
// only one double to return: hi. Only the rest goes to pow.
//
// Why hi is pow's result. glibc's pow documents its worst case as
//     ulperr_exp + |y * ln x| * relerr_log * 2^53  ULP,
// with ulperr_exp = 0.509 ULP (0.511 without fma) and relerr_log =
// 1.3 * 2^-68 (1.5 * 2^-68 without fma). We take the larger figures, those
// without fma (glibc picks its variant of pow by the processor). Here y = e
// and y * ln|x| = ln|X| for the exact value X = z^e; with |hi| in
// [2^-a, 2^b), and X within an ULP of hi, |ln|X|| <= (max(a, b) + 2^-50) *
// ln 2, so pow strays from X by at most 0.5 + eps_pow ULP with
//     eps_pow = 0.011 + (max(a, b) + 2^-50) * ln 2 * 1.5 * 2^-15.
// The product chain below errs by less than 2^-40 ULP (next to it). The
// band left to pow on each side of a midpoint, against eps_pow + 2^-40:
//     |hi| in [2^-63, 2^64):    0.01304 -> band 2^-6 = 0.015625 (20% more)
//     |hi| in [2^-900, 2^1000): 0.04274 -> band 2^-4 = 0.0625   (46% more)
// If |lo| < (0.5 - band) * ulp(hi), X lies within (0.5 - band) ULP of hi
// in hi's own binade, every other double is more than 0.5 + band ULP from
// X, and pow, which errs by less, must return hi.
// pow is called instead:
// - in the band around a midpoint between two doubles;
// - at a power of two, where the spacing on the two sides differs (ULPs
//   there are counted on the wider side, which would let pow return the
//   neighbour below);
// - for |z^e| outside [2^-900, 2^1000): the overflow, underflow and subnormal
//   ranges, with a wide margin (below 2^-969 the error of a product is no
//   longer exactly representable; above 2^-900 a subnormal that a
//   flush-to-zero mode would drop is below 2^-120 of the value), and so
//   also for zero, infinite and NaN increments and those whose powers leave
//   the range;
// - in rounding modes other than to nearest, for which neither the bound
//   nor the chain holds (the mode of the SSE or NEON arithmetic, not only
//   the C library's answer);
// - while any floating-point exception traps, since the chain's error
//   terms may raise exceptions that pow does not;
// - for everything on other C libraries and on processors without fma,
//   where the bound is not known or the chain would not be exact, and where
//   the pow the library calls is not libm's own (preloaded or linked ahead
//   of it) or disagrees with the shortcuts on a fixed sample at first use.
#include "signature/powers/power_table.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "signature/powers/fp_environment.h"
#include "signature/variants/variant_functions.h"  // for TEVRA_ISA

// fma must be one instruction: FP_FAST_FMA says so, or the target's own
// macro where the compiler leaves FP_FAST_FMA unset (clang on x86-64).
#if defined(__GLIBC__) && (defined(FP_FAST_FMA) || defined(__FMA__) || defined(__ARM_FEATURE_FMA))
#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <gnu/libc-version.h>
#define TEVRA_EXACT_POWERS 1
#else
#define TEVRA_EXACT_POWERS 0
#endif

namespace tevra::TEVRA_ISA {
namespace {

std::uint64_t bits_of(double value) { return std::bit_cast<std::uint64_t>(value); }

// pow(z, 1), which is z itself when rounding to nearest, but for a NaN z
// may be another NaN, and in the other rounding modes glibc's may be a
// neighbour of z. The exponent is read from memory, or the compiler would
// fold the call to z.
double to_the_first(double z) {
  volatile double one = 1.0;
  return std::pow(z, one);
}

// The powers of z by one pow call each, exponent 1 being z itself where
// that is pow's value (`nearest`: rounding to nearest), exponent e at
// out[(e - 1) * stride]. Returns whether they are all finite.
bool powers_by_pow(double z, std::size_t level, bool nearest, double* out,
                   std::size_t stride = 1) {
  out[0] = nearest && !std::isnan(z) ? z : to_the_first(z);
  bool finite = std::isfinite(out[0]);
  for (std::size_t e = 2; e <= level; ++e) {
    out[(e - 1) * stride] = std::pow(z, static_cast<double>(e));
    finite &= std::isfinite(out[(e - 1) * stride]);
  }
  return finite;
}

// Where the powers of the j-th increment of a run go: a table's rows (kL =
// 1, row_stride = level, stride = 1), or rows of kL series side by side,
// increment j / kL of series j % kL (row_stride doubles from one increment
// to the next, stride from one exponent to the next).
template <std::size_t kL>
struct PowerRows {
  std::size_t row_stride;
  std::size_t stride;

  double* at(double* out, std::size_t j) const { return out + (j / kL) * row_stride + j % kL; }
  // Column e - 1 of the increments 0 .. count - 1 (a multiple of kL).
  void put(double* out, const double* column, std::size_t count, std::size_t e) const {
    for (std::size_t j = 0; j < count; j += kL) {
      double* to = out + (j / kL) * row_stride + (e - 1) * stride;
      for (std::size_t s = 0; s < kL; ++s) to[s] = column[j + s];
    }
  }
};

// Level 1 when rounding to nearest: the increments themselves, but for
// NaN ones, whose pow(z, 1) may be another NaN.
void fill_increments(const std::vector<double>& x, std::size_t first, std::size_t count,
                     PowerTable& table) {
  const double* points = x.data() + first;
  bool any_nan = false;
  bool finite = true;
  for (std::size_t i = 0; i < count; ++i) {
    const double z = points[i + 1] - points[i];
    table.values[i] = z;
    any_nan |= std::isnan(z);
    finite &= std::isfinite(z);
  }
  table.all_finite &= finite;
  if (!any_nan) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::isnan(table.values[i])) table.values[i] = to_the_first(table.values[i]);
  }
}

void fill_by_pow(const std::vector<double>& x, std::size_t first, std::size_t count,
                 bool nearest, PowerTable& table) {
  const std::size_t level = table.level;
  if (level == 1 && nearest) return fill_increments(x, first, count, table);
  double* out = table.values;
  for (std::size_t i = first; i < first + count; ++i, out += level) {
    const double z = x[i + 1] - x[i];
    // pow is a pure function of its argument bits, so a repeated increment
    // (common in integer-valued series) can copy the previous powers.
    if (i > first && bits_of(z) == bits_of(x[i] - x[i - 1])) {
      std::memcpy(out, out - level, level * sizeof(double));
      continue;
    }
    table.all_finite &= powers_by_pow(z, level, nearest, out);
  }
}

#if TEVRA_EXACT_POWERS

// glibc's pow of 2.28 and later is the one whose bound is used above. What
// counts is the library this process runs with, not the one it was built
// against: a module built on an older glibc may run on a newer one and the
// reverse, and both the old and the new symbol version of pow call the
// library's one implementation.
bool glibc_pow_is_bounded() {
  const char* version = gnu_get_libc_version();
  char* end = nullptr;
  const unsigned long major = std::strtoul(version, &end, 10);
  if (end == version || *end != '.') return false;
  const unsigned long minor = std::strtoul(end + 1, nullptr, 10);
  return major > 2 || (major == 2 && minor >= 28);
}

// Increments per pass: the running products of a chunk stay in the cache,
// one exponent at a time across the chunk, which the compiler vectorizes.
constexpr std::size_t kChunk = 64;

// Exponents up to this many fit the per-increment bit masks.
constexpr std::size_t kMaxExactLevel = 64;

// Whether the double-double hi + lo, as accurate as the chain makes it,
// rounds to hi as pow must round it: |hi| in range, not a power of two, and
// |lo| < (0.5 - band) * ulp(hi), with the band of hi's range derived at the
// top. The last test is done as hi + lo * c == hi, rounded once, with c >=
// 1 / (1 - 2 * band): lo * c stays below half an ULP of hi (the spacing on
// both sides of hi, which is no power of two), or rounds to hi on a tie.
inline bool rounds_to_hi(double hi, double lo) {
  constexpr double kNarrow = 1.0 + 0x1p-5 + 0x1p-9;  // >= 1 / (1 - 2^-5)
  constexpr double kWide = 1.0 + 0x1p-3 + 0x1p-5;    // >= 1 / (1 - 2^-3)
  const double magnitude = std::fabs(hi);
  const double c = ((magnitude >= 0x1p-63) & (magnitude < 0x1p64)) ? kNarrow : kWide;
  return (magnitude >= 0x1p-900) & (magnitude < 0x1p1000) &
         ((bits_of(hi) & 0x000fffffffffffffu) != 0) & (std::fma(lo, c, hi) == hi);
}

// Powers 1 .. level of z[0 .. kChunk-1] into `out` (`count` of them, as
// `rows` places them; exponent 1 is z itself), and in pending[j] bit e - 1
// for each power that must come from pow. Each step multiplies hi + lo by z: hi * z = p + q
// exactly (fma; |p| >= 2^-900 keeps q normal), then lo * z + q is
// rounded once (fma) and p + s is renormalised exactly (|s| <= 2^-52 |p|).
// A step adds a relative error below 2^-104 on top of the carried one
// (|lo| <= 2^-53 |hi|, |q| <= 2^-53 |p|), so after e - 1 steps, e <= 64,
// it stays below 2^-97, which is 2^-44 ULP.
template <std::size_t kL>
void exact_chunk(const double* z, std::size_t count, std::size_t level, double* out,
                 const PowerRows<kL>& rows, std::uint64_t* pending) {
  double hi[kChunk];
  double lo[kChunk];
  // Whole vectors of any width up to 8 doubles, and no more: a short series
  // leaves most of a chunk unused.
  const std::size_t width = std::min(kChunk, (count + 7) & ~std::size_t{7});
  // z^2 = p + q exactly, already normalised.
  for (std::size_t j = 0; j < width; ++j) {
    const double p = z[j] * z[j];
    const double q = std::fma(z[j], z[j], -p);
    hi[j] = p;
    lo[j] = q;
    pending[j] = rounds_to_hi(p, q) ? 0 : 2;
  }
  rows.put(out, z, count, 1);
  rows.put(out, hi, count, 2);
  for (std::size_t e = 3; e <= level; ++e) {
    const std::uint64_t bit = std::uint64_t{1} << (e - 1);
    for (std::size_t j = 0; j < width; ++j) {
      const double p = hi[j] * z[j];
      const double s = std::fma(lo[j], z[j], std::fma(hi[j], z[j], -p));
      const double h = p + s;
      const double l = (p - h) + s;
      hi[j] = h;
      lo[j] = l;
      pending[j] |= rounds_to_hi(h, l) ? 0 : bit;
    }
    rows.put(out, hi, count, e);
  }
}

// Replaces the powers that rounds_to_hi could not vouch for (bits of
// pending[j], for increments z[j] placed in `out` by `rows`) by pow's. In a
// table (kL = 1), an increment equal in bits to the one before it (z[j -
// 1], or `previous` at j = 0 where `row`, the table row of z[0], is not
// the first) copies that one's powers instead: pow is a function of the
// bits alone.
template <std::size_t kL>
void fix_pending(const double* z, const std::uint64_t* pending, std::size_t count, std::size_t row,
                 double previous, double* out, const PowerRows<kL>& rows, std::size_t level,
                 bool& all_finite) {
  // The increments with pending powers, listed without a branch per increment.
  std::uint8_t listed[kChunk];
  std::size_t found = 0;
  for (std::size_t j = 0; j < count; ++j) {
    listed[found] = static_cast<std::uint8_t>(j);
    found += pending[j] != 0;
  }
  for (std::size_t n = 0; n < found; ++n) {
    const std::size_t j = listed[n];
    double* powers = rows.at(out, j);
    const double before = j > 0 ? z[j - 1] : previous;
    if (kL == 1 && row + j > 0 && bits_of(z[j]) == bits_of(before)) {
      // The row before this one, in the same table (row + j > 0).
      const double* copied = powers - rows.row_stride;
      for (std::size_t e = 0; e < level; ++e) {
        powers[e * rows.stride] = copied[e * rows.stride];
      }
    } else if (!std::isfinite(z[j])) {
      all_finite &= powers_by_pow(z[j], level, true, powers, rows.stride);
    } else {
      // The exact powers are finite by their range; pow's may not be.
      for (std::uint64_t left = pending[j]; left != 0; left &= left - 1) {
        const int e = std::countr_zero(left) + 1;
        double& power = powers[static_cast<std::size_t>(e - 1) * rows.stride];
        power = std::pow(z[j], static_cast<double>(e));
        all_finite &= std::isfinite(power);
      }
    }
  }
}

void fill_exact(const std::vector<double>& x, std::size_t first, std::size_t count,
                PowerTable& table) {
  const std::size_t level = table.level;
  const PowerRows<1> rows{level, 1};
  double z[kChunk];
  std::uint64_t pending[kChunk];
  for (std::size_t start = 0; start < count; start += kChunk) {
    const std::size_t chunk = std::min(kChunk, count - start);
    const double* points = x.data() + first + start;
    if (chunk == kChunk) {
      for (std::size_t j = 0; j < kChunk; ++j) z[j] = points[j + 1] - points[j];
    } else {
      for (std::size_t j = 0; j < kChunk; ++j) z[j] = j < chunk ? points[j + 1] - points[j] : 0.0;
    }
    double* out = table.values + start * level;
    exact_chunk(z, chunk, level, out, rows, pending);
    const double previous = start > 0 ? points[0] - points[-1] : 0.0;
    fix_pending(z, pending, chunk, start, previous, out, rows, level, table.all_finite);
  }
}

// The powers of increments first .. first + count - 1 of kL series side by
// side (series[s] the points of lane s), placed by `rows`: kChunk / kL
// increments of every lane at a time, as fill_exact makes a table's.
template <std::size_t kL>
void fill_exact_lanes(const double* const* series, std::size_t first, std::size_t count,
                      std::size_t level, double* out, const PowerRows<kL>& rows) {
  static_assert(kChunk % kL == 0, "a chunk holds whole increments of every lane");
  constexpr std::size_t kSteps = kChunk / kL;
  double z[kChunk];
  std::uint64_t pending[kChunk];
  bool all_finite = true;  // not asked for
  for (std::size_t start = 0; start < count; start += kSteps) {
    const std::size_t steps = std::min(kSteps, count - start);
    for (std::size_t s = 0; s < kL; ++s) {
      const double* points = series[s] + first + start;
      if (steps == kSteps) {
        for (std::size_t i = 0; i < kSteps; ++i) z[i * kL + s] = points[i + 1] - points[i];
      } else {
        for (std::size_t i = 0; i < kSteps; ++i) {
          z[i * kL + s] = i < steps ? points[i + 1] - points[i] : 0.0;
        }
      }
    }
    double* to = out + start * rows.row_stride;
    exact_chunk(z, steps * kL, level, to, rows, pending);
    fix_pending(z, pending, steps * kL, 0, 0.0, to, rows, level, all_finite);
  }
}

// Whether the pow that this library calls is the C library's own, the one
// whose error bound the shortcuts rest on, and not one preloaded or linked
// ahead of it (a vendor's maths library, say): the object that defines the
// symbol the dynamic linker hands out must be libm.
bool pow_is_libms() {
  void* const symbol = dlsym(RTLD_DEFAULT, "pow");
  Dl_info info{};
  if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return false;
  const char* slash = std::strrchr(info.dli_fname, '/');
  return std::strcmp(slash != nullptr ? slash + 1 : info.dli_fname, LIBM_SO) == 0;
}

// Whether the shortcuts give pow's bits on a fixed sample in the default
// environment (whatever the caller's is, which is put back after): a last
// check, at first use, that the pow this process runs is the one the bound
// is about.
bool agrees_with_pow() {
  constexpr std::size_t kPoints = kChunk + 1, kLevel = 12;
  std::vector<double> x(kPoints);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (double& point : x) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double unit = static_cast<double>(state >> 11) * 0x1p-53;  // [0, 1)
    point = std::ldexp(1.0 + unit, static_cast<int>(state % 41) - 20) * (state & 1 ? -1.0 : 1.0);
  }
  std::fenv_t caller;
  if (std::feholdexcept(&caller) != 0 || std::fesetenv(FE_DFL_ENV) != 0) return false;
  std::vector<double> storage(kChunk * kLevel);
  PowerTable table;
  table.level = kLevel;
  table.values = storage.data();
  table.count = kChunk;
  fill_exact(x, 0, kChunk, table);
  bool same = true;
  for (std::size_t i = 0; i < kChunk; ++i) {
    for (std::size_t e = 2; e <= kLevel; ++e) {
      const double expected = std::pow(x[i + 1] - x[i], static_cast<double>(e));
      same = same && bits_of(storage[i * kLevel + e - 1]) == bits_of(expected);
    }
  }
  std::fesetenv(&caller);
  return same;
}

#endif  // TEVRA_EXACT_POWERS

}  // namespace

bool exact_powers_enabled() noexcept {
#if TEVRA_EXACT_POWERS
  static const bool enabled = glibc_pow_is_bounded() && pow_is_libms() && agrees_with_pow();
  return enabled;
#else
  return false;
#endif
}

void fill_powers(const std::vector<double>& x, std::size_t first, std::size_t count,
                 double* storage, PowerTable& table) noexcept {
  table.values = storage;
  table.first = first;
  table.count = count;
  table.all_finite = true;
  const ArithmeticEnvironment environment = read_arithmetic_environment();
  table.rounding_down = environment.rounding_down;
  const bool nearest = environment.to_nearest;
#if TEVRA_EXACT_POWERS
  // The chain's error terms may raise exceptions that pow does not, so a
  // caller who traps any gets pow's alone.
  if (table.level >= 2 && table.level <= kMaxExactLevel && nearest && environment.traps_masked &&
      exact_powers_enabled()) {
    fill_exact(x, first, count, table);
    return;
  }
#endif
  fill_by_pow(x, first, count, nearest, table);
}

namespace {

// fill_power_lanes for kL series side by side (kL = lanes), or for one
// of them (kL = 1, `out` at its lane).
template <std::size_t kL>
void fill_lanes_of(const double* const* series, std::size_t first, std::size_t count,
                   std::size_t level, double* out, const PowerRows<kL>& rows) {
  const ArithmeticEnvironment environment = read_arithmetic_environment();
#if TEVRA_EXACT_POWERS
  if (level >= 2 && level <= kMaxExactLevel && environment.to_nearest &&
      environment.traps_masked && exact_powers_enabled()) {
    return fill_exact_lanes(series, first, count, level, out, rows);
  }
#endif
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t s = 0; s < kL; ++s) {
      const double z = series[s][first + i + 1] - series[s][first + i];
      powers_by_pow(z, level, environment.to_nearest, rows.at(out, i * kL + s), rows.stride);
    }
  }
}

}  // namespace

void fill_power_lanes(const double* const* series, std::size_t lanes, std::size_t first,
                      std::size_t count, std::size_t level, double* out, std::size_t row_stride,
                      std::size_t stride) noexcept {
  if (lanes == 8) {
    return fill_lanes_of(series, first, count, level, out, PowerRows<8>{row_stride, stride});
  }
  if (lanes == 4) {
    return fill_lanes_of(series, first, count, level, out, PowerRows<4>{row_stride, stride});
  }
  for (std::size_t s = 0; s < lanes; ++s) {
    fill_lanes_of(series + s, first, count, level, out + s, PowerRows<1>{row_stride, stride});
  }
}

}  // namespace tevra::TEVRA_ISA
