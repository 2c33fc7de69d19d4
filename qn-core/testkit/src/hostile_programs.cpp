#include "qn_testkit/hostile_programs.hpp"

#include <string>

#include "qn_core/machine/cpu.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_util/bytes.hpp"

namespace qn_testkit::hostile_programs {

namespace {

constexpr uint16_t ORIGIN = 0x8000;

// The spawn's set-up: the spawned type 0 starts at START (its start table lies in cartridge
// RAM), and the area's enemy table at $1FFF, whose count is RAM $07FF and whose first entry's
// bytes are the registers PPUCTRL and PPUMASK: the spawn marks the entry taken by writing $80
// to PPUCTRL. The kill-all routine, removing the enemy, writes the entry back without that
// bit; the side view's palette routine reads PPUSTATUS, which lowers the vertical-blank flag.
const char* const SPAWN_SETUP = R"(
        .org $8000
reset:  SEI
        LDA #<START
        STA $6D45
        LDA #>START
        STA $6D46
        LDA #$FF
        STA $D6
        LDA #$1F
        STA $D7
        LDA #$05
        STA $07FF
)";

const char* const NMI_LOOP = R"(
main:   JSR $D625
        LDX #60
delay:  DEX
        BNE delay
        JMP main
        .org $803A
        .word $D625, reset, $D625
)";

const char* const IRQ_LOOP = R"(
loop:   LDX #60
delay:  DEX
        BNE delay
        CLI
wait:   LDA $2002
        BPL wait
        JMP loop
        .org $803A
        .word $D625, reset, $D625
)";

std::string nmi_source() { return std::string("START = $E18F\n") + SPAWN_SETUP + NMI_LOOP; }
std::string irq_source() { return std::string("START = $FD82\n") + SPAWN_SETUP + IRQ_LOOP; }

// The co-op hook's ROM body lies at $D5A7, the program's byte $27 of 64.
const char* const DMA_IN_ROM_CALL = R"(
        .org $8000
reset:  NOP
        SEI
        LDX #$FF
        TXS
loop:   JSR $D5A7
        JMP loop
rti:    RTI
        .org $8027
        LDA #PAGE
dma:    STA $4014
        JMP dma
        .org $803A
        .word rti, reset, rti
)";

// 128 bytes: the hook's body at $D5A7 (byte $27), RTS for the hero's update at $FFC5, $903A and
// $FFC9 (bytes $45, $3A, $49) and for the display at $EBF0 (byte $70).
const char* const SECOND_HERO_DRAWS = R"(
        .org $8000
reset:  NOP
        SEI
        LDX #$FF
        TXS
        LDA #11
        STA GAME_MODE
        LDA #1
        STA HERO_CONDITION
loop:   JSR $D5A7
        JMP loop
        .org $8027
body:   JSR $EBF0
        JMP body
        .org $803A
        RTS
        .org $8045
        RTS
        .org $8049
        RTS
rti:    RTI
        .org $8070
        RTS
        .org $807A
        .word rti, reset, rti
)";

// The actor display routine at $EF11 is the program's byte $11 of 64.
const char* const SHADOW_DMA = R"(
        .org $8000
reset:  ORA $00
        LDA #11
        STA GAME_MODE
loop:   LDX #1
        JSR $EF11
        JMP loop
        .org $8011
        LDA $040E,X
        LDA $0200
        CMP #$F8
        BNE done
spin:   LDA #$02
        STA $4014
        JMP spin
done:   RTS
rti:    RTI
        .org $803A
        .word rti, reset, rti
)";

// The display routine at byte $11 of 128 puts every sprite at Y $80 and X 0, which is 100
// pixels left of the picture for the actor of slot 1 at X 0 with the camera at X 100.
const char* const MARGIN_PILE = R"(
        .org $8000
        ORA $00
        JMP reset
        .org $8011
        LDA $040E,X
        LDY #0
sprite: LDA #$80
        STA $0200,Y
        INY
        INY
        INY
        INY
        BNE sprite
        RTS
rti:    RTI
reset:  SEI
        LDA #11
        STA GAME_MODE
        LDA #100
        STA CAMERA_X
)";
const char* const MARGIN_PILE_VECTORS = R"(
        .org $807A
        .word rti, $8000, rti
)";

}  // namespace

const char* const PILE_LOOP = R"(
loop:   LDX #1
        JSR $EF11
        DEC $05
        BNE loop
        LDA #$02
        STA $4014
        JMP loop
)";

qn_util::Bytes nmi_raised_in_service() { return asm_image(nmi_source(), ORIGIN, 64); }

qn_util::Bytes irq_service_program() { return asm_image(irq_source(), ORIGIN, 64); }

void irq_pending_at_loop(qn_core::game::Game& g) {
  g.cpu.pc = asm_label(irq_source(), "loop");
  g.cpu.p |= qn_core::cpu::FLAG_I;
  g.cpu.irq_pending = true;
}

qn_util::Bytes dma_in_rom_call(uint8_t page) {
  return asm_image("PAGE = $" + qn_util::hex_upper(page, 2) + "\n" + DMA_IN_ROM_CALL, ORIGIN, 64);
}

qn_util::Bytes second_hero_draws() { return asm_image(SECOND_HERO_DRAWS, ORIGIN, 128); }

qn_util::Bytes shadow_dma() { return asm_image(SHADOW_DMA, ORIGIN, 64); }

qn_util::Bytes margin_pile() {
  return asm_image(std::string(MARGIN_PILE) + PILE_LOOP + MARGIN_PILE_VECTORS, ORIGIN, 128);
}

std::vector<std::pair<std::string, qn_util::Bytes>> all() {
  return {{"nmi-raised-in-service", nmi_raised_in_service()},
          {"irq-service", irq_service_program()},
          {"dma-ram-in-rom-call", dma_in_rom_call(0x02)},
          {"dma-ppu-in-rom-call", dma_in_rom_call(0x20)},
          {"dma-io-in-rom-call", dma_in_rom_call(0x40)},
          {"second-hero-draws", second_hero_draws()},
          {"shadow-dma", shadow_dma()},
          {"margin-pile", margin_pile()}};
}

}  // namespace qn_testkit::hostile_programs
