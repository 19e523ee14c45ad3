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

void fill_powers(const std::vector<double>& x, std::size_t first, std::size_t count,
                 double* storage, PowerTable& table) noexcept {
  const std::size_t level = table.level;
  table.values = storage;
  table.first = first;
  table.count = count;
  table.all_finite = true;
  double* out = storage;
  for (std::size_t i = first; i < first + count; ++i, out += level) {
    const double z = x[i + 1] - x[i];
    // pow is a pure function of its argument bits, so a repeated increment
    // (common in integer-valued series) can copy the previous powers.
    if (i > first && bits_of(z) == bits_of(out[-static_cast<std::ptrdiff_t>(level)])) {
      std::memcpy(out, out - level, level * sizeof(double));
      continue;
    }
    // pow(z, 1) is z itself, except that pow may give a NaN other than z's.
    out[0] = std::isnan(z) ? std::pow(z, 1.0) : z;
    bool finite = std::isfinite(out[0]);
    for (std::size_t e = 2; e <= level; ++e) {
      out[e - 1] = std::pow(z, static_cast<double>(e));
      finite &= std::isfinite(out[e - 1]);
    }
    table.all_finite &= finite;
  }
}

}  // namespace tevra
