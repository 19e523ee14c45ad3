// The working set of rows that fills the iterated sums of every word.
#ifndef TEVRA_SIGNATURE_SIGNATURE_TABLE_H_
#define TEVRA_SIGNATURE_SIGNATURE_TABLE_H_

#include <cstddef>
#include <vector>

#include "signature/power_table.h"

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

// Writes the iterated sum of every word of weight 1 .. level over the series
// whose increments' powers are `powers` into result[code - 1], evaluating the
// recurrence entry(w, t) = pow(z[t-1], e) * entry(parent, t-1) + entry(w, t-1)
// in its exact order of operations. Preconditions: powers.level == level >= 1,
// table made for (level, columns), level <= columns, and `result` holds
// 2^level - 1 doubles.
// The walk runs in the widest instruction-set variant the processor has.
void fill_signature(const PowerTable& powers, SignatureTable& table, double* result);

// Name of the variant fill_signature uses in this process.
const char* signature_variant_name();

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_SIGNATURE_TABLE_H_
