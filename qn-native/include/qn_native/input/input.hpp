#pragma once
// Both players' pad bytes for each frame (bit 0 A, 1 B, 2 Select, 3 Start, 4 Up, 5 Down,
// 6 Left, 7 Right): from a demo movie while one plays, else from the held keys, the game
// pads, the platform's extended controllers and the cells an outside input source sets.
// Also which pad drives which player, and Left with Right (Up with Down) held together.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qn_native/input/gamepads.hpp"
#include "qn_native/settings/bindings.hpp"

namespace qn_native::config {
struct NativeConfig;
}

namespace qn_native::input {

inline constexpr uint8_t PAD_A = 0x01;
inline constexpr uint8_t PAD_B = 0x02;
inline constexpr uint8_t PAD_SELECT = 0x04;
inline constexpr uint8_t PAD_START = 0x08;
inline constexpr uint8_t PAD_UP = 0x10;
inline constexpr uint8_t PAD_DOWN = 0x20;
inline constexpr uint8_t PAD_LEFT = 0x40;
inline constexpr uint8_t PAD_RIGHT = 0x80;

// The names of the keys now held ("KeyZ", "ArrowUp"); only the keys the window records.
struct KeyboardState {
  std::set<std::string, std::less<>> held;

  void set(std::string_view name, bool pressed);
  void release_all() { held.clear(); }
  // Bits of every held name that `bindings` maps below 8.
  uint8_t pad(const config::KeyBindings& bindings) const;
};

// Bits of the named pad buttons through `bindings`, entries of 8 or more adding nothing.
uint8_t gamepad_bits(const config::GamepadBindings& bindings, std::span<const std::string_view> names);
// The pad's held South, East, West, North, Select, Start and D-pad buttons through
// `bindings`, plus the left stick beyond half way (which cannot be rebound).
uint8_t pad_bits(const Gamepads& pads, PadId pad, const config::GamepadBindings& bindings);

// The platform's extended game controllers, read without a binding table for player 1.
namespace gc_pad {
struct DirectionPad {
  bool up = false;
  bool down = false;
  bool left = false;
  bool right = false;
};
uint8_t dpad_bits(const DirectionPad& dpad);
// This platform has no such framework: always 0.
uint8_t poll();
}  // namespace gc_pad

// Cells an outside input source may set; process-wide. The requests are taken with an
// exchange against 0; the masks are read each live frame.
namespace external_pad {
extern std::atomic<uint16_t> TOUCH_MASK;            // player 1 bits
extern std::array<std::atomic<uint8_t>, 2> HW_MASK;  // player 1, player 2 (co-op only)
extern std::atomic<uint8_t> PAUSE_REQUEST;          // 1 pause, 2 resume
extern std::atomic<uint16_t> SAVE_REQUEST;          // slot + 1
extern std::atomic<uint16_t> LOAD_REQUEST;          // slot + 1
// What suspend does: both hardware masks and the touch mask to 0.
void clear_masks();
}  // namespace external_pad

// Player 1's track of a demo movie; player 2 may follow it `p2_follow` frames behind.
struct MoviePlayback {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  std::optional<uint64_t> p2_follow;

  bool playing() const { return pos < bytes.size(); }
};

// The keyboard and pad half of the window handler's state.
struct InputState {
  KeyboardState keys;
  std::unique_ptr<Gamepads> pads;  // none when the facility did not start
  std::optional<PadId> p1_pad;
  std::optional<PadId> p2_pad;
  std::optional<uint64_t> p2_pad_index;  // pins player 2 to this position of pad_order
  std::vector<PadId> pad_order;          // first active first, no duplicates
  std::vector<PadId> pads_heard;         // pads whose first input was logged
  std::array<uint8_t, 2> last_raw{};
  std::array<uint8_t, 2> held_h{};
  std::array<uint8_t, 2> held_v{};
};

// Reads every waiting pad event and updates the pad order and the players' pads.
void poll_gamepads(InputState& input, bool coop);

// Player 1's and player 2's bytes for the next frame.
std::pair<uint8_t, uint8_t> current_inputs(InputState& input, MoviePlayback& movie, const config::NativeConfig& config,
                                           bool coop);

// One player's Left/Right and Up/Down resolution: the direction pressed last wins, both
// pressed in the same frame give neither. Updates `last_raw`, `held_h` and `held_v`.
uint8_t resolve_opposites(uint8_t raw, uint8_t& last_raw, uint8_t& held_h, uint8_t& held_v);

}  // namespace qn_native::input
