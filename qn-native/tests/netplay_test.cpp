/*
 * Tests the netplay glue between the sessions, the synthetic two-pad game and the shell's texts.
 * Lockstep and rollback peers talk over a simulated loopback link that can add latency, jitter and
 * loss; the test sets the link's clock with `a.set_now` before each pair of passes, so time is
 * simulated. Each peer owns a connection, a game and a recorder. A pass or tick updates the
 * connection, copies the session's events into the peer's fields and steps the game. End states
 * are compared byte for byte with each other and with a plain run fed the same pads. The later
 * tests cover the state ring, desync detection, closing, fault reports, ICE settings, title
 * suffixes, log lines and what the lockstep hash reads.
 */
#include "qn_native/netplay/netplay.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "netplay_cart.hpp"
#include "qn_native/session/emu.hpp"
#include "qn_net/hash.hpp"
#include "qn_net/loopback.hpp"

namespace qn_native::netplay {
namespace {

using qn_net::loopback::End;
using qn_net::loopback::LinkOptions;
using qn_net::rollback::RollbackState;
using qn_net::session::SessionState;
using qn_native::testing::two_pad_game;
namespace rev = qn_net::rollback::event;
namespace sev = qn_net::session::event;

// Builds one side's session settings. The ROM, trapset and co-op values are the same constants for
// both roles, so only the role, the delay request, the prediction window and the hash interval
// differ between peers. The stall timeout is long enough that no test here stalls out.
SessionConfig config(Role role, uint8_t delay, uint8_t window = 8, uint16_t interval = 60) {
  SessionConfig c;
  c.role = role;
  c.input_delay = delay;
  c.prediction_window = window;
  c.rom_crc = 0x0BADF00D;
  c.trapset_hash = 0x5EED;
  c.coop_flags = 1;
  c.hash_interval = interval;
  c.stall_timeout_ms = 10000;
  return c;
}

// Scripted pads that change every 5 frames (host) and every 3 frames (guest), so wrong predictions
// keep occurring. For example, frame 12 gives host (12/5)*13+1 = 27 and guest (12/3)*7+2 = 30. The
// cast wraps: host frame 100 gives 261, which becomes 5.
uint8_t host_pad(uint32_t f) { return static_cast<uint8_t>((f / 5) * 13 + 1); }
uint8_t guest_pad(uint32_t f) { return static_cast<uint8_t>((f / 3) * 7 + 2); }

// The frame's inputs as the console saw them, and the frame's APU writes taken out.
struct Recorder {
  // One (pad1, pad2) pair for each frame the sink heard, in order. Frames simulated again during a
  // rollback do not reach the sink, so rollback peers record only advanced frames.
  std::vector<std::pair<uint8_t, uint8_t>> inputs;
  // Frames whose APU log was non-empty when the sink ran.
  size_t frames_with_apu_writes = 0;
  // The largest APU log seen in one frame. If writes from several frames piled up, this would
  // exceed what a single frame produces.
  size_t most_apu_writes = 0;  // in one frame taken out
  // The callback captures `this`, so the Recorder must stay in place while a session holds the
  // callback. Clearing `apu_log` makes each frame's count its own.
  DrainAudio sink() {
    return [this](Game& g) {
      inputs.emplace_back(g.pad1, g.pad2);
      if (!g.apu_log.empty()) ++frames_with_apu_writes;
      most_apu_writes = std::max(most_apu_writes, g.apu_log.size());
      g.apu_log.clear();
    };
  }
};

// The oracle: a game that is only stepped, with no session involved.
std::unique_ptr<Game> plain_run(const std::vector<std::pair<uint8_t, uint8_t>>& inputs, size_t frames) {
  // Precondition: `inputs` has at least `frames` entries.
  auto g = two_pad_game();
  for (size_t f = 0; f < frames; ++f) {
    g->step2(inputs[f].first, inputs[f].second);
    // Dropped every frame, as the sink does, so the saved image matches the peers' images.
    g->apu_log.clear();
  }
  return g;
}

// The inputs the sessions confirm for the first `frames` frames. The first `delay` frames have no
// local input yet, so both pads read 0. After that, frame f holds pad(f), because a peer offers
// pad(frame + delay) for the frame that input lands on. With delay 1: frame 0 is (0,0) and frame 1
// is (1,2).
std::vector<std::pair<uint8_t, uint8_t>> confirmed_inputs(size_t frames, uint8_t delay) {
  std::vector<std::pair<uint8_t, uint8_t>> out;
  for (uint32_t f = 0; f < frames; ++f)
    out.emplace_back(f < delay ? 0 : host_pad(f), f < delay ? 0 : guest_pad(f));
  return out;
}

// --- lockstep ---

struct LockstepPeer {
  // Built from `create` with room "abc"; the constructor dereferences the result, so a refused
  // config would fail here.
  LockstepConnection<End> conn;
  std::unique_ptr<Game> game = two_pad_game();
  Recorder rec;
  // Desync events in arrival order; the tests expect at most one.
  std::vector<sev::Desync> desyncs;
  // Frames this peer stepped through `pass`; direct `step_session` calls in a test do not count
  // here.
  uint32_t stepped = 0;

