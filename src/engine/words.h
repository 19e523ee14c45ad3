// Chosen words over several channels in the engine: the rows of a 3-D array
// or separate multichannel series, in any semiring, on native threads.
#ifndef TEVRA_ENGINE_WORDS_H_
#define TEVRA_ENGINE_WORDS_H_

#include <nanobind/nanobind.h>

namespace tevra {

// Defines word_signatures_of_array and word_signatures_of_series in `m`.
void define_words(nanobind::module_& m);

}  // namespace tevra

#endif  // TEVRA_ENGINE_WORDS_H_
