#pragma once
// 6502 twins of the first family's routines, placed at their own addresses of a SyntheticCart:
// the ROM side of native-versus-ROM runs, and the code a frame's budget rule leaves a routine
// to near a frame boundary. Each is written from the routine's described behaviour and cycle
// count, independently of its native port, as assembly text (qn_testkit/asm_source.hpp); where
// the described count has cycles no listed step accounts for, the twin spends them with the
// cheapest instruction that changes nothing the game can see, and says so.

#include <cstdint>

#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_testkit::rom_routines {

// The five MMC1 routines, $FF9D-$FFDF: serial writes to $8000, $A000 and $E000, and the PRG
// switch by A ($FFCC), by 0 ($FFC5) or by RAM $0769 ($FFC9).
void add_mmc1(SyntheticCart& cart);
// The controller read $D346 (two agreeing captures, then the press edges) and the capture $D367.
void add_input(SyntheticCart& cart);
// The sprite hide routines $D24C (all 64 sprites) and $D250 (all but sprite 0).
void add_sprite_hide(SyntheticCart& cart);
// The dialog ($D15C) and game-mode ($D168) change detectors, with their change paths at $D188.
void add_detectors(SyntheticCart& cart);
// The table jumps $D382 (index RAM $073D) and $D385 (index A) through the words after the call.
void add_table_jump(SyntheticCart& cart);
// The nametable fill $D2BE and both erasers $D266. The two single erasers $D261 and $D263 are
// entry points two bytes apart, so their twins live at ERASE_1_TWIN and ERASE_0_TWIN;
// forward_erasers registers entries at $D261 and $D263 that go on there (for the ROM run).
inline constexpr uint16_t ERASE_1_TWIN = 0xE800;
inline constexpr uint16_t ERASE_0_TWIN = 0xE805;
void add_fills(SyntheticCart& cart);
void forward_erasers(qn_core::game::Game& g);
// The memory clears $D281 and $D29C.
void add_memory_clears(SyntheticCart& cart);
// The PPU update-queue drain $D2EC (with the fill's closing RTS at $D2EB). It runs to $D347,
// into the controller routine's first bytes: a cart holds it or add_input's twins, not both.
void add_queue_drain(SyntheticCart& cart);
// The side-view attribute column $FD82 (its table at $FD80 comes from the test).
void add_attribute_column(SyntheticCart& cart);
// The boot dispatchers $C2CA, $C2E6 and $C31E (they call $D168, $D174 and $D385; the tables
// behind the calls come from the test).
void add_boot(SyntheticCart& cart);
// The sixteen title, lives, respawn, death and game-over routines. They call $FFCC, $FFB1,
// $D266, $D382, $D158, $CB18, $C358 and go on at $CF05, $EC02 and $CF26.
void add_title(SyntheticCart& cart);
// The hero family: gravity $D19B, the horizontal move $D1CE, the death check $D3CC (it goes on
// at $D3E9 or $E18A), the body, sword and shield boxes $E975, $E9A2 and $E9D8, the overlap test
// $E9F9 and the fairy $EBB8. The tables they read ($E971-$E974, $E99C-$E9A1, $E9D4-$E9D6,
// $EBB0-$EBB7) and the sword width operand at $E9B5 come from the test.
void add_hero(SyntheticCart& cart);
// The hero's combat routines: the hit $E2EF, the shield reaction $E371, the recoil $E399, the
// body and shield test $E558 and the enemy box from its sprite $E5F3, with the enemies' facing
// computation $DC91 they call. The live operands $E2FE, $E300 and $E304 are those of the hit's
// immediate loads and compare (0 until the test patches them); the tables ($E2AE, $E369-$E370,
// $E556) come from the test. They call the box and overlap twins of add_hero.
void add_hero_combat(SyntheticCart& cart);
// The sword hit $E677 with its deflection $E654 and what a defeated enemy leaves $E755; it calls
// the sword box, the overlap test and the shield reaction, and goes on at $E880 and $E771. Its
// tables come from the test: the sword damage for attack levels 1-8 at $E66D-$E674 (level 0's
// cell, $E66C, is the last byte of the deflection's JMP, as the game lays them out), the enemy
// boxes at $E8FA. It keeps clear of $E6E8-$E6F2 (the disintegration's twin, add_enemies) and of
// $E771-$E773 (where a test puts the item's way on): $E64C-$E653 hold its miss path, $E6F3-$E6FB,
// $E700-$E733, $E74C-$E754 and $E774-$E79E the rest of the hit, $E7A0-$E7CF the enemy box from
// the type's box entry.
void add_sword(SyntheticCart& cart);

