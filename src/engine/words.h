// Chosen words over several channels in the engine: the rows of a 3-D array
// or separate multichannel series, in any semiring, on native threads.
#ifndef TEVRA_ENGINE_WORDS_H_
#define TEVRA_ENGINE_WORDS_H_

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <vector>

#include "signature/core/sum_options.h"
#include "signature/words/word_trie.h"
#include "signature/words/word_values.h"

namespace tevra {

// The letters of chosen words: one row of exponents per letter.
using LetterArray = nanobind::ndarray<const std::uint32_t, nanobind::ndim<2>, nanobind::c_contig,
                                      nanobind::device::cpu>;

// The trie of `words`, each a list of rows of `letters`, entry k of the
// letters negated where negative[k] is set (empty: none); ValueError unless
// `negative` is empty or flags every entry.
WordTrie trie_of(const LetterArray& letters, const std::vector<std::vector<std::uint32_t>>& words,
                 const std::vector<std::uint8_t>& negative = {});

// ValueError unless decay is 0 or positive and finite.
void check_decay(double decay);

// The options of sums over the letters' channels; ValueError unless
// `functions` is empty or gives one function per channel, the gap rates and
// scale are finite and >= 0, rates come without a decay, and gap cosines
// (finite) with real sums alone.
SumOptions checked_options(Order order, Normalisation normalisation,
                           const std::vector<LetterFunction>& functions, const LetterArray& letters,
                           const std::vector<double>& gap_rates, double gap_scale, double decay,
                           const std::vector<double>& gap_cosines, Semiring semiring);

// Defines the Semiring, Order, Normalisation and LetterFunction enums (one
// value per semiring of semiring.h, by its name), word_signatures_of_array
// and word_signatures_of_series and their pooled forms in `m`.
void define_words(nanobind::module_& m);

}  // namespace tevra

#endif  // TEVRA_ENGINE_WORDS_H_
