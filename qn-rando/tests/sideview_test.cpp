/*
 * Tests the sideview codec and the collision grid built from it. A sideview is a length byte and
 * three more header bytes, followed by commands of two bytes, or three when a parameter is
 * flagged. parse_with_offsets decodes the commands into a running column and records where each
 * command starts. encode writes them back, inserting page skips where they are needed, and read_at
 * reads one out of a Rom at a bank and CPU address. grid paints floor and object cells into a
 * Grid, which then answers queries about holes, drop pages and standable rows.
 */
#include "qn_rando/sideview.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qn_rando/rom.hpp"

namespace qn_rando::sideview {
namespace {

using qn_util::Bytes;

template <class T>
std::string error_of(const T& result) {
  return result.ok() ? std::string("<ok>") : result.error().message();
}

// Command fields in order are has_param, param, column, row and object, so a plain command carries
// no parameter.
Command cmd(uint8_t column, uint8_t row, uint8_t object) { return Command{false, 0, column, row, object}; }
// An item uses object 15 with the item in the parameter byte.
Command item_cmd(uint8_t column, uint8_t row, uint8_t item) { return Command{true, item, column, row, 15}; }

TEST(Sideview, ParseErrors) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  Bytes too_far = {40, 0, 0, 0};
  // Eighteen steps of 15 columns would reach column 270, past what a byte can hold, so parsing has
  // to stop with an error.
  for (int i = 0; i < 18; ++i) too_far.insert(too_far.end(), {0x1F, 0x20});  // column steps of 15
  // Truncation errors give the offset where the cut-off command starts, not the offset of the
  // missing byte.
  const Case cases[] = {
      {"empty", {}, "bad sideview length: empty"},
      {"length below the header", {3, 0, 0, 0, 0}, "bad sideview length: 3 < header"},
      {"length past the input", {40, 0, 0, 0, 1, 2, 3, 4, 5, 6}, "bad sideview length: length byte 40 but only 10 bytes"},
      {"lone position byte", {5, 0, 0, 0, 0x23}, "sideview command truncated at byte 4"},
      {"item byte at the length", {8, 0, 0, 0, 0x10, 0x20, 0x23, 0x0F, 0x07}, "sideview command truncated at byte 6"},
      {"extended item byte missing", {6, 0, 0, 0, 0xF1, 0x0F}, "sideview command truncated at byte 4"},
      {"column past 255", too_far, "sideview column 255 out of range"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(Sideview::parse_with_offsets(c.bytes)), c.error) << c.what;
  // The conversion the randomizer's callers see.
  const SideviewError e = Sideview::parse_with_offsets(Bytes{}).error();
  // A SideviewError converts to a ROM-kind RandoError with the same message, which is why read_at
  // errors begin with "ROM: ".
  EXPECT_EQ(RandoError(e), RandoError::rom("bad sideview length: empty"));
}

TEST(Sideview, Parse) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<Command> commands;
    std::vector<size_t> offsets;
  };
  // The high nibble of a position byte is the row and the low nibble is a column step, so 0x12,
  // 0x15 and 0x1F give columns 2, 7 and 22. Row 14 is a page skip that sets the column to page *
  // 16 using only the low two page bits, so 0xE2 followed by 0x31 gives column 33.
  const Case cases[] = {
      {"header only", {4, 0x20, 0x05, 0x77}, {}, {}},
      {"floor change with object 15 is two bytes", {8, 0, 0, 0, 0xD2, 0x0F, 0x31, 0x05},
       {cmd(2, 13, 15), cmd(3, 3, 5)}, {4, 6}},
      {"item object", {7, 0, 0, 0, 0x23, 0x0F, 0x12}, {item_cmd(3, 2, 0x12)}, {4}},
      {"extended item object", {7, 0, 0, 0, 0xF3, 0x0F, 0x12}, {item_cmd(3, 15, 0x12)}, {4}},
      {"running column", {10, 0, 0, 0, 0x12, 0x20, 0x15, 0x20, 0x1F, 0x20}, {cmd(2, 1, 0x20), cmd(7, 1, 0x20), cmd(22, 1, 0x20)},
       {4, 6, 8}},
      {"trailing page skip", {6, 0, 0, 0, 0xE1, 0x00}, {}, {}},
      {"page skip cut off", {5, 0, 0, 0, 0xE1}, {}, {}},
      {"page skip at the end after a command", {8, 0, 0, 0, 0x23, 0x10, 0xE2, 0x00}, {cmd(3, 2, 0x10)}, {4}},
      {"two page skips: the second counts", {10, 0, 0, 0, 0xE1, 0x00, 0xE2, 0x55, 0x31, 0x20}, {cmd(33, 3, 0x20)}, {8}},
      {"page bits 2-3 ignored", {8, 0, 0, 0, 0xEE, 0x00, 0x41, 0x20}, {cmd(33, 4, 0x20)}, {6}},
      {"page skip goes back", {10, 0, 0, 0, 0x1F, 0x20, 0xE0, 0x00, 0x12, 0x20}, {cmd(15, 1, 0x20), cmd(2, 1, 0x20)}, {4, 8}},
      {"bytes after the length ignored", {6, 0, 0, 0, 0x23, 0x10, 0xFF, 0xFF}, {cmd(3, 2, 0x10)}, {4}},
      {"columns past 63 accepted", {12, 0, 0, 0, 0xE3, 0x00, 0x1F, 0x20, 0x1F, 0x20, 0x1F, 0x20},
       {cmd(63, 1, 0x20), cmd(78, 1, 0x20), cmd(93, 1, 0x20)}, {6, 8, 10}},
  };
  for (const Case& c : cases) {
    const SideviewResult<Parsed> p = Sideview::parse_with_offsets(c.bytes);
    ASSERT_TRUE(p.ok()) << c.what << ": " << error_of(p);
    EXPECT_EQ(p->sideview.commands, c.commands) << c.what;
    EXPECT_EQ(p->offsets, c.offsets) << c.what;
    // The header is kept exactly as read, including its original length byte.
    EXPECT_TRUE(std::equal(p->sideview.header.begin(), p->sideview.header.end(), c.bytes.begin())) << c.what;
  }
}

