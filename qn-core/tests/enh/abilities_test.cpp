// The abilities group through Game::step on the scripted-call cartridge: its bank-0 hooks over
// 6502 stand-ins with bank 0 mapped through the MMC1 registers, its patches and its per-frame
// work.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "qn_core/enh/abilities.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_core::enh::abilities {
namespace {

using game::Game;
namespace rm = routines::ram_map;
namespace scripted = qn_testkit::scripted;

constexpr uint16_t FLUTE = 0x8558;
constexpr uint16_t RUN = 0x93BC;
constexpr uint16_t JUMP = 0x94C5;
constexpr uint16_t STAB = 0x959C;
constexpr uint16_t REFLECT_CALL = 0xD200;  // calls $E3B9 with X = 2

constexpr uint16_t LAND = 0x0370;         // the jump stand-in lands the hero when non-zero
constexpr uint16_t STABS = 0x0371;        // stabs the stab stand-in made
constexpr uint16_t SEEN_LIMITS = 0x0372;  // the run limits as the run stand-in read them
constexpr uint16_t RUNAWAY = 0x0374;      // the run stand-in never returns when non-zero
constexpr uint16_t FLUTE_RAN = 0x0375;
constexpr uint16_t SEEN_ATTR = 0x0376;    // the attribute byte as the reflect stand-in read it
constexpr uint16_t NEW_ATTR = 0x0377;     // ... which it replaces when non-zero


const char* const BANK0 = R"(
LAND        = $0370
STABS       = $0371
SEEN_LIMITS = $0372
RUNAWAY     = $0374
FLUTE_RAN   = $0375
        .org $8558      ; the flute
        INC FLUTE_RAN
        RTS
        .org $93B3      ; running speed limits, +24 and -24
        .byte $18, $E8
        .org $93BC      ; running: reads the limits, speeds up by 1 below the right one
        LDA RUNAWAY
hang:   BNE hang
        LDA $93B3
        STA SEEN_LIMITS
        LDA $93B4
        STA SEEN_LIMITS+1
        LDA $70
        CMP $93B3
        BCS run_done
        INC $70
run_done:
        RTS
        .org $9470      ; jump speeds and fractions by column
        .byte $F0, $F1, $F2, $F3, $10, $11, $12, $13
        .org $94C5      ; a jump step: lands when told to
        LDA LAND
        BEQ jump_done
        LDA #0
        STA $0479
jump_done:
        RTS
        .org $959C      ; the sword: stabs on a new press of B
        LDA $F5
        AND #$40
        BEQ stab_done
        INC STABS
stab_done:
        RTS
)";

const char* const FIXED = R"(
SEEN_ATTR = $0376
NEW_ATTR  = $0377
        .org $D200
        LDX #2
        JSR $E3B9
        RTS
        .org $E3B9      ; REFLECT: reads the shot's attributes, may change them
        LDY $89
        LDA $6D17,Y
        STA SEEN_ATTR
        LDA NEW_ATTR
        BEQ reflect_done
        STA $6D17,Y
reflect_done:
        RTS
)";

// Bank 0's stand-ins sit in every even bank and the fixed bank's code in every odd one, so the
// frame loop and the stand-ins are there whatever the mapper shows.
qn_testkit::SyntheticCart cart() {
  qn_testkit::SyntheticCart bank0;
  qn_testkit::place_asm(bank0, BANK0);
  auto c = scripted::cart();
  qn_testkit::place_asm(c, FIXED);
  const qn_util::Bytes fixed(c.prg_image().end() - 0x4000, c.prg_image().end());
  for (unsigned b = 0; b < 7; ++b)
    c.prg(b * 0x4000u, b % 2 ? qn_util::ByteView(fixed) : qn_util::ByteView(bank0.prg_image().data(), 0x4000));
  return c;
}

