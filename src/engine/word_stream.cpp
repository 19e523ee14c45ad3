#include "engine/word_stream.h"

#include <nanobind/stl/vector.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/arrays.h"
#include "engine/stream_lock.h"
#include "engine/words.h"
#include "signature/words/word_trie.h"
#include "signature/words/word_values.h"

namespace tevra {
namespace {

// Points of a stream, one row per point: shape (points, channels).
using PointArray = nb::ndarray<const double, nb::ndim<2>, nb::device::cpu>;
// A C-contiguous float64 vector.
using ValueArray = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// What pushes change: the values of every prefix, the last point of each
// channel (the start of the next increment) and the point count.
struct WordProgress {
  WordState state;
  std::vector<double> last;
  std::size_t points = 0;
};

// The chosen words of a series that grows by pushes, and the locks
// (stream_lock.h) that keep concurrent pushes apart and survive a fork
// during a push.
struct WordStream {
  WordTrie trie;
  Semiring semiring;
  double decay;
  SumOptions options;
  WordProgress progress;
  StreamLock lock;

  WordStream(const LetterArray& letters, const std::vector<std::vector<std::uint32_t>>& words,
             Semiring semiring, double decay, Order order, const std::vector<LetterFunction>& functions,
             const std::vector<double>& gap_rates, double gap_scale,
             const std::vector<double>& gap_cosines, const std::vector<std::uint8_t>& negative)
      : trie(trie_of(letters, words, negative)), semiring(semiring), decay(decay),
        options(checked_options(order, Normalisation::kNone, functions, letters, gap_rates, gap_scale,
                                decay, gap_cosines, semiring)),
        progress{make_word_state(trie, semiring, options), std::vector<double>(trie.channels, 0.0), 0} {
    check_decay(decay);
    // A stream does not know its length: its gaps are weighted per steps of a scale given.
    if ((!gap_rates.empty() || !gap_cosines.empty()) && gap_scale == 0.0) {
      throw nb::value_error("a stream's gap rates and cosines need a gap scale");
    }
  }
};

// Pushes of more work than this release the interpreter lock.
constexpr std::size_t kReleasedPushWork = std::size_t{1} << 16;

// Each channel's points, with one free place before them.
std::vector<std::vector<double>> channels_of(const PointArray& points) {
  std::vector<std::vector<double>> series(points.shape(1));
  for (std::size_t c = 0; c < series.size(); ++c) {
    series[c].resize(1 + points.shape(0));
    // Read through copies: the points may lie at any address.
    const double* first = points.data() + static_cast<std::ptrdiff_t>(c) * points.stride(1);
    read_elements({first, points.shape(0), static_cast<std::ptrdiff_t>(points.stride(0)) * 8,
                   kFloat64Index},
                  series[c].data() + 1);
  }
  return series;
}

void advance(const WordStream& self, WordProgress& progress,
             std::vector<std::vector<double>>& series) {
  const std::size_t count = series[0].size() - 1;
  // The first increment joins this push to the last point of the one before.
  for (std::size_t c = 0; c < series.size(); ++c) {
    if (progress.points == 0) {
      series[c].erase(series[c].begin());
    } else {
      series[c][0] = progress.last[c];
    }
  }
  advance_word_state(self.trie, series, self.semiring, self.decay, progress.state, self.options);
  for (std::size_t c = 0; c < series.size(); ++c) progress.last[c] = series[c].back();
  progress.points += count;
}

// `value` as printf's %g writes it.
std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Refuses (ValueError) points of the Bayesian semiring where a channel
// falls: below the point before it in the push, or the first below the last
// point pushed before, in the channels whose function can be negative. NaN
// compares as no fall. `series` is channels_of's.
void check_no_fall(WordStream& self, const std::vector<std::vector<double>>& series) {
  if (self.semiring != Semiring::kBayesian) return;
  std::vector<double> last;
  std::size_t points = 0;
  {
    const std::lock_guard<std::mutex> hold(self.lock.state);
    last = self.progress.last;
    points = self.progress.points;
  }
  const std::vector<LetterFunction>& functions = self.options.functions;
  for (std::size_t c = 0; c < series.size(); ++c) {
    if (!functions.empty() && never_negative(functions[c])) continue;
    for (std::size_t i = points == 0 ? 2 : 1; i < series[c].size(); ++i) {
      const double previous = i == 1 ? last[c] : series[c][i - 1];
      if (!(series[c][i] < previous)) continue;
      throw nb::value_error(("semiring 'bayesian' takes series that never fall (increments >= 0), "
                             "but channel " + std::to_string(c + 1) + " falls from " +
                             shown(previous) + " to " + shown(series[c][i]) +
                             " at point " + std::to_string(points + i - 1) + " of the stream")
                                .c_str());
    }
  }
}

void push(WordStream& self, const PointArray& points) {
  if (points.shape(1) != self.trie.channels) throw nb::value_error("points have the wrong channels");
  if (points.shape(0) == 0) return;
  std::vector<std::vector<double>> series = channels_of(points);
  const PushTurn turn(self.lock);
  check_no_fall(self, series);
  // The number of nodes never changes, so it is read without the lock.
  if (points.shape(0) * self.progress.state.nodes.size() < kReleasedPushWork) {
    const std::lock_guard<std::mutex> hold(self.lock.state);
    return advance(self, self.progress, series);
  }
  push_on_copy(self.lock, self.progress,
               [&](WordProgress& progress) { advance(self, progress, series); });
}

// The words' values into `out`; returns the point count of the same moment.
std::size_t read_into(WordStream& self, OutputArray out) {
  const std::lock_guard<std::mutex> hold(self.lock.state);
  check_shape(out, {self.trie.word_nodes.size()});
  read_word_values(self.trie, self.progress.state, out.data());
  return self.progress.points;
}

// Every prefix's value and each channel's last point into the outs, with
// the point count of the same moment.
std::size_t snapshot(WordStream& self, OutputArray nodes, OutputArray last) {
  const std::lock_guard<std::mutex> hold(self.lock.state);
  const WordProgress& progress = self.progress;
  check_shape(nodes, {progress.state.nodes.size()});
  check_shape(last, {progress.last.size()});
  std::copy(progress.state.nodes.begin(), progress.state.nodes.end(), nodes.data());
  std::copy(progress.last.begin(), progress.last.end(), last.data());
  return progress.points;
}

void restore(WordStream& self, const ValueArray& nodes, const ValueArray& last, std::size_t points) {
  check_point_count(points);
  const PushTurn turn(self.lock);
  const std::lock_guard<std::mutex> hold(self.lock.state);
  WordProgress& progress = self.progress;
  if (nodes.shape(0) != progress.state.nodes.size() || last.shape(0) != progress.last.size()) {
    throw nb::value_error("wrong stream state");
  }
  // Copies of bytes: the arrays may lie at any address (and an empty one
  // may have no data at all).
  if (nodes.shape(0) > 0) {
    std::memcpy(progress.state.nodes.data(), nodes.data(), nodes.shape(0) * 8);
  }
  if (last.shape(0) > 0) std::memcpy(progress.last.data(), last.data(), last.shape(0) * 8);
  progress.points = points;
  progress.state.increments = points == 0 ? 0 : points - 1;
}

}  // namespace

void define_word_stream(nb::module_& m) {
  nb::class_<WordStream>(m, "WordStream")
      .def(nb::init<const LetterArray&, const std::vector<std::vector<std::uint32_t>>&, Semiring,
                    double, Order, const std::vector<LetterFunction>&, const std::vector<double>&,
                    double, const std::vector<double>&, const std::vector<std::uint8_t>&>(),
           nb::arg("letters"), nb::arg("words"), nb::arg("semiring"), nb::arg("decay") = 0.0,
           nb::arg("order") = Order::kStrict, nb::arg("functions") = std::vector<LetterFunction>{},
           nb::arg("gap_rates") = std::vector<double>{}, nb::arg("gap_scale") = 0.0,
           nb::arg("gap_cosines") = std::vector<double>{},
           nb::arg("negative") = std::vector<std::uint8_t>{})
      .def("push", &push, nb::arg("points").noconvert())
      .def("read", &read_into, nb::arg("out").noconvert())
      .def("snapshot", &snapshot, nb::arg("nodes").noconvert(), nb::arg("last").noconvert())
      .def("restore", &restore, nb::arg("nodes").noconvert(), nb::arg("last").noconvert(),
           nb::arg("points"))
      .def_prop_ro("nodes", [](const WordStream& self) { return self.progress.state.nodes.size(); })
      .def_prop_ro("decay", [](const WordStream& self) { return self.decay; })
      .def_prop_ro("points", [](WordStream& self) {
        const std::lock_guard<std::mutex> hold(self.lock.state);
        return self.progress.points;
      });
}

}  // namespace tevra
