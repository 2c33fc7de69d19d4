#pragma once
// The overworld's encounter-object routine ($841B, bank 0) as 6502 code, for checking the
// native port against: steering, drawing and hero contact of the eight wandering objects,
// as the game runs it without widescreen. Written from the routine's description (its RAM
// effects and the cycles of each path), not from the port. Where the description gives a
// path's cost but not its instructions, the code spends the cycles on instructions that
// change no memory (NOP, BIT of a scratch cell); A, Y and the flags are the routine's own
// business and the comparison does not look at them.
//
// Around it: the sprite tables at $8275/$8276 and the attributes at $8281 (types 1-3), a
// stand-in spawn routine at $8284 (a new object of the type in $0300 at screen X $0301 with
// lifetime $0302 in the highest free slot), and a stand-in for the routine at $870F that the
// contact call reaches, answering carry = bit 0 of $0310 and leaving Y = $0311 (on the way it
// reads $2004 and overwrites the hero's speed). An encounter
// goes on at $85D5; the tests stop there.

#include <cstdint>
#include <string_view>

namespace wide_twin {

inline constexpr uint16_t CONTACT_CARRY = 0x0310;
inline constexpr uint16_t CONTACT_Y = 0x0311;
inline constexpr uint16_t SPAWN_TYPE = 0x0300;
inline constexpr uint16_t SPAWN_X = 0x0301;
inline constexpr uint16_t SPAWN_LIFE = 0x0302;
inline constexpr uint16_t ENCOUNTER = 0x85D5;

inline constexpr std::string_view SOURCE = R"(
; sprite tiles: two per type and animation frame (frames 0 and 2)
        .org $8275
        .byte $A0, $A1, $A2, $A3
        .byte $B0, $B1, $B2, $B3
        .byte $C0, $C1, $C2, $C3
; attributes of types 1-3
        .org $8281
        .byte $01, $02, $03

; stand-in spawn routine
        .org $8284
L8284:  LDX #$07
s_find: LDA OW_OBJ_TYPE,X
        BEQ s_new
        DEX
        BPL s_find
        RTS
s_new:  LDA $0300
        STA OW_OBJ_TYPE,X
        LDA $0301
        CLC
        ADC SCROLL_X_SHADOW
        STA OW_OBJ_X,X
        LDA $0302
        STA OW_OBJ_LIFE,X
        RTS

; --- draw pass: slots 7 down to 0 ---------------------------------------------------------
; (cycle counts from the slot's start)
        .org $832F
draw:   LDX #$07
        STX OW_DRAW_SLOT
d_slot: LDA OW_OBJ_LIFE,X   ; 4
        BEQ d_dead          ; 7 / 6
        LDA OW_OBJ_TYPE,X   ; 10
        BNE d_live          ; 13 / 12
        JMP clear           ; 15: an empty slot
d_dead: JMP clear           ; 10: lifetime over
d_live: TXA                 ; Y = 16 * slot: the slot's two sprites
        ASL A
        ASL A
        ASL A
        ASL A
        TAY                 ; 25
        LDA OW_OBJ_Y,X
        CLC
        ADC OW_OBJ_STEP_Y,X
        STA OW_OBJ_Y,X      ; 39
        SEC
        SBC OW_CAMERA_Y     ; 44: screen Y
        STA OW_OBJ_SPRITES,Y
        STA OW_OBJ_SPRITES+4,Y ; 54
        LDA OW_OBJ_X,X
        CLC
        ADC OW_OBJ_STEP_X,X
        STA OW_OBJ_X,X      ; 68
        SEC
        SBC SCROLL_X_SHADOW ; 73: screen X
        STA OW_OBJ_SPRITES+3,Y
        CLC
        ADC #$08
        STA OW_OBJ_SPRITES+7,Y ; 87
        TXA
        PHA                 ; 92: the slot, while X indexes the tables
        NOP                 ; 94
        LDA FRAME_COUNTER
        LSR A
        LSR A
        AND #$02
        STA OW_ANIM_FRAME   ; 106
        LDA OW_OBJ_TYPE,X
        TAX
        LDA $8280,X         ; 116: attribute of the type
        STA OW_OBJ_SPRITES+2,Y
        STA OW_OBJ_SPRITES+6,Y ; 126
        DEX
        TXA
        ASL A
        ASL A
        ORA OW_ANIM_FRAME
        TAX                 ; 139
        LDA $8275,X
        STA OW_OBJ_SPRITES+1,Y
        LDA $8276,X
        STA OW_OBJ_SPRITES+5,Y ; 157
        PLA
        TAX                 ; 163
        LDA OW_ANIM_FRAME
        BEQ d_drawn         ; 169 / 168
        LDA OW_OBJ_TYPE,X
        CMP #$02
        BNE d_drawn         ; 177
        LDA #$42            ; type 2 moving: its own palette
        STA OW_OBJ_SPRITES+2,Y
        STA OW_OBJ_SPRITES+6,Y ; 188
d_drawn:                    ; hero contact
        LDA OW_OBJ_SPRITES,Y ; 4
        CMP #100
        BCC d_nocontact     ; 9
        CMP #118
        BCS d_nocontact     ; 13
        LDA OW_OBJ_SPRITES+3,Y
        CMP #122
        BCC d_nocontact     ; 21
        CMP #134
        BCS d_nocontact     ; 25
        LDA HERO_X_SPEED
        PHA
contact_jsr:
        JSR $870F           ; 36
        PLA                 ; (from the return)
        STA HERO_X_SPEED
        LDX OW_DRAW_SLOT    ; 10
        BCS d_nocontact     ; 13
        LDA OW_TERRAIN
        CMP #$04
        BCC d_nocontact     ; 21
        CMP #$0D
        BEQ d_nocontact     ; 25
        JMP encounter       ; 27
d_nocontact:                ; removal: off the bottom or off the right edge
        LDA OW_OBJ_SPRITES,Y ; 4 (5 from Y = $80)
        CMP #$F8
        BCS clear           ; 9 (10)
        LDA OW_OBJ_SPRITES+3,Y ; 12 (13 from Y = $7D)
        CMP #$F8
        BCC d_next          ; 17 (18); 16 (17) into clear
clear:  LDA #$00
        STA OW_OBJ_TYPE,X
        STA OW_OBJ_LIFE,X   ; 11
d_next: DEX
        STX OW_DRAW_SLOT
        BMI d_done          ; 8 / 7
        JMP d_slot          ; 10
d_done: RTS                 ; 14

; --- entry: steering every 16th frame, then the draw pass -----------------------------------
        .org $841B
L841B:  LDA FRAME_COUNTER
        AND #$0F
        BNE to_draw         ; 8
        LDX #$07            ; 9
steer:  LDA #$00
        STA OW_OBJ_STEP_Y,X
        STA OW_OBJ_STEP_X,X
        LDY OW_OBJ_TYPE,X   ; 16
        BNE s_live          ; 19 / 18: an empty slot
next:   DEX
        BPL steer           ; 5 between slots
to_draw:
        JMP draw            ; 7 after slot 0; 11 when not steering
s_live: CPY #$03
        BCS s_far           ; 24
        LDA FRAME_COUNTER
        CMP #$40
        BCS chase           ; 31 / 30
        NOP
        JMP wander          ; 35
s_far:  NOP
        NOP                 ; 28
wander: LDY #$01            ; (from the entry cost c)
        LDA OW_OBJ_WANDER,X
        BPL w_sign          ; 9
        LDY #$FF            ; 10
w_sign: AND #$04
        BNE w_across        ; 5 / 4
        TYA
        STA OW_OBJ_STEP_Y,X
        CLC
        ADC OW_OBJ_Y,X
        STA OW_OBJ_Y,X
        JMP next            ; 20
w_across:
        TYA
        STA OW_OBJ_STEP_X,X
        CLC
        ADC OW_OBJ_X,X
        STA OW_OBJ_X,X
        JMP next            ; 20
chase:  LDA OW_CAMERA_Y     ; 31
        SEC
        SBC OW_OBJ_Y,X
        CLC
        ADC #$60
        CMP #$E0
        BCS c_across        ; 49 / 48: far above or below
        LDA OW_OBJ_X,X
        SEC
        SBC SCROLL_X_SHADOW
        SEC
        SBC OW_HERO_SPRITE_X ; 63: screen X - hero X, carry when not below
        BCS c_right         ; 66 / 65
        BIT $00             ; 68
        CMP #$F1
        BCS c_down          ; 73
        JMP c_out           ; 75
c_right:
        NOP                 ; 68
        CMP #$11
        BCC c_down          ; 73
        JMP c_out           ; 75
c_out:  JMP wander          ; 78: not in line with the hero
c_down: LDY #$01            ; in line: towards the hero's row
        LDA OW_OBJ_Y,X
        SEC
        SBC OW_CAMERA_Y
        CMP #$70
        BCC c_down_set      ; 89 / 88
        LDY #$FF            ; 90
c_down_set:
        TYA
        STA OW_OBJ_STEP_Y,X
        NOP
        NOP
        JMP next            ; 103 / 104
c_across:
        LDY #$01            ; 51: towards the hero's column
        LDA OW_OBJ_X,X
        SEC
        SBC SCROLL_X_SHADOW
        CMP OW_HERO_SPRITE_X
        BCC c_across_set    ; 67 / 66
        LDY #$FF            ; 68
c_across_set:
        TYA
        STA OW_OBJ_STEP_X,X
        NOP
        NOP
        JMP next            ; 81 / 82

; the encounter starts (from the contact return's 24)
encounter:
        LDA #$FF            ; 27 after the JMP
        STA LOCATION
        LDA #$00
        STA ENCOUNTER_TYPE
        LDY OW_OBJ_TYPE,X
        CPY #$03
        BNE e_other         ; 48 / 47
        LDA #$01
        STA ENCOUNTER_KIND  ; 53
        JMP e_go            ; 56
e_other:
        STY ENCOUNTER_TYPE
        LDA #$00
        STA ENCOUNTER_KIND  ; 58
        BIT $00             ; 61
e_go:   NOP
        NOP
        NOP
        NOP
        NOP
        NOP
        NOP
        NOP
        BIT $00             ; 75 / 80
        PLA                 ; the return address of the call that ran the routine
        PLA
        LDA #$02
        STA SOUND_ENCOUNTER
        INC ENCOUNTER_COUNT
        JMP $85D5           ; 97 / 102

        .org $870F
L870F:  BIT $2004           ; a picture-unit read: its cycle shows when the call began
        LDY $0311
        LDA $0310
        STA HERO_X_SPEED    ; the caller puts the hero's speed back
        LSR A
        RTS
)";

}  // namespace wide_twin
