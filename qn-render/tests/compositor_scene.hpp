/*
 * Builds reproducible random compositor inputs from a seed: random_scene draws CHR, a console
 * picture, and a frame record with per-line masks, fine X, palettes, fetches and sprites, then
 * optional margins. For nine seeds in ten it also builds a pack with cells, variants, layers and
 * an optional actor clip, plus an optional clock, scene key and actor instances. Scene owns all of
 * it, and input() assembles a ComposeInput that points at the record, palette, pack and margins,
 * so the Scene must outlive that input. Every choice comes from the seed, directly or through one
 * mt19937 seeded with it, so a seed always gives the same scene.
 */
#pragma once
// Seeded random scenes for the compositor: frame records with mid-line changes, greyscale and
// unrendered lines, random CHR, packs with defaults, variants, empty and bleeding cells,
// layers of every kind, margins and margin sprites, and actor clips.

#include <memory>
#include <random>
#include <vector>

#include "qn_render/compositor.hpp"

namespace qn_render::scene {

using namespace qn_render::compositor;

struct Scene {
  uint32_t scale = 1;
  uint8_t tiles = 0;
  FrameRecord record;
  std::vector<uint8_t> chr;
  std::vector<uint8_t> indexed;
  MasterPalette palette = MasterPalette::builtin();
  std::unique_ptr<HdPack> pack;
  std::unique_ptr<Margins> margins;
  std::optional<FrameClock> clock;
  std::optional<SceneKey> key;
  std::vector<ActorInstance> actors;

  ComposeInput input() const {
    ComposeInput in;
    in.clock = clock;
    in.scene = key;
    in.indexed = indexed;
    // Each margin tile adds 16 console pixels of width, capped at 20 tiles: 11 tiles give 432.
    in.width = 256 + 16u * std::min<uint32_t>(tiles, 20);
    in.record = &record;
    in.chr = chr;
    in.palette = &palette;
    in.pack = pack.get();
    in.margins = margins.get();
    return in;
  }
};

// Random colours; alpha is 0 with chance holes in 8, so holes 0 gives an opaque image and 8 a
// fully transparent one.
inline png_io::RgbaImage random_image(std::mt19937& rng, uint32_t w, uint32_t h, int holes) {
  png_io::RgbaImage im{w, h, qn_util::Bytes(size_t{w} * h * 4)};
  for (size_t p = 0; p < size_t{w} * h; ++p) {
    im.pixels[p * 4] = static_cast<uint8_t>(rng());
    im.pixels[p * 4 + 1] = static_cast<uint8_t>(rng());
    im.pixels[p * 4 + 2] = static_cast<uint8_t>(rng());
    im.pixels[p * 4 + 3] = static_cast<int>(rng() % 8) < holes ? 0 : 255;
  }
  return im;
}

inline TileRef random_fetch(std::mt19937& rng) {
  TileRef t;
  // One fetch in ten is invalid and one in sixteen has no page; one in six uses tiles 0xCA..0xCC
  // and the rest 0..23, the same ranges the pack's slots use.
  t.valid = rng() % 10 != 0;
  t.page = rng() % 16 == 0 ? qn_ppu::record::NO_PAGE : static_cast<uint8_t>(rng() % 4);
  t.tile = rng() % 6 == 0 ? static_cast<uint8_t>(0xCA + rng() % 3) : static_cast<uint8_t>(rng() % 24);
  t.palette = static_cast<uint8_t>(rng() % 4);
  t.fine_y = static_cast<uint8_t>(rng() % 8);
  return t;
}

inline Scene random_scene(uint32_t seed) {
  std::mt19937 rng(seed);
  Scene sc;
  const uint32_t pick = seed % 32;
  // seed % 32 picks the scale: 0 gives 8, 1..3 give 4, 4..13 give 2, and the rest give 1.
  sc.scale = pick == 0 ? 8 : pick < 4 ? 4 : pick < 14 ? 2 : 1;
  static constexpr uint8_t TILES[3] = {0, 11, 20};
  sc.tiles = sc.scale == 8 ? 0 : TILES[rng() % 3];
  const uint32_t W = 256 + 16u * sc.tiles;

  sc.chr.resize(4 * 4096);
  for (auto& b : sc.chr) b = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
  // Sixty random tiles of the 1024 in the four pages get both planes 0xFF, colour 3 throughout, so
  // solid tiles exist.
  for (size_t k = 0; k < 60; ++k) std::fill_n(sc.chr.begin() + 16 * (rng() % 1024), 16, uint8_t{0xFF});
  sc.indexed.resize(size_t{W} * 240);
  for (auto& b : sc.indexed) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0x0F : rng());

