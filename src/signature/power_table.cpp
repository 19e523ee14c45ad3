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
// and y * ln|x| = ln|z^e|; with 2^E <= |hi| < 2^(E+1) (E the exponent of hi)
// and the exact value X = z^e within a fraction of an ULP of hi,
// |ln|X|| <= (|E| + 1) * ln 2, so pow strays from X by at most
//     0.5 + eps_pow,  eps_pow = 0.011 + (|E| + 1) * 1.0398 * 2^-15  ULP.
// The product chain below errs by less than 2^-40 ULP (next to it). We use
//     band(E) = 2^-6 + (|E| + 1) * 2^-14  ULP,
// 42% more than 0.011 + 2^-40 and 92% more than the slope: the margin.
// If |lo| < (0.5 - band) * ulp(hi), X lies within (0.5 - band) ULP of hi
// in hi's own binade, every other double is more than 0.5 + band ULP from
// X, and pow, which errs by less, must return hi.
// pow is called instead:
// - in the band around a midpoint between two doubles;
// - at a power of two, where the spacing on the two sides differs (ULPs
//   there are counted on the wider side, which would let pow return the
//   neighbour below);
// - for |z^e| outside [2^-960, 2^1000): the overflow, underflow and subnormal
//   ranges, with a wide margin (below 2^-969 the error of a product is no
//   longer exactly representable), and so also for zero, infinite and NaN
//   increments and those whose powers leave the range;
// - for everything on other C libraries and on processors without fma,
//   where the bound is not known or the chain would not be exact.
#include "signature/power_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "signature/signature_walk.h"  // for TEVRA_ISA

#if defined(__GLIBC__) && defined(FP_FAST_FMA)
#include <gnu/libc-version.h>
#define TEVRA_EXACT_POWERS 1
#else
#define TEVRA_EXACT_POWERS 0
#endif

