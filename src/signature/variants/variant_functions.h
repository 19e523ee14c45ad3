// The functions compiled once per instruction set, declared once: the
// record that the dispatcher holds for each variant, and the declarations
// of the variant being compiled (TEVRA_ISA), which its own files call.
#ifndef TEVRA_SIGNATURE_VARIANTS_VARIANT_FUNCTIONS_H_
#define TEVRA_SIGNATURE_VARIANTS_VARIANT_FUNCTIONS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "signature/powers/power_table.h"
#include "signature/core/semiring.h"
#include "signature/walk/signature_walk.h"
#include "signature/words/word_lane_plan.h"

// The variant a translation unit is compiled as: CMake compiles the files
// of tevra_walk_<variant> with TEVRA_ISA=<variant>; every other file sees
// the baseline.
#ifndef TEVRA_ISA
#define TEVRA_ISA baseline
#endif

namespace tevra {

struct LanePooling;  // lane_pooling.h

// Levels first .. last, both included.
struct LevelRange {
  unsigned first;
  unsigned last;
};

// One variant's functions. Variants differ only in the instructions they
// use, never in the operations or their order, so they give identical bits.
// Each member's contract is that of the function of the same name that
// dispatches to it, in signature_walk.h and signature_steps.h, but for the
// powers, which only the record has.
struct VariantFunctions {
  using FillSignature = void(const std::vector<double>& x, unsigned level, double* result,
                             WalkScratch& scratch);
  // Fills `table` (level >= 1) with the powers of increments first .. first
  // + count - 1 of `x`, written to `storage` (count * table.level doubles),
  // with the bits of the platform pow: exponent 1 is the increment itself
  // (pow(z, 1) == z bit for bit for every z but NaN), an increment equal in
  // bits to the one before it in the table reuses that one's powers, and
  // every other entry is pow(z, e), computed without pow only where the C
  // library's error bound proves the result (see exact_powers_enabled).
  // Precondition: first + count < x.size().
  using FillPowers = void(const std::vector<double>& x, std::size_t first, std::size_t count,
                          double* storage, PowerTable& table) noexcept;
  // Writes the powers 1 .. level (level >= 1) of increments first .. first
  // + count - 1 of `lanes` series side by side, series[s] the points of
  // lane s (each of more than first + count points), with fill_powers'
  // bits: pow(z, e) of lane s's increment first + i goes to out[i *
  // row_stride + (e - 1) * stride + s], the lanes of each contiguous (both
  // strides at least `lanes`, and the places all apart). Fastest for 4 or
  // 8 lanes.
  using FillPowerLanes = void(const double* const* series, std::size_t lanes, std::size_t first,
                              std::size_t count, std::size_t level, double* out,
                              std::size_t row_stride, std::size_t stride) noexcept;
  // Whether fill_powers, in this process, computes powers without pow: only
  // with hardware fma and glibc's pow of 2.28 or later (and then only while
  // the rounding mode is to nearest).
  using ExactPowersEnabled = bool() noexcept;
  using FillCumulative = void(const std::vector<double>& x, unsigned level, double* out);
  using FillCumulativeDiscounted = void(const std::vector<double>& x, unsigned level, double decay,
                                        double* out);
  using AdvanceStateDiscounted = void(const std::vector<double>& x, unsigned level,
                                      std::size_t increments, double decay, double* state);
  using AdvanceState = void(const std::vector<double>& x, unsigned level,
                            std::size_t increments, double* state);
  using FillPooled = void(const std::vector<double>& x, unsigned level,
                          std::span<const std::uint8_t> pools, const double* threshold,
                          std::size_t thresholds, double* out);
  using FillPooledLanes = void(const std::vector<double>* const* series, std::size_t count,
                               unsigned level, std::span<const std::uint8_t> pools,
                               const double* threshold, std::size_t thresholds, double decay,
                               double* const* results);
  // Whether fill_pooled_lanes is faster than fill_pooled one series at a
  // time at `level`, as measured for this variant.
  using PooledLanesSuit = bool(unsigned level) noexcept;
  using SignatureLanes = std::size_t() noexcept;
  // Whether fill_signature_lanes is faster than fill_signature one series
  // at a time for series of `points` points at `level`, as measured for
  // this variant's walk.
  using LanesSuit = bool(std::size_t points, unsigned level) noexcept;
  // The levels first .. last whose pools fill_pooled makes in the walk that
  // holds every word in registers (pooled_walk.h), faster than stepping a
  // state.
  using PooledWalkLevels = LevelRange() noexcept;
  using FillSignatureLanes = void(const std::vector<double>* const* series, std::size_t count,
                                  unsigned level, double* const* results);
  // Advances the prefixes of plan.trie over `block` (<= kWordBlock)
  // increments in signature_lanes() series at once, lane s holding series
  // s, after `increments` increments already in: nodes[n * lanes + s] is
  // node n's value (with gap cosines its re, and nodes[(N + n) * lanes +
  // s] its im, N the trie's nodes), factors[(k * kWordBlock + i) * lanes +
  // s] the factor k (of plan.factors' row) of the block's increment i. Each
  // letter's value is its factors folded from the left by extend; each
  // node of at most the increments so far letters becomes fold(node,
  // extend(letter, parent))
  // with its parent's value before the increment (a one-letter node folds
  // its letter alone), the fold discounted by the depth's constant of
  // sums.discounts where they are given: lane by lane the operations of
  // fill_word_values (word_values.h) with a decay or gap rates, and so
  // with the order and gap cosines of `sums` (the parent's value
  // after the increment when non-strict, every node then reached from the
  // first increment). `letters` and `paths` are scratch memory of
  // word_lane_letters_size and word_lane_paths_size doubles. With
  // `pooling` (null for none), each of its words' values after each
  // increment t = increments + 1 .. + block, normalised by
  // sums.normalisation, goes to its accumulators, lane by lane in order of
  // t, as pool_step (time_pool.h) adds them, but for acc.steps, left alone.
  using StepWordLanes = void(const WordLanePlan& plan, Semiring semiring, const LaneSums& sums,
                             const double* factors, std::size_t block,
                             std::size_t increments, double* nodes, double* letters,
                             double* paths, const LanePooling* pooling);

