// Chosen words over several channels for several series of one length at
// once, one per vector lane.
#ifndef TEVRA_SIGNATURE_WORDS_WORD_LANES_H_
#define TEVRA_SIGNATURE_WORDS_WORD_LANES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "signature/core/semiring.h"
#include "signature/core/sum_options.h"
#include "signature/words/word_lane_plan.h"
#include "signature/words/word_letters.h"
#include "signature/words/word_trie.h"

namespace tevra {

struct SignatureVariant;  // variants.h

// The channels of one series: channel c is series[c].
using ChannelSeries = std::vector<std::vector<double>>;

// The memory that fill_word_values_lanes keeps from one call to the next
// on one thread: grown as needed, never shrunk.
struct WordLaneScratch {
  std::vector<double> nodes;
  std::vector<double> factors;
  std::vector<double> letters;
  std::vector<double> paths;
  std::vector<double> row;
  std::vector<double> pools;       // the accumulators
  std::vector<double> thresholds;  // each word's in every lane
  std::vector<double> increments;  // a block's increments of each lane (tropical factors)
};

// Pools over time as fill_word_values_pooled (word_values.h) takes them:
// the pools' codes, and `thresholds` thresholds per word, word-major (null
// when no pool needs one).
struct WordPools {
  std::span<const std::uint8_t> pools;
  const double* threshold = nullptr;
  std::size_t thresholds = 1;
};

// Writes the value of every chosen word of plan.trie over each of the
// `count` series series[0 .. count - 1] (1 <= count <=
// variant.signature_lanes(), each of trie.channels channels, all of one
// length of at least one point) to results[i][j], as fill_word_values does
// with the same decay and options: bit for bit the same values. `variant`
// must be one this processor runs; `options` must be ones that lane_sums
// (sum_options.h) takes for the semiring and plan.trie.max_depth, else
// InternalFailure. Throws std::bad_alloc.
void fill_word_values_lanes(const WordLanePlan& plan, const ChannelSeries* const* series,
                            std::size_t count, Semiring semiring, double decay,
                            double* const* results, WordLaneScratch& scratch,
                            const SignatureVariant& variant,
                            const SumOptions& options = SumOptions{});

// Writes the pools over time of every chosen word of plan.trie over each of
// the `count` series (as fill_word_values_lanes takes them) to results[i],
// as fill_word_values_pooled writes them for that series alone with the
// same decay, pools, thresholds and options (as fill_word_values_lanes
// takes them): bit for bit the same values. Memory:
// O(words * thresholds * lanes) besides the walk's. Fails
// (InternalFailure) for a code that names no pool. Throws std::bad_alloc.
void fill_word_values_lanes_pooled(const WordLanePlan& plan, const ChannelSeries* const* series,
                                   std::size_t count, Semiring semiring, double decay,
                                   const WordPools& pools, double* const* results,
                                   WordLaneScratch& scratch, const SignatureVariant& variant,
                                   const SumOptions& options = SumOptions{});

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_WORDS_WORD_LANES_H_
