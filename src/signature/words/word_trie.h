// Chosen words over several channels, stored as the tree of their distinct
// prefixes, so that a prefix shared by many words is computed once.
#ifndef TEVRA_SIGNATURE_WORDS_WORD_TRIE_H_
#define TEVRA_SIGNATURE_WORDS_WORD_TRIE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tevra {

// The one-letter extensions of one prefix (or the one-letter prefixes):
// nodes first .. first + count - 1, of `depth` letters, whose parent is node
// `parent` (WordTrie::kNoParent for one-letter prefixes). When `consecutive`,
// their last letters are first_letter, first_letter + 1, ... in node order.
struct WordGroup {
  std::uint32_t parent;
  std::uint32_t first;
  std::uint32_t count;
  std::uint32_t depth;
  std::uint32_t first_letter;
  bool consecutive;
};

// A letter is a tuple of `channels` non-negative exponents, not all zero; a
// word is a sequence of letters. Node n of the trie is a distinct prefix of
// the chosen words: its last letter letter_of[n], the node of the prefix
// without that letter parent[n] (kNoParent for one-letter prefixes), and its
// number of letters depth[n]. The children of a node are consecutive nodes,
// in increasing letter order, and form one group; `groups` lists the groups
// deepest first, so that in each step a node is updated only after the
// nodes that extend it have read its value of the step before.
struct WordTrie {
  static constexpr std::uint32_t kNoParent = UINT32_MAX;

  std::size_t channels = 0;
  std::vector<std::uint32_t> letters;  // letter l is letters[l * channels ..]
  // Entry k of `letters` is the exponent -letters[k] where negative[k] is
  // set (empty: every exponent as it is).
  std::vector<std::uint8_t> negative;
  std::vector<std::uint32_t> letter_of;
  std::vector<std::uint32_t> parent;
  std::vector<std::uint32_t> depth;
  std::vector<WordGroup> groups;
  std::vector<std::uint32_t> word_nodes;  // the node of each chosen word
  std::uint32_t max_depth = 0;
};

// The trie of `words`, each a list of indices into `letters` (row-major,
// `channels` exponents a letter). Fails (InternalFailure) for an empty
// word, a letter index out of range or a letter of exponents all zero.
// Throws std::bad_alloc.
WordTrie make_word_trie(std::size_t channels, std::vector<std::uint32_t> letters,
                        const std::vector<std::vector<std::uint32_t>>& words);

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_WORDS_WORD_TRIE_H_
