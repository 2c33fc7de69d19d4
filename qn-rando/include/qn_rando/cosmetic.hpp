#pragma once
// The "cosmetic" step: the player's sprite patch, the hero's colours, the sword beam's
// sprite, the enemy sprite palettes and silent music. It changes only looks and sound.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/flags.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando {
struct Ctx;
}
namespace qn_rando::rom {
struct Rom;
}

namespace qn_rando::cosmetic {

// The hero's three sprite colours (outline, skin, tunic) live at these (bank, address)s.
inline constexpr std::array<std::pair<uint8_t, uint16_t>, 25> HERO_PALETTES = {{
    {0, 0xA84A}, {1, 0x809F}, {1, 0x80AF}, {1, 0x80BF}, {1, 0x80CF}, {2, 0x809F}, {2, 0x80AF},
    {2, 0x80BF}, {2, 0x80CF}, {3, 0x809F}, {3, 0x80AF}, {3, 0x80BF}, {3, 0x80CF}, {3, 0x80DF},
    {4, 0x809F}, {4, 0x80AF}, {4, 0x80BF}, {4, 0x80CF}, {5, 0x809F}, {5, 0x80AF}, {5, 0x80BF},
    {5, 0x80CF}, {5, 0xBC09}, {7, 0xC454}, {7, 0xC46C},
}};
inline constexpr uint16_t TUNIC_COLOUR = 0x90DA;         // bank 0
inline constexpr uint16_t SHIELD_TUNIC_COLOUR = 0x8E8E;  // bank 0
inline constexpr uint16_t BEAM_CODE = 0x98EA;            // bank 0, 14 bytes
inline constexpr uint32_t BEAM_TILES = 0x0840;           // CHR, 32 bytes in each 8 KiB page

// The NES colours a random pick may give: all but the blacks and the unusable greys.
std::vector<uint8_t> random_color_pool();

// The four colour slots: 0 outline, 1 skin, 2 tunic, 3 shield tunic.
struct Colors {
  std::array<uint8_t, 4> value{};
  std::array<bool, 4> set{};
};
RandoResult<Colors> resolve_colors(Ctx& ctx);

// Hue rotation by s + 1 steps that keeps the brightness; greys and blacks stay.
uint8_t recolor(uint8_t x, uint64_t s);

std::string_view beam_name(flags::BeamSprite b);
RandoStatus apply_beam(Ctx& ctx);
RandoStatus disable_music(Ctx& ctx);

// What a player sprite patch did.
struct SpriteReport {
  uint32_t records = 0, graphics = 0, palette = 0, kept = 0, ignored = 0;
  std::string summary() const;
  friend bool operator==(const SpriteReport&, const SpriteReport&) = default;
};

// An IPS patch of the vanilla iNES file applied to graphics and the hero's palette bytes
// only; with `change_item_sprites` off the item graphics keep their bytes.
RandoResult<SpriteReport> apply_sprite_ips(rom::Rom& rom, qn_util::ByteView patch, bool change_item_sprites);

RandoStatus apply(Ctx& ctx);

}  // namespace qn_rando::cosmetic
