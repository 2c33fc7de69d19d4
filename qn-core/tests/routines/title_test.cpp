// The title, lives, respawn, death and game-over routines: their paths, what they leave in RAM,
// their cycle totals, and how they call and hand over to other routines.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "qn_core/routines/boot.hpp"
#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/kit.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/routines/title.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_core::natives_test {
namespace {

using namespace qn_core::routines::ram_map;

using qn_testkit::Probe;
using qn_testkit::probe_jsr;
namespace rom_routines = qn_testkit::rom_routines;
using qn_testkit::SyntheticCart;

// Builds the cart for the native-only tests. It has the MMC1 routines and two patches: the
// immediate load at $C358 that the lives reset reads, and the two-word dispatch table at $CA1E.
// That table's second word is $C600 (bytes $00 $C6, low byte first).
SyntheticCart title_cart() {
  SyntheticCart cart;
  rom_routines::add_mmc1(cart);
  cart.code(0xC358, {0xA9, 0x03});                    // the lives reset's load: 3 lives
  cart.code(0xCA1E, {0x00, 0xC5, 0x00, 0xC6});        // the death dispatch's table
  return cart;
}

// Registers the fixed-bank, title and boot natives, so a probed routine fires as a native and so
// do the natives it calls. The default argument builds a fresh cart on each call, so no test sees
// another's patches.
std::unique_ptr<game::Game> title_game(const SyntheticCart& cart = title_cart()) {
  auto g = cart.game();
  routines::fixed_bank::register_traps(*g);
  routines::title::register_traps(*g);
  routines::boot::register_traps(*g);
  return g;
}

using Cells = std::map<uint16_t, uint8_t>;

// Writes each address/value pair into RAM before a probe. A std::map applies them in address
// order, and an address listed twice keeps only one value.
void set(game::Game& g, const Cells& cells) {
  for (const auto& [a, v] : cells) g.ram[a] = v;
}
// Checks only the listed cells, so cells a routine should leave alone need no entry. A failure
// names the address in four hex digits.
void expect_cells(const Probe& p, const Cells& cells) {
  for (const auto& [a, v] : cells) EXPECT_EQ(p.ram(a), v) << "RAM $" << qn_util::hex_upper(a, 4);
}

// Runs for 3 and 5 so the result cannot come from a constant. The patch rewrites the byte after
// the $A9 at $C358, and both LIVES and A must follow it.
TEST(Title, LivesResetReadsItsOperandFromTheImage) {
  for (const uint8_t lives : {3, 5}) {
    auto g = title_game();
    g->prg_rom[g->prg_window[1] + 0x0359] = lives;  // a patched image
    set(*g, {{LIVES_SCREEN_SHOWN, 1}, {MODE_STATE, 2}});
    const Probe p = probe_jsr(*g, 0xC358);
    // Six cycles for the JSR into the routine, as in every probe here, plus 24 for the routine
    // itself.
    EXPECT_EQ(p.cycles, 6u + 24);
    expect_cells(p, {{LIVES, lives}, {LIVES_SCREEN_SHOWN, 2}, {MODE_STATE, 3}});
    // The three game cells plus the two stack bytes of the return address, so any other write
    // fails the count.
    EXPECT_EQ(p.ram_changes.size(), 3u + 2);  // and the JSR's return word
    EXPECT_EQ(p.after.cpu.a, lives);
  }
}

// Each case holds the RAM before, the cells expected after, and the routine's cost without the six
// JSR cycles. Most show a counter stepping by one; for example, $C360 takes MODE_STATE from 4 to 5
// in 12 cycles.
TEST(Title, StateSteps) {
  struct Case {
    uint16_t routine;
    Cells before, after;
    uint64_t cost;
  };
  const Case cases[] = {
      {0xC360, {{MODE_STATE, 4}}, {{MODE_STATE, 5}}, 12},
      {0xC3A5, {{LIVES_SCREEN_SHOWN, 9}, {READY_FLAG, 1}, {DIALOG_ROUTINE, 2}}, {{PPU_MACRO, 12}, {LIVES_SCREEN_SHOWN, 0}, {READY_FLAG, 2}, {DIALOG_ROUTINE, 3}}, 33},
      {0xC3E6, {{READY_FLAG, 7}, {DIALOG_ROUTINE, 2}}, {{READY_FLAG, 0}, {DIALOG_ROUTINE, 3}}, 21},
      {0xCA6C, {{MODE_STATE, 1}}, {{MODE_STATE, 6}}, 12},
      {0xCF05, {{GAME_MODE, 4}}, {{GAME_MODE, 5}}, 12},
  };
  for (const Case& c : cases) {
    // Labels a failure with the routine's address, printed as a decimal number.
    SCOPED_TRACE(c.routine);
    auto g = title_game();
    set(*g, c.before);
    const Probe p = probe_jsr(*g, c.routine);
    EXPECT_EQ(p.cycles, 6 + c.cost);
    expect_cells(p, c.after);
  }
}

// chr0 starts at 3, so the expected 0 shows that the routine wrote the CHR bank. The PRG bank must
// end at 5.
TEST(Title, TitleModeSwitchesBanksThroughTheBankRoutines) {
  auto g = title_game();
  g->mmc1.chr0 = 3;
  const Probe p = probe_jsr(*g, 0xC33C);
  EXPECT_EQ(p.cycles, 6u + 8 + 34 + 6 + 34 + 18);
  EXPECT_EQ(p.after.mmc1.prg, 5);
  EXPECT_EQ(p.after.mmc1.chr0, 0);
  // $1FB/$1FA hold $C3 $43, a return word left below the stack pointer by a JSR the routine makes.
  expect_cells(p, {{STACK_PAGE, 0x80}, {MODE_STATE, 0}, {0x1FB, 0xC3}, {0x1FA, 0x43}});
}

// Three lives values, each with the digit byte and the carry and overflow flags the routine must
// leave. The fill patterns let each copied byte be traced to its source.
TEST(Title, LivesScreen) {
  struct Case {
    uint8_t lives;
    uint8_t digit;
    bool c, v;
  };
  const Case cases[] = {{3, 0xD3, false, false}, {0x30, 0x00, true, false}, {0x80, 0x50, true, true}};
  for (const Case& c : cases) {
    auto g = title_game();
    // Source bytes $40..$53 go into PRG RAM from $0958. The checks find them again at PPU_BUFFER +
    // i; for example, +11 holds $4B.
    for (int i = 0; i < 20; ++i) g->prg_ram[0x958 + i] = static_cast<uint8_t>(0x40 + i);
    // Name bytes $60..$67, which must reappear at LIVES_TEXT through LIVES_TEXT + 7.
    for (int i = 0; i < 8; ++i) g->ram[PLAYER_NAME + i] = static_cast<uint8_t>(0x60 + i);
    g->ram[LIVES_SCREEN_CHR] = 2;
    g->ram[LIVES] = c.lives;
    // Filling the nametables with $55 lets the $F4 expected at $2000 show a write by the routine.
    g->ppu_bind.ppu.nametables.fill(0x55);
    const Probe p = probe_jsr(*g, 0xC3B5);
    EXPECT_EQ(p.cycles, 6u + 10 + 34 + 6 + 19336 + 2 + 279 + 2 + 111 + 30);
    // The CHR bank ends at LIVES_SCREEN_CHR's value, 2.
    EXPECT_EQ(p.after.mmc1.chr0, 2);
    EXPECT_EQ(g->ppu_bind.ppu.nametable_byte(0x2000), 0xF4);
    expect_cells(p, {{PPU_BUFFER, 0x40}, {PPU_BUFFER + 2, 0x42}, {LIVES_TEXT, 0x60}, {LIVES_TEXT + 7, 0x67}, {PPU_BUFFER + 11, 0x4B}, {LIVES_DIGIT, c.digit},
                     {PPU_BUFFER + 19, 0x53}, {SCREEN_TIMER, 0x70}});
    EXPECT_EQ(p.flag(cpu::FLAG_C), c.c);
    EXPECT_EQ(p.flag(cpu::FLAG_V), c.v);
  }
}

// The fields named after addresses hold SCREEN_TIMER, WORLD and SCENE_KIND before the call, and
// RESPAWN_KIND after. RESPAWN_KIND starts at 9, so 9 means untouched. A nonzero timer costs 10,
// leaves Y at $33 and keeps the side view. A zero timer costs more, by world, and switches
// GAME_MODE to MODE_RESPAWN.
TEST(Title, RespawnPicksTheStartingPoseAndGoesOn) {
  struct Case {
    uint8_t r0501, r0707, r056b;
    uint64_t cost;
    uint8_t r075f;  // 9: untouched
    uint8_t y;
  };
  const Case cases[] = {
      {1, 0, 0, 10, 9, 0x33}, {0, 0, 0, 17 + 23, 4, 0}, {0, 1, 7, 28 + 23, 4, 7},
      {0, 2, 3, 27 + 23, 2, 3}, {0, 5, 0, 19 + 23, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.r0501) + " " + std::to_string(c.r0707));
    auto g = title_game();
    set(*g, {{SCREEN_TIMER, c.r0501}, {WORLD, c.r0707}, {SCENE_KIND, c.r056b}, {RESPAWN_KIND, 9}, {GAME_MODE, MODE_SIDE_VIEW}, {HERO_VSTATE, 5}});
    // Y starts at $33 so that the timer case can show Y left alone.
    g->cpu.y = 0x33;
    const Probe p = probe_jsr(*g, 0xC41E);
    // Every path ends with the same 37 cycles and goes on at $EC02, not at the caller.
    EXPECT_EQ(p.cycles, 6 + c.cost + 37);
    EXPECT_EQ(p.continue_at, 0xEC02);
    expect_cells(p, {{HERO_Y, 0x50}, {HERO_SCREEN_X, 0x78}, {HERO_STATE, 3}, {HERO_FACING, 1}, {HERO_VSTATE, 0}, {RESPAWN_KIND, c.r075f},
                     {GAME_MODE, c.r0501 ? MODE_SIDE_VIEW : MODE_RESPAWN}});
    EXPECT_EQ(p.after.cpu.y, c.y);
    EXPECT_EQ(p.after.cpu.a, 0);
    // The mask $83 keeps N, Z and C (bits 7, 1 and 0): N must be clear and Z and C set, which fits
    // A ending at 0.
    EXPECT_EQ(p.after.cpu.p & 0x83, cpu::FLAG_Z | cpu::FLAG_C);
  }
  // The ready screen's end at $C3ED. A nonzero timer costs 7 and keeps GAME_MODE at 3; a zero
  // timer costs 12 and steps it to 4. Both go on at $EC02.
  for (const uint8_t r0501 : {0, 5}) {  // the ready screen's end
    auto g = title_game();
    set(*g, {{SCREEN_TIMER, r0501}, {GAME_MODE, 3}});
    const Probe p = probe_jsr(*g, 0xC3ED);
    EXPECT_EQ(p.cycles, 6u + (r0501 ? 7 : 12) + 37);
    EXPECT_EQ(p.ram(GAME_MODE), r0501 ? 3 : 4);
    EXPECT_EQ(p.continue_at, 0xEC02);
  }
}

