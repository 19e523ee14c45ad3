// The walk over the word tree that fills the signature. This file is
// compiled once per instruction set (TEVRA_ISA names the variant), and
// fill_signature picks the best variant the processor supports. Every
// variant walks the tree of whole vectors of vector_tree.h, at its own
// registers' width: eight doubles with AVX-512, four with AVX2, two with
// SSE2 and NEON.
#include "signature/variants/variant_functions.h"

#include <vector>

#include "signature/walk/vector_tree_walk.h"

namespace tevra::TEVRA_ISA {

void fill_signature(const std::vector<double>& x, unsigned level, double* result,
                    WalkScratch& scratch) {
  vector_tree::fill_signature(x, level, result, scratch);
}

}  // namespace tevra::TEVRA_ISA
