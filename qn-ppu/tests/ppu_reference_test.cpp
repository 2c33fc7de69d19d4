// The picture unit against the one-pixel-at-a-time reference (reference_ppu.hpp) on random
// scenes: random video memory, sprites and registers, then two frames of random register
// accesses, OAM copies, CHR loads and mirroring changes at random beam positions with every
// catch-up mode. Every answer, the registers after every access, and each finished frame's
// picture and record must match byte for byte.
//
// The corpus runs twice: reading $2002 at every poll, and as a game's wait loop is skipped,
// where a poll before the point status_steady_until gave after the last read only moves the
// beam, and the reference's answer there must be the one that read gave.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "qn_ppu/state.hpp"
#include "reference_ppu.hpp"

namespace {

using qn_ppu::reference::RefPpu;
using qn_ppu::state::Ppu;

// The release tree runs the whole corpus. The sanitizer tree (unoptimised, many times slower)
// runs a quarter of it: it is there to find memory faults, which the first scenes reach too.
#if defined(__SANITIZE_ADDRESS__)
constexpr int SCENES = 600;
#else
constexpr int SCENES = 2400;
#endif

enum class Op : uint8_t { Beam, Ctrl, Mask, Scroll, Addr, Data, Status, ReadData, Dma, Chr, Mirroring };

struct Event {
  int line = 0;
  int dot = 0;
  int mode = 0;
  Op op = Op::Beam;
  uint8_t value = 0;
};

struct Scene {
  std::mt19937 rng;
  explicit Scene(unsigned seed) : rng(seed) {}

  int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  uint8_t byte() { return static_cast<uint8_t>(rng()); }
  bool chance(int percent) { return below(100) < percent; }

  // Pattern bytes with runs of zeros, so that tiles have transparent pixels and whole
  // transparent rows as well as opaque ones.
  uint8_t pattern_byte() { return chance(30) ? 0 : byte(); }
  // Mostly both layers on, with random left-edge clipping and rare greyscale.
  uint8_t mask() {
    if (chance(85)) return static_cast<uint8_t>(0x18 | (byte() & 0x06) | (chance(5) ? 1 : 0));
    return byte();
  }

  Event event() {
    Event e;
    e.line = chance(10) ? below(262) - 1 : below(240);
    e.dot = chance(20) ? 250 + below(91) : below(341);
    e.mode = below(4);
    static constexpr Op ops[] = {Op::Beam, Op::Ctrl, Op::Mask,     Op::Scroll, Op::Scroll, Op::Addr,
                                 Op::Data, Op::Status, Op::Status, Op::Status, Op::ReadData, Op::Dma,
                                 Op::Chr,  Op::Mirroring};
    e.op = ops[below(static_cast<int>(std::size(ops)))];
    e.value = byte();
    if (e.op == Op::Mask) e.value = mask();
    return e;
  }
};

struct Pair {
  Ppu fast;
  RefPpu ref;
  // The last $2002 answer of the fast unit and how far it holds, while nothing came between.
  struct Steady {
    uint8_t answer = 0;
    std::optional<qn_ppu::state::Beam> until;
  };
  std::optional<Steady> steady;
  size_t skipped_polls = 0;
  // Where the comparison stands; spelled out only when a check fails.
  unsigned seed = 0;
  int frame = 0;
  const Event* event = nullptr;  // null at the end of a frame
  size_t event_index = 0;

  std::string where() const {
    std::string s = "seed " + std::to_string(seed) + " frame " + std::to_string(frame);
    if (!event) return s + " end";
    return s + " event " + std::to_string(event_index) + " (line " + std::to_string(event->line) + " dot " +
           std::to_string(event->dot) + " mode " + std::to_string(event->mode) + " op " +
           std::to_string(static_cast<int>(event->op)) + ")";
  }

  void check_registers() {
    ASSERT_EQ(fast.v, ref.v) << where();
    ASSERT_EQ(fast.t, ref.t) << where();
    ASSERT_EQ(fast.fine_x, ref.fine_x) << where();
    ASSERT_EQ(fast.write_toggle, ref.toggle) << where();
    ASSERT_EQ(fast.read_buffer, ref.read_buffer) << where();
    ASSERT_EQ(fast.status, ref.status) << where();
    ASSERT_EQ(fast.sprite0_hit.has_value(), ref.hit.has_value()) << where();
    if (ref.hit) {
      ASSERT_EQ(fast.sprite0_hit->line, ref.hit->line) << where();
      ASSERT_EQ(fast.sprite0_hit->x, ref.hit->x) << where();
    }
  }

