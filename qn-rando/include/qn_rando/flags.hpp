#pragma once
// The randomizer's option record and its flag-string form. Every group's fields are listed
// once, in a table (key, width, default, valid values, display texts); the encoder, the
// decoder and the change list all walk those tables, so their field order cannot drift apart.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qn_util/result.hpp"

namespace qn_rando::rng {
class Rng;
}

namespace qn_rando::flags {

// A Random value is decided by the step that reads it (`Flags::decide`).
enum class Tri : uint8_t { Off = 0, On = 1, Random = 2 };

enum class PalaceStyle : uint8_t {
  Vanilla, VanillaShuffle, Sequential, RandomWalk, VanillaWeighted, Tower, Mirror, Reconstructed, Loopy, Chaos,
  Random, RandomSameForAll, RandomPerPalace,
};
enum class PalaceLength : uint8_t { Short, Medium, Full, Random };
enum class ContinentSize : uint8_t { Full, Medium, Small };
enum class Biome : uint8_t {
  Vanilla, VanillaShuffled, VanillaLike, Islands, Canyon, DryCanyon, Mountainous, Volcano, Caldera,
  RandomNoVanillaOrShuffle, RandomNoVanilla, Random,
};
enum class Climate : uint8_t { Classic, VanillaWeighted, Chaos, Wetlands, GreatLakes, Scrubland, Random };
enum class EnemyLife : uint8_t { Vanilla, Narrow, Medium, Wide, MediumHigh, High };
// How many start items or spells a random pick may add: 8, 1, 2 or 4.
enum class StartLimit : uint8_t { Eight, One, Two, Four };
enum class BeamSprite : uint8_t {
  Default, Fire, Bubble, Rock, EnergyBall, WizardBeam, Axe, Mace, StilkMace, HaddowMace, Boomerang, SpicyChicken,
  Random,
};

struct NesColor {
  enum class Kind : uint8_t { Default, Random, Explicit };
  Kind kind = Kind::Default;
  uint8_t color = 0;  // palette index $00-$3F, meaningful only for Explicit

