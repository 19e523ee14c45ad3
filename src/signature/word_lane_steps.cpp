// Chosen words over several channels for a series per vector lane,
// compiled once per instruction set (TEVRA_ISA names the variant). Each
// lane computes exactly the operations of the one-series walk
// (word_values.cpp), so a node's value in a lane has that walk's bits.
//
// Once every prefix has as few letters as the increments before a block,
// the block is walked depth first: a prefix's values over the whole block
// are made from its parent's, kWordChunk siblings at a time in registers,
// and kept (as a path) only while its own children are made. The nodes'
// state is then read and written once a block, not once an increment.
// Earlier blocks go increment by increment, group by group, deepest first,
// which leaves the prefixes not yet reached alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "signature/lanes.h"
#include "signature/semiring.h"
#include "signature/variant_functions.h"
#include "signature/word_lane_plan.h"

namespace tevra::TEVRA_ISA {
namespace {

// Where things are in the caller's memory: the nodes' values, the letters'
// values over the block (letter l's at letters[l * kWordBlock * kLanes]),
// and the paths of the prefixes being expanded (kWordChunk of
// kWordBlock + 1 values per depth).
struct LaneMemory {
  double* nodes;
  const double* letters;
  double* paths;
  std::size_t block;
};

inline double* lane(double* base, std::size_t index) { return base + index * kLanes; }
inline const double* lane(const double* base, std::size_t index) { return base + index * kLanes; }

// The value of every letter at each increment of the block.
template <class S>
void make_letters(const S& s, const WordLanePlan& plan, const double* factors, std::size_t block,
                  double* letters) {
  const LetterFactors& f = plan.factors;
  for (std::size_t i = 0; i < block; ++i) {
    const double* row = lane(factors, i * f.row_size);
    for (std::size_t l = 0; l < plan.letter_count; ++l) {
      std::uint32_t k = f.begin[l];
      Lanes value = load_lanes(lane(row, f.index[k]));
      for (++k; k < f.begin[l + 1]; ++k) value = s.extend(value, load_lanes(lane(row, f.index[k])));
      store_lanes(lane(letters, l * kWordBlock + i), value);
    }
  }
}

// The block increment by increment, for blocks where some prefixes have
// more letters than the increments so far.
template <class S>
void step_each_increment(const S& s, const WordTrie& trie, const LaneMemory& memory,
                         std::size_t increments) {
  for (std::size_t i = 0; i < memory.block; ++i) {
    const std::size_t reached = increments + i + 1;
    for (const WordGroup& group : trie.groups) {
      if (group.depth > reached) continue;
      const bool root = group.parent == WordTrie::kNoParent;
      const Lanes above = root ? Lanes{} : load_lanes(lane(memory.nodes, group.parent));
      for (std::uint32_t j = 0; j < group.count; ++j) {
        double* node = lane(memory.nodes, group.first + j);
        const std::size_t letter = trie.letter_of[group.first + j];
        const Lanes v = load_lanes(lane(memory.letters, letter * kWordBlock + i));
        store_lanes(node, s.fold(load_lanes(node), root ? v : s.extend(v, above)));
      }
    }
  }
}

// Advances N sibling prefixes, nodes first .. first + N - 1, over the
// block; paths[c], where not null, gets child c's value before each
// increment and after the last. `above` is the parent's path (kRoot: none).
template <bool kRoot, unsigned N, class S>
void advance_siblings(const S& s, const WordTrie& trie, const LaneMemory& memory,
                      std::uint32_t first, const double* above, double* const* paths) {
  Lanes value[N];
  const double* letter[N];
#pragma GCC unroll 4
  for (unsigned c = 0; c < N; ++c) {
    value[c] = load_lanes(lane(memory.nodes, first + c));
    letter[c] = lane(memory.letters, std::size_t{trie.letter_of[first + c]} * kWordBlock);
    if (paths[c] != nullptr) store_lanes(paths[c], value[c]);
  }
  bool kept = false;  // whether some sibling keeps a path
#pragma GCC unroll 4
  for (unsigned c = 0; c < N; ++c) kept = kept || paths[c] != nullptr;
  for (std::size_t i = 0; i < memory.block; ++i) {
    const Lanes parent = kRoot ? Lanes{} : load_lanes(lane(above, i));
#pragma GCC unroll 4
    for (unsigned c = 0; c < N; ++c) {
      const Lanes v = load_lanes(lane(letter[c], i));
      value[c] = s.fold(value[c], kRoot ? v : s.extend(v, parent));
    }
    if (!kept) continue;
#pragma GCC unroll 4
    for (unsigned c = 0; c < N; ++c) {
      if (paths[c] != nullptr) store_lanes(lane(paths[c], i + 1), value[c]);
    }
  }
#pragma GCC unroll 4
  for (unsigned c = 0; c < N; ++c) store_lanes(lane(memory.nodes, first + c), value[c]);
}

template <bool kRoot, class S>
void advance_chunk(const S& s, const WordTrie& trie, const LaneMemory& memory, std::uint32_t first,
                   unsigned count, const double* above, double* const* paths) {
  switch (count) {
    case 1: return advance_siblings<kRoot, 1>(s, trie, memory, first, above, paths);
    case 2: return advance_siblings<kRoot, 2>(s, trie, memory, first, above, paths);
    case 3: return advance_siblings<kRoot, 3>(s, trie, memory, first, above, paths);
    default: return advance_siblings<kRoot, 4>(s, trie, memory, first, above, paths);
  }
}
static_assert(kWordChunk == 4, "advance_chunk covers chunks of 1 to 4");

// Walks the group `g` of children of a prefix whose path is `above` (none
// for the one-letter prefixes), at `depth` letters, and below it.
template <bool kRoot, class S>
void walk_group(const S& s, const WordLanePlan& plan, const LaneMemory& memory, std::uint32_t g,
                const double* above, std::size_t depth) {
  const WordGroup& group = plan.trie->groups[g];
  double* level = lane(memory.paths, (depth - 1) * kWordChunk * (kWordBlock + 1));
  for (std::uint32_t j = 0; j < group.count; j += kWordChunk) {
    const unsigned count = std::min<unsigned>(kWordChunk, group.count - j);
    double* paths[kWordChunk] = {};
    for (unsigned c = 0; c < count; ++c) {
      if (plan.children[group.first + j + c] != WordLanePlan::kNoGroup) {
        paths[c] = lane(level, c * (kWordBlock + 1));
      }
    }
    advance_chunk<kRoot>(s, *plan.trie, memory, group.first + j, count, above, paths);
    for (unsigned c = 0; c < count; ++c) {
      if (paths[c] == nullptr) continue;
      walk_group<false>(s, plan, memory, plan.children[group.first + j + c], paths[c], depth + 1);
    }
  }
}

template <class S>
void step_lanes(const S& s, const WordLanePlan& plan, const double* factors,
                std::size_t increments, const LaneMemory& memory, double* letters) {
  make_letters(s, plan, factors, memory.block, letters);
  if (increments + 1 < plan.trie->max_depth) {
    return step_each_increment(s, *plan.trie, memory, increments);
  }
  if (plan.roots != WordLanePlan::kNoGroup) walk_group<true>(s, plan, memory, plan.roots, nullptr, 1);
}

}  // namespace

void step_word_lanes(const WordLanePlan& plan, Semiring semiring, double decay,
                     const double* factors, std::size_t block, std::size_t increments,
                     double* nodes, double* letters, double* paths) {
  const LaneMemory memory{nodes, letters, paths, block};
  with_folding(semiring, decay, [&](const auto& s) {
    step_lanes(s, plan, factors, increments, memory, letters);
  });
}

}  // namespace tevra::TEVRA_ISA
