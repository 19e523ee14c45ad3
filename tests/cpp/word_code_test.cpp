/*
 * Checks the 64-bit integer coding of words, lists of positive exponents. In binary, each letter e
 * is a one followed by e - 1 zeros, first letter highest, so (2, 1) is 10 then 1, code 5.
 * Hand-written rows pin small codes and their parents; loops then compare the bit-level functions
 * with results rebuilt letter by letter through decode_word and child_code. Code 0 stands for the
 * empty word and is where encoding starts.
 */
#include "signature/core/word_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tevra {
namespace {

struct CodeRow {
  WordCode code;
  ExponentList word;
  WordCode parent;  // 0 for one-letter words
};

// The first fifteen codes with their words and parents.
const CodeRow kCodeTable[] = {
    {1, {1}, 0},          {2, {2}, 0},          {3, {1, 1}, 1},       {4, {3}, 0},
    {5, {2, 1}, 2},       {6, {1, 2}, 1},       {7, {1, 1, 1}, 3},    {8, {4}, 0},
    {9, {3, 1}, 4},       {10, {2, 2}, 2},      {11, {2, 1, 1}, 5},   {12, {1, 3}, 1},
    {13, {1, 2, 1}, 6},   {14, {1, 1, 2}, 3},   {15, {1, 1, 1, 1}, 7},
};

TEST(WordCode, TableOfFirstCodes) {
  for (const CodeRow& row : kCodeTable) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(decode_word(row.code), row.word);
    EXPECT_EQ(parent_code(row.code), row.parent);
  }
}

// Parentheses and braces differ here: ExponentList{64} is one letter 64, while ExponentList(64, 1)
// is sixty-four letters 1. Both words weigh 64 and fill the code exactly.
TEST(WordCode, DecodesTheWidestCodes) {
  EXPECT_EQ(decode_word(WordCode{1} << 63), ExponentList{64});
  EXPECT_EQ(decode_word(std::numeric_limits<WordCode>::max()), ExponentList(64, 1));
  EXPECT_EQ(parent_code(WordCode{1} << 63), 0u);
  EXPECT_EQ(parent_code(std::numeric_limits<WordCode>::max()),
            std::numeric_limits<WordCode>::max() >> 1);
}

// Appends letters left to right: (2, 1) goes 0, 2, 5.
WordCode encode(const ExponentList& word) {
  WordCode code = 0;
  for (std::uint32_t e : word) code = child_code(code, e);
  return code;
}

// Every code up to weight 16 and a spread of wide ones: the decoded word
// measures the code, encodes back to it, and its parent is its prefix.
TEST(WordCode, PropertiesHoldForEveryCode) {
  std::vector<WordCode> codes;
  for (WordCode h = 1; h < (WordCode{1} << 16); ++h) codes.push_back(h);
  // The multiplication wraps modulo 2^64. The first loop leaves 65535 codes, so this one adds
  // 4465.
  for (WordCode h = 0x9e3779b97f4a7c15u; codes.size() < 70000; h = h * 6364136223846793005u + 1) {
    // Setting one of the seven low bits keeps the code nonzero, so the word has a last letter for
    // back() to read.
    codes.push_back(h | 1u << (h % 7));
  }
  for (WordCode h : codes) {
    const ExponentList word = decode_word(h);
    std::uint32_t weight = 0;
    for (std::uint32_t e : word) weight += e;
    ASSERT_EQ(weight, word_weight(h)) << h;
    ASSERT_EQ(word.size(), letter_count(h)) << h;
    ASSERT_EQ(word.back(), last_exponent(h)) << h;
    ASSERT_EQ(encode(word), h) << h;
    // A one-letter word has an empty prefix and parent 0, so only longer words are compared.
    if (word.size() >= 2) {
      const ExponentList prefix(word.begin(), word.end() - 1);
      ASSERT_EQ(decode_word(parent_code(h)), prefix) << h;
    }
  }
}

TEST(WordCode, ChildrenAndConcatenation) {
  EXPECT_EQ(child_code(0, 3), 4u);    // (3)
  EXPECT_EQ(child_code(1, 1), 3u);    // (1, 1)
  EXPECT_EQ(child_code(2, 1), 5u);    // (2, 1)
  EXPECT_EQ(child_code(1, 3), 12u);   // (1, 3)
  EXPECT_EQ(concatenate(2, 3), 11u);  // (2) . (1, 1) = (2, 1, 1)
  EXPECT_EQ(concatenate(6, 1), 13u);  // (1, 2) . (1) = (1, 2, 1)
  EXPECT_EQ(concatenate(0, 9), 9u);
}

// reverse_word against the letters themselves, reversed and encoded again:
// every code of up to 16 bits, and wide ones with letters at both ends.
TEST(WordCode, ReverseWordReversesTheLetters) {
  // Reversing letters is not reversing bits: 5 is (2, 1), which becomes (1, 2), code 6.
  const auto literal_reverse = [](WordCode code) {
    ExponentList letters = decode_word(code);
    WordCode reversed = 0;
    for (auto e = letters.rbegin(); e != letters.rend(); ++e) reversed = child_code(reversed, *e);
    return reversed;
  };
  EXPECT_EQ(reverse_word(0), 0u);
  for (WordCode code = 1; code < (WordCode{1} << 16); ++code) {
    ASSERT_EQ(reverse_word(code), literal_reverse(code)) << code;
  }
  // 0x8000000000000003 is (62, 1, 1), so its reverse differs from it.
  for (const WordCode code : {~WordCode{0}, WordCode{1} << 63, (WordCode{1} << 63) | 1,
                              WordCode{0x8000000000000003u}, WordCode{0xa5a5a5a5a5a5a5a5u}}) {
    EXPECT_EQ(reverse_word(code), literal_reverse(code)) << code;
    EXPECT_EQ(reverse_word(reverse_word(code)), code) << code;
  }
}

TEST(WordCode, SeedCodes) {
  EXPECT_TRUE(seed_codes(0).empty());
  EXPECT_EQ(seed_codes(4), (std::vector<WordCode>{1, 2, 4, 8}));
  // The last seed is the single letter 64, the top bit of the code.
  EXPECT_EQ(seed_codes(64).back(), WordCode{1} << 63);
}

}  // namespace
}  // namespace tevra