// The enemy family: the contact gate $D6C1, the dispatch $D6CA, the stun gate $DA02, the flip
// $E8EB, the removal $DD47 with the table entry $DD3D and the removal test $DD34, kill-all $E18F,
// experience $DDEC with the drop $DE20, defeat $E880, the projectile spawn $DBCE, the bubble spawn
// $DBFB with the free-slot search $DBFD, the disintegration $E6E8, the walker $DA0C, flyer $D6DF,
// generator $DC15, shooter $D888, elevator $D8C2, locked door $D991 and the movers $DEB8, $DEBE
// and $DEC8. They call the facing computation $DC91 and the horizontal move $D1CE (add_hero_combat,
// add_hero) and go on at $DE40, $DA47, $D750, $D773, $D848, $E187 and $E2EF. The tables ($6D8D
// and the type tables in cartridge RAM, $D6DB, $D8BF, $D9FE, $DB50, $DDC0, $DDDC, $E870) and the
// operands at $DE0F, $DE19 and $E8A0 (0 until the test patches them) come from the test.
void add_enemies(SyntheticCart& cart);

// The side-view family's terrain test, which has no address of its own in the descriptions: its
// twin sits at COLLISION_TEST_TWIN, where the probe and hazard twins call it.
inline constexpr uint16_t COLLISION_TEST_TWIN = 0xE220;
void add_collision_test(SyntheticCart& cart);
// The side-view family: the item spawn $C9A5, the spawn gate $D603 and enemy spawn $D625, the
// removal $DE6C, the hazard routine $E079 with the side probes, the scroll gate $E16F, the fall
// check, the exit step $E18A (into kill-all, add_enemies), the probe loop $E1BE and, in bank 0,
// the tile class $850C with its operands up to $8522 (their values from the test). They call the
// terrain test (add_collision_test), the facing computation and the table entry's removal
// (add_hero_combat, add_enemies), and stubs this adds: $C2A6 answers RAM $07F0 in A, $C295 counts
// RAM $07F1 and clears C, $DE40 counts RAM $07F2. Each enemy type's start routine is a stub at
// sideview_area::START_ROUTINE.
//
// Two layouts differ from the routines' own: the side probes' calls return to $E13B and $E14A,
// and the hazard routine's body sits elsewhere behind a JMP at $E079 (3 cycles more on every
// path, 6 on the breaking-block path, which reaches the side probes by a JMP as well).
inline constexpr uint64_t LAVA_TWIN_EXTRA = 3;
inline constexpr uint64_t LAVA_TWIN_BREAKING_EXTRA = 6;
void add_sideview(SyntheticCart& cart);

// The side-view exits and what they share: the entry code $CC97, going outside $CCB3 (its code
// bytes at $CCB0, $CCC4 and $CCCB are $2A, $15 and $1B until the test patches them; $CCB0
// must stay nonzero), the elevator exit $C644 and the door exit $CFFC, with the bookkeeping of the area left at BOOKKEEPING_TWIN. They call the MMC1
// twins (add_mmc1). Their own JSRs push other return words than the routines' (the stack below
// SP differs).
inline constexpr uint16_t BOOKKEEPING_TWIN = 0xF700;
// The placement with its mode step (page in A) at PLACE_TWIN, followed by the entry's finish at
// FINISH_TWIN, which jumps into it.
inline constexpr uint16_t PLACE_TWIN = 0xF780;
inline constexpr uint16_t FINISH_TWIN = 0xF7C0;
// The entry through record Y, which calls the entry code and goes on into the finish.
inline constexpr uint16_t BODY_TWIN = 0xF500;
void add_sideview_exits(SyntheticCart& cart);
// The entry from the map $CB35 in the ROM's own arrangement: the entry through a record follows
// it directly (its first byte at $CB59), the key area's part and a second finish behind that,
// up to $CC96. It calls the entry code and the placement of add_sideview_exits, the MMC1 twin
// $FFC9, and reads the key areas' row limits at $CB32 and entry codes at $8409 (from the test).
void add_key_entry(SyntheticCart& cart);
// The side exit $CF4C, which runs past $CFFC: a cart holds it or add_sideview_exits, not both. It
// calls the sprite twin $D24C (add_sprite_hide) and the MMC1 twins.
void add_side_exit(SyntheticCart& cart);

// The overworld routines: the terrain lookup $83CF (in bank 0, where the tests keep the saved
// bank), the row-decoder setup $DF01 with the divide by 15 $DF3F, the hammer $DF79 with its
// code bytes at $DF9C-$DFB5 (0 until the test patches them; its tables $DF5E-$DF69 come from the
// test), the decoder step $E001, the boundary check $DFEF and the two-call routines $DFD2,
// $DFF8, $E01B and $E024, with stubs at $8368 (RAM $07F3 + 1), $879B (+ 2) and $83A1 (- 1).
// They call the MMC1 twins (add_mmc1). The divide's last branch reaches $DEFD, in the page
// before.
inline constexpr uint16_t OVERWORLD_STUB_COUNT = 0x07F3;
void add_overworld(SyntheticCart& cart);

}  // namespace qn_testkit::rom_routines
