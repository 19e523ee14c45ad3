// Streams of points in the engine: a signature kept up to date by pushes.
#ifndef TEVRA_ENGINE_STREAM_H_
#define TEVRA_ENGINE_STREAM_H_

#include <nanobind/nanobind.h>

namespace tevra {

// Defines the class Stream in `m`.
void define_stream(nanobind::module_& m);

}  // namespace tevra

#endif  // TEVRA_ENGINE_STREAM_H_
