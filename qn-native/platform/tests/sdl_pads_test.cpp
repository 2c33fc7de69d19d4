// Game pads through SDL's virtual joysticks: no device or display is needed.
#include "qn_native_platform/sdl_pads.hpp"

#include <gtest/gtest.h>

#include "qn_native/input/input.hpp"
#include "qn_native/settings/config.hpp"

namespace qn_native::platform {
namespace {

using input::PadButton;
using input::PadEventKind;

// Shared plumbing for the pad tests: virtual sticks raise SDL events, pump() moves the controller
// ones into `queue`, and drain() pulls them out through SdlGamepads, which updates its held state
// only as it reads them.
struct PadRig {
  std::shared_ptr<PadQueue> queue = std::make_shared<PadQueue>();
  std::unique_ptr<SdlGamepads> pads;
  std::vector<SDL_Joystick*> sticks;

  PadRig() {
    auto started = SdlGamepads::start(queue);
    // A failed start records a failure and leaves `pads` null, so every test asserts `rig.pads`
    // before using it.
    if (!started) ADD_FAILURE() << started.error().text;
    else pads = std::move(*started);
  }
  // Detaches every stick still open so the next test starts with none; SDL detaches by device
  // index, so the index is found by matching instance IDs.
  ~PadRig() {
    pads.reset();
    for (auto* s : sticks) {
      const int instance = SDL_JoystickInstanceID(s);
      SDL_JoystickClose(s);
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
      }
    }
  }
  // A virtual pad laid out as SDL's controller buttons and axes; answers its index in `sticks`.
  size_t attach() {
    // Six axes and fifteen buttons in SDL's controller order, so SDL_GameControllerButton and
    // SDL_GameControllerAxis values serve directly as virtual button and axis numbers in button()
    // and axis().
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    sticks.push_back(SDL_JoystickOpen(index));
    pump();
    return sticks.size() - 1;
  }
  void detach(size_t k) {
    const int instance = SDL_JoystickInstanceID(sticks[k]);
    SDL_JoystickClose(sticks[k]);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
    }
    // Erasing shifts later sticks down, so an index above k names a different stick after this
    // call.
    sticks.erase(sticks.begin() + static_cast<long>(k));
    pump();
  }
  void button(size_t k, SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(sticks[k], b, down ? 1 : 0);
    pump();
  }
  void axis(size_t k, SDL_GameControllerAxis a, int16_t v) {
    SDL_JoystickSetVirtualAxis(sticks[k], a, v);
    pump();
  }
  // The pad ID is SDL's joystick instance ID, the same value an SDL controller event carries in
  // `which`.
  input::PadId id(size_t k) const { return {static_cast<uint32_t>(SDL_JoystickInstanceID(sticks[k]))}; }
  // What the window loop does with SDL's queue.
  void pump() const {
    // Virtual stick changes become events only after this update and pump; anything that is not a
    // controller event is polled and dropped.
    SDL_JoystickUpdate();
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) {
      if (is_controller_event(e.type)) queue->push(e);
    }
  }
  std::vector<input::PadEvent> drain() const {
    std::vector<input::PadEvent> out;
    while (auto e = pads->next_event()) out.push_back(*e);
    return out;
  }
};

