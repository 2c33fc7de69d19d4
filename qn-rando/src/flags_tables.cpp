// The field tables of the twelve option groups: the one place that fixes each field's key,
// order, width, default, valid values and display texts.

#include <array>

#include "qn_rando/flags.hpp"

namespace qn_rando::flags {

namespace {

// Splits a pointer-to-member type into the class it belongs to and the member's type. field and
// nested_field use it to infer a row's group type and value type from the member pointer alone.
template <class>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};

// The stored number of one field value, and back.
template <class T>
uint32_t to_number(const T& v) {
  // A NesColor is stored as its 0..65 code; every other member type is cast to a plain number.
  if constexpr (std::is_same_v<T, NesColor>)
    return v.code();
  else
    return static_cast<uint32_t>(v);
}
template <class T>
T from_number(uint32_t n) {
  // Reverses to_number. A bool becomes true for any nonzero number, and enums and integers are
  // cast back.
  if constexpr (std::is_same_v<T, NesColor>)
    return NesColor::from_code(n);
  else if constexpr (std::is_same_v<T, bool>)
    return n != 0;
  else
    return static_cast<T>(n);
}

// A table row for a field of the group record.
template <auto Member>
constexpr auto field(FieldDef def) {
  using G = typename MemberOf<decltype(Member)>::Class;
  using T = typename MemberOf<decltype(Member)>::Type;
  // Builds a row whose getter and setter read and write the member named by Member, converting
  // through to_number and from_number. Each getter and setter is a captureless lambda specialised
  // on the member pointer.
  return Field<G>{def, [](const G& g) { return to_number(g.*Member); },
                  [](G& g, uint32_t n) { g.*Member = from_number<T>(n); }};
}

// A table row for one member of a record nested in the group (a drop pool's kinds).
template <auto Member, auto Inner>
constexpr auto nested_field(FieldDef def) {
  using G = typename MemberOf<decltype(Member)>::Class;
  using T = typename MemberOf<decltype(Inner)>::Type;
  // The same as field, but it goes one level deeper: Member selects a record inside the group, and
  // Inner selects a member of that record. The value type comes from Inner.
  return Field<G>{def, [](const G& g) { return to_number((g.*Member).*Inner); },
                  [](G& g, uint32_t n) { (g.*Member).*Inner = from_number<T>(n); }};
}

constexpr FieldDef boolean(std::string_view key, bool def = false) {
  // One bit, with values 0..1. Because code_of XORs with the default, a field that defaults to
  // true is written as 0 when on.
  return {key, FieldType::Bool, 1, static_cast<uint8_t>(def), 0, 1, {}};
}
// Indexed by the Tri value: 0 Off, 1 On, 2 Random.
constexpr std::array<std::string_view, 3> kTriTexts = {"Off", "On", "Random"};
constexpr FieldDef tri(std::string_view key, Tri def = Tri::Off) {
  // Two bits but a top of 2, so the fourth 2-bit code lies outside lo..hi.
  return {key, FieldType::Tri, 2, static_cast<uint8_t>(def), 0, 2, kTriTexts};
}
template <size_t N>
constexpr FieldDef enumeration(std::string_view key, uint8_t bits, uint8_t def,
                               const std::array<std::string_view, N>& texts) {
  // The top value is the last index of the text array, so the array's length sets the valid range,
  // and the bit width must be able to hold N-1. For example, kTechs has five texts in three bits,
  // so 0..4 are in range and codes 5..7 lie outside it.
  return {key, FieldType::Enum, bits, def, 0, static_cast<uint8_t>(N - 1), texts};
}
constexpr FieldDef range(std::string_view key, uint8_t lo, uint8_t hi, uint8_t def) {
  // Always three bits, so hi-lo can be at most 7. Values are stored as offsets from lo, XORed with
  // the default's offset.
  return {key, FieldType::Range, 3, def, lo, hi, {}};
}
// Seven bits, with values 0..65 matching NesColor codes. The default 0 is NesColor's Default kind.
constexpr FieldDef color(std::string_view key) { return {key, FieldType::Color, 7, 0, 0, 65, {}}; }

// In each text table here, an empty entry sits at the default index of every field that uses that
// table. Describe never shows a default, and describe() would print the number for an empty entry
// anyway.
constexpr std::array<std::string_view, 4> kStartLimit = {"", "1", "2", "4"};
// Thirteen texts in a 4-bit field. The default 7 is the empty entry, and index 12 stands for a
// random choice.
constexpr std::array<std::string_view, 13> kMaxHearts = {"1", "2", "3", "4", "5", "6", "7", "",
                                                          "Start +1", "Start +2", "Start +3", "Start +4", "Random"};
constexpr std::array<std::string_view, 5> kTechs = {"", "Downstab", "Upstab", "Both", "Random"};
// Default index 2 is the empty entry, and index 7 is the random choice.
constexpr std::array<std::string_view, 8> kLives = {"1", "2", "", "4", "5", "8", "16", "Random (2-5)"};
// Index order matches kRates in random_flag_chance: 1 in 4, 1 in 2, 3 in 4 and 9 in 10. The
// default index 1 is left blank.
constexpr std::array<std::string_view, 4> kFlagRate = {"25%", "", "75%", "90%"};

constexpr std::array<std::string_view, 3> kContinentSize = {"", "Medium", "Small"};
constexpr std::array<std::string_view, 4> kDmSize = {"", "Medium", "Small", "Tiny"};
// Twelve biome texts fit the 4-bit biome fields, so indices 12..15 lie outside the range.
constexpr std::array<std::string_view, 12> kBiome = {"",
                                                     "Vanilla (shuffled locations)",
                                                     "Vanilla-like",
                                                     "Islands",
                                                     "Canyon",
                                                     "Dry canyon",
                                                     "Mountainous",
                                                     "Volcano",
                                                     "Caldera",
                                                     "Random (no vanilla or shuffle)",
                                                     "Random (no vanilla)",
                                                     "Random"};
// No entry is blank. West and east climates default to index 1, and dm_climate defaults to 0.
constexpr std::array<std::string_view, 7> kClimate = {"Classic",     "Vanilla-weighted", "Chaos", "Wetlands",
                                                      "Great lakes", "Scrubland",        "Random"};
constexpr std::array<std::string_view, 3> kConnections = {"", "Transportation shuffle", "Anything goes"};
constexpr std::array<std::string_view, 4> kLessImportant = {"", "Isolate", "Remove", "Random"};
constexpr std::array<std::string_view, 4> kRiverDevil = {"", "Cave", "Blocks a town", "Random"};
constexpr std::array<std::string_view, 4> kEncounterRate = {"None", "Half", "", "Random"};

// Thirteen styles in a 4-bit field, shared by normal_style and gp_style, both of which default to
// the blank index 0.
constexpr std::array<std::string_view, 13> kPalaceStyle = {
    "",     "Vanilla shuffle", "Sequential", "Random walk", "Vanilla-weighted",      "Tower",
    "Mirror", "Reconstructed", "Loopy",      "Chaos",       "Random", "Random (same for all)", "Random (per palace)"};
constexpr std::array<std::string_view, 4> kPalaceLength = {"Short", "Medium", "", "Random"};
constexpr std::array<std::string_view, 4> kBossExit = {"", "More palace", "Random (same for all)",
                                                       "Random (per palace)"};
constexpr std::array<std::string_view, 4> kDarkTovan = {"", "Short (8 rooms)", "Medium (12 rooms)", "Max"};
constexpr std::array<std::string_view, 5> kItemRooms = {"0", "", "2", "Random (1+)", "Random (0+)"};
constexpr std::array<std::string_view, 4> kDropStyle = {"Entrance", "", "Balanced", "Anything"};

constexpr std::array<std::string_view, 4> kDripper = {"", "Any ground enemy", "Easier ground enemies",
                                                      "Easier ground enemies (full HP)"};
constexpr std::array<std::string_view, 6> kEnemyLife = {"",
                                                        "Narrow (x0.75-1.25)",
                                                        "Medium (x0.5-1.5)",
                                                        "Wide (x0.25-3.0)",
                                                        "Medium high (x0.5-2.0)",
                                                        "High (x1.0-2.0)"};
constexpr std::array<std::string_view, 4> kSwordImmunity = {"", "Shuffle", "Shuffle (none if Fire is unusable)",
                                                            "None"};
constexpr std::array<std::string_view, 8> kXpDrops = {"",       "Random (low)",  "Random", "Low variance",
                                                      "Slightly high", "Random (high)", "Wide", "None (no experience)"};

constexpr std::array<std::string_view, 7> kAttackEffect = {"",     "Low", "Average (low)", "Average", "Average (high)",
                                                           "High", "One hit kills"};
constexpr std::array<std::string_view, 7> kMagicEffect = {"", "High cost", "Average (high cost)", "Average",
                                                          "Average (low cost)", "Low cost", "Free"};
constexpr std::array<std::string_view, 7> kLifeEffect = {"",     "One hit kills Tovan", "Average (more damage)",
                                                         "Average", "Average (less damage)", "High", "Invincible"};

constexpr std::array<std::string_view, 4> kFireOption = {"", "Linked with another spell", "Replaced by Dash",
                                                         "Random"};
constexpr std::array<std::string_view, 4> kFluteWarp = {"", "Cleared palaces", "Visited palaces", "Visited towns"};

constexpr std::array<std::string_view, 3> kHelpfulHints = {"", "By continent", "Towns separate"};

constexpr std::array<std::string_view, 4> kBeepThreshold = {"", "Half a bar", "Quarter bar", "Two bars"};
constexpr std::array<std::string_view, 4> kBeepFrequency = {"", "Half speed", "Quarter speed", "Off"};

constexpr std::array<std::string_view, 13> kBeamSprite = {
    "",     "Fire", "Bubble", "Rock", "Energy ball", "Wizard beam", "Axe", "Mace", "Stilk mace", "Haddow mace",
    "Boomerang", "Spicy chicken", "Random"};

using S = StartFlags;
// Row order is bit order inside the start section, so reordering, resizing or changing a default
// alters how every existing flag string reads. A row added at the end reads as its default from
// older strings, because their missing bits are zeros. For example, heart_containers_min set to 6
// writes (5^3) = 6, which is the bits 110.
const Field<S> kStart[] = {
    field<&S::shuffle_starting_items>(boolean("shuffle_starting_items")),
    field<&S::start_with_candle>(boolean("start_with_candle")),
    field<&S::start_with_glove>(boolean("start_with_glove")),
    field<&S::start_with_raft>(boolean("start_with_raft")),
    field<&S::start_with_boots>(boolean("start_with_boots")),
    field<&S::start_with_flute>(boolean("start_with_flute")),
    field<&S::start_with_cross>(boolean("start_with_cross")),
    field<&S::start_with_hammer>(boolean("start_with_hammer")),
    field<&S::start_with_magic_key>(boolean("start_with_magic_key")),
    field<&S::start_items_limit>(enumeration("start_items_limit", 2, 0, kStartLimit)),
    field<&S::shuffle_starting_spells>(boolean("shuffle_starting_spells")),
    field<&S::start_with_shield>(boolean("start_with_shield")),
    field<&S::start_with_jump>(boolean("start_with_jump")),
    field<&S::start_with_life>(boolean("start_with_life")),
    field<&S::start_with_fairy>(boolean("start_with_fairy")),
    field<&S::start_with_fire>(boolean("start_with_fire")),
    field<&S::start_with_reflect>(boolean("start_with_reflect")),
    field<&S::start_with_spell>(boolean("start_with_spell")),
    field<&S::start_with_thunder>(boolean("start_with_thunder")),
    field<&S::start_spells_limit>(enumeration("start_spells_limit", 2, 0, kStartLimit)),
    field<&S::heart_containers_min>(range("heart_containers_min", 1, 8, 4)),
    field<&S::heart_containers_max>(range("heart_containers_max", 1, 8, 4)),
    field<&S::magic_containers_min>(range("magic_containers_min", 1, 8, 4)),
    field<&S::magic_containers_max>(range("magic_containers_max", 1, 8, 4)),
    field<&S::max_heart_containers>(enumeration("max_heart_containers", 4, 7, kMaxHearts)),
    field<&S::starting_techs>(enumeration("starting_techs", 3, 0, kTechs)),
    field<&S::starting_lives>(enumeration("starting_lives", 3, 2, kLives)),
    field<&S::attack_level>(range("attack_level", 1, 8, 1)),
    field<&S::magic_level>(range("magic_level", 1, 8, 1)),
    field<&S::life_level>(range("life_level", 1, 8, 1)),
    field<&S::random_flag_rate>(enumeration("random_flag_rate", 2, 1, kFlagRate)),
    field<&S::share_seed_across_difficulty>(boolean("share_seed_across_difficulty")),
};

using O = OverworldFlags;
// West and east climate default to 1 while dm_climate defaults to 0, so the same climate value
// encodes differently in these fields.
const Field<O> kOverworld[] = {
    field<&O::west_size>(enumeration("west_size", 2, 0, kContinentSize)),
    field<&O::east_size>(enumeration("east_size", 2, 0, kContinentSize)),
    field<&O::dm_size>(enumeration("dm_size", 2, 0, kDmSize)),
    field<&O::maze_size>(enumeration("maze_size", 2, 0, kContinentSize)),
    field<&O::west_biome>(enumeration("west_biome", 4, 0, kBiome)),
    field<&O::east_biome>(enumeration("east_biome", 4, 0, kBiome)),
    field<&O::dm_biome>(enumeration("dm_biome", 4, 0, kBiome)),
    field<&O::maze_biome>(enumeration("maze_biome", 4, 0, kBiome)),
    field<&O::west_climate>(enumeration("west_climate", 3, 1, kClimate)),
    field<&O::east_climate>(enumeration("east_climate", 3, 1, kClimate)),
    field<&O::dm_climate>(enumeration("dm_climate", 3, 0, kClimate)),
    field<&O::good_boots>(tri("good_boots")),
    field<&O::legacy_vanilla_shuffled_locations>(boolean("legacy_vanilla_shuffled_locations")),
    field<&O::continent_connections>(enumeration("continent_connections", 2, 0, kConnections)),
    field<&O::less_important_locations>(enumeration("less_important_locations", 2, 0, kLessImportant)),
    field<&O::generate_pellam_woods>(tri("generate_pellam_woods", Tri::On)),
    field<&O::restrict_connection_cave_shuffle>(tri("restrict_connection_cave_shuffle", Tri::On)),
    field<&O::allow_connection_caves_blocked>(boolean("allow_connection_caves_blocked")),
    field<&O::river_devil_blocker>(enumeration("river_devil_blocker", 2, 0, kRiverDevil)),
    field<&O::east_rocks>(tri("east_rocks", Tri::On)),
    field<&O::hide_palace>(tri("hide_palace", Tri::On)),
    field<&O::hide_orvane>(tri("hide_orvane", Tri::On)),
    field<&O::shuffle_hidden_locations>(tri("shuffle_hidden_locations")),
    field<&O::palaces_swap_continents>(tri("palaces_swap_continents")),
    field<&O::shuffle_gilded_palace>(tri("shuffle_gilded_palace")),
    field<&O::encounter_rate>(enumeration("encounter_rate", 2, 2, kEncounterRate)),
    field<&O::shuffle_encounters>(tri("shuffle_encounters")),
    field<&O::allow_unsafe_path_encounters>(boolean("allow_unsafe_path_encounters")),
    field<&O::include_lava_in_encounter_shuffle>(boolean("include_lava_in_encounter_shuffle")),
};

using P = PalaceFlags;
// The palaces_to_complete ranges cover 0..6 with a default of 6. For example, the value 6 writes
// 000 and the value 0 writes 0^6 = 110.
const Field<P> kPalaces[] = {
    field<&P::normal_style>(enumeration("normal_style", 4, 0, kPalaceStyle)),
    field<&P::gp_style>(enumeration("gp_style", 4, 0, kPalaceStyle)),
    field<&P::normal_length>(enumeration("normal_length", 2, 2, kPalaceLength)),
    field<&P::gp_length>(enumeration("gp_length", 2, 2, kPalaceLength)),
    field<&P::boss_rooms_exit>(enumeration("boss_rooms_exit", 2, 0, kBossExit)),
    field<&P::dark_tovan_min_distance>(enumeration("dark_tovan_min_distance", 2, 0, kDarkTovan)),
    field<&P::item_rooms_per_palace>(enumeration("item_rooms_per_palace", 3, 1, kItemRooms)),
    field<&P::drop_style>(enumeration("drop_style", 2, 1, kDropStyle)),
    field<&P::palaces_to_complete_min>(range("palaces_to_complete_min", 0, 6, 6)),
    field<&P::palaces_to_complete_max>(range("palaces_to_complete_max", 0, 6, 6)),
    field<&P::random_styles_allow_vanilla>(boolean("random_styles_allow_vanilla")),
    field<&P::no_duplicate_rooms_by_layout>(boolean("no_duplicate_rooms_by_layout")),
    field<&P::no_duplicate_rooms_by_enemies>(boolean("no_duplicate_rooms_by_enemies")),
    field<&P::restart_at_palaces_on_game_over>(boolean("restart_at_palaces_on_game_over")),
    field<&P::global_5050_jar_drop>(tri("global_5050_jar_drop")),
    field<&P::reduce_dripper_variance>(boolean("reduce_dripper_variance")),
    field<&P::include_vanilla_rooms>(tri("include_vanilla_rooms", Tri::On)),
    field<&P::include_extra_rooms_a>(tri("include_extra_rooms_a")),
    field<&P::include_extra_rooms_b>(tri("include_extra_rooms_b")),
    field<&P::blocking_rooms_in_any_palace>(boolean("blocking_rooms_in_any_palace")),
    field<&P::remove_long_dead_ends>(boolean("remove_long_dead_ends")),
    field<&P::include_expert_rooms>(boolean("include_expert_rooms")),
    field<&P::randomize_boss_item_drop>(boolean("randomize_boss_item_drop")),
    field<&P::hard_bosses>(boolean("hard_bosses")),
    field<&P::remove_stormwing>(boolean("remove_stormwing")),
    field<&P::stormwing_required>(tri("stormwing_required", Tri::On)),
    field<&P::aggressive_stormwing>(boolean("aggressive_stormwing")),
    field<&P::change_palace_palettes>(boolean("change_palace_palettes")),
};

using I = ItemFlags;
// Every Tri field here defaults to Off, so a flag string turning one on writes the code 01.
const Field<I> kItems[] = {
    field<&I::shuffle_palace_items>(tri("shuffle_palace_items")),
    field<&I::shuffle_overworld_items>(tri("shuffle_overworld_items")),
    field<&I::mix_overworld_and_palace_items>(tri("mix_overworld_and_palace_items")),
    field<&I::include_pbag_caves>(tri("include_pbag_caves")),
    field<&I::include_spells>(tri("include_spells")),
    field<&I::include_sword_techs>(tri("include_sword_techs")),
    field<&I::include_quest_items>(tri("include_quest_items")),
    field<&I::prevent_spell_item_chains>(boolean("prevent_spell_item_chains")),
    field<&I::shuffle_small_items>(boolean("shuffle_small_items")),
    field<&I::start_with_spell_items>(tri("start_with_spell_items")),
    field<&I::shuffle_pbag_amounts>(tri("shuffle_pbag_amounts")),
    field<&I::palaces_contain_extra_keys>(tri("palaces_contain_extra_keys")),
    field<&I::allow_important_item_duplicates>(boolean("allow_important_item_duplicates")),
};

using E = EnemyFlags;
// generators_always_match defaults to true, so leaving it on writes a 0 bit. enemy_hp and boss_hp
// share kEnemyLife, which has six texts in three bits.
const Field<E> kEnemies[] = {
    field<&E::shuffle_overworld_enemies>(tri("shuffle_overworld_enemies")),
    field<&E::shuffle_palace_enemies>(tri("shuffle_palace_enemies")),
    field<&E::mix_large_and_small>(tri("mix_large_and_small")),
    field<&E::generators_always_match>(boolean("generators_always_match", true)),
    field<&E::dripper_enemy>(enumeration("dripper_enemy", 2, 0, kDripper)),
    field<&E::enemy_hp>(enumeration("enemy_hp", 3, 0, kEnemyLife)),
    field<&E::boss_hp>(enumeration("boss_hp", 3, 0, kEnemyLife)),
    field<&E::shuffle_xp_stealers>(boolean("shuffle_xp_stealers")),
    field<&E::shuffle_xp_stolen_amount>(boolean("shuffle_xp_stolen_amount")),
    field<&E::sword_immunity>(enumeration("sword_immunity", 2, 0, kSwordImmunity)),
    field<&E::xp_drops>(enumeration("xp_drops", 3, 0, kXpDrops)),
    field<&E::randomize_knockback>(boolean("randomize_knockback")),
};

using St = StatsFlags;
// The level caps cover 1..8 and default to 8, so the highest cap encodes as 000.
const Field<St> kStats[] = {
    field<&St::shuffle_attack_exp>(boolean("shuffle_attack_exp")),
    field<&St::shuffle_magic_exp>(boolean("shuffle_magic_exp")),
    field<&St::shuffle_life_exp>(boolean("shuffle_life_exp")),
    field<&St::attack_level_cap>(range("attack_level_cap", 1, 8, 8)),
    field<&St::magic_level_cap>(range("magic_level_cap", 1, 8, 8)),
    field<&St::life_level_cap>(range("life_level_cap", 1, 8, 8)),
    field<&St::scale_level_requirements_to_cap>(boolean("scale_level_requirements_to_cap")),
    field<&St::attack_effectiveness>(enumeration("attack_effectiveness", 3, 0, kAttackEffect)),
    field<&St::magic_effectiveness>(enumeration("magic_effectiveness", 3, 0, kMagicEffect)),
    field<&St::life_effectiveness>(enumeration("life_effectiveness", 3, 0, kLifeEffect)),
};

using Sp = SpellFlags;
// fire_option values 2 and 3, the texts "Replaced by Dash" and "Random", are the two values the
// final check treats as allowing Dash.
const Field<Sp> kSpells[] = {
    field<&Sp::shuffle_life_refill>(boolean("shuffle_life_refill")),
    field<&Sp::shuffle_spell_locations>(tri("shuffle_spell_locations")),
    field<&Sp::disable_magic_container_requirements>(tri("disable_magic_container_requirements")),
    field<&Sp::randomize_spell_spell_enemy>(tri("randomize_spell_spell_enemy")),
    field<&Sp::swap_up_and_down_stab>(tri("swap_up_and_down_stab")),
    field<&Sp::fire_option>(enumeration("fire_option", 2, 0, kFireOption)),
    field<&Sp::jump_always_on>(boolean("jump_always_on")),
    field<&Sp::dash_always_on>(boolean("dash_always_on")),
    field<&Sp::permanent_beam_sword>(boolean("permanent_beam_sword")),
    field<&Sp::flute_warp>(enumeration("flute_warp", 2, 0, kFluteWarp)),
};

using D = DropFlags;
using Pool = DropPool;
// The small and large pools each get eight 1-bit rows built from the same DropPool members through
// nested_field. Their keys are prefixed "small_" or "large_" so they stay distinct within the
// drops section.
const Field<D> kDrops[] = {
    field<&D::shuffle_drop_frequency>(boolean("shuffle_drop_frequency")),
    field<&D::randomize_drops>(boolean("randomize_drops")),
    field<&D::standardize_drops>(boolean("standardize_drops")),
    nested_field<&D::small_pool, &Pool::blue_jar>(boolean("small_blue_jar")),
    nested_field<&D::small_pool, &Pool::red_jar>(boolean("small_red_jar")),
    nested_field<&D::small_pool, &Pool::small_bag>(boolean("small_small_bag")),
    nested_field<&D::small_pool, &Pool::medium_bag>(boolean("small_medium_bag")),
    nested_field<&D::small_pool, &Pool::large_bag>(boolean("small_large_bag")),
    nested_field<&D::small_pool, &Pool::xl_bag>(boolean("small_xl_bag")),
    nested_field<&D::small_pool, &Pool::one_up>(boolean("small_one_up")),
    nested_field<&D::small_pool, &Pool::key>(boolean("small_key")),
    nested_field<&D::large_pool, &Pool::blue_jar>(boolean("large_blue_jar")),
    nested_field<&D::large_pool, &Pool::red_jar>(boolean("large_red_jar")),
    nested_field<&D::large_pool, &Pool::small_bag>(boolean("large_small_bag")),
    nested_field<&D::large_pool, &Pool::medium_bag>(boolean("large_medium_bag")),
    nested_field<&D::large_pool, &Pool::large_bag>(boolean("large_large_bag")),
    nested_field<&D::large_pool, &Pool::xl_bag>(boolean("large_xl_bag")),
    nested_field<&D::large_pool, &Pool::one_up>(boolean("large_one_up")),
    nested_field<&D::large_pool, &Pool::key>(boolean("large_key")),
};

using H = HintFlags;
// Six fields: one enumeration in two bits, two Tri fields and three booleans.
const Field<H> kHints[] = {
    field<&H::helpful_hints>(enumeration("helpful_hints", 2, 0, kHelpfulHints)),
    field<&H::spell_item_hints>(tri("spell_item_hints")),
    field<&H::town_name_hints>(tri("town_name_hints")),
    field<&H::generate_spoiler>(boolean("generate_spoiler")),
    field<&H::reveal_walkthrough_walls>(boolean("reveal_walkthrough_walls")),
    field<&H::reveal_hidden_jars>(boolean("reveal_hidden_jars")),
};

using T = TownFlags;
// Two 1-bit booleans, both off by default, so the towns section is empty in a default flag string.
const Field<T> kTowns[] = {
    field<&T::randomize_new_orvane_jar_requirements>(boolean("randomize_new_orvane_jar_requirements")),
    field<&T::shorten_wizards>(boolean("shorten_wizards")),
};

using Q = QolFlags;
// Eight booleans, then two 2-bit enumerations whose blank index 0 is the default.
const Field<Q> kQol[] = {
    field<&Q::fast_text>(boolean("fast_text")),
    field<&Q::bug_fixes>(boolean("bug_fixes")),
    field<&Q::remove_flashing>(boolean("remove_flashing")),
    field<&Q::darken_stormwing>(boolean("darken_stormwing")),
    field<&Q::updated_hud>(boolean("updated_hud")),
    field<&Q::disable_hud_lag>(boolean("disable_hud_lag")),
    field<&Q::fast_spell_casting>(boolean("fast_spell_casting")),
    field<&Q::up_a_on_controller_1>(boolean("up_a_on_controller_1")),
    field<&Q::beep_threshold>(enumeration("beep_threshold", 2, 0, kBeepThreshold)),
    field<&Q::beep_frequency>(enumeration("beep_frequency", 2, 0, kBeepFrequency)),
};

using C = CosmeticFlags;
// The four colour rows take seven bits each and default to code 0, so an untouched colour adds
// only zero bits, which are trimmed away.
const Field<C> kCosmetic[] = {
    field<&C::tunic>(color("tunic")),
    field<&C::skin_tone>(color("skin_tone")),
    field<&C::tunic_outline>(color("tunic_outline")),
    field<&C::shield_tunic>(color("shield_tunic")),
    field<&C::beam_sprite>(enumeration("beam_sprite", 4, 0, kBeamSprite)),
    field<&C::shuffle_sprite_palettes>(boolean("shuffle_sprite_palettes")),
    field<&C::change_item_sprites>(boolean("change_item_sprites")),
    field<&C::community_text>(boolean("community_text")),
    field<&C::disable_music>(boolean("disable_music")),
    field<&C::randomize_music>(boolean("randomize_music")),
    field<&C::mix_custom_and_original_music>(boolean("mix_custom_and_original_music")),
    field<&C::include_diverse_music>(boolean("include_diverse_music")),
    field<&C::disable_unsafe_music>(boolean("disable_unsafe_music")),
};

}  // namespace

