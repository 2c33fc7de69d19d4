// Start-up's own rules: where the ROM comes from, what a run without one says, and what the
// log learns of the command line.
#include <fstream>
#include <sys/stat.h>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qn_native/session/rom_path.hpp"
#include "qn_native/windowed/startup.hpp"
#include "session_kit.hpp"

namespace {

using namespace qn_native;
using qn_native::testing::TempDir;

config::EnvGetter env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(WindowedStartup, RomResolutionOrderAndTheNoRomMessage) {
  TempDir dir("rom_resolution");
  const std::string rom = (dir.path / "game.nes").string();
  std::ofstream(rom) << "x";
  const std::string stale = (dir.path / "gone.nes").string();
  const auto env = env_of({{"XDG_DATA_HOME", (dir.path / "xdg").string()}, {"QN_ROM", rom}});
  const auto env_none = env_of({{"XDG_DATA_HOME", (dir.path / "xdg").string()}});

  config::NativeConfig settings;
  settings.rom_path = stale;
  // --rom wins unchecked.
  EXPECT_EQ(*app::resolve_rom_path(std::string("missing.nes"), settings, env), "missing.nes");
  // A stale remembered path falls through to QN_ROM, saying nothing about it.
  EXPECT_EQ(*app::resolve_rom_path(std::nullopt, settings, env), rom);
  // Nothing usable: the message names the settings file and the stale path.
  auto none = app::resolve_rom_path(std::nullopt, settings, env_none);
  ASSERT_FALSE(none);
  const std::string settings_file = (dir.path / "xdg" / "qnrs" / "qn-native.json").string();
  EXPECT_TRUE(none.error().text.starts_with("The Quenari II ROM remembered in " + app::shown(settings_file) +
                                            " is no longer at " + app::shown(stale) + " (moved or deleted?).\nTo play"))
      << none.error().text;
  // QN_ROM empty counts as unset, a blank remembered path as none; a QN_ROM that names no
  // ROM is the user's ROM path all the same, refused when it is loaded, as --rom's is.
  settings.rom_path = "   ";
  auto r = app::resolve_rom_path(std::nullopt, settings, env_of({{"XDG_DATA_HOME", dir.path.string()}, {"QN_ROM", ""}}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("No Quenari II ROM found yet.\n"));
  for (const std::string& value : {dir.path.string(), (dir.path / "gone.nes").string()}) {
    auto named = app::resolve_rom_path(std::nullopt, settings, env_of({{"QN_ROM", value}}));
    ASSERT_TRUE(named) << value;
    EXPECT_EQ(*named, value);
  }
  EXPECT_EQ(app::no_rom_message(std::nullopt, env_none),
            "No Quenari II ROM found yet.\nTo play, do one of these:\n"
            "  - drop your Quenari II (USA) .nes file onto the game window, or\n"
            "  - run qn-native --rom PATH/TO/quenari2.nes (or set $QN_ROM).\n"
            "qnrs remembers the file for next time. The ROM itself is never copied.");
}

TEST(WindowedStartup, RememberingAPathStoresItAbsoluteOnce) {
  config::NativeConfig settings;
  EXPECT_TRUE(app::remember_rom_path(settings, "rel/game.nes"));
  ASSERT_TRUE(settings.rom_path);
  EXPECT_TRUE(std::filesystem::path(*settings.rom_path).is_absolute());
  EXPECT_TRUE(settings.rom_path->ends_with("rel/game.nes"));
  EXPECT_FALSE(app::remember_rom_path(settings, "rel/game.nes"));
  EXPECT_TRUE(app::remember_rom_path(settings, "/other.nes"));
}

TEST(WindowedStartup, TheArgumentsBreadcrumbMasksEveryCredential) {
  // The mask reads each argument as the ICE parser does: a carriage return is part of the
  // credential, and a blank, tab, line feed or comma ends it.
  const std::vector<std::string> args{"--ice",
                                      "turn:h:3478 username=u CREDENTIAL=s3cret,stun:x credential=two",
                                      "--rom", "a \"b\"\\c.nes", "credential=", "credential=ab\rSECRETTAIL"};
  EXPECT_EQ(windowed::args_breadcrumb(args),
            "args: [\"--ice\", \"turn:h:3478 username=u CREDENTIAL=***,stun:x credential=***\", \"--rom\", "
            "\"a \\\"b\\\"\\\\c.nes\", \"credential=***\", \"credential=***\"]");
  EXPECT_EQ(windowed::args_breadcrumb({}), "args: []");
}

}  // namespace

// --- the run from the command line to the loop, with the window facility's stand-ins ---

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

#include "qn_native/headless/headless.hpp"
#include "qn_native/netplay/connect.hpp"
#include "qn_native/windowed/hotkeys.hpp"
#include "qn_rando/request.hpp"
#include "qn_rando/trap_policy.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/crc32.hpp"
#include "qn_util_testkit/standard_error.hpp"
#include "signal_server.hpp"
#include "demo_movie.hpp"
#include "window_fakes.hpp"

namespace {

using namespace qn_native::testing;

// Opens the window, runs one pass and one redraw, then closes it.
struct OnePassLoop final : w::EventLoop {
  FakeLoop active;
  bool ran = false;
  std::optional<app::EmuFeatures> features;  // the handler's, as the loop received it
  size_t movie_frames = 0;
  std::function<void(event_loop::Handler&)> inspect;  // the running program, before the close
  qn_util::Result<qn_util::Status, qn_util::Error> run(w::AppHandler& handler) override {
    ran = true;
    auto& h = static_cast<event_loop::Handler&>(handler);
    features = h.features;
    movie_frames = h.movie.bytes.size();
    handler.resumed(active);
    if (active.exited) return qn_util::Status{};
    handler.about_to_wait(active);
    handler.window_event(active, {1}, {w::ev::RedrawRequested{}});
    if (inspect) inspect(h);
    handler.window_event(active, {1}, {w::ev::CloseRequested{}});
    return qn_util::Status{};
  }
  std::string gamepad_backend() const override { return "test"; }
  qn_util::Result<std::unique_ptr<input::Gamepads>, qn_util::Error> start_gamepads() override {
    return qn_util::err(qn_util::Error{"no pads here"});
  }
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A private data directory through XDG_DATA_HOME for the run, restored afterwards.
struct StartRig {
  TempDir dir;
  std::optional<std::string> old_xdg;
  std::ostringstream out;
  OnePassLoop loop;
  std::optional<netplay::ConnectRequest> net_request;
  netplay::Connect connect;  // the netplay transport; a scripted lockstep session when empty
  int presence_starts = 0;
  event_loop::SessionBuilders builders = trusted_builders();

