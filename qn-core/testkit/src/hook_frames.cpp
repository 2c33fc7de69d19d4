#include "qn_testkit/hook_frames.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "qn_core/enh/content_overworld.hpp"
#include "qn_core/enh/content_overworld_plan.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/routines/kit.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/content_engine.hpp"
#include "qn_util/bytes.hpp"

namespace qn_testkit::hook_frames {

namespace {

using qn_core::game::Game;
using qn_util::Bytes;

// RAM neither the game nor the engine uses: the loop's count of calls that returned and, from a
// ROM call, the count it started from (three bytes each, low first), and the count of the runs
// of the original that never returns.
constexpr uint16_t CALLS = 0x0590;
constexpr uint16_t START = 0x0594;
constexpr uint16_t REACHED = 0x0598;

// The loops, the original that never returns, and the native routine that runs the ROM body:
// fixed-bank addresses no hook and no part of the engine claims.
constexpr uint16_t FRAME_LOOP = 0xF000;
constexpr uint16_t CALLING_LOOP = 0xF040;
constexpr uint16_t BODY = 0xF100;
constexpr uint16_t NATIVE = 0xF200;
constexpr uint16_t NEVER_RETURNS = 0xF300;

// The code the engine-fixes group and the enemy group check before they patch: the level-up window
// opened in bank 0, the jump speed, and the Ironguard's attack test in bank 4.
constexpr size_t OPEN_WINDOW_AT = 0x169C;
const Bytes OPEN_WINDOW = {0xA9, 0x01, 0x8D, 0x4C, 0x07};
constexpr size_t JUMP_SPEED_AT = 0x150D;
const Bytes JUMP_SPEED = {0xA5, 0x70, 0x69, 0x13, 0xC9, 0x26};
constexpr size_t IRONGUARD_TYPE_AT = 0x11D38;
const Bytes IRONGUARD_TYPE = {0xB5, 0xA1};
constexpr size_t IRONGUARD_NO_ATTACK_AT = 0x11D4F;
const Bytes IRONGUARD_NO_ATTACK = {0x4C, 0xEE, 0x9D};

// The overworld map the entrances are painted into, and the code that tells where it lies.
constexpr uint16_t MAP_BASE = 0x7000;

// Start items the player owns (the candle and the downward thrust), which the deal keeps in their
// places, and a seed whose deal then moves the others after about four thousand shuffles.
constexpr uint16_t START_ITEMS = 0x0101;
constexpr uint64_t DEAL_SEED = 4613;

std::string hex(unsigned v) { return "$" + qn_util::hex_upper(v, 4); }

// The loops, each round a call and the count of its return: the frame's own without end, with
// NMI off; from a ROM call, the native routine once a frame, whose body counts up until its
// count wraps to zero.
std::string loops(uint16_t target) {
  return "TARGET = " + hex(target) + "\nCALLS = " + hex(CALLS) + "\nNATIVE = " + hex(NATIVE) +
         "\nREACHED = " + hex(REACHED) + "\n        .org " + hex(FRAME_LOOP) + R"(
        LDA #0
        STA $2000
loop:   JSR TARGET
        INC CALLS
        BNE loop
        INC CALLS+1
        BNE loop
        INC CALLS+2
        JMP loop
)" + "        .org " + hex(CALLING_LOOP) + R"(
        LDA #0
        STA $2000
call:   JSR NATIVE
        JMP call
)" + "        .org " + hex(BODY) + R"(
body:   JSR TARGET
        INC CALLS
        BNE body
        INC CALLS+1
        BNE body
        INC CALLS+2
        BNE body
        RTS
)" + "        .org " + hex(NEVER_RETURNS) + R"(
        INC REACHED
spin:   JMP spin
)";
}

// A round's usual path: JSR, INC, BNE taken.
constexpr uint64_t ROUND_CYCLES = 6 + 6 + 3;

qn_core::enh::Enhancements options(Groups groups) {
  qn_core::enh::Enhancements e;
  e.qol.lives_from_dolls = true;
  e.qol.gameover_keep_xp_pct = 50;
  e.qol.overworld_softlock_warp = true;
  e.qol.enter_town_from_side = true;
  if (groups == Groups::QolAlone) return e;
  e.fixes.levelup_softlocks = true;
  e.fixes.jump_direction_balance = true;
  e.fixes.shield_hitbox_symmetry = true;
  e.fixes.crumble_both_feet = true;
  e.enemies.ironguard_aggro = true;
  e.enemies.kravesk_upthrust_fix = true;
  e.enemies.wizard_teleport_wide = true;
  e.enemies.quessel_balance = true;
  e.enemies.boss_first_attack_delay = true;
  e.enemies.omvex_aim = true;
  e.abilities.double_jump = true;
  e.abilities.stab_frenzy = true;
  e.abilities.dash_speed = true;
  e.abilities.flute_warp = true;
  e.abilities.reflect_more = true;
  e.rando.item_shuffle = true;
  e.rando.seed = DEAL_SEED;
  e.rando.start_items = START_ITEMS;
  e.content = {.virtual_rooms = true,
               .test_room = true,
               .vossin_annex = true,
               .challenge_rooms = true,
               .minigames = true,
               .hidden_caves = true,
               .dark_isle = true};
  return e;
}

// The map's rows, then the padding up to the end of the map's window.
Bytes overworld_map(MapRuns runs) {
  namespace ow = qn_core::enh::content_overworld;
  Bytes map;
  for (unsigned row = 0; row < ow::POINTER_ROWS; ++row) {
    if (runs == MapRuns::Long) {
      for (unsigned k = 0; k < 4; ++k) map.push_back(static_cast<uint8_t>(0xF0 | ((row + k) & 7)));
    } else {
      for (unsigned k = 0; k < ow::ROW_TILES; ++k) map.push_back(static_cast<uint8_t>((row + k) & 7));
    }
  }
  // One-tile runs fill the window before the last rows: those rows are not on the map.
  map.resize(ow::MAP_END - MAP_BASE, ow::PAD_BYTE);
  return map;
}

// The started game with the groups applied.
std::unique_ptr<Game> applied(Groups groups, uint16_t target, MapRuns runs) {
  SyntheticCart cart = content_engine::cart();
  cart.prg(OPEN_WINDOW_AT, OPEN_WINDOW);
  cart.prg(JUMP_SPEED_AT, JUMP_SPEED);
  cart.prg(IRONGUARD_TYPE_AT, IRONGUARD_TYPE);
  cart.prg(IRONGUARD_NO_ATTACK_AT, IRONGUARD_NO_ATTACK);
  namespace ow = qn_core::enh::content_overworld;
  cart.prg(ow::MAP_BASE_SITE, Bytes{0xA9, MAP_BASE & 0xFF, 0x85, 0x0E, 0xA9, MAP_BASE >> 8, 0x85, 0x0F});
  place_asm(cart, loops(target));
  auto g = content_engine::start(cart);
  const Bytes map = overworld_map(runs);
  std::copy(map.begin(), map.end(), g->prg_ram.begin() + (MAP_BASE - 0x6000));
  ow::rebuild_row_pointers(*g, MAP_BASE);
  content_engine::enter_set(*g, 0);
  g->ram[qn_core::routines::ram_map::GAME_MODE] = qn_core::routines::ram_map::MODE_OVERWORLD;
  g->set_enhancements(options(groups));
  // A frame of the engine's idle loop: the end-of-frame pass paints the added entrances.
  g->step(0);
  return g;
}

void run_body(Game& g) { (void)qn_core::routines::kit::call(g, BODY, static_cast<uint16_t>(NATIVE + 2)); }

void set_count(Game& g, uint16_t at, uint64_t value) {
  for (int i = 0; i < 3; ++i) g.ram[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t count(const Game& g, uint16_t at) { return g.ram[at] + 256u * g.ram[at + 1] + 65536u * g.ram[at + 2]; }

std::vector<Hook> tops(Groups groups) {
  auto g = applied(groups, 0, MapRuns::Long);
  std::set<uint16_t> addrs;
  for (const qn_core::enh::SavedTrap& saved : g->hooks->saved_traps) addrs.insert(saved.addr);
  std::vector<Hook> out;
  for (const uint16_t addr : addrs) {
    const qn_core::traps::TrapInfo* top = g->traps.get(addr);
    out.push_back({top->name, addr, top->bank, groups});
  }
  return out;
}

}  // namespace

std::vector<Hook> hooks() {
  std::vector<Hook> out = tops(Groups::Every);
  for (const Hook& h : tops(Groups::QolAlone)) {
    if (std::none_of(out.begin(), out.end(), [&](const Hook& o) { return o.name == h.name; })) out.push_back(h);
  }
  const auto repaints = std::find_if(out.begin(), out.end(),
                                     [](const Hook& h) { return h.addr == qn_core::enh::content_overworld::STONE; });
  if (repaints != out.end()) {
    Hook one_tile = *repaints;
    one_tile.map = MapRuns::OneTile;
    out.push_back(one_tile);
  }
  return out;
}

std::vector<std::string_view> installed(Groups groups) {
  auto g = applied(groups, 0, MapRuns::Long);
  std::set<std::string_view> names;
  for (const qn_core::enh::SavedTrap& saved : g->hooks->saved_traps) {
    names.insert(g->traps.get(saved.addr)->name);
    if (saved.prev) names.insert(saved.prev->name);
  }
  return {names.begin(), names.end()};
}

std::unique_ptr<Game> game(const Hook& hook, From from, Original original) {
  auto g = applied(hook.groups, hook.addr, hook.map);
  // The hooked address's own code, in the bank a hook of $8000-$BFFF looks for, which the
  // mapper then shows there.
  const bool switched = hook.addr < 0xC000;
  const size_t banks = g->prg_rom.size() / qn_core::game::PRG_BANK_SIZE;
  const size_t bank = switched ? hook.bank.value_or(0) : banks - 1;
  const size_t offset = bank * qn_core::game::PRG_BANK_SIZE + (hook.addr & 0x3FFF);
  const auto at = g->prg_rom.begin() + static_cast<std::ptrdiff_t>(offset);
  if (original == Original::Returns) {
    at[0] = 0x60;  // RTS
  } else {
    at[0] = 0x4C;  // JMP NEVER_RETURNS
    at[1] = static_cast<uint8_t>(NEVER_RETURNS);
    at[2] = static_cast<uint8_t>(NEVER_RETURNS >> 8);
  }
  if (switched) {
    g->mmc1.control = 0x0C;
    g->mmc1.prg = static_cast<uint8_t>(bank);
    g->sync_prg_map();
  }
  g->ram[REACHED] = 0;
  set_count(*g, CALLS, 0);
  set_count(*g, START, 0);
  if (from == From::NativeRomCall) {
    g->traps.insert({"hook_frames_rom_call", run_body, 0, NATIVE, 7});
    const uint64_t start = (uint64_t{1} << 24) - (4 * g->frame_rom_limit / ROUND_CYCLES + 1);
    set_count(*g, CALLS, start);
    set_count(*g, START, start);
    g->cpu.pc = CALLING_LOOP;
  } else {
    g->cpu.pc = FRAME_LOOP;
  }
  return g;
}

uint64_t firings(const Game& g) {
  // From a ROM call the count wraps to zero when the loop ends.
  const uint64_t calls = count(g, CALLS);
  const uint64_t start = count(g, START);
  return calls >= start ? calls - start : (uint64_t{1} << 24) - start + calls;
}
bool original_reached(const Game& g) { return g.ram[REACHED] != 0; }
uint64_t round_cycles() { return ROUND_CYCLES; }

}  // namespace qn_testkit::hook_frames
