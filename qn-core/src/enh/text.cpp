#include "qn_core/enh/text.hpp"

#include <array>
#include <cstdint>

#include "qn_core/enh/hooks.hpp"
#include "qn_core/machine/game.hpp"

namespace qn_core::enh::text {

namespace {

// One timing byte of the dialogue code in bank 3: the game's value at c = 5 scales down to
// `fast` at c = 0.
struct SpeedByte {
  size_t offset;
  uint8_t expected;
  uint8_t fast;
  uint8_t span;
};
constexpr std::array<SpeedByte, 4> SPEED_BYTES = {{
    {0xF615, 0x2A, 10, 32},
    {0xF657, 0x0B, 2, 9},
    {0xF65D, 0x2D, 8, 37},
    {0xF74E, 0x05, 0, 5},  // frames between letters
}};

// The spell menu's row for the shield spell (bank 0, $9C2A), in the dialog glyph codes,
// padded with the blank $CF.
constexpr size_t SPELL_NAME = 0x1C2A;
constexpr std::array<uint8_t, 7> SHIELD_NAME = {0xEC, 0xE1, 0xE2, 0xDE, 0xE5, 0xDD, 0xCF};
constexpr std::array<uint8_t, 7> PROTECT_NAME = {0xE9, 0xEB, 0xE8, 0xED, 0xDE, 0xDC, 0xED};

}  // namespace

void register_hooks(game::Game& g, const TextHudOpts& o) {
  if (o.dialogue_speed != 0) {
    const unsigned c = o.dialogue_speed <= 5 ? 5u - o.dialogue_speed : 0u;
    // Each byte on its own: one the image does not hold as expected does not stop the rest.
    for (const SpeedByte& b : SPEED_BYTES) {
      if (!prg_matches(g, b.offset, {&b.expected, 1})) continue;
      const uint8_t v = static_cast<uint8_t>(b.fast + b.span * c / 5);
      patch_prg(g, b.offset, {&v, 1});
    }
  }
  if (o.protect_spell_name && prg_matches(g, SPELL_NAME, SHIELD_NAME)) patch_prg(g, SPELL_NAME, PROTECT_NAME);
}

}  // namespace qn_core::enh::text
