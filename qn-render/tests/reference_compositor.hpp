/*
 * Builds a reference frame for comparison: compose sizes a wide RGBA buffer and hands it to Ref,
 * whose run walks the 240 scanlines in order. Each scanline is first painted from the indexed
 * picture scaled up, and then, when a pack is given, repainted with background art, image layers,
 * sprite art, sprite bleed and actors, in that order. The row state (r, edges, rowtab, the framed
 * span, cover) is rebuilt by run for each scanline before the helpers that read it. P and ratio
 * are set from the pack once, before the layer plan, because planning already works in art pixels.
 */
#pragma once
// A second compositor written for clarity alone: every output sub-pixel is worked out on its
// own, nothing is cached between pixels, and each step follows the order of the rules it
// implements. The production compositor must equal it byte for byte.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "qn_render/compositor.hpp"
#include "qn_render/numeric.hpp"

namespace qn_render::reference {

using namespace qn_render::compositor;
using qn_ppu::record::NO_PAGE;
using qn_ppu::wide::MarginSpriteRow;

// s is output pixels per NES pixel, W the line width in NES pixels including both side strips, P
// the pack's scale and ratio the art pixels stepped per output sub-pixel.
struct Ref {
  const ComposeInput& in;
  uint32_t s;
  uint32_t W;
  int32_t margin;
  uint32_t P = 1;
  uint32_t ratio = 1;
  std::vector<ActorInstance> actors;
  std::vector<LayerPlan> plan;
  std::vector<size_t> back, front;
  std::vector<uint8_t>& out;

  // margin is the width of one side strip: a width of 288 gives 16 NES pixels left and right of
  // the 256-pixel window.
  Ref(const ComposeInput& input, uint32_t scale, uint32_t width, std::vector<ActorInstance> list,
      std::vector<uint8_t>& output)
      : in(input), s(scale), W(width), margin(static_cast<int32_t>((width - 256) / 2)), actors(std::move(list)),
        out(output) {}

  // Row state.
  uint32_t r = 0;
  // Recomputed by run for each plain scanline before any column lookup; default-constructed when
  // there are no margins.
  EdgeFill edges;
  // rowtab[m][i] is the byte offset of the image row that plan m shows on sub-row i of scanline r,
  // or -1 when the layer misses that sub-row.
  std::vector<std::vector<int32_t>> rowtab;  // [m][i]
  bool back_cov = false, front_cov = false;
  bool framed = false;
  int32_t f_first = 0, f_last = 0;
  // One flag per output sub-pixel of the current scanline; the first sprite, actor or bleed pixel
  // to set it wins, and later ones leave that sub-pixel alone.
  std::vector<uint8_t> cover;  // s x (W s)

  const LineRecord& line(uint32_t y) const { return in.record->lines[y]; }
  const qn_ppu::wide::MarginRow* mrow(uint32_t y) const { return in.margins ? &in.margins->rows[y] : nullptr; }

  // Only the low six bits select a master colour, so high bits in the snapshot never change the
  // result.
  std::array<uint8_t, 4> master(uint8_t v) const {
    const auto& c = in.palette->colors[v & 0x3F];
    return {c[0], c[1], c[2], 255};
  }
  // Sub-pixel (j across, i down) of column col on scanline r. With s=2, W=288, r=1, i=0, col=3,
  // j=1 the offset is ((2)*576 + 7)*4 = 4636.
  void put(uint32_t col, uint32_t j, uint32_t i, std::array<uint8_t, 4> px) {
    px[3] = 255;
    const size_t at = ((size_t{r} * s + i) * W * s + size_t{col} * s + j) * 4;
    std::copy(px.begin(), px.end(), out.begin() + static_cast<ptrdiff_t>(at));
  }
  std::array<uint8_t, 4> get(uint32_t col, uint32_t j, uint32_t i) const {
    const size_t at = ((size_t{r} * s + i) * W * s + size_t{col} * s + j) * 4;
    return {out[at], out[at + 1], out[at + 2], out[at + 3]};
  }
  // Red is the low byte of the packed value and alpha the high byte.
  static std::array<uint8_t, 4> img(const pack::RgbaImage& im, int64_t x, int64_t y) {
    const uint32_t v = im.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
  }

