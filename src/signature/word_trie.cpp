/*
 * Builds the prefix tree of the chosen words. The letters are checked first, then each word is
 * walked from the root through a map keyed by parent node and letter, which finds a prefix already
 * stored or numbers a new one. A parent thus has a lower number than its children, and the final
 * sort gives the deepest-first order.
 */
#include "signature/word_trie.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

#include "runtime/failure.h"

namespace tevra {
namespace {

void check_letters(std::size_t channels, const std::vector<std::uint32_t>& letters) {
  if (channels == 0 || letters.size() % channels != 0) fail("letters do not fill their channels");
  for (std::size_t first = 0; first < letters.size(); first += channels) {
    const auto begin = letters.begin() + static_cast<std::ptrdiff_t>(first);
    // letter_values starts its fold from a letter's first factor, which a letter of zeros would
    // not have.
    if (std::all_of(begin, begin + static_cast<std::ptrdiff_t>(channels),
                    [](std::uint32_t e) { return e == 0; })) {
      fail("a letter has no exponent above zero");
    }
  }
}

}  // namespace

WordTrie make_word_trie(std::size_t channels, std::vector<std::uint32_t> letters,
                        const std::vector<std::vector<std::uint32_t>>& words) {
  check_letters(channels, letters);
  WordTrie trie;
  trie.channels = channels;
  const std::size_t letter_count = letters.size() / channels;
  trie.letters = std::move(letters);
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> children;
  for (const std::vector<std::uint32_t>& word : words) {
    if (word.empty()) fail("a word has no letter");
    std::uint32_t node = WordTrie::kNoParent;
    for (const std::uint32_t letter : word) {
      if (letter >= letter_count) fail("a letter index is out of range");
      // Words {0, 1} and {0, 2} make nodes 0, 1 and 2, sharing node 0 for the prefix {0}.
      const auto [at, added] = children.try_emplace({node, letter},
                                                    static_cast<std::uint32_t>(trie.parent.size()));
      if (added) {
        trie.letter_of.push_back(letter);
        trie.depth.push_back(node == WordTrie::kNoParent ? 1 : trie.depth[node] + 1);
        trie.parent.push_back(node);
      }
      node = at->second;
    }
    // Repeated words push the same node again, so results keep one place per word.
    trie.word_nodes.push_back(node);
  }
  trie.update_order.resize(trie.parent.size());
  std::iota(trie.update_order.begin(), trie.update_order.end(), 0u);
  std::stable_sort(trie.update_order.begin(), trie.update_order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return trie.depth[a] > trie.depth[b]; });
  for (const std::uint32_t d : trie.depth) trie.max_depth = std::max(trie.max_depth, d);
  return trie;
}

}  // namespace tevra
