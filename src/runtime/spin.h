// Waiting a short while for another thread without a system call: cheaper
// than sleeping and waking when the wait is likely to be short.
#ifndef TEVRA_RUNTIME_SPIN_H_
#define TEVRA_RUNTIME_SPIN_H_

#include <chrono>
#include <thread>

namespace tevra {

// How long a thread polls for what it waits for before it sleeps.
inline constexpr std::chrono::microseconds kSpinLimit{200};

// Tells the processor that the thread is in a polling loop.
inline void relax_processor() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls ready() until it returns true or about kSpinLimit has passed;
// returns its last answer. The thread yields its processor every few polls:
// the thread it waits for may be waiting for that processor.
template <class Ready>
bool spin_until(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kSpinLimit;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      relax_processor();
    }
    std::this_thread::yield();
    if (std::chrono::steady_clock::now() >= end) return ready();
  }
}

}  // namespace tevra

#endif  // TEVRA_RUNTIME_SPIN_H_
