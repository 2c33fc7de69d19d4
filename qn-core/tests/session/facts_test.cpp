// The game facts: which RAM cell each fact reads, and the pretty JSON text.

#include "qn_core/session/facts.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "qn_core/machine/game.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace {

using namespace qn_core;

// Every cell holds its own low address byte plus one, so a fact tells where it was read.
ram::Ram numbered_ram() {
  ram::Ram r;
  // Each cell gets its address plus one, cut to a byte: $0775 holds $76, and $00FF wraps to 0.
  for (size_t a = 0; a < ram::RAM_SIZE; ++a) r.bytes[a] = static_cast<uint8_t>(a + 1);
  return r;
}
// Repeats numbered_ram's formula for one address, so the expected values are worked out rather
// than written in. For example, cell(0x0775) is 0x76.
uint8_t cell(uint16_t addr) { return static_cast<uint8_t>(addr + 1); }

TEST(Facts, ExperienceIsHighByteFirstAndSpellsAreTrueWhenNotZero) {
  ram::Ram r;
  // $01 at $0775 and $2C at $0776 give 0x012C = 300 only when the first cell is the high byte.
  r.bytes[0x0775] = 0x01;
  r.bytes[0x0776] = 0x2C;
  // Any value that is not zero makes a spell true, so 2 must read as true, the same as 1.
  r.bytes[0x077B + 1] = 2;  // jump
  r.bytes[0x078C] = 1;      // magic key
  const facts::GameFacts f = facts::facts(r);
  EXPECT_EQ(f.tovan.exp, 300);
  EXPECT_TRUE(f.spells.jump);
  EXPECT_FALSE(f.spells.shield);
  EXPECT_TRUE(f.items.magic_key);
  EXPECT_FALSE(f.items.hammer);
}

TEST(Facts, EachFactReadsItsCell) {
  const facts::GameFacts f = facts::facts(numbered_ram());
  // Experience joins two cells the same way as above: 0x76 << 8 | 0x77 = 0x7677.
  const facts::TovanFacts t{cell(0x4D),  cell(0x29),  cell(0x3B),  cell(0x70),  cell(0x057D),
                            cell(0x9F),  cell(0x0774), cell(0x0773), uint16_t(cell(0x0775) << 8 | cell(0x0776)),
                            cell(0x0777), cell(0x0778), cell(0x0779), cell(0x0700), cell(0x0793)};
  // Every cell holds a different value, so a fact read from the wrong address makes the whole
  // struct compare unequal.
  EXPECT_EQ(f.tovan, t);
  const facts::WorldFacts w{cell(0x0706), cell(0x0707), cell(0x0561), cell(0x0748), cell(0x075A), cell(0x0794)};
  EXPECT_EQ(f.world, w);
  EXPECT_EQ(f.mode, (facts::ModeFacts{cell(0x0736), cell(0x076C), cell(0x0524)}));
  // The fourth enemy: slot 3, read from $00A4, $00B9, $0051, $002D, $003F, $0063, $0074, $00C5, $0411.
  const facts::EnemyFacts e3{3, cell(0xA4), cell(0xB9), cell(0x51), cell(0x2D), cell(0x3F), cell(0x63),
                             cell(0x74), cell(0xC5), cell(0x0411)};
  // Only slot 3 of the enemies and slot 5 of the projectiles are checked.
  EXPECT_EQ(f.enemies[3], e3);
  const facts::ProjectileFacts p5{5, cell(0x8C), cell(0x59), cell(0x35), cell(0x47), cell(0x6B), cell(0x7C)};
  EXPECT_EQ(f.projectiles[5], p5);
  EXPECT_EQ(f.projectile_flag, cell(0x8D));
  EXPECT_EQ(f.timers, (facts::TimerFacts{cell(0x12), cell(0x0500), cell(0x0518), cell(0x05DF), cell(0x05E0)}));
  EXPECT_EQ(f.rng, cell(0x051B));
  EXPECT_EQ(f.input, (facts::InputFacts{cell(0xF5), cell(0xF6), cell(0xF7), cell(0xF8)}));
}

TEST(Facts, GameFactsAreTheFactsOfItsRam) {
  game::Game g;
  g.ram = numbered_ram();
  EXPECT_EQ(g.facts(), facts::facts(g.ram));
}

TEST(Facts, TextBeginsWithTheHeroAndKeepsTheKeyOrder) {
  ram::Ram r;
  r.bytes[0x004D] = 7;
  // $077B is the first spell, so the text must show it as true, not as the number 1.
  r.bytes[0x077B] = 1;
  const std::string text = facts::facts(r).to_json_pretty();
  // The first 38 characters check the two-space indent and that x comes before y.
  EXPECT_EQ(text.substr(0, 38), "{\n  \"tovan\": {\n    \"x\": 7,\n    \"y\": 0,");
  EXPECT_NE(text.find("\"spells\": {\n    \"shield\": true,"), std::string::npos);
  const char* order[] = {"\"tovan\"", "\"spells\"", "\"items\"", "\"world\"", "\"mode\"", "\"enemies\"",
                         "\"projectiles\"", "\"projectile_flag\"", "\"timers\"", "\"rng\"", "\"input\""};
  size_t at = 0;
  for (const char* key : order) {
    // A quote right after a newline and two spaces matches only the top-level keys, because nested
    // keys are indented four spaces.
    const size_t next = text.find(std::string("\n  ") + key);
    ASSERT_NE(next, std::string::npos) << key;
    // The first search finds "tovan" at index 1, after the "{", so it is already greater than the
    // starting 0.
    EXPECT_GT(next, at) << key;
    at = next;
  }
}

TEST(Facts, TextReadsBackUnchangedThroughPython) {
  if (!qn_util_testkit::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string text = facts::facts(numbered_ram()).to_json_pretty();
  const qn_util_testkit::TempDir dir("qn-facts");
  const auto path = dir.write("facts.json", text);
  const auto back = qn_util_testkit::run_program(
      {"python3", "-c", "import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1])), indent=2))",
       path.string()});
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.out, text);
}

}  // namespace