  // The end `e` is moved into the connection, which owns the link side from then on.
  LockstepPeer(const SessionConfig& c, End e) : conn(*LockstepConnection<End>::create(c, std::move(e), "abc")) {}
  // One pass: update, read events, step at most two frames, update again. The second update sends
  // the frames just produced in the same pass. Once `stepped` reaches `limit`, a pass only keeps
  // the link alive.
  void pass(uint64_t now, uint32_t limit, const std::function<void(LockstepPeer&)>& after_step = {}) {
    conn.update(now);
    // The Started event carries the agreed delay, which can differ from this side's request. Until
    // `started` is set, `step_session` steps nothing.
    for (auto& e : conn.session.take_events()) {
      if (auto* s = std::get_if<sev::Started>(&e)) {
        conn.delay = s->delay;
        conn.started = true;
      }
      if (auto* d = std::get_if<sev::Desync>(&e)) desyncs.push_back(*d);
    }
    if (stepped < limit) {
      // The frame this pad will land on. The pad is computed for that frame, so `confirmed_inputs`
      // can rebuild the same sequence.
      const uint32_t g = conn.session.frame() + conn.session.input_delay();
      const uint8_t pad = conn.role == Role::Host ? host_pad(g) : guest_pad(g);
      // Capped at two frames and at what is left before `limit`. `r.frames` may be lower when the
      // remote input has not arrived.
      const StepResult r = step_session(conn, std::min<uint32_t>(2, limit - stepped), pad, *game, rec.sink());
      stepped += r.frames;
      // Called only when frames moved, so a test can act on the state right after stepping.
      if (r.frames && after_step) after_step(*this);
    }
    conn.update(now);
  }
};

// Uses a lossy, jittery link with a fixed seed so runs repeat. The two sides request different
// delays.
TEST(NetplayLockstep, TwoGamesEndByteIdenticalToAPlainRun) {
  auto [a, b] = qn_net::loopback::make_pair({.latency_ms = 30, .jitter_ms = 15, .loss_percent = 5, .seed = 11});
  LockstepPeer host(config(Role::Host, 2), a);
  LockstepPeer guest(config(Role::Guest, 3), b);
  const uint32_t n = 300;
  uint64_t now = 0;
  // Stops when both peers have stepped `n` frames, or after 60 simulated seconds, so a hung
  // session ends as an assertion failure.
  for (; now < 60000 && (host.stepped < n || guest.stepped < n); now += 16) {
    a.set_now(now);
    host.pass(now, n);
    guest.pass(now, n);
  }
  // Twenty more passes with nothing left to step. These let the last frames' hashes reach the
  // other side.
  for (int i = 0; i < 20; ++i, now += 16) {
    a.set_now(now);
    host.pass(now, n);
    guest.pass(now, n);
  }
  ASSERT_EQ(host.stepped, n);
  ASSERT_EQ(guest.stepped, n);
  EXPECT_EQ(guest.rec.inputs, host.rec.inputs);
  const auto image = host.game->save_state().to_bytes();
  EXPECT_EQ(guest.game->save_state().to_bytes(), image);
  // The inputs the host's console saw, replayed on a plain game, give the same image. This shows
  // the session changed nothing but the pads.
  EXPECT_EQ(plain_run(host.rec.inputs, n)->save_state().to_bytes(), image);
  EXPECT_GE(host.rec.frames_with_apu_writes, n - 2);  // every frame's writes went to the sink
  // A hash is checked when (f + 1) is a multiple of 60. Within 300 frames that is frames 59, 119,
  // 179, 239 and 299.
  EXPECT_EQ(host.conn.session.counters().hashes_matched, 5u);  // 59, 119, ..., 299
  EXPECT_EQ(guest.conn.session.counters().hashes_matched, 5u);
  EXPECT_TRUE(host.desyncs.empty());
}

// The cartridge code writes pages 2 and 3 and cartridge RAM, but not $0500.
TEST(NetplayLockstep, AFlippedRamByteIsADesyncAtTheNextCheckedFrame) {
  auto [a, b] = qn_net::loopback::make_pair({.latency_ms = 20});
  LockstepPeer host(config(Role::Host, 2), a);
  LockstepPeer guest(config(Role::Guest, 2), b);
  // Runs on the guest alone. The `== 0` test makes it flip once, even though it runs on every pass
  // in which `stepped` is 100 or 101.
  auto flip_at_100 = [](LockstepPeer& p) {
    if (p.stepped >= 100 && p.stepped <= 101 && p.game->ram.bytes[0x500] == 0) p.game->ram.bytes[0x500] = 1;
  };
  for (uint64_t now = 0; now < 10000; now += 16) {
    a.set_now(now);
    host.pass(now, 400);
    guest.pass(now, 400, flip_at_100);
  }
  ASSERT_EQ(host.desyncs.size(), 1u);
  ASSERT_EQ(guest.desyncs.size(), 1u);
  // The flip lands between checked frames 59 and 119, so the next check reports it.
  EXPECT_EQ(host.desyncs[0].frame, 119u);
  EXPECT_EQ(guest.desyncs[0].frame, 119u);
  // Each side's local hash is the other's remote hash; the next line checks that they differ.
  EXPECT_EQ(host.desyncs[0].local, guest.desyncs[0].remote);
  EXPECT_EQ(host.desyncs[0].remote, guest.desyncs[0].local);
  EXPECT_NE(host.desyncs[0].local, host.desyncs[0].remote);
  EXPECT_EQ(host.conn.session.state(), SessionState::Desynced);
  EXPECT_EQ(guest.conn.session.state(), SessionState::Desynced);
}

// Interval 0 turns hash checking off, so nothing is matched.
TEST(NetplayLockstep, StepSessionCapsAndReportsHashesOnTheGrid) {
  for (uint16_t interval : {uint16_t{60}, uint16_t{0}}) {
    auto [a, b] = qn_net::loopback::make_pair();
    LockstepPeer host(config(Role::Host, 8, 8, interval), a);
    LockstepPeer guest(config(Role::Guest, 8, 8, interval), b);
    // Limit 0 lets these passes only handshake, without stepping.
    for (int i = 0; i < 3; ++i) {
      host.pass(0, 0);
      guest.pass(0, 0);
    }
    ASSERT_TRUE(host.conn.started);
    // Eight blank frames are known on both sides; at most three are stepped.
    EXPECT_EQ(step_session(host.conn, 3, 0, *host.game, {}).frames, 3u);
    // A cap of 0 steps nothing.
    EXPECT_EQ(step_session(host.conn, 0, 0, *host.game, {}).frames, 0u);
    host.conn.started = false;
    // An unstarted connection steps nothing, even with frames available.
    EXPECT_EQ(step_session(host.conn, 3, 0, *host.game, {}).frames, 0u);
    host.conn.started = true;

    for (uint64_t now = 0; now < 20000; now += 16) {
      a.set_now(now);
      host.pass(now, 240);
      // The host's three direct steps are not counted in `stepped`. Its game is at 243 frames when
      // it reaches 240, which lets the guest step to 243.
      guest.pass(now, 243);
    }
    EXPECT_EQ(guest.stepped, 243u);
    // Four hash checks fall below frame 243: 59, 119, 179 and 239.
    EXPECT_EQ(host.conn.session.counters().hashes_matched, interval ? 4u : 0u) << interval;  // 59, 119, 179, 239
  }
}

TEST(NetplayLockstep, TheShellsDrainPlaysTheFrame) {
  auto [a, b] = qn_net::loopback::make_pair();
  LockstepPeer host(config(Role::Host, 3), a);
  LockstepPeer guest(config(Role::Guest, 3), b);
  for (int i = 0; i < 3; ++i) {
    host.pass(0, 0);
    guest.pass(0, 0);
  }
  // A shell emulator at 44100 Hz whose game is replaced by the test cart. `drain_into` turns each
  // frame's APU log into samples.
  app::Emu emu = app::new_emu_with(44100, {});
  emu.game = two_pad_game();
  std::vector<int16_t> samples;
  EXPECT_EQ(step_session(host.conn, 3, 0, *emu.game, drain_into(emu, samples, nullptr)).frames, 3u);
  EXPECT_FALSE(samples.empty());
  // The drain emptied the log, so no APU writes carry over to the next frame.
  EXPECT_TRUE(emu.game->apu_log.empty());
}

TEST(NetplayLockstep, CloseAndFlushSaysGoodbyeIn21Rounds) {
  // A 50 ms link makes the goodbye take several flush rounds.
  auto [a, b] = qn_net::loopback::make_pair({.latency_ms = 50});
  LockstepPeer host(config(Role::Host, 2), a);
  LockstepPeer guest(config(Role::Guest, 2), b);
  for (int i = 0; i < 10; ++i) {
    a.set_now(i * 16);
    host.pass(i * 16, 10);
    guest.pass(i * 16, 10);
  }
  int sleeps = 0;
  // Flushes with a 1000 ms budget. The sleep callback advances the loopback clock by the 10 ms
  // asked for, so the link moves without real waiting.
  host.conn.close_and_flush(1000, [&](std::chrono::milliseconds ms) {
    EXPECT_EQ(ms.count(), 10);
    ++sleeps;
    a.set_now(a.now() + 10);
  });
  EXPECT_EQ(sleeps, 21);
  EXPECT_EQ(host.conn.session.close_reason()->message(), "quit");
  // A single pass is enough for the guest to read the host's goodbye.
  guest.pass(a.now(), 10);
  EXPECT_EQ(guest.conn.session.close_reason()->message(), "peer quit");
}

// --- rollback ---

struct RollbackPeer {
  // Owns the state ring, `started`, `wait_ticks` and `last_error`, which the tests read and set.
  RollbackConnection<End> conn;
  Role role;
  std::unique_ptr<Game> game = two_pad_game();
  Recorder rec;
  // Running totals of frames advanced and frames simulated again.
  TickResult total;
  std::vector<rev::Desync> desyncs;
  // Replaceable per test; it maps a frame to this side's pad for that frame.
  std::function<uint8_t(uint32_t)> pad_of;