  void check_frame() {
    ASSERT_TRUE(fast.frame == ref.frame) << where() << ": picture differs";
    const auto& a = *fast.previous_record;
    const auto& b = ref.previous;
    ASSERT_EQ(a.rendered_lines, b.rendered_lines) << where();
    ASSERT_EQ(a.sprites.size(), b.sprites.size()) << where();
    ASSERT_TRUE(a.sprites == b.sprites) << where() << ": sprite list differs";
    for (size_t y = 0; y < 240; ++y) ASSERT_TRUE(a.lines[y] == b.lines[y]) << where() << ": record line " << y;
  }
};

void set_up(Scene& s, Pair& p) {
  for (size_t i = 0; i < 2048; ++i) p.fast.nametables[i] = p.ref.nametables[i] = s.byte();
  for (size_t i = 0; i < 8192; ++i) p.fast.pattern[i] = p.ref.pattern[i] = s.pattern_byte();
  for (size_t i = 0; i < 32; ++i) p.fast.palette[i] = p.ref.palette[i] = s.byte() & 0x3F;
  // Sprites crowd a band of lines so that lines with more than eight occur; sprite 0 sits
  // over the picture most of the time.
  const int band = s.below(200);
  for (int i = 0; i < 64; ++i) {
    uint8_t y = s.chance(60) ? static_cast<uint8_t>(band + s.below(40)) : s.byte();
    uint8_t x = s.byte();
    if (i == 0 && s.chance(80)) {
      y = static_cast<uint8_t>(s.below(236));
      x = static_cast<uint8_t>(s.chance(10) ? 248 + s.below(8) : s.below(256));
    }
    const uint8_t entry[4] = {y, s.byte(), s.byte(), x};
    for (int k = 0; k < 4; ++k) p.fast.oam[i * 4 + k] = p.ref.oam[i * 4 + k] = entry[k];
  }
  p.fast.chr_bank = p.ref.chr_bank = {s.byte(), s.byte()};
  p.fast.mirroring = p.ref.mirroring = static_cast<uint8_t>(s.below(4));
  p.fast.ctrl = p.ref.ctrl = s.byte() & 0x3F;
  p.fast.mask = p.ref.mask = s.mask();
  p.fast.t = p.ref.t = static_cast<uint16_t>(s.byte() | (s.byte() << 8)) & 0x7FFF;
  p.fast.v = p.ref.v = static_cast<uint16_t>(s.byte() | (s.byte() << 8)) & 0x7FFF;
  p.fast.fine_x = p.ref.fine_x = static_cast<uint8_t>(s.below(8));
  p.fast.no_sprite_limit = p.ref.no_sprite_limit = s.chance(15);
  const bool record = s.chance(80);
  p.fast.set_record(record);
  p.ref.recording = record;
}

// A poll the wait-loop skip passes over: the bus reads $2002 with catch-up mode 0, and the
// fast unit only has its beam moved.
bool passed_over(const Pair& p, const Event& e) {
  if (!p.steady || e.op != Op::Status || e.mode != qn_ppu::state::CATCH_UP_LINES) return false;
  return !p.steady->until || qn_ppu::state::Beam{static_cast<int16_t>(e.line), static_cast<uint16_t>(e.dot)} < *p.steady->until;
}

void apply(Scene& s, Pair& p, const Event& e, bool skip_polls) {
  if (skip_polls && passed_over(p, e)) {
    p.fast.set_beam_access(static_cast<int16_t>(e.line), static_cast<uint16_t>(e.dot), qn_ppu::state::CATCH_UP_LINES);
    p.ref.set_beam_access(e.line, e.dot, e.mode);
    ++p.skipped_polls;
    ASSERT_EQ(p.ref.read_status(), p.steady->answer) << p.where() << ": skipped $2002";
    return;
  }
  p.steady.reset();
  p.fast.set_beam_access(static_cast<int16_t>(e.line), static_cast<uint16_t>(e.dot), static_cast<uint8_t>(e.mode));
  p.ref.set_beam_access(e.line, e.dot, e.mode);
  switch (e.op) {
    case Op::Beam: break;
    case Op::Ctrl:
      p.fast.write_ctrl(e.value);
      p.ref.write_ctrl(e.value);
      break;
    case Op::Mask:
      p.fast.write_mask(e.value);
      p.ref.write_mask(e.value);
      break;
    case Op::Scroll:
      p.fast.write_scroll(e.value);
      p.ref.write_scroll(e.value);
      break;
    case Op::Addr:
      p.fast.write_addr(e.value);
      p.ref.write_addr(e.value);
      break;
    case Op::Data:
      p.fast.write_data(e.value);
      p.ref.write_data(e.value);
      break;
    case Op::Status: {
      const uint8_t a = p.fast.read_status();
      const uint8_t b = p.ref.read_status();
      ASSERT_EQ(a, b) << p.where() << ": $2002";
      // A wait loop's next pass reads the same only once the vertical-blank bit is clear.
      if (!(a & 0x80)) p.steady = Pair::Steady{a, p.fast.status_steady_until()};
      break;
    }
    case Op::ReadData: {
      const uint8_t a = p.fast.read_data();
      const uint8_t b = p.ref.read_data();
      ASSERT_EQ(a, b) << p.where() << ": $2007";
      break;
    }
    case Op::Dma: {
      std::array<uint8_t, 256> page;
      for (int i = 0; i < 256; ++i) page[i] = p.ref.oam[i];
      for (int k = s.below(16); k > 0; --k) page[s.below(256)] = s.byte();
      p.fast.oam_dma(page);
      p.ref.oam_dma(page);
      break;
    }
    case Op::Chr: {
      std::vector<uint8_t> slice(4096);
      const int half = s.below(2);
      for (size_t i = 0; i < slice.size(); ++i) slice[i] = s.pattern_byte();
      ASSERT_TRUE(p.fast.load_chr_4k(static_cast<uint8_t>(half), e.value, slice));
      p.ref.load_chr_4k(half, e.value, slice);
      break;
    }
    case Op::Mirroring:
      // As the bus does after a mapper write.
      p.fast.mirroring = static_cast<uint8_t>(e.value & 3);
      p.fast.note_midline_change();
      p.fast.mark_probe_stale();
      p.ref.set_mirroring(static_cast<uint8_t>(e.value & 3));
      break;
  }
}

// Adds the polls it skipped to `skipped`.
void run_scene(unsigned seed, bool skip_polls, size_t& skipped) {
  Scene s(seed);
  auto p = std::make_unique<Pair>();
  set_up(s, *p);
  for (int f = 0; f < 2; ++f) {
    p->seed = seed;
    p->frame = f;
    // The frame step's own flag changes: cleared at the pre-render line, vertical blank set
    // at line 241.
    p->fast.status &= 0x1F;
    p->fast.sprite0_hit.reset();
    p->fast.mark_probe_stale();
    p->steady.reset();
    p->ref.status &= 0x1F;
    p->ref.hit.reset();

    std::vector<Event> events(static_cast<size_t>(8 + s.below(60)));
    for (Event& e : events) e = s.event();
    // Polls of $2002 in a row on one line, as a game waiting for the sprite-0 hit does.
    // Mostly on a line of sprite 0, with pixels drawn between the polls and now and then a
    // scroll write that moves the background under it.
    for (int polls = s.below(3); polls > 0; --polls) {
      const int line = s.chance(70) ? std::min(p->ref.oam[0] + 1 + s.below(8), 239) : s.below(240);
      for (int dot = s.below(20); dot < 341; dot += 3 + s.below(12)) {
        if (s.chance(30)) events.push_back(Event{line, dot, 2, Op::Beam, 0});
        if (s.chance(5)) events.push_back(Event{line, dot, 2, Op::Scroll, s.byte()});
        events.push_back(Event{line, dot, 0, Op::Status, 0});
      }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.line != b.line ? a.line < b.line : a.dot < b.dot; });
    for (size_t i = 0; i < events.size(); ++i) {
      const Event& e = events[i];
      if (e.line == 241 && (i == 0 || events[i - 1].line < 241)) {
        p->fast.status |= 0x80;
        p->ref.status |= 0x80;
        p->steady.reset();
      }
      p->seed = seed;
      p->frame = f;
      p->event = &e;
      p->event_index = i;
      apply(s, *p, e, skip_polls);
      if (testing::Test::HasFatalFailure()) return;
      p->check_registers();
      if (testing::Test::HasFatalFailure()) return;
    }
    p->fast.complete_frame();
    p->ref.complete_frame();
    p->event = nullptr;
    p->check_registers();
    if (testing::Test::HasFatalFailure()) return;
    if (p->ref.recording) p->check_frame();
    else
      ASSERT_TRUE(p->fast.frame == p->ref.frame) << p->where() << ": picture differs";
    if (testing::Test::HasFatalFailure()) return;
  }
  skipped += p->skipped_polls;
}