TEST(SdlPads, BuiltInMappingLinesParse) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  // Each mapping line must end in a line feed; its GUID is the text before the first comma, and
  // SDL's stored mapping for that GUID must contain the expected name and face buttons. Exactly
  // two lines are expected.
  std::string_view text = BUILTIN_PAD_MAPPINGS;
  int lines = 0;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    ASSERT_NE(lf, std::string_view::npos) << "every line ends in a line feed";
    const std::string line(text.substr(0, lf));
    text.remove_prefix(lf + 1);
    ++lines;
    EXPECT_GE(SDL_GameControllerAddMapping(line.c_str()), 0) << line << ": " << SDL_GetError();
    const SDL_JoystickGUID guid = SDL_JoystickGetGUIDFromString(line.substr(0, line.find(',')).c_str());
    char* mapped = SDL_GameControllerMappingForGUID(guid);
    ASSERT_NE(mapped, nullptr) << line;
    EXPECT_NE(std::string_view(mapped).find("Retrolink SNES Controller,a:b2,b:b1"), std::string_view::npos) << mapped;
    SDL_free(mapped);
  }
  EXPECT_EQ(lines, 2);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST(SdlPads, ConnectPressStickAndDisconnect) {
  PadRig rig;
  ASSERT_TRUE(rig.pads);
  EXPECT_TRUE(rig.pads->pads().empty());
  const size_t k = rig.attach();
  const input::PadId id = rig.id(k);

  rig.button(k, SDL_CONTROLLER_BUTTON_B, true);
  // The press sits in the queue undelivered until drain().
  EXPECT_FALSE(rig.pads->held(id, PadButton::East)) << "held state waits until the events are read";
  auto events = rig.drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, PadEventKind::Connected);
  // The first drain delivers the connection and then the press; SDL's B reaches the layer as East.
  EXPECT_EQ(events[1], (input::PadEvent{id, PadEventKind::ButtonPressed, PadButton::East}));
  EXPECT_TRUE(rig.pads->held(id, PadButton::East));
  ASSERT_EQ(rig.pads->pads().size(), 1u);
  EXPECT_FALSE(rig.pads->name(id).empty());

  // Stick: SDL's up is negative; the pad layer's is positive.
  rig.axis(k, SDL_CONTROLLER_AXIS_LEFTY, -32768);
  rig.axis(k, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  rig.axis(k, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  rig.drain();
  EXPECT_GT(rig.pads->left_stick_y(id), 0.9f);
  EXPECT_GT(rig.pads->left_stick_x(id), 0.9f);
  EXPECT_TRUE(rig.pads->held(id, PadButton::LeftTrigger2));
  // Under the default bindings East gives A and the stick gives up and right; the held left
  // trigger adds no bit.
  EXPECT_EQ(input::pad_bits(*rig.pads, id, config::GamepadBindings::defaults()),
            input::PAD_A | input::PAD_UP | input::PAD_RIGHT);

  // The options chord: both shoulder buttons and Y.
  for (auto b : {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_Y}) {
    rig.button(k, b, true);
  }
  rig.drain();
  // SDL's shoulder buttons arrive as LeftTrigger and RightTrigger, and Y as North.
  for (auto b : {PadButton::LeftTrigger, PadButton::RightTrigger, PadButton::North}) EXPECT_TRUE(rig.pads->held(id, b));

  rig.detach(k);
  events = rig.drain();
  ASSERT_FALSE(events.empty());
  // Detaching ends with a Disconnected event and clears the pad's held buttons.
  EXPECT_EQ(events.back(), (input::PadEvent{id, PadEventKind::Disconnected}));
  EXPECT_FALSE(rig.pads->connected(id));
  EXPECT_FALSE(rig.pads->held(id, PadButton::East));
}

// Every way of the left stick, pushed all the way, just past half way and just short of it,
// reaches the pad byte as that direction or not at all; the right stick is reported and never
// presses. SDL counts a stick pushed up or left as negative, and the pad layer turns Y round
// (up positive). Through SDL's own virtual pad, so the signs are SDL's.
TEST(SdlPads, EveryStickDirectionThroughTheLayer) {
  PadRig rig;
  ASSERT_TRUE(rig.pads);
  const size_t k = rig.attach();
  const input::PadId id = rig.id(k);
  rig.drain();
  struct Case {
    SDL_GameControllerAxis axis;
    int16_t raw;         // as SDL reports it
    input::PadAxis seen;  // the event's axis
    float value;          // the event's value, up positive
    uint8_t bits;
  };
  // The thresholds on either side of half travel: about 0.50002 and 0.49998. The expected -1.0 for
  // -32768 means the layer stops at -1 rather than giving a value beyond it.
  constexpr float PAST = 16384.0f / 32767.0f, SHORT = 16383.0f / 32767.0f;
  const Case cases[] = {
      {SDL_CONTROLLER_AXIS_LEFTX, 32767, input::PadAxis::LeftStickX, 1.0f, input::PAD_RIGHT},
      {SDL_CONTROLLER_AXIS_LEFTX, 16384, input::PadAxis::LeftStickX, PAST, input::PAD_RIGHT},
      {SDL_CONTROLLER_AXIS_LEFTX, 16383, input::PadAxis::LeftStickX, SHORT, 0},
      {SDL_CONTROLLER_AXIS_LEFTX, -32768, input::PadAxis::LeftStickX, -1.0f, input::PAD_LEFT},
      {SDL_CONTROLLER_AXIS_LEFTX, -16384, input::PadAxis::LeftStickX, -PAST, input::PAD_LEFT},
      {SDL_CONTROLLER_AXIS_LEFTX, -16383, input::PadAxis::LeftStickX, -SHORT, 0},
      {SDL_CONTROLLER_AXIS_LEFTY, -32768, input::PadAxis::LeftStickY, 1.0f, input::PAD_UP},
      {SDL_CONTROLLER_AXIS_LEFTY, -16384, input::PadAxis::LeftStickY, PAST, input::PAD_UP},
      {SDL_CONTROLLER_AXIS_LEFTY, -16383, input::PadAxis::LeftStickY, SHORT, 0},
      {SDL_CONTROLLER_AXIS_LEFTY, 32767, input::PadAxis::LeftStickY, -1.0f, input::PAD_DOWN},
      {SDL_CONTROLLER_AXIS_LEFTY, 16384, input::PadAxis::LeftStickY, -PAST, input::PAD_DOWN},
      {SDL_CONTROLLER_AXIS_LEFTY, 16383, input::PadAxis::LeftStickY, -SHORT, 0},
      {SDL_CONTROLLER_AXIS_RIGHTX, -32768, input::PadAxis::RightStickX, -1.0f, 0},
      {SDL_CONTROLLER_AXIS_RIGHTX, 32767, input::PadAxis::RightStickX, 1.0f, 0},
      {SDL_CONTROLLER_AXIS_RIGHTY, -32768, input::PadAxis::RightStickY, 1.0f, 0},
      {SDL_CONTROLLER_AXIS_RIGHTY, 32767, input::PadAxis::RightStickY, -1.0f, 0},
  };
  const auto bindings = config::GamepadBindings::defaults();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << SDL_GameControllerGetStringForAxis(c.axis) << " " << c.raw);
    rig.axis(k, c.axis, c.raw);
    const std::vector<input::PadEvent> events = rig.drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, PadEventKind::AxisChanged);
    EXPECT_EQ(events[0].axis, c.seen);
    EXPECT_FLOAT_EQ(events[0].value, c.value);
    EXPECT_EQ(input::pad_bits(*rig.pads, id, bindings), c.bits);
    // Recentring after each case means the next move is a change and yields exactly one event; the
    // recentring event is drained unchecked.
    rig.axis(k, c.axis, 0);
    rig.drain();
    EXPECT_EQ(input::pad_bits(*rig.pads, id, bindings), 0);
  }
}