  FillSignature* fill_signature;
  FillPowers* fill_powers;
  ExactPowersEnabled* exact_powers_enabled;
  FillCumulative* fill_cumulative;
  AdvanceState* advance_state;
  SignatureLanes* signature_lanes;
  LanesSuit* lanes_suit;
  FillSignatureLanes* fill_signature_lanes;
  StepWordLanes* step_word_lanes;
  FillPooled* fill_pooled;
  FillCumulativeDiscounted* fill_cumulative_discounted;
  AdvanceStateDiscounted* advance_state_discounted;
  PooledWalkLevels* pooled_walk_levels;
  FillPooledLanes* fill_pooled_lanes;
  PooledLanesSuit* pooled_lanes_suit;
  FillPowerLanes* fill_power_lanes;
};

namespace TEVRA_ISA {

VariantFunctions::FillSignature fill_signature;
VariantFunctions::FillPowers fill_powers;
VariantFunctions::ExactPowersEnabled exact_powers_enabled;
VariantFunctions::FillCumulative fill_cumulative;
VariantFunctions::FillCumulativeDiscounted fill_cumulative_discounted;
VariantFunctions::AdvanceStateDiscounted advance_state_discounted;
VariantFunctions::AdvanceState advance_state;
VariantFunctions::SignatureLanes signature_lanes;
VariantFunctions::LanesSuit lanes_suit;
VariantFunctions::FillSignatureLanes fill_signature_lanes;
VariantFunctions::StepWordLanes step_word_lanes;
VariantFunctions::FillPooled fill_pooled;
VariantFunctions::PooledWalkLevels pooled_walk_levels;
VariantFunctions::FillPooledLanes fill_pooled_lanes;
VariantFunctions::PooledLanesSuit pooled_lanes_suit;
VariantFunctions::FillPowerLanes fill_power_lanes;

// This variant's record (variant_functions.cpp).
extern const VariantFunctions kFunctions;

}  // namespace TEVRA_ISA
}  // namespace tevra

#endif  // TEVRA_SIGNATURE_VARIANTS_VARIANT_FUNCTIONS_H_
