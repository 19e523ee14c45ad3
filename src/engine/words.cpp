/*
 * Computes the values of chosen words over many series, given as one 3-D array or as a list of 2-D
 * arrays, into arrays that the caller allocated. Each entry point checks its arguments, builds a
 * trie of the words, and describes every series as rows read in place plus a pointer to its
 * output. It then has the series computed one at a time, or several of one length together in
 * vector lanes, with the work spread over threads. The workers write through bare pointers, so the
 * shape checks must come before them. The checks of decay, options and letters at the end also
 * serve the streams.
 */
#include "engine/words.h"

#include <nanobind/stl/vector.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/arrays.h"
#include "engine/batch.h"
#include "engine/pooling.h"
#include "signature/core/sum_options.h"
#include "signature/core/semiring.h"
#include "signature/variants/variants.h"
#include "signature/words/word_lanes.h"
#include "signature/words/word_trie.h"
#include "signature/words/word_values.h"

namespace tevra {
namespace {

using SeriesArray2 = nb::ndarray<const double, nb::ndim<2>, nb::device::cpu>;

// A series of several channels: channel c is rows[c].
struct ChannelRows {
  // Views into the caller's array, which must outlive them. Both functions that build them give
  // all rows of a series one length, which is why points() looks at the first row alone.
  std::vector<RowView> rows;