  RollbackPeer(const SessionConfig& c, End e)
      : conn(*RollbackConnection<End>::create(c, std::move(e), "abc")),
        role(c.role),
        pad_of(c.role == Role::Host ? host_pad : guest_pad) {}
  void tick(uint64_t now) {
    const uint32_t g = conn.session.frame() + conn.session.input_delay();
    // Offers the pad for frame + delay, as the lockstep peer does.
    const TickResult r = rollback_tick(conn, *game, pad_of(g), now, rec.sink());
    total.advanced += r.advanced;
    total.resimulated += r.resimulated;
    if (r.resimulated) {
      // Frames simulated again during a rollback must not leave APU writes behind, or the next
      // heard frame would play them.
      EXPECT_TRUE(game->apu_log.empty());
    }
    for (auto& e : conn.session.take_events()) {
      if (std::get_if<rev::Started>(&e)) conn.started = true;
      // Records how many frames the session asked this side to wait.
      if (auto* w = std::get_if<rev::Wait>(&e)) conn.wait_ticks = w->frames;
      if (auto* d = std::get_if<rev::Desync>(&e)) desyncs.push_back(*d);
    }
  }
};

// Window 8 gives a ring of 10 slots, with frame f kept in slot f % 10. Frames 23 and 33 share slot
// 3, so saving 33 replaces 23.
TEST(NetplayRollback, RingOfWindowPlusTwo) {
  auto [a, b] = qn_net::loopback::make_pair();
  auto conn = *RollbackConnection<End>::create(config(Role::Host, 1, 8), a, "abc");
  EXPECT_EQ(conn.ring.size(), 10u);
  EXPECT_EQ(conn.ring.index_of(23), 3u);
  auto game = two_pad_game();
  conn.ring.save(23, *game);
  EXPECT_EQ(conn.ring.tag(3), 23u);
  EXPECT_NE(conn.ring.find(23), nullptr);
  conn.ring.save(33, *game);
  EXPECT_EQ(conn.ring.find(23), nullptr);
  // Rollback accepts input delays 0 to 3 only.
  auto bad = RollbackConnection<End>::create(config(Role::Host, 4), b, "abc");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "input delay 4 outside 0..=3");
}

TEST(NetplayRollback, TwoGamesAgreeWithAPlainRunDespiteLatencyAndWrongGuesses) {
  auto [a, b] = qn_net::loopback::make_pair({.latency_ms = 60, .jitter_ms = 20, .loss_percent = 5, .seed = 5});
  RollbackPeer host(config(Role::Host, 1, 8), a);
  RollbackPeer guest(config(Role::Guest, 1, 8), b);
  uint64_t now = 0;
  // A fixed 400 passes of 16 ms, long enough for many wrong guesses on a 60 ms link.
  for (int pass = 0; pass < 400; ++pass, now += 16) {
    a.set_now(now);
    host.tick(now);
    guest.tick(now);
  }
  ASSERT_EQ(host.conn.session.state(), RollbackState::Running);
  ASSERT_EQ(guest.conn.session.state(), RollbackState::Running);
  // Confirms that rollbacks really happened, so agreement below is not just the absence of
  // prediction errors.
  EXPECT_GT(host.total.resimulated + guest.total.resimulated, 20u);
  EXPECT_EQ(host.rec.inputs.size(), host.total.advanced);  // only advanced frames are heard
  // ... each with its own APU writes alone, none of the frames simulated again before it.
  size_t one_frame = 0;
  // The largest APU log any of the first 10 frames makes on its own. The peers' per-frame maximum
  // must equal it: larger would mean frames piled up, smaller would mean writes were lost.
  for (auto g = two_pad_game(); g->frame < 10; g->apu_log.clear()) {
    g->step2(1, 2);
    one_frame = std::max(one_frame, g->apu_log.size());
  }
  ASSERT_GT(one_frame, 0u);
  EXPECT_EQ(host.rec.most_apu_writes, one_frame);
  EXPECT_EQ(guest.rec.most_apu_writes, one_frame);
  // Rollback checksums fall on multiples of 60 (0, 60, 120, ...), unlike lockstep's 59, 119, ....
  EXPECT_GE(host.conn.session.counters().checksums_matched, 4u);  // 0, 60, 120, ...
  EXPECT_GE(guest.conn.session.counters().checksums_matched, 4u);

  // A frame both have confirmed and still hold: the same image on both, and the plain run's.
  const uint32_t f = std::min({host.conn.session.frame(), guest.conn.session.frame(),
                               host.conn.session.remote_log().end(), guest.conn.session.remote_log().end()}) - 1;
  // `f` is one below the smallest of both current frames and both remote log ends, so both sides
  // have confirmed it. It also lies within both sessions' reach, so their rings should still hold
  // it.
  ASSERT_LT(f, host.conn.session.remote_log().end());
  ASSERT_LT(f, guest.conn.session.remote_log().end());
  const GameState* hs = host.conn.ring.find(f);
  const GameState* gs = guest.conn.ring.find(f);
  ASSERT_TRUE(hs && gs);
  const auto image = hs->to_bytes();
  EXPECT_EQ(gs->to_bytes(), image);
  // The ring stores the state at the start of frame f, which is what f frames of a plain run with
  // delay-1 inputs produce.
  EXPECT_EQ(plain_run(confirmed_inputs(f, 1), f)->save_state().to_bytes(), image);
  // The rollback checksum is the hash of the whole saved image.
  EXPECT_EQ(rollback_checksum(*hs), qn_net::hash::hash_state({image}));
}

// The save-state image's parts, from its own layout: what the head holds (sized by the state's
// own fields), then the sections that follow it, the tail last.
struct ImagePart {
  // Label for the part, used in test traces.
  const char* what;
  size_t at;
  size_t size;
};
// Lays the image out from its own constants, starting after the magic and the version. The CPU and
// mapper part is whatever is left of the head. If the layout grows or shrinks, the two checks at
// the end fail.
std::vector<ImagePart> image_parts() {
  namespace st = qn_core::state;
  const GameState s;
  std::vector<ImagePart> parts;
  size_t at = st::MAGIC.size() + sizeof st::VERSION;
  const auto part = [&](const char* what, size_t size) {
    parts.push_back({what, at, size});
    at += size;
  };
  part("RAM", s.ram.bytes.size());
  part("cartridge RAM", s.prg_ram.size());
  part("the sprite page and palette copy", s.oam_palette_snapshot.size());
  part("the frame buffer", s.frame_buffer.size());
  part("the CPU and the mapper", st::HEAD_BYTES - at);
  part("the bus header", st::BUS_HEADER_BYTES);
  part("the picture unit", qn_ppu::state::STATE_BYTES);
  part("the co-op section", st::COOP_BYTES);
  part("the widescreen section", st::WIDE_BYTES);
  part("the enhancement section", sizeof(uint16_t) + qn_core::enh::EnhState::IMAGE_SIZE);
  part("the tail", st::TAIL_BYTES);
  EXPECT_EQ(at, st::IMAGE_BYTES);
  EXPECT_EQ(at, s.to_bytes().size());
  return parts;
}

// Flips one bit of the game's state in `part`, at the first cell of it (or the last) where the
// flipped image is one the game takes and gives back as it is: a state it can hold.
bool flip_in(Game& game, const ImagePart& part, bool last) {
  // Every try starts from the same unflipped image.
  const qn_util::Bytes image = game.save_state().to_bytes();
  // A scratch game, so failed tries never touch `game`.
  const auto probe = two_pad_game();
  for (size_t n = 0; n < part.size; ++n) {
    // Walks from the part's first byte forward, or from its last byte backward.
    const size_t at = last ? part.at + part.size - 1 - n : part.at + n;
    for (int bit = 0; bit < 8; ++bit) {
      qn_util::Bytes flipped = image;
      flipped[at] ^= static_cast<uint8_t>(1 << bit);
      auto state = GameState::from_bytes(flipped);
      // Images the state reader refuses are skipped.
      if (!state) continue;
      probe->load_state(*state);
      // A flip that does not come back unchanged after a load and save names no state the game can
      // hold. An example would be padding or a field the loader normalises.
      if (probe->save_state().to_bytes() != flipped) continue;
      game.load_state(*state);
      return true;
    }
  }
  // No byte or bit of the part gives a holdable state.
  return false;
}

// A cell flipped on the guest is a desync at the next checked frame, wherever it is in the
// state: the checksum reads the whole saved image. Flipped between two checked frames, the
// cells that the lockstep hash leaves out (the picture unit's name tables and palette, the
// second hero's counters, the enhancement state while no enhancement is on) count as much as
// RAM; flipped just before a checked frame, the first and the last cell that a state can
// change in each part of the image count, the widescreen section and the tail after the last
// section included.
TEST(NetplayRollback, AFlippedCellAnywhereInTheStateIsADesyncAtTheNextCheckedFrame) {
  // Flips the guest once at `at_frame` and expects the desync at checked frame 120. Only checks 0
  // and 60 match before it.
  const auto desync_at_120 = [](uint32_t at_frame, const std::function<void(Game&)>& flip) {
    auto [a, b] = qn_net::loopback::make_pair({.latency_ms = 30});
    RollbackPeer host(config(Role::Host, 1, 8), a);
    RollbackPeer guest(config(Role::Guest, 1, 8), b);
    // Steady pads after the first frames, so nothing rolls back over the flip.
    host.pad_of = [](uint32_t f) { return static_cast<uint8_t>(f < 10 ? f : 0x21); };
    guest.pad_of = [](uint32_t f) { return static_cast<uint8_t>(f < 10 ? f * 3 : 0x42); };
    // Both games remember the same fault from before, so that every cell of the tail is state.
    for (Game* g : {host.game.get(), guest.game.get()})
      g->last_fault = qn_core::cpu::ExecError::illegal_opcode(0x02, 0x8123);
    uint64_t now = 0;
    bool flipped = false;
    // Stops once the host has seen the desync; the 20 passes after it let the guest see its own.
    for (int pass = 0; pass < 400 && host.desyncs.empty(); ++pass, now += 16) {
      a.set_now(now);
      host.tick(now);
      guest.tick(now);
      // The state of the frame the session is at is the next one saved.
      if (!flipped && guest.conn.session.frame() >= at_frame) {
        // The flip must land exactly on `at_frame`. Flipping at 120 then changes the state saved
        // for frame 120 itself.
        ASSERT_EQ(guest.conn.session.frame(), at_frame);
        flip(*guest.game);
        flipped = true;
      }
    }
    for (int pass = 0; pass < 20; ++pass, now += 16) {
      a.set_now(now);
      host.tick(now);
      guest.tick(now);
    }
    ASSERT_EQ(host.desyncs.size(), 1u);
    ASSERT_EQ(guest.desyncs.size(), 1u);
    EXPECT_EQ(host.desyncs[0].frame, 120u);
    EXPECT_EQ(guest.desyncs[0].frame, 120u);
    EXPECT_EQ(host.desyncs[0].local, guest.desyncs[0].remote);
    EXPECT_EQ(host.desyncs[0].remote, guest.desyncs[0].local);
    EXPECT_EQ(host.conn.session.close_reason()->message(), "desync");
    EXPECT_EQ(host.conn.session.counters().checksums_matched, 2u);  // 0 and 60
  };

  struct Cell {
    const char* what;
    std::function<void(Game&)> flip;
    // Whether the same flip changes the lockstep hash; the test checks this before the run.
    bool in_lockstep_hash;
  };
  const Cell cells[] = {
      {"RAM", [](Game& g) { g.ram.bytes[0x500] ^= 1; }, true},
      {"a name table", [](Game& g) { g.ppu_bind.ppu.nametables[0x123] ^= 1; }, false},
      {"the palette", [](Game& g) { g.ppu_bind.ppu.palette[5] ^= 1; }, false},
      {"the second hero's counters", [](Game& g) { g.coop->p2_cycles_total ^= 1; }, false},
      {"the enhancement state", [](Game& g) { g.enh_state->softlock_frames ^= 1; }, false},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.what);
    // At frame 70 the flip falls between checks 60 and 120, so the change must survive 50 frames
    // of play to be caught.
    desync_at_120(70, [&c](Game& g) {
      const uint64_t before = lockstep_hash(g);
      c.flip(g);
      EXPECT_EQ(lockstep_hash(g) != before, c.in_lockstep_hash);
    });
  }
  for (const ImagePart& part : image_parts()) {
    for (const bool last : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (last ? "the last cell of " : "the first cell of ") << part.what);
      // For each image part, its first and its last holdable cell, flipped at frame 120.
      desync_at_120(120, [&](Game& g) { ASSERT_TRUE(flip_in(g, part, last)) << "no cell of it a state can change"; });
    }
  }
}

