// Internal failures: a broken invariant or an interpreter call that did not
// produce what was needed. Each one is reported on the standard-error file
// descriptor at the point of failure, then unwinds as an InternalFailure.
#ifndef TEVRA_RUNTIME_FAILURE_H_
#define TEVRA_RUNTIME_FAILURE_H_

#include <source_location>
#include <string>

namespace tevra {

// The exception that carries an internal failure up to the call guard.
struct InternalFailure {
  std::string message;
  std::source_location where;
};

// Name of the environment setting that appends a stack trace to each report.
inline constexpr const char kBacktraceSetting[] = "TEVRA_BACKTRACE";

// Writes the failure report for `message` at `where` to file descriptor 2:
// one line "tevra: internal failure: <message> at <file>:<line>:<column>",
// a hint line naming kBacktraceSetting on the first report of the process
// unless that setting is present, and a stack trace when it is present and
// neither empty nor "0". <file> is relative to the repository where the
// compiler supports -fmacro-prefix-map. Each piece is written directly with
// write(2), without locks or buffering; write errors are ignored. Never throws.
void report_failure(std::string_view message,
                    const std::source_location& where) noexcept;

// Reports `message` (see report_failure) and throws InternalFailure.
// May throw std::bad_alloc instead if the message cannot be copied.
[[noreturn]] void fail(std::string message,
                       std::source_location where = std::source_location::current());

}  // namespace tevra

#endif  // TEVRA_RUNTIME_FAILURE_H_
