// Hint spots, the texts built from them, and the hash code's tiles on the file-select screen.

#include <gtest/gtest.h>

#include "qn_rando/hints.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/text.hpp"
#include "qn_rando/world.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando::hints {
namespace {

using world::ItemId;
using world::LocKey;

// Checks the size and a sample of entries by position, so reordering the list fails here; the
// first two numbers of a Spot are its kind and index, as the step test filters them.
TEST(HintSpots, VanillaSpotsAreTheGamesTwentyFourInOrder) {
  const std::vector<Spot> s = vanilla_spots();
  ASSERT_EQ(s.size(), 24u);
  EXPECT_EQ(s[0], (Spot{"SHIELD", 0, 0, true, 0}));
  EXPECT_EQ(s[4], (Spot{"FIRE", 0, 4, true, 2}));
  EXPECT_EQ(s[7], (Spot{"THUNDER", 0, 7, true, 2}));
  EXPECT_EQ(s[8], (Spot{"DOWNSTAB", 1, 3, false, 0}));
  EXPECT_EQ(s[13], (Spot{"BOOTS", 3, 4, false, 3}));
  EXPECT_EQ(s[16], (Spot{"HAMMER", 4, 0, false, 1}));
  EXPECT_EQ(s[17], (Spot{"MAGIC KEY", 2, 7, false, 2}));
  EXPECT_EQ(s[23], (Spot{"PELLAMS NOTE", 2, 8, false, 0}));
}

// Named ids are checked against fixed names, and ids 10 and 13 both read "P-BAG". Then every id
// from 0 to 36 except 9 and 22 must have a non-empty name that text::encode accepts, so each name
// can be written into dialog.
TEST(HintSpots, DialogItemNamesUseOnlyTheDialogFont) {
  const std::pair<uint8_t, std::string_view> cases[] = {
      {0, "CANDLE"},  {7, "MAGIC KEY"},     {8, "SMALL KEY"},    {10, "P-BAG"}, {13, "P-BAG"},
      {18, "1-UP DOLL"}, {25, "PELLAMS NOTE"}, {28, "SHIELD"},  {36, "DASH"},
  };
  // The uint8_t is widened to int so a failure prints the id as a number rather than as a
  // character.
  for (const auto& [item, name] : cases) EXPECT_EQ(dialog_item_name(ItemId{item}), name) << int(item);
  for (uint8_t v = 0; v <= 36; ++v) {
    if (v == 9 || v == 22) continue;
    const std::string_view name = dialog_item_name(ItemId{v});
    EXPECT_FALSE(name.empty()) << int(v);
    EXPECT_TRUE(text::encode(name)) << name;
  }
}

// One place per case, each holding one item; the spot list follows the location list.
TEST(HintSpots, SpotsFromWorldMapLocationKeys) {
  // The world is built by hand: the lambda appends a world::Spot and returns its index, so each
  // location below gets a spot of its own.
  world::World w;
  const auto spot = [&](uint8_t continent, uint8_t slot) {
    world::Spot s;
    s.continent = continent;
    s.slot = slot;
    w.spots.push_back(s);
    return w.spots.size() - 1;
  };
  // One location: its key, the continent and slot of its world spot, the raw item id placed there,
  // and the hint spot expected from it.
  struct Case {
    LocKey key;
    uint8_t continent, slot, item;
    std::optional<Spot> want;  // nothing: no spot for this location
  };
  // The expected names follow the item placed, matching dialog_item_name above for items 0, 7, 25
  // and 36. Towns 8 and 11 share continent 0 and slot 50 yet give different spots, so for towns
  // the key decides the spot. Both palace_item(7, 0) rows differ only in slot and item, and give
  // different spots.
  const Case cases[] = {
      {LocKey::overworld(3, 1), 1, 3, 6, Spot{"HAMMER", 4, 0, false, 1}},
      {LocKey::town(1), 0, 47, 29, Spot{"JUMP", 0, 1, true, 0}},
      {LocKey::town(8), 0, 50, 31, Spot{"FAIRY", 0, 8, true, 0}},
      {LocKey::town(9), 0, 48, 26, Spot{"MIRROR", 2, 2, false, 0}},
      {LocKey::town(10), 2, 45, 27, Spot{"WATER", 2, 4, false, 2}},
      {LocKey::town(11), 0, 50, 25, Spot{"PELLAMS NOTE", 2, 8, false, 0}},
      {LocKey::town(12), 0, 51, 24, Spot{"DOWNSTAB", 1, 3, false, 0}},
      {LocKey::town(13), 2, 47, 23, Spot{"UPSTAB", 1, 5, false, 2}},
      {LocKey::town(14), 2, 49, 7, Spot{"MAGIC KEY", 2, 6, false, 2}},
      {LocKey::town(15), 2, 49, 14, Spot{"MAGIC CONTAINER", 2, 6, false, 2}},
      {LocKey::town(16), 2, 47, 36, Spot{"DASH", 1, 5, true, 2}},
      // A palace item room is named after the place its entrance took.
      {LocKey::palace_item(7, 0), 2, 54, 0, Spot{"CANDLE", 3, 7, false, 2}},
      {LocKey::palace_item(7, 0), 2, 53, 1, Spot{"GLOVE", 3, 6, false, 2}},
      {LocKey::palace_item(5, 0), 0, 52, 2, Spot{"RAFT", 3, 1, false, 0}},
      {LocKey::palace_item(1, 0), 3, 52, 3, Spot{"BOOTS", 3, 4, false, 3}},
      {LocKey::palace_item(2, 0), 1, 52, 4, Spot{"FLUTE", 3, 2, false, 1}},
      {LocKey::palace_item(3, 0), 3, 53, 5, Spot{"CROSS", 3, 3, false, 3}},
      {LocKey::overworld(5, 0), 0, 5, 255, std::nullopt},
      {LocKey::palace_boss(1), 0, 52, 14, std::nullopt},
      {LocKey::stormwing(), 2, 54, 15, std::nullopt},
      {LocKey::final_boss(), 2, 54, 15, std::nullopt},
  };
  // Only cases with a spot are collected, in case order, so the equality below also checks that
  // output order follows w.locs.
  std::vector<Spot> want;
  for (const Case& c : cases) {
    world::ItemLoc l;
    l.key = c.key;
    l.spot = spot(c.continent, c.slot);
    l.item = ItemId{c.item};
    w.locs.push_back(l);
    if (c.want) want.push_back(*c.want);
  }
  // The spot index equals spots.size(), one past the end, and nothing is expected from it:
  // spots_from_world has to leave such a location out rather than read past the list.
  world::ItemLoc dangling;  // names a spot that does not exist
  dangling.spot = w.spots.size();
  dangling.item = ItemId::Candle;
  w.locs.push_back(dangling);
  EXPECT_EQ(spots_from_world(w), want);
}

// On the world read from the synthetic image, each name in HELPFUL_ITEMS must occur exactly once,
// so none is missing and none is doubled.
TEST(HintSpots, SpotsFromTheSyntheticWorldNameEveryPlacedItem) {
  const qn_rando_testkit::SyntheticVanilla v;
  auto rom = rom::Rom::from_body(v.body());
  auto w = world::World::vanilla(*rom);
  ASSERT_TRUE(w) << w.error().message();
  const std::vector<Spot> spots = spots_from_world(*w);
  for (std::string_view name : HELPFUL_ITEMS)
    EXPECT_EQ(std::count_if(spots.begin(), spots.end(), [&](const Spot& s) { return s.name == name; }), 1) << name;
}

// The template a draw picks, tried first; the generator moves by exactly that one draw.
struct HintCase {
  // Label for SCOPED_TRACE.
  const char* what;
  // Detail level passed to helpful_hint_text.
  uint8_t detail;
  Spot spot;
  // How many templates the one draw chooses from; the draw is rng.index(group_size).
  size_t group_size;
  // When a draw index is past the end of this list, the test takes the last entry.
  std::vector<std::string> by_draw;  // the text for each first template
};

// For each case and 40 seeds, a copy of the generator predicts the draw. The text must be the
// template for that draw, the real generator must end in the copy's state, and the text must pass
// validate_dialog. In the fallback cases every entry is the same text, yet the draw is still made.
TEST(HintTexts, HelpfulHintRotatesFromOneDrawAndFallsBack) {
  const Spot candle{"CANDLE", 3, 1, false, 0};
  // These texts hold at most 11 characters per line. A 16-letter word cannot be wrapped into such
  // lines and is cut to its first 11 characters; a 35-letter name made of three 11-letter words
  // fits as three lines.
  const HintCase cases[] = {
      {"palace by region", 1, candle, 2,
       {"A PALACE IN\nTHE WEST\nHIDES THE\nCANDLE.", "THE CANDLE\nSLEEPS IN A\nPALACE OF\nTHE WEST."}},
      // Both outside templates fit, so the fallback is never reached.
      {"outside by region", 1, {"MAGIC KEY", 4, 0, false, 1}, 2,
       {"THE MAGIC\nKEY LIES\nOUT IN DARK\nMASSIF.", "SEARCH DARK\nMASSIF FOR\nTHE MAGIC\nKEY."}},
      {"outside with detail 2 as with detail 1", 2, {"MAGIC KEY", 4, 0, false, 1}, 2,
       {"THE MAGIC\nKEY LIES\nOUT IN DARK\nMASSIF.", "SEARCH DARK\nMASSIF FOR\nTHE MAGIC\nKEY."}},
      {"town by region", 1, {"MIRROR", 2, 2, false, 0}, 2,
       {"SOMEONE IN\nTHE WEST\nHAS THE\nMIRROR.", "A TOWN OF\nTHE WEST\nKEEPS THE\nMIRROR."}},
      {"the Gilded Palace", 2, {"CANDLE", 3, 7, false, 2}, 3,
       {"THE GILDED\nPALACE\nHOLDS THE\nCANDLE.", "THE CANDLE\nWAITS IN\nTHE GILDED\nPALACE.",
        "SEEK THE\nCANDLE IN\nTHE GILDED\nPALACE."}},
      {"palace 3", 2, {"RAFT", 3, 3, false, 0}, 3,
       {"PALACE 3\nHOLDS THE\nRAFT.", "THE RAFT\nWAITS IN\nPALACE 3.", "SEEK THE\nRAFT IN\nPALACE 3."}},
      {"the hermit's house", 2, {"PELLAMS NOTE", 2, 8, false, 0}, 3,
       {"PELLAM\nHOLDS THE\nPELLAMS\nNOTE.", "THE PELLAMS\nNOTE WAITS\nIN PELLAM.", "SEEK THE\nPELLAMS\nNOTE IN\nPELLAM."}},
      {"a wizard's town", 2, {"JUMP", 0, 6, true, 2}, 3,
       {"NEW ORVANE\nHOLDS THE\nJUMP.", "THE JUMP\nWAITS IN\nNEW ORVANE.", "SEEK THE\nJUMP IN NEW\nORVANE."}},
      // No template fits: the plain sentence, then name and region, then the name alone,
      // then its first 11 characters.
      {"plain sentence", 1, {"HEART CONTAINER", 3, 2, false, 1}, 2,
       {"THE HEART\nCONTAINER\nIS IN DARK\nMASSIF.", "THE HEART\nCONTAINER\nIS IN DARK\nMASSIF."}},
      {"name and region", 1, {"ABCDEFGHIJK ABCDEFGHIJK AB", 3, 2, false, 0}, 2,
       {"ABCDEFGHIJK\nABCDEFGHIJK\nAB: THE\nWEST", "ABCDEFGHIJK\nABCDEFGHIJK\nAB: THE\nWEST"}},
      {"name alone", 1, {"ABCDEFGHIJK ABCDEFGHIJK ABCDEFGHIJK", 3, 2, false, 1}, 2,
       {"ABCDEFGHIJK\nABCDEFGHIJK\nABCDEFGHIJK", "ABCDEFGHIJK\nABCDEFGHIJK\nABCDEFGHIJK"}},
      {"first 11 characters", 1, {"ABCDEFGHIJKLMNOP", 3, 2, false, 1}, 2, {"ABCDEFGHIJK", "ABCDEFGHIJK"}},
  };
  for (const HintCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Marks each draw index met, so the check after the seed loop proves every template was
    // reached within 40 seeds.
    std::vector<bool> seen(c.group_size);
    for (uint64_t seed = 0; seed < 40; ++seed) {
      rng::Rng rng = rng::Rng::from_seed(seed);
      rng::Rng after = rng;
      // index takes exactly one draw from the copy; the untouched rng goes to helpful_hint_text.
      const auto p = static_cast<size_t>(after.index(c.group_size));
      seen[p] = true;
      const std::string got = helpful_hint_text(rng, c.detail, c.spot);
      EXPECT_EQ(got, c.by_draw[std::min(p, c.by_draw.size() - 1)]);
      // Equal states show helpful_hint_text made exactly one draw, even when no template fits.
      EXPECT_EQ(rng.state(), after.state());
      EXPECT_TRUE(text::validate_dialog(got, text::BOX_LINES));
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<ptrdiff_t>(c.group_size));
  }
}

// A spell spot (fourth field true) ends its quest text "LEARN X.", and an item spot ends it "GET
// THE X.". "BRING ME WATER" with MAGIC CONTAINER is expected as "REWARD:" and the name, and the
// door with that item is expected as the name alone. Names too long for a line are cut to 11
// characters. A sign's town comes from its first argument and not from the spot: long_name has
// index 1 and still reads TAMROW. Signs have no closing period.
TEST(HintTexts, QuestDoorAndSignTexts) {
  const Spot jump{"JUMP", 0, 1, true, 0}, hammer{"HAMMER", 4, 0, false, 1}, container{"MAGIC CONTAINER", 0, 6, false, 2};
  const Spot long_name{"ABCDEFGHIJKLMNOP", 0, 1, false, 0};
  const std::pair<std::string, std::string> cases[] = {
      {quest_hint_text("FIND OUR TROPHY", jump), "FIND OUR\nTROPHY AND\nLEARN JUMP."},
      {quest_hint_text("FIND MY MIRROR", hammer), "FIND MY\nMIRROR AND\nGET THE\nHAMMER."},
      {quest_hint_text("BRING ME WATER", container), "REWARD:\nMAGIC\nCONTAINER."},
      {quest_hint_text("SAVE MY CHILD", long_name), "ABCDEFGHIJK"},
      {teacher_door_text(jump), "THE KNIGHT\nINSIDE\nOFFERS\nJUMP."},
      {teacher_door_text(container), "MAGIC\nCONTAINER"},
      {teacher_door_text(long_name), "ABCDEFGHIJK"},
      {town_sign_text(6, jump), "NEW ORVANE\nWIZARD HAS\nJUMP"},
      {town_sign_text(6, container), "NEW ORVANE\nWIZARD HAS\nMAGIC\nCONTAINER"},
      {town_sign_text(0, long_name), "TAMROW\nWIZARD HAS\nABCDEFGHIJK"},
  };
  // Each text must also fit a dialog box of text::BOX_LINES lines.
  for (const auto& [got, want] : cases) {
    EXPECT_EQ(got, want);
    EXPECT_TRUE(text::validate_dialog(got, text::BOX_LINES)) << got;
  }
}

// A six-character code becomes HASH_TILE_COUNT tiles. Lower and upper case give the same tiles,
// and a space, '?', '-' and '.' are accepted.
TEST(SelectScreenHash, GlyphsOfTheCode) {
  using Tiles = std::array<uint8_t, HASH_TILE_COUNT>;
  const Tiles want = {0xD1, 0xF4, 0xD2, 0xF4, 0xD3, 0xF4, 0xD4, 0xF4, 0xD5, 0xF4, 0xDA};
  EXPECT_EQ(*hash_glyphs("12345A"), want);
  EXPECT_EQ(*hash_glyphs("12345a"), want);
  EXPECT_EQ(*hash_glyphs("Z9 ?-."), (Tiles{0xF3, 0xF4, 0xD9, 0xF4, 0xF4, 0xF4, 0x34, 0xF4, 0xF6, 0xF4, 0xCF}));

  struct Bad {
    std::string code;
    RandoError::Kind kind;
    std::string text;
  };
  // A wrong length is Kind::Other and quotes the code, with a backslash before an embedded quote.
  // A character with no tile is Kind::Text and names it. Length is counted in characters, so the
  // two-byte character passes the length check and then fails as a glyph.
  const Bad bad[] = {
      {"12345", RandoError::Kind::Other, "hash \"12345\" is not 6 characters"},
      {"1234567", RandoError::Kind::Other, "hash \"1234567\" is not 6 characters"},
      {"12\"45", RandoError::Kind::Other, "hash \"12\\\"45\" is not 6 characters"},
      {"123:5A", RandoError::Kind::Text, "hash glyph ':'"},
      {"12345\xC3\xA9", RandoError::Kind::Text, "hash glyph '\xC3\xA9'"},  // six characters, seven bytes
  };
  for (const Bad& b : bad) {
    auto r = hash_glyphs(b.code);
    ASSERT_FALSE(r) << b.code;
    EXPECT_EQ(r.error().kind, b.kind);
    EXPECT_EQ(r.error().text, b.text);
  }
}

// A successful draw writes the tiles at HEADING_BANK:HEADING_TILES as one write run, and the
// result holds true. The writer is registered before each call here.
TEST(SelectScreenHash, WritesTheHeadingOnlyWhenItIsTheGames) {
  const qn_rando_testkit::SyntheticVanilla v;
  auto rom = rom::Rom::from_body(v.body());
  rom->register_writer("hints");
  auto drawn = write_select_screen_hash(*rom, "12345A");
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(*drawn);
  // cpu_offset maps a bank and CPU address to an offset into prg.
  const uint32_t at = *rom->cpu_offset(HEADING_BANK, HEADING_TILES);
  EXPECT_EQ(qn_util::Bytes(rom->prg.begin() + at, rom->prg.begin() + at + 11),
            (qn_util::Bytes{0xD1, 0xF4, 0xD2, 0xF4, 0xD3, 0xF4, 0xD4, 0xF4, 0xD5, 0xF4, 0xDA}));
  EXPECT_EQ(rom->write_runs().size(), 1u);

  // A count of 12 instead of 11: another patch changed the heading.
  qn_util::Bytes moved = v.body();
  // With the count changed, the call still succeeds but returns false: no run is recorded and prg
  // matches the changed body byte for byte.
  moved[v.offset(HEADING_BANK, 0xBC1B)] = 0x0C;
  auto other = rom::Rom::from_body(moved);
  other->register_writer("hints");
  drawn = write_select_screen_hash(*other, "12345A");
  ASSERT_TRUE(drawn);
  EXPECT_FALSE(*drawn);
  EXPECT_TRUE(other->write_runs().empty());
  // prg is compared with the leading prg.size() bytes of the body.
  EXPECT_EQ(qn_util::Bytes(other->prg.begin(), other->prg.end()),
            qn_util::Bytes(moved.begin(), moved.begin() + static_cast<ptrdiff_t>(other->prg.size())));

  // A code without glyphs writes nothing either.
  auto fresh = rom::Rom::from_body(v.body());
  fresh->register_writer("hints");
  // A code with no glyph for ':' makes the call fail as a whole, unlike the changed heading, which
  // succeeds with false.
  EXPECT_FALSE(write_select_screen_hash(*fresh, "12:45A"));
  EXPECT_TRUE(fresh->write_runs().empty());
}

}  // namespace
}  // namespace qn_rando::hints