TEST(Sideview, Encode) {
  struct Case {
    const char* what;
    std::vector<Command> commands;
    std::string result;  // bytes in hex after the header, or the error
  };
  // 4 header bytes plus 83 three-byte items plus one two-byte command is 255 bytes; 84 items come
  // to 256.
  std::vector<Command> at_255(83, item_cmd(1, 2, 3));
  at_255.push_back(cmd(1, 2, 3));
  std::vector<Command> at_256(84, item_cmd(1, 2, 3));
  const Case cases[] = {
      {"nothing", {}, ""},
      {"page skip forward", {cmd(20, 1, 0x20), cmd(40, 2, 0x21)}, "E1 00 14 20 E2 00 28 21"},
      {"page skip back", {cmd(20, 1, 0x20), cmd(18, 2, 0x21)}, "E1 00 14 20 E1 00 22 21"},
      {"no page skip within 15 columns", {cmd(3, 1, 0x20), cmd(18, 2, 0x21), cmd(18, 13, 0x05)}, "13 20 2F 21 D0 05"},
      {"parameter exactly when flagged", {item_cmd(2, 3, 9), cmd(2, 13, 15), Command{true, 7, 2, 13, 1}},
       "32 0F 09 D0 0F D0 01 07"},
      {"column 64", {cmd(3, 1, 0x20), cmd(64, 1, 0x20)}, "sideview column 64 out of range"},
      {"255 bytes", at_255, "<255>"},
      {"256 bytes", at_256, "sideview of 256 bytes exceeds 255"},
  };
  for (const Case& c : cases) {
    // The stored length byte 99 is ignored; encode writes the real size into byte 0.
    const Sideview sv{{99, 0x40, 0x05, 0x77}, c.commands};
    const SideviewResult<Bytes> got = sv.encode();
    if (!got) {
      EXPECT_EQ(got.error().message(), c.result) << c.what;
      continue;
    }
    ASSERT_GE(got->size(), 4u);
    // Byte 0 must equal the encoded size, while the other three header bytes pass through
    // unchanged.
    EXPECT_EQ((*got)[0], got->size()) << c.what;
    EXPECT_TRUE(std::equal(got->begin() + 1, got->begin() + 4, sv.header.begin() + 1)) << c.what;
    std::string hex;
    for (size_t i = 4; i < got->size(); ++i) hex += (hex.empty() ? "" : " ") + qn_util::hex_upper((*got)[i], 2);
    // The 255-byte case compares only the size, not the hex text.
    EXPECT_EQ(c.result == "<255>" ? "<" + std::to_string(got->size()) + ">" : hex, c.result) << c.what;
  }
}

