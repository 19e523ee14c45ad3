#include "signature/core/enumerate_words.h"

#include <gtest/gtest.h>

#include <vector>

namespace tevra {
namespace {

std::vector<WordCode> visit_order(unsigned level) {
  std::vector<WordCode> order;
  enumerate_words(level, [&](WordCode code) { order.push_back(code); });
  return order;
}

TEST(EnumerateWords, BreadthFirstOrder) {
  const struct {
    unsigned level;
    std::vector<WordCode> order;
  } cases[] = {
      {0, {}},
      {1, {1}},
      {2, {1, 2, 3}},
      {3, {1, 2, 4, 3, 6, 5, 7}},
      {4, {1, 2, 4, 8, 3, 6, 12, 5, 10, 9, 7, 14, 13, 11, 15}},
  };
  for (const auto& c : cases) EXPECT_EQ(visit_order(c.level), c.order) << "level " << c.level;
}

// Each code 1 .. 2^L - 1 is visited once, after its parent, and words come
// in order of increasing length.
TEST(EnumerateWords, EveryCodeOnceParentFirst) {
  for (unsigned level = 1; level <= 14; ++level) {
    const std::vector<WordCode> order = visit_order(level);
    ASSERT_EQ(order.size(), (std::size_t{1} << level) - 1);
    std::vector<long> position(order.size() + 1, -1);
    for (std::size_t i = 0; i < order.size(); ++i) {
      ASSERT_GE(order[i], 1u);
      ASSERT_LE(order[i], order.size());
      ASSERT_EQ(position[order[i]], -1) << "visited twice: " << order[i];
      position[order[i]] = static_cast<long>(i);
      if (i > 0) {
        ASSERT_LE(letter_count(order[i - 1]), letter_count(order[i]));
      }
    }
    for (WordCode h = 1; h <= order.size(); ++h) {
      if (letter_count(h) >= 2) {
        ASSERT_LT(position[parent_code(h)], position[h]) << h;
      }
    }
  }
}

// A code's children are queued only after its visit returns: an exception
// thrown from visit stops the walk before any child of that code appears.
TEST(EnumerateWords, VisitEndsWalkByThrowing) {
  std::vector<WordCode> seen;
  struct Stop {};
  EXPECT_THROW(enumerate_words(4, [&](WordCode code) {
                 seen.push_back(code);
                 if (code == 3) throw Stop{};
               }),
               Stop);
  EXPECT_EQ(seen, (std::vector<WordCode>{1, 2, 4, 8, 3}));
}

TEST(WordQueue, GrowsByDoublingAndKeepsOrder) {
  WordQueue queue = make_word_queue(2);
  push_back(queue, 1);
  push_back(queue, 2);
  EXPECT_EQ(pop_front(queue), 1u);  // the ring now wraps around
  push_back(queue, 3);
  push_back(queue, 4);
  EXPECT_EQ(queue.capacity, 4u);
  for (WordCode expected : {2u, 3u, 4u}) EXPECT_EQ(pop_front(queue), expected);
  EXPECT_EQ(queue.size, 0u);
  WordQueue empty = make_word_queue(0);
  push_back(empty, 9);
  EXPECT_EQ(empty.capacity, 1u);
}

}  // namespace
}  // namespace tevra
