// Chosen words over several channels for a series per vector lane,
// compiled once per instruction set (TEVRA_ISA names the variant). Each
// lane computes exactly the operations of the one-series walk
// (word_values.cpp), so a node's value in a lane has that walk's bits;
// the lanes spare it the broadcasts, gathers and pairs that one series needs.
#include <cstddef>
#include <cstdint>

#include "signature/lanes.h"
#include "signature/semiring.h"
#include "signature/variant_functions.h"
#include "signature/word_trie.h"

namespace tevra::TEVRA_ISA {
namespace {

// One increment for the nodes of one group.
template <class S>
inline void step_group(const WordGroup& group, const std::uint32_t* letter_of,
                       const double* letter, double* nodes) {
  double* node = nodes + std::size_t{group.first} * kLanes;
  if (group.parent == WordTrie::kNoParent) {
    for (std::uint32_t j = 0; j < group.count; ++j) {
      const Lanes v = load_lanes(letter + std::size_t{letter_of[j]} * kLanes);
      store_lanes(node + j * kLanes, S::fold(load_lanes(node + j * kLanes), v));
    }
    return;
  }
  const Lanes above = load_lanes(nodes + std::size_t{group.parent} * kLanes);
  for (std::uint32_t j = 0; j < group.count; ++j) {
    const Lanes v = load_lanes(letter + std::size_t{letter_of[j]} * kLanes);
    store_lanes(node + j * kLanes, S::fold(load_lanes(node + j * kLanes), S::extend(v, above)));
  }
}

template <class S>
void step_lanes(const WordTrie& trie, const double* letters, std::size_t letter_count,
                std::size_t block, std::size_t increments, double* nodes) {
  for (std::size_t i = 0; i < block; ++i) {
    const double* letter = letters + i * letter_count * kLanes;
    const std::size_t reached = increments + i + 1;
    for (const WordGroup& group : trie.groups) {
      if (group.depth > reached) continue;
      step_group<S>(group, trie.letter_of.data() + group.first, letter, nodes);
    }
  }
}

}  // namespace

void step_word_lanes(const WordTrie& trie, Semiring semiring, const double* letters,
                     std::size_t letter_count, std::size_t block, std::size_t increments,
                     double* nodes) {
  with_semiring(semiring, [&]<class S>() {
    step_lanes<S>(trie, letters, letter_count, block, increments, nodes);
  });
}

}  // namespace tevra::TEVRA_ISA
