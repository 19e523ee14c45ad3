// The iterated sums of chosen words over a series of several channels, in
// any semiring of semiring.h.
#ifndef TEVRA_SIGNATURE_WORDS_WORD_VALUES_H_
#define TEVRA_SIGNATURE_WORDS_WORD_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "signature/core/semiring.h"
#include "signature/core/sum_options.h"
#include "signature/words/word_trie.h"

namespace tevra {

// Writes to out[j] the value of word j of `trie` over the series whose
// channel c is channels[c] (trie.channels of them, all of one length n >=
// 1), with the increments z[c][i] = x[c][i+1] - x[c][i]:
// - real: v(a, i) is the product of pow(z[c][i], a[c]) over the channels
//   with a[c] > 0, in increasing c, folded from the left (the first factor
//   alone), and entry(w, t) = v(a, t-1) * entry(parent, t-1) + entry(w,
//   t-1) from +0.0, the product rounded before the addition; a one-letter
//   word adds v(a, t-1) alone. With one channel this is compute_iss's
//   recurrence, bit for bit.
// - max-plus: u(a, i) is the sum of a[c] * z[c][i] over the channels with
//   a[c] > 0, in increasing c, folded from the left, and entry(w, t) =
//   max(entry(w, t-1), u(a, t-1) + entry(parent, t-1)) from -inf (a
//   one-letter word takes u(a, t-1) alone); max(p, q) is NaN if either is,
//   else q if q > p, else p.
// - min-plus: the same with min (q if q < p) and +inf.
// A word of k letters keeps its initial value while t < k.
//
// With decay alpha > 0 (finite), every word's previous value, one-letter
// words included, is discounted before the fold, so that each index tuple
// i_1 < ... < i_k (increments counted from 1) is weighted by
// exp(-alpha * (t - i_1 + 1 - k)), one discount per step from i_1 to t that
// is not in the tuple:
// - real: entry(w, t) = v(a, t-1) * entry(parent, t-1) + d * entry(w, t-1)
//   with d = exp(-alpha) rounded once, each product rounded, then the sum;
//   a one-letter word has v(a, t-1) + d * entry(w, t-1);
// - max-plus: entry(w, t) = max(entry(w, t-1) - alpha, u(a, t-1) +
//   entry(parent, t-1)), the difference rounded first; min-plus alike
//   (min, entry(w, t-1) - alpha), which favours the older tuples;
// with the same start values, the same rule for words of more letters than
// increments (left at the start value, not discounted), and NaN and
// infinities through the same operations (-inf - alpha is -inf, +inf -
// alpha is +inf). decay == 0 is the plain recurrence above, bit for bit (a
// zero discount is never applied: +0.0 - 0.0 is -0.0 when rounding down).
//
// With options.functions, channel c's increments are taken through
// functions[c] (letter_function.h) first: v(a, i) multiplies pow(f_c(z[c][i]),
// a[c]) (one call of pow each), u(a, i) adds a[c] * f_c(z[c][i]).
//
// With options.gap_rates (decay 0), a node of depth j discounts its previous
// value by the constant of q_j = gap_rates[j-1] / scale (rounded once; scale
// gap_scale, or the series' increments when gap_scale is 0), as decay does
// with alpha = q_j, and depths past the rates (or of rate 0) fold plainly:
// each strict tuple is weighted by the product over its gaps j < k of
// exp(-q_j * (i_{j+1} - i_j - 1)) and by exp(-q_k * (t - i_k)) (real,
// Bayesian; max-plus and min-plus add the exponents), so that equal rates
// and scale 1 give decay's bits.
//
// With options.gap_cosines (real sums, decay 0), each tuple is weighted by
// the product of cos(w_j * g_j) over its gaps instead, w_j = gap_cosines[j-1]
// / scale (rounded once) and g_j the gap's steps as above: node n of depth j
// keeps re(n) and im(n), the parts of its sums with exp(i * w_j * g_j) for
// its last gap, from +0.0, and each increment makes, with c = cos(w_j) and
// s = sin(w_j) (the C library's, once each), term = v (one letter) or v *
// re(parent), re(n) = term + (c * re(n) - s * im(n)) and im(n) = s * re(n) +
// c * im(n), each product rounded, then the difference, then the sum, from
// the values before the increment; depths past the frequencies (or of
// frequency 0) take re(n) = term + re(n). A word's value is re of its node.
//
// With options.order == Order::kNonStrict the sums run over i_1 <= ... <= i_k: each node
// takes its parent's value after the increment, entry(parent, t), in place
// of entry(parent, t-1), the nodes updated shallowest first; every word is
// then reached from the first increment on. With decay, each tuple is
// weighted by exp(-alpha * (t - i_1)) (real, Bayesian), or -alpha * (t -
// i_1) is added (max-plus, min-plus).
// Precondition: decay is 0 or positive and finite. Throws std::bad_alloc.
void fill_word_values(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                      Semiring semiring, double decay, double* out,
                      const SumOptions& options = SumOptions{});

// As fill_word_values, but writes the values after every increment: block
// t of out (n blocks of trie.word_nodes.size() values) holds them after the
// first t increments, so block 0 holds the initial values.
// Throws std::bad_alloc.
void fill_word_values_cumulative(const WordTrie& trie,
                                 const std::vector<std::vector<double>>& channels,
                                 Semiring semiring, double decay, double* out,
                                 const SumOptions& options = SumOptions{});

// Writes the pools over time (signature/pools/time_pool.h) of each chosen word of
// `trie` over the series, pool-major: out[p * words + j] is pool pools[p]
// of word j, from its values after every increment as
// fill_word_values_cumulative gives them (with the same decay), with
// threshold[j * thresholds + q] its b_q, q < thresholds (null when no pool
// needs one); ppv and lspv take words * thresholds columns, word-major
// (write_pools). With options.normalisation, each value after t >= 1
// increments is normalised (normalisation.h) before it is pooled. Memory:
// O(words * thresholds) besides the trie's nodes.
// Fails (InternalFailure) for a code that names no pool. Throws
// std::bad_alloc.
void fill_word_values_pooled(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                             Semiring semiring, double decay, std::span<const std::uint8_t> pools,
                             const double* threshold, std::size_t thresholds, double* out,
                             const SumOptions& options = SumOptions{});

// The values of every prefix in a trie after the increments seen so far.
struct WordState {
  std::vector<double> nodes;
  std::size_t increments = 0;
};

// The state before any increment: every node at the semiring's initial
// value (with gap cosines, each node's two parts, re then im, at +0.0).
// Throws std::bad_alloc.
WordState make_word_state(const WordTrie& trie, Semiring semiring,
                          const SumOptions& options = SumOptions{});

// Advances `state` over the increments between consecutive points of
// `channels` (all of one length; none for fewer than two points), as if
// they followed the increments already seen, so that however a series is
// split the values are those of fill_word_values with the same decay.
// Throws std::bad_alloc.
void advance_word_state(const WordTrie& trie, const std::vector<std::vector<double>>& channels,
                        Semiring semiring, double decay, WordState& state,
                        const SumOptions& options = SumOptions{});

// Writes the value of each chosen word of `trie` in `state` to out[j].
void read_word_values(const WordTrie& trie, const WordState& state, double* out);

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_WORDS_WORD_VALUES_H_
