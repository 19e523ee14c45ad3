/*
 * Allocates all rows of a table as one contiguous block of zeros.
 */
#include "signature/signature_table.h"

namespace tevra {

SignatureTable make_signature_table(std::size_t level, std::size_t columns) {
  return SignatureTable{std::vector<double>(level * columns), level, columns};
}

}  // namespace tevra
