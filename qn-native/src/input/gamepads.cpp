/*
 * Turns pad button and stick axis values into display names by using the enum value as an array
 * index. Also formats a pad event as short text, such as ButtonPressed(Start) or
 * AxisChanged(LeftStickX, -0.50), for diagnostic lines.
 */
#include "qn_native/input/gamepads.hpp"

#include <array>
#include <cstdio>

namespace qn_native::input {
namespace {

constexpr std::array<std::string_view, PAD_BUTTON_COUNT> BUTTON_NAMES = {
    "South",        "East",          "North",  "West",  "C",    "Z",         "LeftTrigger",
    "LeftTrigger2", "RightTrigger",  "RightTrigger2", "Select", "Start", "Mode", "LeftThumb",
    "RightThumb",   "DPadUp",        "DPadDown",      "DPadLeft", "DPadRight",
};
// Only the final entry is checked. Because the array size is PAD_BUTTON_COUNT, listing too few
// names would leave an empty last entry and fail here, but the order of the other entries rests on
// this list alone.
static_assert(BUTTON_NAMES.back() == "DPadRight", "one name per PadButton, in order");

constexpr std::array<std::string_view, 4> AXIS_NAMES = {"LeftStickX", "LeftStickY", "RightStickX", "RightStickY"};

}  // namespace

std::string_view pad_button_name(PadButton button) { return BUTTON_NAMES[static_cast<size_t>(button)]; }

std::string describe_kind(const PadEvent& event) {
  switch (event.kind) {
    case PadEventKind::Connected: return "Connected";
    case PadEventKind::Disconnected: return "Disconnected";
    case PadEventKind::Dropped: return "Dropped";
    case PadEventKind::ButtonPressed: return "ButtonPressed(" + std::string(pad_button_name(event.button)) + ")";
    case PadEventKind::ButtonReleased: return "ButtonReleased(" + std::string(pad_button_name(event.button)) + ")";
    case PadEventKind::AxisChanged: {
      char value[32];
      // Two decimals, so a value of 0.756 prints as 0.76.
      std::snprintf(value, sizeof value, "%.2f", static_cast<double>(event.value));
      return "AxisChanged(" + std::string(AXIS_NAMES[static_cast<size_t>(event.axis)]) + ", " + value + ")";
    }
  }
  return "Unknown";
}

}  // namespace qn_native::input