std::unique_ptr<Game> game_with(const AbilityOpts& o, const qn_testkit::SyntheticCart& c = cart()) {
  auto g = c.game();
  Enhancements e;
  e.abilities = o;
  g->set_enhancements(e);
  scripted::map_bank(*g, 0x0C, 0);
  scripted::start(*g);
  return g;
}

void call_once(Game& g, uint16_t routine) {
  scripted::set_calls(g, {routine});
  g.step(0);
  scripted::set_calls(g, {});
}

void airborne_press_a(Game& g) {
  g.ram[rm::AIRBORNE] = 1;
  g.ram[rm::PAD1_PRESSED] = rm::BUTTON_A;
  g.ram[rm::HERO_Y_SPEED] = 0x55;
}

TEST(EnhAbilities, DoubleJumpColumns) {
  AbilityOpts o;
  o.double_jump = true;
  const struct {
    uint8_t speed;
    uint8_t column_byte;
    unsigned k;
  } cases[] = {{18, 1, 0}, {18, 0, 2}, {19, 1, 1}, {19, 0, 3}, {0xEC, 1, 1}, {0xEC, 0, 3}, {0xED, 1, 0}, {0xED, 0, 2}};
  for (const auto& c : cases) {
    auto g = game_with(o);
    airborne_press_a(*g);
    g->ram[rm::HERO_X_SPEED] = c.speed;
    g->ram[rm::JUMP_COLUMN] = c.column_byte;
    g->ram[rm::ACTION_TIMER] = 9;
    call_once(*g, JUMP);
    EXPECT_EQ(g->ram[rm::HERO_Y_SPEED], 0xF0 + c.k) << int(c.speed) << " " << int(c.column_byte);
    EXPECT_EQ(g->ram[rm::OBJ_Y_FRACTION], 0x10 + c.k) << int(c.speed);
    EXPECT_EQ(g->ram[rm::AIRBORNE], 2);
    EXPECT_EQ(g->ram[rm::ACTION_TIMER], 0);
    EXPECT_EQ(g->enh_state->flags & 1, 1u);
  }
}

TEST(EnhAbilities, DoubleJumpOncePerAirborneStretch) {
  AbilityOpts o;
  o.double_jump = true;
  auto g = game_with(o);
  airborne_press_a(*g);
  call_once(*g, JUMP);
  EXPECT_EQ(g->ram[rm::AIRBORNE], 2);
  airborne_press_a(*g);
  call_once(*g, JUMP);
  EXPECT_EQ(g->ram[rm::HERO_Y_SPEED], 0x55);  // used
  g->ram[LAND] = 1;
  call_once(*g, JUMP);
  EXPECT_EQ(g->enh_state->flags & 1, 0u);
  g->ram[LAND] = 0;
  airborne_press_a(*g);
  call_once(*g, JUMP);
  EXPECT_NE(g->ram[rm::HERO_Y_SPEED], 0x55);  // re-armed by the landing

  // Blocked by any of the conditions.
  for (const uint16_t blocker : {uint16_t{rm::HIT_TIMER}, uint16_t{rm::ELEVATOR_RIDE}, uint16_t{rm::HERO_VSTATE}}) {
    auto h = game_with(o);
    airborne_press_a(*h);
    h->ram[blocker] = 1;
    call_once(*h, JUMP);
    EXPECT_EQ(h->ram[rm::HERO_Y_SPEED], 0x55) << std::hex << blocker;
  }
}

