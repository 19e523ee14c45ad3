// Chosen words over several channels for several series of one length at
// once, one per vector lane.
#ifndef TEVRA_SIGNATURE_WORD_LANES_H_
#define TEVRA_SIGNATURE_WORD_LANES_H_

#include <cstddef>
#include <vector>

#include "signature/semiring.h"
#include "signature/word_lane_plan.h"
#include "signature/word_trie.h"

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
};

// Writes the value of every chosen word of plan.trie over each of the
// `count` series series[0 .. count - 1] (1 <= count <=
// variant.signature_lanes(), each of trie.channels channels, all of one
// length of at least one point) to results[i][j], as fill_word_values does
// with the same decay: bit for bit the same values. `variant` must be one this processor runs.
// Throws std::bad_alloc.
void fill_word_values_lanes(const WordLanePlan& plan, const ChannelSeries* const* series,
                            std::size_t count, Semiring semiring, double decay,
                            double* const* results, WordLaneScratch& scratch,
                            const SignatureVariant& variant);

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_WORD_LANES_H_