  static NesColor explicit_color(uint8_t c) { return {Kind::Explicit, c}; }
  // Default 0, Random 1, Explicit 2 + colour (2 to 65).
  uint32_t code() const;
  static NesColor from_code(uint32_t code);
  std::string describe() const;  // "Default", "Random" or "$16"
  friend bool operator==(const NesColor& a, const NesColor& b) { return a.code() == b.code(); }
};

struct DropPool {
  bool blue_jar = false, red_jar = false, small_bag = false, medium_bag = false, large_bag = false,
       xl_bag = false, one_up = false, key = false;
  friend bool operator==(const DropPool&, const DropPool&) = default;
};

struct StartFlags {
  bool shuffle_starting_items = false, start_with_candle = false, start_with_glove = false, start_with_raft = false,
       start_with_boots = false, start_with_flute = false, start_with_cross = false, start_with_hammer = false,
       start_with_magic_key = false;
  StartLimit start_items_limit = StartLimit::Eight;
  bool shuffle_starting_spells = false, start_with_shield = false, start_with_jump = false, start_with_life = false,
       start_with_fairy = false, start_with_fire = false, start_with_reflect = false, start_with_spell = false,
       start_with_thunder = false;
  StartLimit start_spells_limit = StartLimit::Eight;
  uint8_t heart_containers_min = 4, heart_containers_max = 4, magic_containers_min = 4, magic_containers_max = 4;
  uint8_t max_heart_containers = 7;  // 0-6 one to seven, 7 eight, 8-11 start +1..+4, 12 random
  uint8_t starting_techs = 0;        // 0 none, 1 downstab, 2 upstab, 3 both, 4 random
  uint8_t starting_lives = 2;        // 1, 2, 3, 4, 5, 8, 16, random 2-5
  uint8_t attack_level = 1, magic_level = 1, life_level = 1;
  uint8_t random_flag_rate = 1;  // chance of a Random option: 1/4, 1/2, 3/4, 9/10
  bool share_seed_across_difficulty = false;
  friend bool operator==(const StartFlags&, const StartFlags&) = default;
};

struct OverworldFlags {
  ContinentSize west_size = ContinentSize::Full, east_size = ContinentSize::Full;
  uint8_t dm_size = 0;
  ContinentSize maze_size = ContinentSize::Full;
  Biome west_biome = Biome::Vanilla, east_biome = Biome::Vanilla, dm_biome = Biome::Vanilla,
        maze_biome = Biome::Vanilla;
  Climate west_climate = Climate::VanillaWeighted, east_climate = Climate::VanillaWeighted,
          dm_climate = Climate::Classic;
  Tri good_boots = Tri::Off;
  bool legacy_vanilla_shuffled_locations = false;
  uint8_t continent_connections = 0, less_important_locations = 0;
  Tri generate_pellam_woods = Tri::On, restrict_connection_cave_shuffle = Tri::On;
  bool allow_connection_caves_blocked = false;
  uint8_t river_devil_blocker = 0;
  Tri east_rocks = Tri::On, hide_palace = Tri::On, hide_orvane = Tri::On, shuffle_hidden_locations = Tri::Off,
      palaces_swap_continents = Tri::Off, shuffle_gilded_palace = Tri::Off;
  uint8_t encounter_rate = 2;  // 0 none, 1 half, 2 normal, 3 random
  Tri shuffle_encounters = Tri::Off;
  bool allow_unsafe_path_encounters = false, include_lava_in_encounter_shuffle = false;
  friend bool operator==(const OverworldFlags&, const OverworldFlags&) = default;
};

struct PalaceFlags {
  PalaceStyle normal_style = PalaceStyle::Vanilla, gp_style = PalaceStyle::Vanilla;
  PalaceLength normal_length = PalaceLength::Full, gp_length = PalaceLength::Full;
  uint8_t boss_rooms_exit = 0, dark_tovan_min_distance = 0;
  uint8_t item_rooms_per_palace = 1, drop_style = 1;
  uint8_t palaces_to_complete_min = 6, palaces_to_complete_max = 6;
  bool random_styles_allow_vanilla = false, no_duplicate_rooms_by_layout = false,
       no_duplicate_rooms_by_enemies = false, restart_at_palaces_on_game_over = false;
  Tri global_5050_jar_drop = Tri::Off;
  bool reduce_dripper_variance = false;
  Tri include_vanilla_rooms = Tri::On, include_extra_rooms_a = Tri::Off, include_extra_rooms_b = Tri::Off;
  bool blocking_rooms_in_any_palace = false, remove_long_dead_ends = false, include_expert_rooms = false,
       randomize_boss_item_drop = false, hard_bosses = false, remove_stormwing = false;
  Tri stormwing_required = Tri::On;
  bool aggressive_stormwing = false, change_palace_palettes = false;
  friend bool operator==(const PalaceFlags&, const PalaceFlags&) = default;
};

struct ItemFlags {
  Tri shuffle_palace_items = Tri::Off, shuffle_overworld_items = Tri::Off, mix_overworld_and_palace_items = Tri::Off,
      include_pbag_caves = Tri::Off, include_spells = Tri::Off, include_sword_techs = Tri::Off,
      include_quest_items = Tri::Off;
  bool prevent_spell_item_chains = false, shuffle_small_items = false;
  Tri start_with_spell_items = Tri::Off, shuffle_pbag_amounts = Tri::Off, palaces_contain_extra_keys = Tri::Off;
  bool allow_important_item_duplicates = false;
  friend bool operator==(const ItemFlags&, const ItemFlags&) = default;
};

struct EnemyFlags {
  Tri shuffle_overworld_enemies = Tri::Off, shuffle_palace_enemies = Tri::Off, mix_large_and_small = Tri::Off;
  bool generators_always_match = true;
  uint8_t dripper_enemy = 0;
  EnemyLife enemy_hp = EnemyLife::Vanilla, boss_hp = EnemyLife::Vanilla;
  bool shuffle_xp_stealers = false, shuffle_xp_stolen_amount = false;
  uint8_t sword_immunity = 0, xp_drops = 0;
  bool randomize_knockback = false;
  friend bool operator==(const EnemyFlags&, const EnemyFlags&) = default;
};

struct StatsFlags {
  bool shuffle_attack_exp = false, shuffle_magic_exp = false, shuffle_life_exp = false;
  uint8_t attack_level_cap = 8, magic_level_cap = 8, life_level_cap = 8;
  bool scale_level_requirements_to_cap = false;
  uint8_t attack_effectiveness = 0, magic_effectiveness = 0, life_effectiveness = 0;
  friend bool operator==(const StatsFlags&, const StatsFlags&) = default;
};

struct SpellFlags {
  bool shuffle_life_refill = false;
  Tri shuffle_spell_locations = Tri::Off, disable_magic_container_requirements = Tri::Off,
      randomize_spell_spell_enemy = Tri::Off, swap_up_and_down_stab = Tri::Off;
  uint8_t fire_option = 0;  // 1 linked with another spell, 2 replaced by Dash, 3 random
  bool jump_always_on = false, dash_always_on = false, permanent_beam_sword = false;
  uint8_t flute_warp = 0;
  friend bool operator==(const SpellFlags&, const SpellFlags&) = default;
};

struct DropFlags {
  bool shuffle_drop_frequency = false, randomize_drops = false, standardize_drops = false;
  DropPool small_pool, large_pool;
  friend bool operator==(const DropFlags&, const DropFlags&) = default;
};

struct HintFlags {
  uint8_t helpful_hints = 0;  // never decided at random: not a Tri
  Tri spell_item_hints = Tri::Off, town_name_hints = Tri::Off;
  bool generate_spoiler = false, reveal_walkthrough_walls = false, reveal_hidden_jars = false;
  friend bool operator==(const HintFlags&, const HintFlags&) = default;
};

struct TownFlags {
  bool randomize_new_orvane_jar_requirements = false, shorten_wizards = false;
  friend bool operator==(const TownFlags&, const TownFlags&) = default;
};

struct QolFlags {
  bool fast_text = false, bug_fixes = false, remove_flashing = false, darken_stormwing = false, updated_hud = false,
       disable_hud_lag = false, fast_spell_casting = false, up_a_on_controller_1 = false;
  uint8_t beep_threshold = 0, beep_frequency = 0;
  friend bool operator==(const QolFlags&, const QolFlags&) = default;
};

struct CosmeticFlags {
  NesColor tunic, skin_tone, tunic_outline, shield_tunic;
  BeamSprite beam_sprite = BeamSprite::Default;
  bool shuffle_sprite_palettes = false, change_item_sprites = false, community_text = false, disable_music = false,
       randomize_music = false, mix_custom_and_original_music = false, include_diverse_music = false,
       disable_unsafe_music = false;
  friend bool operator==(const CosmeticFlags&, const CosmeticFlags&) = default;
};

struct FlagError {
  enum class Kind : uint8_t { Empty, UnsupportedVersion, BadCharacter, InvalidValue, BadSectionLength };
  Kind kind = Kind::Empty;
  char32_t character = 0;  // UnsupportedVersion, BadCharacter
  std::string group;       // InvalidValue
  std::string key;         // InvalidValue
  uint32_t value = 0;      // InvalidValue: the value with its code undone

