// Painting the added entrances into the run-length-encoded overworld map and taking the paint
// off again, on map windows the tests build: rows, growth, the undo record and its bounds.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qn_content/text.hpp"
#include "qn_core/enh/content_overworld.hpp"

namespace qn_core::enh::content_overworld {
namespace {

using qn_util::Bytes;

// A row of four 16-tile runs of one tile.
Bytes plain_row(uint8_t tile) { return Bytes(4, static_cast<uint8_t>(0xF0 | tile)); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes pad(size_t n) { return Bytes(n, PAD_BYTE); }

TEST(ContentOverworldPaint, RowSpans) {
  struct Case {
    const char* what;
    Bytes map;
    size_t rows;
    std::vector<RowSpan> want;
  };
  const Case cases[] = {
      {"two rows", cat({plain_row(1), plain_row(2)}), 2, {{0, 4}, {4, 8}}},
      {"a row ends at exactly 64 tiles", {0xF0, 0xF0, 0xF0, 0xE0, 0x00, 0x01}, 2, {{0, 5}, {5, 6}}},
      {"the byte that would pass 64 starts the next row", {0xF0, 0xF0, 0xF0, 0xE0, 0x10, 0x01}, 2, {{0, 4}, {4, 6}}},
      {"no more rows than asked", cat({plain_row(1), plain_row(2), plain_row(3)}), 2, {{0, 4}, {4, 8}}},
      {"the last row takes what is left", {0xF0, 0xF0, 0xF0, 0xF0, 0x30}, 3, {{0, 4}, {4, 5}}},
      {"empty", {}, 75, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(row_spans(c.map, c.rows), c.want) << c.what;
}

TEST(ContentOverworldPaint, EditsOfARegion) {
  Plan p;
  p.tile_edits = {{0, 5, 9, 4}, {0, 5, 2, 4}, {1, 5, 2, 7}, {0, 75, 1, 1}, {0, 3, 64, 1}};
  Placement over;  // a later painted placement on a tile edit's spot replaces its tile
  over.paint = true;
  over.region = 0, over.row = 5, over.col = 9, over.map_tile = 2;
  Placement hidden = over;  // tile kind 3: not painted
  hidden.paint = false, hidden.col = 1;
  Placement island = over;  // row 70 is on region 0's map, not on region 1's
  island.region = 1, island.row = 70;
  p.placements = {over, hidden, island};
  EXPECT_EQ(edits(p, 0), (std::vector<Edit>{{5, 2, 4}, {5, 9, 2}}));
  EXPECT_EQ(edits(p, 1), (std::vector<Edit>{{5, 2, 7}}));
  EXPECT_TRUE(edits(p, 2).empty());
}

TEST(ContentOverworldPaint, SplittingARunAndPuttingItBack) {
  const Edit e[] = {{0, 7, 1}};
  EXPECT_EQ(paint_row(plain_row(3), e), (Bytes{0x63, 0x01, 0x73, 0xF3, 0xF3, 0xF3}));
  // Untouched runs keep their bytes even where a neighbour could merge with them.
  const Edit merge[] = {{0, 16, 3}, {0, 17, 4}};
  EXPECT_EQ(paint_row(Bytes{0xF3, 0xF2, 0xF3, 0xF3}, merge), (Bytes{0xF3, 0x03, 0x04, 0xD2, 0xF3, 0xF3}));
  // A row that is not 64 tiles, or a column off the map, is left alone.
  EXPECT_FALSE(paint_row(Bytes{0xF3, 0xF3, 0xF3}, e));
  const Edit off[] = {{0, 64, 1}};
  EXPECT_FALSE(paint_row(plain_row(3), off));

  const Bytes window = cat({plain_row(2), plain_row(3), Bytes{0xAA, 0xBB}, pad(6)});
  const Edit on_row_1[] = {{1, 7, 1}};
  // Two rows: what follows them is not map.
  const Painted p = paint_window(window, 2, on_row_1);
  EXPECT_EQ(p.window, cat({plain_row(2), Bytes{0x63, 0x01, 0x73, 0xF3, 0xF3, 0xF3}, Bytes{0xAA, 0xBB}, pad(4)}));
  EXPECT_EQ(p.undo, cat({Bytes{1, 1, 4}, plain_row(3), Bytes{1, 7, 1}}));
  EXPECT_EQ(unpaint_window(p.window, 2, p.undo).window, window);
}

TEST(ContentOverworldPaint, RowsThatWouldPassTheWindowStayUnpainted) {
  // Three bytes of room after the rows: splitting a 16-run costs two.
  const Bytes window = cat({plain_row(3), plain_row(3), {0x63, 0x05, 0x73, 0xF3, 0xF3, 0xF3}, plain_row(3), {0xC1, 0xC2, 0xC3}});
  const Edit list[] = {{0, 7, 1}, {1, 7, 1}, {2, 7, 6}, {3, 7, 1}};
  const Painted p = paint_window(window, 4, list);
  EXPECT_EQ(p.window, cat({{0x63, 0x01, 0x73, 0xF3, 0xF3, 0xF3},
                           plain_row(3),                          // would need 2 more: 4 > 3
                           {0x63, 0x06, 0x73, 0xF3, 0xF3, 0xF3},  // a single tile: no growth
                           plain_row(3),                          // would need 2 more
                           {0xC1}}));
  EXPECT_EQ(p.undo[0], 2);
  // A window that ends inside the rows paints nothing that grows.
  const Bytes tight = cat({plain_row(3), plain_row(3)});
  const Edit grow[] = {{1, 7, 1}};
  EXPECT_EQ(paint_window(tight, 2, grow).window, tight);
}

TEST(ContentOverworldPaint, TheUndoRecordLimitAtItsEdge) {
  // A row of 64 single tiles (tiles 0,1,0,1,...): repainting n of them costs the record
  // 1 + 64 + 2n + 3 bytes, 168 at n = 50.
  Bytes row(64);
  for (size_t i = 0; i < 64; ++i) row[i] = i & 1;
  const Bytes window = cat({row, pad(16)});
  const auto edits_for = [](size_t n) {
    std::vector<Edit> list;
    for (uint8_t c = 0; c < n; ++c) list.push_back({0, c, 7});
    return list;
  };
  const Painted fits = paint_window(window, 75, edits_for(50));
  EXPECT_EQ(fits.undo.size(), UNDO_LIMIT);
  EXPECT_EQ(fits.window[49], 7);
  const Painted too_many = paint_window(window, 75, edits_for(51));
  EXPECT_EQ(too_many.undo, Bytes{0});
  EXPECT_EQ(too_many.window, window);
  // A smaller record limit counts the same way.
  EXPECT_EQ(paint_window(window, 75, edits_for(50), UNDO_LIMIT - 1).undo, Bytes{0});
}

TEST(ContentOverworldPaint, ATileTheGameChangedAfterPaintingSurvives) {
  // Column 7 is a palace (tile 5) on its own; column 10 gets painted.
  const Bytes row = {0x63, 0x05, 0x73, 0xF3, 0xF3, 0xF3};
  const Bytes window = cat({row, pad(8)});
  const Edit list[] = {{0, 7, 1}, {0, 10, 1}};
  const Painted p = paint_window(window, 1, list);
  EXPECT_EQ(p.window, cat({{0x63, 0x01, 0x13, 0x01, 0x43, 0xF3, 0xF3, 0xF3}, pad(6)}));

  // The game turns the palace's spot to stone (tile 6) and changes a tile inside a run too.
  Bytes changed = p.window;
  changed[1] = 0x06;
  changed[5] = 0xF4;
  const auto back = unpaint_window(changed, 1, p.undo).window;
  ASSERT_TRUE(back);
  // The single tile keeps the game's change; the run comes back as saved.
  EXPECT_EQ(*back, cat({{0x63, 0x06, 0x73, 0xF3, 0xF3, 0xF3}, pad(8)}));
  // Unchanged by the game: exactly what was there.
  EXPECT_EQ(unpaint_window(p.window, 1, p.undo).window, window);
}

TEST(ContentOverworldPaint, ABadUndoRecordChangesNothing) {
  const Bytes window = cat({plain_row(3), plain_row(3), pad(8)});
  const Bytes entry = cat({{1, 1, 4}, plain_row(3), {1, 7, 1}});
  const auto glyphs = qn_content::text::encode_message("REST HERE, TRAVELER. THE SAGE IS RESTING.");
  ASSERT_TRUE(glyphs.ok());
  Bytes dialog = glyphs.value();
  dialog.resize(UNDO_LIMIT, dialog.back());
  struct Case {
    const char* what;
    Bytes undo;
  };
  const Case cases[] = {
      {"no bytes", {}},
      {"no rows", {0}},
      {"a row beyond the region's map", cat({{1, 2, 4}, plain_row(3), {1, 7, 1}})},
      {"old bytes past the record", cat({{1, 1, 200}, plain_row(3)})},
      {"old bytes that are not a row", cat({{1, 1, 3}, Bytes(3, 0xF3), {1, 7, 1}})},
      {"no length", {1, 1}},
      {"no edit count", cat({{1, 1, 4}, plain_row(3)})},
      {"no edits", cat({{1, 1, 4}, plain_row(3), {0}})},
      {"an edit column off the row", cat({{1, 1, 4}, plain_row(3), {1, 64, 1}})},
      {"an edit tile above 15", cat({{1, 1, 4}, plain_row(3), {1, 7, 0x10}})},
      {"more rows counted than recorded", cat({{2, 0, 4}, plain_row(3), {1, 7, 1}})},
      {"rows out of order", cat({{2}, Bytes(entry.begin() + 1, entry.end()), {0, 4}, plain_row(3), {1, 7, 1}})},
      {"a dialog's glyphs", dialog},
      {"a record longer than its cells", cat({{1, 0, 4}, plain_row(3), {81}, Bytes(162, 7)})},
  };
  for (const Case& c : cases) EXPECT_FALSE(unpaint_window(window, 2, c.undo).window) << c.what;
  // The same entry in good order does restore.
  EXPECT_TRUE(unpaint_window(window, 2, entry).window);
  // A region of 75 rows whose window holds only two.
  EXPECT_FALSE(unpaint_window(cat({plain_row(3), plain_row(3)}), 75, cat({{1, 3, 4}, plain_row(3), {1, 7, 1}})).window);
}

TEST(ContentOverworldPaint, AShortResultIsPaddedAndALongOneCut) {
  // Unpainting a row that the game shortened since: the bytes after the rows move down and
  // the end of the window is filled with $0B.
  const Bytes now = cat({{0xF3, 0xF3, 0xF3, 0xF3}, {0xAA, 0xBB, 0xCC}});
  const Bytes undo = cat({{1, 0, 6}, {0x63, 0x05, 0x73, 0xF3, 0xF3, 0xF3}, {1, 8, 1}});
  EXPECT_EQ(unpaint_window(now, 1, undo).window, (Bytes{0x63, 0x03, 0x73, 0xF3, 0xF3, 0xF3, 0xAA}));
  const Bytes longer = {0x63, 0x05, 0x33, 0x01, 0x23, 0xF3, 0xF3, 0xF3, 0xAA, 0xBB, 0xCC, 0xDD};
  const Bytes short_undo = cat({{1, 0, 4}, plain_row(3), {1, 7, 5}});
  EXPECT_EQ(unpaint_window(longer, 1, short_undo).window, cat({plain_row(3), {0xAA, 0xBB, 0xCC, 0xDD}, pad(4)}));
}

// Random maps and edits: paint, then unpaint with nothing changed in between, gives back the
// window byte for byte. The bytes the growth pushes off the end are $0B, as the unpainted
// end is padded with; what lies between the rows and that padding moves and comes back.
TEST(ContentOverworldPaint, PaintThenUnpaintGivesTheWindowBack) {
  std::mt19937 rng(0x51A7);
  const auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  for (int round = 0; round < 400; ++round) {
    const uint8_t region = static_cast<uint8_t>(pick(4));
    const size_t rows = region_rows(region);
    Bytes window;
    for (size_t r = 0; r < rows; ++r) {
      unsigned left = 64;
      while (left > 0) {
        const unsigned len = 1 + pick(std::min(16u, left));
        window.push_back(static_cast<uint8_t>((len - 1) << 4 | pick(16)));
        left -= len;
      }
    }
    for (unsigned i = pick(40); i > 0; --i) window.push_back(static_cast<uint8_t>(rng()));
    window.resize(window.size() + 160, PAD_BYTE);
    std::vector<Edit> list;
    for (unsigned i = pick(40); i > 0; --i)
      list.push_back({static_cast<uint8_t>(pick(static_cast<unsigned>(rows))), static_cast<uint8_t>(pick(64)),
                      static_cast<uint8_t>(pick(16))});
    Plan plan;  // edits() sorts them and keeps one per spot, as painting expects
    for (const Edit& e : list) plan.tile_edits.push_back({region, e.row, e.col, e.tile});
    const auto sorted = edits(plan, region);
    const Painted p = paint_window(window, rows, sorted);
    ASSERT_EQ(p.window.size(), window.size());
    ASSERT_LE(p.undo.size(), UNDO_LIMIT);
    if (p.undo[0] == 0) {
      EXPECT_EQ(p.window, window) << round;
      continue;
    }
    EXPECT_EQ(unpaint_window(p.window, rows, p.undo).window, window) << "round " << round;
  }
}

}  // namespace
}  // namespace qn_core::enh::content_overworld
