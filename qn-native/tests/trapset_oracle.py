#!/usr/bin/env python3
"""The trap-set identity of the seven native families as the shell computes it, worked out on
its own from the families' tables: each family's (address, label) rows in registration order,
a later row at an address replacing an earlier one, then the pairs sorted by address and label
and hashed with 64-bit FNV-1a (address low byte, high byte, the label's bytes, a zero byte).
Prints the number of entries and the hash in hexadecimal."""

BANK7 = [
    (0xFF9D, "ConfigureMMC1"),
    (0xFFB1, "SwapCHR"),
    (0xFFC5, "SwapToPRG0"),
    (0xFFC9, "SwapToSavedPRG"),
    (0xFFCC, "SwapPRG"),
    (0xD346, "Controllers_Input"),
    (0xD367, "Controllers_Input_Capture"),
    (0xD281, "Reset_Memory_Ranges"),
    (0xD29C, "Set_Memory_300_4FF_and_00_DF_to_Zero"),
    (0xD24C, "Remove_All_Sprites"),
    (0xD250, "Remove_All_Sprites_except_Sprite0"),
    (0xD261, "Erase_Name_Table_1"),
    (0xD263, "Erase_Name_Table_0"),
    (0xD266, "Erase_Name_Tables_0and1"),
    (0xD2BE, "Fill_Screen_F4"),
    (0xD2EC, "LD2EC_PPU_Queue_Drain"),
    (0xFD82, "code52_Sideview_Palette"),
    (0xD382, "JmpToRoutine_073D"),
    (0xD385, "PullAddr_JMP"),
    (0xD168, "LD168_Mode_Change"),
    (0xD174, "LD174_Stage_Change"),
    (0xD158, "LD158_Macro_Select"),
    (0xD15C, "LD15C_Dialog_Change"),
]

SIDE_VIEW = [
    (0xC9A5, "LC9A5"),
    (0xCB35, "bank7_code17"),
    (0xCC97, "bank7_Get_Area_Code__Enter_Code_and_Direction"),
    (0xCCB3, "bank7_go_outside"),
    (0xC644, "bank7_take_elevator_exit"),
    (0xCF4C, "bank7_take_side_exit"),
    (0xCFFC, "bank7_take_door_exit"),
    (0xD603, "bank7_code22"),
    (0xD625, "LD625"),
    (0xD6C1, "bank7_Tovan_Collision_Detection"),
    (0xD8C2, "bank7_Enemy_Routines1_Elevator"),
    (0xD991, "bank7_Enemy_Routines1_Locked_Door"),
    (0xDE6C, "LDE6C"),
    (0xE16F, "LE16F"),
    (0xE1BE, "LE1BE"),
    (0xE079, "bank7_Related_to_Tovan_falling_in_Lava_Water"),
]

OVERWORLD = [
    (0xCCB3, "bank7_go_outside"),
    (0xDFEF, "bank7_Overworld_Boundaries__Mountain_or_Water_Bank_1"),
    (0xDFF8, "bank7_Check_for_Hidden_Palace_spot_Bank_1"),
    (0xE01B, "bank7_Turn_Palaces_into_Stone_Bank_1"),
    (0xDF79, "bank7_forest_chop_with_hammer"),
    (0xDF01, "LDF01"),
    (0xDF3F, "LDF3F"),
    (0xDFD2, "LDFD2"),
    (0xE001, "LE001"),
    (0xE024, "LE024"),
    (0xE16F, "LE16F"),
]

HERO = [
    (0xD19B, "bank7_applyGravityMotion"),
    (0xD1CE, "bank7_XY_Movements_Routine"),
    (0xD3CC, "bank7_check_if_tovan_died_0494__tovandeath"),
    (0xE2EF, "bank7_Tovan_Hit_Routine"),
    (0xE399, "bank7_Set_Tovans_Recoil"),
    (0xE371, "bank7_code37"),
    (0xE558, "bank7_code39"),
    (0xE677, "bank7_Sword_Hit_Detection_maybe__probably_part_of_it_at_least"),
    (0xE975, "bank7_code43"),
    (0xE9A2, "bank7_code44"),
    (0xE9D8, "bank7_code45"),
    (0xE9F9, "bank7_idem__maybe"),
    (0xEBB8, "bank7_code47"),
]

ENEMIES = [
    (0xD6CA, "bank7_enemy_every_frame_routine"),
    (0xD6C1, "bank7_Tovan_Collision_Detection"),
    (0xDA02, "bank7_Enemy_Stops_when_Hit"),
    (0xDC91, "bank7_Determine_Enemy_Facing_Direction_relative_to_Tovan"),
    (0xE8EB, "bank7_Change_Enemy_Facing_Direction_and_X_Velocity"),
    (0xDD47, "bank7_remove_enemy_or_item"),
    (0xE18F, "bank7_KillAllMonsters"),
    (0xDDEC, "bank7_monster_death_give_exp"),
    (0xE880, "bank7_monster_death"),
    (0xDBCE, "bank7_Spawn_New_Projectile"),
    (0xDBFB, "bank7_spawn_new_bubble_or_rock"),
    (0xE6E8, "LE6E8_projectile_disintegrate"),
    (0xDA0C, "bank7_Enemy_Routines1_Bot"),
    (0xD6DF, "bank7_Enemy_Routines1_Vimmet"),
    (0xDC15, "bank7_Enemy_Routines1_Raising_Bubbles"),
    (0xD888, "bank7_Enemy_Routines1_Skardle"),
    (0xD8C2, "bank7_Enemy_Routines1_Elevator"),
    (0xD991, "bank7_Enemy_Routines1_Locked_Door"),
    (0xDEB8, "bank7_Simple_Horizontal_Movement"),
    (0xDEC8, "bank7_Simple_Vertical_Movement"),
    (0xDEBE, "bank7_Gravity"),
]

TITLE = [
    (0xC33C, "bank7_code7"),
    (0xC358, "bank7_Reset_Number_of_Lives__to_3_"),
    (0xC360, "LC360"),
    (0xC3A5, "bank7_code10"),
    (0xC3B5, "bank7_Load_Lives_Remaining_Screen"),
    (0xC3E6, "LC3E6"),
    (0xC3ED, "LC3ED"),
    (0xC41E, "bank7_code11"),
    (0xCA1B, "LCA1B"),
    (0xCA24, "bank7_code16"),
    (0xCA6C, "LCA6C"),
    (0xCA72, "LCA72"),
    (0xCA85, "LCA85"),
    (0xCB18, "LCB18_fill_hp_or_mp_to_full__provide_x_register__maybe"),
    (0xCF05, "LCF05"),
    (0xCF21, "LCF21_SaveGameWhenChooseSAVEwhenDead__maybe"),
]

BOOT = [
    (0xC2CA, "LC2CA"),
    (0xC2E6, "bank7_code5"),
    (0xC31E, "bank7_code6"),
]

ORDER = [BANK7, SIDE_VIEW, OVERWORLD, HERO, ENEMIES, TITLE, BOOT]


def fnv1a64(data, h=0xCBF29CE484222325):
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    table = {}
    for family in ORDER:
        for addr, label in family:
            table[addr] = label
    h = fnv1a64(b"")
    for addr, label in sorted(table.items()):
        h = fnv1a64(bytes([addr & 0xFF, addr >> 8]) + label.encode() + b"\0", h)
    print(len(table), "%016x" % h)


if __name__ == "__main__":
    main()