  // ---- layers ----
  static int64_t fdiv(int64_t a, int64_t b) {
    // Rounds toward minus infinity: -7/2 gives q=-3 with remainder -1 and opposite signs, so -4;
    // 7/2 stays 3.
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
  }
  // True only when the recorded line bt.y shows page bt.page, tile bt.tile at pixel bt.x with an
  // unchanged scroll and colour setup.
  bool bg_tile_ok(const pack::BackgroundTile& bt) const {
    if (bt.y >= 240) return false;
    const LineRecord& l = line(bt.y);
    if (!l.rendered || (l.mask & 1) || l.midline_colour || !(l.mask & 8)) return false;
    if (l.midline_write && (l.start_fine_x & 7) != (l.end_fine_x & 7)) return false;
    if (bt.x < 8 && !(l.mask & 2)) return false;
    // The fetch covering pixel x is (x + fine scroll)/8: x=13 with fine scroll 3 reads fetch 2.
    const TileRef& f = l.tiles[(bt.x + (l.start_fine_x & 7)) / 8];
    if (!f.valid || f.page != bt.page || f.tile != bt.tile) return false;
    // When colours are given, entries 1 to 3 of the tile's background palette must each match
    // after dropping the high bits.
    if (bt.colors)
      for (int e = 1; e <= 3; ++e)
        if ((l.palette[4 * (f.palette & 3) + e] & 0x3F) != (*bt.colors)[e - 1]) return false;
    return true;
  }
  void make_plan() {
    const HdPack& pk = *in.pack;
    // Without a finite positive rate, every layer stays on frame 0 with no drift.
    const bool usable = in.clock && std::isfinite(in.clock->rate) && in.clock->rate > 0;
    for (size_t n = 0; n < pk.layers.size(); ++n) {
      // At most 64 layers are planned; later layers in pack order are dropped.
      if (plan.size() >= 64) break;
      const pack::Layer& L = pk.layers[n];
      const auto& w = L.when;
      // With a scene, every condition that is set must match it; without a scene, any set
      // condition rules the layer out.
      if (in.scene) {
        if (w.world && *w.world != in.scene->world) continue;
        if (w.region && *w.region != in.scene->region) continue;
        if (w.scene && *w.scene != in.scene->scene) continue;
        if (w.vroom && *w.vroom != in.scene->vroom) continue;
      } else if (w.world || w.region || w.scene || w.vroom) {
        continue;
      }
      if (w.background_tile && !bg_tile_ok(*w.background_tile)) continue;
      size_t frame = 0;
      int64_t dx = 0, dy = 0;
      if (usable) {
        const double t = static_cast<double>(in.clock->frame) / in.clock->rate;
        if (L.frames.size() >= 2)
          frame = static_cast<size_t>(numeric::saturate<int64_t>(std::floor(t * L.fps + 0.000000001)) %
                                      static_cast<int64_t>(L.frames.size()));
        dx = numeric::saturate<int64_t>(std::floor(L.drift_x * P * t));
        dy = numeric::saturate<int64_t>(std::floor(L.drift_y * P * t));
      }
      const uint16_t image = L.frames[frame];
      const auto& im = pk.images.at(image);
      // scroll is a percentage of the camera: camera_x 10, P 4 and scroll 50 give v=2000, a shift
      // of 20 art pixels left, floored for negative values.
      const int64_t v = int64_t{in.scene ? in.scene->camera_x : 0} * P * L.scroll;
      int64_t x = -fdiv(v, 100) + dx + int64_t{L.x} * P;
      int64_t y = dy + int64_t{L.y} * P;
      // Moves a repeating layer's start into [-width, 0) so its copies cover the line from the
      // left: x=5 with width 16 gives -11, x=0 gives -16, x=-3 stays.
      if (L.repeat_x && im.width != 0) {
        const int64_t rem = x % int64_t{im.width};
        x = rem < 0 ? rem : rem - im.width;
      }
      LayerPlan p;
      p.x = static_cast<int32_t>(std::clamp<int64_t>(x, -1073741824, 1073741823));
      p.y = static_cast<int32_t>(std::clamp<int64_t>(y, -1073741824, 1073741823));
      p.width = im.width;
      p.height = im.height;
      p.layer = static_cast<uint16_t>(n);
      p.image = image;
      p.front = L.front;
      p.repeat_x = L.repeat_x;
      p.has_over_tiles = !L.over_tiles.empty();
      plan.push_back(p);
    }
    // Both lists keep pack order; sample_layers reads them from the end, so later layers lie on
    // top.
    for (size_t m = 0; m < plan.size(); ++m) (plan[m].front ? front : back).push_back(m);
  }
  void make_rowtab() {
    // Image row q = P*r + ratio*i - y: P=4, ratio=2, r=3, i=1, y=0 gives q=14. The cover flags let
    // callers skip a scanline that no front or back layer reaches.
    rowtab.assign(plan.size(), std::vector<int32_t>(s, -1));
    back_cov = front_cov = false;
    for (size_t m = 0; m < plan.size(); ++m)
      for (uint32_t i = 0; i < s; ++i) {
        const int64_t q = int64_t{P} * r + int64_t{ratio} * i - plan[m].y;
        if (q >= 0 && q < plan[m].height) {
          rowtab[m][i] = static_cast<int32_t>(q * plan[m].width * 4);
          (plan[m].front ? front_cov : back_cov) = true;
        }
      }
  }
  // x is in art pixels across the wide line. The result is the topmost pixel with nonzero alpha,
  // or nullopt when every layer is transparent or absent there.
  std::optional<std::array<uint8_t, 4>> sample_layers(bool fr, int64_t x, uint32_t i, const TileRef& fetch) const {
    if (!(fr ? front_cov : back_cov)) return std::nullopt;
    const auto& list = fr ? front : back;
    for (size_t n = list.size(); n-- > 0;) {
      const LayerPlan& p = plan[list[n]];
      const int32_t e = rowtab[list[n]][i];
      if (e == -1) continue;
      // Such a layer shows only above a fetch whose (page, tile) pair is in its list;
      // binary_search needs that list sorted, and a column with no fetch skips the layer.
      if (p.has_over_tiles) {
        if (!fetch.valid) continue;
        const auto& ot = in.pack->layers[p.layer].over_tiles;
        if (!std::binary_search(ot.begin(), ot.end(), std::pair<uint8_t, uint8_t>{fetch.page, fetch.tile})) continue;
      }
      int64_t u = x - p.x;
      if (p.repeat_x) {
        // Wraps into [0, width): u=-3 with width 16 gives 13.
        u = ((u % int64_t{p.width}) + p.width) % p.width;
      } else if (u < 0 || u >= p.width) {
        continue;
      }
      const auto& pix = in.pack->images[p.image].pixels;
      const size_t at = static_cast<size_t>(e + 4 * u);
      if (pix[at + 3] != 0) return std::array<uint8_t, 4>{pix[at], pix[at + 1], pix[at + 2], pix[at + 3]};
    }
    return std::nullopt;
  }

