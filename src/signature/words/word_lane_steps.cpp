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
// each lane with pool_step's operations, so the accumulators get its bits),
// each value divided first by t or sqrt(t) when the pools are normalised.
//
// Non-strict sums take the parent's path one column later (its value after
// the increment) and every prefix is reached from the first increment, so
// that every block is walked depth first. A decay or gap rates fold each
// depth by its own discount constant. Gap cosines keep each node's two
// parts and walk them with functions of their own (advance_turning).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "signature/pools/lane_pooling.h"
#include "signature/variants/lanes.h"
#include "signature/pools/pool_sweeps.h"
#include "signature/core/semiring.h"
#include "signature/variants/variant_functions.h"
#include "signature/words/word_lane_plan.h"

namespace tevra::TEVRA_ISA {
namespace {

// Sibling prefixes advanced together, and nodes advanced together by
// advance_chain, at most: with 32 registers of eight doubles (AVX-512), eight
// of each keep their values, letters and parent in registers; with 16
// registers, four.
constexpr unsigned kSiblings = kLanes == 8 ? 8 : 4;
constexpr unsigned kChainNodes = kLanes == 8 ? 8 : 4;
static_assert(kSiblings <= kWordChunk, "the paths of one depth hold a chunk of siblings");

// The sums that the walk makes with a semiring record S: every depth
// extending by S's extend and folding by Fold's fold (S's own, or one that
// gives the same bits under what the caller knows of the terms).
template <class S, class Fold = S>
struct PlainSums {
  static constexpr bool kTurns = false;
  template <typename V>
  static V extend(V letter, V prefix) {
    return S::extend(letter, prefix);
  }
  Fold at(std::size_t /*depth*/) const { return Fold{}; }
};

// Discounted<S>'s fold, from the constant itself.
template <class S>
struct ConstantDiscount {
  double constant;
  template <typename V>
  V fold(V previous, V term) const {
    return S::fold(S::discount(previous, constant), term);
  }
};

// The discounted sums (a decay, or gap rates): depth j folds by S's fold of
// its previous value discounted by constants[j - 1].
template <class S>
struct DepthDiscounted {
  static constexpr bool kTurns = false;
  const double* constants;
  template <typename V>
  static V extend(V letter, V prefix) {
    return S::extend(letter, prefix);
  }
  ConstantDiscount<S> at(std::size_t depth) const { return {constants[depth - 1]}; }
};

// The real sums of gap cosines, whose folds are advance_turning's.
struct TurningSums {
  static constexpr bool kTurns = true;
  template <typename V>
  static V extend(V letter, V prefix) {
    return RealSemiring::extend(letter, prefix);
  }
};

// Where things are in the caller's memory: the nodes' values, the letters'
// values over the block (see letter_values: letter l's at letters[l *
// kWordBlock * kLanes], or for a letter of one factor, letter_factor[l],
// that factor's column of `factors`), and the paths of the prefixes being
// expanded (kWordChunk of kWordBlock + 1 values per depth); where a node reads its parent's path,
// `after` columns on from the increment's own (1 when non-strict, else 0);
// with gap cosines, each depth's rotation, the nodes' im parts `turned`
// nodes after their re parts.
struct LaneMemory {
  double* nodes;
  const double* letters;
  const double* factors;
  const std::uint32_t* letter_factor;
  double* paths;
  std::size_t block;
  const LanePooling* pooling;  // null for none
  std::size_t increments;      // before the block
  std::size_t after;
  Normalisation normalisation;
  const Rotation* rotations;  // null for none
  std::size_t turned;         // the nodes' count, with rotations
};

inline double* lane(double* base, std::size_t index) { return base + index * kLanes; }
inline const double* lane(const double* base, std::size_t index) { return base + index * kLanes; }

// Letter l's values over the block, one increment after another.
inline const double* letter_values(const double* letters, const double* factors,
                                   const std::uint32_t* letter_factor, std::size_t l) {
  const std::uint32_t factor = letter_factor[l];
  return factor == WordLanePlan::kNoLetter ? lane(letters, l * kWordBlock)
                                           : lane(factors, std::size_t{factor} * kWordBlock);
}

inline const double* letter_values(const LaneMemory& memory, std::size_t l) {
  return letter_values(memory.letters, memory.factors, memory.letter_factor, l);
}

// Gathers the pooled words of nodes and sweeps them kSweepVectors at a
// time: `count` values each, of t = first_t, first_t + 1, ..., divided
// first by t or sqrt(t) (the square root rounded once, then the quotient)
// when `normalisation` says so, into memory of the sweep's own.
class PoolSweep {
 public:
  PoolSweep(const LanePooling& pooling, std::size_t count, double first_t,
            Normalisation normalisation = Normalisation::kNone)
      : pooling_(pooling), count_(count), first_t_(first_t),
        normalised_(normalisation != Normalisation::kNone) {
    for (std::size_t i = 0; normalised_ && i < count; ++i) {
      const double t = first_t + static_cast<double>(i);
      divisor_[i] = normalisation == Normalisation::kLinear ? t : std::sqrt(t);
    }
  }
  PoolSweep(const PoolSweep&) = delete;
  PoolSweep& operator=(const PoolSweep&) = delete;
  ~PoolSweep() { flush(); }