// clang-format off
std::span<const Field<StartFlags>> fields(std::type_identity<StartFlags>) { return kStart; }
// Overloads selected by a type_identity tag return each group's table as a span. Adding a group
// needs a table, an overload here and a group_name.
std::span<const Field<OverworldFlags>> fields(std::type_identity<OverworldFlags>) { return kOverworld; }
std::span<const Field<PalaceFlags>> fields(std::type_identity<PalaceFlags>) { return kPalaces; }
std::span<const Field<ItemFlags>> fields(std::type_identity<ItemFlags>) { return kItems; }
std::span<const Field<EnemyFlags>> fields(std::type_identity<EnemyFlags>) { return kEnemies; }
std::span<const Field<StatsFlags>> fields(std::type_identity<StatsFlags>) { return kStats; }
std::span<const Field<SpellFlags>> fields(std::type_identity<SpellFlags>) { return kSpells; }
std::span<const Field<DropFlags>> fields(std::type_identity<DropFlags>) { return kDrops; }
std::span<const Field<HintFlags>> fields(std::type_identity<HintFlags>) { return kHints; }
std::span<const Field<TownFlags>> fields(std::type_identity<TownFlags>) { return kTowns; }
std::span<const Field<QolFlags>> fields(std::type_identity<QolFlags>) { return kQol; }
std::span<const Field<CosmeticFlags>> fields(std::type_identity<CosmeticFlags>) { return kCosmetic; }
// These names appear as the group in InvalidValue messages ("group.key") and in each Change that
// Describe records.
std::string_view group_name(std::type_identity<StartFlags>) { return "start"; }
std::string_view group_name(std::type_identity<OverworldFlags>) { return "overworld"; }
std::string_view group_name(std::type_identity<PalaceFlags>) { return "palaces"; }
std::string_view group_name(std::type_identity<ItemFlags>) { return "items"; }
std::string_view group_name(std::type_identity<EnemyFlags>) { return "enemies"; }
std::string_view group_name(std::type_identity<StatsFlags>) { return "stats"; }
std::string_view group_name(std::type_identity<SpellFlags>) { return "spells"; }
std::string_view group_name(std::type_identity<DropFlags>) { return "drops"; }
std::string_view group_name(std::type_identity<HintFlags>) { return "hints"; }
std::string_view group_name(std::type_identity<TownFlags>) { return "towns"; }
std::string_view group_name(std::type_identity<QolFlags>) { return "qol"; }
std::string_view group_name(std::type_identity<CosmeticFlags>) { return "cosmetic"; }
// clang-format on

}  // namespace qn_rando::flags