TEST(EnhAbilities, StabFrenzyEveryTenFrames) {
  AbilityOpts o;
  o.stab_frenzy = true;
  auto g = game_with(o);
  scripted::set_calls(*g, {STAB});
  g->ram[rm::PAD1_HELD] = rm::BUTTON_B;
  std::vector<int> stab_frames;
  for (int f = 1; f <= 31; ++f) {
    g->ram[rm::PAD1_PRESSED] = f == 1 ? rm::BUTTON_B : 0;
    const uint8_t before = g->ram[STABS];
    g->step(0);
    if (g->ram[STABS] != before) stab_frames.push_back(f);
    EXPECT_EQ(g->ram[rm::PAD1_PRESSED] & rm::BUTTON_B, f == 1 ? rm::BUTTON_B : 0) << f;
  }
  EXPECT_EQ(stab_frames, (std::vector<int>{1, 2, 12, 22}));

  // Never while the action timer is 1 or 2; 3 and above becomes 4.
  for (const uint8_t action : {1, 2, 3, 9}) {
    auto h = game_with(o);
    h->ram[rm::PAD1_HELD] = rm::BUTTON_B;
    h->ram[rm::ACTION_TIMER] = action;
    call_once(*h, STAB);
    EXPECT_EQ(h->ram[STABS], action >= 3 ? 1 : 0) << int(action);
    EXPECT_EQ(h->ram[rm::ACTION_TIMER], action >= 3 ? 4 : action) << int(action);
  }
}

TEST(EnhAbilities, ReachAndDamagePatches) {
  // The sword box bytes and the damage table, at their places from the end of the image.
  auto c = cart();
  c.code(0xE99C, {0xF8, 0x02});
  c.code(0xE9B4, {0xA9, 0x0E});
  c.code(0xE2AE, {0x60, 3, 1, 0, 200, 2});
  c.code(0xE2EF, {0xB4, 0xA1});
  const struct {
    uint8_t reach;
    uint8_t pct;
    std::array<uint8_t, 2> sword;
    std::array<uint8_t, 5> damage;
  } cases[] = {
      {0, 0, {0x02, 0x0E}, {3, 1, 0, 200, 2}},
      {1, 50, {0x01, 0x0F}, {2, 1, 0, 100, 1}},
      {3, 100, {0xFF, 0x11}, {1, 1, 0, 1, 1}},
      {7, 200, {0xFF, 0x11}, {1, 1, 0, 1, 1}},
      {2, 30, {0x00, 0x10}, {2, 1, 0, 140, 1}},
  };
  for (const auto& k : cases) {
    AbilityOpts o;
    o.sword_reach_px = k.reach;
    o.damage_reduction_pct = k.pct;
    o.mp_regen = true;
    auto g = game_with(o, c);
    EXPECT_EQ(g->prg_rom[0x1E99D], k.sword[0]) << int(k.reach);
    EXPECT_EQ(g->prg_rom[0x1E9B5], k.sword[1]) << int(k.reach);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(g->prg_rom[0x1E2AF + i], k.damage[i]) << int(k.pct) << " " << i;
    EXPECT_EQ(g->hooks->saved_patches.size(), (k.reach ? 2u : 0u) + (k.pct ? 1u : 0u));
  }
}

// Every one of the damage table's 56 entries is reduced, and nothing beside it: entry k holds
// 4k + 2, which 50 percent takes to 2k + 1 (2k + 1.5 rounded) and 100 percent to 1; the byte
// before the table and the eight between its end and the hit routine keep theirs.
TEST(EnhAbilities, DamageReductionTakesEveryEntryAndNothingBeside) {
  constexpr size_t TABLE = 0x1E2AF;  // CPU $E2AF in the fixed bank
  constexpr size_t ENTRIES = 56;
  auto c = cart();
  std::array<uint8_t, ENTRIES + 8> bytes{};
  for (size_t k = 0; k < ENTRIES; ++k) bytes[k] = static_cast<uint8_t>(4 * k + 2);
  std::fill(bytes.begin() + ENTRIES, bytes.end(), 0x64);
  c.code(0xE2AE, {0x60});
  c.code(0xE2AF, qn_util::ByteView(bytes.data(), bytes.size()));
  c.code(0xE2EF, {0xB4, 0xA1});
  for (const uint8_t pct : {50, 100}) {
    AbilityOpts o;
    o.damage_reduction_pct = pct;
    auto g = game_with(o, c);
    EXPECT_EQ(g->prg_rom[TABLE - 1], 0x60);
    for (size_t k = 0; k < ENTRIES; ++k) EXPECT_EQ(g->prg_rom[TABLE + k], pct == 100 ? 1 : 2 * k + 1) << int(pct) << "% entry " << k;
    for (size_t k = ENTRIES; k < bytes.size(); ++k) EXPECT_EQ(g->prg_rom[TABLE + k], 0x64) << int(pct) << "% byte " << k;
  }
}

