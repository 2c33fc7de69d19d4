// The window handler's side of netplay, against scripted sessions: every event row of both
// session kinds, starting the netplay game, and what is refused while a session runs.
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "qn_core/saves/state_image.hpp"
#include "qn_native/saves/savestate_file.hpp"
#include "qn_native/windowed/title.hpp"
#include "qn_testkit/coop_scene.hpp"
#include "qn_testkit/hostile_frames.hpp"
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

  // `data`: the data directory, when not the rig's own (a later run of the same player).
  explicit NetRig(const std::string& name, std::optional<std::filesystem::path> data = std::nullopt) : dir(name) {
    event_loop::RunParts parts;
    parts.data_dir = data.value_or(dir.path);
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
  // A pass of one frame that reaches the write-back every 600 frames.
  void pass_to_write_back() {
    h->emu.game->frame = 599;
    h->acc = 0.0;
    pass(0.02);
  }
  void tap(KeyCode k) {
    h->window_event(loop, {1}, {w::ev::KeyboardInput{k, true, false}});
    h->window_event(loop, {1}, {w::ev::KeyboardInput{k, false, false}});
  }
};

qn_util::Bytes filled(uint8_t b) { return qn_util::Bytes(qn_core::game::PRG_RAM_SIZE, b); }
qn_util::Bytes ram_of(const Handler& h) {
  return qn_util::Bytes(h.emu.game->prg_ram.begin(), h.emu.game->prg_ram.end());
}
qn_util::Bytes slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return qn_util::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void put(const std::filesystem::path& p, const qn_util::Bytes& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A guest session of either kind, scripted: the events that start it and close it.
struct GuestPort {
  netplay::SessionPort* port = nullptr;
  std::function<void(qn_util::Bytes wram)> start;
  std::function<void(qn_net::session::CloseReason)> close;
  bool runs_while_connecting = false;  // the local game runs until the session starts
};

GuestPort guest_port(NetRig& r, bool rollback) {
  GuestPort g;
  if (rollback) {
    auto p = std::make_unique<ScriptedRollback>();
    p->is_guest = true;
    ScriptedRollback* s = p.get();
    g = {s, [s](qn_util::Bytes wram) { s->events = {rev::Started{2, 60, 3, std::move(wram)}}; },
         [s](qn_net::session::CloseReason why) { s->events = {rev::Closed{std::move(why)}}; }, true};
    r.h->rollback = std::move(p);
  } else {
    auto p = std::make_unique<ScriptedLockstep>();
    p->is_guest = true;
    p->release = 1;
    ScriptedLockstep* s = p.get();
    g = {s,
         [s](qn_util::Bytes wram) {
           s->is_running = true;
           s->events = {sev::Started{2, 60, 3, std::move(wram)}};
         },
         [s](qn_net::session::CloseReason why) {
           s->is_running = false;
           s->events = {sev::Closed{std::move(why)}};
         },
         false};
    r.h->net = std::move(p);
  }
  return g;
}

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
  EXPECT_EQ(r.h->sram_file(), "sram.sav");  // the guest's own until a session runs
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
  EXPECT_TRUE(std::filesystem::exists(r.dir.path / "sram.sav"));
  EXPECT_FALSE(std::filesystem::exists(r.dir.path / "sram-coop.sav"));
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

// Netplay cannot pause at a fault: it tells it once per run of faulting frames (the user's
// stream, the log and the title) and plays on. A rollback pass stops its ticks at a faulting
// one, as a local batch stops at its faulting frame.
TEST(HandlerNetplay, AFaultIsToldOncePerRunAndPlayGoesOn) {
  for (const bool rollback : {false, true}) {
    SCOPED_TRACE(rollback ? "rollback" : "lockstep");
    NetRig r(rollback ? "net_fault_rollback" : "net_fault_lockstep");
    netplay::SessionPort* port = nullptr;
    bool* faulting = nullptr;
    const int* ticks = nullptr;
    std::function<void()> start;
    if (rollback) {
      auto p = std::make_unique<ScriptedRollback>();
      start = [s = p.get()] { s->events = {rev::Started{2, 60, 0, {}}}; };
      faulting = &p->faulting;
      ticks = &p->ticks;
      port = p.get();
      r.h->rollback = std::move(p);
    } else {
      auto p = std::make_unique<ScriptedLockstep>();
      start = [s = p.get()] { s->events = {sev::Started{2, 60, 0, {}}}; };
      p->is_running = true;
      p->release = 3;
      faulting = &p->faulting;
      port = p.get();
      r.h->net = std::move(p);
    }
    start();
    r.pass(0.001);
    ASSERT_TRUE(port->started());
    r.said();

    *faulting = true;
    const int ticks_before = ticks ? *ticks : 0;
    const uint64_t frames = r.pass(0.05);
    const std::string told = "netplay: emulator fault at frame " + std::to_string(r.h->emu.game->frame) +
                             ": illegal 6502 opcode $02 at $8123 (play goes on: netplay cannot pause)\n";
    EXPECT_EQ(r.said(), told);
    EXPECT_EQ(frames, rollback ? 1u : 3u);
    if (ticks) {
      EXPECT_EQ(*ticks - ticks_before, 1);
    }
    EXPECT_FALSE(r.h->paused);
    EXPECT_FALSE(r.h->audio.paused().load());
    EXPECT_NE(r.h->compose_title().find(title::FAULT_SUFFIX), std::string::npos);
    // The run goes on: nothing more is told.
    EXPECT_GT(r.pass(0.05), 0u);
    EXPECT_EQ(r.said(), "");
    // Frames without a fault end it, and the next fault is told again.
    *faulting = false;
    EXPECT_GT(r.pass(0.05), 0u);
    EXPECT_EQ(r.h->compose_title().find(title::FAULT_SUFFIX), std::string::npos);
    *faulting = true;
    r.pass(0.05);
    EXPECT_TRUE(r.said().starts_with("netplay: emulator fault at frame "));
    EXPECT_FALSE(r.h->paused);
    // A session started again plays a new game, whose first fault is told.
    start();
    r.pass(0.05);
    EXPECT_NE(r.said().find("netplay: emulator fault at frame "), std::string::npos);
  }
}

// The running window's builders, making `game` whatever ROM body they are given.
event_loop::SessionBuilders building(std::function<std::unique_ptr<qn_core::game::Game>()> game) {
  event_loop::SessionBuilders b = trusted_builders();
  b.from_body = [game](qn_util::ByteView, uint32_t rate,
                       const app::EmuFeatures&) -> qn_util::Result<app::Emu, qn_util::Error> {
    app::Emu emu = app::new_emu_with(rate, {});
    emu.game = game();
    return emu;
  };
  return b;
}

// A scripted session of either kind on the rig, whose next pass starts it: the handler then
// builds the netplay game. A lockstep one releases one frame a pass, as a rollback one ticks.
void start_scripted(NetRig& r, bool rollback) {
  if (rollback) {
    auto p = std::make_unique<ScriptedRollback>();
    p->events = {rev::Started{2, 60, 1, {}}};
    r.h->rollback = std::move(p);
  } else {
    auto p = std::make_unique<ScriptedLockstep>();
    p->events = {sev::Started{2, 60, 1, {}}};
    p->is_running = true;
    p->release = 1;
    r.h->net = std::move(p);
  }
}

namespace hostile = qn_testkit::hostile_frames;

// A rollback tick may play its whole window of frames again and then one more, each of which
// may spend its whole budget: on the netplay budget those together cost no more than one
// faulting frame of local play, whichever way they spend it (the second hero's update run
// without end, a shadow run of the margin sprites that never returns, a native routine's ROM
// call firing a costly routine over and over), in either kind of session. A frame stops at the
// first step past its budget, so each may pass it by one step: one firing of the long routine
// at most here.
TEST(HandlerNetplay, ARollbacksWorstTickCostsNoMoreThanOneFaultingLocalFrame) {
  constexpr uint64_t WORST_TICK = qn_net::rollback::MAX_WINDOW + 1;  // frames
  using hostile::From;
  using hostile::Loop;
  for (const auto& [loop, from] :
       {std::pair{Loop::CoopUpdate, From::Frame}, {Loop::Observer, From::Frame}, {Loop::LongRoutine, From::NativeRomCall}}) {
    SCOPED_TRACE(::testing::Message() << "loop " << int(loop) << " from " << int(from));
    const auto faulting = [loop, from] { return hostile::game(loop, from); };
    NetRig local("net_budget_local");
    local.h->emu.game = faulting();
    local.pass(0.02);
    ASSERT_EQ(local.h->emu.game->faults, 1u);
    const uint64_t local_frame = local.h->emu.game->rom_runs.charged;
    for (const bool rollback : {false, true}) {
      SCOPED_TRACE(rollback ? "rollback" : "lockstep");
      NetRig r("net_budget");
      r.h->builders = building(faulting);
      start_scripted(r, rollback);
      for (int i = 0; i < 10 && r.h->emu.game->faults == 0; ++i) r.pass(0.02);
      ASSERT_EQ(r.h->emu.game->faults, 1u);
      const uint64_t netplay_frame = r.h->emu.game->rom_runs.charged;
      EXPECT_LE(WORST_TICK * netplay_frame, local_frame + WORST_TICK * hostile::LONG_ROUTINE_CYCLES)
          << netplay_frame << " a netplay frame, " << local_frame << " a local one";
    }
  }
}

// The heaviest frames of honest play run on the netplay budget without a fault: the co-op side
// view, and the margin-sprite pile of a minute's play.
TEST(HandlerNetplay, HonestFramesFitTheNetplayBudget) {
  const std::function<std::unique_ptr<qn_core::game::Game>()> honest[] = {
      [] { return qn_testkit::coop_scene::game(qn_testkit::coop_scene::cart(), true); },
      [] {
        auto g = hostile::pile_game();
        g->load_state(*qn_core::state::GameState::from_bytes(hostile::pile_state()));
        return g;
      },
  };
  for (size_t i = 0; i < std::size(honest); ++i) {
    for (const bool rollback : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "game " << i << (rollback ? ", rollback" : ", lockstep"));
      NetRig r("net_budget_honest");
      r.h->builders = building(honest[i]);
      start_scripted(r, rollback);
      r.pass(0.001);
      const uint64_t first = r.h->emu.game->frame;
      for (int pass = 0; pass < 60; ++pass) r.pass(0.02);
      EXPECT_GE(r.h->emu.game->frame - first, 50u);
      EXPECT_EQ(r.h->emu.game->faults, 0u);
      EXPECT_EQ(r.said().find("fault"), std::string::npos);
    }
  }
}