  // ---- columns ----
  struct Col {
    // Fetch at this column, invalid when nothing was fetched or the page is NO_PAGE.
    TileRef fetch;
    // Pixel column inside the tile.
    uint8_t in_tile = 0;
    // True when the tile's 2-bit pixel there is nonzero.
    bool chr_opaque = false;
  };
  Col column(uint32_t c) const {
    const auto t = qn_ppu::wide::wide_bg_tile(line(r), mrow(r), edges, static_cast<int32_t>(c) - margin);
    Col col;
    col.fetch = t.tile;
    // A NO_PAGE fetch has no art cell, but chr_opaque is still read from the tile as returned.
    if (!t.tile.valid || t.tile.page == NO_PAGE) col.fetch.valid = 0;
    col.in_tile = t.column;
    const auto v = qn_ppu::wide::chr_sub(in.chr, t.tile, t.column);
    col.chr_opaque = v && *v != 0;
    return col;
  }
  uint8_t col_chr(const Col& col) const {
    const auto v = qn_ppu::wide::chr_sub(in.chr, col.fetch, col.in_tile);
    return v ? *v : 0;
  }
  // Looks up art by page, tile and colours 1 to 3 of the fetch's background palette on this
  // scanline; null for no fetch or a slot beyond the pack's table.
  const CellRef* cell(const TileRef& f) const {
    if (!f.valid) return nullptr;
    if (size_t{f.page} * 256 + f.tile >= in.pack->slots.size()) return nullptr;
    const auto& pal = line(r).palette;
    return in.pack->lookup(f.page, f.tile, {pal[4 * (f.palette & 3) + 1], pal[4 * (f.palette & 3) + 2],
                                            pal[4 * (f.palette & 3) + 3]});
  }
  // Marks the span from the first to the last column fetching tiles 0xCA to 0xCC; it counts only
  // when those ends lie at least 8 columns apart, and inside it front layers are not drawn.
  void find_framed() {
    int32_t first = -1, last = -1;
    for (uint32_t c = 0; c < W; ++c) {
      const Col col = column(c);
      if (col.fetch.valid && col.fetch.tile >= 0xCA && col.fetch.tile <= 0xCC) {
        if (first < 0) first = static_cast<int32_t>(c);
        last = static_cast<int32_t>(c);
      }
    }
    framed = first >= 0 && last >= first + 8;
    f_first = first;
    f_last = last;
  }
  // Order: front layers, then the art cell, then the CHR colour when there is no cell, then back
  // layers, then the backdrop. A cell whose pixel is transparent falls through to back layers,
  // never to the CHR colour.
  std::array<uint8_t, 4> background_pixel(uint32_t c, uint32_t j, uint32_t i) const {
    const Col col = column(c);
    const int64_t x = int64_t{P} * (static_cast<int32_t>(c) - margin) + int64_t{ratio} * j;
    if (!(framed && f_first <= static_cast<int32_t>(c) && static_cast<int32_t>(c) <= f_last))
      if (auto v = sample_layers(true, x, i, col.fetch)) return *v;
    const CellRef* ce = cell(col.fetch);
    if (ce) {
      auto px = img(in.pack->images.at(ce->image), ce->x + P * col.in_tile + ratio * j,
                    ce->y + P * col.fetch.fine_y + ratio * i);
      if (px[3] != 0) return px;
    }
    if (!ce && col.chr_opaque) return master(line(r).palette[4 * (col.fetch.palette & 3) + col_chr(col)]);
    if (auto v = sample_layers(false, x, i, col.fetch)) return *v;
    return master(line(r).backdrop);
  }

