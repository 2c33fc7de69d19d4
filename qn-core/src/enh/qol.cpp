/*
 * Hooks five fixed-bank routines and adds a per-frame pass to carry out the quality-of-life
 * options. Each hook copies the RAM it needs, runs the routine below it through call_original,
 * then adjusts RAM afterward. Area entries record the last town and palace in
 * EnhState.continue_places. A continue chosen at game over sets CONTINUE_PENDING, which
 * hook_restart consumes to move the restart place. The softlock warp sets WARP_PENDING in
 * end_of_frame; hook_die and hook_gameover_choice then keep the experience. register_hooks
 * installs only the hooks the chosen options need.
 */
#include "qn_core/enh/qol.hpp"

#include <algorithm>
#include <cstdint>

#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::enh::qol {

using game::Game;
namespace rm = routines::ram_map;

namespace {

// The routines the group hooks, all in the fixed bank.
constexpr uint16_t RESTART = 0xC34F;
constexpr uint16_t DIE = 0xCA24;
constexpr uint16_t GAMEOVER_CHOICE = 0xCA85;
constexpr uint16_t AREA_ENTRY = 0xCB35;
constexpr uint16_t GET_ITEM = 0xE771;
constexpr uint8_t FIXED_BANK = 7;

// RAM cells the group reads and writes beyond the shared map's.

constexpr uint8_t LIFE_DOLL = 0x12;
constexpr uint8_t STATE_SKIP_GAMEOVER = 6;  // MODE_STATE value that skips the experience rule
constexpr uint8_t STATE_DYING = 2;
constexpr uint8_t CHORD = 0x07;  // A, B and Select in the frame's pad byte
// The number of frames the chord must be held without a break before the warp fires.
constexpr uint16_t CHORD_FRAMES = 180;

// EnhState.flags bits of this group.
constexpr uint32_t SPELLS_SEEN_SHIFT = 16;
// Bits 16-23 record which of the eight spell cells were nonzero at the previous end_of_frame.
constexpr uint32_t SPELLS_SEEN = 0xFFu << SPELLS_SEEN_SHIFT;
constexpr uint32_t SPELLS_SEEN_VALID = 1u << 24;
constexpr uint32_t CONTINUE_PENDING = 1u << 25;
constexpr uint32_t WARP_PENDING = 1u << 26;
// Covers SPELLS_SEEN, SPELLS_SEEN_VALID, CONTINUE_PENDING and WARP_PENDING, so a fresh start
// forgets every one of them.
constexpr uint32_t FRESH_START_CLEARS = 0x07FF0000u;  // bits 16-26

// The four bytes of EnhState.continue_places, low byte first.
enum Place : unsigned { LAST_TOWN_PLACE = 0, PALACE_PLACE = 1, PALACE_MAP = 2, PLACES_KNOWN = 3 };
constexpr uint8_t TOWN_KNOWN = 1;
constexpr uint8_t PALACE_KNOWN = 2;
// EnhState.bytes index of the Life Dolls found.
constexpr size_t DOLLS_FOUND = 7;

// Byte p of the packed word. For example, PALACE_MAP (2) is bits 16-23.
uint8_t place(const EnhState& s, Place p) { return static_cast<uint8_t>(s.continue_places >> (8 * p)); }
void set_place(EnhState& s, Place p, uint8_t v) {
  // Clears byte p and ORs in v, leaving the other three bytes as they were.
  s.continue_places = (s.continue_places & ~(0xFFu << (8 * p))) | (uint32_t{v} << (8 * p));
}

uint8_t lives_from_dolls(const EnhState& s) {
  // Three lives plus one per doll, counting at most six dolls: 0 dolls give 3 lives and 8 dolls
  // give 9.
  return static_cast<uint8_t>(3 + std::min<uint8_t>(s.bytes[DOLLS_FOUND], 6));
}

bool in_town(uint8_t world) { return world == 1 || world == 2; }

}  // namespace

