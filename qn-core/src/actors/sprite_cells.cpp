#include "qn_core/actors/sprite_cells.hpp"

#include <algorithm>
#include <cstdlib>

#include "qn_core/machine/game.hpp"

namespace qn_core::actor_visual {

namespace {

constexpr uint8_t LAST_VISIBLE_Y = 238;  // OAM y 239 and above is off screen
// Tiles of the sprite the game parks at x 16 when it has nothing to show in an entry.
constexpr uint8_t PARKED_TILE_A = 0x70;
constexpr uint8_t PARKED_TILE_B = 0x6E;
constexpr int32_t MAX_SCORE = 80;  // a block farther away, or with nothing usable, counts this much

Shown oam_entry(std::span<const uint8_t, 256> oam, size_t m) {
  const uint8_t y = oam[4 * m];
  if (y > LAST_VISIBLE_Y) return {};
  return {Shown::Kind::Sprite, oam[4 * m + 3], y, oam[4 * m + 1], oam[4 * m + 2]};
}

// A margin sprite coincides with the OAM sprite it was drawn for: same tile, y within 2 and x
// within 8 either way (modulo 256, so -3 meets 253).
bool coincides(const Shown& base, const wide::margin_sprites::MarginSprite& s) {
  if (base.kind == Shown::Kind::Empty || base.tile != s.tile) return false;
  if (std::abs(int{base.y} - int{s.y}) > 2) return false;
  const auto dx = static_cast<uint8_t>(base.x - s.x);
  return dx <= 8 || dx >= 248;
}

}  // namespace

bool Shown::usable() const {
  if (kind == Kind::Empty) return false;
  return !(kind == Kind::Sprite && x == 16 && (tile == PARKED_TILE_A || tile == PARKED_TILE_B));
}

ShownTable shown_cells(std::span<const uint8_t, 256> oam, std::span<const wide::margin_sprites::SpriteOwner> tags,
                       std::span<const wide::margin_sprites::MarginSprite> sprites) {
  SlotShown view;
  for (size_t m = 0; m < OAM_ENTRIES; ++m) view[m] = oam_entry(oam, m);
  ShownTable table;
  table.fill(view);
  // Whether a margin sprite of this frame has already been tagged with (slot, m).
  std::array<uint64_t, ENEMY_SLOTS> tagged{};
  const size_t count = std::min({tags.size(), sprites.size(), OAM_ENTRIES});
  for (size_t i = 0; i < count; ++i) {
    const auto& tag = tags[i];
    const auto& s = sprites[i];
    if (tag.slot >= ENEMY_SLOTS || tag.oam_index >= OAM_ENTRIES || s.y > LAST_VISIBLE_Y) continue;
    const Shown& base = view[tag.oam_index];
    const bool matches = coincides(base, s);
    const int32_t x = matches && std::abs(base.x - int32_t{s.x}) <= 128 ? base.x : int32_t{s.x};
    const uint8_t y = matches ? base.y : s.y;
    Shown& entry = table[tag.slot][tag.oam_index];
    const uint64_t bit = uint64_t{1} << tag.oam_index;
    if (!(tagged[tag.slot] & bit)) {
      tagged[tag.slot] |= bit;
      entry = {Shown::Kind::Margin, x, y, s.tile, s.attr, uint64_t{1} << i, matches};
      continue;
    }
    entry.margins |= uint64_t{1} << i;
    if (matches && !entry.matched) {
      entry.matched = true;
      entry.x = x;
      entry.y = base.y;
    }
  }
  return table;
}

BlockDistance block_distance(const SlotShown& slot, size_t r, int32_t ex, int32_t ey) {
  BlockDistance out;
  for (size_t m = BLOCK_FIRST + BLOCK_SIZE * r; m < BLOCK_FIRST + BLOCK_SIZE * (r + 1) && m < OAM_ENTRIES; ++m) {
    const Shown& e = slot[m];
    if (!e.usable()) continue;
    const int32_t d = std::abs(e.x - ex) + std::abs(int32_t{e.y} - ey);
    if (!out.found || d < out.distance) out = {true, d};
  }
  return out;
}

uint8_t displayed_rotation(const ShownTable& shown, uint8_t hint, std::span<const Candidate> candidates) {
  const unsigned h = hint % ENEMY_SLOTS;
  uint8_t best = 0;
  int64_t best_score = -1;
  for (unsigned k = 0; k < ENEMY_SLOTS; ++k) {
    const auto q = static_cast<uint8_t>((h + 5 + k) % ENEMY_SLOTS);  // h - 1 first, then h, h + 1, ...
    int64_t score = 0;
    for (const Candidate& c : candidates) {
      if (c.x < -16 || c.x > 271 || c.slot >= ENEMY_SLOTS) continue;
      const BlockDistance d = block_distance(shown[c.slot], (q + c.slot) % ENEMY_SLOTS, c.x, c.y);
      score += d.found ? std::min(d.distance, MAX_SCORE) : MAX_SCORE;
    }
    if (best_score < 0 || score < best_score) {
      best = q;
      best_score = score;
    }
  }
  return best;
}

std::optional<GridMeasure> measure_grid(std::span<const Cell> cells, bool fallback_flip,
                                        std::optional<std::array<int32_t, 2>> /*position*/, uint8_t columns) {
  if (cells.empty()) return std::nullopt;
  const int32_t c = columns;
  GridMeasure g;
  int32_t min_x = cells[0].x, max_x = cells[0].x, min_y = cells[0].y, max_y = cells[0].y;
  for (const Cell& cell : cells) {
    g.used_offsets |= static_cast<uint8_t>(1u << (cell.i % 8));
    min_x = std::min(min_x, cell.x);
    max_x = std::max(max_x, cell.x);
    min_y = std::min(min_y, cell.y);
    max_y = std::max(max_y, cell.y);
  }
  g.box_x = min_x;
  g.box_y = min_y + 1;
  g.box_w = max_x - min_x + 8;
  g.box_h = max_y - min_y + 16;

  // Each cell proposes the grid it would sit on; the grid most cells sit on wins, and on a tie
  // the one proposed by the smaller offset.
  const auto on_grid = [&](const Cell& cell, int32_t ox, int32_t oy) {
    return cell.x == ox + (cell.i % c) * 8 && cell.y == oy + (cell.i / c) * 16;
  };
  size_t best_members = 0;
  int best_offset = 0;
  for (const Cell& k : cells) {
    const int32_t ox = k.x - (k.i % c) * 8;
    const int32_t oy = k.y - (k.i / c) * 16;
    const auto members = static_cast<size_t>(std::count_if(cells.begin(), cells.end(), [&](const Cell& m) { return on_grid(m, ox, oy); }));
    if (members > best_members || (members == best_members && k.i < best_offset)) {
      best_members = members;
      best_offset = k.i;
      g.origin_x = ox;
      g.origin_y = oy;
    }
  }

  bool flip = fallback_flip;
  int32_t x_offset = 8;
  if (c == 2) {
    const auto even = std::find_if(cells.begin(), cells.end(), [](const Cell& cell) { return cell.i % 2 == 0; });
    if (even != cells.end()) flip = !(even->attr & 0x40);
  } else {
    flip = !(cells[0].attr & 0x40);
    x_offset = (cells[0].attr & 0x40) ? 8 : 16;
  }
  g.flip = flip;

  int32_t rows = 0;
  bool first_row = false;
  for (const Cell& m : cells) {
    if (!on_grid(m, g.origin_x, g.origin_y)) continue;
    rows = std::max(rows, m.i / c + 1);
    first_row = first_row || m.i < c;
  }
  if (best_members > 1 || first_row) {
    g.rows = static_cast<uint8_t>(rows);
    g.anchor = {static_cast<float>(g.origin_x + x_offset), static_cast<float>(g.origin_y + rows * 16)};
    g.rule = 0;
  } else {
    g.rows = 0;
    g.anchor = {static_cast<float>(min_x + max_x + 8) / 2.0f, static_cast<float>(max_y + 16)};
    g.rule = 1;
  }
  g.complete = best_members == cells.size();
  return g;
}

}  // namespace qn_core::actor_visual

namespace qn_core::game {

bool Game::blank_sprite_tile(uint8_t tile) const {
  // An 8x16 sprite takes its pattern table from bit 0 of the tile, and that table's 4 KiB from
  // the CHR bank mapped there now.
  const unsigned table = tile & 1;
  const bool eight_kib = !(mmc1.control & 0x10);
  const size_t bank = eight_kib ? (mmc1.chr0 & 0x1E) + table : (table ? mmc1.chr1 : mmc1.chr0);
  const size_t offset = bank * 4096 + size_t{static_cast<uint8_t>(tile & 0xFE)} * 16;
  if (offset + 32 > chr_rom.size()) return false;
  return std::all_of(chr_rom.begin() + static_cast<ptrdiff_t>(offset), chr_rom.begin() + static_cast<ptrdiff_t>(offset + 32),
                     [](uint8_t b) { return b == 0; });
}

}  // namespace qn_core::game
