#include "signature/words/word_trie.h"

#include <algorithm>
#include <map>
#include <utility>

#include "runtime/failure.h"

namespace tevra {
namespace {

void check_letters(std::size_t channels, const std::vector<std::uint32_t>& letters) {
  if (channels == 0 || letters.size() % channels != 0) fail("letters do not fill their channels");
  for (std::size_t first = 0; first < letters.size(); first += channels) {
    const auto begin = letters.begin() + static_cast<std::ptrdiff_t>(first);
    if (std::all_of(begin, begin + static_cast<std::ptrdiff_t>(channels),
                    [](std::uint32_t e) { return e == 0; })) {
      fail("a letter has no exponent above zero");
    }
  }
}

// The prefixes of the words as (parent, letter) -> child, with nodes
// numbered in order of appearance, and each word's node.
using Children = std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>;

Children prefixes(const std::vector<std::vector<std::uint32_t>>& words, std::size_t letter_count,
                  std::vector<std::uint32_t>& word_nodes) {
  Children children;
  for (const std::vector<std::uint32_t>& word : words) {
    if (word.empty()) fail("a word has no letter");
    std::uint32_t node = WordTrie::kNoParent;
    for (const std::uint32_t letter : word) {
      if (letter >= letter_count) fail("a letter index is out of range");
      node = children.try_emplace({node, letter}, static_cast<std::uint32_t>(children.size()))
                 .first->second;
    }
    word_nodes.push_back(node);
  }
  return children;
}

// Adds the children of the prefix numbered old_parent in `children` (or the
// one-letter prefixes, for kNoParent), now node `parent`, as one group of
// consecutive nodes in letter order (the map's order), and records the old
// number of each new node in old_of.
void add_group(WordTrie& trie, const Children& children, std::uint32_t old_parent,
               std::uint32_t parent, std::vector<std::uint32_t>& old_of) {
  const auto begin = children.lower_bound({old_parent, 0});
  const auto end = old_parent == WordTrie::kNoParent ? children.end()
                                                     : children.lower_bound({old_parent + 1, 0});
  if (begin == end) return;
  WordGroup group{parent, static_cast<std::uint32_t>(trie.parent.size()), 0,
                  parent == WordTrie::kNoParent ? 1 : trie.depth[parent] + 1, begin->first.second,
                  true};
  for (auto at = begin; at != end; ++at) {
    group.consecutive = group.consecutive && at->first.second == group.first_letter + group.count;
    old_of.push_back(at->second);
    trie.letter_of.push_back(at->first.second);
    trie.parent.push_back(parent);
    trie.depth.push_back(group.depth);
    ++group.count;
  }
  trie.groups.push_back(group);
}

}  // namespace

WordTrie make_word_trie(std::size_t channels, std::vector<std::uint32_t> letters,
                        const std::vector<std::vector<std::uint32_t>>& words) {
  check_letters(channels, letters);
  WordTrie trie;
  trie.channels = channels;
  const std::size_t letter_count = letters.size() / channels;
  trie.letters = std::move(letters);
  const Children children = prefixes(words, letter_count, trie.word_nodes);
  // Breadth first: the one-letter prefixes, then the children of each node
  // in the order the nodes are numbered, so that the groups come by depth.
  std::vector<std::uint32_t> old_of;
  add_group(trie, children, WordTrie::kNoParent, WordTrie::kNoParent, old_of);
  for (std::uint32_t node = 0; node < trie.parent.size(); ++node) {
    add_group(trie, children, old_of[node], node, old_of);
  }
  std::reverse(trie.groups.begin(), trie.groups.end());
  std::vector<std::uint32_t> renumbered(old_of.size());
  for (std::uint32_t node = 0; node < old_of.size(); ++node) renumbered[old_of[node]] = node;
  for (std::uint32_t& node : trie.word_nodes) node = renumbered[node];
  for (const std::uint32_t d : trie.depth) trie.max_depth = std::max(trie.max_depth, d);
  return trie;
}

}  // namespace tevra
