/*
 * Checks MasterPalette in three ways. The built-in 64-entry table must equal both the hex strings
 * parsed here and the PNG module's COLOR_TABLE. parse_hex_color must accept only six hex digits
 * with an optional leading '#', and refuse anything else with one fixed message. from_pal_bytes
 * must accept only 192- or 1536-byte files, and a 1536-byte file must give the same palette as its
 * first 192 bytes.
 */
#include "qn_render/palette.hpp"

#include <gtest/gtest.h>

#include "qn_ppu/png.hpp"

namespace qn_render::palette {
namespace {

using qn_util::Bytes;

TEST(MasterPalette, BuiltinIsTheConsoleColourTable) {
  // The published table, row by row, read through the hex parser.
  const char* const rows[4][16] = {
      {"7C7C7C", "0000FC", "0000BC", "4428BC", "940084", "A80020", "A81000", "881400", "503000", "007800", "006800",
       "005800", "004058", "000000", "000000", "000000"},
      {"BCBCBC", "0078F8", "0058F8", "6844FC", "D800CC", "E40058", "F83800", "E45C10", "AC7C00", "00B800", "00A800",
       "00A844", "008888", "000000", "000000", "000000"},
      {"F8F8F8", "3CBCFC", "6888FC", "9878F8", "F878F8", "F85898", "F87858", "FCA044", "F8B800", "B8F818", "58D854",
       "4CD858", "00E8D8", "787878", "000000", "000000"},
      {"FCFCFC", "A4E4FC", "B8B8F8", "D8B8F8", "F8B8F8", "F8A4C0", "F0D0B0", "FCE0A8", "F8D878", "D8F878", "B8F8B8",
       "B8F8D8", "00FCFC", "F8D8F8", "000000", "000000"},
  };
  const MasterPalette builtin = MasterPalette::builtin();
  // Entry i is read from row i / 16 and column i % 16, so entry 37 comes from row 2, column 5.
  for (size_t i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    const auto rgb = MasterPalette::parse_hex_color(rows[i / 16][i % 16]);
    ASSERT_TRUE(rgb.ok());
    EXPECT_EQ(builtin.colors[i], *rgb);
    // Comparing with the PNG module's COLOR_TABLE as well keeps those two tables from drifting
    // apart.
    EXPECT_EQ(builtin.colors[i], qn_ppu::png::COLOR_TABLE[i]);
  }
}

TEST(MasterPalette, ParsesHexColours) {
  struct Case {
    const char* text;
    Rgb rgb;
  };
  // Hex digits of either case are accepted, and the leading '#' is optional.
  for (const Case c : {Case{"#1a2B3c", {0x1A, 0x2B, 0x3C}}, Case{"1a2B3c", {0x1A, 0x2B, 0x3C}},
                       Case{"#FFFFFF", {255, 255, 255}}, Case{"000000", {0, 0, 0}}}) {
    const auto r = MasterPalette::parse_hex_color(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(*r, c.rgb) << c.text;
  }
  // The literal at the end is split after its two escapes: otherwise the following hex digits
  // would be read as part of the last \x escape. Non-ASCII bytes before valid digits must still be
  // refused.
  for (const char* bad : {"#1a2b3", "##1a2b3c", "+1a2b3c", "", "#", "1a2b3c4", "#1a2b3g", " 1a2b3c", "0x1a2b",
                          "\xC3\xA9" "1a2b3c"}) {
    const auto r = MasterPalette::parse_hex_color(bad);
    ASSERT_FALSE(r.ok()) << bad;
    // The refused text is quoted back verbatim inside the message, even when it is empty.
    EXPECT_EQ(r.error().message(), "\"" + std::string(bad) + "\" is not a #RRGGBB colour");
  }
}

TEST(MasterPalette, ReadsPalFiles) {
  Bytes file(1536);
  // Adding i / 256 makes each 256-byte stretch differ from the last. Byte 0 is 0, and byte 256 is
  // (1792 + 1) mod 256 = 1, so any triple read from the wrong offset shows up.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + i / 256);
  const auto full = MasterPalette::from_pal_bytes(Bytes(file.begin(), file.begin() + 192));
  ASSERT_TRUE(full.ok());
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(full->colors[i], (Rgb{file[3 * i], file[3 * i + 1], file[3 * i + 2]}));
  // Only the first 64 triples of a 1536-byte file are used, so it must equal the palette read from
  // its first 192 bytes.
  const auto extended = MasterPalette::from_pal_bytes(file);
  ASSERT_TRUE(extended.ok());
  EXPECT_EQ(*extended, *full);

  // Zero, a single triple, and one byte either side of both accepted sizes are all refused with
  // the same message.
  for (size_t size : {0, 3, 191, 193, 1535, 1537}) {
    const auto r = MasterPalette::from_pal_bytes(Bytes(size));
    ASSERT_FALSE(r.ok()) << size;
    EXPECT_EQ(r.error().message(), ".pal file is " + std::to_string(size) +
                                       " bytes; expected 192 (64 RGB triples) or 1536 (512 triples)");
  }
}

}  // namespace
}  // namespace qn_render::palette
