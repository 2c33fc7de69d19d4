// A game-shaped synthetic program that drives the fixed-bank utilities and the boot, title,
// lives and game-over routines through 300 frames of the frame step, with a scripted pad.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qn_core/routines/boot.hpp"
#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/title.hpp"
#include "qn_testkit/demo_program.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/rom_routines.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::natives_test {
namespace {

namespace rom_routines = qn_testkit::rom_routines;
using qn_testkit::SyntheticCart;

// Reset sets up the machine and spins; the NMI handler drains the update queue, reads the pads
// and dispatches on the game mode ($0736) through the boot routine at $C2E6. The modes: 0 title,
// 1 new game (lives screen), 2 play (A dies), 3 game-over wait, 4 game-over menu, 5 respawn.
SyntheticCart program() {
  SyntheticCart cart;
  cart.code(0xC000, {0x78, 0xD8, 0xA2, 0xFF, 0x9A,  // SEI; CLD; LDX #$FF; TXS
                     0xA9, 0x0F, 0x20, 0x9D, 0xFF,  // LDA #$0F; JSR $FF9D
                     0x20, 0x81, 0xD2,              // JSR $D281
                     0xA9, 0xFF, 0x8D, 0x80, 0x05,  // LDA #$FF; STA $0580 (empty queue)
                     0xA9, 0x1E, 0x8D, 0x01, 0x20,  // LDA #$1E; STA $2001
                     0xA9, 0x88, 0x85, 0xFF,        // LDA #$88; STA $FF
                     0x8D, 0x00, 0x20,              // STA $2000
                     0x4C, 0x1E, 0xC0});            // $C01E: JMP $C01E
  cart.nmi_vector(0xC100);
  cart.code(0xC100, {0x48, 0x8A, 0x48, 0x98, 0x48,  // save A, X, Y
                     0xA9, 0x02, 0x8D, 0x14, 0x40,  // OAM DMA of page 2
                     0xA9, 0x80, 0x85, 0x00,        // queue pointer $0580
                     0xA9, 0x05, 0x85, 0x01,        //
                     0x20, 0xEC, 0xD2,              // JSR $D2EC
                     0x20, 0x46, 0xD3,              // JSR $D346
                     0xE6, 0x12,                    // INC $12
                     0x20, 0xE6, 0xC2,              // JSR $C2E6
                     0xA5, 0xFF, 0x8D, 0x00, 0x20,  // PPUCTRL from its RAM copy (the fills turn NMI off)
                     0x68, 0xA8, 0x68, 0xAA, 0x68,  // restore
                     0x40});                        // RTI
  const auto words = [&](uint16_t at, std::initializer_list<uint16_t> targets) {
    for (const uint16_t t : targets) {
      cart.code(at, {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8)});
      at = static_cast<uint16_t>(at + 2);
    }
  };
  words(0xC2EC, {0xC800, 0xC810, 0xC830, 0xC8F0, 0xC870, 0xC890, 0xC8E4, 0xC8E4});  // by mode
  words(0xC2D8, {0xC8C0, 0xC8C4, 0xC8C8, 0xC8CC});                                  // by stage
  words(0xC324, {0xC8D0, 0xC8D0, 0xC8D0, 0xC8D0, 0xC8D0, 0xC8D0, 0xC8D0, 0xC8D0});  // second mode table
  words(0xCA1E, {0xC8D0, 0xC8D4});                                                  // death dispatch
  // Mode 0: the title; Start begins.
  cart.code(0xC800, {0x20, 0x3C, 0xC3, 0xA5, 0xF5, 0x29, 0x10, 0xF0, 0x03, 0x20, 0x05, 0xCF, 0x60});
  // Mode 1: lives, ready setup, lives screen, ready hold, macro selector, next mode.
  cart.code(0xC810, {0x20, 0x58, 0xC3, 0x20, 0xA5, 0xC3, 0x20, 0xB5, 0xC3, 0x20, 0xE6, 0xC3,  //
                     0xA9, 0x0C, 0x20, 0x58, 0xD1, 0x4C, 0x05, 0xCF});
  // Mode 2: one queue entry, dialog detector, attribute column; A dies (mode 5, or 3 at the end).
  cart.code(0xC830, {0xA9, 0x20, 0x8D, 0x80, 0x05, 0xA9, 0x40, 0x8D, 0x81, 0x05,  //
                     0xA9, 0x01, 0x8D, 0x82, 0x05, 0xA5, 0x12, 0x8D, 0x83, 0x05,  //
                     0xA9, 0xFF, 0x8D, 0x84, 0x05,                                //
                     0x20, 0x5C, 0xD1, 0x20, 0x82, 0xFD,                          // JSR $D15C; JSR $FD82
                     0xA5, 0xF5, 0x10, 0x0F,                                      // LDA $F5; BPL rts
                     0x20, 0x24, 0xCA,                                            // JSR $CA24
                     0xA2, 0x05, 0xAD, 0x00, 0x07, 0xD0, 0x02, 0xA2, 0x03,        // X = lives ? 5 : 3
                     0x8E, 0x36, 0x07, 0x60});                                    // STX $0736; RTS
  // Mode 3: the game-over wait counts $0501 down.
  cart.code(0xC8F0, {0xCE, 0x01, 0x05, 0x20, 0x72, 0xCA, 0x60});
  // Mode 4: the menu; the buttons become the previous ones; Start on the first item continues.
  cart.code(0xC870, {0x20, 0x85, 0xCA, 0xA5, 0xF7, 0x8D, 0x44, 0x07, 0xAD, 0x36, 0x07, 0xC9, 0x04,  //
                     0xD0, 0x0C, 0xA5, 0xF5, 0x29, 0x10, 0xF0, 0x06, 0xA9, 0x01, 0x8D, 0x36, 0x07, 0xEA, 0x60});
  // Mode 5: respawn, stage and mode dispatch, death dispatch, back to play.
  cart.code(0xC890, {0x20, 0x1E, 0xC4,                          // JSR $C41E
                     0xA5, 0x12, 0xEA, 0x29, 0x03, 0x8D, 0x6C, 0x07,  // $076C = frame & 3
                     0x20, 0xCA, 0xC2, 0x20, 0x1E, 0xC3,        // JSR $C2CA; JSR $C31E
                     0xA5, 0x12, 0xEA, 0x29, 0x01, 0x8D, 0x3D, 0x07,  // $073D = frame & 1
                     0x20, 0x1B, 0xCA,                          // JSR $CA1B
                     0xA9, 0x02, 0x8D, 0x36, 0x07, 0x60});      // mode 2
  cart.code(0xC8C0, {0x20, 0x60, 0xC3, 0x60, 0x20, 0x6C, 0xCA, 0x60, 0x20, 0xED, 0xC3, 0x60,  //
                     0x20, 0x21, 0xCF, 0x60, 0x60, 0xEA, 0xEA, 0xEA,                          //
                     0x20, 0x4C, 0xD2, 0x20, 0x50, 0xD2, 0x20, 0xC5, 0xFF, 0x20, 0xC9, 0xFF, 0x60,  // $C8D4
                     0xEA, 0xEA, 0xEA,                                                          //
                     0xA9, 0x00, 0x8D, 0x36, 0x07, 0x60});                                      // $C8E4
  cart.code(0xEC02, {0x60});  // where the respawn pose goes on
  cart.code(0xCF26, {0x60});  // the rest of the save routine

