/*
 * Starts a program with posix_spawnp and collects its exit status, and its output unless that goes
 * to a file. run_program sets file actions for the three standard descriptors and the working
 * directory, then copies the words and the changed environment into null-terminated pointer
 * arrays. It spawns with default signals, reads the pipe to its end, and then waits. have_program
 * searches PATH itself without running anything.
 */
#include "qn_util_testkit/program.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qn_util_testkit/child_signals.hpp"

extern char** environ;

namespace qn_util_testkit {
namespace {

// The test's environment with the changes made.
std::vector<std::string> environment(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  for (const std::string& change : changes) {
    const size_t eq = change.find('=');
    const std::string prefix = change.substr(0, eq) + "=";
    // Each change first removes every entry for that name, so "A=1" replaces A and "A" only
    // deletes it.
    std::erase_if(out, [&](const std::string& e) { return e.starts_with(prefix); });
    if (eq != std::string::npos) out.push_back(change);
  }
  return out;
}

// The pointers point into the strings' buffers, so words must outlive the result and must not
// change size.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// Owns the spawn's file actions for the life of one call.
struct FileActions {
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t actions;
};

}  // namespace

ProgramRun run_program(const std::vector<std::string>& words, const ProgramOptions& options) {
  ProgramRun run;
  if (words.empty()) {
    run.out = "no program was named";
    return run;
  }
  int pipe_fds[2] = {-1, -1};
  const bool capture = options.output.empty();
  // O_CLOEXEC keeps both ends out of the child. The write end reaches it only through the dup2
  // onto descriptor 1, which drops the flag.
  if (capture && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    run.out = std::string("cannot make a pipe: ") + std::strerror(errno);
    return run;
  }
  FileActions files;
  posix_spawn_file_actions_t* a = &files.actions;
  // Opened before the change of directory: a relative path is the test's.
  posix_spawn_file_actions_addopen(a, 0, options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY, 0);
  if (capture)
    posix_spawn_file_actions_adddup2(a, pipe_fds[1], 1);
  else
    posix_spawn_file_actions_addopen(a, 1, options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Comes after descriptor 1 is set, so standard error follows it into the pipe or the output
  // file.
  if (options.err == Stderr::Merged) posix_spawn_file_actions_adddup2(a, 1, 2);
  if (options.err == Stderr::Dropped) posix_spawn_file_actions_addopen(a, 2, "/dev/null", O_WRONLY, 0);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(a, options.cwd.c_str());

  std::vector<std::string> args = words;
  std::vector<std::string> env = environment(options.env);
  const std::vector<char*> argv = pointers(args);
  const std::vector<char*> envp = pointers(env);
  const DefaultSignals signals;
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], a, &signals.attributes, argv.data(), envp.data());
  // The parent's write end must close before reading, or read would never see end of file.
  if (capture) ::close(pipe_fds[1]);
  if (failed != 0) {
    if (capture) ::close(pipe_fds[0]);
    run.out = "cannot run " + words[0] + ": " + std::strerror(failed);
    return run;
  }
  // Reading runs before waiting, so a child that fills the pipe is not left blocked while the
  // parent waits for it.
  if (capture) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
      if (n > 0) {
        run.out.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(pipe_fds[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A wait that fails for another reason returns with status -1 and whatever output was read.
    if (errno != EINTR) return run;
  }
  // For example, a child killed by SIGKILL (9) gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

bool have_program(std::string_view name) {
  const auto runnable = [](const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string_view::npos) return runnable(std::filesystem::path(name));
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // An empty PATH entry means the current directory, so a::b searches a, then . and then b.
    if (runnable(std::filesystem::path(dir.empty() ? "." : dir) / name)) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace qn_util_testkit
