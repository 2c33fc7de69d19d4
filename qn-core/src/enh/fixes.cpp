#include "qn_core/enh/fixes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/routines/sideview.hpp"

namespace qn_core::enh::fixes {

using game::Game;
namespace rm = routines::ram_map;

namespace {

constexpr uint8_t FIXED_BANK = 7;
// Free fixed-bank bytes ($FF) that the patches below call.
constexpr uint16_t LEVELUP_GATE = 0xD3BB;
constexpr uint16_t JUMP_RULE = 0xD3BE;
constexpr uint16_t SHIELD_BOX = 0xE9D8;  // the hero's shield box, at its front
constexpr uint16_t HAZARDS = 0xE079;  // the lava, water and crumbling-tile check under the hero


// EnhState.bytes of this group: $074C and $0736 at the previous end of frame.
constexpr size_t LEVELUP_PREV_FLAG = 5;
constexpr size_t LEVELUP_PREV_MODE = 6;

constexpr uint8_t FREE = 0xFF;

// The crumble fix. What it reads of the PRG, through the current mapping: the tile that
// crumbles in the area's bank (CRUMBLE_TILE) and the horizontal offsets of the terrain probes.
constexpr uint16_t PROBE_X_OFFSETS = 0xEAA0;
constexpr uint8_t MIDDLE_PROBE = 0x1D;  // the point the game's own crumble test uses
constexpr uint8_t LEFT_FOOT = 4, RIGHT_FOOT = 5;
constexpr uint8_t LAST_ROW = 0xCF;
// The game's five breaking-block slots: seven parallel arrays of five.
constexpr uint8_t BLOCK_STARTED = 0x81;

// The bank-0 code at $969C that opens the window: LDA #$01, STA $074C.
constexpr std::array<uint8_t, 5> OPEN_WINDOW = {0xA9, 0x01, 0x8D, 0x4C, 0x07};
constexpr std::array<uint8_t, 5> CALL_LEVELUP_GATE = {0x20, 0xBB, 0xD3, 0xEA, 0xEA};
constexpr size_t OPEN_WINDOW_AT = 0x169C;
// The bank-0 jump speed at $950D: LDA $70, ADC #$13, CMP #$26.
constexpr std::array<uint8_t, 6> JUMP_SPEED = {0xA5, 0x70, 0x69, 0x13, 0xC9, 0x26};
constexpr std::array<uint8_t, 4> CALL_JUMP_RULE = {0x20, 0xBE, 0xD3, 0xEA};
constexpr size_t JUMP_SPEED_AT = 0x150D;

bool free_byte(const Game& g, uint16_t addr) {
  constexpr uint8_t ff[] = {FREE};
  return prg_matches(g, fixed_bank_offset(g.prg_rom.size(), addr), ff);
}

uint8_t mapped_prg(const Game& g, uint16_t addr) {
  return g.prg_rom[cpu::Mmc1::map_prg(g.mmc1.control, g.mmc1.prg, addr, g.prg_rom.size())];
}

uint16_t column(uint16_t x) { return (x >> 4) & 0xFFF; }

// The writes the hazard routine makes for its own middle probe on a crumbling tile, at the
// foot's position x and the cell the probe left.
void crumble_at(Game& g, uint16_t x) {
  auto& ram = g.ram;
  g.write(static_cast<uint16_t>((ram[rm::TERRAIN_COLUMN_HI] << 8 | ram[rm::TERRAIN_COLUMN_LO]) + ram[rm::TERRAIN_ROW]),
          routines::sideview::BROKEN_TILE);
  unsigned k = 4;
  while (k > 0 && ram[rm::BLOCK_STATE + k] != 0) --k;  // slot 0 whatever it holds
  ram[rm::BLOCK_ROW + k] = ram[rm::TERRAIN_ROW];
  ram[rm::BLOCK_ADDR_LO + k] = ram[rm::TERRAIN_COLUMN_LO];
  ram[rm::BLOCK_ADDR_HI + k] = ram[rm::TERRAIN_COLUMN_HI];
  ram[rm::BLOCK_STATE + k] = BLOCK_STARTED;
  ram[rm::SOUND_STRIKE] = 2;
  ram[rm::BLOCK_Y + k] = static_cast<uint8_t>((ram[rm::HERO_Y] & 0xF0) + 0x20);
  ram[rm::BLOCK_X + k] = static_cast<uint8_t>(x & 0xF0);
  ram[rm::BLOCK_PAGE + k] = static_cast<uint8_t>(x >> 8);
}

}  // namespace

void crumble_feet(Game& g) {
  if (g.ram[rm::HERO_VSTATE] != 0) {
    call_original(g, HAZARDS);
    return;
  }
  // The probes run as free work: scratch RAM, registers and the cycle count are put back.
  // Winding the count back is sound because the probe touches neither the picture unit nor
  // the mapper.
  std::array<uint8_t, 16> scratch{};
  std::copy_n(g.ram.bytes.begin(), scratch.size(), scratch.begin());
  cpu::Cpu& c = g.cpu;
  const uint8_t a = c.a, x = c.x, y = c.y, p = c.p;
  const uint64_t cycles = c.cycles;

  const uint8_t tile = mapped_prg(g, routines::sideview::CRUMBLE_TILE);
  const auto hero = static_cast<uint16_t>(g.ram[rm::HERO_X_PAGE] << 8 | g.ram[rm::HERO_X]);
  const uint16_t middle = column(static_cast<uint16_t>(hero + mapped_prg(g, PROBE_X_OFFSETS + MIDDLE_PROBE)));
  bool left_crumbled = false;
  uint16_t left_column = 0;
  for (const uint8_t foot : {LEFT_FOOT, RIGHT_FOOT}) {
    c.x = 0;
    c.y = foot;
    routines::sideview::sv_collision_test(g);
    const auto at = static_cast<uint16_t>(hero + mapped_prg(g, static_cast<uint16_t>(PROBE_X_OFFSETS + foot)));
    const uint16_t col = column(at);
    if (col == middle || g.ram[rm::TERRAIN_ROW] > LAST_ROW || g.ram[rm::TERRAIN_TILE] != tile) continue;
    if (foot == RIGHT_FOOT && left_crumbled && col == left_column) continue;  // one tile, crumbled once
    crumble_at(g, at);
    if (foot == LEFT_FOOT) {
      left_crumbled = true;
      left_column = col;
    }
  }

  std::copy(scratch.begin(), scratch.end(), g.ram.bytes.begin());
  c.a = a;
  c.x = x;
  c.y = y;
  c.p = p;
  c.cycles = cycles;
  call_original(g, HAZARDS);
}

void levelup_gate(Game& g) {
  // The game's code still finds A = 1, but a request already pending is not overwritten.
  if (g.ram[rm::DIALOG_STATE] == 0) g.ram[rm::DIALOG_STATE] = 1;
  g.cpu.a = 1;
}

void jump_rule(Game& g) {
  // The replaced ADC added whatever carry earlier code left; the flags come from the CMP that
  // follows.
  g.cpu.a = static_cast<uint8_t>(g.ram[rm::HERO_X_SPEED] + 0x13);
}

void shield_box(Game& g) {
  call_original(g, SHIELD_BOX);
  if (g.ram[rm::HERO_FACING] == 1) g.ram[rm::BOX1_X] = static_cast<uint8_t>(g.ram[rm::BOX1_X] - 2);
}

void register_hooks(Game& g, const FixesOpts& o) {
  const size_t f = fixed_bank_base(g.prg_rom.size());
  if (o.levelup_softlocks && free_byte(g, LEVELUP_GATE) && prg_matches(g, OPEN_WINDOW_AT, OPEN_WINDOW)) {
    hook(g, "enh_fixes_levelup_gate", FIXED_BANK, LEVELUP_GATE, levelup_gate, 18);
    patch_prg(g, OPEN_WINDOW_AT, CALL_LEVELUP_GATE);
  }
  if (o.iframe_update_skip) {
    // LDA $0518 at $D51F and the BCS at $D52B over the skipped updates.
    constexpr uint8_t LOAD_FLASHING[] = {0xAD, 0x18, 0x05};
    constexpr uint8_t BCS_11[] = {0xB0, 0x0B};
    constexpr uint8_t BCS_3[] = {0x03};
    if (prg_matches(g, f + 0x151F, LOAD_FLASHING) && prg_matches(g, f + 0x152B, BCS_11)) patch_prg(g, f + 0x152C, BCS_3);
  }
  if (o.jump_direction_balance && free_byte(g, JUMP_RULE) && prg_matches(g, JUMP_SPEED_AT, JUMP_SPEED)) {
    hook(g, "enh_fixes_jump_rule", FIXED_BANK, JUMP_RULE, jump_rule, 20);
    patch_prg(g, JUMP_SPEED_AT, CALL_JUMP_RULE);
  }
  if (o.shield_hitbox_symmetry) hook(g, "enh_fixes_shield_box", FIXED_BANK, SHIELD_BOX, shield_box);
  if (o.crumble_both_feet) hook(g, "enh_fixes_crumble_feet", FIXED_BANK, HAZARDS, crumble_feet);
  if (o.xp_drain_fix) {
    constexpr uint8_t CMP_10[] = {0xC9, 0x0A};
    constexpr uint8_t CMP_11[] = {0x0B};
    if (prg_matches(g, f + 0x1445, CMP_10)) patch_prg(g, f + 0x1446, CMP_11);
  }
}

void end_of_frame(Game& g, const FixesOpts& o) {
  EnhState& s = *g.enh_state;
  if (o.levelup_softlocks) {
    uint8_t flag = g.ram[rm::DIALOG_STATE];
    const uint8_t mode = g.ram[rm::GAME_MODE];
    // A request that appeared in the very frame side view was left would open the window
    // over the room change.
    if (mode != rm::MODE_SIDE_VIEW && flag == 1 && s.bytes[LEVELUP_PREV_MODE] == rm::MODE_SIDE_VIEW &&
        s.bytes[LEVELUP_PREV_FLAG] == 0) {
      g.ram[rm::DIALOG_STATE] = 0;
      flag = 0;
    }
    s.bytes[LEVELUP_PREV_FLAG] = flag;
    s.bytes[LEVELUP_PREV_MODE] = mode;
  }
  if (o.xp_drain_fix && g.ram[rm::EXPERIENCE_HI] == 0 && g.ram[rm::EXPERIENCE_LO] == 0) g.ram[rm::HIT_EFFECT] = 0;
}

}  // namespace qn_core::enh::fixes
