/*
 * Tests Flags through its field tables, its flag-string writer and parser, and its record helpers.
 * Each group's fields are listed by fields_of in a fixed order, and for_each_group visits the
 * groups in a fixed order. Bit bodies are built from that layout and turned into text with
 * encode_sections, which lets a test place any code in any field. The tests pin table shapes,
 * encoded examples, clamping, error messages and their precedence, and round trips over random
 * records. They also cover describe_changes, colour equality and how decide draws for Random.
 */
#include "qn_rando/flags.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "qn_rando/rng.hpp"

namespace qn_rando::flags {
namespace {

// Turns a parse result into text so error cases compare as strings; a success becomes "<ok>",
// which no expected message equals, so an unexpected success fails the comparison.
std::string parse_error(std::string_view text) {
  const auto r = Flags::from_flag_string(text);
  return r.ok() ? std::string("<ok>") : r.error().message();
}

// For text the caller expects to be valid: a failure is reported through EXPECT and a default
// record is returned, so the test goes on instead of calling value() on an error.
Flags parse(std::string_view text) {
  auto r = Flags::from_flag_string(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().message();
  return r.ok() ? std::move(r).value() : Flags{};
}

// Every character other than '1' becomes a zero bit, in string order, so "1101" gives 1,1,0,1.
Bits bits_of(std::string_view s) {
  Bits b;
  for (char c : s) b.push_back(c == '1');
  return b;
}

// A group body that is all zeros except `code` at the position of `key`.
template <class G>
Bits body_with(std::string_view key, std::string_view code) {
  // Each field takes its table width in zeros, except the one keyed `key`, which takes the bits of
  // `code`; if `code` is not exactly that width, every later field in the body shifts.
  Bits body;
  for (const Field<G>& f : fields_of<G>()) {
    if (f.def.key == key)
      for (char c : code) body.push_back(c == '1');
    else
      body.insert(body.end(), f.def.bits, false);
  }
  return body;
}

// Pins one pair per group in visit order, so adding, removing or resizing a field changes that
// group's entry. With the second argument true, twelve groups are expected.
TEST(FlagTables, WidthsAndFieldCounts) {
  std::vector<std::pair<size_t, size_t>> got;  // (fields, bits)
  const Flags defaults;
  for_each_group(defaults, true, [&got](const auto& group) {
    using G = std::decay_t<decltype(group)>;
    size_t bits = 0;
    for (const Field<G>& f : fields_of<G>()) bits += f.def.bits;
    got.emplace_back(fields_of<G>().size(), bits);
  });
  // Each pair is (number of fields, total bit width) for one group.
  const std::vector<std::pair<size_t, size_t>> want = {{32, 56}, {29, 65}, {28, 50}, {13, 23}, {12, 23}, {10, 22},
                                                       {10, 16}, {19, 19}, {6, 9},   {2, 2},   {10, 12}, {13, 40}};
  EXPECT_EQ(got, want);
}

TEST(FlagTables, DefaultRecordIsCodeZeroEverywhere) {
  const Flags defaults;
  for_each_group(defaults, true, [](const auto& group) {
    using G = std::decay_t<decltype(group)>;
    for (const Field<G>& f : fields_of<G>()) {
      // Every default must encode as code 0; this is why the default record writes as just the
      // version character.
      EXPECT_EQ(f.get(group), f.def.def) << group_name<G>() << "." << f.def.key;
      EXPECT_EQ(f.def.code_of(f.get(group)), 0u) << group_name<G>() << "." << f.def.key;
    }
  });
  EXPECT_EQ(defaults.to_flag_string(), "1");
  EXPECT_EQ(defaults.seed_flag_string(), "1");
  EXPECT_TRUE(defaults.describe_changes().empty());
  // Surrounding whitespace, including non-ASCII spaces and the line separator, is ignored, and
  // zero padding after the version still gives the default record.
  for (std::string_view text : {"1", "  1  ", "1AAAA", "\t1\n", "\u30001\u2028"}) EXPECT_EQ(parse(text), defaults);
  // Twelve empty sections written out in full.
  EXPECT_EQ(parse(encode_sections(std::vector<Bits>(12))), defaults);
  // Stored defaults need not be 0 even though their code is 0. For example, random_flag_rate is
  // stored as 1, and code_of maps it to 0.
  EXPECT_EQ(defaults.start.random_flag_rate, 1);
  EXPECT_EQ(defaults.overworld.encounter_rate, 2);
  EXPECT_EQ(defaults.palaces.palaces_to_complete_max, 6);
}

// Finds every two-bit Enum field with hi 3 and checks that all four codes decode to valid values.
// Comparing with `keys` pins which fields have this shape, in visit order, so a new field of the
// same shape fails the test.
TEST(FlagTables, FourValuedTwoBitFieldsAcceptEveryCode) {
  const std::vector<std::string> keys = {"start.start_items_limit",     "start.start_spells_limit",
                                         "start.random_flag_rate",      "overworld.dm_size",
                                         "overworld.less_important_locations", "overworld.river_devil_blocker",
                                         "overworld.encounter_rate",    "palaces.normal_length",
                                         "palaces.gp_length",           "palaces.boss_rooms_exit",
                                         "palaces.dark_tovan_min_distance", "palaces.drop_style",
                                         "enemies.dripper_enemy",       "enemies.sword_immunity",
                                         "spells.fire_option",          "spells.flute_warp",
                                         "qol.beep_threshold",          "qol.beep_frequency"};
  std::vector<std::string> found;
  const Flags defaults;
  for_each_group(defaults, true, [&found](const auto& group) {
    using G = std::decay_t<decltype(group)>;
    for (const Field<G>& f : fields_of<G>())
      if (f.def.bits == 2 && f.def.type == FieldType::Enum && f.def.hi == 3) {
        for (uint32_t code = 0; code < 4; ++code) EXPECT_TRUE(f.def.valid(f.def.value_of(code))) << f.def.key;
        found.push_back(std::string(group_name<G>()) + "." + std::string(f.def.key));
      }
  });
  EXPECT_EQ(found, keys);
}

TEST(FlagString, ExampleStrings) {
  struct Case {
    const char* what;
    std::function<void(Flags&)> set;
    const char* full;
    const char* seed;
  };
  // Each case changes one or two fields and pins both outputs. The seed string leaves out qol and
  // cosmetic, so the tunic and fast_text cases give a bare "1" as their seed string.
  const Case cases[] = {
      {"shuffle_starting_items", [](Flags& f) { f.start.shuffle_starting_items = true; }, "1Cg", "1Cg"},
      {"normal_style Random", [](Flags& f) { f.palaces.normal_style = PalaceStyle::Random; }, "1AAGo", "1AAGo"},
      {"heart_containers_min 8", [](Flags& f) { f.start.heart_containers_min = 8; }, "1uAAAC", "1uAAAC"},
      {"include_vanilla_rooms Off", [](Flags& f) { f.palaces.include_vanilla_rooms = Tri::Off; }, "1AAJCAAAAAB",
       "1AAJCAAAAAB"},
      {"random_flag_rate 9/10", [](Flags& f) { f.start.random_flag_rate = 3; }, "1tCAAAAAAAAB", "1tCAAAAAAAAB"},
      {"tunic $16", [](Flags& f) { f.cosmetic.tunic = NesColor::explicit_color(0x16); }, "1AAAAAAAAAAAIM", "1"},
      {"tunic $16 and normal_style Random",
       [](Flags& f) {
         f.cosmetic.tunic = NesColor::explicit_color(0x16);
         f.palaces.normal_style = PalaceStyle::Random;
       },
       "1AAGoAAAAAAABBg", "1AAGo"},
      {"fast_text", [](Flags& f) { f.qol.fast_text = true; }, "1AAAAAAAAAACg", "1"},
  };
  for (const Case& c : cases) {
    Flags f;
    c.set(f);
    EXPECT_EQ(f.to_flag_string(), c.full) << c.what;
    EXPECT_EQ(f.seed_flag_string(), c.seed) << c.what;
    EXPECT_EQ(parse(c.full), f) << c.what;
    // A seed flag string is a flag string: qol and cosmetic come back at their defaults.
    Flags seed_only = f;
    seed_only.qol = {};
    seed_only.cosmetic = {};
    EXPECT_EQ(parse(c.seed), seed_only) << c.what;
  }
  // A section cut inside a field: the missing low bits read as zeros.
  EXPECT_EQ(parse("1AAGg").palaces.normal_style, PalaceStyle::Loopy);
}

// The writer clamps a Range field into [lo, hi], so out-of-range values come back at the nearest
// bound. For example, heart_containers_min 0 becomes 1, 9 becomes 8, and life_level_cap 255
// becomes 8.
TEST(FlagString, RangeFieldsAreClampedByTheWriter) {
  struct Case {
    std::function<void(Flags&)> set;
    std::function<uint8_t(const Flags&)> get;
    uint8_t want;
  };
  const Case cases[] = {
      {[](Flags& f) { f.start.heart_containers_min = 0; }, [](const Flags& f) { return f.start.heart_containers_min; },
       1},
      {[](Flags& f) { f.start.heart_containers_min = 9; }, [](const Flags& f) { return f.start.heart_containers_min; },
       8},
      {[](Flags& f) { f.palaces.palaces_to_complete_min = 7; },
       [](const Flags& f) { return f.palaces.palaces_to_complete_min; }, 6},
      {[](Flags& f) { f.stats.life_level_cap = 255; }, [](const Flags& f) { return f.stats.life_level_cap; }, 8},
      {[](Flags& f) { f.start.attack_level = 0; }, [](const Flags& f) { return f.start.attack_level; }, 1},
  };
  for (const Case& c : cases) {
    Flags f;
    c.set(f);
    EXPECT_EQ(c.get(parse(f.to_flag_string())), c.want);
  }
}

TEST(FlagString, ErrorsAndTheirPrecedence) {
  // A single section of 4097 bits, one more than the largest length a section may declare (see
  // at_limit below).
  const std::string over_long = encode_sections({Bits(4097, false)});
  // An invalid normal_style in the third section is followed by an over-long fourth. The expected
  // message is the framing error, so section framing is checked across the whole string before any
  // field value.
  const std::string invalid_then_malformed =
      encode_sections({{}, {}, body_with<PalaceFlags>("normal_style", "1101"), Bits(4097, false)});
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "the flag string is empty"},
      {"   ", "the flag string is empty"},
      {"\u00A0\u3000", "the flag string is empty"},
      {"2Cg", "flag string version '2' is not supported (this build reads '1')"},
      {"\u00e9Cg", "flag string version '\u00e9' is not supported (this build reads '1')"},
      {"\xff" "Cg", "flag string version '\uFFFD' is not supported (this build reads '1')"},
      {"1C g", "' ' is not a flag-string character"},
      {"1AA=", "'=' is not a flag-string character"},
      {"1+", "'+' is not a flag-string character"},
      {"1/", "'/' is not a flag-string character"},
      {"1A\u00fc", "'\u00fc' is not a flag-string character"},
      {"1A\xc3", "'\uFFFD' is not a flag-string character"},  // a cut UTF-8 sequence
      {"1A\x1b", "'\\u{1b}' is not a flag-string character"},  // a control character, escaped
      {"1\xe2\x80\xa8" "A", "'\\u{2028}' is not a flag-string character"},  // inner whitespace, escaped
      // A bad character wins over a malformed section that comes before it.
      {"1BBBBB=", "'=' is not a flag-string character"},
      {"1BBBBB", "the flag string is malformed (bad section length)"},  // fifth continuation bit set
      {over_long, "the flag string is malformed (bad section length)"},
      {invalid_then_malformed, "the flag string is malformed (bad section length)"},
      {encode_sections({{}, {}, body_with<PalaceFlags>("include_vanilla_rooms", "10")}),
       "palaces.include_vanilla_rooms has an invalid value (3)"},
      {encode_sections({{}, {}, body_with<PalaceFlags>("item_rooms_per_palace", "100")}),
       "palaces.item_rooms_per_palace has an invalid value (5)"},
      {encode_sections({{}, {}, body_with<PalaceFlags>("palaces_to_complete_max", "001")}),
       "palaces.palaces_to_complete_max has an invalid value (7)"},
      {encode_sections(
           {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, body_with<CosmeticFlags>("tunic", "1000010")}),
       "cosmetic.tunic has an invalid value (66)"},
      {encode_sections({{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, body_with<CosmeticFlags>("beam_sprite", "1101")}),
       "cosmetic.beam_sprite has an invalid value (13)"},
      {encode_sections({body_with<StartFlags>("max_heart_containers", "1010")}),
       "start.max_heart_containers has an invalid value (13)"},
      {encode_sections({{}, body_with<OverworldFlags>("west_climate", "110")}),
       "overworld.west_climate has an invalid value (7)"},
      // The first invalid field of the first failing group wins.
      {encode_sections({{},
                        {},
                        [] {
                          // ORs two bodies so that one section holds two invalid fields.
                          // normal_style comes before gp_style in the table, so its error is the
                          // one reported, and the invalid enemy_hp in a later section is never
                          // reached.
                          Bits b = body_with<PalaceFlags>("normal_style", "1101");
                          const Bits gp = body_with<PalaceFlags>("gp_style", "1110");
                          for (size_t i = 0; i < b.size(); ++i) b[i] = b[i] || gp[i];
                          return b;
                        }(),
                        {},
                        body_with<EnemyFlags>("enemy_hp", "110")}),
       "palaces.normal_style has an invalid value (13)"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;

  // 4,096 bits are the most a section may declare.
  const Flags at_limit = parse(encode_sections({Bits(4096, false), bits_of("1")}));
  EXPECT_EQ(at_limit.overworld.west_size, ContinentSize::Small);  // bits 1(0)
  // Four continuation groups, then a last one: a legal five-group prefix.
  EXPECT_EQ(parse("1BBBBA"), Flags{});
  // More than twelve sections: the rest is ignored.
  std::vector<Bits> thirteen(13);
  // The thirteenth section is all ones, yet the result is still the default record.
  thirteen[12] = Bits(100, true);
  EXPECT_EQ(parse(encode_sections(thirteen)), Flags{});
}

// For 300 records from a fixed seed, parsing the written text gives the record with Range fields
// clamped. Rewriting gives the same text, describe_changes agrees, and the seed string parses to
// the record with qol and cosmetic reset.
TEST(FlagString, RandomRecordsRoundTrip) {
  rng::Rng r = rng::Rng::from_seed(2024);
  for (int round = 0; round < 300; ++round) {
    Flags f, want;
    for_each_group(f, true, [&](auto& group) {
      using G = std::decay_t<decltype(group)>;
      for (const Field<G>& field : fields_of<G>()) {
        const FieldDef& d = field.def;
        // Half of the fields stay at their default, so that trimming is exercised too.
        if (r.chance(1, 2)) continue;
        // Range fields draw from the whole byte 0..255 so that values above hi exercise clamping;
        // other fields draw raw values 0..hi.
        const auto raw = static_cast<uint32_t>(d.type == FieldType::Range ? r.index(256) : r.index(d.hi + 1u));
        field.set(group, raw);
      }
    });
    want = f;
    // The expected record clamps only Range fields into [lo, hi], the same rule the writer
    // applies.
    for_each_group(want, true, [](auto& group) {
      using G = std::decay_t<decltype(group)>;
      for (const Field<G>& field : fields_of<G>())
        if (field.def.type == FieldType::Range)
          field.set(group, std::clamp<uint32_t>(field.get(group), field.def.lo, field.def.hi));
    });
    const std::string text = f.to_flag_string();
    ASSERT_EQ(parse(text), want) << text;
    // Writing a parsed record reproduces the text, so each record has one encoding.
    EXPECT_EQ(parse(text).to_flag_string(), text);
    EXPECT_EQ(parse(text).describe_changes(), want.describe_changes());
    Flags seed_only = want;
    seed_only.qol = {};
    seed_only.cosmetic = {};
    EXPECT_EQ(parse(f.seed_flag_string()), seed_only);
  }
}

// NesColor equality compares the byte only for explicit colours. Two Random colours with different
// bytes are equal, and so is a Default colour that carries a byte.
TEST(FlagRecord, ColourEqualityIgnoresTheByteUnlessExplicit) {
  Flags a, b;
  a.cosmetic.skin_tone = {NesColor::Kind::Random, 0x05};
  b.cosmetic.skin_tone = {NesColor::Kind::Random, 0x30};
  EXPECT_EQ(a, b);
  a.cosmetic.tunic = {NesColor::Kind::Default, 0x11};
  EXPECT_EQ(a, b);
  a.cosmetic.tunic = NesColor::explicit_color(0x11);
  b.cosmetic.tunic = NesColor::explicit_color(0x12);
  EXPECT_NE(a, b);
  // describe writes an explicit colour as '$' and two uppercase hex digits.
  EXPECT_EQ(NesColor::explicit_color(0x0F).describe(), "$0F");
}

// describe_changes lists each non-default field in group and table order, as (group, key, text).
// Enums read by their names, booleans as on/off, and colours by kind or as "$hex".
TEST(FlagRecord, DescribeChanges) {
  Flags f;
  f.palaces.normal_style = PalaceStyle::Random;
  f.enemies.generators_always_match = false;
  f.cosmetic.tunic = NesColor::explicit_color(0x16);
  EXPECT_EQ(f.describe_changes(), (std::vector<Change>{{"palaces", "normal_style", "Random"},
                                                       {"enemies", "generators_always_match", "off"},
                                                       {"cosmetic", "tunic", "$16"}}));

  struct Case {
    std::function<void(Flags&)> set;
    std::vector<Change> want;
  };
  // dm_climate Classic and heart_containers_min 4 report no change, unlike west_climate Classic
  // and heart_containers_min 5. small_pool.key is reported under the key "small_key". Some numbers
  // read as labels: max_heart_containers 8 reads "Start +1", and random_flag_rate 0 reads "25%".
  const Case cases[] = {
      {[](Flags& g) { g.overworld.west_climate = Climate::Classic; }, {{"overworld", "west_climate", "Classic"}}},
      {[](Flags& g) { g.overworld.dm_climate = Climate::Classic; }, {}},
      {[](Flags& g) { g.start.heart_containers_min = 4; }, {}},
      {[](Flags& g) { g.start.heart_containers_min = 5; }, {{"start", "heart_containers_min", "5"}}},
      {[](Flags& g) { g.drops.small_pool.key = true; }, {{"drops", "small_key", "on"}}},
      {[](Flags& g) { g.cosmetic.skin_tone = {NesColor::Kind::Random, 0x2A}; }, {{"cosmetic", "skin_tone", "Random"}}},
      {[](Flags& g) { g.start.max_heart_containers = 8; }, {{"start", "max_heart_containers", "Start +1"}}},
      {[](Flags& g) { g.start.max_heart_containers = 0; }, {{"start", "max_heart_containers", "1"}}},
      {[](Flags& g) { g.start.random_flag_rate = 0; }, {{"start", "random_flag_rate", "25%"}}},
      {[](Flags& g) { g.overworld.dm_size = 3; }, {{"overworld", "dm_size", "Tiny"}}},
      {[](Flags& g) { g.hints.helpful_hints = 2; }, {{"hints", "helpful_hints", "Towns separate"}}},
      {[](Flags& g) { g.overworld.continent_connections = 1; },
       {{"overworld", "continent_connections", "Transportation shuffle"}}},
      {[](Flags& g) { g.overworld.hide_palace = Tri::Random; }, {{"overworld", "hide_palace", "Random"}}},
      {[](Flags& g) { g.overworld.hide_palace = Tri::Off; }, {{"overworld", "hide_palace", "Off"}}},
      {[](Flags& g) { g.items.include_spells = Tri::On; }, {{"items", "include_spells", "On"}}},
      {[](Flags& g) { g.stats.magic_level_cap = 3; }, {{"stats", "magic_level_cap", "3"}}},
      {[](Flags& g) { g.enemies.xp_drops = 7; }, {{"enemies", "xp_drops", "None (no experience)"}}},
      {[](Flags& g) { g.qol.beep_frequency = 3; }, {{"qol", "beep_frequency", "Off"}}},
  };
  for (const Case& c : cases) {
    Flags g;
    c.set(g);
    EXPECT_EQ(g.describe_changes(), c.want);
  }
}

// A Random tri takes one chance draw whose odds come from random_flag_rate: 0 gives 1 in 4, 1
// gives 1 in 2, 2 gives 3 in 4, and 3 gives 9 in 10.
TEST(FlagRecord, RandomTriUsesTheFlagRate) {
  const std::pair<uint8_t, Chance> rates[] = {{0, {1, 4}}, {1, {1, 2}}, {2, {3, 4}}, {3, {9, 10}}};
  for (const auto& [rate, chance] : rates) {
    Flags f;
    f.start.random_flag_rate = rate;
    // b starts as a copy of a and draws the same chance in step with it, which replays exactly
    // what decide must draw.
    rng::Rng a = rng::Rng::from_seed(rate), b = a;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(f.decide(Tri::Random, a), b.chance(chance.k, chance.n));
    const rng::Rng before = a;
    EXPECT_FALSE(f.decide(Tri::Off, a));
    EXPECT_TRUE(f.decide(Tri::On, a));
    // Off and On answer without touching the generator, so the state is unchanged.
    EXPECT_EQ(a.state(), before.state());  // Off and On draw nothing
  }
}

}  // namespace
}  // namespace qn_rando::flags