  explicit StartRig(const std::string& name) : dir(name) {
    if (const char* v = std::getenv("XDG_DATA_HOME")) old_xdg = v;
    ::setenv("XDG_DATA_HOME", (dir.path / "xdg").c_str(), 1);
    ::unsetenv("QN_ROM");
  }
  ~StartRig() {
    if (old_xdg) ::setenv("XDG_DATA_HOME", old_xdg->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  std::filesystem::path data() const { return dir.path / "xdg" / "qnrs"; }
  qn_util::Result<qn_util::Status, qn_util::Error> run(std::vector<std::string> argv) {
    (void)LogRig::path();  // the run's own init then finds the process's log open
    std::vector<std::string> full{"qn-native"};
    full.insert(full.end(), argv.begin(), argv.end());
    auto args = app::parse_native_args(full);
    EXPECT_TRUE(args) << (args ? "" : args.error().text);
    windowed::StartServices s;
    s.make_display = [](const app::NativeArgs&, const config::NativeConfig&)
        -> qn_util::Result<std::unique_ptr<event_loop::Picture>, qn_util::Error> {
      return std::unique_ptr<event_loop::Picture>(std::make_unique<FakePicture>());
    };
    s.loop.out = &out;
    s.loop.builders = builders;
    s.loop.start_presence = [this]() -> std::optional<presence::Sender> {
      ++presence_starts;
      return std::nullopt;
    };
    s.loop.connect = [this](const netplay::ConnectRequest& r) -> qn_util::Result<netplay::Ports, qn_util::Error> {
      net_request = r;
      if (connect) return connect(r);
      netplay::Ports ports;
      ports.lockstep = std::make_unique<ScriptedLockstep>();
      return ports;
    };
    return windowed::run_windowed_with(*args, argv, loop, std::move(s));
  }
};

TEST(WindowedRun, WithoutARomTheWindowOpensAndNoSaveIsWritten) {
  StartRig r("run_norom");
  auto ran = r.run({});
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(r.out.str().substr(0, 29), "No Quenari II ROM found yet.\n");
  EXPECT_NE(r.out.str().find("The ROM itself is never copied.\nOpening the game window without a ROM.\n"),
            std::string::npos);
  ASSERT_TRUE(r.loop.active.attrs);
  EXPECT_EQ(r.loop.active.attrs->title, "qnrs \u2014 no ROM: drop a .nes file or restart with --rom PATH");
  EXPECT_EQ(r.loop.active.window->title,
            "qnrs \u2014 no ROM: drop a .nes file or restart with --rom PATH [audio off]");
  EXPECT_TRUE(std::filesystem::exists(r.data() / "qn-native.json"));  // the first run's settings
  // No game, no save: quitting writes no battery RAM.
  EXPECT_FALSE(std::filesystem::exists(r.data() / "sram.sav"));
}

TEST(WindowedRun, PresenceStartsUnlessTheSettingsOrTheCommandLineTurnItOff) {
  StartRig on("run_presence_on");
  ASSERT_TRUE(on.run({}));
  EXPECT_EQ(on.presence_starts, 1);

  StartRig flag("run_presence_flag");
  ASSERT_TRUE(flag.run({"--no-discord"}));
  EXPECT_EQ(flag.presence_starts, 0);

  StartRig setting("run_presence_setting");
  config::NativeConfig settings;
  settings.discord_presence = false;
  const auto path = setting.dir.path / "settings.json";
  ASSERT_TRUE(settings.save_to(path));
  ASSERT_TRUE(setting.run({"--config", path.string()}));
  EXPECT_EQ(setting.presence_starts, 0);
}

TEST(WindowedRun, ADemoMovieTurnsTheSettingsEnhancementsOffButNotTheCommandLines) {
  StartRig r("run_movie");
  config::NativeConfig settings;
  settings.enhancements.qol.lives_from_dolls = true;
  const auto settings_path = r.dir.path / "settings.json";
  ASSERT_TRUE(settings.save_to(settings_path));
  const auto movie = r.dir.path / "demo.fm2";
  std::ofstream(movie) << "version 3\n|0|R.......|||\n|0|.......A|||\n";
  ASSERT_TRUE(r.run({"--config", settings_path.string(), "--movie", movie.string()}));
  ASSERT_TRUE(r.loop.features);
  EXPECT_EQ(r.loop.features->enhancements, qn_core::enh::Enhancements{});
  EXPECT_EQ(r.loop.movie_frames, 2u);
  EXPECT_NE(r.out.str().find("demo movie: 2 frames from " + app::shown(movie) + "\n"), std::string::npos);

  StartRig again("run_movie_json");
  ASSERT_TRUE(again.run({"--config", settings_path.string(), "--movie", movie.string(), "--enh-json",
                         R"({"qol": {"lives_from_dolls": true}})"}));
  ASSERT_TRUE(again.loop.features);
  EXPECT_TRUE(again.loop.features->enhancements.qol.lives_from_dolls);
}

TEST(WindowedRun, StartUpRefusals) {
  {
    StartRig r("run_bad_rom");
    const auto bad = r.dir.path / "bad.nes";
    std::ofstream(bad) << std::string(1000, 'x');
    ASSERT_TRUE(r.run({"--rom", bad.string()}));
    EXPECT_TRUE(r.out.str().starts_with("ROM load failed (")) << r.out.str();
    EXPECT_NE(r.out.str().find("); showing no-ROM window.\n"), std::string::npos);
    EXPECT_EQ(r.out.str().find("No Quenari II ROM"), std::string::npos);
  }
  {
    StartRig r("run_host_norom");
    auto ran = r.run({"--coop-host", "x"});
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text, "netplay needs a ROM: pass --rom PATH (both peers must run the same ROM)");
    EXPECT_TRUE(r.out.str().starts_with("No Quenari II ROM found yet.")) << r.out.str();
    // No window is promised that netplay cannot open.
    EXPECT_EQ(r.out.str().find("Opening the game window"), std::string::npos) << r.out.str();
    EXPECT_FALSE(r.loop.ran);
  }
  {
    StartRig r("run_follow");
    auto ran = r.run({"--p2-follow", "10"});
    ASSERT_FALSE(ran);
    EXPECT_TRUE(ran.error().text.starts_with("--p2-follow needs --coop-local\nusage:")) << ran.error().text;
  }
}

// An event loop that cannot be made ends the start before the settings are read; the run's
// log still learns its arguments and, through the entry's report, why it ended.
TEST(WindowedRun, AnEventLoopThatCannotBeMadeIsLogged) {
  StartRig r("run_no_loop");
  (void)LogRig::path();
  const LogRig log;
  const std::vector<std::string> argv{"--no-discord"};
  auto args = app::parse_native_args(std::vector<std::string>{"qn-native", "--no-discord"});
  ASSERT_TRUE(args);
  const windowed::MakeEventLoop no_loop = []() -> qn_util::Result<std::unique_ptr<w::EventLoop>, qn_util::Error> {
    return qn_util::err(qn_util::Error{"no events here"});
  };
  auto ran = windowed::run_windowed(*args, argv, no_loop, {});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().text, "event loop: no events here");
  std::ostringstream err;
  windowed::report_failure(err, ran.error());
  EXPECT_EQ(err.str(), "qn-native: event loop: no events here\n");
  const std::string logged = log.text();
  const size_t listed = logged.find("s] args: [\"--no-discord\"]\n");
  EXPECT_NE(listed, std::string::npos) << logged;
  EXPECT_NE(logged.find("s] qn-native: event loop: no events here\n", listed), std::string::npos) << logged;
  EXPECT_TRUE(std::filesystem::is_directory(r.data()));
}

// A "ROM file" the test builders accept: the synthetic cartridge's body.
std::string write_rom(const std::filesystem::path& dir) {
  const auto path = dir / "x.nes";
  const qn_util::Bytes body = demo_body();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
  return path.string();
}

TEST(WindowedRun, ARomFromTheCommandLineIsRememberedOnlyWithTheDefaultSettings) {
  StartRig other("run_remember_other");
  const std::string rom = write_rom(other.dir.path);
  const auto settings = other.dir.path / "other.json";
  ASSERT_TRUE(other.run({"--config", settings.string(), "--rom", rom}));
  EXPECT_EQ(other.loop.active.attrs->title, "qnrs");  // the ROM was loaded
  EXPECT_EQ(other.out.str().find("remembered"), std::string::npos) << other.out.str();
  EXPECT_FALSE(config::NativeConfig::load_from(settings).rom_path);
  EXPECT_FALSE(config::NativeConfig::load_from(other.data() / "qn-native.json").rom_path);

  StartRig first("run_remember_first");
  ASSERT_TRUE(first.run({"--rom", rom}));
  EXPECT_NE(first.out.str().find("remembered ROM location " + app::shown(rom) + " for next launch\n"), std::string::npos)
      << first.out.str();
  EXPECT_EQ(config::NativeConfig::load_from(first.data() / "qn-native.json").rom_path, rom);

  // The next run with the same path finds it remembered already.
  StartRig second("run_remember_second");
  std::filesystem::create_directories(second.data());
  std::filesystem::copy_file(first.data() / "qn-native.json", second.data() / "qn-native.json");
  ASSERT_TRUE(second.run({"--rom", rom}));
  EXPECT_EQ(second.out.str().find("remembered"), std::string::npos) << second.out.str();
}

// A battery-RAM file that cannot be taken still holds the player's save: the run says so,
// on standard error and in the log, and never writes the session's blank RAM over it; what
// the session holds goes beside it, as the quit that ends the run says.
TEST(WindowedRun, ARefusedBatteryFileIsToldAndNeverWrittenOver) {
  LogRig log;
  struct Case {
    const char* name;
    std::optional<size_t> size;  // none: a directory stands where the file goes
    std::string reason;
  };
  const Case cases[] = {{"long", 8193, "8193 bytes, want 8192"},
                        {"short", 8191, "8191 bytes, want 8192"},
                        {"dir", std::nullopt, "not a regular file (a directory)"}};
  for (const Case& c : cases) {
    StartRig r(std::string("run_refused_") + c.name);
    const std::string rom = write_rom(r.dir.path);
    std::filesystem::create_directories(r.data());
    const auto sram = r.data() / "sram.sav";
    if (c.size) std::ofstream(sram, std::ios::binary) << std::string(*c.size, '\x11');
    else std::filesystem::create_directories(sram);
    ASSERT_TRUE(r.run({"--rom", rom}));
    const std::string told = "battery RAM not loaded: " + app::shown(sram) + ": " + c.reason +
                             ". The file is left as it is: nothing this session saves is written over it. Mend or "
                             "remove it, then drop the ROM on the window to load it (save states work as usual).";
    EXPECT_NE(r.out.str().find(told + "\n"), std::string::npos) << r.out.str();
    EXPECT_NE(log.text().find(told), std::string::npos) << c.name;
    // The quit that ended the run left the file as it was, and said where the RAM went.
    const std::string beside = "battery RAM: " + app::shown(sram) +
                               " was refused when it was loaded and is left as it is; this session's battery RAM is "
                               "kept in " + app::shown(r.data() / "sram.session.sav") + " instead.";
    EXPECT_NE(r.out.str().find(beside), std::string::npos) << r.out.str();
    EXPECT_NE(log.text().find(beside), std::string::npos) << c.name;
    EXPECT_EQ(std::filesystem::file_size(r.data() / "sram.session.sav"), 8192u);
    if (c.size) {
      EXPECT_EQ(slurp(sram), std::string(*c.size, '\x11')) << c.name;
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(sram));
    }
  }
}

// A TURN credential, however it is written, reaches no line the program prints or logs and
// not the window's title.
TEST(WindowedRun, ATurnCredentialIsShownNowhere) {
  LogRig log;
  const std::string secret = "S3CR3T";
  const std::string forms[] = {" " + secret,    "ab " + secret,   "ab," + secret,   "ab\r" + secret,        "ab\n" + secret,
                               "ab\t" + secret, "ab=" + secret,   "\"" + secret + "\"", "'" + secret + " x'"};
  int runs = 0;
  for (const std::string& form : forms) {
    const std::string ice = "turn:example.org username=ana credential=" + form;
    const std::vector<std::string> argv{"qn-native", "--coop-host", "room1", "--ice", ice};
    auto parsed = app::parse_native_args(argv);
    if (!parsed) {
      EXPECT_EQ(parsed.error().text.find(secret), std::string::npos) << parsed.error().text;
      continue;
    }
    StartRig r("run_secret");
    ASSERT_TRUE(r.run({"--rom", write_rom(r.dir.path), "--coop-host", "room1", "--ice", ice}));
    ASSERT_TRUE(r.net_request);
    EXPECT_EQ(r.out.str().find(secret), std::string::npos) << r.out.str();
    ASSERT_TRUE(r.loop.active.window);
    EXPECT_EQ(r.loop.active.window->title.find(secret), std::string::npos) << r.loop.active.window->title;
    ++runs;
  }
  EXPECT_GT(runs, 0);
  // A password in a TURN URL or in the settings' signalling URL is refused, unshown.
  {
    StartRig r("run_secret_userinfo");
    const std::vector<std::string> argv{"qn-native", "--coop-host", "room1", "--ice",
                                        "turn:ana:" + secret + "@example.org username=a credential=b"};
    auto parsed = app::parse_native_args(argv);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text.find(secret), std::string::npos) << parsed.error().text;
    config::NativeConfig settings;
    settings.netplay.signal_url = "ws://ana:" + secret + "@example.org:3536";
    const auto path = r.dir.path / "settings.json";
    ASSERT_TRUE(settings.save_to(path));
    auto ran = r.run({"--config", path.string(), "--rom", write_rom(r.dir.path), "--coop-host", "room1"});
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text, "netplay: signal URL must be ws://host[:port] or wss://host[:port]");
    EXPECT_EQ(r.out.str().find(secret), std::string::npos) << r.out.str();
  }
  // The settings' credential goes the same way when the ICE text is refused for it.
  StartRig r("run_secret_settings");
  config::NativeConfig settings;
  settings.netplay.ice_url = "turn:example.org";
  settings.netplay.ice_username = "ana";
  settings.netplay.ice_credential = "ab " + secret;
  const auto path = r.dir.path / "settings.json";
  ASSERT_TRUE(settings.save_to(path));
  auto ran = r.run({"--config", path.string(), "--rom", write_rom(r.dir.path), "--coop-host", "room1"});
  ASSERT_FALSE(ran);
  EXPECT_TRUE(ran.error().text.starts_with("netplay: ICE servers: token 4, ")) << ran.error().text;
  EXPECT_EQ(ran.error().text.find(secret), std::string::npos);
  const std::string logged = log.text();
  EXPECT_NE(logged.find("args: ["), std::string::npos);
  EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
}