  std::string message() const;
  friend bool operator==(const FlagError&, const FlagError&) = default;
};

// One option that differs from its default, for the spoiler's "Options" lines.
struct Change {
  std::string group;
  std::string key;
  std::string value;
  friend bool operator==(const Change&, const Change&) = default;
};

// One section's body, one element per bit.
using Bits = std::vector<bool>;

class Visitor;

struct Flags {
  StartFlags start;
  OverworldFlags overworld;
  PalaceFlags palaces;
  ItemFlags items;
  EnemyFlags enemies;
  StatsFlags stats;
  SpellFlags spells;
  DropFlags drops;
  HintFlags hints;
  TownFlags towns;
  QolFlags qol;
  CosmeticFlags cosmetic;

  static qn_util::Result<Flags, FlagError> from_flag_string(std::string_view text);
  std::string to_flag_string() const;
  // Without the qol and cosmetic groups: what reaches the master seed and the hash code.
  std::string seed_flag_string() const;
  // Options that differ from their defaults, all twelve groups, in field order.
  std::vector<Change> describe_changes() const;
  // Walks the groups (all twelve, or the ten seed groups) and their fields in order.
  void visit(Visitor& visitor, bool include_all = true) const;

  // Off is false and On true without a draw; Random is one chance() draw at the rate
  // chosen by start.random_flag_rate.
  bool decide(Tri value, rng::Rng& rng) const;

  friend bool operator==(const Flags&, const Flags&) = default;
};

// (numerator, denominator) of a Random option turning On, by start.random_flag_rate.
struct Chance {
  uint32_t k;
  uint32_t n;
};
Chance random_flag_chance(uint8_t random_flag_rate);

// How a field becomes bits: code = value XOR default (booleans, enumerations), the clamped
// offset from the lower limit XOR the default's (ranges), or the colour code.
enum class FieldType : uint8_t { Bool, Tri, Enum, Range, Color };

struct FieldDef {
  std::string_view key;
  FieldType type;
  uint8_t bits;
  uint8_t def;  // the default value
  uint8_t lo;   // Range: lower limit
  uint8_t hi;   // Range: upper limit; others: the largest valid value
  std::span<const std::string_view> texts;  // Enum: display text by value ("" for none)

