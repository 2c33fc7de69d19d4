// qn-native as a user runs it, under the test's X server: the window without a ROM, its
// size and title, a save-state key, and every way of quitting with the files left behind.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "xkit.hpp"

namespace {

using namespace qn_native::xtesting;

const std::string NO_ROM_TITLE = "qnrs \u2014 no ROM: drop a .nes file or restart with --rom PATH";

struct Program {
  qn_util_testkit::TempDir tmp;
  const fs::path& dir = tmp.path;
  Spawned proc;
  std::string window;

  explicit Program(const std::string& name, const std::vector<std::string>& args = {},
                   const std::function<void(const fs::path&)>& prepare = {})
      : tmp(name) {
    fs::create_directories(dir / "tmp");
    if (prepare) prepare(dir);
    std::vector<std::string> argv{QN_NATIVE_EXE};
    for (std::string a : args) {  // "{dir}" stands for the program's directory
      if (const size_t at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, dir.string());
      argv.push_back(std::move(a));
    }
    // TMPDIR as empty as the private runtime directory: no chat client is found anywhere.
    spawn(proc, argv, dir, {"TMPDIR=" + (dir / "tmp").string()});
    eventually(HANG_SECONDS, [&] {
      window = find_window("^qnrs");
      return !window.empty() || proc.wait(0);
    });
  }
  fs::path data() const { return dir / "data" / "qnrs"; }
  std::string err() const { return slurp(proc.err); }
  void key(const std::string& name) {
    output_of({"xdotool", "windowfocus", "--sync", window, "key", name});
  }
};

TEST(WindowedProcess, WithoutARomTheWindowInvitesADropAndEscapeQuits) {
  Program r("qn_x_norom");
  ASSERT_FALSE(r.window.empty()) << r.err();
  const std::string geometry = output_of({"xdotool", "getwindowgeometry", r.window});
  EXPECT_NE(geometry.find("Geometry: 512x480"), std::string::npos) << geometry;
  std::string title;
  EXPECT_TRUE(eventually(HANG_SECONDS, [&] {
    title = output_of({"xdotool", "getwindowname", r.window});
    return title.find(" [audio ") != std::string::npos;
  }));
  EXPECT_EQ(title, NO_ROM_TITLE + " [audio 48000 Hz]");
  const std::string err = r.err();
  EXPECT_TRUE(err.find("No Quenari II ROM found yet.\n") != std::string::npos) << err;
  EXPECT_TRUE(err.find("\nOpening the game window without a ROM.\n") != std::string::npos) << err;

  r.key("F5");
  EXPECT_TRUE(eventually(HANG_SECONDS, [&] { return r.err().find("saved ") != std::string::npos; })) << r.err();
  EXPECT_NE(r.err().find("saved \"" + (r.data() / "savestate0.qnsnap").string() + "\"\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(r.data() / "savestate0.qnsnap"));

  r.key("Escape");
  EXPECT_EQ(r.proc.wait(HANG_SECONDS), 0) << r.err();
  EXPECT_FALSE(fs::exists(r.data() / "sram.sav"));  // no game, no save
  struct stat st {};
  ASSERT_EQ(::stat((r.data() / "qn-native.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(fs::exists(r.data() / "qn-native.log"));
}

// Termination, an interrupt and the terminal closing (a hang-up) all end the run through the
// close request's quit path, as the log's last line shows.
TEST(WindowedProcess, SignalsQuitThroughTheSamePath) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Program r("qn_x_signal_" + std::to_string(sig));
    ASSERT_FALSE(r.window.empty()) << r.err();
    ::kill(r.proc.pid, sig);
    EXPECT_EQ(r.proc.wait(HANG_SECONDS), 0) << "signal " << sig << ": " << r.err();
    EXPECT_TRUE(slurp(r.data() / "qn-native.log").ends_with("event loop ended; exiting normally\n")) << sig;
    EXPECT_FALSE(fs::exists(r.data() / "sram.sav"));
  }
}

// A hang-up often means the terminal is gone, and with it whoever read standard error: the
// lines the quit path prints then meet a closed pipe, which must not end the process before
// it has saved and logged its end.
TEST(WindowedProcess, AHangUpWithItsReaderGoneStillQuitsThroughTheSamePath) {
  const qn_util_testkit::TempDir tmp("qn_x_hangup_pipe");
  const fs::path& dir = tmp.path;
  fs::create_directories(dir / "tmp");
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);  // the program holds the write end alone, as its stderr
  Spawned proc;
  spawn(proc, {QN_NATIVE_EXE}, dir, {"TMPDIR=" + (dir / "tmp").string()}, pipe_fds[1]);
  ::close(pipe_fds[1]);
  // The reader keeps up until the window is there with its sound opened (start-up has
  // said all it says), then goes away.
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  std::string window;
  const bool up = eventually(HANG_SECONDS, [&] {
    char buf[4096];
    while (::read(pipe_fds[0], buf, sizeof buf) > 0) {
    }
    if (window.empty()) window = find_window("^qnrs");
    return (!window.empty() && output_of({"xdotool", "getwindowname", window}).find(" [audio ") != std::string::npos) ||
           proc.wait(0);
  });
  ASSERT_TRUE(up && !window.empty());
  ::close(pipe_fds[0]);
  ::kill(proc.pid, SIGHUP);
  EXPECT_EQ(proc.wait(HANG_SECONDS), 0);
  EXPECT_TRUE(slurp(dir / "data" / "qnrs" / "qn-native.log").ends_with("event loop ended; exiting normally\n"));
}

// What start-up refuses it says on standard error and in the log, and the window opens all
// the same: a settings file that does not parse (with its path and where the parser
// stopped; the file stays as it is) and a randomizer request without a ROM.
TEST(WindowedProcess, RefusalsAtStartUpAreToldAndTheSettingsFileKept) {
  const std::string malformed = "{\"window_scale\": 2,,}";
  Program r("qn_x_refusals", {"--seed", "abc"}, [&](const fs::path& dir) {
    fs::create_directories(dir / "data" / "qnrs");
    std::ofstream(dir / "data" / "qnrs" / "qn-native.json") << malformed;
  });
  ASSERT_FALSE(r.window.empty()) << r.err();
  const fs::path settings = r.data() / "qn-native.json";
  const std::string told_settings = "settings not loaded: \"" + settings.string() + "\": ";
  const std::string told_seed = "randomizer: no ROM to randomize yet (seed \"abc\")";
  r.key("Escape");
  EXPECT_EQ(r.proc.wait(HANG_SECONDS), 0) << r.err();
  const std::string err = r.err(), log = slurp(r.data() / "qn-native.log");
  for (const std::string& told : {told_settings, told_seed}) {
    EXPECT_NE(err.find(told), std::string::npos) << err;
    EXPECT_NE(log.find(told), std::string::npos) << log;
  }
  EXPECT_NE(err.find(" at line 1 column "), std::string::npos) << err;
  EXPECT_EQ(slurp(settings), malformed);
}

// Secrets planted in what a windowed run repeats with its window up (an enhancement flag's
// JSON, a member's value on the line after its name; the randomizer's seed; a key binding of
// the settings; an HD pack's name): each is told masked, and neither standard error nor the
// log shows one.
TEST(WindowedProcess, NoPlantedSecretShowsWhileTheWindowIsUp) {
  const std::string secret = "S3CR3TX";
  Program r("qn_x_planted",
            {"--enh-json", "{\"abilities\":{\"password\":\n\"" + secret + "\"}}", "--seed",
             "password=My/Passwd:Is/" + secret},
            [&](const fs::path& dir) {
              fs::create_directories(dir / "pack");
              std::ofstream(dir / "pack" / "pack.json") << R"({"version": 1, "name": "api_key=)" + secret +
                                                               R"(", "scale": 1})";
              fs::create_directories(dir / "data" / "qnrs");
              std::ofstream(dir / "data" / "qnrs" / "qn-native.json")
                  << R"({"hd_pack": ")" + (dir / "pack").string() + R"(", "keys": {"map": {"token=)" + secret +
                         R"(": 5}}})";
            });
  ASSERT_FALSE(r.window.empty()) << r.err();
  r.key("Escape");
  EXPECT_EQ(r.proc.wait(HANG_SECONDS), 0) << r.err();
  const std::string err = r.err(), log = slurp(r.data() / "qn-native.log");
  EXPECT_NE(log.find(R"(args: ["--enh-json", "{\"abilities\":{\"password\":\n\"***\"}}", "--seed", "password=***"])"),
            std::string::npos)
      << log;
  for (const std::string told : {"randomizer: no ROM to randomize yet (seed \"password=***\")",
                                 "keys: \"token=***\" is no key the game reads"}) {
    EXPECT_NE(err.find(told), std::string::npos) << err;
    EXPECT_NE(log.find(told), std::string::npos) << log;
  }
  EXPECT_NE(err.find("HD pack: \"api_key=***\" 1x"), std::string::npos) << err;
  for (const std::string& place : {err, log}) EXPECT_EQ(place.find(secret), std::string::npos) << place;
}

