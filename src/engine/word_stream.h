// Streams of points of several channels in the engine: chosen words in any
// semiring, kept up to date by pushes.
#ifndef TEVRA_ENGINE_WORD_STREAM_H_
#define TEVRA_ENGINE_WORD_STREAM_H_

#include <nanobind/nanobind.h>

namespace tevra {

// Defines the class WordStream in `m`.
void define_word_stream(nanobind::module_& m);

}  // namespace tevra

#endif  // TEVRA_ENGINE_WORD_STREAM_H_
