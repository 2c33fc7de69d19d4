#include "qn_rando/text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "qn_rando/rom.hpp"

namespace qn_rando::text {
namespace {

using qn_util::Bytes;
using rom::Rom;

constexpr uint32_t BANK3 = 3 * rom::PRG_BANK_SIZE;

uint32_t prg_at(uint16_t addr) { return BANK3 + (addr - 0x8000u); }

template <class T>
std::string error_of(const T& result) {
  return result.ok() ? std::string("<ok>") : result.error().message();
}

std::string hex(const Bytes& bytes) {
  std::string s;
  for (uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += qn_util::hex_upper(b, 2);
  }
  return s;
}

// A zeroed 8-bank image whose bank 3 holds message i as the bytes {i, $FF}, one after
// another from the block start, with the pointer table pointing at them.
Rom synthetic_rom() {
  auto r = Rom::from_body(Bytes(rom::BODY_SIZE_8_BANKS, 0));
  if (!r) ADD_FAILURE() << r.error().message();
  Rom rom = std::move(r).value();
  for (uint16_t i = 0; i < MESSAGE_COUNT; ++i) {
    const auto addr = static_cast<uint16_t>(BLOCK_START + 2 * i);
    rom.prg[prg_at(addr)] = static_cast<uint8_t>(i);
    rom.prg[prg_at(addr) + 1] = GLYPH_END;
    rom.prg[prg_at(POINTER_TABLE) + 2 * i] = static_cast<uint8_t>(addr);
    rom.prg[prg_at(POINTER_TABLE) + 2 * i + 1] = static_cast<uint8_t>(addr >> 8);
  }
  return rom;
}

void point(Rom& rom, size_t message, uint16_t addr) {
  rom.prg[prg_at(POINTER_TABLE) + 2 * message] = static_cast<uint8_t>(addr);
  rom.prg[prg_at(POINTER_TABLE) + 2 * message + 1] = static_cast<uint8_t>(addr >> 8);
}

TextTable table_of(const Rom& rom) {
  auto messages = read_vanilla_messages(rom);
  if (!messages) ADD_FAILURE() << messages.error().message();
  return TextTable{std::move(messages).value()};
}

TEST(DialogText, ReadsMessagesThroughThePointerTable) {
  Rom rom = synthetic_rom();
  // Message 5: 512 glyphs and the end byte (the most a message may hold) after the table.
  std::fill_n(rom.prg.begin() + prg_at(0xB100), 512, 0x01);
  rom.prg[prg_at(0xB100) + 512] = GLYPH_END;
  point(rom, 5, 0xB100);
  // Message 6 ends on the last byte of the bank.
  rom.prg[prg_at(0xBFFE)] = 0x02;
  rom.prg[prg_at(0xBFFF)] = GLYPH_END;
  point(rom, 6, 0xBFFE);
  const TextTable t = table_of(rom);
  ASSERT_EQ(t.messages.size(), MESSAGE_COUNT);
  EXPECT_EQ(t.messages[0], (Bytes{0x00, 0xFF}));
  EXPECT_EQ(t.messages[97], (Bytes{0x61, 0xFF}));
  EXPECT_EQ(t.messages[5].size(), 513u);
  EXPECT_EQ(t.messages[6], (Bytes{0x02, 0xFF}));
  EXPECT_FALSE(t.dirty);
}

TEST(DialogText, ReadFailures) {
  struct Case {
    const char* what;
    void (*damage)(Rom&);
    const char* want;
  };
  for (const Case& c : {
           Case{"514 bytes",
                [](Rom& rom) {
                  std::fill_n(rom.prg.begin() + prg_at(0xB100), 513, 0x01);
                  rom.prg[prg_at(0xB100) + 513] = GLYPH_END;
                  point(rom, 5, 0xB100);
                },
                "text: message 5 at $B100 has no end"},
           {"runs off the bank",
            [](Rom& rom) {
              rom.prg[prg_at(0xBFFF)] = 0x02;
              point(rom, 97, 0xBFFF);
            },
            "text: message 97 at $BFFF has no end"},
           {"pointer below the PRG", [](Rom& rom) { point(rom, 0, 0x1234); }, "ROM: $1234 is not a PRG address"},
       }) {
    Rom rom = synthetic_rom();
    c.damage(rom);
    EXPECT_EQ(error_of(read_vanilla_messages(rom)), c.want) << c.what;
  }
}

TEST(DialogText, Encode) {
  struct Case {
    const char* text;
    const char* want;  // bytes, or the error's message
  };
  for (const Case& c : {
           Case{"hello", "E1 DE E5 E5 E8"},
           {"Ab1", "DA DB D1"},
           {"{0A}", "0A"},
           {"{fe}{+7}", "FE 07"},
           {"0 9!*,-./?", "D0 F4 D9 36 32 9C F6 CF CE 34"},
           {"a$b~c\n", "DA FD DB FE DC FD"},
           {"", ""},
           {"{G1}", "text: bad escape {G1}"},
           {"{+G}", "text: bad escape {+G}"},
           {"ab{0A", "text: bad escape in \"ab{0A\""},
           {"{0AB}", "text: bad escape in \"{0AB}\""},
           {"x{", "text: bad escape in \"x{\""},
           {"@", "text: character '@' has no glyph in the dialog font"},
           {"it's", "text: character '\\'' has no glyph in the dialog font"},
           {"caf\u00E9", "text: character '\u00E9' has no glyph in the dialog font"},
           {"\t", "text: character '\\t' has no glyph in the dialog font"},
       }) {
    auto r = encode(c.text);
    EXPECT_EQ(r ? hex(*r) : r.error().message(), c.want) << c.text;
  }
}

TEST(DialogText, ValidateDialog) {
  struct Case {
    const char* text;
    size_t max_lines;
    const char* want;
  };
  for (const Case& c : {
           Case{"ONE\nTWO$THREE~FOUR", 4, "<ok>"},
           {"A\nB\nC\nD\nE", 4, "text: \"A\\nB\\nC\\nD\\nE\": 5 lines, the box holds 4"},
           {"A\nB\nC\nD\n", 4, "text: \"A\\nB\\nC\\nD\\n\": 5 lines, the box holds 4"},  // the empty last line counts
           {"ONE\nTWO", 1, "text: \"ONE\\nTWO\": 2 lines, the box holds 1"},
           {"ABCDEFGHIJKL", 4, "text: \"ABCDEFGHIJKL\" is 12 characters, a line holds 11"},
           {"ABCDEFGHIJ{0A}", 4, "<ok>"},
           {"ABCDEFGHIJK{0A}", 4, "text: \"ABCDEFGHIJK{0A}\" is 12 characters, a line holds 11"},
           {"OK\n{{", 4, "text: \"{{\" is -4 characters, a line holds 11"},
           {"\"QUOTE\\\"", 4, "<ok>"},
           {"\"QUOTE\\ LONG", 4, "text: \"\\\"QUOTE\\\\ LONG\" is 12 characters, a line holds 11"},
       })
    EXPECT_EQ(error_of(validate_dialog(c.text, c.max_lines)), c.want) << c.text;
}

TEST(DialogText, SetAndSetBytes) {
  TextTable t = table_of(synthetic_rom());
  EXPECT_EQ(error_of(t.set(0, "A\nB\nC\nD\nE")), "text: \"A\\nB\\nC\\nD\\nE\": 5 lines, the box holds 4");
  EXPECT_EQ(error_of(t.set(0, "ABCDEFGHIJKL")), "text: \"ABCDEFGHIJKL\" is 12 characters, a line holds 11");
  EXPECT_EQ(error_of(t.set(98, "HI")), "text: no message 98");
  EXPECT_EQ(error_of(t.set_bytes(98, Bytes{1})), "text: no message 98");
  EXPECT_FALSE(t.dirty);

  // The same bytes, with or without the end byte, leave the table clean.
  ASSERT_TRUE(t.set_bytes(3, Bytes{0x03}));
  ASSERT_TRUE(t.set_bytes(3, Bytes{0x03, 0xFF}));
  EXPECT_FALSE(t.dirty);

  ASSERT_TRUE(t.set(3, "{FF}"));  // set always adds its own end byte
  EXPECT_EQ(t.messages[3], (Bytes{0xFF, 0xFF}));
  EXPECT_TRUE(t.dirty);
  ASSERT_TRUE(t.set(4, "HI"));
  EXPECT_EQ(t.messages[4], (Bytes{0xE1, 0xE2, 0xFF}));
  ASSERT_TRUE(t.set_bytes(5, Bytes{}));
  EXPECT_EQ(t.messages[5], (Bytes{0xFF}));
}

TEST(DialogText, PackSharesEqualMessagesAndTails) {
  TextTable t;
  t.messages = {
      {0x02, 0xFF},              // tail of message 1
      {0x01, 0x02, 0xFF},        // the longest: first in the block
      {0x01, 0x02, 0xFF},        // identical to message 1
      {0x01, 0xFF},              // inside message 1 but not its tail: a piece of its own
      {0xFF},                    // tail of the first piece
      {0x05, 0x06, 0x07, 0xFF},  // longer than all: placed first
  };
  const Packed p = t.pack();
  EXPECT_EQ(hex(p.block), "05 06 07 FF 01 02 FF 01 FF");
  EXPECT_EQ(p.start, (std::vector<size_t>{5, 4, 4, 7, 3, 0}));
}

TEST(DialogText, WriteRebuildsBlockAndPointers) {
  Rom rom = synthetic_rom();
  TextTable t = table_of(rom);
  rom.register_writer("text");

  // A clean table writes nothing.
  const Bytes before = rom.prg;
  ASSERT_TRUE(t.write(rom));
  EXPECT_EQ(rom.prg, before);
  EXPECT_TRUE(rom.write_runs().empty());

  ASSERT_TRUE(t.set(0, "HELLO"));
  ASSERT_TRUE(t.set(1, "LO"));  // shares the tail of message 0
  ASSERT_TRUE(t.write(rom));
  const Packed p = t.pack();
  const auto block = rom.prg.begin() + prg_at(BLOCK_START);
  EXPECT_TRUE(std::equal(p.block.begin(), p.block.end(), block));
  EXPECT_TRUE(std::all_of(block + static_cast<ptrdiff_t>(p.block.size()), block + BLOCK_SIZE,
                          [](uint8_t b) { return b == 0xFF; }));
  for (size_t i = 0; i < MESSAGE_COUNT; ++i) {
    const uint32_t ptr = prg_at(POINTER_TABLE) + static_cast<uint32_t>(2 * i);
    EXPECT_EQ(rom.prg[ptr] | rom.prg[ptr + 1] << 8, BLOCK_START + p.start[i]) << i;
  }
  EXPECT_EQ(p.start[1], p.start[0] + 3);
  // Block and table, and nothing else, now belong to the text writer.
  const std::vector<rom::WriteRun> runs = rom.write_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (rom::WriteRun{"text", prg_at(BLOCK_START), BLOCK_SIZE + 2 * MESSAGE_COUNT, false}));