// The threads of the process whose system name is `name`.
int threads_named(pid_t pid, const std::string& name) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    n += slurp(task.path() / "comm") == name + "\n";
  return n;
}

// Without a ROM there is no game to show: the worker waits for one (a dropped ROM) and
// never looks for a chat client meanwhile.
TEST(WindowedProcess, WithoutARomPresenceWaitsAndShowsNothing) {
  Program r("qn_x_presence");
  ASSERT_FALSE(r.window.empty()) << r.err();
  std::this_thread::sleep_for(std::chrono::seconds(3));  // well past the first 60 frames
  EXPECT_EQ(threads_named(r.proc.pid, "discord-presenc"), 1);
  EXPECT_EQ(occurrences(r.err(), "discord presence: "), 0u) << r.err();
  r.key("Escape");
  EXPECT_EQ(r.proc.wait(HANG_SECONDS), 0) << r.err();
}

TEST(WindowedProcess, PresenceOffByFlagOrSettingStartsNoWorker) {
  Program flag("qn_x_no_discord", {"--no-discord"});
  Program setting("qn_x_presence_off", {"--config", "{dir}/settings.json"}, [](const fs::path& dir) {
    std::ofstream(dir / "settings.json") << R"({"discord_presence": false})";
  });
  for (Program* r : {&flag, &setting}) {
    ASSERT_FALSE(r->window.empty()) << r->err();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(r->err().find("discord presence"), std::string::npos) << r->err();
    EXPECT_EQ(threads_named(r->proc.pid, "discord-presenc"), 0);
    EXPECT_GT(threads_named(r->proc.pid, "qn-native"), 0);  // the look at the threads works
  }
}

}  // namespace