void hook_gameover_choice(Game& g) {
  // The experience, state and mode are read before the routine runs, so they can be compared with
  // RAM and restored afterward.
  const uint8_t xp_hi = g.ram[rm::EXPERIENCE_HI];
  const uint8_t xp_lo = g.ram[rm::EXPERIENCE_LO];
  const uint8_t state = g.ram[rm::MODE_STATE];
  const uint8_t mode = g.ram[rm::GAME_MODE];
  call_original(g, GAMEOVER_CHOICE);

  const QolOpts& o = g.enh->qol;
  EnhState& s = *g.enh_state;
  if (g.ram[rm::MODE_STATE] == state) {
    // No choice made; a mode change means the menu was left some other way.
    if (g.ram[rm::GAME_MODE] != mode) s.flags &= ~WARP_PENDING;
    return;
  }
  // Puts back the experience from before the call. hook_die has already scaled it or kept it, so
  // this undoes whatever the routine wrote.
  if ((s.flags & WARP_PENDING) || o.gameover_keep_xp_pct != 0) {
    g.ram[rm::EXPERIENCE_HI] = xp_hi;
    g.ram[rm::EXPERIENCE_LO] = xp_lo;
  }
  // A choice that leaves MODE_STATE at 0 arms the continue for hook_restart. Any other choice sets
  // the lives from dolls right away, when that option is on.
  if (g.ram[rm::MODE_STATE] == 0)
    s.flags |= CONTINUE_PENDING;
  else if (o.lives_from_dolls)
    g.ram[rm::LIVES] = lives_from_dolls(s);
  s.flags &= ~WARP_PENDING;
}

void hook_restart(Game& g) {
  // The world is read before the routine runs, because it decides where a continue goes.
  const uint8_t world = g.ram[rm::WORLD];
  call_original(g, RESTART);

  const QolOpts& o = g.enh->qol;
  EnhState& s = *g.enh_state;
  if (!(s.flags & CONTINUE_PENDING)) {
    // A fresh start: nothing of the previous run carries over.
    s.continue_places = 0;
    s.place_saved = 0;
    s.bytes[DOLLS_FOUND] = 0;
    s.softlock_frames = 0;
    s.flags &= ~FRESH_START_CLEARS;
    return;
  }
  // Cleared here so the pending continue applies to only one restart.
  s.flags &= ~CONTINUE_PENDING;

  const uint8_t known = place(s, PLACES_KNOWN);
  const bool town_known = known & TOWN_KNOWN;
  const bool palace_known = known & PALACE_KNOWN;
  const ContinueFrom from = o.continue_from;
  enum class To { Own, Town, Palace } to = To::Own;
  // In worlds 3 and 4 the palace comes before the town. With Both and both places known, the
  // result is Palace; with only the town known, it is Town. Elsewhere only the town can be picked.
  // With neither place known, the ROM's own restart place stands.
  if (world == 3 || world == 4) {
    if ((from == ContinueFrom::DungeonEntrance || from == ContinueFrom::Both) && palace_known)
      to = To::Palace;
    else if ((from == ContinueFrom::Both || from == ContinueFrom::LastTown) && town_known)
      to = To::Town;
  } else if ((from == ContinueFrom::LastTown || from == ContinueFrom::Both) && town_known) {
    to = To::Town;
  }

  // A place byte holds the region in its top two bits and the location in its low six. For
  // example, 0x85 gives region 2 and location 5. For a town, the map byte takes the region too.
  if (to == To::Town) {
    const uint8_t t = place(s, LAST_TOWN_PLACE);
    g.ram[rm::REGION] = t >> 6;
    g.ram[rm::MAP_BYTE] = t >> 6;
    g.ram[rm::LOCATION] = t & 0x3F;
  } else if (to == To::Palace) {
    const uint8_t p = place(s, PALACE_PLACE);
    g.ram[rm::REGION] = p >> 6;
    // The palace restores the map byte that was saved with it.
    g.ram[rm::MAP_BYTE] = place(s, PALACE_MAP);
    g.ram[rm::LOCATION] = p & 0x3F;
  }
  if (o.lives_from_dolls) g.ram[rm::LIVES] = lives_from_dolls(s);
}