TEST(NetplayRollback, LoadOfAnOverwrittenStateEndsTheSession) {
  auto [a, b] = qn_net::loopback::make_pair({.latency_ms = 100});
  RollbackPeer host(config(Role::Host, 0, 8), a);
  RollbackPeer guest(config(Role::Guest, 0, 8), b);
  // Two slots cannot cover the rollbacks that a 100 ms link causes, so a load finds its frame
  // overwritten.
  host.conn.ring = GameStateRing(2);  // too short for the rollbacks that 100 ms bring
  uint64_t now = 0;
  // Stops as soon as the host records an error, or after 300 passes.
  for (int pass = 0; pass < 300 && !host.conn.last_error; ++pass, now += 16) {
    a.set_now(now);
    host.tick(now);
    guest.tick(now);
  }
  ASSERT_TRUE(host.conn.last_error) << host.conn.session.counters().rollbacks << " " << host.conn.session.frame();
  // `rfind` with position 0 tests only whether the message starts with the prefix.
  EXPECT_EQ(host.conn.last_error->rfind("no saved state for frame ", 0), 0u) << *host.conn.last_error;
  // A failed load ends the session as a quit, which the guest then hears as "peer quit".
  EXPECT_EQ(host.conn.session.close_reason()->message(), "quit");
  for (int pass = 0; pass < 20; ++pass, now += 16) {
    a.set_now(now);
    guest.tick(now);
  }
  EXPECT_EQ(guest.conn.session.close_reason()->message(), "peer quit");
}