// Each analog trigger is held once SDL reports it past half its travel (above 16,384 of
// 32,767) and let go at or below that, with one press and one release event, and nothing
// while it moves on the same side. Exact values, as SDL's event carries them.
TEST(SdlPads, EveryTriggerPressesPastHalfWay) {
  // Events go straight into the queue here, so the layer sees each exact value without a virtual
  // stick in between.
  PadRig rig;
  ASSERT_TRUE(rig.pads);
  const size_t k = rig.attach();
  const input::PadId id = rig.id(k);
  rig.drain();
  struct Step {
    int16_t value;
    std::optional<PadEventKind> event;  // none: no event
    bool held;
  };
  // 16384 stays released and 16385 presses; 32767 sends nothing since the trigger is already held,
  // and falling back to 16384 releases it.
  const Step steps[] = {{16384, std::nullopt, false}, {16385, PadEventKind::ButtonPressed, true},
                        {32767, std::nullopt, true},  {16384, PadEventKind::ButtonReleased, false},
                        {0, std::nullopt, false},     {32767, PadEventKind::ButtonPressed, true},
                        {0, PadEventKind::ButtonReleased, false}};
  for (const auto& [axis, button] : {std::pair{SDL_CONTROLLER_AXIS_TRIGGERLEFT, PadButton::LeftTrigger2},
                                     std::pair{SDL_CONTROLLER_AXIS_TRIGGERRIGHT, PadButton::RightTrigger2}}) {
    for (const Step& s : steps) {
      SCOPED_TRACE(::testing::Message() << SDL_GameControllerGetStringForAxis(axis) << " at " << s.value);
      SDL_Event e{};
      e.type = SDL_CONTROLLERAXISMOTION;
      e.caxis.which = static_cast<SDL_JoystickID>(id.value);
      e.caxis.axis = static_cast<uint8_t>(axis);
      e.caxis.value = s.value;
      rig.queue->push(e);
      const std::vector<input::PadEvent> events = rig.drain();
      if (s.event) {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], (input::PadEvent{id, *s.event, button}));
      } else {
        EXPECT_TRUE(events.empty());
      }
      EXPECT_EQ(rig.pads->held(id, button), s.held);
      // Moving one trigger never holds the other.
      EXPECT_FALSE(rig.pads->held(id, button == PadButton::LeftTrigger2 ? PadButton::RightTrigger2
                                                                        : PadButton::LeftTrigger2));
    }
  }
}

