// The pools over time of every word of one series, made in the walk over
// the tree of vectors (vector_tree.h) for the levels where that walk holds
// every word in registers from one increment to the next.
#ifndef TEVRA_SIGNATURE_POOLS_POOLED_WALK_H_
#define TEVRA_SIGNATURE_POOLS_POOLED_WALK_H_

#include <vector>

#include "signature/pools/time_pool.h"
#include "signature/variants/variant_functions.h"  // for TEVRA_ISA

namespace tevra::TEVRA_ISA {

// For a level of pooled_walk_levels() (variant_functions.h), and
// x.size() >= 2: adds the value of every word of weight 1 .. level after
// each increment t = 1 .. x.size() - 1 to `acc` (bound over 2^level
// entries, entry reverse_word(code) for a word's code, as pool_step takes
// the state of signature_steps.cpp), sets acc.steps to the increments,
// writes the last values to state[reverse_word(code)], and returns true:
// the bits of stepping that state and pooling it after every increment.
// Returns false for any other level or series, doing nothing, and when some
// last value is NaN, having changed acc and state: then pool_step's
// choices for NaN are needed, and the caller pools the series again.
bool pooled_walk(const std::vector<double>& x, unsigned level, PoolAccumulators& acc,
                 double* state);

}  // namespace tevra::TEVRA_ISA

#endif  // TEVRA_SIGNATURE_POOLS_POOLED_WALK_H_
