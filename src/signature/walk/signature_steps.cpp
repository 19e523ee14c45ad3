// The recurrence one increment at a time over a state of every word, compiled
// once per instruction set (TEVRA_ISA names the variant, as for the walk).
//
// The state is indexed by reversed words, as in the walk's vector tree: the
// word ending in letter e whose parent sits at index j of weight w moves to
// index 2^(e+w-1) + j. So the new sums of weight k are one contiguous sweep
// per parent weight, with one power for the whole sweep, which the compiler
// vectorizes without reordering any operation.
#include "signature/walk/signature_steps.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "signature/variants/lanes.h"
#include "signature/pools/pool_sweeps.h"
#include "signature/pools/pooled_walk.h"
#include "signature/powers/power_table.h"
#include "signature/core/semiring.h"
#include "signature/variants/variant_functions.h"  // for TEVRA_ISA
#include "signature/pools/time_pool.h"
#ifndef TEVRA_PLAIN_LANES
#include "signature/variants/transpose.h"
#endif
#include "signature/variants/variant_buffer.h"
#include "signature/core/word_code.h"

namespace tevra::TEVRA_ISA {
namespace {

// Doubles kept readable after a block's powers: one vector of lanes.
constexpr unsigned kPowerPadding = kLanes;

// Increments whose powers are made at a time.
constexpr std::size_t kStepBlock = 256;

// target[j] = s.fold(target[j], multiplier * source[j]) for the j in
// [begin, end) whose words have at most `reached` letters; the others are
// left alone and not computed even to be thrown away: clang would
// otherwise turn the skip into a fold with -0.0, which is the same only
// when rounding to nearest (rounding down, +0.0 + -0.0 is -0.0).
template <typename T, class S>
inline void checked_sweep(const T* __restrict source, T* __restrict target, T multiplier,
                          std::size_t begin, std::size_t end, std::size_t reached, const S& s) {
#if defined(__clang__)
#pragma clang fp exceptions(strict)
#endif
#pragma GCC unroll 64
  for (std::size_t j = begin; j < end; ++j) {
    if (static_cast<std::size_t>(std::popcount(j)) + 1 > reached) continue;
    target[j] = s.fold(target[j], multiplier * source[j]);
  }
}

// One increment, in place: for k from level down (so that every parent is
// read before its own sweep overwrites it), entry(w) = s.fold(entry(w),
// pow(z, e) * entry(parent)), and the one-letter word (k) folds pow(z, k):
// with the real semiring, entry(w) = pow(z, e) * entry(parent) + entry(w);
// discounted, pow(z, e) * entry(parent) + d * entry(w). With kChecked,
// words of more than `reached` letters are left as they are. T is a
// double, or Lanes for one series per lane.
template <bool kChecked, typename T, class S = RealSemiring>
void step(T* state, const T* power, unsigned level, std::size_t reached, const S& s = {}) {
  for (unsigned k = level; k >= 1; --k) {
    T* block = state + (std::size_t{1} << (k - 1));
    for (unsigned w = k - 1; w >= 1; --w) {
      const T multiplier = power[k - w - 1];
      const std::size_t begin = std::size_t{1} << (w - 1);
      const std::size_t end = std::size_t{1} << w;
      // Sources [begin, end) lie below the block, targets inside it.
      const T* __restrict source = state;
      T* __restrict target = block;
      if constexpr (kChecked) {
        checked_sweep(source, target, multiplier, begin, end, reached, s);
      } else {
        for (std::size_t j = begin; j < end; ++j) target[j] = s.fold(target[j], multiplier * source[j]);
      }
    }
    block[0] = s.fold(block[0], power[k - 1]);
  }
}

// step for a level known when compiling, unrolled into straight-line code:
// the same operations in the same order.
template <unsigned kWeight, unsigned kParentWeight, bool kChecked, typename T, class S>
inline void fixed_sweep(const T* state, T* block, const T* power, std::size_t reached, const S& s) {
  const T multiplier = power[kWeight - kParentWeight - 1];
  constexpr std::size_t kBegin = std::size_t{1} << (kParentWeight - 1);
  if constexpr (kChecked) {
    checked_sweep(state, block, multiplier, kBegin, 2 * kBegin, reached, s);
  } else {
#pragma GCC unroll 64
    for (std::size_t j = kBegin; j < 2 * kBegin; ++j) block[j] = s.fold(block[j], multiplier * state[j]);
  }
}

template <unsigned kWeight, bool kChecked, typename T, class S>
inline void fixed_block(T* state, const T* power, std::size_t reached, const S& s) {
  T* block = state + (std::size_t{1} << (kWeight - 1));
  [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
    (fixed_sweep<kWeight, kWeight - 1 - I, kChecked>(state, block, power, reached, s), ...);
  }(std::make_integer_sequence<unsigned, kWeight - 1>{});
  block[0] = s.fold(block[0], power[kWeight - 1]);
}

template <unsigned kLevel, bool kChecked, typename T, class S>
inline void fixed_step(T* state, const T* power, std::size_t reached, const S& s) {
  [&]<unsigned... K>(std::integer_sequence<unsigned, K...>) {
    (fixed_block<kLevel - K, kChecked>(state, power, reached, s), ...);
  }(std::make_integer_sequence<unsigned, kLevel>{});
}

template <unsigned kLevel, typename T, class S = RealSemiring>
inline void fixed_step_to(T* state, const T* power, std::size_t increments, const S& s = {}) {
  if (increments < kLevel) return fixed_step<kLevel, true>(state, power, increments, s);
  fixed_step<kLevel, false>(state, power, increments, s);
}

// step after `increments` increments: checked while some words are not
// reached yet.
template <typename T, class S = RealSemiring>
void step_to(T* state, const T* power, unsigned level, std::size_t increments, const S& s = {}) {
  if (increments < level) return step<true>(state, power, level, increments, s);
  step<false>(state, power, level, increments, s);
}

// Calls visit(i, powers) for increments i = 0 .. x.size() - 2 in order, the
// powers of each made block by block.
template <typename Visit>
void for_each_increment(const std::vector<double>& x, unsigned level, Visit visit) {
  const std::size_t increments = x.size() - 1;
  // A block's room, or less for fewer increments (a stream's short pushes).
  Buffer<double> storage(std::min(kStepBlock, increments) * level + kPowerPadding);
  PowerTable table;
  table.level = level;
  for (std::size_t first = 0; first < increments; first += kStepBlock) {
    fill_powers(x, first, std::min(kStepBlock, increments - first), storage.data(), table);
    for (std::size_t i = first; i < first + table.count; ++i) visit(i, powers_of(table, i));
  }
}

// The powers of increments first .. first + count - 1 of every series,
// lane by lane: powers[i * level + e - 1] holds pow(z, e) of increment
// first + i of each. Lanes past `count` series repeat the last series.
class LanePowers {
 public:
  explicit LanePowers(unsigned level)
      : level_(level), stride_(kStepBlock * level + kPowerPadding), storage_(kLanes * stride_) {
    table_.level = level;
  }

