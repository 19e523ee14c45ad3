/*
 * Copies a strided row into a vector of doubles, choosing the loop for its element type once per
 * row.
 */
#include "engine/row_view.h"

namespace tevra {
namespace {

template <typename T>
void read_typed(const RowView& row, std::vector<double>& series) {
  const T* item = static_cast<const T*>(row.data);
  // Capacity is kept, so a reused vector allocates only when a row outgrows it.
  series.resize(row.length);
  if (row.stride == 1) {
    for (std::size_t i = 0; i < row.length; ++i) series[i] = static_cast<double>(item[i]);
    return;
  }
  // Length 3 with stride -2 reads item[0], item[-2], item[-4]: data is the first value, not the
  // lowest address.
  for (std::size_t i = 0; i < row.length; ++i, item += row.stride) {
    series[i] = static_cast<double>(*item);
  }
}

}  // namespace

void read_row(const RowView& row, std::vector<double>& series) {
  // The tag must match the memory, since read_typed casts without a check.
  switch (row.type) {
    case ElementType::kFloat64: return read_typed<double>(row, series);
    case ElementType::kFloat32: return read_typed<float>(row, series);
    case ElementType::kInt8: return read_typed<std::int8_t>(row, series);
    case ElementType::kInt16: return read_typed<std::int16_t>(row, series);
    case ElementType::kInt32: return read_typed<std::int32_t>(row, series);
    case ElementType::kInt64: return read_typed<std::int64_t>(row, series);
    case ElementType::kUInt8: return read_typed<std::uint8_t>(row, series);
    case ElementType::kUInt16: return read_typed<std::uint16_t>(row, series);
    case ElementType::kUInt32: return read_typed<std::uint32_t>(row, series);
    case ElementType::kUInt64: return read_typed<std::uint64_t>(row, series);
  }
}

}  // namespace tevra
