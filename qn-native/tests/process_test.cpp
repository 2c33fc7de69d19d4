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
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qn_native/app.hpp"
#include "qn_util_testkit/temp_dir.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct ProcessRun {
  int code = -1;
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // the process's peak memory
  std::string log;       // the run's log, when it opened one
  std::string written;   // every other file the program wrote or changed, name and content
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The regular files under `dir` with their contents.
std::map<fs::path, std::string> files_under(const fs::path& dir) {
  std::map<fs::path, std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) files[e.path()] = slurp(e.path());
  return files;
}

// Runs qn-native with the arguments, its output going to files, with a private data
// directory so no test reads or writes the user's settings. `prepare` puts files in that
// directory first ("data/qnrs" is the data directory).
ProcessRun run(const std::vector<std::string>& list, const std::vector<std::string>& extra_env = {},
               const std::function<void(const fs::path&)>& prepare = {}) {
  const qn_util_testkit::TempDir home("qn-process");
  const fs::path& dir = home.path;
  // A runtime directory of its own too: without one, the sound library makes a directory
  // under /tmp for every run and leaves it there.
  fs::create_directories(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  if (prepare) prepare(dir);
  const auto before = files_under(dir);
  const fs::path out = dir / "out", err = dir / "err";
  std::vector<std::string> args{QN_NATIVE_EXE};
  args.insert(args.end(), list.begin(), list.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_strings{"XDG_DATA_HOME=" + (dir / "data").string(), "HOME=" + dir.string(),
                                       "XDG_RUNTIME_DIR=" + (dir / "runtime").string()};
  for (char** e = environ; *e; ++e) {
    const std::string_view v = *e;
    // No display: a windowed run that gets past start-up ends at the window it cannot open.
    if (!v.starts_with("XDG_DATA_HOME=") && !v.starts_with("HOME=") && !v.starts_with("XDG_RUNTIME_DIR=") &&
        !v.starts_with("QN_ROM=") && !v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=") &&
        !v.starts_with("SDL_VIDEODRIVER="))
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
  for (const auto& [path, content] : files_under(dir)) {
    if (path == out || path == err) continue;
    if (path.filename() == "qn-native.log") r.log = content;
    else if (const auto it = before.find(path); it == before.end() || it->second != content)
      r.written += path.string() + ":\n" + content + "\n";
  }
  return r;
}

const std::string USAGE(qn_native::app::USAGE);

}  // namespace

TEST(Process, HelpGoesToStandardOutput) {
  const ProcessRun r = run({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, USAGE + "\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 93);
  EXPECT_EQ(r.err, "");
}

TEST(Process, CommandLineErrorsGoToStandardErrorWithExitCode2) {
  ProcessRun r = run({"--bogus", "--help"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "unknown flag \"--bogus\"\n" + USAGE + "\n");

  r = run({"--camera-zoom", "5"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "--camera-zoom: expected a number from 1 to 4, got \"5\"\n");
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

  const qn_util_testkit::TempDir tmp("qn-headless");
  const fs::path& dir = tmp.path;
  const fs::path bad = dir / "bad.nes";
  std::string noise(1000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::ofstream(bad, std::ios::binary) << noise;
  r = run({"--headless", "--rom", bad.string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with(qn_native::app::shown(bad) + ": ROM gate: ROM has unexpected size: got 1000 bytes")) << r.err;

  r = run({"--headless", "--snapshot", (dir / "missing.ram").string()});
  EXPECT_EQ(r.code, 4);
  EXPECT_TRUE(r.err.starts_with("headless I/O error: ")) << r.err;
}

// One rule for every file a headless run is given: a file that cannot be read or written
// (missing, no regular file) is exit code 4; a file that is read and refused, for its content
// or for a size no such input has, is 2; either way the message names the file. A $QN_ROM
// that names no ROM is as much an error as such a --rom, and an HD pack is read whenever it
// is given.
TEST(Process, HeadlessFilesFollowOneExitCodeRule) {
  const qn_util_testkit::TempDir tmp("qn-headless-codes");
  const fs::path& dir = tmp.path;
  const std::string missing = (dir / "missing").string(), fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bad_rom = (dir / "bad.nes").string(), bad_json = (dir / "bad.json").string();
  std::ofstream(bad_rom, std::ios::binary) << std::string(1000, 'x');
  std::ofstream(bad_json) << "{";
  fs::create_directories(dir / "bad_pack");
  std::ofstream(dir / "bad_pack" / "pack.json") << "{";
  // Larger than any input of every kind: 4 GiB, sparse, so it costs nothing to make.
  const auto huge = [&](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).put('{');
    fs::resize_file(p, uint64_t{4} << 30);
    return p.string();
  };
  const std::string big = huge(dir / "big"), big_movie = huge(dir / "big.fm2"), big_pack = huge(dir / "big_pack" / "pack.json");
  using qn_native::app::shown;
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    std::string err;  // the start of standard error
  } cases[] = {
      {{"--rom", missing}, {}, 4, "headless I/O error: read " + shown(missing) + ": No such file or directory\n"},
      {{"--rom", dir.string()}, {}, 4, "headless I/O error: read " + shown(dir) + ": not a regular file (a directory)\n"},
      {{"--rom", fifo}, {}, 4, "headless I/O error: read " + shown(fifo) + ": not a regular file (a FIFO)\n"},
      {{"--rom", "/dev/zero"}, {}, 4,
       "headless I/O error: read \"/dev/zero\": not a regular file (a character device)\n"},
      {{"--rom", ""}, {}, 2, "--rom: the ROM path is empty\n"},
      {{}, {"QN_ROM=" + missing}, 4, "headless I/O error: read " + shown(missing) + ": No such file or directory\n"},
      {{}, {"QN_ROM=" + bad_rom}, 2, shown(bad_rom) + ": ROM gate: ROM has unexpected size: got 1000 bytes"},
      {{"--sprite-ips", missing}, {}, 4,
       "headless I/O error: --sprite-ips " + shown(missing) + ": No such file or directory\n"},
      {{"--hd-pack", missing, "--dump-present", (dir / "p.png").string()}, {}, 4,
       "headless I/O error: HD pack " + shown(missing) + ": cannot read "},
      {{"--hd-pack", missing}, {}, 4, "headless I/O error: HD pack " + shown(missing) + ": cannot read "},
      {{"--hd-pack", (dir / "bad_pack").string()}, {}, 2, "HD pack " + shown(dir / "bad_pack") + ": pack.json: "},
      {{"--enh-json", "@" + missing}, {}, 4,
       "headless I/O error: --enh-json " + shown(missing) + ": No such file or directory\n"},
      {{"--display-enh-json", "@" + fifo}, {}, 4,
       "headless I/O error: --display-enh-json " + shown(fifo) + ": not a regular file (a FIFO)\n"},
      {{"--enh-json", "@" + bad_json}, {}, 2, "--enh-json: "},
      {{"--dump", (dir / "no" / "f.json").string()}, {}, 4,
       "headless I/O error: write " + shown(dir / "no" / "f.json") + ": No such file or directory\n"},
      // Refused for its size, every kind alike.
      {{"--rom", big}, {}, 2, shown(big) + ": ROM gate: ROM has unexpected size: got 4294967296 bytes"},
      {{"--snapshot", big}, {}, 2, shown(big) + ": RAM image must be 2048 bytes, got 4294967296"},
      {{"--sram", big}, {}, 2, shown(big) + ": 4294967296 bytes, want 8192\n"},
      {{"--movie", big_movie}, {}, 2, "--movie: " + shown(big_movie) + ": the file is larger than 64 MiB"},
      {{"--load-state", big}, {}, 2, "decode " + shown(big) + ": the file is larger than 16 MiB"},
      {{"--hd-pack", (dir / "big_pack").string()}, {}, 2, "HD pack " + shown(dir / "big_pack") + ": cannot read "},
      {{"--enh-json", "@" + big}, {}, 2, "--enh-json " + shown(big) + ": larger than "},
      {{"--seed", "x", "--rom", bad_rom, "--sprite-ips", big}, {}, 2, "--sprite-ips " + shown(big) + ": larger than "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessRun r = run(args, c.env);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << c.err << "\n" << r.err;
    EXPECT_EQ(r.out, "");
  }
  (void)big_pack;
}

// A settings file named by --config that cannot be read is a start-up error naming it,
// whatever stands there, before any window: no wait on a FIFO, no read of an endless or a
// huge file.
TEST(Process, AnUnreadableConfigIsAStartUpError) {
  const qn_util_testkit::TempDir tmp("qn-config-paths");
  const fs::path& dir = tmp.path;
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
    EXPECT_EQ(r.err, "qn-native: --config " + qn_native::app::shown(c.path) + ": " + c.says + "\n");
  }
}

// No secret the user typed anywhere comes back: not in a refusal of the settings file (a
// credential of the wrong type, a netplay part that is no object, any value that does not
// fit its key), not in the echo of an argument (a credential typed where a flag belongs or
// with a colon, a value glued to its flag, a URL with a password glued to a flag or split at
// a comma, a path). Each form runs through the real program; its standard output and error,
// its log and every file it writes are searched.
TEST(Process, NoSecretIsShownLoggedOrWrittenInAnyForm) {
  const std::string secret = "S3CR3TX", number = "918273645";
  const auto settings = [](const std::string& json) {
    return [json](const fs::path& dir) {
      fs::create_directories(dir / "data" / "qnrs");
      std::ofstream(dir / "data" / "qnrs" / "qn-native.json") << json;
    };
  };
  const struct {
    std::vector<std::string> args;
    std::function<void(const fs::path&)> prepare;
    int code;
    std::string err;  // a part of standard error that shows the refusal
  } cases[] = {
      {{}, settings(R"({"netplay": {"ice_credential": )" + number + "}}"), 1,
       "key netplay.ice_credential: expected a string, found an integer at line 1 column 32."},
      {{}, settings(R"({"netplay": "credential=)" + secret + "\"}"), 1,
       "key netplay: expected the netplay object, found a string at line 1 column 13."},
      {{}, settings(R"({"netplay": {"mode": ")" + secret + "\"}}"), 1,
       "key netplay.mode: expected one of `rollback`, `lockstep` at line 1 column 22."},
      {{}, settings(R"({"netplay": {"ice_credential": ")" + secret + R"(", "ice_credential": "x"}})"), 1,
       "key netplay.ice_credential is given twice at line 1 column "},
      {{}, settings(R"({"keys": {"map": {"KeyZ": ")" + secret + "\"}}}"), 1,
       "key keys.map.KeyZ: expected an integer from 0 to 255, found a string at line 1 column 27."},
      {{"credential=" + secret}, {}, 2, "unknown flag \"credential=***\"\n"},
      {{"--ice=turn:ana:" + secret + "@t.example:3478"}, {}, 2, "unknown flag \"--ice=***\"\n"},
      {{"--signal=ws://ana:" + secret + "@127.0.0.1:3536"}, {}, 2, "unknown flag \"--signal=***\"\n"},
      {{"--headless", "--x=turn:ana:" + secret + "@h"}, {}, 2, "unknown flag \"--x=***\"\n"},
      {{"--headless", "credential:" + secret}, {}, 2, "unknown flag \"credential:***\"\n"},
      {{"--ice", "credential:" + secret}, {}, 2, "--ice: ICE servers: \"credential:***\" is not a stun:/turn: URL"},
      {{"--scale", "credential:" + secret}, {}, 2, "--scale expects 1-8, got \"credential:***\"\n"},
      {{"--signal", "ws://ana:pa," + secret + "@host:3536"}, {}, 2,
       "--signal: expected ws://host[:port] or wss://host[:port], got \"ws://***@host:3536\"\n"},
      {{"--ice", "turn:ana:pa," + secret + "@host username=a credential=b"}, {}, 2,
       "--ice: ICE servers: token 1 holds a user name or password before '@'"},
      {{"--ice", "turn:h username=a credential=pa," + secret}, {}, 2,
       "--ice: ICE servers: token 4, which follows the credential, is not a stun:/turn: URL"},
      {{"--rom", "credential=" + secret}, {}, 1, "ROM load failed (read \"credential=***"},
      {{"--seed", "credential=" + secret}, {}, 1, "randomizer: no ROM to randomize yet (seed \"credential=***\")"},
      {{"--headless", "--movie", "credential=" + secret + ".fm2"}, {}, 4, "headless I/O error: read \"credential=***"},
      {{"--headless", "--hd-pack", "credential=" + secret}, {}, 4, "headless I/O error: HD pack \"credential=***"},
  };
  for (const auto& c : cases) {
    const ProcessRun r = run(c.args, {}, c.prepare);
    const std::string what = c.args.empty() ? std::string("a settings file") : c.args.back();
    EXPECT_EQ(r.code, c.code) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.err << "\n" << r.err;
    for (const std::string* place : {&r.out, &r.err, &r.log, &r.written})
      for (const std::string& s : {secret, number}) EXPECT_EQ(place->find(s), std::string::npos) << what << ":\n" << *place;
    if (c.code == 1) {
      EXPECT_NE(r.log.find(c.err.substr(0, c.err.size() - 1)), std::string::npos) << r.log;  // logged as well
    }
  }
}

// Paths and arguments reach the terminal and the log in the one quoted form: a control byte
// in one cannot clear the screen, move the cursor or start a line of its own.
TEST(Process, NoOutputCarriesARawControlByte) {
  const std::string odd = "x\x1b[2Jy\nz";
  const struct {
    std::vector<std::string> args;
    std::string err;  // where the path shows, escaped
  } cases[] = {
      {{"--headless", "--movie", odd + ".bin"}, "--movie: \"x\\u{1b}[2Jy\\nz.bin\": unknown movie extension"},
      {{"--headless", "--rom", odd}, "headless I/O error: read \"x\\u{1b}[2Jy\\nz\": No such file"},
      {{"--headless", "--dump-at", "1,x\x1b"}, ""},
      {{"--headless", "--frames", odd}, "--frames expects a non-negative integer, got \"x\\u{1b}[2Jy\\nz\""},
      {{"--rom", odd}, "ROM load failed (read \"x\\u{1b}[2Jy\\nz\": No such file"},
      {{"--load-state", odd}, "qn-native: read \"x\\u{1b}[2Jy\\nz\": No such file"},
      {{odd}, "unknown flag \"x\\u{1b}[2Jy\\nz\"\n"},
      {{"--rando-flags", "1A\x1b"}, "--rando-flags: '\\u{1b}' is not a flag-string character"},
  };
  for (const auto& c : cases) {
    const ProcessRun r = run(c.args);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.err << "\n" << r.err;
    for (const std::string* place : {&r.out, &r.err, &r.log}) {
      EXPECT_EQ(place->find('\x1b'), std::string::npos) << *place;
      EXPECT_EQ(place->find("\nz"), std::string::npos) << *place;
    }
  }
}

TEST(Process, AWrongRomShowsTheNoRomWindowWhichFailsWithoutADisplay) {
  const qn_util_testkit::TempDir tmp("qn-bad-rom");
  const fs::path bad = tmp.write("bad.nes", std::string(1000, 'x'));
  const auto start = std::chrono::steady_clock::now();
  const ProcessRun r = run({"--rom", bad.string()});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

  // Netplay needs a ROM: refused after the no-ROM message, before any window, and without
  // promising one.
  const ProcessRun host = run({"--coop-host", "x"});
  EXPECT_EQ(host.code, 1);
  EXPECT_EQ(host.err.find("Opening the game window"), std::string::npos) << host.err;
  const size_t message = host.err.find("No Quenari II ROM found yet.\n");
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
  const qn_util_testkit::TempDir tmp("qn-rom-paths");
  const fs::path& dir = tmp.path;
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
}
