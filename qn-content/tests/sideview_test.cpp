/*
 * Tests the content library's side-view reader on a hand-built room, decoding its header, commands
 * and command offsets. Edge cases must be accepted, or refused with an exact message, and a run of
 * columns too long for a byte must be refused. The randomizer's reader serves as the reference:
 * random and singly mutated byte strings must get the same accept or refuse, and the same decoded
 * fields, from both readers.
 */
#include "qn_content/sideview.hpp"

#include <gtest/gtest.h>

#include <random>

#include "qn_rando/sideview.hpp"

namespace {

using qn_content::sideview::Sideview;
using qn_util::Bytes;

TEST(ContentSideview, ReadsHeaderCommandsAndPageSkips) {
  // A floor change on row 13 with object 15 is two bytes; an item anywhere else is three.
  const Bytes b = {17, 0x20, 0x01, 0x00, 0x35, 0x12, 0xD2, 0x0F, 0x93, 0x0F, 0x0D, 0xE2, 0x00, 0xF4, 0x51, 0xEE, 0x00};
  // Each first byte's high nibble is the row and its low nibble is added to the running column, so
  // 0x35 gives row 3, column 5 and 0xD2 gives row 13, column 7. After the page skip 0xE2 sets the
  // column to 32, 0xF4 gives row 15, column 36.
  auto sv = Sideview::parse_with_offsets(b);
  ASSERT_TRUE(sv.ok()) << sv.error().message();
  EXPECT_EQ(sv->header, (std::array<uint8_t, 4>{17, 0x20, 0x01, 0x00}));
  using C = qn_content::sideview::Command;
  const std::vector<C> want = {{0, 0, 5, 3, 0x12}, {0, 0, 7, 13, 0x0F}, {1, 0x0D, 10, 9, 0x0F}, {0, 0, 36, 15, 0x51}};
  EXPECT_EQ(sv->commands, want);
  // Offsets mark where each command starts. The page skip at byte 11 is not a command, so it has
  // no entry and the last entry is 13.
  EXPECT_EQ(sv->offsets, (std::vector<size_t>{4, 6, 8, 13}));
}

TEST(ContentSideview, EdgeCases) {
  struct Case {
    const char* name;
    Bytes in;
    std::string error;  // empty: accepted
    size_t commands = 0;
  };
  // The length byte counts the header too. A value of 4 means header only, and a value under 4 or
  // above the data size is refused. Bytes past the length are ignored.
  const Case cases[] = {
      {"empty", {}, "bad sideview length: empty"},
      {"short length byte", {3, 0, 0, 0}, "bad sideview length: 3 < header"},
      {"fewer bytes than the length", {9, 0, 0, 0, 0x11}, "bad sideview length: length byte 9 but only 5 bytes"},
      {"header only", {4, 0, 0, 0}, ""},
      {"bytes past the length ignored", {6, 0, 0, 0, 0x12, 0x20, 0x35, 0x0F}, "", 1},
      {"item without its parameter", {6, 0, 0, 0, 0x35, 0x0F}, "sideview command truncated at byte 4"},
      {"command without its object", {5, 0, 0, 0, 0x35}, "sideview command truncated at byte 4"},
      {"page skip at the end", {7, 0, 0, 0, 0x21, 0x30, 0xE1}, "", 1},
      {"two page skips", {10, 0, 0, 0, 0xE1, 0, 0xE3, 0, 0x12, 0x20}, "", 1},
  };
  for (const Case& c : cases) {
    auto sv = Sideview::parse(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(sv.ok()) << c.name << ": " << sv.error().message();
      EXPECT_EQ(sv->commands.size(), c.commands) << c.name;
    } else {
      ASSERT_FALSE(sv.ok()) << c.name;
      EXPECT_EQ(sv.error().message(), c.error) << c.name;
    }
  }
  // After 0xE1, the skip 0xE3 moves to page 3 and column 48, and the following 0x12 adds 2, giving
  // 50.
  auto skips = Sideview::parse(Bytes{10, 0, 0, 0, 0xE1, 0, 0xE3, 0, 0x12, 0x20});
  ASSERT_TRUE(skips.ok());
  EXPECT_EQ(skips->commands[0].column, 50);  // the second skip sets the column
}

TEST(ContentSideview, ColumnsPastTheByteRangeAreRefused) {
  Bytes b = {0, 0, 0, 0};
  // Twenty pairs add 15 columns each, 300 in all, more than a byte column can hold. Parsing must
  // therefore fail with the Column kind rather than wrap around.
  for (int i = 0; i < 20; ++i) b.insert(b.end(), {0x2F, 0x30});  // 15 columns each
  b[0] = static_cast<uint8_t>(b.size());
  auto sv = Sideview::parse(b);
  ASSERT_FALSE(sv.ok());
  EXPECT_EQ(sv.error().kind, qn_content::sideview::SideviewError::Kind::Column);
}

// The randomizer's side-view codec is the reference: the same accept or refuse, the same
// header, commands and offsets.
void expect_same_as_reference(const Bytes& b) {
  auto ours = Sideview::parse_with_offsets(b);
  auto ref = qn_rando::sideview::Sideview::parse_with_offsets(b);
  // The random cases have no names, so the hex dump is what identifies the failing input.
  ASSERT_EQ(ours.ok(), ref.ok()) << qn_util::hex_lower(b);
  if (!ours.ok()) return;
  EXPECT_EQ(ours->header, ref->sideview.header);
  ASSERT_EQ(ours->commands.size(), ref->sideview.commands.size()) << qn_util::hex_lower(b);
  for (size_t i = 0; i < ours->commands.size(); ++i) {
    const auto& a = ours->commands[i];
    const auto& r = ref->sideview.commands[i];
    EXPECT_EQ(a.has_param != 0, r.has_param);
    EXPECT_EQ(a.param, r.param);
    EXPECT_EQ(a.column, r.column);
    EXPECT_EQ(a.row, r.row);
    EXPECT_EQ(a.object, r.object);
  }
  EXPECT_EQ(ours->offsets, ref->offsets);
}

TEST(ContentSideview, AgreesWithTheRandomizerReaderOnRandomAndMutatedData) {
  std::mt19937 rng(5109);
  for (int i = 0; i < 4000; ++i) {
    Bytes b(rng() % 40);
    for (uint8_t& x : b) {
      // Page skips, items and floor changes come up often enough to matter.
      const uint32_t r = rng();
      // One byte in six is a page-skip byte, one in six is 0x0F, and the rest take any value.
      x = r % 6 == 0 ? static_cast<uint8_t>(0xE0 | (r >> 8 & 3)) : r % 6 == 1 ? 0x0F : static_cast<uint8_t>(r >> 8);
    }
    // Three times in four the length byte is set to within two of the real size. This lets many
    // strings get past the length check and reach the command decoder.
    if (!b.empty() && rng() % 4 != 0) b[0] = static_cast<uint8_t>(b.size() - rng() % 3);
    expect_same_as_reference(b);
  }
  // Well-formed data with one byte changed.
  const Bytes base = {18, 0x20, 0x01, 0x00, 0x35, 0x12, 0xD2, 0x0F, 0x93, 0x0F, 0x0D, 0xE2, 0x00, 0xF4, 0x51, 0x1F, 0x0F, 0x11};
  // Every position, including the length byte and the header, is tried with every third value: 86
  // values per position.
  for (size_t at = 0; at < base.size(); ++at)
    for (int v = 0; v < 256; v += 3) {
      Bytes b = base;
      b[at] = static_cast<uint8_t>(v);
      expect_same_as_reference(b);
    }
}

}  // namespace
