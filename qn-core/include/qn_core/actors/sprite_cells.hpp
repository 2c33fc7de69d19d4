#pragma once
// Which sprites belong to which enemy slot, and the picture they form. The game draws each enemy
// from a block of six consecutive OAM entries and rotates the blocks among the slots from frame
// to frame; these pieces let the actor visuals find an enemy's block again and measure it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "qn_core/wide/margin_sprites.hpp"

namespace qn_core::actor_visual {

// One (enemy slot, OAM index) as seen this frame.
struct Shown {
  enum class Kind : uint8_t { Empty, Sprite, Margin };
  Kind kind = Kind::Empty;
  int32_t x = 0;         // OAM x, or the margin sprite's x (may lie outside 0..255)
  uint8_t y = 0;         // OAM y byte: the sprite's top line is y + 1
  uint8_t tile = 0;
  uint8_t attr = 0;
  uint64_t margins = 0;  // Margin: the indexes of the margin sprites tagged with this entry
  bool matched = false;  // Margin: it coincides with the OAM sprite

  // A visible OAM sprite, or margin sprites that coincide with one.
  bool in_oam() const { return kind == Kind::Sprite || (kind == Kind::Margin && matched); }
  // Not empty, and not the game's parked sprite (x 16 with tile $70 or $6E) of the OAM.
  bool usable() const;
  friend bool operator==(const Shown&, const Shown&) = default;
};

inline constexpr size_t ENEMY_SLOTS = 6;
inline constexpr size_t OAM_ENTRIES = 64;
using SlotShown = std::array<Shown, OAM_ENTRIES>;
using ShownTable = std::array<SlotShown, ENEMY_SLOTS>;

// Block r (0..5) of an enemy: OAM entries 20 + 6r to 25 + 6r.
inline constexpr size_t BLOCK_FIRST = 20;
inline constexpr size_t BLOCK_SIZE = 6;

// The OAM view once per slot, with the frame's margin sprites laid over the entries their tags
// name. The shorter of `tags` and `sprites` counts, and at most 64 of them.
ShownTable shown_cells(std::span<const uint8_t, 256> oam, std::span<const wide::margin_sprites::SpriteOwner> tags,
                       std::span<const wide::margin_sprites::MarginSprite> sprites);

struct BlockDistance {
  bool found = false;
  int32_t distance = 0;
  friend bool operator==(const BlockDistance&, const BlockDistance&) = default;
};
// The Manhattan distance from (ex, ey) to the nearest usable entry of block r (0..5).
BlockDistance block_distance(const SlotShown& slot, size_t r, int32_t ex, int32_t ey);

struct Candidate {
  uint8_t slot = 0;
  int32_t x = 0;
  int32_t y = 0;
};
// The block rotation (0..5) that puts the candidates' blocks nearest to them, starting from the
// one before `hint`.
uint8_t displayed_rotation(const ShownTable& shown, uint8_t hint, std::span<const Candidate> candidates);

// One sprite of an actor: its offset within the block and its OAM position and attributes.
struct Cell {
  uint8_t i = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint8_t attr = 0;
};

struct GridMeasure {
  int32_t box_x = 0;  // bounding box of the cells, in screen lines (top line y + 1)
  int32_t box_y = 0;
  int32_t box_w = 0;
  int32_t box_h = 0;
  std::array<float, 2> anchor{};  // where the drawn picture stands: its bottom line
  int32_t origin_x = 0;           // origin of the chosen grid, OAM coordinates
  int32_t origin_y = 0;
  uint8_t used_offsets = 0;  // bit (i mod 8) per cell
  uint8_t rows = 0;          // grid rows covered; 0 under the box rule
  uint8_t rule = 0;          // AnchorRule: 0 Pairs (the grid), 1 Bbox (the box)
  bool flip = false;
  bool complete = false;  // every cell lies on the chosen grid
  friend bool operator==(const GridMeasure&, const GridMeasure&) = default;
};

// Measures cells laid out `columns` (2 or 3) to a row. `position`, the enemy's own position, is
// taken for the callers' sake; the measure depends on the cells alone. None without cells.
std::optional<GridMeasure> measure_grid(std::span<const Cell> cells, bool fallback_flip,
                                        std::optional<std::array<int32_t, 2>> position, uint8_t columns);

}  // namespace qn_core::actor_visual