  // The points of each channel (0 for none).
  std::size_t points() const { return rows.empty() ? 0 : rows[0].length; }
};

// The values of the trie's words over each series into targets[i], or
// their values after every increment when `cumulative`.
void fill_series(const WordTrie& trie, const std::vector<ChannelRows>& series, Semiring semiring,
                 double decay, unsigned threads, bool cumulative,
                 const std::vector<double*>& targets, const SumOptions& options = SumOptions{}) {
  // One set of channel buffers per worker, picked by the worker number, so that threads do not
  // write to each other's buffers and a worker can reuse its memory from one series to the next.
  std::vector<std::vector<std::vector<double>>> scratch(threads);
  run_released(series.size(), threads, [&](std::size_t i, unsigned worker) {
    std::vector<std::vector<double>>& channels = scratch[worker];
    // read_row replaces the contents of one channel but does not set how many channels there are;
    // a count left over from another series would be passed on to the trie code.
    channels.resize(series[i].rows.size());
    for (std::size_t c = 0; c < channels.size(); ++c) read_row(series[i].rows[c], channels[c]);
    // The cumulative form needs room for points * words values at targets[i], the other for words
    // values only, so the caller must have spaced the targets for the same choice of `cumulative`.
    if (cumulative) {
      fill_word_values_cumulative(trie, channels, semiring, decay, targets[i], options);
    } else {
      fill_word_values(trie, channels, semiring, decay, targets[i], options);
    }
  });
}

// The pools of the trie's words over each series into targets[i]:
// pools * words values, pool-major.
void fill_series_pooled(const WordTrie& trie, const std::vector<ChannelRows>& series,
                        Semiring semiring, double decay, unsigned threads, const Pooling& pooling,
                        const std::vector<double*>& targets,
                        const SumOptions& options = SumOptions{}) {
  // As in fill_series, each worker has its own buffers; the pools and thresholds are shared by all
  // workers and only read.
  std::vector<std::vector<std::vector<double>>> scratch(threads);
  run_released(series.size(), threads, [&](std::size_t i, unsigned worker) {
    std::vector<std::vector<double>>& channels = scratch[worker];
    channels.resize(series[i].rows.size());
    for (std::size_t c = 0; c < channels.size(); ++c) read_row(series[i].rows[c], channels[c]);
    fill_word_values_pooled(trie, channels, semiring, decay, pooling.pools, pooling.threshold,
                            pooling.per_word, targets[i], options);
  });
}

// Series series[first .. first + count - 1], all of one length, computed
// together a series per vector lane.
struct LaneGroup {
  // An index into the list that the groups were made for, and equally into the list of targets
  // that runs beside it.
  std::size_t first = 0;
  std::size_t count = 0;
};

// Groups of at most `lanes` consecutive series, a new one wherever the
// length changes (series of one length are expected next to each other).
std::vector<LaneGroup> lane_groups(const std::vector<ChannelRows>& series, std::size_t lanes) {
  // With 4 lanes, series of lengths 5, 5, 5, 5, 5, 7 give the groups {0, 4}, {4, 1} and {5, 1}:
  // the fifth series finds its group full, the sixth differs in length.
  std::vector<LaneGroup> groups;
  for (std::size_t i = 0; i < series.size(); ++i) {
    // A group exists only once i is at least 1, so the test for an empty list must come first to
    // keep series[i - 1] in range. That neighbour is the last member of the open group, so
    // comparing with it compares with the whole group.
    const bool same = !groups.empty() && groups.back().count < lanes &&
                      series[i].points() == series[i - 1].points();
    if (same) {
      ++groups.back().count;
    } else {
      groups.push_back({i, 1});
    }
  }
  return groups;
}

// Calls fill(inputs, count, first, worker) for each group (inputs[0 ..
// count - 1] being series first, ...), on `threads` threads, each group read
// into its thread's memory.
template <class Fill>
void run_lane_groups(const std::vector<ChannelRows>& series, const std::vector<LaneGroup>& groups,
                     unsigned threads, Fill fill) {
  // Three levels: a worker, a lane of its current group, and a channel of that lane's series.
  std::vector<std::vector<ChannelSeries>> scratch(threads);
  // The unit of work is a group, not a series, so series that form a single group are handed to a
  // single worker whatever the number of threads.
  run_released(groups.size(), threads, [&](std::size_t g, unsigned worker) {
    std::vector<ChannelSeries>& own = scratch[worker];
    const auto [first, count] = groups[g];
    // Groups differ in size, so the worker's buffers are fitted to each one. This has to happen
    // before the pointers below are taken, since growing the vector could move its elements and
    // leave them dangling.
    own.resize(count);
    std::vector<const ChannelSeries*> inputs(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::vector<RowView>& rows = series[first + i].rows;
      own[i].resize(rows.size());
      for (std::size_t c = 0; c < rows.size(); ++c) read_row(rows[c], own[i][c]);
      inputs[i] = &own[i];
    }
    // `first` lets the callee find the group's targets, and `worker` its own working memory. The
    // inputs are valid only during this call, because the worker's next group overwrites them.
    fill(inputs.data(), count, first, worker);
  });
}

// A list's series reordered so that those of one length are next to each
// other, in groups of two to `lanes` of one length (a series per lane
// pays from two on), and the series left alone; each with its targets.
struct SeriesByLength {
  // Entry k belongs to entry k of grouped_targets, and likewise for the two lists of series left
  // alone. Both pairs run by rising length, not in the caller's order.
  std::vector<ChannelRows> grouped;
  std::vector<double*> grouped_targets;
  // The starts count within `grouped`, so these groups fit no other list.
  std::vector<LaneGroup> groups;
  std::vector<ChannelRows> alone;
  std::vector<double*> alone_targets;
};

// Sorts indices rather than the series, so that each series can still be matched with its target
// and results land in the caller's order. For lengths 7, 5, 7, 9 and 4 lanes the order is 1, 0, 2,
// 3: series 0 and 2 become the group {0, 2} of `grouped`, while series 1 and 3 go to `alone`.
SeriesByLength by_length(const std::vector<ChannelRows>& series,
                         const std::vector<double*>& targets, std::size_t lanes) {
  std::vector<std::size_t> order(series.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A stable sort keeps the caller's order among series of one length, so the split is the same on
  // every run.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return series[a].points() < series[b].points();
  });
  std::vector<ChannelRows> sorted(series.size());
  // This copies the descriptions of the rows, not the numbers they point to.
  for (std::size_t k = 0; k < order.size(); ++k) sorted[k] = series[order[k]];
  SeriesByLength split;
  for (const LaneGroup& group : lane_groups(sorted, lanes)) {
    // A full group can leave a remainder of one: five series of one length with 4 lanes give a
    // group of four, and the fifth goes to `alone`.
    const bool together = group.count >= 2;
    // The size of `grouped` is read before the members are appended, which makes it the place of
    // the first of them.
    if (together) split.groups.push_back({split.grouped.size(), group.count});
    // k is a place in the sorted list, while the targets are still in the caller's order, so a
    // target has to be looked up through order[k].
    for (std::size_t k = group.first; k < group.first + group.count; ++k) {
      (together ? split.grouped : split.alone).push_back(sorted[k]);
      (together ? split.grouped_targets : split.alone_targets).push_back(targets[order[k]]);
    }
  }
  return split;
}

// The same as fill_series for the groups of series of one length, one
// series per vector lane.
void fill_series_lanes(const WordTrie& trie, const std::vector<ChannelRows>& series,
                       const std::vector<LaneGroup>& groups, Semiring semiring, double decay,
                       unsigned threads, const std::vector<double*>& targets,
                       const SumOptions& options = SumOptions{}) {
  // The variant and the plan are obtained once, before the workers start, and shared by all of
  // them; only the scratch memory is separate for each worker.
  const SignatureVariant& variant = best_signature_variant();
  const WordLanePlan plan = make_word_lane_plan(trie);
  std::vector<WordLaneScratch> memory(threads);
  run_lane_groups(series, groups, threads,
                  [&](const ChannelSeries* const* inputs, std::size_t count, std::size_t first,
                      unsigned worker) {
                    // The callee gets the group's `count` targets as consecutive entries from
                    // `first` on, so `targets` must be in the same order as `series`.
                    fill_word_values_lanes(plan, inputs, count, semiring, decay,
                                           targets.data() + first, memory[worker], variant,
                                           options);
                  });
}

// The pools of the groups of series of one length, one series per vector
// lane: the bits of fill_series_pooled.
void fill_series_lanes_pooled(const WordTrie& trie, const std::vector<ChannelRows>& series,
                              const std::vector<LaneGroup>& groups, Semiring semiring,
                              double decay, unsigned threads, const Pooling& pooling,
                              const std::vector<double*>& targets,
                              const SumOptions& options = SumOptions{}) {
  // Shares the variant and plan between workers in the way fill_series_lanes does.
  const SignatureVariant& variant = best_signature_variant();
  const WordLanePlan plan = make_word_lane_plan(trie);
  // The lane code needs the codes, the thresholds and their number per word, but not the column
  // count, which has already served to space the targets.
  const WordPools pools{pooling.pools, pooling.threshold, pooling.per_word};
  std::vector<WordLaneScratch> memory(threads);
  run_lane_groups(series, groups, threads,
                  [&](const ChannelSeries* const* inputs, std::size_t count, std::size_t first,
                      unsigned worker) {
                    fill_word_values_lanes_pooled(plan, inputs, count, semiring, decay, pools,
                                                  targets.data() + first, memory[worker], variant,
                                                  options);
                  });
}

// At least one point is needed even if the trie's depth is 0, so an empty series is refused in any
// case. With a longest word of three letters, 3 points pass and 2 do not.
void check_series_points(std::size_t points, const WordTrie& trie) {
  if (points >= std::max<std::size_t>(trie.max_depth, 1)) return;
  throw nb::value_error("a series has fewer points than its longest word has letters");
}

// The cases of x, of shape (cases, channels, points) in any layout, each a
// row per channel, and their targets in `out` (block doubles a case).
// ValueError for an element type not read in place, or cases too short for
// the trie's longest word.
std::vector<ChannelRows> cases_of_array(const InputArray& x, const WordTrie& trie, double* out,
                                        std::size_t block, std::vector<double*>& targets) {
  // The caller must have checked that x has three dimensions before these are read.
  const std::size_t cases = x.shape(0), channels = x.shape(1), points = x.shape(2);
  const std::size_t type = element_type(x);
  std::vector<ChannelRows> series(cases);
  targets.resize(cases);
  for (std::size_t i = 0; i < cases; ++i) {
    // Checked inside the loop, so an array without cases passes whatever its number of points and
    // gives an empty list.
    check_series_points(points, trie);
    for (std::size_t c = 0; c < channels; ++c) {
      // Strides count elements and may be negative, hence the signed arithmetic. A C-ordered array
      // of shape (2, 3, 10) has the strides 30, 10 and 1, so case 1, channel 2 starts at element
      // 30 + 20 = 50.
      const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(i) * x.stride(0) +
                                    static_cast<std::ptrdiff_t>(c) * x.stride(1);
      series[i].rows.push_back(
          array_row(x, type, offset, points, static_cast<std::ptrdiff_t>(x.stride(2))));
    }
    // The cases' results lie back to back, so `out` must hold cases * block doubles; the callers
    // check its shape before they come here.
    targets[i] = out + i * block;
  }
  return series;
}

// Separate series, each a float64 array of shape (channels, points), a row
// per channel. ValueError for a series of other channels than the letters,
// or too short for the trie's longest word.
std::vector<ChannelRows> series_of_items(const std::vector<SeriesArray2>& items,
                                         const LetterArray& letters, const WordTrie& trie) {
  std::vector<ChannelRows> series(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const SeriesArray2& item = items[i];
    // The items are independent arrays, so channels and length are compared for each one, where
    // the array form needs to compare its channels only once.
    if (item.shape(0) != letters.shape(1)) throw nb::value_error("letters and a series differ in channels");
    check_series_points(item.shape(1), trie);
    for (std::size_t c = 0; c < item.shape(0); ++c) {
      series[i].rows.push_back({item.data() + static_cast<std::ptrdiff_t>(c) * item.stride(0),
                                item.shape(1), static_cast<std::ptrdiff_t>(item.stride(1)) * 8,
                                kFloat64Index});
    }
  }
  return series;
}

// The rows of x, of shape (cases, channels, points) in any layout, into
// out, of shape (cases, words), or (cases, points, words) when cumulative.
void word_signatures_of_array(const InputArray& x, const LetterArray& letters,
                              const std::vector<std::vector<std::uint32_t>>& words, Semiring semiring,
                              unsigned threads, OutputArray out, bool cumulative,
                              Batching batching, double decay, Order order,
                              const std::vector<LetterFunction>& functions,
                              const std::vector<double>& gap_rates, double gap_scale,
                              const std::vector<double>& gap_cosines,
                              const std::vector<std::uint8_t>& negative) {
  // checked_options asks only whether the decay is zero, so a negative or NaN decay has to be
  // refused here.
  check_decay(decay);
  const SumOptions options =
      checked_options(order, Normalisation::kNone, functions, letters, gap_rates, gap_scale, decay,
                      gap_cosines, semiring);
  // This has to precede the reads of shape(1) and shape(2) below, which exist only with enough
  // dimensions.
  if (x.ndim() != 3) throw nb::value_error("X must be a 3-D array");
  if (letters.shape(1) != x.shape(1)) throw nb::value_error("letters and X differ in channels");
  const WordTrie trie = trie_of(letters, words, negative);
  const std::size_t cases = x.shape(0), points = x.shape(2);
  // The workers get bare pointers into `out`, so this comparison is what ties its size to the
  // values they write.
  if (cumulative) {
    check_shape(out, {cases, points, words.size()});
  } else {
    check_shape(out, {cases, words.size()});
  }
  // With 10 points and 5 words a case takes 50 doubles when cumulative, so case 2 starts at double
  // 100; otherwise it takes 5 and starts at double 10.
  const std::size_t block = (cumulative ? points : 1) * words.size();
  std::vector<double*> targets;
  const std::vector<ChannelRows> series = cases_of_array(x, trie, out.data(), block, targets);
  // kLanes asks for lanes even for a single case, kByShape from two cases on, and any other
  // batching has the series computed one at a time.
  const bool lanes = batching == Batching::kLanes || (batching == Batching::kByShape && cases > 1);
  // A request for lanes is dropped without an error when cumulative values are wanted, since the
  // lane fill used here writes only final values, or when lane_sums turns down the options,
  // semiring and depth.
  if (lanes && !cumulative && lane_sums(options, semiring, trie.max_depth)) {
    // All cases of an array have one length, so groups end only when the lanes are full: 9 cases
    // on 4 lanes give groups of 4, 4 and 1. Unlike in by_length, a last group of one still goes
    // through the lane code.
    const std::vector<LaneGroup> groups = lane_groups(series, best_signature_variant().signature_lanes());
    return fill_series_lanes(trie, series, groups, semiring, decay, threads, targets, options);
  }
  fill_series(trie, series, semiring, decay, threads, cumulative, targets, options);
}

// Separate series, each a float64 array of shape (channels, points) of any
// points, into outs[0], of shape (series, words), or when cumulative into
// outs[i], of shape (points of series i, words).
void word_signatures_of_series(const std::vector<SeriesArray2>& items, const LetterArray& letters,
                               const std::vector<std::vector<std::uint32_t>>& words, Semiring semiring,
                               unsigned threads, const std::vector<OutputArray>& outs,
                               bool cumulative, double decay, Order order,
                               const std::vector<LetterFunction>& functions,
                              const std::vector<double>& gap_rates, double gap_scale,
                              const std::vector<double>& gap_cosines,
                              const std::vector<std::uint8_t>& negative) {
  check_decay(decay);
  const SumOptions options =
      checked_options(order, Normalisation::kNone, functions, letters, gap_rates, gap_scale, decay,
                      gap_cosines, semiring);
  const WordTrie trie = trie_of(letters, words, negative);
  // This must come before outs[0] is read. When not cumulative, exactly one array is expected,
  // even for an empty list of items.
  if (outs.size() != (cumulative ? items.size() : 1)) throw nb::value_error("wrong number of outs");
  if (!cumulative) check_shape(outs[0], {items.size(), words.size()});
  const std::vector<ChannelRows> series = series_of_items(items, letters, trie);
  std::vector<double*> targets(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Series may differ in length, so each cumulative output is compared with the points of its
    // own item.
    if (cumulative) check_shape(outs[i], {items[i].shape(1), words.size()});
    targets[i] = cumulative ? outs[i].data() : outs[0].data() + i * words.size();
  }
  // A list takes no batching argument: lanes are used whenever the sums allow it, and by_length
  // then decides which series share them.
  if (cumulative || !lane_sums(options, semiring, trie.max_depth)) {
    return fill_series(trie, series, semiring, decay, threads, cumulative, targets, options);
  }
  // Items arrive in any order of length, and lane_groups joins neighbours only, so they are sorted
  // first. The targets move along with their series.
  const SeriesByLength split = by_length(series, targets, best_signature_variant().signature_lanes());
  fill_series_lanes(trie, split.grouped, split.groups, semiring, decay, threads, split.grouped_targets,
                    options);
  // Takes the series that found no partner of their length. Each series is in exactly one of the
  // two lists, so the two calls together fill every target once.
  fill_series(trie, split.alone, semiring, decay, threads, false, split.alone_targets, options);
}

// The pools of the rows of x, of shape (cases, channels, points) in any
// layout, into out, of shape (cases, pooling.columns), pool-major.
void pooled_word_signatures_of_array(const InputArray& x, const LetterArray& letters,
                                     const std::vector<std::vector<std::uint32_t>>& words,
                                     Semiring semiring, unsigned threads, OutputArray out,
                                     const std::vector<int>& pools, const ThresholdArray& thresholds,
                                     double decay, Batching batching, Order order,
                                     Normalisation normalisation,
                                     const std::vector<LetterFunction>& functions,
                              const std::vector<double>& gap_rates, double gap_scale,
                              const std::vector<double>& gap_cosines,
                              const std::vector<std::uint8_t>& negative) {
  // Checked apart from the other options, as in the form without pools.
  check_decay(decay);
  const SumOptions options =
      checked_options(order, normalisation, functions, letters, gap_rates, gap_scale, decay,
                      gap_cosines, semiring);
  if (x.ndim() != 3) throw nb::value_error("X must be a 3-D array");
  if (letters.shape(1) != x.shape(1)) throw nb::value_error("letters and X differ in channels");
  const WordTrie trie = trie_of(letters, words, negative);
  // `pooling` keeps a pointer into `thresholds`, which stays valid because the argument outlives
  // the work below.
  const Pooling pooling = checked_pooling(pools, thresholds, words.size());
  const std::size_t cases = x.shape(0);
  // A case's block is the number of columns that all its pools take together, which can differ
  // from pools * words when there are several thresholds per word.
  const std::size_t block = pooling.columns;
  check_shape(out, {cases, block});
  std::vector<double*> targets;
  const std::vector<ChannelRows> series = cases_of_array(x, trie, out.data(), block, targets);
  const bool lanes = batching == Batching::kLanes || (batching == Batching::kByShape && cases > 1);
  // Pools give one block per case, so there is no cumulative form to rule out here.
  if (lanes && lane_sums(options, semiring, trie.max_depth)) {
    const std::vector<LaneGroup> groups = lane_groups(series, best_signature_variant().signature_lanes());
    return fill_series_lanes_pooled(trie, series, groups, semiring, decay, threads, pooling,
                                    targets, options);
  }
  fill_series_pooled(trie, series, semiring, decay, threads, pooling, targets, options);
}

// The pools of separate series, each a float64 array of shape (channels,
// points) of any points, into out, of shape (series, pooling.columns),
// pool-major.
void pooled_word_signatures_of_series(const std::vector<SeriesArray2>& items,
                                      const LetterArray& letters,
                                      const std::vector<std::vector<std::uint32_t>>& words,
                                      Semiring semiring, unsigned threads, OutputArray out,
                                      const std::vector<int>& pools,
                                      const ThresholdArray& thresholds, double decay, Order order,
                                      Normalisation normalisation,
                                      const std::vector<LetterFunction>& functions,
                              const std::vector<double>& gap_rates, double gap_scale,
                              const std::vector<double>& gap_cosines,
                              const std::vector<std::uint8_t>& negative) {
  check_decay(decay);
  const SumOptions options =
      checked_options(order, normalisation, functions, letters, gap_rates, gap_scale, decay,
                      gap_cosines, semiring);
  const WordTrie trie = trie_of(letters, words, negative);
  const Pooling pooling = checked_pooling(pools, thresholds, words.size());
  const std::size_t block = pooling.columns;
  // One row per item suffices for items of any length, since the number of pooled columns does not
  // depend on the number of points.
  check_shape(out, {items.size(), block});
  const std::vector<ChannelRows> series = series_of_items(items, letters, trie);
  std::vector<double*> targets(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) targets[i] = out.data() + i * block;
  // Without lanes there is nothing to gain from sorting by length, so the items are computed in
  // the order given.
  if (!lane_sums(options, semiring, trie.max_depth)) {
    return fill_series_pooled(trie, series, semiring, decay, threads, pooling, targets, options);
  }
  const SeriesByLength split = by_length(series, targets, best_signature_variant().signature_lanes());
  // Here `split.groups` goes with `split.grouped` and its targets; the original `series` and
  // `targets` are in another order and would not match the groups.
  fill_series_lanes_pooled(trie, split.grouped, split.groups, semiring, decay, threads, pooling,
                           split.grouped_targets, options);
  fill_series_pooled(trie, split.alone, semiring, decay, threads, pooling, split.alone_targets,
                     options);
}

}  // namespace