  // ---- background row for sprites (per NES x) ----
  std::pair<uint8_t, bool> bg_at(int32_t x) const {
    // Returns the palette value at window pixel x and whether the background is opaque there.
    const LineRecord& l = line(r);
    if (!(l.mask & 8)) return {l.backdrop, false};
    const bool from_edge = (edges.left_on && x < edges.left_limit) || (edges.right_on && x >= edges.right_limit);
    TileRef t;
    uint8_t col;
    if (from_edge) {
      const auto w = qn_ppu::wide::wide_bg_tile(l, mrow(r), edges, x);
      t = w.tile;
      col = w.column;
    } else {
      // x=13 with fine scroll 3 gives b=16: fetch 2, column 0.
      const int32_t b = x + (l.start_fine_x & 7);
      t = l.tiles[static_cast<size_t>(b / 8)];
      col = static_cast<uint8_t>(b % 8);
    }
    const auto v = qn_ppu::wide::chr_sub(in.chr, t, col);
    // The left 8 pixels count as transparent unless mask bit 2 is set or the pixel comes from edge
    // fill.
    if (v && *v && (x >= 8 || (l.mask & 2) || from_edge)) return {l.palette[4 * (t.palette & 3) + *v], true};
    return {l.backdrop, false};
  }
  // Inside the window this follows bg_at, clipping included; in the side strips it is the column's
  // CHR opacity.
  bool wide_opaque(int32_t c) const {
    const int32_t x = c - margin;
    if (x >= 0 && x < 256) return bg_at(x).second;
    return column(static_cast<uint32_t>(c)).chr_opaque;
  }

  // ---- sprites ----
  struct Art {
    const CellRef* cell = nullptr;
    bool recolor = false;
    // S holds the master RGB of the three matched colours, D the difference to the sprite's own
    // colours.
    std::array<std::array<int, 3>, 3> S{}, D{};
  };
  // Tries an exact colour match, then the slot's default cell, then a variant matching another
  // sprite palette, which is recoloured toward the sprite's own colours.
  std::optional<Art> sprite_art(const LineRecord& l, const SpriteRef& sp) const {
    const HdPack& pk = *in.pack;
    if (sp.page == NO_PAGE || size_t{sp.page} * 256 + sp.tile >= pk.slots.size()) return std::nullopt;
    const auto& slot = pk.slots[size_t{sp.page} * 256 + sp.tile];
    auto colours = [&](int p) {
      return pack::Colors{l.palette[0x10 + 4 * p + 1], l.palette[0x10 + 4 * p + 2], l.palette[0x10 + 4 * p + 3]};
    };
    auto find = [&](pack::Colors c) -> const CellRef* {
      // The query is masked to six bits before comparing with each stored variant key.
      for (auto& e : c) e &= 0x3F;
      for (const auto& [k, v] : slot.variants)
        if (k == c) return &v;
      return nullptr;
    };
    const pack::Colors C = colours(sp.palette & 3);
    if (const CellRef* c = find(C)) return Art{c, false, {}, {}};
    if (slot.default_cell) return Art{&*slot.default_cell, false, {}, {}};
    if (slot.variants.empty()) return std::nullopt;
    // Palette p tries (p+1)%4, (p+2)%4 and (p+3)%4 in turn: palette 3 tries 0, 1, 2.
    for (int q = 1; q <= 3; ++q) {
      const pack::Colors O = colours((sp.palette + q) % 4);
      if (const CellRef* c = find(O)) {
        Art a{c, O != C, {}, {}};
        for (int e = 0; e < 3; ++e)
          for (int k = 0; k < 3; ++k) {
            a.S[e][k] = in.palette->colors[O[e] & 0x3F][k];
            a.D[e][k] = in.palette->colors[C[e] & 0x3F][k] - a.S[e][k];
          }
        return a;
      }
    }
    return std::nullopt;
  }
  // Each pixel takes the shift of the nearest source colour by squared RGB distance, ties going to
  // the lower entry. Pixel (100,0,0) nearest to S[0]=(90,0,0) with D[0]=(20,0,0) becomes
  // (120,0,0).
  static std::array<uint8_t, 4> recolor(const Art& a, std::array<uint8_t, 4> px) {
    if (!a.recolor) return px;
    auto dist = [&](int e) {
      int d = 0;
      for (int k = 0; k < 3; ++k) d += (px[k] - a.S[e][k]) * (px[k] - a.S[e][k]);
      return d;
    };
    int best = 0;
    if (dist(1) < dist(best)) best = 1;
    if (dist(2) < dist(best)) best = 2;
    for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(std::clamp(px[k] + a.D[best][k], 0, 255));
    return px;
  }
  struct Cand {
    SpriteRef sp;
    // Leftmost NES x of the sprite row.
    int32_t x0;
    bool margin;
    // Index into the margin sprite list, used only when margin is true.
    size_t index;
  };
  std::vector<MarginSpriteRow> margin_rows() const {
    const LineRecord& l = line(r);
    const auto* mr = mrow(r);
    // Margin sprites are used only when background and sprites are both shown and the row's margin
    // data is valid; indices of 64 or more are dropped so they fit the 64-bit actor masks.
    if (!in.margins || !l.rendered || (l.mask & 0x18) != 0x18 || !mr || !mr->valid) return {};
    std::vector<MarginSpriteRow> v;
    for (const auto& m : qn_ppu::wide::margin_sprite_rows(*in.margins, l, r))
      if (m.index < 64) v.push_back(m);
    return v;
  }
  // Window sprites come first, then margin sprites; replay gives priority to whichever claims a
  // pixel first.
  std::vector<Cand> candidates() const {
    std::vector<Cand> c;
    const auto sprites = in.record->sprites_on(r);
    for (const auto& sp : sprites)
      if (!qn_ppu::wide::edge_drops_window_sprite(edges, sp, sprites, in.chr)) c.push_back({sp, sp.x, false, 0});
    for (const auto& m : margin_rows()) c.push_back({m.sprite, m.x, true, m.index});
    return c;
  }
  // Edge sprites paint on the left only when enabled and either mask bit 4 is set or left fill is
  // asked for while mask bit 2 is clear.
  bool left_edge_on() const {
    const LineRecord& l = line(r);
    return in.margins && in.margins->edge_sprites &&
           ((l.mask & 4) || (in.margins->fill_left_clip && !(l.mask & 2)));
  }
  bool visible(const Cand& c, int32_t x) const {
    if (c.margin) return qn_ppu::wide::margin_sprite_paints(x, c.x0, margin, left_edge_on(), edges.right_on);
    // Window pixels past 255 never show; the left 8 show only with mask bit 4 or left edge fill.
    return x <= 255 && (x >= 8 || (line(r).mask & 4) || edges.left_on);
  }
  uint8_t chr_px(const SpriteRef& sp, uint32_t k) const {
    TileRef t;
    t.valid = 1;
    t.page = sp.page;
    t.tile = sp.tile;
    t.fine_y = sp.fine_row;
    // A horizontally flipped sprite reads tile column 7-k.
    const auto v = qn_ppu::wide::chr_sub(in.chr, t, static_cast<uint8_t>(sp.hflip ? 7 - k : k));
    return v ? *v : 0;
  }
  std::array<uint8_t, 4> chr_colour(const SpriteRef& sp, uint8_t v) const {
    uint8_t e = static_cast<uint8_t>(0x10 + 4 * (sp.palette & 3) + v);
    // Entries 0x10, 0x14, 0x18 and 0x1C read 0x00, 0x04, 0x08 and 0x0C instead.
    if (e == 0x10 || e == 0x14 || e == 0x18 || e == 0x1C) e -= 0x10;
    return master(line(r).palette[e]);
  }
  // Only sprites marked behind can be hidden, and only where the background is opaque.
  bool hidden(const Cand& c, int32_t x) const {
    if (!c.sp.behind) return false;
    if (c.margin) return column(static_cast<uint32_t>(x + margin)).chr_opaque;
    return bg_at(x).second;
  }
  // A sprite is owned when any actor's mask has the bit for its OAM index (window) or its margin
  // index (margin).
  bool owned(const Cand& c) const {
    for (const auto& a : actors) {
      if (!c.margin && c.sp.oam_index < 64 && ((a.oam_mask >> c.sp.oam_index) & 1)) return true;
      if (c.margin && c.index < 64 && ((a.margin_mask >> c.index) & 1)) return true;
    }
    return false;
  }
  std::array<uint8_t, 4> art_sample(const Art& a, const SpriteRef& sp, int32_t k, int32_t row, uint32_t j,
                                    uint32_t i) const {
    const int32_t kk = sp.hflip ? 7 - k : k;
    // Flips mirror both the tile column and the sub-pixel step: with P=4, ratio 2, j=1 the offset
    // is 2, or 4-1-2=1 when flipped.
    const int64_t ax = int64_t{a.cell->x} + int64_t{P} * kk + (sp.hflip ? P - 1 - ratio * j : ratio * j);
    const int64_t ay = int64_t{a.cell->y} + int64_t{P} * row + (sp.vflip ? P - 1 - ratio * i : ratio * i);
    return img(in.pack->images.at(a.cell->image), ax, ay);
  }

