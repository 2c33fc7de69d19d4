// The enemy and boss group through Game::step on the scripted-call cartridge, with bank-4
// stand-ins for the routines it hooks and bank 4 mapped through the MMC1 registers. Its
// arithmetic is checked against enemies_oracle.py, written on its own from the same rules.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "qn_core/enh/enemies.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/scripted_calls.hpp"
#include "qn_util_testkit/program.hpp"

namespace qn_core::enh::enemies {
namespace {

using game::Game;
namespace rm = routines::ram_map;
namespace scripted = qn_testkit::scripted;

// Each routine address below is an entry in BANK4 that the scripted frame loop can call; IK_TEST
// loads fixed A, X and Y first, so the Ironguard test can check that the hooked attack test hands
// them on unchanged to $9D52 or $9DEE.
constexpr uint16_t IK_TEST = 0x9C00;  // loads A, X, Y and runs the attack test at $9D38
// These are also the addresses whose traps the Registration test expects, and BANK4 places a short
// routine at each one so call_once can run it.
constexpr uint16_t KRAVESK = 0x965A;
constexpr uint16_t WIZARD = 0xAE4F;
constexpr uint16_t WENDREL = 0xAE7B;
constexpr uint16_t OMVEX = 0xB11F;
constexpr uint16_t QUESSEL = 0xB7C5;
constexpr uint16_t CRESTMAW_BRUGGAT = 0xBAC3;
constexpr uint16_t COLTHORN = 0xBB5F;

// Cells the stand-ins read and write.
constexpr uint16_t ATTACKED = 0x0350;     // the attack test went on at $9D52
// Each IK_TEST call increments exactly one of the two counters, by whichever branch the attack
// test takes, so a test reads the outcome from RAM alone.
constexpr uint16_t NOT_ATTACKED = 0x0351; // ... or at $9DEE
constexpr uint16_t SEEN_A = 0x0352;       // A, X, Y when it went on
constexpr uint16_t STEP = 0x0346;         // the Wizard stand-in's count-down step
constexpr uint16_t LAUNCH = 0x0341;       // projectile slot a boss launches into; bit 7: none
constexpr uint16_t ATTACK = 0x0342;       // attack state a boss sets
constexpr uint16_t SWORD_SEEN = 0x0343;   // $0480 as a boss routine read it
// The Omvex routine copies NEW_VX and NEW_VY into the launched slot's two speed cells, which gives
// the hook a known velocity to replace or leave.
constexpr uint16_t NEW_VX = 0x0344;
constexpr uint16_t NEW_VY = 0x0345;


const char* const BANK4 = R"(
ATTACKED     = $0350
NOT_ATTACKED = $0351
STEP         = $0346
LAUNCH       = $0341
ATTACK       = $0342
SWORD_SEEN   = $0343
NEW_VX       = $0344
NEW_VY       = $0345
        .org $9C00
        LDA #$5A
        LDX #$C3
        LDY #$3C
        JMP $9D38
        .org $9D38      ; the Ironguard's attack test, as far as the patch guards it
        .byte $B5, $A1
        .org $9D4F
        .byte $4C, $EE, $9D
        .org $9D52      ; the attack
        INC ATTACKED
        JMP regs
        .org $9DEE      ; no attack
        INC NOT_ATTACKED
        JMP regs
        .org $9E00
regs:   STA $0352
        STX $0353
        STY $0354
        RTS

