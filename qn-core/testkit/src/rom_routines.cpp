/*
 * Places 6502 routines into a SyntheticCart at fixed addresses: MMC1 register writes, controller
 * reading, sprite hiding, change detectors, the table jump, nametable fills, memory clears, the
 * PPU queue drain, the attribute column, boot dispatch and the title and death screens. Each add_
 * function places one group. The routines call one another by fixed address, so a test adds every
 * group its routines reach; for example, the stage change calls $D24C from add_sprite_hide.
 * forward_erasers adds the traps that send the two eraser calls in add_fills to their copies at
 * $E800.
 */
#include "qn_testkit/rom_routines.hpp"

#include "qn_core/machine/game.hpp"
#include "qn_testkit/asm_source.hpp"

namespace qn_testkit::rom_routines {

// Each group sends bits 0 to 4 of A, lowest first, through five writes with LSR between them,
// leaving A shifted right four times. SwapToPRG0 branches into SwapPRG. SwapToSavedPRG's
// three-byte load ends exactly at $FFCC, so it falls straight through into SwapPRG.
void add_mmc1(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $FF9D
ConfigureMMC1:
    STA $8000
    LSR A
    STA $8000
    LSR A
    STA $8000
    LSR A
    STA $8000
    LSR A
    STA $8000
    RTS
    .org $FFB1
SwapCHR:                      ; $FFB1
    STA $A000
    LSR A
    STA $A000
    LSR A
    STA $A000
    LSR A
    STA $A000
    LSR A
    STA $A000
    RTS
    .org $FFC5
SwapToPRG0:                   ; $FFC5
    LDA #$00
    BEQ SwapPRG
    .org $FFC9
SwapToSavedPRG:               ; $FFC9
    LDA SAVED_PRG_BANK
    .org $FFCC
SwapPRG:                      ; $FFCC
    STA $E000
    LSR A
    STA $E000
    LSR A
    STA $E000
    LSR A
    STA $E000
    LSR A
    STA $E000
    RTS
)");
}

// The two pad-1 readings are repeated until they agree. Then, for pad 2 and then pad 1, pressed
// becomes the current bits not held before, and held becomes the current bits. For example, held
// $01 and current $03 give pressed $02.
void add_input(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $D346
Controllers_Input:
    JSR Controllers_Input_Capture
    LDA PAD1_PRESSED
    STA PAD_COMPARE
    JSR Controllers_Input_Capture
    LDA PAD1_PRESSED
    CMP PAD_COMPARE
    BNE Controllers_Input     ; the two readings of pad 1 differ: read again
    LDX #$01
edges:                        ; pad 2, then pad 1
    LDA PAD1_PRESSED,X
    TAY
    EOR PAD1_HELD,X
    AND PAD1_PRESSED,X
    STA PAD1_PRESSED,X
    STY PAD1_HELD,X
    DEX
    BPL edges
    RTS
    .org $D367
Controllers_Input_Capture:    ; $D367
    LDX #$01
    STX $4016
    DEX
    STX $4016
    LDX #$08
bits:
    LDA $4016
    LSR A
    ROL PAD1_PRESSED
    LDA $4017
    LSR A
    ROL PAD2_PRESSED
    DEX
    BNE bits
    RTS
)");
}

// Writes $F8 to every fourth OAM byte, the Y of each sprite, until Y wraps to 0: 64 sprites from
// offset 0, or 63 from offset 4, which keeps sprite 0.
void add_sprite_hide(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $D24C
Remove_All_Sprites:
    LDY #$00
    BEQ hide
    .org $D250
Remove_All_Sprites_except_Sprite0:  ; $D250
    LDY #$04
hide:
    LDA #$F8
next:
    STA OAM_BUFFER,Y
    INY
    INY
    INY
    INY
    BNE next
    RTS
)");
}

