#include "signature/words/word_lanes.h"

#include <algorithm>
#include <map>
#include <span>

#include "runtime/failure.h"
#include "signature/pools/lane_pooling.h"
#include "signature/variants/variants.h"
#include "signature/words/word_letters.h"

namespace tevra {
namespace {

// Each lane's series (lanes past the `count` series repeat the last):
// points[c * lanes + s] are the points of channel c of lane s.
std::vector<const double*> lane_points(const ChannelSeries* const* series, std::size_t count,
                                       std::size_t channels, std::size_t lanes) {
  std::vector<const double*> points(channels * lanes);
  for (std::size_t c = 0; c < channels; ++c) {
    for (std::size_t s = 0; s < lanes; ++s) {
      points[c * lanes + s] = (*series[std::min(s, count - 1)])[c].data();
    }
  }
  return points;
}

// Where S takes no powers (the tropical semirings), the factors of a table
// exponent, S::factor(z, e) for e = 1 .. table, of increments begin .. begin
// + block - 1 of `lanes` series side by side (series[s] the points of lane
// s): each lane's increments of the block taken once into `increments`,
// increment by increment with the lanes of each contiguous, then each
// exponent's column (at out + (e - 1) * column) written from them in one
// contiguous run, rather than every factor of a lane one column apart.
template <class S>
void write_table_products(const double* const* series, std::size_t lanes, std::size_t begin,
                          std::size_t block, std::size_t table, double* out, std::size_t column,
                          std::vector<double>& increments) {
  const std::size_t size = block * lanes;
  if (increments.size() < size) increments.resize(size);
  double* z = increments.data();
  for (std::size_t s = 0; s < lanes; ++s) {
    const double* x = series[s] + begin;
    for (std::size_t i = 0; i < block; ++i) z[i * lanes + s] = x[i + 1] - x[i];
  }
  for (std::size_t e = 1; e <= table; ++e) {
    double* to = out + (e - 1) * column;
    for (std::size_t j = 0; j < size; ++j) to[j] = S::factor(nullptr, z[j], static_cast<unsigned>(e));
  }
}

// The factors of increments begin .. begin + block - 1 of every lane, to
// scratch.factors, factor by factor (factor k's column of the block at k *
// kWordBlock * lanes, one increment after another). Where S uses powers, a
// table exponent's factor is the power itself, which the variant writes
// straight to the lanes' columns (no table in between); the other factors
// are made lane by lane with the one-series walk's own functions. With
// `functions` (one per channel), each increment is taken through its
// channel's function first.
template <class S>
void write_factors(const ChannelSeries* const* series, std::size_t count,
                   const std::vector<const double*>& points, std::size_t begin, std::size_t block,
                   std::size_t lanes, const LetterFactors& factors, WordLaneScratch& scratch,
                   const std::vector<LetterFunction>& functions, const SignatureVariant& variant) {
  double* out = scratch.factors.data();
  const std::size_t column = kWordBlock * lanes;  // doubles from one factor to the next
  if (!functions.empty()) {
    for (std::size_t s = 0; s < lanes; ++s) {
      function_block<S>(factors, *series[std::min(s, count - 1)], functions, begin, block, out + s,
                        column, lanes);
    }
    return;
  }
  for (std::size_t c = 0; c < factors.exponents.size(); ++c) {
    const std::size_t table = factors.exponents[c].table;
    if (table == 0) continue;
    if constexpr (S::kUsesPowers) {
      variant.fill_power_lanes(points.data() + c * lanes, lanes, begin, block, table,
                               out + factors.offset[c] * column, lanes, column);
    } else {
      write_table_products<S>(points.data() + c * lanes, lanes, begin, block, table,
                              out + factors.offset[c] * column, column, scratch.increments);
    }
  }
  static const std::vector<ChannelPowers> kNoTables;  // read by no factor below
  for (std::size_t s = 0; s < lanes; ++s) {
    factor_block<S, false>(factors, kNoTables, *series[std::min(s, count - 1)], begin, block,
                           out + s, column, lanes);
  }
}

// The discount constant of each depth of `trie` over series of
// `increments` increments, as fill_word_values makes them: S's constant of
// the decay at every depth, or of each gap's rate over the scale, 1.0
// where a depth has none (lane_sums).
template <class S>
std::vector<double> discounts(const WordTrie& trie, const SumOptions& options, double decay,
                              std::size_t increments) {
  if (decay != 0.0) return std::vector<double>(trie.max_depth, S::discount_constant(decay));
  std::vector<double> constants(trie.max_depth, 1.0);
  const double scale = gap_scale_of(options, increments);
  for (std::size_t j = 0; j < constants.size() && j < options.gap_rates.size(); ++j) {
    const double rate = options.gap_rates[j];
    if (rate != 0.0) constants[j] = S::discount_constant(gap_quotient(rate, scale));
  }
  return constants;
}

// What the kernels sum of `options` and `decay` over series of
// `increments` increments, over the arrays `constants` and `rotations`,
// which it fills.
template <class S>
LaneSums lane_sums_of(const WordTrie& trie, const SumOptions& options, double decay,
                      std::size_t increments, std::vector<double>& constants,
                      std::vector<Rotation>& rotations) {
  if (!lane_sums(options, S::kCode, trie.max_depth)) {
    fail("gap rates that the lanes cannot discount");
  }
  LaneSums sums{options.order, nullptr, nullptr, options.normalisation};
  if (decay != 0.0 || !options.gap_rates.empty()) {
    constants = discounts<S>(trie, options, decay, increments);
    sums.discounts = constants.data();
  }
  if (!options.gap_cosines.empty()) {
    rotations = rotations_of(options, increments, trie.max_depth);
    sums.rotations = rotations.data();
  }
  return sums;
}

// Steps every lane over its series, pooling into `pooling` when not null;
// scratch.nodes holds the nodes' values at the end (re then im with gap
// cosines).
template <class S>
void walk_lanes(const WordLanePlan& plan, const ChannelSeries* const* series, std::size_t count,
                double decay, WordLaneScratch& scratch, const SignatureVariant& variant,
                const LanePooling* pooling, const SumOptions& options) {
  const WordTrie& trie = *plan.trie;
  const std::size_t lanes = variant.signature_lanes();
  const std::vector<LetterFunction>& functions = options.functions;
  const std::size_t increments = (*series[0])[0].size() - 1;
  std::vector<double> constants;
  std::vector<Rotation> rotations;
  const LaneSums sums = lane_sums_of<S>(trie, options, decay, increments, constants, rotations);
  const std::vector<const double*> points = lane_points(series, count, trie.channels, lanes);
  const std::size_t parts = options.gap_cosines.empty() ? 1 : 2;
  scratch.nodes.assign(trie.parent.size() * parts * lanes, S::kStart);
  scratch.factors.resize(kWordBlock * plan.factors.row_size * lanes);
  scratch.letters.resize(word_lane_letters_size(plan, lanes));
  scratch.paths.resize(word_lane_paths_size(plan, lanes));
  // The first strict block ends where every prefix is reached, so that the
  // blocks after it are walked depth first (non-strict sums reach every
  // prefix from the first increment).
  const bool strict = options.order == Order::kStrict;
  const std::size_t ramp =
      strict ? std::min<std::size_t>(trie.max_depth > 1 ? trie.max_depth - 1 : 0, kWordBlock) : 0;
  for (std::size_t begin = 0; begin < increments;) {
    const std::size_t size = begin == 0 && ramp > 0 ? ramp : kWordBlock;
    const std::size_t block = std::min(size, increments - begin);
    write_factors<S>(series, count, points, begin, block, lanes, plan.factors, scratch, functions,
                     variant);
    variant.step_word_lanes(plan, S::kCode, sums, scratch.factors.data(), block, begin,
                            scratch.nodes.data(), scratch.letters.data(), scratch.paths.data(),
                            pooling);
    begin += block;
  }
}

template <class S>
void fill_lanes(const WordLanePlan& plan, const ChannelSeries* const* series, std::size_t count,
                double decay, double* const* results, WordLaneScratch& scratch,
                const SignatureVariant& variant, const SumOptions& options) {
  walk_lanes<S>(plan, series, count, decay, scratch, variant, nullptr, options);
  const WordTrie& trie = *plan.trie;
  const std::size_t lanes = variant.signature_lanes();
  for (std::size_t j = 0; j < trie.word_nodes.size(); ++j) {
    const double* node = scratch.nodes.data() + std::size_t{trie.word_nodes[j]} * lanes;
    for (std::size_t s = 0; s < count; ++s) results[s][j] = node[s];
  }
}

// The words to pool at each node, and their accumulators over `memory`
// (words * lanes entries), with each word's thresholds in every lane.
LanePooling lane_pooling(const WordTrie& trie, const WordPools& pools, std::size_t lanes,
                         std::vector<double>& memory, std::vector<double>& threshold,
                         double first_t) {
  const std::size_t words = trie.word_nodes.size(), entries = words * lanes;
  LanePooling pooling;
  pooling.first.assign(trie.parent.size() + 1, 0);
  for (const std::uint32_t node : trie.word_nodes) ++pooling.first[node + 1];
  for (std::size_t n = 0; n < trie.parent.size(); ++n) pooling.first[n + 1] += pooling.first[n];
  pooling.word.resize(words);
  std::vector<std::uint32_t> next(pooling.first.begin(), pooling.first.end() - 1);
  for (std::size_t j = 0; j < words; ++j) {
    pooling.word[next[trie.word_nodes[j]]++] = static_cast<std::uint32_t>(j);
  }
  const PoolNeeds needs = pool_needs(pools.pools);
  memory.resize(pool_memory(needs, entries, pools.thresholds));
  // Entry q * entries + j * lanes + s holds word j's b_q, in every lane s.
  threshold.resize(pools.threshold != nullptr ? entries * pools.thresholds : 0);
  double* to = threshold.data();
  for (std::size_t q = 0; q < pools.thresholds && !threshold.empty(); ++q) {
    for (std::size_t j = 0; j < words; ++j, to += lanes) {
      std::fill_n(to, lanes, pools.threshold[j * pools.thresholds + q]);
    }
  }
  pooling.acc = bind_pools(needs, entries, memory.data(),
                           threshold.empty() ? nullptr : threshold.data(), first_t, pools.thresholds);
  return pooling;
}

template <class S>
void fill_lanes_pooled(const WordLanePlan& plan, const ChannelSeries* const* series,
                       std::size_t count, double decay, const WordPools& pools,
                       double* const* results, WordLaneScratch& scratch,
                       const SignatureVariant& variant, const SumOptions& options) {
  const WordTrie& trie = *plan.trie;
  const std::size_t lanes = variant.signature_lanes(), words = trie.word_nodes.size();
  const std::size_t increments = (*series[0])[0].size() - 1;
  LanePooling pooling = lane_pooling(trie, pools, lanes, scratch.pools, scratch.thresholds,
                                     increments == 0 ? 0.0 : 1.0);
  walk_lanes<S>(plan, series, count, decay, scratch, variant, &pooling, options);
  // The values at the end, entry j * lanes + s as the accumulators,
  // normalised as the pools' last ones were.
  scratch.row.resize(words * lanes);
  for (std::size_t j = 0; j < words; ++j) {
    std::copy_n(scratch.nodes.data() + std::size_t{trie.word_nodes[j]} * lanes, lanes,
                scratch.row.data() + j * lanes);
  }
  for (double& value : scratch.row) value = normalised(value, increments, options.normalisation);
  if (increments == 0) {
    baseline::pool_step(pooling.acc, scratch.row.data(), 0.0);
  } else {
    pooling.acc.steps = static_cast<double>(increments);
  }
  std::vector<std::uint32_t> order(words);
  for (std::size_t s = 0; s < count; ++s) {
    for (std::size_t j = 0; j < words; ++j) order[j] = static_cast<std::uint32_t>(j * lanes + s);
    write_pools(pools.pools, pooling.acc, scratch.row.data(), order.data(), words, results[s]);
  }
}

// The order of the letters and the parent of each (see WordLanePlan).
void order_letters(WordLanePlan& plan) {
  const LetterFactors& f = plan.factors;
  const auto factors_of = [&](std::uint32_t l) {
    return std::span<const std::uint32_t>(f.index.data() + f.begin[l], f.begin[l + 1] - f.begin[l]);
  };
  plan.letter_order.resize(plan.letter_count);
  for (std::size_t l = 0; l < plan.letter_count; ++l) plan.letter_order[l] = static_cast<std::uint32_t>(l);
  std::stable_sort(plan.letter_order.begin(), plan.letter_order.end(),
                   [&](std::uint32_t a, std::uint32_t b) {
                     const auto x = factors_of(a), y = factors_of(b);
                     return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
                   });
  plan.letter_parent.assign(plan.letter_count, WordLanePlan::kNoLetter);
  std::map<std::vector<std::uint32_t>, std::uint32_t> by_factors;
  for (const std::uint32_t l : plan.letter_order) {
    const auto own = factors_of(l);
    by_factors.emplace(std::vector<std::uint32_t>(own.begin(), own.end()), l);
    if (own.size() < 2) continue;
    const auto parent = by_factors.find(std::vector<std::uint32_t>(own.begin(), own.end() - 1));
    if (parent != by_factors.end()) plan.letter_parent[l] = parent->second;
  }
}

}  // namespace

WordLanePlan make_word_lane_plan(const WordTrie& trie) {
  WordLanePlan plan;
  plan.trie = &trie;
  plan.factors = letter_factors(trie);
  plan.letter_count = trie.letters.size() / std::max<std::size_t>(trie.channels, 1);
  order_letters(plan);
  plan.letter_factor.assign(plan.letter_count, WordLanePlan::kNoLetter);
  for (std::size_t l = 0; l < plan.letter_count; ++l) {
    const std::uint32_t first = plan.factors.begin[l];
    if (plan.factors.begin[l + 1] == first + 1) plan.letter_factor[l] = plan.factors.index[first];
  }
  plan.children.assign(trie.parent.size(), WordLanePlan::kNoGroup);
  for (std::size_t g = 0; g < trie.groups.size(); ++g) {
    const std::uint32_t parent = trie.groups[g].parent;
    const auto index = static_cast<std::uint32_t>(g);
    if (parent == WordTrie::kNoParent) {
      plan.roots = index;
    } else {
      plan.children[parent] = index;
    }
  }
  return plan;
}

std::size_t word_lane_letters_size(const WordLanePlan& plan, std::size_t lanes) {
  return plan.letter_count * kWordBlock * lanes;
}

std::size_t word_lane_paths_size(const WordLanePlan& plan, std::size_t lanes) {
  return std::size_t{plan.trie->max_depth} * kWordChunk * (kWordBlock + 1) * lanes;
}

void fill_word_values_lanes(const WordLanePlan& plan, const ChannelSeries* const* series,
                            std::size_t count, Semiring semiring, double decay,
                            double* const* results, WordLaneScratch& scratch,
                            const SignatureVariant& variant, const SumOptions& options) {
  with_semiring(semiring, [&]<class S>() {
    fill_lanes<S>(plan, series, count, decay, results, scratch, variant, options);
  });
}

void fill_word_values_lanes_pooled(const WordLanePlan& plan, const ChannelSeries* const* series,
                                   std::size_t count, Semiring semiring, double decay,
                                   const WordPools& pools, double* const* results,
                                   WordLaneScratch& scratch, const SignatureVariant& variant,
                                   const SumOptions& options) {
  with_semiring(semiring, [&]<class S>() {
    fill_lanes_pooled<S>(plan, series, count, decay, pools, results, scratch, variant, options);
  });
}

}  // namespace tevra
