// Chosen words over several channels and semirings against the definitions
// written out literally, one word at a time with pow.
#include "signature/words/word_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "support/random_series.h"
#include "signature/walk/compute_iss.h"
#include "signature/pools/time_pool.h"
#include "signature/core/word_code.h"
#include "signature/variants/variants.h"
#include "signature/words/word_lanes.h"
#include "signature/words/word_trie.h"
#include "runtime/failure.h"

namespace tevra {
namespace {

using testing::expect_same_bits;
using testing::random_series;
using Letter = std::vector<std::uint32_t>;

// The options of sums in `order`, normalised by `normalisation`.
SumOptions options_of(Order order, Normalisation normalisation = Normalisation::kNone) {
  // Everything not set here keeps the defaults of SumOptions. The tests that need letter
  // functions, gap rates or gap cosines append them to the returned value afterwards.
  SumOptions options;
  options.order = order;
  options.normalisation = normalisation;
  return options;
}

// Every semiring, as the tests loop over them.
constexpr Semiring kSemirings[] = {Semiring::kReal, Semiring::kMaxPlus, Semiring::kMinPlus,
                                   Semiring::kBayesian};

// Whether the letters' values are multiplied (else added).
bool multiplies(Semiring semiring) {
  // This choice decides what an exponent means throughout the file. Where letters multiply,
  // exponent 3 of an increment z is pow(z, 3); where they add, it is 3 * z.
  return semiring == Semiring::kReal || semiring == Semiring::kBayesian;
}

// Joins an earlier entry p with a new term q by maximum or minimum. A tie returns p, so the entry
// already held wins, which shows in the bits when one zero is +0.0 and the other -0.0. kReal has
// no branch here because real sums add their terms; callers come here only with the other three
// semirings.
double pick(Semiring semiring, double p, double q) {
  // Comparisons with NaN are false, so without this line a NaN in q would be dropped and p
  // returned. The sum hands the NaN on whichever side it is.
  if (std::isnan(p) || std::isnan(q)) return p + q;
  if (semiring == Semiring::kMaxPlus || semiring == Semiring::kBayesian) return q > p ? q : p;
  return q < p ? q : p;
}

// The letter functions as defined: |z|, max(z, 0) and max(-z, 0) with +0.0
// for zeros, the sign with +0.0 for zeros; NaN kept.
double literal_function(LetterFunction f, double z) {
  // This has to come first: NaN fails each comparison below, so kPositive, kNegative and kSign
  // would turn it into 0.0.
  if (z != z) return z;
  if (f == LetterFunction::kAbs) return std::fabs(z);
  if (f == LetterFunction::kPositive) return z > 0.0 ? z : 0.0;
  // The zero is written out because -z of +0.0 would be -0.0. So z = -2 gives 2, while z = 0, -0.0
  // or 5 gives +0.0.
  if (f == LetterFunction::kNegative) return z < 0.0 ? -z : 0.0;
  if (f == LetterFunction::kSign) return z > 0.0 ? 1.0 : z < 0.0 ? -1.0 : 0.0;
  return z;
}

// The value of `word` over `x` (x[c][i]), entry by entry as defined, with
// every previous entry discounted by alpha when alpha > 0.
// With Order::kNonStrict, over i_1 <= ... <= i_k: each entry takes its
// prefix's entry of the same column, and every entry is written from t = 1.
// With `functions`, channel c's increments go through the definition of
// functions[c] first. With `depth_alpha`, the entries of depth k are
// discounted by depth_alpha[k - 1] in place of alpha (0 past its end).
double literal_value(const std::vector<Letter>& word, const std::vector<std::vector<double>>& x,
                     Semiring semiring, double alpha = 0.0, Order order = Order::kStrict,
                     const std::vector<LetterFunction>& functions = {},
                     const std::vector<double>& depth_alpha = {}) {
  // The channels must have equal length with at least one point, and the word at least one letter,
  // since the result is read from above[n - 1]. A series of n points has n - 1 increments, and
  // column t stands for the first t of them.
  const std::size_t n = x[0].size();
  // The value of a word that no increments have reached yet. For the real semiring it is the empty
  // sum, and for max-plus and min-plus the infinity that loses to finite terms. The Bayesian start
  // of 0 acts as a floor: a first term of -2 leaves the entry at 0.
  const double start = multiplies(semiring)             ? 0.0
                       : semiring == Semiring::kMaxPlus ? -std::numeric_limits<double>::infinity()
                                                        : std::numeric_limits<double>::infinity();
  // The value of one letter at the increment from point i to point i + 1. With increments 3 and 5
  // on two channels, the letter (2, 1) gives 3 * 3 * 5 = 45 in the real semiring and 2 * 3 + 5 =
  // 11 in max-plus.
  auto letter_value = [&](const Letter& a, std::size_t i) {
    // The first factor is taken as it stands instead of being joined to a neutral value. Adding
    // -0.0 to an initial 0.0 would give +0.0 in the nearest rounding mode and so change the sign
    // bit.
    bool first = true;
    double value = 0.0;
    for (std::size_t c = 0; c < a.size(); ++c) {
      if (a[c] == 0) continue;
      const double increment = x[c][i + 1] - x[c][i];
      const double z = functions.empty() ? increment : literal_function(functions[c], increment);
      // An exponent comes from a 32-bit unsigned integer, which a double holds exactly, so the
      // conversion does not round in any mode.
      const double factor = multiplies(semiring) ? std::pow(z, static_cast<double>(a[c]))
                                                 : static_cast<double>(a[c]) * z;
      value = first ? factor : (multiplies(semiring) ? value * factor : value + factor);
      first = false;
    }
    return value;
  };
  std::vector<double> above;  // the prefix's entries, column by column
  const bool strict = order == Order::kStrict;
  for (std::size_t k = 1; k <= word.size(); ++k) {
    // When depth_alpha is given, alpha is ignored altogether. With depth_alpha of {0.25, 0.5}, a
    // word of three letters is discounted by 0.25 at depth 1, by 0.5 at depth 2 and not at all at
    // depth 3.
    const double a = depth_alpha.empty() ? alpha : k <= depth_alpha.size() ? depth_alpha[k - 1] : 0.0;
    const double d = std::exp(-a);
    std::vector<double> entry(n, start);
    // In strict order k letters need k different increments, so columns below k must stay at the
    // start value. Running the recurrence there would not be neutral: rounding downward, a term of
    // -0.0 added to a start of 0.0 gives -0.0.
    for (std::size_t t = strict ? k : 1; t < n; ++t) {
      const double v = letter_value(word[k - 1], t - 1);
      // This is where the two orders part. Take one channel with points 0, 1, 3, hence increments
      // 1 and 2, and the word that uses exponent 1 twice. Strict order reads the prefix one column
      // back and gives 2 * 1 = 2. Non-strict order reads the same column and gives 1 * 1, then 2 *
      // 3 + 1 = 7.
      const double* above_t = k == 1 ? nullptr : above.data() + (strict ? t - 1 : t);
      // The discounted branches are entered only for a > 0, so a zero decay runs the plain
      // recurrence below with no extra multiplication. With d = 0.5 and one-letter terms 1 and
      // then 2, the real entries are 1 and 2 + 0.5 = 2.5.
      if (a > 0.0 && semiring == Semiring::kReal) {
        const double previous = d * entry[t - 1];
        entry[t] = k == 1 ? v + previous : v * *above_t + previous;
      } else if (a > 0.0 && semiring == Semiring::kBayesian) {
        entry[t] = pick(semiring, d * entry[t - 1], k == 1 ? v : v * *above_t);
      } else if (a > 0.0) {
        // Where letters add, the discount is subtracted instead of multiplied, in min-plus as well
        // as max-plus: an entry of 4 with a = 1 enters the comparison as 3. An infinite start
        // value stays the same under the subtraction.
        entry[t] = pick(semiring, entry[t - 1] - a, k == 1 ? v : v + *above_t);
      } else if (semiring == Semiring::kReal) {
        entry[t] = k == 1 ? v + entry[t - 1] : v * *above_t + entry[t - 1];
      } else if (semiring == Semiring::kBayesian) {
        entry[t] = pick(semiring, entry[t - 1], k == 1 ? v : v * *above_t);
      } else {
        entry[t] = pick(semiring, entry[t - 1], k == 1 ? v : v + *above_t);
      }
    }
    // The finished row of depth k becomes the prefix row of depth k + 1. It can be replaced only
    // after the whole row is done, because each column of this depth reads the old one.
    above = entry;
  }
  return above[n - 1];
}

// Random words over d channels sharing some prefixes, and the trie of them.
struct Chosen {
  // words[w] spells out the w-th word handed to make_word_trie, so the w-th value computed from
  // the trie belongs to it. The same word may occur more than once.
  std::vector<std::vector<Letter>> words;
  WordTrie trie;
};

// With `large`, exponents also on both sides of the largest that the powers
// table holds, and up to the largest there is.
Chosen random_words(std::mt19937_64& rng, std::size_t d, bool large = false) {
  // The last entry is the greatest value of a 32-bit unsigned exponent. The even and odd
  // neighbours in the list also exercise both signs that a power of a negative increment can take.
  constexpr std::uint32_t kLarge[] = {1, 2, 63, 64, 65, 66, 200, 4'000'000, 4'294'967'295};
  // The words are spelled from a stock of four letters only, so letters recur within a word and
  // between words. Two of the four may happen to be equal, which the signed exponent test has to
  // allow for.
  std::vector<Letter> letters;
  for (int l = 0; l < 4; ++l) {
    Letter a(d, 0);
    // The letter is drawn again while it is all zeros, because make_word_trie throws
    // InternalFailure for a letter without a nonzero exponent.
    while (std::all_of(a.begin(), a.end(), [](std::uint32_t e) { return e == 0; })) {
      for (auto& e : a) {
        const std::uint32_t some = large ? kLarge[rng() % std::size(kLarge)] : rng() % 3;
        e = rng() % 3 == 0 ? some : 0;
      }
    }
    letters.push_back(a);
  }
  Chosen chosen;
  std::vector<std::vector<std::uint32_t>> indices;
  for (int w = 0; w < 12; ++w) {
    // The first word starts empty, and each later one has an even chance of starting as a copy of
    // an earlier word, which is what gives the trie shared prefixes. Each step adds at most three
    // letters, so twelve words chained one on another reach at most 36 letters.
    std::vector<std::uint32_t> word = w > 0 && rng() % 2 ? indices[rng() % indices.size()]
                                                         : std::vector<std::uint32_t>{};
    // At least one letter is added even to a fresh word, since make_word_trie refuses an empty
    // one.
    const std::size_t extra = 1 + rng() % 3;
    for (std::size_t k = 0; k < extra; ++k) word.push_back(static_cast<std::uint32_t>(rng() % 4));
    indices.push_back(word);
  }
  // The letters are laid end to end as rows of d exponents: letter l has its exponent for channel
  // c at flat[l * d + c].
  std::vector<std::uint32_t> flat;
  for (const Letter& a : letters) flat.insert(flat.end(), a.begin(), a.end());
  for (const auto& word : indices) {
    std::vector<Letter> spelled;
    for (const std::uint32_t l : word) spelled.push_back(letters[l]);
    chosen.words.push_back(spelled);
  }
  chosen.trie = make_word_trie(d, flat, indices);
  return chosen;
}

// The base case of the file: one series, strict order and no decay. The tests of the lanes, which
// run several series at once, lean on the same literal_value or on the one-series functions held
// to it here.
TEST(WordValues, MatchTheDefinitionsInEverySemiring) {
  std::mt19937_64 rng(1812);
  for (int round = 0; round < 120; ++round) {
    const std::size_t d = 1 + rng() % 4;
    // Most rounds are short on purpose. With one point there is no increment, and a word with more
    // letters than the series has increments must keep its start value. One round in ten draws up
    // to 400 points for the long runs.
    const std::size_t n = 1 + rng() % (round % 10 == 0 ? 400 : 12);
    std::vector<std::vector<double>> x;
    for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
    // Large exponents come on rounds 1, 4, 7 and so on, a period of three against the period of
    // two of the series' flag, so both kinds of series meet them.
    const Chosen chosen = random_words(rng, d, round % 3 == 1);
    for (const Semiring semiring : kSemirings) {
      std::vector<double> values(chosen.words.size());
      fill_word_values(chosen.trie, x, semiring, 0.0, values.data());
      std::vector<double> expected;
      for (const auto& word : chosen.words) expected.push_back(literal_value(word, x, semiring));
      SCOPED_TRACE(::testing::Message() << "round " << round << ", d " << d << ", n " << n
                                        << ", semiring " << static_cast<int>(semiring));
      expect_same_bits(values, expected);
    }
  }
}

// The same in the directed rounding modes, one series and a series per
// lane: a word not written yet must stay at the semiring's start.
TEST(WordValues, EveryRoundingModeGivesTheDefinitions) {
  // The rounding mode is state of the whole thread and both sides are computed under it. The pow,
  // products and sums of literal_value have to round the same way as the code under test, or the
  // last bits would differ.
  std::mt19937_64 rng(1913);
  const int saved = std::fegetround();
  for (const int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (int round = 0; round < 40; ++round) {
      const std::size_t d = 1 + rng() % 3;
      const std::size_t n = 1 + rng() % (round % 10 == 0 ? 300 : 12);
      std::vector<std::vector<double>> x;
      for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
      const Chosen chosen = random_words(rng, d);
      for (const Semiring semiring : kSemirings) {
        std::vector<double> expected;
        for (const auto& word : chosen.words) expected.push_back(literal_value(word, x, semiring));
        SCOPED_TRACE(::testing::Message() << "mode " << mode << ", round " << round << ", semiring "
                                          << static_cast<int>(semiring));
        std::vector<double> values(chosen.words.size());
        fill_word_values(chosen.trie, x, semiring, 0.0, values.data());
        expect_same_bits(values, expected);
        for (const SignatureVariant& variant : signature_variants()) {
          if (!variant.supported) continue;
          // A single series goes through the lane code as a group of one, which leaves the other
          // lanes of a wider variant without a series.
          const ChannelSeries* inputs[] = {&x};
          double* outputs[] = {values.data()};
          WordLaneScratch scratch;
          fill_word_values_lanes(make_word_lane_plan(chosen.trie), inputs, 1, semiring, 0.0,
                                 outputs, scratch, variant);
          SCOPED_TRACE(variant.name);
          expect_same_bits(values, expected);
        }
      }
    }
  }
  // Later tests in the same process would otherwise inherit the last directed mode.
  std::fesetround(saved);
}

// A series per lane, for every count of series up to the lanes of every
// variant, gives each series the definitions' bits.
TEST(WordValues, LanesGiveEverySeriesItsOwnBits) {
  std::mt19937_64 rng(2612);
  for (int round = 0; round < 60; ++round) {
    const std::size_t d = 1 + rng() % 4;
    // One length is drawn for the whole group, as the series that share a call are stepped
    // together.
    const std::size_t n = 1 + rng() % (round % 10 == 0 ? 300 : 12);
    const Chosen chosen = random_words(rng, d, round % 3 == 1);
    for (const SignatureVariant& variant : signature_variants()) {
      if (!variant.supported) continue;
      // The count runs from one to the full width of the variant, so both partly filled and full
      // groups occur.
      const std::size_t count = 1 + rng() % variant.signature_lanes();
      std::vector<ChannelSeries> series(count);
      for (ChannelSeries& x : series) {
        for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
      }
      // The pointers refer to elements of series, which must therefore be complete before they are
      // taken: a later push_back into that vector could move the elements and leave the pointers
      // dangling.
      std::vector<const ChannelSeries*> inputs;
      for (const ChannelSeries& x : series) inputs.push_back(&x);
      for (const Semiring semiring : kSemirings) {
        // Each series gets its own row of results, and outputs holds the addresses of those rows.
        // The rows are sized up front and not resized, which keeps the addresses valid through the
        // call.
        std::vector<std::vector<double>> values(count, std::vector<double>(chosen.words.size()));
        std::vector<double*> outputs;
        for (auto& v : values) outputs.push_back(v.data());
        // Undiscounted, and discounted by a decay drawn for the round.
        const double alpha = round % 2 == 0 ? 0.0 : 0.05 * static_cast<double>(rng() % 40);
        WordLaneScratch scratch;
        fill_word_values_lanes(make_word_lane_plan(chosen.trie), inputs.data(), count, semiring,
                               alpha, outputs.data(), scratch, variant);
        for (std::size_t s = 0; s < count; ++s) {
          std::vector<double> expected;
          for (const auto& word : chosen.words) {
            expected.push_back(literal_value(word, series[s], semiring, alpha));
          }
          SCOPED_TRACE(::testing::Message() << variant.name << ", round " << round << ", series " << s
                                            << " of " << count << ", semiring "
                                            << static_cast<int>(semiring) << ", decay " << alpha);
          expect_same_bits(values[s], expected);
        }
      }
    }
  }
}

// Every letter of weight <= 3 over 3 channels, in a shuffled order, so that
// every letter of several factors has a parent letter (its factors but the
// last), made before it whatever the letters' order: each series of a lane
// gets the definitions' bits, NaN and infinite increments included.
TEST(WordValues, LanesMakeLettersFromTheirParents) {
  std::mt19937_64 rng(3307);
  constexpr std::size_t d = 3;
  std::vector<Letter> letters;
  // The loops list the exponent triples with a sum from 1 to 3. There are 20 triples with a sum of
  // at most 3, and dropping the zero one leaves 19 letters.
  for (std::uint32_t a = 0; a <= 3; ++a) {
    for (std::uint32_t b = 0; a + b <= 3; ++b) {
      for (std::uint32_t c = 0; a + b + c <= 3; ++c) {
        if (a + b + c > 0) letters.push_back({c, a, b});
      }
    }
  }
  // The loops above would put a letter next to its relatives in a regular pattern. Shuffling the
  // rows means that a letter's parent may stand after it in the input.
  std::shuffle(letters.begin(), letters.end(), rng);
  std::vector<std::uint32_t> flat;
  for (const Letter& a : letters) flat.insert(flat.end(), a.begin(), a.end());
  std::vector<std::vector<std::uint32_t>> indices;
  std::vector<std::vector<Letter>> spelled;
  // Each letter appears once as a word by itself and once as the first letter of a two-letter
  // word, so 19 letters give 38 words and each letter's value is seen directly as well as through
  // a product.
  for (std::uint32_t l = 0; l < letters.size(); ++l) {
    indices.push_back({l});
    indices.push_back({l, static_cast<std::uint32_t>(rng() % letters.size())});
  }
  for (const auto& word : indices) {
    spelled.emplace_back();
    for (const std::uint32_t l : word) spelled.back().push_back(letters[l]);
  }
  // The trie and its plan are built once and used for all rounds, variants and semirings, as they
  // depend on the words only and not on the series, its length or the lane count.
  const WordTrie trie = make_word_trie(d, flat, indices);
  const WordLanePlan plan = make_word_lane_plan(trie);
  for (int round = 0; round < 6; ++round) {
    // Two rounds use 2 to 6 points and the other four 30 to 89, so the special values planted in
    // round 5 have a long series around them.
    const std::size_t n = round < 2 ? 2 + rng() % 5 : 30 + rng() % 60;
    for (const SignatureVariant& variant : signature_variants()) {
      if (!variant.supported) continue;
      const std::size_t count = 1 + rng() % variant.signature_lanes();
      std::vector<ChannelSeries> series(count);
      for (ChannelSeries& x : series) {
        for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
      }
      // One NaN point spoils two increments, the one into it and the one out of it. It is put into
      // the first series only, so that the other lanes also show whether it stays in its own lane.
      if (round == 5) series[0][1][n / 2] = std::numeric_limits<double>::quiet_NaN();
      // Between finite neighbours an infinite point gives an increment of +infinity followed by
      // one of -infinity. It goes into the last series of the group, which is also the first one
      // when count is 1.
      if (round == 5) series[count - 1][2][1] = std::numeric_limits<double>::infinity();
      std::vector<const ChannelSeries*> inputs;
      for (const ChannelSeries& x : series) inputs.push_back(&x);
      for (const Semiring semiring : kSemirings) {
        std::vector<std::vector<double>> values(count, std::vector<double>(indices.size()));
        std::vector<double*> outputs;
        for (auto& v : values) outputs.push_back(v.data());
        WordLaneScratch scratch;
        fill_word_values_lanes(plan, inputs.data(), count, semiring, 0.0, outputs.data(), scratch,
                               variant);
        for (std::size_t s = 0; s < count; ++s) {
          std::vector<double> expected;
          for (const auto& word : spelled) expected.push_back(literal_value(word, series[s], semiring));
          SCOPED_TRACE(::testing::Message() << variant.name << ", round " << round << ", series " << s
                                            << ", semiring " << static_cast<int>(semiring));
          expect_same_bits(values[s], expected);
        }
      }
    }
  }
}

// Pools with a series per lane, for every variant, count of series, pool
// set, semiring and decay, and Q thresholds per word: the bits of each
// series pooled alone (one-point series, the first blocks where prefixes
// are not yet reached, and series past one block of letters included).
TEST(WordValues, LanesPoolEverySeriesAsAlone) {
  std::mt19937_64 rng(3312);
  // The sets include single pools and lists that are not in ascending order, so the columns have
  // to follow the order of the request and not the numbers of the pools.
  const std::vector<std::vector<std::uint8_t>> pool_sets = {{0, 1, 2, 3, 4, 5, 6}, {6, 4}, {5, 3, 0},
                                                            {2}, {4}};
  for (int round = 0; round < 60; ++round) {
    const std::size_t d = 1 + rng() % 4;
    const Chosen chosen = random_words(rng, d, round % 5 == 1);
    // The length starts at the depth of the deepest word. At that length there is one increment
    // fewer than the word has letters: with depth 3 and 3 points there are only 2 increments, so
    // the strict word is pooled although it has not been reached.
    const std::size_t n = std::max<std::size_t>(chosen.trie.max_depth, 1) +
                          rng() % (round % 8 == 0 ? 700 : 40);
    const std::size_t words = chosen.words.size(), q_count = 1 + rng() % 4;
    const std::vector<std::uint8_t>& pools = pool_sets[round % pool_sets.size()];
    // There are q_count thresholds for each word. Only their number is fixed here; the values are
    // drawn freely and may repeat or come in any order.
    std::vector<double> b(words * q_count);
    for (double& v : b) v = testing::random_value(rng);
    const std::size_t columns = pooled_columns(pools, words, q_count);
    for (const SignatureVariant& variant : signature_variants()) {
      if (!variant.supported) continue;
      const std::size_t count = 1 + rng() % variant.signature_lanes();
      std::vector<ChannelSeries> series(count);
      for (ChannelSeries& x : series) {
        for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
      }
      std::vector<const ChannelSeries*> inputs;
      for (const ChannelSeries& x : series) inputs.push_back(&x);
      for (const Semiring semiring : kSemirings) {
        // Even rounds are undiscounted. Odd rounds draw one of 0, 0.05, 0.10 up to 1.95 anew for
        // each semiring, so a decay of zero also turns up among the drawn ones.
        const double alpha = round % 2 == 0 ? 0.0 : 0.05 * static_cast<double>(rng() % 40);
        // The buffers start at -1.0 instead of zero, so that a column the call fails to write
        // stands out against the expected pools, where zeros are common.
        std::vector<std::vector<double>> values(count, std::vector<double>(columns, -1.0));
        std::vector<double*> outputs;
        for (auto& v : values) outputs.push_back(v.data());
        WordLaneScratch scratch;
        fill_word_values_lanes_pooled(make_word_lane_plan(chosen.trie), inputs.data(), count,
                                      semiring, alpha, WordPools{pools, b.data(), q_count},
                                      outputs.data(), scratch, variant);
        for (std::size_t s = 0; s < count; ++s) {
          std::vector<double> expected(columns);
          // The expectation comes from the one-series function and not from a definition. This
          // test therefore shows agreement between the two paths; the pools' own meaning is
          // checked in the tests of non-strict order and of normalisation.
          fill_word_values_pooled(chosen.trie, series[s], semiring, alpha, pools, b.data(), q_count,
                                  expected.data());
          SCOPED_TRACE(::testing::Message() << variant.name << ", round " << round << ", n " << n
                                            << ", series " << s << " of " << count << ", semiring "
                                            << static_cast<int>(semiring) << ", decay " << alpha
                                            << ", Q " << q_count);
          expect_same_bits(values[s], expected);
        }
      }
    }
  }
}

// The options beyond the plain sums that a series per lane takes, a row
// each: the order, whether there are gap rates or gap cosines (real sums
// alone), and the normalisation of the pools.
struct LaneCase {
  // Used only to label a failure.
  const char* name;
  Order order;
  bool rates;
  // No row sets both rates and cosines. A row with this flag is run for the real semiring alone,
  // since turning a sum by an angle has no counterpart for maxima and minima.
  bool cosines;
  Normalisation normalisation;
};

constexpr LaneCase kLaneCases[] = {
    {"non-strict", Order::kNonStrict, false, false, Normalisation::kNone},
    {"gap rates", Order::kStrict, true, false, Normalisation::kNone},
    {"gap rates, non-strict", Order::kNonStrict, true, false, Normalisation::kNone},
    {"gap cosines", Order::kStrict, false, true, Normalisation::kNone},
    {"gap cosines, non-strict", Order::kNonStrict, false, true, Normalisation::kNone},
    {"linear pools", Order::kStrict, false, false, Normalisation::kLinear},
    {"sqrt pools, non-strict, gap rates", Order::kNonStrict, true, false, Normalisation::kSqrt},
    {"sqrt pools, gap cosines", Order::kStrict, false, true, Normalisation::kSqrt},
};

// The options of a row of kLaneCases for words of at most `depth` letters:
// up to depth + 1 rates or frequencies, some of them 0 where `zeros`, and a
// scale or none; letter functions on some rounds.
SumOptions lane_case_options(std::mt19937_64& rng, const LaneCase& row, std::size_t depth,
                             std::size_t channels, bool zeros) {
  SumOptions options = options_of(row.order, row.normalisation);
  // With zeros allowed there may be anything from no entry to depth + 1, so some depths can lie
  // past the end of the list. Otherwise there are depth or depth + 1 entries and each depth of the
  // words has one of its own.
  const std::size_t m = zeros ? rng() % (depth + 2) : depth + rng() % 2;
  for (std::size_t j = 0; j < m; ++j) {
    // An integer scaled by a power of two is exact in a double, so the options hold the same value
    // whatever rounding mode is in force. The rates run from 1/64 to 999/64.
    const double rate = std::ldexp(static_cast<double>(1 + rng() % 999), -6);
    // The draw is cast to int before 499 is taken off, because the generator's result is unsigned
    // and 3 - 499 would wrap to a huge number. The result lies between -499/32 and 499/32, so both
    // directions of turning occur.
    const double frequency = std::ldexp(static_cast<double>(static_cast<int>(rng() % 999) - 499), -5);
    const bool zero = zeros && rng() % 3 == 0;
    if (row.rates) options.gap_rates.push_back(zero ? 0.0 : rate);
    if (row.cosines) options.gap_cosines.push_back(zero ? 0.0 : frequency);
  }
  // A scale of 0 asks for the number of increments of the series as the scale. Otherwise it is a
  // whole number from 1 to 50.
  options.gap_scale = rng() % 2 == 0 ? 0.0 : 1.0 + static_cast<double>(rng() % 50);
  constexpr LetterFunction kFunctions[] = {LetterFunction::kIdentity, LetterFunction::kAbs,
                                           LetterFunction::kSign};
  // An empty list means that increments are used as they are. When functions are given there must
  // be one for each channel, as they are looked up by channel number.
  if (rng() % 3 == 0) {
    for (std::size_t c = 0; c < channels; ++c) options.functions.push_back(kFunctions[rng() % 3]);
  }
  return options;
}

// Each row of kLaneCases with a series per lane, for every variant, count
// of series, semiring the row takes and rounding mode: the values and
// pools of each series alone, which the tests above hold to the
// definitions (short series, the first blocks where strict prefixes are
// not yet reached, and series past one block of letters included).
TEST(WordValues, LanesSumEveryOptionAsAlone) {
  std::mt19937_64 rng(4711);
  const int saved = std::fegetround();
  constexpr int kModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  const std::vector<std::uint8_t> pools = {0, 1, 2, 3, 4, 5, 6};
  for (int round = 0; round < 96; ++round) {
    const LaneCase& row = kLaneCases[round % std::size(kLaneCases)];
    // The row changes with each round and the mode after each pass over the eight rows, so the two
    // do not move in step. Round 17 takes row 1 in the third mode, FE_UPWARD. The 96 rounds make
    // 12 passes, which brings each of the 32 pairs of row and mode up three times.
    const int mode = kModes[(round / std::size(kLaneCases)) % std::size(kModes)];
    const std::size_t d = 1 + rng() % 3;
    const Chosen chosen = random_words(rng, d, round % 5 == 1);
    const std::size_t n = 1 + rng() % (round % 6 == 0 ? 300 : 40), words = chosen.words.size();
    const SumOptions options = lane_case_options(rng, row, chosen.trie.max_depth, d, round % 2 == 0);
    std::vector<double> b(words);
    for (double& v : b) v = testing::random_value(rng);
    const std::size_t columns = pooled_columns(pools, words, 1);
    for (const SignatureVariant& variant : signature_variants()) {
      if (!variant.supported) continue;
      const std::size_t count = 1 + rng() % variant.signature_lanes();
      std::vector<ChannelSeries> series(count);
      for (ChannelSeries& x : series) {
        for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
      }
      std::vector<const ChannelSeries*> inputs;
      for (const ChannelSeries& x : series) inputs.push_back(&x);
      for (const Semiring semiring : kSemirings) {
        if (row.cosines && semiring != Semiring::kReal) continue;
        // lane_sums answers whether the lanes can take these options for this semiring and depth.
        // Combinations it declines are passed over, since the lane functions are called here only
        // for what it accepts.
        if (!lane_sums(options, semiring, chosen.trie.max_depth)) continue;
        const bool plain = !row.rates && !row.cosines;
        // Decay is tried only on rows without gap rates or cosines, which bring their own
        // weighting by depth. There it is drawn from 0.05 to 2.0, so it is not zero when it is
        // used.
        const double alpha = plain && round % 3 == 0 ? 0.05 * static_cast<double>(1 + rng() % 40) : 0.0;
        // expected is initialised from values within the same declaration, which gives it the same
        // shape. It is a separate copy, so the two later calls write to different memory.
        std::vector<std::vector<double>> values(count, std::vector<double>(words)), expected = values;
        std::vector<std::vector<double>> pooled(count, std::vector<double>(columns, -1.0));
        std::vector<std::vector<double>> pooled_expected = pooled;
        std::vector<double*> outputs, pool_outputs;
        for (auto& v : values) outputs.push_back(v.data());
        for (auto& v : pooled) pool_outputs.push_back(v.data());
        // The series, options and thresholds are drawn before the mode changes, and everything
        // from the plan to the last one-series result is computed inside it, so both sides round
        // alike.
        ASSERT_EQ(std::fesetround(mode), 0);
        const WordLanePlan plan = make_word_lane_plan(chosen.trie);
        WordLaneScratch scratch;
        // The same scratch serves this call and the pooled one after it, although they write
        // different outputs. The second result must not depend on what the first left behind.
        fill_word_values_lanes(plan, inputs.data(), count, semiring, alpha, outputs.data(), scratch,
                               variant, options);
        fill_word_values_lanes_pooled(plan, inputs.data(), count, semiring, alpha,
                                      WordPools{pools, b.data(), 1}, pool_outputs.data(), scratch,
                                      variant, options);
        for (std::size_t s = 0; s < count; ++s) {
          fill_word_values(chosen.trie, series[s], semiring, alpha, expected[s].data(), options);
          fill_word_values_pooled(chosen.trie, series[s], semiring, alpha, pools, b.data(), 1,
                                  pooled_expected[s].data(), options);
        }
        // The normal mode is back before the results are compared and printed, so neither the
        // comparison nor the formatting of a message runs under a directed mode.
        std::fesetround(saved);
        for (std::size_t s = 0; s < count; ++s) {
          SCOPED_TRACE(::testing::Message() << row.name << ", " << variant.name << ", mode " << mode
                                            << ", round " << round << ", n " << n << ", series " << s
                                            << " of " << count << ", semiring "
                                            << static_cast<int>(semiring) << ", decay " << alpha);
          expect_same_bits(values[s], expected[s]);
          expect_same_bits(pooled[s], pooled_expected[s]);
        }
      }
    }
  }
}

// Copies the points first up to but not including last from each channel. It needs first <= last
// <= the channel's length, and points_of(x, 0, t + 1) is the prefix that ends at point t.
std::vector<std::vector<double>> points_of(const std::vector<std::vector<double>>& x,
                                            std::size_t first, std::size_t last) {
  std::vector<std::vector<double>> part;
  for (const auto& channel : x) part.emplace_back(channel.begin() + first, channel.begin() + last);
  return part;
}

// The values after every increment, and a stream pushed in random pieces,
// are those of the series' prefixes, in every semiring.
TEST(WordValues, CumulativeAndStreamsAreThePrefixes) {
  std::mt19937_64 rng(77);
  for (int round = 0; round < 40; ++round) {
    const std::size_t d = 1 + rng() % 3;
    const std::size_t n = 1 + rng() % (round % 8 == 0 ? 600 : 15);
    std::vector<std::vector<double>> x;
    for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
    const Chosen chosen = random_words(rng, d, round % 4 == 1);
    const std::size_t words = chosen.words.size();
    for (const Semiring semiring : kSemirings) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", n " << n << ", semiring "
                                        << static_cast<int>(semiring));
      // One row per point and one column per word: row t holds the values of the first t + 1
      // points, and row 0 is that of a single point without increments.
      std::vector<double> every(n * words);
      fill_word_values_cumulative(chosen.trie, x, semiring, 0.0, every.data());
      WordState state = make_word_state(chosen.trie, semiring);
      std::size_t pushed = 0;  // points in the stream; a piece starts at its last point
      while (pushed < n) {
        // A piece brings 1 to 40 new points and is cut off at the end of the series. At least one
        // new point is added each time, which makes the loop end.
        const std::size_t next = std::min(n, pushed + 1 + rng() % 40);
        // A piece repeats the last point already pushed, because the increment across the join
        // needs it. With 5 points in the stream and next = 8, the piece is points 4 to 7 and
        // yields the increments into points 5, 6 and 7. The first piece has no such point, and
        // pushed - 1 would wrap around at 0.
        advance_word_state(chosen.trie, points_of(x, pushed == 0 ? 0 : pushed - 1, next), semiring, 0.0,
                           state);
        pushed = next;
        std::vector<double> prefix(words), streamed(words);
        // The reference is computed afresh from the whole prefix after each piece, so an error in
        // the carried state shows at the piece where it arises and not only at the end.
        fill_word_values(chosen.trie, points_of(x, 0, pushed), semiring, 0.0, prefix.data());
        read_word_values(chosen.trie, state, streamed.data());
        expect_same_bits(streamed, prefix);
        expect_same_bits(std::vector<double>(every.begin() + (pushed - 1) * words,
                                             every.begin() + pushed * words), prefix);
      }
    }
  }
}

// Discounted values, their values after every increment and streams split
// anywhere are the discounted recurrence's, in every semiring and rounding
// mode; a zero decay is the plain recurrence.
TEST(WordValues, DiscountingIsItsRecurrenceInEveryRoundingMode) {
  std::mt19937_64 rng(2025);
  const int saved = std::fegetround();
  for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    for (int round = 0; round < 30; ++round) {
      const std::size_t d = 1 + rng() % 3;
      const std::size_t n = 1 + rng() % (round % 10 == 0 ? 300 : 14);
      std::vector<std::vector<double>> x;
      for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
      const Chosen chosen = random_words(rng, d);
      const std::size_t words = chosen.words.size();
      // Every fifth round has no decay. The others use 1/256 to 999/256, values that a double
      // holds exactly.
      const double alpha = round % 5 == 0 ? 0.0 : std::ldexp(static_cast<double>(1 + rng() % 999), -8);
      for (const Semiring semiring : kSemirings) {
        // The mode is set again for each semiring because it is put back to the saved one before
        // the results are compared further down.
        ASSERT_EQ(std::fesetround(mode), 0);
        std::vector<double> every(n * words), state_values(words), expected;
        fill_word_values_cumulative(chosen.trie, x, semiring, alpha, every.data());
        WordState state = make_word_state(chosen.trie, semiring);
        for (std::size_t pushed = 0; pushed < n;) {
          const std::size_t next = std::min(n, pushed + 1 + rng() % 9);
          advance_word_state(chosen.trie, points_of(x, pushed == 0 ? 0 : pushed - 1, next), semiring,
                             alpha, state);
          pushed = next;
        }
        read_word_values(chosen.trie, state, state_values.data());
        // The expected values belong inside the mode too: exp(-a) and each product and sum of the
        // recurrence round differently in the four modes.
        for (const auto& word : chosen.words) expected.push_back(literal_value(word, x, semiring, alpha));
        std::fesetround(saved);
        SCOPED_TRACE(::testing::Message() << "mode " << mode << ", round " << round << ", alpha "
                                          << alpha << ", semiring " << static_cast<int>(semiring));
        expect_same_bits(std::vector<double>(every.end() - words, every.end()), expected);
        expect_same_bits(state_values, expected);
        // Checking each row recomputes the recurrence for each prefix, which grows with the square
        // of the length, so it is done only for series under 20 points. Longer ones are checked by
        // their last row above.
        for (std::size_t t = 0; n < 20 && t < n; ++t) {  // every row is its prefix's
          ASSERT_EQ(std::fesetround(mode), 0);
          std::vector<double> prefix;
          for (const auto& word : chosen.words) {
            prefix.push_back(literal_value(word, points_of(x, 0, t + 1), semiring, alpha));
          }
          std::fesetround(saved);
          expect_same_bits(std::vector<double>(every.begin() + t * words, every.begin() + (t + 1) * words),
                           prefix);
        }
      }
    }
  }
}