void hook_die(Game& g) {
  // The experience is read before the routine, so it can be restored or scaled afterward.
  const uint8_t xp_hi = g.ram[rm::EXPERIENCE_HI];
  const uint8_t xp_lo = g.ram[rm::EXPERIENCE_LO];
  call_original(g, DIE);

  // Only acts when the last life is lost and the state is not STATE_SKIP_GAMEOVER.
  if (g.ram[rm::LIVES] != 0 || g.ram[rm::MODE_STATE] == STATE_SKIP_GAMEOVER) return;
  if (g.enh_state->flags & WARP_PENDING) {
    g.ram[rm::EXPERIENCE_HI] = xp_hi;
    g.ram[rm::EXPERIENCE_LO] = xp_lo;
    return;
  }
  // Capped at 100, so the kept experience never grows. For example, hi 0x12 and lo 0x34 make 4660;
  // at 50 percent, 2330 is kept and written as 0x09 and 0x1A.
  const uint32_t pct = std::min<uint32_t>(g.enh->qol.gameover_keep_xp_pct, 100);
  if (pct == 0) return;
  // 32 bits: the experience times 100 does not fit 16.
  const uint32_t kept = (uint32_t{xp_hi} << 8 | xp_lo) * pct / 100;
  g.ram[rm::EXPERIENCE_HI] = static_cast<uint8_t>(kept >> 8);
  g.ram[rm::EXPERIENCE_LO] = static_cast<uint8_t>(kept);
}

void hook_area_entry(Game& g) {
  // The place and entry side are read before the routine runs.
  const uint8_t region = g.ram[rm::REGION];
  const uint8_t map = g.ram[rm::MAP_BYTE];
  const uint8_t location = g.ram[rm::LOCATION];
  const uint8_t side = g.ram[rm::OW_WAY];
  call_original(g, AREA_ENTRY);

  // Records nothing unless GAME_MODE is 0 after the routine.
  if (g.ram[rm::GAME_MODE] != 0) return;
  EnhState& s = *g.enh_state;
  const uint8_t p = static_cast<uint8_t>(region << 6 | (location & 0x3F));
  const uint8_t world = g.ram[rm::WORLD];
  if (in_town(world)) {
    set_place(s, LAST_TOWN_PLACE, p);
    set_place(s, PLACES_KNOWN, place(s, PLACES_KNOWN) | TOWN_KNOWN);
    s.place_saved = 1;
    if (!g.enh->qol.enter_town_from_side) return;
    uint8_t end = 0;
    // Entering from side 1 uses page 0 and side 2 uses page 3. Any other side leaves the entry as
    // the routine set it.
    if (side == 1)
      end = 0;
    else if (side == 2)
      end = 3;
    else
      return;
    if (g.ram[rm::ENTRY_PAGE] != end) {
      g.ram[rm::ENTRY_PAGE] = end;
      // The flag follows the page's low bit: 0 for page 0, 1 for page 3.
      g.ram[rm::ENTRY_FLAG] = end & 1;
    }
  } else if (world >= 3 && world <= 5) {
    set_place(s, PALACE_PLACE, p);
    set_place(s, PALACE_MAP, map);
    set_place(s, PLACES_KNOWN, place(s, PLACES_KNOWN) | PALACE_KNOWN);
    s.place_saved = 1;
  }
}

void hook_get_item(Game& g) {
  // The object's cell is found from the X register at the hook.
  const uint16_t object = static_cast<uint16_t>(ram::cell_index(rm::ENEMY_CODE + g.cpu.x));
  if ((g.ram[object] & 0x7F) == LIFE_DOLL) {
    uint8_t& dolls = g.enh_state->bytes[DOLLS_FOUND];
    // Stops counting at 255 so the count does not wrap to 0.
    if (dolls < 0xFF) ++dolls;
  }
  call_original(g, GET_ITEM);
}

