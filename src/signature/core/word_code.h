// Word codes: a word (e1, ..., ek) of positive exponents is stored as one
// unsigned 64-bit integer. From the highest set bit down, each letter of
// exponent e contributes a 1 bit followed by e - 1 zero bits, so the bit
// length is the weight, the number of set bits is the number of letters, and
// the codes 1 .. 2^L - 1 are exactly the words of weight at most L.
#ifndef TEVRA_SIGNATURE_CORE_WORD_CODE_H_
#define TEVRA_SIGNATURE_CORE_WORD_CODE_H_

#include <bit>
#include <cstdint>
#include <vector>

namespace tevra {

using WordCode = std::uint64_t;

// The exponents of a word, first letter first; each is between 1 and 64.
using ExponentList = std::vector<std::uint32_t>;

// Weight of the word (sum of its exponents). Precondition: code != 0.
constexpr unsigned word_weight(WordCode code) { return static_cast<unsigned>(std::bit_width(code)); }

// Number of letters of the word. Precondition: code != 0.
constexpr unsigned letter_count(WordCode code) { return static_cast<unsigned>(std::popcount(code)); }

// Exponent of the word's last letter. Precondition: code != 0.
constexpr unsigned last_exponent(WordCode code) { return static_cast<unsigned>(std::countr_zero(code)) + 1; }

// Code of the word without its last letter; 0 (no word) for a one-letter
// word. Precondition: code != 0.
constexpr WordCode parent_code(WordCode code) {
  const unsigned shift = last_exponent(code);
  return shift >= 64 ? 0 : code >> shift;
}

// Code of the word extended by a last letter of `exponent`. Precondition:
// exponent >= 1 and word_weight(code) + exponent <= 64; code 0 stands for the
// empty word, whose extensions are the one-letter words.
constexpr WordCode child_code(WordCode code, unsigned exponent) {
  return ((code << 1) | 1) << (exponent - 1);
}

// Code of word `prefix` followed by word `suffix`: their bit strings joined.
// Precondition: the combined weight is at most 64.
constexpr WordCode concatenate(WordCode prefix, WordCode suffix) {
  return prefix == 0 ? suffix : (prefix << word_weight(suffix)) | suffix;
}

// The bits of `value` in reverse order (bit 0 becomes bit 63).
constexpr std::uint64_t reverse_bits(std::uint64_t value) {
  value = ((value >> 1) & 0x5555555555555555u) | ((value & 0x5555555555555555u) << 1);
  value = ((value >> 2) & 0x3333333333333333u) | ((value & 0x3333333333333333u) << 2);
  value = ((value >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((value & 0x0F0F0F0F0F0F0F0Fu) << 4);
  value = ((value >> 8) & 0x00FF00FF00FF00FFu) | ((value & 0x00FF00FF00FF00FFu) << 8);
  value = ((value >> 16) & 0x0000FFFF0000FFFFu) | ((value & 0x0000FFFF0000FFFFu) << 16);
  return (value >> 32) | (value << 32);
}

// Code of the word with the letters of `code` in reverse order; 0 for 0.
// Reversing the code's bits turns each letter 1 0^(e-1) into 0^(e-1) 1, in
// reverse letter order; moving the last 1 to the front restores the form.
constexpr WordCode reverse_word(WordCode code) {
  if (code == 0) return 0;
  const unsigned weight = word_weight(code);
  const WordCode mirrored = reverse_bits(code) >> (64 - weight);
  return (WordCode{1} << (weight - 1)) | (mirrored >> 1);
}

// The exponents of the word with this code, first letter first; empty for 0.
ExponentList decode_word(WordCode code);

// The one-letter words (1), (2), ..., (level): codes 1, 2, 4, ..., 2^(level-1).
// Precondition: level <= 64.
std::vector<WordCode> seed_codes(unsigned level);

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_CORE_WORD_CODE_H_