// Non-strict sums, their values after every increment, their pools and
// streams split anywhere are the non-strict recurrence's, in every
// semiring, with and without decay, in every rounding mode.
TEST(WordValues, NonStrictOrderIsItsRecurrence) {
  // The same options have to go to each call that sums. make_word_state is called without them
  // here, and the order takes effect when the state is advanced.
  const SumOptions kNonStrict = options_of(Order::kNonStrict);
  std::mt19937_64 rng(4242);
  const int saved = std::fegetround();
  const std::vector<std::uint8_t> pools = {0, 1, 2};  // end, max, min
  for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    for (int round = 0; round < 30; ++round) {
      const std::size_t d = 1 + rng() % 3;
      const std::size_t n = 1 + rng() % (round % 10 == 0 ? 300 : 14);
      std::vector<std::vector<double>> x;
      for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
      const Chosen chosen = random_words(rng, d, round % 3 == 1);
      const std::size_t words = chosen.words.size();
      const double alpha = round % 3 == 0 ? 0.0 : std::ldexp(static_cast<double>(1 + rng() % 999), -8);
      for (const Semiring semiring : kSemirings) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << ", round " << round << ", alpha "
                                          << alpha << ", semiring " << static_cast<int>(semiring));
        ASSERT_EQ(std::fesetround(mode), 0);
        std::vector<double> final(words), every(n * words), streamed(words), expected, prefixes;
        fill_word_values(chosen.trie, x, semiring, alpha, final.data(), kNonStrict);
        fill_word_values_cumulative(chosen.trie, x, semiring, alpha, every.data(), kNonStrict);
        WordState state = make_word_state(chosen.trie, semiring);
        for (std::size_t pushed = 0; pushed < n;) {
          const std::size_t next = std::min(n, pushed + 1 + rng() % 9);
          advance_word_state(chosen.trie, points_of(x, pushed == 0 ? 0 : pushed - 1, next), semiring,
                             alpha, state, kNonStrict);
          pushed = next;
        }
        read_word_values(chosen.trie, state, streamed.data());
        std::vector<double> pooled(3 * words), pooled_expected(3 * words);
        // There are no thresholds to pass, as the end, the maximum and the minimum do not take
        // any.
        fill_word_values_pooled(chosen.trie, x, semiring, alpha, pools, nullptr, 0, pooled.data(),
                                kNonStrict);
        // Unlike the test of decay, this one computes each prefix at any length, since the maximum
        // and minimum below need the whole run of values.
        for (std::size_t t = 0; t < n; ++t) {
          for (const auto& word : chosen.words) {
            prefixes.push_back(literal_value(word, points_of(x, 0, t + 1), semiring, alpha,
                                             Order::kNonStrict));
          }
        }
        for (std::size_t j = 0; j < words; ++j) {  // end, max and min of c_1 .. c_{n-1}
          // Column 0 is the value before the first increment and is left out of the pools, as it
          // would put the start value among the candidates. With a single point it is all there
          // is, so it is pooled alone.
          const std::size_t first = n > 1 ? 1 : 0;
          double best = prefixes[first * words + j], worst = best;
          bool nan = false;
          for (std::size_t t = first; t < n; ++t) {
            const double c = prefixes[t * words + j];
            // The comparisons below pass over NaN, so its presence is noted separately and makes
            // both the maximum and the minimum NaN.
            nan = nan || std::isnan(c);
            if (c > best) best = c;
            if (c < worst) worst = c;
          }
          // The results are grouped by pool and then by word: pool p of word j is at p * words +
          // j. With 12 words, the minimum of word 2 is at 2 * 12 + 2 = 26.
          pooled_expected[j] = prefixes[(n - 1) * words + j];
          pooled_expected[words + j] = nan ? NAN : best;
          pooled_expected[2 * words + j] = nan ? NAN : worst;
        }
        std::fesetround(saved);
        // The last row of the prefixes is the whole series, so the final values and the stream can
        // be checked without computing it again.
        expected.assign(prefixes.end() - static_cast<std::ptrdiff_t>(words), prefixes.end());
        expect_same_bits(final, expected);
        expect_same_bits(streamed, expected);
        expect_same_bits(every, prefixes);
        expect_same_bits(pooled, pooled_expected);
      }
    }
  }
}

