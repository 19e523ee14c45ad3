#include "signature/word_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "signature/power_table.h"
#include "signature/signature_walk.h"

namespace tevra {
namespace {

// Increments whose letter values are made at a time.
constexpr std::size_t kBlock = 256;

// The powers of one channel's increments that its letters need.
struct ChannelPowers {
  std::vector<double> storage;
  PowerTable table;
};

// Each channel's powers up to the largest exponent its letters have.
std::vector<ChannelPowers> channel_powers(const WordTrie& trie) {
  std::vector<ChannelPowers> powers(trie.channels);
  for (std::size_t l = 0; l * trie.channels < trie.letters.size(); ++l) {
    for (std::size_t c = 0; c < trie.channels; ++c) {
      PowerTable& table = powers[c].table;
      table.level = std::max<std::size_t>(table.level, trie.letters[l * trie.channels + c]);
    }
  }
  for (ChannelPowers& channel : powers) channel.storage.resize(kBlock * channel.table.level);
  return powers;
}

// v(a, i) of every letter for increment i, from the powers of its block.
void real_letters(const WordTrie& trie, const std::vector<ChannelPowers>& powers, std::size_t i,
                  std::vector<double>& values) {
  const std::size_t d = trie.channels;
  for (std::size_t l = 0; l < values.size(); ++l) {
    const std::uint32_t* a = trie.letters.data() + l * d;
    bool first = true;
    double value = 0.0;
    for (std::size_t c = 0; c < d; ++c) {
      if (a[c] == 0) continue;
      const double power = powers_of(powers[c].table, i)[a[c] - 1];
      value = first ? power : value * power;
      first = false;
    }
    values[l] = value;
  }
}

// u(a, i) of every letter for increment i.
void tropical_letters(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                      std::size_t i, std::vector<double>& values) {
  const std::size_t d = trie.channels;
  for (std::size_t l = 0; l < values.size(); ++l) {
    const std::uint32_t* a = trie.letters.data() + l * d;
    bool first = true;
    double value = 0.0;
    for (std::size_t c = 0; c < d; ++c) {
      if (a[c] == 0) continue;
      const double term = static_cast<double>(a[c]) * (channels[c][i + 1] - channels[c][i]);
      value = first ? term : value + term;
      first = false;
    }
    values[l] = value;
  }
}

// The semiring's addition: q if it is better than p, NaN if either is.
template <Semiring kSemiring>
inline double better(double p, double q) {
  if (std::isnan(p) || std::isnan(q)) return p + q;
  if constexpr (kSemiring == Semiring::kMaxPlus) return q > p ? q : p;
  return q < p ? q : p;
}

// One increment for every node, deepest first; nodes of more than
// `reached` letters are left as they are.
template <Semiring kSemiring>
void step_nodes(const WordTrie& trie, const std::vector<double>& letter, std::size_t reached,
                std::vector<double>& state) {
  for (const std::uint32_t n : trie.update_order) {
    if (trie.depth[n] > reached) continue;
    const double v = letter[trie.letter_of[n]];
    const std::uint32_t p = trie.parent[n];
    if constexpr (kSemiring == Semiring::kReal) {
      state[n] = p == WordTrie::kNoParent ? v + state[n] : v * state[p] + state[n];
    } else {
      state[n] = better<kSemiring>(state[n], p == WordTrie::kNoParent ? v : v + state[p]);
    }
  }
}

template <Semiring kSemiring>
constexpr double kStart = kSemiring == Semiring::kReal      ? 0.0
                          : kSemiring == Semiring::kMaxPlus ? -std::numeric_limits<double>::infinity()
                                                            : std::numeric_limits<double>::infinity();

// Advances `state` over the increments of `channels`, numbered from
// state.increments, calling after(t) once the first t increments are in.
template <Semiring kSemiring, class After>
void advance(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
             WordState& state, After after) {
  if (channels.empty() || channels[0].size() < 2) return;
  std::vector<double> letter(trie.letters.size() / trie.channels);
  std::vector<ChannelPowers> powers;
  if constexpr (kSemiring == Semiring::kReal) powers = channel_powers(trie);
  const auto fill = best_signature_variant().fill_powers;
  const std::size_t increments = channels[0].size() - 1;
  for (std::size_t first = 0; first < increments; first += kBlock) {
    const std::size_t count = std::min(kBlock, increments - first);
    for (std::size_t c = 0; c < powers.size(); ++c) {
      if (powers[c].table.level > 0) fill(channels[c], first, count, powers[c].storage.data(), powers[c].table);
    }
    for (std::size_t i = first; i < first + count; ++i) {
      if constexpr (kSemiring == Semiring::kReal) {
        real_letters(trie, powers, i, letter);
      } else {
        tropical_letters(trie, channels, i, letter);
      }
      step_nodes<kSemiring>(trie, letter, state.increments + 1, state.nodes);
      ++state.increments;
      after(state.increments);
    }
  }
}

template <Semiring kSemiring>
void fill_values(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                 double* out) {
  WordState state{std::vector<double>(trie.parent.size(), kStart<kSemiring>), 0};
  advance<kSemiring>(trie, channels, state, [](std::size_t) {});
  read_word_values(trie, state, out);
}

template <Semiring kSemiring>
void fill_values_cumulative(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                            double* out) {
  const std::size_t words = trie.word_nodes.size();
  WordState state{std::vector<double>(trie.parent.size(), kStart<kSemiring>), 0};
  read_word_values(trie, state, out);
  advance<kSemiring>(trie, channels, state,
                     [&](std::size_t t) { read_word_values(trie, state, out + t * words); });
}

// Calls kernel.template operator()<S>() for the semiring S named by `semiring`.
template <class Kernel>
void with_semiring(Semiring semiring, Kernel kernel) {
  switch (semiring) {
    case Semiring::kReal: return kernel.template operator()<Semiring::kReal>();
    case Semiring::kMaxPlus: return kernel.template operator()<Semiring::kMaxPlus>();
    case Semiring::kMinPlus: return kernel.template operator()<Semiring::kMinPlus>();
  }
}

}  // namespace

void fill_word_values(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                      Semiring semiring, double* out) {
  with_semiring(semiring, [&]<Semiring S>() { fill_values<S>(trie, channels, out); });
}

void fill_word_values_cumulative(const WordTrie& trie,
                                 const std::vector<std::vector<double>>& channels,
                                 Semiring semiring, double* out) {
  with_semiring(semiring, [&]<Semiring S>() { fill_values_cumulative<S>(trie, channels, out); });
}

WordState make_word_state(const WordTrie& trie, Semiring semiring) {
  WordState state;
  with_semiring(semiring, [&]<Semiring S>() { state.nodes.assign(trie.parent.size(), kStart<S>); });
  return state;
}

void advance_word_state(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                        Semiring semiring, WordState& state) {
  with_semiring(semiring, [&]<Semiring S>() { advance<S>(trie, channels, state, [](std::size_t) {}); });
}

void read_word_values(const WordTrie& trie, const WordState& state, double* out) {
  for (std::size_t j = 0; j < trie.word_nodes.size(); ++j) out[j] = state.nodes[trie.word_nodes[j]];
}

}  // namespace tevra
