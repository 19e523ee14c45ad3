#include "signature/power_table.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tevra {
namespace {

std::uint64_t bits_of(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

PowerTable make_power_table(const std::vector<double>& x, std::size_t level) {
  const std::size_t increments = x.empty() ? 0 : x.size() - 1;
  PowerTable table{std::vector<double>(increments * level), level, true};
  double* out = table.values.data();
  for (std::size_t i = 0; i < increments; ++i, out += level) {
    const double z = x[i + 1] - x[i];
    // pow is a pure function of its argument bits, so a repeated increment
    // (common in integer-valued series) can copy the previous powers.
    if (i > 0 && bits_of(z) == bits_of(out[-static_cast<std::ptrdiff_t>(level)])) {
      std::memcpy(out, out - level, level * sizeof(double));
      continue;
    }
    // pow(z, 1) is z itself, except that pow may give a NaN other than z's.
    out[0] = std::isnan(z) ? std::pow(z, 1.0) : z;
    for (std::size_t e = 2; e <= level; ++e) {
      out[e - 1] = std::pow(z, static_cast<double>(e));
    }
    for (std::size_t e = 0; e < level; ++e) table.all_finite &= std::isfinite(out[e]);
  }
  return table;
}

}  // namespace tevra
