#include "engine/stream.h"

#include <nanobind/stl/tuple.h>

#include <cstddef>
#include <mutex>
#include <new>
#include <stdexcept>
#include <span>
#include <tuple>
#include <vector>

#include "engine/arrays.h"
#include "engine/stream_lock.h"
#include "engine/words.h"
#include "signature/walk/signature_stream.h"

namespace tevra {
namespace {

// A stream and its locks (stream_lock.h), which keep concurrent pushes
// apart (free-threaded interpreters, or pushes that release the interpreter
// lock) and survive a fork during a push.
struct Stream {
  SignatureStream stream;
  StreamLock lock;

  Stream(unsigned level, double decay) {
    if (level > 61) throw nb::value_error("level must be at most 61");
    check_decay(decay);
    try {
      stream = make_signature_stream(level, decay);
    } catch (const std::length_error&) {
      // More than a vector may hold is more memory than there is.
      throw std::bad_alloc();
    }
  }
};

// Pushes of more work than this release the interpreter lock.
constexpr std::size_t kReleasedPushWork = std::size_t{1} << 16;

void push_array(Stream& self, const SeriesArray& points) {
  std::vector<double> values;
  read_row(series_row(points), values);
  const PushTurn turn(self.lock);
  // The size of the state never changes, so it is read without the lock.
  if (values.size() * self.stream.state.size() < kReleasedPushWork) {
    const std::lock_guard<std::mutex> hold(self.lock.state);
    push_points(self.stream, values);
    return;
  }
  push_on_copy(self.lock, self.stream,
               [&](SignatureStream& stream) { push_points(stream, values); });
}

void push_one(Stream& self, double point) {
  const PushTurn turn(self.lock);
  const std::lock_guard<std::mutex> hold(self.lock.state);
  push_points(self.stream, std::span<const double>(&point, 1));
}

void read_into(Stream& self, OutputArray out) {
  const std::lock_guard<std::mutex> hold(self.lock.state);
  check_shape(out, {self.stream.state.empty() ? 0 : self.stream.state.size() - 1});
  read_signature(self.stream, out.data());
}

// The sums into `out`, with the point count and the last point of the same
// moment.
std::tuple<std::size_t, double> snapshot(Stream& self, OutputArray out) {
  const std::lock_guard<std::mutex> hold(self.lock.state);
  check_shape(out, {self.stream.state.empty() ? 0 : self.stream.state.size() - 1});
  read_signature(self.stream, out.data());
  return {self.stream.points, self.stream.last};
}

void restore(Stream& self, const SeriesArray& values, std::size_t points, double last) {
  check_point_count(points);
  std::vector<double> sums;  // read through a copy: the values may lie at any address
  read_row(series_row(values), sums);
  const PushTurn turn(self.lock);
  const std::lock_guard<std::mutex> hold(self.lock.state);
  const std::size_t words = self.stream.state.empty() ? 0 : self.stream.state.size() - 1;
  if (sums.size() != words || values.stride(0) != 1) throw nb::value_error("wrong sums");
  write_signature(self.stream, sums.data());
  self.stream.points = points;
  self.stream.last = last;
}

}  // namespace

void define_stream(nb::module_& m) {
  nb::class_<Stream>(m, "Stream")
      .def(nb::init<unsigned, double>(), nb::arg("level"), nb::arg("decay") = 0.0)
      .def_prop_ro("decay", [](const Stream& self) { return self.stream.decay; })
      .def("push", &push_array, nb::arg("points").noconvert())
      .def("push_one", &push_one, nb::arg("point"))
      .def("read", &read_into, nb::arg("out").noconvert())
      .def("snapshot", &snapshot, nb::arg("out").noconvert())
      .def("restore", &restore, nb::arg("values").noconvert(), nb::arg("points"), nb::arg("last"))
      .def_prop_ro("level", [](const Stream& self) { return self.stream.level; })
      .def_prop_ro("points",
                   [](Stream& self) {
                     const std::lock_guard<std::mutex> hold(self.lock.state);
                     return self.stream.points;
                   })
      .def_prop_ro("last", [](Stream& self) {
        const std::lock_guard<std::mutex> hold(self.lock.state);
        return self.stream.last;
      });
}

}  // namespace tevra
