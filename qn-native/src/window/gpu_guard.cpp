/*
 * Keeps a small file in the log's folder recording which graphics backend the process is starting
 * and which backends have killed the process before. A backend's label is written as "attempting"
 * before it is tried; if the process dies inside the driver, the next run's Guard::open still
 * finds it, moves it to the crashed list and rewrites the file. filter_attempts then leaves
 * crashed backends out of an automatic choice, and confirm clears the pending label and its crash
 * record. One Guard per process sits behind a mutex and is opened lazily by with_guard.
 */
#include "qn_native/window/gpu_guard.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_util/text.hpp"

namespace qn_native::gpu_guard {
namespace {

using qn_util::text::join;

// The guard file is a few short lines; anything past this is not ours and is not read.
constexpr size_t MAX_GUARD_FILE_BYTES = 64 * 1024;

// Guards process_guard and every Guard operation run through with_guard.
std::mutex guard_mutex;
std::optional<Guard> process_guard;

bool listed(const std::vector<std::string>& list, std::string_view label) {
  return std::find(list.begin(), list.end(), label) != list.end();
}

// A line's rest after `prefix`, trimmed, when the line begins with it.
std::optional<std::string_view> after(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  return qn_util::text::trim(line.substr(prefix.size()));
}

// Read-write for everyone, less the process's file mask, as a plainly created file gets.
// The mask is read from /proc rather than set and restored, which would race other threads.
mode_t file_mode() {
  // When /proc cannot be read or has no Umask line, the usual mask 022 stands, giving mode 0644.
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) {
      // The value after the "Umask:" tag is octal; with 0027 the mode below comes to 0640.
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return 0666 & ~mask;
}

// Reads at most the first MAX_GUARD_FILE_BYTES bytes; a missing or unreadable file gives an empty
// text, which parses to an empty state.
std::string read_capped(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(MAX_GUARD_FILE_BYTES, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Shrinks the buffer to what was actually read, so a short file leaves no trailing zero bytes.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

}  // namespace

// Unknown lines are ignored, CR endings and padding are trimmed, a repeated crashed label is kept
// once, and the last non-empty attempting line wins: "crashed GL\ncrashed GL\nattempting Vulkan"
// gives crashed {GL} and attempting Vulkan.
GuardState GuardState::parse(std::string_view text) {
  GuardState state;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = qn_util::text::trim(line);
    if (auto label = after(line, "crashed ")) {
      if (!label->empty() && !listed(state.crashed, *label)) state.crashed.emplace_back(*label);
    } else if (auto pending = after(line, "attempting ")) {
      if (!pending->empty()) state.attempting = std::string(*pending);
    }
  }
  return state;
}

// The inverse of parse; an empty state renders as empty text, which write turns into deleting the
// file.
std::string GuardState::render() const {
  std::string out;
  for (const auto& label : crashed) out += "crashed " + label + "\n";
  if (attempting) out += "attempting " + *attempting + "\n";
  return out;
}

// A label still pending at open means the previous run never cleared it, so it counts as a crash:
// it joins crashed once, is returned, and nothing is left pending.
std::optional<std::string> GuardState::take_crash() {
  auto label = std::move(attempting);
  attempting.reset();
  if (label && !listed(crashed, *label)) crashed.push_back(*label);
  return label;
}

// Removes every copy of the label, so a backend that works again is no longer skipped.
void GuardState::succeeded(std::string_view label) { std::erase(crashed, label); }

Guard Guard::open(const std::optional<std::filesystem::path>& dir) {
  Guard guard;
  // Without a folder the guard lives only in memory: path stays empty and write does nothing.
  if (!dir) return guard;
  guard.path = *dir / GUARD_FILE_NAME;
  guard.state = GuardState::parse(read_capped(*guard.path));
  guard.last_crash = guard.state.take_crash();
  // Writes the crash back at once, so it stays recorded even if this run also dies before
  // confirming.
  if (guard.last_crash) guard.write();
  return guard;
}

void Guard::write() const {
  if (!path) return;
  const std::string text = state.render();
  if (text.empty()) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    if (ec) diag::breadcrumb("gpu guard: could not write " + app::shown(*path) + ": " + ec.message());
    return;
  }
  auto written = diag::write_file(*path, qn_util::as_bytes(text), file_mode());
  if (!written) diag::breadcrumb("gpu guard: could not write " + app::shown(*path) + ": " + written.error().message());
}

// Returns false when nothing is pending, so a second call neither writes nor logs.
bool Guard::confirm() {
  if (!state.attempting) return false;
  const std::string label = std::move(*state.attempting);
  state.attempting.reset();
  state.succeeded(label);
  write();
  return true;
}

std::vector<gpu_present::BackendAttempt> filter_attempts(const Guard& guard,
                                                         std::vector<gpu_present::BackendAttempt> attempts,
                                                         bool automatic) {
  if (guard.last_crash) {
    diag::breadcrumb("gpu: the last run died while starting graphics backend " + *guard.last_crash +
                     " (a crash inside the graphics driver)");
  }
  // Skipping applies only to an automatic choice that has a fallback; a named backend or a single
  // attempt is kept as given.
  if (automatic && attempts.size() >= 2) {
    std::vector<gpu_present::BackendAttempt> kept;
    std::vector<std::string> skipped_labels, kept_labels;
    for (auto& a : attempts) {
      if (listed(guard.state.crashed, a.label)) {
        skipped_labels.push_back(a.label);
      } else {
        kept_labels.push_back(a.label);
        kept.push_back(a);
      }
    }
    // If every attempt has crashed before, nothing is skipped and the full list is tried in its
    // order.
    if (!skipped_labels.empty() && !kept.empty()) {
      diag::breadcrumb("gpu: graphics backend " + join(skipped_labels, ", ") + " crashed last time; trying " +
                       join(kept_labels, ", then ") + " (name it in \"gpu_backend\", or delete " +
                       std::string(GUARD_FILE_NAME) + " in the data folder, to try it again)");
      return kept;
    }
  }
  if (guard.last_crash) {
    for (const auto& a : attempts) {
      if (a.label == *guard.last_crash) {
        diag::breadcrumb("gpu: trying " + a.label +
                         " again although it crashed last time (chosen explicitly, or every backend has crashed "
                         "before)");
        break;
      }
    }
  }
  return attempts;
}

// The lock is held while op runs, so a backend start inside op is serialized with every other
// guard use. The guard is opened on first use, in the process log's folder when there is a log.
void with_guard(const std::function<void(Guard&)>& op) {
  std::lock_guard lock(guard_mutex);
  if (!process_guard) {
    std::optional<std::filesystem::path> dir;
    if (const diag::Log* log = diag::process_log()) dir = log->path().parent_path();
    process_guard = Guard::open(dir);
  }
  op(*process_guard);
}

void confirm() {
  with_guard([](Guard& guard) {
    if (guard.confirm()) diag::breadcrumb("gpu: backend confirmed working (crash guard cleared)");
  });
}

}  // namespace qn_native::gpu_guard
