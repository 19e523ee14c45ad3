/*
 * Sizes the walk's buffers: a table is one zero-filled block of level * columns doubles, row after
 * row.
 */
#include "signature/walk/signature_table.h"

#include "signature/variants/variant_buffer.h"

namespace tevra {

void resize_shared(std::vector<double>& buffer, std::size_t size) { buffer.resize(size); }

SignatureTable make_signature_table(std::size_t level, std::size_t columns) {
  return SignatureTable{std::vector<double>(level * columns), level, columns};
}

}  // namespace tevra
