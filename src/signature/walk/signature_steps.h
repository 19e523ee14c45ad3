// The signature after every increment of a series, and the signature
// advanced over new increments from a state kept between calls.
#ifndef TEVRA_SIGNATURE_WALK_SIGNATURE_STEPS_H_
#define TEVRA_SIGNATURE_WALK_SIGNATURE_STEPS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tevra {

// Writes, for every t = 0 .. x.size() - 1, the iterated sum of every word of
// weight 1 .. level over the first t increments of `x`, in code order, to
// out[t * (2^level - 1) + code - 1]. Row 0 is +0.0 everywhere, and a word of
// more than t letters is +0.0 in row t; every other entry is the recurrence
// of compute_iss, bit for bit, so the last row is compute_iss(x, level).
// Preconditions: level >= 1 and x is not empty. Throws std::bad_alloc.
void fill_cumulative(const std::vector<double>& x, unsigned level, double* out);

// The running sums of a state: entry reverse_word(code) holds the word with
// that code; entry 0 is never read. A state of `level` has 2^level entries.
//
// Advances `state`, the sums after `increments` increments of a series whose
// last point is x[0], over the increments of x[1], x[2], ...: each word's
// sum gets the recurrence's term for each new increment, in series order,
// with words of more letters than the increments so far left untouched.
// Precondition: level >= 1. Throws std::bad_alloc.
void advance_state(const std::vector<double>& x, unsigned level, std::size_t increments,
                   double* state);

// Writes the pools over time (signature/pools/time_pool.h) of every word of weight
// 1 .. level over `x`, pool-major in code order: out[p * (2^level - 1) +
// code - 1] is pool pools[p] of the word with that code, pooled from the
// rows that fill_cumulative writes, bit for bit, without writing them; the
// `thresholds` thresholds b_q of that word are threshold[(code - 1) *
// thresholds + q] (null when no pool needs one), and ppv and lspv take
// (2^level - 1) * thresholds columns, word-major (write_pools). Extra
// memory: O(2^level * thresholds). Preconditions: level >= 1, thresholds
// >= 1 and x is not empty. Fails (InternalFailure) for a code that names
// no pool. Throws std::bad_alloc.
void fill_pooled(const std::vector<double>& x, unsigned level, std::span<const std::uint8_t> pools,
                 const double* threshold, std::size_t thresholds, double* out);

// fill_cumulative with every word's previous value discounted before each
// increment's term is added: entry(w) = pow(z, e) * entry(parent) + d *
// entry(w), the one-letter word (k) pow(z, k) + d * entry(k), with d =
// exp(-decay) rounded once and each product rounded before the sum; words
// of more than t letters stay +0.0 in row t. These are the values of the
// chosen words' walk with the same decay (word_values.h), bit for bit.
// Preconditions: level >= 1, x is not empty and decay > 0 is finite.
// Throws std::bad_alloc.
void fill_cumulative_discounted(const std::vector<double>& x, unsigned level, double decay,
                                double* out);

// advance_state with the discount of fill_cumulative_discounted.
// Preconditions: level >= 1, decay > 0 finite. Throws std::bad_alloc.
void advance_state_discounted(const std::vector<double>& x, unsigned level, std::size_t increments,
                              double decay, double* state);

// Writes the last row of fill_cumulative_discounted (x.size() >= level) to
// result[0 .. 2^level - 2], without the rows before it. Throws
// std::bad_alloc.
void fill_signature_discounted(const std::vector<double>& x, unsigned level, double decay,
                               double* result);

// The number of series that fill_signature_lanes computes at once.
std::size_t signature_lanes();

// Writes the signature of each of the `count` series series[0 .. count - 1]
// (1 <= count <= signature_lanes(), all of the same length, at least
// `level` >= 1 points) to results[i], as fill_signature does: bit for bit
// the same values. Each series has a vector lane of its own, which makes
// this faster than one series at a time at low levels, where one series has
// too few words to fill the vectors (see lanes_suit). Throws std::bad_alloc.
void fill_signature_lanes(const std::vector<double>* const* series, std::size_t count,
                          unsigned level, double* const* results);

// Writes the pools of each of the `count` series series[0 .. count - 1]
// (1 <= count <= signature_lanes(), all of one length of at least 2
// points) to results[i], as fill_pooled does, bit for bit, with each word's
// earlier value discounted as fill_cumulative_discounted does when decay is
// not 0 (decay >= 0 finite): each series in a vector lane of its own, its
// whole state stepped and pooled increment by increment. Extra memory:
// O(2^level * thresholds * signature_lanes()). Throws std::bad_alloc.
void fill_pooled_lanes(const std::vector<double>* const* series, std::size_t count, unsigned level,
                       std::span<const std::uint8_t> pools, const double* threshold,
                       std::size_t thresholds, double decay, double* const* results);

// Whether fill_pooled_lanes beats fill_pooled one series at a time at
// `level`, as measured for the variant this processor runs.
bool pooled_lanes_suit(unsigned level);

// Whether fill_signature_lanes beats fill_signature for series of `points`
// points at `level`, as measured for the variant this processor runs.
bool lanes_suit(std::size_t points, unsigned level);

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_WALK_SIGNATURE_STEPS_H_