// A guest's battery RAM is the player's own until a session runs, the host's save's while it
// runs (sram-coop.sav), and the player's own again once it has ended; each change of owner is
// told. The walk, over two runs on one data directory: a join that fails and play on; a join
// with play while connecting, a session on the host's save, its end and play on. The player's
// own saves end in sram.sav, whatever the sessions did.
TEST(HandlerNetplay, AGuestsOwnPlayIsNeverLostOrWrittenOver) {
  using Kind = qn_net::session::CloseReason::Kind;
  for (const bool rollback : {true, false}) {
    SCOPED_TRACE(rollback ? "rollback" : "lockstep");
    TempDir data("net_guest_data");
    const auto own = data.path / "sram.sav", hosts = data.path / "sram-coop.sav";
    put(own, filled(0x50));
    // What start-up does for a netplay run.
    const auto start_up = [&](NetRig& r) {
      app::load_battery_ram(r.h->emu, r.h->data_dir, "sram.sav", r.h->kept_files, r.out, app::DropLoads::AfterNetplay);
    };

    {  // The join fails.
      NetRig r("net_guest_failed", data.path);
      start_up(r);
      GuestPort g = guest_port(r, rollback);
      EXPECT_EQ(ram_of(*r.h), filled(0x50));
      if (g.runs_while_connecting) {
        r.h->emu.game->prg_ram.fill(0x61);
        r.pass_to_write_back();
        EXPECT_EQ(slurp(own), filled(0x61));
      }
      g.close(qn_net::session::CloseReason::of(Kind::Timeout));
      r.pass(0.001);
      EXPECT_NE(r.said().find("netplay: session closed (timeout)\n"), std::string::npos);
      EXPECT_TRUE(r.h->paused);
      // The run plays on as one without netplay.
      r.tap(KeyCode::KeyP);
      EXPECT_FALSE(r.h->paused);
      EXPECT_EQ(r.said(), "");
      r.h->emu.game->prg_ram.fill(0x62);
      r.pass_to_write_back();
      EXPECT_EQ(slurp(own), filled(0x62));
      r.h->emu.game->prg_ram.fill(0x63);
      r.tap(KeyCode::Escape);
      EXPECT_EQ(slurp(own), filled(0x63));
      EXPECT_FALSE(std::filesystem::exists(hosts));
    }

    {  // A session on the host's save, and its end.
      NetRig r("net_guest_session", data.path);
      start_up(r);
      GuestPort g = guest_port(r, rollback);
      EXPECT_EQ(ram_of(*r.h), filled(0x63));
      r.h->emu.game->prg_ram.fill(0x64);  // saved while connecting, before any write-back
      g.start(filled(0xAB));
      r.pass(0.001);
      EXPECT_NE(r.said().find("netplay: you play on the host's save while the session runs, its battery RAM going "
                              "to " + app::shown(hosts) + "; your own game waits, its battery RAM in " +
                              app::shown(own) + ", and comes back when the session ends.\n"),
                std::string::npos);
      EXPECT_EQ(slurp(own), filled(0x64));
      EXPECT_EQ(ram_of(*r.h), filled(0xAB));
      EXPECT_EQ(r.h->sram_file(), "sram-coop.sav");

      r.h->emu.game->prg_ram.fill(0xAC);
      r.pass_to_write_back();
      EXPECT_EQ(slurp(hosts), filled(0xAC));
      r.h->emu.game->prg_ram.fill(0xAD);
      g.close(qn_net::session::CloseReason::of(Kind::PeerQuit));
      r.pass(0.001);
      EXPECT_EQ(r.said(), "netplay: session closed (peer quit)\n"
                          "netplay: the session is over, its battery RAM in " + app::shown(hosts) +
                              "; your own game is back, its battery RAM in " + app::shown(own) + ".\n");
      EXPECT_EQ(slurp(hosts), filled(0xAD));
      EXPECT_EQ(ram_of(*r.h), filled(0x64));
      EXPECT_EQ(r.h->sram_file(), "sram.sav");

      r.tap(KeyCode::KeyP);
      r.h->emu.game->prg_ram.fill(0x65);
      r.pass_to_write_back();
      EXPECT_EQ(slurp(own), filled(0x65));
      r.tap(KeyCode::Escape);
      EXPECT_EQ(slurp(own), filled(0x65));
      EXPECT_EQ(slurp(hosts), filled(0xAD));
      EXPECT_EQ(r.said().find("changed on disk"), std::string::npos);
    }
  }
}

