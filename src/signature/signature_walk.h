// The walk over the word tree that fills the signature, in one variant per
// instruction set, chosen at run time.
#ifndef TEVRA_SIGNATURE_SIGNATURE_WALK_H_
#define TEVRA_SIGNATURE_SIGNATURE_WALK_H_

#include <cstddef>
#include <span>
#include <vector>

#include "signature/signature_table.h"

// The variant a translation unit is compiled as; see CMakeLists.txt.
#ifndef TEVRA_ISA
#define TEVRA_ISA baseline
#endif

namespace tevra {

// Writes the iterated sum of every word of weight 1 .. level over series `x`
// to result[code - 1], evaluating entry(w, t) = pow(z[t-1], e) *
// entry(parent, t-1) + entry(w, t-1) in exactly that order of operations
// (one-letter words add the power alone). Uses the widest variant below
// that the processor supports. Preconditions: 1 <= level <= x.size(), and
// `result` holds 2^level - 1 doubles. Throws std::bad_alloc.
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

// Name of the variant fill_signature uses on this processor.
const char* signature_variant_name();

struct SignatureVariant;

// The variant fill_signature uses on this processor.
const SignatureVariant& best_signature_variant();

// The variants, with the contract of fill_signature. They differ only in
// the instructions they use, never in the operations or their order, so they
// give identical bits. Each needs its instruction set. The baseline needs
// none beyond the target's own and is built for every target; the others
// only for x86-64.
namespace baseline {
void fill_signature(const std::vector<double>& x, unsigned level, double* result);
void fill_signature(const std::vector<double>& x, unsigned level, double* result,
                    WalkScratch& scratch);
}
namespace avx2 {
void fill_signature(const std::vector<double>& x, unsigned level, double* result);
void fill_signature(const std::vector<double>& x, unsigned level, double* result,
                    WalkScratch& scratch);
}
namespace avx512 {
void fill_signature(const std::vector<double>& x, unsigned level, double* result);
void fill_signature(const std::vector<double>& x, unsigned level, double* result,
                    WalkScratch& scratch);
}

struct PowerTable;  // signature/power_table.h

// A variant of this build: its walk, its powers table (fill_powers and
// exact_powers_enabled of power_table.h, compiled with the walk), its
// one-increment steps, and whether this processor can run it.
struct SignatureVariant {
  const char* name;
  void (*fill)(const std::vector<double>& x, unsigned level, double* result);
  void (*fill_reusing)(const std::vector<double>& x, unsigned level, double* result,
                       WalkScratch& scratch);
  void (*fill_powers)(const std::vector<double>& x, std::size_t first, std::size_t count,
                      double* storage, PowerTable& table) noexcept;
  bool (*exact_powers)() noexcept;
  // fill_cumulative and advance_state of signature_steps.h.
  void (*cumulative)(const std::vector<double>& x, unsigned level, double* out);
  void (*advance)(const std::vector<double>& x, unsigned level, std::size_t increments,
                  double* state);
  // signature_lanes and fill_signature_lanes of signature_steps.h.
  std::size_t (*lanes)() noexcept;
  void (*fill_lanes)(const std::vector<double>* const* series, std::size_t count, unsigned level,
                     double* const* results);
  bool supported;
};

// Every variant this build has, widest first; the last is the baseline,
// which is always supported.
std::span<const SignatureVariant> signature_variants();

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_SIGNATURE_WALK_H_
