#include "signature/word_values.h"

#include <algorithm>
#include <cstring>

#include "signature/power_table.h"
#include "signature/signature_walk.h"
#include "signature/variants.h"

namespace tevra {
namespace {

// Increments whose letter values are made at a time.
constexpr std::size_t kBlock = 256;

// Exponents up to this one come from a table of all the powers up to the
// largest of them (rows of kBlock increments); larger ones are computed one
// by one, so that memory and time do not grow with an exponent.
constexpr std::uint32_t kTableExponents = 64;

// The exponents the letters give one channel: every power up to `table`
// from the powers table, and the distinct larger ones, increasing.
struct ChannelExponents {
  std::uint32_t table = 0;
  std::vector<std::uint32_t> beyond;
};

std::vector<ChannelExponents> channel_exponents(const WordTrie& trie) {
  std::vector<ChannelExponents> exponents(trie.channels);
  for (std::size_t k = 0; k < trie.letters.size(); ++k) {
    const std::uint32_t e = trie.letters[k];
    ChannelExponents& channel = exponents[k % trie.channels];
    if (e <= kTableExponents) {
      channel.table = std::max(channel.table, e);
    } else {
      channel.beyond.push_back(e);
    }
  }
  for (ChannelExponents& channel : exponents) {
    std::sort(channel.beyond.begin(), channel.beyond.end());
    channel.beyond.erase(std::unique(channel.beyond.begin(), channel.beyond.end()),
                         channel.beyond.end());
  }
  return exponents;
}

// The powers of one channel's increments that its letters need.
struct ChannelPowers {
  std::vector<double> storage;
  PowerTable table;
};

// Each channel's powers up to the largest exponent of its table.
std::vector<ChannelPowers> channel_powers(const std::vector<ChannelExponents>& exponents) {
  std::vector<ChannelPowers> powers(exponents.size());
  for (std::size_t c = 0; c < exponents.size(); ++c) {
    powers[c].table.level = exponents[c].table;
    powers[c].storage.resize(kBlock * exponents[c].table);
  }
  return powers;
}

// The factors of each letter: letter l folds row[index[begin[l]]], ...,
// row[index[begin[l + 1] - 1]] from the left, where channel c's factors for
// the increment at hand are at row[offset[c] ..]: those of exponents 1 ..
// exponents[c].table, then those of exponents[c].beyond.
struct LetterFactors {
  std::vector<ChannelExponents> exponents;
  std::vector<std::uint32_t> offset;
  std::vector<std::uint32_t> begin;
  std::vector<std::uint32_t> index;
  std::size_t row_size = 0;
};

// The place in a row of channel c's factor of exponent e > 0.
std::uint32_t factor_place(const LetterFactors& factors, std::size_t c, std::uint32_t e) {
  const ChannelExponents& channel = factors.exponents[c];
  if (e <= kTableExponents) return factors.offset[c] + e - 1;
  const auto at = std::lower_bound(channel.beyond.begin(), channel.beyond.end(), e);
  return factors.offset[c] + channel.table + static_cast<std::uint32_t>(at - channel.beyond.begin());
}

LetterFactors letter_factors(const WordTrie& trie) {
  const std::size_t d = trie.channels, count = trie.letters.size() / d;
  LetterFactors factors{channel_exponents(trie), {}, {}, {}, 0};
  for (std::size_t c = 0; c < d; ++c) {
    factors.offset.push_back(static_cast<std::uint32_t>(factors.row_size));
    factors.row_size += factors.exponents[c].table + factors.exponents[c].beyond.size();
  }
  for (std::size_t l = 0; l < count; ++l) {
    factors.begin.push_back(static_cast<std::uint32_t>(factors.index.size()));
    for (std::size_t c = 0; c < d; ++c) {
      const std::uint32_t e = trie.letters[l * d + c];
      if (e > 0) factors.index.push_back(factor_place(factors, c, e));
    }
  }
  factors.begin.push_back(static_cast<std::uint32_t>(factors.index.size()));
  return factors;
}

// The factors of increment i: S::factor of each channel's exponents, those
// of its table from the powers of its block where S uses powers, the larger
// ones without (see RealSemiring::factor).
template <class S>
void factor_row(const LetterFactors& factors, const std::vector<ChannelPowers>& powers,
                const std::vector<std::vector<double>>& channels, std::size_t i,
                std::vector<double>& row) {
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const ChannelExponents& exponents = factors.exponents[c];
    double* out = row.data() + factors.offset[c];
    const double z = channels[c][i + 1] - channels[c][i];
    if (exponents.table > 0) {
      const double* power = S::kUsesPowers ? powers_of(powers[c].table, i) : nullptr;
      for (unsigned e = 1; e <= exponents.table; ++e) *out++ = S::factor(power, z, e);
    }
    for (const std::uint32_t e : exponents.beyond) *out++ = S::factor(nullptr, z, e);
  }
}

// The value of every letter: its factors folded from the left by
// S::extend (the first factor alone).
template <class S>
void letter_values(const LetterFactors& factors, const std::vector<double>& row,
                   std::vector<double>& values) {
  for (std::size_t l = 0; l < values.size(); ++l) {
    std::uint32_t k = factors.begin[l];
    double value = row[factors.index[k]];
    for (++k; k < factors.begin[l + 1]; ++k) value = S::extend(value, row[factors.index[k]]);
    values[l] = value;
  }
}

#if defined(__GNUC__) || defined(__clang__)
// Two doubles operated on together, each lane with exactly the scalar
// operation (compilers do not make the NaN tests and choices of the
// tropical folds into vector code by themselves).
typedef double Pair __attribute__((vector_size(16)));

// step_children two nodes at a time; returns how many it did.
template <class S>
inline std::size_t step_pairs(const double* v, double above, std::size_t count, double* node) {
  const Pair prefix = {above, above};
  std::size_t j = 0;
  for (; j + 2 <= count; j += 2) {
    Pair previous, letter;
    std::memcpy(&previous, node + j, sizeof previous);
    std::memcpy(&letter, v + j, sizeof letter);
    const Pair result = S::fold(previous, S::extend(letter, prefix));
    std::memcpy(node + j, &result, sizeof result);
  }
  return j;
}
#endif

// One increment for the children of one prefix whose value before it is
// `above`: the nodes first .. first + count - 1 with the letter values v.
template <class S>
inline void step_children(const double* v, double above, std::size_t count, double* node) {
  std::size_t j = 0;
#if defined(__GNUC__) || defined(__clang__)
  j = step_pairs<S>(v, above, count, node);
#endif
  for (; j < count; ++j) node[j] = S::fold(node[j], S::extend(v[j], above));
}

// One increment for the one-letter prefixes.
template <class S>
inline void step_roots(const double* v, std::size_t count, double* node) {
  for (std::size_t j = 0; j < count; ++j) node[j] = S::fold(node[j], v[j]);
}

// One increment for every node, group by group, deepest first; nodes of
// more than `reached` letters are left as they are. `gathered` has room for
// the largest group.
template <class S>
void step_nodes(const WordTrie& trie, const std::vector<double>& letter, std::size_t reached,
                std::vector<double>& state, std::vector<double>& gathered) {
  for (const WordGroup& group : trie.groups) {
    if (group.depth > reached) continue;
    const double* v = letter.data() + group.first_letter;
    if (!group.consecutive) {
      for (std::uint32_t j = 0; j < group.count; ++j) gathered[j] = letter[trie.letter_of[group.first + j]];
      v = gathered.data();
    }
    double* node = state.data() + group.first;
    if (group.parent == WordTrie::kNoParent) {
      step_roots<S>(v, group.count, node);
    } else {
      step_children<S>(v, state[group.parent], group.count, node);
    }
  }
}

// Advances `state` over the increments of `channels`, numbered from
// state.increments, calling after(t) once the first t increments are in.
template <class S, class After>
void advance(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
             WordState& state, After after) {
  if (channels.empty() || channels[0].size() < 2) return;
  std::vector<double> letter(trie.letters.size() / trie.channels);
  std::size_t widest = 0;
  for (const WordGroup& group : trie.groups) widest = std::max<std::size_t>(widest, group.count);
  std::vector<double> gathered(widest);
  std::vector<ChannelPowers> powers;
  const LetterFactors factors = letter_factors(trie);
  if constexpr (S::kUsesPowers) powers = channel_powers(factors.exponents);
  std::vector<double> row(factors.row_size);
  const auto fill = best_signature_variant().fill_powers;
  const std::size_t increments = channels[0].size() - 1;
  for (std::size_t first = 0; first < increments; first += kBlock) {
    const std::size_t count = std::min(kBlock, increments - first);
    for (std::size_t c = 0; c < powers.size(); ++c) {
      if (powers[c].table.level > 0) fill(channels[c], first, count, powers[c].storage.data(), powers[c].table);
    }
    for (std::size_t i = first; i < first + count; ++i) {
      factor_row<S>(factors, powers, channels, i, row);
      letter_values<S>(factors, row, letter);
      step_nodes<S>(trie, letter, state.increments + 1, state.nodes, gathered);
      ++state.increments;
      after(state.increments);
    }
  }
}

template <class S>
void fill_values(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                 double* out) {
  WordState state{std::vector<double>(trie.parent.size(), S::kStart), 0};
  advance<S>(trie, channels, state, [](std::size_t) {});
  read_word_values(trie, state, out);
}

template <class S>
void fill_values_cumulative(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                            double* out) {
  const std::size_t words = trie.word_nodes.size();
  WordState state{std::vector<double>(trie.parent.size(), S::kStart), 0};
  read_word_values(trie, state, out);
  advance<S>(trie, channels, state,
             [&](std::size_t t) { read_word_values(trie, state, out + t * words); });
}

}  // namespace

void fill_word_values(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                      Semiring semiring, double* out) {
  with_semiring(semiring, [&]<class S>() { fill_values<S>(trie, channels, out); });
}

void fill_word_values_cumulative(const WordTrie& trie,
                                 const std::vector<std::vector<double>>& channels,
                                 Semiring semiring, double* out) {
  with_semiring(semiring, [&]<class S>() { fill_values_cumulative<S>(trie, channels, out); });
}

// Only the semiring is needed, as decay does not affect the start values.
WordState make_word_state(const WordTrie& trie, Semiring semiring) {
  WordState state;
  with_semiring(semiring, [&]<class S>() { state.nodes.assign(trie.parent.size(), S::kStart); });
  return state;
}

void advance_word_state(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                        Semiring semiring, WordState& state) {
  with_semiring(semiring, [&]<class S>() { advance<S>(trie, channels, state, [](std::size_t) {}); });
}

// Output follows the order in which the words were chosen, and a word chosen twice reads the same
// node twice.
void read_word_values(const WordTrie& trie, const WordState& state, double* out) {
  for (std::size_t j = 0; j < trie.word_nodes.size(); ++j) out[j] = state.nodes[trie.word_nodes[j]];
}

}  // namespace tevra
