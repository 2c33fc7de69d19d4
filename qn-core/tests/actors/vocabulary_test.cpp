// The names HD packs key their actor clips by: groups, aliases, characters, known rows.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "qn_core/actors/vocabulary.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::actor_visual {
namespace {

using namespace routines::ram_map;

// Zeroed RAM image with only the listed cells set. A later pair for the same address overwrites an
// earlier one.
std::array<uint8_t, ram::RAM_SIZE> ram_with(std::initializer_list<std::pair<uint16_t, uint8_t>> cells) {
  std::array<uint8_t, ram::RAM_SIZE> r{};
  for (const auto& [a, v] : cells) r[a] = v;
  return r;
}

// In these cases the bank changes the group only in world 0: bank 2 gives B2, while banks 0 and 3
// give B1. Worlds 6 and 0xFF have no group.
TEST(ActorVocabulary, GroupFromWorldAndBank) {
  struct Case {
    uint8_t world, bank;
    std::optional<Group> group;
  };
  const Case cases[] = {{0, 0, Group::B1}, {0, 2, Group::B2}, {0, 3, Group::B1}, {1, 2, Group::B3}, {2, 0, Group::B3},
                        {3, 0, Group::B4}, {4, 0, Group::B4b}, {5, 0, Group::B5}, {6, 0, {}},     {0xFF, 2, {}}};
  for (const Case& c : cases) {
    const auto ram = ram_with({{WORLD, c.world}, {SAVED_PRG_BANK, c.bank}});
    EXPECT_EQ(actor_group(ram), c.group) << int{c.world} << "/" << int{c.bank};
  }
  // group_text and parse_group round-trip all six groups. parse_group matches exactly, so "b4 "
  // with a trailing space is rejected.
  for (const Group g : {Group::B1, Group::B2, Group::B3, Group::B4, Group::B4b, Group::B5}) EXPECT_EQ(parse_group(group_text(g)), g);
  EXPECT_EQ(parse_group("b4 "), std::nullopt);
  EXPECT_EQ(class_name(ActorClass::Swordsman), "Swordsman");
  EXPECT_EQ(parse_class("Hidden"), ActorClass::Hidden);
  EXPECT_EQ(rule_name(AnchorRule::Bbox), "Bbox");
  EXPECT_EQ(parse_rule("Head"), AnchorRule::Head);
  EXPECT_EQ(parse_rule("pairs"), std::nullopt);
}

// "?" with class Walker is the answer when no row names the type. b4b takes type 12 from b4 but
// has its own type 11, and b2 takes ids up to 19 from b1. Strings that are no group ("b6", "",
// "b4bb", and "B1" because of case) see only the shared rows, such as type 4 and type 19.
TEST(ActorVocabulary, Aliases) {
  struct Case {
    const char* group;
    uint8_t type;
    const char* name;
    ActorClass actor_class;
  };
  using enum ActorClass;
  const Case cases[] = {
      {"b3", 36, "?", Npc},
      {"b3", 12, "invisible_dialog", Hidden},
      {"b1", 8, "?", Walker},
      {"b1", 11, "bubble_generator", Hidden},
      {"b4b", 11, "?", Walker},
      {"b4", 11, "tinshell_generator", Hidden},
      {"b4b", 12, "tinshell", Jumper},  // from "b4"
      {"b4b", 10, "sollitar_unhorsed", Swordsman},
      {"b4b", 33, "omvex", Boss},
      {"b2", 5, "gelbit", Walker},  // ids up to 19 from "b1"
      {"b2", 20, "tektite", Jumper},
      {"b2", 30, "?", Walker},
      {"b5", 35, "dark_tovan", Boss},
      {"b5", 8, "?", Walker},
      // Another length, or two characters that are no group: the shared rows only.
      {"b6", 4, "gelbo", Jumper},
      {"b6", 5, "?", Walker},
      {"", 19, "elevator", Object},
      {"b4bb", 4, "gelbo", Jumper},
      {"b4bb", 5, "?", Walker},
      {"B1", 5, "?", Walker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " " + std::to_string(c.type));
    EXPECT_EQ(alias(c.group, c.type), (Alias{c.name, c.actor_class}));
  }
}

// Every name any group gives is a pack key: lower-case ASCII and underscores, and the names of
// actors that draw nothing carry the Hidden class.
TEST(ActorVocabulary, EveryNameIsAKeyAndHiddenNamesAreHidden) {
  // "zz" is no group and so walks only the shared rows. Every type 0–255 is tried for each group,
  // and "?" entries are skipped because they name nothing.
  for (const char* group : {"b1", "b2", "b3", "b4", "b4b", "b5", "zz"}) {
    for (int type = 0; type < 256; ++type) {
      const Alias a = alias(group, static_cast<uint8_t>(type));
      if (a.name == "?") continue;
      for (const char ch : a.name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '_') << a.name;
      // The Hidden class must coincide exactly with these name forms, in both directions. A Hidden
      // actor with another name fails, and so does a generator name with a visible class.
      const bool hidden = a.name.ends_with("_generator") || a.name.starts_with("invisible") || a.name.starts_with("hidden");
      EXPECT_EQ(a.actor_class == ActorClass::Hidden, hidden) << a.name;
    }
  }
}

// known_rows gives nullopt where no row count is recorded. The expected counts here range from 1
// to 3, and "zz" again sees only the shared rows (type 4 gives 1).
TEST(ActorVocabulary, KnownRows) {
  struct Case {
    const char* group;
    uint8_t type;
    std::optional<uint8_t> rows;
  };
  const Case cases[] = {
      {"b1", 3, 1},  {"b1", 28, 1},  {"b1", 34, 2}, {"b1", 33, {}}, {"b1", 8, {}},  {"b2", 21, 1},  {"b2", 20, {}},
      {"b2", 28, 2}, {"b3", 5, 1},   {"b3", 11, 1}, {"b3", 8, 2},   {"b3", 12, {}}, {"b3", 32, 2},  {"b3", 33, {}},
      {"b4", 12, 2}, {"b4", 32, 3},  {"b4", 34, {}}, {"b4b", 10, 2}, {"b4b", 32, 2}, {"b4b", 34, 3}, {"b4b", 16, {}},
      {"b5", 23, 2}, {"b5", 34, 3},  {"zz", 4, 1},  {"zz", 5, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(known_rows(c.group, c.type), c.rows) << c.group << " " << int{c.type};
}

// Names carry the type in two-digit lower-case hex: 33 gives "21", 10 gives "0a", 13 gives "0d".
// For b4 type 33, region and palace pick a `_pN` suffix and the alias. The combinations (0,3),
// (1,1) and (3,0) get no suffix, and b4b type 33 never does.
TEST(ActorVocabulary, CharactersWithQualifiersAndOverrides) {
  auto g = std::make_unique<game::Game>();
  // prg_ram index 0x0DD5 + 13 is the byte at $6DD5 + 13. The b3 townsperson of type 13 appends
  // this byte in lower-case hex, giving "_ab".
  g->prg_ram[0x0DD5 + 13] = 0xAB;  // the townsperson's attribute byte at $6DD5 + 13
  struct Case {
    const char* group;
    uint8_t type, region, palace;
    const char* name;
    const char* alias;
  };
  const Case cases[] = {
      {"b4", 33, 0, 0, "enemy_b4_21_p1", "crestmaw_bruggat"},
      {"b4", 33, 0, 1, "enemy_b4_21_p2", "crestmaw"},
      {"b4", 33, 0, 3, "enemy_b4_21", "crestmaw_bruggat"},
      {"b4", 33, 1, 0, "enemy_b4_21_p4", "crestmaw_bruggat"},
      {"b4", 33, 1, 1, "enemy_b4_21", "crestmaw_bruggat"},
      {"b4", 33, 2, 0, "enemy_b4_21_p5", "bruggat"},
      {"b4", 33, 2, 2, "enemy_b4_21_p7", "crestmaw_bruggat"},
      {"b4", 33, 3, 0, "enemy_b4_21", "crestmaw_bruggat"},
      {"b4b", 33, 0, 1, "enemy_b4b_21", "omvex"},
      {"b4", 10, 0, 0, "enemy_b4_0a", "orbhead"},
      {"b3", 13, 0, 0, "npc_b3_0d_ab", "blue_old_woman"},
      {"b3", 3, 0, 0, "npc_b3_03", "gloam"},  // not a townsperson: no qualifier
      {"b3", 12, 0, 0, "npc_b3_0c", "invisible_dialog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ram = ram_with({{REGION, c.region}, {PALACE_INDEX, c.palace}});
    // The game reference supplies the prg_ram byte read for the townsperson qualifier; region and
    // palace come from the RAM image.
    const Character ch = character(c.group, c.type, ram, *g);
    EXPECT_EQ(ch.name, c.name);
    EXPECT_EQ(ch.alias, c.alias);
  }
  // `base` is the unqualified name even though the townsperson's name carries the "_ab" qualifier.
  EXPECT_EQ(character("b3", 13, ram_with({}), *g).base, "npc_b3_0d");
}

}  // namespace
}  // namespace qn_core::actor_visual
