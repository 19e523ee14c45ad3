// The walk over the word tree that fills the signature, in the widest
// instruction-set variant the processor supports (see variants.h).
#ifndef TEVRA_SIGNATURE_WALK_SIGNATURE_WALK_H_
#define TEVRA_SIGNATURE_WALK_SIGNATURE_WALK_H_

#include <vector>

#include "signature/walk/signature_table.h"

namespace tevra {

// Writes the iterated sum of every word of weight 1 .. level over series `x`
// to result[code - 1], evaluating entry(w, t) = pow(z[t-1], e) *
// entry(parent, t-1) + entry(w, t-1) in exactly that order of operations
// (one-letter words add the power alone). Preconditions: 1 <= level <=
// x.size(), and `result` holds 2^level - 1 doubles. Throws std::bad_alloc.
void fill_signature(const std::vector<double>& x, unsigned level, double* result);

// Memory that the walk keeps from one call to the next on one thread (its
// powers and its table), so that a thread computing many series does not
// go back to the allocator for each: grown as needed, never shrunk.
struct WalkScratch {
  std::vector<double> powers;
  std::vector<double> spread;  // powers spread over vectors, where the walk uses them
  SignatureTable table;
};

// fill_signature with the walk's memory taken from `scratch`.
void fill_signature(const std::vector<double>& x, unsigned level, double* result,
                    WalkScratch& scratch);

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_WALK_SIGNATURE_WALK_H_