// The offsets count from the end of the image, so a 256 KiB PRG meets the same fixed-bank
// bytes.
TEST(EnhAbilities, PatchesFindTheirBytesInALargerImage) {
  auto c = scripted::cart();
  const qn_util::Bytes fixed(c.prg_image().end() - 0x4000, c.prg_image().end());
  c.prg_banks(16);
  c.prg(15 * size_t{0x4000}, fixed);
  c.code(0xE99C, {0xF8, 0x02});
  c.code(0xE9B4, {0xA9, 0x0E});
  c.code(0xE2AE, {0x60, 3});
  c.code(0xE2EF, {0xB4, 0xA1});
  AbilityOpts o;
  o.sword_reach_px = 3;
  o.damage_reduction_pct = 100;
  auto g = c.game();
  Enhancements e;
  e.abilities = o;
  g->set_enhancements(e);
  EXPECT_EQ(g->prg_rom.size(), 0x40000u);
  EXPECT_EQ(g->prg_rom[0x3E99D], 0xFF);
  EXPECT_EQ(g->prg_rom[0x3E9B5], 0x11);
  EXPECT_EQ(g->prg_rom[0x3E2AF], 1);
}

TEST(EnhAbilities, DashRaisesTheLimitsForOneCallOnly) {
  AbilityOpts o;
  o.dash_speed = true;
  auto g = game_with(o);
  scripted::set_calls(*g, {RUN});
  g->ram[rm::PAD1_HELD] = rm::BUTTON_B;
  for (int f = 0; f < 50; ++f) g->step(0);
  EXPECT_EQ(g->ram[rm::HERO_X_SPEED], 39);
  EXPECT_EQ(g->ram[SEEN_LIMITS], 0x27);
  EXPECT_EQ(g->ram[SEEN_LIMITS + 1], 0xD9);
  EXPECT_EQ(g->prg_rom[0x13B3], 0x18);
  EXPECT_EQ(g->prg_rom[0x13B4], 0xE8);

  // B let go: the speed falls back by 1 a call until it is within 24.
  g->ram[rm::PAD1_HELD] = 0;
  std::vector<int> speeds;
  for (int f = 0; f < 17; ++f) {
    g->step(0);
    speeds.push_back(g->ram[rm::HERO_X_SPEED]);
  }
  EXPECT_EQ(speeds, (std::vector<int>{38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 24, 24}));
  EXPECT_EQ(g->ram[SEEN_LIMITS], 0x18);

  // A call that runs away: the limits are back once the frame is over.
  g->ram[rm::PAD1_HELD] = rm::BUTTON_B;
  g->ram[RUNAWAY] = 1;
  g->step(0);
  EXPECT_EQ(g->faults, 1u);
  EXPECT_EQ(g->prg_rom[0x13B3], 0x18);
  EXPECT_EQ(g->prg_rom[0x13B4], 0xE8);
  EXPECT_TRUE(g->hooks->saved_patches.empty());
}

TEST(EnhAbilities, DashOverLimitsAlreadyChangedOnlyCaps) {
  auto c = cart();
  c.code(0x93B3, {0x20, 0xE0});
  AbilityOpts o;
  o.dash_speed = true;
  auto g = game_with(o, c);
  g->ram[rm::PAD1_HELD] = rm::BUTTON_B;
  g->ram[rm::HERO_X_SPEED] = 40;
  call_once(*g, RUN);
  EXPECT_EQ(g->ram[SEEN_LIMITS], 0x20);
  EXPECT_EQ(g->ram[rm::HERO_X_SPEED], 39);
  EXPECT_EQ(g->prg_rom[0x13B3], 0x20);
}

