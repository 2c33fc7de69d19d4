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

#include "qn_native/command_line/windowed_args.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/secret.hpp"
#include "qn_util/text.hpp"
#include "qn_util_testkit/temp_dir.hpp"
#include "demo_movie.hpp"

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
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 98);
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
            "headless ok: frames=0 note: stepped 0 frame(s) (blank input; power-on RAM; no ROM (empty "
            "cartridge slot))\n");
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

// A player's own sprite patch is a randomizer request with a demo movie of either format as
// without one: a headless run without a ROM refuses it, and the window keeps it for a ROM
// dropped later and says so.
TEST(Process, ASpritePatchIsARequestWithAMovieAsWithout) {
  const qn_util_testkit::TempDir tmp("qn-sprite-movie");
  const fs::path patch = tmp.write("tovan.ips", "PATCHEOF");
  using qn_native::app::shown;
  using qn_native::testing::demo_movie;
  for (const fs::path& movie :
       {fs::path(), tmp.write("demo.fm2", demo_movie("demo.fm2")), tmp.write("demo.bk2", demo_movie("demo.bk2"))}) {
    SCOPED_TRACE(movie.empty() ? std::string("without a movie") : "with " + movie.filename().string());
    std::vector<std::string> args{"--sprite-ips", patch.string()};
    if (!movie.empty()) args.insert(args.end(), {"--movie", movie.string()});
    std::vector<std::string> headless{"--headless"};
    headless.insert(headless.end(), args.begin(), args.end());
    const ProcessRun h = run(headless);
    EXPECT_EQ(h.code, 2) << h.err;
    EXPECT_EQ(h.err, "the randomizer needs a ROM (--rom PATH or $QN_ROM)\n");

    const ProcessRun w = run(args);
    EXPECT_EQ(w.code, 1) << w.err;  // no display
    EXPECT_NE(w.err.find("\nrandomizer: no ROM to randomize yet (seed \"\"); a ROM dropped on the window is "
                         "randomized with this request.\n"),
              std::string::npos)
        << w.err;
    if (!movie.empty()) {
      EXPECT_NE(w.err.find("\ndemo movie: " + std::to_string(qn_native::testing::DEMO_MOVIE_FRAMES) + " frames from " +
                           shown(movie) + "\n"),
                std::string::npos)
          << w.err;
    }
  }
}

// A settings file named by --config that cannot be read is a start-up error naming it,
// whatever stands there, before any window: no wait on a FIFO, no read of an endless or a
// huge file. The run's log, in the directory of the defaults it is left with, says it too.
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
    const std::string says = "qn-native: --config " + qn_native::app::shown(c.path) + ": " + c.says + "\n";
    EXPECT_TRUE(r.err.ends_with("\n" + says)) << r.err;
    EXPECT_TRUE(r.log.ends_with("s] " + says)) << r.log;
  }
}

// Every start-up failure reaches the log as standard error has it: a player who starts the
// game from a desktop entry sees no standard error. Each refusal is the run's last line in
// both, after the log has opened; a data directory that cannot be made keeps no log, and its
// message says so.
TEST(Process, StartUpFailuresAreLoggedAsTheyAreTold) {
  const qn_util_testkit::TempDir tmp("qn-start-failures");
  const fs::path& dir = tmp.path;
  fs::create_directories(dir / "broken_pack");
  std::ofstream(dir / "broken_pack" / "pack.json") << "{\"format\": ";
  const fs::path file = tmp.write("file", "x");
  const auto settings = [](const std::string& json) {
    return [json](const fs::path& home) {
      fs::create_directories(home / "data" / "qnrs");
      std::ofstream(home / "data" / "qnrs" / "qn-native.json") << json;
    };
  };
  using qn_native::app::shown;
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::function<void(const fs::path&)> prepare;
    std::string says;  // the start of the failure's line
    bool logged;
  } cases[] = {
      {{}, {}, settings(R"({"hd_pack": ")" + (dir / "broken_pack").string() + "\"}"),
       "qn-native: HD pack " + shown(dir / "broken_pack") + ": pack.json: ", true},
      {{"--hd-pack", (dir / "missing").string()}, {}, {}, "qn-native: HD pack " + shown(dir / "missing") + ": ", true},
      {{"--sprite-ips", (dir / "missing.ips").string()}, {}, {},
       "qn-native: --sprite-ips " + shown(dir / "missing.ips") + ": No such file or directory", true},
      {{"--p2-follow", "3"}, {}, {}, "qn-native: --p2-follow needs --coop-local\nusage: ", true},
      {{"--coop-join", "room"}, {}, {}, "qn-native: netplay needs a ROM: ", true},
      {{"--load-state", (dir / "missing.qnsnap").string()}, {}, {}, "qn-native: read ", true},
      {{}, {"DISPLAY=:4093"}, {}, "qn-native: window: no display: DISPLAY \":4093\" does not answer", true},
      {{}, {}, settings(R"({"data_dir_override": ")" + (file / "data").string() + "\"}"),
       "qn-native: create " + shown(file / "data") + ": Not a directory (the log is kept there, so this run has none)",
       false},
  };
  for (const auto& c : cases) {
    const ProcessRun r = run(c.args, c.env, c.prepare);
    EXPECT_EQ(r.code, 1) << c.says << "\n" << r.err;
    const size_t at = r.err.rfind("\nqn-native: ") + 1;
    EXPECT_TRUE(std::string_view(r.err).substr(at).starts_with(c.says)) << c.says << "\n" << r.err;
    if (c.logged) {
      const size_t logged = r.log.rfind("s] qn-native: ");
      ASSERT_NE(logged, std::string::npos) << r.log;
      EXPECT_EQ(r.log.substr(logged + 3), r.err.substr(at)) << r.log;
    } else {
      EXPECT_EQ(r.log, "");
    }
  }
}