// Letter functions, one drawn per channel, in every semiring and order:
// values, values after every increment and streams against the definitions.
TEST(WordValues, LetterFunctionsTakeEachIncrementFirst) {
  std::mt19937_64 rng(6060);
  constexpr LetterFunction kFunctions[] = {LetterFunction::kIdentity, LetterFunction::kAbs,
                                           LetterFunction::kPositive, LetterFunction::kNegative,
                                           LetterFunction::kSign};
  for (int round = 0; round < 60; ++round) {
    const std::size_t d = 1 + rng() % 3;
    const Chosen chosen = random_words(rng, d, round % 3 == 1);
    const std::size_t n = 1 + rng() % (round % 10 == 0 ? 300 : 14);
    std::vector<std::vector<double>> x;
    for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
    SumOptions options = options_of(round % 2 == 0 ? Order::kStrict : Order::kNonStrict);
    // One function for each channel, as literal_value looks it up by channel number. The exponent
    // is applied after the function: with kAbs, an increment of -2 and exponent 3 give 8 and not
    // -8.
    for (std::size_t c = 0; c < d; ++c) options.functions.push_back(kFunctions[rng() % 5]);
    const double alpha = round % 3 == 0 ? 0.125 : 0.0;
    const std::size_t words = chosen.words.size();
    for (const Semiring semiring : kSemirings) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", n " << n << ", semiring "
                                        << static_cast<int>(semiring));
      std::vector<double> final(words), every(n * words), streamed(words), prefixes;
      fill_word_values(chosen.trie, x, semiring, alpha, final.data(), options);
      fill_word_values_cumulative(chosen.trie, x, semiring, alpha, every.data(), options);
      WordState state = make_word_state(chosen.trie, semiring);
      for (std::size_t pushed = 0; pushed < n;) {
        const std::size_t next = std::min(n, pushed + 1 + rng() % 9);
        advance_word_state(chosen.trie, points_of(x, pushed == 0 ? 0 : pushed - 1, next), semiring,
                           alpha, state, options);
        pushed = next;
      }
      read_word_values(chosen.trie, state, streamed.data());
      // Short series collect a row for each prefix, longer ones only the last row. In both cases
      // the final values are the last `words` entries, which is what the next statement takes.
      for (std::size_t t = n < 20 ? 0 : n - 1; t < n; ++t) {
        for (const auto& word : chosen.words) {
          prefixes.push_back(literal_value(word, points_of(x, 0, t + 1), semiring, alpha, options.order,
                                           options.functions));
        }
      }
      const std::vector<double> expected(prefixes.end() - static_cast<std::ptrdiff_t>(words),
                                         prefixes.end());
      expect_same_bits(final, expected);
      expect_same_bits(streamed, expected);
      if (n < 20) expect_same_bits(every, prefixes);
      // Non-strict sums stop here. Their lanes are compared with the one-series results in the
      // test that goes through kLaneCases.
      if (options.order != Order::kStrict) continue;
      const std::vector<std::uint8_t> pools = {0, 1, 3};
      std::vector<double> pooled(3 * words);
      fill_word_values_pooled(chosen.trie, x, semiring, alpha, pools, nullptr, 0, pooled.data(),
                              options);
      for (const SignatureVariant& variant : signature_variants()) {  // two series per lane group
        if (!variant.supported) continue;
        SCOPED_TRACE(variant.name);
        // Both lanes are given the same series, so their results must agree with each other and
        // with the values and pools of that series alone.
        const ChannelSeries* inputs[] = {&x, &x};
        std::vector<double> first(words), second(words), first_pools(3 * words), second_pools(3 * words);
        double* outputs[] = {first.data(), second.data()};
        double* pool_outputs[] = {first_pools.data(), second_pools.data()};
        WordLaneScratch scratch;
        const WordLanePlan plan = make_word_lane_plan(chosen.trie);
        fill_word_values_lanes(plan, inputs, 2, semiring, alpha, outputs, scratch, variant,
                               options);
        fill_word_values_lanes_pooled(plan, inputs, 2, semiring, alpha, WordPools{pools, nullptr, 0},
                                      pool_outputs, scratch, variant, options);
        expect_same_bits(first, expected);
        expect_same_bits(second, expected);
        expect_same_bits(first_pools, pooled);
        expect_same_bits(second_pools, pooled);
      }
    }
  }
}

