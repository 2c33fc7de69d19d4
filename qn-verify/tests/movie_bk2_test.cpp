/*
 * Tests the BK2 input-log, header and movie readers. rows_of flattens parsed frames into Row
 * values of frame number, pads and console bits, checking on the way that p1 equals the first pad;
 * operator== and PrintTo let gtest compare and print whole vectors of rows. The input-log cases
 * cover key mapping, row shapes, sections, line numbers and failures; the rest read header pairs,
 * derive warnings, and pull members out of archives built by zip_builder.
 */
#include <gtest/gtest.h>

#include "qn_verify/movie_bk2.hpp"
#include "zip_builder.hpp"

namespace qn_verify::movie_bk2 {
namespace {

using Pads = std::vector<uint8_t>;
using testing::member;

// The full two-player key with a Reset and Power group ahead of the pads.
constexpr std::string_view kKey =
    "LogKey:#Reset|Power|#P1 Up|P1 Down|P1 Left|P1 Right|P1 Start|P1 Select|P1 B|P1 A|"
    "#P2 Up|P2 Down|P2 Left|P2 Right|P2 Start|P2 Select|P2 B|P2 A|\n";

struct Row {
  std::optional<uint64_t> number;
  Pads pads;
  // In the cases below bit 0 is Reset and bit 1 is Power: "r." gives 1, ".P" gives 2 and "rP"
  // gives 3.
  uint8_t console;
};

std::vector<Row> rows_of(const Bk2InputLog& log) {
  std::vector<Row> rows;
  for (const Bk2Frame& f : log.frames) {
    // Every frame must mirror its first pad in p1.
    EXPECT_EQ(f.p1, f.pads.front());
    rows.push_back({f.number, f.pads, f.console});
  }
  return rows;
}

bool operator==(const Row& a, const Row& b) {
  return a.number == b.number && a.pads == b.pads && a.console == b.console;
}

// gtest finds this overload by argument-dependent lookup when a comparison of rows fails.
void PrintTo(const Row& r, std::ostream* os) {
  *os << "{#" << (r.number ? std::to_string(*r.number) : "-") << " console " << int{r.console} << " pads";
  for (uint8_t p : r.pads) *os << ' ' << int{p};
  *os << '}';
}

TEST(Bk2InputLog, RowsGiveConsoleBitsAndPads) {
  struct Case {
    std::string what;
    std::string text;
    std::vector<Row> rows;
  };
  const std::string key(kKey);
  // Player 1 bits follow the key order U 0x10, D 0x20, L 0x40, R 0x80, S 0x08, s 0x04, B 0x02, A
  // 0x01; with the key reversed, "X......Y" still gives 0x11 and "..X....." gives Select 0x04.
  const Case cases[] = {
      {"no key, console field of two", "|..|........|", {{{}, {0x00}, 0}}},
      {"no key: power then reset", "|rP|........|", {{{}, {0x00}, 3}}},
      {"no key, one field: no console", "|U......A|", {{{}, {0x11}, 0}}},
      {"standard key, two players",
       key + "[Input]\n|..|...RS...|.......A|\n|r.|U.......|........|\n|.P|.D..s.B.|UDLRSsBA|\n",
       {{{}, {0x88, 0x01}, 0}, {{}, {0x10, 0x00}, 1}, {{}, {0x2A, 0xFF}, 2}}},
      {"held glyphs are anything but space - . _", key + "|-_|x_-. ..*|", {{{}, {0x11}, 0}}},
      {"pad buttons first: no console field",
       "LogKey:#P1 Up|P1 Down|P1 Left|P1 Right|P1 Start|P1 Select|P1 B|P1 A|\n|U.......|.......A|",
       {{{}, {0x10, 0x01}, 0}}},
      {"unheld unknown console button", "LogKey:#Reset|Power|Eject|#P1 Up|\n|...|U.......|", {{{}, {0x10}, 0}}},
      {"leading frame number", "|120|........|U.......|", {{120, {0x00, 0x10}, 0}}},
      {"number then console field", key + "|+7|r.|A.......|", {{7, {0x10}, 1}}},
      {"glyphs after the eighth ignored", "|..|.......AUUU|", {{{}, {0x01}, 0}}},
      {"too few names: default table", "LogKey:#Reset|Power|#P1 Up|P1 Down|\n|..|U......A|", {{{}, {0x11}, 0}}},
      {"names by their last word",
       "LogKey:#Reset|Power|#P1 A|P1 B|P1 Select|P1 Start|P1 Right|P1 Left|P1 Down|P1 Up|\n"
       "|..|X......Y|\n|..|..X.....|",
       {{{}, {0x11}, 0}, {{}, {0x04}, 0}}},
      // A new row shape takes its names afresh from the start of the key.
      {"layout follows the row shape", key + "|..|......B.|\n|......B.|", {{{}, {0x02}, 0}, {{}, {0x08}, 0}}},
      {"a later key line replaces the mapping",
       key + "|..|X.......|\nLogKey:#Reset|Power|#P1 A|P1 B|P1 Select|P1 Start|P1 Right|P1 Left|P1 Down|P1 Up|\n"
             "|..|X.......|",
       {{{}, {0x10}, 0}, {{}, {0x01}, 0}}},
      {"text in the section before any frame is skipped; after one it ends the log",
       "[Input]\nnote\n|..|.......A|\nnote\n|..|U.......|", {{{}, {0x01}, 0}}},
      {"rows before the section count; a closing line ends the log",
       "|..|...R....|\n[Input]\n|..|.......A|\n[/Input]\n[Input]\n|..|U.......|",
       {{{}, {0x80}, 0}, {{}, {0x01}, 0}}},
      {"outside a section, other sections and text are passed over",
       "[Header]\n|..|...R....|\n[Other]\ntext\n|..|.......A|", {{{}, {0x80}, 0}, {{}, {0x01}, 0}}},
      {"bars only, blank lines and white space", "\n  |||  \n\t|..|...R....|  \r\n", {{{}, {0x80}, 0}}},
  };
  for (const Case& c : cases) {
    // Without a console field the first pad field takes names from the key's start, so in the
    // row-shape case column 6 of "......B." maps to Start, giving 0x08.
    auto r = parse_input_log(c.text);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
    EXPECT_EQ(rows_of(*r), c.rows) << c.what;
  }
}

TEST(Bk2InputLog, KeyTextAndLineNumbers) {
  auto r = parse_input_log("\xEF\xBB\xBF[Input]\r\nlogkey:  #Reset|Power|  \r\n\r\n|..|R.......|\r\n|..|........|");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->log_key, "#Reset|Power|");
  ASSERT_EQ(r->frames.size(), 2u);
  EXPECT_EQ(r->frames[0].line, 4u);
  EXPECT_EQ(r->frames[1].line, 5u);
  // A log with no key line leaves log_key empty.
  EXPECT_FALSE(parse_input_log("|..|........|")->log_key.has_value());
}

// A key line of a quarter of a million names is read once, not again for every row whose
// shape differs from the one before: a small archive must not stall the reader.
TEST(Bk2InputLog, LongKeyWithChangingRowShapes) {
  std::string text = "LogKey:#P1 A|P1 B|P1 Select|P1 Start|P1 Right|P1 Left|P1 Down|P1 Up|" +
                     std::string(size_t{1} << 18, '|') + "\n";
  constexpr size_t kRows = 20000;
  // Rows alternate between eight and nine cells, so each row's shape differs from the last; with
  // this key column 0 is A (0x01) and column 1 is B (0x02).
  for (size_t i = 0; i < kRows; ++i) text += i % 2 ? "|.X.......|\n" : "|X.......|\n";
  auto r = parse_input_log(text);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->frames.size(), kRows);
  for (size_t i = 0; i < kRows; ++i) ASSERT_EQ(r->frames[i].pads, Pads{uint8_t(i % 2 ? 0x02 : 0x01)}) << i;
}