TEST(NetplayRollback, NoLocalInputOnlyLeavesItsText) {
  auto [a, b] = qn_net::loopback::make_pair();
  RollbackPeer host(config(Role::Host, 2, 8), a);
  RollbackPeer guest(config(Role::Guest, 2, 8), b);
  for (int i = 0; i < 3; ++i) {
    host.tick(0);
    guest.tick(0);
  }
  ASSERT_EQ(host.conn.session.state(), RollbackState::Running);
  // The glue offers a byte only for the local log's end; a frame without one is refused.
  const uint32_t wanted = host.conn.session.frame() + 2;
  auto none = host.conn.session.advance(2);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no local input added for frame " + std::to_string(wanted));
  // The refusal leaves the session running.
  EXPECT_EQ(host.conn.session.state(), RollbackState::Running);
}

// --- settings and texts ---

// A fault is told when a pass's frames start a run of faulting frames; a rollback that loads
// an older count and plays its frames again without the fault is no new one.
TEST(Netplay, AFaultIsToldWhenARunOfFaultingFramesStarts) {
  struct Pass {
    // Fault count after the pass.
    uint64_t faults;
    // Frames played in the pass.
    uint32_t frames;
    // Whether a line is expected.
    bool told;
    // Whether the run is expected to be on afterwards.
    bool faulting;
  };
  const Pass passes[] = {
      {0, 2, false, false},  // honest frames
      {1, 1, true, true},    // a fault starts a run
      {3, 2, false, true},   // the run goes on
      {3, 0, false, true},   // no frames: nothing changes
      {3, 1, false, false},  // a frame without a fault ends it
      {2, 3, false, false},  // a rollback played the faulting frames again without it
      {3, 1, true, true},    // a new run
  };
  // The fault below supplies only the text; the count and the frame come from each row.
  Game g;
  g.last_fault = qn_core::cpu::ExecError::budget_exhausted(0xC123);
  FaultRun run;
  for (const Pass& p : passes) {
    SCOPED_TRACE(::testing::Message() << p.faults << " faults after " << p.frames << " frames");
    g.faults = p.faults;
    g.frame += p.frames;
    // Reports only when a pass's frames raise the count and no run is on. The row that drops from
    // 3 to 2 reads as a rollback, so the next rise to 3 starts a new run.
    const auto line = run.after_frames(g, p.frames);
    EXPECT_EQ(line.has_value(), p.told);
    EXPECT_EQ(run.faulting, p.faulting);
    if (line) {
      EXPECT_EQ(*line, "netplay: emulator fault at frame " + std::to_string(g.frame) +
                           ": instruction budget exhausted at $C123 (play goes on: netplay cannot pause)");
    }
  }
}