// Gap rates, each depth discounted by its rate over the scale (the series'
// increments, or a scale given), in every semiring and rounding mode:
// values, values after every increment and streams (with a scale) against
// the recurrence; equal rates at scale 1 are decay's bits.
TEST(WordValues, GapRatesDiscountEachDepth) {
  std::mt19937_64 rng(7070);
  const int saved = std::fegetround();
  for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    for (int round = 0; round < 30; ++round) {
      const std::size_t d = 1 + rng() % 3;
      const Chosen chosen = random_words(rng, d);
      const std::size_t n = 1 + rng() % (round % 10 == 0 ? 300 : 14);
      std::vector<std::vector<double>> x;
      for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
      SumOptions options;
      // Zero to four rates are drawn without regard to the depth of the words. Depths past the end
      // of the list are not discounted, and rates past the deepest word have nothing to act on.
      for (std::size_t j = 0, m = rng() % 5; j < m; ++j) {
        const double rate = std::ldexp(static_cast<double>(1 + rng() % 999), -6);
        options.gap_rates.push_back(rng() % 3 == 0 ? 0.0 : rate);
      }
      options.gap_scale = round % 2 == 0 ? 0.0 : 1.0 + static_cast<double>(rng() % 50);
      options.order = round % 3 == 0 ? Order::kNonStrict : Order::kStrict;
      // With no scale given, the rates are spread over the increments of the whole series. A
      // single point makes this 0 and the quotients infinite or NaN, which does not matter because
      // literal_value then has no column to discount.
      const double scale = options.gap_scale > 0.0 ? options.gap_scale : static_cast<double>(n - 1);
      const std::size_t words = chosen.words.size();
      for (const Semiring semiring : kSemirings) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << ", round " << round << ", n " << n
                                          << ", semiring " << static_cast<int>(semiring));
        ASSERT_EQ(std::fesetround(mode), 0);
        // Each quotient rounded in the mode, as the sums round it. The rate is
        // read through a volatile so that the division stays after
        // fesetround, which a compiler that assumes the default environment
        // may hoist this loop-invariant quotient above.
        std::vector<double> depth_alpha;
        // A rate of 2 in a series of 9 points without a scale of its own becomes 2 / 8 = 0.25 for
        // each increment.
        for (const double rate : options.gap_rates) {
          const volatile double in_mode = rate;
          depth_alpha.push_back(in_mode / scale);
        }
        std::vector<double> final(words), every(n * words), streamed(words), expected, prefixes;
        fill_word_values(chosen.trie, x, semiring, 0.0, final.data(), options);
        fill_word_values_cumulative(chosen.trie, x, semiring, 0.0, every.data(), options);
        for (const auto& word : chosen.words) {
          expected.push_back(literal_value(word, x, semiring, 0.0, options.order, {}, depth_alpha));
        }
        // The prefixes use the depth_alpha of the full series and not one from their own shorter
        // length. The rows of the cumulative call come from one pass over the series with a single
        // scale, so the first row is discounted on the same terms as the last.
        for (std::size_t t = 0; n < 20 && t < n; ++t) {
          for (const auto& word : chosen.words) {
            prefixes.push_back(literal_value(word, points_of(x, 0, t + 1), semiring, 0.0, options.order,
                                             {}, depth_alpha));
          }
        }
        // Streams are run only with a scale given. Without one the scale is the series' total
        // number of increments, which a stream does not know while points are still being added.
        if (options.gap_scale > 0.0) {
          WordState state = make_word_state(chosen.trie, semiring);
          for (std::size_t pushed = 0; pushed < n;) {
            const std::size_t next = std::min(n, pushed + 1 + rng() % 9);
            advance_word_state(chosen.trie, points_of(x, pushed == 0 ? 0 : pushed - 1, next), semiring,
                               0.0, state, options);
            pushed = next;
          }
          read_word_values(chosen.trie, state, streamed.data());
        }
        std::fesetround(saved);
        expect_same_bits(final, expected);
        if (n < 20) expect_same_bits(every, prefixes);
        if (options.gap_scale > 0.0) expect_same_bits(streamed, expected);
      }
    }
  }
  // Equal rates at scale 1: decay's bits.
  const Chosen chosen = random_words(rng, 2);
  std::vector<std::vector<double>> x = {random_series(rng, 40, false), random_series(rng, 40, false)};
  SumOptions options;
  // There is a rate for the deepest word as well, so no depth is left without a discount. Dividing
  // by a scale of 1 leaves 0.3 unchanged in its bits, which is what makes an exact comparison with
  // a decay of 0.3 possible.
  options.gap_rates.assign(chosen.trie.max_depth, 0.3);
  options.gap_scale = 1.0;
  for (const Semiring semiring : kSemirings) {
    std::vector<double> gapped(chosen.words.size()), decayed(chosen.words.size());
    fill_word_values(chosen.trie, x, semiring, 0.0, gapped.data(), options);
    fill_word_values(chosen.trie, x, semiring, 0.3, decayed.data());
    expect_same_bits(gapped, decayed);
  }
}

