// The engine-fixes group through Game::step on the scripted-call cartridge: the patched bank-0
// and fixed-bank code runs with the planted guard bytes, the hooks reached through the JSRs the
// patches write.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/fixes.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/player.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/routines/sideview.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/scripted_calls.hpp"
#include "qn_testkit/sideview_area.hpp"

namespace qn_core::enh::fixes {
namespace {

using game::Game;
namespace rm = routines::ram_map;
namespace scripted = qn_testkit::scripted;

constexpr uint16_t OPEN_WINDOW = 0x969C;
constexpr uint16_t IFRAME_TEST = 0xD51F;
constexpr uint16_t JUMP_SPEED = 0x950C;
constexpr uint16_t SHIELD_BOX = 0xE9D8;

constexpr uint16_t SEEN_A = 0x0360;
constexpr uint16_t STORED = 0x0361;
constexpr uint16_t SEEN_P = 0x0363;

// The code the patches guard, as stand-ins that show what it does afterwards.
const char* const STAND_INS = R"(
        .org $969C      ; opens the level-up window, then uses A
        LDA #$01
        STA $074C
        STA $0360
        RTS
        .org $950C      ; the jump speed from a carry left set
        SEC
        LDA $70
        ADC #$13
        CMP #$26
        PHP
        STA $0360
        PLA
        STA $0363
        RTS
        .org $D51F      ; skips the hero's updates while flashing
        LDA $0518
        CMP #$03
        NOP
        NOP
        NOP
        NOP
        NOP
        NOP
        NOP
        BCS skip        ; $D52B
        JMP plain
        LDA #$22        ; $D530: what a branch of 3 reaches
        STA $0361
        RTS
        NOP
        NOP
skip:   LDA #$33        ; $D538
        STA $0361
        RTS
plain:  LDA #$11
        STA $0361
        RTS
        .org $D445
        CMP #$0A
        .org $E9D4      ; the shield box's horizontal offsets by facing
        .byte $00, $04
)";

// The fixed bank is the last, whatever the size of the PRG.
qn_testkit::SyntheticCart cart(unsigned banks = 8) {
  auto c = scripted::cart();
  if (banks != c.prg_bank_count()) {
    const qn_util::Bytes fixed(c.prg_image().end() - 0x4000, c.prg_image().end());
    c.prg_banks(banks);
    c.prg((banks - 1) * size_t{0x4000}, fixed);
  }
  qn_testkit::place_asm(c, STAND_INS);
  return c;
}

std::unique_ptr<Game> game_with(const FixesOpts& o, const qn_testkit::SyntheticCart& c = cart()) {
  auto g = c.game();
  routines::player::register_traps(*g);
  Enhancements e;
  e.fixes = o;
  g->set_enhancements(e);
  scripted::start(*g);
  return g;
}

void call_once(Game& g, uint16_t routine) {
  scripted::set_calls(g, {routine});
  g.step(0);
  scripted::set_calls(g, {});
}

TEST(EnhFixes, LevelUpGate) {
  FixesOpts o;
  o.levelup_softlocks = true;
  auto g = game_with(o);
  ASSERT_NE(g->traps.get(0xD3BB), nullptr);
  EXPECT_EQ(g->traps.get(0xD3BB)->cycles, 18u);
  EXPECT_EQ(g->prg_rom[0x169C], 0x20);
  for (const auto& [before, after] : {std::pair{2, 2}, {0, 1}, {1, 1}}) {
    g->ram[rm::GAME_MODE] = rm::MODE_SIDE_VIEW;
    g->ram[rm::DIALOG_STATE] = static_cast<uint8_t>(before);
    g->ram[SEEN_A] = 0;
    call_once(*g, OPEN_WINDOW);
    EXPECT_EQ(g->ram[rm::DIALOG_STATE], after) << before;
    EXPECT_EQ(g->ram[SEEN_A], 1) << before;
  }
  EXPECT_EQ(g->faults, 0u);
}

TEST(EnhFixes, LevelUpGateGuardAndThePerFrameRule) {
  FixesOpts o;
  o.levelup_softlocks = o.shield_hitbox_symmetry = true;
  auto c = cart();
  c.code(0xD3BB, {0x60});
  auto g = game_with(o, c);
  EXPECT_EQ(g->traps.get(0xD3BB), nullptr);
  EXPECT_EQ(g->prg_rom[0x169C], 0xA9);
  EXPECT_EQ(g->traps.get(SHIELD_BOX)->name, "enh_fixes_shield_box");

  // The request is dropped only when it appeared (0 to 1) in the frame that left side view.
  const struct {
    uint8_t mode_before, flag_before, mode, flag;
    uint8_t flag_after;
  } cases[] = {
      {11, 0, 5, 1, 0},   // appeared as side view was left
      {11, 1, 5, 1, 1},   // was already there
      {5, 0, 5, 1, 1},    // side view left earlier
      {11, 0, 11, 1, 1},  // still in side view
      {11, 0, 5, 2, 2},   // another request
  };
  for (const auto& k : cases) {
    g->ram[rm::GAME_MODE] = k.mode_before;
    g->ram[rm::DIALOG_STATE] = k.flag_before;
    g->step(0);
    g->ram[rm::GAME_MODE] = k.mode;
    g->ram[rm::DIALOG_STATE] = k.flag;
    g->step(0);
    EXPECT_EQ(g->ram[rm::DIALOG_STATE], k.flag_after) << int(k.mode_before) << int(k.flag_before) << int(k.flag);
  }
}

TEST(EnhFixes, IframeBranchSkipsThree) {
  for (const bool on : {false, true}) {
    FixesOpts o;
    o.iframe_update_skip = on;
    o.xp_drain_fix = true;
    auto g = game_with(o);
    g->ram[rm::INVULNERABLE] = 5;
    call_once(*g, IFRAME_TEST);
    EXPECT_EQ(g->ram[STORED], on ? 0x22 : 0x33);
    g->ram[rm::INVULNERABLE] = 1;
    call_once(*g, IFRAME_TEST);
    EXPECT_EQ(g->ram[STORED], 0x11);
  }

  // Either guard bent (a ROM whose code differs there): the branch keeps its own offset.
  const struct {
    const char* what;
    uint16_t at;
    uint8_t byte;
    uint8_t offset;
  } bent[] = {{"LDA $0518", 0xD520, 0x19, 0x0B}, {"BCS +11", 0xD52C, 0x0C, 0x0C}};
  for (const auto& b : bent) {
    auto c = cart();
    c.code(b.at, {b.byte});
    FixesOpts o;
    o.iframe_update_skip = true;
    auto g = game_with(o, c);
    EXPECT_EQ(g->prg_rom[c.prg_offset(0, 0xD52C)], b.offset) << b.what;
  }
}

TEST(EnhFixes, JumpSpeedWithoutTheStaleCarry) {
  for (const bool on : {false, true}) {
    FixesOpts o;
    o.jump_direction_balance = on;
    o.xp_drain_fix = true;
    auto g = game_with(o);
    if (on) {
      EXPECT_EQ(g->traps.get(0xD3BE)->cycles, 20u);
    }
    g->ram[rm::HERO_X_SPEED] = 0xF0;
    call_once(*g, JUMP_SPEED);
    EXPECT_EQ(g->ram[SEEN_A], on ? 0x03 : 0x04);
    // The CMP #$26 that follows sets the flags from A: below, so carry clear and negative.
    EXPECT_EQ(g->ram[SEEN_P] & (cpu::FLAG_C | 0x80 | 0x02), 0x80);
    EXPECT_EQ(g->faults, 0u);
  }
}

TEST(EnhFixes, ShieldBoxOverTheHerosShieldBox) {
  FixesOpts o;
  o.shield_hitbox_symmetry = true;
  const struct {
    uint8_t facing;
    uint8_t screen_x;
    uint8_t left;
  } cases[] = {{1, 0xF9, 0xFF}, {2, 0xF9, 0x05}, {1, 0x20, 0x26}};
  for (const auto& c : cases) {
    auto g = game_with(o);
    g->ram[rm::HERO_FACING] = c.facing;
    g->ram[rm::HERO_SCREEN_X] = c.screen_x;
    call_once(*g, SHIELD_BOX);
    EXPECT_EQ(g->ram[rm::BOX1_X], c.left) << int(c.facing) << " " << int(c.screen_x);
    EXPECT_EQ(g->ram[rm::BOX1_W], 5);
  }
}

TEST(EnhFixes, ExperienceDrainLeftoverCleared) {
  FixesOpts o;
  o.xp_drain_fix = true;
  for (const unsigned banks : {8u, 16u}) {
    auto g = game_with(o, cart(banks));
    const size_t f = fixed_bank_base(g->prg_rom.size());
    EXPECT_EQ(g->prg_rom[f + 0x1446], 0x0B) << banks;
    for (const uint16_t xp : {0, 0, 1, 0x100}) {
      g->ram[rm::EXPERIENCE_HI] = static_cast<uint8_t>(xp >> 8);
      g->ram[rm::EXPERIENCE_LO] = static_cast<uint8_t>(xp);
      g->ram[rm::HIT_EFFECT] = 7;
      g->step(0);
      EXPECT_EQ(g->ram[rm::HIT_EFFECT], xp == 0 ? 0 : 7) << xp;
    }
  }
  // Other bytes there: no patch.
  auto c = cart();
  c.code(0xD446, {0x0C});
  auto g = game_with(o, c);
  EXPECT_EQ(g->prg_rom[0x1D446], 0x0C);
  EXPECT_TRUE(g->hooks->saved_patches.empty());
}

// --- crumbling tiles under either foot ---

constexpr uint16_t HAZARDS = 0xE079;
constexpr uint8_t CRUMBLES = 0x5A;
constexpr uint16_t SEEN_ENTRY = 0x0380;  // $0000-$000F, then A, X, Y, P as the hazard check found them

const char* const HAZARD_CHECK = R"(
        .org $E079      ; the hazard check: notes what it was entered with
        PHP
        STA $0390
        STX $0391
        STY $0392
        PLA
        STA $0393
        LDX #15
copy:   LDA $00,X
        STA $0380,X
        DEX
        BPL copy
        RTS
)";