  void simple_replay(bool art_drawn) {
    const LineRecord& l = line(r);
    if (!(l.mask & 0x10)) return;
    bool any = false;
    for (const auto& sp : in.record->sprites_on(r)) any = any || sprite_art(l, sp).has_value();
    for (const auto& m : margin_rows()) any = any || sprite_art(l, m.sprite).has_value();
    // Nothing to redraw when no sprite has art and no background art was painted over the indexed
    // picture.
    if (!any && !art_drawn) return;
    std::vector<uint8_t> claim(W, 0);
    for (const Cand& c : candidates()) {
      const auto art = sprite_art(l, c.sp);
      for (int32_t k = 0; k < 8; ++k) {
        const int32_t x = c.x0 + k;
        if (!visible(c, x)) continue;
        const uint8_t v = chr_px(c.sp, static_cast<uint32_t>(k));
        if (!v) continue;
        const uint32_t col = static_cast<uint32_t>(x + margin);
        // The claim is made before the hidden check, so a behind sprite still blocks later sprites
        // at that column.
        if (claim[col]) continue;
        claim[col] = 1;
        uint8_t bg;
        if (!c.margin) {
          bg = bg_at(x).first;
        } else {
          const Col cc = column(col);
          bg = cc.chr_opaque ? l.palette[4 * (cc.fetch.palette & 3) + col_chr(cc)] : l.backdrop;
        }
        if (hidden(c, x)) continue;
        for (uint32_t i = 0; i < s; ++i)
          for (uint32_t j = 0; j < s; ++j) {
            if (!art) {
              put(col, j, i, chr_colour(c.sp, v));
              continue;
            }
            const auto px = art_sample(*art, c.sp, k, c.sp.fine_row, j, i);
            // Transparent art shows the NES background colour of that column, not background art.
            put(col, j, i, px[3] ? recolor(*art, px) : master(bg));
          }
      }
    }
  }

