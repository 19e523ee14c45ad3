#include "signature/core/word_code.h"

#include <algorithm>

namespace tevra {

ExponentList decode_word(WordCode code) {
  ExponentList exponents;
  if (code == 0) return exponents;
  const unsigned width = word_weight(code);
  // Walk up from bit 0: each set bit below the top closes the letter that
  // ends there, so the list comes out last letter first.
  std::uint32_t run = 1;
  for (unsigned bit = 0; bit + 1 < width; ++bit) {
    if ((code >> bit) & 1) {
      exponents.push_back(run);
      run = 0;
    }
    ++run;
  }
  exponents.push_back(run);
  std::reverse(exponents.begin(), exponents.end());
  return exponents;
}

std::vector<WordCode> seed_codes(unsigned level) {
  std::vector<WordCode> seeds;
  seeds.reserve(level);
  for (unsigned exponent = 1; exponent <= level; ++exponent) {
    seeds.push_back(WordCode{1} << (exponent - 1));
  }
  return seeds;
}

}  // namespace tevra