  const Lanes* fill(const std::vector<double>* const* series, std::size_t count, std::size_t first,
                    std::size_t increments) {
    lanes_.resize(increments * level_);
    for (unsigned lane = 0; lane < kLanes; ++lane) {
      fill_powers(*series[std::min<std::size_t>(lane, count - 1)], first, increments,
                  storage_.data() + lane * stride_, table_);
    }
    interleave(increments * level_);
    return lanes_.data();
  }

 private:
  // lanes_[k][lane] = the table of `lane` at k, for k < size: kLanes
  // consecutive entries of every table at a time, transposed.
  void interleave(std::size_t size) {
    std::size_t k = 0;
#ifndef TEVRA_PLAIN_LANES
    for (; k + kLanes <= size; k += kLanes) {
      Lanes rows[kLanes];
      for (unsigned lane = 0; lane < kLanes; ++lane) rows[lane] = load_lanes(storage_.data() + lane * stride_ + k);
      transpose(rows);
      std::copy_n(rows, kLanes, lanes_.data() + k);
    }
#endif
    for (; k < size; ++k) {
      for (unsigned lane = 0; lane < kLanes; ++lane) lanes_[k][lane] = storage_[lane * stride_ + k];
    }
  }

  unsigned level_;
  std::size_t stride_;  // doubles from one lane's table to the next
  Buffer<double> storage_;
  Buffer<Lanes> lanes_;
  PowerTable table_;
};

// Calls visit.template operator()<L>() for L == level and returns true, when
// 1 <= level <= kMax; returns false otherwise.
template <unsigned kMax, class Visit>
bool with_fixed_level(unsigned level, Visit&& visit) {
  return [&]<unsigned... L>(std::integer_sequence<unsigned, L...>) {
    return ((level == L + 1 && (visit.template operator()<L + 1>(), true)) || ...);
  }(std::make_integer_sequence<unsigned, kMax>{});
}

// Increments first .. first + count - 1 for a level known when compiling:
// the steps unroll, and a small state stays in registers.
template <unsigned kLevel>
void lanes_of_fixed_level(Lanes* state, const Lanes* power, std::size_t first, std::size_t count) {
  std::array<Lanes, (1u << kLevel)> local;
  std::copy_n(state, local.size(), local.begin());
  for (std::size_t i = 0; i < count; ++i) fixed_step_to<kLevel>(local.data(), power + i * kLevel, first + i + 1);
  std::copy_n(local.begin(), local.size(), state);
}

// lanes_of_fixed_level for the levels where one series per lane pays (see
// lanes_suit); false for the others.
bool lanes_of_level(Lanes* state, const Lanes* power, unsigned level, std::size_t first,
                    std::size_t count) {
  return with_fixed_level<5>(level, [&]<unsigned L>() {
    lanes_of_fixed_level<L>(state, power, first, count);
  });
}

// The state index of each word, in code order.
template <unsigned kLevel>
constexpr std::array<std::uint32_t, (1u << kLevel) - 1> state_index() {
  std::array<std::uint32_t, (1u << kLevel) - 1> index{};
  for (WordCode code = 1; code < (WordCode{1} << kLevel); ++code) {
    index[code - 1] = static_cast<std::uint32_t>(reverse_word(code));
  }
  return index;
}

// fill_cumulative for a level known when compiling: the steps and the copy
// in code order unroll.
template <unsigned kLevel, class S>
void cumulative_of_fixed_level(const std::vector<double>& x, double* out, const S& s) {
  static constexpr auto kIndex = state_index<kLevel>();
  constexpr std::size_t kWords = kIndex.size();
  std::array<double, kWords + 1> state{};
  std::fill_n(out, kWords, 0.0);
  if (x.size() < 2) return;
  for_each_increment(x, kLevel, [&](std::size_t i, const double* power) {
    fixed_step_to<kLevel>(state.data(), power, i + 1, s);
    double* row = out + (i + 1) * kWords;
    for (std::size_t j = 0; j < kWords; ++j) row[j] = state[kIndex[j]];
  });
}

// cumulative_of_fixed_level for the levels that have one; false for the
// others.
template <class S = RealSemiring>
bool cumulative_of_level(const std::vector<double>& x, unsigned level, double* out,
                         const S& s = {}) {
  return with_fixed_level<7>(level, [&]<unsigned L>() {
    cumulative_of_fixed_level<L>(x, out, s);
  });
}

// Steps `state` (2^kLevel entries) over every increment of x, pooling the
// whole state after each: the steps unroll. (The pools read the state from
// memory after every step, so a copy in registers would not stay there.)
template <unsigned kLevel>
void pooled_of_fixed_level(const std::vector<double>& x, PoolAccumulators& acc, double* state) {
  for_each_increment(x, kLevel, [&](std::size_t i, const double* power) {
    fixed_step_to<kLevel>(state, power, i + 1);
    pool_step(acc, state, static_cast<double>(i + 1));
  });
}

// pooled_of_fixed_level for the levels that have one; false for the others.
bool pooled_of_level(const std::vector<double>& x, unsigned level, PoolAccumulators& acc,
                     double* state) {
  return with_fixed_level<7>(level, [&]<unsigned L>() {
    pooled_of_fixed_level<L>(x, acc, state);
  });
}

// advance_state for a level known when compiling: the steps unroll.
template <unsigned kLevel, class S>
void advance_of_fixed_level(const std::vector<double>& x, std::size_t increments, double* state,
                            const S& s) {
  for_each_increment(x, kLevel, [&](std::size_t i, const double* power) {
    fixed_step_to<kLevel>(state, power, increments + i + 1, s);
  });
}

// advance_of_fixed_level for the levels that have one (a stream's usual
// ones); false for the others.
template <class S = RealSemiring>
bool advance_of_level(const std::vector<double>& x, unsigned level, std::size_t increments,
                      double* state, const S& s = {}) {
  return with_fixed_level<8>(level, [&]<unsigned L>() {
    advance_of_fixed_level<L>(x, increments, state, s);
  });
}

}  // namespace

namespace {

// What fill_pooled keeps from one call to the next on one thread (one call
// per series of a batch): its buffers, grown as needed, the state index of
// each word of the last level, in code order, and the thresholds laid out
// by state index, with the caller's array they came from: the series of a
// batch share their thresholds, which are then laid out once.
struct PooledScratch {
  Buffer<double> state, memory, thresholds, given;
  Buffer<std::uint32_t> order;
  unsigned order_level = 0, thresholds_level = 0;

