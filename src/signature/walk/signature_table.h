// The working set of rows from which the iterated sums of words are built.
#ifndef TEVRA_SIGNATURE_WALK_SIGNATURE_TABLE_H_
#define TEVRA_SIGNATURE_WALK_SIGNATURE_TABLE_H_

#include <cstddef>
#include <vector>

namespace tevra {

// `row_count` rows of `columns` doubles, row-major. Row j holds the running
// sums of one word down the series: entry t is the word's iterated sum over
// the first t increments. Entries left of a row's first written column are
// never read and hold no meaningful value.
struct SignatureTable {
  std::vector<double> elements;
  std::size_t row_count = 0;
  std::size_t columns = 0;
};

// A table of `level` rows of `columns` entries: enough for a depth-first
// walk of the words of weight up to `level`. Throws std::bad_alloc.
SignatureTable make_signature_table(std::size_t level, std::size_t columns);

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_WALK_SIGNATURE_TABLE_H_