// The cosine-weighted real value of `word` over `x` as defined, column by
// column: depth k keeps re and im (its sums with exp(i * w[k - 1] * gap)),
// re[t] = term + (c * re[t-1] - s * im[t-1]), im[t] = s * re[t-1] + c *
// im[t-1], term the letter's value times the prefix's re (of column t-1,
// or t when non-strict); depths past w, or of w 0, add the term alone.
double literal_cosine(const std::vector<Letter>& word, const std::vector<std::vector<double>>& x,
                      const std::vector<double>& w, Order order) {
  const std::size_t n = x[0].size();
  const bool strict = order == Order::kStrict;
  std::vector<double> above;
  for (std::size_t k = 1; k <= word.size(); ++k) {
    // A depth with weight 0 takes the plain branch instead of turning by cos 0 = 1 and sin 0 = 0.
    // The products would not be neutral for infinite sums: 0 times infinity is NaN, which would
    // reach im and then re.
    const bool weighted = k <= w.size() && w[k - 1] != 0.0;
    const double c = weighted ? std::cos(w[k - 1]) : 1.0, s = weighted ? std::sin(w[k - 1]) : 0.0;
    std::vector<double> re(n, 0.0), im(n, 0.0);
    for (std::size_t t = strict ? k : 1; t < n; ++t) {
      double v = 0.0;
      bool first = true;
      for (std::size_t ch = 0; ch < word[k - 1].size(); ++ch) {
        if (word[k - 1][ch] == 0) continue;
        const double factor = std::pow(x[ch][t] - x[ch][t - 1], static_cast<double>(word[k - 1][ch]));
        v = first ? factor : v * factor;
        first = false;
      }
      // Only the real part of a prefix passes to the next depth. The imaginary part serves to turn
      // this depth's own sum and is dropped when the row is finished.
      const double term = k == 1 ? v : v * above[strict ? t - 1 : t];
      if (weighted) {
        // Each column turns the earlier sum by one more step of the angle and then adds the new
        // term at angle 0. With c = 0.6 and s = 0.8, terms 1, 2, 0 give re = 1, then 2 + 0.6 =
        // 2.6, then 0.6 * 2.6 - 0.8 * 0.8 = 0.92. The grouping of the sum is part of the
        // definition, as another one would round differently.
        re[t] = term + (c * re[t - 1] - s * im[t - 1]);
        // The new term is real and so does not enter here. This line reads column t - 1 of both
        // arrays, the same old pair that re[t] was made from.
        im[t] = s * re[t - 1] + c * im[t - 1];
      } else {
        re[t] = term + re[t - 1];
      }
    }
    above = re;
  }
  return above[n - 1];
}