  // Adds the words of node n, whose values are values[i * kLanes + s].
  void add(std::uint32_t n, const double* values) {
    for (std::uint32_t k = pooling_.first[n]; k < pooling_.first[n + 1]; ++k) {
      group_.at[size_] = std::size_t{pooling_.word[k]} * kLanes;
      group_.values[size_] = normalised_ ? normalise(values, quotients_[size_]) : values;
      if (++size_ == kSweepVectors) flush();
    }
  }

  void flush() {
    pool_group<kLanes>(pooling_.acc, group_, size_, count_, first_t_);
    size_ = 0;
  }

 private:
  const double* normalise(const double* values, double* to) const {
    for (std::size_t i = 0; i < count_; ++i) {
      store_lanes(lane(to, i), load_lanes(lane(values, i)) / broadcast(divisor_[i]));
    }
    return to;
  }

  const LanePooling& pooling_;
  std::size_t count_;
  double first_t_;
  bool normalised_;
  PoolGroup group_{};
  unsigned size_ = 0;
  double divisor_[kWordBlock];
  double quotients_[kSweepVectors][kWordBlock * kLanes];
};

// The value of every letter of several factors at each increment of the
// block (those of one factor are their factors' columns themselves): letter
// by letter, so that each reads its factors' columns once for the block; one
// with a parent (made before it, in plan.letter_order) extends the parent's
// value by its last factor.
template <class S>
void make_letters(const S& s, const WordLanePlan& plan, const double* factors, std::size_t block,
                  double* letters) {
  const LetterFactors& f = plan.factors;
  const auto column = [&](std::uint32_t k) {
    return lane(factors, std::size_t{f.index[k]} * kWordBlock);
  };
  for (const std::uint32_t l : plan.letter_order) {
    const std::uint32_t first = f.begin[l], end = f.begin[l + 1];
    if (end == first + 1) continue;
    double* out = lane(letters, std::size_t{l} * kWordBlock);
    const std::uint32_t parent = plan.letter_parent[l];
    if (parent != WordLanePlan::kNoLetter) {
      const double* above = letter_values(letters, factors, plan.letter_factor.data(), parent);
      const double* last = column(end - 1);
      for (std::size_t i = 0; i < block; ++i) {
        store_lanes(lane(out, i), s.extend(load_lanes(lane(above, i)), load_lanes(lane(last, i))));
      }
    } else {
      const double* head = column(first);
      for (std::size_t i = 0; i < block; ++i) {
        Lanes value = load_lanes(lane(head, i));
        for (std::uint32_t k = first + 1; k < end; ++k) {
          value = s.extend(value, load_lanes(lane(column(k), i)));
        }
        store_lanes(lane(out, i), value);
      }
    }
  }
}

// The block increment by increment, for strict blocks where some prefixes
// have more letters than the increments so far.
template <class K>
void step_each_increment(const K& k, const WordTrie& trie, const LaneMemory& memory,
                         std::size_t increments) {
  for (std::size_t i = 0; i < memory.block; ++i) {
    const std::size_t reached = increments + i + 1;
    for (const WordGroup& group : trie.groups) {
      if (group.depth > reached) continue;
      const bool root = group.parent == WordTrie::kNoParent;
      const Lanes above = root ? Lanes{} : load_lanes(lane(memory.nodes, group.parent));
      const auto fold = k.at(group.depth);
      for (std::uint32_t j = 0; j < group.count; ++j) {
        double* node = lane(memory.nodes, group.first + j);
        const std::size_t letter = trie.letter_of[group.first + j];
        const Lanes v = load_lanes(lane(letter_values(memory, letter), i));
        store_lanes(node, fold.fold(load_lanes(node), root ? v : k.extend(v, above)));
      }
    }
    if (memory.pooling == nullptr) continue;
    PoolSweep sweep(*memory.pooling, 1, static_cast<double>(reached), memory.normalisation);
    for (std::uint32_t n = 0; n + 1 < memory.pooling->first.size(); ++n) {
      if (memory.pooling->pools(n)) sweep.add(n, lane(memory.nodes, n));
    }
  }
}

// Advances N sibling prefixes of `depth` letters, nodes first .. first +
// N - 1, over the block; paths[c], where not null, gets child c's value
// before each increment and after the last. `above` is the parent's path
// (kRoot: none), read before the increment (strict) or after it.
template <bool kRoot, unsigned N, class K>
void advance_siblings(const K& k, const WordTrie& trie, const LaneMemory& memory,
                      std::uint32_t first, std::size_t depth, const double* above,
                      double* const* paths) {
  const auto fold = k.at(depth);
  if (!kRoot) above = lane(above, memory.after);
  Lanes value[N];
  const double* letter[N];
#pragma GCC unroll 8
  for (unsigned c = 0; c < N; ++c) {
    value[c] = load_lanes(lane(memory.nodes, first + c));
    letter[c] = letter_values(memory, trie.letter_of[first + c]);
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
      value[c] = fold.fold(value[c], kRoot ? v : k.extend(v, parent));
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

template <bool kRoot, class K>
void advance_chunk(const K& k, const WordTrie& trie, const LaneMemory& memory, std::uint32_t first,
                   unsigned count, std::size_t depth, const double* above, double* const* paths) {
  with_count<kSiblings>(count, [&]<unsigned N>() {
    advance_siblings<kRoot, N>(k, trie, memory, first, depth, above, paths);
  });
}

// Advances a chain of D nodes, node[k + 1] the only child of node[k], of
// depth, depth + 1, ... letters, over the block, as advance_siblings
// advances each: node[0] from its parent's path `above` (none for a
// one-letter prefix), every other node from the value its parent had
// before the increment, for they are updated children first (strict), or
// after it, parents first (non-strict). The nodes' folds are independent
// chains that overlap, where one node alone waits on each of its own.
template <bool kRoot, unsigned D, class K>
void advance_chain(const K& k, const WordTrie& trie, const LaneMemory& memory,
                   const std::uint32_t* node, std::size_t depth, const double* above,
                   double* const* paths) {
  const bool strict = memory.after == 0;
  if (!kRoot) above = lane(above, memory.after);
  Lanes value[D];
  const double* letter[D];
#pragma GCC unroll 8
  for (unsigned n = 0; n < D; ++n) {
    value[n] = load_lanes(lane(memory.nodes, node[n]));
    letter[n] = letter_values(memory, trie.letter_of[node[n]]);
    if (paths[n] != nullptr) store_lanes(paths[n], value[n]);
  }
  for (std::size_t i = 0; i < memory.block; ++i) {
    const auto step = [&](unsigned n) {
      value[n] = k.at(depth + n).fold(value[n], k.extend(load_lanes(lane(letter[n], i)), value[n - 1]));
    };
#pragma GCC unroll 8
    for (unsigned n = D - 1; strict && n >= 1; --n) step(n);
    const Lanes v = load_lanes(lane(letter[0], i));
    value[0] = k.at(depth).fold(value[0], kRoot ? v : k.extend(v, load_lanes(lane(above, i))));
#pragma GCC unroll 8
    for (unsigned n = 1; !strict && n < D; ++n) step(n);
#pragma GCC unroll 8
    for (unsigned n = 0; n < D; ++n) {
      if (paths[n] != nullptr) store_lanes(lane(paths[n], i + 1), value[n]);
    }
  }
#pragma GCC unroll 8
  for (unsigned n = 0; n < D; ++n) store_lanes(lane(memory.nodes, node[n]), value[n]);
}

// Pools the block's values of the pooled ones of node[0 .. count - 1] from
// their paths, before their children's walk overwrites the paths below
// them.
inline void pool_nodes(const LanePooling& pooling, const LaneMemory& memory,
                       const std::uint32_t* node, unsigned count, double* const* paths) {
  PoolSweep sweep(pooling, memory.block, static_cast<double>(memory.increments + 1),
                  memory.normalisation);
  for (unsigned c = 0; c < count; ++c) {
    if (pooling.pools(node[c])) sweep.add(node[c], lane(paths[c], 1));
  }
}

// The paths of the nodes at `depth` letters: kWordChunk places of
// kWordBlock + 1 columns each.
inline double* depth_paths(const LaneMemory& memory, std::size_t depth) {
  return lane(memory.paths, (depth - 1) * kWordChunk * (kWordBlock + 1));
}

// One increment of a node of the cosine-weighted sums (word_values.h),
// whose parts are re and im, with the term of its letter v and parent's
// value `parent` (kRoot: v alone): re = term + (c * re - s * im) and im =
// s * re + c * im from the parts before it, each product rounded, where
// kWeighted; re = term + re where not.
template <bool kRoot, bool kWeighted>
inline void turn(Lanes& re, Lanes& im, const Lanes& v, const Lanes& parent, const Lanes& c,
                 const Lanes& s) {
  const Lanes term = kRoot ? v : RealSemiring::extend(v, parent);
  if constexpr (kWeighted) {
    const Lanes turned = c * re - s * im;
    im = s * re + c * im;
    re = term + turned;
  } else {
    re = term + re;
  }
}

// Advances N sibling prefixes of the cosine-weighted sums, nodes first ..
// first + N - 1 of one depth turned by `r`, over the block, as
// advance_siblings advances the plain ones (paths of re alone).
template <bool kRoot, bool kWeighted, unsigned N>
void advance_turning(const WordTrie& trie, const LaneMemory& memory, std::uint32_t first,
                     const Rotation& r, const double* above, double* const* paths) {
  const Lanes c = broadcast(r.c), s = broadcast(r.s);
  if (!kRoot) above = lane(above, memory.after);
  Lanes re[N], im[N];
  const double* letter[N];
#pragma GCC unroll 8
  for (unsigned n = 0; n < N; ++n) {
    re[n] = load_lanes(lane(memory.nodes, first + n));
    im[n] = load_lanes(lane(memory.nodes, memory.turned + first + n));
    letter[n] = letter_values(memory, trie.letter_of[first + n]);
    if (paths[n] != nullptr) store_lanes(paths[n], re[n]);
  }
  for (std::size_t i = 0; i < memory.block; ++i) {
    const Lanes parent = kRoot ? Lanes{} : load_lanes(lane(above, i));
#pragma GCC unroll 8
    for (unsigned n = 0; n < N; ++n) {
      turn<kRoot, kWeighted>(re[n], im[n], load_lanes(lane(letter[n], i)), parent, c, s);
    }
#pragma GCC unroll 8
    for (unsigned n = 0; n < N; ++n) {
      if (paths[n] != nullptr) store_lanes(lane(paths[n], i + 1), re[n]);
    }
  }
#pragma GCC unroll 8
  for (unsigned n = 0; n < N; ++n) {
    store_lanes(lane(memory.nodes, first + n), re[n]);
    store_lanes(lane(memory.nodes, memory.turned + first + n), im[n]);
  }
}

// Siblings turned together at most: as many as advance_siblings takes,
// whose two parts each, with the rotation and the parent, still fit the
// registers (16 of 32 with AVX-512, 8 of 16 elsewhere).
constexpr unsigned kTurningSiblings = kSiblings;

// advance_turning for `count` siblings at `depth` letters, in chunks of at
// most kTurningSiblings.
template <bool kRoot>
void advance_turning_chunk(const WordTrie& trie, const LaneMemory& memory, std::uint32_t first,
                           unsigned count, std::size_t depth, const double* above,
                           double* const* paths) {
  const Rotation& r = memory.rotations[depth - 1];
  for (unsigned done = 0; done < count; done += kTurningSiblings) {
    const unsigned part = std::min(kTurningSiblings, count - done);
    with_count<kTurningSiblings>(part, [&]<unsigned N>() {
      if (r.weighted) {
        advance_turning<kRoot, true, N>(trie, memory, first + done, r, above, paths + done);
      } else {
        advance_turning<kRoot, false, N>(trie, memory, first + done, r, above, paths + done);
      }
    });
  }
}

// The strict block increment by increment in the cosine-weighted sums, as
// step_each_increment steps the plain ones.
inline void turn_each_increment(const WordTrie& trie, const LaneMemory& memory,
                                std::size_t increments) {
  for (std::size_t i = 0; i < memory.block; ++i) {
    const std::size_t reached = increments + i + 1;
    for (const WordGroup& group : trie.groups) {
      if (group.depth > reached) continue;
      const Rotation& r = memory.rotations[group.depth - 1];
      const Lanes c = broadcast(r.c), s = broadcast(r.s);
      const bool root = group.parent == WordTrie::kNoParent;
      const Lanes above = root ? Lanes{} : load_lanes(lane(memory.nodes, group.parent));
      for (std::uint32_t j = group.first; j < group.first + group.count; ++j) {
        Lanes re = load_lanes(lane(memory.nodes, j)), im = load_lanes(lane(memory.nodes, memory.turned + j));
        const Lanes v = load_lanes(lane(letter_values(memory, trie.letter_of[j]), i));
        if (root && r.weighted) turn<true, true>(re, im, v, above, c, s);
        if (root && !r.weighted) turn<true, false>(re, im, v, above, c, s);
        if (!root && r.weighted) turn<false, true>(re, im, v, above, c, s);
        if (!root && !r.weighted) turn<false, false>(re, im, v, above, c, s);
        store_lanes(lane(memory.nodes, j), re);
        store_lanes(lane(memory.nodes, memory.turned + j), im);
      }
    }
    if (memory.pooling == nullptr) continue;
    PoolSweep sweep(*memory.pooling, 1, static_cast<double>(reached), memory.normalisation);
    for (std::uint32_t n = 0; n + 1 < memory.pooling->first.size(); ++n) {
      if (memory.pooling->pools(n)) sweep.add(n, lane(memory.nodes, n));
    }
  }
}

template <bool kRoot, class K>
void walk_group(const K& k, const WordLanePlan& plan, const LaneMemory& memory, std::uint32_t g,
                const double* above, std::size_t depth);

// Walks the only node of a group, `first`, at `depth` letters, together
// with its chain of only children (up to kChainNodes nodes), and then the
// children of the chain's last node. Node k keeps a path (in the first
// place of its depth's paths) where it is pooled or, the last, has
// children.
template <bool kRoot, class K>
void walk_chain(const K& k, const WordLanePlan& plan, const LaneMemory& memory, std::uint32_t first,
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
  for (unsigned n = 0; n < length; ++n) {
    const bool pooled = memory.pooling != nullptr && memory.pooling->pools(node[n]);
    const bool parent = n + 1 == length && plan.children[node[n]] != WordLanePlan::kNoGroup;
    if (pooled || parent) paths[n] = depth_paths(memory, depth + n);
  }
  with_count<kChainNodes>(length, [&]<unsigned D>() {
    advance_chain<kRoot, D>(k, *plan.trie, memory, node, depth, above, paths);
  });
  if (memory.pooling != nullptr) pool_nodes(*memory.pooling, memory, node, length, paths);
  const std::uint32_t children = plan.children[node[length - 1]];
  if (children != WordLanePlan::kNoGroup) {
    walk_group<false>(k, plan, memory, children, paths[length - 1], depth + length);
  }
}

// The places of the paths of the chunk of siblings first .. first + count
// - 1 at `depth` letters: those that are pooled or have children.
inline void chunk_paths(const WordLanePlan& plan, const LaneMemory& memory, std::uint32_t first,
                        unsigned count, std::size_t depth, double** paths) {
  double* level = depth_paths(memory, depth);
  for (unsigned c = 0; c < count; ++c) {
    const std::uint32_t n = first + c;
    const bool pooled = memory.pooling != nullptr && memory.pooling->pools(n);
    paths[c] = plan.children[n] != WordLanePlan::kNoGroup || pooled ? lane(level, c * (kWordBlock + 1))
                                                                   : nullptr;
  }
}

// Walks the group `g` of children of a prefix whose path is `above` (none
// for the one-letter prefixes), at `depth` letters, and below it, with
// advance(first, count, paths) advancing a chunk of siblings.
template <bool kRoot, class K, class Advance>
void walk_siblings(const K& k, const WordLanePlan& plan, const LaneMemory& memory, std::uint32_t g,
                   std::size_t depth, Advance&& advance) {
  const WordGroup& group = plan.trie->groups[g];
  for (std::uint32_t j = 0; j < group.count; j += kSiblings) {
    const unsigned count = std::min<unsigned>(kSiblings, group.count - j);
    std::uint32_t node[kSiblings];
    double* paths[kSiblings] = {};
    for (unsigned c = 0; c < count; ++c) node[c] = group.first + j + c;
    chunk_paths(plan, memory, group.first + j, count, depth, paths);
    advance(group.first + j, count, paths);
    if (memory.pooling != nullptr) pool_nodes(*memory.pooling, memory, node, count, paths);
    for (unsigned c = 0; c < count; ++c) {
      if (plan.children[node[c]] == WordLanePlan::kNoGroup) continue;
      walk_group<false>(k, plan, memory, plan.children[node[c]], paths[c], depth + 1);
    }
  }
}

template <bool kRoot, class K>
void walk_group(const K& k, const WordLanePlan& plan, const LaneMemory& memory, std::uint32_t g,
                const double* above, std::size_t depth) {
  const WordGroup& group = plan.trie->groups[g];
  if constexpr (K::kTurns) {
    return walk_siblings<kRoot>(k, plan, memory, g, depth, [&](std::uint32_t first, unsigned count,
                                                               double* const* paths) {
      advance_turning_chunk<kRoot>(*plan.trie, memory, first, count, depth, above, paths);
    });
  } else {
    if (group.count == 1) return walk_chain<kRoot>(k, plan, memory, group.first, above, depth);
    walk_siblings<kRoot>(k, plan, memory, g, depth, [&](std::uint32_t first, unsigned count,
                                                        double* const* paths) {
      advance_chunk<kRoot>(k, *plan.trie, memory, first, count, depth, above, paths);
    });
  }
}

// The plain max-plus (kMax) or min-plus sums of a block where no term is
// NaN (see terms_ordered): each depth folds by choose_ordered, which then
// gives choose's bits with one instruction, not three, on AVX and AVX-512.
template <bool kMax>
struct OrderedFold {
  template <typename V>
  static V fold(V previous, V term) {
    return choose_ordered<kMax>(previous, term);
  }
};

template <class S>
using OrderedSums = PlainSums<S, OrderedFold<S::kCode == Semiring::kMaxPlus>>;

template <class K>
inline constexpr bool kTropicalPlain = false;
template <>
inline constexpr bool kTropicalPlain<PlainSums<MaxPlusSemiring>> = true;
template <>
inline constexpr bool kTropicalPlain<PlainSums<MinPlusSemiring>> = true;

// Whether no term of the block can be NaN: every letter's value over the
// block is finite and no node is NaN (before the block). A term is a
// letter plus a parent's value, or a letter alone, and a parent's value is
// a node's before the block or a tropical fold of terms from it; a finite
// letter plus a value that is not NaN is never NaN (only a NaN or opposite
// infinities sum to NaN), and a fold of two values that are not NaN is not
// NaN, so by induction over the block's increments no term is.
inline bool terms_ordered(const WordLanePlan& plan, const LaneMemory& memory) {
  // letter * 0 is +-0 where the letter is finite, NaN where not, and sums
  // of them stay +-0 until one is NaN; the nodes' choose (max) is NaN where
  // one is. Four sums of each, apart, so that their chains overlap.
  constexpr unsigned kChains = 4;
  const Lanes zero = broadcast<kLanes>(0.0);
  Lanes finite[kChains], nodes[kChains];
  for (unsigned c = 0; c < kChains; ++c) finite[c] = zero, nodes[c] = zero;
  for (std::size_t l = 0; l < plan.letter_count; ++l) {
    const double* v = letter_values(memory, l);
    std::size_t i = 0;
    for (; i + kChains <= memory.block; i += kChains) {
#pragma GCC unroll 4
      for (unsigned c = 0; c < kChains; ++c) {
        finite[c] = finite[c] + load_lanes(lane(v, i + c)) * zero;
      }
    }
    for (; i < memory.block; ++i) finite[0] = finite[0] + load_lanes(lane(v, i)) * zero;
  }
  const std::size_t count = plan.trie->parent.size();
  std::size_t n = 0;
  for (; n + kChains <= count; n += kChains) {
#pragma GCC unroll 4
    for (unsigned c = 0; c < kChains; ++c) {
      nodes[c] = choose<true>(nodes[c], load_lanes(lane(memory.nodes, n + c)));
    }
  }
  for (; n < count; ++n) nodes[0] = choose<true>(nodes[0], load_lanes(lane(memory.nodes, n)));
  bool ordered = true;
  for (unsigned c = 0; c < kChains; ++c) {
    const Lanes either = finite[c] + nodes[c];  // NaN where either is
    for (unsigned s = 0; s < kLanes; ++s) ordered = ordered && either[s] == either[s];
  }
  return ordered;
}

template <class K>
void walk_block(const K& k, const WordLanePlan& plan, std::size_t increments,
                const LaneMemory& memory) {
  if (memory.after == 0 && increments + 1 < plan.trie->max_depth) {
    if constexpr (K::kTurns) {
      return turn_each_increment(*plan.trie, memory, increments);
    } else {
      return step_each_increment(k, *plan.trie, memory, increments);
    }
  }
  if (plan.roots != WordLanePlan::kNoGroup) walk_group<true>(k, plan, memory, plan.roots, nullptr, 1);
}

// The letters of the block, then the walk over it; plain tropical sums take
// OrderedSums where terms_ordered holds.
template <class K>
void step_lanes(const K& k, const WordLanePlan& plan, const double* factors,
                std::size_t increments, const LaneMemory& memory, double* letters) {
  make_letters(k, plan, factors, memory.block, letters);
  if constexpr (kTropicalPlain<K>) {
    using S = decltype(k.at(1));
    if (terms_ordered(plan, memory)) return walk_block(OrderedSums<S>{}, plan, increments, memory);
  }
  walk_block(k, plan, increments, memory);
}

// Calls visit(k) with the sums of `sums` in the semiring whose code is
// `semiring`.
template <class Visit>
void with_sums(Semiring semiring, const LaneSums& sums, Visit&& visit) {
  if (sums.rotations != nullptr) return visit(TurningSums{});  // real sums only
  with_semiring(semiring, [&]<class S>() {
    if (sums.discounts != nullptr) return visit(DepthDiscounted<S>{sums.discounts});
    visit(PlainSums<S>{});
  });
}

}  // namespace

void step_word_lanes(const WordLanePlan& plan, Semiring semiring, const LaneSums& sums,
                     const double* factors, std::size_t block, std::size_t increments,
                     double* nodes, double* letters, double* paths, const LanePooling* pooling) {
  const std::size_t after = sums.order == Order::kStrict ? 0 : 1;
  const LaneMemory memory{nodes,      letters,    factors, plan.letter_factor.data(),
                          paths,      block,      pooling, increments,
                          after,      sums.normalisation, sums.rotations,
                          plan.trie->parent.size()};
  with_sums(semiring, sums, [&](const auto& k) {
    step_lanes(k, plan, factors, increments, memory, letters);
  });
}

}  // namespace tevra::TEVRA_ISA