TEST(PpuReference, RandomScenesMatchTheOnePixelReference) {
  for (const bool skip_polls : {false, true}) {
    SCOPED_TRACE(skip_polls ? "polls skipped as a wait loop's" : "every poll read");
    size_t skipped = 0;
    for (unsigned seed = 1; seed <= SCENES; ++seed) {
      run_scene(seed, skip_polls, skipped);
      if (testing::Test::HasFatalFailure()) return;
    }
    // The skipping run is no copy of the other: a good share of the polls are passed over.
    if (skip_polls) {
      EXPECT_GT(skipped, static_cast<size_t>(SCENES) * 10);
    }
  }
}

}  // namespace

// Lines with rendering off are finished in one go when nothing is recorded; with a record they
// are finished one by one. Both leave the same state, save chunk byte for byte, at every point.
TEST(PpuReference, RenderingOffLinesFinishedTogetherLeaveTheSameState) {
  auto batch = std::make_unique<Ppu>();
  Scene s(7);
  for (size_t i = 0; i < 2048; ++i) batch->nametables[i] = s.byte();
  for (size_t i = 0; i < 32; ++i) batch->palette[i] = s.byte() & 0x3F;
  batch->mask = 0x00;
  batch->v = 0x3F05;  // the backdrop then comes from palette entry 5
  auto single = std::make_unique<Ppu>(*batch);
  single->set_record(true);
  for (const auto& [line, dot] : {std::pair{-1, 320}, {10, 5}, {10, 200}, {57, 300}, {239, 100}}) {
    batch->set_beam_access(static_cast<int16_t>(line), static_cast<uint16_t>(dot), 2);
    single->set_beam_access(static_cast<int16_t>(line), static_cast<uint16_t>(dot), 2);
    qn_util::Bytes a, b;
    batch->write_state(a);
    single->write_state(b);
    ASSERT_TRUE(a == b) << "line " << line << " dot " << dot;
  }
  batch->complete_frame();
  single->complete_frame();
  qn_util::Bytes a, b;
  batch->write_state(a);
  single->write_state(b);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(batch->frame[0], batch->palette[5]);
}

