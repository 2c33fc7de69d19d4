// Sprites per enemy slot, the block distance and rotation, the grid measure and the blank tile.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "qn_core/actors/sprite_cells.hpp"
#include "qn_core/machine/game.hpp"

namespace qn_core::actor_visual {
namespace {

using wide::margin_sprites::MarginSprite;
using wide::margin_sprites::SpriteOwner;
using Kind = Shown::Kind;

struct Oam {
  std::array<uint8_t, 256> bytes;
  Oam() { bytes.fill(0xF8); }  // every sprite parked below the picture
  Oam& at(size_t m, uint8_t y, uint8_t tile, uint8_t attr, uint8_t x) {
    bytes[4 * m] = y;
    bytes[4 * m + 1] = tile;
    bytes[4 * m + 2] = attr;
    bytes[4 * m + 3] = x;
    return *this;
  }
};

TEST(SpriteCells, OamViewPerSlot) {
  const Oam oam = Oam().at(3, 238, 0x41, 0x22, 9).at(4, 239, 0x41, 0, 9);
  const ShownTable t = shown_cells(oam.bytes, {}, {});
  for (const SlotShown& slot : t) {
    EXPECT_EQ(slot[3], (Shown{Kind::Sprite, 9, 238, 0x41, 0x22}));
    EXPECT_TRUE(slot[3].in_oam());
    EXPECT_EQ(slot[4].kind, Kind::Empty);
  }
}

TEST(SpriteCells, MarginSpritesJoinTheirSlotsEntries) {
  const Oam oam = Oam().at(20, 100, 0x50, 0x01, 253).at(21, 100, 0x52, 0x01, 40);
  struct Case {
    const char* name;
    std::vector<SpriteOwner> tags;
    std::vector<MarginSprite> sprites;
    uint8_t slot, m;
    Shown expected;
  };
  const Case cases[] = {
      // 253 - (-3) = 256: the same place modulo 256, and the margin's own x is kept.
      {"matched across the edge", {{2, 20}}, {{-3, 101, 0x50, 0x41}}, 2, 20, {Kind::Margin, -3, 100, 0x50, 0x41, 1, true}},
      {"matched nearby", {{2, 20}}, {{250, 102, 0x50, 0x41}}, 2, 20, {Kind::Margin, 253, 100, 0x50, 0x41, 1, true}},
      {"another tile", {{2, 20}}, {{253, 100, 0x51, 0x41}}, 2, 20, {Kind::Margin, 253, 100, 0x51, 0x41, 1, false}},
      {"too far down", {{2, 20}}, {{253, 103, 0x50, 0x41}}, 2, 20, {Kind::Margin, 253, 103, 0x50, 0x41, 1, false}},
      {"over an empty entry", {{0, 30}}, {{-8, 50, 0x50, 0}}, 0, 30, {Kind::Margin, -8, 50, 0x50, 0, 1, false}},
      // Two on one entry: both indexes, the first's tile; x and y from the first that matches.
      {"two, the second matches", {{1, 21}, {1, 21}}, {{300, 90, 0x60, 0x03}, {36, 99, 0x52, 0x00}}, 1, 21,
       {Kind::Margin, 40, 100, 0x60, 0x03, 3, true}},
      {"two, neither matches", {{1, 21}, {1, 21}}, {{300, 90, 0x60, 0x03}, {310, 80, 0x61, 0x00}}, 1, 21,
       {Kind::Margin, 300, 90, 0x60, 0x03, 3, false}},
      {"two, both match", {{1, 21}, {1, 21}}, {{36, 99, 0x52, 0x03}, {44, 100, 0x52, 0x00}}, 1, 21,
       {Kind::Margin, 40, 100, 0x52, 0x03, 3, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShownTable t = shown_cells(oam.bytes, c.tags, c.sprites);
    EXPECT_EQ(t[c.slot][c.m], c.expected);
    EXPECT_EQ(t[(c.slot + 1) % 6][c.m], shown_cells(oam.bytes, {}, {})[0][c.m]);  // other slots keep the OAM
  }
  // Ignored: a slot above 5, an index above 63, a sprite below the picture; and the shorter
  // list counts.
  const std::vector<SpriteOwner> tags = {{6, 20}, {0, 64}, {0, 20}, {0, 21}};
  const std::vector<MarginSprite> sprites = {{-3, 100, 0x50, 0}, {-3, 100, 0x50, 0}, {-3, 239, 0x50, 0}};
  EXPECT_EQ(shown_cells(oam.bytes, tags, sprites), shown_cells(oam.bytes, {}, {}));
}

TEST(SpriteCells, BlockDistanceAndRotation) {
  // Block 0 of every slot: a parked sprite, then a real one.
  const Oam oam = Oam().at(20, 50, 0x70, 0, 16).at(21, 60, 0x6E, 0, 16).at(22, 70, 0x44, 0, 100);
  const ShownTable t = shown_cells(oam.bytes, {}, {});
  EXPECT_EQ(block_distance(t[0], 0, 90, 60), (BlockDistance{true, 20}));
  const ShownTable parked_only = shown_cells(Oam().at(20, 50, 0x70, 0, 16).bytes, {}, {});
  EXPECT_EQ(block_distance(parked_only[0], 0, 16, 50), (BlockDistance{false, 0}));
  // The same sprite drawn in a margin stays usable.
  const ShownTable margin = shown_cells(Oam().bytes, std::vector<SpriteOwner>{{0, 20}}, std::vector<MarginSprite>{{16, 50, 0x70, 0}});
  EXPECT_EQ(block_distance(margin[0], 0, 16, 52), (BlockDistance{true, 2}));
  EXPECT_EQ(block_distance(margin[0], 1, 16, 52), (BlockDistance{false, 0}));

  // Slot 2's sprite lies in block 1 (entries 26-31): rotation q puts slot 2 on block (q + 2) mod 6.
  const ShownTable one = shown_cells(Oam().at(27, 40, 0x44, 0, 120).bytes, {}, {});
  const std::vector<Candidate> near = {{2, 118, 41}};
  for (uint8_t hint = 0; hint < 6; ++hint) EXPECT_EQ(displayed_rotation(one, hint, near), 5);
  // Nothing to go by: every rotation scores 0 and the first tried wins.
  const std::vector<Candidate> outside = {{2, -17, 40}, {3, 272, 40}};
  for (uint8_t hint = 0; hint < 6; ++hint) EXPECT_EQ(displayed_rotation(one, hint, outside), (hint + 5) % 6);
  // A far sprite scores at most 80, the same as no sprite: the first tried wins again.
  const std::vector<Candidate> far = {{2, 0, 200}};
  EXPECT_EQ(displayed_rotation(one, 3, far), 2);
}

TEST(SpriteCells, GridMeasure) {
  struct Case {
    const char* name;
    std::vector<Cell> cells;
    bool fallback_flip;
    uint8_t columns;
    GridMeasure expected;
  };
  const Case cases[] = {
      // A 2x2 actor facing left (bit 6 set on its first even cell).
      {"two by two", {{0, 100, 50, 0x40}, {1, 108, 50, 0x40}, {2, 100, 66, 0x40}, {3, 108, 66, 0x40}}, true, 2,
       {100, 51, 16, 32, {108, 82}, 100, 50, 0x0F, 2, 0, false, true}},
      {"odd offsets only: the fallback facing", {{1, 108, 50, 0x40}, {3, 108, 66, 0x40}}, true, 2,
       {108, 51, 8, 32, {108, 82}, 100, 50, 0x0A, 2, 0, true, true}},
      {"a lone cell in a lower row: the box rule", {{4, 100, 82, 0}}, false, 2,
       {100, 83, 8, 16, {104, 98}, 100, 50, 0x10, 0, 1, true, true}},
      {"a lone cell in the first row: the grid rule", {{1, 108, 50, 0}}, false, 2,
       {108, 51, 8, 16, {108, 66}, 100, 50, 0x02, 1, 0, false, true}},
      // Three columns: the first cell's attribute gives facing and the anchor's offset.
      {"three columns", {{0, 10, 20, 0x00}, {1, 18, 20, 0}, {2, 26, 20, 0}, {4, 18, 36, 0}}, false, 3,
       {10, 21, 24, 32, {26, 52}, 10, 20, 0x17, 2, 0, true, true}},
      {"three columns, flipped", {{2, 26, 20, 0x40}}, true, 3, {26, 21, 8, 16, {18, 36}, 10, 20, 0x04, 1, 0, false, true}},
      // Cells 0 and 1 propose different grids with one member each: the smaller offset wins, and
      // the other cell is off it.
      {"a tie", {{1, 200, 50, 0}, {0, 100, 50, 0}}, false, 2, {100, 51, 108, 16, {108, 66}, 100, 50, 0x03, 1, 0, true, false}},
      // Two agree against one: the larger grid wins although it was proposed later.
      {"most members", {{0, 10, 10, 0}, {1, 98, 10, 0}, {3, 98, 26, 0}}, false, 2,
       {10, 11, 96, 32, {98, 42}, 90, 10, 0x0B, 2, 0, true, false}},
      {"box rule with an odd width", {{5, 11, 82, 0}}, false, 2, {11, 83, 8, 16, {15, 98}, 3, 50, 0x20, 0, 1, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(measure_grid(c.cells, c.fallback_flip, std::nullopt, c.columns), c.expected);
  }
  EXPECT_EQ(measure_grid({}, false, std::nullopt, 2), std::nullopt);
}

TEST(SpriteCells, BlankTileInTheMappedChr) {
  auto g = std::make_unique<game::Game>();
  g->chr_rom.assign(3 * 4096 + 0x200 + 16, 0);
  g->chr_rom[1 * 4096 + 0x41 * 16] = 1;      // tile $40/$41's second half in 4 KiB bank 1
  g->chr_rom[2 * 4096 + 0x40 * 16 + 5] = 1;  // the first half in bank 2
  struct Case {
    const char* name;
    uint8_t control, chr0, chr1, tile;
    bool blank;
  };
  const Case cases[] = {
      {"8 KiB, left table", 0x00, 0x01, 0x00, 0x40, true},  // banks 0 and 1 (bit 0 of the register cleared)
      {"8 KiB, right table", 0x00, 0x01, 0x00, 0x41, false},
      {"8 KiB, left table of banks 2-3", 0x00, 0x02, 0x00, 0x40, false},
      {"4 KiB, right table", 0x10, 0x00, 0x01, 0x41, false},
      {"4 KiB, left table", 0x10, 0x00, 0x01, 0x40, true},
      {"4 KiB, left table from register 0", 0x10, 0x01, 0x00, 0x40, false},
      {"past the end of the CHR data", 0x10, 0x03, 0x00, 0x20, false},  // 3 * 4096 + $200 + 32 > size
      {"just inside", 0x10, 0x03, 0x00, 0x1E, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g->mmc1.control = c.control;
    g->mmc1.chr0 = c.chr0;
    g->mmc1.chr1 = c.chr1;
    EXPECT_EQ(g->blank_sprite_tile(c.tile), c.blank);
  }
}

}  // namespace
}  // namespace qn_core::actor_visual