// The transport takes one STUN server. A further one the player named (with --ice or in the
// settings) is told once, through the mask, on the player's stream and in the log; the
// default list's second server, which nobody named, is not. The real transport, which meets no
// signal server here, says nothing of them on standard error by itself.
TEST(WindowedRun, AnUnusedIceServerIsToldOnlyWhereThePlayerNamedIt) {
  auto server = *qn_net::test_signal::SignalServer::start();
  const std::string signal = server->url();
  server.reset();  // nothing listens there
  qn_net::matchbox::Options transport;
  transport.loopback_only = true;
  transport.retry_pause_ms = 10;
  const std::string secret = "S3CR3TX";
  struct Row {
    const char* what;
    std::optional<std::string> ice_argument;
    std::optional<std::string> ice_setting;
    std::vector<std::string> told;
  };
  const Row rows[] = {
      {"the default servers", std::nullopt, std::nullopt, {}},
      {"the default servers by name", "default", std::nullopt, {}},
      {"one server named", "stun:a.example", std::nullopt, {}},
      {"a second server named, holding a key", "stun:a.example stun:b.example/token=" + secret, std::nullopt,
       {"stun:b.example/token=" + secret}},
      {"the settings' servers", std::nullopt, "stun:a.example stuns:c.example", {"stuns:c.example"}},
      {"a server named after the default ones, twice", "default stun:b.example stun:b.example", std::nullopt,
       {"stun:b.example"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LogRig log;
    StartRig r("run_unused_ice");
    r.connect = netplay::matchbox_connect(transport);
    std::vector<std::string> argv{"--rom", write_rom(r.dir.path), "--coop-host", "room1", "--signal", signal};
    if (row.ice_argument) argv.insert(argv.end(), {"--ice", *row.ice_argument});
    if (row.ice_setting) {
      config::NativeConfig settings;
      settings.netplay.ice_url = row.ice_setting;
      const auto path = r.dir.path / "settings.json";
      ASSERT_TRUE(settings.save_to(path));
      argv.insert(argv.end(), {"--config", path.string()});
    }
    qn_util_testkit::StandardErrorToFile standard_error(r.dir.path / "stderr");
    ASSERT_TRUE(standard_error.capturing());
    ASSERT_TRUE(r.run(argv));
    ASSERT_TRUE(r.net_request);
    const std::string written = standard_error.text();
    EXPECT_EQ(written.find(" is not used"), std::string::npos) << written;
    EXPECT_EQ(written.find(secret), std::string::npos) << written;
    const std::string said = r.out.str(), logged = log.text();
    const auto count = [](const std::string& text, const std::string& line) {
      size_t n = 0;
      for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
      return n;
    };
    for (const std::string& server : row.told) {
      const std::string line = "netplay: ICE server " + app::shown(server) + " is not used (one STUN server is supported)";
      EXPECT_EQ(count(said, line + "\n"), 1u) << said;
      EXPECT_EQ(count(logged, "] " + line + "\n"), 1u) << logged;
    }
    EXPECT_EQ(count(said, " is not used"), row.told.size()) << said;
    EXPECT_EQ(count(logged, " is not used"), row.told.size()) << logged;
    EXPECT_EQ(said.find(secret), std::string::npos) << said;
    EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
  }
}

// A settings file that cannot be read or parsed is told, with its path and where the
// parser stopped, and is never written over while it is the refused one: not by the first
// run's write, not by a remembered ROM. One named by --config that cannot be read at all is
// a start-up error, as every path option's file is.
TEST(WindowedRun, ARefusedSettingsFileIsToldAndNeverWrittenOver) {
  LogRig log;
  const std::string malformed = "{\n  \"window_scale\": 3,\n}";
  {
    StartRig r("run_settings_malformed");
    const auto file = r.data() / "qn-native.json";
    std::filesystem::create_directories(r.data());
    std::ofstream(file) << malformed;
    ASSERT_TRUE(r.run({"--rom", write_rom(r.dir.path)}));
    const std::string told = "settings not loaded: " + app::shown(file) + ": trailing comma at line 3 column 1. This "
                             "run uses the default settings, and the file is left as it is: nothing this run changes "
                             "is saved over it. Mend it and the run reads it again when it next saves its settings.";
    EXPECT_NE(r.out.str().find(told + "\n"), std::string::npos) << r.out.str();
    EXPECT_NE(log.text().find(told), std::string::npos);
    EXPECT_EQ(r.out.str().find("remembered"), std::string::npos) << r.out.str();
    EXPECT_EQ(slurp(file), malformed);
  }
  {
    StartRig r("run_settings_dir");  // the default file cannot be read: a directory stands there
    std::filesystem::create_directories(r.data() / "qn-native.json");
    ASSERT_TRUE(r.run({}));
    EXPECT_NE(r.out.str().find("settings not loaded: " + app::shown(r.data() / "qn-native.json") +
                               ": not a regular file (a directory). "),
              std::string::npos)
        << r.out.str();
    EXPECT_TRUE(std::filesystem::is_directory(r.data() / "qn-native.json"));
  }
  {
    StartRig r("run_config_malformed");
    const auto file = r.dir.path / "mine.json";
    std::ofstream(file) << malformed;
    ASSERT_TRUE(r.run({"--config", file.string()}));
    EXPECT_NE(r.out.str().find("settings not loaded: " + app::shown(file) + ": trailing comma at line 3 column 1."),
              std::string::npos)
        << r.out.str();
    EXPECT_EQ(slurp(file), malformed);
  }
  StartRig r("run_config_unreadable");
  const auto fifo = r.dir.path / "settings.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo.string(), std::string("/dev/zero"), r.dir.path.string()}) {
    auto ran = r.run({"--config", path});
    ASSERT_FALSE(ran) << path;
    EXPECT_TRUE(ran.error().text.starts_with("--config " + app::shown(path) + ": not a regular file (a "))
        << ran.error().text;
    EXPECT_FALSE(r.loop.ran);
  }
}

// A randomizer request without a ROM has nothing to randomize yet: the run says so, and
// keeps the request for a ROM dropped on the window.
TEST(WindowedRun, ARandomizerRequestWithoutARomIsTold) {
  LogRig log;
  StartRig r("run_seed_norom");
  ASSERT_TRUE(r.run({"--seed", "abc"}));
  const std::string told =
      "randomizer: no ROM to randomize yet (seed \"abc\"); a ROM dropped on the window is randomized with this "
      "request.";
  EXPECT_NE(r.out.str().find(told + "\n"), std::string::npos) << r.out.str();
  EXPECT_NE(log.text().find(told), std::string::npos);
  ASSERT_TRUE(r.loop.features);
  EXPECT_NE(r.loop.features->rando, nullptr);
}

// A randomized start takes the road of a player's: the ROM file named on the command line,
// its check (here the tests' gate, which passes the synthetic vanilla image and nothing
// else), the request from --seed and --rando-flags, the spoiler, the trap policy and the
// build. The running game plays the randomizer's body, not the file's: the CPU reads the
// bytes the randomizer changed, the routines whose code it changed run as ROM code, and the
// hash code names the game in the title, the start-up line and the battery-RAM file.
TEST(WindowedRun, ARandomizedStartPlaysTheRandomizersBody) {
  const qn_rando_testkit::SyntheticVanilla vanilla;
  const qn_util::Bytes& dump = vanilla.body();
  qn_rando::request::RandoSpec spec;
  spec.seed = "shell start";
  // Fixes of the game's own code in the fixed bank, which traps stand for.
  spec.flags.qol.bug_fixes = true;
  spec.flags.qol.beep_frequency = 3;
  const std::string flag_string = spec.flags.to_flag_string();
  std::ostringstream quiet;
  const auto want = spec.run_unverified(dump, quiet);
  ASSERT_TRUE(want) << want.error();
  ASSERT_FALSE(want->changed_fixed_bank.empty()) << "the request must change code the traps stand for";

  StartRig r("run_rando");
  r.builders = event_loop::SessionBuilders::gated(
      RomGatePeer::accepting([&](qn_util::ByteView body) { return std::ranges::equal(body, dump); }));
  // The file as a player's dump comes: behind its iNES header.
  const auto rom = r.dir.path / "vanilla.nes";
  {
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 8, 16, 0x10};
    std::ofstream file(rom, std::ios::binary);
    file.write(reinterpret_cast<const char*>(header), sizeof header);
    file.write(reinterpret_cast<const char*>(dump.data()), std::streamsize(dump.size()));
  }
  const auto spoiler = r.dir.path / "spoiler.txt";
  bool inspected = false;
  size_t untrapped = 0;
  r.loop.inspect = [&](event_loop::Handler& h) {
    inspected = true;
    untrapped = h.emu.rom.untrapped.size();
    const qn_core::game::Game& game = *h.emu.game;
    qn_util::Bytes played = game.prg_rom;
    played.insert(played.end(), game.chr_rom.begin(), game.chr_rom.end());
    EXPECT_TRUE(played == want->body) << "the game was not built from the randomizer's body";
    const size_t fixed = dump.size() - 16 * 8192 - 16384;  // the last PRG bank
    for (uint16_t addr : want->changed_fixed_bank) {
      ASSERT_NE(dump[fixed + addr - 0xC000], want->body[fixed + addr - 0xC000]);
      ASSERT_EQ(h.emu.game->read(addr), want->body[fixed + addr - 0xC000]) << std::hex << addr;
    }
    EXPECT_EQ(h.emu.rom.hash_code, want->hash);
    EXPECT_EQ(h.emu.rom.crc32, qn_util::crc32(want->body));
    EXPECT_TRUE(h.emu.rom.patched);
    std::vector<uint16_t> traps;
    for (const auto& [addr, info] : game.traps.entries()) traps.push_back(addr);
    const std::vector<uint16_t> untrap = qn_rando::trap_policy::untrap_list(traps, dump, want->body);
    ASSERT_FALSE(untrap.empty()) << "the request must change a routine a trap stands for";
    EXPECT_EQ(h.emu.rom.untrapped, untrap);
    for (uint16_t addr : untrap) EXPECT_TRUE(game.traps.is_untrapped(addr)) << std::hex << addr;
    ASSERT_TRUE(h.rom_body);
    EXPECT_TRUE(*h.rom_body == dump) << "the body kept for later builds is the file's";
    ASSERT_NE(h.features.rando, nullptr);
    EXPECT_EQ(h.features.rando->seed, spec.seed);
  };
  ASSERT_TRUE(r.run({"--rom", rom.string(), "--seed", spec.seed, "--rando-flags", flag_string, "--rando-spoiler",
                     spoiler.string()}));
  ASSERT_TRUE(inspected);
  EXPECT_EQ(slurp(spoiler), want->spoiler);
  EXPECT_NE(r.out.str().find("randomizer: seed \"shell start\", hash code " + want->hash + ", " +
                             std::to_string(untrapped) + " ported routines disabled for patched code\n"),
            std::string::npos)
      << r.out.str();
  ASSERT_TRUE(r.loop.active.window);
  EXPECT_NE(r.loop.active.window->title.find("[rando " + want->hash + "]"), std::string::npos)
      << r.loop.active.window->title;
  EXPECT_TRUE(std::filesystem::exists(r.data() / ("sram-" + want->hash + ".sav")));
  EXPECT_FALSE(std::filesystem::exists(r.data() / "sram.sav"));
}