// Each detector stores the current value as the last one before branching. STA leaves the flags
// alone, so the branch still tests the CMP. The changes fall through one clearing chain: a stage
// change clears the stage sub-index and the game mode, then as a mode change the mode sub-index
// and dialog routine, then as a dialog change the routine index. A still holds the value that was
// checked.
void add_detectors(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $D158
LD158_Macro_Select:
    STA PPU_MACRO
    RTS

    .org $D15C
LD15C_Dialog_Change:
    LDA DIALOG_ROUTINE
    CMP DIALOG_ROUTINE_LAST
    STA DIALOG_ROUTINE_LAST
    BNE dialog_changed
    RTS
    .org $D168
LD168_Mode_Change:            ; $D168
    LDA GAME_MODE
    CMP GAME_MODE_LAST
    STA GAME_MODE_LAST
    BNE mode_changed
    RTS
    .org $D174
LD174_Stage_Change:           ; $D174
    LDA MODE_STATE
    CMP MODE_STATE_LAST
    STA MODE_STATE_LAST
    BEQ stage_same
    JSR $D24C                 ; hide every sprite; returns to $D182
    LDA MODE_STATE
    LDY #$00
    STY STAGE_SUB_INDEX
    STY GAME_MODE
mode_changed:                 ; the stage change goes on clearing as a mode change does
    LDY #$00
    STY MODE_SUB_INDEX
    STY DIALOG_ROUTINE
dialog_changed:
    LDY #$00
    STY ROUTINE_INDEX
stage_same:
    RTS
)");
}

// The pulled return address is one below the table, so the doubled index is raised by one. For
// example, index 2 reads the target from return+5 and return+6. The pulled return is not pushed
// back, so the target's RTS returns to the caller of whatever JSR'd here.
void add_table_jump(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $D382
JmpToRoutine_073D:
    LDA ROUTINE_INDEX
    .org $D385
PullAddr_JMP:                 ; $D385: the table follows the calling JSR
    ASL A
    TAY
    INY
    PLA
    STA JUMP_TABLE_LO
    PLA
    STA JUMP_TABLE_HI
    LDA (JUMP_TABLE_LO),Y
    STA JUMP_TARGET_LO
    INY
    LDA (JUMP_TABLE_LO),Y
    STA JUMP_TARGET_HI
    JMP (JUMP_TARGET_LO)
)");
}

// $D261 and $D263 have no code of their own here; forward_erasers sends them to the copies at
// $E800. Each fill writes 3 x 256 + 192 = 960 tiles and then 64 attribute bytes, 1024 in all, with
// the PPU's increment set to 1.
void add_fills(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $D266
Erase_Name_Tables_0and1:
    JSR $D261                 ; returns to $D268
    LDX #$00
    JSR $D263                 ; returns to $D26D
    LDA #$00
    STA SCROLL_Y_SHADOW
    STA SCROLL_X_SHADOW
    STA PPU_BUFFER_FLAG
    STA $2005
    STA $2005
    INC ROUTINE_INDEX
    RTS

    .org $D2BE
Fill_Screen_F4:               ; A: the nametable's high address byte
    LDX $2002
    LDY #$30
    STY $2000
    LDY #$00
    STA $2006
    STY $2006
    LDX #$03
    LDA #$F4
tiles:                        ; 3 x 256 tiles
    STA $2007
    DEY
    BNE tiles
    DEX
    BNE tiles
more_tiles:                   ; 192 more
    STA $2007
    INY
    CPY #$C0
    BNE more_tiles
    LDA #$00
attributes:                   ; Y = $C0 up to 0: the 64 attribute bytes
    STA $2007
    INY
    BNE attributes
    RTS

    .org $E800
erase_1:                      ; $2400: 5 cycles more than the fill
    LDA #$24
    JMP Fill_Screen_F4
erase_0:                      ; $2000: 3 cycles more than the fill, its own copy
    LDA #$20
    LDY #$30
    LDX $1FD2,Y               ; $2002, one cycle more for the page crossing
    STY $2000
    LDY #$00
    STA $2006
    STY $2006
    LDX #$03
    LDA #$F4
tiles_0:
    STA $2007
    DEY
    BNE tiles_0
    DEX
    BNE tiles_0
more_tiles_0:
    STA $2007
    INY
    CPY #$C0
    BNE more_tiles_0
    LDA #$00
attributes_0:
    STA $2007
    INY
    BNE attributes_0
    RTS
)");
}

namespace {

// Setting continue_at makes execution go on at the copy rather than at the trapped address.
void to_erase_1_twin(qn_core::game::Game& g) { g.cpu.continue_at = ERASE_1_TWIN; }
void to_erase_0_twin(qn_core::game::Game& g) { g.cpu.continue_at = ERASE_0_TWIN; }

}  // namespace

void forward_erasers(qn_core::game::Game& g) {
  // Traps at the two addresses erase_0_twin and erase_1_twin stand for, each forwarding to its
  // copy.
  g.traps.insert({"erase_1_twin", to_erase_1_twin, 0, 0xD261, 7});
  g.traps.insert({"erase_0_twin", to_erase_0_twin, 0, 0xD263, 7});
}

