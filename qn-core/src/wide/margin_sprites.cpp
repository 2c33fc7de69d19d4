// The margin-sprite observer: each time the game's actor display routine runs in a side view,
// the same routine runs once more on a shadow copy of the machine whose sprite page starts
// empty, and the sprites it places beyond the picture's edges are kept for the margins. The
// shadow gets copies of the live state and gives nothing back.

#include "qn_core/wide/margin_sprites.hpp"

#include <algorithm>
#include <optional>

#include "qn_core/routines/kit.hpp"

namespace qn_core::wide::margin_sprites {

using namespace routines::kit;

namespace {

constexpr uint64_t REPLACED_INSTRUCTION_CYCLES = 4;  // LDA $040E,X
constexpr uint16_t DISPLAY_GOES_ON = DISPLAY_ROUTINE + 3;
constexpr uint8_t OFF_PICTURE_Y = 0xF8;
constexpr uint8_t LAST_VISIBLE_Y = 238;
constexpr int LEFT_MOST = -168;   // a sprite fully in a 20-column left margin
constexpr int RIGHT_MOST = 415;
constexpr int RIGHT_FIRST = 249;  // partly still inside the picture from 249 on

// The display routine on the shadow, from the live state, charged at most `limit`; answers
// whether it returned.
bool run_shadow(const Game& live, Game& shadow, uint64_t limit) {
  shadow.ram = live.ram;
  shadow.prg_ram = live.prg_ram;
  shadow.mmc1 = live.mmc1;
  shadow.sync_prg_map();
  Cpu& c = shadow.cpu;
  c = live.cpu;
  c.nmi_pending = false;
  c.irq_pending = false;
  // Nothing drains the shadow's log of APU writes: each run starts it empty.
  shadow.apu_log.clear();
  auto& ram = shadow.ram.bytes;
  ram[DISPLAY_FLAGS] &= 0xF0;
  for (unsigned i = 0; i < 64; ++i) ram[OAM_BUFFER + 4 * i] = OFF_PICTURE_Y;

  return shadow.try_call_asm(DISPLAY_ROUTINE, limit).ok();
}

// The shadow's sprites that landed beside the picture, in world terms relative to the camera.
void keep_margin_sprites(const Game& live, const Game& shadow, MarginSpriteState& state) {
  const auto& ram = live.ram.bytes;
  const uint8_t slot = live.cpu.x;
  const int actor = ram[(ENEMY_X_PAGE + slot) & 0xFF] * 256 + ram[(ENEMY_X + slot) & 0xFF];
  const int camera = ram[CAMERA_X_PAGE] * 256 + ram[CAMERA_X];
  const uint8_t screen = ram[ENEMY_SCREEN_X];
  const auto& page = shadow.ram.bytes;
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned at = OAM_BUFFER + 4 * i;
    const uint8_t y = page[at];
    if (y > LAST_VISIBLE_Y) continue;
    const int m = actor - camera + static_cast<int8_t>(static_cast<uint8_t>(page[at + 3] - screen));
    if (state.kept.size() == MAX_KEPT) return;
    if ((m >= LEFT_MOST && m <= -1) || (m >= RIGHT_FIRST && m <= RIGHT_MOST))
      state.kept.push_back({static_cast<uint8_t>(4 * i), slot,
                            MarginSprite{static_cast<int16_t>(m), y, page[at + 1], page[at + 2]}});
  }
}

}  // namespace

void set_enabled(Game& g, bool on) {
  MarginSpriteState& state = *g.margin_sprites;
  state.kept.clear();
  state.sprites.clear();
  state.owners.clear();
  if (state.enabled == on) return;
  state.enabled = on;
  if (on) {
    auto shadow = std::make_unique<Game>();
    shadow->prg_rom = g.prg_rom;
    shadow->chr_rom.clear();
    shadow->sync_prg_map();
    state.shadow = std::move(shadow);
    g.traps.insert({OBSERVER_TRAP, observer, REPLACED_INSTRUCTION_CYCLES, DISPLAY_ROUTINE, FIXED_BANK});
  } else {
    state.shadow.reset();
    g.traps.remove(DISPLAY_ROUTINE);
    g.traps.set_untrapped(DISPLAY_ROUTINE, false);
  }
}

void observer(Game& g) {
  MarginSpriteState& state = *g.margin_sprites;
  if (ram_at(g, GAME_MODE) == MODE_SIDE_VIEW && state.shadow) {
    // Absent while it runs.
    std::unique_ptr<Game> shadow = std::move(state.shadow);
    // The shadow costs the live game no cycles, but its instructions are the live frame's
    // work: they come out of the frame's budget, and a run that the budget ends rather than
    // its own limit is the frame's runaway, as any other ROM run's would be.
    const uint64_t left = g.rom_budget_left();
    const uint64_t limit = std::min(SHADOW_RUN_LIMIT, left);
    const bool returned = run_shadow(g, *shadow, limit);
    g.spend_rom_budget(shadow->rom_runs.charged + SHADOW_COPY_COST);
    if (returned) {
      keep_margin_sprites(g, *shadow, state);
    } else {
      ++state.failures;
      if (limit < SHADOW_RUN_LIMIT && shadow->rom_runs.charged >= limit)
        record_fault(g, cpu::ExecError::budget_exhausted(DISPLAY_ROUTINE));
    }
    state.shadow = std::move(shadow);
  }
  Cpu& c = g.cpu;
  c.a = nz(c, ram_at(g, static_cast<uint16_t>(ENEMY_STUN + c.x)));
  redirect(g, DISPLAY_GOES_ON);
}

void on_oam_dma(Game& g) {
  MarginSpriteState& state = *g.margin_sprites;
  if (!state.enabled) return;
  std::stable_sort(state.kept.begin(), state.kept.end(),
                   [](const KeptSprite& a, const KeptSprite& b) { return a.oam_offset < b.oam_offset; });
  state.sprites.clear();
  state.owners.clear();
  for (const KeptSprite& k : state.kept) {
    state.sprites.push_back(k.sprite);
    state.owners.push_back({k.slot, static_cast<uint8_t>(k.oam_offset / 4)});
  }
  state.kept.clear();
}

}  // namespace qn_core::wide::margin_sprites

namespace qn_core::wide::margin_sprites {

void refresh_shadow_prg(Game& g) {
  if (auto& shadow = g.margin_sprites->shadow) {
    shadow->prg_rom = g.prg_rom;
    shadow->sync_prg_map();
  }
}

}  // namespace qn_core::wide::margin_sprites

namespace qn_core::game {

void Game::set_margin_sprites(bool on) { wide::margin_sprites::set_enabled(*this, on); }

}  // namespace qn_core::game
