// The element types that series are read from in place, listed once, and the
// reading of a strided row of any of them. Both boundaries read through
// these: the engine its arrays, the tevra module the buffers of its series.
#ifndef TEVRA_PYTHON_ELEMENT_TYPES_H_
#define TEVRA_PYTHON_ELEMENT_TYPES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace tevra {

// What the bits of an element stand for.
enum class ElementKind : std::uint8_t { kFloat, kSigned, kUnsigned };

// An element type by its kind and width in bytes (float64 is {kFloat, 8}).
struct ElementType {
  ElementKind kind = ElementKind::kFloat;
  std::size_t bytes = 8;
  friend constexpr bool operator==(const ElementType&, const ElementType&) = default;
};

// A list of C++ element types.
template <typename... T>
struct ElementList {};

// The element types read in place, in the order of their indices.
using InPlaceElements = ElementList<double, float, std::int8_t, std::int16_t, std::int32_t,
                                    std::int64_t, std::uint8_t, std::uint16_t, std::uint32_t,
                                    std::uint64_t>;

// The ElementType of the C++ type T.
template <typename T>
constexpr ElementType element_type_of() {
  const ElementKind kind = std::is_floating_point_v<T> ? ElementKind::kFloat
                           : std::is_signed_v<T>       ? ElementKind::kSigned
                                                       : ElementKind::kUnsigned;
  return {kind, sizeof(T)};
}

template <typename... T>
constexpr std::array<ElementType, sizeof...(T)> element_types_of(ElementList<T...>) {
  return {element_type_of<T>()...};
}

// The types of InPlaceElements, each at its index.
inline constexpr auto kInPlaceTypes = element_types_of(InPlaceElements{});

// The index in InPlaceElements of `type`, or kInPlaceTypes.size() for a
// type that is not read in place.
constexpr std::size_t in_place_index(ElementType type) {
  std::size_t index = 0;
  while (index < kInPlaceTypes.size() && !(kInPlaceTypes[index] == type)) ++index;
  return index;
}

// The index of float64, the type of the series the Python layer converts.
inline constexpr std::size_t kFloat64Index = in_place_index(element_type_of<double>());

// The numpy name of `type`: "float64", "int8", "uint32", ...
inline std::string element_type_name(ElementType type) {
  const char* kind = type.kind == ElementKind::kFloat    ? "float"
                     : type.kind == ElementKind::kSigned ? "int"
                                                         : "uint";
  return kind + std::to_string(8 * type.bytes);
}

// `length` elements of the in-place type of index `type` at data, data +
// stride, ... with the stride in bytes (negative allowed). The address
// need not be a multiple of the type's alignment: every element is read
// through a copy of its bytes.
struct RowView {
  const void* data = nullptr;
  std::size_t length = 0;
  std::ptrdiff_t stride = 8;
  std::size_t type = 0;
};

namespace element_reading {

// The values of a row of T into out[0 .. length), each converted to double
// as a C++ conversion does.
template <typename T>
void read_typed(const RowView& row, double* out) {
  const auto* at = static_cast<const unsigned char*>(row.data);
  T value;
  if (row.stride == static_cast<std::ptrdiff_t>(sizeof(T))) {
    if constexpr (std::is_same_v<T, double>) {
      if (row.length > 0) std::memcpy(out, at, row.length * sizeof(T));
    } else {
      for (std::size_t i = 0; i < row.length; ++i) {
        std::memcpy(&value, at + i * sizeof(T), sizeof value);
        out[i] = static_cast<double>(value);
      }
    }
    return;
  }
  for (std::size_t i = 0; i < row.length; ++i, at += row.stride) {
    std::memcpy(&value, at, sizeof value);
    out[i] = static_cast<double>(value);
  }
}

using Reader = void (*)(const RowView&, double*);

template <typename... T>
constexpr std::array<Reader, sizeof...(T)> readers_of(ElementList<T...>) {
  return {&read_typed<T>...};
}

}  // namespace element_reading

// Writes the row's values to out[0 .. row.length), each converted to double
// as a C++ conversion does (exactly, or rounded to nearest for 64-bit
// integers beyond 2^53), which is also the interpreter's conversion of such
// an item. Precondition: row.type < kInPlaceTypes.size().
inline void read_elements(const RowView& row, double* out) {
  static constexpr auto kReaders = element_reading::readers_of(InPlaceElements{});
  kReaders[row.type](row, out);
}

// Replaces the contents of `series` with the row's values (read_elements).
// Throws std::bad_alloc.
inline void read_row(const RowView& row, std::vector<double>& series) {
  series.resize(row.length);
  read_elements(row, series.data());
}

}  // namespace tevra

#endif  // TEVRA_PYTHON_ELEMENT_TYPES_H_