TEST(EnhAbilities, MagicRegeneration) {
  AbilityOpts o;
  o.mp_regen = true;
  auto g = game_with(o);
  g->ram[rm::GAME_MODE] = rm::MODE_SIDE_VIEW;
  g->ram[rm::MAGIC_CONTAINERS] = 4;
  g->ram[rm::MP] = 100;
  g->enh_state->mp_regen_frames = 0;
  for (int f = 0; f < 127; ++f) g->step(0);
  EXPECT_EQ(g->ram[rm::MP], 100);
  g->step(0);
  EXPECT_EQ(g->ram[rm::MP], 102);
  EXPECT_EQ(g->enh_state->mp_regen_frames, 0);

  const struct {
    uint8_t mode, menu, levelup, containers, mp_before, mp_after;
  } cases[] = {
      {5, 0, 0, 4, 126, 127},  // capped at 4 x 32 - 1
      {5, 0, 0, 4, 127, 127},
      {11, 0, 0, 0, 253, 255},  // 0 containers: the cap wraps to 255
      {11, 1, 0, 4, 50, 50},
      {11, 0, 1, 4, 50, 50},
      {7, 0, 0, 4, 50, 50},
  };
  for (const auto& k : cases) {
    g->ram[rm::GAME_MODE] = k.mode;
    g->ram[rm::FACTS_MENU] = k.menu;
    g->ram[rm::DIALOG_STATE] = k.levelup;
    g->ram[rm::MAGIC_CONTAINERS] = k.containers;
    g->ram[rm::MP] = k.mp_before;
    g->enh_state->mp_regen_frames = 127;
    g->step(0);
    EXPECT_EQ(g->ram[rm::MP], k.mp_after) << int(k.mode) << " " << int(k.mp_before);
  }
}

// Locations 0, 4, 9 and 30 are towns (kinds 1 and 2); 7 is some other kind.
void plant_locations(Game& g) {
  for (const auto& [loc, kind] : {std::pair{0, 1}, {4, 2}, {7, 3}, {9, 1}, {30, 2}}) {
    g.prg_ram[0x0ABD + loc] = static_cast<uint8_t>(kind << 2 | 0x81);
    g.prg_ram[0x0A00 + loc] = static_cast<uint8_t>(0x80 | (loc + 1));
    g.prg_ram[0x0A3F + loc] = static_cast<uint8_t>(0xC0 | (loc + 2));
  }
}

void flute_press(Game& g) {
  g.ram[rm::GAME_MODE] = rm::MODE_OVERWORLD;
  g.ram[rm::PAD1_HELD] = rm::BUTTON_SELECT;
  g.ram[rm::PAD1_PRESSED] = rm::BUTTON_B;
}

TEST(EnhAbilities, FluteWarpBetweenVisitedTowns) {
  AbilityOpts o;
  o.flute_warp = true;
  auto g = game_with(o);
  plant_locations(*g);
  g->enh_state->bytes[8] = 0b1001;  // towns 0 and 3 of region 0
  g->ram[rm::REGION] = 0;
  for (const uint8_t location : {0, 30, 0}) {
    flute_press(*g);
    g->ram[rm::READY_FLAG] = 4;
    call_once(*g, FLUTE);
    EXPECT_EQ(g->ram[FLUTE_RAN], 0);
    EXPECT_EQ(g->ram[rm::LOCATION], location);
    EXPECT_EQ(g->ram[rm::OW_ROW], location + 1);
    EXPECT_EQ(g->ram[rm::OW_COLUMN], location + 2);
    EXPECT_EQ(g->ram[rm::GAME_MODE], 6);
    EXPECT_EQ(g->ram[rm::READY_FLAG], 5);
    EXPECT_EQ(g->ram[rm::WARP_MARK], 6);
  }

  // Region 1 has no towns to warp to: the flute plays.
  g->ram[rm::REGION] = 1;
  flute_press(*g);
  call_once(*g, FLUTE);
  EXPECT_EQ(g->ram[FLUTE_RAN], 1);
  // Without Select, likewise.
  g->ram[rm::REGION] = 0;
  flute_press(*g);
  g->ram[rm::PAD1_HELD] = 0;
  call_once(*g, FLUTE);
  EXPECT_EQ(g->ram[FLUTE_RAN], 2);
}

