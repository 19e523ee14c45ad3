/*
 * Turns a trie's exponents into a compact row of factors per increment, so that a power shared by
 * several letters is made once. The distinct exponents of each channel are gathered first, since
 * they fix both the row's layout and the size of the power tables. Each letter then becomes a list
 * of places in that row, which the templates of word_letters.h fill and fold.
 */
#include "signature/words/word_letters.h"

#include <algorithm>

namespace tevra {
namespace {

std::vector<ChannelExponents> channel_exponents(const WordTrie& trie) {
  std::vector<ChannelExponents> exponents(trie.channels);
  for (std::size_t k = 0; k < trie.letters.size(); ++k) {
    const std::uint32_t e = trie.letters[k];
    ChannelExponents& channel = exponents[k % trie.channels];
    if (e > 0 && !trie.negative.empty() && trie.negative[k]) {
      channel.negative.push_back(e);
    } else if (e <= kTableExponents) {
      // A zero exponent also lands here and leaves the maximum as it was.
      channel.table = std::max(channel.table, e);
    } else {
      channel.beyond.push_back(e);
    }
  }
  for (ChannelExponents& channel : exponents) {
    // factor_place finds an exponent's place by binary search, so both lists must be sorted and
    // free of duplicates.
    for (std::vector<std::uint32_t>* list : {&channel.beyond, &channel.negative}) {
      std::sort(list->begin(), list->end());
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
  }
  return exponents;
}

// The place in a row of channel c's factor of exponent e > 0, or of -e
// when `negative`.
std::uint32_t factor_place(const LetterFactors& factors, std::size_t c, std::uint32_t e,
                           bool negative) {
  const ChannelExponents& channel = factors.exponents[c];
  if (negative) {
    const auto at = std::lower_bound(channel.negative.begin(), channel.negative.end(), e);
    // With table = 2, beyond = {70} and negative = {3}, exponent 2 is at offset + 1, 70 at offset
    // + 2 and -3 at offset + 3.
    return factors.offset[c] + channel.table + static_cast<std::uint32_t>(channel.beyond.size()) +
           static_cast<std::uint32_t>(at - channel.negative.begin());
  }
  if (e <= kTableExponents) return factors.offset[c] + e - 1;
  const auto at = std::lower_bound(channel.beyond.begin(), channel.beyond.end(), e);
  return factors.offset[c] + channel.table + static_cast<std::uint32_t>(at - channel.beyond.begin());
}

}  // namespace

std::vector<ChannelPowers> channel_powers(const std::vector<ChannelExponents>& exponents) {
  std::vector<ChannelPowers> powers(exponents.size());
  for (std::size_t c = 0; c < exponents.size(); ++c) {
    powers[c].table.level = exponents[c].table;
    powers[c].storage.resize(kLetterBlock * exponents[c].table);
  }
  return powers;
}

LetterFactors letter_factors(const WordTrie& trie) {
  const std::size_t d = trie.channels, count = trie.letters.size() / d;
  LetterFactors factors{channel_exponents(trie), {}, {}, {}, 0};
  for (std::size_t c = 0; c < d; ++c) {
    // Taken before row_size grows, so it is the sum of the earlier channels' factor counts.
    factors.offset.push_back(static_cast<std::uint32_t>(factors.row_size));
    const ChannelExponents& channel = factors.exponents[c];
    factors.row_size += channel.table + channel.beyond.size() + channel.negative.size();
  }
  for (std::size_t l = 0; l < count; ++l) {
    factors.begin.push_back(static_cast<std::uint32_t>(factors.index.size()));
    for (std::size_t c = 0; c < d; ++c) {
      const std::uint32_t e = trie.letters[l * d + c];
      const bool negative = !trie.negative.empty() && trie.negative[l * d + c];
      // Zero exponents add no factor; letter_values reads a first one unconditionally, so every
      // letter needs a nonzero exponent.
      if (e > 0) factors.index.push_back(factor_place(factors, c, e, negative));
    }
  }
  // Closing entry, so that begin[l + 1] also ends the last letter.
  factors.begin.push_back(static_cast<std::uint32_t>(factors.index.size()));
  return factors;
}

}  // namespace tevra