// X starts at 0 and DEX wraps, so each page loop writes 256 bytes and leaves X at 0 for the next
// page. The zero-page loop runs from $DF down to $00 and stops when X wraps to $FF.
// Reset_Memory_Ranges falls into the second routine after its two branches, and both return with A
// = 0.
void add_memory_clears(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $D281
Reset_Memory_Ranges:
    LDA #$00
    TAX
page_7:
    STA $0700,X
    DEX
    BNE page_7
page_6:
    STA $0600,X
    DEX
    BNE page_6
page_5:
    STA $0500,X
    DEX
    BNE page_5
    LDX #$00
    BEQ *+2                   ; two taken branches: the 8 cycles before the clear below
    BEQ *+2
    .org $D29C
Set_Memory_300_4FF_and_00_DF_to_Zero:  ; $D29C
    LDA #$00
    TAX
page_4:
    STA $0400,X
    DEX
    BNE page_4
page_3:
    STA $0300,X
    DEX
    BNE page_3
    LDX #$DF
zero_page:
    STA $00,X
    DEX
    CPX #$FF
    BNE zero_page
    LDA #$FF
    STA PPU_BUFFER
    STA PPU_BUFFER_2
    LDA #$00
    RTS
)");
}

// Entries are H L C and data; $FF ends the queue, and $4C lo hi moves it. In C, bit 7 picks a
// column step through PPUCTRL bit 2, bit 6 repeats the one byte at pointer+3, and bits 0-5 are the
// count. The pointer then advances by the entry's length: 3 plus count for a plain entry, or 4 for
// a repeat. For example, C = $43 writes the byte at +3 three times and moves on by 4.
void add_queue_drain(SyntheticCart& cart) {
  place_asm(cart, R"(
done = $D2EB                  ; the closing RTS of the fill, just before

    .org $D2EC
LD2EC_PPU_Queue_Drain:
    LDY #$00
    LDA (QUEUE_PTR_LO),Y
    CMP #$FF
    BEQ done
    CMP #$4C
    BNE entry
    INY                       ; $4C lo hi: the queue goes on at hi:lo
    LDA (QUEUE_PTR_LO),Y
    TAX
    INY
    LDA (QUEUE_PTR_LO),Y
    STA QUEUE_PTR_HI
    STX QUEUE_PTR_LO
    LDY #$00
    LDA (QUEUE_PTR_LO),Y      ; taken as H whatever it is
entry:                        ; H L C data...
    LDX $2002
    STA $2006
    INY                       ; Y = 1
    LDA (QUEUE_PTR_LO),Y
    STA $2006
    INY
    LDA (QUEUE_PTR_LO),Y
    ASL A                     ; C = bit 7: a column
    PHA
    LDA PPU_CTRL_SHADOW
    ORA #$04
    BCS column
    AND #$FB
column:
    STA $2000
    PLA
    LSR A
    CMP #$40                  ; C = bit 6: one byte repeated
    AND #$3F
    TAX                       ; the count, 0 for 256
    BCC write
    INY                       ; the repeated byte at pointer + 3
    NOP
write:
    BCS same_byte
    INY
same_byte:
    LDA (QUEUE_PTR_LO),Y
    STA $2007
    DEX
    BNE write
    INY                       ; the entry's length
    TYA
    CLC
    ADC QUEUE_PTR_LO
    STA QUEUE_PTR_LO
    BCC LD2EC_PPU_Queue_Drain
    INC QUEUE_PTR_HI
    BCS LD2EC_PPU_Queue_Drain  ; C is still the addition's carry
    .org $D2EB
    RTS
)");
}

// Row index and scroll give the low address $C0 OR the scroll difference over 4, and the high
// address is the nametable OR 3. Each of the 7 rows first adds 8 to the low byte, re-latches the
// address after reading $2002, writes the row's byte and clears it. The routine returns with A =
// $FF and Y saved.
void add_attribute_column(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $FD82
code52_Sideview_Palette:
    LDA ATTR_TABLE_INDEX
    LSR A
    TAX
    LDA ATTR_SCROLL
    AND #$1F
    SEC
    SBC $FD80,X
    LSR A
    LSR A
    ORA #$C0
    STA a:ATTR_PPU_LO
    LDA ATTR_NAMETABLE
    ORA #$03
    STA a:ATTR_PPU_HI
    LDX #$00
    STX ATTR_DONE
row:
    LDA $2002
    LDA ATTR_PPU_HI
    STA $2006
    LDA ATTR_PPU_LO
    CLC
    ADC #$08
    STA ATTR_PPU_LO
    STA $2006
    LDA ATTR_BYTES,X
    STA $2007
    LDA #$00
    STA ATTR_BYTES,X
    INX
    CPX #$07
    BNE row
    LDA #$FF
    STY ATTR_Y
    RTS
)");
}

