// Rows on threads: every task once, stops that are asked for, exceptions,
// and the caller's floating-point environment on every thread.
#include "runtime/parallel_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tevra {
namespace {

TEST(RunRows, EveryTaskRunsOnceOnAnyThreadCount) {
  for (const unsigned threads : {1u, 2u, 7u, 64u}) {
    for (const std::size_t count : {0u, 1u, 5u, 1000u}) {
      std::vector<std::atomic<int>> runs(count);
      // Each worker runs one task at a time, so it may keep memory of its own.
      std::vector<std::atomic<int>> busy(threads);
      std::atomic<bool> overlapped{false};
      std::atomic<bool> unknown_worker{false};
      EXPECT_TRUE(run_rows(
          count, threads,
          [&](std::size_t i, unsigned worker) {
            if (worker >= threads) {
              unknown_worker = true;
              return;
            }
            if (busy[worker]++ != 0) overlapped = true;
            ++runs[i];
            --busy[worker];
          },
          [] { return true; }));
      for (const auto& run : runs) EXPECT_EQ(run.load(), 1) << threads << " threads, " << count;
      EXPECT_FALSE(overlapped);
      EXPECT_FALSE(unknown_worker);
    }
  }
}

TEST(RunRows, AStopEndsTheWorkAndIsReported) {
  std::atomic<std::size_t> started{0};
  const bool finished = run_rows(
      100000, 4,
      [&](std::size_t, unsigned) {
        ++started;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      },
      [] { return false; });
  EXPECT_FALSE(finished);
  EXPECT_LT(started.load(), 100000u);
}

TEST(RunRows, TheFirstExceptionIsRethrownAfterAllStop) {
  std::atomic<std::size_t> running{0};
  EXPECT_THROW(run_rows(
                   10000, 4,
                   [&](std::size_t i, unsigned) {
                     ++running;
                     if (i == 50) throw std::runtime_error("row 50");
                     --running;
                   },
                   [] { return true; }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 1u);  // only the task that threw never ended
}

TEST(RunRows, ThreadsRunInTheCallersRoundingMode) {
  const int saved = std::fegetround();
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  std::vector<int> modes(64, -1);
  run_rows(modes.size(), 8, [&](std::size_t i, unsigned) { modes[i] = std::fegetround(); },
           [] { return true; });
  std::fesetround(saved);
  for (const int mode : modes) EXPECT_EQ(mode, FE_UPWARD);
}

}  // namespace
}  // namespace tevra