  // What was written reads back as the table.
  EXPECT_EQ(table_of(rom).messages, t.messages);
}

TEST(DialogText, BlockOverflow) {
  Rom rom = synthetic_rom();
  TextTable t = table_of(rom);
  // The other 97 two-byte messages take 194 bytes and share nothing with a message of $80
  // glyphs, so message 0 of 2,940 glyphs and its end byte make the block 3,135 bytes.
  ASSERT_TRUE(t.set_bytes(0, Bytes(3134 - 194, 0x80)));
  const Bytes before = rom.prg;
  EXPECT_EQ(error_of(t.write(rom)), "text: dialog text needs 3135 bytes, the block holds 3134");
  EXPECT_EQ(rom.prg, before);
  ASSERT_TRUE(t.set_bytes(0, Bytes(3134 - 195, 0x80)));
  EXPECT_TRUE(t.write(rom));
}

TEST(DialogText, Wrap) {
  struct Case {
    const char* text;
    size_t max_lines;
    std::optional<std::string> want;
  };
  for (const Case& c : {
           Case{"", 4, std::nullopt},
           {" \t\n ", 4, std::nullopt},
           {"ABCDEFGHIJKL", 4, std::nullopt},
           {"ABCDEFGHIJK", 4, "ABCDEFGHIJK"},
           {"A BB CCC DDDD", 2, "A BB CCC\nDDDD"},
           {"A BB CCC DDDD", 1, std::nullopt},
           {"  SEEK   THE\tHAMMER\nIN THE CAVE ", 4, "SEEK THE\nHAMMER IN\nTHE CAVE"},
           {"{0A}{0B}{0C}", 4, std::nullopt},  // escapes count as written
           {"{0A}{0B} X", 4, "{0A}{0B} X"},
           // White space is a whole UTF-8 sequence: a stray byte of one stays in its word for
           // the encoder to report, instead of splitting the word and vanishing.
           {"A\xC2\xA0" "B", 4, "A B"},
           {"A\xA0" "B", 4, "A\xA0" "B"},
       })
    EXPECT_EQ(wrap(c.text, c.max_lines), c.want) << c.text;
}

}  // namespace
}  // namespace qn_rando::text
