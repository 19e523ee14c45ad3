// Chosen words over several channels, stored as the tree of their distinct
// prefixes, so that a prefix shared by many words is computed once.
#ifndef TEVRA_SIGNATURE_WORD_TRIE_H_
#define TEVRA_SIGNATURE_WORD_TRIE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tevra {

// A letter is a tuple of `channels` non-negative exponents, not all zero; a
// word is a sequence of letters. Node n of the trie is a distinct prefix of
// the chosen words: its last letter letter_of[n], the node of the prefix
// without that letter parent[n] (kNoParent for one-letter prefixes), and its
// number of letters depth[n]. `update_order` lists the nodes deepest first,
// so that a node is updated before its parent in each step.
struct WordTrie {
  static constexpr std::uint32_t kNoParent = UINT32_MAX;

  std::size_t channels = 0;
  std::vector<std::uint32_t> letters;  // letter l is letters[l * channels ..]
  std::vector<std::uint32_t> letter_of;
  std::vector<std::uint32_t> parent;
  std::vector<std::uint32_t> depth;
  std::vector<std::uint32_t> update_order;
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

#endif  // TEVRA_SIGNATURE_WORD_TRIE_H_
