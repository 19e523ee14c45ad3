#include "signature/words/word_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "signature/powers/power_table.h"
#include "signature/words/word_letters.h"
#include "signature/walk/signature_walk.h"
#include "signature/pools/time_pool.h"
#include "signature/variants/variants.h"

namespace tevra {
namespace {

#if defined(__GNUC__) || defined(__clang__)
// Two doubles operated on together, each lane with exactly the scalar
// operation (compilers do not make the NaN tests and choices of the
// tropical folds into vector code by themselves).
typedef double Pair __attribute__((vector_size(16)));

// step_children two nodes at a time; returns how many it did.
template <class S>
inline std::size_t step_pairs(const S& s, const double* v, double above, std::size_t count,
                              double* node) {
  const Pair prefix = {above, above};
  std::size_t j = 0;
  for (; j + 2 <= count; j += 2) {
    Pair previous, letter;
    std::memcpy(&previous, node + j, sizeof previous);
    std::memcpy(&letter, v + j, sizeof letter);
    const Pair result = s.fold(previous, s.extend(letter, prefix));
    std::memcpy(node + j, &result, sizeof result);
  }
  return j;
}
#endif

// One increment for the children of one prefix whose value before it is
// `above`: the nodes first .. first + count - 1 with the letter values v.
template <class S>
inline void step_children(const S& s, const double* v, double above, std::size_t count,
                          double* node) {
  std::size_t j = 0;
#if defined(__GNUC__) || defined(__clang__)
  j = step_pairs(s, v, above, count, node);
#endif
  for (; j < count; ++j) node[j] = s.fold(node[j], s.extend(v[j], above));
}

// One increment for the one-letter prefixes.
template <class S>
inline void step_roots(const S& s, const double* v, std::size_t count, double* node) {
  for (std::size_t j = 0; j < count; ++j) node[j] = s.fold(node[j], v[j]);
}

// One increment for the nodes of `group` (at `node`) in semiring s.
template <class S>
inline void step_group(const S& s, const WordGroup& group, const double* v,
                       const std::vector<double>& state, double* node) {
  if (group.parent == WordTrie::kNoParent) {
    step_roots(s, v, group.count, node);
  } else {
    step_children(s, v, state[group.parent], group.count, node);
  }
}

// One increment for every node, group by group: strict, deepest first, so
// that each node reads its parent's value before the increment, nodes of
// more than `reached` letters left as they are; non-strict, shallowest
// first, so that it reads the value after it. `gathered` has room for the
// largest group.
//
// With `gaps` (not null), a group of depth j <= gaps->size() whose
// (*gaps)[j - 1] is set folds by it in place of s.
template <class S, class G = S>
void step_nodes(const S& s, const WordTrie& trie, const std::vector<double>& letter,
                std::size_t reached, Order order, std::vector<double>& state,
                std::vector<double>& gathered, const std::vector<std::optional<G>>* gaps = nullptr) {
  const std::size_t groups = trie.groups.size();
  const bool strict = order == Order::kStrict;
  for (std::size_t g = 0; g < groups; ++g) {
    const WordGroup& group = trie.groups[strict ? g : groups - 1 - g];
    if (strict && group.depth > reached) continue;
    const double* v = letter.data() + group.first_letter;
    if (!group.consecutive) {
      for (std::uint32_t j = 0; j < group.count; ++j) gathered[j] = letter[trie.letter_of[group.first + j]];
      v = gathered.data();
    }
    double* node = state.data() + group.first;
    const bool gapped = gaps != nullptr && group.depth <= gaps->size() && (*gaps)[group.depth - 1];
    if (gapped) {
      step_group(*(*gaps)[group.depth - 1], group, v, state, node);
    } else {
      step_group(s, group, v, state, node);
    }
  }
}

// One increment of the cosine-weighted sums (word_values.h) for every node
// whose parts are state[0 .. nodes) and state[nodes .. 2 * nodes), in the
// order of step_nodes.
void step_cosine_nodes(const WordTrie& trie, const std::vector<double>& letter, std::size_t reached,
                       Order order, const std::vector<Rotation>& rotations,
                       std::vector<double>& state) {
  const std::size_t groups = trie.groups.size(), nodes = trie.parent.size();
  const bool strict = order == Order::kStrict;
  double* re = state.data();
  double* im = re + nodes;
  for (std::size_t g = 0; g < groups; ++g) {
    const WordGroup& group = trie.groups[strict ? g : groups - 1 - g];
    if (strict && group.depth > reached) continue;
    const Rotation r = group.depth <= rotations.size() ? rotations[group.depth - 1] : Rotation{};
    const bool root = group.parent == WordTrie::kNoParent;
    const double above = root ? 0.0 : re[group.parent];
    for (std::uint32_t j = group.first; j < group.first + group.count; ++j) {
      const double v = letter[trie.letter_of[j]];
      const double term = root ? v : v * above;
      if (r.weighted) {
        const double turned = r.c * re[j] - r.s * im[j];
        im[j] = r.s * re[j] + r.c * im[j];
        re[j] = term + turned;
      } else {
        re[j] = term + re[j];
      }
    }
  }
}

// The discounted fold of each depth of `options.gap_rates` over a series of
// `increments` increments (none for a rate of 0); empty without rates or
// where S is already discounted.
template <class S>
auto gap_folds(const SumOptions& options, std::size_t increments) {
  if constexpr (requires { S::kName; }) {
    std::vector<std::optional<Discounted<S>>> folds;
    const double scale = gap_scale_of(options, increments);
    for (const double rate : options.gap_rates) {
      if (rate == 0.0) {
        folds.emplace_back();
      } else {
        folds.emplace_back(Discounted<S>(gap_quotient(rate, scale)));
      }
    }
    return folds;
  } else {
    return std::vector<std::optional<S>>{};
  }
}

// Advances `state` over the increments of `channels`, numbered from
// state.increments, in semiring s, calling after(t) once the first t
// increments are in.
template <class S, class After>
void advance(const S& s, const WordTrie& trie, const std::vector<std::vector<double>>& channels,
             const SumOptions& options, WordState& state, After after) {
  if (channels.empty() || channels[0].size() < 2) return;
  std::vector<double> letter(trie.letters.size() / trie.channels);
  std::size_t widest = 0;
  for (const WordGroup& group : trie.groups) widest = std::max<std::size_t>(widest, group.count);
  std::vector<double> gathered(widest);
  std::vector<ChannelPowers> powers;
  const LetterFactors factors = letter_factors(trie);
  const bool functions = has_letter_functions(options);
  if constexpr (S::kUsesPowers) {
    if (!functions) powers = channel_powers(factors.exponents);
  }
  std::vector<double> row(factors.row_size);
  const auto fill = best_signature_variant().fill_powers;
  const std::size_t increments = channels[0].size() - 1;
  const auto gaps = gap_folds<S>(options, increments);
  const bool cosines = !options.gap_cosines.empty();
  const std::vector<Rotation> rotations = rotations_of(options, increments);
  for (std::size_t first = 0; first < increments; first += kLetterBlock) {
    const std::size_t count = std::min(kLetterBlock, increments - first);
    for (std::size_t c = 0; c < powers.size(); ++c) {
      if (powers[c].table.level > 0) fill(channels[c], first, count, powers[c].storage.data(), powers[c].table);
    }
    for (std::size_t i = first; i < first + count; ++i) {
      if (functions) {
        function_block<S>(factors, channels, options.functions, i, 1, row.data(), 1, 0);
      } else {
        factor_row<S>(factors, powers, channels, i, row);
      }
      letter_values<S>(factors, row, letter);
      if (cosines) {
        step_cosine_nodes(trie, letter, state.increments + 1, options.order, rotations, state.nodes);
      } else {
        step_nodes(s, trie, letter, state.increments + 1, options.order, state.nodes, gathered,
                   gaps.empty() ? nullptr : &gaps);
      }
      ++state.increments;
      after(state.increments);
    }
  }
}

// Every node at S's start (both parts of each with gap cosines).
template <class S>
WordState initial_state(const WordTrie& trie, const SumOptions& options) {
  const std::size_t parts = options.gap_cosines.empty() ? 1 : 2;
  return WordState{std::vector<double>(trie.parent.size() * parts, S::kStart), 0};
}

template <class S>
void fill_values(const S& s, const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                 const SumOptions& options, double* out) {
  WordState state = initial_state<S>(trie, options);
  advance(s, trie, channels, options, state, [](std::size_t) {});
  read_word_values(trie, state, out);
}

template <class S>
void fill_values_cumulative(const S& s, const WordTrie& trie,
                            const std::vector<std::vector<double>>& channels,
                            const SumOptions& options, double* out) {
  const std::size_t words = trie.word_nodes.size();
  WordState state = initial_state<S>(trie, options);
  read_word_values(trie, state, out);
  advance(s, trie, channels, options, state,
          [&](std::size_t t) { read_word_values(trie, state, out + t * words); });
}

// The thresholds of `words` words, word-major (threshold[j * thresholds +
// q]), threshold-major as the accumulators take them; empty for none.
std::vector<double> threshold_major(const double* threshold, std::size_t words,
                                    std::size_t thresholds) {
  std::vector<double> b;
  if (threshold == nullptr) return b;
  b.resize(words * thresholds);
  for (std::size_t j = 0; j < words; ++j) {
    for (std::size_t q = 0; q < thresholds; ++q) b[q * words + j] = threshold[j * thresholds + q];
  }
  return b;
}

template <class S>
void fill_values_pooled(const S& s, const WordTrie& trie,
                        const std::vector<std::vector<double>>& channels,
                        std::span<const std::uint8_t> pools, const double* threshold,
                        std::size_t thresholds, const SumOptions& options, double* out) {
  const std::size_t words = trie.word_nodes.size();
  const PoolNeeds needs = pool_needs(pools);
  std::vector<double> row(words), memory(pool_memory(needs, words, thresholds));
  const std::vector<double> b = threshold_major(threshold, words, thresholds);
  WordState state = initial_state<S>(trie, options);
  const bool one_point = channels.empty() || channels[0].size() < 2;
  PoolAccumulators acc = bind_pools(needs, words, memory.data(), threshold ? b.data() : nullptr,
                                    one_point ? 0.0 : 1.0, thresholds);
  if (one_point) {
    read_word_values(trie, state, row.data());
    baseline::pool_step(acc, row.data(), 0.0);
  }
  advance(s, trie, channels, options, state, [&](std::size_t t) {
    read_word_values(trie, state, row.data());
    for (double& value : row) value = normalised(value, t, options.normalisation);
    baseline::pool_step(acc, row.data(), static_cast<double>(t));
  });
  write_pools(pools, acc, row.data(), nullptr, words, out);
}

}  // namespace

void fill_word_values(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                      Semiring semiring, double decay, double* out, const SumOptions& options) {
  with_folding(semiring, decay, [&](const auto& s) { fill_values(s, trie, channels, options, out); });
}

void fill_word_values_cumulative(const WordTrie& trie,
                                 const std::vector<std::vector<double>>& channels,
                                 Semiring semiring, double decay, double* out,
                                 const SumOptions& options) {
  with_folding(semiring, decay,
               [&](const auto& s) { fill_values_cumulative(s, trie, channels, options, out); });
}

void fill_word_values_pooled(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                             Semiring semiring, double decay, std::span<const std::uint8_t> pools,
                             const double* threshold, std::size_t thresholds, double* out,
                             const SumOptions& options) {
  with_folding(semiring, decay, [&](const auto& s) {
    fill_values_pooled(s, trie, channels, pools, threshold, thresholds, options, out);
  });
}

WordState make_word_state(const WordTrie& trie, Semiring semiring, const SumOptions& options) {
  WordState state;
  const std::size_t parts = options.gap_cosines.empty() ? 1 : 2;
  with_semiring(semiring, [&]<class S>() { state.nodes.assign(trie.parent.size() * parts, S::kStart); });
  return state;
}

void advance_word_state(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                        Semiring semiring, double decay, WordState& state,
                        const SumOptions& options) {
  with_folding(semiring, decay,
               [&](const auto& s) { advance(s, trie, channels, options, state, [](std::size_t) {}); });
}

void read_word_values(const WordTrie& trie, const WordState& state, double* out) {
  for (std::size_t j = 0; j < trie.word_nodes.size(); ++j) out[j] = state.nodes[trie.word_nodes[j]];
}

}  // namespace tevra