// A player's own sprite patch (--sprite-ips) reaches the game the shell builds, windowed and
// headless, alone or with a seed, with a demo movie of either format as without one: the
// graphics it writes are in the CHR the running game draws from, as the randomizer's body
// has them, where the dump has other bytes.
TEST(WindowedRun, ASpritePatchReachesTheGameWindowedAndHeadless) {
  const qn_rando_testkit::SyntheticVanilla vanilla;
  const qn_util::Bytes& dump = vanilla.body();
  // 32 bytes of graphics in CHR bank 13, where no item graphics are kept, at their offset in
  // the iNES file the patch is written for.
  constexpr size_t CHR_AT = 13 * 8192 + 0x100;
  constexpr uint32_t FILE_AT = 0x20010 + CHR_AT;
  qn_util::Bytes graphics(32);
  for (size_t i = 0; i < graphics.size(); ++i) graphics[i] = static_cast<uint8_t>(0x35 + 7 * i);
  const size_t dump_chr = dump.size() - 16 * 8192;
  ASSERT_FALSE(std::equal(graphics.begin(), graphics.end(), dump.begin() + std::ptrdiff_t(dump_chr + CHR_AT)));
  qn_util::Bytes patch{'P', 'A', 'T', 'C', 'H', uint8_t(FILE_AT >> 16), uint8_t(FILE_AT >> 8), uint8_t(FILE_AT), 0,
                       uint8_t(graphics.size())};
  patch.insert(patch.end(), graphics.begin(), graphics.end());
  patch.insert(patch.end(), {'E', 'O', 'F'});

  const TempDir files("run_sprite_files");
  const auto patch_file = files.path / "tovan.ips";
  const auto rom = files.path / "vanilla.nes";
  std::ofstream(patch_file, std::ios::binary).write(reinterpret_cast<const char*>(patch.data()), std::streamsize(patch.size()));
  std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(dump.data()), std::streamsize(dump.size()));
  const app::RomGate gate = RomGatePeer::accepting([&](qn_util::ByteView body) { return std::ranges::equal(body, dump); });
  const auto drawn = [&](const qn_util::Bytes& chr) { return qn_util::Bytes(chr.begin() + CHR_AT, chr.begin() + CHR_AT + 32); };
  const std::vector<std::optional<std::filesystem::path>> movies{
      std::nullopt, files.write("demo.fm2", demo_movie("demo.fm2")), files.write("demo.bk2", demo_movie("demo.bk2"))};

  for (const std::string seed : {"", "sprite"}) {
    SCOPED_TRACE("seed \"" + seed + "\"");
    qn_rando::request::RandoSpec spec;
    spec.seed = seed;
    spec.sprite_ips = patch;
    std::ostringstream quiet;
    const auto want = spec.run_unverified(dump, quiet);
    ASSERT_TRUE(want) << want.error();
    ASSERT_EQ(qn_util::Bytes(want->body.begin() + std::ptrdiff_t(dump_chr + CHR_AT),
                             want->body.begin() + std::ptrdiff_t(dump_chr + CHR_AT + 32)),
              graphics);
    for (const auto& movie : movies) {
      SCOPED_TRACE(movie ? "with the movie " + movie->filename().string() : std::string("without a movie"));
      std::vector<std::string> args{"--rom", rom.string(), "--sprite-ips", patch_file.string()};
      if (!seed.empty()) args.insert(args.end(), {"--seed", seed});
      if (movie) args.insert(args.end(), {"--movie", movie->string()});

      StartRig r("run_sprite");
      r.builders = event_loop::SessionBuilders::gated(gate);
      std::optional<qn_util::Bytes> windowed;
      r.loop.inspect = [&](event_loop::Handler& h) {
        windowed = drawn(h.emu.game->chr_rom);
        EXPECT_EQ(h.emu.rom.hash_code, want->hash);
      };
      ASSERT_TRUE(r.run(args));
      EXPECT_EQ(r.loop.movie_frames, movie ? DEMO_MOVIE_FRAMES : size_t{0});
      EXPECT_EQ(windowed, graphics) << "windowed: the patch did not reach the game";

      std::vector<std::string> argv{"qn-native", "--headless"};
      argv.insert(argv.end(), args.begin(), args.end());
      std::ostringstream out, err;
      headless::HeadlessIo io;
      io.out = &out;
      io.err = &err;
      io.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
      io.build_emu = [&](const std::optional<std::string>& path, uint32_t rate, const app::EmuFeatures& f,
                         std::ostream& diag) -> qn_util::Result<app::Emu, qn_util::Error> {
        auto built = app::emu_from_rom_file_with(*path, rate, f, diag, gate);
        if (!built) return qn_util::err(built.error());
        return std::move(built->first);
      };
      std::optional<qn_util::Bytes> headless;
      io.final_state = [&](const qn_core::game::Game& game) { headless = drawn(game.chr_rom); };
      EXPECT_EQ(headless::run_argv(argv, io), 0) << err.str();
      EXPECT_EQ(headless, graphics) << "headless: the patch did not reach the game";
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08" PRIX32, qn_util::crc32(want->body));
      EXPECT_NE(out.str().find("randomized: hash code " + want->hash + ", body CRC32 " + crc), std::string::npos)
          << out.str();
      const size_t frames = movie ? DEMO_MOVIE_FRAMES : 0;
      EXPECT_NE(out.str().find("headless ok: frames=" + std::to_string(frames) + " "), std::string::npos) << out.str();
    }
  }
}

