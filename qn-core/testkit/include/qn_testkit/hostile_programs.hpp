#pragma once
// Hostile programs in the form the game fuzz target takes its input: a program repeated to fill
// one 16 KiB bank of PRG (at $8000 and again at $C000), so that its last six bytes are the
// interrupt and reset vectors, and every native routine family registered; the first byte also
// chooses co-op (bit 1) and widescreen play with the margin-sprite observer (bit 2). An address
// anywhere in the bank shows the program's byte at that address modulo its length: the code
// that runs at a native routine's address is placed there. They are the fuzz target's seeds,
// and the tests play them on the target's machine.

#include <string>
#include <utility>
#include <vector>

#include "qn_core/machine/game.hpp"
#include "qn_util/bytes.hpp"

namespace qn_testkit::hostile_programs {

// The enemy spawn routine $D625 is the NMI vector, and the main loop calls it and then counts a
// delay loop down. Its enemy table lies at $1FFF, so the spawn writes $80 to PPUCTRL, raising an
// NMI in vertical blank, and starts the spawned enemy at the kill-all routine $E18F, which
// writes PPUCTRL's NMI bit off again. So the NMI service raises the next NMI, and the frame
// runner's one instruction after a service is the delay loop's count, with an NMI due.
qn_util::Bytes nmi_raised_in_service();

// The same spawn as the IRQ vector, starting the side view's palette routine $FD82, which
// lowers the vertical-blank flag; the main loop counts a delay loop down, clears I and waits for vertical
// blank on PPUSTATUS. A save state of it (irq_pending_at_loop) has an IRQ pending while I is
// set: the IRQ is taken after the CLI, and its service raises an NMI before the wait's read.
qn_util::Bytes irq_service_program();
// Puts the machine playing irq_service_program at its loop with an IRQ pending and I set, as a
// save state brings it.
void irq_pending_at_loop(qn_core::game::Game& g);

// With co-op on, the co-op hook $D5A7 runs its ROM body, which makes OAM DMA from `page` without
// end.
qn_util::Bytes dma_in_rom_call(uint8_t page);
// With co-op on in a side view, the co-op hook puts the second hero in play and then runs its
// ROM body, which calls the hero's display routine $EBF0 (an RTS) without end: the second hero
// drawn again and again.
qn_util::Bytes second_hero_draws();
// With the margin-sprite observer on in a side view, the frame calls the actor display routine
// $EF11 without end; on the shadow, whose sprite page starts with $F8 in every Y byte, the
// routine makes OAM DMA without end.
qn_util::Bytes shadow_dma();
// With the observer on in a side view, the frame calls the actor display routine for an actor
// left of the camera, which puts all 64 sprites in the margin, without end; an OAM DMA after
// every 256 calls makes the pile the margin sprites shown.
qn_util::Bytes margin_pile();

// The margin pile's loop, as assembly text: the actor display routine for slot 1 without end,
// with an OAM DMA of the sprite page after every 256 calls (counted in RAM $05). The pile's save
// state (hostile_frames.hpp) runs it from RAM.
extern const char* const PILE_LOOP;

// Every program above, by name.
std::vector<std::pair<std::string, qn_util::Bytes>> all();

}  // namespace qn_testkit::hostile_programs
