/*
 * Tracks SDL game controllers and turns their SDL events into PadEvent values. SdlGamepads::start
 * merges the built-in mappings with any SDL_GAMECONTROLLERCONFIG from the environment, starts the
 * controller subsystem and opens the pads already present. Later events come through the shared
 * PadQueue, which opens each added controller when it arrives. next_event pops queued events and
 * applies them until one yields a PadEvent, updating each Pad's held buttons and left stick along
 * the way, so the query methods answer from that stored state.
 */
#include "qn_native_platform/sdl_pads.hpp"

#include <algorithm>
#include <cstdlib>

#include "qn_util/text.hpp"

namespace qn_native::platform {

using input::PadButton;
using input::PadEvent;
using input::PadEventKind;
using input::PadId;
using qn_util::Error;
using qn_util::Result;

namespace {

// An analog trigger counts as pressed past half way.
constexpr int TRIGGER_PRESSED = 16384;

// Maps by position: SDL's A, B, X and Y are the south, east, west and north face buttons. Shoulder
// buttons become LeftTrigger and RightTrigger, while apply turns the analog triggers into
// LeftTrigger2 and RightTrigger2.
std::optional<PadButton> button_of(uint8_t sdl) {
  switch (sdl) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::South;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::East;
    case SDL_CONTROLLER_BUTTON_X: return PadButton::West;
    case SDL_CONTROLLER_BUTTON_Y: return PadButton::North;
    case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Select;
    case SDL_CONTROLLER_BUTTON_GUIDE: return PadButton::Mode;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return PadButton::LeftThumb;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return PadButton::RightThumb;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::LeftTrigger;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::RightTrigger;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DPadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DPadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DPadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DPadRight;
    default: return std::nullopt;  // paddles, touchpad, misc: no name to bind
  }
}

// Dividing by 32767 makes the positive end exactly 1; SDL's minimum of -32768 gives about
// -1.00003, which the clamp brings back to -1.
float axis_value(int16_t raw) { return std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f); }

// SDL_JOYSTICK_POWER_MAX is reported as Full, while SDL_JOYSTICK_POWER_FULL is a battery that is
// discharging at a full level.
std::string power_text(SDL_JoystickPowerLevel level) {
  switch (level) {
    case SDL_JOYSTICK_POWER_WIRED: return "Wired";
    case SDL_JOYSTICK_POWER_EMPTY: return "Discharging(Empty)";
    case SDL_JOYSTICK_POWER_LOW: return "Discharging(Low)";
    case SDL_JOYSTICK_POWER_MEDIUM: return "Discharging(Medium)";
    case SDL_JOYSTICK_POWER_FULL: return "Discharging(Full)";
    case SDL_JOYSTICK_POWER_MAX: return "Full";
    default: return "Unknown";
  }
}

// Prefers the mapping's name, then the joystick's system name, then fixed text, so a pad never has
// a null name.
std::string controller_name(SDL_GameController* c) {
  if (const char* mapped = SDL_GameControllerName(c)) return mapped;
  if (const char* system = SDL_JoystickName(SDL_GameControllerGetJoystick(c))) return system;
  return "unnamed pad";
}

}  // namespace

std::string pad_backend_name() {
  SDL_version v;
  SDL_GetVersion(&v);
  return "SDL " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) +
         " game controllers (" + SDL_GetPlatform() + ")";
}

Result<std::unique_ptr<SdlGamepads>, Error> SdlGamepads::start(std::shared_ptr<PadQueue> queue) {
  std::string config(BUILTIN_PAD_MAPPINGS);
  const char* old = std::getenv("SDL_GAMECONTROLLERCONFIG");
  // Appended after the built-in mappings; environment text that is not valid UTF-8 is left out
  // entirely.
  if (old != nullptr && qn_util::text::is_utf8(old)) config += old;
  // Override priority: a plain hint loses to the environment variable of the same name,
  // whose lines are already part of the text.
  SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLERCONFIG, config.c_str(), SDL_HINT_OVERRIDE);
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    const char* text = SDL_GetError();
    return qn_util::err(Error{text && *text ? text : "SDL game controllers did not start"});
  }
  std::unique_ptr<SdlGamepads> pads(new SdlGamepads(std::move(queue)));
  // The pads already there are listed at once; their "added" events are then skipped.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (!SDL_IsGameController(i)) continue;
    if (SDL_GameController* c = SDL_GameControllerOpen(i)) {
      // Pads are keyed by joystick instance id, the id that later button and axis events carry in
      // `which`, not by the device index i.
      pads->pads_.push_back({{static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(i))}, c, controller_name(c)});
    }
  }
  return pads;
}

// Closes the listed pads first, then any controllers the queue opened that apply never took, and
// only then quits the subsystem that start brought up.
SdlGamepads::~SdlGamepads() {
  for (auto& pad : pads_) SDL_GameControllerClose(pad.controller);
  queue_->close_pending();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

SdlGamepads::Pad* SdlGamepads::find(PadId id) {
  auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == id; });
  return it == pads_.end() ? nullptr : &*it;
}

// Reuses the non-const lookup; the cast only shares the code, since find changes nothing.
const SdlGamepads::Pad* SdlGamepads::find(PadId id) const { return const_cast<SdlGamepads*>(this)->find(id); }