TEST(Sideview, SortPutsFloorChangesFirstInAColumn) {
  std::vector<Command> c = {cmd(9, 2, 1), cmd(4, 1, 2), cmd(9, 13, 3), cmd(4, 3, 4), cmd(4, 13, 5), cmd(9, 0, 6)};
  // Columns come out ascending and floor changes (row 13) lead their column. Other commands keep
  // their input order, which is why objects 1 and 6 at column 9 stay in that order although their
  // rows are 2 and 0.
  sort_commands(c);
  std::vector<uint8_t> objects;
  for (const Command& x : c) objects.push_back(x.object);
  EXPECT_EQ(objects, (std::vector<uint8_t>{5, 2, 4, 3, 1, 6}));
}

// Random commands in random order: whatever encodes parses back to the same list.
TEST(Sideview, RoundTripProperty) {
  std::mt19937 rng(777);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  int encoded = 0;
  for (int round = 0; round < 4000; ++round) {
    Sideview sv;
    for (uint8_t& b : sv.header) b = static_cast<uint8_t>(below(256));
    // One round in ten uses up to 120 commands, so some lists exceed 255 bytes and the TooLong
    // path is exercised too.
    const uint32_t n = below(round % 10 == 0 ? 120 : 30);
    for (uint32_t i = 0; i < n; ++i) {
      static const uint8_t rows[] = {0, 1, 2, 5, 9, 12, 13, 15};
      Command c = cmd(static_cast<uint8_t>(below(64)), rows[below(8)], static_cast<uint8_t>(below(256)));
      if (below(4) == 0) c.object = 15;
      // The parameter flag follows exactly the rule the parser uses to decide whether a third byte
      // exists, so a parsed list can equal the generated one.
      c.has_param = c.object == 15 && c.row != 13;
      c.param = c.has_param ? static_cast<uint8_t>(below(256)) : 0;
      sv.commands.push_back(c);
    }
    // Unsorted lists are left in about half the rounds, so backward columns force encode to emit
    // page skips that go back.
    if (below(2)) sort_commands(sv.commands);
    const SideviewResult<Bytes> bytes = sv.encode();
    if (!bytes) {
      // Columns stay below 64, so the length limit is the only failure allowed.
      EXPECT_EQ(bytes.error().kind, SideviewError::Kind::TooLong);
      continue;
    }
    ++encoded;
    const SideviewResult<Parsed> back = Sideview::parse_with_offsets(*bytes);
    ASSERT_TRUE(back.ok()) << error_of(back);
    EXPECT_EQ(back->sideview.commands, sv.commands) << "round " << round;
    // Header byte 0 is skipped because encode rewrites it with the actual length.
    EXPECT_TRUE(std::equal(sv.header.begin() + 1, sv.header.end(), back->sideview.header.begin() + 1));
    // Parse then encode: the same commands again, no longer than what was read.
    const SideviewResult<Bytes> again = back->sideview.encode();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *bytes);
  }
  // Requiring more than 3000 successful encodes keeps the property from passing with almost
  // nothing checked.
  EXPECT_GT(encoded, 3000);
}

TEST(Sideview, ParseThenEncodeDropsRedundantPageSkips) {
  // Redundant page skips and a non-zero ignored byte disappear; commands and header stay.
  const Bytes stored = {12, 0x20, 0x85, 0x13, 0xE0, 0x44, 0x23, 0x10, 0xE0, 0x00, 0x25, 0x11, 0xAA};
  const SideviewResult<Parsed> p = Sideview::parse_with_offsets(stored);
  ASSERT_TRUE(p.ok());
  const SideviewResult<Bytes> e = p->sideview.encode();
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(*e, (Bytes{8, 0x20, 0x85, 0x13, 0x23, 0x10, 0x22, 0x11}));
}

