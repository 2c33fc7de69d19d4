/*
 * Builds the pad byte of each of two players for one frame, from a playing movie or from live
 * input. Live input ORs keyboard bindings, bound gamepad buttons, the left stick and the
 * external_pad masks. Before that, poll_gamepads drains the gamepad event queue and decides which
 * pad serves each player. Unless opposing directions are allowed, resolve_opposites keeps at most
 * one direction per axis, using per-player state from the frame before.
 */
#include "qn_native/input/input.hpp"

#include <algorithm>
#include <map>

#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_native/settings/config.hpp"

namespace qn_native::input {

namespace external_pad {
// Loaded by current_inputs every frame; only the low 8 bits of TOUCH_MASK reach player 1, and
// HW_MASK[1] counts only in co-op.
std::atomic<uint16_t> TOUCH_MASK{0};
std::array<std::atomic<uint8_t>, 2> HW_MASK{};
std::atomic<uint8_t> PAUSE_REQUEST{0};
std::atomic<uint16_t> SAVE_REQUEST{0};
std::atomic<uint16_t> LOAD_REQUEST{0};

// The pause, save and load request counters are left as they are.
void clear_masks() {
  TOUCH_MASK.store(0);
  HW_MASK[0].store(0);
  HW_MASK[1].store(0);
}
}  // namespace external_pad

namespace {

// The only pad buttons a binding can name; any other is never looked at.
constexpr std::array<PadButton, 10> BOUND_BUTTONS = {
    PadButton::South, PadButton::East,   PadButton::West,     PadButton::North,    PadButton::Select,
    PadButton::Start, PadButton::DPadUp, PadButton::DPadDown, PadButton::DPadLeft, PadButton::DPadRight,
};

// A binding's value is a bit index, so 3 gives 1 << 3 = 0x08; an unbound name or an index of 8 or
// more adds nothing.
uint8_t bits_of(const config::BindingMap& map, std::string_view name) {
  auto it = map.find(std::string(name));
  if (it == map.end() || it->second >= 8) return 0;
  return static_cast<uint8_t>(1u << it->second);
}

bool contains(const std::vector<PadId>& list, PadId id) { return std::find(list.begin(), list.end(), id) != list.end(); }

void erase(std::vector<PadId>& list, PadId id) { std::erase(list, id); }

// One axis pair of the opposite-direction rule.
uint8_t resolve_axis(uint8_t raw, uint8_t last_raw, uint8_t first, uint8_t second, uint8_t& held) {
  const uint8_t both = first | second;
  const uint8_t now = raw & both;
  const uint8_t before = last_raw & both;
  if (now != both) {
    held = now;
  } else if (before == first) {
    held = second;
  } else if (before == second) {
    held = first;
  } else if (before == 0) {
    held = 0;
  }
  // Both held before as well: repeat what was last sent.
  return held;
}

// A p2_pad_index inside pad_order takes precedence over p2_pad; an index past the end falls back
// to p2_pad.
std::optional<PadId> player2_pad(const InputState& input) {
  if (input.p2_pad_index && *input.p2_pad_index < input.pad_order.size()) {
    return input.pad_order[*input.p2_pad_index];
  }
  return input.p2_pad;
}

}  // namespace

void KeyboardState::set(std::string_view name, bool pressed) {
  if (pressed) {
    held.emplace(name);
  } else if (auto it = held.find(name); it != held.end()) {
    held.erase(it);
  }
}

uint8_t KeyboardState::pad(const config::KeyBindings& bindings) const {
  uint8_t bits = 0;
  for (const auto& name : held) bits |= bits_of(bindings.map, name);
  return bits;
}

uint8_t gamepad_bits(const config::GamepadBindings& bindings, std::span<const std::string_view> names) {
  uint8_t bits = 0;
  for (auto name : names) bits |= bits_of(bindings.map, name);
  return bits;
}

// A stick past half deflection adds a direction: x = 0.6 adds right, y = -0.7 adds down. These
// bits are ORed with the d-pad bindings, so opposite directions can be set at once until
// resolve_opposites settles them.
uint8_t pad_bits(const Gamepads& pads, PadId pad, const config::GamepadBindings& bindings) {
  std::array<std::string_view, BOUND_BUTTONS.size()> names;
  size_t n = 0;
  for (auto button : BOUND_BUTTONS) {
    if (pads.held(pad, button)) names[n++] = pad_button_name(button);
  }
  uint8_t bits = gamepad_bits(bindings, std::span(names.data(), n));
  const float x = pads.left_stick_x(pad);
  const float y = pads.left_stick_y(pad);
  if (x > 0.5f) bits |= PAD_RIGHT;
  if (x < -0.5f) bits |= PAD_LEFT;
  if (y < -0.5f) bits |= PAD_DOWN;
  if (y > 0.5f) bits |= PAD_UP;
  return bits;
}

namespace gc_pad {
uint8_t dpad_bits(const DirectionPad& dpad) {
  return static_cast<uint8_t>((dpad.up ? PAD_UP : 0) | (dpad.down ? PAD_DOWN : 0) | (dpad.left ? PAD_LEFT : 0) |
                              (dpad.right ? PAD_RIGHT : 0));
}
uint8_t poll() { return 0; }
}  // namespace gc_pad

uint8_t resolve_opposites(uint8_t raw, uint8_t& last_raw, uint8_t& held_h, uint8_t& held_v) {
  const uint8_t h = resolve_axis(raw, last_raw, PAD_LEFT, PAD_RIGHT, held_h);
  const uint8_t v = resolve_axis(raw, last_raw, PAD_UP, PAD_DOWN, held_v);
  last_raw = raw;
  return static_cast<uint8_t>((raw & 0x0F) | h | v);
}

void poll_gamepads(InputState& input, bool coop) {
  if (!input.pads) return;
  Gamepads& pads = *input.pads;

  enum class NoteKind { Connected, Pressed, Disconnected };
  struct Note {
    NoteKind kind;
    PadId id;
  };
  std::vector<Note> notes;
  std::map<PadId, std::string> names;  // of the pads that connected in this pass

  while (auto event = pads.next_event()) {
    const PadId id = event->id;
    const bool is_input = event->kind != PadEventKind::Connected && event->kind != PadEventKind::Disconnected &&
                          event->kind != PadEventKind::Dropped;
    // A pad's first input is logged once; a disconnect removes the pad from pads_heard, so its
    // input is logged again after it reconnects.
    if (is_input && !contains(input.pads_heard, id)) {
      input.pads_heard.push_back(id);
      diag::breadcrumb("gamepad: first input from " + app::shown(pads.name(id)) + " (" + describe_kind(*event) + ")");
    }
    switch (event->kind) {
      case PadEventKind::ButtonPressed: notes.push_back({NoteKind::Pressed, id}); break;
      case PadEventKind::Connected:
        names[id] = pads.name(id);
        notes.push_back({NoteKind::Connected, id});
        break;
      case PadEventKind::Disconnected:
        diag::breadcrumb("gamepad: " + std::to_string(id.value) + " disconnected");
        erase(input.pads_heard, id);
        notes.push_back({NoteKind::Disconnected, id});
        break;
      default: break;
    }
  }

  // A pad enters pad_order once, on connecting or on its first press, but it is logged with name
  // and index only when its Connected event came in this pass.
  auto append = [&](PadId id) {
    if (contains(input.pad_order, id)) return;
    input.pad_order.push_back(id);
    if (auto it = names.find(id); it != names.end()) {
      diag::breadcrumb("gamepad connected: " + app::shown(it->second) + " (index " +
                       std::to_string(input.pad_order.size() - 1) + ")");
    }
  };

  for (const auto& note : notes) {
    switch (note.kind) {
      case NoteKind::Connected: append(note.id); break;
      case NoteKind::Pressed: {
        append(note.id);
        const bool p1_free = !input.p1_pad || *input.p1_pad == note.id;
        // In single player, any press takes player 1. In co-op without a usable p2_pad_index, a
        // press takes player 1 when free (unset or already this pad) and otherwise becomes p2_pad.
        // With a valid index, only a press from another pad takes player 1, and only when free.
        if (!coop) {
          input.p1_pad = note.id;
        } else if (!input.p2_pad_index || *input.p2_pad_index >= input.pad_order.size()) {
          if (p1_free) {
            input.p1_pad = note.id;
          } else {
            input.p2_pad = note.id;
          }
        } else if (input.pad_order[*input.p2_pad_index] != note.id && p1_free) {
          input.p1_pad = note.id;
        }
        break;
      }
      case NoteKind::Disconnected:
        // Erasing shifts later pads down one place, so a p2_pad_index then names whichever pad now
        // sits there.
        erase(input.pad_order, note.id);
        if (input.p1_pad == note.id) input.p1_pad.reset();
        if (input.p2_pad == note.id) input.p2_pad.reset();
        break;
    }
  }
}

std::pair<uint8_t, uint8_t> current_inputs(InputState& input, MoviePlayback& movie, const config::NativeConfig& config,
                                           bool coop) {
  if (movie.playing()) {
    const uint8_t p1 = movie.bytes[movie.pos];
    uint8_t p2 = 0;
    // Player 2 replays player 1's track p2_follow frames behind, without select and start. With
    // p2_follow = 30 at pos 45 it reads byte 15, and before pos reaches 30 it gets 0.
    if (coop && movie.p2_follow && movie.pos >= *movie.p2_follow) {
      p2 = movie.bytes[movie.pos - *movie.p2_follow] & static_cast<uint8_t>(~(PAD_SELECT | PAD_START));
    }
    ++movie.pos;
    // Movie bytes bypass keys, pads, the external masks and the opposite-direction rule.
    return {p1, p2};
  }

  const uint8_t keys1 = input.keys.pad(config.keys);
  const uint8_t keys2 = coop ? input.keys.pad(config.keys_p2) : 0;

  uint8_t pad1 = 0;
  uint8_t pad2 = 0;
  if (input.pads) {
    // Gamepads are polled only on this live path, so pad assignment does not change during movie
    // playback.
    poll_gamepads(input, coop);
    const Gamepads& pads = *input.pads;
    if (input.p1_pad && pads.connected(*input.p1_pad)) pad1 = pad_bits(pads, *input.p1_pad, config.gamepad);
    const auto p2 = player2_pad(input);
    if (coop && p2 && pads.connected(*p2)) pad2 = pad_bits(pads, *p2, config.gamepad_p2);
  }

  using namespace external_pad;
  const uint8_t raw1 = static_cast<uint8_t>(pad1 | keys1 | gc_pad::poll() | (TOUCH_MASK.load() & 0xFF) |
                                            HW_MASK[0].load());
  const uint8_t raw2 = static_cast<uint8_t>(pad2 | keys2 | (coop ? HW_MASK[1].load() : 0));

  if (config.allow_opposing_directions) return {raw1, raw2};
  // Each player keeps its own last_raw and held state, and both are updated every frame, even
  // outside co-op.
  return {resolve_opposites(raw1, input.last_raw[0], input.held_h[0], input.held_v[0]),
          resolve_opposites(raw2, input.last_raw[1], input.held_h[1], input.held_v[1])};
}

}  // namespace qn_native::input
