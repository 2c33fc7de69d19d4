// The executable as a user runs it: which stream gets which text, and the exit codes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qn_native/app.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct ProcessRun {
  int code = -1;
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // the process's peak memory
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs qn-native with the arguments, its output going to files, with a private data
// directory so no test reads or writes the user's settings.
ProcessRun run(std::initializer_list<std::string> list) {
  const fs::path dir = fs::path(testing::TempDir()) / ("qn_process_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "out", err = dir / "err";
  std::vector<std::string> args{QN_NATIVE_EXE};
  args.insert(args.end(), list);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_strings{"XDG_DATA_HOME=" + (dir / "data").string(), "HOME=" + dir.string()};
  for (char** e = environ; *e; ++e) {
    const std::string_view v = *e;
    // No display: a windowed run that gets past start-up ends at the window it cannot open.
    if (!v.starts_with("XDG_DATA_HOME=") && !v.starts_with("HOME=") && !v.starts_with("QN_ROM=") &&
        !v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=") && !v.starts_with("SDL_VIDEODRIVER="))
      env_strings.emplace_back(v);
  }
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ProcessRun r;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    r.max_rss_kib = usage.ru_maxrss;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = slurp(out);
  r.err = slurp(err);
  fs::remove_all(dir);
  return r;
}

const std::string USAGE(qn_native::app::USAGE);

}  // namespace

TEST(Process, HelpGoesToStandardOutput) {
  const ProcessRun r = run({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, USAGE + "\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 92);
  EXPECT_EQ(r.err, "");
}

TEST(Process, CommandLineErrorsGoToStandardErrorWithExitCode2) {
  ProcessRun r = run({"--bogus", "--help"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "unknown flag '--bogus'\n" + USAGE + "\n");

  r = run({"--camera-zoom", "5"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "--camera-zoom: expected a number from 1 to 4, got '5'\n");
}

TEST(Process, AnyHeadlessArgumentGoesToTheHeadlessRunner) {
  ProcessRun r = run({"--headless"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "headless ok: frames=0 note: stepped 0 frame(s) via shared app::step_frames (blank input; power-on RAM; "
            "no ROM (synthetic emu))\n");
  EXPECT_EQ(r.err, "headless: interpreter faults: 0\n");

  // Help anywhere, even after an option the windowed program does not know.
  r = run({"--bogus", "--headless", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.starts_with("usage: qn-native --headless ")) << r.out;

  const fs::path dir = fs::path(testing::TempDir()) / ("qn_headless_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path bad = dir / "bad.nes";
  std::string noise(1000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::ofstream(bad, std::ios::binary) << noise;
  r = run({"--headless", "--rom", bad.string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("ROM gate: ROM has unexpected size: got 1000 bytes")) << r.err;

  r = run({"--headless", "--snapshot", (dir / "missing.ram").string()});
  EXPECT_EQ(r.code, 4);
  EXPECT_TRUE(r.err.starts_with("headless I/O error: ")) << r.err;
  fs::remove_all(dir);
}

TEST(Process, AWrongRomShowsTheNoRomWindowWhichFailsWithoutADisplay) {
  const fs::path bad = fs::path(testing::TempDir()) / ("qn_bad_" + std::to_string(::getpid()) + ".nes");
  std::ofstream(bad, std::ios::binary) << std::string(1000, 'x');
  const auto start = std::chrono::steady_clock::now();
  const ProcessRun r = run({"--rom", bad.string()});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove(bad);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ROM load failed (ROM gate: ROM has unexpected size: got 1000 bytes"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("); showing no-ROM window.\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("qn-native: window: no display (set DISPLAY or WAYLAND_DISPLAY)\n"), std::string::npos) << r.err;
  EXPECT_LT(seconds, 30.0);  // it gives up at once rather than waiting for a display

  const ProcessRun none = run({});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("No Quenari II ROM found yet.\n"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("Opening the game window without a ROM.\n"), std::string::npos) << none.err;

  // Netplay needs a ROM: refused after the no-ROM message, before any window.
  const ProcessRun host = run({"--coop-host", "x"});
  EXPECT_EQ(host.code, 1);
  const size_t message = host.err.find("Opening the game window without a ROM.\n");
  const size_t refusal =
      host.err.find("qn-native: netplay needs a ROM: pass --rom PATH (both peers must run the same ROM)\n");
  EXPECT_NE(message, std::string::npos) << host.err;
  EXPECT_NE(refusal, std::string::npos) << host.err;
  EXPECT_LT(message, refusal);
}

// Whatever the path names, the program says why it is no ROM (and, without a display here,
// ends with exit code 1 at the window it cannot open), without
// blocking on a FIFO and without reading more than a ROM's size from an endless file.
TEST(Process, RomPathsThatAreNoRomAreRefusedWithinBoundedMemory) {
  const fs::path dir = fs::path(testing::TempDir()) / ("qn_rom_paths_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path fifo = dir / "fifo", huge = dir / "huge.nes", header = dir / "header.nes";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(huge, std::ios::binary).put('x');
  fs::resize_file(huge, 100u << 20);
  std::ofstream(header, std::ios::binary) << std::string("NES\x1A", 4) << std::string(12, '\0');

  const ProcessRun baseline = run({"--rom", (dir / "missing.nes").string()});
  EXPECT_EQ(baseline.code, 1);
  EXPECT_NE(baseline.err.find("No such file or directory"), std::string::npos) << baseline.err;
  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {"", "ROM load failed (the ROM path is empty); showing no-ROM window.\n"},
      {dir.string(), "not a regular file (a directory)"},
      {fifo.string(), "not a regular file (a FIFO)"},
      {"/dev/zero", "not a regular file (a character device)"},
      {"/proc/self/pagemap", "got more than 262160 bytes"},
      {huge.string(), "got 104857600 bytes"},
      {header.string(), "got 16 bytes"},
  };
  for (const auto& c : cases) {
    const ProcessRun r = run({"--rom", c.path});
    EXPECT_EQ(r.code, 1) << c.path;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.path << ": " << r.err;
    EXPECT_LT(r.max_rss_kib - baseline.max_rss_kib, 8 * 1024) << c.path;
  }
  fs::remove_all(dir);
}
