// Memory for the code of one instruction-set variant. The C++ library's
// container templates are compiled into every variant's objects, and their
// out-of-line parts (growth, say) are weak functions that the linker keeps
// once for all: a copy compiled for a wide variant could then run on a
// processor without it. A variant's own buffers therefore use an allocator
// of the variant's namespace, which makes every such function its own, and
// buffers shared between variants grow only through resize_shared, compiled
// once with the baseline.
#ifndef TEVRA_SIGNATURE_VARIANTS_VARIANT_BUFFER_H_
#define TEVRA_SIGNATURE_VARIANTS_VARIANT_BUFFER_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "signature/variants/variant_functions.h"  // for TEVRA_ISA

namespace tevra {

// Resizes `buffer` to `size` doubles, new ones +0.0. Throws std::bad_alloc.
void resize_shared(std::vector<double>& buffer, std::size_t size);

namespace TEVRA_ISA {

// std::allocator under a name of this variant.
template <typename T>
struct VariantAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = VariantAllocator<U>;
  };
  VariantAllocator() = default;
  template <typename U>
  VariantAllocator(const VariantAllocator<U>&) noexcept {}  // NOLINT: converting, as std::allocator
};

// A vector whose library functions belong to this variant.
template <typename T>
using Buffer = std::vector<T, VariantAllocator<T>>;

}  // namespace TEVRA_ISA
}  // namespace tevra

#endif  // TEVRA_SIGNATURE_VARIANTS_VARIANT_BUFFER_H_
