/*
 * Tests how raw player input becomes the two bytes sent each frame: opposite-direction resolution,
 * keyboard, pads, movie playback, the external masks, which pad belongs to which player,
 * left-stick thresholds and how pad names are printed. FakePads stands in for the pad facility and
 * keeps a queue of events that change its connected and held state only when the code under test
 * reads them through next_event. Rig gives an InputState a FakePads (or none), a MoviePlayback and
 * a NativeConfig, and runs one frame of current_inputs per frame() call, so the order of the
 * queued events and frame() calls is what each test checks.
 */
#include "qn_native/input/input.hpp"

#include <cmath>
#include <deque>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "qn_native/options/overlay.hpp"
#include "qn_native/settings/config.hpp"

namespace {

using namespace qn_native::input;
using qn_native::config::NativeConfig;

// A pad facility driven by the test: queued events change the held state only when read.
class FakePads final : public Gamepads {
 public:
  void connect(uint32_t id) { queue_.push_back({{id}, PadEventKind::Connected}); }
  void disconnect(uint32_t id) { queue_.push_back({{id}, PadEventKind::Disconnected}); }
  void press(uint32_t id, PadButton b) { queue_.push_back({{id}, PadEventKind::ButtonPressed, b}); }
  void release(uint32_t id, PadButton b) { queue_.push_back({{id}, PadEventKind::ButtonReleased, b}); }

  // The connected or held state changes here, when the event is consumed, not when it is queued.
  // That is why a press queued during the movie still counts once live input resumes.
  std::optional<PadEvent> next_event() override {
    if (queue_.empty()) return std::nullopt;
    PadEvent e = queue_.front();
    queue_.pop_front();
    switch (e.kind) {
      case PadEventKind::Connected: connected_.insert(e.id); break;
      case PadEventKind::Disconnected: connected_.erase(e.id); break;
      case PadEventKind::ButtonPressed: held_.insert({e.id, e.button}); break;
      case PadEventKind::ButtonReleased: held_.erase({e.id, e.button}); break;
      default: break;
    }
    return e;
  }
  std::vector<PadInfo> pads() const override {
    std::vector<PadInfo> out;
    // Ids come out in std::set order, ascending, not in the order they connected.
    for (auto id : connected_) out.push_back({id, name(id), "Wired"});
    return out;
  }
  bool connected(PadId id) const override { return connected_.count(id) != 0; }
  // The name is built from label at the time of the call, so changing label after connecting
  // changes what is reported.
  std::string name(PadId id) const override { return label + std::to_string(id.value); }
  std::string label = "pad ";
  bool held(PadId id, PadButton b) const override { return held_.count({id, b}) != 0; }
  float left_stick_x(PadId) const override { return stick_x; }
  float left_stick_y(PadId) const override { return stick_y; }
  // The stick values are shared by every pad id, because the left-stick methods ignore their
  // PadId.
  float stick_x = 0, stick_y = 0;  // every pad's left stick

 private:
  std::deque<PadEvent> queue_;
  std::set<PadId> connected_;
  // The set is keyed by (pad, button), so releasing a pair that is not held erases nothing and
  // does no harm.
  std::set<std::pair<PadId, PadButton>> held_;
};

struct Rig {
  InputState input;
  FakePads* pads = nullptr;
  MoviePlayback movie;
  NativeConfig config;