// Every file this process writes is cut at 4 KiB while it lives, so a battery write fails
// ("File too large") as on a full disk, and the files already there stay as they are.
struct FullDisk {
  rlimit before{};
  struct sigaction sigxfsz {};
  FullDisk() {
    ::getrlimit(RLIMIT_FSIZE, &before);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &sigxfsz);
    const rlimit small{4096, before.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &sigxfsz, nullptr);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
};

// When the guest's own game cannot be written as a session starts, one notice says where its
// last save on disk is (none on a first run) and that the newer one waits in memory; the
// session's end writes it when it can, and says so, or says again where each game stands.
TEST(HandlerNetplay, AnOwnGameThatCannotBeWrittenAtTheStartIsToldOnceWithItsLastSaveOnDisk) {
  for (const bool first_run : {false, true}) {
    SCOPED_TRACE(first_run ? "no file yet, the disk full to the end" : "an older save on disk");
    NetRig r("net_guest_full");
    const auto own = r.dir.path / "sram.sav", hosts = r.dir.path / "sram-coop.sav";
    if (!first_run) put(own, filled(0x50));
    app::load_battery_ram(r.h->emu, r.h->data_dir, "sram.sav", r.h->kept_files, r.out, app::DropLoads::AfterNetplay);
    GuestPort g = guest_port(r, false);
    r.pass(0.001);
    r.said();
    r.h->emu.game->prg_ram.fill(0x64);
    std::string said;
    std::string why;
    {
      FullDisk full;
      g.start(filled(0xAB));
      r.pass(0.001);
      said = r.said();
      const std::string open = "in memory only (";
      const size_t at = said.find(open);
      ASSERT_NE(at, std::string::npos) << said;
      why = said.substr(at + open.size(), said.find(')', at) - at - open.size());
      EXPECT_TRUE(why.starts_with("write " + app::shown(own) + ": ")) << why;
      EXPECT_EQ(said,
                "netplay: you play on the host's save while the session runs, its battery RAM going to " +
                    app::shown(hosts) + "; your own game waits, " +
                    (first_run ? "no save of it on disk" : "its last save on disk in " + app::shown(own)) +
                    " and its newer battery RAM in memory only (" + why +
                    "), and comes back when the session ends.\n"
                    "netplay: session started (input delay 2 frames)\n");
      if (first_run) {
        g.close(qn_net::session::CloseReason::of(qn_net::session::CloseReason::Kind::PeerQuit));
        r.pass(0.001);
        const std::string hosts_why = "write " + app::shown(hosts) + why.substr(("write " + app::shown(own)).size());
        EXPECT_EQ(r.said(), "netplay: session closed (peer quit)\n"
                            "netplay: the session is over, no save of it on disk and its newer battery RAM lost (" +
                                hosts_why + "); your own game is back, no save of it on disk and its newer battery "
                                "RAM in memory only (" + why + ").\n");
        EXPECT_FALSE(std::filesystem::exists(own));
      }
    }
    if (!first_run) {
      EXPECT_EQ(slurp(own), filled(0x50));
      g.close(qn_net::session::CloseReason::of(qn_net::session::CloseReason::Kind::PeerQuit));
      r.pass(0.001);
      EXPECT_EQ(r.said(), "netplay: session closed (peer quit)\n"
                          "netplay: the session is over, its battery RAM in " + app::shown(hosts) +
                              "; your own game is back, its battery RAM in " + app::shown(own) + ".\n");
    }
    // The next write that works takes the own game to its file, and says so when the end could not.
    r.tap(KeyCode::KeyP);
    r.pass_to_write_back();
    EXPECT_EQ(slurp(own), filled(0x64));
    EXPECT_EQ(r.said(), first_run ? "battery RAM saved again to " + app::shown(own) + ".\n" : "");
  }
}

