// The letters of chosen words as the engine evaluates them: which powers
// of which channel each letter multiplies (or, in the tropical semirings,
// adds), and the value of every letter for one increment. Shared by the
// walk over one series at a time and the one over a series per lane.
#ifndef TEVRA_SIGNATURE_WORDS_WORD_LETTERS_H_
#define TEVRA_SIGNATURE_WORDS_WORD_LETTERS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "signature/core/letter_function.h"
#include "signature/powers/power_table.h"
#include "signature/words/word_trie.h"

namespace tevra {

// Increments whose letter values are made at a time.
inline constexpr std::size_t kLetterBlock = 256;

// Exponents up to this one come from a table of all the powers up to the
// largest of them (rows of kLetterBlock increments); larger ones are computed one
// by one, so that memory and time do not grow with an exponent.
inline constexpr std::uint32_t kTableExponents = 64;

// The exponents the letters give one channel: every power up to `table`
// from the powers table, the distinct larger ones, increasing, and the
// distinct magnitudes e of the negative ones -e, increasing.
struct ChannelExponents {
  std::uint32_t table = 0;
  std::vector<std::uint32_t> beyond;
  std::vector<std::uint32_t> negative;

  bool operator==(const ChannelExponents&) const = default;
};

// The powers of one channel's increments that its letters need.
struct ChannelPowers {
  std::vector<double> storage;
  PowerTable table;
};

// Each channel's powers up to the largest exponent of its table, with room
// for kLetterBlock increments. Throws std::bad_alloc.
std::vector<ChannelPowers> channel_powers(const std::vector<ChannelExponents>& exponents);

// The factors of each letter: letter l folds row[index[begin[l]]], ...,
// row[index[begin[l + 1] - 1]] from the left, where channel c's factors for
// the increment at hand are at row[offset[c] ..]: those of exponents 1 ..
// exponents[c].table, then those of exponents[c].beyond.
struct LetterFactors {
  std::vector<ChannelExponents> exponents;
  std::vector<std::uint32_t> offset;
  std::vector<std::uint32_t> begin;
  std::vector<std::uint32_t> index;
  std::size_t row_size = 0;
};

// The places of every letter's factors in the row of an increment.
// Throws std::bad_alloc.
LetterFactors letter_factors(const WordTrie& trie);

// The factors of increments first .. first + count - 1: S::factor of each
// channel's exponents, those of its table from the powers of its block
// where S uses powers, the larger ones without (see RealSemiring::factor),
// then S::negative_factor of the negative ones;
// factor k of increment first + i goes to out[i * row_stride + k * stride].
// Channel by channel, so that each channel's places are found once.
// Without kWithTable, only the factors of the larger and the negative
// exponents are written (the caller writes those of the tables).
template <class S, bool kWithTable = true>
void factor_block(const LetterFactors& factors, const std::vector<ChannelPowers>& powers,
                  const std::vector<std::vector<double>>& channels, std::size_t first,
                  std::size_t count, double* out, std::size_t stride, std::size_t row_stride) {
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const ChannelExponents& exponents = factors.exponents[c];
    const double* x = channels[c].data() + first;
    double* base = out + factors.offset[c] * stride;
    if constexpr (!kWithTable) {
      // Written by the caller.
    } else if constexpr (S::kUsesPowers) {
      // S::factor of a table exponent reads the increment's row of powers.
      if (exponents.table > 0) {
        const PowerTable& table = powers[c].table;
        const double* row = powers_of(table, first);
        for (std::size_t i = 0; i < count; ++i, row += table.level) {
          double* to = base + i * row_stride;
          for (unsigned e = 1; e <= exponents.table; ++e) to[(e - 1) * stride] = S::factor(row, 0.0, e);
        }
      }
    } else {
      for (std::size_t i = 0; i < count && exponents.table > 0; ++i) {
        double* to = base + i * row_stride;
        const double z = x[i + 1] - x[i];
        for (unsigned e = 1; e <= exponents.table; ++e) to[(e - 1) * stride] = S::factor(nullptr, z, e);
      }
    }
    const bool more = !exponents.beyond.empty() || !exponents.negative.empty();
    for (std::size_t i = 0; i < count && more; ++i) {
      double* to = base + (i * row_stride) + exponents.table * stride;
      const double z = x[i + 1] - x[i];
      for (const std::uint32_t e : exponents.beyond) *to = S::factor(nullptr, z, e), to += stride;
      for (const std::uint32_t e : exponents.negative) *to = S::negative_factor(z, e), to += stride;
    }
  }
}

// As factor_block, each channel's increment taken through functions[c]
// first and every factor made by S::factor without the powers table (one
// call of pow where S uses powers).
template <class S>
void function_block(const LetterFactors& factors, const std::vector<std::vector<double>>& channels,
                    const std::vector<LetterFunction>& functions, std::size_t first,
                    std::size_t count, double* out, std::size_t stride, std::size_t row_stride) {
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const ChannelExponents& exponents = factors.exponents[c];
    const double* x = channels[c].data() + first;
    for (std::size_t i = 0; i < count; ++i) {
      const double z = apply_letter_function(functions[c], x[i + 1] - x[i]);
      double* to = out + (i * row_stride) + factors.offset[c] * stride;
      for (unsigned e = 1; e <= exponents.table; ++e) *to = S::factor(nullptr, z, e), to += stride;
      for (const std::uint32_t e : exponents.beyond) *to = S::factor(nullptr, z, e), to += stride;
      for (const std::uint32_t e : exponents.negative) *to = S::negative_factor(z, e), to += stride;
    }
  }
}

// The factors of increment i into `row`, factor k at row[k] (factor_block
// of one increment).
template <class S>
void factor_row(const LetterFactors& factors, const std::vector<ChannelPowers>& powers,
                const std::vector<std::vector<double>>& channels, std::size_t i,
                std::vector<double>& row) {
  factor_block<S>(factors, powers, channels, i, 1, row.data(), 1, 0);
}

// The value of every letter: its factors folded from the left by
// S::extend (the first factor alone).
template <class S>
void letter_values(const LetterFactors& factors, const std::vector<double>& row,
                   std::vector<double>& values) {
  for (std::size_t l = 0; l < values.size(); ++l) {
    std::uint32_t k = factors.begin[l];
    double value = row[factors.index[k]];
    for (++k; k < factors.begin[l + 1]; ++k) value = S::extend(value, row[factors.index[k]]);
    values[l] = value;
  }
}

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_WORDS_WORD_LETTERS_H_