  // When a routine's cost would carry a call across a budget, the frame runner leaves that call
  // to the ROM code. The program holds 6502 versions of the routines the tests have them for,
  // and an RTS at every other trapped address (the call then does nothing that frame).
  rom_routines::add_mmc1(cart);
  rom_routines::add_input(cart);
  rom_routines::add_sprite_hide(cart);
  rom_routines::add_detectors(cart);
  rom_routines::add_table_jump(cart);
  cart.code(0xD158, {0x8D, 0x25, 0x07, 0x60});                                            // STA $0725
  cart.code(0xCF05, {0xEE, 0x36, 0x07, 0x60});                                            // INC $0736
  cart.code(0xC358, {0xA9, 0x03, 0x8D, 0x00, 0x07, 0xEE, 0x60, 0x07, 0xEE, 0x6C, 0x07, 0x60});  // 3 lives
  cart.code(0xC360, {0xEE, 0x6C, 0x07, 0x60});                                            // INC $076C
  cart.code(0xCA6C, {0xA9, 0x06, 0x8D, 0x6C, 0x07, 0x60});                                // $076C = 6
  cart.code(0xCB18, {0xBD, 0x83, 0x07, 0x29, 0x07, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,          // refill
                     0xE9, 0x00, 0x9D, 0x73, 0x07, 0x60});
  for (const auto family : {routines::fixed_bank::entries(), routines::title::entries(), routines::boot::entries()})
    for (const traps::TrapInfo& e : family)
      if (cart.prg_image()[cart.prg_offset(7, e.addr)] == 0xFF) cart.code(e.addr, {0x60});
  return cart;
}

