/*
 * Builds a test cart whose content-loading, exit, spawn and dialog routines are small 6502
 * routines that log their inputs into RAM, and prepares a game, so that native content code can be
 * run against them. cart() places ENGINE, fills the location, encounter and exit tables, and
 * copies DIALOG into every switchable bank with that bank's number at $BFF0. start() presets the
 * cells; enter_set() points the loader at one sideview set.
 */
#include "qn_testkit/content_engine.hpp"

#include "qn_content/tables.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_testkit::content_engine {

namespace {

// load maps BANK with five serial writes to $E000, low bit first, and copies both table pointers
// to $00-$03. fetch then indexes each table by SCENE * 2 and copies the record found there into
// SV_LOG or EN_LOG; the record's first byte is its length. Every exit path ends in take. A byte
// below $FC sets SCENE to byte >> 2 and HERO_X_PAGE to byte & 3, so $1D gives scene 7, page 1. $FC
// and above sets OUTSIDE, and sets SCENE from OUT_SCENE only when that is nonzero.
const char* const ENGINE = R"(
BANK       = $06D0
SV_TABLE   = $06D1
EN_TABLE   = $06D3
OUTSIDE    = $06D5
FALLS      = $06D6
WARP       = $06D7
EXIT_INDEX = $06D8
EXIT_BYTE  = $06D9
SPAWN_AT   = $06DA
OUT_SCENE  = $03CD
EXIT_MODE  = $03CE
SV_LOG     = $0300
EN_LOG     = $0380

        .org $C4CB
load:   LDA BANK
        JSR mapbank
        LDA SV_TABLE
        STA $00
        LDA SV_TABLE+1
        STA $01
        LDA EN_TABLE
        STA $02
        LDA EN_TABLE+1
        STA $03
        JMP fetch

mapbank: STA $E000
        LSR A
        STA $E000
        LSR A
        STA $E000
        LSR A
        STA $E000
        LSR A
        STA $E000
        RTS

        .org $C524
fetch:  LDA SCENE
        ASL A
        TAY
        LDA ($00),Y
        STA $04
        LDA ($02),Y
        STA $06
        INY
        LDA ($00),Y
        STA $05
        LDA ($02),Y
        STA $07
        LDY #0
        LDA ($04),Y
        TAX
svcopy: LDA ($04),Y
        STA SV_LOG,Y
        INY
        DEX
        BNE svcopy
        LDY #0
        LDA ($06),Y
        TAX
encopy: LDA ($06),Y
        STA EN_LOG,Y
        INY
        DEX
        BNE encopy
        RTS

        .org $C644
elev:   LDA SCENE
        ASL A
        ASL A
        CLC
        ADC #1
        LDX ELEVATOR_CONTROL
        CPX #8
        BNE e_go
        CLC
        ADC #1
e_go:   TAY
        LDA $6AFC,Y
        JMP take

        .org $C68A
fall:   INC FALLS
        RTS

        .org $CF4C
side:   LDA SCENE
        LDX WORLD
        BNE s_all
        CMP #29
        BCC s_all
        LDA #0
s_all:  ASL A
        ASL A
        STA $08
        LDA HERO_X_PAGE
        AND #3
        CLC
        ADC $08
        TAY
        LDA $6AFC,Y
        JMP take

take:   STY EXIT_INDEX
        STA EXIT_BYTE
        LDX WARP
        BEQ t_mode
        STX WORLD
t_mode: LDX EXIT_MODE
        BEQ t_go
        STX GAME_MODE
t_go:   CMP #$FC
        BCS t_out
        PHA
        LSR A
        LSR A
        STA SCENE
        PLA
        AND #3
        STA HERO_X_PAGE
        RTS
t_out:  LDA #1
        STA OUTSIDE
        LDA OUT_SCENE
        BEQ t_done
        STA SCENE
t_done: RTS

        .org $CFFC
door:   LDA #3
        JSR mapbank
        LDA SCENE
        ASL A
        ASL A
        STA $08
        LDA HERO_X_PAGE
        AND #3
        CLC
        ADC $08
        TAY
        LDA $8817,Y
        JMP take

SPAWN_MODE = $03C4
SPAWNS     = $03C5
SPAWN_X    = $03C6
SPAWN_BANK = $03C7
SPAWN_LIST = $03C8
COLLISIONS = $03CB
DRAWS      = $03CC

        .org $D633
spawn:  STX SPAWN_X
        LDA SPAWN_SEARCH_PAGE
        STA SPAWN_AT
        LDA SPAWN_SEARCH_COLUMN
        STA SPAWN_AT+1
        INC SPAWNS
        LDA $BFF0
        STA SPAWN_BANK
        LDA $6740
        STA SPAWN_LIST
        LDA $6741
        STA SPAWN_LIST+1
        LDA $6742
        STA SPAWN_LIST+2
        LDA SPAWN_MODE
        BNE sp_mess
        LDA #1
        STA $B6,X
        LDA #6
        STA $A1,X
        LDA #$20
        STA $C2,X
sp_mess: LDA #$55
        STA $00
        STA $10
        STA $D6
        STA $D7
        STA $6740
        STA $6741
        STA $6742
        LDA #5
        JSR mapbank
        LDX #$99
        LDY #$77
        SEC
        SED
        LDA SPAWN_MODE
        CMP #2
sp_away: BEQ sp_away
        CLD
        RTS

        .org $D6C1
contact: INC COLLISIONS
        RTS

        .org $EF11
draw:   INC DRAWS
        LDX #$33
        LDY #$44
        LDA #$80
        SEC
        RTS
)";