TEST(EnhAbilities, LeavingTheOverworldIntoATownMarksIt) {
  AbilityOpts o;
  o.flute_warp = true;
  const struct {
    uint8_t region, location;
    uint8_t west, east;
  } cases[] = {{0, 0, 0b1, 0}, {2, 9, 0, 0b100}, {0, 7, 0, 0}, {1, 4, 0, 0}, {0, 62, 0, 0}};
  for (const auto& k : cases) {
    auto g = game_with(o);
    plant_locations(*g);
    g->ram[rm::REGION] = k.region;
    g->ram[rm::LOCATION] = k.location;
    g->ram[rm::GAME_MODE] = rm::MODE_OVERWORLD;
    g->step(0);
    g->ram[rm::GAME_MODE] = rm::MODE_SIDE_VIEW;
    g->step(0);
    EXPECT_EQ(g->enh_state->bytes[8], k.west) << int(k.location);
    EXPECT_EQ(g->enh_state->bytes[9], k.east) << int(k.location);
  }
}

TEST(EnhAbilities, RescueFairyOncePerSideViewStay) {
  AbilityOpts o;
  o.rescue_fairy = true;
  auto g = game_with(o);
  const auto stand = [&](uint8_t x) {
    g->ram[rm::GAME_MODE] = rm::MODE_SIDE_VIEW;
    g->ram[rm::HERO_CONDITION] = 1;
    g->ram[rm::AIRBORNE] = 0;
    g->ram[rm::HERO_FLAGS] = 0x04;
    g->ram[rm::HERO_X] = x;
    g->ram[rm::HERO_X_PAGE] = 2;
    g->ram[rm::HERO_Y] = 0x90;
    g->step(0);
  };
  const auto fall = [&] {
    g->ram[rm::HERO_CONDITION] = 2;
    g->ram[rm::HERO_X] = 0x99;
    g->ram[rm::HERO_Y] = 0xE8;
    g->ram[rm::HERO_X_SPEED] = 5;
    g->step(0);
  };
  stand(0x40);
  fall();
  EXPECT_EQ(g->ram[rm::HERO_CONDITION], 1);
  EXPECT_EQ(g->ram[rm::HERO_X], 0x40);
  EXPECT_EQ(g->ram[rm::HERO_Y], 0x90);
  EXPECT_EQ(g->ram[rm::HERO_X_SPEED], 0);
  stand(0x50);
  fall();
  EXPECT_EQ(g->ram[rm::HERO_CONDITION], 2);  // the second fall costs a life as in the game
  EXPECT_EQ(g->ram[rm::HERO_X], 0x99);

  // Leaving side view arms it again.
  g->ram[rm::GAME_MODE] = rm::MODE_OVERWORLD;
  g->step(0);
  stand(0x60);
  fall();
  EXPECT_EQ(g->ram[rm::HERO_X], 0x60);
}