  // With with_pads false, input.pads stays empty and pads stays null, so such a test must not
  // touch pads. InputState owns the FakePads, and the raw pointer stays valid for as long as the
  // Rig lives.
  explicit Rig(bool with_pads = true) {
    if (with_pads) {
      auto p = std::make_unique<FakePads>();
      pads = p.get();
      input.pads = std::move(p);
    }
  }
  // Returns (player 1 byte, player 2 byte). The coop flag decides whether player 2 is filled from
  // its own sources.
  std::pair<uint8_t, uint8_t> frame(bool coop = false) { return current_inputs(input, movie, config, coop); }
};

TEST(Input, OppositeDirections) {
  // Each row is a sequence of raw bytes for one player and the bytes sent.
  struct Case {
    const char* what;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> sent;
  };
  const uint8_t L = PAD_LEFT, R = PAD_RIGHT, U = PAD_UP, D = PAD_DOWN;
  // The first case traced: L|R arriving with last=0 sends 0 while both stay held. When raw becomes
  // R alone, R is sent. In the second case Right joins a held Left, so the newer direction wins
  // until Right is let go.
  const Case cases[] = {
      {"same frame gives neither; releasing Left sends Right", {0, L | R, L | R, R}, {0, 0, 0, R}},
      {"Left then Right: Right wins while both held", {L, L | R, L | R, L}, {L, R, R, L}},
      {"Right then Left: Left wins", {R, L | R, L | R}, {R, L, L}},
      {"vertical alike, buttons pass", {U | PAD_A, U | D | PAD_A | PAD_START, U | D}, {U | PAD_A, D | PAD_A | PAD_START, D}},
      {"both axes at once", {L | U, L | R | U | D}, {L | U, R | D}},
  };
  for (const Case& c : cases) {
    // State starts fresh for each case and passes by reference from frame to frame. Results like
    // "Right wins while both held" need the earlier frames to be remembered.
    uint8_t last = 0, h = 0, v = 0;
    for (size_t i = 0; i < c.raw.size(); ++i) {
      EXPECT_EQ(resolve_opposites(c.raw[i], last, h, v), c.sent[i]) << c.what << ", frame " << i;
    }
  }
}

TEST(Input, KeyboardAndOpposingSwitch) {
  Rig rig(false);
  rig.input.keys.set("ArrowLeft", true);
  rig.input.keys.set("ArrowRight", true);
  rig.input.keys.set("KeyZ", true);
  EXPECT_EQ(rig.frame().first, PAD_A);  // both directions in the same frame: neither
  // With the switch on, both opposing bits reach the byte unchanged.
  rig.config.allow_opposing_directions = true;
  EXPECT_EQ(rig.frame().first, PAD_A | PAD_LEFT | PAD_RIGHT);
  rig.input.keys.set("KeyZ", false);
  rig.input.keys.set("KeyZ", false);  // releasing an absent key is harmless
  rig.input.keys.set("KeyK", true);   // unbound
  EXPECT_EQ(rig.frame().first, PAD_LEFT | PAD_RIGHT);
}

TEST(Input, MovieWithFollowingPlayer2) {
  Rig rig;
  // The cast wraps modulo 256, for example i=99 gives 694, which is sent as 182.
  for (int i = 0; i < 100; ++i) rig.movie.bytes.push_back(static_cast<uint8_t>(i * 7 + 1));
  rig.movie.p2_follow = 30;
  rig.input.keys.set("KeyX", true);  // ignored while the movie plays
  rig.pads->connect(1);
  rig.pads->press(1, PadButton::East);
  for (size_t f = 0; f < 100; ++f) {
    auto [p1, p2] = rig.frame(true);
    ASSERT_EQ(p1, rig.movie.bytes[f]) << f;
    // Player 2 replays the movie 30 frames behind, with Select and Start cleared. Frame 30 gets
    // byte 0 masked, and frames 0 to 29 get 0.
    const uint8_t want2 = f < 30 ? 0 : rig.movie.bytes[f - 30] & ~(PAD_SELECT | PAD_START);
    ASSERT_EQ(p2, want2) << f;
  }
  // The pad's connect and press stay queued during the movie, and the frame after it reads them
  // together with the held KeyX.
  EXPECT_TRUE(rig.input.pad_order.empty()) << "no pad event is read during the movie";
  // Then the live devices: the keyboard and the pad whose press was waiting.
  EXPECT_EQ(rig.frame(true).first, PAD_B | PAD_A);
  // The live frame after the end leaves pos at the movie's length instead of moving past it.
  EXPECT_EQ(rig.movie.pos, 100u);
}

TEST(Input, UnreadButtonsAndMasksWithoutCoop) {
  Rig rig;
  // The expected pair shows that a Mode press sends nothing even with this spec, yet it still
  // chooses player 1's pad.
  ASSERT_TRUE(rig.config.gamepad.apply_spec("Mode=start").ok());
  rig.pads->connect(1);
  rig.pads->press(1, PadButton::Mode);
  EXPECT_EQ(rig.frame(), std::make_pair(uint8_t{0}, uint8_t{0}));
  EXPECT_EQ(rig.input.p1_pad, PadId{1}) << "the press still picks the pad";

  // HW_MASK[1] reaches player 2 only in co-op, while HW_MASK[0] and TOUCH_MASK are ORed into
  // player 1.
  external_pad::HW_MASK[1].store(PAD_START);
  EXPECT_EQ(rig.frame(false).second, 0);
  EXPECT_EQ(rig.frame(true).second, PAD_START);
  external_pad::HW_MASK[0].store(PAD_B);
  external_pad::TOUCH_MASK.store(PAD_A);
  EXPECT_EQ(rig.frame(false).first, PAD_A | PAD_B);
  // The masks are global, so clearing them here keeps their bits out of later tests.
  external_pad::clear_masks();
  EXPECT_EQ(rig.frame(true), std::make_pair(uint8_t{0}, uint8_t{0}));
}

TEST(Input, PadAssignment) {
  struct Step {
    char op;  // c connect, p press South, d disconnect
    uint32_t pad;
  };
  struct Case {
    const char* what;
    bool coop;
    std::optional<uint64_t> p2_index;
    std::vector<Step> steps;
    std::optional<uint32_t> p1, p2;  // player pads after the steps (p2 as current_inputs sees it)
  };
  // p2_pad_index pins player 2 to a position in pad_order. In the last case, pads 1, 2, 3 connect,
  // 2 leaves, and position 1 now holds pad 3.
  const Case cases[] = {
      {"no co-op: the last pad pressed drives player 1", false, {}, {{'c', 1}, {'c', 2}, {'p', 1}, {'p', 2}}, 2, {}},
      {"connecting alone gives no player a pad", true, {}, {{'c', 1}, {'c', 2}}, {}, {}},
      {"co-op: first pressed is player 1 for good", true, {}, {{'p', 1}, {'p', 2}, {'p', 1}, {'p', 2}}, 1, 2},
      {"pinned index 1: second active pad is player 2 before any press", true, 1, {{'c', 1}, {'c', 2}}, {}, 2},
      {"pinned: presses on the pinned pad never move it to player 1", true, 1,
       {{'c', 1}, {'c', 2}, {'p', 2}, {'p', 1}, {'p', 2}}, 1, 2},
      {"pinned index beyond the pads: plain co-op rule", true, 5, {{'p', 2}, {'p', 1}}, 2, 1},
      {"a disconnect frees the player's pad", true, {}, {{'p', 1}, {'p', 2}, {'d', 1}}, {}, 2},
      {"a disconnect shifts the pinned position", true, 1, {{'c', 1}, {'c', 2}, {'c', 3}, {'d', 2}}, {}, 3},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.input.p2_pad_index = c.p2_index;
    for (const Step& s : c.steps) {
      if (s.op == 'c') rig.pads->connect(s.pad);
      // The comma operator queues press and release together, so one frame reads both. The pad is
      // assigned by the press even though nothing stays held.
      if (s.op == 'p') rig.pads->press(s.pad, PadButton::South), rig.pads->release(s.pad, PadButton::South);
      if (s.op == 'd') rig.pads->disconnect(s.pad);
      rig.frame(c.coop);
    }
    std::optional<PadId> p1 = c.p1 ? std::optional(PadId{*c.p1}) : std::nullopt;
    std::optional<PadId> p2 = c.p2 ? std::optional(PadId{*c.p2}) : std::nullopt;
    EXPECT_EQ(rig.input.p1_pad, p1) << c.what;
    // When the pinned index is inside pad_order, player 2 is read from there, not from p2_pad,
    // because that is where current_inputs takes it from.
    const auto seen_p2 = c.p2_index && *c.p2_index < rig.input.pad_order.size()
                             ? std::optional(rig.input.pad_order[*c.p2_index])
                             : rig.input.p2_pad;
    EXPECT_EQ(seen_p2, p2) << c.what;
  }
}

// A pad's name is its maker's text: the lines that name it show it quoted, a control byte in
// it escaped, on standard error and in the log alike.
TEST(Input, APadsNameIsShownQuoted) {
  Rig rig;
  // The label holds an escape byte, a screen-clear sequence, a newline and a trailing space. The
  // printed name is label plus "1".
  rig.pads->label = "Pad\x1b[2J\nx ";
  testing::internal::CaptureStderr();
  rig.pads->connect(1);
  rig.frame();
  rig.pads->press(1, PadButton::South);
  rig.frame();
  const std::string err = testing::internal::GetCapturedStderr();
  // "(index 0)" because this is the only pad connected.
  EXPECT_NE(err.find("[qn] gamepad connected: \"Pad\\u{1b}[2J\\nx 1\" (index 0)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[qn] gamepad: first input from \"Pad\\u{1b}[2J\\nx 1\""), std::string::npos) << err;
  // No raw escape byte may reach standard error at all.
  EXPECT_EQ(err.find('\x1b'), std::string::npos);
}

TEST(Input, PadBytesFollowTheAssignment) {
  Rig rig;
  rig.pads->connect(1);
  rig.pads->connect(2);
  rig.pads->press(1, PadButton::East);   // A with the default table
  rig.pads->press(2, PadButton::South);  // B
  // Both presses are read in one frame. Pad 1's press is queued first, so in co-op pad 1 becomes
  // player 1.
  EXPECT_EQ(rig.frame(true), std::make_pair(PAD_A, PAD_B));
  rig.pads->disconnect(1);
  rig.input.keys.set("KeyZ", true);
  // With pad 1 gone, player 1 still gets A from KeyZ while player 2 keeps pad 2.
  EXPECT_EQ(rig.frame(true), std::make_pair(PAD_A, PAD_B)) << "player 1 keeps the keyboard";
  rig.input.keys.set("KeyZ", false);
  EXPECT_EQ(rig.frame(true), std::make_pair(uint8_t{0}, PAD_B));
}

// Each direction of the left stick at its threshold on its own axis: half way sends nothing,
// the least step beyond sends that direction alone, and the other axis stays still.
TEST(Input, EachStickDirectionFromJustBeyondHalfWay) {
  struct Direction {
    const char* name;
    bool vertical;
    float sign;  // the facility's axis sign: x to the right, y up
    uint8_t bit;
  };
  const Direction directions[] = {
      {"Right", false, 1.0f, PAD_RIGHT},
      {"Left", false, -1.0f, PAD_LEFT},
      {"Up", true, 1.0f, PAD_UP},
      {"Down", true, -1.0f, PAD_DOWN},
  };
  // The smallest float above 0.5, which shows the threshold is a strict "greater than".
  const float beyond = std::nextafter(0.5f, 1.0f);
  FakePads pads;
  const NativeConfig config;
  for (const Direction& d : directions) {
    for (const auto& [value, sent] : {std::pair{0.5f, false}, {beyond, true}, {1.0f, true}}) {
      pads.stick_x = d.vertical ? 0.0f : d.sign * value;
      pads.stick_y = d.vertical ? d.sign * value : 0.0f;
      EXPECT_EQ(pad_bits(pads, PadId{1}, config.gamepad), sent ? d.bit : 0) << d.name << " at " << value;
      // The other axis pushed as far leaves it alone.
      std::swap(pads.stick_x, pads.stick_y);
      EXPECT_EQ(pad_bits(pads, PadId{1}, config.gamepad) & d.bit, 0) << d.name << " from the other axis";
    }
  }
  // A diagonal sets both bits, and a negative y is Down.
  pads.stick_x = beyond;
  pads.stick_y = -beyond;
  EXPECT_EQ(pad_bits(pads, PadId{1}, config.gamepad), PAD_RIGHT | PAD_DOWN);
  // The controllers' direction pads and thumbsticks: each direction its own bit.
  using gc_pad::dpad_bits;
  // The fields are in the order up, down, left, right, as these expectations show.
  EXPECT_EQ(dpad_bits({true, false, false, false}), PAD_UP);
  EXPECT_EQ(dpad_bits({false, true, false, false}), PAD_DOWN);
  EXPECT_EQ(dpad_bits({false, false, true, false}), PAD_LEFT);
  EXPECT_EQ(dpad_bits({false, false, false, true}), PAD_RIGHT);
}

TEST(Input, NullOverlayIsAlwaysClosed) {
  qn_native::overlay::NullOverlay overlay;
  // The request to open is ignored, so is_open stays false.
  overlay.set_open(true);
  EXPECT_FALSE(overlay.is_open());
}

}  // namespace