// No secret the user typed anywhere comes back: not in a refusal of the settings file (a
// credential of the wrong type, a netplay part that is no object, any value that does not
// fit its key), not in the echo of an argument (a credential typed where a flag belongs or
// with a colon, a value glued to its flag, a URL with a password glued to a flag or split at
// a comma, a JSON member, a key with blanks around its "=", a path). Each form runs through
// the real program; its standard output and error, its log and every file it writes are
// searched. Only the value is masked: what follows it in the argument, a path's next part
// above all, shows as typed.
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
       "key `netplay.ice_credential`: expected a string, found an integer at line 1 column 32."},
      {{}, settings(R"({"netplay": "credential=)" + secret + "\"}"), 1,
       "key `netplay`: expected the netplay object, found a string at line 1 column 13."},
      {{}, settings(R"({"netplay": {"mode": ")" + secret + "\"}}"), 1,
       "key `netplay.mode`: expected one of `rollback`, `lockstep` at line 1 column 22."},
      {{}, settings(R"({"netplay": {"ice_credential": ")" + secret + R"(", "ice_credential": "x"}})"), 1,
       "key `netplay.ice_credential` is given twice at line 1 column "},
      {{}, settings(R"({"keys": {"map": {"KeyZ": ")" + secret + "\"}}}"), 1,
       "key `keys.map.KeyZ`: expected an integer from 0 to 255, found a string at line 1 column 27."},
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
      {{"--headless", "--hd-pack", "credential=" + secret}, {}, 4,
       "headless I/O error: HD pack \"credential=***\": cannot read \"pack.json\": \"credential=***\": No such file "
       "or directory\n"},
      // Masked before it is quoted, so a quote or a key in the argument neither hides a secret
      // from the mask nor lets the mask run on into the sentence.
      {{"--pad-map", "turn:ana:" + secret + "@h"}, {}, 2, "bad --pad-map entry \"turn:***@h\": want PAD=BUTTON\n"},
      {{"--pad-map", "South=ws://ana:" + secret + "@h"}, {}, 2, "unknown NES button \"ws://***@h\" in --pad-map\n"},
      {{"--pad-map", "South=turn:ana:pa," + secret + "@h"}, {}, 2, "unknown NES button \"turn:***\" in --pad-map\n"},
      {{"--headless", "--sprite-ips", "turn:ana:" + secret + "@h"}, {}, 4,
       "headless I/O error: --sprite-ips \"turn:***@h\": No such file or directory\n"},
      {{"--enh-json", R"({"abilities":{"double_jump":"ws://ana:)" + secret + R"(@h"}})"}, {}, 2,
       "--enh-json: enhancements JSON: invalid type: string \"ws://***@h\", expected a boolean at line 1 column 29\n"},
      {{"--display-enh-json", R"({"flash_color":"credential=)" + secret + R"( x"})"}, {}, 2,
       "--display-enh-json: display enhancements JSON: unknown variant `credential=*** x`, expected one of `og`, "
       "`none`, `gray`, `red`, `violet`, `green` at line 1 column 16\n"},
      {{"password=" + secret}, {}, 2, "unknown flag \"password=***\"\n"},
      {{"--headless", "token=" + secret}, {}, 2, "unknown flag \"token=***\"\n"},
      {{"--ice", "credential%3D" + secret}, {}, 2, "--ice: ICE servers: \"credential%3D***\" is not a stun:/turn: URL ("},
      {{"--scale", "\"turn:ana:" + secret + "@h\""}, {}, 2, "--scale expects 1-8, got \"\\\"turn:***@h\\\"\"\n"},
      {{"--signal", "'ws://ana:" + secret + "@h'"}, {}, 2,
       "--signal: expected ws://host[:port] or wss://host[:port], got \"'ws://***@h'\"\n"},
      // A JSON member, in the list of the arguments of a run that gets past the command line
      // and where a flag belongs; a key with blanks around its "=".
      {{"--enh-json", R"({"abilities":{"double_jump":true},"password":")" + secret + R"("})"}, {}, 1,
       R"(args: ["--enh-json", "{\"abilities\":{\"double_jump\":true},\"password\":\"***\"}"])" "\n"},
      {{R"({"password":")" + secret + R"("})"}, {}, 2, R"(unknown flag "{\"password\":\"***\"}")" "\n"},
      {{"--headless", R"({ "Ice_Credential" : ")" + secret + R"(" })"}, {}, 2,
       R"(unknown flag "{ \"Ice_Credential\" : \"***\" }")" "\n"},
      {{"password = " + secret}, {}, 2, "unknown flag \"password = ***\"\n"},
      {{"--scale", "TOKEN\t:\t" + secret}, {}, 2, "--scale expects 1-8, got \"TOKEN\\t:\\t***\"\n"},
      // A path that holds a key shows up to the key's value and on after it.
      {{"--headless", "--rom", "/My Games/Secret:" + secret + "/game.nes"}, {}, 4,
       "headless I/O error: read \"/My Games/Secret:***/game.nes\": No such file or directory\n"},
      {{"--headless", "--movie", "/My Games/Secret:" + secret + "/run.bin"}, {}, 2,
       "--movie: \"/My Games/Secret:***/run.bin\": unknown movie extension \".bin\" (want .fm2/.bk2)"},
      {{"--rom", "/My Games/Top Secret: " + secret + " Quest/game.nes"}, {}, 1,
       "ROM load failed (read \"/My Games/Top Secret: *** Quest/game.nes\": No such file or directory"},
      {{"--headless", "--load-state", "/My Games/password=" + secret + "/a.state"}, {}, 4,
       "read \"/My Games/password=***/a.state\": No such file or directory\n"},
      {{"--headless", "--rom", "/My Games/Secret: Evermore" + secret + "/game.nes"}, {}, 4,
       "headless I/O error: read \"/My Games/Secret: ***/game.nes\": No such file or directory\n"},
      // A key with no value: the next line's key, or the next key, keeps its own value.
      {{"--headless", "password:\ntoken: " + secret}, {}, 2, "unknown flag \"password:***\\ntoken: ***\"\n"},
      {{"credential = password = " + secret}, {}, 2, "unknown flag \"credential = *** = ***\"\n"},
      {{"--enh-json", R"({"abilities":{"double_jump":"password:\ntoken: )" + secret + R"("}})"}, {}, 2,
       "--enh-json: enhancements JSON: invalid type: string \"password:***\\ntoken: ***\", expected a boolean"},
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

// A secret planted in each kind of outside text a message may repeat, through the real program
// headless and windowed: it shows neither on standard error nor in the log (nor on standard
// output or in a file written). Some of these texts reach their messages as they were read, an
// HD pack's own fields and a movie's own lines among them: the mask on the way out hides them.
TEST(Process, NoPlantedSecretReachesStandardErrorOrTheLog) {
  const std::string secret = "S3CR3TX";
  const qn_util_testkit::TempDir files("qn-planted");
  const fs::path& at = files.path;
  const auto write = [&](const fs::path& rel, const std::string& text) {
    fs::create_directories((at / rel).parent_path());
    std::ofstream(at / rel) << text;
  };
  const std::string pack_head = R"({"version": 1, "name": "x", "scale": 1, )";
  write("format/pack.json", pack_head + R"("format": "password=)" + secret + "\"}");
  write("alpha/pack.json", pack_head + R"("sprite_alpha": "token=)" + secret + "\"}");
  write("palette/pack.json", pack_head + R"("palette": "credential=)" + secret + ".pal\"}");
  write("json/pack.json", R"({"version": 1, "name": "x" password=)" + secret + "}");
  write("named/pack.json", R"({"version": 1, "name": "api_key=)" + secret + R"(", "scale": 1})");
  write("bad.fm2", "version 3\n|password=" + secret + "|........|\n");
  write("width.fm2", "version 3\n|0|secret=" + secret + "|\n");
  write("file", "");
  const auto pack = [&](const std::string& name) { return (at / name).string(); };
  // Where nothing is and nothing can be made: below a file.
  const std::string none = pack("file") + "/";
  const auto settings = [](const std::string& json) {
    return [json](const fs::path& dir) {
      fs::create_directories(dir / "data" / "qnrs");
      std::ofstream(dir / "data" / "qnrs" / "qn-native.json") << json;
    };
  };
  const struct {
    std::string what;
    std::vector<std::string> args;
    std::function<void(const fs::path&)> prepare;
    int code;
    std::string says;  // a piece of standard error that shows the text's own path ran
    bool logged;       // the log keeps it too
  } cases[] = {
      // An HD pack's manifest: refused, named by the settings or by the flag, and shown.
      {"pack format, settings", {}, settings(R"({"hd_pack": ")" + pack("format") + "\"}"), 1,
       R"(pack.json: "format" is "password=***", expected)", true},
      {"pack format, flag", {"--hd-pack", pack("format")}, {}, 1, R"("format" is "password=***")", true},
      {"pack format, headless", {"--headless", "--hd-pack", pack("format")}, {}, 2, R"("format" is "password=***")",
       false},
      {"pack sprite_alpha", {"--hd-pack", pack("alpha")}, {}, 1, R"("sprite_alpha" is "token=***")", true},
      {"pack palette", {"--headless", "--hd-pack", pack("palette")}, {}, 4, "cannot read \"credential=***", false},
      {"pack JSON", {"--hd-pack", pack("json")}, {}, 1, "pack.json: invalid JSON: ", true},
      {"pack name", {}, settings(R"({"hd_pack": ")" + pack("named") + "\"}"), 1, "HD pack: \"api_key=***\" 1x", false},
      // A movie's own lines, and the names of files.
      {"fm2 command", {"--headless", "--movie", pack("bad.fm2")}, {}, 2, "bad command byte \"password=***\"", false},
      {"fm2 command, windowed", {"--movie", pack("bad.fm2")}, {}, 1, "bad command byte \"password=***\"", true},
      {"fm2 pad field", {"--headless", "--movie", pack("width.fm2")}, {}, 2, "pad field \"secret=***\"", false},
      {"movie name", {"--movie", none + "token=" + secret + ".fm2"}, {}, 1, none + "token=***", true},
      {"state name", {"--headless", "--load-state", none + "password=" + secret}, {}, 4, none + "password=***", false},
      {"state name, windowed", {"--load-state", none + "password=" + secret}, {}, 1, none + "password=***", true},
      // The settings' values and names.
      {"settings rom_path", {}, settings(R"({"rom_path": ")" + none + "password=" + secret + "\"}"), 1,
       none + "password=***\"", false},
      {"settings binding", {}, settings(R"({"keys": {"map": {"token=)" + secret + R"(": 5}}})"), 1,
       "keys: \"token=***\" is no key the game reads", true},
      {"settings data directory", {}, settings(R"({"data_dir_override": ")" + none + "secret=" + secret + "\"}"), 1,
       "create \"" + none + "secret=***\"", false},
      // Flags, and the JSON of the enhancement flags, a member's value on the next line.
      {"flag", {"--headless", "password=My/Passwd:Is/" + secret}, {}, 2, "unknown flag \"password=***\"", false},
      {"enh JSON", {"--enh-json", "{\"abilities\":{\"password\":\n\"" + secret + "\"}}"}, {}, 1,
       R"(args: ["--enh-json", "{\"abilities\":{\"password\":\n\"***\"}}"])", true},
      {"enh JSON, headless",
       {"--headless", "--enh-json", "{\"abilities\":{\"double_jump\":\"token:\n" + secret + "\"}}"}, {}, 2,
       "--enh-json: ", false},
      {"display enh JSON", {"--display-enh-json", "{\"flash_color\":\"credential=" + secret + "\"}"}, {}, 2,
       "unknown variant `credential=***`", false},
      // A key glued after a list or an object with a blank at its separator, and a key written
      // with JSON escapes, in a flag and in the arguments the log keeps.
      {"flag, key after a list", {"--headless", "password=[1,2]token: " + secret}, {}, 2,
       "unknown flag \"password=*** ***\"", false},
      {"movie name, key after an object", {"--movie", none + "password={}token =" + secret + ".fm2"}, {}, 1,
       none + "password=*** =***", true},
      {"flag, escaped key", {"--headless", R"({"\u0070assword": ")" + secret + R"("})"}, {}, 2,
       R"(unknown flag "{\"\\u0070assword\": \"***\"}")", false},
      {"enh JSON, escaped key", {"--enh-json", R"({"abilities":{"\u0070assword":")" + secret + R"("}})"}, {}, 1,
       R"(args: ["--enh-json", "{\"abilities\":{\"\\u0070assword\":\"***\"}}"])", true},
  };
  for (const auto& c : cases) {
    const ProcessRun r = run(c.args, {}, c.prepare);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << c.says << "\n" << r.err;
    for (const std::string* place : {&r.out, &r.err, &r.log, &r.written})
      EXPECT_EQ(qn_util::text::ascii_lower(*place).find(qn_util::text::ascii_lower(secret)), std::string::npos)
          << c.what << ":\n" << *place;
    if (c.logged) {
      EXPECT_NE(r.log.find(c.says), std::string::npos) << c.what << ":\n" << r.log;
    }
  }
}