TEST(EnhAbilities, ReflectWidensTheShotForTheRoutineOnly) {
  AbilityOpts o;
  o.reflect_more = true;
  for (const uint8_t changed : {0x00, 0x05}) {
    auto g = game_with(o);
    g->ram[rm::FRONT_TEST_ALL] = 1;
    g->ram[rm::PROJ_STATE + 2] = 5;
    g->prg_ram[0x0D17 + 5] = 0x12;
    g->ram[0x0377] = changed;
    call_once(*g, REFLECT_CALL);
    EXPECT_EQ(g->ram[0x0376], 0xD2);
    EXPECT_EQ(g->prg_ram[0x0D17 + 5], changed ? changed : 0x12);
  }
  // Without REFLECT in effect the routine sees the byte as it is.
  auto g = game_with(o);
  g->ram[rm::PROJ_STATE + 2] = 5;
  g->prg_ram[0x0D17 + 5] = 0x12;
  call_once(*g, REFLECT_CALL);
  EXPECT_EQ(g->ram[0x0376], 0x12);
}

// The bank-0 test, through the double jump: only with bank 0 at $8000 does it start.
TEST(EnhAbilities, BankZeroTest) {
  AbilityOpts o;
  o.double_jump = true;
  const struct {
    uint8_t control, prg;
    bool bank0;
  } cases[] = {
      {0x0C, 0, true},  {0x0C, 8, true},  {0x0C, 2, false}, {0x0C, 4, false}, {0x00, 0, true},  {0x04, 1, true},
      {0x00, 8, true},  {0x00, 2, false}, {0x04, 5, false}, {0x08, 1, true},  {0x08, 5, true},  {0x08, 7, true},
  };
  for (const auto& c : cases) {
    auto g = game_with(o);
    scripted::map_bank(*g, c.control, c.prg);
    airborne_press_a(*g);
    call_once(*g, JUMP);
    EXPECT_EQ(g->ram[rm::HERO_Y_SPEED] != 0x55, c.bank0) << int(c.control) << " " << int(c.prg);
    EXPECT_EQ(g->faults, 0u);
  }
  // With the option off in the game's copy, likewise only the stand-in runs.
  auto g = game_with(o);
  g->enh->abilities.double_jump = false;
  airborne_press_a(*g);
  call_once(*g, JUMP);
  EXPECT_EQ(g->ram[rm::HERO_Y_SPEED], 0x55);
}

// Mid-air after a double jump, with the stab cooldown and the regeneration count part-way,
// carried into a second game with the same options: both go on alike.
TEST(EnhAbilities, StateRoundTripContinuesIdentically) {
  AbilityOpts o;
  o.double_jump = o.stab_frenzy = o.mp_regen = true;
  for (const bool whole_state : {false, true}) {
    auto a = game_with(o);
    a->ram[rm::GAME_MODE] = rm::MODE_SIDE_VIEW;
    a->ram[rm::MAGIC_CONTAINERS] = 8;
    a->ram[rm::PAD1_HELD] = rm::BUTTON_B;
    airborne_press_a(*a);
    scripted::set_calls(*a, {JUMP, STAB});
    a->step(0);
    a->ram[rm::PAD1_PRESSED] = 0;
    a->enh_state->stab_cooldown = 5;
    a->enh_state->mp_regen_frames = 100;
    EXPECT_EQ(a->enh_state->flags & 1, 1u);

    auto b = game_with(o);
    if (whole_state) {
      b->load_state(state::GameState::from_bytes(a->save_state().to_bytes()).value());
    } else {
      qn_util::Bytes image;
      a->enh_state->write(image);
      *b->enh_state = EnhState::read(image).value();
      b->ram = a->ram;
    }
    for (int f = 0; f < 40; ++f) {
      for (Game* g : {a.get(), b.get()}) {
        if (f == 20) g->ram[LAND] = 1;
        if (f == 25) airborne_press_a(*g);
        g->step(0);
      }
    }
    EXPECT_EQ(a->ram, b->ram);
    EXPECT_EQ(a->enh_hash(), b->enh_hash());
    EXPECT_GT(a->ram[STABS], 1);
  }
}

}  // namespace
}  // namespace qn_core::enh::abilities
