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
ProcessRun run(const std::vector<std::string>& list, const std::vector<std::string>& extra_env = {}) {
  const fs::path dir = fs::path(testing::TempDir()) / ("qn_process_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "out", err = dir / "err";
  std::vector<std::string> args{QN_NATIVE_EXE};
  args.insert(args.end(), list.begin(), list.end());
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
  env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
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
  EXPECT_TRUE(r.err.starts_with(bad.string() + ": ROM gate: ROM has unexpected size: got 1000 bytes")) << r.err;

  r = run({"--headless", "--snapshot", (dir / "missing.ram").string()});
  EXPECT_EQ(r.code, 4);
  EXPECT_TRUE(r.err.starts_with("headless I/O error: ")) << r.err;
  fs::remove_all(dir);
}

// One rule for every file a headless run is given: a file that cannot be read or written
// is exit code 4, a file whose content is refused is 2, and either way the message names
// the file. A $QN_ROM that names no ROM is as much an error as such a --rom.
TEST(Process, HeadlessFilesFollowOneExitCodeRule) {
  const fs::path dir = fs::path(testing::TempDir()) / ("qn_headless_codes_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string missing = (dir / "missing").string(), fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bad_rom = (dir / "bad.nes").string(), bad_json = (dir / "bad.json").string();
  std::ofstream(bad_rom, std::ios::binary) << std::string(1000, 'x');
  std::ofstream(bad_json) << "{";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    std::string err;  // the start of standard error
  } cases[] = {
      {{"--rom", missing}, {}, 4, "headless I/O error: read " + missing + ": No such file or directory\n"},
      {{"--rom", dir.string()}, {}, 4, "headless I/O error: read " + dir.string() + ": not a regular file (a directory)\n"},
      {{"--rom", fifo}, {}, 4, "headless I/O error: read " + fifo + ": not a regular file (a FIFO)\n"},
      {{"--rom", "/dev/zero"}, {}, 4, "headless I/O error: read /dev/zero: not a regular file (a character device)\n"},
      {{}, {"QN_ROM=" + missing}, 4, "headless I/O error: read " + missing + ": No such file or directory\n"},
      {{}, {"QN_ROM=" + bad_rom}, 2, bad_rom + ": ROM gate: ROM has unexpected size: got 1000 bytes"},
      {{"--sprite-ips", missing}, {}, 4, "headless I/O error: --sprite-ips " + missing + ": No such file or directory\n"},
      {{"--hd-pack", missing, "--dump-present", (dir / "p.png").string()}, {}, 4,
       "headless I/O error: HD pack " + missing + ": cannot read "},
      {{"--enh-json", "@" + missing}, {}, 4, "headless I/O error: --enh-json " + missing + ": No such file or directory\n"},
      {{"--display-enh-json", "@" + fifo}, {}, 4,
       "headless I/O error: --display-enh-json " + fifo + ": not a regular file (a FIFO)\n"},
      {{"--enh-json", "@" + bad_json}, {}, 2, "--enh-json: "},
      {{"--dump", (dir / "no" / "f.json").string()}, {}, 4,
       "headless I/O error: write " + (dir / "no" / "f.json").string() + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessRun r = run(args, c.env);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  fs::remove_all(dir);
}

// A settings file named by --config that cannot be read is a start-up error naming it,
// whatever stands there, before any window: no wait on a FIFO, no read of an endless or a
// huge file.
TEST(Process, AnUnreadableConfigIsAStartUpError) {
  const fs::path dir = fs::path(testing::TempDir()) / ("qn_config_paths_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path fifo = dir / "fifo", huge = dir / "huge.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(huge, std::ios::binary).put('{');
  fs::resize_file(huge, uint64_t{4} << 30);  // sparse
  const struct {
    std::string path;
    std::string says;
  } cases[] = {{fifo.string(), "not a regular file (a FIFO)"},
               {"/dev/zero", "not a regular file (a character device)"},
               {dir.string(), "not a regular file (a directory)"},
               {huge.string(), "larger than 4194304 bytes"}};
  for (const auto& c : cases) {
    const ProcessRun r = run({"--config", c.path});
    EXPECT_EQ(r.code, 1) << c.path;
    EXPECT_EQ(r.err, "qn-native: --config " + c.path + ": " + c.says + "\n");
  }
  fs::remove_all(dir);
}

// No argument comes back with a secret in it: a credential typed where a flag belongs, an
// ICE text glued to its flag, a password in a TURN or signalling URL.
TEST(Process, NoEchoedArgumentShowsASecret) {
  const std::string secret = "S3CR3TX";
  const struct {
    std::vector<std::string> args;
    std::string err;  // the start of standard error
  } cases[] = {
      {{"credential=" + secret}, "unknown flag 'credential=***'\nusage: "},
      {{"--ice=turn:h,username=a,credential=" + secret}, "unknown flag '--ice=turn:h,username=a,credential=***'\n"},
      {{"--headless", "credential=" + secret}, "unknown flag 'credential=***'\nusage: "},
      {{"--scale", "credential=" + secret}, "--scale expects 1-8, got 'credential=***'\n"},
      {{"--signal", "ws://ana:" + secret + "@host:3536"},
       "--signal: expected ws://host[:port] or wss://host[:port], got 'ws://***@host:3536'\n"},
      {{"--ice", "turn:ana:" + secret + "@host username=a credential=b"},
       "--ice: ICE servers: token 1 holds a user name or password before '@', which an ICE URL does not take"},
  };
  for (const auto& c : cases) {
    const ProcessRun r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0];
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
  }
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
