/*
 * Tests reading and writing `Enhancements` as JSON. The reader accepts the record and each group
 * either as an object keyed by field name or as an array in writer order. It skips unknown keys
 * and matches names case-sensitively. A failure rejects the whole record, with a message naming
 * the problem and a 1-based line and column. The writer emits every key in a fixed order, and
 * written records must parse back to equal records with equal identity bytes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "qn_core/enh/enhancements.hpp"
#include "qn_util/json.hpp"

namespace qn_core::enh {
namespace {

using qn_util::Bytes;

// Serializes `e`, optionally indented, and checks the writer reported no error before taking its
// text.
std::string write(const Enhancements& e, bool indent = false) {
  qn_util::json::Writer w(indent);
  e.write_json(w);
  EXPECT_TRUE(w.ok());
  return w.take();
}

TEST(EnhJson, ReadsObjectAndArrayForms) {
  struct Case {
    std::string_view text;
    std::function<void(Enhancements&)> want;
  };
  // Leaves the default record, for inputs that must parse to nothing set.
  const auto none = [](Enhancements&) {};
  const Case cases[] = {
      {"{}", none},
      {" \n{ }\n\t ", none},
      {"{\"rando\":{\"seed\":12345}}", [](Enhancements& e) { e.rando.seed = 12345; }},
      // Unknown keys are skipped whatever their value; keys match case-sensitively.
      {"{\"qol\":{},\"extra\":[1,2,3]}", none},
      {"{\"Text\":{\"dialogue_speed\":\"fast\"},\"qol\":{\"unknown\":{\"deep\":[null]}}}", none},
      {"{\"text\":{\"dialogue_speed\":255,\"protect_spell_name\":true}}",
       [](Enhancements& e) {
         // Aggregate order is `dialogue_speed`, then `protect_spell_name`.
         e.text = {255, true};
       }},
      {"{\"qol\":{\"continue_from\":\"both\",\"gameover_keep_xp_pct\":25,\"lives_from_dolls\":true}}",
       [](Enhancements& e) {
         e.qol.continue_from = qol::ContinueFrom::Both;
         e.qol.gameover_keep_xp_pct = 25;
         e.qol.lives_from_dolls = true;
       }},
      {"{\"qol\":{\"continue_from\":{\"last_town\":null}}}",
       [](Enhancements& e) { e.qol.continue_from = qol::ContinueFrom::LastTown; }},
      {"{\"qol\":[\"dungeon_entrance\",7]}",
       [](Enhancements& e) {
         // Array form is positional in writer order. A shorter array leaves the remaining fields
         // at their defaults.
         e.qol.continue_from = qol::ContinueFrom::DungeonEntrance;
         e.qol.gameover_keep_xp_pct = 7;
       }},
      {"{\"fixes\":[false,true,false,false,false,true]}",
       [](Enhancements& e) { e.fixes.iframe_update_skip = e.fixes.xp_drain_fix = true; }},
      {"{\"enemies\":{\"omvex_aim\":true,\"p5_colthorn\":true}}",
       [](Enhancements& e) { e.enemies.omvex_aim = e.enemies.p5_colthorn = true; }},
      {"{\"abilities\":{\"sword_reach_px\":255,\"flute_warp\":true}}",
       [](Enhancements& e) {
         e.abilities.sword_reach_px = 255;
         e.abilities.flute_warp = true;
       }},
      {"{\"rando\":{\"seed\":18446744073709551615,\"xp_pct\":-128,\"spell_cost_pct\":127,\"start_items\":65535}}",
       [](Enhancements& e) {
         // The full u64 range and the i8 bounds -128 and 127 are accepted exactly.
         e.rando.seed = UINT64_MAX;
         e.rando.xp_pct = -128;
         e.rando.spell_cost_pct = 127;
         e.rando.start_items = 65535;
       }},
      {"{\"rando\":{\"enemy_hp_pct\":-0}}", none},
      {"{\"cheats\":{\"max_stats\":true}}", [](Enhancements& e) { e.cheats.max_stats = true; }},
      {"{\"content\":[true,true]}", [](Enhancements& e) { e.content.virtual_rooms = e.content.test_room = true; }},
      // The record itself as an array: groups in record order, missing ones at defaults.
      {"[]", none},
      {"[{\"dialogue_speed\":3}, [\"og\", 0, true]]",
       [](Enhancements& e) {
         // The second element is qol as an array: "og", 0, then true for the third field,
         // `lives_from_dolls`.
         e.text.dialogue_speed = 3;
         e.qol.lives_from_dolls = true;
       }},
      {"[{},{},{},{},{},{},{},{\"dark_isle\":true}]", [](Enhancements& e) { e.content.dark_isle = true; }},
  };
  for (const auto& c : cases) {
    // The expected record is the default one with the case's mutator applied.
    Enhancements want;
    c.want(want);
    auto got = Enhancements::from_json(c.text);
    // Stops at the first rejected case and shows the reader's own message.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, want) << c.text;
  }
}

TEST(EnhJson, ErrorsNameTheProblemAndPosition) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Columns point at the start of the offending token. In `{"text":{"dialogue_speed":300}}`, the
  // value 300 begins at column 27. In the 9-element array, the ninth `{}` starts at 2 + 3 × 8 =
  // 26.
  const Case cases[] = {
      {"{\"qol\":{},\"qol\":{}}", "enhancements JSON: duplicate field `qol` at line 1 column 11"},
      {"{\"fixes\":{\"crumble_both_feet\":true,\"crumble_both_feet\":false}}",
       "enhancements JSON: duplicate field `crumble_both_feet` at line 1 column 36"},
      {"\"x\"", "enhancements JSON: invalid type: string \"x\", expected struct Enhancements at line 1 column 1"},
      {"null", "enhancements JSON: invalid type: null, expected struct Enhancements at line 1 column 1"},
      {"[{},{},{},{},{},{},{},{},{}]",
       "enhancements JSON: invalid length 9, expected struct Enhancements with at most 8 elements at line 1 column 26"},
      {"{\"text\":{\"dialogue_speed\":300}}",
       "enhancements JSON: invalid value: integer `300`, expected u8 at line 1 column 27"},
      {"{\"text\":{\"dialogue_speed\":-1}}",
       "enhancements JSON: invalid value: integer `-1`, expected u8 at line 1 column 27"},
      {"{\n  \"qol\": {\n    \"gameover_keep_xp_pct\": 2.0\n  }\n}",
       "enhancements JSON: invalid type: floating point `2.0`, expected u8 at line 3 column 29"},
      {"{\"qol\":{\"continue_from\":\"Both\"}}",
       "enhancements JSON: unknown variant `Both`, expected one of `og`, `dungeon_entrance`, `last_town`, `both` at "
       "line 1 column 25"},
      {"{\"qol\":{\"continue_from\":1}}",
       "enhancements JSON: invalid type: integer `1`, expected enum ContinueFrom at line 1 column 25"},
      {"{\"qol\":[\"og\",0,false,false,false,false,false,false]}",
       "enhancements JSON: invalid length 8, expected struct QolOpts with at most 7 elements at line 1 column 46"},
      {"{\"fixes\":{\"xp_drain_fix\":1}}",
       "enhancements JSON: invalid type: integer `1`, expected a boolean at line 1 column 26"},
      {"{\"enemies\":{\"omvex_aim\":null}}",
       "enhancements JSON: invalid type: null, expected a boolean at line 1 column 25"},
      {"{\"abilities\":{\"damage_reduction_pct\":256}}",
       "enhancements JSON: invalid value: integer `256`, expected u8 at line 1 column 38"},
      {"{\"rando\":{\"xp_pct\":200}}",
       "enhancements JSON: invalid value: integer `200`, expected i8 at line 1 column 20"},
      {"{\"rando\":{\"seed\":-1}}", "enhancements JSON: invalid value: integer `-1`, expected u64 at line 1 column 18"},
      {"{\"rando\":{\"seed\":1e3}}",
       "enhancements JSON: invalid type: floating point `1e3`, expected u64 at line 1 column 18"},
      {"{\"rando\":{\"start_items\":65536}}",
       "enhancements JSON: invalid value: integer `65536`, expected u16 at line 1 column 25"},
      {"{\"cheats\":{\"invincible\":\"yes\"}}",
       "enhancements JSON: invalid type: string \"yes\", expected a boolean at line 1 column 25"},
      {"{\"content\":5}",
       "enhancements JSON: invalid type: integer `5`, expected struct ContentOpts at line 1 column 12"},
      {"{\"content\":[true,true,true,true,true,true,true,true]}",
       "enhancements JSON: invalid length 8, expected struct ContentOpts with at most 7 elements at line 1 column 48"},
      {"{\"text\":[1,true,3]}",
       "enhancements JSON: invalid length 3, expected struct TextHudOpts with at most 2 elements at line 1 column 17"},
      {"{} {}", "enhancements JSON: trailing characters at line 1 column 4"},
      {"{\"text\":{}}x", "enhancements JSON: trailing characters at line 1 column 12"},
      {"{\"text\":{},}", "enhancements JSON: trailing comma at line 1 column 12"},
      {"", "enhancements JSON: EOF while parsing a value at line 1 column 1"},
      // A good group before a bad one yields no record at all.
      {"{\"text\":{\"dialogue_speed\":3},\"cheats\":{\"invincible\":0}}",
       "enhancements JSON: invalid type: integer `0`, expected a boolean at line 1 column 53"},
  };
  for (const auto& c : cases) {
    auto got = Enhancements::from_json(c.text);
    // Every case must fail, none parsing partly.
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().message(), c.message) << c.text;
  }
}

// Identity bytes of parsed records, checked against the same layout the record-built cases use.
TEST(EnhJson, IdentityOfReadRecords) {
  struct Case {
    std::string_view text;
    Bytes want;       // empty: no group active
    size_t tail = 0;  // compare only the first bytes, then check the length
  };
  // Seed 1 (8 bytes), four start stats, start_items (2), two container counts, enemy_hp_pct,
  // enemy_dmg_pct, xp_pct = -10, level and spell cost, palette, shuffle.
  const Bytes rando = {0x01, 'R', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF6, 0, 0, 0, 0};
  // The content case compares the 9 leading bytes and only counts the 8 hash bytes that follow.
  const Case cases[] = {
      {"{}", {}},
      {"{\"rando\":{\"seed\":12345}}", {}},
      {"{\"content\":{\"test_room\":true}}", {}},
      {"{\"text\":{\"dialogue_speed\":3}}", {0x01, 0x54, 0x03, 0x00}},
      {"{\"rando\":{\"seed\":1,\"xp_pct\":-10}}", rando},
      {"{\"content\":{\"test_room\":true,\"virtual_rooms\":true}}", {0x01, 0x4E, 1, 1, 0, 0, 0, 0, 0}, 8},
  };
  for (const auto& c : cases) {
    auto e = Enhancements::from_json(c.text);
    ASSERT_TRUE(e.ok()) << c.text;
    const Bytes id = e->identity_bytes();
    // A non-empty expectation is exactly the active case, so activity and identity are checked
    // together.
    EXPECT_EQ(e->any_gameplay_active(), !c.want.empty()) << c.text;
    // Length is checked first, so the prefix comparison below stays within `id`.
    ASSERT_EQ(id.size(), c.want.size() + c.tail) << c.text;
    EXPECT_TRUE(std::equal(c.want.begin(), c.want.end(), id.begin())) << c.text;
  }
}

TEST(EnhJson, WriterPutsOutEveryKeyInOrder) {
  // Default output lists every group and key in the order that the array forms and identity bytes
  // rely on.
  EXPECT_EQ(write(Enhancements{}),
            "{\"text\":{\"dialogue_speed\":0,\"protect_spell_name\":false},"
            "\"qol\":{\"continue_from\":\"og\",\"gameover_keep_xp_pct\":0,\"lives_from_dolls\":false,"
            "\"enter_town_from_side\":false,\"wise_men_restore_mp\":false,\"no_mp_requirement_for_spells\":false,"
            "\"overworld_softlock_warp\":false},"
            "\"fixes\":{\"levelup_softlocks\":false,\"iframe_update_skip\":false,\"jump_direction_balance\":false,"
            "\"shield_hitbox_symmetry\":false,\"crumble_both_feet\":false,\"xp_drain_fix\":false},"
            "\"enemies\":{\"ironguard_aggro\":false,\"orbhead_hp_reduced\":false,\"kravesk_upthrust_fix\":false,"
            "\"wizard_teleport_wide\":false,\"quessel_balance\":false,\"boss_first_attack_delay\":false,"
            "\"crestmaw_fix\":false,\"wendrel_longer_vuln\":false,\"omvex_aim\":false,\"p5_colthorn\":false},"
            "\"abilities\":{\"double_jump\":false,\"stab_frenzy\":false,\"sword_reach_px\":0,"
            "\"damage_reduction_pct\":0,\"mp_regen\":false,\"reflect_more\":false,\"dash_speed\":false,"
            "\"rescue_fairy\":false,\"flute_warp\":false},"
            "\"rando\":{\"seed\":0,\"start_attack\":0,\"start_magic\":0,\"start_life\":0,\"start_spells\":0,"
            "\"start_items\":0,\"start_containers_heart\":0,\"start_containers_magic\":0,\"enemy_hp_pct\":0,"
            "\"enemy_dmg_pct\":0,\"xp_pct\":0,\"level_cost_pct\":0,\"spell_cost_pct\":0,\"palette_rando\":0,"
            "\"item_shuffle\":false},"
            "\"cheats\":{\"invincible\":false,\"infinite_magic\":false,\"infinite_lives\":false,\"max_stats\":false},"
            "\"content\":{\"virtual_rooms\":false,\"test_room\":false,\"vossin_annex\":false,\"challenge_rooms\":false,"
            "\"minigames\":false,\"hidden_caves\":false,\"dark_isle\":false}}");
  Enhancements e;
  e.qol.continue_from = qol::ContinueFrom::DungeonEntrance;
  e.rando.enemy_dmg_pct = -25;
  e.rando.seed = UINT64_MAX;
  // With indentation, group members sit four spaces deep. The u64 maximum prints in full and
  // negative values keep their sign.
  const std::string text = write(e, true);
  EXPECT_NE(text.find("\n    \"continue_from\": \"dungeon_entrance\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    \"seed\": 18446744073709551615,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    \"enemy_dmg_pct\": -25,\n"), std::string::npos) << text;
}

TEST(EnhJson, RandomRecordsRoundTrip) {
  // A fixed seed keeps the 500 records the same on every run.
  std::mt19937_64 rng(13);
  // True when the two low bits are zero, about one time in four, so most flags stay off.
  const auto b = [&] { return (rng() & 3) == 0; };
  const auto u8 = [&] { return static_cast<uint8_t>(rng()); };
  const auto i8 = [&] { return static_cast<int8_t>(rng()); };
  for (int n = 0; n < 500; ++n) {
    Enhancements e;
    e.text = {u8(), b()};
    // `rng() % 4` reaches all four `ContinueFrom` variants.
    e.qol = {static_cast<qol::ContinueFrom>(rng() % 4), u8(), b(), b(), b(), b(), b()};
    e.fixes = {b(), b(), b(), b(), b(), b()};
    e.enemies = {b(), b(), b(), b(), b(), b(), b(), b(), b(), b()};
    e.abilities = {b(), b(), u8(), u8(), b(), b(), b(), b(), b()};
    // Aggregate order must match the 15 rando fields, with seed and `start_items` at their full
    // widths.
    e.rando = {rng(), u8(), u8(), u8(), u8(), static_cast<uint16_t>(rng()), u8(), u8(), i8(), i8(),
               i8(),  i8(), i8(), u8(), b()};
    e.cheats = {b(), b(), b(), b()};
    e.content = {b(), b(), b(), b(), b(), b(), b()};
    // Both compact and indented text must read back to the same record and identity.
    for (bool indent : {false, true}) {
      auto back = Enhancements::from_json(write(e, indent));
      ASSERT_TRUE(back.ok()) << back.error().message();
      EXPECT_EQ(*back, e);
      EXPECT_EQ(back->identity_bytes(), e.identity_bytes());
    }
  }
}

}  // namespace
}  // namespace qn_core::enh