TEST(Netplay, IceSetting) {
  config::NetplayConfig s;
  s.ice_username = "user";
  s.ice_credential = "secret";
  // A turn: URL with no credentials of its own takes the settings' username and credential.
  auto only_turn = ice_setting("turn:relay.example:3478", s);
  ASSERT_TRUE(only_turn.ok()) << only_turn.error().message();
  EXPECT_EQ(only_turn->urls, std::vector<std::string>{"turn:relay.example:3478"});
  EXPECT_EQ(only_turn->username, "user");
  EXPECT_EQ(only_turn->credential, "secret");

  // The scheme is matched without regard to case. An inline `username=` replaces the setting,
  // while the credential still comes from the settings.
  auto own_user = ice_setting("TURN:relay.example:3478 username=me", s);
  ASSERT_TRUE(own_user.ok());
  EXPECT_EQ(own_user->username, "me");
  EXPECT_EQ(own_user->credential, "secret");

  auto stun = ice_setting("stun:a:1", s);
  ASSERT_TRUE(stun.ok());
  // A stun: URL gets no username even though the settings hold one.
  EXPECT_EQ(stun->username, std::nullopt);

  s.ice_url = "none";
  // With no argument, the settings' "none" gives no ICE servers. An explicit "default" overrides
  // it with two URLs.
  EXPECT_TRUE(ice_setting(std::nullopt, s)->urls.empty());
  EXPECT_EQ(ice_setting("default", s)->urls.size(), 2u);
  s.ice_url.reset();
  // With neither an argument nor a setting, the default configuration is used.
  EXPECT_EQ(*ice_setting(std::nullopt, s), qn_net::ice::IceConfig::default_config());

  config::NetplayConfig bare;
  // A turn: URL with no credentials anywhere is refused.
  auto refused = ice_setting("turn:r", bare);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("a turn: URL needs username=... and credential=..."), std::string::npos);
}

