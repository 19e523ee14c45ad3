// A series read in place from an array of numbers of any of the common
// element types and strides.
#ifndef TEVRA_ENGINE_ROW_VIEW_H_
#define TEVRA_ENGINE_ROW_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tevra {

// The element types an array is read in.
enum class ElementType : std::uint8_t {
  kFloat64, kFloat32, kInt8, kInt16, kInt32, kInt64, kUInt8, kUInt16, kUInt32, kUInt64
};

// `length` elements of `type` at data, data + stride, ... (stride in
// elements, negative allowed).
struct RowView {
  const void* data = nullptr;
  std::size_t length = 0;
  std::ptrdiff_t stride = 1;
  ElementType type = ElementType::kFloat64;
};

// Replaces the contents of `series` with the row's values, each converted
// to double as a C++ conversion does (exactly, or rounded to nearest for
// 64-bit integers beyond 2^53), the value the module's own reading of such a
// buffer gives. Throws std::bad_alloc.
void read_row(const RowView& row, std::vector<double>& series);

}  // namespace tevra

#endif  // TEVRA_ENGINE_ROW_VIEW_H_