  uint32_t code_of(uint32_t value) const;
  // The value a code stands for; it may lie outside the valid values (see `valid`).
  uint32_t value_of(uint32_t code) const;
  bool valid(uint32_t value) const { return value <= hi; }
  // The change list's text of a value other than the default.
  std::string describe(uint32_t value) const;
};

// A table row: the field's definition and how to reach it in its group record. `get` gives
// the stored number (a colour's code); `set` stores it unchanged (no clamping).
template <class G>
struct Field {
  FieldDef def;
  uint32_t (*get)(const G&);
  void (*set)(G&, uint32_t);
};

// The table of each group record type, in key order, and the group's name.
std::span<const Field<StartFlags>> fields(std::type_identity<StartFlags>);
std::span<const Field<OverworldFlags>> fields(std::type_identity<OverworldFlags>);
std::span<const Field<PalaceFlags>> fields(std::type_identity<PalaceFlags>);
std::span<const Field<ItemFlags>> fields(std::type_identity<ItemFlags>);
std::span<const Field<EnemyFlags>> fields(std::type_identity<EnemyFlags>);
std::span<const Field<StatsFlags>> fields(std::type_identity<StatsFlags>);
std::span<const Field<SpellFlags>> fields(std::type_identity<SpellFlags>);
std::span<const Field<DropFlags>> fields(std::type_identity<DropFlags>);
std::span<const Field<HintFlags>> fields(std::type_identity<HintFlags>);
std::span<const Field<TownFlags>> fields(std::type_identity<TownFlags>);
std::span<const Field<QolFlags>> fields(std::type_identity<QolFlags>);
std::span<const Field<CosmeticFlags>> fields(std::type_identity<CosmeticFlags>);
std::string_view group_name(std::type_identity<StartFlags>);
std::string_view group_name(std::type_identity<OverworldFlags>);
std::string_view group_name(std::type_identity<PalaceFlags>);
std::string_view group_name(std::type_identity<ItemFlags>);
std::string_view group_name(std::type_identity<EnemyFlags>);
std::string_view group_name(std::type_identity<StatsFlags>);
std::string_view group_name(std::type_identity<SpellFlags>);
std::string_view group_name(std::type_identity<DropFlags>);
std::string_view group_name(std::type_identity<HintFlags>);
std::string_view group_name(std::type_identity<TownFlags>);
std::string_view group_name(std::type_identity<QolFlags>);
std::string_view group_name(std::type_identity<CosmeticFlags>);
template <class G>
std::span<const Field<G>> fields_of() {
  return fields(std::type_identity<G>{});
}
template <class G>
std::string_view group_name() {
  return group_name(std::type_identity<G>{});
}

class Visitor {
 public:
  virtual ~Visitor() = default;
  virtual void group(std::string_view name) = 0;
  virtual void value(const FieldDef& field, uint32_t value) = 0;
  virtual void range(const FieldDef& field, uint32_t value) = 0;
};

// Appends each field's code in its width, most significant bit first.
class WriteVisitor final : public Visitor {
 public:
  void group(std::string_view) override {}
  void value(const FieldDef& field, uint32_t value) override { append(field, value); }
  void range(const FieldDef& field, uint32_t value) override { append(field, value); }
  Bits bits;

 private:
  void append(const FieldDef& field, uint32_t value);
};

// Calls fn(group) for each group record in section order: all twelve, or the ten seed groups.
template <class FlagsRef, class Fn>
void for_each_group(FlagsRef& f, bool include_all, Fn&& fn) {
  fn(f.start);
  fn(f.overworld);
  fn(f.palaces);
  fn(f.items);
  fn(f.enemies);
  fn(f.stats);
  fn(f.spells);
  fn(f.drops);
  fn(f.hints);
  fn(f.towns);
  if (!include_all) return;
  fn(f.qol);
  fn(f.cosmetic);
}

// The sections of the flag string: twelve with include_all, else the ten seed groups.
std::vector<Bits> sections_of(const Flags& flags, bool include_all);
std::string encode_sections(const std::vector<Bits>& sections);
// One group from its section's body; bits past the end read as 0.
template <class G>
qn_util::Result<G, FlagError> read_group(const Bits& bits);

}  // namespace qn_rando::flags
