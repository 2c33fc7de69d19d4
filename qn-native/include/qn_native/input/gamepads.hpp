#pragma once
// The game-controller facility as the input layer sees it. Pad events wait in the
// facility's own queue; reading one with `next_event` is what moves the pads' held state
// on, so while no frame reads the queue (paused, menu open) a pad looks frozen.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn_native::input {

// The facility's identifier of a connected pad; a pad that reconnects gets a new one.
struct PadId {
  uint32_t value = 0;
  friend bool operator==(const PadId&, const PadId&) = default;
  friend auto operator<=>(const PadId&, const PadId&) = default;
};

// Buttons by position: South/East/West/North are the face buttons (A/B/X/Y on an Xbox-style
// pad), LeftTrigger/RightTrigger the shoulder buttons, the "2" triggers the analog ones.
enum class PadButton : uint8_t {
  South, East, North, West, C, Z,
  LeftTrigger, LeftTrigger2, RightTrigger, RightTrigger2,
  Select, Start, Mode, LeftThumb, RightThumb,
  DPadUp, DPadDown, DPadLeft, DPadRight,
};
inline constexpr size_t PAD_BUTTON_COUNT = static_cast<size_t>(PadButton::DPadRight) + 1;

// The binding names: "South", "DPadUp", "LeftTrigger2", ...
std::string_view pad_button_name(PadButton button);

enum class PadEventKind : uint8_t { Connected, Disconnected, Dropped, ButtonPressed, ButtonReleased, AxisChanged };

enum class PadAxis : uint8_t { LeftStickX, LeftStickY, RightStickX, RightStickY };

struct PadEvent {
  PadId id;
  PadEventKind kind = PadEventKind::Connected;
  PadButton button = PadButton::South;  // for the button kinds
  PadAxis axis = PadAxis::LeftStickX;   // for AxisChanged
  float value = 0;                      // the axis value, -1..1
  friend bool operator==(const PadEvent&, const PadEvent&) = default;
};

// The kind in debug form for the log: "Connected", "ButtonPressed(South)",
// "AxisChanged(LeftStickX, 0.50)".
std::string describe_kind(const PadEvent& event);

struct PadInfo {
  PadId id;
  std::string name;   // the mapping's name, else the system's
  std::string power;  // "Wired", "Discharging(55)", "Unknown", ...
};

class Gamepads {
 public:
  virtual ~Gamepads() = default;
  // The oldest waiting event, applied to the held state as it is taken.
  virtual std::optional<PadEvent> next_event() = 0;
  // Connected pads in the facility's order.
  virtual std::vector<PadInfo> pads() const = 0;
  virtual bool connected(PadId id) const = 0;
  // The pad's name while it is connected, else empty.
  virtual std::string name(PadId id) const = 0;
  virtual bool held(PadId id, PadButton button) const = 0;
  // The left stick, -1..1, x to the right and y up.
  virtual float left_stick_x(PadId id) const = 0;
  virtual float left_stick_y(PadId id) const = 0;
};

}  // namespace qn_native::input