  bool shaped_needed(bool art_drawn, bool layers_changed) const {
    const LineRecord& l = line(r);
    const HdPack& pk = *in.pack;
    // Bleed into neighbouring rows is checked only in Art sprite mode.
    const uint32_t N = pk.sprite_alpha == pack::SpriteAlphaMode::Art ? pk.max_vertical_bleed : 0;
    for (const auto& sp : in.record->sprites_on(r)) {
      if (sprite_art(l, sp)) return true;
      for (const auto& a : actors)
        if (sp.oam_index < 64 && ((a.oam_mask >> sp.oam_index) & 1)) return true;
    }
    for (const auto& m : margin_rows()) {
      if (sprite_art(l, m.sprite)) return true;
      for (const auto& a : actors)
        if ((a.margin_mask >> m.index) & 1) return true;
    }
    for (const auto& a : actors) {
      const auto& fr = pk.actor_clips.clips[a.clip].frames[a.frame];
      // Top art row of the actor's current frame; the actor touches this scanline when it overlaps
      // art rows [P*r, P*(r+1)).
      const int64_t top = std::llround(static_cast<double>(a.anchor[1] * static_cast<float>(P) - fr.pivot[1]));
      if (top < int64_t{P} * (r + 1) && top + fr.height > int64_t{P} * r) return true;
    }
    if (art_drawn || layers_changed) return true;
    // A sprite starting d rows below (tile row 0) must bleed up at least d rows, one ending d rows
    // above (tile row 7) down at least d rows; vertical flip swaps which bleed applies.
    for (uint32_t d = 1; d <= N; ++d) {
      if (r + d < 240)
        for (const auto& sp : in.record->sprites_on(r + d))
          if ((sp.row & 7) == 0)
            if (auto a = sprite_art(line(r + d), sp); a && (sp.vflip ? a->cell->bleed[3] : a->cell->bleed[1]) >= d)
              return true;
      if (r >= d)
        for (const auto& sp : in.record->sprites_on(r - d))
          if ((sp.row & 7) == 7)
            if (auto a = sprite_art(line(r - d), sp); a && (sp.vflip ? a->cell->bleed[1] : a->cell->bleed[3]) >= d)
              return true;
    }
    return false;
  }

