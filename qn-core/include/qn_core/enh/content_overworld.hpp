#pragma once
// The added overworld entrances as the running game sees them: their location entries written
// into the game's copy of the current region's location table (injection), their tiles painted
// into the game's run-length-encoded overworld map in PRG-RAM (and taken off again), and the
// hooks on the area entry, the way back out of a side view and the routine that turns
// palaces into stone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qn_core/enh/content_overworld_plan.hpp"
#include "qn_util/bytes.hpp"

namespace qn_core::game {
struct Game;
}
namespace qn_core::enh::content {
struct ContentOpts;
}

namespace qn_core::enh::content_overworld {

// PRG-RAM cells of the paint. They live in PRG-RAM so that save states carry them.
// The marker: three fixed bytes, then the number of the painted region (0-3). Ordinary map
// data never leaves these three bytes there; cleared to four zeros when the paint comes off.
inline constexpr uint16_t PAINT_MARKER = 0x6BF8;
inline constexpr std::array<uint8_t, 3> PAINT_MARKER_BYTES = {0xA5, 0x5A, 0xC3};
inline constexpr uint16_t PAINT_REGION = 0x6BFB;
inline constexpr size_t PAINT_MARKER_SIZE = 4;
// The undo record of the paint: byte 0 the number of painted rows, then per row its number,
// its old length, its old bytes, its edit count and the (column, tile) pairs. The added
// towns' message buffer shares these bytes: whoever writes there clears the marker, so the
// paint is redone on the next overworld frame instead of being undone from foreign bytes.
inline constexpr uint16_t UNDO_RECORD = 0x6C58;
inline constexpr size_t UNDO_LIMIT = 168;

// The game's copy of the current region's location table: byte i of slot s at + 63 i + s.
inline constexpr uint16_t LOCATION_COPY = 0x6A00;
// The decoded map reaches up to here; the game finds row i through the pointer at $6000 + 2i.
inline constexpr uint16_t MAP_END = 0x7F80;
inline constexpr uint16_t ROW_POINTERS = 0x6000;
inline constexpr size_t POINTER_ROWS = 75;
inline constexpr uint8_t ROW_TILES = 64;
inline constexpr uint8_t PAD_BYTE = 0x0B;

// Game routines (fixed bank).
inline constexpr uint16_t AREA_ENTRY = 0xCB35;  // enters a side-view area from the overworld
inline constexpr uint16_t GO_OUTSIDE = 0xCCB3;  // leaves a side-view area for the overworld
inline constexpr uint16_t STONE = 0xE01B;       // turns palaces into stone on the map

// Clears the four marker bytes: the region counts as unpainted.
void clear_paint_marker(game::Game& game);
// True when the marker names `region`.
bool marker_names(const game::Game& game, uint8_t region);

// The painted region number of the hero's overworld: none outside world 0.
std::optional<uint8_t> current_region(const game::Game& game);
// Map rows of a region: 60 for the two islands, 75 for the others.
constexpr size_t region_rows(uint8_t region) { return region == 1 || region == 3 ? 60 : 75; }

// --- pure functions over map bytes ---

struct Edit {
  uint8_t row = 0, col = 0, tile = 0;
  friend bool operator==(const Edit&, const Edit&) = default;
};
// The plan's tile edits of a region, then its painted placements; a later edit of the same
// spot wins. Only spots on the region's map, sorted by (row, column).
std::vector<Edit> edits(const Plan& plan, uint8_t region);

struct RowSpan {
  size_t start = 0, end = 0;
  friend bool operator==(const RowSpan&, const RowSpan&) = default;
};
// Cuts up to `rows` rows of 64 tiles from the front of `map`: a row takes run bytes while its
// tile count stays at most 64. Fewer rows when the map ends first.
std::vector<RowSpan> row_spans(qn_util::ByteView map, size_t rows);

// The row repainted with the edits (their rows are not looked at): runs whose tiles stay keep
// their byte, a changed run is split into runs of equal tiles. None when the row does not
// decode to exactly 64 tiles or an edit's column is above 63.
std::optional<qn_util::Bytes> paint_row(qn_util::ByteView row, std::span<const Edit> edits);

// The host work of painting a map or taking the paint off, counted as it is done: crafted code
// can write the map as runs of one tile, the most bytes a map can hold, and have the stone
// routine's hook take the paint off and put it back millions of times in one frame's budget.
struct RepaintWork {
  size_t walked = 0;  // bytes read or written one by one: finding rows, decoding and encoding them
  size_t rows = 0;    // rows decoded into their 64 tiles
  size_t copied = 0;  // bytes copied as blocks: the new window built, then copied over the map
  RepaintWork& operator+=(const RepaintWork& other);
  friend bool operator==(const RepaintWork&, const RepaintWork&) = default;
};

// What the work costs the frame's budget (Game::spend_rom_budget), in the measure of the
// machine's own host work: each paint or taking off sets up its edit list and buffers, each
// byte walked, each row decoded and each block of bytes copied takes the host about as long as
// these many cycles of interpreted code (the hook frames' benchmark, over either map).
inline constexpr uint64_t REPAINT_COST = 512;
inline constexpr uint64_t REPAINT_WALK_COST = 1;
inline constexpr uint64_t REPAINT_ROW_COST = 32;
inline constexpr uint64_t REPAINT_COPY_BYTES = 16;  // bytes copied per cycle charged
uint64_t repaint_cost(const RepaintWork& work);

struct Painted {
  qn_util::Bytes window;
  qn_util::Bytes undo;
  RepaintWork work;
};
// Paints the edits into a map window, each changed row only when its growth still fits the
// window and its undo entry fits the record; the bytes after the rows move up by the growth.
// The rows after the last edited one are walked only when a row grows.
Painted paint_window(qn_util::ByteView window, size_t rows, std::span<const Edit> edits,
                     size_t undo_capacity = UNDO_LIMIT);

struct Unpainted {
  std::optional<qn_util::Bytes> window;
  RepaintWork work;
};
// The window with the rows of an undo record put back, keeping the tiles the game changed
// since on single-tile runs. No window when the record is empty or malformed in any way; the
// rows after the last recorded one are not walked.
Unpainted unpaint_window(qn_util::ByteView window, size_t rows, qn_util::ByteView undo);

// --- on the game ---

// Builds the plan and, when it places anything, hooks the entry, the way out and the stone
// routine. Called by the added content's registration after the virtual rooms.
void register_entrances(game::Game& game, const content::ContentOpts& opts);

// Writes the placements of the current region into the location-table copy where they differ.
void inject(game::Game& game);
// Paints a region's edits into the map (only with a map base), records the undo and the marker;
// the frame's budget is charged the work (repaint_cost).
void paint(game::Game& game, uint8_t region, bool rebuild);
// Takes the paint off a region's map by the undo record, charged the same way.
void unpaint(game::Game& game, uint8_t region);
// Points each of the 75 row pointers at its row of the map from `base`; answers the bytes walked.
RepaintWork rebuild_row_pointers(game::Game& game, uint16_t base);

// The overworld work of the added content's end-of-frame pass.
void end_of_frame(game::Game& game);

// Takes the added entrances back out of the live overworld of the current region while their
// placements are still recorded; apply calls it before clearing when the options it replaces
// had virtual_rooms on. Does nothing outside the overworld states it handles.
void teardown(game::Game& game);

// The hooks.
void hook_entry(game::Game& game);
void hook_go_outside(game::Game& game);
void hook_stone(game::Game& game);

}  // namespace qn_core::enh::content_overworld
