#pragma once
// The graphics back end's crash guard. Before a back end starts, its label is written to
// gpu-backend-guard.txt in the log's directory as "attempting {label}"; a clean failure takes
// the line out again and the first rendered frame confirms it. A run that dies inside the
// graphics driver leaves the line behind, and the next run records that back end as crashed,
// so an automatic choice skips it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_native/window/gpu_present.hpp"

namespace qn_native::gpu_guard {

inline constexpr std::string_view GUARD_FILE_NAME = "gpu-backend-guard.txt";

// The file's content: "crashed {label}" lines, then at most one "attempting {label}".
struct GuardState {
  std::vector<std::string> crashed;  // no duplicates, in the order first recorded
  std::optional<std::string> attempting;

  // Lines split at line feeds (a carriage return before one dropped) and trimmed; unknown
  // lines and empty labels are skipped, and a later "attempting" line wins.
  static GuardState parse(std::string_view text);
  std::string render() const;
  // Moves a pending `attempting` into `crashed` and answers it.
  std::optional<std::string> take_crash();
  void succeeded(std::string_view label);

  friend bool operator==(const GuardState&, const GuardState&) = default;
};

struct Guard {
  GuardState state;
  std::optional<std::filesystem::path> path;  // none: kept in memory only
  std::optional<std::string> last_crash;      // what the previous run died starting

  // Reads dir/gpu-backend-guard.txt (missing or unreadable: empty) and takes its crash,
  // rewriting the file when there was one.
  static Guard open(const std::optional<std::filesystem::path>& dir);
  // Atomically; the file is removed when there is nothing to keep. A failure is a notice.
  void write() const;
  // After the first frame: clears `attempting` and its crash record. True when one was set.
  bool confirm();
};

// The attempts to make: an automatic choice of several skips those that crashed before
// (unless all did); notices for a crash found at start and for a crashed one tried again.
std::vector<gpu_present::BackendAttempt> filter_attempts(const Guard& guard,
                                                         std::vector<gpu_present::BackendAttempt> attempts,
                                                         bool automatic);

// Runs `op` on the process's guard under its lock, opening the guard (in the log's
// directory, or in memory without a log) on first use.
void with_guard(const std::function<void(Guard&)>& op);

// After the first rendered frame: confirms the pending attempt, if any.
void confirm();

}  // namespace qn_native::gpu_guard
