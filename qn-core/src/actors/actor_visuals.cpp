// Which sprites of the frame make up each enemy and townsperson of a side view, and how the HD
// renderer should draw it. The game draws each enemy from a block of six OAM entries and
// rotates the blocks among the slots from frame to frame, without a record of which is whose:
// each candidate slot finds its block again (by the offset the game left in RAM, or by
// distance), keeps the sprites near the enemy, and measures the picture they form. Entries
// given to one actor are claimed, so no sprite is drawn over twice.

#include <algorithm>

#include "qn_core/actors/actor_visuals.hpp"
#include "qn_core/actors/clips.hpp"
#include "qn_core/actors/collision_debug.hpp"
#include "qn_core/actors/sprite_cells.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/wide/margin_sprites.hpp"

namespace qn_core::actor_visual {

namespace {

using namespace routines::ram_map;

constexpr uint16_t TYPE_PALETTE = 0x6DD5;   // cartridge RAM: per type, its palette in bits 6-7
constexpr uint8_t SLOT_ACTIVE = 1;
constexpr uint8_t SLOT_DYING = 2;
constexpr size_t LAST_BLOCK_ENTRY = BLOCK_FIRST + ENEMY_SLOTS * BLOCK_SIZE - 1;  // 55
constexpr int32_t BLOCK_REACH = 40;    // farthest a block may lie from its enemy
constexpr int32_t SINGLE_REACH = 16;   // farthest the floating helmet's sprite may lie
// Tiles of the sprite the game parks at x 16 when an entry shows nothing.
constexpr uint8_t PARKED_TILE_A = 0x70;
constexpr uint8_t PARKED_TILE_B = 0x6E;

// Types treated apart, by group.
constexpr uint8_t FLOATING_HELMET = 0x22;  // "b4": one sprite, no block
constexpr uint8_t WENDREL = 0x22;          // "b4b": anchored on its hit box
constexpr uint8_t OMVEX = 0x21;            // "b4b": grows from entry 18, anchored under its head row
constexpr uint8_t PALACE_BOSS = 0x21;      // "b4": anchored on its hit box in one palace
constexpr uint8_t GIANT_GELBO = 30;        // "b5": grows like a boss
constexpr uint8_t DARK_TOVAN = 0x23;       // "b5": three sprites to a row
constexpr uint8_t VIMMET_A = 13;           // "b1", "b2", "b5": only its first two sprites
constexpr uint8_t VIMMET_B = 14;

struct Enemy {
  uint8_t slot = 0;
  uint8_t type = 0;
  int32_t x = 0;  // screen x, may lie off the screen
  int32_t y = 0;
  Character names;
};

bool parked(const Shown& e) {
  return e.kind == Shown::Kind::Sprite && e.x == 16 && (e.tile == PARKED_TILE_A || e.tile == PARKED_TILE_B);
}

// The horizontal distance of an entry from an enemy at cx: an OAM sprite only while the enemy
// is near the screen, taken as the byte difference the game's own arithmetic makes.
std::optional<int32_t> entry_dx(const Shown& e, int32_t cx) {
  if (e.kind == Shown::Kind::Margin) return e.x - cx;
  if (cx < -32 || cx > 287) return std::nullopt;
  return static_cast<int8_t>(static_cast<uint8_t>(e.x - cx));
}

// The claim sets of one call.
struct Claims {
  uint64_t oam = 0;
  uint64_t block = 0;
  uint64_t margin = 0;

  bool oam_taken(const Shown& e, size_t index) const { return e.in_oam() && (oam >> index & 1); }
  bool margin_taken(const Shown& e) const { return e.kind == Shown::Kind::Margin && (e.margins & margin); }
};

struct Work {
  ActorVisual visual;
  int32_t cx = 0;
  int32_t cy = 0;
};

class Builder {
 public:
  Builder(const game::Game& game, RamImage ram, RamImage prev, Group group)
      : game_(game), ram_(ram), prev_(prev), group_(group), g_(group_text(group)) {}

  void run(std::vector<ActorVisual>& out);

