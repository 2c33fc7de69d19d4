#pragma once
// What the windowed tests under the private X server share: running a program with its
// output in files, asking xdotool about windows, and waiting with a deadline.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qn_util_testkit/child_signals.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

extern char** environ;

namespace qn_native::xtesting {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many times `what` stands in `text`, overlapping ones included.
inline size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Standard output of a program (xdotool), its errors dropped, without the final newline.
inline std::string output_of(const std::vector<std::string>& words) {
  using qn_util_testkit::ProgramOptions, qn_util_testkit::Stderr;
  std::string out = qn_util_testkit::run_program(words, ProgramOptions().with(Stderr::Dropped)).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Writes the X server's whole screen as the PNG file `png`; empty when it did, else what
// went wrong.
inline std::string screenshot_png(const fs::path& png) {
  using qn_util_testkit::ProgramOptions, qn_util_testkit::Stderr;
  const auto run = qn_util_testkit::run_program(
      {"sh", "-c", "xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >\"$1\"", "sh", png.string()},
      ProgramOptions().with(Stderr::Merged));
  return run.ok() ? std::string() : "the screenshot failed (" + std::to_string(run.status) + "): " + run.out;
}

// How long a test waits for what it expects to happen: the bound only stops a test that would
// hang, so it is far above what a busy machine needs to start a window or end a process.
inline constexpr double HANG_SECONDS = 60;

// Polls `ready` every 20 ms until it holds or `seconds` have passed.
inline bool eventually(double seconds, const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

// A program running in the background with its output in files and its own data directory.
struct Spawned {
  pid_t pid = -1;
  fs::path err;
  std::optional<int> code;

  // The exit code once it has ended within `seconds`; none while it still runs.
  std::optional<int> wait(double seconds) {
    if (code) return code;
    eventually(seconds, [&] {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return code.has_value();
    });
    return code;
  }
  ~Spawned() {
    if (pid > 0 && !code) {
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  }
};

// Standard error goes to dir/"stderr", or to `stderr_fd` (a pipe's end) when one is given.
inline void spawn(Spawned& s, const std::vector<std::string>& argv_in, const fs::path& dir,
                  const std::vector<std::string>& extra_env = {}, int stderr_fd = -1) {
  fs::create_directories(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  s.err = dir / "stderr";
  std::vector<std::string> args = argv_in;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env{"XDG_DATA_HOME=" + (dir / "data").string(), "HOME=" + dir.string(),
                               "XDG_RUNTIME_DIR=" + (dir / "runtime").string()};
  // The first of two entries of one name is the one a program reads: what the test sets
  // replaces what the suite has (its TMPDIR).
  const auto set_here = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& e : env)
      if (std::string_view(e).starts_with(name)) return true;
    for (const std::string& e : extra_env)
      if (std::string_view(e).starts_with(name)) return true;
    return name == "QN_ROM=";
  };
  for (char** e = environ; *e; ++e) {
    if (!set_here(*e)) env.emplace_back(*e);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The program starts as from a terminal, so the signals the tests send reach it.
  const qn_util_testkit::DefaultSignals signals;
  posix_spawn(&s.pid, argv[0], &actions, &signals.attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
}

// The id of the first visible window whose name matches `pattern`, or empty.
inline std::string find_window(const std::string& pattern) {
  const std::string ids = output_of({"xdotool", "search", "--onlyvisible", "--name", pattern});
  return ids.substr(0, ids.find('\n'));
}

}  // namespace qn_native::xtesting
