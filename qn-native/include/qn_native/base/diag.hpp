#pragma once
// The run's log and the panic report. Every notice goes through `breadcrumb`: "[qn] {msg}"
// on standard error and a time-stamped line in qn-native.log (the run before is kept as
// qn-native.prev.log). A violated invariant on any thread ends the process through
// `panic`, which first writes "PANIC on thread '{name}': {what}" and a backtrace into the
// log; so do an uncaught exception and the fatal signals.
//
// Standard error and the log are where the program's text leaves it, and both pass every text
// through the secret mask (`qn_util::secret::masked`), whole: a message may carry a secret a
// user typed in the wrong place, or one a file holds, whatever path brought it there. The
// messages still mask what they repeat where they take it in (`app::shown`): the mask here is
// the one no path can miss.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "qn_util/fs.hpp"

namespace qn_native::diag {

inline constexpr std::string_view LOG_FILE_NAME = "qn-native.log";
inline constexpr std::string_view PREV_LOG_FILE_NAME = "qn-native.prev.log";

// Monotonic time; tests put a clock of their own in its place.
using Clock = std::function<std::chrono::nanoseconds()>;
std::chrono::nanoseconds monotonic_now();

// "[{seconds, right-aligned in 5}.{milliseconds, 3 digits}s] {message}\n".
std::string format_log_line(uint64_t elapsed_ms, std::string_view message);

// One open log file. Each line reaches the file in one write under the mutex, so lines of
// different threads never interleave.
class Log {
 public:
  // Moves dir/qn-native.log to qn-native.prev.log (ignoring failure) and creates a fresh
  // one. On failure prints "[qn] could not create {path}: {reason}" and returns nullptr.
  static std::unique_ptr<Log> open(const std::filesystem::path& dir, Clock clock = monotonic_now);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // try_only: take the lock only if it is free right now, else drop the line.
  void write_line(std::string_view message, bool try_only);

 private:
  friend struct PanicWriter;
  Log(std::filesystem::path path, int fd, Clock clock);
  uint64_t elapsed_ms() const;

  std::filesystem::path path_;
  int fd_;
  Clock clock_;
  std::chrono::nanoseconds start_;
  std::mutex mutex_;
};

// Opens the process's log in `dir` (once per process; later calls return the first path),
// installs the panic hook and logs "qn-native 0.1.0 on {os} {arch} (log: {path})".
// None when the file could not be created: notices then reach standard error only.
std::optional<std::filesystem::path> init(const std::filesystem::path& dir);
// The process's log, or nullptr before init.
Log* process_log();

void breadcrumb(std::string_view message);
// One line in the log (after init), masked.
void write_line(std::string_view message, bool try_only);

// Writes `text`, masked whole, to standard error in one write. Every text the program puts
// there goes through it: `breadcrumb`, and std::cerr once `mask_standard_error` has run.
void to_standard_error(std::string_view text);
// Puts the mask between std::cerr and standard error for the rest of the process: what is
// written to std::cerr reaches `to_standard_error` a message at a time, a message being what
// was written up to a flush that follows a line feed (std::cerr flushes after every output
// operation, so "a" << b << "\n" is one message, masked whole, whatever line feeds b holds).
// The program's entry calls it first; later calls do nothing.
void mask_standard_error();
// The program's own files (battery RAM, save states, settings, the GPU guard, headless
// outputs) through qn_util::write_file_atomic. A write whose directory could not be synced
// after the rename is written all the same; the log says so ("write {path}: written, but
// ...").
qn_util::Result<qn_util::Status, qn_util::FsError> write_file(const std::filesystem::path& path, qn_util::ByteView bytes,
                                                             mode_t mode = 0644);

// A line the player must read and the log must keep: `line` and a line feed on `out` (the
// user's stream, standard error in the program, which masks it), and the line in the log.
void notice(std::ostream& out, std::string_view line);

// Stops the process for a violated invariant: the log entry, a report on standard error,
// then abort. Safe to call on any thread; a second panic meanwhile just aborts. The call
// site comes from the compiler's built-ins rather than std::source_location, which the
// fuzz tree's clang cannot compile with this standard library.
[[noreturn]] void panic(std::string_view message, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The panic hook: qn_util's fatal errors, std::terminate and the fatal signals (SEGV, BUS,
// FPE, ILL, ABRT) write the same entry. Installed by init; idempotent.
void install_panic_hook();

// Starts a thread under a logical name: the panic entry shows the full name, the operating
// system gets its first 15 bytes (the longest thread name Linux keeps).
std::thread start_thread(std::string name, std::function<void()> body);
// This thread's logical name, or "<unnamed>"; the thread that calls init is "main".
std::string current_thread_name();

// "linux", "macos", ... and "x86_64", "aarch64", ... of this build.
std::string_view os_name();
std::string_view arch_name();

}  // namespace qn_native::diag
