// 6502 twins of the side-view family's routines, written from their described behaviour and cycle
// counts alone. The addresses the routines are known by are fixed (entry points, the JSRs whose
// return words the descriptions give, the tables); the rest is laid out freely. Where a count has
// cycles no described step accounts for, the twin spends them on an absolute-mode access of a
// zero-page cell (one cycle more, same effect) and says so.

#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_testkit::rom_routines {

void add_collision_test(SyntheticCart& cart) {
  place_asm(cart, R"(
    ; The terrain test. The page test falls through on the usual path, the row test branches on
    ; it: so a row outside the area costs what a tile inside does.
    .org $E220
collision_test:
    STY TERRAIN_PROBE
    CLC
    LDA OBJ_X,X
    ADC $EAA0,Y
    STA TERRAIN_COLUMN_LO
    LDA OBJ_X_PAGE,X
    ADC #$00
    CMP #$04
    BCS page_outside
    TAY
    LDA TERRAIN_COLUMN_LO
    LSR A
    LSR A
    LSR A
    LSR A
    CLC
    ADC $EAE0,Y
    STA TERRAIN_COLUMN_LO
    LDA $EAE4,Y
    STA TERRAIN_COLUMN_HI
    LDY TERRAIN_PROBE
    LDA OBJ_Y,X
    CLC
    ADC $EAC0,Y
    AND #$F0
    STA TERRAIN_ROW
    TAY
    CMP #$D0
    BCC inside
    LDA #$40                  ; below the area; C is set
    STA TERRAIN_TILE
    BIT OUTSIDE_FLAGS
    RTS
inside:
    LDA (TERRAIN_COLUMN_LO),Y
    STA TERRAIN_TILE
    RTS
page_outside:
    LDA #$40
    STA a:TERRAIN_TILE        ; absolute: one cycle the count has and no step names
    BIT OUTSIDE_FLAGS
    RTS
)");
}

}  // namespace qn_testkit::rom_routines