// Paths and arguments reach the terminal and the log in the one quoted form: a control byte
// in one cannot clear the screen, move the cursor or start a line of its own, and a
// bidirectional override or a line separator cannot turn a name around or break its line.
TEST(Process, NoOutputCarriesARawControlByte) {
  const std::string odd = "x\x1b[2Jy\nz";
  const std::string bidi = "a\u202Eb\u2028c";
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
      {{"--enh-json", R"({"abilities":{"double_jump":"\u009b2J"}})"},
       "--enh-json: enhancements JSON: invalid type: string \"\\u{9b}2J\", expected a boolean at line 1 column 29\n"},
      {{"--headless", "--display-enh-json", R"({"flash_color":"\u001b[2J\u0085"})"},
       "--display-enh-json: display enhancements JSON: unknown variant `\\u{1b}[2J\\u{85}`"},
      {{"--headless", "--rom", "/tmp/" + bidi + ".nes"}, "headless I/O error: read \"/tmp/a\\u{202e}b\\u{2028}c.nes\": No such"},
      {{"--load-state", bidi}, "qn-native: read \"a\\u{202e}b\\u{2028}c\": No such file"},
      {{"--headless", "--display-enh-json", R"({"flash_color":"\u202e\u2029"})"},
       "--display-enh-json: display enhancements JSON: unknown variant `\\u{202e}\\u{2029}`"},
  };
  for (const auto& c : cases) {
    const ProcessRun r = run(c.args);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.err << "\n" << r.err;
    for (const std::string* place : {&r.out, &r.err, &r.log}) {
      EXPECT_EQ(place->find('\x1b'), std::string::npos) << *place;
      EXPECT_EQ(place->find("\xc2\x9b"), std::string::npos) << *place;
      EXPECT_EQ(place->find("\xc2\x85"), std::string::npos) << *place;
      EXPECT_EQ(place->find("\nz"), std::string::npos) << *place;
      EXPECT_EQ(place->find("\u202E"), std::string::npos) << *place;
      EXPECT_EQ(place->find("\u2028"), std::string::npos) << *place;
      EXPECT_EQ(place->find("\u2029"), std::string::npos) << *place;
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

// --- every flag that repeats its argument, with every form a secret or a control byte takes ---

namespace {

const std::string SECRET = "S3CR3TX";

// Each form a secret is typed in, and those of control bytes (an escape sequence, C1 in UTF-8
// and as a bare byte, which is no UTF-8) and of bidirectional format characters and line
// separators.
const std::vector<std::string> SECRET_FORMS = {
    "turn:ana:" + SECRET + "@h",
    "South=ws://ana:" + SECRET + "@h",
    "ws://ana:pa," + SECRET + "@h",
    "ws://ana:" + SECRET + ",x@h",
    "turn:ana:x." + SECRET + "@h",
    "password=" + SECRET,
    "token=" + SECRET,
    "credential=" + SECRET,
    "credential%3D" + SECRET,
    "ws%3A%2F%2Fana%3A" + SECRET + "%40h",
    "\"turn:ana:" + SECRET + "@h\"",
    "'credential=" + SECRET + "'",
    R"({"password":")" + SECRET + R"("})",
    R"({"abilities":{"double_jump":true}, "Token" : "x\")" + SECRET + R"("})",
    "password = " + SECRET,
    "API_KEY:\t" + SECRET,
    "/My Games/Secret:" + SECRET + "/game.nes",
    "/My Games/Secret: " + SECRET + "/game.nes",
    // A key with no value before the next line or key: the next key's value is its own.
    "password:\ntoken: " + SECRET,
    "credential = password = " + SECRET,
    // A member's value on the next line.
    "{\"password\":\n\"" + SECRET + "\"}",
    // A key glued after a list or an object, a blank at its separator; a key written with a
    // JSON escape.
    "password=[1,2]token :" + SECRET,
    "/My Games/password={}token =" + SECRET + "/game.nes",
    R"({"\u0070assword": ")" + SECRET + R"("})",
    "x\x1b[2J\xc2\x9b\x9by",
    "a\u202Eb\u2028c\u2066d\u200Fe\u061Cf\u2029",
};

// The form inside a JSON string; a byte that is no UTF-8 goes in as the code point of its
// value (a bare C1 byte becomes the C1 character).
std::string json_string(std::string_view s) {
  static const char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const qn_util::text::Scalar sc = qn_util::text::decode(s, i);
    const auto b = static_cast<uint8_t>(s[i]);
    if (s[i] == '"' || s[i] == '\\') {
      out += '\\';
      out += s[i];
    } else if (b < 0x20 || !sc.valid()) {
      out += "\\u00";
      out += HEX[b >> 4];
      out += HEX[b & 0xF];
    } else {
      out.append(s, i, sc.length);
    }
    i += sc.length;
  }
  return out + "\"";
}

// Where the text holds a control character other than a line feed (C0, DEL or C1), a
// bidirectional format character, a line or paragraph separator, or a byte that is no UTF-8;
// npos when it holds none.
size_t raw_control(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const qn_util::text::Scalar sc = qn_util::text::decode(s, i);
    const char32_t c = sc.value;
    if (!sc.valid() || (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E ||
        c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
      return i;
    i += sc.length;
  }
  return std::string::npos;
}

// How often `piece` stands in `s`.
size_t count(std::string_view s, std::string_view piece) {
  size_t n = 0;
  for (size_t at = s.find(piece); at != std::string_view::npos; at = s.find(piece, at + 1)) ++n;
  return n;
}

struct Echo {
  std::string name;
  std::function<std::vector<std::string>(const std::string&)> args;
  int code;
  std::string says;  // standard error holds it whatever the form: the flag's own message ran
};

std::function<std::vector<std::string>(const std::string&)> value_of(std::vector<std::string> before) {
  return [before](const std::string& form) {
    std::vector<std::string> args = before;
    args.push_back(form);
    return args;
  };
}
std::function<std::vector<std::string>(const std::string&)> json_of(std::vector<std::string> before, std::string open,
                                                                    std::string close) {
  return [=](const std::string& form) {
    std::vector<std::string> args = before;
    args.push_back(open + json_string(form) + close);
    return args;
  };
}
// The form as the name of a file in a directory that does not exist: a flag that writes the
// file fails and names it, and nothing is written outside the test's own directories.
std::function<std::vector<std::string>(const std::string&)> file_of(std::vector<std::string> before) {
  return [before](const std::string& form) {
    std::vector<std::string> args = before;
    args.push_back("/qn-no-such-directory/" + form);
    return args;
  };
}

const std::vector<std::string> H = {"--headless"};
std::vector<std::string> h(std::string flag) { return {"--headless", std::move(flag)}; }

const Echo ECHOES[] = {
    // The windowed command line: refused arguments, exit code 2.
    {"Unknown", value_of({}), 2, "unknown flag "},
    {"Widescreen", value_of({"--widescreen"}), 2, "--widescreen: expected "},
    {"FillLeftClip", value_of({"--fill-left-clip"}), 2, "--fill-left-clip expects on|off, got "},
    {"MarginSprites", value_of({"--margin-sprites"}), 2, "--margin-sprites expects on|off, got "},
    {"HdScale", value_of({"--hd-scale"}), 2, "--hd-scale expects 1-8, got "},
    {"Scale", value_of({"--scale"}), 2, "--scale expects 1-8, got "},
    {"ScaleMode", value_of({"--scale-mode"}), 2, "--scale-mode expects fit | integer, got "},
    {"CoopHost", value_of({"--coop-host"}), 2, "--coop-host: room name must be "},
    {"CoopJoin", value_of({"--coop-join"}), 2, "--coop-join: room name must be "},
    {"Signal", value_of({"--signal"}), 2, "--signal: expected ws://host[:port] or wss://host[:port], got "},
    {"NetMode", value_of({"--net-mode"}), 2, "--net-mode expects rollback or lockstep, got "},
    {"NetDelay", value_of({"--net-delay"}), 2, "--net-delay expects a number 0-8, got "},
    {"Ice", value_of({"--ice"}), 2, "--ice: ICE servers: "},
    {"P2Pad", value_of({"--p2-pad"}), 2, "--p2-pad expects a gamepad index (0-based), got "},
    {"PadMap", value_of({"--pad-map"}), 2, "--pad-map"},
    {"P2Follow", value_of({"--p2-follow"}), 2, "--p2-follow expects a frame delay, got "},
    {"RandoFlags", value_of({"--rando-flags"}), 2, "--rando-flags: "},
    {"EnhJson", json_of({"--enh-json"}, R"({"abilities":{"double_jump":)", "}}"), 2, "--enh-json: enhancements JSON: "},
    {"DisplayEnhJson", json_of({"--display-enh-json"}, R"({"flash_color":)", "}"), 2,
     "--display-enh-json: display enhancements JSON: "},
    {"CameraZoom", value_of({"--camera-zoom"}), 2, "--camera-zoom: expected a number from 1 to 4, got "},
    {"PresentSize", value_of({"--present-size"}), 2, "--present-size: expected WxH (e.g. 2560x1440), got "},
    {"FillRightClip", value_of({"--fill-right-clip"}), 2, "--fill-right-clip expects on|off, got "},
    {"WideGameplay", value_of({"--wide-gameplay"}), 2, "--wide-gameplay expects on|off, got "},
    // Windowed start-up, which ends at the window it cannot open here: exit code 1.
    {"Rom", value_of({"--rom"}), 1, "ROM load failed (read "},
    {"LoadState", value_of({"--load-state"}), 1, "qn-native: read "},
    {"Seed", value_of({"--seed"}), 1, "randomizer: no ROM to randomize yet (seed "},
    {"SpriteIps", value_of({"--sprite-ips"}), 1, "qn-native: --sprite-ips "},
    {"HdPack", value_of({"--hd-pack"}), 1, "HD pack "},
    // Every argument of a run that gets past the command line, in the log's list of them: a
    // JSON argument (an unknown key is ignored) holds its secret anywhere inside.
    {"ArgsBreadcrumb", json_of({"--enh-json"}, R"({"abilities":{)", ":true}}"), 1, "[qn] args: ["},
    // The headless command line and run.
    {"HeadlessUnknown", value_of(H), 2, "unknown flag "},
    {"HeadlessFrames", value_of(h("--frames")), 2, "--frames expects a non-negative integer, got "},
    {"HeadlessActorsEvery", value_of(h("--actors-every")), 2, "--actors-every expects a positive frame count, got "},
    {"HeadlessWidescreen", value_of(h("--widescreen")), 2, "--widescreen expects "},
    {"HeadlessMarginSprites", value_of(h("--margin-sprites")), 2, "--margin-sprites expects on | off, got "},
    {"HeadlessWideGameplay", value_of(h("--wide-gameplay")), 2, "--wide-gameplay expects on|off, got "},
    {"HeadlessP2Hold", value_of(h("--p2-hold")), 2, "--p2-hold expects a byte 0-255 (decimal or 0x..), got "},
    {"HeadlessP2Follow", value_of(h("--p2-follow")), 2, "--p2-follow expects a frame delay, got "},
    {"HeadlessHdScale", value_of(h("--hd-scale")), 2, "--hd-scale expects 1-8, got "},
    {"HeadlessSurface", value_of(h("--surface")), 2, "--surface expects WxH (1-8192 each), got "},
    {"HeadlessScaleMode", value_of(h("--scale-mode")), 2, "--scale-mode expects fit | integer, got "},
    {"HeadlessCameraZoom", value_of(h("--camera-zoom")), 2, "--camera-zoom: expected a number from 1 to 4, got "},
    {"HeadlessPresentSize", value_of(h("--present-size")), 2, "--present-size: expected WxH"},
    {"HeadlessRandoFlags", value_of(h("--rando-flags")), 2, "--rando-flags: "},
    {"HeadlessEnhJson", json_of(h("--enh-json"), R"({"abilities":{"double_jump":)", "}}"), 2, "--enh-json: "},
    {"HeadlessDisplayEnhJson", json_of(h("--display-enh-json"), R"({"flash_color":)", "}"), 2,
     "--display-enh-json: "},
    {"HeadlessDumpAt", value_of(h("--dump-at")), 2, "--dump-at"},
    {"HeadlessRom", value_of(h("--rom")), 4, "headless I/O error: read "},
    {"HeadlessSnapshot", value_of(h("--snapshot")), 4, "headless I/O error: "},
    {"HeadlessSram", value_of(h("--sram")), 4, "headless I/O error: "},
    {"HeadlessLoadState", value_of(h("--load-state")), 4, "read "},
    {"HeadlessSpriteIps", value_of(h("--sprite-ips")), 4, "headless I/O error: --sprite-ips "},
    {"HeadlessHdPack", value_of(h("--hd-pack")), 4, "headless I/O error: HD pack "},
    {"HeadlessMovie", value_of(h("--movie")), 2, "--movie: "},
    {"HeadlessDump", file_of(h("--dump")), 4, "headless I/O error: write \"/qn-no-such-directory/"},
    {"HeadlessDumpFrame", file_of(h("--dump-frame")), 4, "headless I/O error: write \"/qn-no-such-directory/"},
    {"HeadlessDumpActors", file_of(h("--dump-actors")), 4, "headless I/O error: write \"/qn-no-such-directory/"},
    {"HeadlessDumpCoop", file_of(h("--dump-coop")), 4, "headless I/O error: write \"/qn-no-such-directory/"},
    {"HeadlessDumpPresent", file_of(h("--dump-present")), 4, "headless I/O error: write \"/qn-no-such-directory/"},
};

void PrintTo(const Echo& echo, std::ostream* os) { *os << echo.name; }

class EchoedArgument : public testing::TestWithParam<Echo> {};

}  // namespace

// Each secret form on each flag that repeats its argument, through the real program: no
// secret and no raw control byte in its output, its log or any file it writes, the message
// that echoes is the flag's own, and the mask hides only the argument's secret. The message
// passes the mask whole on its way out, after its argument was masked and quoted: the quotes
// keep the words after the argument from being read as a value ("*** ***"), and keep the part
// of a path after its key's value. Only a line feed escaped twice (a JSON argument's "\u000a"
// in the list of the arguments) no longer ends its line there, so the argument itself may
// show "*** ***".
TEST_P(EchoedArgument, ShowsNoSecretAndNoRawControlByte) {
  const Echo& echo = GetParam();
  for (const std::string& form : SECRET_FORMS) {
    const std::vector<std::string> args = echo.args(form);
    const ProcessRun r = run(args);
    const std::string what = qn_native::app::shown(args.back());
    EXPECT_EQ(r.code, echo.code) << what << ": " << r.err;
    EXPECT_NE(r.err.find(echo.says), std::string::npos) << what << ": " << r.err;
    const std::string argument_out = qn_util::secret::masked(what);
    for (const std::string* place : {&r.out, &r.err, &r.log, &r.written}) {
      std::string around = *place;
      for (size_t at = around.find(argument_out); at != std::string::npos; at = around.find(argument_out, at))
        around.erase(at, argument_out.size());
      // In any letter case: a message may fold the case of what it repeats.
      EXPECT_EQ(qn_util::text::ascii_lower(*place).find(qn_util::text::ascii_lower(SECRET)), std::string::npos)
          << what << ":\n" << *place;
      EXPECT_EQ(raw_control(*place), std::string::npos) << what << ":\n" << qn_util::text::utf8_lossy(qn_util::as_bytes(*place));
      EXPECT_EQ(around.find("*** ***"), std::string::npos) << what << ":\n" << *place;
      for (const std::string key : {"Secret:***", "Secret: ***"})
        EXPECT_EQ(count(*place, key), count(*place, key + "/game.nes")) << what << ":\n" << *place;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFlag, EchoedArgument, testing::ValuesIn(ECHOES),
                         [](const testing::TestParamInfo<Echo>& info) { return info.param.name; });
