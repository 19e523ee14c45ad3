// Chosen words over several channels for a series per vector lane,
// compiled once per instruction set (TEVRA_ISA names the variant). Each
// lane computes exactly the operations of the one-series walk
// (word_values.cpp), so a node's value in a lane has that walk's bits.
//
// Once every prefix has as few letters as the increments before a block,
// the block is walked depth first: a prefix's values over the whole block
// are made from its parent's, kSiblings siblings at a time in registers,
// and kept (as a path) only while its own children are made. The nodes'
// state is then read and written once a block, not once an increment.
// Earlier blocks go increment by increment, group by group, deepest first,
// which leaves the prefixes not yet reached alone.
//
// Pooled words are pooled from the same values: in the depth-first blocks a
// pooled prefix keeps its path too, and one sweep per accumulator over that
// path adds the block's values in order of t, lane by lane (contiguous, and
// each lane with pool_step's operations, so the accumulators get its bits).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "signature/lane_pooling.h"
#include "signature/lanes.h"
#include "signature/pool_sweeps.h"
#include "signature/semiring.h"
#include "signature/variant_functions.h"
#include "signature/word_lane_plan.h"

namespace tevra::TEVRA_ISA {
namespace {

// Sibling prefixes advanced together, and nodes advanced together by
// advance_chain, at most: with 32 registers of eight doubles (AVX-512), eight
// of each keep their values, letters and parent in registers; with 16
// registers, four.
constexpr unsigned kSiblings = kLanes == 8 ? 8 : 4;
constexpr unsigned kChainNodes = kLanes == 8 ? 8 : 4;
static_assert(kSiblings <= kWordChunk, "the paths of one depth hold a chunk of siblings");

// Where things are in the caller's memory: the nodes' values, the letters'
// values over the block (letter l's at letters[l * kWordBlock * kLanes]),
// and the paths of the prefixes being expanded (kWordChunk of
// kWordBlock + 1 values per depth).
struct LaneMemory {
  double* nodes;
  const double* letters;
  double* paths;
  std::size_t block;
  const LanePooling* pooling;  // null for none
  std::size_t increments;      // before the block
};

inline double* lane(double* base, std::size_t index) { return base + index * kLanes; }
inline const double* lane(const double* base, std::size_t index) { return base + index * kLanes; }

// Gathers the pooled words of nodes and sweeps them kSweepVectors at a time.
class PoolSweep {
 public:
  PoolSweep(const LanePooling& pooling, std::size_t count, double first_t)
      : pooling_(pooling), count_(count), first_t_(first_t) {}
  PoolSweep(const PoolSweep&) = delete;
  PoolSweep& operator=(const PoolSweep&) = delete;
  ~PoolSweep() { flush(); }

  // Adds the words of node n, whose values are values[i * kLanes + s].
  void add(std::uint32_t n, const double* values) {
    for (std::uint32_t k = pooling_.first[n]; k < pooling_.first[n + 1]; ++k) {
      group_.at[size_] = std::size_t{pooling_.word[k]} * kLanes;
      group_.values[size_] = values;
      if (++size_ == kSweepVectors) flush();
    }
  }

  void flush() {
    pool_group<kLanes>(pooling_.acc, group_, size_, count_, first_t_);
    size_ = 0;
  }

