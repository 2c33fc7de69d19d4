/*
 * Builds the named flag presets that the test kit runs. Each helper starts from default Flags, or
 * from another preset's result, and sets only the fields it names, so every other field keeps its
 * default. shuffles() is the base of everything(), and everything() is the base of
 * everything_generated(), so a change to an earlier helper also moves the later ones.
 * bench_presets() returns four presets. reference_presets() returns those same four first, then
 * six more that each work one area of the options, for ten in all.
 */
#include "qn_rando_testkit/presets.hpp"

namespace qn_rando_testkit {

namespace {

using namespace qn_rando::flags;

// Switches on each item, palace, continent, enemy, experience, spell location, drop frequency and
// start item shuffle, with the west and east continents shuffled from their vanilla shapes;
// everything() builds on this result.
Flags shuffles() {
  Flags f;
  f.items.shuffle_palace_items = Tri::On;
  f.items.shuffle_overworld_items = Tri::On;
  f.items.mix_overworld_and_palace_items = Tri::On;
  f.items.shuffle_small_items = true;
  // everything() replaces this VanillaShuffle with RandomPerPalace, so only this preset itself
  // runs palaces in this style.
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

// Layers random palace styles and lengths, two more shuffled continents, Random tri-states, enemy
// life, hints and cosmetics over shuffles(). Any field that shuffles() set and this function
// leaves alone keeps its shuffled value, such as the item and stat shuffles.
Flags everything() {
  Flags f = shuffles();
  f.palaces.normal_style = PalaceStyle::RandomPerPalace;
  f.palaces.gp_style = PalaceStyle::Random;
  f.palaces.normal_length = PalaceLength::Random;
  f.overworld.dm_biome = Biome::VanillaShuffled;
  f.overworld.maze_biome = Biome::VanillaShuffled;
  // Tri::Random asks the run to draw these options rather than fixing them On or Off.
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
  // Chained assignment: both reveal options end up true.
  f.hints.reveal_walkthrough_walls = f.hints.reveal_hidden_jars = true;
  f.cosmetic.community_text = true;
  f.towns.randomize_new_orvane_jar_requirements = true;
  // The tunic is asked through Kind::Random here, while qol_and_cosmetics() uses explicit_color,
  // so the two presets reach the cosmetic step with different colour kinds.
  f.cosmetic.tunic = NesColor{NesColor::Kind::Random, 0};
  f.cosmetic.beam_sprite = BeamSprite::Random;
  return f;
}

// Everything, with all four continents generated in random styles and climates.
Flags everything_generated() {
  // Starts from everything(), so its palace, enemy, hint and cosmetic choices carry over; only
  // continent styles and two climates change.
  Flags f = everything();
  // One chained assignment gives all four continents the same style, replacing the VanillaShuffled
  // styles that shuffles() and everything() set.
  f.overworld.west_biome = f.overworld.dm_biome = f.overworld.east_biome = f.overworld.maze_biome =
      Biome::RandomNoVanillaOrShuffle;
  // west_climate is already Random from everything(); the east and dm climates are added here,
  // while maze_climate stays at its default.
  f.overworld.east_climate = Climate::Random;
  f.overworld.dm_climate = Climate::Random;
  return f;
}

// The start state and the experience and effectiveness tables, every part of both moved.
Flags start_and_stats() {
  // Built from default Flags rather than from shuffles(), so every option outside the start and
  // stats groups keeps its default.
  Flags f;
  f.start.shuffle_starting_items = f.start.start_with_glove = true;
  f.start.start_items_limit = StartLimit::Two;
  f.start.shuffle_starting_spells = f.start.start_with_jump = true;
  // Container counts are given as min and max pairs, 3 to 6 hearts and 2 to 5 magic, with
  // max_heart_containers above both.
  f.start.heart_containers_min = 3;
  f.start.heart_containers_max = 6;
  f.start.magic_containers_min = 2;
  f.start.magic_containers_max = 5;
  f.start.max_heart_containers = 12;
  f.start.starting_techs = 4;
  f.start.starting_lives = 7;
  f.start.attack_level = 2;
  f.start.magic_level = 3;
  f.start.life_level = 2;
  f.stats.shuffle_attack_exp = f.stats.shuffle_magic_exp = f.stats.shuffle_life_exp = true;
  f.stats.attack_level_cap = 6;
  f.stats.magic_level_cap = 7;
  f.stats.life_level_cap = 5;
  // Scaling is asked together with the caps above; the shortfall table shows the run telling this
  // option unused when no cap is lowered.
  f.stats.scale_level_requirements_to_cap = true;
  f.stats.attack_effectiveness = f.stats.magic_effectiveness = f.stats.life_effectiveness = 3;
  return f;
}

// Grown palaces of every kind with their switches, colours and crystals, and their items moved.
Flags grown_palaces() {
  Flags f;
  f.palaces.normal_style = PalaceStyle::RandomPerPalace;
  // The Gilded Palace is Reconstructed here rather than Random as in everything(), so every seed
  // of this preset builds it grown.
  f.palaces.gp_style = PalaceStyle::Reconstructed;
  f.palaces.normal_length = PalaceLength::Random;
  f.palaces.gp_length = PalaceLength::Medium;
  f.palaces.boss_rooms_exit = 3;
  f.palaces.dark_tovan_min_distance = 1;
  f.palaces.item_rooms_per_palace = 3;
  f.palaces.drop_style = 2;
  f.palaces.palaces_to_complete_min = 3;
  f.palaces.blocking_rooms_in_any_palace = true;
  f.palaces.stormwing_required = Tri::Random;
  f.palaces.aggressive_stormwing = f.palaces.change_palace_palettes = true;
  f.items.shuffle_palace_items = Tri::On;
  f.items.palaces_contain_extra_keys = Tri::Random;
  return f;
}

// Enemy hit points, attributes, drippers and lists, bosses facing one-hit kills, and drops.
Flags enemies_and_drops() {
  // Besides enemy and drop options, this preset sets attack_effectiveness and fire_option, so
  // those two also vary outside their own presets.
  Flags f;
  f.enemies.shuffle_overworld_enemies = f.enemies.shuffle_palace_enemies = f.enemies.mix_large_and_small = Tri::On;
  // false is the asked value here, the same value the shortfall table's generator-matching row
  // asks.
  f.enemies.generators_always_match = false;
  f.enemies.dripper_enemy = 3;
  f.enemies.enemy_hp = EnemyLife::Medium;
  f.enemies.boss_hp = EnemyLife::High;
  f.enemies.shuffle_xp_stealers = f.enemies.shuffle_xp_stolen_amount = f.enemies.randomize_knockback = true;
  f.enemies.sword_immunity = 2;
  f.enemies.xp_drops = 6;
  f.stats.attack_effectiveness = 6;
  f.spells.fire_option = 2;
  f.drops.randomize_drops = true;
  // Chained assignments enable two small-pool and three large-pool drop kinds alongside
  // randomize_drops.
  f.drops.small_pool.blue_jar = f.drops.small_pool.small_bag = true;
  f.drops.large_pool.red_jar = f.drops.large_pool.xl_bag = f.drops.large_pool.one_up = true;
  return f;
}

// Towns, spells and hints, with spells and quest items in the item pool.
Flags towns_spells_and_hints() {
  // Spells and quest items are put in the item pool with the overworld shuffle on; the shortfall
  // cases show the run keeping both vanilla and telling why, so this preset also reaches those
  // reports.
  Flags f;
  f.towns.randomize_new_orvane_jar_requirements = f.towns.shorten_wizards = true;
  f.spells.shuffle_life_refill = true;
  f.spells.shuffle_spell_locations = f.spells.disable_magic_container_requirements = Tri::On;
  f.spells.randomize_spell_spell_enemy = f.spells.swap_up_and_down_stab = Tri::On;
  f.spells.fire_option = 1;
  f.spells.jump_always_on = f.spells.permanent_beam_sword = true;
  f.spells.flute_warp = 2;
  f.items.shuffle_overworld_items = f.items.include_spells = f.items.include_quest_items = Tri::On;
  f.items.shuffle_pbag_amounts = Tri::On;
  f.hints.helpful_hints = 2;
  f.hints.spell_item_hints = f.hints.town_name_hints = Tri::On;
  f.hints.reveal_walkthrough_walls = f.hints.reveal_hidden_jars = true;
  return f;
}

// Every quality-of-life patch and every cosmetic.
Flags qol_and_cosmetics() {
  // Every qol switch is set true, and the beep threshold and frequency are given nonzero values.
  Flags f;
  f.qol.fast_text = f.qol.bug_fixes = f.qol.remove_flashing = f.qol.darken_stormwing = f.qol.updated_hud = true;
  f.qol.disable_hud_lag = f.qol.fast_spell_casting = f.qol.up_a_on_controller_1 = true;
  f.qol.beep_threshold = 1;
  f.qol.beep_frequency = 2;
  // Tunic and outline take explicit colours while skin tone and shield tunic take Kind::Random, so
  // one preset exercises both colour kinds.
  f.cosmetic.tunic = NesColor::explicit_color(0x16);
  f.cosmetic.skin_tone = NesColor{NesColor::Kind::Random, 0};
  f.cosmetic.tunic_outline = NesColor::explicit_color(0x0F);
  f.cosmetic.shield_tunic = NesColor{NesColor::Kind::Random, 0};
  f.cosmetic.beam_sprite = BeamSprite::Axe;
  f.cosmetic.shuffle_sprite_palettes = f.cosmetic.change_item_sprites = f.cosmetic.community_text = true;
  f.cosmetic.randomize_music = f.cosmetic.disable_unsafe_music = true;
  return f;
}

// Generated continents of fixed styles and sizes with good boots, hidden places moved,
// connections shuffled and encounters changed.
Flags generated_with_good_boots() {
  // Unlike the presets above, the continents get fixed styles and sizes instead of Random or
  // shuffled ones. Good boots, connections and hidden places therefore act on generated land; the
  // shortfall cases show these options told unused when no land is generated.
  Flags f;
  f.overworld.west_biome = Biome::Islands;
  f.overworld.east_biome = Biome::Canyon;
  f.overworld.dm_biome = f.overworld.maze_biome = Biome::VanillaLike;
  f.overworld.west_size = ContinentSize::Medium;
  f.overworld.east_size = ContinentSize::Small;
  f.overworld.west_climate = Climate::Wetlands;
  f.overworld.good_boots = Tri::On;
  f.overworld.continent_connections = 1;
  f.overworld.less_important_locations = 1;
  f.overworld.river_devil_blocker = 2;
  f.overworld.shuffle_hidden_locations = f.overworld.shuffle_gilded_palace = Tri::On;
  f.overworld.encounter_rate = 1;
  f.overworld.shuffle_encounters = Tri::On;
  f.overworld.include_lava_in_encounter_shuffle = true;
  return f;
}

}  // namespace

// Starts with bench_presets(), so both lists share their first four entries in the same order; the
// six below follow in a fixed order that reference_outputs() walks.
std::vector<Preset> reference_presets() {
  std::vector<Preset> out = bench_presets();
  out.insert(out.end(), {{"start and stats", start_and_stats()},
                         {"grown palaces", grown_palaces()},
                         {"enemies and drops", enemies_and_drops()},
                         {"towns, spells and hints", towns_spells_and_hints()},
                         {"qol and cosmetics", qol_and_cosmetics()},
                         {"generated with good boots", generated_with_good_boots()}});
  return out;
}

// Flags{} is the all-defaults preset. reference_outputs() records each name beside its hashes, so
// the names identify the records.
std::vector<Preset> bench_presets() {
  return {{"defaults", Flags{}},
          {"shuffles", shuffles()},
          {"everything", everything()},
          {"everything generated", everything_generated()}};
}

}  // namespace qn_rando_testkit