TEST(Netplay, TitleSuffixes) {
  using S = SessionState;
  using qn_net::session::CloseReason;
  const auto quit = CloseReason::of(CloseReason::Kind::Quit);
  struct Case {
    LockstepTitle t;
    const char* want;
  };
  // The stage index is shown as stage + 1 out of 4. "ahead" is remote_end minus frame: 118 - 120 =
  // -2. Lockstep leaves rtt out when it is unknown, and a 1234 ms stall shows as 1.2 s.
  const Case lockstep[] = {
      {{"guest", 1, S::Idle, {}, {}, 0, 0, 0, 2, "abc"}, " [NET guest: 2/4 waiting for the other player in abc]"},
      {{"host", 0, S::Idle, {}, {}, 0, 0, 0, 2, "abc"}, " [NET host: 1/4 connecting to signal server]"},
      {{"host", 2, S::Idle, {}, {}, 0, 0, 0, 2, "abc"}, " [NET host: 3/4 establishing peer ziva]"},
      {{"host", 3, S::Idle, {}, {}, 0, 0, 0, 2, "abc"}, " [NET host: 4/4 connected, starting]"},
      {{"host", 3, S::HelloSent, {}, {}, 0, 0, 0, 2, "abc"}, " [NET host: 4/4 connected, starting]"},
      {{"host", 3, S::Running, {}, {}, 0, 120, 118, 2, "abc"}, " [NET host: running f=120 d=2 ahead=-2]"},
      {{"host", 3, S::Running, {}, 42u, 0, 120, 122, 2, "abc"}, " [NET host: running f=120 d=2 ahead=2 rtt=42ms]"},
      {{"host", 3, S::Stalled, {}, {}, 1234, 0, 0, 2, "abc"}, " [NET host: STALLED 1.2 s]"},
      {{"host", 3, S::Desynced, {}, {}, 0, 300, 0, 2, "abc"}, " [NET host: DESYNC at f=300]"},
      {{"host", 4, S::Closed, quit, {}, 0, 0, 0, 2, "abc"}, " [NET host: closed (quit)]"},
      {{"host", 4, S::Closed, {}, {}, 0, 0, 0, 2, "abc"}, " [NET host: closed]"},
  };
  for (const Case& c : lockstep) EXPECT_EQ(netplay_suffix(c.t), c.want);

  using R = RollbackState;
  struct RCase {
    RollbackTitle t;
    const char* want;
  };
  // Rollback shows an unknown rtt as "-". The prediction depth is frame minus remote_end when
  // positive (50 - 47 = 3) and 0 when behind (52 > 50), shown over the maximum.
  const RCase rollback[] = {
      {{"guest", 1, R::Idle, {}, {}, 0, 0, 0, 0, false, 1, "abc"},
       " [NET rollback guest: 2/4 waiting for the other player in abc]"},
      {{"host", 3, R::HelloSent, {}, {}, 0, 0, 0, 0, false, 1, "abc"}, " [NET rollback host: 4/4 connected, starting]"},
      {{"host", 3, R::Running, {}, {}, 50, 47, 3, 5, false, 1, "abc"},
       " [NET rollback host: f=50 d=1 rtt=- rollbacks=3 pred=3/5]"},
      {{"host", 3, R::Running, {}, 80u, 50, 52, 3, 5, true, 1, "abc"},
       " [NET rollback host: f=50 d=1 rtt=80ms rollbacks=3 pred=0/5 INTERRUPTED]"},
      {{"host", 4, R::Closed, quit, {}, 0, 0, 0, 0, false, 1, "abc"}, " [NET rollback host: closed (quit)]"},
      {{"host", 4, R::Closed, {}, {}, 0, 0, 0, 0, false, 1, "abc"}, " [NET rollback host: closed]"},
  };
  for (const RCase& c : rollback) EXPECT_EQ(rollback_suffix(c.t), c.want);

  using Lines = std::vector<std::string>;
  using qn_net::session::SessionEvent;
  using qn_net::rollback::RollbackEvent;
  // The second argument is this side's own delay request. A Started event with a different delay
  // adds a line naming both values.
  EXPECT_EQ(event_log_lines(SessionEvent(sev::PeerHello{5, Role::Guest, 1}), 2),
            Lines{"netplay: peer joined as Guest (its delay request: 5)"});
  EXPECT_EQ(event_log_lines(SessionEvent(sev::Started{2, 60, 1, {}}), 5),
            (Lines{"netplay: using the host's input delay 2 (you asked for 5)",
                   "netplay: session started (input delay 2 frames)"}));
  EXPECT_EQ(event_log_lines(SessionEvent(sev::Stalled{42}), 2), Lines{"netplay: waiting for the other player at frame 42"});
  EXPECT_EQ(event_log_lines(SessionEvent(sev::Resumed{42, 1234}), 2), Lines{"netplay: resumed after 1234 ms"});
  // Both hashes print as 16 lowercase hex digits, zero-padded.
  EXPECT_EQ(event_log_lines(SessionEvent(sev::Desync{119, 0xAB, 0x1234567890ABCDEF}), 2),
            Lines{"netplay: DESYNC at frame 119 (local 0x00000000000000ab, remote 0x1234567890abcdef)"});
  EXPECT_EQ(event_log_lines(SessionEvent(sev::Closed{quit}), 2), Lines{"netplay: session closed (quit)"});
  EXPECT_EQ(event_log_lines(RollbackEvent(rev::Synchronizing{66}), 1), Lines{"netplay: synchronizing (66%)"});
  EXPECT_EQ(event_log_lines(RollbackEvent(rev::Started{1, 60, 1, {}}), 1),
            Lines{"netplay: rollback session started (input delay 1 frames)"});
  EXPECT_EQ(event_log_lines(RollbackEvent(rev::Stalled{500}), 1),
            Lines{"netplay: nothing from the other player for 500 ms"});
  EXPECT_EQ(event_log_lines(RollbackEvent(rev::Resumed{}), 1), Lines{"netplay: connection resumed"});
  // Wait events produce no log line.
  EXPECT_TRUE(event_log_lines(RollbackEvent(rev::Wait{3}), 1).empty());

  EXPECT_EQ(stage_log_line(0), "netplay: connecting to the signal server");
  EXPECT_EQ(stage_log_line(3), "netplay: connected");
  // Stage 4 has no log line.
  EXPECT_EQ(stage_log_line(4), std::nullopt);
}