 private:
  const LanePooling& pooling_;
  std::size_t count_;
  double first_t_;
  PoolGroup group_{};
  unsigned size_ = 0;
};

// The value of every letter at each increment of the block: letter by
// letter, so that each reads its factors' places once for the block, and a
// letter of one factor is a copy.
template <class S>
void make_letters(const S& s, const WordLanePlan& plan, const double* factors, std::size_t block,
                  double* letters) {
  const LetterFactors& f = plan.factors;
  const std::size_t row = f.row_size * kLanes;  // doubles from one increment's factors to the next
  for (std::size_t l = 0; l < plan.letter_count; ++l) {
    const std::uint32_t first = f.begin[l], end = f.begin[l + 1];
    const double* head = lane(factors, f.index[first]);
    double* out = lane(letters, l * kWordBlock);
    if (end == first + 1) {
      for (std::size_t i = 0; i < block; ++i) store_lanes(lane(out, i), load_lanes(head + i * row));
      continue;
    }
    for (std::size_t i = 0; i < block; ++i) {
      Lanes value = load_lanes(head + i * row);
      for (std::uint32_t k = first + 1; k < end; ++k) {
        value = s.extend(value, load_lanes(lane(factors, f.index[k]) + i * row));
      }
      store_lanes(lane(out, i), value);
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
    if (memory.pooling == nullptr) continue;
    PoolSweep sweep(*memory.pooling, 1, static_cast<double>(reached));
    for (std::uint32_t n = 0; n + 1 < memory.pooling->first.size(); ++n) {
      if (memory.pooling->pools(n)) sweep.add(n, lane(memory.nodes, n));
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
#pragma GCC unroll 8
  for (unsigned c = 0; c < N; ++c) {
    value[c] = load_lanes(lane(memory.nodes, first + c));
    letter[c] = lane(memory.letters, std::size_t{trie.letter_of[first + c]} * kWordBlock);
    if (paths[c] != nullptr) store_lanes(paths[c], value[c]);
  }
  bool kept = false;  // whether some sibling keeps a path
#pragma GCC unroll 8
  for (unsigned c = 0; c < N; ++c) kept = kept || paths[c] != nullptr;
  for (std::size_t i = 0; i < memory.block; ++i) {
    const Lanes parent = kRoot ? Lanes{} : load_lanes(lane(above, i));
#pragma GCC unroll 8
    for (unsigned c = 0; c < N; ++c) {
      const Lanes v = load_lanes(lane(letter[c], i));
      value[c] = s.fold(value[c], kRoot ? v : s.extend(v, parent));
    }
    if (!kept) continue;
#pragma GCC unroll 8
    for (unsigned c = 0; c < N; ++c) {
      if (paths[c] != nullptr) store_lanes(lane(paths[c], i + 1), value[c]);
    }
  }
#pragma GCC unroll 8
  for (unsigned c = 0; c < N; ++c) store_lanes(lane(memory.nodes, first + c), value[c]);
}

// Calls f.template operator()<N>() for N == count, 1 <= count <= kMax.
template <unsigned kMax, class F>
void with_count(unsigned count, F&& f) {
  [&]<unsigned... N>(std::integer_sequence<unsigned, N...>) {
    static_cast<void>(((count == N + 1 && (f.template operator()<N + 1>(), true)) || ...));
  }(std::make_integer_sequence<unsigned, kMax>{});
}

template <bool kRoot, class S>
void advance_chunk(const S& s, const WordTrie& trie, const LaneMemory& memory, std::uint32_t first,
                   unsigned count, const double* above, double* const* paths) {
  with_count<kSiblings>(count, [&]<unsigned N>() {
    advance_siblings<kRoot, N>(s, trie, memory, first, above, paths);
  });
}

// Advances a chain of D nodes, node[k + 1] the only child of node[k], over
// the block, as advance_siblings advances each: node[0] from its parent's
// path `above` (none for a one-letter prefix), every other node from the
// value its parent had before the increment, for they are updated children
// first. The nodes' folds are independent chains that overlap, where one
// node alone waits on each of its own.
template <bool kRoot, unsigned D, class S>
void advance_chain(const S& s, const WordTrie& trie, const LaneMemory& memory,
                   const std::uint32_t* node, const double* above, double* const* paths) {
  Lanes value[D];
  const double* letter[D];
#pragma GCC unroll 8
  for (unsigned k = 0; k < D; ++k) {
    value[k] = load_lanes(lane(memory.nodes, node[k]));
    letter[k] = lane(memory.letters, std::size_t{trie.letter_of[node[k]]} * kWordBlock);
    if (paths[k] != nullptr) store_lanes(paths[k], value[k]);
  }
  for (std::size_t i = 0; i < memory.block; ++i) {
#pragma GCC unroll 8
    for (unsigned k = D - 1; k >= 1; --k) {
      value[k] = s.fold(value[k], s.extend(load_lanes(lane(letter[k], i)), value[k - 1]));
    }
    const Lanes v = load_lanes(lane(letter[0], i));
    value[0] = s.fold(value[0], kRoot ? v : s.extend(v, load_lanes(lane(above, i))));
#pragma GCC unroll 8
    for (unsigned k = 0; k < D; ++k) {
      if (paths[k] != nullptr) store_lanes(lane(paths[k], i + 1), value[k]);
    }
  }
#pragma GCC unroll 8
  for (unsigned k = 0; k < D; ++k) store_lanes(lane(memory.nodes, node[k]), value[k]);
}

// Pools the block's values of the pooled ones of node[0 .. count - 1] from
// their paths, before their children's walk overwrites the paths below
// them.
inline void pool_nodes(const LanePooling& pooling, const LaneMemory& memory,
                       const std::uint32_t* node, unsigned count, double* const* paths) {
  PoolSweep sweep(pooling, memory.block, static_cast<double>(memory.increments + 1));
  for (unsigned c = 0; c < count; ++c) {
    if (pooling.pools(node[c])) sweep.add(node[c], lane(paths[c], 1));
  }
}

// The paths of the nodes at `depth` letters: kWordChunk places of
// kWordBlock + 1 columns each.
inline double* depth_paths(const LaneMemory& memory, std::size_t depth) {
  return lane(memory.paths, (depth - 1) * kWordChunk * (kWordBlock + 1));
}

template <bool kRoot, class S>
void walk_group(const S& s, const WordLanePlan& plan, const LaneMemory& memory, std::uint32_t g,
                const double* above, std::size_t depth);

// Walks the only node of a group, `first`, at `depth` letters, together
// with its chain of only children (up to kChainNodes nodes), and then the
// children of the chain's last node. Node k keeps a path (in the first
// place of its depth's paths) where it is pooled or, the last, has
// children.
template <bool kRoot, class S>
void walk_chain(const S& s, const WordLanePlan& plan, const LaneMemory& memory, std::uint32_t first,
                const double* above, std::size_t depth) {
  std::uint32_t node[kChainNodes];
  unsigned length = 0;
  for (std::uint32_t n = first;;) {
    node[length++] = n;
    const std::uint32_t g = plan.children[n];
    if (length == kChainNodes || g == WordLanePlan::kNoGroup || plan.trie->groups[g].count != 1) break;
    n = plan.trie->groups[g].first;
  }
  double* paths[kChainNodes] = {};
  for (unsigned k = 0; k < length; ++k) {
    const bool pooled = memory.pooling != nullptr && memory.pooling->pools(node[k]);
    const bool parent = k + 1 == length && plan.children[node[k]] != WordLanePlan::kNoGroup;
    if (pooled || parent) paths[k] = depth_paths(memory, depth + k);
  }
  with_count<kChainNodes>(length, [&]<unsigned D>() {
    advance_chain<kRoot, D>(s, *plan.trie, memory, node, above, paths);
  });
  if (memory.pooling != nullptr) pool_nodes(*memory.pooling, memory, node, length, paths);
  const std::uint32_t children = plan.children[node[length - 1]];
  if (children != WordLanePlan::kNoGroup) {
    walk_group<false>(s, plan, memory, children, paths[length - 1], depth + length);
  }
}

// Walks the group `g` of children of a prefix whose path is `above` (none
// for the one-letter prefixes), at `depth` letters, and below it.
template <bool kRoot, class S>
void walk_group(const S& s, const WordLanePlan& plan, const LaneMemory& memory, std::uint32_t g,
                const double* above, std::size_t depth) {
  const WordGroup& group = plan.trie->groups[g];
  if (group.count == 1) return walk_chain<kRoot>(s, plan, memory, group.first, above, depth);
  double* level = depth_paths(memory, depth);
  for (std::uint32_t j = 0; j < group.count; j += kSiblings) {
    const unsigned count = std::min<unsigned>(kSiblings, group.count - j);
    std::uint32_t node[kSiblings];
    double* paths[kSiblings] = {};
    for (unsigned c = 0; c < count; ++c) {
      const std::uint32_t n = node[c] = group.first + j + c;
      if (plan.children[n] != WordLanePlan::kNoGroup || (memory.pooling && memory.pooling->pools(n))) {
        paths[c] = lane(level, c * (kWordBlock + 1));
      }
    }
    advance_chunk<kRoot>(s, *plan.trie, memory, group.first + j, count, above, paths);
    if (memory.pooling != nullptr) pool_nodes(*memory.pooling, memory, node, count, paths);
    for (unsigned c = 0; c < count; ++c) {
      if (plan.children[node[c]] == WordLanePlan::kNoGroup) continue;
      walk_group<false>(s, plan, memory, plan.children[node[c]], paths[c], depth + 1);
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
                     double* nodes, double* letters, double* paths,
                     const LanePooling* pooling) {
  const LaneMemory memory{nodes, letters, paths, block, pooling, increments};
  with_folding(semiring, decay, [&](const auto& s) {
    step_lanes(s, plan, factors, increments, memory, letters);
  });
}

}  // namespace tevra::TEVRA_ISA
