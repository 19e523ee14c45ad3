// Built into the wide-tree test binary only: the walk it tests must be the
// eight-double vector tree with the kernels of the AVX-512 build.
#include "signature/vector_tree.h"

static_assert(tevra::baseline::vector_tree::kWidth == 8 &&
                  tevra::baseline::vector_tree::kKernelBudget == 4 &&
                  !tevra::baseline::vector_tree::kSpreadPowers,
              "TEVRA_WIDE_TREE must select the AVX-512 shape of the vector tree");