// Each routine stores the ENEMY_TYPE of the slot held at $048B into its own cell, so a test sees
// which routine ran and for whom. text also writes $34 and $12 to $0569-$056A. A nonzero
// DIALOG_RUNAWAY makes all three spin instead of returning.
const char* const DIALOG = R"(
TEXT_TYPE      = $03C0
TYPE_TYPE      = $03C1
CLOSE_TYPE     = $03C2
DIALOG_RUNAWAY = $03C3

        .org $B480
text:   LDX $048B
        LDA $A1,X
        STA TEXT_TYPE
        LDA #$34
        STA $0569
        LDA #$12
        STA $056A
        JMP d_end

        .org $B6A2
type:   LDX $048B
        LDA $A1,X
        STA TYPE_TYPE
        JMP d_end

        .org $B7B2
close:  LDX $048B
        LDA $A1,X
        STA CLOSE_TYPE
d_end:  LDA DIALOG_RUNAWAY
d_away: BNE d_away
        RTS
)";

constexpr uint16_t DIALOG_FIRST = 0xB480;
constexpr uint16_t DIALOG_END = 0xB800;
// Each switchable bank gets its own number here, and spawn records it as SPAWN_BANK.
constexpr uint16_t BANK_ID = 0xBFF0;

void fill(SyntheticCart& c, unsigned bank, uint16_t addr, size_t count, uint8_t value) {
  c.code_in_bank(bank, addr, qn_util::Bytes(count, value));
}

}  // namespace

// side reads the exit byte at $6AFC + SCENE * 4 + (HERO_X_PAGE & 3), treating scenes 29 and up as
// 0 in world 0. elev reads SCENE * 4 + 1, plus one more when ELEVATOR_CONTROL is 8. door indexes
// like side, but into $8817 after mapping bank 3.
SyntheticCart cart() {
  SyntheticCart c = scripted::cart();
  // spawn records X, the search page and column, a count, the bank number at $BFF0 and
  // $6740-$6742. With SPAWN_MODE 0 it also sets slot X's state 1, type 6 and HP $20. It then
  // writes $55 over $00, $10, $D6, $D7 and $6740-$6742, maps bank 5, and sets X $99 and Y $77.
  // SPAWN_MODE 2 leaves it looping forever. draw returns X $33, Y $44 and A $80 with C set.
  place_asm(c, ENGINE);
  // An exit byte of 0 leads to map 0, and so does an encounter byte of 0: the exits lead
  // outside and the encounters into map 1, so that map 0 too is reached only by a route.
  for (unsigned bank = 1; bank <= 2; ++bank) {
    fill(c, bank, 0x861F, 252, 0);  // location tables
    fill(c, bank, 0xA0FC, 252, 0);
    fill(c, bank, 0x8409, 18, 1);  // encounter maps
  }
  for (unsigned bank = 1; bank <= 5; ++bank) {
    // $FC is the lowest exit byte that take sends outside.
    fill(c, bank, 0x871B, 252, 0xFC);  // exit tables
    fill(c, bank, 0xA1F8, 252, 0xFC);
  }
  fill(c, 3, 0x8817, 252, 0xFC);  // the towns' doors
  // The dialog routines, in every switchable bank, so that a hook left alone in another
  // bank state still reaches one.
  SyntheticCart dialog;
  place_asm(dialog, DIALOG);
  const qn_util::Bytes& image = dialog.prg_image();
  // The dialog code lands in the scratch cart's image at address - $8000. Only that slice is
  // copied, once into each bank.
  const qn_util::Bytes routines(image.begin() + (DIALOG_FIRST - 0x8000), image.begin() + (DIALOG_END - 0x8000));
  for (unsigned bank = 0; bank < 7; ++bank) {
    c.code_in_bank(bank, DIALOG_FIRST, routines);
    c.code_in_bank(bank, BANK_ID, {static_cast<uint8_t>(bank)});
  }
  return c;
}

std::unique_ptr<qn_core::game::Game> start(const SyntheticCart& c) {
  auto g = c.game();
  scripted::start(*g);
  // Cells $0600-$06DF start at $FF, so a cell no routine wrote stands out. The engine's cells from
  // BANK to EXIT_BYTE are then zeroed.
  for (uint16_t a = 0x0600; a < 0x06E0; ++a) g->ram[a] = 0xFF;
  for (uint16_t a = BANK; a <= EXIT_BYTE; ++a) g->ram[a] = 0;
  for (uint16_t a = TEXT_TYPE; a <= CLOSE_TYPE; ++a) g->ram[a] = 0xFF;  // not run yet
  return g;
}

void enter_set(qn_core::game::Game& g, uint8_t set) {
  // The index is set & 7: set 4 gives world 1, region 0, and set 2 gives world 0, region 2.
  // MAP_BYTE is 1 only for set 3.
  static constexpr uint8_t WORLD_OF[] = {0, 0, 0, 0, 1, 3, 4, 5};
  static constexpr uint8_t REGION_OF[] = {0, 1, 2, 1, 0, 0, 0, 0};
  g.ram[qn_core::routines::ram_map::WORLD] = WORLD_OF[set & 7];
  g.ram[qn_core::routines::ram_map::REGION] = REGION_OF[set & 7];
  g.ram[qn_core::routines::ram_map::MAP_BYTE] = set == 3 ? 1 : 0;
  const qn_content::SideviewSet& s = qn_content::SIDEVIEW_SETS[set & 7];
  // Each pointer goes in low byte first, the order load copies it into $00-$03.
  g.ram[BANK] = s.bank;
  g.ram[SV_TABLE] = s.sideview_ptrs & 0xFF;
  g.ram[SV_TABLE + 1] = s.sideview_ptrs >> 8;
  g.ram[EN_TABLE] = s.enemy_ptrs & 0xFF;
  g.ram[EN_TABLE + 1] = s.enemy_ptrs >> 8;
}

}  // namespace qn_testkit::content_engine
