#pragma once
// Widescreen play: the simulated world reaches into the margins beside the picture.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qn_ppu/margin_sprite.hpp"
#include "qn_util/fields.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::wide::gameplay {

using qn_ppu::margin_sprite::MarginSprite;

inline constexpr size_t MAX_MARGIN_SPRITES = 16;
// Margins are whole tile columns, at most 20 a side. Widening patches the game for the margin
// it finds here, and only such margins are ever undone again.
inline constexpr qn_util::fields::Range MARGIN_WIDTH{0, 160, "margin width", 8};
inline constexpr qn_util::fields::Range MARGIN_SPRITE_COUNT{0, MAX_MARGIN_SPRITES, "margin sprite count"};

// Field order is that of the save-state image's widescreen section.
struct WideState {
  bool wide_on = false;
  uint8_t margin_px = 0;
  std::array<int16_t, 8> slot_x{};
  uint8_t slot_x_valid = 0;
  uint8_t slot_bits = 0;
  std::array<uint8_t, 8> slot_bytes{};
  uint8_t pending_count = 0;
  std::array<MarginSprite, MAX_MARGIN_SPRITES> pending{};
  uint8_t shown_count = 0;
  std::array<MarginSprite, MAX_MARGIN_SPRITES> shown{};
  bool ran_this_frame = false;
  uint64_t spawn_count = 0;
  uint64_t blob_count = 0;
  uint64_t blob_calls = 0;

  friend bool operator==(const WideState&, const WideState&) = default;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("wide_on", r.wide_on...);
    v.checked("margin_px", MARGIN_WIDTH, r.margin_px...);
    v.values("slot_x", r.slot_x...);
    v.value("slot_x_valid", r.slot_x_valid...);
    v.value("slot_bits", r.slot_bits...);
    v.bytes("slot_bytes", r.slot_bytes...);
    v.checked("pending_count", MARGIN_SPRITE_COUNT, r.pending_count...);
    v.each("pending", MAX_MARGIN_SPRITES, [&](V& v, size_t i) { MarginSprite::visit(v, r.pending[i]...); });
    v.checked("shown_count", MARGIN_SPRITE_COUNT, r.shown_count...);
    v.each("shown", MAX_MARGIN_SPRITES, [&](V& v, size_t i) { MarginSprite::visit(v, r.shown[i]...); });
    v.value("ran_this_frame", r.ran_this_frame...);
    v.value("spawn_count", r.spawn_count...);
    v.value("blob_count", r.blob_count...);
    v.value("blob_calls", r.blob_calls...);
  }
};

// The overworld routines widescreen play takes over (bank 0), and their trap names.
inline constexpr uint16_t SPAWN_ROUTINE = 0x8284;
inline constexpr uint16_t BLOBS_ROUTINE = 0x841B;
inline constexpr std::string_view SPAWN_TRAP = "wide_overworld1";
inline constexpr std::string_view BLOBS_TRAP = "wide_L841B";
// The side view's spawn window: four PRG bytes, ((-32 - M) & $FF, M + 8, $FF, $01) for a margin
// of M pixels; the game's own are those for M = 0.
inline constexpr size_t SPAWN_WINDOW_OFFSET = 0xD6DC;
inline constexpr uint8_t MAX_COLUMNS = 20;

// Switches widescreen play on with `columns` tile columns a side (at most 20), or off. A
// changed switch or margin forgets the tracked objects and margin sprites.
void set(game::Game& game, bool on, uint8_t columns);
// After a state load: the traps and the spawn-window patch as the restored switch and margin
// want them, without touching the restored state. Answers whether the PRG image changed.
bool after_load(game::Game& game);

// Every OAM DMA: the margin sprites of the last encounter pass are published with it, so they
// appear in the same frame as the picture's own sprites.
void on_oam_dma(game::Game& game);
// After every frame: the encounter objects are forgotten when the overworld routine did not run
// on a frame outside the overworld.
void end_of_frame(game::Game& game);

// The trap handlers: the overworld's object spawn ($8284) and encounter-object routine ($841B).
void wide_spawn(game::Game& game);
void wide_blobs(game::Game& game);

}  // namespace qn_core::wide::gameplay
