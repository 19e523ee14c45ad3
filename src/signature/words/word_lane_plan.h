// The plan of the walk over chosen words with a series per vector lane:
// what it needs of the trie besides the trie itself, made once for a call.
#ifndef TEVRA_SIGNATURE_WORDS_WORD_LANE_PLAN_H_
#define TEVRA_SIGNATURE_WORDS_WORD_LANE_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "signature/core/index_order.h"
#include "signature/core/normalisation.h"
#include "signature/core/sum_options.h"
#include "signature/words/word_letters.h"
#include "signature/words/word_trie.h"

namespace tevra {

// Increments that the walk takes a prefix's values over before it goes on
// to the next prefix.
inline constexpr std::size_t kWordBlock = 32;

// Sibling prefixes advanced together at most, each with a running value of
// its own: the room of the paths of one depth (each variant advances as
// many as suit its registers, word_lane_steps.cpp).
inline constexpr std::size_t kWordChunk = 8;

// The trie, where each letter's factors are, and the group of each node's
// children (kNoGroup for a node without children). A letter of several
// factors whose factors but the last are another letter's, its parent, is
// made from the parent's value and its last factor: the same left fold, one
// step of it. `letter_order` lists the letters by their factors' places,
// lexicographically, so that a parent comes before its children.
struct WordLanePlan {
  static constexpr std::uint32_t kNoGroup = UINT32_MAX;
  static constexpr std::uint32_t kNoLetter = UINT32_MAX;

  const WordTrie* trie = nullptr;
  LetterFactors factors;
  std::size_t letter_count = 0;
  std::vector<std::uint32_t> letter_order;
  std::vector<std::uint32_t> letter_parent;  // per letter, kNoLetter for none
  // Per letter, its factor's place in the row where it has one factor (its
  // values are then that factor's, read where the factors are), kNoLetter
  // for one of several.
  std::vector<std::uint32_t> letter_factor;
  std::vector<std::uint32_t> children;  // per node
  std::uint32_t roots = kNoGroup;       // the group of the one-letter prefixes
};

// What step_word_lanes sums beyond the semiring, for series of one length:
// the order of the tuples; with a decay or gap rates, the discount
// constant of each depth from 1 (trie.max_depth of them: the decay's at
// every depth, or each gap's, 1.0 for an undiscounted depth of a
// multiplying semiring: see lane_sums); with gap cosines (real sums), the
// rotation of each depth from 1 (trie.max_depth of them), the nodes then
// holding re and im (word_values.h); and the normalisation of the pooled
// values. The arrays belong to the caller.
struct LaneSums {
  Order order = Order::kStrict;
  const double* discounts = nullptr;    // null for undiscounted sums
  const Rotation* rotations = nullptr;  // null for no gap cosines
  Normalisation normalisation = Normalisation::kNone;
};

// The plan of `trie`, which must outlive it. Throws std::bad_alloc.
WordLanePlan make_word_lane_plan(const WordTrie& trie);

// The doubles of scratch memory that step_word_lanes (variant_functions.h)
// needs for `plan` with `lanes` lanes: its letters, then the running
// values of each depth.
std::size_t word_lane_letters_size(const WordLanePlan& plan, std::size_t lanes);
std::size_t word_lane_paths_size(const WordLanePlan& plan, std::size_t lanes);

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_WORDS_WORD_LANE_PLAN_H_