  void shaped_replay() {
    const LineRecord& l = line(r);
    const bool art_mode = in.pack->sprite_alpha == pack::SpriteAlphaMode::Art;
    const auto cands = candidates();
    // First restores the background under every visible opaque CHR pixel, removing the sprites
    // drawn in the indexed picture.
    for (const Cand& c : cands)
      for (int32_t k = 0; k < 8; ++k) {
        const int32_t x = c.x0 + k;
        if (!visible(c, x) || !chr_px(c.sp, static_cast<uint32_t>(k))) continue;
        const uint32_t col = static_cast<uint32_t>(x + margin);
        for (uint32_t i = 0; i < s; ++i)
          for (uint32_t j = 0; j < s; ++j) put(col, j, i, background_pixel(col, j, i));
      }
    cover.assign(size_t{s} * W * s, 0);
    std::vector<uint8_t> wide(W);
    for (uint32_t c = 0; c < W; ++c) wide[c] = wide_opaque(static_cast<int32_t>(c));
    actors::ActorRow row;
    row.pack = in.pack;
    row.out_scale = s;
    row.step = ratio;
    row.scanline = r;
    row.line_width = W;
    row.row_width = W * s;
    row.line = &l;
    row.palette = in.palette;
    row.edges = in.margins ? &edges : nullptr;
    row.coverage = cover;
    row.bg_opaque = wide;
    row.out = out;
    std::vector<bool> drawn(actors.size(), false);
    // Draws each not-yet-drawn actor whose priority_oam is at most limit; -1 draws every remaining
    // one, and each actor is drawn once.
    auto draw_upto = [&](int limit) {
      for (size_t a = 0; a < actors.size(); ++a)
        if (!drawn[a] && (limit < 0 || actors[a].priority_oam <= limit)) {
          drawn[a] = true;
          actors::draw_actor_row(actors[a], row);
        }
    };
    bool seen_margin = false;
    for (const Cand& c : cands) {
      // Actors go in before the window sprite whose OAM index reaches their priority, and all
      // remaining ones before the first margin sprite.
      if (!c.margin) draw_upto(c.sp.oam_index);
      if (c.margin && !seen_margin) {
        seen_margin = true;
        draw_upto(-1);
      }
      // Owned sprites are drawn by their actor instead.
      if (owned(c)) continue;
      const auto art = sprite_art(l, c.sp);
      for (int32_t k = 0; k < 8; ++k) {
        const int32_t x = c.x0 + k;
        if (!visible(c, x)) continue;
        const uint8_t v = chr_px(c.sp, static_cast<uint32_t>(k));
        // In Art mode a sprite with art is drawn even where its CHR pixel is transparent.
        if (!(v != 0 || (art && art_mode))) continue;
        const uint32_t col = static_cast<uint32_t>(x + margin);
        const bool hid = hidden(c, x);
        for (uint32_t i = 0; i < s; ++i)
          for (uint32_t j = 0; j < s; ++j) {
            uint8_t& cv = cover[size_t{i} * W * s + size_t{col} * s + j];
            if (cv) continue;
            if (!art) {
              // Set even when hidden, so a lower sprite cannot show through a behind sprite.
              cv = 1;
              if (!hid) put(col, j, i, chr_colour(c.sp, v));
              continue;
            }
            const auto px = art_sample(*art, c.sp, k, c.sp.fine_row, j, i);
            if (px[3] == 0) {
              // In Nes mode the CHR shape claims the sub-pixel even where the art is transparent,
              // leaving the restored background; in Art mode it stays open for lower sprites.
              if (!art_mode) cv = 1;
              continue;
            }
            cv = 1;
            if (!hid) put(col, j, i, recolor(*art, px));
          }
      }
    }
    // Actors with priority beyond every sprite are drawn last.
    draw_upto(-1);
    if (!art_mode) return;
    const uint32_t N = in.pack->max_vertical_bleed;
    // Bleed pass: d=0 covers sprites on this scanline, larger d the sprites just above and below
    // that may bleed into it.
    for (uint32_t d = 0; d <= N; ++d) {
      std::vector<std::pair<uint32_t, int>> rows;  // (row, required tile row or -1)
      if (d == 0) rows.push_back({r, -1});
      if (d > 0 && r + d < 240) rows.push_back({r + d, 0});
      if (d > 0 && r >= d) rows.push_back({r - d, 7});
      for (const auto& [rs, need] : rows)
        for (const auto& sp : in.record->sprites_on(rs)) {
          if (need >= 0 && (sp.row & 7) != need) continue;
          if (owned({sp, sp.x, false, 0})) continue;
          const auto art = sprite_art(line(rs), sp);
          if (!art) continue;
          const auto& b = art->cell->bleed;
          // Art row u of the sprite seen at scanline r: a sprite starting at r+2 on tile row 0
          // gives u=-2, which needs a top bleed of at least 2.
          int32_t u = static_cast<int32_t>(r) - static_cast<int32_t>(rs) + (sp.row & 7);
          if (sp.vflip) u = 7 - u;
          if (!(-int32_t{b[1]} <= u && u < 8 + int32_t{b[3]})) continue;
          // Horizontal flip swaps the left and right bleed widths.
          const int32_t lb = sp.hflip ? b[2] : b[0], rb = sp.hflip ? b[0] : b[2];
          for (int32_t x = sp.x - lb; x <= sp.x + 8 + rb - 1; ++x) {
            // The 8x8 core was drawn by the main sprite loop.
            if (u >= 0 && u <= 7 && x >= sp.x && x <= sp.x + 7) continue;
            if (x < 0 || x > 255) continue;
            if (x < 8 && !(l.mask & 4) && !edges.left_on) continue;
            if (sp.behind && bg_at(x).second) continue;
            const uint32_t col = static_cast<uint32_t>(x + margin);
            for (uint32_t i = 0; i < s; ++i)
              for (uint32_t j = 0; j < s; ++j) {
                uint8_t& cv = cover[size_t{i} * W * s + size_t{col} * s + j];
                if (cv) continue;
                const auto px = art_sample(*art, sp, x - sp.x, u, j, i);
                if (px[3] == 0) continue;
                cv = 1;
                put(col, j, i, recolor(*art, px));
              }
          }
        }
    }
  }

  // Drops actors whose sprites appear nowhere in the frame and sets each kept actor's behind flag.
  void prune() {
    uint64_t oam = 0, mset = 0;
    for (uint32_t y = 0; y < 240; ++y) {
      for (const auto& sp : in.record->sprites_on(y)) oam |= uint64_t{1} << sp.oam_index;
      if (in.margins)
        for (const auto& m : qn_ppu::wide::margin_sprite_rows(*in.margins, line(y), y))
          if (m.index < 64) mset |= uint64_t{1} << m.index;
    }
    std::vector<ActorInstance> kept;
    for (auto a : actors) {
      if (!(a.oam_mask & oam) && !(a.margin_mask & mset)) continue;
      a.behind = false;
      bool done = false;
      // behind follows the record sprite with the lowest owned OAM index; failing that, the first
      // owned margin sprite's attribute bit 0x20.
      for (int n = 0; n < 64 && !done; ++n) {
        if (!((a.oam_mask >> n) & 1)) continue;
        for (const auto& sp : in.record->sprites)
          if (sp.oam_index == n) {
            a.behind = sp.behind;
            done = true;
            break;
          }
      }
      if (!done && in.margins)
        for (size_t n = 0; n < 64 && n < in.margins->sprites.size(); ++n)
          if ((a.margin_mask >> n) & 1) {
            a.behind = (in.margins->sprites[n].attr & 0x20) != 0;
            break;
          }
      kept.push_back(a);
    }
    actors = kept;
  }