namespace tevra::TEVRA_ISA {
namespace {

std::uint64_t bits_of(double value) { return std::bit_cast<std::uint64_t>(value); }

// pow(z, 1) for a NaN z: it may be a NaN other than z. The exponent is
// read from memory, or the compiler would fold the call to z.
double nan_to_the_first(double z) {
  volatile double one = 1.0;
  return std::pow(z, one);
}

// The powers of z by one pow call each, exponent 1 being z itself (pow may
// give a NaN other than z's). Returns whether they are all finite.
bool powers_by_pow(double z, std::size_t level, double* out) {
  out[0] = std::isnan(z) ? nan_to_the_first(z) : z;
  bool finite = std::isfinite(out[0]);
  for (std::size_t e = 2; e <= level; ++e) {
    out[e - 1] = std::pow(z, static_cast<double>(e));
    finite &= std::isfinite(out[e - 1]);
  }
  return finite;
}

void fill_by_pow(const std::vector<double>& x, std::size_t first, std::size_t count,
                 PowerTable& table) {
  const std::size_t level = table.level;
  double* out = table.values;
  for (std::size_t i = first; i < first + count; ++i, out += level) {
    const double z = x[i + 1] - x[i];
    // pow is a pure function of its argument bits, so a repeated increment
    // (common in integer-valued series) can copy the previous powers.
    if (i > first && bits_of(z) == bits_of(out[-static_cast<std::ptrdiff_t>(level)])) {
      std::memcpy(out, out - level, level * sizeof(double));
      continue;
    }
    table.all_finite &= powers_by_pow(z, level, out);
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
// lo within (0.5 - band) ULP of hi, with band(E) as derived at the top.
inline bool rounds_to_hi(double hi, double lo) {
  const std::uint64_t b = bits_of(hi);
  const std::uint64_t biased = (b >> 52) & 0x7ff;
  // ulp(hi) = 2^(E - 52); garbage outside the range, which fails anyway.
  const double ulp = std::bit_cast<double>((biased - 52) << 52);
  // E as a double, exactly: the biased exponent placed in the low mantissa
  // bits of 2^52, then 2^52 and the bias taken off.
  const double exponent = std::bit_cast<double>(biased | 0x4330000000000000u) - 0x1p52 - 1023.0;
  const double band = 0x1p-6 + (std::fabs(exponent) + 1.0) * 0x1p-14;
  const double magnitude = std::fabs(hi);
  return (magnitude >= 0x1p-960) & (magnitude < 0x1p1000) & ((b & 0x000fffffffffffffu) != 0) &
         (std::fabs(lo) < (0.5 - band) * ulp);
}

// Powers 2 .. level of z[0 .. kChunk-1] into column e - 1 of `out` (rows of
// `level`, `count` of them), and in pending[j] bit e - 1 for each power that
// must come from pow. Each step multiplies hi + lo by z: hi * z = p + q
// exactly (fma; |p| >= 2^-960 keeps q representable), then lo * z + q is
// rounded once (fma) and p + s is renormalised exactly (|s| <= 2^-52 |p|).
// A step adds a relative error below 2^-104 on top of the carried one
// (|lo| <= 2^-53 |hi|, |q| <= 2^-53 |p|), so after e - 1 steps, e <= 64,
// it stays below 2^-97, which is 2^-44 ULP.
void exact_chunk(const double* z, std::size_t count, std::size_t level, double* out,
                 std::uint64_t* pending) {
  double hi[kChunk];
  double lo[kChunk];
  double column[kChunk];
  for (std::size_t j = 0; j < kChunk; ++j) {
    hi[j] = z[j];
    lo[j] = 0.0;
    pending[j] = 0;
  }
  for (std::size_t e = 2; e <= level; ++e) {
    const std::uint64_t bit = std::uint64_t{1} << (e - 1);
    for (std::size_t j = 0; j < kChunk; ++j) {
      const double p = hi[j] * z[j];
      const double s = std::fma(lo[j], z[j], std::fma(hi[j], z[j], -p));
      const double h = p + s;
      const double l = (p - h) + s;
      hi[j] = h;
      lo[j] = l;
      column[j] = h;
      pending[j] |= rounds_to_hi(h, l) ? 0 : bit;
    }
    for (std::size_t j = 0; j < count; ++j) out[j * level + e - 1] = column[j];
  }
}

void fill_exact(const std::vector<double>& x, std::size_t first, std::size_t count,
                PowerTable& table) {
  const std::size_t level = table.level;
  double z[kChunk];
  std::uint64_t pending[kChunk];
  for (std::size_t start = 0; start < count; start += kChunk) {
    const std::size_t chunk = std::min(kChunk, count - start);
    for (std::size_t j = 0; j < kChunk; ++j) {
      const std::size_t i = first + start + j;
      z[j] = j < chunk ? x[i + 1] - x[i] : 0.0;
    }
    double* out = table.values + start * level;
    exact_chunk(z, chunk, level, out, pending);
    for (std::size_t j = 0; j < chunk; ++j, out += level) {
      out[0] = z[j];
      if (pending[j] == 0) continue;
      const std::size_t i = start + j;
      if (i > 0 && bits_of(z[j]) == bits_of(out[-static_cast<std::ptrdiff_t>(level)])) {
        std::memcpy(out, out - level, level * sizeof(double));
        continue;
      }
      if (!std::isfinite(z[j])) {
        table.all_finite &= powers_by_pow(z[j], level, out);
        continue;
      }
      // The exact powers are finite by their range; pow's may not be.
      for (std::uint64_t left = pending[j]; left != 0; left &= left - 1) {
        const int e = std::countr_zero(left) + 1;
        out[e - 1] = std::pow(z[j], static_cast<double>(e));
        table.all_finite &= std::isfinite(out[e - 1]);
      }
    }
  }
}

#endif  // TEVRA_EXACT_POWERS

}  // namespace

bool exact_powers_enabled() noexcept {
#if TEVRA_EXACT_POWERS
  static const bool enabled = glibc_pow_is_bounded();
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
#if TEVRA_EXACT_POWERS
  if (table.level >= 2 && table.level <= kMaxExactLevel && exact_powers_enabled()) {
    fill_exact(x, first, count, table);
    return;
  }
#endif
  fill_by_pow(x, first, count, table);
}

}  // namespace tevra::TEVRA_ISA
