#pragma once
// Game pads over SDL's game controllers. SDL maps each known pad onto one layout (A, B, X,
// Y, shoulders, triggers, sticks), which becomes the bindings' names: A/B/X/Y are South,
// East, West and North, the shoulders LeftTrigger/RightTrigger, the analog triggers the
// "2" triggers, Back is Select and Guide is Mode; C and Z match nothing. The window loop
// hands controller events to a `PadQueue`; the held state moves only as the input layer
// takes them from there, so a paused game sees its pads frozen.

#include <SDL.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_native/input/gamepads.hpp"
#include "qn_native_platform/sdl_window.hpp"
#include "qn_util/result.hpp"

namespace qn_native::platform {

// Two lines for a USB SNES-style pad, put ahead of SDL_GAMECONTROLLERCONFIG's own; they
// keep the platform field they were written with.
inline constexpr std::string_view BUILTIN_PAD_MAPPINGS =
    "03000000790000001100000006010000,Retrolink SNES Controller,a:b2,b:b1,back:b8,leftx:a3,lefty:a4,"
    "leftshoulder:b4,rightshoulder:b5,start:b9,x:b3,y:b0,platform:Mac OS X,\n"
    "03000000790000001100000000000000,Retrolink SNES Controller,a:b2,b:b1,back:b8,leftx:a3,lefty:a4,"
    "leftshoulder:b4,rightshoulder:b5,start:b9,x:b3,y:b0,platform:Mac OS X,\n";

// "SDL game controllers ({joystick drivers})", for the start-up notice.
std::string pad_backend_name();

class SdlGamepads final : public input::Gamepads {
 public:
  // Prepends the built-in mappings to the controller configuration (as a hint: setenv
  // would race the audio thread's getenv) and starts SDL's game-controller subsystem.
  static qn_util::Result<std::unique_ptr<SdlGamepads>, qn_util::Error> start(std::shared_ptr<PadQueue> queue);
  ~SdlGamepads() override;
  SdlGamepads(const SdlGamepads&) = delete;
  SdlGamepads& operator=(const SdlGamepads&) = delete;

  std::optional<input::PadEvent> next_event() override;
  std::vector<input::PadInfo> pads() const override;
  bool connected(input::PadId id) const override;
  std::string name(input::PadId id) const override;
  bool held(input::PadId id, input::PadButton button) const override;
  float left_stick_x(input::PadId id) const override;
  float left_stick_y(input::PadId id) const override;

 private:
  struct Pad {
    input::PadId id;
    SDL_GameController* controller = nullptr;
    std::string name;
    std::array<bool, input::PAD_BUTTON_COUNT> held{};
    float left_x = 0;
    float left_y = 0;  // up positive
  };

  explicit SdlGamepads(std::shared_ptr<PadQueue> queue) : queue_(std::move(queue)) {}
  Pad* find(input::PadId id);
  const Pad* find(input::PadId id) const;
  std::optional<input::PadEvent> apply(const SDL_Event& e);

  std::shared_ptr<PadQueue> queue_;
  std::vector<Pad> pads_;  // in the order they connected
};

}  // namespace qn_native::platform
