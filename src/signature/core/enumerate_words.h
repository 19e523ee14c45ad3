// Breadth-first enumeration of every word of weight 1 to L.
#ifndef TEVRA_SIGNATURE_CORE_ENUMERATE_WORDS_H_
#define TEVRA_SIGNATURE_CORE_ENUMERATE_WORDS_H_

#include <cstddef>
#include <memory>
#include <utility>

#include "runtime/failure.h"
#include "signature/core/word_code.h"

namespace tevra {

// First-in first-out queue of codes in a ring buffer that doubles when full.
struct WordQueue {
  std::unique_ptr<WordCode[]> slots;
  std::size_t capacity = 0;
  std::size_t head = 0;  // index of the front element
  std::size_t size = 0;
};

// An empty queue with room for `capacity` codes. Throws std::bad_alloc.
inline WordQueue make_word_queue(std::size_t capacity) {
  return WordQueue{std::make_unique<WordCode[]>(capacity), capacity, 0, 0};
}

// Appends `code` at the back, doubling the capacity first when the queue is
// full (a zero capacity becomes one). Throws std::bad_alloc.
inline void push_back(WordQueue& queue, WordCode code) {
  if (queue.size == queue.capacity) {
    const std::size_t grown = queue.capacity == 0 ? 1 : 2 * queue.capacity;
    auto slots = std::make_unique<WordCode[]>(grown);
    for (std::size_t i = 0; i < queue.size; ++i) {
      slots[i] = queue.slots[(queue.head + i) % queue.capacity];
    }
    queue = WordQueue{std::move(slots), grown, 0, queue.size};
  }
  queue.slots[(queue.head + queue.size) % queue.capacity] = code;
  ++queue.size;
}

// Removes and returns the front code. Precondition: the queue is not empty.
inline WordCode pop_front(WordQueue& queue) {
  const WordCode code = queue.slots[queue.head];
  queue.head = (queue.head + 1) % queue.capacity;
  --queue.size;
  return code;
}

// Calls visit(code) once for every code of weight 1 to `level`: all one-letter
// words first, then all two-letter words, and so on, each length in
// lexicographic order of the exponents. A code's children are queued only
// after visit(code) returns, so every code is visited after its parent.
// An exception from `visit` ends the enumeration and propagates.
// Precondition: level <= 64 (larger levels fail with InternalFailure).
// Visiting all 2^level - 1 codes is only practical for small levels.
template <typename Visit>
void enumerate_words(unsigned level, Visit&& visit) {
  if (level > 64) fail("word codes hold at most 64 units of weight");
  WordQueue queue = make_word_queue(level);
  for (WordCode seed : seed_codes(level)) push_back(queue, seed);
  while (queue.size != 0) {
    const WordCode code = pop_front(queue);
    visit(code);
    const unsigned weight = word_weight(code);
    if (weight > level) fail("queued word is heavier than the level");
    for (unsigned exponent = 1; exponent <= level - weight; ++exponent) {
      push_back(queue, child_code(code, exponent));
    }
  }
}

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_CORE_ENUMERATE_WORDS_H_