// A line's background drawn in one pass (a line caught up whole before it has started, or
// finished without having started) leaves the same state, save chunk byte for byte, and the
// same picture and record as the line drawn in spans up to the same beam.
TEST(PpuReference, ALineDrawnInOnePassLeavesWhatSpansLeave) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    Scene s(seed);
    auto whole = std::make_unique<Ppu>();
    for (size_t i = 0; i < 2048; ++i) whole->nametables[i] = s.byte();
    for (size_t i = 0; i < 8192; ++i) whole->pattern[i] = s.pattern_byte();
    for (size_t i = 0; i < 32; ++i) whole->palette[i] = s.byte() & 0x3F;
    for (size_t i = 0; i < 256; ++i) whole->oam[i] = s.byte();
    whole->mirroring = static_cast<uint8_t>(s.below(4));
    whole->ctrl = s.byte() & 0x3F;
    whole->mask = s.mask();
    whole->t = static_cast<uint16_t>(s.byte() | (s.byte() << 8)) & 0x7FFF;
    whole->fine_x = static_cast<uint8_t>(s.below(8));
    whole->set_record(true);
    auto spans = std::make_unique<Ppu>(*whole);
    auto same_state = [&](int line) {
      qn_util::Bytes a, b;
      whole->write_state(a);
      spans->write_state(b);
      ASSERT_TRUE(a == b) << "seed " << seed << " line " << line;
    };
    for (int line = 0; line < 240; ++line) {
      const auto l = static_cast<int16_t>(line);
      for (int dot = s.below(40); dot < 256; dot += 1 + s.below(80))
        spans->set_beam_access(l, static_cast<uint16_t>(dot), qn_ppu::state::CATCH_UP_DOT);
      if (s.chance(50)) {
        whole->set_beam_access(l, 255, qn_ppu::state::CATCH_UP_LINE);
        spans->set_beam_access(l, 255, qn_ppu::state::CATCH_UP_LINE);
        same_state(line);
        if (testing::Test::HasFatalFailure()) return;
      }
      whole->set_beam_access(l, 300, qn_ppu::state::CATCH_UP_LINES);
      spans->set_beam_access(l, 300, qn_ppu::state::CATCH_UP_LINES);
      same_state(line);
      if (testing::Test::HasFatalFailure()) return;
    }
    whole->complete_frame();
    spans->complete_frame();
    ASSERT_TRUE(whole->frame == spans->frame) << "seed " << seed;
    ASSERT_TRUE(whole->previous_record->lines == spans->previous_record->lines) << "seed " << seed;
    ASSERT_TRUE(whole->previous_record->sprites == spans->previous_record->sprites) << "seed " << seed;
  }
}