// Each entry sets A through a detector: the stage for $D174 and the game mode for $D168. The JSR
// to $D385 then pops its own return, so the bytes after that JSR are read as the jump table
// indexed by A.
void add_boot(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $C2CA
LC2CA:
    LDY #$00
    STY BOOT_CLEARED
    STY BOOT_WARP_CLEARED
    JSR $D174                 ; A = the boot stage
    JSR $D385                 ; the table follows at $C2D8

    .org $C2E6
bank7_code5:
    JSR $D168                 ; A = the game mode
    JSR $D385                 ; the table follows at $C2EC

    .org $C31E
bank7_code6:
    JSR $D168
    JSR $D385                 ; the table follows at $C324
)");
}

// bank7_code7 leaves A = 5 shifted right four times, which is 0, so the CHR switch picks bank 0.
// The refill's C is clear, so SBC #$00 takes one off: 4 containers give 4 x 32 - 1 = 127. Losing
// the last life zeroes experience and steps ROUTINE_INDEX; otherwise MODE_STATE becomes 6. In
// LCA85, BIT puts bit 6 of the shifted presses in V for Start and bit 7 in N for Select. CONTINUES
// stops at $FF, and the menu clear covers $07C0..$07FF. The respawn kind is 4 for world 0, or for
// worlds 1-2 in scene kind 7, and 2 otherwise.
void add_title(SyntheticCart& cart) {
  place_asm(cart, R"(
LIVES_TEMPLATE = $6958
MENU_TEMPLATE = $6974

    .org $C33C
bank7_code7:
    LDA #$05
    JSR $FFCC
    JSR $FFB1                 ; A as the PRG switch left it: CHR bank 0
    LDA #$80
    STA STACK_PAGE
    LDA #$00
    STA MODE_STATE
    RTS

    .org $C358
bank7_Reset_Number_of_Lives__to_3_:
    LDA #$03                  ; the starting lives: this operand at $C359
    STA LIVES
    INC LIVES_SCREEN_SHOWN
    .org $C360
LC360:
    INC MODE_STATE
    RTS

    .org $C3A5
bank7_code10:
    LDA #$0C
    STA PPU_MACRO
    LDA #$00
    STA LIVES_SCREEN_SHOWN
    INC READY_FLAG
    JMP next_dialog
    .org $C3B5
bank7_Load_Lives_Remaining_Screen:
    LDA LIVES_SCREEN_CHR
    JSR $FFB1
    JSR $D266
    LDY #$13
lives_template:
    LDA LIVES_TEMPLATE,Y
    STA PPU_BUFFER,Y
    DEY
    BPL lives_template
    LDY #$07
player_name:
    LDA PLAYER_NAME,Y
    STA LIVES_TEXT,Y
    DEY
    BPL player_name
    LDA LIVES
    CLC
    ADC #$D0
    STA LIVES_DIGIT
    LDA #$70
    STA SCREEN_TIMER
    .org $C3E2
next_dialog:
    INC DIALOG_ROUTINE
    RTS
    .org $C3E6
LC3E6:
    LDA #$00
    STA READY_FLAG
    BEQ next_dialog
    .org $C3ED
LC3ED:
    LDA SCREEN_TIMER
    BNE respawn_pose
    INC GAME_MODE
respawn_pose:
    LDA #$50
    STA HERO_Y
    LDA #$78
    STA HERO_SCREEN_X
    LDA #$03
    STA HERO_STATE
    LSR A
    STA HERO_FACING
    LSR A
    STA HERO_INPUT
    STA HERO_VSTATE
    STA RESPAWN_CLEARED
    STA HERO_OAM_OFFSET
    JMP $EC02

    .org $C41E
bank7_code11:
    LDA SCREEN_TIMER
    BNE to_pose
    LDY WORLD
    BEQ kind_4
    CPY #$03
    BCS kind_2
    LDY SCENE_KIND
    CPY #$07
    BNE kind_2
kind_4:
    LDA #$04
    NOP
    STA RESPAWN_KIND
    LDA #$01
    STA MODE_STATE
    STA MODE_STATE_LAST
    LDA #MODE_RESPAWN
    STA GAME_MODE
    JMP respawn_pose
kind_2:
    LDA #$02
    STA RESPAWN_KIND
    LDA #$01
    STA MODE_STATE
    STA MODE_STATE_LAST
    LDA #MODE_RESPAWN
    STA GAME_MODE
    JMP respawn_pose
to_pose:
    JMP respawn_pose

    .org $CA1B
LCA1B:
    JSR $D382                 ; the table of routines follows at $CA1E

    .org $CA24
bank7_code16:
    LDX #$01                  ; HP, then MP
refill:
    JSR $CB18
    DEX
    BPL refill
    LDA #$00
    STA DIALOG_STATE
    STA FACTS_MENU
    STA DEATH_CLEARED_B
    STA CRYSTAL_PLACED
    STA DEATH_CLEARED_A
    LDY #$05
death_cells:
    STA ENEMY_TALK,Y
    DEY
    BPL death_cells
    DEC LIVES
    BNE LCA6C
    LDA #$02
    STA SOUND_HERO_HURT
    LDA #$F0
    STA SCREEN_TIMER
    INC READY_FLAG
    INC ROUTINE_INDEX
    LDA #$09
    JSR $D158
    LDA #$00
    STA EXPERIENCE_HI
    STA EXPERIENCE_LO
    STA EXPERIENCE_GAIN_LO
    STA EXPERIENCE_GAIN_HI
    RTS
    .org $CA6C
LCA6C:
    LDA #$06
    STA MODE_STATE
wait_done:
    RTS
    .org $CA72
LCA72:
    LDA #$00
    STA READY_FLAG
    LDA PAD1_HELD
    AND #BUTTON_START
    BNE to_mode_inc
    LDA SCREEN_TIMER
    BNE wait_done
to_mode_inc:
    JMP $CF05
    .org $CA85
LCA85:
    LDA PAD1_HELD
    AND #BUTTON_SELECT+BUTTON_START
    ASL A
    ASL A
    STA MENU_PRESSED
    LDA MENU_BUTTONS
    AND #BUTTON_SELECT+BUTTON_START
    ASL A
    ASL A
    CMP MENU_PRESSED
    BEQ choice_done
    BIT MENU_PRESSED
    BVC not_start
    LDA CONTINUES
    CMP #$FF
    BEQ counted
    INC CONTINUES
counted:
    LDX #$0F
    LDA #$00
sound_cells:
    STA SOUND_REQUESTS,X
    DEX
    BPL sound_cells
    LDY #$C0
menu_cells:
    STA $0700,Y
    INY
    BNE menu_cells
    LDA MENU_CURSOR
    BEQ first_item
    LDA #$40
    STA MENU_SECOND_ITEM
    JMP $CF05
first_item:                   ; continue
    STA EXPERIENCE_HI
    STA EXPERIENCE_LO
    STA EXPERIENCE_GAIN_LO
    STA EXPERIENCE_GAIN_HI
    JSR start_region          ; returns to $CAD2
    CMP #$0F
    BEQ restore_lives
    LDA #$00
    LDY #$01
    JMP set_restart
    .org $CADE
restore_lives:
    JSR $C358
    LDA #$00
    STA SCENE
    STA ENTRY_FLAG
    STA ENTRY_PAGE
    LDA #$01
    LDY #$02
set_restart:
    STA MODE_STATE
    STY RESPAWN_KIND
choice_done:
    RTS
not_start:
    BPL choice_done
    LDA #$10                  ; Select: the cursor moves
    STA SOUND_EVENT
    LDY #$06
menu_template:
    LDA MENU_TEMPLATE,Y
    STA PPU_BUFFER,Y
    DEY
    BPL menu_template         ; back across the page: 15 cycles a round
    LDA MENU_CURSOR
    EOR #$01
    STA MENU_CURSOR
    ASL A
    TAY
    LDA #$FA
    STA LIVES_TEXT,Y
    RTS
    .org $CB40
start_region:                 ; 5 x region + world, for regions below 64
    LDA REGION
    ASL A
    ASL A
    ADC REGION
    ADC WORLD
    RTS

    .org $CB18
LCB18_fill_hp_or_mp_to_full__provide_x_register__maybe:
    LDA MAGIC_CONTAINERS,X
    AND #$07
    ASL A
    ASL A
    ASL A
    ASL A
    ASL A
    SBC #$00                  ; C is clear: 32 per container - 1
    STA MP,X
    RTS

    .org $CF05
LCF05:
    INC GAME_MODE
    RTS

    .org $CF21
LCF21_SaveGameWhenChooseSAVEwhenDead__maybe:
    LDA #$05
    JSR $FFCC                 ; the rest of the routine goes on at $CF26
)");
}

}  // namespace qn_testkit::rom_routines
