// Chosen words over several channels for several series of one length at
// once, one per vector lane.
#ifndef TEVRA_SIGNATURE_WORD_LANES_H_
#define TEVRA_SIGNATURE_WORD_LANES_H_

#include <cstddef>
#include <vector>

#include "signature/semiring.h"
#include "signature/word_trie.h"

namespace tevra {

// The channels of one series: channel c is series[c].
using ChannelSeries = std::vector<std::vector<double>>;

// The number of series that fill_word_values_lanes computes at once.
std::size_t word_lanes();

// Writes the value of every chosen word of `trie` over each of the `count`
// series series[0 .. count - 1] (1 <= count <= word_lanes(), each of
// trie.channels channels, all of one length of at least one point) to
// results[i][j], as fill_word_values does: bit for bit the same values.
// Throws std::bad_alloc.
void fill_word_values_lanes(const WordTrie& trie, const ChannelSeries* const* series,
                            std::size_t count, Semiring semiring, double* const* results);

struct SignatureVariant;  // variants.h

// fill_word_values_lanes in `variant` (which this processor supports), with
// count <= variant.signature_lanes().
void fill_word_values_lanes(const WordTrie& trie, const ChannelSeries* const* series,
                            std::size_t count, Semiring semiring, double* const* results,
                            const SignatureVariant& variant);

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_WORD_LANES_H_
