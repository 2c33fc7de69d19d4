#include "qn_testkit/asm_source.hpp"

#include <algorithm>
#include <string>

#include "qn_core/ram_map.hpp"
#include "qn_rando/asm.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_testkit {

namespace {

namespace rm = qn_core::ram_map;

struct Symbol {
  const char* name;
  uint16_t value;
};

// The RAM cells twins name; values come from the one map.
constexpr Symbol RAM_SYMBOLS[] = {
    {"SCRATCH_0", rm::SCRATCH_0},
    {"SCRATCH_1", rm::SCRATCH_1},
    {"QUEUE_PTR_LO", rm::QUEUE_PTR_LO},
    {"QUEUE_PTR_HI", rm::QUEUE_PTR_HI},
    {"PAD_COMPARE", rm::PAD_COMPARE},
    {"ATTR_PPU_HI", rm::ATTR_PPU_HI},
    {"ATTR_PPU_LO", rm::ATTR_PPU_LO},
    {"MENU_PRESSED", rm::MENU_PRESSED},
    {"JUMP_TABLE_LO", rm::JUMP_TABLE_LO},
    {"JUMP_TABLE_HI", rm::JUMP_TABLE_HI},
    {"JUMP_TARGET_LO", rm::JUMP_TARGET_LO},
    {"JUMP_TARGET_HI", rm::JUMP_TARGET_HI},
    {"HERO_Y", rm::HERO_Y},
    {"HERO_X", rm::HERO_X},
    {"HERO_X_PAGE", rm::HERO_X_PAGE},
    {"HERO_X_SPEED", rm::HERO_X_SPEED},
    {"HERO_Y_SPEED", rm::HERO_Y_SPEED},
    {"HERO_FACING", rm::HERO_FACING},
    {"HERO_SCREEN_X", rm::HERO_SCREEN_X},
    {"HERO_STATE", rm::HERO_STATE},
    {"RESPAWN_CLEARED", rm::RESPAWN_CLEARED},
    {"HERO_VSTATE", rm::HERO_VSTATE},
    {"HERO_OAM_OFFSET", rm::HERO_OAM_OFFSET},
    {"HERO_INPUT", rm::HERO_INPUT},
    {"MP", rm::MP},
    {"HP", rm::HP},
    {"EXPERIENCE_HI", rm::EXPERIENCE_HI},
    {"EXPERIENCE_LO", rm::EXPERIENCE_LO},
    {"MAGIC_CONTAINERS", rm::MAGIC_CONTAINERS},
    {"HEART_CONTAINERS", rm::HEART_CONTAINERS},
    {"LIVES", rm::LIVES},
    {"PAD1_PRESSED", rm::PAD1_PRESSED},
    {"PAD2_PRESSED", rm::PAD2_PRESSED},
    {"PAD1_HELD", rm::PAD1_HELD},
    {"PAD2_HELD", rm::PAD2_HELD},
    {"PPU_CTRL_SHADOW", rm::PPU_CTRL_SHADOW},
    {"SCROLL_Y_SHADOW", rm::SCROLL_Y_SHADOW},
    {"SCROLL_X_SHADOW", rm::SCROLL_X_SHADOW},
    {"OAM_BUFFER", rm::OAM_BUFFER},
    {"PPU_BUFFER", rm::PPU_BUFFER},
    {"PPU_BUFFER_2", rm::PPU_BUFFER_2},
    {"LIVES_TEXT", rm::LIVES_TEXT},
    {"LIVES_DIGIT", rm::LIVES_DIGIT},
    {"PPU_MACRO", rm::PPU_MACRO},
    {"PPU_BUFFER_FLAG", rm::PPU_BUFFER_FLAG},
    {"ATTR_NAMETABLE", rm::ATTR_NAMETABLE},
    {"ATTR_SCROLL", rm::ATTR_SCROLL},
    {"ATTR_TABLE_INDEX", rm::ATTR_TABLE_INDEX},
    {"ATTR_BYTES", rm::ATTR_BYTES},
    {"ATTR_DONE", rm::ATTR_DONE},
    {"ATTR_Y", rm::ATTR_Y},
    {"GAME_MODE", rm::GAME_MODE},
    {"GAME_MODE_LAST", rm::GAME_MODE_LAST},
    {"MODE_STATE", rm::MODE_STATE},
    {"MODE_STATE_LAST", rm::MODE_STATE_LAST},
    {"DIALOG_ROUTINE", rm::DIALOG_ROUTINE},
    {"DIALOG_ROUTINE_LAST", rm::DIALOG_ROUTINE_LAST},
    {"ROUTINE_INDEX", rm::ROUTINE_INDEX},
    {"MODE_SUB_INDEX", rm::MODE_SUB_INDEX},
    {"STAGE_SUB_INDEX", rm::STAGE_SUB_INDEX},
    {"BOOT_CLEARED", rm::BOOT_CLEARED},
    {"BOOT_WARP_CLEARED", rm::BOOT_WARP_CLEARED},
    {"SAVED_PRG_BANK", rm::SAVED_PRG_BANK},
    {"SCENE", rm::SCENE},
    {"REGION", rm::REGION},
    {"WORLD", rm::WORLD},
    {"SCENE_KIND", rm::SCENE_KIND},
    {"STACK_PAGE", rm::STACK_PAGE},
    {"SCREEN_TIMER", rm::SCREEN_TIMER},
    {"READY_FLAG", rm::READY_FLAG},
    {"LIVES_SCREEN_SHOWN", rm::LIVES_SCREEN_SHOWN},
    {"LIVES_SCREEN_CHR", rm::LIVES_SCREEN_CHR},
    {"PLAYER_NAME", rm::PLAYER_NAME},
    {"RESPAWN_KIND", rm::RESPAWN_KIND},
    {"CRYSTAL_PLACED", rm::CRYSTAL_PLACED},
    {"DEATH_CLEARED_A", rm::DEATH_CLEARED_A},
    {"FACTS_MENU", rm::FACTS_MENU},
    {"DEATH_CLEARED_B", rm::DEATH_CLEARED_B},
    {"DIALOG_STATE", rm::DIALOG_STATE},
    {"ENEMY_TALK", rm::ENEMY_TALK},
    {"EXPERIENCE_GAIN_HI", rm::EXPERIENCE_GAIN_HI},
    {"EXPERIENCE_GAIN_LO", rm::EXPERIENCE_GAIN_LO},
    {"ENTRY_FLAG", rm::ENTRY_FLAG},
    {"ENTRY_PAGE", rm::ENTRY_PAGE},
    {"SOUND_REQUESTS", rm::SOUND_REQUESTS},
    {"SOUND_HERO_HURT", rm::SOUND_HERO_HURT},
    {"SOUND_EVENT", rm::SOUND_EVENT},
    {"MENU_BUTTONS", rm::MENU_BUTTONS},
    {"MENU_CURSOR", rm::MENU_CURSOR},
    {"CONTINUES", rm::CONTINUES},
    {"MENU_SECOND_ITEM", rm::MENU_SECOND_ITEM},
    {"MENU_CLEAR", rm::MENU_CLEAR},
    // The hero family's boxes, movement and combat cells.
    {"BOX1_X", rm::BOX1_X},
    {"BOX1_Y", rm::BOX1_Y},
    {"BOX1_W", rm::BOX1_W},
    {"BOX1_H", rm::BOX1_H},
    {"BOX2_X", rm::BOX2_X},
    {"BOX2_Y", rm::BOX2_Y},
    {"BOX2_W", rm::BOX2_W},
    {"BOX2_H", rm::BOX2_H},
    {"GRAVITY_ACCEL", rm::GRAVITY_ACCEL},
    {"GRAVITY_LIMIT", rm::GRAVITY_LIMIT},
    {"GRAVITY_SIGN", rm::GRAVITY_SIGN},
    {"STEP_WHOLE", rm::STEP_WHOLE},
    {"STEP_FRACTION", rm::STEP_FRACTION},
    {"STEP_SIGN", rm::STEP_SIGN},
    {"RECOIL_STRONG", rm::RECOIL_STRONG},
    {"BLOCK_FLAG", rm::BLOCK_FLAG},
    {"DAMAGE", rm::DAMAGE},
    {"RECOIL_BLOCKED", rm::RECOIL_BLOCKED},
    {"FACING_HI", rm::FACING_HI},
    {"FACING_LO", rm::FACING_LO},
    {"OVERLAP_SCRATCH", rm::OVERLAP_SCRATCH},
    {"CURRENT_OBJECT", rm::CURRENT_OBJECT},
    {"FRAME_COUNTER", rm::FRAME_COUNTER},
    {"HERO_POSE_INDEX", rm::HERO_POSE_INDEX},
    {"HERO_Y_HI", rm::HERO_Y_HI},
    {"OBJ_X_FRACTION", rm::OBJ_X_FRACTION},
    {"OBJ_Y_FRACTION", rm::OBJ_Y_FRACTION},
    {"HERO_FLAGS", rm::HERO_FLAGS},
    {"HERO_SPRITES", rm::HERO_SPRITES},
    {"SWORD_X", rm::SWORD_X},
    {"SWORD_Y", rm::SWORD_Y},
    {"DEATH_REQUEST", rm::DEATH_REQUEST},
    {"HIT_TIMER", rm::HIT_TIMER},
    {"BLOCK_TIMER", rm::BLOCK_TIMER},
    {"INVULNERABLE", rm::INVULNERABLE},
    {"ACTION_TIMER", rm::ACTION_TIMER},
    {"HIT_EFFECT", rm::HIT_EFFECT},
    {"HALF_DAMAGE", rm::HALF_DAMAGE},
    {"FRONT_TEST_ALL", rm::FRONT_TEST_ALL},
    {"HIT_SPELL_FLAGS", rm::HIT_SPELL_FLAGS},
    {"ATTACK_LEVEL", rm::ATTACK_LEVEL},
    {"LIFE_LEVEL", rm::LIFE_LEVEL},
    {"SOUND_HERO_EVENT", rm::SOUND_HERO_EVENT},
    {"SOUND_STRIKE", rm::SOUND_STRIKE},
    {"ENEMY_Y", rm::ENEMY_Y},
    {"ENEMY_X_PAGE", rm::ENEMY_X_PAGE},
    {"ENEMY_X", rm::ENEMY_X},
    {"ENEMY_FACING", rm::ENEMY_FACING},
    {"ENEMY_OAM_OFFSET", rm::ENEMY_OAM_OFFSET},
    {"ENEMY_TYPE", rm::ENEMY_TYPE},
    {"ENEMY_FLAGS", rm::ENEMY_FLAGS},
    {"ENEMY_CODE", rm::ENEMY_CODE},
    {"ENEMY_SLOT_STATE", rm::ENEMY_SLOT_STATE},
    {"ENEMY_HP", rm::ENEMY_HP},
    {"ENEMY_SCREEN_X", rm::ENEMY_SCREEN_X},
    {"ENEMY_STUN", rm::ENEMY_STUN},
    {"ENEMY_PUSH", rm::ENEMY_PUSH},
    {"ENEMY_KNOCKBACK", rm::ENEMY_KNOCKBACK},
    // The enemy family's cells.
    {"ENEMY_Y_HI", rm::ENEMY_Y_HI},
    {"ENEMY_X_SPEED", rm::ENEMY_X_SPEED},
    {"ENEMY_Y_SPEED", rm::ENEMY_Y_SPEED},
    {"ENEMY_TABLE_INDEX", rm::ENEMY_TABLE_INDEX},
    {"ENEMY_CLASS", rm::ENEMY_CLASS},
    {"ENEMY_DROP", rm::ENEMY_DROP},
    {"ENEMY_TIMER", rm::ENEMY_TIMER},
    {"ENEMY_CHANCE", rm::ENEMY_CHANCE},
    {"AREA_TABLE_PTR", rm::AREA_TABLE_PTR},
    {"DISPLAY_FLAGS", rm::DISPLAY_FLAGS},
    {"FLYER_LEVELS", rm::FLYER_LEVELS},
    {"DEFEAT_COUNTERS", rm::DEFEAT_COUNTERS},
    {"ELEVATOR_CONTROL", rm::ELEVATOR_CONTROL},
    {"ELEVATOR_RIDE", rm::ELEVATOR_RIDE},
    {"AIRBORNE", rm::AIRBORNE},
    {"SPAWN_COLUMN", rm::SPAWN_COLUMN},
    {"SPAWN_COLUMN_RIGHT", rm::SPAWN_COLUMN_RIGHT},
    {"PROJ_FLAG", rm::PROJ_FLAG},
    {"PROJ_Y", rm::PROJ_Y},
    {"PROJ_X_PAGE", rm::PROJ_X_PAGE},
    {"PROJ_X", rm::PROJ_X},
    {"PROJ_FACING", rm::PROJ_FACING},
    {"PROJ_SPEED", rm::PROJ_SPEED},
    {"OW_SCROLL_STEP", rm::OW_SCROLL_STEP},
    {"PROJ_SHAPE", rm::PROJ_SHAPE},
    {"PROJ_STATE", rm::PROJ_STATE},
    {"PROJ_Y_SPEED", rm::PROJ_Y_SPEED},
    // The side-view family's cells.
    {"PROBE_NEXT", rm::PROBE_NEXT},
    {"PROBE_LEFT", rm::PROBE_LEFT},
    {"TERRAIN_ROW", rm::TERRAIN_ROW},
    {"TERRAIN_TILE", rm::TERRAIN_TILE},
    {"TERRAIN_PROBE", rm::TERRAIN_PROBE},
    {"TERRAIN_COLUMN_LO", rm::TERRAIN_COLUMN_LO},
    {"TERRAIN_COLUMN_HI", rm::TERRAIN_COLUMN_HI},
    {"HAZARD_TILE", rm::HAZARD_TILE},
    {"HERO_CONDITION", rm::HERO_CONDITION},
    {"OUTSIDE_FLAGS", rm::OUTSIDE_FLAGS},
    {"PLACE_TIMER", rm::PLACE_TIMER},
    {"BOSS_PRESENT", rm::BOSS_PRESENT},
    {"HAZARD_COUNT", rm::HAZARD_COUNT},
    {"HOUSE", rm::HOUSE},
    {"HIGH_HAZARD", rm::HIGH_HAZARD},
    {"ENCOUNTER_KIND", rm::ENCOUNTER_KIND},
    {"ENCOUNTER_TYPE", rm::ENCOUNTER_TYPE},
    {"BLOCK_STATE", rm::BLOCK_STATE},
    {"BLOCK_PAGE", rm::BLOCK_PAGE},
    {"BLOCK_X", rm::BLOCK_X},
    {"BLOCK_Y", rm::BLOCK_Y},
    {"BLOCK_ROW", rm::BLOCK_ROW},
    {"BLOCK_ADDR_LO", rm::BLOCK_ADDR_LO},
    {"BLOCK_ADDR_HI", rm::BLOCK_ADDR_HI},
    {"SPAWN_PAGE", rm::SPAWN_PAGE},
    {"SPAWN_PAGE_LIMIT", rm::SPAWN_PAGE_LIMIT},
    {"SPAWN_EDGE_BITS", rm::SPAWN_EDGE_BITS},
    {"SCROLL_B_PAGE", rm::SCROLL_B_PAGE},
    {"SCROLL_B_X", rm::SCROLL_B_X},
    {"ITEM_TABLE_PTR", rm::ITEM_TABLE_PTR},
    {"ITEM_PAGE", rm::ITEM_PAGE},
    {"ITEM_INDEX", rm::ITEM_INDEX},
    {"ITEM_POSITION", rm::ITEM_POSITION},
    {"ENEMY_SPAWN_CLEARED", rm::ENEMY_SPAWN_CLEARED},
    {"SPAWN_INDEX", rm::SPAWN_INDEX},
    {"DOOR_PUSH", rm::DOOR_PUSH},
    {"DOOR_KEY_FREE", rm::DOOR_KEY_FREE},
    {"KEYS", rm::KEYS},
    {"DOOR_SCRATCH", rm::DOOR_SCRATCH},
    {"ENEMY_ATTACK", rm::ENEMY_ATTACK},
    {"SPAWN_SEARCH_PAGE", rm::SPAWN_SEARCH_PAGE},
    {"SPAWN_SEARCH_COLUMN", rm::SPAWN_SEARCH_COLUMN},
    {"KEEP_LEFT_PAGE", rm::KEEP_LEFT_PAGE},
    {"KEEP_LEFT_X", rm::KEEP_LEFT_X},
    {"KEEP_RIGHT_PAGE", rm::KEEP_RIGHT_PAGE},
    {"KEEP_RIGHT_X", rm::KEEP_RIGHT_X},
    {"KEEP_RESULT", rm::KEEP_RESULT},
    {"PROBE_STEP", rm::PROBE_STEP},
    // Button bits as the pad bytes in RAM hold them.
    {"BUTTON_SELECT", rm::BUTTON_SELECT},
    {"BUTTON_START", rm::BUTTON_START},
    {"MODE_RESPAWN", rm::MODE_RESPAWN},
};

qn_rando::asm6502::Assembled assemble(std::string_view source) {
  qn_rando::asm6502::Assembler as;
  for (const Symbol& s : RAM_SYMBOLS) as.define(s.name, s.value);
  auto out = as.assemble(source);
  if (!out) qn_util::fatal("twin source line " + std::to_string(out.error().line) + ": " + out.error().message);
  return std::move(*out);
}

}  // namespace

void place_asm(SyntheticCart& cart, std::string_view source) {
  auto chunks = assemble(source).chunks;
  // An .org that lands inside code already placed would overwrite it silently.
  std::sort(chunks.begin(), chunks.end(), [](const auto& a, const auto& b) { return a.origin < b.origin; });
  for (size_t i = 1; i < chunks.size(); ++i)
    if (chunks[i - 1].origin + chunks[i - 1].bytes.size() > chunks[i].origin)
      qn_util::fatal("twin source: code before $" + qn_util::hex_upper(chunks[i].origin, 4) + " runs into it");
  for (const auto& chunk : chunks) cart.code(chunk.origin, qn_util::ByteView(chunk.bytes));
}

uint16_t asm_label(std::string_view source, std::string_view label) {
  const auto at = assemble(source).symbol(label);
  if (!at) qn_util::fatal("twin source has no label " + std::string(label));
  return *at;
}

}  // namespace qn_testkit
