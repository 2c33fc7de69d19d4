/*
 * Gathers the gameplay and display option structs into one Opts, and keeps a table that maps each
 * settings name to a getter returning that field's address and its value widened to double.
 * field_at turns an address back into a settings name by searching the table, and changed_fields
 * compares every listed field's value across two Opts snapshots. The table is built once and
 * shared; each getter reads from whichever Opts it is handed, so the same entries serve any copy.
 */
#pragma once
// Every option the panels edit, by its settings name, with its address and value in one
// pair of records: the tests tell which field a click changed without restating a label.

#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qn_core/enh/display.hpp"
#include "qn_core/enh/enhancements.hpp"

namespace qn_enh_ui::testing {

// Both option structs side by side, so a single object can be copied as a snapshot and compared
// field by field.
struct Opts {
  qn_core::enh::Enhancements e;
  qn_core::enh::display::DisplayEnh d;
};

// The address is used only for lookup by address; the value, as a double, is used only for change
// detection.
struct FieldRef {
  const void* addr = nullptr;
  double value = 0;
};

// The address is that of the referenced field inside the caller's Opts, because `v` is taken by
// reference.
template <typename T>
FieldRef ref(const T& v) {
  // Enums are cast to int first; bools and numbers convert straight to double, so true becomes 1
  // and false 0, and a float keeps its exact value.
  if constexpr (std::is_enum_v<T>)
    return {&v, static_cast<double>(static_cast<int>(v))};
  else
    return {&v, static_cast<double>(v)};
}

using FieldFn = FieldRef (*)(const Opts&);
// One table row: the dotted settings name and a capture-less getter stored as a plain function
// pointer.
struct Field {
  std::string_view name;
  FieldFn get;
};

// Built on the first call as a function-local static and kept for the program's life, so the
// returned reference stays valid. Fields not listed here are invisible to field_at and
// changed_fields.
inline const std::vector<Field>& all_fields() {
  // Each lambda captures nothing, so it converts to FieldFn; entries under display_enh read o.d,
  // the rest read o.e.
  static const std::vector<Field> fields{
      {"text.dialogue_speed", [](const Opts& o) { return ref(o.e.text.dialogue_speed); }},
      {"text.protect_spell_name", [](const Opts& o) { return ref(o.e.text.protect_spell_name); }},
      {"qol.continue_from", [](const Opts& o) { return ref(o.e.qol.continue_from); }},
      {"qol.gameover_keep_xp_pct", [](const Opts& o) { return ref(o.e.qol.gameover_keep_xp_pct); }},
      {"qol.lives_from_dolls", [](const Opts& o) { return ref(o.e.qol.lives_from_dolls); }},
      {"qol.enter_town_from_side", [](const Opts& o) { return ref(o.e.qol.enter_town_from_side); }},
      {"qol.wise_men_restore_mp", [](const Opts& o) { return ref(o.e.qol.wise_men_restore_mp); }},
      {"qol.no_mp_requirement_for_spells", [](const Opts& o) { return ref(o.e.qol.no_mp_requirement_for_spells); }},
      {"qol.overworld_softlock_warp", [](const Opts& o) { return ref(o.e.qol.overworld_softlock_warp); }},
      {"fixes.levelup_softlocks", [](const Opts& o) { return ref(o.e.fixes.levelup_softlocks); }},
      {"fixes.iframe_update_skip", [](const Opts& o) { return ref(o.e.fixes.iframe_update_skip); }},
      {"fixes.jump_direction_balance", [](const Opts& o) { return ref(o.e.fixes.jump_direction_balance); }},
      {"fixes.shield_hitbox_symmetry", [](const Opts& o) { return ref(o.e.fixes.shield_hitbox_symmetry); }},
      {"fixes.crumble_both_feet", [](const Opts& o) { return ref(o.e.fixes.crumble_both_feet); }},
      {"fixes.xp_drain_fix", [](const Opts& o) { return ref(o.e.fixes.xp_drain_fix); }},
      {"enemies.ironguard_aggro", [](const Opts& o) { return ref(o.e.enemies.ironguard_aggro); }},
      {"enemies.orbhead_hp_reduced", [](const Opts& o) { return ref(o.e.enemies.orbhead_hp_reduced); }},
      {"enemies.kravesk_upthrust_fix", [](const Opts& o) { return ref(o.e.enemies.kravesk_upthrust_fix); }},
      {"enemies.wizard_teleport_wide", [](const Opts& o) { return ref(o.e.enemies.wizard_teleport_wide); }},
      {"enemies.quessel_balance", [](const Opts& o) { return ref(o.e.enemies.quessel_balance); }},
      {"enemies.boss_first_attack_delay", [](const Opts& o) { return ref(o.e.enemies.boss_first_attack_delay); }},
      {"enemies.crestmaw_fix", [](const Opts& o) { return ref(o.e.enemies.crestmaw_fix); }},
      {"enemies.wendrel_longer_vuln", [](const Opts& o) { return ref(o.e.enemies.wendrel_longer_vuln); }},
      {"enemies.omvex_aim", [](const Opts& o) { return ref(o.e.enemies.omvex_aim); }},
      {"enemies.p5_colthorn", [](const Opts& o) { return ref(o.e.enemies.p5_colthorn); }},
      {"abilities.double_jump", [](const Opts& o) { return ref(o.e.abilities.double_jump); }},
      {"abilities.stab_frenzy", [](const Opts& o) { return ref(o.e.abilities.stab_frenzy); }},
      {"abilities.sword_reach_px", [](const Opts& o) { return ref(o.e.abilities.sword_reach_px); }},
      {"abilities.damage_reduction_pct", [](const Opts& o) { return ref(o.e.abilities.damage_reduction_pct); }},
      {"abilities.mp_regen", [](const Opts& o) { return ref(o.e.abilities.mp_regen); }},
      {"abilities.reflect_more", [](const Opts& o) { return ref(o.e.abilities.reflect_more); }},
      {"abilities.dash_speed", [](const Opts& o) { return ref(o.e.abilities.dash_speed); }},
      {"abilities.rescue_fairy", [](const Opts& o) { return ref(o.e.abilities.rescue_fairy); }},
      {"abilities.flute_warp", [](const Opts& o) { return ref(o.e.abilities.flute_warp); }},
      {"rando.seed", [](const Opts& o) { return ref(o.e.rando.seed); }},
      {"rando.start_attack", [](const Opts& o) { return ref(o.e.rando.start_attack); }},
      {"rando.start_magic", [](const Opts& o) { return ref(o.e.rando.start_magic); }},
      {"rando.start_life", [](const Opts& o) { return ref(o.e.rando.start_life); }},
      {"rando.start_spells", [](const Opts& o) { return ref(o.e.rando.start_spells); }},
      {"rando.start_containers_heart", [](const Opts& o) { return ref(o.e.rando.start_containers_heart); }},
      {"rando.start_containers_magic", [](const Opts& o) { return ref(o.e.rando.start_containers_magic); }},
      {"rando.start_items", [](const Opts& o) { return ref(o.e.rando.start_items); }},
      {"rando.enemy_hp_pct", [](const Opts& o) { return ref(o.e.rando.enemy_hp_pct); }},
      {"rando.enemy_dmg_pct", [](const Opts& o) { return ref(o.e.rando.enemy_dmg_pct); }},
      {"rando.xp_pct", [](const Opts& o) { return ref(o.e.rando.xp_pct); }},
      {"rando.level_cost_pct", [](const Opts& o) { return ref(o.e.rando.level_cost_pct); }},
      {"rando.spell_cost_pct", [](const Opts& o) { return ref(o.e.rando.spell_cost_pct); }},
      {"rando.palette_rando", [](const Opts& o) { return ref(o.e.rando.palette_rando); }},
      {"rando.item_shuffle", [](const Opts& o) { return ref(o.e.rando.item_shuffle); }},
      {"cheats.invincible", [](const Opts& o) { return ref(o.e.cheats.invincible); }},
      {"cheats.infinite_magic", [](const Opts& o) { return ref(o.e.cheats.infinite_magic); }},
      {"cheats.infinite_lives", [](const Opts& o) { return ref(o.e.cheats.infinite_lives); }},
      {"cheats.max_stats", [](const Opts& o) { return ref(o.e.cheats.max_stats); }},
      {"content.virtual_rooms", [](const Opts& o) { return ref(o.e.content.virtual_rooms); }},
      {"content.test_room", [](const Opts& o) { return ref(o.e.content.test_room); }},
      {"content.vossin_annex", [](const Opts& o) { return ref(o.e.content.vossin_annex); }},
      {"content.challenge_rooms", [](const Opts& o) { return ref(o.e.content.challenge_rooms); }},
      {"content.minigames", [](const Opts& o) { return ref(o.e.content.minigames); }},
      {"content.hidden_caves", [](const Opts& o) { return ref(o.e.content.hidden_caves); }},
      {"content.dark_isle", [](const Opts& o) { return ref(o.e.content.dark_isle); }},
      {"display_enh.screen_shake", [](const Opts& o) { return ref(o.d.screen_shake); }},
      {"display_enh.flash_color", [](const Opts& o) { return ref(o.d.flash_color); }},
      {"display_enh.brightness", [](const Opts& o) { return ref(o.d.brightness); }},
      {"display_enh.saturation", [](const Opts& o) { return ref(o.d.saturation); }},
      {"display_enh.scanlines", [](const Opts& o) { return ref(o.d.scanlines); }},
      {"display_enh.bloom", [](const Opts& o) { return ref(o.d.bloom); }},
      {"display_enh.blur", [](const Opts& o) { return ref(o.d.blur); }},
      {"display_enh.effects_enabled", [](const Opts& o) { return ref(o.d.effects_enabled); }},
      {"display_enh.quest_timer", [](const Opts& o) { return ref(o.d.quest_timer); }},
      {"display_enh.music_volume", [](const Opts& o) { return ref(o.d.music_volume); }},
      {"display_enh.sfx_volume", [](const Opts& o) { return ref(o.d.sfx_volume); }},
      {"display_enh.low_hp_beep_reduced", [](const Opts& o) { return ref(o.d.low_hp_beep_reduced); }},
      {"display_enh.dev_hitboxes", [](const Opts& o) { return ref(o.d.dev_hitboxes); }},
      {"display_enh.dev_xy", [](const Opts& o) { return ref(o.d.dev_xy); }},
      {"display_enh.dev_hp", [](const Opts& o) { return ref(o.d.dev_hp); }},
      {"display_enh.dev_framecount", [](const Opts& o) { return ref(o.d.dev_framecount); }},
      {"display_enh.camera_zoom", [](const Opts& o) { return ref(o.d.camera_zoom); }},
  };
  return fields;
}

// The field at `addr` inside `o`, or "" when none is.
inline std::string_view field_at(const Opts& o, const void* addr) {
  // Linear search in table order, and the first match wins; `addr` has to point into this very
  // `o`, since an address taken from another Opts object matches no entry.
  for (const Field& f : all_fields())
    if (f.get(o).addr == addr) return f.name;
  return {};
}

// The names of the fields whose values differ.
inline std::set<std::string> changed_fields(const Opts& a, const Opts& b) {
  // A std::set keeps the names sorted and unique, so a test can compare the result with a literal
  // set or check that it is empty.
  std::set<std::string> out;
  // Every field is read from both snapshots and compared as doubles. Example: if only d.dev_hp
  // went from false to true, 0 differs from 1 and the result is {"display_enh.dev_hp"}.
  for (const Field& f : all_fields())
    if (f.get(a).value != f.get(b).value) out.insert(std::string(f.name));
  return out;
}

}  // namespace qn_enh_ui::testing