// The X offsets of the two foot probes and the middle one, the bank's crumbling tile and the
// hero's height; the hero stands at X $0100.
struct Feet {
  uint8_t left, right, middle;
  uint8_t tile = CRUMBLES;
  uint8_t hero_y = 0x50;
};

std::unique_ptr<Game> feet_game(const Feet& f, bool on) {
  auto c = cart();
  qn_testkit::sideview_area::add_tables(c);
  c.code(0xEAA4, {f.left, f.right});
  c.code(0xEABD, {f.middle});
  c.code(0x851F, {f.tile});
  qn_testkit::place_asm(c, HAZARD_CHECK);
  FixesOpts o;
  o.crumble_both_feet = on;
  o.xp_drain_fix = true;
  auto g = game_with(o, c);
  g->ram[rm::HERO_X_PAGE] = 1;
  g->ram[rm::HERO_X] = 0;
  g->ram[rm::HERO_Y] = f.hero_y;
  for (uint8_t i = 0; i < 16; ++i) g->ram[i] = static_cast<uint8_t>(0xA0 + i);
  return g;
}

// The cell a foot probe reads, from the terrain probe itself on a copy of the scene.
uint16_t cell_under(const Feet& f, uint8_t foot) {
  auto g = feet_game(f, false);
  g->cpu.x = 0;
  g->cpu.y = foot;
  routines::sideview::sv_collision_test(*g);
  return static_cast<uint16_t>((g->ram[0x0F] << 8 | g->ram[0x0E]) + g->ram[0x02]);
}

