#include "signature/walk/compute_iss.h"

#include <string>

#include "runtime/failure.h"
#include "signature/walk/signature_walk.h"

namespace tevra {
namespace {

constexpr std::uint64_t kElementLimit = std::uint64_t{1} << 61;

std::string slice_message(std::size_t start, std::size_t length) {
  return "range start index " + std::to_string(start) + " out of range for slice of length " +
         std::to_string(length);
}

}  // namespace

void check_signature_size(std::size_t points, std::uint32_t level) {
  if (points == 0) fail(slice_message(1, 0));
  // (2^level - 1) * points must stay below 2^61, so that both the element
  // count and the byte count of a full table fit in 64 bits. Every level of
  // 62 or more fails, since points >= 1; below that, 2^level - 1 is exact.
  if (level >= 62) fail("capacity overflow");
  const std::uint64_t words = (std::uint64_t{1} << level) - 1;
  if (words != 0 && static_cast<std::uint64_t>(points) > (kElementLimit - 1) / words) {
    fail("capacity overflow");
  }
  // The word (1, ..., 1) with points + 1 letters has nowhere to go.
  if (level > points) fail(slice_message(points, points - 1));
}

std::vector<double> compute_iss(std::vector<double> x, std::uint32_t level) {
  check_signature_size(x.size(), level);
  if (level == 0) return {};
  std::vector<double> result((std::size_t{1} << level) - 1);
  fill_signature(x, level, result.data());
  return result;
}

}  // namespace tevra
