/*
 * Builds and starts a side-view scene for co-op tests. A 6502 main loop waits for each NMI, runs
 * the hero routine, runs a touch test and the contact gate for two enemies, and then draws the
 * hero's sprites. This loop is composed with the real input and MMC1 routines. game() registers
 * the native trap families, runs the cart through reset and two frames, writes the scene's RAM and
 * can switch co-op on.
 */
#include "qn_testkit/coop_scene.hpp"

#include "qn_core/routines/boot.hpp"
#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/player.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/routines/title.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/cart_composer.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_testkit::coop_scene {

using namespace qn_core::routines::ram_map;
using qn_core::game::Game;

// Each frame waits for the NMI to set NMI_SEEN, then calls $D346, the RTS stub at $D5A7, $FFC5,
// the hero at $903A and $FFC9. It then runs the touch test and the gate for X = 1 and X = 0, and
// draws the sprites last. The touch test sets bit 4 when HERO_X - ENEMY_X + 16 is below 32
// unsigned, that is a difference of -16 to 15, and it compares low bytes only.
const char* const SIDE_VIEW = R"(
NMI_SEEN = $06F0
        .org $C000
reset:  SEI
        CLD
        LDX #$FF
        TXS
        LDA #$80
        STA $2000
main:   LDA #0
        STA NMI_SEEN
spin:   LDA NMI_SEEN
        BEQ spin
        JSR $D346
hook:   JSR $D5A7
        JSR $FFC5
        JSR $903A
        JSR $FFC9
        LDX #1
enemy:  JSR $E4D9
        JSR $D6C1
        DEX
        BPL enemy
        JSR $EBF0
        JMP main

nmi:    PHA
        INC NMI_SEEN
        INC FRAME_COUNTER
        PLA
        RTI

        .org $D5A7
        RTS

; The gate: to the hero-hit routine when enemy X's touch bit is set (11 cycles), else back (15).
        .org $D6C1
        LDA ENEMY_FLAGS,X
        AND #$10
        BEQ gate_back
        JMP $E2EF
gate_back:
        RTS

; Touch: bit 4 of enemy X's flags, set when the hero is within 16 pixels of it.
        .org $E4D9
        LDA ENEMY_FLAGS,X
        AND #$EF
        STA ENEMY_FLAGS,X
        LDA HERO_X
        SEC
        SBC ENEMY_X,X
        CLC
        ADC #16
        CMP #32
        BCS apart
        LDA ENEMY_FLAGS,X
        ORA #$10
        STA ENEMY_FLAGS,X
apart:  RTS

; The hero's 8 sprites at slots 2-9: Y from the hero's Y, tiles 0-7, attribute 2, X on screen.
        .org $EBF0
        LDX #0
        LDY #0
sprite: LDA HERO_Y
        STA $0208,X
        TYA
        STA $0209,X
        LDA #$02
        STA $020A,X
        LDA HERO_SCREEN_X
        STA $020B,X
        INX
        INX
        INX
        INX
        INY
        CPY #8
        BNE sprite
        RTS
)";

// Bits 0-3 of PAD1_HELD move the hero one pixel right, left, down or up, carrying into or
// borrowing from HERO_X_PAGE. The screen X is HERO_X - CAMERA_X, taken from the low bytes only.
const char* const MOVING_HERO = R"(
        .org $903A
        LDA PAD1_HELD
        LSR A
        BCC no_right
        INC HERO_X
        BNE no_right
        INC HERO_X_PAGE
no_right:
        LSR A
        BCC no_left
        LDY HERO_X
        BNE left
        DEC HERO_X_PAGE
left:   DEC HERO_X
no_left:
        LSR A
        BCC no_down
        INC HERO_Y
no_down:
        LSR A
        BCC no_up
        DEC HERO_Y
no_up:  LDA HERO_X
        SEC
        SBC CAMERA_X
        STA HERO_SCREEN_X
        RTS
)";

// The hero source is a parameter, so a test can replace MOVING_HERO. The composer's cart() stops
// the run if one part writes over another's bytes.
SyntheticCart cart(const char* hero) {
  return CartComposer()
      .add("side view", [](SyntheticCart& c) { place_asm(c, SIDE_VIEW); })
      .add("hero", [hero](SyntheticCart& c) { place_asm(c, hero); })
      .add("input", rom_routines::add_input)
      .add("mmc1", rom_routines::add_mmc1)
      .add("nmi vector", [](SyntheticCart& c) { c.nmi_vector(asm_label(SIDE_VIEW, "nmi")); })
      // The hit routine's damage by life level, for the second hero's hits.
      .add("damage", [](SyntheticCart& c) {
        c.code(0xE2AE, {0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40, 0x05, 0x07, 0x09, 0x0B, 0x0D, 0x0F, 0x11, 0x13});
      })
      .cart();
}

void register_families(Game& g) {
  qn_core::routines::fixed_bank::register_traps(g);
  qn_core::routines::player::register_traps(g);
  qn_core::routines::title::register_traps(g);
  qn_core::routines::boot::register_traps(g);
  // The trap is inserted only when no registered family already traps $D6C1.
  if (!g.traps.get(0xD6C1)) g.traps.insert({"bank7_Tovan_Collision_Detection", nullptr, 0, 0xD6C1, 7});
}

// Both enemies start apart from the hero at X $40: $40 - $D0 + 16 is $80, and $40 - $E0 + 16 is
// $70, both 32 or more. Neither touches until the hero moves.
const Cells SIDE_VIEW_RAM = {
    {GAME_MODE, MODE_SIDE_VIEW}, {HERO_X_PAGE, 1}, {HERO_X, 0x40}, {HERO_Y, 0x80}, {CAMERA_X_PAGE, 1}, {CAMERA_X, 0},
    {HERO_CONDITION, 1}, {PLACE_TIMER, 0}, {HEART_CONTAINERS, 4}, {HP, 0x50}, {ENEMY_SLOT_STATE, 1}, {ENEMY_SLOT_STATE + 1, 1},
    {ENEMY_X, 0xD0}, {ENEMY_X + 1, 0xE0},
};

void set(Game& g, const Cells& cells) {
  for (const auto& [a, v] : cells) g.ram[a] = v;
}

std::unique_ptr<Game> game(const SyntheticCart& cart, bool coop, const Cells& more) {
  auto g = cart.game();
  register_families(*g);
  // Two frames with no input run before any scene cell is written. more is applied after
  // SIDE_VIEW_RAM so it can override any of its cells, and co-op is switched on last.
  g->reset();
  g->step(0);
  g->step(0);
  set(*g, SIDE_VIEW_RAM);
  set(*g, more);
  if (coop) g->set_coop(true);
  return g;
}

}  // namespace qn_testkit::coop_scene