// Both feet stand on the crumbling tile.
std::unique_ptr<Game> on_crumbling_tiles(const Feet& f, bool on) {
  auto g = feet_game(f, on);
  for (const uint8_t foot : {4, 5}) g->prg_ram[cell_under(f, foot) - 0x6000u] = f.tile;
  return g;
}

TEST(EnhFixes, CrumbleUnderEitherFoot) {
  const struct {
    const char* what;
    Feet feet;
    uint8_t lock;        // RAM $0013
    bool busy_slots;     // slots 1-4 in use
    std::vector<unsigned> slots;  // slot of each crumble, left foot first
    std::vector<uint8_t> crumbled;  // the feet whose tiles broke
  } cases[] = {
      {"both feet in the middle column", {8, 12, 10}, 0, false, {}, {}},
      {"both feet on one other column", {0, 4, 16}, 0, false, {4}, {4}},
      {"two columns", {0, 40, 20}, 0, false, {4, 3}, {4, 5}},
      {"right foot only", {24, 40, 20}, 0, false, {4}, {5}},
      {"right foot's row at $D0", {0, 40, 20, 0x40, 0xA8}, 0, false, {4}, {4}},
      {"slots 1-4 busy", {0, 4, 16}, 0, true, {0}, {4}},
      {"crumbling locked", {0, 40, 20}, 1, false, {}, {}},
  };
  for (const auto& c : cases) {
    auto g = on_crumbling_tiles(c.feet, true);
    g->ram[rm::HERO_VSTATE] = c.lock;
    if (c.busy_slots)
      for (unsigned k = 1; k <= 4; ++k) g->ram[rm::BLOCK_STATE + k] = 0x40;
    const auto before = g->ram;
    call_once(*g, HAZARDS);
    std::vector<uint16_t> broken;
    for (const uint8_t foot : c.crumbled) broken.push_back(cell_under(c.feet, foot));
    for (const uint8_t foot : {4, 5}) {
      const bool broke = std::find(broken.begin(), broken.end(), cell_under(c.feet, foot)) != broken.end();
      EXPECT_EQ(g->prg_ram[cell_under(c.feet, foot) - 0x6000u], broke ? 0x8F : c.feet.tile) << c.what << " " << int(foot);
    }
    for (size_t i = 0; i < c.slots.size(); ++i) {
      const unsigned k = c.slots[i];
      const uint8_t foot = c.crumbled[i];
      const uint16_t cell = cell_under(c.feet, foot);
      const auto x = static_cast<uint16_t>(0x0100 + (foot == 4 ? c.feet.left : c.feet.right));
      EXPECT_EQ(g->ram[rm::BLOCK_STATE + k], 0x81) << c.what;
      EXPECT_EQ(g->ram[rm::BLOCK_PAGE + k], x >> 8) << c.what;
      EXPECT_EQ(g->ram[rm::BLOCK_X + k], x & 0xF0) << c.what;
      EXPECT_EQ(g->ram[rm::BLOCK_Y + k], ((c.feet.hero_y & 0xF0) + 0x20) & 0xFF) << c.what;
      EXPECT_EQ(g->ram[rm::BLOCK_ADDR_LO + k] | g->ram[rm::BLOCK_ADDR_HI + k] << 8, cell - g->ram[rm::BLOCK_ROW + k]) << c.what;
    }
    if (c.slots.empty()) {
      EXPECT_EQ(g->ram[rm::SOUND_STRIKE], before[rm::SOUND_STRIKE]) << c.what;
      for (unsigned k = 0; k < 5; ++k) EXPECT_EQ(g->ram[rm::BLOCK_STATE + k], before[rm::BLOCK_STATE + k]) << c.what;
    } else {
      EXPECT_EQ(g->ram[rm::SOUND_STRIKE], 2) << c.what;
    }
    // The hazard check itself still ran, entered as without the fix.
    EXPECT_EQ(g->ram[SEEN_ENTRY], 0xA0) << c.what;
    EXPECT_EQ(g->faults, 0u) << c.what;
  }
}

TEST(EnhFixes, CrumbleFixCostsNothingAndLeavesTheEntryAsItWas) {
  const Feet f{0, 40, 20};
  auto on = on_crumbling_tiles(f, true);
  auto off = on_crumbling_tiles(f, false);
  for (Game* g : {on.get(), off.get()}) call_once(*g, HAZARDS);
  for (uint16_t i = 0; i < 20; ++i) EXPECT_EQ(on->ram[SEEN_ENTRY + i], off->ram[SEEN_ENTRY + i]) << i;
  EXPECT_EQ(on->cpu.cycles, off->cpu.cycles);
  EXPECT_EQ(on->frame, off->frame);
  EXPECT_NE(on->prg_ram, off->prg_ram);  // the fix did crumble

  // The call alone: the JSR and the hazard check's own instructions, nothing more.
  auto again_on = on_crumbling_tiles(f, true);
  auto again_off = on_crumbling_tiles(f, false);
  EXPECT_EQ(qn_testkit::run_call(*again_on, HAZARDS).cycles, qn_testkit::run_call(*again_off, HAZARDS).cycles);
}

}  // namespace
}  // namespace qn_core::enh::fixes