std::optional<PadEvent> SdlGamepads::apply(const SDL_Event& e) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED: {
      // The queue opened it on arrival; `which` is its instance id by now.
      const PadId id{static_cast<uint32_t>(e.cdevice.which)};
      // Null when the queue's open of this controller failed; the event is then dropped.
      SDL_GameController* c = queue_->take_opened(e.cdevice.which);
      if (c == nullptr) return std::nullopt;
      if (find(id) != nullptr) {
        SDL_GameControllerClose(c);  // listed at start already; drop the second reference
        return std::nullopt;
      }
      pads_.push_back({id, c, controller_name(c)});
      return PadEvent{id, PadEventKind::Connected};
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      const PadId id{static_cast<uint32_t>(e.cdevice.which)};
      Pad* pad = find(id);
      if (pad == nullptr) return std::nullopt;
      // Closes before erasing, because `pad` points into pads_ and is invalid after the erase.
      SDL_GameControllerClose(pad->controller);
      std::erase_if(pads_, [&](const Pad& p) { return p.id == id; });
      return PadEvent{id, PadEventKind::Disconnected};
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const PadId id{static_cast<uint32_t>(e.cbutton.which)};
      Pad* pad = find(id);
      const auto button = button_of(e.cbutton.button);
      // Events for unknown pads and buttons without a PadButton yield nothing, though next_event
      // still consumes them.
      if (pad == nullptr || !button) return std::nullopt;
      const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
      pad->held[static_cast<size_t>(*button)] = down;
      return PadEvent{id, down ? PadEventKind::ButtonPressed : PadEventKind::ButtonReleased, *button};
    }
    case SDL_CONTROLLERAXISMOTION: {
      const PadId id{static_cast<uint32_t>(e.caxis.which)};
      Pad* pad = find(id);
      if (pad == nullptr) return std::nullopt;
      const float v = axis_value(e.caxis.value);
      switch (e.caxis.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
          pad->left_x = v;
          // PadButton::South only fills the button slot, which an axis event does not use.
          return PadEvent{id, PadEventKind::AxisChanged, PadButton::South, input::PadAxis::LeftStickX, v};
        case SDL_CONTROLLER_AXIS_LEFTY:
          pad->left_y = -v;  // SDL counts down as positive
          return PadEvent{id, PadEventKind::AxisChanged, PadButton::South, input::PadAxis::LeftStickY, -v};
        // Right stick values are passed on but not stored, so only the left stick can be queried
        // later.
        case SDL_CONTROLLER_AXIS_RIGHTX:
          return PadEvent{id, PadEventKind::AxisChanged, PadButton::South, input::PadAxis::RightStickX, v};
        case SDL_CONTROLLER_AXIS_RIGHTY:
          return PadEvent{id, PadEventKind::AxisChanged, PadButton::South, input::PadAxis::RightStickY, -v};
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: {
          const PadButton b = e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? PadButton::LeftTrigger2
                                                                              : PadButton::RightTrigger2;
          // Example: a trigger at 20000 is past 16384 and counts as down; falling back to exactly
          // 16384 releases it, since the test is strictly greater.
          const bool down = e.caxis.value > TRIGGER_PRESSED;
          bool& held = pad->held[static_cast<size_t>(b)];
          // Reports only crossings of the threshold, so the many motion events of one pull give
          // one press and one release.
          if (held == down) return std::nullopt;
          held = down;
          return PadEvent{id, down ? PadEventKind::ButtonPressed : PadEventKind::ButtonReleased, b};
        }
        default: return std::nullopt;
      }
    }
    default: return std::nullopt;
  }
}

// Skips events that yield nothing, so a single call may drain several queued events; it returns
// nullopt only once the queue is empty.
std::optional<PadEvent> SdlGamepads::next_event() {
  while (auto e = queue_->pop()) {
    if (auto event = apply(*e)) return event;
  }
  return std::nullopt;
}

// The power level is read from SDL on each call rather than stored.
std::vector<input::PadInfo> SdlGamepads::pads() const {
  std::vector<input::PadInfo> out;
  for (const auto& pad : pads_) {
    out.push_back({pad.id, pad.name,
                   power_text(SDL_JoystickCurrentPowerLevel(SDL_GameControllerGetJoystick(pad.controller)))});
  }
  return out;
}

bool SdlGamepads::connected(PadId id) const { return find(id) != nullptr; }

// This and the following queries answer an unknown pad with an empty name, false or 0 rather than
// failing.
std::string SdlGamepads::name(PadId id) const {
  const Pad* pad = find(id);
  return pad ? pad->name : std::string();
}

bool SdlGamepads::held(PadId id, PadButton button) const {
  const Pad* pad = find(id);
  return pad && pad->held[static_cast<size_t>(button)];
}

float SdlGamepads::left_stick_x(PadId id) const {
  const Pad* pad = find(id);
  return pad ? pad->left_x : 0.0f;
}

float SdlGamepads::left_stick_y(PadId id) const {
  const Pad* pad = find(id);
  return pad ? pad->left_y : 0.0f;
}

}  // namespace qn_native::platform
