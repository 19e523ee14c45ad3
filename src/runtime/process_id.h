// This process's id without a system call per question: glibc no longer
// caches getpid, and a stream asks on every push.
#ifndef TEVRA_RUNTIME_PROCESS_ID_H_
#define TEVRA_RUNTIME_PROCESS_ID_H_

#include <sys/types.h>

namespace tevra {

// The id of the calling process, as getpid() gives it, also in the child of
// a fork() (the cache is refreshed there before fork() returns).
pid_t current_process() noexcept;

}  // namespace tevra

#endif  // TEVRA_RUNTIME_PROCESS_ID_H_
