// The light randomizer: the item deal in its worst case, which every item pick-up may pay,
// and the busy demo frame with every gameplay group switched on (the end-of-frame pass of all
// of them, the randomizer's start-state test among them). Target for the frame: at least
// 3,000 frames per second.

#include <benchmark/benchmark.h>

#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/rando.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_testkit/demo_program.hpp"

namespace {

namespace rando = qn_core::enh::rando;

// Seed 49 with nothing owned finds no completable deal: 4,096 shuffles, then the identity.
void BM_ItemPlacementWorstCase(benchmark::State& state) {
  rando::RandoOpts o;
  o.seed = 49;
  o.item_shuffle = true;
  if (rando::item_placement(o) != rando::IDENTITY_PLACEMENT) state.SkipWithError("not the worst case");
  for (auto _ : state) benchmark::DoNotOptimize(rando::item_placement(o));
}
BENCHMARK(BM_ItemPlacementWorstCase);

constexpr const char* EVERY_GROUP = R"({
  "text": {"dialogue_speed": 2, "protect_spell_name": true},
  "qol": {"continue_from": "both", "gameover_keep_xp_pct": 50, "lives_from_dolls": true,
          "enter_town_from_side": true, "wise_men_restore_mp": true,
          "no_mp_requirement_for_spells": true, "overworld_softlock_warp": true},
  "fixes": {"levelup_softlocks": true, "iframe_update_skip": true, "jump_direction_balance": true,
            "shield_hitbox_symmetry": true, "crumble_both_feet": true, "xp_drain_fix": true},
  "enemies": {"ironguard_aggro": true, "orbhead_hp_reduced": true, "kravesk_upthrust_fix": true,
              "wizard_teleport_wide": true, "quessel_balance": true, "boss_first_attack_delay": true,
              "crestmaw_fix": true, "wendrel_longer_vuln": true, "omvex_aim": true, "p5_colthorn": true},
  "abilities": {"double_jump": true, "stab_frenzy": true, "sword_reach_px": 3, "damage_reduction_pct": 50,
                "mp_regen": true, "reflect_more": true, "dash_speed": true, "rescue_fairy": true,
                "flute_warp": true},
  "rando": {"seed": 7, "start_attack": 3, "start_magic": 2, "start_life": 4, "start_spells": 3,
            "start_items": 513, "start_containers_heart": 6, "start_containers_magic": 7,
            "enemy_hp_pct": 20, "enemy_dmg_pct": -10, "xp_pct": 15, "level_cost_pct": -20,
            "spell_cost_pct": 10, "palette_rando": 2, "item_shuffle": true},
  "cheats": {"invincible": true, "infinite_magic": true, "infinite_lives": true, "max_stats": true},
  "content": {"virtual_rooms": true, "test_room": true, "vossin_annex": true, "challenge_rooms": true,
              "minigames": true, "hidden_caves": true, "dark_isle": true}
})";

void BM_FrameBusyEveryGroup(benchmark::State& state) {
  namespace demo = qn_testkit::demo;
  const auto options = qn_core::enh::Enhancements::from_json(EVERY_GROUP);
  if (!options.ok()) {
    state.SkipWithError("options do not read");
    return;
  }
  auto g = demo::cart().game();
  g->set_enhancements(*options);
  g->reset();
  for (int i = 0; i < 10; ++i) g->step(0);
  uint64_t f = 0;
  for (auto _ : state) g->step(demo::pad_for_frame(f++));
  if (!g->enh_active || g->faults) state.SkipWithError("no pass, or a fault");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameBusyEveryGroup);

}  // namespace