// Gap cosines, in both orders and every rounding mode, with the series'
// increments or a scale as the scale: values, values after every increment
// and streams split anywhere against the definition.
TEST(WordValues, GapCosinesTurnEachDepth) {
  std::mt19937_64 rng(8080);
  const int saved = std::fegetround();
  for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    for (int round = 0; round < 30; ++round) {
      const std::size_t d = 1 + rng() % 3;
      const Chosen chosen = random_words(rng, d, round % 3 == 1);
      const std::size_t n = 1 + rng() % (round % 10 == 0 ? 300 : 14);
      std::vector<std::vector<double>> x;
      for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
      SumOptions options = options_of(round % 3 == 0 ? Order::kNonStrict : Order::kStrict);
      for (std::size_t j = 0, m = 1 + rng() % 4; j < m; ++j) {
        // As with the lane cases, the cast keeps the subtraction signed. A frequency may be
        // negative, and 0 can come from this draw as well as from the choice on the next line.
        const double frequency = std::ldexp(static_cast<double>(static_cast<int>(rng() % 999) - 499), -5);
        options.gap_cosines.push_back(rng() % 4 == 0 ? 0.0 : frequency);
      }
      options.gap_scale = round % 2 == 0 ? 0.0 : 1.0 + static_cast<double>(rng() % 50);
      const double scale = options.gap_scale > 0.0 ? options.gap_scale : static_cast<double>(n - 1);
      const std::size_t words = chosen.words.size();
      SCOPED_TRACE(::testing::Message() << "mode " << mode << ", round " << round << ", n " << n);
      ASSERT_EQ(std::fesetround(mode), 0);
      std::vector<double> w;  // each quotient rounded in the mode, as the sums
      // The quotients are computed after the mode is set, since the angle that goes into the
      // cosine and sine must have the same last bit on both sides.
      for (const double frequency : options.gap_cosines) w.push_back(frequency / scale);
      std::vector<double> final(words), every(n * words), streamed(words), expected, prefixes;
      fill_word_values(chosen.trie, x, Semiring::kReal, 0.0, final.data(), options);
      fill_word_values_cumulative(chosen.trie, x, Semiring::kReal, 0.0, every.data(), options);
      for (const auto& word : chosen.words) expected.push_back(literal_cosine(word, x, w, options.order));
      // The angles w stay those of the full series for each prefix, as one cumulative pass works
      // with one scale.
      for (std::size_t t = 0; n < 20 && t < n; ++t) {
        for (const auto& word : chosen.words) {
          prefixes.push_back(literal_cosine(word, points_of(x, 0, t + 1), w, options.order));
        }
      }
      if (options.gap_scale > 0.0) {
        // The state is made with the options here, which the other streams of this file do
        // without. With cosines the recurrence carries an imaginary sum as well as a real one from
        // one column to the next.
        WordState state = make_word_state(chosen.trie, Semiring::kReal, options);
        for (std::size_t pushed = 0; pushed < n;) {
          const std::size_t next = std::min(n, pushed + 1 + rng() % 9);
          advance_word_state(chosen.trie, points_of(x, pushed == 0 ? 0 : pushed - 1, next),
                             Semiring::kReal, 0.0, state, options);
          pushed = next;
        }
        read_word_values(chosen.trie, state, streamed.data());
      }
      std::fesetround(saved);
      expect_same_bits(final, expected);
      if (n < 20) expect_same_bits(every, prefixes);
      if (options.gap_scale > 0.0) expect_same_bits(streamed, expected);
    }
  }
}