// The counts of the running pieces at their edges: the lead each way at its widest, the
// prediction depth at 0 when level or behind and from its first frame ahead, the round trip
// shown from 0 ms, the stall at its first tenth and its longest.
TEST(Netplay, TitleCountsAtTheirEdges) {
  constexpr uint32_t MAX32 = UINT32_MAX;
  // A delay of 255 checks that the widest delay prints as a number.
  const auto lockstep = [](uint32_t frame, uint32_t remote_end, std::optional<uint32_t> rtt) {
    return netplay_suffix({"host", 3, SessionState::Running, {}, rtt, 0, frame, remote_end, 255, "abc"});
  };
  const auto stalled = [](uint64_t ms) {
    return netplay_suffix({"host", 3, SessionState::Stalled, {}, {}, ms, 0, 0, 2, "abc"});
  };
  const auto rollback = [](uint32_t frame, uint32_t remote_end, uint64_t rollbacks, uint32_t max_prediction) {
    return rollback_suffix(
        {"host", 3, RollbackState::Running, {}, 0u, frame, remote_end, rollbacks, max_prediction, false, 255, "abc"});
  };
  struct Case {
    const char* what;
    std::string got, want;
  };
  // "ahead" is computed wide enough that 0 against UINT32_MAX prints in full both ways without
  // wrapping. A stall of UINT64_MAX ms prints as a rounded floating value, 18446744073709552.0 s.
  const Case cases[] = {
      {"level", lockstep(7, 7, {}), " [NET host: running f=7 d=255 ahead=0]"},
      {"one ahead", lockstep(7, 8, {}), " [NET host: running f=7 d=255 ahead=1]"},
      {"one behind", lockstep(7, 6, {}), " [NET host: running f=7 d=255 ahead=-1]"},
      {"widest ahead", lockstep(0, MAX32, {}), " [NET host: running f=0 d=255 ahead=4294967295]"},
      {"widest behind", lockstep(MAX32, 0, {}), " [NET host: running f=4294967295 d=255 ahead=-4294967295]"},
      {"round trip 0", lockstep(0, 0, 0u), " [NET host: running f=0 d=255 ahead=0 rtt=0ms]"},
      {"round trip max", lockstep(0, 0, MAX32), " [NET host: running f=0 d=255 ahead=0 rtt=4294967295ms]"},
      {"stall 0", stalled(0), " [NET host: STALLED 0.0 s]"},
      {"stall a tenth", stalled(100), " [NET host: STALLED 0.1 s]"},
      {"stall max", stalled(UINT64_MAX), " [NET host: STALLED 18446744073709552.0 s]"},
      {"depth, behind", rollback(7, 9, 0, 0), " [NET rollback host: f=7 d=255 rtt=0ms rollbacks=0 pred=0/0]"},
      {"depth, level", rollback(7, 7, 0, 0), " [NET rollback host: f=7 d=255 rtt=0ms rollbacks=0 pred=0/0]"},
      {"depth 1", rollback(8, 7, 1, 1), " [NET rollback host: f=8 d=255 rtt=0ms rollbacks=1 pred=1/1]"},
      {"depth max", rollback(MAX32, 0, UINT64_MAX, MAX32),
       " [NET rollback host: f=4294967295 d=255 rtt=0ms rollbacks=18446744073709551615 pred=4294967295/4294967295]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Each input of the lockstep hash at its first and last byte, with the enhancements off and
// on: every one changes the hash in both modes, the enhancement state only while they are on,
// and what the hash leaves out (the palette after the sprite page, the second hero's counters)
// in neither.
TEST(Netplay, LockstepHashReadsRamCartRamSpritesAndEnhancementsWhenActive) {
  struct Case {
    const char* what;
    std::function<void(Game&)> edit;
    // Expected outcome with the enhancements off, then on.
    bool changes_off, changes_on;  // with the enhancements off, on
  };
  const Case cases[] = {
      {"RAM, first byte", [](Game& g) { g.ram.bytes[0] ^= 1; }, true, true},
      {"RAM, last byte", [](Game& g) { g.ram.bytes[0x7FF] ^= 1; }, true, true},
      {"cartridge RAM, first byte", [](Game& g) { g.prg_ram[0] ^= 1; }, true, true},
      {"cartridge RAM, last byte", [](Game& g) { g.prg_ram[0x1FFF] ^= 1; }, true, true},
      {"sprite page, first byte", [](Game& g) { g.oam_palette_snapshot[0] ^= 1; }, true, true},
      {"sprite page, last byte", [](Game& g) { g.oam_palette_snapshot[255] ^= 1; }, true, true},
      {"palette", [](Game& g) { g.oam_palette_snapshot[256] ^= 1; }, false, false},
      {"co-op", [](Game& g) { g.coop->coop_on = !g.coop->coop_on; }, true, true},
      // The co-op hash leaves the second hero's counters out.
      {"co-op counters", [](Game& g) { g.coop->p2_cycles_total ^= 1; }, false, false},
      {"enhancement state", [](Game& g) { g.enh_state->softlock_frames ^= 1; }, false, true},
  };
  // Five frames of pads 1 and 2, then the enhancement flag. Each call gives the same game, so a
  // copy starts with the same hash.
  const auto played = [](bool enhancements) {
    auto g = two_pad_game();
    for (int i = 0; i < 5; ++i) g->step2(1, 2);
    g->enh_active = enhancements;
    return g;
  };
  const uint64_t off = lockstep_hash(*played(false));
  // Turning the enhancements on adds their hash, so the hash changes with no edit made.
  EXPECT_NE(lockstep_hash(*played(true)), off);  // the enhancement hash joins in
  for (const bool enhancements : {false, true}) {
    const uint64_t h = lockstep_hash(*played(enhancements));
    for (const Case& c : cases) {
      auto copy = played(enhancements);
      // Checks that a fresh copy matches before the edit, so any change comes from the edit alone.
      ASSERT_EQ(lockstep_hash(*copy), h);
      c.edit(*copy);
      EXPECT_EQ(lockstep_hash(*copy) != h, enhancements ? c.changes_on : c.changes_off)
          << c.what << (enhancements ? ", enhancements on" : ", enhancements off");
    }
  }
}

}  // namespace
}  // namespace qn_native::netplay
