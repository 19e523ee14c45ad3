#include "signature/signature_table.h"

#include <algorithm>

#include "signature/subtree_kernel.h"
#include "signature/word_code.h"

namespace tevra {
namespace {

// A word being expanded: its subtree root, how much weight its extensions
// may still add, and the first table row free for its children.
struct Expansion {
  SubtreeRoot root;
  unsigned budget;
  std::size_t first_row;
};

template <bool kEmptyRoot>
void finish_small_subtree(const Expansion& word, const PowerTable& powers,
                          std::size_t columns, double* result) {
  switch (word.budget) {
    case 1: return finish_subtree<1, kEmptyRoot>(word.root, powers, columns, result);
    case 2: return finish_subtree<2, kEmptyRoot>(word.root, powers, columns, result);
    case 3: return finish_subtree<3, kEmptyRoot>(word.root, powers, columns, result);
    case 4: return finish_subtree<4, kEmptyRoot>(word.root, powers, columns, result);
    default: return;
  }
}
static_assert(kMaxKernelBudget == 4, "finish_small_subtree covers budgets 1 to 4");

// Fills the rows of the children with last exponents first .. first + W - 1
// as W interleaved running sums, which keeps W independent additions in
// flight. Row j of `rows` belongs to exponent first + j.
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

// Depth-first over the word tree. The children of a word are filled together
// into rows first_row .. first_row + budget - 1, then expanded from the last
// exponent down: child e's own children reuse the rows of children e + 1 and
// up, which are finished by then, so `level` rows suffice for any level.
template <bool kEmptyRoot>
void expand(const Expansion& word, const PowerTable& powers, SignatureTable& table,
            double* result) {
  const std::size_t columns = table.columns;
  if (word.budget <= kMaxKernelBudget) {
    return finish_small_subtree<kEmptyRoot>(word, powers, columns, result);
  }
  double* rows = table.elements.data() + word.first_row * columns;
  for (unsigned first = 1; first <= word.budget; first += 8) {
    const unsigned count = std::min(8u, word.budget - first + 1);
    fill_children_chunk<kEmptyRoot>(word.root, powers, first, count, columns,
                                    rows + (first - 1) * columns);
  }
  const std::size_t letters = word.root.letters + 1;
  for (unsigned e = word.budget; e >= 1; --e) {
    const double* row = rows + (e - 1) * columns;
    const WordCode code = child_code(word.root.code, e);
    // A child whose row was never written (as many letters as points) is +0.0.
    result[code - 1] = letters < columns ? row[columns - 1] : 0.0;
    const Expansion child{{code, letters, row}, word.budget - e, word.first_row + e};
    expand<false>(child, powers, table, result);
  }
}

}  // namespace

SignatureTable make_signature_table(std::size_t level, std::size_t columns) {
  return SignatureTable{std::vector<double>(level * columns), level, columns};
}

void fill_signature(const PowerTable& powers, SignatureTable& table, double* result) {
  const Expansion empty_word{{0, 0, nullptr}, static_cast<unsigned>(powers.level), 0};
  expand<true>(empty_word, powers, table, result);
}

}  // namespace tevra
