// The walk over the word tree that fills the signature. This file is
// compiled once per instruction set (TEVRA_ISA names the variant), and
// fill_signature picks the best variant the processor supports.
#include "signature/signature_walk.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "signature/subtree_kernel.h"
#include "signature/word_code.h"

namespace tevra::TEVRA_ISA {
namespace {

// A word being expanded: its subtree root, how much weight its extensions
// may still add, and the first table row free for its children.
struct Expansion {
  SubtreeRoot root;
  unsigned budget;
  std::size_t first_row;
};

// Carries the subtrees of several roots with the same number of letters down
// the series in one pass, roots[i] with budget B...[i]. Interleaving them
// keeps many independent additions in flight where one small subtree alone
// would wait on its own additions.
template <bool kEmptyRoot, unsigned... B>
void finish_subtrees(const SubtreeRoot* roots, const PowerTable& powers, std::size_t columns,
                     double* result) {
  constexpr unsigned kDeepest = std::max({B...});
  std::tuple<SubtreeState<B>...> states;
  const std::size_t letters = roots[0].letters;
  for (std::size_t t = letters + 1; t < columns; ++t) {
    const unsigned reached = static_cast<unsigned>(std::min<std::size_t>(t - letters, kDeepest));
    const bool checked = !powers.all_finite && reached < kDeepest;
    const ColumnPowers column = column_powers(powers_of(powers, t - 1), kDeepest);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (advance_subtree<B, kEmptyRoot>(std::get<I>(states), roots[I], column, t, checked, reached),
       ...);
    }(std::index_sequence_for<decltype(B)...>{});
  }
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (store_subtree<B>(std::get<I>(states), roots[I], result), ...);
  }(std::index_sequence_for<decltype(B)...>{});
}

// All subtrees of the word when its whole budget fits one kernel.
template <bool kEmptyRoot>
void finish_whole_subtree(const Expansion& word, const PowerTable& powers, std::size_t columns,
                          double* result) {
  const SubtreeRoot* root = &word.root;
  switch (word.budget) {
    case 1: return finish_subtrees<kEmptyRoot, 1>(root, powers, columns, result);
    case 2: return finish_subtrees<kEmptyRoot, 2>(root, powers, columns, result);
    case 3: return finish_subtrees<kEmptyRoot, 3>(root, powers, columns, result);
    case 4: return finish_subtrees<kEmptyRoot, 4>(root, powers, columns, result);
    case 5: return finish_subtrees<kEmptyRoot, 5>(root, powers, columns, result);
    case 6: return finish_subtrees<kEmptyRoot, 6>(root, powers, columns, result);
    case 7: return finish_subtrees<kEmptyRoot, 7>(root, powers, columns, result);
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
  finish_subtrees<false, 1, 2, 3, 4, 5, 6, 7>(children + 1, powers, columns, result);
  for (unsigned e = word.budget - kMaxKernelBudget - 1; e >= 1; --e) {
    const Expansion child{{child_code(word.root.code, e), letters, rows + (e - 1) * columns},
                          word.budget - e, word.first_row + e};
    expand<false>(child, powers, table, result);
  }
}

}  // namespace

void fill_signature(const PowerTable& powers, SignatureTable& table, double* result) {
  const Expansion empty_word{{0, 0, nullptr}, static_cast<unsigned>(powers.level), 0};
  if (empty_word.budget <= kMaxKernelBudget) {
    return finish_whole_subtree<true>(empty_word, powers, table.columns, result);
  }
  expand<true>(empty_word, powers, table, result);
}

}  // namespace tevra::TEVRA_ISA
