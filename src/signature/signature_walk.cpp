// The walk over the word tree that fills the signature. This file is
// compiled once per instruction set (TEVRA_ISA names the variant), and
// fill_signature picks the best variant the processor supports. Each
// variant walks the word tree in the shape that suits its registers: with
// 32 registers of eight doubles (AVX-512), subtrees of budget up to 7 held
// in registers whole (subtree_kernel.h); with registers of two or four
// doubles, the tree of whole vectors (vector_tree.h).
#include "signature/variant_functions.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "signature/power_table.h"
#include "signature/signature_table.h"
#include "signature/subtree_kernel.h"
#include "signature/variant_buffer.h"
#include "signature/word_code.h"

#if defined(__AVX512F__)
#define TEVRA_SUBTREE_WALK 1
#else
#include "signature/vector_tree_walk.h"
#endif

namespace tevra::TEVRA_ISA {
#ifdef TEVRA_SUBTREE_WALK
namespace {

// A word being expanded: its subtree root, how much weight its extensions
// may still add, and the first table row free for its children.
struct Expansion {
  SubtreeRoot root;
  unsigned budget;
  std::size_t first_row;
};

// The running sums of several subtrees carried down the series together,
// subtree i with budget B...[i]. Interleaving them keeps many independent
// additions in flight where one small subtree alone would wait on its own.
template <unsigned... B>
using SubtreeGroup = std::tuple<SubtreeState<B>...>;

// Advances every subtree of `group` over columns begin .. end - 1, whose
// increments' powers `powers` holds. All roots have the same letter count.
template <bool kEmptyRoot, bool kChecked, unsigned... B>
void advance_columns(SubtreeGroup<B...>& group, const SubtreeRoot* roots,
                     const PowerTable& powers, std::size_t begin, std::size_t end) {
  constexpr unsigned kDeepest = std::max({B...});
  const std::size_t letters = roots[0].letters;
  // A local copy that the compiler can keep in registers across the loop.
  SubtreeGroup<B...> local = group;
  for (std::size_t t = begin; t < end; ++t) {
    const unsigned reached = static_cast<unsigned>(std::min<std::size_t>(t - letters, kDeepest));
    const ColumnPowers column = column_powers(powers_of(powers, t - 1), kDeepest);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (advance_subtree<B, kEmptyRoot, kChecked>(std::get<I>(local), roots[I], column, t, reached),
       ...);
    }(std::index_sequence_for<decltype(B)...>{});
  }
  group = local;
}

// Advances every subtree of `group` over columns begin .. end - 1, whose
// increments' powers `powers` holds. All roots have the same letter count.
// Columns where some entries are not yet written are checked entry by entry
// if a power there is infinite or NaN, or when rounding toward -infinity:
// then an unwritten +0.0 plus a product -0.0 would become -0.0.
template <bool kEmptyRoot, unsigned... B>
void advance_group(SubtreeGroup<B...>& group, const SubtreeRoot* roots, const PowerTable& powers,
                   std::size_t begin, std::size_t end) {
  constexpr unsigned kDeepest = std::max({B...});
  const std::size_t ramp_end = std::clamp(roots[0].letters + kDeepest, begin, end);
  if ((!powers.all_finite || powers.rounding_down) && begin < ramp_end) {
    advance_columns<kEmptyRoot, true, B...>(group, roots, powers, begin, ramp_end);
    begin = ramp_end;
  }
  advance_columns<kEmptyRoot, false, B...>(group, roots, powers, begin, end);
}

template <unsigned... B>
void store_group(const SubtreeGroup<B...>& group, const SubtreeRoot* roots, double* result) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (store_subtree<B>(std::get<I>(group), roots[I], result), ...);
  }(std::index_sequence_for<decltype(B)...>{});
}

// Finishes the subtrees of roots[i] (budget B...[i]) over the whole series.
template <bool kEmptyRoot, unsigned... B>
void finish_subtrees(const SubtreeRoot* roots, const PowerTable& powers, std::size_t columns,
                     double* result) {
  SubtreeGroup<B...> group;
  advance_group<kEmptyRoot, B...>(group, roots, powers, roots[0].letters + 1, columns);
  store_group<B...>(group, roots, result);
}

// Increments per block when the powers are made block by block.
constexpr std::size_t kStreamBlock = 256;

// The whole signature when the level fits one kernel: nothing but the
// kernel's state is carried from column to column, so the powers are made
// for one block of increments at a time and never stored for the series.
template <unsigned B>
void stream_signature(const std::vector<double>& x, double* result) {
  const SubtreeRoot empty_word{0, 0, nullptr};
  SubtreeGroup<B> group;
  double storage[kStreamBlock * B + kPowerPadding];
  PowerTable block;
  block.level = B;
  const std::size_t increments = x.size() - 1;
  for (std::size_t first = 0; first < increments; first += kStreamBlock) {
    fill_powers(x, first, std::min(kStreamBlock, increments - first), storage, block);
    std::fill_n(storage + block.count * B, kPowerPadding, 0.0);  // read, never used
    advance_group<true, B>(group, &empty_word, block, first + 1, first + 1 + block.count);
  }
  store_group<B>(group, &empty_word, result);
}