// The range test is negated as a whole so that NaN, for which both comparisons are false, is
// refused along with negative numbers and infinity. Zero passes and means no decay to
// checked_options.
void check_decay(double decay) {
  if (!(decay >= 0.0 && decay <= std::numeric_limits<double>::max())) {
    throw nb::value_error("decay must be a finite number >= 0");
  }
}

// Checks the options that array calls, list calls and word streams have in common, and gathers
// them into one SumOptions. An empty vector means that the option is not used. The decay serves
// only to refuse combinations and is not stored in the result, so callers pass it on separately.
SumOptions checked_options(Order order, Normalisation normalisation,
                           const std::vector<LetterFunction>& functions, const LetterArray& letters,
                           const std::vector<double>& gap_rates, double gap_scale, double decay,
                           const std::vector<double>& gap_cosines, Semiring semiring) {
  // `letters` has a column per channel, so its second dimension is the number of functions needed.
  if (!functions.empty() && functions.size() != letters.shape(1)) {
    throw nb::value_error("functions must give one function per channel of the letters");
  }
  for (const double rate : gap_rates) {
    if (!(rate >= 0.0 && rate <= std::numeric_limits<double>::max())) {
      throw nb::value_error("gap rates must be finite numbers >= 0");
    }
  }
  // Zero is accepted here. A word stream with gap rates or cosines refuses it on its own, because
  // it does not know its final length.
  if (!(gap_scale >= 0.0 && gap_scale <= std::numeric_limits<double>::max())) {
    throw nb::value_error("the gap scale must be a finite number >= 0");
  }
  // A decay of exactly zero counts as none, so gap rates go together with the default decay.
  if (!gap_rates.empty() && decay != 0.0) throw nb::value_error("gap rates do not take a decay");
  for (const double frequency : gap_cosines) {
    // Frequencies may be negative, unlike the rates, so the bound is on the magnitude. NaN fails
    // the comparison and is refused too.
    if (!(std::fabs(frequency) <= std::numeric_limits<double>::max())) {
      throw nb::value_error("gap cosines must be finite numbers");
    }
  }
  // The rates were checked above on their own; this excludes cosines beside them, beside a nonzero
  // decay, or in any semiring other than the real one.
  if (!gap_cosines.empty() && (semiring != Semiring::kReal || decay != 0.0 || !gap_rates.empty())) {
    throw nb::value_error("gap cosines take real sums without a decay or gap rates");
  }
  SumOptions options;
  options.order = order;
  options.normalisation = normalisation;
  options.functions = functions;
  options.gap_rates = gap_rates;
  options.gap_scale = gap_scale;
  options.gap_cosines = gap_cosines;
  // Clears a list in which has_letter_functions finds nothing to apply, so later code can take an
  // empty list as the sign of no functions. The question is put to `options`, so it must come
  // after the functions are stored there.
  if (!has_letter_functions(options)) options.functions.clear();
  return options;
}

