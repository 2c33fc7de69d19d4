/*
 * Builds a synthetic cartridge whose 6502 main loop calls a list of routine addresses held in RAM
 * on every frame and then waits for the NMI, along with the C++ helpers that drive it. cart()
 * places the loop and points the NMI vector at its handler. start() resets the game and steps it
 * past power-up. set_calls() writes the pass count, the call count and the address list into the
 * RAM cells the loop reads.
 */
#include "qn_testkit/scripted_calls.hpp"

#include <string>

#include "qn_testkit/asm_source.hpp"
#include "qn_util/result.hpp"

namespace qn_testkit::scripted {

using qn_core::game::Game;

namespace {

// Each frame runs PASSES passes over the CALL_COUNT addresses at CALL_LIST, then bumps FRAMES_DONE
// and spins until the NMI handler sets NMI_SEEN; a PASSES of 0 goes straight to done. Entry i is
// read at CALL_LIST+2i, so entry 3 sits at $06EE. JSR trampoline enters the routine through JMP
// (VECTOR), so the routine's RTS returns into the loop, and X is reloaded from INDEX after the
// call.
const char* const MAIN_LOOP = R"(
PASSES      = $06E0
CALL_COUNT  = $06E1
VECTOR      = $06E2
INDEX       = $06E4
PASSES_LEFT = $06E5
NMI_SEEN    = $06E6
FRAMES_DONE = $06E7
CALL_LIST   = $06E8

        .org $C000
reset:  SEI
        CLD
        LDX #$FF
        TXS
        LDA #$80        ; NMI at every vertical blank, rendering off
        STA $2000
frame:  LDA PASSES
        STA PASSES_LEFT
pass:   LDA PASSES_LEFT
        BEQ done
        LDX #0
next:   CPX CALL_COUNT
        BCS passed
        STX INDEX
        TXA
        ASL A
        TAY
        LDA CALL_LIST,Y
        STA VECTOR
        LDA CALL_LIST+1,Y
        STA VECTOR+1
        JSR trampoline
        LDX INDEX
        INX
        JMP next
passed: DEC PASSES_LEFT
        JMP pass
done:   INC FRAMES_DONE
wait:   LDA #0
        STA NMI_SEEN
spin:   LDA NMI_SEEN
        BEQ spin
        JMP frame

        .org $C080
trampoline:
        JMP (VECTOR)
recover:                ; a call that ran out of instructions comes back here
        LDX #$FF
        TXS
        JMP wait

        .org $C0C0
nmi:    INC NMI_SEEN
        RTI
)";

}  // namespace

SyntheticCart cart() {
  SyntheticCart c;
  place_asm(c, MAIN_LOOP);
  // The handler at $C0C0 increments NMI_SEEN, which is the only thing that releases the spin at
  // the end of a frame.
  c.nmi_vector(0xC0C0);
  return c;
}

void start(Game& game) {
  game.reset();
  // Power-on's first frame ends early and its second raises no NMI.
  game.step(0);
  game.step(0);
}

void set_calls(Game& game, std::initializer_list<uint16_t> calls, uint8_t passes) {
  if (calls.size() > MAX_CALLS) qn_util::fatal("scripted calls: at most 11 routines per frame");
  // The loop reads PASSES at the start of each frame and reads the count and the list at each
  // call, so writes made here take effect without restarting the game.
  game.ram[PASSES] = passes;
  game.ram[CALL_COUNT] = static_cast<uint8_t>(calls.size());
  uint16_t at = CALL_LIST;
  for (uint16_t addr : calls) {
    // Low byte first, because the loop copies CALL_LIST,Y to VECTOR and CALL_LIST+1,Y to VECTOR+1
    // for JMP (VECTOR); for example, $C9A5 is stored as $A5, $C9.
    game.ram[at++] = static_cast<uint8_t>(addr);
    game.ram[at++] = static_cast<uint8_t>(addr >> 8);
  }
}

}  // namespace qn_testkit::scripted