  std::array<uint8_t, 32> pal{};
  for (auto& p : pal) p = static_cast<uint8_t>(rng() % 64);
  for (uint32_t y = 0; y < 240; ++y) {
    LineRecord& l = sc.record.lines[y];
    l.rendered = rng() % 12 != 0;
    l.mask = static_cast<uint8_t>(0x1E);
    // A third of lines get a random five-bit mask; bit 0 is cleared unless a 1-in-8 draw keeps the
    // mask whole.
    if (rng() % 3 == 0) l.mask = static_cast<uint8_t>(rng() & 0x1F & ~(rng() % 8 == 0 ? 0 : 1));
    l.midline_colour = rng() % 25 == 0;
    l.midline_write = rng() % 10 == 0;
    // Fine X at line start steps through 0..7, changing every 16 lines; half the lines end at a
    // random fine X.
    l.start_fine_x = static_cast<uint8_t>(y / 16 % 8);
    l.end_fine_x = rng() % 2 ? l.start_fine_x : static_cast<uint8_t>(rng() % 8);
    l.ctrl = static_cast<uint8_t>(rng() % 6 == 0 ? 0x20 : 0);
    l.chr_bank = {static_cast<uint8_t>(rng() % 4), static_cast<uint8_t>(rng() % 4)};
    // Every 30 lines one entry of pal changes; since pal is copied into each line afterwards, the
    // change holds for all lines below.
    if (y % 30 == 0) pal[rng() % 32] = static_cast<uint8_t>(rng() % 64);
    l.palette = pal;
    l.backdrop = pal[0];
    for (auto& t : l.tiles) t = random_fetch(rng);
    if (!l.rendered) continue;
    l.sprite_start = static_cast<uint16_t>(sc.record.sprites.size());
    const uint32_t count = rng() % 5;
    for (uint32_t n = 0; n < count; ++n) {
      SpriteRef s;
      s.hflip = rng() % 2;
      s.vflip = rng() % 2;
      s.behind = rng() % 4 == 0;
      s.oam_index = static_cast<uint8_t>((y / 8 + n * 7) % 64);
      // One in 8 x values lies in 0..15, one in 8 of the rest in 240..255, and the others
      // anywhere, so both screen edges are exercised.
      s.x = rng() % 8 == 0 ? static_cast<uint8_t>(rng() % 16) : rng() % 8 == 0 ? static_cast<uint8_t>(240 + rng() % 16)
                                                                               : static_cast<uint8_t>(rng());
      s.page = static_cast<uint8_t>(rng() % 4);
      s.tile = static_cast<uint8_t>(rng() % 24);
      s.row = static_cast<uint8_t>(y % 8);
      // fine_row mirrors row for vertically flipped sprites: row 2 becomes 5.
      s.fine_row = s.vflip ? static_cast<uint8_t>(7 - s.row) : s.row;
      s.palette = static_cast<uint8_t>(rng() % 4);
      sc.record.sprites.push_back(s);
    }
    l.sprite_count = static_cast<uint8_t>(count);
  }
  sc.record.rendered_lines = 240;

  if (sc.tiles) {
    sc.margins = std::make_unique<Margins>(sc.tiles);
    Margins& m = *sc.margins;
    m.fill_left_clip = rng() % 2;
    m.fill_right_clip = rng() % 2;
    m.edge_sprites = rng() % 2;
    for (auto& row : m.rows) {
      row.valid = rng() % 8 != 0;
      for (auto& t : row.left) t = random_fetch(rng);
      for (auto& t : row.right) t = random_fetch(rng);
      for (auto& t : row.left_edge) t = random_fetch(rng);
      for (auto& t : row.right_edge) t = random_fetch(rng);
    }
    const uint32_t count = rng() % 20;
    for (uint32_t n = 0; n < count; ++n) {
      qn_ppu::wide::MarginSprite s;
      // x runs from -8 * tiles - 8 to 8 * tiles + 263; with 11 tiles, from -96 to 351.
      s.x = static_cast<int16_t>(static_cast<int32_t>(rng() % (2 * 8 * sc.tiles + 272)) - 8 * sc.tiles - 8);
      s.y = static_cast<uint8_t>(rng() % 240);
      s.tile = static_cast<uint8_t>(rng() % 24);
      s.attr = static_cast<uint8_t>(rng());
      m.sprites.push_back(s);
    }
  }

  if (seed % 10 == 0) return sc;  // no pack: the plain upscale