void stream_small_signature(const std::vector<double>& x, unsigned level, double* result) {
  switch (level) {
    case 1: return stream_signature<1>(x, result);
    case 2: return stream_signature<2>(x, result);
    case 3: return stream_signature<3>(x, result);
    case 4: return stream_signature<4>(x, result);
    case 5: return stream_signature<5>(x, result);
    case 6: return stream_signature<6>(x, result);
    case 7: return stream_signature<7>(x, result);
    default: return;
  }
}
static_assert(kMaxKernelBudget == 7, "the kernel lists cover budgets 1 to 7");

// Fills the rows of the children with last exponents first .. first + W - 1
// as W interleaved running sums. Row j of `rows` belongs to exponent first + j.
template <unsigned W, bool kEmptyRoot>
void fill_children(const SubtreeRoot& root, const PowerTable& powers, unsigned first,
                   std::size_t columns, double* rows) {
  double sum[W] = {};
  for (std::size_t t = root.letters + 1; t < columns; ++t) {
    const double* power = powers_of(powers, t - 1) + (first - 1);
    const double above = kEmptyRoot ? 1.0 : root.row[t - 1];
#pragma GCC unroll 8
    for (unsigned j = 0; j < W; ++j) {
      sum[j] = kEmptyRoot ? power[j] + sum[j] : power[j] * above + sum[j];
      rows[j * columns + t] = sum[j];
    }
  }
}

template <bool kEmptyRoot>
void fill_children_chunk(const SubtreeRoot& root, const PowerTable& powers, unsigned first,
                         unsigned count, std::size_t columns, double* rows) {
  switch (count) {
    case 1: return fill_children<1, kEmptyRoot>(root, powers, first, columns, rows);
    case 2: return fill_children<2, kEmptyRoot>(root, powers, first, columns, rows);
    case 3: return fill_children<3, kEmptyRoot>(root, powers, first, columns, rows);
    case 4: return fill_children<4, kEmptyRoot>(root, powers, first, columns, rows);
    case 5: return fill_children<5, kEmptyRoot>(root, powers, first, columns, rows);
    case 6: return fill_children<6, kEmptyRoot>(root, powers, first, columns, rows);
    case 7: return fill_children<7, kEmptyRoot>(root, powers, first, columns, rows);
    default: return fill_children<8, kEmptyRoot>(root, powers, first, columns, rows);
  }
}

// Depth-first over the word tree, for a word whose budget exceeds the
// kernels'. Its children are filled together into rows first_row ..
// first_row + budget - 1. Those with budget 1 .. kMaxKernelBudget finish in
// one group of kernels; the rest are expanded from the last exponent down:
// child e's own children reuse the rows of children e + 1 and up, which are
// finished by then, so `level` rows suffice for any level.
template <bool kEmptyRoot>
void expand(const Expansion& word, const PowerTable& powers, SignatureTable& table,
            double* result) {
  const std::size_t columns = table.columns;
  double* rows = table.elements.data() + word.first_row * columns;
  for (unsigned first = 1; first <= word.budget; first += 8) {
    const unsigned count = std::min(8u, word.budget - first + 1);
    fill_children_chunk<kEmptyRoot>(word.root, powers, first, count, columns,
                                    rows + (first - 1) * columns);
  }
  const std::size_t letters = word.root.letters + 1;
  SubtreeRoot children[kMaxKernelBudget + 1] = {};
  for (unsigned e = 1; e <= word.budget; ++e) {
    const double* row = rows + (e - 1) * columns;
    const WordCode code = child_code(word.root.code, e);
    // A child with as many letters as points has no written entry: +0.0.
    result[code - 1] = letters < columns ? row[columns - 1] : 0.0;
    if (word.budget - e <= kMaxKernelBudget) children[word.budget - e] = {code, letters, row};
  }
  // In two passes over the series: with eight lanes, the running sums of
  // each pass (16 and 17 vectors) fit in the 32 vector registers.
  finish_subtrees<false, 7>(children + 7, powers, columns, result);
  finish_subtrees<false, 1, 2, 3, 4, 5, 6>(children + 1, powers, columns, result);
  for (unsigned e = word.budget - kMaxKernelBudget - 1; e >= 1; --e) {
    const Expansion child{{child_code(word.root.code, e), letters, rows + (e - 1) * columns},
                          word.budget - e, word.first_row + e};
    expand<false>(child, powers, table, result);
  }
}

}  // namespace
#endif  // TEVRA_SUBTREE_WALK

void fill_signature(const std::vector<double>& x, unsigned level, double* result,
                    WalkScratch& scratch) {
#ifndef TEVRA_SUBTREE_WALK
  vector_tree::fill_signature(x, level, result, scratch);
#else
  if (level <= kMaxKernelBudget) return stream_small_signature(x, level, result);
  const std::size_t increments = x.size() - 1;
  // Every power is written before it is read; the padding is read, never
  // used.
  resize_shared(scratch.powers, increments * level + kPowerPadding);
  std::fill_n(scratch.powers.end() - kPowerPadding, kPowerPadding, 0.0);
  PowerTable powers;
  powers.level = level;
  fill_powers(x, 0, increments, scratch.powers.data(), powers);
  // Entries of the table are written before they are read.
  SignatureTable& table = scratch.table;
  resize_shared(table.elements, std::size_t{level} * x.size());
  table.row_count = level;
  table.columns = x.size();
  const Expansion empty_word{{0, 0, nullptr}, level, 0};
  expand<true>(empty_word, powers, table, result);
#endif
}

}  // namespace tevra::TEVRA_ISA