TEST(Sideview, ReadAt) {
  rom::Rom rom = rom::Rom::from_body(Bytes(rom::BODY_SIZE_8_BANKS, 0)).value();
  const Bytes area = {7, 0x20, 0x01, 0x00, 0x23, 0x0F, 0x08};
  // Bank 4 at $8523 is PRG offset 4 * 0x4000 + 0x523; the copy in bank 7 is reached below through
  // the fixed window with bank 200.
  std::copy(area.begin(), area.end(), rom.prg.begin() + 4 * 0x4000 + 0x0523);  // bank 4, $8523
  std::copy(area.begin(), area.end(), rom.prg.begin() + 7 * 0x4000 + 0x0100);  // fixed bank, $C100
  rom.prg[4 * 0x4000 + 0x0600] = 6;                                             // $8600: cut-off item object
  rom.prg[4 * 0x4000 + 0x0604] = 0x23;
  rom.prg[4 * 0x4000 + 0x0605] = 0x0F;
  // A length byte of 10 at offset 0x1FFFE would need bytes up to 0x20007, which lie past the
  // 8-bank image.
  rom.prg[0x1FFFE] = 10;  // $FFFE: runs past the image

  for (auto [bank, address] : {std::pair<uint8_t, uint16_t>{4, 0x8523}, {200, 0xC100}}) {
    const RandoResult<RawSideview> r = read_at(rom, bank, address);
    ASSERT_TRUE(r.ok()) << error_of(r);
    EXPECT_EQ(r->bytes, area);
    EXPECT_EQ(r->sideview.commands, (std::vector<Command>{item_cmd(3, 2, 8)}));
  }
  struct Case {
    uint8_t bank;
    uint16_t address;
    const char* error;
  };
  // The all-zero image at $8000 has a length byte of 0, so read_at reads only that byte and the
  // parse rejects it. Slice errors from the Rom come back unchanged.
  const Case cases[] = {
      {4, 0x8000, "ROM: bad sideview length: 0 < header"},  // a zero length byte reads one byte
      {4, 0x8600, "ROM: sideview command truncated at byte 4"},
      {0, 0xFFFE, "ROM: PRG range 0x1FFFE+10 out of range"},
      {0, 0x7FFF, "ROM: $7FFF is not a PRG address"},
      {8, 0x8000, "ROM: bank 8 does not exist (PRG has 8 banks)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(read_at(rom, c.bank, c.address)), c.error) << c.address;
}

// Floor patterns: 0 only the floor row; 1 rows 0, 1, 10 and 11; 2 every row; 3 only the
// bits that are never read.
std::array<uint8_t, 32> floor_table() {
  std::array<uint8_t, 32> t{};
  t[2] = 0x60, t[3] = 0x06;
  t[4] = 0x7E, t[5] = 0x7E;
  t[6] = 0x81, t[7] = 0x81;
  return t;
}

// The grid as rows of digits, one string per row, columns [from, to).
std::vector<std::string> rows_of(const Grid& g, int from, int to) {
  std::vector<std::string> out;
  for (int r = 0; r < Grid::ROWS; ++r) {
    std::string s;
    // Cell codes are small numbers, so each one prints as a single digit.
    for (int c = from; c < to; ++c) s += static_cast<char>('0' + g.at(r, c));
    out.push_back(s);
  }
  return out;
}

Sideview area(uint8_t layout, uint8_t floor, std::vector<Command> commands) {
  // Header bytes 1 and 2 carry the layout and floor values that grid reads; bytes 0 and 3 stay
  // zero.
  return Sideview{{0, layout, floor, 0}, std::move(commands)};
}

TEST(SideviewGrid, FloorPatterns) {
  const auto table = floor_table();
  struct Case {
    const char* what;
    Sideview sv;
    int from;
    std::vector<std::string> rows;  // columns from .. from + 4
  };
  // Pattern 0 leaves the top twelve rows empty and fills only row 12 with code 1.
  const std::vector<std::string> p0 = {"0000", "0000", "0000", "0000", "0000", "0000", "0000",
                                       "0000", "0000", "0000", "0000", "0000", "1111"};
  // A floor change sets the pattern from its own column onwards. It counts only if no other
  // command came earlier in that column and it is not left of an earlier command; its object byte
  // is the new floor value, and 0x82 also opens the top two rows.
  const Case cases[] = {
      {"pattern 0", area(0, 0, {}), 0, p0},
      {"unused bits", area(0, 3, {}), 0, p0},
      {"pattern 1", area(0, 1, {}), 60,
       {"1111", "1111", "0000", "0000", "0000", "0000", "0000", "0000", "0000", "0000", "1111", "1111", "1111"}},
      {"ceiling open", area(0, 0x82, {}), 0,
       {"0000", "0000", "1111", "1111", "1111", "1111", "1111", "1111", "1111", "1111", "1111", "1111", "1111"}},
      {"floor change takes effect at its column", area(0, 0, {cmd(10, 13, 1)}), 8,
       {"0011", "0011", "0000", "0000", "0000", "0000", "0000", "0000", "0000", "0000", "0011", "0011", "1111"}},
      {"floor change after an object at its column is ignored", area(0, 0, {cmd(9, 0, 0x0A), cmd(9, 13, 2)}), 8, p0},
      {"floor change before an object at its column counts", area(0, 0, {cmd(9, 13, 0x82), cmd(9, 0, 0x0A)}), 7,
       {"0000", "0000", "0011", "0011", "0011", "0011", "0011", "0011", "0011", "0011", "0011", "0011", "1111"}},
      {"a floor change left of an earlier command is ignored", area(0, 0, {cmd(20, 0, 0x0A), cmd(10, 13, 2)}), 8, p0},
      {"a floor change past column 63 does nothing", area(0, 0, {cmd(70, 13, 2)}), 60, p0},
  };
  for (const Case& c : cases) EXPECT_EQ(rows_of(c.sv.grid(0, table), c.from, c.from + 4), c.rows) << c.what;
}

TEST(SideviewGrid, Objects) {
  const auto table = floor_table();
  struct Case {
    const char* what;
    uint8_t set;
    Command command;
    std::vector<std::string> rows;  // rows 8-12 of columns 4 .. 9
  };
  // The second grid argument selects the object set. In these cases the low nibble is the length
  // minus one, so 0x12 paints columns 5-7 and 0x41 paints columns 5-6. Strips stop at the floor
  // row, and row 15 extended objects act on the rows near the floor.
  const Case cases[] = {
      {"palace 1-row strip", 0, cmd(5, 9, 0x12), {"000000", "011100", "000000", "000000", "111111"}},
      {"palace code by nibble", 0, cmd(5, 9, 0x41), {"000000", "033000", "000000", "000000", "111111"}},
      {"palace 2-row strip", 0, cmd(5, 9, 0x91), {"000000", "044000", "044000", "000000", "111111"}},
      {"palace vertical strip opens", 0, cmd(5, 10, 0xB4), {"000000", "000000", "000000", "000000", "101111"}},
      {"palace nibble 7 opens", 0, cmd(5, 12, 0x71), {"000000", "000000", "000000", "000000", "100111"}},
      {"gilded 1-row strip", 1, cmd(5, 9, 0x61), {"000000", "033000", "000000", "000000", "111111"}},
      {"gilded 2-row strip", 1, cmd(5, 9, 0xA0), {"000000", "040000", "040000", "000000", "111111"}},
      {"gilded 2-row code 2", 1, cmd(5, 11, 0xC0), {"000000", "000000", "000000", "020000", "121111"}},
      {"gilded vertical strip", 1, cmd(5, 8, 0xD1), {"000000", "000000", "000000", "000000", "111111"}},
      {"outside 2-row strip", 2, cmd(5, 9, 0x82), {"000000", "011100", "011100", "000000", "111111"}},
      {"outside vertical strip", 7, cmd(5, 9, 0xD1), {"000000", "010000", "010000", "000000", "111111"}},
      {"strip clipped at the floor", 0, cmd(5, 12, 0x61), {"000000", "000000", "000000", "000000", "111111"}},
      {"extended clear", 0, cmd(5, 15, 0x13), {"000000", "000000", "000000", "000000", "100001"}},
      {"extended clear outside", 2, cmd(5, 15, 0x10), {"000000", "000000", "000000", "000000", "101111"}},
      {"extended hazard", 0, cmd(5, 15, 0x21), {"000000", "000000", "000000", "055000", "155111"}},
      {"extended 0x13 in the Gilded Palace", 1, cmd(5, 15, 0x13), {"000000", "000000", "055550", "055550", "155551"}},
      {"extended nibble 6 does nothing", 0, cmd(5, 15, 0x63), {"000000", "000000", "000000", "000000", "111111"}},
      {"small object 6 clears in the Gilded Palace", 1, cmd(5, 3, 6), {"000000", "000000", "000000", "000000", "101111"}},
      {"small object 6 is a mark in palaces", 0, cmd(5, 3, 6), {"000000", "000000", "000000", "000000", "111111"}},
      {"item objects paint nothing", 0, item_cmd(5, 12, 0x3F), {"000000", "000000", "000000", "000000", "111111"}},
  };
  for (const Case& c : cases) {
    const Grid g = area(0, 0, {c.command}).grid(c.set, table);
    std::vector<std::string> rows = rows_of(g, 4, 10);
    // Only rows 8-12 of columns 4-9 are compared, since every case puts its object there.
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 8, rows.end()), c.rows) << c.what;
  }
}