  void prepare(unsigned level, std::size_t memory_size) {
    const std::size_t entries = std::size_t{1} << level;
    state.assign(entries, 0.0);
    memory.resize(std::max(memory.size(), memory_size));
    if (order_level == level) return;
    order.resize(entries - 1);
    for (WordCode code = 1; code < entries; ++code) {
      order[code - 1] = static_cast<std::uint32_t>(reverse_word(code));
    }
    order_level = level;
  }

  // b_q of the word at state index i at thresholds[q * 2^level + i], from
  // threshold[(code - 1) * count + q], unless the last call laid out the
  // same bits for the same level (entry 0, no word, stays +0.0).
  void lay_out(const double* threshold, unsigned level, std::size_t count) {
    const std::size_t entries = std::size_t{1} << level, size = (entries - 1) * count;
    if (thresholds_level == level && given.size() == size &&
        std::memcmp(given.data(), threshold, size * sizeof(double)) == 0) {
      return;
    }
    thresholds.assign(entries * count, 0.0);
    for (std::size_t j = 0; j + 1 < entries; ++j) {
      for (std::size_t q = 0; q < count; ++q) thresholds[q * entries + order[j]] = threshold[j * count + q];
    }
    given.assign(threshold, threshold + size);
    thresholds_level = level;
  }
};

}  // namespace

// The accumulators cover the whole state, entry 0 (never written, +0.0)
// included, so that each pool's sweep runs over whole vectors; the words
// come out in code order at the end.
void fill_pooled(const std::vector<double>& x, unsigned level, std::span<const std::uint8_t> pools,
                 const double* threshold, std::size_t thresholds, double* out) {
  thread_local PooledScratch scratch;
  const std::size_t entries = std::size_t{1} << level;
  const PoolNeeds needs = pool_needs(pools);
  scratch.prepare(level, pool_memory(needs, entries, thresholds));
  if (threshold != nullptr) scratch.lay_out(threshold, level, thresholds);
  double* state = scratch.state.data();
  const std::uint32_t* order = scratch.order.data();
  const bool one_point = x.size() < 2;
  const auto bind = [&] {
    return bind_pools(needs, entries, scratch.memory.data(),
                      threshold != nullptr ? scratch.thresholds.data() : nullptr,
                      one_point ? 0.0 : 1.0, thresholds);
  };
  PoolAccumulators acc = bind();
  if (one_point) {
    pool_step(acc, state, 0.0);
  } else if (!pooled_walk(x, level, acc, state)) {
    acc = bind();  // the walk may have begun before it met a NaN
    std::fill_n(state, entries, 0.0);
    if (!pooled_of_level(x, level, acc, state)) {
      for_each_increment(x, level, [&](std::size_t i, const double* power) {
        step_to(state, power, level, i + 1);
        pool_step(acc, state, static_cast<double>(i + 1));
      });
    }
  }
  divide_pools(acc);
  write_pools(pools, acc, state, order, entries - 1, out);
}

void advance_state(const std::vector<double>& x, unsigned level, std::size_t increments,
                   double* state) {
  if (x.size() < 2) return;
  if (advance_of_level(x, level, increments, state)) return;
  for_each_increment(x, level, [&](std::size_t i, const double* power) {
    step_to(state, power, level, increments + i + 1);
  });
}

void advance_state_discounted(const std::vector<double>& x, unsigned level, std::size_t increments,
                              double decay, double* state) {
  if (x.size() < 2) return;
  const Discounted<RealSemiring> s(decay);
  if (advance_of_level(x, level, increments, state, s)) return;
  for_each_increment(x, level, [&](std::size_t i, const double* power) {
    step_to(state, power, level, increments + i + 1, s);
  });
}

void fill_cumulative_discounted(const std::vector<double>& x, unsigned level, double decay,
                                double* out) {
  const Discounted<RealSemiring> s(decay);
  if (cumulative_of_level(x, level, out, s)) return;
  const std::size_t words = (std::size_t{1} << level) - 1;
  Buffer<double> state(words + 1, 0.0);
  Buffer<std::size_t> index(words);
  for (WordCode code = 1; code <= words; ++code) index[code - 1] = reverse_word(code);
  std::fill_n(out, words, 0.0);
  if (x.size() < 2) return;
  for_each_increment(x, level, [&](std::size_t i, const double* power) {
    step_to(state.data(), power, level, i + 1, s);
    double* row = out + (i + 1) * words;
    for (std::size_t j = 0; j < words; ++j) row[j] = state[index[j]];
  });
}

std::size_t signature_lanes() noexcept { return kLanes; }

// Measured against one series at a time (AMD EPYC; (lanes) in
// bench/engine_bench.py for the variant a processor runs). Against the walk
// over whole vectors, the lanes win with AVX2 only at level 1 from 100
// points and at level 2 from 500, by up to 1.9x, and lose by 7 to 48% from
// level 3 on; with SSE2, whose walk has vectors of two doubles, they never
// win by more than 2% and lose by up to 1.8x at level 1. NEON, of the same
// width, is taken as SSE2 (not measured: only emulated here). With
// AVX-512 (not measured against this walk: no processor here has it), the
// lanes keep levels 1 to 3, where they won at every length against the
// walk before this one, which was modelled (llvm-mca) as fast as this one
// there: both take the few words one at a time. From level 4 on this walk
// has whole vectors of words, where with AVX2 the lanes lose.
bool lanes_suit(std::size_t points, unsigned level) noexcept {
#if defined(__AVX512F__)
  static_cast<void>(points);
  return level <= 3;
#elif defined(__AVX__)
  return (level == 1 && points >= 100) || (level == 2 && points >= 500);
#else
  static_cast<void>(points);
  static_cast<void>(level);
  return false;
#endif
}

void fill_signature_lanes(const std::vector<double>* const* series, std::size_t count,
                          unsigned level, double* const* results) {
  const std::size_t increments = series[0]->size() - 1;
  Buffer<Lanes> state(std::size_t{1} << level, broadcast(0.0));
  LanePowers powers(level);
  for (std::size_t first = 0; first < increments; first += kStepBlock) {
    const std::size_t block = std::min(kStepBlock, increments - first);
    const Lanes* power = powers.fill(series, count, first, block);
    if (!lanes_of_level(state.data(), power, level, first, block)) {
      for (std::size_t i = 0; i < block; ++i) {
        step_to(state.data(), power + i * level, level, first + i + 1);
      }
    }
  }
  for (WordCode code = 1; code < (WordCode{1} << level); ++code) {
    const Lanes& value = state[reverse_word(code)];
    for (std::size_t s = 0; s < count; ++s) results[s][code - 1] = value[s];
  }
}

namespace {

// Room for the steps whose states are recorded before the pools sweep
// them: 16 steps up to level 8, fewer above, so that a record holds at
// most 4096 vectors (256 KB with eight lanes).
constexpr std::size_t kPoolRecord = 16;

std::size_t recorded_steps(unsigned level) {
  return level <= 8 ? kPoolRecord : std::max<std::size_t>(1, kPoolRecord >> (level - 8));
}

// What fill_pooled_lanes keeps from one call to the next on one thread (one
// call per group of series): the state of every lane, the record of a block
// of its steps, the accumulators and each entry's thresholds.
struct PooledLanesScratch {
  Buffer<Lanes> state, record;
  Buffer<double> memory, thresholds;
  Buffer<std::uint32_t> order;
};

// Steps `state` over the `count` (<= room) increments whose powers are
// `power`, after `first` increments, and records vector j after step i at
// record[j * room + i]: a level known when compiling keeps the state in
// registers and unrolls the steps.
template <unsigned kLevel, class S>
void record_fixed_level(Lanes* state, const Lanes* power, std::size_t first, std::size_t count,
                        Lanes* record, std::size_t room, const S& s) {
  std::array<Lanes, (1u << kLevel)> local;
  std::copy_n(state, local.size(), local.begin());
  for (std::size_t i = 0; i < count; ++i) {
    fixed_step_to<kLevel>(local.data(), power + i * kLevel, first + i + 1, s);
    for (std::size_t j = 1; j < local.size(); ++j) record[j * room + i] = local[j];
  }
  std::copy_n(local.begin(), local.size(), state);
}

template <class S>
void record_steps(Lanes* state, const Lanes* power, unsigned level, std::size_t first,
                  std::size_t count, Lanes* record, std::size_t room, const S& s) {
  const bool fixed = with_fixed_level<6>(level, [&]<unsigned L>() {
    record_fixed_level<L>(state, power, first, count, record, room, s);
  });
  if (fixed) return;
  const std::size_t entries = std::size_t{1} << level;
  for (std::size_t i = 0; i < count; ++i) {
    step_to(state, power + i * level, level, first + i + 1, s);
    for (std::size_t j = 1; j < entries; ++j) record[j * room + i] = state[j];
  }
}

// Pools the recorded vectors 1 .. entries - 1 (record_steps) over `count`
// steps from t = first_t on, kSweepVectors at a time; entry j * kLanes + l
// of the accumulators is vector j's lane l.
template <bool kNaNFree>
void pool_recorded(const Lanes* record, std::size_t room, std::size_t entries, std::size_t count,
                   double first_t, const PoolAccumulators& acc) {
  PoolGroup group{};
  for (std::size_t j = 1; j < entries; j += kSweepVectors) {
    const unsigned size = static_cast<unsigned>(std::min<std::size_t>(kSweepVectors, entries - j));
    for (unsigned p = 0; p < size; ++p) {
      group.at[p] = (j + p) * kLanes;
      group.values[p] = reinterpret_cast<const double*>(record + (j + p) * room);
    }
    pool_group<kLanes, kNaNFree>(acc, group, size, count, first_t);
  }
}

// Steps and pools every lane over all its increments; kNaNFree as for
// pool_group. Returns whether no last value is NaN.
template <bool kNaNFree, class S>
bool pool_lanes(const std::vector<double>* const* series, std::size_t count, unsigned level,
                const PoolAccumulators& acc, PooledLanesScratch& scratch, const S& s) {
  const std::size_t increments = series[0]->size() - 1, entries = std::size_t{1} << level;
  const std::size_t room = recorded_steps(level);
  Lanes* state = scratch.state.data();
  std::fill_n(state, entries, broadcast(0.0));
  LanePowers powers(level);
  for (std::size_t first = 0; first < increments; first += kStepBlock) {
    const std::size_t block = std::min(kStepBlock, increments - first);
    const Lanes* power = powers.fill(series, count, first, block);
    for (std::size_t at = 0; at < block; at += room) {
      const std::size_t steps = std::min(room, block - at);
      record_steps(state, power + at * level, level, first + at, steps, scratch.record.data(), room, s);
      pool_recorded<kNaNFree>(scratch.record.data(), room, entries, steps,
                              static_cast<double>(first + at + 1), acc);
    }
  }
  const double* last = reinterpret_cast<const double*>(state);
  // A value, once NaN, stays NaN (NaN times or plus anything is NaN).
  // NOLINTNEXTLINE(misc-redundant-expression): v != v tests for NaN
  return std::none_of(last, last + entries * kLanes, [](double v) { return v != v; });
}

// The accumulators of every lane over memory of `scratch`, its thresholds
// laid out as they are: b_q of entry j * kLanes + l is the threshold of the
// word whose state index is j.
PoolAccumulators bind_lane_pools(const PoolNeeds& needs, unsigned level, const double* threshold,
                                 std::size_t thresholds, PooledLanesScratch& scratch) {
  const std::size_t words = (std::size_t{1} << level) - 1, entries = (words + 1) * kLanes;
  scratch.memory.resize(std::max(scratch.memory.size(), pool_memory(needs, entries, thresholds)));
  if (threshold != nullptr) {
    scratch.thresholds.assign(entries * thresholds, 0.0);
    for (WordCode code = 1; code <= words; ++code) {
      const std::size_t j = reverse_word(code) * kLanes;
      for (std::size_t q = 0; q < thresholds; ++q) {
        std::fill_n(scratch.thresholds.data() + q * entries + j, kLanes,
                    threshold[(code - 1) * thresholds + q]);
      }
    }
  }
  return bind_pools(needs, entries, scratch.memory.data(),
                    threshold != nullptr ? scratch.thresholds.data() : nullptr, 1.0, thresholds);
}

template <class S>
void pooled_lanes(const std::vector<double>* const* series, std::size_t count, unsigned level,
                  std::span<const std::uint8_t> pools, const double* threshold,
                  std::size_t thresholds, double* const* results, const S& s) {
  thread_local PooledLanesScratch scratch;
  const std::size_t words = (std::size_t{1} << level) - 1;
  scratch.state.resize(std::max(scratch.state.size(), words + 1));
  scratch.record.resize(std::max(scratch.record.size(), (words + 1) * recorded_steps(level)));
  const PoolNeeds needs = pool_needs(pools);
  PoolAccumulators acc = bind_lane_pools(needs, level, threshold, thresholds, scratch);
  if (!pool_lanes<true>(series, count, level, acc, scratch, s)) {
    acc = bind_lane_pools(needs, level, threshold, thresholds, scratch);
    pool_lanes<false>(series, count, level, acc, scratch, s);
  }
  acc.steps = static_cast<double>(series[0]->size() - 1);
  divide_pools(acc);
  scratch.order.resize(words);
  for (std::size_t lane = 0; lane < count; ++lane) {
    for (WordCode code = 1; code <= words; ++code) {
      scratch.order[code - 1] = static_cast<std::uint32_t>(reverse_word(code) * kLanes + lane);
    }
    write_pools(pools, acc, reinterpret_cast<const double*>(scratch.state.data()),
                scratch.order.data(), words, results[lane]);
  }
}

}  // namespace

// Measured at 2000 series of 200 points, pool=("end", "max", "ppv"), one
// thread (bench/pool_bench.py, (levels)), on an AMD EPYC Zen 5, in times
// the plain call's. With AVX-512 the lanes take 0.75 to 1.2 at levels 1 to
// 5, against 1.1 to 7.2 for one series at a time (the walk that pools in
// registers from level 4 on); they lose to that walk at levels 6 to 8 (1.6
// to 5.2 against 1.2 to 1.5), win at 9 (4.5 against 5.9) and lose to
// stepping one series' state from level 10 on. With AVX2 they take 1.1 and
// 1.3 at levels 1 and 2 (against 5.7 and 3.8), tie with the walk at 3,
// lose to it at 4 to 6 (1.7 to 2.4 against 1.4 to 1.6), win at 7 (2.9
// against 3.5) and lose to stepping one series from level 8 on. The
// baseline (not measured) is taken as AVX2: the lanes outside the walk's
// levels, up to level 7.
bool pooled_lanes_suit(unsigned level) noexcept {
#if defined(__AVX512F__)
  return level <= 5 || level == 9;
#else
  const LevelRange walk = pooled_walk_levels();
  return (level < walk.first || level > walk.last) && level <= 7;
#endif
}

void fill_pooled_lanes(const std::vector<double>* const* series, std::size_t count, unsigned level,
                       std::span<const std::uint8_t> pools, const double* threshold,
                       std::size_t thresholds, double decay, double* const* results) {
  if (decay == 0.0) return pooled_lanes(series, count, level, pools, threshold, thresholds, results, RealSemiring{});
  const Discounted<RealSemiring> s(decay);
  pooled_lanes(series, count, level, pools, threshold, thresholds, results, s);
}

void fill_cumulative(const std::vector<double>& x, unsigned level, double* out) {
  if (cumulative_of_level(x, level, out)) return;
  const std::size_t words = (std::size_t{1} << level) - 1;
  Buffer<double> state(words + 1, 0.0);
  Buffer<std::size_t> index(words);
  for (WordCode code = 1; code <= words; ++code) index[code - 1] = reverse_word(code);
  std::fill_n(out, words, 0.0);
  if (x.size() < 2) return;
  for_each_increment(x, level, [&](std::size_t i, const double* power) {
    step_to(state.data(), power, level, i + 1);
    double* row = out + (i + 1) * words;
    for (std::size_t j = 0; j < words; ++j) row[j] = state[index[j]];
  });
}

}  // namespace tevra::TEVRA_ISA
