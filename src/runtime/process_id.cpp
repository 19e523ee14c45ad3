#include "runtime/process_id.h"

#include <unistd.h>

#include <atomic>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace tevra {
namespace {

std::atomic<pid_t>& cached() noexcept {
  static std::atomic<pid_t> pid{0};
  return pid;
}

#ifndef _WIN32
// fork() returns in the child only after its atfork handlers have run, so
// no code of the child sees the parent's id.
void refresh_in_child() { cached().store(getpid(), std::memory_order_relaxed); }
#endif

}  // namespace

pid_t current_process() noexcept {
  static const bool registered = [] {
#ifndef _WIN32
    pthread_atfork(nullptr, nullptr, refresh_in_child);
#endif
    cached().store(getpid(), std::memory_order_relaxed);
    return true;
  }();
  static_cast<void>(registered);
  return cached().load(std::memory_order_relaxed);
}

}  // namespace tevra