// The value of `word` (letters of signed exponents) over `x` as defined,
// strict, undiscounted: a letter multiplies pow(z, a[c]) (real, Bayesian)
// or adds a[c] * z (max-plus, min-plus) over its channels with a[c] != 0.
double literal_signed(const std::vector<std::vector<long long>>& word,
                      const std::vector<std::vector<double>>& x, Semiring semiring) {
  const std::size_t n = x[0].size();
  const double start = multiplies(semiring)             ? 0.0
                       : semiring == Semiring::kMaxPlus ? -std::numeric_limits<double>::infinity()
                                                        : std::numeric_limits<double>::infinity();
  std::vector<double> above;
  for (std::size_t k = 1; k <= word.size(); ++k) {
    std::vector<double> entry(n, start);
    for (std::size_t t = k; t < n; ++t) {
      double v = 0.0;
      bool first = true;
      for (std::size_t c = 0; c < word[k - 1].size(); ++c) {
        // Wider than the stored exponents: they go up to 4,294,967,295, and the negative of that
        // does not fit in 32 bits.
        const long long e = word[k - 1][c];
        if (e == 0) continue;
        const double z = x[c][t] - x[c][t - 1];
        // With increment -2 and exponent -3 this is pow(-2, -3) = -0.125 where letters multiply
        // and -3 * -2 = 6 where they add. A zero increment under a negative exponent gives an
        // infinite power, and that times a zero factor of another channel or prefix gives NaN.
        const double factor = multiplies(semiring) ? std::pow(z, static_cast<double>(e))
                                                   : static_cast<double>(e) * z;
        v = first ? factor : (multiplies(semiring) ? v * factor : v + factor);
        first = false;
      }
      const double term = k == 1 ? v : (multiplies(semiring) ? v * above[t - 1] : v + above[t - 1]);
      // The new term stands on the left of the real sum and on the right in pick, so that on a tie
      // the maximum or minimum keeps the earlier entry, as in literal_value.
      entry[t] = semiring == Semiring::kReal ? term + entry[t - 1] : pick(semiring, entry[t - 1], term);
    }
    above = entry;
  }
  return above[n - 1];
}

// Negative exponents (beside positive ones, zero increments and NaN among
// the series' values) in every semiring: one series and a series per lane,
// values and pools, against the definition.
TEST(WordValues, NegativeExponentsArePowersBelowZero) {
  std::mt19937_64 rng(9090);
  for (int round = 0; round < 60; ++round) {
    const std::size_t d = 1 + rng() % 3;
    Chosen chosen = random_words(rng, d, round % 3 == 1);
    // The signs are kept beside the exponents, one flag for each channel of each letter row, so
    // the rows keep their unsigned exponents. A flag on a zero exponent has no effect, as the
    // definition skips that channel.
    chosen.trie.negative.assign(chosen.trie.letters.size(), 0);
    for (auto& flag : chosen.trie.negative) flag = rng() % 2;
    const std::vector<std::uint32_t>& rows = chosen.trie.letters;
    // Two of the letters drawn may have equal exponents, and the spelling below finds a letter's
    // signs by the first row that matches. A later equal row with other signs would then be
    // spelled wrongly, so it takes over the signs of the first one.
    for (std::size_t r = 0; r * d < rows.size(); ++r) {  // equal letters, equal signs
      for (std::size_t q = 0; q < r; ++q) {
        if (!std::equal(rows.begin() + r * d, rows.begin() + (r + 1) * d, rows.begin() + q * d)) continue;
        std::copy_n(chosen.trie.negative.begin() + q * d, d, chosen.trie.negative.begin() + r * d);
        // Stopping at the first match is enough: the rows before r have already been made alike.
        break;
      }
    }
    std::vector<std::vector<std::vector<long long>>> signed_words;
    for (const auto& word : chosen.words) {
      std::vector<std::vector<long long>> spelled;
      for (const Letter& a : word) {
        // Find the letter's row to read its signs.
        std::size_t row = 0;
        while (!std::equal(a.begin(), a.end(), chosen.trie.letters.begin() + row * d)) ++row;
        std::vector<long long> e(d);
        for (std::size_t c = 0; c < d; ++c) {
          // The exponent is widened before it is negated. Negating the unsigned value itself would
          // wrap, turning 3 into 4,294,967,293.
          e[c] = chosen.trie.negative[row * d + c] ? -static_cast<long long>(a[c]) : a[c];
        }
        spelled.push_back(e);
      }
      signed_words.push_back(spelled);
    }
    const std::size_t n = 1 + rng() % (round % 10 == 0 ? 300 : 14);
    std::vector<std::vector<double>> x;
    for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
    const std::size_t words = chosen.words.size();
    const std::vector<std::uint8_t> pools = {0, 1, 3};
    for (const Semiring semiring : kSemirings) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", n " << n << ", semiring "
                                        << static_cast<int>(semiring));
      std::vector<double> values(words), expected, pooled(3 * words);
      fill_word_values(chosen.trie, x, semiring, 0.0, values.data());
      for (const auto& word : signed_words) expected.push_back(literal_signed(word, x, semiring));
      expect_same_bits(values, expected);
      fill_word_values_pooled(chosen.trie, x, semiring, 0.0, pools, nullptr, 0, pooled.data());
      for (const SignatureVariant& variant : signature_variants()) {
        if (!variant.supported) continue;
        SCOPED_TRACE(variant.name);
        const ChannelSeries* inputs[] = {&x, &x};
        std::vector<double> first(words), second(words), first_pools(3 * words), second_pools(3 * words);
        double* outputs[] = {first.data(), second.data()};
        double* pool_outputs[] = {first_pools.data(), second_pools.data()};
        WordLaneScratch scratch;
        // The plan is made from the trie after its signs have been set. It is built once for each
        // variant and serves both the values and the pools.
        const WordLanePlan plan = make_word_lane_plan(chosen.trie);
        fill_word_values_lanes(plan, inputs, 2, semiring, 0.0, outputs, scratch, variant);
        fill_word_values_lanes_pooled(plan, inputs, 2, semiring, 0.0, WordPools{pools, nullptr, 0},
                                      pool_outputs, scratch, variant);
        expect_same_bits(first, expected);
        expect_same_bits(second, expected);
        expect_same_bits(first_pools, pooled);
        expect_same_bits(second_pools, pooled);
      }
    }
  }
}

