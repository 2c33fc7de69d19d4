/*
 * Gives each actor type of a level group a name and a class, and builds the identifiers that label
 * its look. The group comes from RAM or from its text, and a type's row is found in that group's
 * table: b2 falls back to b1 for ids up to 19, b4b falls back to b4, and an unparsed group name
 * uses the shared rows. alias turns the row into a name and class. character joins a
 * prefix_group_type base, a RAM-derived qualifier and that alias. known_rows separately gives a
 * per-group count of rows for some types.
 */
#include "qn_core/actors/vocabulary.hpp"

#include <array>

#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_util/bytes.hpp"

namespace qn_core::actor_visual {

namespace {

// Order must match the Group enum: group_text indexes this by enum value and parse_group casts a
// match's index back to a Group.
constexpr std::array<std::string_view, 6> GROUP_TEXT = {"b1", "b2", "b3", "b4", "b4b", "b5"};
// Indexed by ActorClass value in both directions, so its order is the enum's; RULE_NAMES below
// follows AnchorRule the same way.
constexpr std::array<std::string_view, 10> CLASS_NAMES = {"Walker", "Jumper", "Thrower", "Swordsman", "Caster",
                                                          "Flyer",  "Object", "Npc",     "Boss",      "Hidden"};
constexpr std::array<std::string_view, 4> RULE_NAMES = {"Pairs", "Bbox", "Box", "Head"};

// Linear, case-sensitive whole-text match; the first equal entry's index is cast to E, and unknown
// text gives nullopt rather than a default.
template <class E, size_t N>
std::optional<E> parse_name(const std::array<std::string_view, N>& names, std::string_view text) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

using enum ActorClass;

// Ids are unique within each table, so find's first match is the only one; names may repeat, as
// with types 13 and 14 in b1.
struct Row {
  uint8_t type;
  std::string_view name;  // "?" marks a type a variant group leaves unnamed
  ActorClass actor_class;
};

// What every group has, and all that a group of another name has.
constexpr Row SHARED[] = {{0, "fairy", Object},  {1, "red_jar", Object}, {2, "locked_door", Object},
                          {3, "snevi", Walker},  {4, "gelbo", Jumper},   {19, "elevator", Object}};

// Types 8 and 9 have no row, so alias gives them "?" as Walker.
constexpr Row B1[] = {
    {0, "fairy", Object},           {1, "red_jar", Object},           {2, "locked_door", Object},
    {3, "snevi", Walker},           {4, "gelbo", Jumper},             {5, "gelbit", Walker},
    {6, "wisp", Flyer},             {7, "gloam", Flyer},              {10, "gloamman", Flyer},
    {11, "bubble_generator", Hidden}, {12, "rock_generator", Hidden}, {13, "vimmet", Flyer},
    {14, "vimmet", Flyer},          {15, "drubbo_drubbo_generator", Hidden}, {16, "drubbo_drubbo", Flyer},
    {17, "skardle_jumping", Thrower}, {18, "skardle", Thrower},       {19, "elevator", Object},
    {20, "gorlak_orange", Thrower}, {21, "gorlak_red", Thrower},      {22, "gorlak_blue", Thrower},
    {23, "kestrom_orange", Swordsman}, {24, "kestrom_red", Thrower},  {25, "pashtel_orange", Thrower},
    {26, "pashtel_red", Thrower},   {27, "pashtel_blue", Thrower},    {28, "brackwin", Walker},
    {29, "pluvet_generator", Hidden}, {30, "pluvet", Flyer},          {31, "hopsel", Jumper},
    {32, "tollick", Walker},        {33, "dumb_gorlak_generator", Hidden}, {34, "dumb_gorlak", Walker},
};

// Ids 0 to 19 are those of "b1".
constexpr Row B2_OWN[] = {
    {20, "tektite", Jumper},       {21, "wattrel", Flyer},          {22, "sunnock", Jumper},
    {23, "boon", Flyer},           {24, "brindo", Thrower},         {25, "ebbo_brackwin", Walker},
    {26, "scaddon_red", Thrower},  {27, "scaddon_orange", Swordsman}, {28, "scaddon_blue", Thrower},
    {29, "scaddon_rock_tossing", Thrower},
};

constexpr Row B3[] = {
    {0, "fairy", Object},            {1, "red_jar", Object},          {2, "locked_door", Object},
    {3, "gloam", Flyer},             {4, "gelbit", Walker},           {5, "gelbo", Jumper},
    {6, "wisp", Flyer},              {7, "gloamman", Flyer},          {8, "orange_lady", Npc},
    {9, "orange_lady", Npc},         {10, "gloam", Flyer},            {11, "gelbit", Walker},
    {12, "invisible_dialog", Hidden}, {13, "blue_old_woman", Npc},    {14, "blue_lumberjack", Npc},
    {15, "wise_man", Npc},           {16, "little_kid", Npc},         {17, "blue_lady_bowl", Npc},
    {18, "red_old_woman", Npc},      {19, "red_lumberjack", Npc},     {20, "blue_lady_bowl", Npc},
    {21, "blue_old_woman", Npc},     {22, "red_lady", Npc},           {23, "healing_lady", Npc},
    {24, "magic_woman", Npc},        {25, "blue_lumberjack", Npc},    {26, "red_lady_bowl", Npc},
    {27, "red_old_woman", Npc},      {28, "blue_lady", Npc},          {29, "blue_lumberjack", Npc},
    {30, "red_young_lad", Npc},      {31, "red_young_lad", Npc},      {32, "blue_lady", Npc},
    {33, "invisible_dialog", Hidden}, {34, "invisible_dialog", Hidden}, {35, "townfolk_generator", Hidden},
};

constexpr Row B4[] = {
    {0, "fairy", Object},              {1, "red_jar", Object},               {2, "locked_door", Object},
    {3, "snevi", Walker},              {4, "gelbo", Jumper},                 {5, "hidden_red_jar", Hidden},
    {6, "bubble", Flyer},              {7, "wisp", Flyer},                   {8, "falling_block_generator", Hidden},
    {9, "falling_block", Object},      {10, "orbhead", Flyer},               {11, "tinshell_generator", Hidden},
    {12, "tinshell", Jumper},          {13, "dripping_column", Object},      {14, "bubble", Flyer},
    {15, "drubbo_drubbo_generator", Hidden}, {16, "drubbo_drubbo", Flyer},   {17, "rope", Thrower},
    {18, "rope", Thrower},             {19, "elevator", Object},             {20, "crystal_slot", Object},
    {21, "crystal", Object},           {22, "energy_ball_shooter", Caster},  {23, "energy_ball_shooter", Caster},
    {24, "ironguard_orange", Swordsman}, {25, "ironguard_red", Swordsman},   {26, "ironguard_blue", Swordsman},
    {27, "ombrel_generator", Hidden},  {28, "ombrel", Jumper},               {29, "quessel", Caster},
    {30, "haddow", Thrower},           {31, "kravesk", Swordsman},           {32, "colthorn", Boss},
    {33, "crestmaw_bruggat", Boss},    {34, "floating_helmet", Flyer},       {35, "kravesk_blue", Swordsman},
};

// Where "b4b" differs from "b4".
constexpr Row B4B_OWN[] = {
    {10, "sollitar_unhorsed", Swordsman}, {11, "?", Walker}, {15, "?", Walker},  {16, "?", Walker},
    {29, "oddrin", Caster},               {30, "mauler", Thrower}, {32, "sollitar", Boss},
    {33, "omvex", Boss},                  {34, "wendrel", Boss},
};

// Types 8, 9, 11, 12, 15, 27, 28, 31 and 33 have no row and come out as "?" Walker.
constexpr Row B5[] = {
    {0, "fairy", Object},          {1, "red_jar", Object},           {2, "locked_door", Object},
    {3, "snevi", Walker},          {4, "gelbo", Jumper},             {5, "hidden_red_jar", Hidden},
    {6, "wisp", Flyer},            {7, "gloam", Flyer},              {10, "gloamman", Flyer},
    {13, "vimmet", Flyer},         {14, "vimmet", Flyer},            {16, "fire_drubbo_drubbo", Flyer},
    {17, "fire_rope_jumping", Thrower}, {18, "fire_rope", Thrower},  {19, "elevator", Object},
    {20, "bubble_slow", Flyer},    {21, "bubble_fast", Flyer},       {22, "orbhead", Flyer},
    {23, "big_bubble", Flyer},     {24, "tesvik_orange", Swordsman}, {25, "tesvik_red", Swordsman},
    {26, "tesvik_blue", Swordsman}, {29, "halvorn", Caster},         {30, "giant_gelbo", Jumper},
    {32, "electric_barrier", Object}, {34, "stormwing", Boss},       {35, "dark_tovan", Boss},
};

// Linear scan returning the first row with the id, or nullptr; the pointer refers into a static
// table.
const Row* find(std::span<const Row> rows, uint8_t type) {
  for (const Row& r : rows)
    if (r.type == type) return &r;
  return nullptr;
}

// The row of a type in a group, following the variant groups to their parents.
const Row* row_of(std::optional<Group> group, uint8_t type) {
  // A group text that parse_group rejects looks only in the shared rows, so "b1" type 5 is gelbit
  // but "b9" type 5 has no row.
  if (!group) return find(SHARED, type);
  switch (*group) {
    case Group::B1:
      return find(B1, type);
    case Group::B2:
      // b2's own rows win. Below them it borrows b1, but only for ids up to 19, so b2 type 30 has
      // no row although b1 names it pluvet.
      if (const Row* r = find(B2_OWN, type)) return r;
      return type <= 19 ? find(B1, type) : nullptr;
    case Group::B3:
      return find(B3, type);
    case Group::B4:
      return find(B4, type);
    case Group::B4b:
      // b4b's rows override b4's and every other id falls through, so b4b type 12 is still
      // tinshell while type 11 is the unnamed "?".
      if (const Row* r = find(B4B_OWN, type)) return r;
      return find(B4, type);
    case Group::B5:
      return find(B5, type);
  }
  return nullptr;
}

// Actors that draw nothing of their own, whatever a table says of them.
bool hidden_by_name(std::string_view name) {
  // Goes by the name alone, so "bubble_generator", "invisible_dialog" and "hidden_red_jar" match
  // while "bubble" does not.
  return name.ends_with("_generator") || name.starts_with("invisible") || name.starts_with("hidden");
}

struct Rows {
  std::initializer_list<uint8_t> ids;
  uint8_t rows;
};

bool listed(const std::initializer_list<uint8_t>& ids, uint8_t type) {
  for (uint8_t id : ids)
    if (id == type) return true;
  return false;
}

// The first entry listing the type wins; a type in no entry gives nullopt.
std::optional<uint8_t> rows_in(std::initializer_list<Rows> table, uint8_t type) {
  for (const Rows& r : table)
    if (listed(r.ids, type)) return r.rows;
  return std::nullopt;
}

// The palace number 1-7 of the "b4" boss type 33 from the region and the palace index.
std::optional<int> boss_palace(RamImage ram) {
  const uint8_t region = ram[routines::ram_map::REGION];
  const uint8_t palace = ram[routines::ram_map::PALACE_INDEX];
  // Region 0 with palace 0 to 2 gives 1 to 3, region 1 palace 0 gives 4, and region 2 with palace
  // 0 to 2 gives 5 to 7; any other pair, such as region 1 palace 1, has no number.
  if (region == 0 && palace < 3) return palace + 1;
  if (region == 1 && palace == 0) return 4;
  if (region == 2 && palace < 3) return palace + 5;
  return std::nullopt;
}

constexpr uint8_t BOSS_TYPE = 33;
// Cartridge RAM: per enemy type, attribute flags; a townsperson's whole byte names its look.
constexpr uint16_t ENEMY_ATTRIBUTES = 0x6DD5;

}  // namespace

std::string_view group_text(Group g) { return GROUP_TEXT[static_cast<size_t>(g)]; }
std::optional<Group> parse_group(std::string_view text) { return parse_name<Group>(GROUP_TEXT, text); }

// World 0 is split by the saved PRG bank, with bank 2 giving b2 and any other bank giving b1.
// Worlds 1 and 2 share b3, and world bytes above 5 give nullopt.
std::optional<Group> actor_group(RamImage ram) {
  switch (ram[routines::ram_map::WORLD]) {
    case 0:
      return ram[routines::ram_map::SAVED_PRG_BANK] == 2 ? Group::B2 : Group::B1;
    case 1:
    case 2:
      return Group::B3;
    case 3:
      return Group::B4;
    case 4:
      return Group::B4b;
    case 5:
      return Group::B5;
    default:
      return std::nullopt;
  }
}

std::string_view class_name(ActorClass c) { return CLASS_NAMES[static_cast<size_t>(c)]; }
std::optional<ActorClass> parse_class(std::string_view name) { return parse_name<ActorClass>(CLASS_NAMES, name); }
std::string_view rule_name(AnchorRule r) { return RULE_NAMES[static_cast<size_t>(r)]; }
std::optional<AnchorRule> parse_rule(std::string_view name) { return parse_name<AnchorRule>(RULE_NAMES, name); }

Alias alias(std::string_view group_name, uint8_t type) {
  const std::optional<Group> group = parse_group(group_name);
  const Row* row = row_of(group, type);
  // A type with no row, or a b4b "?" row, keeps "?" and takes its class from the group: Npc in b3,
  // Walker elsewhere, an unknown group text included.
  if (!row || row->name == "?") return {"?", group == Group::B3 ? Npc : Walker};
  // The name test overrides the table's class, so any generator, invisible or hidden actor is
  // Hidden.
  return {row->name, hidden_by_name(row->name) ? Hidden : row->actor_class};
}

std::optional<uint8_t> known_rows(std::string_view group_name, uint8_t type) {
  // Checked before the group is parsed, so types 3 and 4 count one row even under an unknown group
  // text.
  if (type == 3 || type == 4) return 1;
  const std::optional<Group> group = parse_group(group_name);
  if (!group) return std::nullopt;
  switch (*group) {
    case Group::B1:
      // In b1, type 20 gives 2, type 5 gives 1, and type 10, in neither list, gives nullopt.
      return rows_in({{{5, 6, 7, 13, 14, 16, 17, 18, 28, 30, 31, 32}, 1}, {{20, 21, 22, 23, 24, 25, 26, 27, 34}, 2}}, type);
    case Group::B2:
      return rows_in({{{5, 6, 7, 13, 14, 16, 17, 18, 21, 22, 23, 29}, 1}, {{25, 26, 27, 28}, 2}}, type);
    case Group::B3:
      // Type 13 is an Npc and gives 2. Type 12 is Hidden and type 33 lies outside 8 to 32, so both
      // give nullopt.
      if (type == 5 || type == 6 || type == 10 || type == 11) return 1;
      if (type >= 8 && type <= 32 && alias("b3", type).actor_class == Npc) return 2;
      return std::nullopt;
    case Group::B4:
      return rows_in({{{6, 7, 10, 14, 16, 17, 18, 28}, 1}, {{12, 24, 25, 26, 30, 31, 35}, 2}, {{32}, 3}}, type);
    case Group::B4b:
      return rows_in({{{6, 7, 14, 17, 18, 28}, 1}, {{10, 12, 24, 25, 26, 30, 31, 32, 35}, 2}, {{34}, 3}}, type);
    case Group::B5:
      return rows_in({{{6, 7, 13, 14, 16, 17, 18, 20, 21, 22}, 1}, {{23, 24, 25, 26, 29, 35}, 2}, {{34}, 3}}, type);
  }
  return std::nullopt;
}

std::optional<std::string> qualifier(std::string_view group_name, uint8_t type, ActorClass actor_class, RamImage ram,
                                     const game::Game& game) {
  const std::optional<Group> group = parse_group(group_name);
  if (group == Group::B4 && type == BOSS_TYPE) {
    // Region 2 palace 1 gives "p6"; a pair boss_palace has no number for gives no qualifier.
    if (const auto palace = boss_palace(ram)) return "p" + std::to_string(*palace);
    return std::nullopt;
  }
  // Reads the byte at ENEMY_ATTRIBUTES + type masked with $1FFF, so type 13 reads prg_ram offset
  // $0DE2, formatted through hex_lower with width 2.
  if (group == Group::B3 && actor_class == Npc)
    return qn_util::hex_lower(game.prg_ram[(ENEMY_ATTRIBUTES + type) & 0x1FFF], 2);
  return std::nullopt;
}

// Compares the text itself, so every group other than "b3", an unknown one included, is "enemy".
std::string_view character_prefix(std::string_view group) { return group == "b3" ? "npc" : "enemy"; }

// Group "b4" with type 33 gives "enemy_b4_21".
std::string base_character(std::string_view group, uint8_t type) {
  std::string out(character_prefix(group));
  out += '_';
  out += group;
  out += '_';
  out += qn_util::hex_lower(type, 2);
  return out;
}

Character character(std::string_view group, uint8_t type, RamImage ram, const game::Game& game) {
  const Alias a = alias(group, type);
  Character c{base_character(group, type), {}, a.name, a.actor_class};
  c.name = c.base;
  // b4 type 33 in region 0 palace 1 becomes "enemy_b4_21_p2"; b3 NPCs get their look byte appended
  // the same way.
  if (const auto q = qualifier(group, type, a.actor_class, ram, game)) c.name += "_" + *q;
  // The shared alias "crestmaw_bruggat" narrows to one boss for palace 2 (region 0 palace 1) and
  // palace 5 (region 2 palace 0); other palaces keep it.
  if (group == "b4" && type == BOSS_TYPE) {
    const uint8_t region = ram[routines::ram_map::REGION];
    const uint8_t palace = ram[routines::ram_map::PALACE_INDEX];
    if (region == 0 && palace == 1) c.alias = "crestmaw";
    if (region == 2 && palace == 0) c.alias = "bruggat";
  }
  return c;
}

}  // namespace qn_core::actor_visual
