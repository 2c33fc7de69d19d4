// The towns step: the New Orvane requirement and the wizard shortcuts, with their skips.

#include "qn_rando/towns.hpp"

#include <gtest/gtest.h>

#include <set>

#include "qn_rando/text.hpp"
#include "small_kit.hpp"

namespace qn_rando::towns {
namespace {

using testing::cpu_byte;
using testing::small_ctx;
using testing::small_vanilla;

// Flags with only the two towns switches set as given.
flags::Flags with(bool orvane, bool wizards) {
  flags::Flags f;
  f.towns.randomize_new_orvane_jar_requirements = orvane;
  f.towns.shorten_wizards = wizards;
  return f;
}

// With both switches off the step draws nothing, writes nothing, reports nothing and sets no
// requirement.
TEST(Towns, BothOffDrawAndWriteNothing) {
  Ctx ctx = small_ctx(with(false, false), 3, "towns");
  const rng::Rng before = ctx.rng;
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.rng.state(), before.state());
  EXPECT_TRUE(ctx.rom.write_runs().empty());
  EXPECT_TRUE(ctx.spoiler.ordered().empty());
  EXPECT_FALSE(ctx.state.orvane_requirement);
}

TEST(Towns, OrvaneRequirementFollowsOneDrawIntoByteLineAndState) {
  std::set<int> seen;
  for (uint64_t seed = 0; seed < 30; ++seed) {
    Ctx ctx = small_ctx(with(true, false), seed, "towns");
    rng::Rng replay = ctx.rng;
    // One draw of index(3) + 5 gives 5, 6 or 7; thirty seeds are expected to show all three.
    const auto n = static_cast<uint8_t>(replay.index(3) + 5);
    seen.insert(n);
    ASSERT_TRUE(apply(ctx));
    EXPECT_EQ(ctx.rng.state(), replay.state());
    // The count shows up in three places: the threshold byte in bank 7, the state, and the digit
    // glyph after the line's first letter.
    EXPECT_EQ(cpu_byte(ctx.rom, 7, ORVANE_THRESHOLD), n);
    EXPECT_EQ(ctx.state.orvane_requirement, n);
    const qn_util::Bytes& line = ctx.state.text->messages[ORVANE_MESSAGE];
    EXPECT_EQ(line[1], 0xD0 + n);  // the synthetic line: a letter, its digit, the end
    // Seven is written unchanged and still reported.
    EXPECT_EQ(ctx.spoiler.section("Towns"),
              std::vector<std::string>{"New Orvane basement: " + std::to_string(n) + " magic containers"});
  }
  EXPECT_EQ(seen, (std::set<int>{5, 6, 7}));
}

TEST(Towns, UnexpectedRomSkipsWithTheErrorsOwnMessage) {
  qn_util::Bytes body = small_vanilla().body();
  // The threshold byte is set to 5 where the step expects 7, so the check fails.
  body[small_vanilla().offset(7, ORVANE_THRESHOLD)] = 5;
  Ctx ctx = small_ctx(with(true, false), 4, "towns", &body);
  rng::Rng replay = ctx.rng;
  replay.index(3);
  ASSERT_TRUE(apply(ctx));
  // The draw is still made, so the generator moves on by one index(3) even though nothing is
  // written.
  EXPECT_EQ(ctx.rng.state(), replay.state()) << "the draw is made before the check";
  EXPECT_EQ(ctx.log_lines,
            std::vector<std::string>{"towns: New Orvane requirement skipped: New Orvane threshold at $E7D8 is 5, expected 7"});
  EXPECT_TRUE(ctx.rom.write_runs().empty());
  EXPECT_FALSE(ctx.state.orvane_requirement);

  // A line without a digit: a text-kind skip; a count outside 1-8 is not a skip.
  Ctx plain = small_ctx({}, 1, "towns");
  ASSERT_TRUE(text::table(plain));
  ASSERT_TRUE(plain.state.text->set_bytes(ORVANE_MESSAGE, qn_util::Bytes{0xDA, 0xDB}));
  // 0xDA and 0xDB are letter glyphs, going by the encode test, so the line has no digit to
  // replace.
  auto r = set_orvane_requirement(plain, 6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "text: New Orvane line has no digit");
  EXPECT_EQ(set_orvane_requirement(plain, 9).error(), RandoError::other("bad container count 9"));
}

TEST(Towns, ElevenShortcutsRewireBothSidesButRoom45sTownSide) {
  Ctx ctx = small_ctx(with(false, true), 1, "towns");
  // Eleven pairs are found on the vanilla image, and the first and last are checked.
  auto found = find_shortcuts(ctx);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 11u);
  EXPECT_EQ((*found)[0], (Shortcut{36, 1, 0}));
  EXPECT_EQ((*found)[10], (Shortcut{46, 11, 2}));
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.spoiler.section("Towns"), std::vector<std::string>{"Shorter wizard visits: 11 rooms rewired"});
  for (const Shortcut& s : *found) {
    const uint8_t town_side = cpu_byte(ctx.rom, TOWN_BANK, static_cast<uint16_t>(EXITS_B + s.room * 4 + s.exit));
    // The town side of each exit is set to wizard·4, except wizard 45, which gets (45 − 11)·4 + 3
    // = 139.
    EXPECT_EQ(town_side, s.wizard == 45 ? (s.wizard - 11) * 4 + 3 : s.wizard * 4) << int(s.wizard);
    // The wizard side points back at the town exit, as room·4 + exit.
    EXPECT_EQ(cpu_byte(ctx.rom, TOWN_BANK, static_cast<uint16_t>(EXITS_A + s.wizard * 4)), s.room * 4 + s.exit);
  }
}

TEST(Towns, TenShortcutsRewireNothing) {
  // Breaking one town exit leaves only 10 shortcuts, and the step rewires none of them.
  const qn_util::Bytes body = small_vanilla().broken("town exits A: room 35");
  Ctx ctx = small_ctx(with(false, true), 1, "towns", &body);
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.log_lines,
            std::vector<std::string>{"towns: wizard shortcuts skipped: town tables look unusual: only 10 wizard shortcuts found"});
  EXPECT_TRUE(ctx.rom.write_runs().empty());
}

}  // namespace
}  // namespace qn_rando::towns
