/*
 * Builds each output frame of a scaled console picture. A line either gets a plain
 * nearest-neighbour upscale of its indexed pixels or, with an HD pack, has its tiles replaced by
 * pack art, parallax layers blended in and sprites redrawn from art. compose first checks sizes,
 * caches the 64-colour palette, plans the frame's layers and prunes actors, then walks the 240
 * lines. Lines off the pack path get base_fill. Plain lines go through resolve_columns, layer_rows
 * and paint_background, then one of two sprite replays. Per-line state (line_, margin_row_,
 * edges_, columns_, layer_row_, bg_opaque_, candidates_, coverage_) is written by these steps in
 * that order and read by later ones, so they must run in sequence.
 */
#include "qn_render/compositor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qn_render/numeric.hpp"

namespace qn_render::compositor {

using qn_ppu::record::NO_PAGE;
using qn_util::err;

namespace {

// Planned layer positions are stored as int32 and clamped to ±2^30, half the int32 range.
constexpr int32_t PLAN_MIN = -1073741824;
constexpr int32_t PLAN_MAX = 1073741823;

// The bytes sit in memory as r, g, b, a whatever the endianness. A word therefore stores straight
// into an RGBA buffer, and pack_rgba(0,0,0,255) is the mask that forces alpha to 255.
uint32_t pack_rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint8_t bytes[4] = {r, g, b, a};
  uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

uint32_t load_px(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store_px(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// All ones when a sub-pixel without a colour yet (0) meets an opaque sample, else 0.
uint32_t take_mask(uint32_t have, uint8_t alpha) { return 0u - static_cast<uint32_t>((have == 0) & (alpha != 0)); }

// The image pixel as stored, alpha forced to 255 only by the caller.
const uint8_t* image_at(const pack::RgbaImage& image, int64_t x, int64_t y) {
  // Any read outside the image ends the program. Callers also check the last pixel of a run this
  // way before copying the run.
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) qn_util::fatal("compositor: art read outside its image");
  return &image.pixels[(static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 4];
}

// Rounds toward negative infinity, unlike plain division: floor_div(-7, 2) is -4 where -7 / 2 is
// -3. b must not be 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t r;
  // On overflow both operands share a sign, so a's sign picks which limit to return.
  if (__builtin_add_overflow(a, b, &r)) return a < 0 ? INT64_MIN : INT64_MAX;
  return r;
}

// Two fetches are the same art when every byte matches; one 64-bit comparison.
bool same_fetch(const TileRef& a, const TileRef& b) {
  // All eight bytes count, palette and fine row included, so the same tile under another palette
  // or row is a different fetch.
  static_assert(sizeof(TileRef) == 8);
  uint64_t x, y;
  std::memcpy(&x, &a, 8);
  std::memcpy(&y, &b, 8);
  return x == y;
}

bool plain_line(const LineRecord& l) {
  // A line is plain when its colours held and any mid-line write left the fine x scroll modulo 8
  // unchanged, so one tile grid lines up across the whole row.
  return !l.midline_colour && (!l.midline_write || (l.start_fine_x & 7) == (l.end_fine_x & 7));
}

TileRef sprite_tile(const SpriteRef& s) {
  // Wraps a sprite's row as a tile fetch, so its pixels go through the same CHR lookup as the
  // background. The palette field keeps its default.
  TileRef t;
  t.valid = 1;
  t.page = s.page;
  t.tile = s.tile;
  t.fine_y = s.fine_row;
  return t;
}

const pack::TileSlot* slot_of(const HdPack& pack, uint8_t page, uint8_t tile) {
  if (page == NO_PAGE) return nullptr;
  // Slots run 256 per page, so page 2, tile 0x10 is slot 528. NO_PAGE, or a slot past the end of
  // the pack's slots, gives null.
  const size_t at = size_t{page} * 256 + tile;
  return at < pack.slots.size() ? &pack.slots[at] : nullptr;
}

const CellRef* find_variant(const pack::TileSlot& slot, const pack::Colors& c) {
  // Colours are reduced to the 64-entry master range before the lookup. Variants must be sorted by
  // colours for lower_bound, and only an exact match counts.
  const pack::Colors key{static_cast<uint8_t>(c[0] & 0x3F), static_cast<uint8_t>(c[1] & 0x3F),
                         static_cast<uint8_t>(c[2] & 0x3F)};
  const auto it = std::lower_bound(slot.variants.begin(), slot.variants.end(), key,
                                   [](const auto& v, const pack::Colors& k) { return v.first < k; });
  return it != slot.variants.end() && it->first == key ? &it->second : nullptr;
}

pack::Colors sprite_colours(const LineRecord& line, uint8_t p) {
  // Sprite palettes start at 0x10, four entries each, with entry 0 transparent; palette 2 gives
  // entries 0x19..0x1B.
  const size_t base = 0x10 + 4 * size_t{p & 3u};
  return {line.palette[base + 1], line.palette[base + 2], line.palette[base + 3]};
}

uint32_t distance(const uint8_t* px, const palette::Rgb& c) {
  // Squared RGB distance, at most 3 * 255² = 195075, which fits in uint32.
  uint32_t d = 0;
  for (size_t k = 0; k < 3; ++k) {
    const int32_t e = int32_t{px[k]} - int32_t{c[k]};
    d += static_cast<uint32_t>(e * e);
  }
  return d;
}

}  // namespace

std::string ComposeError::message() const {
  // first and second carry the numbers each kind reports; the final return covers a kind outside
  // the switch.
  const std::string a = std::to_string(first), b = std::to_string(second);
  switch (kind) {
    case Kind::ScaleOutOfRange: return "scale " + a + " out of range (1..=8)";
    case Kind::OutputSize: return "output buffer is " + a + " bytes, expected " + b;
    case Kind::SourceSize: return "indexed source is " + a + " pixels, expected " + b;
    case Kind::SourceWidth: return "indexed source is " + a + " px wide, expected " + b + " for the configured margins";
    case Kind::PackScale:
      return "output scale " + a + " does not divide pack scale " + b + ": pick a scale that divides it (or the pack's own scale)";
  }
  return "compose error";
}

// ---- Sprite art ---------------------------------------------------------------------

std::optional<SpriteArt> sprite_art(const HdPack& pack, const LineRecord& line, const MasterPalette& palette,
                                    const SpriteRef& sprite) {
  // Art is looked up in this order: a variant for the sprite's current colours, then the slot's
  // default cell, then variants made for the other sprite palettes.
  const pack::TileSlot* slot = slot_of(pack, sprite.page, sprite.tile);
  if (!slot) return std::nullopt;
  const pack::Colors current = sprite_colours(line, sprite.palette);
  if (!slot->variants.empty())
    if (const CellRef* c = find_variant(*slot, current)) return SpriteArt{c, false, {}, {}};
  if (slot->default_cell) return SpriteArt{&*slot->default_cell, false, {}, {}};
  if (slot->variants.empty()) return std::nullopt;
  // Art made for one of the other sprite palettes, nearest palette number first, moved to
  // this palette's colours.
  for (uint8_t step = 1; step <= 3; ++step) {
    // The other palettes are tried as (p+1)&3, (p+2)&3, (p+3)&3; for palette 3 that is 0, 1, 2.
    const pack::Colors other = sprite_colours(line, static_cast<uint8_t>((sprite.palette + step) & 3));
    const CellRef* c = find_variant(*slot, other);
    if (!c) continue;
    // Art from a palette with the same colours needs no recolouring. Otherwise source holds the
    // art's three colours and shift holds the per-channel move to the current ones.
    SpriteArt art{c, other != current, {}, {}};
    if (art.recolor) {
      for (size_t e = 0; e < 3; ++e) {
        art.source[e] = palette.colors[other[e] & 0x3F];
        const palette::Rgb& now = palette.colors[current[e] & 0x3F];
        for (size_t k = 0; k < 3; ++k) art.shift[e][k] = static_cast<int16_t>(int16_t{now[k]} - int16_t{art.source[e][k]});
      }
    }
    return art;
  }
  return std::nullopt;
}

std::array<uint8_t, 3> recolor_pixel(const SpriteArt& art, const uint8_t* rgb) {
  // Each pixel takes the shift of its nearest source colour (ties go to the lower entry), clamped
  // per channel. If (200,0,0) moving to (100,50,0) is nearest, the shift is (-100,50,0) and
  // (210,10,0) becomes (110,60,0).
  size_t best = 0;
  uint32_t best_d = distance(rgb, art.source[0]);
  for (size_t e = 1; e < 3; ++e) {
    const uint32_t d = distance(rgb, art.source[e]);
    if (d < best_d) best = e, best_d = d;
  }
  std::array<uint8_t, 3> out{};
  for (size_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::clamp(int32_t{rgb[k]} + art.shift[best][k], 0, 255));
  return out;
}

// ---- Construction -------------------------------------------------------------------

qn_util::Result<Compositor, ComposeError> Compositor::with_margins(uint32_t scale, uint8_t tiles) {
  Compositor c;
  // tiles_ must be set before set_scale, which derives the width from it. Buffers are sized to
  // their maxima here so per-frame work does not allocate, and candidates_'s capacity is also the
  // cap gather_candidates stops at.
  c.tiles_ = tiles;
  if (auto ok = c.set_scale(scale); !ok) return err(ok.error());
  c.actors_.reserve(MAX_ACTORS);
  c.plan_.reserve(MAX_LAYERS);
  c.back_.reserve(MAX_LAYERS);
  c.front_.reserve(MAX_LAYERS);
  c.layer_row_.assign(MAX_LAYERS * MAX_SCALE, -1);
  c.columns_.assign(MAX_COLUMNS, Column{});
  c.bg_byte_.assign(256, 0);
  c.bg_opaque_.assign(256, 0);
  c.wide_opaque_.assign(MAX_COLUMNS, 0);
  c.claim_.assign(MAX_COLUMNS, 0);
  c.coverage_.assign(MAX_SCALE * MAX_SCALE * MAX_COLUMNS, 0);
  c.candidates_.reserve(256 + 64);
  c.cand_art_.reserve(256 + 64);
  return c;
}

qn_util::Result<void, ComposeError> Compositor::set_scale(uint32_t scale) {
  if (scale < 1 || scale > MAX_SCALE) return err(ComposeError{ComposeError::Kind::ScaleOutOfRange, scale, 0});
  scale_ = scale;
  // The wide line adds 16 pixels per margin tile, half on each side. For example, 2 tiles give
  // width_ 288 and margin_ 16, so console x 0 is column 16.
  width_ = 256 + 16u * std::min(tiles_, qn_ppu::wide::MAX_TILES);
  margin_ = static_cast<int32_t>((width_ - 256) / 2);
  return {};
}

// ---- Per frame ----------------------------------------------------------------------

qn_util::Result<void, ComposeError> Compositor::compose(const ComposeInput& in, std::span<uint8_t> out) {
  using K = ComposeError::Kind;
  if (out.size() != output_bytes()) return err(ComposeError{K::OutputSize, out.size(), output_bytes()});
  if (in.width != width_) return err(ComposeError{K::SourceWidth, in.width, width_});
  if (in.indexed.size() != size_t{in.width} * 240)
    return err(ComposeError{K::SourceSize, in.indexed.size(), size_t{in.width} * 240});
  // Output sub-pixels step through pack art in whole pixels, so the pack scale must be a multiple
  // of the output scale. ratio_ is that step: pack 4 at scale 2 samples every second art pixel.
  if (in.pack && in.pack->scale % scale_ != 0) return err(ComposeError{K::PackScale, scale_, in.pack->scale});
  if (!in.record || !in.palette || in.record->lines.size() != qn_ppu::record::LINES)
    qn_util::fatal("Compositor::compose: no frame record or palette");

  pack_ = in.pack;
  pscale_ = in.pack ? in.pack->scale : 1;
  ratio_ = in.pack ? in.pack->scale / scale_ : 1;
  // Master colours are cached as opaque words, which master() indexes by the low six bits of a
  // palette byte.
  for (size_t k = 0; k < 64; ++k) {
    const palette::Rgb& c = in.palette->colors[k];
    palette_rgba_[k] = pack_rgba(c[0], c[1], c[2], 255);
  }
  plan_.clear();
  back_.clear();
  front_.clear();
  if (in.pack) {
    // Layers and actors depend on the frame, not the line, so they are settled once before the
    // rows.
    plan_layers(in);
    if (!actors_.empty()) prune_actors(in);
  }

  for (uint32_t r = 0; r < 240; ++r) {
    const LineRecord& line = in.record->lines[r];
    // The HD path: a pack, and a line that was rendered in colour. Other rows are the plain
    // upscale.
    if (!in.pack || !line.rendered || (line.mask & 0x01)) {
      base_fill(in, r, out);
      continue;
    }
    line_ = &line;
    margin_row_ = in.margins ? &in.margins->rows[r] : nullptr;
    backdrop_ = master(line.backdrop);
    // A line whose tile grid shifts mid-row gets the plain upscale, with back layers shown only
    // behind backdrop pixels.
    if (!plain_line(line)) {
      base_fill(in, r, out);
      if (!plan_.empty()) non_plain_row(in, r, out);
      continue;
    }
    // Without margins the edge fill stays empty.
    edges_ = in.margins ? qn_ppu::wide::edge_fill(*in.record, *in.margins, r, in.chr) : EdgeFill{};
    resolve_columns(in, r);
    layer_rows(r);
    bool art_drawn = false, layers_changed = false;
    paint_background(in, r, out, art_drawn, layers_changed);
    // With no layers, no actors and console-style sprite alpha, the simpler replay is enough. It
    // returns at once when the line has no sprite art and no tile art was drawn.
    if (plan_.empty() && in.pack->sprite_alpha == pack::SpriteAlphaMode::Nes && actors_.empty()) {
      replay_sprites(in, r, art_drawn, out);
      continue;
    }
    // shaped_needed also gathers the candidates the shaped replay walks, so it must run first.
    // When it returns false, the row keeps the console's sprite pixels from the base fill.
    if ((line.mask & 0x10) && shaped_needed(in, r, art_drawn, layers_changed)) replay_sprites_shaped(in, r, out);
  }
  return {};
}

void Compositor::plan_layers(const ComposeInput& in) {
  const HdPack& pack = *in.pack;
  const int64_t P = pack.scale;
  // The clock counts only with a finite, positive rate; t is in seconds. Without the clock, layers
  // show frame 0 with no drift.
  const bool clock = in.clock && std::isfinite(in.clock->rate) && in.clock->rate > 0;
  const double t = clock ? static_cast<double>(in.clock->frame) / in.clock->rate : 0.0;
  for (size_t index = 0; index < pack.layers.size() && plan_.size() < MAX_LAYERS; ++index) {
    const pack::Layer& layer = pack.layers[index];
    const pack::LayerCondition& when = layer.when;
    // A keyed layer needs a scene whose every set key matches; unset keys match anything.
    const bool keyed = when.world || when.region || when.scene || when.vroom;
    if (keyed) {
      if (!in.scene) continue;
      if ((when.world && *when.world != in.scene->world) || (when.region && *when.region != in.scene->region) ||
          (when.scene && *when.scene != in.scene->scene) || (when.vroom && *when.vroom != in.scene->vroom))
        continue;
    }
    // The condition holds only when that line is plain with the background on, the named pixel is
    // not in a clipped left column, and the tile fetched there (fine scroll included) has the
    // named page and tile, plus the named colours if any are given.
    if (when.background_tile) {
      const pack::BackgroundTile& bt = *when.background_tile;
      if (bt.y >= 240) continue;
      const LineRecord& l = in.record->lines[bt.y];
      if (!l.rendered || (l.mask & 0x01) || l.midline_colour || !(l.mask & 0x08)) continue;
      if (l.midline_write && (l.start_fine_x & 7) != (l.end_fine_x & 7)) continue;
      if (bt.x < 8 && !(l.mask & 0x02)) continue;
      const TileRef& f = l.tiles[(size_t{bt.x} + (l.start_fine_x & 7)) / 8];
      if (!f.valid || f.page != bt.page || f.tile != bt.tile) continue;
      if (bt.colors) {
        const size_t p = 4 * size_t{f.palette & 3u};
        if ((l.palette[p + 1] & 0x3F) != (*bt.colors)[0] || (l.palette[p + 2] & 0x3F) != (*bt.colors)[1] ||
            (l.palette[p + 3] & 0x3F) != (*bt.colors)[2])
          continue;
      }
    }
    if (layer.frames.empty()) qn_util::fatal("compositor: a layer without images");
    size_t frame = 0;
    int64_t dx = 0, dy = 0;
    if (clock) {
      if (layer.frames.size() >= 2) {
        // Frame n = floor(t * fps) wraps into range even when negative: with 3 frames, n -1 gives
        // frame 2.
        const int64_t n = numeric::saturate<int64_t>(std::floor(t * layer.fps + 0.000000001));
        frame = static_cast<size_t>(((n % static_cast<int64_t>(layer.frames.size())) + static_cast<int64_t>(layer.frames.size())) %
                                    static_cast<int64_t>(layer.frames.size()));
      }
      // Drift is in logical pixels per second, scaled to pack pixels.
      dx = numeric::saturate<int64_t>(std::floor(layer.drift_x * static_cast<double>(P) * t));
      dy = numeric::saturate<int64_t>(std::floor(layer.drift_y * static_cast<double>(P) * t));
    }
    const uint16_t image = layer.frames[frame];
    if (image >= pack.images.size()) qn_util::fatal("compositor: a layer image index beyond the pack's images");
    const pack::RgbaImage& img = pack.images[image];
    // scroll is a percentage of the scene camera's x. camera_x 50, P 4 and scroll 50 give v 10000,
    // which moves the layer 100 pack pixels left.
    const int64_t v = int64_t{in.scene ? in.scene->camera_x : 0} * P * layer.scroll;
    int64_t x = saturating_add(saturating_add(-floor_div(v, 100), dx), int64_t{layer.x} * P);
    const int64_t y = saturating_add(dy, int64_t{layer.y} * P);
    if (layer.repeat_x && img.width != 0) {
      // A repeating layer's origin is moved into [-width, 0) so tiling from it covers x 0 onward.
      // With width 100, x 30 becomes -70 and x 0 becomes -100.
      const int64_t r = x % int64_t{img.width};
      x = r < 0 ? r : r - int64_t{img.width};
    }
    LayerPlan p;
    p.x = static_cast<int32_t>(std::clamp<int64_t>(x, PLAN_MIN, PLAN_MAX));
    p.y = static_cast<int32_t>(std::clamp<int64_t>(y, PLAN_MIN, PLAN_MAX));
    p.width = img.width;
    p.height = img.height;
    p.layer = static_cast<uint16_t>(index);
    p.image = image;
    p.front = layer.front;
    p.repeat_x = layer.repeat_x;
    p.has_over_tiles = !layer.over_tiles.empty();
    plan_.push_back(p);
  }
  // The front and back lists keep pack order; later code walks them backwards so later layers lie
  // on top.
  for (size_t m = 0; m < plan_.size(); ++m) (plan_[m].front ? front_ : back_).push_back(static_cast<uint16_t>(m));
}

void Compositor::prune_actors(const ComposeInput& in) {
  const FrameRecord& rec = *in.record;
  // oam and margin are 64-bit sets of the OAM and margin sprite indices drawn anywhere in the
  // frame; an actor with none of its indices drawn is dropped.
  uint64_t oam = 0, margin = 0;
  for (size_t r = 0; r < qn_ppu::record::LINES; ++r) {
    for (const SpriteRef& s : rec.sprites_on(r)) oam |= uint64_t{1} << (s.oam_index & 63);
    if (in.margins)
      qn_ppu::wide::for_each_margin_sprite_row(*in.margins, rec.lines[r], r, [&](const auto& m) {
        if (m.index < 64) margin |= uint64_t{1} << m.index;
      });
  }
  std::erase_if(actors_, [&](const ActorInstance& a) { return !(a.oam_mask & oam) && !(a.margin_mask & margin); });
  for (ActorInstance& a : actors_) {
    // behind comes from the actor's lowest drawn OAM sprite, or failing that from the attribute
    // bit 0x20 of the first margin sprite in its mask.
    a.behind = false;
    bool found = false;
    if (a.oam_mask) {
      // The lowest OAM index of the actor's own that the frame drew; its first entry.
      int best = 64;
      const SpriteRef* hit = nullptr;
      for (const SpriteRef& s : rec.sprites)
        if (s.oam_index < best && (a.oam_mask >> s.oam_index & 1)) best = s.oam_index, hit = &s;
      if (hit) a.behind = hit->behind != 0, found = true;
    }
    if (!found && in.margins) {
      for (size_t k = 0; k < 64 && k < in.margins->sprites.size(); ++k)
        if (a.margin_mask >> k & 1) {
          a.behind = (in.margins->sprites[k].attr & 0x20) != 0;
          break;
        }
    }
  }
}

// ---- Per row: background ------------------------------------------------------------

uint32_t Compositor::master(uint8_t index) const { return palette_rgba_[index & 0x3F]; }

void Compositor::base_fill(const ComposeInput& in, uint32_t r, std::span<uint8_t> out) {
  // Each indexed pixel becomes a scale_ by scale_ block. The first output row is built, then
  // copied to the others.
  const size_t row_bytes = size_t{output_width()} * 4;
  uint8_t* first = &out[size_t{r} * scale_ * row_bytes];
  const uint8_t* src = &in.indexed[size_t{r} * width_];
  uint8_t* p = first;
  for (uint32_t c = 0; c < width_; ++c) {
    const uint32_t v = master(src[c]);
    for (uint32_t j = 0; j < scale_; ++j, p += 4) store_px(p, v);
  }
  for (uint32_t i = 1; i < scale_; ++i) std::memcpy(first + i * row_bytes, first, row_bytes);
}

const CellRef* Compositor::column_cell(const LineRecord& line, const TileRef& fetch) const {
  // A background fetch takes the variant for its own palette's colours, else the default cell.
  // Unlike sprites, it is never recoloured from another palette.
  if (!fetch.valid || fetch.page == NO_PAGE) return nullptr;
  const pack::TileSlot* slot = slot_of(*pack_, fetch.page, fetch.tile);
  if (!slot) return nullptr;
  if (!slot->variants.empty()) {
    const size_t p = 4 * size_t{fetch.palette & 3u};
    if (const CellRef* c = find_variant(*slot, {line.palette[p + 1], line.palette[p + 2], line.palette[p + 3]})) return c;
  }
  return slot->default_cell ? &*slot->default_cell : nullptr;
}

// The row as it stands before layers: a column with an art cell shows its art (a transparent
// art pixel shows the backdrop), any other column the base fill. Art of one cell lies side by
// side in its image along a tile row, so at ratio 1 an opaque cell is copied as one run per
// output row; the base fill's first output row is copied to the others.
bool Compositor::paint_art_and_base(const ComposeInput& in, uint32_t r, std::span<uint8_t> out) {
  const uint32_t P = pscale_, s = scale_;
  const size_t row_bytes = size_t{output_width()} * 4;
  uint8_t* const first = &out[size_t{r} * s * row_bytes];
  const uint8_t* src = &in.indexed[size_t{r} * width_];
  bool drawn = false;
  for (uint32_t c = 0; c < width_;) {
    const Column& col = columns_[c];
    const CellRef* cell = col.cell;
    uint32_t e = c + 1;
    uint8_t* const at = first + size_t{c} * s * 4;
    if (!cell) {
      while (e < width_ && !columns_[e].cell) ++e;
      uint8_t* p = at;
      for (uint32_t k = c; k < e; ++k) {
        const uint32_t v = master(src[k]);
        for (uint32_t j = 0; j < s; ++j, p += 4) store_px(p, v);
      }
      for (uint32_t i = 1; i < s; ++i) std::memcpy(at + i * row_bytes, at, size_t{e - c} * s * 4);
      c = e;
      continue;
    }
    drawn = true;
    const pack::RgbaImage& img = pack_->images.at(cell->image);
    // Each tile pixel is P art pixels wide and tall, so in_tile 3 with P 4 starts at art x cell.x
    // + 12.
    const uint32_t ax = cell->x + P * col.in_tile, ay = cell->y + P * col.fetch.fine_y;
    if (cell->opaque && ratio_ == 1) {  // every alpha 255: whole runs
      // The run grows while the next column continues the same cell row. At ratio 1, s equals P,
      // so n output pixels are n consecutive art pixels.
      while (e < width_ && columns_[e].cell == cell && columns_[e].fetch.fine_y == col.fetch.fine_y &&
             columns_[e].in_tile == columns_[e - 1].in_tile + 1)
        ++e;
      const uint32_t n = (e - c) * s;
      for (uint32_t i = 0; i < s; ++i) {
        (void)image_at(img, ax + n - 1, ay + i);  // the run ends inside the image too
        std::memcpy(at + i * row_bytes, image_at(img, ax, ay + i), size_t{n} * 4);
      }
    } else {
      for (uint32_t i = 0; i < s; ++i) {
        const uint8_t* px = image_at(img, ax, ay + ratio_ * i);
        (void)image_at(img, ax + ratio_ * (s - 1), ay + ratio_ * i);
        uint8_t* dst = at + i * row_bytes;
        for (uint32_t j = 0; j < s; ++j) {
          const uint8_t* q = px + size_t{4} * ratio_ * j;
          // Transparent art shows the backdrop; any other alpha is forced to 255.
          store_px(dst + 4 * j, q[3] ? (load_px(q) | pack_rgba(0, 0, 0, 255)) : backdrop_);
        }
      }
    }
    c = e;
  }
  return drawn;
}

void Compositor::resolve_columns(const ComposeInput& in, uint32_t r) {
  (void)r;
  const LineRecord& line = *line_;
  int32_t first = -1, last = -1;
  TileRef prev;
  bool have_prev = false;
  const CellRef* cell = nullptr;
  uint64_t over_ok = 0;
  for (uint32_t c = 0; c < width_; ++c) {
    // Columns are in wide coordinates: c - margin_ is the console x, negative in the left margin.
    const qn_ppu::wide::WideTile t = qn_ppu::wide::wide_bg_tile(line, margin_row_, edges_, static_cast<int32_t>(c) - margin_);
    Column& col = columns_[c];
    col.fetch = t.tile;
    // A missing page marks the fetch invalid, so it gets no art cell and no over-tile match.
    if (!t.tile.valid || t.tile.page == NO_PAGE) col.fetch.valid = 0;
    col.in_tile = t.column;
    const auto v = qn_ppu::wide::chr_sub(in.chr, t.tile, t.column);
    col.chr = v ? *v : 0;
    // The cell and over-tile mask are looked up only when the fetch differs from the previous
    // column's, typically once per eight columns.
    if (!have_prev || !same_fetch(col.fetch, prev)) {
      cell = column_cell(line, col.fetch);
      over_ok = over_tile_mask(col.fetch);
      prev = col.fetch;
      have_prev = true;
    }
    col.cell = cell;
    col.over_ok = over_ok;
    // framed_ marks a span of tiles 0xCA..0xCC at least nine columns wide (last >= first + 8).
    // Front layers leave that span alone.
    if (col.fetch.valid && col.fetch.tile >= 0xCA && col.fetch.tile <= 0xCC) {
      if (first < 0) first = static_cast<int32_t>(c);
      last = static_cast<int32_t>(c);
    }
  }
  framed_ = first >= 0 && last >= first + 8;
  framed_first_ = first;
  framed_last_ = last;
}

void Compositor::layer_rows(uint32_t r) {
  back_covers_ = front_covers_ = false;
  for (size_t m = 0; m < plan_.size(); ++m) {
    const LayerPlan& p = plan_[m];
    for (uint32_t i = 0; i < scale_; ++i) {
      // q is the image row under output sub-row i: P 4, ratio 2, r 10 and layer y -8 give rows 48
      // and 50. Entries store that row's byte offset, or -1 outside the image.
      const int64_t q = int64_t{pscale_} * r + int64_t{ratio_} * i - p.y;
      int32_t& entry = layer_row_[m * scale_ + i];
      entry = (q >= 0 && q < p.height) ? static_cast<int32_t>(q * p.width * 4) : -1;
      if (entry >= 0) (p.front ? front_covers_ : back_covers_) = true;
    }
  }
  // Per output row, the layers of each depth that reach it, the latest in the pack first.
  for (uint32_t i = 0; i < scale_; ++i) {
    uint8_t nf = 0, nb = 0;
    for (size_t n = front_.size(); n-- > 0;)
      if (layer_row_[front_[n] * scale_ + i] >= 0) row_front_[i * MAX_LAYERS + nf++] = static_cast<uint8_t>(front_[n]);
    for (size_t n = back_.size(); n-- > 0;)
      if (layer_row_[back_[n] * scale_ + i] >= 0) row_back_[i * MAX_LAYERS + nb++] = static_cast<uint8_t>(back_[n]);
    n_front_[i] = nf;
    n_back_[i] = nb;
  }
}

uint64_t Compositor::over_tile_mask(const TileRef& fetch) const {
  // Bit m is set when plan m's layer lists this page and tile among its over_tiles, which must be
  // sorted for binary_search. Such layers draw only over the tiles they list.
  uint64_t mask = 0;
  if (!fetch.valid) return mask;
  for (size_t m = 0; m < plan_.size(); ++m) {
    if (!plan_[m].has_over_tiles) continue;
    const auto& tiles = pack_->layers[plan_[m].layer].over_tiles;
    if (std::binary_search(tiles.begin(), tiles.end(), std::pair<uint8_t, uint8_t>{fetch.page, fetch.tile}))
      mask |= uint64_t{1} << m;
  }
  return mask;
}

uint32_t Compositor::sample_layers(bool front, int64_t x, uint32_t i, uint64_t over_ok) const {
  // Returns the topmost opaque pixel of the chosen depth at pack x and sub-row i, or 0 for none. A
  // pixel with nonzero alpha is never the zero word, so 0 can mean no colour.
  if (!(front ? front_covers_ : back_covers_)) return 0;
  const std::vector<uint16_t>& list = front ? front_ : back_;
  for (size_t n = list.size(); n-- > 0;) {
    const uint16_t m = list[n];
    const int32_t entry = layer_row_[m * scale_ + i];
    if (entry < 0) continue;
    const LayerPlan& p = plan_[m];
    if (p.has_over_tiles && !(over_ok >> m & 1)) continue;
    int64_t u = x - p.x;
    if (p.repeat_x) {
      u %= int64_t{p.width};
      if (u < 0) u += p.width;
    } else if (u < 0 || u >= p.width) {
      continue;
    }
    const uint8_t* px = &pack_->images[p.image].pixels[static_cast<size_t>(entry) + static_cast<size_t>(u) * 4];
    if (px[3]) return load_px(px);
  }
  return 0;
}

bool Compositor::front_reaches(uint32_t c) const {
  if (!front_covers_) return false;
  // True when some front layer that covers any sub-row of this row spans the column's pack pixels
  // [x0, x0 + P), honouring over tiles. It is never true inside the framed span.
  if (framed_ && framed_first_ <= static_cast<int32_t>(c) && static_cast<int32_t>(c) <= framed_last_) return false;
  const Column& col = columns_[c];
  const int64_t x0 = int64_t{pscale_} * (static_cast<int32_t>(c) - margin_);
  for (const uint16_t m : front_) {
    const LayerPlan& p = plan_[m];
    if (p.has_over_tiles && !(col.over_ok >> m & 1)) continue;
    bool rows = false;
    for (uint32_t i = 0; i < scale_ && !rows; ++i) rows = layer_row_[m * scale_ + i] >= 0;
    if (!rows) continue;
    if (p.repeat_x || (x0 + pscale_ > p.x && x0 < int64_t{p.x} + p.width)) return true;
  }
  return false;
}

// Fills the entries of v still 0 (no colour yet) from one layer's image row: scale_ sub-pixels,
// ratio_ image pixels apart from column u (already inside the image for a repeating layer).
// Art alpha is noisy, so the choice is a mask rather than a branch.
void Compositor::fill_from_layer(const LayerPlan& p, int32_t entry, int64_t u, uint32_t* v) const {
  const uint8_t* row = pack_->images[p.image].pixels.data() + entry;
  const int64_t w = p.width;
  for (uint32_t j = 0; j < scale_; ++j, u += ratio_) {
    if (p.repeat_x) {
      while (u >= w) u -= w;
    } else if (u < 0 || u >= w) {
      continue;
    }
    const uint8_t* px = row + static_cast<size_t>(u) * 4;
    v[j] |= load_px(px) & take_mask(v[j], px[3]);
  }
}

// The background colour of every sub-pixel of column c, first match winning: front layers
// (outside the framed span), the art cell's pixel, the CHR pixel of a column without art, back
// layers, the backdrop. `dst` is the block's top-left pixel, its output rows row_bytes apart.
// With `changed`, it is set when a pixel takes a new value.
void Compositor::background_block(uint32_t c, uint8_t* dst, size_t row_bytes, bool* changed) const {
  const Column& col = columns_[c];
  const uint32_t s = scale_, P = pscale_, ratio = ratio_;
  const int64_t x0 = int64_t{P} * (static_cast<int32_t>(c) - margin_);
  const bool front = front_covers_ && !(framed_ && framed_first_ <= static_cast<int32_t>(c) &&
                                        static_cast<int32_t>(c) <= framed_last_);
  // Each layer's image column under the block's first sub-pixel; the others follow ratio apart.
  std::array<int64_t, MAX_LAYERS> u0;
  for (size_t m = 0; m < plan_.size(); ++m) {
    const LayerPlan& p = plan_[m];
    int64_t u = x0 - p.x;
    if (p.repeat_x && p.width) {
      u %= int64_t{p.width};
      if (u < 0) u += p.width;
    }
    u0[m] = u;
  }
  const pack::RgbaImage* art = col.cell ? &pack_->images.at(col.cell->image) : nullptr;
  // A column without art but with an opaque CHR pixel takes that pixel's background palette
  // colour.
  const uint32_t chr = !art && col.chr ? master(line_->palette[4 * (col.fetch.palette & 3u) + col.chr]) : 0;
  for (uint32_t i = 0; i < s; ++i, dst += row_bytes) {
    // Painted top down: a sub-pixel keeps the first colour it gets.
    std::array<uint32_t, MAX_SCALE> v{};
    // open counts sub-pixels still at 0; once it reaches 0, the lower sources are skipped.
    uint32_t open = s;
    auto layer = [&](uint8_t m) {
      const LayerPlan& p = plan_[m];
      if (p.has_over_tiles && !(col.over_ok >> m & 1)) return;
      if (p.repeat_x && !p.width) return;
      fill_from_layer(p, layer_row_[m * s + i], u0[m], v.data());
      open = 0;
      for (uint32_t j = 0; j < s; ++j) open += v[j] == 0;
    };
    if (front)
      for (size_t n = 0; n < n_front_[i] && open; ++n) layer(row_front_[i * MAX_LAYERS + n]);
    if (open && art) {
      const uint32_t ax = col.cell->x + P * col.in_tile, ay = col.cell->y + P * col.fetch.fine_y + ratio * i;
      const uint8_t* art_row = image_at(*art, ax, ay);
      (void)image_at(*art, ax + ratio * (s - 1), ay);
      for (uint32_t j = 0; j < s; ++j) {
        const uint8_t* px = art_row + size_t{4} * ratio * j;
        // Transparent art pixels stay open for back layers and the backdrop.
        v[j] |= (load_px(px) | pack_rgba(0, 0, 0, 255)) & take_mask(v[j], px[3]);
      }
      open = 0;
      for (uint32_t j = 0; j < s; ++j) open += v[j] == 0;
    } else if (open && chr) {
      for (uint32_t j = 0; j < s; ++j)
        if (!v[j]) v[j] = chr;
      open = 0;
    }
    for (size_t n = 0; n < n_back_[i] && open; ++n) layer(row_back_[i * MAX_LAYERS + n]);
    for (uint32_t j = 0; j < s; ++j) {
      const uint32_t c = v[j] ? v[j] : backdrop_;
      // The caller passes null once a change is found, so comparisons stop after the first one.
      if (changed && load_px(dst + 4 * j) != c) *changed = true;
      store_px(dst + 4 * j, c);
    }
  }
}

// Base fill, tile art and layers of a plain HD row in one walk, each block written while the
// row is in cache. Layers repaint every column when front layers cover the row; under back
// layers alone only columns with art or a transparent CHR pixel, and not opaque cells that no
// front layer reaches, which show their own art everywhere.
void Compositor::paint_background(const ComposeInput& in, uint32_t r, std::span<uint8_t> out, bool& art_drawn,
                                  bool& layers_changed) {
  art_drawn = paint_art_and_base(in, r, out);
  layers_changed = false;
  // A column with art now shows its background (layers repaint it below when they may differ);
  // one without shows the base fill, its sprite pixels included, until layers repaint it.
  for (uint32_t c = 0; c < width_; ++c) columns_[c].shows_background = columns_[c].cell != nullptr;
  // Without a layer on this row, the art and base fill stand as painted.
  if (plan_.empty() || !(back_covers_ || front_covers_)) return;
  const size_t row_bytes = size_t{output_width()} * 4;
  uint8_t* const first = &out[size_t{r} * scale_ * row_bytes];
  for (uint32_t c = 0; c < width_; ++c) {
    Column& col = columns_[c];
    // Under back layers alone, a column with an opaque CHR pixel and no art keeps the base fill,
    // since the layers lie behind that pixel.
    if (!front_covers_ && !col.cell && col.chr) continue;
    if (col.cell && col.cell->opaque && !front_reaches(c)) continue;
    background_block(c, first + size_t{c} * scale_ * 4, row_bytes, layers_changed ? nullptr : &layers_changed);
    // Repainted columns no longer carry the console's sprite pixels.
    col.shows_background = 1;
  }
}

void Compositor::non_plain_row(const ComposeInput& in, uint32_t r, std::span<uint8_t> out) {
  layer_rows(r);
  // Only back layers are drawn, and only where the indexed pixel has the backdrop's index. over_ok
  // 0 leaves out layers that have over tiles.
  if (!back_covers_) return;
  const size_t row_bytes = size_t{output_width()} * 4;
  const uint8_t* src = &in.indexed[size_t{r} * width_];
  for (uint32_t c = 0; c < width_; ++c) {
    if (src[c] != line_->backdrop) continue;
    for (uint32_t i = 0; i < scale_; ++i) {
      uint8_t* dst = &out[(size_t{r} * scale_ + i) * row_bytes + size_t{c} * scale_ * 4];
      for (uint32_t j = 0; j < scale_; ++j, dst += 4) {
        const int64_t x = int64_t{pscale_} * (static_cast<int32_t>(c) - margin_) + int64_t{ratio_} * j;
        if (const uint32_t v = sample_layers(false, x, i, 0)) store_px(dst, v);
      }
    }
  }
}

void Compositor::resolve_background_layer(const ComposeInput& in, uint32_t r) {
  (void)r;
  const LineRecord& line = *line_;
  // wide_opaque_ covers the whole wide row: margin columns take their CHR pixel here, console
  // columns are set below.
  std::fill(wide_opaque_.begin(), wide_opaque_.begin() + width_, uint8_t{0});
  for (uint32_t c = 0; c < width_; ++c)
    if (static_cast<int32_t>(c) < margin_ || static_cast<int32_t>(c) >= margin_ + 256) wide_opaque_[c] = columns_[c].chr != 0;
  // With the background off, every console pixel is transparent and shows the backdrop.
  if (!(line.mask & 0x08)) {
    std::fill(bg_byte_.begin(), bg_byte_.end(), line.backdrop);
    std::fill(bg_opaque_.begin(), bg_opaque_.end(), uint8_t{0});
    return;
  }
  const int32_t f = line.start_fine_x & 7;
  for (int32_t x = 0; x < 256; ++x) {
    const bool from_edge = (edges_.left_on && x < edges_.left_limit) || (edges_.right_on && x >= edges_.right_limit);
    qn_ppu::wide::WideTile t;
    if (from_edge) {
      t = qn_ppu::wide::wide_bg_tile(line, margin_row_, edges_, x);
    } else {
      t.tile = line.tiles[static_cast<size_t>((x + f) >> 3)];
      t.column = static_cast<uint8_t>((x + f) & 7);
    }
    const auto v = qn_ppu::wide::chr_sub(in.chr, t.tile, t.column);
    // The leftmost eight pixels count as opaque only with left clipping off (bit 0x02) or when
    // they come from the edge fill.
    const bool opaque = v && *v && (x >= 8 || (line.mask & 0x02) || from_edge);
    bg_byte_[x] = opaque ? line.palette[4 * (t.tile.palette & 3u) + *v] : line.backdrop;
    bg_opaque_[x] = opaque;
    wide_opaque_[x + margin_] = opaque;
  }
}

// ---- Per row: sprites ---------------------------------------------------------------

void Compositor::edge_flags(const ComposeInput& in, uint32_t r) {
  (void)r;
  const Margins* m = in.margins;
  // Left-edge margin sprites show when the line shows sprites in its left eight pixels, or when
  // the margins fill a clipped left column.
  left_edge_sprites_ = m && m->edge_sprites && ((line_->mask & 0x04) || (m->fill_left_clip && !(line_->mask & 0x02)));
  right_edge_sprites_ = edges_.right_on;
}

void Compositor::gather_candidates(const ComposeInput& in, uint32_t r) {
  candidates_.clear();
  cand_art_.clear();
  const std::span<const SpriteRef> sprites = in.record->sprites_on(r);
  for (const SpriteRef& s : sprites) {
    // Sprites the edge fill drops are left out, and the list stops at candidates_'s capacity.
    // cand_art_[n] always belongs to candidates_[n].
    if (qn_ppu::wide::edge_drops_window_sprite(edges_, s, sprites, in.chr)) continue;
    if (candidates_.size() == candidates_.capacity()) break;
    candidates_.push_back(Candidate{s, s.x, false, 0});
    cand_art_.push_back(sprite_art(*pack_, *line_, *in.palette, s));
  }
  const LineRecord& line = *line_;
  // Margin sprites join, after all OAM sprites, only on a rendered line with background and
  // sprites both on (0x18) and a valid margin row.
  if (!in.margins || !line.rendered || (line.mask & 0x18) != 0x18 || !margin_row_ || !margin_row_->valid) return;
  qn_ppu::wide::for_each_margin_sprite_row(*in.margins, line, r, [&](const qn_ppu::wide::MarginSpriteRow& m) {
    if (m.index >= 64 || candidates_.size() == candidates_.capacity()) return;
    candidates_.push_back(Candidate{m.sprite, m.x, true, m.index});
    cand_art_.push_back(sprite_art(*pack_, line, *in.palette, m.sprite));
  });
}

bool Compositor::sprite_visible(const Candidate& cand, int32_t x) const {
  if (cand.margin) return qn_ppu::wide::margin_sprite_paints(x, cand.x, margin_, left_edge_sprites_, right_edge_sprites_);
  // Console sprites show up to x 255, and in the left eight pixels only with bit 0x04 or the left
  // edge fill.
  return x <= 255 && (x >= 8 || (line_->mask & 0x04) || edges_.left_on);
}

bool Compositor::sprite_hidden(const Candidate& cand, int32_t x) const {
  if (!cand.sprite.behind) return false;
  // Only sprites with the behind flag hide, and only over an opaque background pixel. Margin
  // candidates test the wide column's CHR pixel instead.
  return cand.margin ? columns_[static_cast<size_t>(x + margin_)].chr != 0 : bg_opaque_[static_cast<size_t>(x)] != 0;
}

uint8_t Compositor::sprite_pixel(const ComposeInput& in, const SpriteRef& s, uint32_t k) const {
  // A flipped sprite reads its CHR columns mirrored; 0 is transparent.
  const auto v = qn_ppu::wide::chr_sub(in.chr, sprite_tile(s), static_cast<uint8_t>(s.hflip ? 7 - k : k));
  return v ? *v : 0;
}

uint32_t Compositor::sprite_colour(const LineRecord& line, const SpriteRef& s, uint8_t v) const {
  // The entry is 0x10 + 4p + v. A v of 0 drops back 0x10 into the background palette: p 1 with v 0
  // gives 0x04, while p 1 with v 2 gives 0x16.
  size_t e = 0x10 + 4 * size_t{s.palette & 3u} + v;
  if ((e & 3) == 0) e -= 0x10;
  return master(line.palette[e]);
}

bool Compositor::owned(const Candidate& cand) const {
  // A candidate an actor owns is drawn by that actor. Margin candidates match margin masks;
  // console candidates match OAM masks.
  for (const ActorInstance& a : actors_) {
    const uint64_t mask = cand.margin ? a.margin_mask : a.oam_mask;
    const size_t index = cand.margin ? cand.index : cand.sprite.oam_index;
    if (index < 64 && (mask >> index & 1)) return true;
  }
  return false;
}

void Compositor::replay_sprites(const ComposeInput& in, uint32_t r, bool art_drawn, std::span<uint8_t> out) {
  const LineRecord& line = *line_;
  if (!(line.mask & 0x10)) return;
  gather_candidates(in, r);
  bool any_art = false;
  for (const SpriteRef& s : in.record->sprites_on(r))
    if (sprite_art(*pack_, line, *in.palette, s)) any_art = true;
  for (size_t n = 0; n < candidates_.size(); ++n)
    if (candidates_[n].margin && cand_art_[n]) any_art = true;
  // Without sprite art or tile art, the base fill already holds the console's sprites.
  if (!any_art && !art_drawn) return;
  resolve_background_layer(in, r);
  edge_flags(in, r);
  // claim_ marks columns a sprite pixel has taken. The first candidate with an opaque pixel wins a
  // column, even when the background hides it.
  std::fill(claim_.begin(), claim_.begin() + width_, uint8_t{0});

  const uint32_t P = pscale_, s = scale_;
  const size_t row_bytes = size_t{output_width()} * 4;
  for (size_t n = 0; n < candidates_.size(); ++n) {
    const Candidate& cand = candidates_[n];
    const std::optional<SpriteArt>& art = cand_art_[n];
    const SpriteRef& sp = cand.sprite;
    for (uint32_t k = 0; k < 8; ++k) {
      const int32_t x = cand.x + static_cast<int32_t>(k);
      if (!sprite_visible(cand, x)) continue;
      const uint8_t v = sprite_pixel(in, sp, k);
      if (!v) continue;
      const size_t c = static_cast<size_t>(x + margin_);
      if (claim_[c]) continue;
      claim_[c] = 1;
      // bg is the palette byte behind the sprite, shown where its art is transparent.
      uint8_t bg;
      if (!cand.margin) {
        bg = bg_byte_[static_cast<size_t>(x)];
      } else {
        const Column& col = columns_[c];
        bg = col.chr ? line.palette[4 * (col.fetch.palette & 3u) + col.chr] : line.backdrop;
      }
      if (sprite_hidden(cand, x)) continue;
      if (!art) {
        const uint32_t colour = sprite_colour(line, sp, v);
        for (uint32_t i = 0; i < s; ++i) {
          uint8_t* dst = &out[(size_t{r} * s + i) * row_bytes + c * s * 4];
          for (uint32_t j = 0; j < s; ++j) store_px(dst + 4 * j, colour);
        }
        continue;
      }
      const pack::RgbaImage& img = pack_->images.at(art->cell->image);
      const uint32_t kk = sp.hflip ? 7 - k : k;
      for (uint32_t i = 0; i < s; ++i) {
        uint8_t* dst = &out[(size_t{r} * s + i) * row_bytes + c * s * 4];
        // Art rows are P per sprite row; a vertical flip reads the sub-rows from the bottom of
        // that band, and a horizontal flip does the same for columns.
        const uint32_t ay = art->cell->y + P * sp.fine_row + (sp.vflip ? P - 1 - ratio_ * i : ratio_ * i);
        for (uint32_t j = 0; j < s; ++j) {
          const uint32_t ax = art->cell->x + P * kk + (sp.hflip ? P - 1 - ratio_ * j : ratio_ * j);
          const uint8_t* px = image_at(img, ax, ay);
          if (!px[3]) {
            store_px(dst + 4 * j, master(bg));
          } else if (art->recolor) {
            const auto rgb = recolor_pixel(*art, px);
            store_px(dst + 4 * j, pack_rgba(rgb[0], rgb[1], rgb[2], 255));
          } else {
            store_px(dst + 4 * j, load_px(px) | pack_rgba(0, 0, 0, 255));
          }
        }
      }
    }
  }
}

// Also gathers the row's sprite candidates, which the shaped replay then walks.
bool Compositor::shaped_needed(const ComposeInput& in, uint32_t r, bool art_drawn, bool layers_changed) {
  gather_candidates(in, r);
  // Tile art or repainted layers force the shaped path. So do sprites owned by actors, sprite art
  // on this row or in the margin, actor art overlapping the row, and art bleeding in from a nearby
  // row.
  if (art_drawn || layers_changed) return true;
  const HdPack& pack = *pack_;
  uint64_t oam_owned = 0, margin_owned = 0;
  for (const ActorInstance& a : actors_) oam_owned |= a.oam_mask, margin_owned |= a.margin_mask;
  for (const SpriteRef& s : in.record->sprites_on(r)) {
    if (s.oam_index < 64 && (oam_owned >> s.oam_index & 1)) return true;
    if (sprite_art(pack, *line_, *in.palette, s)) return true;
  }
  for (size_t n = 0; n < candidates_.size(); ++n) {
    if (!candidates_[n].margin) continue;
    if (cand_art_[n] || (margin_owned >> candidates_[n].index & 1)) return true;
  }
  const int64_t P = pack.scale;
  for (const ActorInstance& a : actors_) {
    const actors::ActorFrame& fr = pack.actor_clips.clips.at(a.clip).frames.at(a.frame);
    const int64_t top = actors::art_origin(a.anchor[1], pack.scale, fr.pivot[1]);
    // An actor's art top and height are in pack pixels; row r covers pack rows P*r up to P*(r+1).
    if (top < P * (r + 1) && top + fr.height > P * r) return true;
  }
  // Only art-alpha packs bleed. bleed holds left, top, right, bottom, with the sides swapped under
  // flips.
  const uint32_t N = pack.sprite_alpha == pack::SpriteAlphaMode::Art ? pack.max_vertical_bleed : 0;
  for (uint32_t d = 1; d <= N; ++d) {
    if (r + d < 240) {
      const LineRecord& l = in.record->lines[r + d];
      for (const SpriteRef& s : in.record->sprites_on(r + d)) {
        // A sprite starting d rows below bleeds up into this row when its top bleed reaches d.
        if ((s.row & 7) != 0) continue;
        const auto art = sprite_art(pack, l, *in.palette, s);
        if (art && (s.vflip ? art->cell->bleed[3] : art->cell->bleed[1]) >= d) return true;
      }
    }
    if (r >= d) {
      const LineRecord& l = in.record->lines[r - d];
      for (const SpriteRef& s : in.record->sprites_on(r - d)) {
        // A sprite ending d rows above bleeds down into this row when its bottom bleed reaches d.
        if ((s.row & 7) != 7) continue;
        const auto art = sprite_art(pack, l, *in.palette, s);
        if (art && (s.vflip ? art->cell->bleed[1] : art->cell->bleed[3]) >= d) return true;
      }
    }
  }
  return false;
}

void Compositor::replay_sprites_shaped(const ComposeInput& in, uint32_t r, std::span<uint8_t> out) {
  const LineRecord& line = *line_;
  resolve_background_layer(in, r);
  edge_flags(in, r);
  const uint32_t P = pscale_, s = scale_;
  const size_t row_bytes = size_t{output_width()} * 4;
  const size_t cover_width = size_t{output_width()};

  // Take the console's own sprite pixels out of the background.
  for (const Candidate& cand : candidates_) {
    for (uint32_t k = 0; k < 8; ++k) {
      const int32_t x = cand.x + static_cast<int32_t>(k);
      if (!sprite_visible(cand, x) || !sprite_pixel(in, cand.sprite, k)) continue;
      const uint32_t c = static_cast<uint32_t>(x + margin_);
      // Columns already repainted are skipped. The rest get their true background so art can be
      // drawn over it with transparency.
      if (columns_[c].shows_background) continue;
      background_block(c, &out[size_t{r} * s * row_bytes + size_t{c} * s * 4], row_bytes, nullptr);
      columns_[c].shows_background = 1;
    }
  }
  // coverage_ marks each output sub-pixel a sprite or actor has taken; whatever takes it first is
  // in front.
  std::fill(coverage_.begin(), coverage_.begin() + static_cast<ptrdiff_t>(s * cover_width), uint8_t{0});

  actors::ActorRow arow;
  arow.pack = pack_;
  arow.out_scale = s;
  arow.step = ratio_;
  arow.scanline = r;
  arow.line_width = width_;
  arow.row_width = output_width();
  arow.line = &line;
  arow.palette = in.palette;
  arow.edges = in.margins ? &edges_ : nullptr;
  arow.coverage = std::span<uint8_t>(coverage_.data(), s * cover_width);
  arow.bg_opaque = std::span<const uint8_t>(wide_opaque_.data(), width_);
  arow.out = out;
  uint32_t drawn = 0;
  // draw_actors draws each actor not yet drawn whose priority_oam is at most limit, or every
  // remaining actor when limit is -1. Actors drawn before a console candidate take its sub-pixels
  // first, and the rest go before the first margin candidate or at the end.
  auto draw_actors = [&](int limit) {
    for (size_t a = 0; a < actors_.size(); ++a) {
      if (drawn >> a & 1) continue;
      if (limit >= 0 && actors_[a].priority_oam > limit) continue;
      drawn |= uint32_t{1} << a;
      actors::draw_actor_row(actors_[a], arow);
    }
  };

  const bool art_mode = pack_->sprite_alpha == pack::SpriteAlphaMode::Art;
  bool margin_started = false;
  for (size_t n = 0; n < candidates_.size(); ++n) {
    const Candidate& cand = candidates_[n];
    if (!cand.margin) {
      draw_actors(cand.sprite.oam_index);
    } else if (!margin_started) {
      margin_started = true;
      draw_actors(-1);
    }
    if (owned(cand)) continue;
    const std::optional<SpriteArt>& art = cand_art_[n];
    const SpriteRef& sp = cand.sprite;
    for (uint32_t k = 0; k < 8; ++k) {
      const int32_t x = cand.x + static_cast<int32_t>(k);
      if (!sprite_visible(cand, x)) continue;
      const uint8_t v = sprite_pixel(in, sp, k);
      // In art mode a transparent CHR pixel may still have opaque art, so it is sampled anyway.
      if (!v && !(art && art_mode)) continue;
      const size_t c = static_cast<size_t>(x + margin_);
      const bool hidden = sprite_hidden(cand, x);
      if (!art) {
        const uint32_t colour = sprite_colour(line, sp, v);
        for (uint32_t i = 0; i < s; ++i) {
          uint8_t* cov = &coverage_[i * cover_width + c * s];
          uint8_t* dst = &out[(size_t{r} * s + i) * row_bytes + c * s * 4];
          for (uint32_t j = 0; j < s; ++j) {
            if (cov[j]) continue;
            cov[j] = 1;
            // A hidden pixel still takes coverage, so lower sprites stay hidden too.
            if (!hidden) store_px(dst + 4 * j, colour);
          }
        }
        continue;
      }
      const pack::RgbaImage& img = pack_->images.at(art->cell->image);
      const uint32_t kk = sp.hflip ? 7 - k : k;
      for (uint32_t i = 0; i < s; ++i) {
        uint8_t* cov = &coverage_[i * cover_width + c * s];
        uint8_t* dst = &out[(size_t{r} * s + i) * row_bytes + c * s * 4];
        const uint32_t ay = art->cell->y + P * sp.fine_row + (sp.vflip ? P - 1 - ratio_ * i : ratio_ * i);
        for (uint32_t j = 0; j < s; ++j) {
          if (cov[j]) continue;
          const uint32_t ax = art->cell->x + P * kk + (sp.hflip ? P - 1 - ratio_ * j : ratio_ * j);
          const uint8_t* px = image_at(img, ax, ay);
          if (!px[3]) {
            // In console mode transparent art still takes the sub-pixel. In art mode it stays open
            // for lower sprites and bleed.
            if (!art_mode) cov[j] = 1;
            continue;
          }
          cov[j] = 1;
          if (hidden) continue;
          if (art->recolor) {
            const auto rgb = recolor_pixel(*art, px);
            store_px(dst + 4 * j, pack_rgba(rgb[0], rgb[1], rgb[2], 255));
          } else {
            store_px(dst + 4 * j, load_px(px) | pack_rgba(0, 0, 0, 255));
          }
        }
      }
    }
  }
  draw_actors(-1);
  // Bleed comes last, filling only sub-pixels nothing else took.
  if (art_mode) draw_bleed(in, r, out);
}

void Compositor::draw_bleed(const ComposeInput& in, uint32_t r, std::span<uint8_t> out) {
  const LineRecord& line = *line_;
  const uint32_t P = pscale_, s = scale_;
  const size_t row_bytes = size_t{output_width()} * 4;
  const size_t cover_width = size_t{output_width()};
  const uint32_t N = pack_->max_vertical_bleed;
  auto contribute = [&](uint32_t rs, const SpriteRef& sp) {
    Candidate cand{sp, sp.x, false, 0};
    if (owned(cand)) return;
    const auto art = sprite_art(*pack_, in.record->lines[rs], *in.palette, sp);
    if (!art) return;
    const CellRef& cell = *art->cell;
    // u0 is the row of the sprite's 8-row body that this row falls on, outside 0..7 for bleed from
    // a neighbour. A sprite starting two rows below gives -2, which needs a top bleed of 2.
    const int32_t u0 = static_cast<int32_t>(r) - static_cast<int32_t>(rs) + (sp.row & 7);
    const int32_t ua = sp.vflip ? 7 - u0 : u0;
    if (ua < -int32_t{cell.bleed[1]} || ua >= 8 + int32_t{cell.bleed[3]}) return;
    const int32_t lb = sp.hflip ? cell.bleed[2] : cell.bleed[0];
    const int32_t rb = sp.hflip ? cell.bleed[0] : cell.bleed[2];
    const pack::RgbaImage& img = pack_->images.at(cell.image);
    for (int32_t x = sp.x - lb; x <= sp.x + 7 + rb; ++x) {
      // Body pixels are drawn by the main pass; only the surround is added here.
      if (ua >= 0 && ua <= 7 && x >= sp.x && x <= sp.x + 7) continue;
      if (x < 0 || x > 255) continue;
      if (x < 8 && !(line.mask & 0x04) && !edges_.left_on) continue;
      // Behind sprites bleed only over transparent background.
      if (sp.behind && bg_opaque_[static_cast<size_t>(x)]) continue;
      const int32_t k = x - sp.x;
      const int32_t ka = sp.hflip ? 7 - k : k;
      const size_t c = static_cast<size_t>(x + margin_);
      for (uint32_t i = 0; i < s; ++i) {
        uint8_t* cov = &coverage_[i * cover_width + c * s];
        uint8_t* dst = &out[(size_t{r} * s + i) * row_bytes + c * s * 4];
        const int64_t ay = int64_t{cell.y} + int64_t{P} * ua + (sp.vflip ? P - 1 - ratio_ * i : ratio_ * i);
        for (uint32_t j = 0; j < s; ++j) {
          if (cov[j]) continue;
          const int64_t ax = int64_t{cell.x} + int64_t{P} * ka + (sp.hflip ? P - 1 - ratio_ * j : ratio_ * j);
          const uint8_t* px = image_at(img, ax, ay);
          if (!px[3]) continue;
          cov[j] = 1;
          if (art->recolor) {
            const auto rgb = recolor_pixel(*art, px);
            store_px(dst + 4 * j, pack_rgba(rgb[0], rgb[1], rgb[2], 255));
          } else {
            store_px(dst + 4 * j, load_px(px) | pack_rgba(0, 0, 0, 255));
          }
        }
      }
    }
  };
  // This row's own sprites go first, then rows at growing distance, so nearer sprites take
  // sub-pixels first.
  for (const SpriteRef& sp : in.record->sprites_on(r)) contribute(r, sp);
  for (uint32_t d = 1; d <= N; ++d) {
    if (r + d < 240)
      for (const SpriteRef& sp : in.record->sprites_on(r + d))
        if ((sp.row & 7) == 0) contribute(r + d, sp);
    if (r >= d)
      for (const SpriteRef& sp : in.record->sprites_on(r - d))
        if ((sp.row & 7) == 7) contribute(r - d, sp);
  }
}

}  // namespace qn_render::compositor
