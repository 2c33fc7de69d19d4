/*
 * Checks the byte string `identity_bytes` builds from an `Enhancements` record, along with
 * `any_gameplay_active` and `rom_conflicts`. A non-empty result starts with a single 0x01 byte.
 * After it, each active group adds its tag letter and one byte per field, in the writer's key
 * order, and groups appear in record order. The seed alone and the content sub-switches without
 * `virtual_rooms` leave the result empty. The content group also appends the 8-byte
 * content-library hash.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qn_content/content_hash.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_util/json.hpp"

namespace qn_core::enh {
namespace {

using qn_util::Bytes;

// Little-endian 8-byte encoding of `v`, used to build the expected content-hash tail.
Bytes le64(uint64_t v) {
  Bytes b;
  qn_util::push_u64_le(b, v);
  return b;
}

// Joins byte pieces in order, so long expected vectors can be written field by field.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(EnhIdentity, DefaultAndSeedOnlyAreInactive) {
  Enhancements e;
  EXPECT_FALSE(e.any_gameplay_active());
  EXPECT_TRUE(e.identity_bytes().empty());
  e.rando.seed = 12345;
  EXPECT_FALSE(e.any_gameplay_active());
  EXPECT_TRUE(e.identity_bytes().empty());
  // Switches under a master switch that is off change nothing either.
  e.content.test_room = true;
  e.content.dark_isle = true;
  EXPECT_TRUE(e.identity_bytes().empty());
  // The record is still unequal to the default, so `operator==` compares fields that the identity
  // bytes ignore.
  EXPECT_NE(e, Enhancements{});
}

TEST(EnhIdentity, GroupVectors) {
  struct Case {
    const char* name;
    Enhancements e;
    Bytes want;
  };
  std::vector<Case> cases;
  {
    Enhancements e;
    e.text.dialogue_speed = 3;
    // Tag 'T', then `dialogue_speed` 3 and `protect_spell_name` false as 0.
    cases.push_back({"text", e, {0x01, 'T', 3, 0}});
  }
  {
    Enhancements e;
    e.qol.continue_from = qol::ContinueFrom::LastTown;
    e.qol.gameover_keep_xp_pct = 200;
    e.qol.overworld_softlock_warp = true;
    // `LastTown` encodes as 2, its index in og, dungeon_entrance, last_town, both. Then come 200,
    // four false flags and the softlock warp as the seventh field.
    cases.push_back({"qol", e, {0x01, 'Q', 2, 200, 0, 0, 0, 0, 1}});
  }
  {
    Enhancements e;
    e.fixes.jump_direction_balance = true;
    e.fixes.xp_drain_fix = true;
    // Six bytes in writer order: `jump_direction_balance` is the third and `xp_drain_fix` the
    // sixth.
    cases.push_back({"fixes", e, {0x01, 'F', 0, 0, 1, 0, 0, 1}});
  }
  {
    Enhancements e;
    e.enemies.p5_colthorn = true;  // counts although nothing applies it
    cases.push_back({"enemies", e, {0x01, 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}});
  }
  {
    Enhancements e;
    e.abilities.sword_reach_px = 9;
    e.abilities.flute_warp = true;
    // `sword_reach_px` is the third byte and `flute_warp` the ninth of nine.
    cases.push_back({"abilities", e, {0x01, 'A', 0, 0, 9, 0, 0, 0, 0, 0, 1}});
  }
  {
    Enhancements e;
    e.rando.seed = 0x0102030405060708ull;
    e.rando.start_items = 0x0201;
    e.rando.xp_pct = -10;
    e.rando.palette_rando = 7;
    // Seed as 8 little-endian bytes, four start stats, then `start_items` 0x0201 as 01 02. Then
    // two container counts, enemy HP and damage, `xp_pct` -10 as two's-complement 0xF6, level and
    // spell cost, palette 7, and shuffle 0.
    cases.push_back(
        {"rando", e,
         cat({{0x01, 'R'}, {8, 7, 6, 5, 4, 3, 2, 1}, {0, 0, 0, 0}, {0x01, 0x02}, {0, 0, 0, 0, 0xF6, 0, 0, 7, 0}})});
  }
  {
    Enhancements e;
    e.cheats.infinite_lives = true;
    cases.push_back({"cheats", e, {0x01, 'C', 0, 0, 1, 0}});
  }
  {
    Enhancements e;
    e.content.virtual_rooms = true;
    e.content.test_room = true;
    // Seven switch bytes with `virtual_rooms` and `test_room` set, followed by the 8-byte hash.
    cases.push_back({"content", e, cat({{0x01, 'N', 1, 1, 0, 0, 0, 0, 0}, le64(content::content_hash())})});
  }
  {
    // Groups follow record order whatever was set first; inactive ones leave no tag.
    Enhancements e;
    e.cheats.invincible = true;
    e.text.protect_spell_name = true;
    e.rando.seed = 99;
    // Only one leading 0x01 appears. Text contributes 0,1 and cheats contributes 1,0,0,0, while
    // the seed-only rando group adds nothing.
    cases.push_back({"order", e, {0x01, 'T', 0, 1, 'C', 1, 0, 0, 0}});
  }
  for (const auto& c : cases) {
    EXPECT_TRUE(c.e.any_gameplay_active()) << c.name;
    EXPECT_EQ(c.e.identity_bytes(), c.want) << c.name;
  }
}

TEST(EnhIdentity, EveryOptionAloneActivatesItsGroupExceptTheSeedAndMinorContentSwitches) {
  // Every group and key as the writer puts them out, each set alone to a value other than
  // its default.
  qn_util::json::Writer w;
  Enhancements{}.write_json(w);
  const auto all = qn_util::json::parse(w.text());
  ASSERT_TRUE(all.ok());
  const std::set<std::string> never = {"rando.seed",          "content.test_room",    "content.vossin_annex",
                                       "content.challenge_rooms", "content.minigames", "content.hidden_caves",
                                       "content.dark_isle"};
  size_t options = 0;
  for (const auto& group : all->members()) {
    for (const auto& option : group.value.members()) {
      using Kind = qn_util::json::Value::Kind;
      // A non-default value for each kind: true for booleans, "both" for the one string field, and
      // 1 for every numeric field, the seed included.
      const std::string value = option.value.kind() == Kind::Bool     ? "true"
                                : option.value.kind() == Kind::String ? "\"both\""
                                                                      : "1";
      const std::string name = group.key + "." + option.key;
      const auto e = Enhancements::from_json("{\"" + group.key + "\":{\"" + option.key + "\":" + value + "}}");
      ASSERT_TRUE(e.ok()) << name;
      EXPECT_NE(*e, Enhancements{}) << name;
      EXPECT_EQ(e->any_gameplay_active(), !never.count(name)) << name;
      EXPECT_EQ(e->identity_bytes().empty(), never.count(name) == 1) << name;
      ++options;
    }
  }
  // Key counts per group in writer order: text 2, qol 7, fixes 6, enemies 10, abilities 9, rando
  // 15, cheats 4, content 7. Adding a key means updating this total.
  EXPECT_EQ(options, 2u + 7 + 6 + 10 + 9 + 15 + 4 + 7);
}

// Content identity is the seven switch bytes plus the 8-byte hash, 15 bytes in all.
TEST(EnhIdentity, ContentIdentityIsFifteenBytesAndSwitchIndependentHash) {
  content::ContentOpts a, b;
  b.virtual_rooms = b.dark_isle = true;
  Bytes ia, ib;
  EXPECT_EQ(a.write_identity(ia), b.write_identity(ib));
  ASSERT_EQ(ia.size(), 15u);
  ASSERT_EQ(ib.size(), 15u);
  // Bytes 7 to 14, the hash, match whichever switches are set.
  EXPECT_TRUE(std::equal(ia.begin() + 7, ia.end(), ib.begin() + 7));
  // Writer order puts `virtual_rooms` at byte 0 and `dark_isle` at byte 6.
  EXPECT_EQ(ib[0], 1);
  EXPECT_EQ(ib[6], 1);
  // The hash is the content library's, over its built-in tables.
  EXPECT_EQ(content::content_hash(), qn_content::content_hash());
  // Differing from the start value shows the built-in tables actually fed the hash.
  EXPECT_NE(content::content_hash(), qn_content::CONTENT_HASH_START);
  // Rebuilds the 64-bit hash from its two little-endian 32-bit halves.
  EXPECT_EQ(qn_util::read_u32_le(ib.data() + 7) | uint64_t{qn_util::read_u32_le(ib.data() + 11)} << 32,
            qn_content::content_hash());
}

TEST(EnhIdentity, SeedOnlyDifferenceIsUnequalButSameIdentity) {
  Enhancements a, b;
  a.abilities.mp_regen = b.abilities.mp_regen = true;
  a.rando.seed = 1;
  b.rando.seed = 2;
  EXPECT_NE(a, b);
  // Identity ignores the seed, so records that differ only there share it.
  EXPECT_EQ(a.identity_bytes(), b.identity_bytes());
}

// `rom_conflicts(true)` gives one message per conflicting group, rando before content. Passing
// false, or an empty record, gives none.
TEST(EnhIdentity, RomConflicts) {
  Enhancements e;
  e.rando.item_shuffle = true;
  e.content.virtual_rooms = true;
  EXPECT_TRUE(e.rom_conflicts(false).empty());
  const auto w = e.rom_conflicts(true);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0],
            "enhancements: item shuffle (Randomizer group) skipped: the ROM randomizer already placed the items, and "
            "this shuffle assumes the original locations");
  EXPECT_EQ(w[1],
            "enhancements: new areas (Content group) on a randomized ROM: areas whose spare room slot the seed uses "
            "are skipped");
  EXPECT_TRUE(Enhancements{}.rom_conflicts(true).empty());
}

}  // namespace
}  // namespace qn_core::enh