// Builds the trie that both the batch calls and the word streams walk. Each caller passes the
// flags in `negative` through unread, so their number is checked here.
WordTrie trie_of(const LetterArray& letters, const std::vector<std::vector<std::uint32_t>>& words,
                 const std::vector<std::uint8_t>& negative) {
  // There is one flag per entry of the letters, not per letter: 3 letters over 2 channels need 6
  // flags. An empty list passes and is stored as it is.
  if (!negative.empty() && negative.size() != letters.size()) {
    throw nb::value_error("negative must flag every exponent of the letters, or none");
  }
  const std::uint32_t* first = letters.data();
  // The letters are copied into a vector, so a trie that a word stream keeps does not depend on
  // the caller's array staying alive.
  WordTrie trie = make_word_trie(letters.shape(1),
                                 std::vector<std::uint32_t>(first, first + letters.size()), words);
  // The flags are attached after the build, so they have no influence on which nodes the trie
  // gets.
  trie.negative = negative;
  return trie;
}

// Registers the enums before the functions, because nanobind converts default arguments such as
// Order::kStrict to Python objects when a function is defined, which needs the type to be known.
// The same holds for Batching, which must be registered before this function runs.
void define_words(nb::module_& m) {
  nb::enum_<Semiring> semirings(m, "Semiring");
  // Expands over the indices of the Semirings tuple and adds one enum value per element, so a
  // semiring added to the tuple appears in Python without a change here.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (semirings.value(std::tuple_element_t<I, Semirings>::kName,
                     std::tuple_element_t<I, Semirings>::kCode),
     ...);
  }(std::make_index_sequence<std::tuple_size_v<Semirings>>{});
  nb::enum_<Order>(m, "Order")
      .value("strict", Order::kStrict)
      .value("nonstrict", Order::kNonStrict);
  nb::enum_<Normalisation>(m, "Normalisation")
      .value("none", Normalisation::kNone)
      .value("linear", Normalisation::kLinear)
      .value("sqrt", Normalisation::kSqrt);
  nb::enum_<LetterFunction>(m, "LetterFunction")
      .value("identity", LetterFunction::kIdentity)
      .value("abs", LetterFunction::kAbs)
      .value("pos", LetterFunction::kPositive)
      .value("neg", LetterFunction::kNegative)
      .value("sign", LetterFunction::kSign);
  // `out` is marked noconvert because a converted array would be a copy, and the results would be
  // written there and lost to the caller. The signature text is written by hand, so it has to be
  // changed together with the arguments and their defaults.
  m.def("word_signatures_of_array", &word_signatures_of_array, nb::arg("x"), nb::arg("letters"),
        nb::arg("words"), nb::arg("semiring"), nb::arg("threads"), nb::arg("out").noconvert(),
        nb::arg("cumulative"), nb::arg("batching") = Batching::kByShape, nb::arg("decay") = 0.0,
        nb::arg("order") = Order::kStrict, nb::arg("functions") = std::vector<LetterFunction>{},
        nb::arg("gap_rates") = std::vector<double>{}, nb::arg("gap_scale") = 0.0,
        nb::arg("gap_cosines") = std::vector<double>{}, nb::arg("negative") = std::vector<std::uint8_t>{},
        nb::sig("def word_signatures_of_array(x: numpy.typing.NDArray[typing.Any], "
                "letters: numpy.typing.NDArray[numpy.uint32], words: Sequence[Sequence[int]], "
                "semiring: Semiring, threads: int, out: numpy.typing.NDArray[numpy.float64], "
                "cumulative: bool, batching: Batching = ..., decay: float = 0.0, "
                "order: Order = ..., functions: Sequence[LetterFunction] = ..., "
                "gap_rates: Sequence[float] = ..., gap_scale: float = 0.0, "
                "gap_cosines: Sequence[float] = ..., negative: Sequence[int] = ...) -> None"));
  // `outs` is a list in both modes: one array for all series, or one per series when cumulative,
  // since their lengths may differ.
  m.def("word_signatures_of_series", &word_signatures_of_series, nb::arg("series"),
        nb::arg("letters"), nb::arg("words"), nb::arg("semiring"), nb::arg("threads"),
        nb::arg("outs").noconvert(), nb::arg("cumulative"), nb::arg("decay") = 0.0,
        nb::arg("order") = Order::kStrict, nb::arg("functions") = std::vector<LetterFunction>{},
        nb::arg("gap_rates") = std::vector<double>{}, nb::arg("gap_scale") = 0.0,
        nb::arg("gap_cosines") = std::vector<double>{}, nb::arg("negative") = std::vector<std::uint8_t>{});
  // pools: the codes of signature/pools/time_pool.h; thresholds: (words,) or
  // (words, Q), Q per word, whose ppv and lspv columns are word-major.
  m.def("pooled_word_signatures_of_array", &pooled_word_signatures_of_array, nb::arg("x"),
        nb::arg("letters"), nb::arg("words"), nb::arg("semiring"), nb::arg("threads"),
        nb::arg("out").noconvert(), nb::arg("pools"), nb::arg("thresholds"), nb::arg("decay") = 0.0,
        nb::arg("batching") = Batching::kByShape, nb::arg("order") = Order::kStrict,
        nb::arg("normalisation") = Normalisation::kNone,
        nb::arg("functions") = std::vector<LetterFunction>{},
        nb::arg("gap_rates") = std::vector<double>{}, nb::arg("gap_scale") = 0.0,
        nb::arg("gap_cosines") = std::vector<double>{}, nb::arg("negative") = std::vector<std::uint8_t>{},
        nb::sig("def pooled_word_signatures_of_array(x: numpy.typing.NDArray[typing.Any], "
                "letters: numpy.typing.NDArray[numpy.uint32], words: Sequence[Sequence[int]], "
                "semiring: Semiring, threads: int, out: numpy.typing.NDArray[numpy.float64], "
                "pools: Sequence[int], thresholds: numpy.typing.NDArray[numpy.float64], "
                "decay: float = 0.0, batching: Batching = ..., order: Order = ..., "
                "normalisation: Normalisation = ..., "
                "functions: Sequence[LetterFunction] = ..., "
                "gap_rates: Sequence[float] = ..., gap_scale: float = 0.0, "
                "gap_cosines: Sequence[float] = ..., negative: Sequence[int] = ...) -> None"));
  // Has no batching argument, unlike the array form: lengths are only known per item, and the
  // grouping follows from them.
  m.def("pooled_word_signatures_of_series", &pooled_word_signatures_of_series, nb::arg("series"),
        nb::arg("letters"), nb::arg("words"), nb::arg("semiring"), nb::arg("threads"),
        nb::arg("out").noconvert(), nb::arg("pools"), nb::arg("thresholds"), nb::arg("decay") = 0.0,
        nb::arg("order") = Order::kStrict, nb::arg("normalisation") = Normalisation::kNone,
        nb::arg("functions") = std::vector<LetterFunction>{},
        nb::arg("gap_rates") = std::vector<double>{}, nb::arg("gap_scale") = 0.0,
        nb::arg("gap_cosines") = std::vector<double>{}, nb::arg("negative") = std::vector<std::uint8_t>{});
}

}  // namespace tevra