// A last life (1) and a spare one (3) share the decrement, the MP and HP refill and the cleared
// flags. Only the last life sets up game over: timer $F0, new PPU macro, hurt sound, stepped
// READY_FLAG and ROUTINE_INDEX, cleared experience, and return word $CA5C. With lives left, only
// MODE_STATE changes, to 6, at 52 fewer cycles.
TEST(Title, DieWithOneAndWithMoreLives) {
  for (const uint8_t lives : {1, 3}) {
    SCOPED_TRACE(lives);
    auto g = title_game();
    set(*g, {{LIVES, lives}, {MAGIC_CONTAINERS, 2}, {HEART_CONTAINERS, 3}, {PPU_MACRO, 4}, {READY_FLAG, 1}, {ROUTINE_INDEX, 2}, {EXPERIENCE_HI, 9}, {MODE_STATE, 3},
             {FACTS_MENU, 1}, {ENEMY_TALK, 1}, {ENEMY_TALK + 5, 1}, {CRYSTAL_PLACED, 1}});
    const Probe p = probe_jsr(*g, 0xCA24);
    // MP and HP follow the container counts: 2 gives $3F and 3 gives $5F, the same values the
    // refill at $CB18 produces.
    expect_cells(p, {{LIVES, lives - 1}, {MP, 0x3F}, {HP, 0x5F}, {FACTS_MENU, 0}, {ENEMY_TALK, 0}, {ENEMY_TALK + 5, 0}, {CRYSTAL_PLACED, 0}});
    if (lives == 1) {
      EXPECT_EQ(p.cycles, 6u + 236);
      expect_cells(p, {{SCREEN_TIMER, 0xF0}, {PPU_MACRO, 9}, {SOUND_HERO_HURT, 2}, {READY_FLAG, 2}, {ROUTINE_INDEX, 3}, {EXPERIENCE_HI, 0}, {MODE_STATE, 3},
                       {0x1FB, 0xCA}, {0x1FA, 0x5C}});
      // Only the first 17 characters are compared (A, X, Y and the SP label), so the stack
      // pointer's value is not checked.
      EXPECT_EQ(p.registers().substr(0, 17), "A=00 X=FF Y=FF SP");
    } else {
      EXPECT_EQ(p.cycles, 6u + 184);
      expect_cells(p, {{SCREEN_TIMER, 0}, {PPU_MACRO, 4}, {SOUND_HERO_HURT, 0}, {READY_FLAG, 1}, {ROUTINE_INDEX, 2}, {EXPERIENCE_HI, 9}, {MODE_STATE, 6}});
    }
  }
}