// The loop's own start with a ROM (the synthetic one through the test builders).
event_loop::RunParts parts_with_rom(const std::filesystem::path& dir, config::NativeConfig settings, app::NativeArgs args) {
  event_loop::RunParts parts;
  parts.config = std::move(settings);
  parts.data_dir = dir;
  parts.emu = demo_emu();
  parts.display = std::make_unique<FakePicture>();
  parts.has_rom = true;
  parts.rom_body = demo_body();
  args.config = (dir / "settings.json").string();
  parts.args = std::move(args);
  return parts;
}

// What a local co-op start line says of player 2's keys: each named key with the pad bit it
// presses (a letter key named by its letter, any other as the settings name it; the dpad's
// keys in the order up/left/down/right, or "arrows"), and the buttons it says have no key.
struct SaidKeys {
  std::set<std::pair<w::KeyCode, uint8_t>> keys;
  std::set<uint8_t> keyless;
  friend bool operator==(const SaidKeys&, const SaidKeys&) = default;
};

constexpr std::array<std::string_view, 8> PAD_WORDS{"A", "B", "Select", "Start", "Up", "Down", "Left", "Right"};

void PrintTo(const SaidKeys& said, std::ostream* os) {
  for (const auto& [key, bit] : said.keys) *os << w::key_code_name(key) << ":" << PAD_WORDS[bit] << " ";
  *os << "(no key for";
  for (uint8_t bit : said.keyless) *os << " " << PAD_WORDS[bit];
  *os << ")";
}

