// A netplay guest whose program is ended by a signal while its session runs, through the real
// window loop and its signal handling: termination and a hang-up end the session as the
// window's close does. The guest's own game and the session's battery RAM are both written
// and told, and a copy the player put over the own game's file meanwhile is kept.
//
// The child is this test program again, running the windowed start-up over the synthetic
// cartridge (behind the tests' own ROM gate) with a scripted session that starts at once on
// the host's save; the parent sends the signal and reads what the child left behind.
#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

#include "qn_native/windowed/startup.hpp"
#include "qn_native_platform/sdl_window.hpp"
#include "window_fakes.hpp"
#include "xkit.hpp"

namespace {

using namespace qn_native;
using namespace qn_native::xtesting;
using qn_native::testing::demo_body;

// Set to the session's kind ("lockstep" or "rollback") for the child.
constexpr const char* CHILD_KIND = "QN_NETPLAY_QUIT_CHILD";
constexpr uint8_t HOSTS_SAVE = 0xAB, OWN_SAVE = 0x50, BACKUP = 0x33;

void put(const fs::path& p, const qn_util::Bytes& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
qn_util::Bytes filled(uint8_t b) { return qn_util::Bytes(8192, b); }
qn_util::Bytes slurp_bytes(const fs::path& p) {
  const std::string s = slurp(p);
  return qn_util::Bytes(s.begin(), s.end());
}

TEST(NetplayQuitChild, PlaysAsTheGuestUntilTheProgramEnds) {
  const char* kind = std::getenv(CHILD_KIND);
  if (!kind) GTEST_SKIP() << "runs only as the child of NetplayQuit.ASignalEndsAGuestsSessionAsTheWindowsCloseDoes";
  const bool rollback = std::string_view(kind) == "rollback";
  const fs::path home = std::getenv("HOME");
  const std::vector<std::string> argv{"qn-native", "--rom", (home / "game.nes").string(), "--coop-join", "quitroom",
                                      "--net-mode", kind, "--no-discord"};
  auto args = app::parse_native_args(argv);
  ASSERT_TRUE(args) << args.error().text;
  const qn_util::Bytes body = demo_body();
  windowed::StartServices s;
  s.make_display = [](const app::NativeArgs& a, const config::NativeConfig& settings) {
    return event_loop::make_display(a, settings, std::cerr);
  };
  s.loop.builders = event_loop::SessionBuilders::gated(qn_native::testing::RomGatePeer::accepting(
      [body](qn_util::ByteView b) { return std::ranges::equal(b, body); }));
  s.loop.connect = [rollback](const netplay::ConnectRequest&) -> qn_util::Result<netplay::Ports, qn_util::Error> {
    netplay::Ports ports;
    if (rollback) {
      auto p = std::make_unique<qn_native::testing::ScriptedRollback>();
      p->is_guest = true;
      p->events = {qn_net::rollback::event::Started{2, 60, 3, filled(HOSTS_SAVE)}};
      ports.rollback = std::move(p);
    } else {
      auto p = std::make_unique<qn_native::testing::ScriptedLockstep>();
      p->is_guest = true;
      p->is_running = true;
      p->release = 1;
      p->events = {qn_net::session::event::Started{2, 60, 3, filled(HOSTS_SAVE)}};
      ports.lockstep = std::move(p);
    }
    return ports;
  };
  auto ran = windowed::run_windowed(*args, std::span(argv).subspan(1), platform::create_event_loop, std::move(s));
  ASSERT_TRUE(ran) << ran.error().text;
}

TEST(NetplayQuit, ASignalEndsAGuestsSessionAsTheWindowsCloseDoes) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  for (const char* kind : {"lockstep", "rollback"}) {
    for (const int sig : {SIGTERM, SIGHUP}) {
      // A hang-up comes with a copy the player put over the own game's file meanwhile.
      const bool backup = sig == SIGHUP;
      SCOPED_TRACE(::testing::Message() << kind << ", signal " << sig);
      const qn_util_testkit::TempDir tmp("qn_x_netplay_quit");
      const fs::path& dir = tmp.path;
      const fs::path data = dir / "data" / "qnrs";
      fs::create_directories(data);
      fs::create_directories(dir / "tmp");
      put(dir / "game.nes", qn_testkit::demo::cart({}).prg_banks(8).chr_banks(16).ines());
      const fs::path own = data / "sram.sav", hosts = data / "sram-coop.sav";
      put(own, filled(OWN_SAVE));
      Spawned proc;
      spawn(proc, {self.string(), "--gtest_filter=NetplayQuitChild.*"}, dir,
            {std::string(CHILD_KIND) + "=" + kind, "TMPDIR=" + (dir / "tmp").string()});
      const bool playing = eventually(HANG_SECONDS, [&] {
        return slurp(proc.err).find("netplay: you play on the host's save") != std::string::npos || proc.wait(0);
      });
      ASSERT_TRUE(playing && !proc.code) << slurp(proc.err);
      if (backup) put(own, filled(BACKUP));
      ::kill(proc.pid, sig);
      EXPECT_EQ(proc.wait(HANG_SECONDS), 0) << slurp(proc.err);

      const std::string err = slurp(proc.err);
      const fs::path own_kept = backup ? data / "sram.session.sav" : own;
      if (backup) {
        EXPECT_NE(err.find("battery RAM: " + app::shown(own) + " changed on disk while this session ran and is left "
                           "as it is; this session's battery RAM is kept in " + app::shown(own_kept) + " instead."),
                  std::string::npos)
            << err;
      }
      EXPECT_NE(err.find("netplay: the session is over, its battery RAM in " + app::shown(hosts) +
                         "; your own game closes too, its battery RAM in " + app::shown(own_kept) + ".\n"),
                std::string::npos)
          << err;
      EXPECT_EQ(slurp_bytes(hosts), filled(HOSTS_SAVE));
      EXPECT_EQ(slurp_bytes(own_kept), filled(OWN_SAVE));
      if (backup) {
        EXPECT_EQ(slurp_bytes(own), filled(BACKUP));
      }
      EXPECT_TRUE(slurp(data / "qn-native.log").ends_with("event loop ended; exiting normally\n"));
    }
  }
}

}  // namespace