  void run() {
    if (in.pack) {
      P = in.pack->scale;
      // Integer division: P=4 with s=2 steps 2 art pixels per output sub-pixel.
      ratio = P / s;
      make_plan();
      if (!actors.empty()) prune();
    }
    for (r = 0; r < 240; ++r) {
      // The indexed picture, each NES pixel painted as an s x s block, is the base every later
      // step paints over.
      for (uint32_t c = 0; c < W; ++c)
        for (uint32_t i = 0; i < s; ++i)
          for (uint32_t j = 0; j < s; ++j) put(c, j, i, master(in.indexed[size_t{r} * W + c]));
      if (!in.pack) continue;
      const LineRecord& l = line(r);
      // Lines not rendered or with mask bit 1 set keep the indexed picture.
      if (!l.rendered || (l.mask & 1)) continue;
      // A line is plain unless its colours changed mid-line or a mid-line write changed the fine
      // scroll.
      const bool plain = !l.midline_colour && (!l.midline_write || (l.start_fine_x & 7) == (l.end_fine_x & 7));
      if (!plain) {
        if (plan.empty()) continue;
        make_rowtab();
        if (!back_cov) continue;
        for (uint32_t c = 0; c < W; ++c) {
          // On other lines only backdrop-coloured pixels take back layers, with no fetch, so
          // layers limited to listed tiles never show.
          if (in.indexed[size_t{r} * W + c] != l.backdrop) continue;
          for (uint32_t i = 0; i < s; ++i)
            for (uint32_t j = 0; j < s; ++j)
              if (auto v = sample_layers(false, int64_t{P} * (static_cast<int32_t>(c) - margin) + int64_t{ratio} * j, i,
                                         TileRef::none()))
                put(c, j, i, *v);
        }
        continue;
      }
      // Must precede every column lookup on this scanline, since wide_bg_tile and bg_at read it.
      edges = in.margins ? qn_ppu::wide::edge_fill(*in.record, *in.margins, r, in.chr) : EdgeFill{};
      bool art_drawn = false;
      if (l.mask & 8) {
        const int32_t f = l.start_fine_x & 7;
        // Tile range spans the whole wide line: fine scroll 3 and margin 16 give tx from -2 to 34,
        // and the bounds check trims the ends.
        for (int32_t tx = (f - margin) >> 3; tx <= ((margin + f + 255) >> 3); ++tx)
          for (int32_t k = 0; k < 8; ++k) {
            const int32_t x = tx * 8 - f + k;
            if (x < -margin || x >= margin + 256) continue;
            const auto t = qn_ppu::wide::wide_bg_tile(l, mrow(r), edges, x);
            if (!t.tile.valid || t.tile.page == NO_PAGE) continue;
            const CellRef* ce = cell(t.tile);
            if (!ce) continue;
            art_drawn = true;
            for (uint32_t i = 0; i < s; ++i)
              for (uint32_t j = 0; j < s; ++j) {
                const auto px = img(in.pack->images.at(ce->image), ce->x + P * t.column + ratio * j,
                                    ce->y + P * t.tile.fine_y + ratio * i);
                // Transparent art shows the backdrop.
                put(static_cast<uint32_t>(x + margin), j, i, px[3] ? px : master(l.backdrop));
              }
          }
      }
      // With no layers, Nes sprite mode and no actors, the simpler sprite replay is enough.
      if (plan.empty() && in.pack->sprite_alpha == pack::SpriteAlphaMode::Nes && actors.empty()) {
        simple_replay(art_drawn);
        continue;
      }
      find_framed();
      make_rowtab();
      bool layers_changed = false;
      if (!plan.empty() && (back_cov || front_cov)) {
        for (uint32_t c = 0; c < W; ++c) {
          const Col col = column(c);
          // With no front layer, a column with no cell and opaque CHR can only give its CHR
          // colour, so it is skipped.
          if (!front_cov && !(cell(col.fetch) || !col.chr_opaque)) continue;
          for (uint32_t i = 0; i < s; ++i)
            for (uint32_t j = 0; j < s; ++j) {
              const auto v = background_pixel(c, j, i);
              // Any changed pixel forces the full sprite replay, since sprites drawn in the
              // indexed picture may have been painted over.
              if (v != get(c, j, i)) layers_changed = true;
              put(c, j, i, v);
            }
        }
      }
      if ((l.mask & 0x10) && shaped_needed(art_drawn, layers_changed)) shaped_replay();
    }
  }
};

// Each tile adds 8 NES pixels to both sides, capped at 20: 2 tiles give W=288, 20 or more give
// 576. The buffer is zeroed at W*scale by 240*scale RGBA.
inline void compose(const ComposeInput& in, uint32_t scale, uint8_t tiles, const std::vector<ActorInstance>& actors,
                    std::vector<uint8_t>& out) {
  const uint32_t W = 256 + 16u * std::min<uint32_t>(tiles, 20);
  out.assign(size_t{W} * scale * 240 * scale * 4, 0);
  Ref ref(in, scale, W, actors, out);
  ref.run();
}

}  // namespace qn_render::reference