std::optional<SaidKeys> read_coop_line(const std::string& out) {
  const std::string head = "local co-op: player 2 = ";
  const std::string tail = " (or a second gamepad). Player 2 exists in side-view areas only.\n";
  const size_t at = out.find(head), end = out.find(tail, at);
  if (at == std::string::npos || end == std::string::npos) return std::nullopt;
  std::string list = out.substr(at + head.size(), end - at - head.size());
  SaidKeys said;
  const auto bit_of = [](std::string_view word) {
    const auto it = std::ranges::find(PAD_WORDS, word);
    EXPECT_NE(it, PAD_WORDS.end()) << word;
    return static_cast<uint8_t>(it - PAD_WORDS.begin());
  };
  if (const size_t none = list.find("no key for "); none != std::string::npos) {
    std::istringstream words(list.substr(none + 11));
    for (std::string word; std::getline(words, word, ',');) said.keyless.insert(bit_of(word.substr(word.find_first_not_of(' '))));
    list = list.substr(0, none == 0 ? 0 : none - 2);  // ", " before it
  }
  const auto key_of = [](const std::string& label) {
    auto key = w::key_code_from_name(label.size() == 1 ? "Key" + label : label);
    EXPECT_TRUE(key) << label;
    return key.value_or(w::KeyCode::Escape);
  };
  std::istringstream items(list);
  for (std::string item; items >> item;) {
    const size_t colon = item.rfind(':');
    const std::string keys = item.substr(0, colon), what = item.substr(colon + 1);
    std::vector<std::string> labels;
    std::istringstream parts(keys);
    for (std::string label; std::getline(parts, label, '/');) labels.push_back(label);
    if (what != "dpad") {
      for (const std::string& label : labels) said.keys.emplace(key_of(label), bit_of(what));
    } else if (keys == "arrows") {
      for (auto [key, bit] : {std::pair{w::KeyCode::ArrowUp, 4}, {w::KeyCode::ArrowDown, 5}, {w::KeyCode::ArrowLeft, 6},
                              {w::KeyCode::ArrowRight, 7}})
        said.keys.emplace(key, static_cast<uint8_t>(bit));
    } else {
      EXPECT_EQ(labels.size(), 4u) << item;
      const uint8_t order[] = {4, 6, 5, 7};  // up, left, down, right
      for (size_t i = 0; i < std::min<size_t>(labels.size(), 4); ++i) said.keys.emplace(key_of(labels[i]), order[i]);
    }
  }
  return said;
}