void register_hooks(Game& g, const QolOpts& o) {
  const bool og = o.continue_from == ContinueFrom::Og;
  // The game-over and restart hooks serve continues, the kept experience, the lives from dolls and
  // the warp.
  if (!og || o.gameover_keep_xp_pct != 0 || o.lives_from_dolls || o.overworld_softlock_warp) {
    hook(g, "enh_qol_gameover_choice", FIXED_BANK, GAMEOVER_CHOICE, hook_gameover_choice);
    // A cost of 0 is given outright, so it replaces both any earlier trap's cost and the table's
    // cost.
    hook(g, "enh_qol_restart", FIXED_BANK, RESTART, hook_restart, 0);
  }
  if (o.gameover_keep_xp_pct != 0 || o.overworld_softlock_warp) hook(g, "enh_qol_die", FIXED_BANK, DIE, hook_die);
  if (!og || o.enter_town_from_side) hook(g, "enh_qol_area_entry", FIXED_BANK, AREA_ENTRY, hook_area_entry);
  if (o.lives_from_dolls) hook(g, "enh_qol_get_item", FIXED_BANK, GET_ITEM, hook_get_item);
  if (o.no_mp_requirement_for_spells) {
    // A BCC in bank 3 that skips learning a spell without enough magic containers.
    constexpr size_t SPELL_GATE = 0xF52B;
    constexpr uint8_t BCC[] = {0x90, 0x1E};
    constexpr uint8_t NOPS[] = {0xEA, 0xEA};
    // Patched only while the expected bytes are there. patch_prg saves the old bytes so clear can
    // restore them.
    if (prg_matches(g, SPELL_GATE, BCC)) patch_prg(g, SPELL_GATE, NOPS);
  }
}

void end_of_frame(Game& g, const QolOpts& o) {
  EnhState& s = *g.enh_state;
  if (o.wise_men_restore_mp) {
    uint32_t learned = 0;
    // Bit i is set when spell cell i is nonzero.
    for (unsigned i = 0; i < 8; ++i)
      if (g.ram[rm::SPELLS + i] != 0) learned |= 1u << i;
    const uint32_t seen = (s.flags & SPELLS_SEEN) >> SPELLS_SEEN_SHIFT;
    // The first pass after the option comes on only records what is already learned.
    if ((s.flags & SPELLS_SEEN_VALID) && (learned & ~seen) && in_town(g.ram[rm::WORLD])) g.ram[rm::MAGIC_REFILL] = 0xFF;
    s.flags = (s.flags & ~SPELLS_SEEN) | learned << SPELLS_SEEN_SHIFT | SPELLS_SEEN_VALID;
  }
  if (o.overworld_softlock_warp) {
    const bool chord = g.ram[rm::GAME_MODE] == rm::MODE_OVERWORLD && g.ram[rm::WORLD] == 0 &&
                       g.ram[rm::FACTS_MENU] == 2 && g.ram[rm::MODE_STATE] == 1 && (g.pad1 & CHORD) == CHORD;
    if (!chord) {
      s.softlock_frames = 0;
    } else {
      // The count stops at 0xFFFF rather than wrapping.
      if (s.softlock_frames < 0xFFFF) ++s.softlock_frames;
      // It fires exactly on frame 180 and then resets, so holding the chord fires it again after
      // another 180 frames.
      if (s.softlock_frames == CHORD_FRAMES) {
        // Hands the hero to the game's own death with one life: the experience is kept by
        // hook_die and hook_gameover_choice while WARP_PENDING is set.
        s.softlock_frames = 0;
        s.flags |= WARP_PENDING;
        g.ram[rm::FACTS_MENU] = 0;
        g.ram[rm::LIVES] = 1;
        g.ram[rm::MODE_STATE] = STATE_DYING;
      }
    }
  }
}

}  // namespace qn_core::enh::qol