TEST(SdlPads, TwoPadsDrivePlayersThroughCurrentInputs) {
  PadRig rig;
  ASSERT_TRUE(rig.pads);
  const size_t a = rig.attach();
  const size_t b = rig.attach();
  input::InputState in;
  SdlGamepads* pads = rig.pads.get();
  // InputState takes ownership of the pads; the raw pointer lets the test still query held state.
  in.pads = std::move(rig.pads);
  input::MoviePlayback movie;
  config::NativeConfig cfg;

  rig.button(b, SDL_CONTROLLER_BUTTON_B, true);  // East: A
  // Pad b's press lands in the first byte of the pair and pad a's Start in the second.
  EXPECT_EQ(input::current_inputs(in, movie, cfg, true), std::make_pair(input::PAD_A, uint8_t{0}));
  rig.button(a, SDL_CONTROLLER_BUTTON_START, true);
  EXPECT_EQ(input::current_inputs(in, movie, cfg, true), std::make_pair(input::PAD_A, input::PAD_START));

  // Nothing is read while no frame runs: a release waits, and the pad still looks held.
  rig.button(b, SDL_CONTROLLER_BUTTON_B, false);
  EXPECT_TRUE(pads->held(rig.id(b), PadButton::East));
  // Once current_inputs reads the queued release, player one's byte drops to 0.
  EXPECT_EQ(input::current_inputs(in, movie, cfg, true).first, 0);

  rig.detach(a);
  // With pad a detached both bytes are zero and player two has no pad.
  EXPECT_EQ(input::current_inputs(in, movie, cfg, true), std::make_pair(uint8_t{0}, uint8_t{0}));
  EXPECT_FALSE(in.p2_pad);
  // Ownership goes back to the rig so its destructor drops the pads before closing the sticks; the
  // cast holds because the pointer came from an SdlGamepads.
  rig.pads = std::unique_ptr<SdlGamepads>(static_cast<SdlGamepads*>(in.pads.release()));
}

TEST(SdlPads, QueueStaysBoundedWhileNobodyReads) {
  PadQueue q;
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = 7;
  for (int v = 0; v < 10000; ++v) {
    e.caxis.value = static_cast<int16_t>(v);
    q.push(e);
  }
  // Ten thousand motions of one axis on one stick leave a single entry holding the newest value.
  ASSERT_EQ(q.size(), 1u) << "motion of one axis collapses";
  EXPECT_EQ(q.pop()->caxis.value, 9999);
  e.type = SDL_CONTROLLERBUTTONDOWN;
  for (int i = 0; i < 10000; ++i) q.push(e);
  // The pop above left the queue empty, so these button events fill it from zero and stop at CAP.
  EXPECT_EQ(q.size(), PadQueue::CAP);
}

}  // namespace
}  // namespace qn_native::platform
