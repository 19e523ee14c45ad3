/*
 * Computes the values of chosen words for several equally long series at once, one series per
 * vector lane. Each series' letter values are made on their own, interleaved by lane, and passed
 * to the variant's step_word_lanes, which advances one array of trie nodes kept across blocks.
 * Blocks must therefore go in order of increments, and words are read from the nodes only after
 * the last one.
 */
#include "signature/word_lanes.h"

#include <algorithm>

#include "signature/variants.h"
#include "signature/word_letters.h"

namespace tevra {
namespace {

// Increments whose letter values are made for the lanes at a time: few, so
// that they stay in cache while the nodes go by.
constexpr std::size_t kLaneBlock = 16;

// The letter values of one series for the increments of one block, made
// with the one-series walk's own functions.
template <class S>
class SeriesLetters {
 public:
  SeriesLetters(const LetterFactors& factors, std::size_t letter_count)
      : factors_(factors), row_(factors.row_size), values_(letter_count) {
    // Without powers the vector stays empty and fill_powers has nothing to loop over.
    if constexpr (S::kUsesPowers) powers_ = channel_powers(factors.exponents);
  }

  // Makes the powers of increments first .. first + count - 1 (count <=
  // kLetterBlock) of `channels`.
  void fill_powers(const ChannelSeries& channels, std::size_t first, std::size_t count) {
    const auto fill = best_signature_variant().fill_powers;
    for (std::size_t c = 0; c < powers_.size(); ++c) {
      ChannelPowers& own = powers_[c];
      if (own.table.level > 0) fill(channels[c], first, count, own.storage.data(), own.table);
    }
  }

  // The letter values of increment i, whose powers were made.
  const std::vector<double>& letters(const ChannelSeries& channels, std::size_t i) {
    factor_row<S>(factors_, powers_, channels, i, row_);
    letter_values<S>(factors_, row_, values_);
    // Refers to values_, which the next call overwrites, so the caller copies the values out
    // first.
    return values_;
  }

 private:
  // Held by reference: the factors must outlive this object.
  const LetterFactors& factors_;
  std::vector<ChannelPowers> powers_;
  std::vector<double> row_;
  std::vector<double> values_;
};

template <class S>
void fill_lanes(const WordTrie& trie, const ChannelSeries* const* series, std::size_t count,
                double* const* results, const SignatureVariant& variant) {
  const std::size_t lanes = variant.signature_lanes();
  const std::size_t letter_count = trie.letters.size() / trie.channels;
  const LetterFactors factors = letter_factors(trie);
  std::vector<SeriesLetters<S>> own(count, SeriesLetters<S>(factors, letter_count));
  std::vector<double> nodes(trie.parent.size() * lanes, S::kStart);
  std::vector<double> letters(kLaneBlock * letter_count * lanes);
  // Needs at least one series and one point: an empty channel would wrap size() - 1 round to a
  // huge count.
  const std::size_t increments = (*series[0])[0].size() - 1;
  for (std::size_t first = 0; first < increments; first += kLetterBlock) {
    const std::size_t end = std::min(increments, first + kLetterBlock);
    for (std::size_t s = 0; s < count; ++s) own[s].fill_powers(*series[s], first, end - first);
    // A stretch of 40 increments is stepped as blocks of 16, 16 and 8.
    for (std::size_t begin = first; begin < end; begin += kLaneBlock) {
      const std::size_t block = std::min(kLaneBlock, end - begin);
      for (std::size_t i = 0; i < block; ++i) {
        double* row = letters.data() + i * letter_count * lanes;
        for (std::size_t s = 0; s < count; ++s) {
          const std::vector<double>& values = own[s].letters(*series[s], begin + i);
          // With 4 lanes and 3 letters, increment 2, letter 1, series 3 lands at 2 * 3 * 4 + 1 * 4
          // + 3 = 31.
          for (std::size_t l = 0; l < letter_count; ++l) row[l * lanes + s] = values[l];
        }
        // Lanes past the last series repeat it.
        for (std::size_t l = 0; l < letter_count; ++l) {
          // With 3 series in 4 lanes, lane 3 copies lane 2 and its results are never read; a full
          // set of lanes leaves an empty range.
          std::fill(row + l * lanes + count, row + (l + 1) * lanes, row[l * lanes + count - 1]);
        }
      }
      variant.step_word_lanes(trie, S::kCode, letters.data(), letter_count, block, begin,
                              nodes.data());
    }
  }
  for (std::size_t j = 0; j < trie.word_nodes.size(); ++j) {
    const double* node = nodes.data() + std::size_t{trie.word_nodes[j]} * lanes;
    for (std::size_t s = 0; s < count; ++s) results[s][j] = node[s];
  }
}

}  // namespace

std::size_t word_lanes() { return best_signature_variant().signature_lanes(); }

// word_lanes() gives the largest count allowed here, as both ask for the same variant.
void fill_word_values_lanes(const WordTrie& trie, const ChannelSeries* const* series,
                            std::size_t count, Semiring semiring, double* const* results) {
  fill_word_values_lanes(trie, series, count, semiring, results, best_signature_variant());
}

void fill_word_values_lanes(const WordTrie& trie, const ChannelSeries* const* series,
                            std::size_t count, Semiring semiring, double* const* results,
                            const SignatureVariant& variant) {
  with_semiring(semiring, [&]<class S>() { fill_lanes<S>(trie, series, count, results, variant); });
}

}  // namespace tevra