// Pools of normalised values pool each word's value after t >= 1 increments
// divided by t (linear) or by sqrt(t) rounded once (sqrt), in every
// semiring and order: end, max, min and mean against their definitions.
TEST(WordValues, NormalisedPoolsPoolTheNormalisedValues) {
  std::mt19937_64 rng(5150);
  const std::vector<std::uint8_t> pools = {0, 1, 2, 3};  // end, max, min, mean
  for (int round = 0; round < 40; ++round) {
    const std::size_t d = 1 + rng() % 3;
    const Chosen chosen = random_words(rng, d);
    // The shortest series has as many points as the deepest word has letters, so in strict order
    // that word may still be at its start value, possibly infinite, when it is normalised and
    // pooled.
    const std::size_t n = std::max<std::size_t>(chosen.trie.max_depth, 1) + rng() % 30;
    std::vector<std::vector<double>> x;
    for (std::size_t c = 0; c < d; ++c) x.push_back(random_series(rng, n, round % 2 == 0));
    const std::size_t words = chosen.words.size();
    const double alpha = round % 3 == 0 ? 0.25 : 0.0;
    for (const Normalisation normalisation : {Normalisation::kLinear, Normalisation::kSqrt}) {
      for (const Order order : {Order::kStrict, Order::kNonStrict}) {
        for (const Semiring semiring : kSemirings) {
          SCOPED_TRACE(::testing::Message() << "round " << round << ", n " << n << ", normalisation "
                                            << static_cast<int>(normalisation) << ", order "
                                            << static_cast<int>(order) << ", semiring "
                                            << static_cast<int>(semiring));
          std::vector<double> pooled(4 * words), expected(4 * words);
          fill_word_values_pooled(chosen.trie, x, semiring, alpha, pools, nullptr, 0, pooled.data(),
                                  options_of(order, normalisation));
          for (std::size_t j = 0; j < words; ++j) {
            std::vector<double> c;  // c_1 .. c_{n-1} normalised, or c_0 alone
            // The value before the first increment is left out, since there is no step count to
            // divide it by. A series of one point has nothing else and pools it undivided.
            for (std::size_t t = n > 1 ? 1 : 0; t < n; ++t) {
              // The recurrence runs on the plain values and the division comes afterwards, so the
              // normalised values do not feed into later columns.
              const double value = literal_value(chosen.words[j], points_of(x, 0, t + 1), semiring,
                                                 alpha, order);
              const double steps = static_cast<double>(t);
              // After 4 increments a value of 6 becomes 6 / 4 = 1.5 when linear and 6 / 2 = 3 with
              // the square root.
              c.push_back(t == 0 ? value
                                 : value / (normalisation == Normalisation::kLinear ? steps
                                                                                    : std::sqrt(steps)));
            }
            // The sum starts from the first value and not from 0.0, which would turn a lone -0.0
            // into +0.0. The rest is added from left to right, and that order is part of the
            // expected bits.
            double best = c[0], worst = c[0], sum = c[0];
            bool nan = false;
            for (std::size_t i = 0; i < c.size(); ++i) {
              nan = nan || std::isnan(c[i]);
              if (c[i] > best) best = c[i];
              if (c[i] < worst) worst = c[i];
              if (i > 0) sum = sum + c[i];
            }
            expected[j] = c.back();
            expected[words + j] = nan ? NAN : best;
            expected[2 * words + j] = nan ? NAN : worst;
            // The divisor is the number of values pooled, n - 1, or 1 for a single point. NaN
            // needs no flag here, as it passes through the sum by itself.
            expected[3 * words + j] = sum / static_cast<double>(c.size());
          }
          expect_same_bits(pooled, expected);
        }
      }
    }
  }
}

// With one channel and every word in code order, the values are compute_iss's.
TEST(WordValues, OneChannelIsComputeIss) {
  std::mt19937_64 rng(3);
  for (unsigned level = 1; level <= 8; ++level) {
    std::vector<std::uint32_t> letters;
    // Exponent e is stored as letter number e - 1, which is why the decoded exponents are lowered
    // by one below.
    for (std::uint32_t e = 1; e <= level; ++e) letters.push_back(e);
    std::vector<std::vector<std::uint32_t>> words;
    // Code 0 is left out, and level 3 gives the seven codes 1 to 7. The order of the words is the
    // order in which compute_iss returns its values, so the two results can be compared entry by
    // entry.
    for (WordCode code = 1; code < (WordCode{1} << level); ++code) {
      std::vector<std::uint32_t> word;
      for (const std::uint32_t e : decode_word(code)) word.push_back(e - 1);
      words.push_back(word);
    }
    const WordTrie trie = make_word_trie(1, letters, words);
    EXPECT_EQ(trie.parent.size(), words.size());  // every prefix is a word
    const std::vector<double> x = random_series(rng, level + rng() % 50, level % 2 == 0);
    std::vector<double> values(words.size());
    fill_word_values(trie, {x}, Semiring::kReal, 0.0, values.data());
    expect_same_bits(values, compute_iss(x, level));
  }
}

TEST(WordTrie, SharesPrefixesAndRefusesBadWords) {
  // Letter 0 is (1, 0) and letter 1 is (0, 2). The list holds a word given twice and a prefix that
  // comes after the words that extend it, neither of which may add a node: four words make three
  // nodes.
  const WordTrie trie = make_word_trie(2, {1, 0, 0, 2}, {{0, 1}, {0, 1, 0}, {0}, {0, 1}});
  EXPECT_EQ(trie.parent.size(), 3u);  // (a), (a, b), (a, b, a)
  EXPECT_EQ(trie.word_nodes[0], trie.word_nodes[3]);
  EXPECT_EQ(trie.max_depth, 3u);
  // Each group's nodes are updated before the group that holds their parent.
  std::vector<bool> updated(trie.parent.size(), false);
  // A strict step needs the parent's value from the column before. When the values are updated in
  // place, a parent may therefore change only after its children have read it, which is the order
  // this loop checks.
  for (const WordGroup& group : trie.groups) {
    if (group.parent != WordTrie::kNoParent) {
      EXPECT_FALSE(updated[group.parent]);
    }
    // A group's nodes share one parent and have consecutive numbers from first on, so a group can
    // be stepped as one run.
    for (std::uint32_t j = 0; j < group.count; ++j) {
      EXPECT_EQ(trie.parent[group.first + j], group.parent);
      updated[group.first + j] = true;
    }
  }
  // The groups together must cover all nodes. One left out would keep its start value and give a
  // wrong result without any error.
  EXPECT_TRUE(std::all_of(updated.begin(), updated.end(), [](bool u) { return u; }));
  // Three kinds of bad input are refused with InternalFailure: a letter whose exponents are all
  // zero, a word that names letter 1 when only letter 0 exists, and a word without letters.
  EXPECT_THROW(make_word_trie(2, {0, 0}, {{0}}), InternalFailure);
  EXPECT_THROW(make_word_trie(2, {1, 0}, {{1}}), InternalFailure);
  EXPECT_THROW(make_word_trie(2, {1, 0}, {{}}), InternalFailure);
}

}  // namespace
}  // namespace tevra
