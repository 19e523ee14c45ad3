// Rows on threads: every task once, stops that are asked for, exceptions,
// the caller's floating-point environment on every thread, and the pool of
// threads under concurrent callers and fork().
#include "runtime/parallel_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

TEST(RunRows, ThreadsKeptBetweenCallsTakeEachCallersRoundingMode) {
  const int saved = std::fegetround();
  for (int round = 0; round < 3; ++round) {
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
      ASSERT_EQ(std::fesetround(mode), 0);
      std::vector<int> modes(64, -1);
      run_rows(
          modes.size(), 4,
          [&](std::size_t i, unsigned) {
            modes[i] = std::fegetround();
            std::this_thread::sleep_for(std::chrono::microseconds(50));  // let helpers join
          },
          [] { return true; });
      std::fesetround(saved);
      for (const int seen : modes) EXPECT_EQ(seen, mode);
    }
  }
}

// Runs `count` tasks on `threads` threads; true if every task ran once and
// each worker index was on one thread at a time. Sets `helped` if a thread
// other than the caller ran a task.
bool check_one_call(std::size_t count, unsigned threads, bool* helped = nullptr,
                    std::chrono::microseconds pause = std::chrono::microseconds(0)) {
  std::vector<std::atomic<int>> runs(count);
  std::vector<std::atomic<int>> busy(threads);
  std::atomic<bool> wrong{false};
  std::atomic<bool> other{false};
  run_rows(
      count, threads,
      [&](std::size_t i, unsigned worker) {
        if (worker >= threads || busy[worker]++ != 0) wrong = true;
        if (worker != 0) other = true;
        ++runs[i];
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        if (i % 7 == 0) std::this_thread::yield();
        if (worker < threads) --busy[worker];
      },
      [] { return true; });
  for (const auto& run : runs) {
    if (run.load() != 1) wrong = true;
  }
  if (helped != nullptr && other) *helped = true;
  return !wrong;
}

TEST(RunRows, ConcurrentCallersShareThePool) {
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (unsigned caller = 0; caller < 12; ++caller) {
    callers.emplace_back([&failures, caller] {
      for (int call = 0; call < 40; ++call) {
        if (!check_one_call(1 + (caller * 37 + call * 11) % 300, 1 + caller % 6)) ++failures;
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(failures.load(), 0);
}

#ifndef _WIN32
// The child of a fork() has only the forking thread: the call in progress
// in the parent, and its pool's threads, are not there; a call in the child
// starts a pool of its own.
TEST(RunRows, ForkDuringACallLeavesAWorkingPoolInTheChild) {
  std::atomic<bool> go_on{true};
  std::atomic<std::size_t> started{0};
  std::thread background([&] {
    run_rows(
        1000000, 4,
        [&](std::size_t, unsigned) {
          ++started;
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        },
        [&] { return go_on.load(); });
  });
  while (started.load() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const pid_t child = fork();
  if (child == 0) {
    bool ok = true, helped = false;
    for (int call = 0; call < 10; ++call) {
      ok = check_one_call(200, 4, &helped, std::chrono::microseconds(20)) && ok;
    }
    _exit(!ok ? 1 : !helped ? 2 : 0);  // 2: the call ran on its caller alone
  }
  go_on = false;
  background.join();
  ASSERT_GT(child, 0);
  int status = 0;
  for (int waited = 0; waited < 3000 && waitpid(child, &status, WNOHANG) == 0; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child hung";
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace tevra