// A write that fails names where the game's last save on disk is: the file its data last
// went to, beside the kept one after a diversion of any of the writes (the write-back's, the
// own game's at a session's start, the session's own, a second one), the kept file when it
// was found holding the data, and none for the file of the host's save an earlier session left.
// A file the player has since replaced or removed, the kept one or the one beside, is no save
// of the game's: the message names none.
TEST(HandlerNetplay, AFailedWriteNamesTheFileTheLastSaveWentTo) {
  using Play = std::function<void(NetRig&)>;
  const auto player_puts = [](const char* name, uint8_t b) -> Play {
    return [=](NetRig& r) { put(r.dir.path / name, filled(b)); };
  };
  const auto write_back = [](uint8_t b) -> Play {
    return [=](NetRig& r) {
      r.h->emu.game->prg_ram.fill(b);
      r.pass_to_write_back();
    };
  };
  const auto player_removes = [](const char* name) -> Play {
    return [=](NetRig& r) { std::filesystem::remove(r.dir.path / name); };
  };
  const auto saves = [](uint8_t b) -> Play { return [=](NetRig& r) { r.h->emu.game->prg_ram.fill(b); }; };
  struct Row {
    const char* what;
    std::vector<Play> before;                     // local play before the session
    std::optional<std::vector<Play>> in_session;  // none: the write that fails is the own game's at the start
    const char* own;                              // where the own game's last save is told to be; none: nullptr
    const char* session;                          // the same for the session's, when its end is the failing write
  };
  const Row rows[] = {
      {"a write-back diverted", {player_puts("sram.sav", 0x51), write_back(0x60)}, {}, "sram.session.sav", nullptr},
      {"a second diversion, the first one's file changed by the player",
       {player_puts("sram.sav", 0x51), write_back(0x60), player_puts("sram.session.sav", 0x52), write_back(0x61)},
       {},
       "sram.session-2.sav",
       nullptr},
      {"the kept file found holding the game after a diversion, the file beside removed",
       {player_puts("sram.sav", 0x51), write_back(0x60), player_puts("sram.sav", 0x60), write_back(0x60),
        player_removes("sram.session.sav")},
       {},
       "sram.sav",
       nullptr},
      {"the own game's write at the session's start diverted",
       {player_puts("sram.sav", 0x51)},
       std::vector<Play>{},
       "sram.session.sav",
       nullptr},
      {"the session's write-back diverted",
       {},
       std::vector<Play>{write_back(0xAC), player_puts("sram-coop.sav", 0x01), write_back(0xAD), saves(0xAE)},
       "sram.sav",
       "sram-coop.session.sav"},
      {"an earlier session's file of the host's save", {player_puts("sram-coop.sav", 0x99)}, std::vector<Play>{},
       "sram.sav", nullptr},
      {"the kept file replaced by the player", {player_puts("sram.sav", 0x51)}, {}, nullptr, nullptr},
      {"the kept file removed by the player", {player_removes("sram.sav")}, {}, nullptr, nullptr},
      {"the file beside replaced by the player",
       {player_puts("sram.sav", 0x51), write_back(0x60), player_puts("sram.session.sav", 0x52)},
       {},
       nullptr,
       nullptr},
      {"the file beside removed by the player",
       {player_puts("sram.sav", 0x51), write_back(0x60), player_removes("sram.session.sav")},
       {},
       nullptr,
       nullptr},
      {"the session's file replaced by the player",
       {},
       std::vector<Play>{write_back(0xAC), player_puts("sram-coop.sav", 0x01)},
       "sram.sav",
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    NetRig r("net_last_save");
    const auto last_save = [&](const char* name) {
      return name ? "its last save on disk in " + app::shown(r.dir.path / name) : std::string("no save of it on disk");
    };
    put(r.dir.path / "sram.sav", filled(0x50));
    app::load_battery_ram(r.h->emu, r.h->data_dir, "sram.sav", r.h->kept_files, r.out);
    for (const Play& play : row.before) play(r);
    GuestPort g = guest_port(r, false);
    r.pass(0.001);
    r.h->emu.game->prg_ram.fill(0x64);
    r.said();
    std::vector<std::string> told;
    std::string said;
    if (!row.in_session) {
      FullDisk full;
      g.start(filled(0xAB));
      r.pass(0.001);
      said = r.said();
      told = {"your own game waits, " + last_save(row.own) + " and its newer battery RAM in memory only ("};
    } else {
      g.start(filled(0xAB));
      r.pass(0.001);
      ASSERT_TRUE(r.h->own_game) << r.said();
      for (const Play& play : *row.in_session) play(r);
      r.said();
      FullDisk full;
      g.close(qn_net::session::CloseReason::of(qn_net::session::CloseReason::Kind::PeerQuit));
      r.pass(0.001);
      said = r.said();
      told = {"the session is over, " + last_save(row.session) + " and its newer battery RAM lost (",
              "your own game is back, " + last_save(row.own) + " and its newer battery RAM in memory only ("};
    }
    for (const std::string& line : told) EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
  }
}

// A host's session of either kind, scripted: it holds the battery RAM of start-up, as the
// real one is opened with, until the handler offers another; the guest's Hello, arriving at
// the session's next poll, starts it from the RAM it holds then.
struct HostPort {
  std::function<void()> hello;
  std::function<void(qn_net::session::CloseReason)> close;
};

HostPort host_port(NetRig& r, bool rollback) {
  const qn_util::Bytes at_open = ram_of(*r.h);
  if (rollback) {
    auto p = std::make_unique<ScriptedRollback>();
    p->offered = at_open;
    ScriptedRollback* s = p.get();
    r.h->rollback = std::move(p);
    return {[s] { s->start_at_next_poll = rev::Started{2, 60, 1, {}}; },
            [s](qn_net::session::CloseReason why) { s->events = {rev::Closed{std::move(why)}}; }};
  }
  auto p = std::make_unique<ScriptedLockstep>();
  p->offered = at_open;
  p->release = 1;
  ScriptedLockstep* s = p.get();
  r.h->net = std::move(p);
  return {[s] { s->start_at_next_poll = sev::Started{2, 60, 1, {}}; },
          [s](qn_net::session::CloseReason why) {
            s->is_running = false;
            s->events = {sev::Closed{std::move(why)}};
          }};
}

// A host's session starts from its battery RAM as it stands when the session starts. A
// rollback host plays on while connecting: what it saves then, written back or still in memory
// only, is where the session starts (the guest's game too), the session's own saves go on top,
// and sram.sav ends holding both. A lockstep host stands still while connecting.
TEST(HandlerNetplay, AHostsSavesWhileConnectingAreWhereItsSessionStarts) {
  constexpr size_t SLOT_A = 0, SLOT_B = 0x1000, SLOT = 0x100;  // two of the game's save slots
  const auto save = [](qn_util::Bytes& ram, size_t at, uint8_t b) { std::fill_n(ram.begin() + at, SLOT, b); };
  const auto save_in_game = [](Handler& h, size_t at, uint8_t b) {
    std::fill_n(h.emu.game->prg_ram.begin() + at, SLOT, b);
  };
  for (const bool rollback : {true, false}) {
    SCOPED_TRACE(rollback ? "rollback" : "lockstep");
    NetRig r(rollback ? "net_host_rollback" : "net_host_lockstep");
    const auto own = r.dir.path / "sram.sav";
    put(own, filled(0x50));
    app::load_battery_ram(r.h->emu, r.h->data_dir, "sram.sav", r.h->kept_files, r.out, app::DropLoads::AfterNetplay);
    qn_util::Bytes want = filled(0x50);
    HostPort host = host_port(r, rollback);

    EXPECT_EQ(r.pass(0.05) > 0, rollback);  // connecting
    if (rollback) {
      save_in_game(*r.h, SLOT_A, 0x61);
      r.pass_to_write_back();
      save(want, SLOT_A, 0x61);
      EXPECT_EQ(slurp(own), want);
      save_in_game(*r.h, SLOT_A, 0x62);  // after the last write-back: in memory only
      save(want, SLOT_A, 0x62);
    }
    host.hello();
    r.pass(0.001);
    EXPECT_NE(r.said().find(rollback ? "netplay: rollback session started" : "netplay: session started"),
              std::string::npos);
    EXPECT_EQ(ram_of(*r.h), want);
    EXPECT_EQ(r.h->sram_file(), "sram.sav");

    save_in_game(*r.h, SLOT_B, 0xAC);
    save(want, SLOT_B, 0xAC);
    r.pass_to_write_back();
    EXPECT_EQ(slurp(own), want);
    save_in_game(*r.h, SLOT_B, 0xAD);
    save(want, SLOT_B, 0xAD);
    host.close(qn_net::session::CloseReason::of(qn_net::session::CloseReason::Kind::PeerQuit));
    r.pass(0.001);
    EXPECT_EQ(r.said(), "netplay: session closed (peer quit)\n");
    r.tap(KeyCode::Escape);
    EXPECT_EQ(slurp(own), want);
    EXPECT_FALSE(std::filesystem::exists(r.dir.path / "sram-coop.sav"));
  }
}

// A notice advises a dropped ROM only where the run takes one: while a session is open, after
// it has ended; for the guest's file of the host's save, which no drop loads, never. Once the
// session has closed a drop works.
TEST(HandlerNetplay, NoNoticeAdvisesADropTheRunRefuses) {
  NetRig r("net_guest_advice");
  const auto own = r.dir.path / "sram.sav", hosts = r.dir.path / "sram-coop.sav";
  put(own, qn_util::Bytes(100, 0x11));
  app::load_battery_ram(r.h->emu, r.h->data_dir, "sram.sav", r.h->kept_files, r.out, app::DropLoads::AfterNetplay);
  EXPECT_EQ(r.said(), "battery RAM not loaded: " + app::shown(own) +
                          ": 100 bytes, want 8192. The file is left as it is: nothing this session saves is written "
                          "over it. Mend or remove it, then drop the ROM on the window once the netplay session has "
                          "ended to load it.\n");
  GuestPort g = guest_port(r, true);
  r.pass(0.001);
  EXPECT_EQ(r.said(), "netplay: connecting to the signal server\n");
  r.h->emu.game->prg_ram.fill(0x61);
  r.pass_to_write_back();  // while connecting
  const auto beside = r.dir.path / "sram.session.sav";
  EXPECT_EQ(r.said(), "battery RAM: " + app::shown(own) +
                          " was refused when it was loaded and is left as it is; this session's battery RAM is kept "
                          "in " + app::shown(beside) + " instead. Mend or remove it, then drop the ROM on the window "
                          "once the netplay session has ended to load it; to keep this session's saves, put that file "
                          "in its place while the game is closed.\n");
  r.h->window_event(r.loop, {1}, {w::ev::DroppedFile{r.dir.path / "game.nes"}});
  EXPECT_EQ(r.said(), "dropping a file is disabled during netplay (both peers must step the same frames)\n");

  g.start(filled(0xAB));
  r.pass(0.001);
  EXPECT_NE(r.said().find("your own game waits, its battery RAM in " + app::shown(beside) + ","), std::string::npos);
  put(hosts, filled(0x01));  // the player's doing, while the session runs
  r.pass_to_write_back();
  EXPECT_EQ(r.said(), "battery RAM: " + app::shown(hosts) +
                          " changed on disk while this session ran and is left as it is; this session's battery RAM "
                          "is kept in " + app::shown(r.dir.path / "sram-coop.session.sav") + " instead.\n");

  g.close(qn_net::session::CloseReason::of(qn_net::session::CloseReason::Kind::PeerLeft));
  r.pass(0.001);
  r.said();
  EXPECT_EQ(ram_of(*r.h), filled(0x61));
  const auto rom = r.dir.path / "game.nes";
  put(rom, demo_body());
  r.h->window_event(r.loop, {1}, {w::ev::DroppedFile{rom}});
  const std::string dropped = r.said();
  EXPECT_NE(dropped.find("ROM accepted from drop: " + app::shown(rom)), std::string::npos) << dropped;
  EXPECT_NE(dropped.find("Mend or remove it, then drop the ROM on the window to load it (save states work as "
                         "usual).\n"),
            std::string::npos)
      << dropped;
  EXPECT_EQ(slurp(own), qn_util::Bytes(100, 0x11));
  EXPECT_EQ(slurp(beside), filled(0x61));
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

// --- two windows playing one game over the in-memory link, each through its real session ---

#include "qn_net/loopback.hpp"

namespace {

using qn_net::loopback::End;
using qn_net::wire::Role;

// How long a real session of the pair waits for its peer before it closes with a time-out.
constexpr uint64_t PAIR_STALL_TIMEOUT_MS = 3000;

qn_net::session::SessionConfig peer_config(const app::Emu& emu, Role role) {
  qn_net::session::SessionConfig c;
  const bool host = role == Role::Host;
  if (host) c.wram = qn_util::Bytes(emu.game->prg_ram.begin(), emu.game->prg_ram.end());
  c.trapset_hash = emu.session_id;
  c.rom_crc = emu.rom.crc32;
  c.stall_timeout_ms = PAIR_STALL_TIMEOUT_MS;
  c.coop_flags = host ? 1 : 3;
  c.role = role;
  c.input_delay = 2;
  return c;
}

// Two windows, a host and a guest, each with its real session of one kind over the two ends of
// an in-memory link, on one clock. The sessions are opened by `connect`, once the test has
// prepared both games as start-up would have.
struct WindowPair {
  bool rollback;
  NetRig host, guest;
  End host_link, guest_link;
  bool host_passes = true;  // false: the host's window is stuck, its session silent

  WindowPair(bool rollback_kind, const std::string& name)
      : rollback(rollback_kind), host(name + "_host"), guest(name + "_guest") {
    host.clock = guest.clock;
    host.h->clock = guest.clock.fn();
    host.h->net_clock = guest.h->net_clock;
    host.h->last_tick = guest.h->last_tick;
  }
  void connect() {
    auto [a, b] = qn_net::loopback::make_pair({.latency_ms = 20});
    host_link = a;
    guest_link = b;
    open(host, std::move(a), Role::Host);
    open(guest, std::move(b), Role::Guest);
  }
  // One pass of the guest's window and, unless it is gone, of the host's, `dt` seconds on.
  void pass(double dt = 0.016) {
    guest.clock.advance(dt);
    host_link.set_now(host.h->now_ms());
    if (host_passes && !host.loop.exited) host.h->about_to_wait(host.loop);
    if (!guest.loop.exited) guest.h->about_to_wait(guest.loop);
  }
  void pass_host(double dt = 0.016) {
    guest.clock.advance(dt);
    host_link.set_now(host.h->now_ms());
    host.h->about_to_wait(host.loop);
  }

 private:
  void open(NetRig& r, End link, Role role) {
    const auto config = peer_config(r.h->emu, role);
    if (rollback) {
      auto conn = netplay::RollbackConnection<End>::create(config, std::move(link), "pair");
      ASSERT_TRUE(conn);
      r.h->rollback = std::make_unique<netplay::RollbackOver<End>>(std::move(*conn), role);
    } else {
      auto conn = netplay::LockstepConnection<End>::create(config, std::move(link), "pair");
      ASSERT_TRUE(conn);
      r.h->net = std::make_unique<netplay::LockstepOver<End>>(std::move(*conn));
    }
  }
};

void play_together(bool rollback, const std::string& started_line) {
  WindowPair p(rollback, "net_pair");
  NetRig &host = p.host, &guest = p.guest;
  // What an earlier session left in the guest's battery file is replaced by this one's.
  std::ofstream(guest.dir.path / "sram-coop.sav", std::ios::binary) << std::string(8192, '\x99');
  p.connect();
  // The host opens first: a rollback game plays on while the guest is not there yet, saving in
  // the game as it goes; a lockstep one stands still. Both games start from the host's battery
  // RAM as it is when the guest comes.
  for (int i = 0; i < 60; ++i) p.pass_host();
  EXPECT_EQ(host.h->emu.game->frame > 0, rollback);
  if (rollback) std::fill_n(host.h->emu.game->prg_ram.begin() + 0x300, 0x100, 0x5A);
  const qn_util::Bytes hosts_save = ram_of(*host.h);
  for (int i = 0; i < 400; ++i) p.pass();
  const std::string host_said = host.said(), guest_said = guest.said();
  EXPECT_NE(host_said.find(started_line), std::string::npos) << host_said;
  EXPECT_NE(guest_said.find(started_line), std::string::npos) << guest_said;
  EXPECT_EQ(guest.h->sram_file(), "sram-coop.sav");
  const uint64_t frames = std::min(host.h->emu.game->frame, guest.h->emu.game->frame);
  EXPECT_GT(frames, 300u);
  // Bring the one behind to the other's frame, then compare the whole games.
  for (int i = 0; i < 60 && host.h->emu.game->frame != guest.h->emu.game->frame; ++i) {
    guest.clock.advance(0.017);
    p.host_link.set_now(host.h->now_ms());
    NetRig& behind = host.h->emu.game->frame < guest.h->emu.game->frame ? host : guest;
    behind.h->about_to_wait(behind.loop);
  }
  ASSERT_EQ(host.h->emu.game->frame, guest.h->emu.game->frame);
  EXPECT_EQ(host.h->emu.game->save_state().to_bytes(), guest.h->emu.game->save_state().to_bytes());
  // The synthetic game writes no battery RAM of its own: both still hold what they started from.
  EXPECT_EQ(ram_of(*host.h), hosts_save);
  EXPECT_EQ(ram_of(*guest.h), hosts_save);
  guest.h->write_back_battery_ram();
  std::ifstream kept(guest.dir.path / "sram-coop.sav", std::ios::binary);
  const std::string on_disk{std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()};
  EXPECT_EQ(on_disk, std::string(guest.h->emu.game->prg_ram.begin(), guest.h->emu.game->prg_ram.end()));
  EXPECT_EQ(guest.said().find("changed on disk"), std::string::npos);
}

TEST(HandlerNetplay, TwoWindowsPlayInLockstep) {
  play_together(false, "netplay: session started (input delay 2 frames)\n");
}

TEST(HandlerNetplay, TwoWindowsPlayWithRollback) {
  play_together(true, "netplay: rollback session started (input delay 2 frames)\n");
}

// Everything a run without netplay offers works again once the guest's session has closed:
// pause (the key and the pad's request), save states (keys and the pad's requests, under the
// game's own prefix), the options menu and a dropped ROM; and the game runs.
void plays_as_without_netplay(NetRig& r, const std::optional<std::string>& hash) {
  const auto slot_file = [&](uint8_t slot) { return r.dir.path / app::savestate_file_name(slot, hash); };
  EXPECT_TRUE(r.h->paused);  // the close halted it
  r.tap(KeyCode::KeyP);
  EXPECT_FALSE(r.h->paused);
  EXPECT_GT(r.pass(0.05), 0u);
  r.tap(KeyCode::F5);
  r.tap(KeyCode::F7);
  EXPECT_EQ(r.said(), "saved " + app::shown(slot_file(0)) + "\nloaded savestate0\n");
  input::external_pad::SAVE_REQUEST = 3;
  input::external_pad::LOAD_REQUEST = 3;
  r.pass(0.02);
  input::external_pad::PAUSE_REQUEST = 1;
  r.pass(0.02);
  EXPECT_TRUE(r.h->paused);
  input::external_pad::PAUSE_REQUEST = 2;
  r.pass(0.02);
  EXPECT_EQ(r.said(), "saved " + app::shown(slot_file(2)) + "\nloaded savestate2\npaused\nresumed\n");
  EXPECT_TRUE(std::filesystem::exists(slot_file(2)));

  auto menu = std::make_unique<FakeOverlay>();
  FakeOverlay& m = *menu;
  r.h->overlay = std::move(menu);
  m.answers = {overlay::EventOutcome::Opened};
  r.tap(KeyCode::KeyO);
  EXPECT_EQ(r.h->overlay_options().read_only, overlay::ReadOnlyReason::Editable);
  EXPECT_EQ(r.pass(0.05), 0u);  // the menu halts the game, as outside netplay
  EXPECT_TRUE(r.h->audio.paused().load());
  m.answers = {overlay::EventOutcome::Closed};
  r.tap(KeyCode::KeyO);
  EXPECT_GT(r.pass(0.05), 0u);

  const auto rom = r.dir.path / "game.nes";
  put(rom, demo_body());
  r.h->window_event(r.loop, {1}, {w::ev::DroppedFile{rom}});
  EXPECT_NE(r.said().find("ROM accepted from drop: " + app::shown(rom)), std::string::npos);
  EXPECT_GT(r.pass(0.05), 0u);
}

enum class Ending : uint8_t { PeerCloses, LinkDrops, TimesOut, WindowCloses };

// A guest's session of either kind, each way it can end: the host quits, the link drops,
// nothing comes from the host for the stall time-out, the guest's window closes (as a
// termination signal or a hang-up closes it). The guest's own game, saved in the game while
// connecting, comes back (or, at the close, is written) under its own name; a copy the player
// put over that file meanwhile is kept and told. The end names the file that holds the
// session's battery RAM, which replaces what an earlier session left there. A randomized
// game's files keep its hash. Then the run plays on as one without netplay.
TEST(HandlerNetplay, EveryEndingOfAGuestsSessionGivesItsOwnGameBackAndNamesTheSessionsFile) {
  struct Row {
    Ending ending;
    const char* what;
    const char* closed;  // the session's closing line; none when the window closes
  };
  const Row rows[] = {
      {Ending::PeerCloses, "the host quits", "netplay: session closed (peer quit)\n"},
      {Ending::LinkDrops, "the link drops", "netplay: session closed (peer left)\n"},
      {Ending::TimesOut, "nothing comes from the host", "netplay: session closed (timeout)\n"},
      {Ending::WindowCloses, "the guest's window closes", nullptr},
  };
  const std::string HASH = "QX7R2B";
  for (const bool rollback : {false, true}) {
    for (const Row& row : rows) {
      for (const bool rando_with_backup : {false, true}) {
        SCOPED_TRACE(::testing::Message() << (rollback ? "rollback, " : "lockstep, ") << row.what
                                          << (rando_with_backup ? ", randomized, a backup put back" : ""));
        WindowPair p(rollback, "net_ending");
        NetRig& g = p.guest;
        std::optional<std::string> hash;
        if (rando_with_backup) {
          hash = HASH;
          g.h->emu.rom.hash_code = HASH;
          g.h->builders.from_body = [trusted = g.h->builders.from_body, HASH](qn_util::ByteView body, uint32_t rate,
                                                                              const app::EmuFeatures& f) {
            auto built = trusted(body, rate, f);
            if (built) built->rom.hash_code = HASH;
            return built;
          };
        }
        const std::string tail = hash ? "-" + *hash + ".sav" : ".sav";
        const auto own = g.dir.path / ("sram" + tail), hosts = g.dir.path / ("sram-coop" + tail);
        put(own, filled(0x50));
        put(hosts, filled(0x99));  // an earlier session's
        app::load_battery_ram(g.h->emu, g.h->data_dir, own.filename().string(), g.h->kept_files, g.out,
                              app::DropLoads::AfterNetplay);
        g.h->emu.game->prg_ram.fill(0x64);  // saved in the game while connecting: in memory only
        p.host.h->emu.game->prg_ram.fill(0x7A);
        p.connect();
        for (int i = 0; i < 200 && !g.h->own_game; ++i) p.pass();
        ASSERT_TRUE(g.h->own_game) << g.said();
        EXPECT_EQ(g.h->sram_file(), hosts.filename());
        EXPECT_EQ(slurp(own), filled(0x64));
        for (int i = 0; i < 90; ++i) p.pass();
        ASSERT_TRUE(g.h->netplay_active());
        ASSERT_EQ(ram_of(*g.h), filled(0x7A));
        const auto own_kept = rando_with_backup ? g.dir.path / ("sram-" + HASH + ".session.sav") : own;
        if (rando_with_backup) put(own, filled(0x33));  // the player's backup
        g.said();

        switch (row.ending) {
          case Ending::PeerCloses: p.host.tap(KeyCode::Escape); break;
          case Ending::LinkDrops: p.guest_link.set_state({qn_net::transport::ZivaState::Kind::PeerLeft, {}}); break;
          case Ending::TimesOut: p.host_passes = false; break;
          case Ending::WindowCloses: g.tap(KeyCode::Escape); break;
        }
        for (int i = 0; i < 400 && !g.loop.exited && g.h->netplay_active(); ++i) p.pass(0.02);
        const std::string said = g.said();
        if (row.closed) {
          EXPECT_NE(said.find(row.closed), std::string::npos) << said;
        }
        if (rando_with_backup) {
          EXPECT_NE(said.find("battery RAM: " + app::shown(own) + " changed on disk while this session ran and is "
                              "left as it is; this session's battery RAM is kept in " + app::shown(own_kept) +
                              " instead."),
                    std::string::npos)
              << said;
        }
        EXPECT_NE(said.find("netplay: the session is over, its battery RAM in " + app::shown(hosts) +
                            "; your own game " + (row.closed ? "is back, " : "closes too, ") + "its battery RAM in " +
                            app::shown(own_kept) + ".\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(slurp(hosts), filled(0x7A));
        EXPECT_EQ(slurp(own_kept), filled(0x64));
        if (rando_with_backup) {
          EXPECT_EQ(slurp(own), filled(0x33));
        }
        if (!row.closed) {
          EXPECT_TRUE(g.loop.exited);
          continue;
        }
        EXPECT_FALSE(g.h->netplay_active());
        EXPECT_EQ(ram_of(*g.h), filled(0x64));
        EXPECT_EQ(g.h->sram_file(), own.filename());
        plays_as_without_netplay(g, hash);
      }
    }
  }
}

}  // namespace