// f7 and r0501 hold PAD1_HELD and SCREEN_TIMER. A held $10 or an expired timer steps GAME_MODE
// from 2 to 3 through the step at $CF05, whose 12 cycles are added. $00 with the timer running
// leaves it at 2. READY_FLAG is cleared in every case.
TEST(Title, GameOverWait) {
  struct Case {
    uint8_t f7, r0501;
    uint64_t cycles;
    uint8_t mode;
  };
  const Case cases[] = {{0x10, 5, 17 + 12, 3}, {0x00, 5, 26, 2}, {0x20, 0, 22 + 12, 3}};
  for (const Case& c : cases) {
    auto g = title_game();
    set(*g, {{PAD1_HELD, c.f7}, {SCREEN_TIMER, c.r0501}, {READY_FLAG, 8}, {GAME_MODE, 2}});
    const Probe p = probe_jsr(*g, 0xCA72);
    EXPECT_EQ(p.cycles, 6 + c.cycles);
    expect_cells(p, {{READY_FLAG, 0}, {GAME_MODE, c.mode}});  // $CF05 is trapped too and fires in turn
  }
}

// Each case starts from a fresh game, sets only its `before` cells, and checks the cost and the
// listed cells of the game-over menu at $CA85.
TEST(Title, GameOverChoice) {
  struct Case {
    const char* name;
    Cells before;
    uint64_t cycles;
    Cells after;
    size_t changes = 0;  // RAM cells changed, the JSR's return word included; 0: not counted
  };
  // The shared start for the confirm cases: a $10 press against an empty compare byte. Cells set
  // to 1, 7 or 9 let a clear, a reset or an untouched value show.
  const Cells start = {{PAD1_HELD, 0x10}, {MENU_BUTTONS, 0x00}, {LIVES, 7}, {CONTINUES, 5}, {SOUND_REQUESTS, 1}, {SOUND_EVENT, 1}, {MENU_CLEAR, 1},
                       {MENU_CLEAR + 63, 1}, {GAME_MODE, 4}, {MODE_STATE, 9}, {RESPAWN_KIND, 9}};
  // Copies the base and then overrides or adds cells, so a case changes only what it names.
  const auto with = [](Cells cells, const Cells& more) {
    for (const auto& [a, v] : more) cells[a] = v;
    return cells;
  };
  // "second item" takes CONTINUES from 5 to 6 and GAME_MODE to 5. "sum 15" resets LIVES to 3 and
  // costs 42 more cycles than "sum 14" or "sum 16", which keep LIVES at 7. With CONTINUES at $FF,
  // the count stays $FF and the path costs 905 instead of 910.
  const Case cases[] = {
      // Nothing but the compare byte is written.
      {"no change", {{PAD1_HELD, 0x10}, {MENU_BUTTONS, 0x10}}, 34, {{MENU_PRESSED, 0x40}}, 1 + 2},
      {"released", {{PAD1_HELD, 0x00}, {MENU_BUTTONS, 0x30}}, 42, {{MENU_PRESSED, 0x00}}},
      {"select", {{PAD1_HELD, 0x20}, {MENU_BUTTONS, 0x00}, {MENU_CURSOR, 0}}, 35 + 7 + 103 + 27,
       {{MENU_PRESSED, 0x80}, {MENU_CURSOR, 1}, {SOUND_EVENT, 0x10}, {PPU_BUFFER, 0x70}, {LIVES_TEXT + 1, 0x74}, {LIVES_TEXT + 2, 0xFA}, {LIVES_TEXT + 3, 0x76}}},
      {"second item", with(start, {{MENU_CURSOR, 1}}), 849 + 12,
       {{MENU_SECOND_ITEM, 0x40}, {GAME_MODE, 5}, {CONTINUES, 6}, {SOUND_REQUESTS, 0}, {SOUND_EVENT, 0}, {MENU_CLEAR, 0}, {MENU_CLEAR + 63, 0}}},
      {"continue, sum 15", with(start, {{MENU_CURSOR, 0}, {REGION, 2}, {WORLD, 5}}), 910 + 24 + 18,
       {{LIVES, 3}, {MODE_STATE, 1}, {RESPAWN_KIND, 2}, {CONTINUES, 6}, {GAME_MODE, 4}}},
      {"continue, sum 14", with(start, {{MENU_CURSOR, 0}, {REGION, 2}, {WORLD, 4}}), 910,
       {{LIVES, 7}, {MODE_STATE, 0}, {RESPAWN_KIND, 1}, {CONTINUES, 6}}},
      {"continue, sum 16", with(start, {{MENU_CURSOR, 0}, {REGION, 3}, {WORLD, 1}, {EXPERIENCE_HI, 0x12}}), 910,
       {{LIVES, 7}, {MODE_STATE, 0}, {RESPAWN_KIND, 1}, {EXPERIENCE_HI, 0}}},
      {"confirm count saturated", with(start, {{MENU_CURSOR, 0}, {CONTINUES, 0xFF}}), 905, {{CONTINUES, 0xFF}, {MODE_STATE, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = title_game();
    // PRG RAM bytes $70..$76 from $0974 feed the "select" case's buffer copy; its PPU_BUFFER $70
    // and LIVES_TEXT + 1 $74 come from them.
    for (int i = 0; i < 7; ++i) g->prg_ram[0x974 + i] = static_cast<uint8_t>(0x70 + i);
    set(*g, c.before);
    const Probe p = probe_jsr(*g, 0xCA85);
    EXPECT_EQ(p.cycles, 6 + c.cycles);
    expect_cells(p, c.after);
    // A count of 0 means the case does not check the number of changed cells.
    if (c.changes) {
      EXPECT_EQ(p.ram_changes.size(), c.changes);
    }
  }
}

// A hook at $D382 for the death dispatch.
void hook_d382(game::Game& g) {
  // Marks CURRENT_OBJECT so the test can see that the hook ran. It then sends the ROM to $C700
  // instead of the table's target.
  g.ram[CURRENT_OBJECT] = 1;
  routines::kit::redirect(g, 0xC700);
}

// Three layers over $D382 during the dispatch at $CA1B: the registered native, a test hook, and no
// trap. With ROUTINE_INDEX 1 the table yields $C600. The hook costs its own 5 cycles, leaves two
// more stack bytes (SP $F9 against $FB) and lands at $C700.
TEST(Title, DeathDispatchHonoursWhatHoldsD382) {
  struct Case {
    const char* name;
    int layer;  // 0 the fixed-bank entry, 1 a hook, 2 untrapped
    uint16_t target;
    uint64_t cycles;
    uint8_t sp;
  };
  const Case cases[] = {{"entry", 0, 0xC600, 6 + 47, 0xFB}, {"hook", 1, 0xC700, 6 + 5, 0xF9}, {"untrapped", 2, 0xC600, 6 + 47, 0xFB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = title_game();
    if (c.layer == 1) g->traps.insert({"hook", hook_d382, 5, 0xD382, 7});
    // With $D382 untrapped, the results must equal the native entry's, cycles and SP included.
    if (c.layer == 2) g->set_untrapped(0xD382, true);
    g->ram[ROUTINE_INDEX] = 1;
    const Probe p = probe_jsr(*g, 0xCA1B);
    EXPECT_EQ(p.continue_at, c.target);
    EXPECT_EQ(p.cycles, 6 + c.cycles);
    EXPECT_EQ(p.after.cpu.sp, c.sp);
    EXPECT_EQ(p.ram(0x10), c.layer == 1 ? 1 : 0);
    // $CA1D is the return address of the dispatch's JSR, one below the table at $CA1E. The target
    // $C600 is the word at index 1.
    if (c.layer != 1) expect_cells(p, {{JUMP_TABLE_LO, 0x1D}, {JUMP_TABLE_HI, 0xCA}, {JUMP_TARGET_LO, 0x00}, {JUMP_TARGET_HI, 0xC6}});
  }
}

// Whether SwapPRG at $FFCC fires as a native or is untrapped, the save routine must map PRG bank
// 5, cost 8 + 34 cycles and go on at $CF26. Only the last trap logged differs.
TEST(Title, SaveOnSaveAlwaysGoesOnAtCF26) {
  for (const bool untrapped : {false, true}) {
    SCOPED_TRACE(untrapped);
    auto g = title_game();
    g->set_untrapped(0xFFCC, untrapped);
    const Probe p = probe_jsr(*g, 0xCF21);
    // $CF26 is one past the return word $CF25, where an RTS would resume.
    EXPECT_EQ(p.continue_at, 0xCF26);
    EXPECT_EQ(p.after.mmc1.prg, 5);
    EXPECT_EQ(p.cycles, 6u + 8 + 34);
    EXPECT_EQ(p.after.cpu.sp, 0xFB);
    expect_cells(p, {{0x1FB, 0xCF}, {0x1FA, 0x25}});  // the inner JSR's return word, below SP
    EXPECT_EQ(g->trap_log.back().name, untrapped ? "LCF21_SaveGameWhenChooseSAVEwhenDead__maybe" : "SwapPRG");
  }
}

// Traced from the cases: 4 containers give $7F, 3 give $5F, 2 give $3F, and 8, whose low three
// bits are 0, gives $FF. X picks the container cell read and the cell written: X=0 reads
// MAGIC_CONTAINERS and writes MP, X=1 reads the next cell and writes HP.
TEST(Title, RefillToFullContainers) {
  struct Case {
    uint8_t x, containers;
    uint16_t cell;
    uint8_t value;
    uint8_t flags;  // N V C
    uint64_t cycles;
  };
  const Case cases[] = {
      {1, 4, HP, 0x7F, cpu::FLAG_V | cpu::FLAG_C, 29},
      {0, 8, MP, 0xFF, cpu::FLAG_N, 29},  // no containers in the low 3 bits
      {0, 3, MP, 0x5F, cpu::FLAG_C, 29},
      {125, 2, 0x7F0, 0x3F, cpu::FLAG_C, 30},  // $0783 + X crosses a page (to the mirror of $0000)
  };
  for (const Case& c : cases) {
    auto g = title_game();
    g->cpu.x = c.x;
    // The mask folds the indexed address into the 2 KiB of RAM, so for X=125 the count lands at
    // $0000, where the CPU's wrapped read finds it.
    g->ram[(MAGIC_CONTAINERS + c.x) & 0x7FF] = c.containers;
    const Probe p = probe_jsr(*g, 0xCB18);
    EXPECT_EQ(p.ram(c.cell), c.value);
    EXPECT_EQ(p.after.cpu.p & (cpu::FLAG_N | cpu::FLAG_V | cpu::FLAG_C | cpu::FLAG_Z), c.flags);
    // The page-crossing case costs 30 instead of 29, the 6502's extra cycle for an indexed read
    // that crosses a page.
    EXPECT_EQ(p.cycles, 6 + c.cycles);
  }
}

// Where a test puts a returning entry, a redirecting one, or none over a routine the title
// routines call.
enum class Layer { none, returning_d382, untrapped_d382, redirecting_d382, chained_ffcc };

// Bumps CURRENT_OBJECT and returns. As the row note says, the ROM then goes on at $CA1E.
void returning_hook(game::Game& g) { g.ram[CURRENT_OBJECT] = static_cast<uint8_t>(g.ram[CURRENT_OBJECT] + 1); }
// Sends the ROM to $C700 instead of returning.
void redirecting_hook(game::Game& g) { routines::kit::redirect(g, 0xC700); }
// SwapPRG's entry replaced by one that goes on at SwapCHR, which fires in turn and returns.
void chained_hook(game::Game& g) { routines::kit::redirect(g, 0xFFB1); }

// Every title routine against its twin, with the fixed-bank routines they call native in both
// runs: memory, registers, flags, cycles, where the ROM goes on, the stack bytes they leave, and
// the cycle at which each PPU and mapper access happens.
TEST(Title, EveryRoutineMatchesItsTwin) {
  // Puts the title routines and the table jump in ROM, so each row runs once as natives and once
  // as ROM code.
  SyntheticCart cart;
  rom_routines::add_title(cart);
  rom_routines::add_table_jump(cart);
  // Three words: indexes 0 and 1 lead to $C600 and index 2 to $C700. The untrapped row checks the
  // latter with ROUTINE_INDEX 2.
  cart.code(0xCA1E, {0x00, 0xC6, 0x00, 0xC6, 0x00, 0xC7});  // the death dispatch's table
  struct Row {
    const char* name;
    uint16_t routine;
    Cells cells;
    // The address where the run goes on, for rows whose routine does not return to its caller.
    std::optional<uint16_t> stop = std::nullopt;
    Layer layer = Layer::none;
    // Loaded into X; the refill rows use it to pick their cells.
    uint8_t x = 0;
  };
  // The base for the menu rows. Its nonzero cells let a clear or a reset show in the comparison.
  const Cells menu = {{PAD1_HELD, 0x10}, {MENU_BUTTONS, 0x00}, {LIVES, 7}, {CONTINUES, 5}, {SOUND_REQUESTS, 1},
                      {MENU_CLEAR, 1}, {MENU_CLEAR + 63, 1}, {MENU_CURSOR, 0}, {EXPERIENCE_HI, 9},
                      {SCENE, 4}, {ENTRY_FLAG, 4}, {ENTRY_PAGE, 4}};
  const auto with = [](Cells cells, const Cells& more) {
    for (const auto& [a, v] : more) cells[a] = v;
    return cells;
  };
  const Row rows[] = {
      {"title", 0xC33C, {{MODE_STATE, 5}}},
      {"title, SwapPRG chained to SwapCHR", 0xC33C, {{MODE_STATE, 5}}, std::nullopt, Layer::chained_ffcc},
      {"lives reset", 0xC358, {{LIVES_SCREEN_SHOWN, 4}, {MODE_STATE, 1}}},
      {"state step", 0xC360, {{MODE_STATE, 0xFF}}},
      {"ready setup", 0xC3A5, {{READY_FLAG, 0x7F}, {DIALOG_ROUTINE, 1}}},
      {"lives screen, 3", 0xC3B5, {{LIVES, 3}, {LIVES_SCREEN_CHR, 2}}},
      {"lives screen, $30", 0xC3B5, {{LIVES, 0x30}, {LIVES_SCREEN_CHR, 1}}},
      {"lives screen, $80", 0xC3B5, {{LIVES, 0x80}}},
      {"ready hold", 0xC3E6, {{READY_FLAG, 3}, {DIALOG_ROUTINE, 0xFF}}},
      {"ready go, timer", 0xC3ED, {{SCREEN_TIMER, 5}}, 0xEC02},
      {"ready go, no timer", 0xC3ED, {{SCREEN_TIMER, 0}, {GAME_MODE, 3}}, 0xEC02},
      {"respawn, timer", 0xC41E, {{SCREEN_TIMER, 1}}, 0xEC02},
      {"respawn, world 0", 0xC41E, {{WORLD, 0}}, 0xEC02},
      {"respawn, world 1 spot 7", 0xC41E, {{WORLD, 1}, {SCENE_KIND, 7}}, 0xEC02},
      {"respawn, world 2 spot 3", 0xC41E, {{WORLD, 2}, {SCENE_KIND, 3}}, 0xEC02},
      {"respawn, world 5", 0xC41E, {{WORLD, 5}}, 0xEC02},
      {"death dispatch", 0xCA1B, {{ROUTINE_INDEX, 1}}, 0xC600},
      {"death dispatch, $D382 untrapped", 0xCA1B, {{ROUTINE_INDEX, 2}}, 0xC700, Layer::untrapped_d382},
      {"death dispatch, redirecting hook", 0xCA1B, {}, 0xC700, Layer::redirecting_d382},
      // A hook that returns pops the dispatch's return word: the ROM goes on at $CA1E.
      {"death dispatch, returning hook", 0xCA1B, {}, 0xCA1E, Layer::returning_d382},
      {"die, last life", 0xCA24, {{LIVES, 1}, {MAGIC_CONTAINERS, 2}, {HEART_CONTAINERS, 3}, {ENEMY_TALK + 5, 1}}},
      {"die", 0xCA24, {{LIVES, 4}, {MAGIC_CONTAINERS, 9}, {HEART_CONTAINERS, 0x84}, {CRYSTAL_PLACED, 1}}},
      {"die, lives left negative", 0xCA24, {{LIVES, 0x81}}},
      {"new life", 0xCA6C, {{MODE_STATE, 1}}},
      {"game-over wait, start", 0xCA72, {{PAD1_HELD, 0x10}, {SCREEN_TIMER, 5}}},
      {"game-over wait, timer", 0xCA72, {{SCREEN_TIMER, 5}}},
      {"game-over wait, done", 0xCA72, {{SCREEN_TIMER, 0}, {GAME_MODE, 4}}},
      {"menu, no change", 0xCA85, {{PAD1_HELD, 0x10}, {MENU_BUTTONS, 0x10}}},
      {"menu, released", 0xCA85, {{PAD1_HELD, 0x00}, {MENU_BUTTONS, 0x30}}},
      {"menu, select", 0xCA85, {{PAD1_HELD, 0x20}, {MENU_CURSOR, 1}}},
      {"menu, second item", 0xCA85, with(menu, {{MENU_CURSOR, 1}})},
      {"menu, second item, count saturated", 0xCA85, with(menu, {{MENU_CURSOR, 1}, {CONTINUES, 0xFF}})},
      {"menu, continue, sum 15", 0xCA85, with(menu, {{REGION, 2}, {WORLD, 5}})},
      {"menu, continue, sum 14", 0xCA85, with(menu, {{REGION, 2}, {WORLD, 4}})},
      // $43 x 4 leaves a carry that the sum needs to reach 15.
      {"menu, continue, sum 15 through the carry", 0xCA85, with(menu, {{REGION, 0x43}, {WORLD, 0xBF}})},
      {"menu, count saturated", 0xCA85, with(menu, {{CONTINUES, 0xFF}})},
      {"refill HP", 0xCB18, {{HEART_CONTAINERS, 4}}, std::nullopt, Layer::none, 1},
      {"refill MP, none", 0xCB18, {{MAGIC_CONTAINERS, 8}}, std::nullopt, Layer::none, 0},
      {"refill at the page's end", 0xCB18, {{0x07FF, 5}}, std::nullopt, Layer::none, 124},
      {"refill across a page", 0xCB18, {{0x0000, 3}}, std::nullopt, Layer::none, 125},
      {"mode step", 0xCF05, {{GAME_MODE, 0x7F}}},
      {"save", 0xCF21, {}, 0xCF26},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Runs for both games, so the traps, layers, fill patterns and registers match. The bool
    // argument is ignored.
    const auto setup = [&](game::Game& g, bool) {
      routines::fixed_bank::register_traps(g);
      routines::title::register_traps(g);
      routines::boot::register_traps(g);
      if (r.layer == Layer::returning_d382) g.traps.insert({"hook", returning_hook, 5, 0xD382, 7});
      if (r.layer == Layer::redirecting_d382) g.traps.insert({"hook", redirecting_hook, 5, 0xD382, 7});
      if (r.layer == Layer::untrapped_d382) g.set_untrapped(0xD382, true);
      // The chained SwapPRG entry costs 3 cycles and goes on at SwapCHR's address, $FFB1.
      if (r.layer == Layer::chained_ffcc) g.traps.insert({"hook", chained_hook, 3, 0xFFCC, 7});
      for (int i = 0; i < 20; ++i) g.prg_ram[0x958 + i] = static_cast<uint8_t>(0x40 + i);
      for (int i = 0; i < 7; ++i) g.prg_ram[0x974 + i] = static_cast<uint8_t>(0x70 + i);
      for (int i = 0; i < 8; ++i) g.ram[PLAYER_NAME + i] = static_cast<uint8_t>(0x60 + i);
      set(g, r.cells);
      // X comes from the row and Y is fixed at $33, so registers a routine leaves alone compare
      // equal.
      g.cpu.x = r.x;
      g.cpu.y = 0x33;
      g.cpu.p = 0xE7;  // N, V, Z and C set: flags a routine leaves alone show
    };
    // Runs r.routine natively and as ROM code from the same setup, stopping at r.stop when given.
    const auto run = qn_testkit::run_native_vs_rom(cart, r.routine, setup, r.stop);
    // An empty diff means memory, registers, flags, cycles, the continue address and the stack
    // bytes agree. access_diff compares when each PPU and mapper access happens.
    EXPECT_EQ(run.diff(), "");
    EXPECT_EQ(run.access_diff(), "");
  }
}

}  // namespace
}  // namespace qn_core::natives_test
