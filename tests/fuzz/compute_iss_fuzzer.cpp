// libFuzzer target: compute_iss, and each instruction-set variant of the walk
// this processor runs, against the literal recurrence, bit for bit (any NaN
// matches any NaN), and the failures against the size rules they follow.
//
// Input layout:
//   byte 0      level: bits 0-3 when bit 7 is clear (0 .. 15); otherwise the
//               next four bytes, little-endian, give any 32-bit level
//   then        points, each a tag byte: with bit 7 clear the point is
//               (tag - 64) / 4, a small value that repeats and cancels;
//               with bit 7 set the next eight bytes are its raw bits
//               (missing bytes read as zero)
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/literal_iss.h"
#include "runtime/failure.h"
#include "signature/walk/compute_iss.h"
#include "signature/walk/signature_walk.h"
#include "signature/variants/variants.h"

namespace {

using tevra::InternalFailure;

// Successful cases whose table exceeds this many cells are skipped, so that
// the literal table stays cheap and each input runs in microseconds.
constexpr std::uint64_t kCellBudget = std::uint64_t{1} << 15;

struct Case {
  std::uint32_t level = 0;
  std::vector<double> x;
};

// Reads `count` bytes at `at` as a little-endian number, zero past the end.
std::uint64_t read_le(const std::uint8_t* data, std::size_t size, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t index = at + static_cast<std::size_t>(i);
    if (index < size) value |= std::uint64_t{data[index]} << (8 * i);
  }
  return value;
}

Case decode_case(const std::uint8_t* data, std::size_t size) {
  Case c;
  if (size == 0) return c;
  std::size_t at = 1;
  if (data[0] & 0x80) {
    c.level = static_cast<std::uint32_t>(read_le(data, size, 1, 4));
    at = 5;
  } else {
    c.level = data[0] & 0x0f;
  }
  while (at < size) {
    const std::uint8_t tag = data[at++];
    if (tag & 0x80) {
      const std::uint64_t bits = read_le(data, size, at, 8);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      c.x.push_back(value);
      at += 8;
    } else {
      c.x.push_back((static_cast<int>(tag) - 64) / 4.0);
    }
  }
  return c;
}

std::string slice_message(std::size_t start, std::size_t length) {
  return "range start index " + std::to_string(start) + " out of range for slice of length " +
         std::to_string(length);
}

// The failure a series of n points must give at `level`, from the rules
// themselves: the table of (2^level - 1) * n cells, counted exactly in 128
// bits, must stay below 2^61 cells, and no word may have more letters than
// the series has points.
std::optional<std::string> expected_failure(std::size_t n, std::uint32_t level) {
  using Wide = unsigned __int128;
  if (n == 0) return slice_message(1, 0);
  if (level >= 64) return "capacity overflow";
  const Wide cells = ((Wide{1} << level) - 1) * n;
  if (cells >= (Wide{1} << 61)) return "capacity overflow";
  if (level > n) return slice_message(n, n - 1);
  return std::nullopt;
}

// Written to standard output: the fuzzer runs with the target's standard
// error closed, to silence the failure reports the core writes on purpose.
[[noreturn]] void mismatch(const Case& c, const std::string& what) {
  std::printf("MISMATCH at level %u, %zu points: %s\n", c.level, c.x.size(), what.c_str());
  std::fflush(stdout);
  std::abort();
}

std::uint64_t bits_of(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void check_same_bits(const Case& c, const char* who, const double* actual,
                     const std::vector<double>& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(actual[i]) && std::isnan(expected[i])) continue;
    if (bits_of(actual[i]) != bits_of(expected[i])) {
      char detail[160];
      std::snprintf(detail, sizeof detail, "%s: code %zu is %a, literal %a", who, i + 1,
                    actual[i], expected[i]);
      mismatch(c, detail);
    }
  }
}

void check_failure(const Case& c, const std::string& message) {
  try {
    tevra::compute_iss(c.x, c.level);
  } catch (const InternalFailure& failure) {
    if (failure.message != message) mismatch(c, "failed with \"" + failure.message + "\"");
    return;
  }
  mismatch(c, "did not fail with \"" + message + "\"");
}

void check_values(const Case& c) {
  const std::vector<double> expected = tevra::testing::literal_iss(c.x, c.level);
  const std::vector<double> actual = tevra::compute_iss(c.x, c.level);
  if (actual.size() != expected.size()) mismatch(c, "wrong result length");
  check_same_bits(c, "compute_iss", actual.data(), expected);
  if (c.level == 0) return;  // below the variants' precondition
  std::vector<double> result(expected.size());
  for (const tevra::SignatureVariant& variant : tevra::signature_variants()) {
    if (!variant.supported) continue;
    tevra::WalkScratch scratch;
    variant.fill_signature(c.x, c.level, result.data(), scratch);
    check_same_bits(c, variant.name, result.data(), expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Case c = decode_case(data, size);
  if (const auto failure = expected_failure(c.x.size(), c.level)) {
    check_failure(c, *failure);
    return 0;
  }
  const std::uint64_t cells = ((std::uint64_t{1} << c.level) - 1) * c.x.size();
  if (cells > kCellBudget) return 0;
  check_values(c);
  return 0;
}
