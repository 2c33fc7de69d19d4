#pragma once
// The game target's machine, shared with the tests that replay its findings: one bank of PRG
// (mirrored at $8000 and $C000) filled with the input repeated, no CHR, the seven native
// routine families registered in the shell's order. The first input byte picks co-op (bit 1)
// and widescreen play with the margin-sprite observer (bit 2, with the margin from bits 3-7);
// bit 1 of the second turns every enhancement group on, applied after them as the shell does,
// with the light randomizer's seed from its bits 2-7.

#include <algorithm>
#include <cstddef>
#include <memory>

#include "qn_assets/ines.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/families.hpp"

namespace qn_fuzz::game {

using qn_core::game::Game;

// Every group on, with every option that installs a hook or a per-frame step: whatever the
// guards of the patches find in the input's PRG, the hooks sit at their routines' addresses.
inline qn_core::enh::Enhancements every_enhancement(uint64_t seed) {
  namespace enh = qn_core::enh;
  enh::Enhancements e;
  e.text = {.dialogue_speed = 5, .protect_spell_name = true};
  e.qol = {.continue_from = enh::qol::ContinueFrom::Both,
           .gameover_keep_xp_pct = 50,
           .lives_from_dolls = true,
           .enter_town_from_side = true,
           .wise_men_restore_mp = true,
           .no_mp_requirement_for_spells = true,
           .overworld_softlock_warp = true};
  e.fixes = {.levelup_softlocks = true,
             .iframe_update_skip = true,
             .jump_direction_balance = true,
             .shield_hitbox_symmetry = true,
             .crumble_both_feet = true,
             .xp_drain_fix = true};
  e.enemies = {.ironguard_aggro = true,
               .orbhead_hp_reduced = true,
               .kravesk_upthrust_fix = true,
               .wizard_teleport_wide = true,
               .quessel_balance = true,
               .boss_first_attack_delay = true,
               .wendrel_longer_vuln = true,
               .omvex_aim = true};
  e.abilities = {.double_jump = true,
                 .stab_frenzy = true,
                 .sword_reach_px = 3,
                 .damage_reduction_pct = 50,
                 .mp_regen = true,
                 .reflect_more = true,
                 .dash_speed = true,
                 .rescue_fairy = true,
                 .flute_warp = true};
  e.rando = {.seed = seed, .start_attack = 3, .start_items = 0x300, .enemy_hp_pct = 20, .palette_rando = 1,
             .item_shuffle = true};
  e.cheats = {.invincible = true, .infinite_magic = true, .infinite_lives = true, .max_stats = true};
  e.content = {.virtual_rooms = true,
               .test_room = true,
               .vossin_annex = true,
               .challenge_rooms = true,
               .minigames = true,
               .hidden_caves = true,
               .dark_isle = true};
  return e;
}

// A machine reset and ready to play; none for an empty input.
inline std::unique_ptr<Game> machine(qn_util::ByteView input) {
  if (input.empty()) return nullptr;
  const auto header = qn_assets::rom::ines_header({.prg_banks = 1, .vertical = (input[0] & 1) != 0});
  qn_util::Bytes file(header.begin(), header.end());
  for (size_t i = 0; i < 16384; ++i) file.push_back(input[i % input.size()]);
  auto loaded = Game::from_ines(file);
  if (!loaded.ok()) __builtin_trap();
  std::unique_ptr<Game> g = std::move(*loaded);
  qn_core::routines::families::register_all(*g);
  // A tenth of the frame's budget: a runaway frame is a common input here, and three of them
  // at the full budget take seconds in the instrumented build. Every path to the bound is the
  // same at either size.
  g->frame_rom_limit = qn_core::game::FRAME_ROM_LIMIT / 10;
  if (input[0] & 2) g->set_coop(true);
  if (input[0] & 4) {
    g->set_wide_gameplay(true, static_cast<uint8_t>(input[0] >> 3));
    g->set_margin_sprites(true);
  }
  if (input.size() > 1 && (input[1] & 2)) g->set_enhancements(every_enhancement(input[1] >> 2));
  g->reset();
  return g;
}

// Frames the target plays, and how many it plays on after the first fault.
inline constexpr size_t PLAY_FRAMES = 3;
inline constexpr size_t FRAMES_AFTER_FAULT = 2;

// The target's frames, the pads taken from the input: three, and when one of them faults, two
// more after it, as the shell runs them when its user goes on after the pause. A runaway frame
// ends at its budget, so each costs at most that.
inline void play(Game& g, qn_util::ByteView input) {
  bool faulted = g.faults != 0;  // at the reset
  size_t frames = PLAY_FRAMES;
  for (size_t frame = 0; frame < frames; ++frame) {
    g.step2(input[frame % input.size()], input[(frame + 1) % input.size()]);
    if (!faulted && g.faults != 0) {
      faulted = true;
      frames = std::max(frames, frame + 1 + FRAMES_AFTER_FAULT);
    }
  }
}

}  // namespace qn_fuzz::game