TEST(SideviewGrid, ListsAndClipping) {
  const auto table = floor_table();
  // Layout 0x60 gives four pages, and this mix covers small objects, items in both forms, a marker
  // and objects clipped at column 63 or lying past it.
  const Sideview sv = area(0x60, 0, {cmd(2, 3, 5), cmd(3, 3, 6), item_cmd(4, 5, 0x11), cmd(6, 15, 0x51),
                                     cmd(9, 15, 0x5F), item_cmd(10, 15, 0x08), cmd(62, 0, 0x1F), cmd(63, 11, 0xFF),
                                     cmd(63, 15, 0x2F), cmd(70, 0, 0x6F)});
  const Grid palace = sv.grid(0, table);
  EXPECT_EQ(palace.width, 64);
  // Object columns depend on the set: both small objects count in set 0, object 6 drops out in set
  // 1 where it clears floor instead, and set 2 lists none.
  EXPECT_EQ(palace.object_columns, (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(palace.items, (std::vector<Grid::Item>{{4, 5, 0x11}, {10, 15, 0x08}}));
  // marker_column comes from a command in this list at column 9 and is nullopt when no command
  // sets it.
  EXPECT_EQ(palace.marker_column, 9);
  EXPECT_EQ(palace.at(0, 62), 1);
  EXPECT_EQ(palace.at(0, 63), 1);
  EXPECT_EQ(palace.at(12, 63), 5);
  EXPECT_EQ(sv.grid(1, table).object_columns, (std::vector<uint8_t>{2}));
  EXPECT_TRUE(sv.grid(2, table).object_columns.empty());
  EXPECT_EQ(area(0, 0, {}).grid(0, table).marker_column, std::nullopt);
  // Layout 0x40 gives three pages of 16 columns, a width of 48.
  EXPECT_EQ(area(0x40, 0, {}).grid(0, table).width, 48);
}

TEST(SideviewGrid, Queries) {
  const auto table = floor_table();
  // Three pages; holes in columns 3, 5 and 35; a hazard strip at 20-21.
  const Sideview sv = area(0x40, 0, {cmd(3, 15, 0x10), cmd(5, 15, 0x10), cmd(8, 6, 0x11), cmd(8, 4, 0x90),
                                     cmd(20, 15, 0x21), cmd(35, 15, 0x10)});
  const Grid g = sv.grid(0, table);
  // Ranges are half-open, so a query over [4, 36) skips column 3 but keeps column 35.
  EXPECT_EQ(g.open_bottom_columns(0, 64), (std::vector<uint8_t>{3, 5, 35}));
  EXPECT_EQ(g.open_bottom_columns(4, 36), (std::vector<uint8_t>{5, 35}));
  // A page counts once if any of its 16 columns has an open bottom: columns 3 and 5 mark page 0
  // and column 35 marks page 2.
  EXPECT_EQ(g.drop_pages(), (std::vector<uint8_t>{0, 2}));
  EXPECT_EQ(g.standable_rows(0, 0, 13), (std::vector<uint8_t>{11}));
  // A column with an open floor cell reports row 12, the bottom row, as its only standable row.
  EXPECT_EQ(g.standable_rows(3, 0, 13), (std::vector<uint8_t>{12}));  // an open floor cell counts as row 12
  // Rows 4-5 hold code 4 (free, no surface) on a ledge at row 6.
  EXPECT_EQ(g.standable_rows(8, 0, 13), (std::vector<uint8_t>{5, 11}));
  EXPECT_EQ(g.standable_rows(8, 6, 11), (std::vector<uint8_t>{}));
  EXPECT_EQ(g.standable_rows(20, 0, 13), (std::vector<uint8_t>{}));  // above a hazard strip
  EXPECT_EQ(g.standable_rows(48, 0, 13), (std::vector<uint8_t>{}));  // past the width
  // A row range past the grid is clamped, so an end of 200 behaves the same as 13.
  EXPECT_EQ(g.standable_rows(0, 0, 200), (std::vector<uint8_t>{11}));

  // With layout 0x00 the grid is one page wide, so the hole at column 35 falls outside it and only
  // page 0 remains.
  const Grid one_page = area(0x00, 0, sv.commands).grid(0, table);
  EXPECT_EQ(one_page.drop_pages(), (std::vector<uint8_t>{0}));
  EXPECT_EQ(one_page.open_bottom_columns(0, 64), (std::vector<uint8_t>{3, 5}));
}

}  // namespace
}  // namespace qn_rando::sideview