struct ScriptedRun {
  std::unique_ptr<game::Game> game;
  std::set<std::string> fired;
};

ScriptedRun run_frames(int frames) {
  ScriptedRun run{program().game(), {}};
  game::Game& g = *run.game;
  routines::fixed_bank::register_traps(g);
  routines::title::register_traps(g);
  routines::boot::register_traps(g);
  g.reset();
  for (int f = 0; f < frames; ++f) {
    g.step(qn_testkit::demo::pad_for_frame(static_cast<uint64_t>(f)));
    for (size_t i = 0; i < g.trap_log.size(); ++i) run.fired.insert(std::string(g.trap_log[i].name));
    g.trap_log.clear();
  }
  return run;
}

TEST(FamiliesNativesRun, ThreeHundredFramesAreDeterministicAndFaultFree) {
  const ScriptedRun a = run_frames(300);
  const ScriptedRun b = run_frames(300);
  EXPECT_EQ(a.game->faults, 0u) << (a.game->last_fault ? a.game->last_fault->message() : "");
  EXPECT_EQ(a.game->frame, 300u);
  EXPECT_EQ(qn_testkit::diff_state(*a.game, *b.game), "");
  EXPECT_EQ(a.game->cpu, b.game->cpu);
  EXPECT_EQ(a.game->ram, b.game->ram);
  EXPECT_EQ(a.game->prg_ram, b.game->prg_ram);
  EXPECT_EQ(a.game->mmc1, b.game->mmc1);
  EXPECT_EQ(a.game->frame_buffer, b.game->frame_buffer);
  EXPECT_EQ(a.game->ppu_bind.ppu.nametables, b.game->ppu_bind.ppu.nametables);
  EXPECT_EQ(a.fired, b.fired);
  // The script reaches every screen: each of these fired at least once.
  for (const char* name : {"ConfigureMMC1", "Reset_Memory_Ranges", "LD2EC_PPU_Queue_Drain", "Controllers_Input",
                           "bank7_code5", "bank7_code6", "LC2CA", "bank7_code7", "bank7_Reset_Number_of_Lives__to_3_",
                           "bank7_code10", "bank7_Load_Lives_Remaining_Screen", "LC3E6", "bank7_code11", "LCA1B",
                           "bank7_code16", "LCA72", "LCA85", "LCB18_fill_hp_or_mp_to_full__provide_x_register__maybe",
                           "LCF05", "code52_Sideview_Palette", "LD15C_Dialog_Change", "SwapPRG", "SwapCHR",
                           "JmpToRoutine_073D", "LC360", "LCA6C", "LC3ED", "LCF21_SaveGameWhenChooseSAVEwhenDead__maybe",
                           "LD158_Macro_Select", "Erase_Name_Tables_0and1", "Remove_All_Sprites",
                           "Remove_All_Sprites_except_Sprite0", "SwapToPRG0", "SwapToSavedPRG"})
    EXPECT_TRUE(a.fired.count(name)) << name;
}

}  // namespace
}  // namespace qn_core::natives_test