TEST(Bk2InputLog, Failures) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  // Short fields fail with their cell count; a lone "120" is read as a pad field, not a frame
  // number; a held console button that is not modeled is named in lower case.
  const Case cases[] = {
      {"|..|.......|", R"(bk2: Input Log line 1: pad field "......." has 7 cells, want >= 8)"},
      {"|120|", R"(bk2: Input Log line 1: pad field "120" has 3 cells, want >= 8)"},
      {"LogKey:#P1 Up|\n\n|..|U.......|", R"(bk2: Input Log line 3: pad field ".." has 2 cells, want >= 8)"},
      {"LogKey:#Reset|Power|Eject Disk|#P1 Up|\n|..E|U.......|",
       R"(bk2: Input Log line 2: console button "eject disk" is not modeled)"},
      {"|..|R.......|\n|..|R.......|........|...|", R"(bk2: Input Log line 2: pad field "..." has 3 cells, want >= 8)"},
  };
  for (const Case& c : cases) {
    auto r = parse_input_log(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(Bk2Header, PairsFromAnyLineEnds) {
  const HeaderPairs want = {{"Platform", "NES"}, {"GameName", "Quenari II (USA)"}, {"Flag", ""}, {"Platform", "x"}};
  // The same pairs must come from LF, CR and CRLF ends, with or without a byte-order mark or
  // surrounding white space; repeated keys stay in order and a key alone gets an empty value.
  for (std::string_view text : {"Platform NES\nGameName   Quenari II (USA)  \nFlag\n\nPlatform x\n",
                                "\xEF\xBB\xBFPlatform NES\rGameName Quenari II (USA)\rFlag\r\rPlatform x",
                                "  Platform\tNES\r\nGameName Quenari II (USA)\r\n Flag \r\nPlatform x"})
    EXPECT_EQ(parse_header_txt(text), want) << text;
}

TEST(Bk2Movie, Warnings) {
  struct Case {
    HeaderPairs header;
    std::vector<uint8_t> consoles;
    std::vector<std::string> warnings;
  };
  // Keys and values match in any letter case, the first Platform counts, and the console values 1,
  // 1, 3, 2, 0, 1 hold four Reset bits and two Power bits.
  const Case cases[] = {
      {{}, {}, {"Header.txt missing Platform", "Header.txt missing GameName"}},
      {{{"platform", "nes"}, {"gamename", "my QUENARI route"}}, {0, 0}, {}},
      {{{"Platform", "SNES"}, {"GameName", "Quenari II (USA)"}}, {}, {R"(Platform "SNES" is not NES)"}},
      {{{"Platform", "NES"}, {"GameName", "Other \"Game\""}},
       {},
       {R"(GameName "Other \"Game\"" does not look like Quenari II)"}},
      {{{"Platform", "NES"}, {"GameName", "Quenari"}, {"Platform", "SNES"}}, {1, 1, 3, 2, 0, 1}, {
           "4 Reset press(es) present; lockstep does not model reset",
           "2 Power press(es) present; replay must power-cycle there"}},
  };
  for (const Case& c : cases) {
    Bk2Movie m;
    m.header = c.header;
    for (uint8_t console : c.consoles) m.input_log.frames.push_back({{}, {0}, 1, 0, console});
    EXPECT_EQ(m.warnings(), c.warnings);
  }
}

// "(parsed)" marks an archive that should have failed.
std::string bk2_error(const qn_util::Bytes& zip) {
  auto r = parse_bk2_zip(zip);
  return r.ok() ? "(parsed)" : r.error().message();
}

TEST(Bk2Movie, ReadsArchiveMembers) {
  const std::string log = std::string(kKey) + "[Input]\n|..|...RS...|.......A|\n|r.|U.......|........|\n";
  testing::ZipArchive a;
  // The exact "Input Log.txt" wins over "INPUT LOG.TXT", whose all-pressed row would give 0xFF;
  // the log gives 0x88 and 0x10, and the 'r' in row 2 draws the Reset warning.
  a.members = {member("notes/readme.txt", "hi"), member("Header.txt", "Platform NES\nGameName Quenari II\n", 8),
               member("Input Log.txt", log, 8), member("INPUT LOG.TXT", "|..|UUUUUUUU|")};
  auto m = parse_bk2_zip(testing::build_zip(a));
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->entry_names,
            (std::vector<std::string>{"notes/readme.txt", "Header.txt", "Input Log.txt", "INPUT LOG.TXT"}));
  EXPECT_EQ(m->platform(), "NES");
  EXPECT_EQ(m->game_name(), "Quenari II");
  EXPECT_TRUE(m->rom_name_looks_like_qn_usa());
  EXPECT_EQ(m->pad1_track(), (Pads{0x88, 0x10}));
  EXPECT_EQ(m->input_log.frames[1].pads, (Pads{0x10, 0x00}));
  EXPECT_EQ(m->warnings(), std::vector<std::string>{"1 Reset press(es) present; lockstep does not model reset"});

  // Member names are matched in any letter case when no exact one exists; no header is no failure.
  a.members = {member("input log.txt", "|..|UUUUUUUU|", 8)};
  m = parse_bk2_zip(testing::build_zip(a));
  ASSERT_TRUE(m.ok()) << m.error().message();
  // All eight bits set, 0xFF, from the only member, matched in lower case.
  EXPECT_EQ(m->pad1_track(), Pads{0x10 | 0x20 | 0x40 | 0x80 | 0x08 | 0x04 | 0x02 | 0x01});
  EXPECT_TRUE(m->header.empty());
  EXPECT_EQ(m->warnings(), (std::vector<std::string>{"Header.txt missing Platform", "Header.txt missing GameName"}));
}

TEST(Bk2Movie, MemberFailures) {
  struct Case {
    std::string what;
    std::vector<testing::ZipMember> members;
    std::string_view message;
  };
  // Messages carry the UTF-8 index: the C3 byte sits at 14, after the 13-character row and its
  // line feed, and the cut header sequence at 9, after "GameName ".
  const Case cases[] = {
      {"no input log", {member("Header.txt", "Platform NES")}, "bk2: zip has no Input Log.txt"},
      {"empty archive", {}, "bk2: zip has no Input Log.txt"},
      {"log not UTF-8",
       {member("Input Log.txt", "|..|........|\n\xC3(")},
       "bk2: Input Log.txt is not UTF-8: invalid utf-8 sequence of 1 bytes from index 14"},
      {"header not UTF-8",
       {member("Input Log.txt", "|..|........|"), member("Header.txt", "GameName \xE2\x82")},
       "bk2: Header.txt is not UTF-8: incomplete utf-8 byte sequence from index 9"},
      // The log is read and judged before the header is looked at.
      {"log before header",
       {member("Header.txt", "\xFF"), member("Input Log.txt", "|..|.....|")},
       R"(bk2: Input Log line 1: pad field "....." has 5 cells, want >= 8)"},
      {"header extraction fails",
       {member("Header.txt", "x", 12), member("Input Log.txt", "|..|........|")},
       R"(bk2: zip entry "Header.txt" uses unsupported method 12)"},
  };
  for (const Case& c : cases) {
    testing::ZipArchive a;
    a.members = c.members;
    // Each case builds a fresh archive from its members alone.
    EXPECT_EQ(bk2_error(testing::build_zip(a)), c.message) << c.what;
  }
}

}  // namespace
}  // namespace qn_verify::movie_bk2