  auto pk = std::make_unique<HdPack>();
  static constexpr uint32_t MULTIPLES[8][4] = {{1, 2, 4, 8}, {2, 4, 6, 8}, {}, {4, 8, 4, 8}, {}, {}, {}, {8, 8, 8, 8}};
  // P is always a multiple of the output scale: scale 1 draws 1..8, scale 2 one of 2, 4, 6, 8,
  // scale 4 either 4 or 8, and scale 8 always 8; the empty rows belong to scales never chosen.
  pk->scale = sc.scale == 1 ? 1 + rng() % 8 : MULTIPLES[sc.scale - 1][rng() % 4];
  const uint32_t P = pk->scale;
  pk->sprite_alpha = rng() % 2 ? pack::SpriteAlphaMode::Art : pack::SpriteAlphaMode::Nes;
  // Sheets of 8 x 8 cells with a 2-tile frame for bleed.
  for (int k = 0; k < 3; ++k) pk->images.push_back(random_image(rng, 12 * 8 * P, 12 * 8 * P, k == 0 ? 0 : k == 2 ? 7 : 2));
  pk->slots.assign(pack::SLOT_COUNT, pack::TileSlot{});
  auto random_cell = [&]() {
    CellRef c;
    c.image = static_cast<uint16_t>(rng() % 3);
    // Cells start at cell 2..9 of the 12, leaving at least two cells on every side for bleed.
    c.x = (2 + rng() % 8) * 8 * P;
    c.y = (2 + rng() % 8) * 8 * P;
    if (rng() % 3 == 0)
      for (auto& b : c.bleed) b = static_cast<uint8_t>(rng() % 4);
    // opaque and empty come from scanning the cell's own pixels, so they agree with what is drawn.
    const auto scan = pack::scan_cell(pk->images[c.image], c.x, c.y, 8 * P);
    c.opaque = scan.opaque;
    c.empty = scan.empty;
    return c;
  };
  for (int n = 0; n < 120; ++n) {
    // The slot index is page * 256 + tile, mostly on tiles 0..23 and one time in four on
    // 0xCA..0xCC, matching random_fetch.
    pack::TileSlot& slot = pk->slots[(rng() % 4) * 256 + (rng() % 4 == 0 ? 0xCA + rng() % 3 : rng() % 24)];
    if (rng() % 2) slot.default_cell = random_cell();
    const uint32_t variants = rng() % 3;
    for (uint32_t v = 0; v < variants; ++v) {
      pack::Colors c;
      if (rng() % 2) {
        const size_t b = rng() % 8 * 4;
        // Half the variants take colours 1..3 of one of the eight palettes in pal, as it stands
        // after the last line, so they can match real lines; the rest are random.
        c = {static_cast<uint8_t>(pal[b + 1] & 0x3F), static_cast<uint8_t>(pal[b + 2] & 0x3F),
             static_cast<uint8_t>(pal[b + 3] & 0x3F)};
      } else {
        c = {static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64)};
      }
      if (std::none_of(slot.variants.begin(), slot.variants.end(), [&](const auto& e) { return e.first == c; }))
        slot.variants.emplace_back(c, random_cell());
    }
    // Variants are kept sorted by colour triple, with duplicates already skipped above.
    std::sort(slot.variants.begin(), slot.variants.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  for (const auto& slot : pk->slots) {
    // max_vertical_bleed ends as the largest bleed[1] or bleed[3] over every default and variant
    // cell.
    auto bleed = [&](const CellRef& c) { pk->max_vertical_bleed = std::max({pk->max_vertical_bleed, c.bleed[1], c.bleed[3]}); };
    if (slot.default_cell) bleed(*slot.default_cell);
    for (const auto& v : slot.variants) bleed(v.second);
  }

  // A quarter of packs get no layers, the rest 0 to 4.
  const uint32_t layers = rng() % 4 == 0 ? 0 : rng() % 5;
  for (uint32_t n = 0; n < layers; ++n) {
    pack::Layer L;
    const uint32_t frames = 1 + rng() % 3;
    // All frames of a layer share one size, up to 300 P by 240 P.
    const uint32_t w = 1 + rng() % (300 * P), h = 1 + rng() % (240 * P);
    for (uint32_t f = 0; f < frames; ++f) {
      L.frames.push_back(static_cast<uint16_t>(pk->images.size()));
      pk->images.push_back(random_image(rng, w, h, static_cast<int>(rng() % 8)));
    }
    L.fps = frames > 1 ? 1 + rng() % 10 : 0;
    // Drift, a third of the time, is a multiple of 0.25 from -2.5 to 2.5.
    L.drift_x = rng() % 3 == 0 ? static_cast<double>(static_cast<int>(rng() % 21) - 10) / 4 : 0;
    L.drift_y = rng() % 3 == 0 ? static_cast<double>(static_cast<int>(rng() % 21) - 10) / 4 : 0;
    L.x = static_cast<int32_t>(rng() % 300) - 150;
    L.y = static_cast<int32_t>(rng() % 240) - 60;
    L.front = rng() % 3 == 0;
    L.scroll = static_cast<uint8_t>(rng() % 3 == 0 ? 100 : rng() % 200);
    L.repeat_x = rng() % 2;
    // Five of eight layers get one condition, the other three none.
    switch (rng() % 8) {
      case 0: L.when.world = static_cast<uint8_t>(rng() % 2); break;
      case 1: L.when.region = static_cast<uint8_t>(rng() % 2); break;
      case 2: L.when.scene = static_cast<uint8_t>(rng() % 2); break;
      case 3: L.when.vroom = static_cast<uint16_t>(rng() % 2); break;
      case 4: {
        pack::BackgroundTile bt;
        bt.x = static_cast<uint8_t>(rng() % 16);
        bt.y = static_cast<uint8_t>(rng() % 240);
        const LineRecord& l = sc.record.lines[bt.y];
        // The condition copies the tile of the fetch under column bt.x, index (bt.x + fine X) / 8,
        // so it can match that line; half the time the page is forced to 1, and half the time the
        // colours of that fetch's palette are required.
        const TileRef& t = l.tiles[(bt.x + (l.start_fine_x & 7)) / 8];
        bt.page = rng() % 2 ? t.page : 1;
        bt.tile = t.tile;
        if (rng() % 2) bt.colors = pack::Colors{static_cast<uint8_t>(l.palette[4 * (t.palette & 3) + 1] & 0x3F),
                                                static_cast<uint8_t>(l.palette[4 * (t.palette & 3) + 2] & 0x3F),
                                                static_cast<uint8_t>(l.palette[4 * (t.palette & 3) + 3] & 0x3F)};
        L.when.background_tile = bt;
        break;
      }
      default: break;
    }
    if (rng() % 3 == 0) {
      // Six draws of page and tile, sorted with duplicates removed.
      for (int k = 0; k < 6; ++k) L.over_tiles.emplace_back(static_cast<uint8_t>(rng() % 4), static_cast<uint8_t>(rng() % 24));
      std::sort(L.over_tiles.begin(), L.over_tiles.end());
      L.over_tiles.erase(std::unique(L.over_tiles.begin(), L.over_tiles.end()), L.over_tiles.end());
    }
    pk->layers.push_back(std::move(L));
  }
  // Half the scenes have a clock at frame 0..1999; one in five of those has rate 0.
  if (rng() % 2) sc.clock = FrameClock{rng() % 2000, rng() % 5 == 0 ? 0.0 : 60.0988};
  if (rng() % 2)
    sc.key = SceneKey{static_cast<int32_t>(rng() % 2000) - 500, static_cast<uint16_t>(rng() % 2),
                      static_cast<uint8_t>(rng() % 2), static_cast<uint8_t>(rng() % 2), static_cast<uint8_t>(rng() % 2)};

  if (rng() % 2) {
    // One two-frame clip of 16 x 24 console pixels at P, with its pivot at the bottom centre.
    actors::ActorClip clip{"hero", "walk", {}, 12, true};
    for (int f = 0; f < 2; ++f) {
      actors::ActorFrame fr;
      fr.width = 16 * P;
      fr.height = 24 * P;
      fr.pivot = {8.0f * P, 24.0f * P};
      fr.rgba = random_image(rng, fr.width, fr.height, 3);
      clip.frames.push_back(std::move(fr));
    }
    pk->actor_clips.clips.push_back(std::move(clip));
    const uint32_t count = 1 + rng() % 4;
    for (uint32_t n = 0; n < count; ++n) {
      ActorInstance a;
      a.frame = rng() % 2;
      a.anchor = {static_cast<float>(rng() % 300) - 20.0f, static_cast<float>(rng() % 260)};
      // One or two OAM bits; drawing the same bit twice leaves one.
      a.oam_mask = uint64_t{1} << (rng() % 64) | uint64_t{1} << (rng() % 64);
      a.margin_mask = rng() % 2 ? uint64_t{1} << (rng() % 20) : 0;
      a.priority_oam = static_cast<uint8_t>(rng() % 64);
      a.recolor = rng() % 3 == 0;
      a.palette = static_cast<uint8_t>(rng() % 4);
      a.flip_h = rng() % 2;
      sc.actors.push_back(a);
    }
    // Stable sort by priority_oam, so actors of equal priority keep the order they were drawn in.
    std::stable_sort(sc.actors.begin(), sc.actors.end(),
                     [](const auto& a, const auto& b) { return a.priority_oam < b.priority_oam; });
  }
  sc.pack = std::move(pk);
  return sc;
}

}  // namespace qn_render::scene
