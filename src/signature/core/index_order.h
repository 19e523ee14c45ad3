// The order of the index tuples that an iterated sum runs over.
#ifndef TEVRA_SIGNATURE_CORE_INDEX_ORDER_H_
#define TEVRA_SIGNATURE_CORE_INDEX_ORDER_H_

#include <cstdint>

namespace tevra {

// Strict sums run over i_1 < i_2 < ... < i_k, non-strict ones over
// i_1 <= i_2 <= ... <= i_k (a letter may share its increment with the next).
enum class Order : std::uint8_t { kStrict, kNonStrict };

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_CORE_INDEX_ORDER_H_