// What the bindings press: each key the window records with its pad bit, and the bits no key
// presses.
SaidKeys pressed_by(const config::KeyBindings& bindings) {
  SaidKeys pressed;
  std::set<uint8_t> bits;
  for (const auto& [name, bit] : bindings.map) {
    const auto key = w::key_code_from_name(name);
    if (!key || !hotkeys::is_pad_key(*key) || bit >= 8) continue;
    pressed.keys.emplace(*key, bit);
    bits.insert(bit);
  }
  for (uint8_t bit = 0; bit < 8; ++bit)
    if (!bits.contains(bit)) pressed.keyless.insert(bit);
  return pressed;
}

// The co-op start line names player 2's keys as bound, whatever `keys_p2` holds; a binding to
// a key the window never records is told with its name, its button and what that button keeps.
TEST(WindowedRun, TheCoopLineNamesPlayerTwosBoundKeys) {
  {
    StartRig r("run_coop_default");
    ASSERT_TRUE(r.run({"--coop-local"}));
    EXPECT_NE(r.out.str().find("local co-op: player 2 = G:A F:B T:Start R:Select W/A/S/D:dpad (or a second gamepad). "
                               "Player 2 exists in side-view areas only.\n"),
              std::string::npos)
        << r.out.str();
    EXPECT_EQ(read_coop_line(r.out.str()), pressed_by(config::KeyBindings::defaults_p2()));
  }
  const struct {
    const char* name;
    config::BindingMap keys_p2;
    std::vector<std::string> told;
  } cases[] = {
      {"rebound",
       {{"KeyA", 0}, {"KeyS", 1}, {"KeyF", 2}, {"KeyD", 3}, {"KeyT", 4}, {"KeyG", 5}, {"KeyR", 6}, {"KeyW", 7},
        {"KeyQ", 0}},
       {"keys_p2: \"KeyQ\" is no key the game reads, so it never presses A (the keys it reads: KeyA, KeyD, KeyF, KeyG, "
        "KeyR, KeyS, KeyT, KeyW, KeyX, KeyZ, Enter, ShiftLeft, ShiftRight, ArrowDown, ArrowLeft, ArrowRight, "
        "ArrowUp); the binding stays in the settings, and player 2's A keeps A."}},
      {"arrows, two keys for A, keys missing",
       {{"KeyZ", 0}, {"KeyX", 0}, {"ArrowUp", 4}, {"ArrowDown", 5}, {"ArrowLeft", 6}, {"ArrowRight", 7}, {"keyg", 1}},
       {"keys_p2: \"keyg\" is no key the game reads, so it never presses B (the keys it reads: KeyA, KeyD, KeyF, KeyG, "
        "KeyR, KeyS, KeyT, KeyW, KeyX, KeyZ, Enter, ShiftLeft, ShiftRight, ArrowDown, ArrowLeft, ArrowRight, "
        "ArrowUp); the binding stays in the settings, and player 2's B has no key."}},
      {"directions of their own", {{"Enter", 3}, {"ShiftLeft", 4}, {"ShiftRight", 4}, {"KeyS", 5}, {"KeyD", 9}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartRig r("run_coop_keys");
    config::NativeConfig settings;
    settings.keys_p2.map = c.keys_p2;
    const auto path = r.dir.path / "settings.json";
    ASSERT_TRUE(settings.save_to(path));
    ASSERT_TRUE(r.run({"--coop-local", "--config", path.string()}));
    const std::string out = r.out.str();
    EXPECT_EQ(read_coop_line(out), pressed_by(settings.keys_p2)) << out;
    for (const std::string& line : c.told) EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("is no key the game reads") == std::string::npos, c.told.empty()) << out;
  }
  // Without co-op player 2's keys are nobody's: nothing is said of them.
  StartRig r("run_coop_none");
  config::NativeConfig settings;
  settings.keys_p2.map = {{"KeyQ", 0}};
  const auto path = r.dir.path / "settings.json";
  ASSERT_TRUE(settings.save_to(path));
  ASSERT_TRUE(r.run({"--config", path.string()}));
  EXPECT_EQ(r.out.str().find("KeyQ"), std::string::npos) << r.out.str();
  EXPECT_EQ(r.out.str().find("local co-op"), std::string::npos) << r.out.str();
}

TEST(WindowedRun, NetplayStartChecks) {
  TempDir dir("run_netplay");
  const auto start = [&](config::NetMode mode, uint8_t delay, std::string signal, bool transport) {
    config::NativeConfig settings;
    settings.netplay.mode = mode;
    settings.netplay.input_delay = delay;
    settings.netplay.signal_url = std::move(signal);
    app::NativeArgs args;
    args.coop = {app::CoopKind::Host, "room1"};
    std::ostringstream out;
    OnePassLoop loop;
    event_loop::LoopServices services;
    services.out = &out;
    std::optional<netplay::ConnectRequest> request;
    if (transport)
      services.connect = [&](const netplay::ConnectRequest& r) -> qn_util::Result<netplay::Ports, qn_util::Error> {
        request = r;
        netplay::Ports ports;
        if (r.mode == config::NetMode::Rollback) ports.rollback = std::make_unique<ScriptedRollback>();
        else ports.lockstep = std::make_unique<ScriptedLockstep>();
        return ports;
      };
    auto ran = event_loop::run_event_loop(parts_with_rom(dir.path, settings, args), loop, services);
    return std::make_tuple(ran ? std::string() : ran.error().text, out.str(), request);
  };
  const std::string ws = "ws://127.0.0.1:3536";
  // The connecting line says what the game does meanwhile: a rollback game plays on, a
  // lockstep one stands still until the session starts.
  for (const auto& [mode, kind, meanwhile] :
       {std::tuple{config::NetMode::Lockstep, "", "the game waits for the other player"},
        std::tuple{config::NetMode::Rollback, "rollback, ", "the game keeps running"}}) {
    SCOPED_TRACE(kind);
    auto [error, out, request] = start(mode, 3, ws, true);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(out.starts_with(std::string("netplay: hosting room \"room1\" via \"ws://127.0.0.1:3536\" (") + kind +
                                "input delay 3 frames, "))
        << out;
    EXPECT_NE(out.find(std::string("netplay: connecting to \"ws://127.0.0.1:3536/qn-room1\" \u2014 ") + meanwhile +
                       ", Esc cancels\n"),
              std::string::npos)
        << out;
    ASSERT_TRUE(request);
    EXPECT_EQ(request->session.input_delay, 3);
    EXPECT_EQ(request->session.coop_flags, 1u);
    ASSERT_TRUE(request->session.wram);
    EXPECT_EQ(request->session.wram->size(), 8192u);
  }
  EXPECT_EQ(std::get<0>(start(config::NetMode::Lockstep, 5, ws, true)), "");
  EXPECT_EQ(std::get<0>(start(config::NetMode::Rollback, 5, ws, true)),
            "netplay: netplay.input_delay in the config is 5, but rollback accepts 0-3 (lower it, or use --net-mode "
            "lockstep)");
  EXPECT_EQ(std::get<0>(start(config::NetMode::Lockstep, 2, "http://x", true)),
            "netplay: signal URL must be ws://host[:port] or wss://host[:port]");
  EXPECT_EQ(std::get<0>(start(config::NetMode::Lockstep, 2, ws, false)),
            "netplay: the network transport is not part of this build");
}

}  // namespace
