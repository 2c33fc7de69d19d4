#include "qn_rando_testkit/presets.hpp"

namespace qn_rando_testkit {

namespace {

using namespace qn_rando::flags;

Flags shuffles() {
  Flags f;
  f.items.shuffle_palace_items = Tri::On;
  f.items.shuffle_overworld_items = Tri::On;
  f.items.mix_overworld_and_palace_items = Tri::On;
  f.items.shuffle_small_items = true;
  f.palaces.normal_style = PalaceStyle::VanillaShuffle;
  f.overworld.west_biome = Biome::VanillaShuffled;
  f.overworld.east_biome = Biome::VanillaShuffled;
  f.enemies.shuffle_overworld_enemies = Tri::On;
  f.enemies.shuffle_palace_enemies = Tri::On;
  f.stats.shuffle_attack_exp = true;
  f.stats.shuffle_magic_exp = true;
  f.stats.shuffle_life_exp = true;
  f.spells.shuffle_spell_locations = Tri::On;
  f.drops.shuffle_drop_frequency = true;
  f.start.shuffle_starting_items = true;
  return f;
}

Flags everything() {
  Flags f = shuffles();
  f.palaces.normal_style = PalaceStyle::RandomPerPalace;
  f.palaces.gp_style = PalaceStyle::Random;
  f.palaces.normal_length = PalaceLength::Random;
  f.overworld.dm_biome = Biome::VanillaShuffled;
  f.overworld.maze_biome = Biome::VanillaShuffled;
  f.overworld.shuffle_encounters = Tri::Random;
  f.overworld.palaces_swap_continents = Tri::Random;
  f.overworld.west_climate = Climate::Random;
  f.overworld.continent_connections = 2;
  f.overworld.encounter_rate = 3;
  f.enemies.mix_large_and_small = Tri::Random;
  f.enemies.enemy_hp = EnemyLife::Wide;
  f.enemies.boss_hp = EnemyLife::Medium;
  f.enemies.randomize_knockback = true;
  f.spells.fire_option = 3;
  f.spells.dash_always_on = true;
  f.hints.helpful_hints = 1;
  f.hints.spell_item_hints = Tri::Random;
  f.hints.town_name_hints = Tri::On;
  f.hints.reveal_walkthrough_walls = f.hints.reveal_hidden_jars = true;
  f.cosmetic.community_text = true;
  f.towns.randomize_new_orvane_jar_requirements = true;
  f.cosmetic.tunic = NesColor{NesColor::Kind::Random, 0};
  f.cosmetic.beam_sprite = BeamSprite::Random;
  return f;
}

// Everything, with all four continents generated in random styles and climates.
Flags everything_generated() {
  Flags f = everything();
  f.overworld.west_biome = f.overworld.dm_biome = f.overworld.east_biome = f.overworld.maze_biome =
      Biome::RandomNoVanillaOrShuffle;
  f.overworld.east_climate = Climate::Random;
  f.overworld.dm_climate = Climate::Random;
  return f;
}

}  // namespace

std::vector<Preset> bench_presets() {
  return {{"defaults", Flags{}},
          {"shuffles", shuffles()},
          {"everything", everything()},
          {"everything generated", everything_generated()}};
}

}  // namespace qn_rando_testkit