        .org $965A      ; Kravesk: cancels the sword
        LDA #$F8
        STA $0480
        RTS
        .org $AE4F      ; Wizard: counts its teleport timer down by STEP, not below 0
        LDX $10
        LDA $AF,X
        SEC
        SBC STEP
        BCS wz_store
        LDA #0
wz_store:
        STA $AF,X
        RTS
        .org $AE7B      ; Wendrel
        JMP boss
        .org $B11F      ; Omvex: a fireball into slot LAUNCH
        LDX LAUNCH
        LDA #1
        STA $87,X
        LDA NEW_VX
        STA $77,X
        LDA NEW_VY
        STA $0584,X
        RTS
        .org $B7C5      ; Quessel
        RTS
        .org $BAC3      ; Crestmaw and Bruggat
        JMP boss
        .org $BB5F      ; Colthorn
        JMP boss
        .org $A000      ; a boss: reads the sword, launches a shot, sets its attack state
boss:   LDA $0480
        STA SWORD_SEEN
        LDX LAUNCH
        BMI no_shot
        LDA #1
        STA $87,X
no_shot:
        LDX $10
        LDA ATTACK
        STA $81,X
        LDA #$33
        STA $0504,X
        RTS
)";

// Writes at a PRG file offset, where bank n starts at n * 0x4000, so 0x11D50 is bank 4's $9D50
// once bank 4 sits at $8000.
void put(qn_testkit::SyntheticCart& c, size_t at, std::initializer_list<uint8_t> bytes) {
  c.prg(at, qn_util::ByteView(bytes.begin(), bytes.size()));
}

// Hit points of the two Orbhead entries, and the Quessel and Wendrel guard bytes.
void plant_tables(qn_testkit::SyntheticCart& c, uint8_t orbhead) {
  // Both Orbhead entries get the same value, so OrbheadHitPoints can check that the option changes
  // each one alike.
  put(c, 0x1142B, {orbhead});
  put(c, 0x15437, {orbhead});
  put(c, 0x137ED, {0x7D, 0xBE, 0xB7});
  put(c, 0x137F6, {0x7D, 0xC0, 0xB7});
  // The bytes at 0x137C0 and 0x12EA6 are what the patches check and rewrite. With every option on,
  // Registration sees 0x137C0 and 0x137C2 go from $10 and $30 to 0 while 0x137C1 keeps $20. It
  // also sees 0x12EA7 go from $D0 to $C0 and 0x12EAB from $E0 to $D0.
  put(c, 0x137C0, {0x10, 0x20, 0x30});
  put(c, 0x12EA6, {0xC9, 0xD0, 0xEA, 0xEA, 0xC9, 0xE0});
}

// The stand-ins sit in every even bank, and every odd bank holds the fixed bank's code, so
// that whatever the mapper shows the frame loop runs and the stand-in is there.
qn_testkit::SyntheticCart cart(uint8_t orbhead = 7) {
  // bank0 only serves to assemble BANK4; fixed is a copy of the last 16K of the scripted
  // cartridge's PRG.
  qn_testkit::SyntheticCart bank0;
  qn_testkit::place_asm(bank0, BANK4);
  auto c = scripted::cart();
  const auto& stand_ins = bank0.prg_image();
  const qn_util::Bytes fixed(c.prg_image().end() - 0x4000, c.prg_image().end());
  // The loop writes banks 0 to 6: even b gets the BANK4 routines and odd b the fixed code. A wrong
  // bank mapped in BankFourTest therefore still holds a copy of each routine.
  for (unsigned b = 0; b < 7; ++b)
    c.prg(b * 0x4000u, b % 2 ? qn_util::ByteView(fixed) : qn_util::ByteView(stand_ins.data(), 0x4000));
  // The tables are planted after the bank copies, which would otherwise overwrite them: 0x1142B
  // and the 0x137xx and 0x12EAx bytes all lie in bank 4.
  plant_tables(c, orbhead);
  return c;
}

// Bank 4 is mapped with MMC1 control $0C, the mode that switches 16K at $8000 and fixes the last
// bank at $C000. LAUNCH gets $80 so that the boss routine skips its launch unless a test picks a
// slot.
std::unique_ptr<Game> game_with(const EnemyOpts& o, qn_testkit::SyntheticCart c = cart()) {
  auto g = c.game();
  Enhancements e;
  e.enemies = o;
  g->set_enhancements(e);
  scripted::map_bank(*g, 0x0C, 4);
  scripted::start(*g);
  g->ram[LAUNCH] = 0x80;
  return g;
}

// The call list is cleared after the one frame, so a test that keeps stepping does not run the
// routine again.
void call_once(Game& g, uint16_t routine) {
  scripted::set_calls(g, {routine});
  g.step(0);
  scripted::set_calls(g, {});
}

// --- the oracle ---

struct OracleRow {
  std::string kind;
  std::vector<int64_t> in;
  std::vector<int64_t> out;
};

// Each printed line reads "kind in... = out...": the first word is the kind, numbers before "=" go
// to in and those after it go to out. A nonzero exit fails the test, but whatever was printed is
// still parsed.
std::vector<OracleRow> oracle() {
  std::vector<OracleRow> rows;
  const auto run = qn_util_testkit::run_program({"python3", std::string(QN_TEST_SOURCE_DIR) + "/enh/enemies_oracle.py"});
  EXPECT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    OracleRow row;
    in >> row.kind;
    std::string word;
    bool results = false;
    while (in >> word) {
      if (word == "=") {
        results = true;
        continue;
      }
      (results ? row.out : row.in).push_back(static_cast<int64_t>(std::stoull(word[0] == '-' ? word.substr(1) : word)) *
                                             (word[0] == '-' ? -1 : 1));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool have_python() { return qn_util_testkit::have_program("python3"); }

TEST(EnhEnemies, ArithmeticMatchesTheOracle) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed: the enemy oracle is not run";
  const auto rows = oracle();
  // Requiring more than 40 rows keeps a cut-short or empty oracle run from passing with no checks
  // made.
  ASSERT_GT(rows.size(), 40u);
  EnemyOpts o;
  // Only the two options whose hooks the wizard and quessel rows reach are turned on.
  o.wizard_teleport_wide = o.quessel_balance = true;
  size_t hashes = 0, wizards = 0, quessels = 0, aims = 0;
  for (const OracleRow& r : rows) {
    // where labels each failed check with the row's kind and inputs.
    std::string where = r.kind;
    for (int64_t v : r.in) where += " " + std::to_string(v);
    if (r.kind == "hash") {
      Game g;
      // A hash row holds the chance byte, the frame counter, the slot, the value passed as
      // teleport_hash's last argument and the pass count, with the hash as its one output.
      const auto s = static_cast<unsigned>(r.in[2]);
      g.ram[rm::ENEMY_CHANCE + s] = static_cast<uint8_t>(r.in[0]);
      g.ram[rm::FRAME_COUNTER] = static_cast<uint8_t>(r.in[1]);
      g.enh_state->frame = static_cast<uint64_t>(r.in[4]);
      EXPECT_EQ(teleport_hash(g, s, static_cast<uint32_t>(r.in[3])), static_cast<uint32_t>(r.out[0])) << where;
      ++hashes;
    } else if (r.kind == "wizard") {
      auto g = game_with(o);
      // A wizard row gives the chance byte, counter, slot, pass count and WIZARD_MAX_PAGE, and
      // expects the page and X to come back.
      const auto s = static_cast<uint8_t>(r.in[2]);
      g->ram[rm::WORLD] = 4;
      g->ram[rm::CURRENT_OBJECT] = s;
      g->ram[rm::ENEMY_CHANCE + s] = static_cast<uint8_t>(r.in[0]);
      g->ram[rm::FRAME_COUNTER] = static_cast<uint8_t>(r.in[1]);
      g->enh_state->frame = static_cast<uint64_t>(r.in[3]);
      g->ram[rm::WIZARD_MAX_PAGE] = static_cast<uint8_t>(r.in[4]);
      // A timer of 1 with STEP 1 runs to 0 in this call, which is the case
      // WizardTeleportsOnlyWhenItsTimerRunsOut shows to teleport.
      g->ram[rm::ENEMY_CODE + s] = 1;
      g->ram[STEP] = 1;
      g->ram[rm::ENEMY_Y + s] = 0x77;
      call_once(*g, WIZARD);
      EXPECT_EQ(g->ram[rm::ENEMY_X_PAGE + s], r.out[0]) << where;
      EXPECT_EQ(g->ram[rm::ENEMY_X + s], r.out[1]) << where;
      // A teleport moves only X, so Y must keep its $77.
      EXPECT_EQ(g->ram[rm::ENEMY_Y + s], 0x77) << where;
      ++wizards;
    } else if (r.kind == "quessel") {
      auto g = game_with(o);
      const auto s = static_cast<uint8_t>(r.in[2]);
      g->ram[rm::WORLD] = 3;
      g->ram[rm::CURRENT_OBJECT] = s;
      g->ram[rm::ENEMY_CHANCE + s] = static_cast<uint8_t>(r.in[0]);
      g->ram[rm::FRAME_COUNTER] = static_cast<uint8_t>(r.in[1]);
      g->enh_state->frame = static_cast<uint64_t>(r.in[3]);
      // Camera and hero X arrive as 16-bit values and are split here into page and low byte.
      g->ram[rm::CAMERA_X_PAGE] = static_cast<uint8_t>(r.in[4] >> 8);
      g->ram[rm::CAMERA_X] = static_cast<uint8_t>(r.in[4]);
      g->ram[rm::HERO_X_PAGE] = static_cast<uint8_t>(r.in[5] >> 8);
      g->ram[rm::HERO_X] = static_cast<uint8_t>(r.in[5]);
      // $9F keeps the state below $A0, since QuesselGoesBesideTheHeroWhenAlone shows that $A0
      // blocks the move.
      g->ram[rm::ENEMY_CODE + s] = 0x9F;
      g->ram[rm::ENEMY_Y + s] = 0x55;
      call_once(*g, QUESSEL);
      EXPECT_EQ(g->ram[rm::ENEMY_X_PAGE + s] << 8 | g->ram[rm::ENEMY_X + s], r.out[0]) << where;
      EXPECT_EQ(g->ram[rm::ENEMY_Y + s], 0x55) << where;
      ++quessels;
    } else if (r.kind == "aim") {
      // Aim rows call aim_velocity directly, with no Game, passing the launched speed as two
      // signed bytes and four 16-bit coordinates.
      const auto [vx, vy] =
          aim_velocity(static_cast<int8_t>(r.in[0]), static_cast<int8_t>(r.in[1]), static_cast<uint16_t>(r.in[2]),
                       static_cast<uint16_t>(r.in[3]), static_cast<uint16_t>(r.in[4]), static_cast<uint16_t>(r.in[5]));
      EXPECT_EQ(vx, r.out[0]) << where;
      EXPECT_EQ(vy, r.out[1]) << where;
      ++aims;
    }
  }
  // Each kind must occur at least once, so an oracle that stops printing one kind cannot pass
  // silently.
  EXPECT_GT(hashes, 0u);
  EXPECT_GT(wizards, 0u);
  EXPECT_GT(quessels, 0u);
  EXPECT_GT(aims, 0u);
}

// A fireball Omvex launches flies at the hero; the points passed wrap at 16 bits (the oracle's
// last aim row: the hero at X $FFFC aims at 4).
TEST(EnhEnemies, OmvexAimsOnlyItsNewFireballs) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed: the enemy oracle is not run";
  const auto rows = oracle();
  ASSERT_FALSE(rows.empty());
  const OracleRow& wrap = rows.back();
  ASSERT_EQ(wrap.kind, "aim");
  // In the row the points are (20, 54) and (4, 76), while RAM below puts the fireball at (16, 50)
  // and the hero at ($FFFC, 60). The hook thus passes both points moved, and the hero's X wraps
  // from $FFFC to 4.
  ASSERT_EQ(wrap.in, (std::vector<int64_t>{-3, 1, 20, 54, 4, 76}));

  EnemyOpts o;
  o.omvex_aim = true;
  auto g = game_with(o);
  g->ram[rm::WORLD] = 4;
  g->ram[rm::HERO_X_PAGE] = 0xFF;
  g->ram[rm::HERO_X] = 0xFC;
  g->ram[rm::HERO_Y] = 60;
  // An old fireball in slot 0; the new one in slot 3 at X 16, Y 50.
  g->ram[rm::PROJ_STATE + 0] = 1;
  // Slot 0 is already flying before the call, so its speed and facing must come out as they went
  // in: only the slot the routine launches into is aimed.
  g->ram[rm::PROJ_SPEED + 0] = 0x11;
  g->ram[rm::PROJ_FACING + 0] = 2;
  // LAUNCH 3 makes the Omvex routine set slot 3's state to 1 and its speeds to NEW_VX and NEW_VY,
  // which are the -3 and 1 of the oracle row.
  g->ram[LAUNCH] = 3;
  g->ram[NEW_VX] = static_cast<uint8_t>(-3);
  g->ram[NEW_VY] = 1;
  g->ram[rm::PROJ_X_PAGE + 3] = 0;
  g->ram[rm::PROJ_X + 3] = 16;
  g->ram[rm::PROJ_Y + 3] = 50;
  call_once(*g, OMVEX);
  EXPECT_EQ(static_cast<int8_t>(g->ram[rm::PROJ_SPEED + 3]), wrap.out[0]);
  EXPECT_EQ(static_cast<int8_t>(g->ram[rm::PROJ_Y_SPEED + 3]), wrap.out[1]);
  EXPECT_EQ(g->ram[rm::PROJ_FACING + 3], 2);  // vx' < 0
  EXPECT_EQ(g->ram[rm::PROJ_SPEED + 0], 0x11);
  EXPECT_EQ(g->ram[rm::PROJ_FACING + 0], 2);

  // In world 3 the routine's own velocity stands.
  g->ram[rm::WORLD] = 3;
  // Slot 3 is emptied so the second call launches into it just as the first did, and only the
  // world differs.
  g->ram[rm::PROJ_STATE + 3] = 0;
  call_once(*g, OMVEX);
  EXPECT_EQ(static_cast<int8_t>(g->ram[rm::PROJ_SPEED + 3]), -3);
}

TEST(EnhEnemies, IronguardAttackTest) {
  // CAM is the camera's 16-bit X and M the wide-screen margin in pixels. The enemy sits at an edge
  // of the widened screen, CAM - M or CAM + 255 + M, or one pixel past the left edge.
  constexpr uint16_t CAM = 0x0280;
  constexpr int32_t M = 32;
  // Off leaves wide mode off but still places the enemy at CAM - M.
  enum Wide { Off, AtLeftEdge, PastLeftEdge, AtRightEdge };
  const struct {
    bool on;
    int dy;
    uint8_t type;
    uint8_t random;
    Wide wide;
    bool faces;
    bool attacks;
  } cases[] = {
      // The game's own rule: 0 <= dy < 42, and never a type above $17 with random bits.
      {false, -1, 0x17, 0, Off, true, false},
      {false, 0, 0x17, 0, Off, true, true},
      {false, 41, 0x17, 4, Off, true, true},
      {false, 42, 0x17, 0, Off, true, false},
      {false, 0, 0x18, 4, Off, true, false},
      {false, 0, 0x18, 0, Off, true, true},
      {false, 0, 0x18, 4, AtLeftEdge, true, false},
      {false, 51, 0x17, 0, AtLeftEdge, true, false},
      // The new rule: 0 <= dy <= 51, and a type above $17 with random bits only when it faces
      // the hero inside the widened screen.
      {true, -1, 0x17, 0, Off, true, false},
      {true, 0, 0x17, 4, Off, true, true},
      {true, 51, 0x17, 4, Off, true, true},
      {true, 52, 0x17, 0, Off, true, false},
      {true, 42, 0x18, 0, Off, true, true},
      {true, 42, 0x18, 4, Off, true, false},
      {true, 0, 0x18, 4, AtLeftEdge, true, true},
      {true, 0, 0x18, 4, AtLeftEdge, false, false},
      {true, 0, 0x18, 4, PastLeftEdge, true, false},
      {true, 0, 0x18, 4, AtRightEdge, true, true},
      {true, 51, 0x18, 4, AtRightEdge, false, false},
      {true, 52, 0x18, 4, AtLeftEdge, true, false},
  };
  for (const auto& c : cases) {
    EnemyOpts o;
    o.ironguard_aggro = true;
    auto g = game_with(o);
    // The option is on when the patch installs, so turning it off afterwards tests the switch the
    // hook reads each call.
    if (!c.on) {
      // The patch stays; the switch is off in the game's copy of the options.
      g->enh->enemies.ironguard_aggro = false;
    }
    constexpr uint8_t S = 2;
    // Slot 8 gives index 8 mod 6 = 2 into the enemy arrays, hence S is 2.
    g->ram[rm::CURRENT_OBJECT] = 8;  // slot 8 mod 6
    g->ram[rm::HERO_Y] = 100;
    // A dy of -1 stores 99, one row above the hero, which both rules reject.
    g->ram[rm::ENEMY_Y + S] = static_cast<uint8_t>(100 + c.dy);
    g->ram[rm::ENEMY_TYPE + S] = c.type;
    // $F3 leaves bits 2 and 3 clear, so random 4 sets only bit 2 and random 0 leaves both clear.
    g->ram[rm::DISPLAY_FLAGS] = static_cast<uint8_t>(0xF3 | c.random);
    g->ram[rm::CAMERA_X_PAGE] = CAM >> 8;
    g->ram[rm::CAMERA_X] = CAM & 0xFF;
    g->wide->wide_on = c.wide != Off;
    g->wide->margin_px = M;
    // With CAM $0280 and M 32, AtLeftEdge gives $0260, PastLeftEdge $025F and AtRightEdge $039F.
    // The hero at CAM + 100 = $02E4 is right of the first two and left of the last.
    const int32_t ex = c.wide == PastLeftEdge ? CAM - M - 1 : c.wide == AtRightEdge ? CAM + 255 + M : CAM - M;
    const int32_t hx = CAM + 100;
    g->ram[rm::ENEMY_X_PAGE + S] = static_cast<uint8_t>(ex >> 8);
    g->ram[rm::ENEMY_X + S] = static_cast<uint8_t>(ex);
    g->ram[rm::HERO_X_PAGE] = static_cast<uint8_t>(hx >> 8);
    g->ram[rm::HERO_X] = static_cast<uint8_t>(hx);
    const bool hero_right = hx >= ex;
    // Facing 1 is written when the enemy should look toward a hero on its right or away from one
    // on its left; otherwise the facing is 2.
    g->ram[rm::ENEMY_FACING + S] = (hero_right == c.faces) ? 1 : 2;

    auto before = g->ram;
    call_once(*g, IK_TEST);
    const std::string where = std::string(c.on ? "on" : "off") + " dy " + std::to_string(c.dy) + " type " +
                              std::to_string(c.type) + " random " + std::to_string(c.random) + " wide " +
                              std::to_string(c.wide) + (c.faces ? " facing" : " away");
    EXPECT_EQ(g->ram[ATTACKED], c.attacks ? 1 : 0) << where;
    EXPECT_EQ(g->ram[NOT_ATTACKED], c.attacks ? 0 : 1) << where;
    // A, X and Y must reach either branch holding the values IK_TEST loaded, so the hook hands the
    // registers on unchanged.
    EXPECT_EQ(g->ram[SEEN_A], 0x5A) << where;
    EXPECT_EQ(g->ram[SEEN_A + 1], 0xC3) << where;
    EXPECT_EQ(g->ram[SEEN_A + 2], 0x3C) << where;
    // Nothing else in RAM moved but the frame loop's cells, the stack and the stand-ins' marks.
    for (uint16_t a = 0; a < 0x800; ++a) {
      // The five excluded cells from ATTACKED are the two counters and the three register copies
      // at $0352 to $0354.
      if ((a >= 0x0100 && a < 0x0200) || (a >= 0x06E0 && a < 0x0700) || (a >= ATTACKED && a < ATTACKED + 5)) continue;
      EXPECT_EQ(g->ram[a], before[a]) << where << " at $" << std::hex << a;
    }
    EXPECT_EQ(g->faults, 0u) << where;
  }
}

TEST(EnhEnemies, IronguardGuardSkipsPatchAndHookButNotTheQuessel) {
  EnemyOpts o;
  o.ironguard_aggro = o.quessel_balance = true;
  auto c = cart();
  // 0x11D50 is $9D50 in bank 4, inside the bytes at $9D4F. The Ironguard patch finds bytes other
  // than it expects, so it installs neither its trap at $9D40 nor its change at 0x11D38, while the
  // Quessel hook, checked on its own, still goes in.
  put(c, 0x11D50, {0xEF});
  auto g = c.game();
  // prg is copied before set_enhancements, so the range 0x11D38 to 0x11D51 can be compared with
  // what it was.
  const auto prg = g->prg_rom;
  Enhancements e;
  e.enemies = o;
  g->set_enhancements(e);
  EXPECT_EQ(g->traps.get(0x9D40), nullptr);
  ASSERT_NE(g->traps.get(QUESSEL), nullptr);
  EXPECT_TRUE(std::equal(prg.begin() + 0x11D38, prg.begin() + 0x11D52, g->prg_rom.begin() + 0x11D38));
}

TEST(EnhEnemies, OrbheadHitPoints) {
  const struct {
    uint8_t before, after;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {200, 100}, {254, 127}, {0, 0}, {255, 255}};
  EnemyOpts o;
  o.orbhead_hp_reduced = true;
  for (const auto& c : cases) {
    auto g = game_with(o, cart(c.before));
    EXPECT_EQ(g->prg_rom[0x1142B], c.after) << int(c.before);
    EXPECT_EQ(g->prg_rom[0x15437], c.after) << int(c.before);
  }
}

TEST(EnhEnemies, KraveskNoLongerCancelsTheSword) {
  EnemyOpts o;
  o.kravesk_upthrust_fix = true;
  const struct {
    uint8_t world;
    uint8_t sword_before;
    uint8_t sword_after;
  } cases[] = {{3, 0x40, 0x40}, {4, 0x40, 0x40}, {5, 0x40, 0xF8}, {3, 0xF8, 0xF8}};
  for (const auto& c : cases) {
    auto g = game_with(o);
    g->ram[rm::WORLD] = c.world;
    g->ram[rm::SWORD_Y] = c.sword_before;
    call_once(*g, KRAVESK);
    EXPECT_EQ(g->ram[rm::SWORD_Y], c.sword_after) << int(c.world);
  }
}

TEST(EnhEnemies, WizardTeleportsOnlyWhenItsTimerRunsOut) {
  EnemyOpts o;
  o.wizard_teleport_wide = true;
  const struct {
    uint8_t world;
    uint8_t timer;
    uint8_t step;
    bool moves;
  } cases[] = {{4, 1, 1, true}, {4, 64, 64, true}, {4, 65, 65, false}, {4, 5, 1, false}, {4, 0, 1, false},
               {3, 1, 1, false}};
  for (const auto& c : cases) {
    auto g = game_with(o);
    g->ram[rm::WORLD] = c.world;
    g->ram[rm::CURRENT_OBJECT] = 1;
    g->ram[rm::ENEMY_CODE + 1] = c.timer;
    g->ram[STEP] = c.step;
    g->ram[rm::ENEMY_X_PAGE + 1] = 0x09;  // a page no teleport reaches
    g->ram[rm::ENEMY_X + 1] = 0x05;       // below 16: likewise
    g->ram[rm::WIZARD_MAX_PAGE] = 3;
    call_once(*g, WIZARD);
    const bool moved = g->ram[rm::ENEMY_X_PAGE + 1] != 0x09;
    EXPECT_EQ(moved, c.moves) << int(c.world) << " " << int(c.timer);
    // Page and X must change together, so a teleport writes both.
    EXPECT_EQ(moved, g->ram[rm::ENEMY_X + 1] != 0x05);
  }
}

TEST(EnhEnemies, QuesselGoesBesideTheHeroWhenAlone) {
  EnemyOpts o;
  o.quessel_balance = true;
  // A chance byte and frame counter whose hash gives d = 40 and bit 8 clear: the example of a
  // hero 20 pixels into the screen, whose left spot clamps to 12 pixels away, so the right one
  // is taken.
  constexpr uint64_t PASSES = 3;
  // The search walks all 65536 pairs, with the low byte as chance and the high byte as frame
  // counter, and keeps the first pair whose hash has its low six bits and bit 8 clear.
  uint8_t chance = 0, counter = 0;
  {
    Game probe;
    // frame is set to PASSES here and in each scene, since the hash also takes the pass count.
    probe.enh_state->frame = PASSES;
    bool found = false;
    for (unsigned v = 0; v < 256 * 256 && !found; ++v) {
      probe.ram[rm::ENEMY_CHANCE] = chance = static_cast<uint8_t>(v);
      probe.ram[rm::FRAME_COUNTER] = counter = static_cast<uint8_t>(v >> 8);
      const uint32_t h = teleport_hash(probe, 0, 0x20);
      found = (h & 0x3F) == 0 && (h & 0x100) == 0;
    }
    ASSERT_TRUE(found);
  }
  constexpr int32_t CAM = 0x0150;
  const auto scene = [&] {
    auto g = game_with(o);
    g->ram[rm::CURRENT_OBJECT] = 0;
    g->ram[rm::ENEMY_CHANCE] = chance;
    g->ram[rm::FRAME_COUNTER] = counter;
    g->enh_state->frame = PASSES;
    g->ram[rm::WORLD] = 3;
    g->ram[rm::CAMERA_X_PAGE] = CAM >> 8;
    g->ram[rm::CAMERA_X] = CAM & 0xFF;
    // The hero stands at $0150 + 20 = $0164. With d = 40 the right spot is $0164 + 40 = $018C,
    // which is the CAM + 60 checked below.
    g->ram[rm::HERO_X_PAGE] = (CAM + 20) >> 8;
    g->ram[rm::HERO_X] = (CAM + 20) & 0xFF;
    // State $10 is below $A0 and slot 0 is the current object, so this lone Quessel may move.
    g->ram[rm::ENEMY_CODE] = 0x10;
    // Page 7 is far from any spot near the hero, so the page alone shows whether it moved.
    g->ram[rm::ENEMY_X_PAGE] = 0x07;
    return g;
  };
  auto g = scene();
  call_once(*g, QUESSEL);
  EXPECT_EQ(g->ram[rm::ENEMY_X_PAGE] << 8 | g->ram[rm::ENEMY_X], CAM + 60);

  // With a second Quessel in slot 4, or a state of $A0 and above, nothing moves.
  for (int variant = 0; variant < 2; ++variant) {
    auto h = scene();
    if (variant == 0) {
      h->ram[rm::ENEMY_SLOT_STATE + 4] = 1;
      h->ram[rm::ENEMY_TYPE + 4] = 0x1D;
    } else {
      h->ram[rm::ENEMY_CODE] = 0xA0;
    }
    call_once(*h, QUESSEL);
    EXPECT_EQ(h->ram[rm::ENEMY_X_PAGE], 0x07) << variant;
  }
}

// A boss of world 3 in slot 1, its routine launching into projectile slot 2 every call.
std::unique_ptr<Game> boss_fight(const EnemyOpts& o, uint8_t world, uint8_t type) {
  // LAUNCH 2 makes the boss routine set projectile slot 2 to 1 on every call, so that slot's state
  // after a frame shows whether the delay removed the shot.
  auto g = game_with(o);
  g->ram[rm::WORLD] = world;
  g->ram[rm::CURRENT_OBJECT] = 1;
  g->ram[rm::ENEMY_SLOT_STATE + 1] = 1;
  g->ram[rm::ENEMY_TYPE + 1] = type;
  g->ram[rm::BOSS_PRESENT] = 1;
  g->ram[LAUNCH] = 2;
  return g;
}

TEST(EnhEnemies, BossDelayOverFrames) {
  EnemyOpts o;
  o.boss_first_attack_delay = true;
  auto g = boss_fight(o, 3, 0x20);
  // Unlike call_once, the call list stays set here, so Colthorn runs in every frame below.
  scripted::set_calls(*g, {COLTHORN});
  g->step(0);
  // $8078 at the call, then one end-of-frame pass with the boss on screen.
  EXPECT_EQ(g->enh_state->boss_delay, 0x8077);
  EXPECT_EQ(g->ram[rm::PROJ_STATE + 2], 0);  // launched and removed in the same call
  // $77 is 119, so 119 more frames take $8077 down to $8000 with bit 15 still set, and the shot is
  // removed on each of them.
  for (int i = 0; i < 119; ++i) g->step(0);
  EXPECT_EQ(g->enh_state->boss_delay, 0x8000);
  EXPECT_EQ(g->ram[rm::PROJ_STATE + 2], 0);
  g->step(0);
  EXPECT_EQ(g->ram[rm::PROJ_STATE + 2], 1);  // the delay is over: the shot stays
  // At $8000 the count stops instead of going lower.
  EXPECT_EQ(g->enh_state->boss_delay, 0x8000);

  // The boss leaves: the delay is armed again for the next fight.
  g->ram[rm::ENEMY_SLOT_STATE + 1] = 0;
  g->step(0);
  EXPECT_EQ(g->enh_state->boss_delay, 0);
  g->ram[rm::ENEMY_SLOT_STATE + 1] = 1;
  g->ram[rm::PROJ_STATE + 2] = 0;
  g->step(0);
  // A returning boss rearms the delay just as the first time: $8078 at the call and $8077 after
  // the frame.
  EXPECT_EQ(g->enh_state->boss_delay, 0x8077);
  EXPECT_EQ(g->ram[rm::PROJ_STATE + 2], 0);

  // Outside worlds 3 and 4 the delay is dropped.
  g->ram[rm::WORLD] = 5;
  g->step(0);
  EXPECT_EQ(g->enh_state->boss_delay, 0);
}

TEST(EnhEnemies, BossDelayStartsOnlyWithABossPresentFlag) {
  EnemyOpts o;
  o.boss_first_attack_delay = true;
  auto g = boss_fight(o, 3, 0x21);
  // With BOSS_PRESENT clear nothing arms, so the shot the routine launches stays in slot 2.
  g->ram[rm::BOSS_PRESENT] = 0;
  call_once(*g, COLTHORN);
  EXPECT_EQ(g->enh_state->boss_delay, 0);
  EXPECT_EQ(g->ram[rm::PROJ_STATE + 2], 1);
}

TEST(EnhEnemies, BossDelayUndoesANewAttackStateButForWendrel) {
  EnemyOpts o;
  o.boss_first_attack_delay = true;
  const struct {
    uint16_t routine;
    uint8_t world;
    uint8_t region;
    uint8_t type;
    bool undone;
  } cases[] = {
      {COLTHORN, 3, 0, 0x20, true},
      {CRESTMAW_BRUGGAT, 3, 1, 0x21, true},  // Bruggat
      {CRESTMAW_BRUGGAT, 3, 0, 0x21, false}, // Crestmaw
      {WENDREL, 4, 0, 0x22, false},
  };
  for (const auto& c : cases) {
    auto g = boss_fight(o, c.world, c.type);
    g->ram[rm::REGION] = c.region;
    // From a 0 attack state the routine sets attack state 7 and timer $33. An undone call puts
    // both back, to 0 and to the timer's $11.
    g->ram[ATTACK] = 0x07;
    g->ram[rm::ENEMY_TIMER + 1] = 0x11;
    call_once(*g, c.routine);
    EXPECT_EQ(g->ram[rm::ENEMY_ATTACK + 1], c.undone ? 0 : 7) << std::hex << c.routine << " " << int(c.region);
    EXPECT_EQ(g->ram[rm::ENEMY_TIMER + 1], c.undone ? 0x11 : 0x33) << std::hex << c.routine;
    // In every case the shot is removed and the delay armed. Only the undo differs by boss:
    // Colthorn and Bruggat (region 1) are undone, while Crestmaw (region 0) and Wendrel keep
    // theirs.
    EXPECT_EQ(g->ram[rm::PROJ_STATE + 2], 0) << std::hex << c.routine;
    EXPECT_EQ(g->enh_state->boss_delay, 0x8077) << std::hex << c.routine;
  }
  // An attack state already set before the call stays.
  auto g = boss_fight(o, 3, 0x20);
  g->ram[rm::ENEMY_ATTACK + 1] = 5;
  g->ram[ATTACK] = 0x07;
  call_once(*g, COLTHORN);
  // The undo covers only a state the call raised from 0, so a state of 5 before the call ends as
  // the routine's 7.
  EXPECT_EQ(g->ram[rm::ENEMY_ATTACK + 1], 7);
}

TEST(EnhEnemies, CrestmawFixAlone) {
  EnemyOpts o;
  o.crestmaw_fix = true;
  auto g = boss_fight(o, 3, 0x21);
  // With only this option on, one trap is saved, at the entry Crestmaw and Bruggat share.
  EXPECT_EQ(g->hooks->saved_traps.size(), 1u);
  ASSERT_NE(g->traps.get(CRESTMAW_BRUGGAT), nullptr);
  g->ram[rm::REGION] = 0;
  g->ram[rm::ENEMY_ATTACK + 1] = 1;
  g->ram[ATTACK] = 1;
  g->ram[rm::DEFEAT_COUNTERS] = 1;
  g->ram[rm::SWORD_Y] = 0x60;
  call_once(*g, CRESTMAW_BRUGGAT);
  // With an attack under way the routine reads $F8 at $0480, yet SWORD_Y (the cell the Kravesk
  // routine's store to $0480 is checked through) is back to $60 after the call.
  EXPECT_EQ(g->ram[SWORD_SEEN], 0xF8);
  EXPECT_EQ(g->ram[rm::SWORD_Y], 0x60);
  // No delay: the shot stays.
  EXPECT_EQ(g->enh_state->boss_delay, 0);
  EXPECT_EQ(g->ram[rm::PROJ_STATE + 2], 1);

  // Without an attack under way the routine sees the sword.
  g->ram[rm::ENEMY_ATTACK + 1] = 0;
  g->ram[ATTACK] = 0;
  call_once(*g, CRESTMAW_BRUGGAT);
  EXPECT_EQ(g->ram[SWORD_SEEN], 0x60);
}

TEST(EnhEnemies, Registration) {
  // Only p5_colthorn: the group is active and installs nothing.
  EnemyOpts p5;
  p5.p5_colthorn = true;
  auto g = game_with(p5);
  EXPECT_TRUE(g->enh_active);
  // p5_colthorn alone marks the group active but saves no trap and no patch.
  EXPECT_TRUE(g->hooks->saved_traps.empty());
  EXPECT_TRUE(g->hooks->saved_patches.empty());
  // All off: the group is not registered at all.
  auto off = game_with(EnemyOpts{});
  EXPECT_FALSE(off->enh_active);

  EnemyOpts all;
  all.ironguard_aggro = all.orbhead_hp_reduced = all.kravesk_upthrust_fix = all.wizard_teleport_wide = true;
  all.quessel_balance = all.boss_first_attack_delay = all.crestmaw_fix = all.wendrel_longer_vuln = true;
  all.omvex_aim = all.p5_colthorn = true;
  g = game_with(all);
  std::vector<uint16_t> traps;
  for (const SavedTrap& t : g->hooks->saved_traps) traps.push_back(t.addr);
  // Traps are saved in this order, one per hooked address; $9D40 lies inside the Ironguard attack
  // test that starts at $9D38.
  EXPECT_EQ(traps, (std::vector<uint16_t>{0x9D40, KRAVESK, WIZARD, QUESSEL, COLTHORN, CRESTMAW_BRUGGAT, WENDREL, OMVEX}));
  std::vector<size_t> patches;
  for (const SavedPatch& p : g->hooks->saved_patches) patches.push_back(p.offset);
  // 0x11D38 is $9D38 in bank 4, and after it come the two Orbhead entries and then the table bytes
  // placed by plant_tables.
  EXPECT_EQ(patches, (std::vector<size_t>{0x11D38, 0x1142B, 0x15437, 0x137C0, 0x137C2, 0x12EA7, 0x12EAB}));
  EXPECT_EQ(g->traps.get(0x9D40)->cycles, 40u);
  EXPECT_EQ(g->traps.get(0x9D40)->bank, 4);
  EXPECT_EQ(g->traps.get(OMVEX)->cycles, 0u);
  EXPECT_EQ(g->prg_rom[0x137C0], 0);
  EXPECT_EQ(g->prg_rom[0x137C1], 0x20);
  EXPECT_EQ(g->prg_rom[0x137C2], 0);
  EXPECT_EQ(g->prg_rom[0x12EA7], 0xC0);
  EXPECT_EQ(g->prg_rom[0x12EAB], 0xD0);
}

// The bank test, through Kravesk's hook: only with bank 4 at $8000 is the sword kept.
TEST(EnhEnemies, BankFourTest) {
  EnemyOpts o;
  o.kravesk_upthrust_fix = true;
  const struct {
    uint8_t control;
    uint8_t prg;
    bool bank4;
  } cases[] = {
      {0x0C, 4, true},  {0x0C, 12, true}, {0x0C, 0, false}, {0x0C, 2, false}, {0x0C, 6, false},
      {0x00, 4, true},  {0x04, 5, true},  {0x00, 12, true}, {0x00, 2, false}, {0x04, 6, false},
      {0x08, 5, false}, {0x08, 7, false}, {0x08, 1, false},
  };
  for (const auto& c : cases) {
    auto g = game_with(o);
    scripted::map_bank(*g, c.control, c.prg);
    g->ram[rm::WORLD] = 3;
    g->ram[rm::SWORD_Y] = 0x40;
    call_once(*g, KRAVESK);
    EXPECT_EQ(g->ram[rm::SWORD_Y], c.bank4 ? 0x40 : 0xF8) << int(c.control) << " " << int(c.prg);
    // A wrong bank still holds a copy of each routine, so the call runs with faults at 0 and the
    // sword is cancelled.
    EXPECT_EQ(g->faults, 0u) << int(c.control) << " " << int(c.prg);
  }
}

// Mid-way through a boss delay, the state carried into a second game with the same options:
// both go on alike, Wizard teleports (which follow the pass count) included.
TEST(EnhEnemies, StateRoundTripContinuesIdentically) {
  EnemyOpts o;
  o.boss_first_attack_delay = o.wizard_teleport_wide = true;
  // default_hash is the hash of an untouched EnhState, used to show that the run below has changed
  // it.
  const uint64_t default_hash = EnhState{}.hash();
  for (const bool whole_state : {false, true}) {
    auto a = boss_fight(o, 4, 0x22);
    a->ram[STEP] = 1;
    // Every fourth frame sets the Wizard's timer to 3, and STEP 1 runs it to 0 on the third of
    // those four frames, so it teleports once per cycle. The counter i * 7 varies the hash input
    // from frame to frame.
    const auto frame = [](Game& g, int i) {
      if (i % 4 == 0) g.ram[rm::ENEMY_CODE + 1] = 3;
      g.ram[rm::FRAME_COUNTER] = static_cast<uint8_t>(i * 7);
      g.step(0);
    };
    scripted::set_calls(*a, {WENDREL, WIZARD});
    int i = 0;
    while (a->enh_state->boss_delay != 0x8050) frame(*a, i++);
    EXPECT_NE(a->enh_hash(), default_hash);

    auto b = game_with(o);
    if (whole_state) {
      // whole_state passes the full save image through bytes and back; the other path copies only
      // EnhState and RAM, the two things both games must share.
      b->load_state(state::GameState::from_bytes(a->save_state().to_bytes()).value());
    } else {
      qn_util::Bytes image;
      a->enh_state->write(image);
      *b->enh_state = EnhState::read(image).value();
      b->ram = a->ram;
    }
    std::vector<uint8_t> positions_a, positions_b;
    for (int n = 0; n < 100; ++n, ++i) {
      frame(*a, i);
      frame(*b, i);
      positions_a.push_back(a->ram[rm::ENEMY_X + 1]);
      positions_b.push_back(b->ram[rm::ENEMY_X + 1]);
    }
    EXPECT_EQ(positions_a, positions_b);
    EXPECT_EQ(a->ram, b->ram);
    EXPECT_EQ(a->enh_hash(), b->enh_hash());
    // $50 is 80, so the 100 frames after the copy take the delay down to $8000 in both games.
    EXPECT_EQ(a->enh_state->boss_delay, 0x8000);
  }
}

}  // namespace
}  // namespace qn_core::enh::enemies