 private:
  bool is(Group g, uint8_t type, uint8_t t) const { return group_ == g && type == t; }
  bool boss_like(const Enemy& c) const {
    return c.names.actor_class == ActorClass::Boss || is(Group::B5, c.type, GIANT_GELBO);
  }
  bool single(const Enemy& c) const { return is(Group::B4, c.type, FLOATING_HELMET); }
  bool blank(const Shown& e) const { return game_.blank_sprite_tile(e.tile); }

  std::optional<size_t> start_index(const Enemy& c, std::optional<uint8_t> rotation) const;
  std::optional<Work> build(const Enemy& c, std::optional<uint8_t> rotation);
  void grow(Work& w);
  void pick_up_dying(Work& w);
  void take(ActorVisual& v, const Shown& e, size_t index);

  const game::Game& game_;
  RamImage ram_;
  RamImage prev_;
  Group group_;
  std::string_view g_;
  ShownTable shown_{};
  Claims claims_;
};

std::optional<size_t> Builder::start_index(const Enemy& c, std::optional<uint8_t> rotation) const {
  const SlotShown& slot = shown_[c.slot];
  if (single(c)) {
    // One sprite of its own, wherever the game put it among the blocks.
    std::optional<size_t> best;
    int32_t best_score = 0;
    for (size_t m = BLOCK_FIRST; m <= LAST_BLOCK_ENTRY; ++m) {
      const Shown& e = slot[m];
      if (!e.usable() || blank(e) || claims_.oam_taken(e, m)) continue;
      const int32_t score = std::abs(e.x - c.x - 3) + std::abs(int32_t{e.y} - c.y);
      if (score <= SINGLE_REACH && (!best || score < best_score)) {
        best = m;
        best_score = score;
      }
    }
    return best;
  }
  if (rotation) {
    // No DMA since the state was loaded: the rotation on the screen tells the block.
    const size_t r = (c.slot + *rotation) % ENEMY_SLOTS;
    const BlockDistance d = block_distance(slot, r, c.x, c.y);
    if (d.found && d.distance <= BLOCK_REACH) return BLOCK_FIRST + BLOCK_SIZE * r;
    return std::nullopt;
  }
  const uint8_t v = ram_[ENEMY_OAM_OFFSET + c.slot];
  const size_t named = v / 4;
  if (v >= 0x50 && v <= 0xDF && (named - BLOCK_FIRST) % BLOCK_SIZE == 0 && !boss_like(c)) return named;
  std::optional<size_t> best;
  int32_t best_distance = 0;
  for (size_t r = 0; r < ENEMY_SLOTS; ++r) {
    const uint64_t block_bits = uint64_t{0x3F} << (BLOCK_FIRST + BLOCK_SIZE * r);
    if (claims_.block & block_bits) continue;
    const BlockDistance d = block_distance(slot, r, c.x, c.y);
    if (d.found && d.distance <= BLOCK_REACH && (!best || d.distance < best_distance)) {
      best = BLOCK_FIRST + BLOCK_SIZE * r;
      best_distance = d.distance;
    }
  }
  return best;
}

std::optional<Work> Builder::build(const Enemy& c, std::optional<uint8_t> rotation) {
  const std::optional<size_t> start = start_index(c, rotation);
  if (!start) return std::nullopt;
  const bool one = single(c);
  const bool boss = boss_like(c);
  const SlotShown& slot = shown_[c.slot];
  // The vimmet draws only its first two sprites as itself.
  const bool two_only = (group_ == Group::B1 || group_ == Group::B2 || group_ == Group::B5) &&
                        (c.type == VIMMET_A || c.type == VIMMET_B);

  std::array<Cell, BLOCK_SIZE> cells{};
  std::array<size_t, BLOCK_SIZE> indexes{};
  size_t count = 0;
  for (uint8_t i = 0; i < (one ? 1 : BLOCK_SIZE); ++i) {
    const size_t m = *start + i;
    const Shown& e = slot[m];
    if (e.kind == Shown::Kind::Empty || claims_.oam_taken(e, m) || parked(e)) continue;
    if (two_only && i > 1) continue;
    if (blank(e)) continue;
    if (!boss) {
      const auto dx = entry_dx(e, c.x);
      const int32_t dy = int32_t{e.y} - c.y;
      if (!dx || *dx < -24 || *dx > 39 || dy < -32 || dy > 79) continue;
    }
    cells[count] = {i, e.x, e.y, e.attr};
    indexes[count] = m;
    ++count;
  }
  const bool fallback_flip = ram_[ENEMY_FACING + c.slot] != 1;
  const uint8_t columns = is(Group::B5, c.type, DARK_TOVAN) ? 3 : 2;
  const auto measure =
      measure_grid(std::span<const Cell>(cells.data(), count), fallback_flip, std::array<int32_t, 2>{c.x, c.y}, columns);
  if (!measure) return std::nullopt;

  Work w;
  w.cx = c.x;
  w.cy = c.y;
  ActorVisual& v = w.visual;
  v.oam_bbox = {measure->box_x, measure->box_y, measure->box_w, measure->box_h};
  v.anchor = measure->anchor;
  v.rows = measure->rows;
  v.rule = static_cast<AnchorRule>(measure->rule);
  v.flip = measure->flip;

  if (measure->rule == 0 && (columns == 2 || measure->complete)) {
    if (const auto k = known_rows(g_, c.type)) {
      v.rows = std::max(v.rows, *k);
      v.anchor[1] = static_cast<float>(measure->origin_y + v.rows * 16);
    }
  }

  const auto [bx, by, bw, bh] = v.oam_bbox;
  if (c.names.actor_class == ActorClass::Object || one) {
    v.rows = 0;
    v.anchor = {static_cast<float>(bx) + static_cast<float>(bw) / 2, static_cast<float>(by + bh - 1)};
    v.rule = AnchorRule::Bbox;
  }
  if (is(Group::B4b, c.type, WENDREL)) {
    if (const auto box = game_.enemy_box_at(ram_, c.slot, c.x)) {
      v.anchor[0] = static_cast<float>(box->x + box->w / 2);
      v.rule = AnchorRule::Box;
    }
  }
  if (is(Group::B4, c.type, PALACE_BOSS) && ram_[REGION] == 2 && ram_[PALACE_INDEX] == 0) {
    if (const auto box = game_.enemy_box_at(ram_, c.slot, c.x)) {
      v.anchor = {static_cast<float>(box->x + box->w / 2), static_cast<float>(box->y + box->h - 1)};
      v.rule = AnchorRule::Box;
      v.rows = 3;
    }
  }

  v.slot = c.slot;
  v.id = static_cast<uint8_t>(c.slot + ACTOR_ID_BASE);
  v.type_id = c.type;
  v.group = g_;
  v.character = c.names.name;
  v.base_character = c.names.base;
  v.alias = c.names.alias;
  v.actor_class = c.names.actor_class;
  const ClipChoice clip = clip_for(g_, c.type, c.names.actor_class, ram_, prev_, game_, c.slot);
  v.clip = clip.clip;
  v.clip_fallback = clip.fallback;

  // A stunned enemy flashes through the palettes; the one its first sprite shows now is the
  // flash when it is not the type's own.
  const uint8_t palette = cells[0].attr & 3;
  const uint8_t own = game_.prg_ram[(TYPE_PALETTE + c.type) & 0x1FFF] >> 6;
  if (ram_[ENEMY_STUN + c.slot] != 0 && c.names.actor_class != ActorClass::Npc && palette != own)
    v.flash_palette = palette;

  for (size_t k = 0; k < count; ++k) {
    const Shown& e = slot[indexes[k]];
    if (e.in_oam()) v.oam_mask |= uint64_t{1} << indexes[k];
    if (e.kind == Shown::Kind::Margin) v.margin_mask |= e.margins;
  }
  claims_.oam |= v.oam_mask;
  claims_.margin |= v.margin_mask;
  if (!one) claims_.block |= v.oam_mask;

  if (v.clip == "cast" || v.clip == "throw" || v.clip == "attack")
    v.restart = cycle_restart(g_, c.type, ram_, prev_, c.slot);
  v.priority_oam = static_cast<uint8_t>(*start + cells[0].i);
  return w;
}

void Builder::take(ActorVisual& v, const Shown& e, size_t index) {
  if (e.in_oam()) {
    v.oam_mask |= uint64_t{1} << index;
    claims_.oam |= uint64_t{1} << index;
  }
  if (e.kind == Shown::Kind::Margin) {
    v.margin_mask |= e.margins;
    claims_.margin |= e.margins;
  }
}

// Bosses and the giant gelbo draw more than one block: every free sprite touching the picture
// joins it, and the picture grows until nothing more touches it.
void Builder::grow(Work& w) {
  ActorVisual& v = w.visual;
  const SlotShown& slot = shown_[v.slot];
  const bool omvex = is(Group::B4b, v.type_id, OMVEX);
  const size_t first = omvex ? BLOCK_FIRST - 2 : BLOCK_FIRST;
  auto& [bx, by, bw, bh] = v.oam_bbox;
  for (bool accepted = true; accepted;) {
    accepted = false;
    for (size_t m = first; m <= LAST_BLOCK_ENTRY; ++m) {
      const Shown& e = slot[m];
      if (e.kind == Shown::Kind::Empty) continue;
      const auto dx = entry_dx(e, w.cx);
      if (!dx || claims_.oam_taken(e, m) || claims_.margin_taken(e) || blank(e) || parked(e)) continue;
      const int32_t dy = int32_t{e.y} - w.cy;
      if (*dx < -48 || *dx > 63 || dy < -65 || dy > 158) continue;
      const bool touches = e.x + 8 >= bx - 8 && e.x <= bx + bw + 8 && e.y + 17 >= by - 8 && e.y < by + bh + 8;
      if (!touches) continue;
      take(v, e, m);
      const int32_t x0 = std::min(bx, e.x), y0 = std::min(by, int32_t{e.y} + 1);
      const int32_t x1 = std::max(bx + bw, e.x + 8), y1 = std::max(by + bh, int32_t{e.y} + 17);
      bx = x0;
      by = y0;
      bw = x1 - x0;
      bh = y1 - y0;
      accepted = true;
      break;
    }
  }

  const auto owned = [&](const Shown& e, size_t m) {
    return (e.in_oam() && (v.oam_mask >> m & 1)) || (e.kind == Shown::Kind::Margin && (e.margins & v.margin_mask));
  };
  v.priority_oam = NO_PRIORITY;
  for (size_t m = 0; m < OAM_ENTRIES; ++m) {
    if (owned(slot[m], m)) {
      v.priority_oam = static_cast<uint8_t>(m);
      break;
    }
  }
  if (is(Group::B5, v.type_id, GIANT_GELBO)) {
    v.anchor = {static_cast<float>(bx) + static_cast<float>(bw) / 2, static_cast<float>(by + bh - 1)};
    v.rows = 0;
    v.rule = AnchorRule::Bbox;
  } else if (omvex) {
    // Under the row of sprites that forms its head.
    std::optional<int32_t> min_x, max_x;
    for (size_t m = 0; m < OAM_ENTRIES; ++m) {
      const Shown& e = slot[m];
      if (!owned(e, m) || int32_t{e.y} + 1 != by) continue;
      min_x = std::min(min_x.value_or(e.x), e.x);
      max_x = std::max(max_x.value_or(e.x), e.x);
    }
    v.anchor[0] = min_x ? static_cast<float>(*min_x + *max_x + 8) / 2 : static_cast<float>(bx) + static_cast<float>(bw) / 2;
    v.anchor[1] = static_cast<float>(by + 15);
    v.rows = 0;
    v.rule = AnchorRule::Head;
  }
}

// A dying enemy's picture breaks up: the free sprites near it still belong to it.
void Builder::pick_up_dying(Work& w) {
  ActorVisual& v = w.visual;
  const SlotShown& slot = shown_[v.slot];
  const size_t p = std::max<size_t>(v.priority_oam, BLOCK_FIRST);
  const size_t end = std::min<size_t>(p, 44) + 12;
  for (size_t m = p; m < end; ++m) {
    const Shown& e = slot[m];
    if (e.kind == Shown::Kind::Empty || claims_.oam_taken(e, m) || claims_.margin_taken(e) || blank(e)) continue;
    const auto dx = entry_dx(e, w.cx);
    const int32_t dy = int32_t{e.y} - w.cy;
    if (!dx || *dx < -24 || *dx > 39 || dy < -32 || dy > 79) continue;
    take(v, e, m);
  }
}

void Builder::run(std::vector<ActorVisual>& out) {
  out.clear();
  const int32_t scroll = ram_[CAMERA_X_PAGE] * 256 + ram_[CAMERA_X];
  // At most one per slot: fixed lists, so a frame allocates nothing once `out` has grown.
  std::array<Enemy, ENEMY_SLOTS> candidates;
  size_t count = 0;
  for (uint8_t s = 0; s < ENEMY_SLOTS; ++s) {
    const uint8_t state = ram_[ENEMY_SLOT_STATE + s];
    if (state != SLOT_ACTIVE && state != SLOT_DYING) continue;
    const uint8_t type = ram_[ENEMY_TYPE + s];
    if (alias(g_, type).actor_class == ActorClass::Hidden) continue;
    candidates[count++] = {s, type, ram_[ENEMY_X_PAGE + s] * 256 + ram_[ENEMY_X + s] - scroll, ram_[ENEMY_Y + s],
                           character(g_, type, ram_, game_)};
  }
  if (count == 0) return;
  const auto enemies = std::span<Enemy>(candidates.data(), count);

  const auto& ms = *game_.margin_sprites;
  shown_ = shown_cells(std::span<const uint8_t, 256>(game_.oam_palette_snapshot.data(), 256), ms.owners, ms.sprites);
  std::optional<uint8_t> rotation;
  if (game_.dma_count == 0) {
    std::array<actor_visual::Candidate, ENEMY_SLOTS> places{};
    for (size_t k = 0; k < count; ++k) places[k] = {enemies[k].slot, enemies[k].x, enemies[k].y};
    rotation = displayed_rotation(shown_, static_cast<uint8_t>(game_.ram[ROTATION_HINT] % ENEMY_SLOTS),
                                  std::span<const actor_visual::Candidate>(places.data(), count));
  }

  // The floating helmet takes its one sprite after the others have their blocks, bosses take
  // what is left after everyone.
  const auto order = [&](const Enemy& c) { return single(c) ? 1 : boss_like(c) ? 2 : 0; };
  std::stable_sort(enemies.begin(), enemies.end(), [&](const Enemy& a, const Enemy& b) { return order(a) < order(b); });

  std::array<Work, ENEMY_SLOTS> works;
  size_t built = 0;
  for (const Enemy& c : enemies)
    if (auto w = build(c, rotation)) works[built++] = std::move(*w);
  const auto done = std::span<Work>(works.data(), built);
  std::stable_sort(done.begin(), done.end(), [](const Work& a, const Work& b) { return a.visual.slot < b.visual.slot; });

  for (Work& w : done)
    if (w.visual.actor_class == ActorClass::Boss || is(Group::B5, w.visual.type_id, GIANT_GELBO)) grow(w);
  for (Work& w : done)
    if (ram_[ENEMY_SLOT_STATE + w.visual.slot] == SLOT_DYING) pick_up_dying(w);

  out.resize(built);
  for (size_t k = 0; k < built; ++k) out[k] = std::move(done[k].visual);
}

}  // namespace

}  // namespace qn_core::actor_visual

namespace qn_core::game {

std::vector<actor_visual::ActorVisual> Game::actor_visuals() const {
  std::vector<actor_visual::ActorVisual> out;
  actor_visuals_into(out);
  return out;
}

void Game::actor_visuals_into(std::vector<actor_visual::ActorVisual>& out) const {
  using namespace actor_visual;
  out.clear();
  // The slots' bytes as they were when this frame's sprites went out; live RAM until a DMA
  // has been seen since the state was loaded.
  const RamImage live(ram.bytes);
  const RamImage newest = dma_count == 0 ? live : RamImage(dma_ram[DMA_NEWER]);
  const RamImage older = dma_count >= 2 ? RamImage(dma_ram[DMA_OLDER]) : newest;
  if (newest[routines::ram_map::GAME_MODE] != routines::ram_map::MODE_SIDE_VIEW) return;
  const auto group = actor_group(newest);
  if (!group) return;
  Builder(*this, newest, older, *group).run(out);
}

}  // namespace qn_core::game
