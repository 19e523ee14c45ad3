#include "runtime/failure.h"

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <execinfo.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tevra {
namespace {

std::atomic<bool> g_reported_before{false};

// One write(2) per piece: the report must not depend on stdio buffers or
// locks, since it may run while the process is in an inconsistent state.
void write_piece(std::string_view piece) noexcept {
  while (!piece.empty()) {
#ifdef _WIN32
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(piece.size(), 1u << 30));
    const int written = ::_write(2, piece.data(), chunk);
#else
    const ssize_t written = ::write(STDERR_FILENO, piece.data(), piece.size());
#endif
    if (written <= 0) return;  // a failed report is not a reason to fail again
    piece.remove_prefix(static_cast<size_t>(written));
  }
}

void write_number(std::uintmax_t value, int base = 10) noexcept {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
  write_piece(std::string_view(digits, static_cast<size_t>(end - digits)));
}

bool backtrace_requested(const char* setting) noexcept {
  return setting != nullptr && *setting != '\0' && std::strcmp(setting, "0") != 0;
}

void write_backtrace() noexcept {
  void* frames[64];
  write_piece("tevra: stack trace:\n");
#ifdef _WIN32
  // Return addresses only: naming them would need dbghelp, which allocates.
  const unsigned depth = ::CaptureStackBackTrace(0, 64, frames, nullptr);
  for (unsigned i = 0; i < depth; ++i) {
    write_piece("0x");
    write_number(reinterpret_cast<std::uintptr_t>(frames[i]), 16);
    write_piece("\n");
  }
#else
  const int depth = ::backtrace(frames, 64);
  // backtrace_symbols_fd writes straight to the descriptor without malloc.
  ::backtrace_symbols_fd(frames, depth, STDERR_FILENO);
#endif
}

}  // namespace

void report_failure(std::string_view message,
                    const std::source_location& where) noexcept {
  write_piece("tevra: internal failure: ");
  write_piece(message);
  write_piece(" at ");
  write_piece(where.file_name());
  write_piece(":");
  write_number(where.line());
  write_piece(":");
  write_number(where.column());
  write_piece("\n");
  // Whoever has set the variable, to any value, knows of it already.
  const char* setting = std::getenv(kBacktraceSetting);
  if (!g_reported_before.exchange(true) && setting == nullptr) {
    write_piece("tevra: set ");
    write_piece(kBacktraceSetting);
    write_piece("=1 in the environment to print a stack trace with each report\n");
  }
  if (backtrace_requested(setting)) write_backtrace();
}

void fail(std::string message, std::source_location where) {
  report_failure(message, where);
  throw InternalFailure{std::move(message), where};
}

}  // namespace tevra
