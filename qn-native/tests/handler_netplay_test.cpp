// The window handler's side of netplay, against scripted sessions: every event row of both
// session kinds, starting the netplay game, and what is refused while a session runs.
#include <sstream>

#include <gtest/gtest.h>

#include "window_fakes.hpp"

namespace {

using namespace qn_native;
using namespace qn_native::testing;
using event_loop::Handler;
using w::KeyCode;
namespace sev = qn_net::session::event;
namespace rev = qn_net::rollback::event;

struct NetRig {
  TempDir dir;
  FakeClock clock;
  FakeLoop loop;
  std::ostringstream out;
  std::unique_ptr<Handler> h;

  explicit NetRig(const std::string& name) : dir(name) {
    event_loop::RunParts parts;
    parts.data_dir = dir.path;
    parts.emu = demo_emu();
    parts.display = std::make_unique<FakePicture>();
    parts.has_rom = true;
    parts.rom_body = demo_body();
    parts.args.config = (dir.path / "settings.json").string();
    parts.movie = std::vector<uint8_t>(50, 0x01);
    event_loop::LoopServices services;
    services.clock = clock.fn();
    services.out = &out;
    services.builders = trusted_builders();
    h = event_loop::make_handler(std::move(parts), services);
    h->resumed(loop);
  }
  std::string said() { return std::exchange(out, std::ostringstream()).str(); }
  uint64_t pass(double dt) {
    const uint64_t before = h->emu.game->frame;
    clock.advance(dt);
    h->about_to_wait(loop);
    return h->emu.game->frame - before;
  }
};

TEST(HandlerNetplay, LockstepEventsAndStart) {
  NetRig r("net_lockstep");
  auto port = std::make_unique<ScriptedLockstep>();
  ScriptedLockstep& s = *port;
  r.h->net = std::move(port);

  // Connecting: each stage is told once; the local game stands still.
  EXPECT_EQ(r.pass(0.05), 0u);
  EXPECT_EQ(r.pass(0.05), 0u);
  s.stage_now = 3;
  r.pass(0.001);
  EXPECT_EQ(r.said(), "netplay: connecting to the signal server\nnetplay: connected\n");

  qn_util::Bytes wram(8192, 0xAB);
  s.events = {sev::PeerHello{3, qn_net::wire::Role::Guest, 3}, sev::Started{3, 60, 1, wram}};
  s.is_running = true;
  r.h->paused = true;
  r.pass(0.001);
  EXPECT_EQ(r.said(),
            "netplay: peer joined as Guest (its delay request: 3)\n"
            "netplay: using the host's input delay 3 (you asked for 2)\n"
            "netplay: session started (input delay 3 frames)\n");
  EXPECT_TRUE(s.started_flag);
  EXPECT_EQ(s.delay, 3);
  EXPECT_FALSE(r.h->paused);
  EXPECT_TRUE(r.h->movie.bytes.empty());
  EXPECT_EQ(r.h->emu.game->prg_ram[100], 0xAB);
  EXPECT_TRUE(r.h->features.coop == false);

  // The session decides the frames: at least one a pass, as many as it releases.
  s.release = 2;
  EXPECT_EQ(r.pass(0.001), 1u);
  EXPECT_EQ(r.pass(0.05), 2u);

  s.events = {sev::Stalled{40}};
  r.pass(0.001);
  EXPECT_EQ(r.said(), "netplay: waiting for the other player at frame 40\n");
  EXPECT_TRUE(s.stalled);
  EXPECT_TRUE(r.h->audio.paused().load());
  r.h->audio.push_frame(std::vector<int16_t>(10, 1));
  s.events = {sev::Resumed{41, 1500}};
  r.pass(0.001);
  EXPECT_EQ(r.said(), "netplay: resumed after 1500 ms\n");
  EXPECT_FALSE(s.stalled);
  EXPECT_FALSE(r.h->audio.paused().load());

  s.events = {sev::Desync{60, 0x1234, 0xABCDEF0123456789}};
  r.pass(0.001);
  EXPECT_EQ(r.said(),
            "netplay: DESYNC at frame 60 (local 0x0000000000001234, remote 0xabcdef0123456789) - please report this "
            "with both peers' versions\n");
  EXPECT_TRUE(r.h->paused);
  r.h->paused = false;
  s.events = {sev::Closed{qn_net::session::CloseReason::of(qn_net::session::CloseReason::Kind::PeerQuit)}};
  r.pass(0.001);
  EXPECT_TRUE(r.said().starts_with("netplay: session closed ("));
  EXPECT_TRUE(r.h->paused);
}

TEST(HandlerNetplay, RefusalsAndTheQuitFlush) {
  NetRig r("net_refusals");
  auto port = std::make_unique<ScriptedLockstep>();
  ScriptedLockstep& s = *port;
  s.is_guest = true;
  r.h->net = std::move(port);
  EXPECT_EQ(r.h->sram_file(), "sram-coop.sav");
  for (KeyCode k : {KeyCode::KeyP, KeyCode::Tab, KeyCode::F5, KeyCode::F7}) {
    r.h->window_event(r.loop, {1}, {w::ev::KeyboardInput{k, true, false}});
    r.h->window_event(r.loop, {1}, {w::ev::KeyboardInput{k, false, false}});
  }
  r.h->window_event(r.loop, {1}, {w::ev::DroppedFile{r.dir.path / "x.nes"}});
  input::external_pad::PAUSE_REQUEST = 1;
  input::external_pad::SAVE_REQUEST = 3;
  r.pass(0.001);
  EXPECT_EQ(r.said(),
            "pause is disabled during netplay (both peers must step the same frames)\n"
            "fast-forward is disabled during netplay (both peers must step the same frames)\n"
            "save states are disabled during netplay (rewinding one peer desyncs both)\n"
            "save states are disabled during netplay (rewinding one peer desyncs both)\n"
            "dropping a file is disabled during netplay (both peers must step the same frames)\n"
            "pause is disabled during netplay (both peers must step the same frames)\n"
            "save states are disabled during netplay (rewinding one peer desyncs both)\n"
            "netplay: connecting to the signal server\n");
  EXPECT_FALSE(r.h->paused);
  EXPECT_FALSE(r.h->fast_forward);
  r.h->window_event(r.loop, {1}, {w::ev::KeyboardInput{KeyCode::Escape, true, false}});
  EXPECT_EQ(s.closes, 1);
  EXPECT_TRUE(r.loop.exited);
  EXPECT_TRUE(std::filesystem::exists(r.dir.path / "sram-coop.sav"));
}

TEST(HandlerNetplay, RollbackEventsAndTheLocalGameWhileConnecting) {
  NetRig r("net_rollback");
  auto port = std::make_unique<ScriptedRollback>();
  ScriptedRollback& s = *port;
  r.h->rollback = std::move(port);

  // While connecting the local game runs on.
  EXPECT_EQ(r.pass(0.05), 3u);
  EXPECT_EQ(s.ticks, 3);
  EXPECT_EQ(r.pass(0.001), 0u);
  EXPECT_EQ(s.idles, 1);
  r.said();

  std::optional<bool> built_coop;
  const auto trusted = r.h->builders.from_body;
  r.h->builders.from_body = [&](qn_util::ByteView body, uint32_t rate, const app::EmuFeatures& f) {
    built_coop = f.coop;
    return trusted(body, rate, f);
  };
  s.events = {rev::Synchronizing{50}, rev::Started{2, 60, 3, {}}, rev::Wait{4}, rev::Stalled{250}};
  s.error = "no saved state for frame 7";
  r.pass(0.02);
  EXPECT_EQ(r.said(),
            "netplay: no saved state for frame 7\n"
            "netplay: synchronizing (50%)\n"
            "netplay: rollback session started (input delay 2 frames)\n"
            "netplay: nothing from the other player for 250 ms\n");
  EXPECT_TRUE(s.started_flag);
  EXPECT_EQ(s.wait, 4u);
  EXPECT_TRUE(s.stalled);
  EXPECT_TRUE(r.h->features.coop == false);
  EXPECT_EQ(built_coop, true);  // bit 0 of the start's co-op flags
  s.events = {rev::Resumed{}};
  EXPECT_EQ(r.pass(0.05), 3u);  // started: the session's frames
  EXPECT_EQ(r.said(), "netplay: connection resumed\n");
  EXPECT_FALSE(s.stalled);
}

TEST(HandlerNetplay, AStartWithoutARomBodyIsRefused) {
  NetRig r("net_nobody");
  r.h->rom_body.reset();
  auto port = std::make_unique<ScriptedLockstep>();
  ScriptedLockstep& s = *port;
  s.events = {sev::Started{2, 60, 1, {}}};
  r.h->net = std::move(port);
  r.pass(0.001);
  EXPECT_EQ(r.said(),
            "netplay: connecting to the signal server\n"
            "netplay: no ROM body available to start a session\n"
            "netplay: session started (input delay 2 frames)\n");
  EXPECT_FALSE(s.started_flag);
}

}  // namespace
