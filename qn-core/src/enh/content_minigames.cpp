/*
 * Runs two minigames inside virtual rooms: a target gallery that counts hits against a time limit
 * and places a reward item, and a tower whose bouncers stay pinned near the hero and bounce the
 * hero upward. All their state lives in the sixteen bytes of enh_state->minigame, wiped whenever
 * its room byte no longer matches the current room. Enemies come from spawn_enemy, which hands the
 * game's own spawn routine a one-entry list and then restores the registers, low zero-page bytes,
 * list pointer and mapper it disturbed. A contact hook keeps minigame enemies from touching the
 * hero.
 */
#include "qn_core/enh/content_minigames.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "qn_content/groups.hpp"
#include "qn_content/tables.hpp"
#include "qn_core/enh/content_progress.hpp"
#include "qn_core/enh/content_rooms.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::enh::content_minigames {

namespace {

using game::Game;
using Bytes16 = std::array<uint8_t, 16>;

// Index into qn_content::GROUPS, and the group a room must belong to for minigame_room to accept
// it.
constexpr uint8_t MINIGAMES_GROUP = 3;
constexpr std::string_view GALLERY = "Target Gallery";
constexpr std::string_view TOWER = "Pogo Tower";

constexpr uint8_t PLAY_MODE = 11;  // the game mode of the side view in play
// Enemy slots 0 to 5; records store slot + 1 so that 0 means no slot.
constexpr uint8_t SLOTS = 6;
constexpr uint8_t SLOT_ORDER[] = {5, 4, 3, 2, 1, 0};  // the spawns take the last free slot first

// Gallery bytes.
constexpr size_t M_ROOM = 0, M_STATE = 1, M_FRAMES = 2, M_HITS = 4, M_SPAWNED = 5, M_DELAY = 6, M_LAST = 7;
// Each record is three bytes, so A covers 8 to 10 and B 11 to 13; the tower's six bouncer bytes
// reuse offsets 8 to 13, and the room decides which game owns the array.
constexpr size_t RECORDS[] = {8, 11};  // target A and B: slot + 1, spot, life
// Tower bytes.
constexpr size_t M_BOUNCERS = 8;  // + slot: spot + 1

// Upper bound on the buffer offsets manage_bouncers marks, whatever length byte the buffer holds.
constexpr uint16_t ENEMY_LIST_LIMIT = 64;
constexpr uint8_t BOUNCE_SPEED_DOWN = 0xFE;  // the hero's vertical speed while landing on a bouncer
constexpr uint8_t BOUNCE_SPEED_UP = 0xFB;

// The reward: an item standing on the floor of page 0.
constexpr uint8_t REWARD_X = 211;
constexpr uint8_t REWARD_Y = 176;
constexpr uint8_t REWARD_ITEM = 15;

uint8_t& ram(Game& g, uint16_t addr) { return g.ram.cell(addr); }
uint8_t ram(const Game& g, uint16_t addr) { return g.ram.cell(addr); }
uint8_t& slot_cell(Game& g, uint16_t base, uint8_t slot) { return ram(g, static_cast<uint16_t>(base + slot)); }
uint8_t slot_cell(const Game& g, uint16_t base, uint8_t slot) { return ram(g, static_cast<uint16_t>(base + slot)); }
// Maps a CPU address in 0x6000 to 0x7FFF onto offsets 0 to 0x1FFF; the mask wraps any other
// address into that range, so 0x8000 lands on offset 0.
uint8_t& prg_ram(Game& g, uint16_t addr) { return g.prg_ram[(addr - 0x6000) & 0x1FFF]; }
uint8_t prg_ram(const Game& g, uint16_t addr) { return g.prg_ram[(addr - 0x6000) & 0x1FFF]; }

// The baseline HP read from PRG-RAM: the tower refills bouncers to it, and a minigame enemy found
// below it has been hit.
uint8_t restore_hp(const Game& g) { return prg_ram(g, RESTORE_HP); }

// A slot counts as a minigame enemy only while occupied and of MINIGAME_TYPE; a reward or a game
// enemy in the slot does not.
bool in_use_minigame(const Game& g, uint8_t slot) {
  return slot_cell(g, routines::ram_map::ENEMY_SLOT_STATE, slot) != 0 && slot_cell(g, routines::ram_map::ENEMY_TYPE, slot) == MINIGAME_TYPE;
}
void deactivate(Game& g, uint8_t slot) { slot_cell(g, routines::ram_map::ENEMY_SLOT_STATE, slot) = 0; }

// Following SLOT_ORDER, the highest free slot is returned; none when all six are taken.
std::optional<uint8_t> free_slot(const Game& g) {
  for (const uint8_t s : SLOT_ORDER)
    if (slot_cell(g, routines::ram_map::ENEMY_SLOT_STATE, s) == 0) return s;
  return std::nullopt;
}

// Position across up to four pages: page bits 3 and x 40 give 3 * 256 + 40 = 808.
int hero_x(const Game& g) { return (ram(g, routines::ram_map::HERO_X_PAGE) & 3) * 256 + ram(g, routines::ram_map::HERO_X); }
int distance(const Spot& spot, int x) { return std::abs(spot.centre() - x); }

// Little-endian: low byte at `at`, high byte after it.
uint16_t get_u16(const Bytes16& m, size_t at) { return static_cast<uint16_t>(m[at] | m[at + 1] << 8); }
void put_u16(Bytes16& m, size_t at, uint16_t v) {
  m[at] = static_cast<uint8_t>(v);
  m[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The room the minigame bytes may belong to: a room of the minigames group, one of the two.
struct MinigameRoom {
  uint16_t id = 0;
  bool gallery = false;
};
// content_room holds the room index + 1, 0 meaning no content room; the area's name decides which
// of the two games it is.
std::optional<MinigameRoom> minigame_room(const Game& g) {
  const uint16_t stored = g.enh_state->content_room;
  if (stored == 0) return std::nullopt;
  const auto ref = qn_content::room(static_cast<uint16_t>(stored - 1));
  if (!ref || ref->group != MINIGAMES_GROUP) return std::nullopt;
  if (ref->area->name != GALLERY && ref->area->name != TOWER) return std::nullopt;
  return MinigameRoom{ref->id, ref->area->name == GALLERY};
}

// Bytes from a save state or a peer that name no slot or spot of their table count as none.
void drop_bad_records(Bytes16& m, bool gallery) {
  // A gallery record with a slot above 6 or a spot past the table is zeroed whole; M_LAST holds
  // spot + 1, so only values above the spot count are bad.
  if (gallery) {
    for (const size_t r : RECORDS)
      if (m[r] > SLOTS || m[r + 1] >= GALLERY_SPOTS.size()) m[r] = m[r + 1] = m[r + 2] = 0;
    if (m[M_LAST] > GALLERY_SPOTS.size()) m[M_LAST] = 0;
  } else {
    // Bouncer bytes hold spot + 1, so 0 stays valid and only values above the spot count are
    // dropped.
    for (uint8_t s = 0; s < SLOTS; ++s)
      if (m[M_BOUNCERS + s] > BOUNCER_SPOTS.size()) m[M_BOUNCERS + s] = 0;
  }
}

void pin_at(Game& g, uint8_t slot, const Spot& spot) { pin(g, slot, spot.column, spot.row); }

// A target record that names a slot and a spot of the gallery.
bool present(const Bytes16& m, size_t record) {
  return m[record] != 0 && m[record] <= SLOTS && m[record + 1] < GALLERY_SPOTS.size();
}
// 0, 1 or 2: each present record counts once.
size_t live_targets(const Bytes16& m) {
  return static_cast<size_t>(present(m, RECORDS[0])) + static_cast<size_t>(present(m, RECORDS[1]));
}

// A few spots, kept without allocating: the step runs every frame.
template <size_t N>
struct SpotList {
  std::array<uint8_t, N> spots{};
  size_t size = 0;
  // No bounds check: callers push at most one entry per spot index below N.
  void push(uint8_t spot) { spots[size++] = spot; }
  bool empty() const { return size == 0; }
  uint8_t* begin() { return spots.data(); }
  uint8_t* end() { return spots.data() + size; }
};

// Sets the group's flag bit for this minigame index; index 0 is the gallery, the bit gallery_step
// reads on entry.
void set_minigames_flag(Game& g, uint8_t index) {
  content::set_bit(g, qn_content::GROUPS[MINIGAMES_GROUP].flag_bit(index), true);
}

// --- the gallery ---

void place_reward(Game& g) {
  const auto s = free_slot(g);
  if (!s) return;
  slot_cell(g, routines::ram_map::ENEMY_X_PAGE, *s) = 0;
  uint8_t& index = slot_cell(g, routines::ram_map::ENEMY_TABLE_INDEX, *s);
  index = static_cast<uint8_t>(index >> 1 | 0x80);
  slot_cell(g, routines::ram_map::ENEMY_X, *s) = REWARD_X;
  slot_cell(g, routines::ram_map::ENEMY_Y, *s) = REWARD_Y;
  slot_cell(g, routines::ram_map::ENEMY_Y_HI, *s) = 1;
  slot_cell(g, routines::ram_map::ENEMY_SLOT_STATE, *s) = 1;
  slot_cell(g, routines::ram_map::ENEMY_TYPE, *s) = REWARD_TYPE;
  slot_cell(g, routines::ram_map::ENEMY_Y_SPEED, *s) = 1;
  slot_cell(g, routines::ram_map::ENEMY_CODE, *s) = REWARD_ITEM;
}

// Candidates are the spots no present record holds, less the spot used last so one spot never
// serves twice in a row; those within GALLERY_RADIUS of the hero are preferred whenever any exist.
void pick_spot(Game& g) {
  Bytes16& m = g.enh_state->minigame;
  const auto slot = free_slot(g);
  if (!slot) return;
  const int x = hero_x(g);
  SpotList<GALLERY_SPOTS.size()> all, near;
  for (uint8_t spot = 0; spot < GALLERY_SPOTS.size(); ++spot) {
    const bool held = std::any_of(std::begin(RECORDS), std::end(RECORDS),
                                  [&](size_t r) { return present(m, r) && m[r + 1] == spot; });
    if (held || m[M_LAST] == spot + 1) continue;
    all.push(spot);
    if (distance(GALLERY_SPOTS[spot], x) <= GALLERY_RADIUS) near.push(spot);
  }
  const auto& list = near.empty() ? all : near;
  if (list.empty()) return;
  // The pick mixes the spawn count with the frame counter: spawned 2 and frame 10 over 4
  // candidates gives (6 + 10) % 4 = 0, the first.
  const uint8_t spot = list.spots[(m[M_SPAWNED] * 3u + ram(g, routines::ram_map::FRAME_COUNTER)) % list.size];
  // A failed spawn changes no gallery byte, so a later frame tries again.
  if (!spawn_enemy(g, *slot, GALLERY_SPOTS[spot].column, GALLERY_SPOTS[spot].row)) return;
  // Record A is filled when empty, otherwise B; callers reach here only with fewer than two live
  // targets, so one of them is free.
  const size_t r = m[RECORDS[0]] == 0 ? RECORDS[0] : RECORDS[1];
  m[r] = static_cast<uint8_t>(*slot + 1);
  m[r + 1] = spot;
  m[r + 2] = TARGET_LIFE;
  ++m[M_SPAWNED];
  m[M_LAST] = static_cast<uint8_t>(spot + 1);
  // Starting the delay keeps the next spawn at least SPAWN_DELAY frames away.
  m[M_DELAY] = SPAWN_DELAY;
}

// Entry is detected by the low byte of content_room differing from M_ROOM; entering wipes
// everything and starts Won if the room's reward page was taken or the gallery flag is set, else
// Idle with IDLE_FRAMES on the clock.
void gallery_step(Game& g, const MinigameRoom& room) {
  Bytes16& m = g.enh_state->minigame;
  const auto low = static_cast<uint8_t>(g.enh_state->content_room);
  if (m[M_ROOM] != low) {
    // Entering: a gallery once won stays won.
    m.fill(0);
    m[M_ROOM] = low;
    const bool won = content::taken_pages(g, room.id) != 0 || content::flag(g, MINIGAMES_GROUP, 0);
    m[M_STATE] = static_cast<uint8_t>(won ? GalleryState::Won : GalleryState::Idle);
    put_u16(m, M_FRAMES, IDLE_FRAMES);
  }
  // Run every frame, since bytes restored from a save state may arrive without a room change.
  drop_bad_records(m, true);
  const auto state = static_cast<GalleryState>(m[M_STATE]);
  if (state != GalleryState::Won) {
    // A reward left over from an earlier entry goes.
    for (uint8_t s = 0; s < SLOTS; ++s)
      if (slot_cell(g, routines::ram_map::ENEMY_TYPE, s) == REWARD_TYPE) deactivate(g, s);
  }
  // The clock runs only while the hero plays: no dialog, no menu.
  if (ram(g, routines::ram_map::GAME_MODE) != PLAY_MODE || ram(g, routines::ram_map::DIALOG_STATE) != 0 || ram(g, routines::ram_map::FACTS_MENU) != 0) return;
  // The countdown saturates at 0 and play starts once it read below 2, so with 1 left this frame
  // stores 0 and begins; clearing M_FRAMES up to byte 13 resets the clock, hits, spawn count,
  // delay, last spot and both records.
  if (state == GalleryState::Idle) {
    const uint16_t countdown = get_u16(m, M_FRAMES);
    put_u16(m, M_FRAMES, countdown > 0 ? static_cast<uint16_t>(countdown - 1) : 0);
    if (countdown < 2) {
      m[M_STATE] = static_cast<uint8_t>(GalleryState::Playing);
      std::fill(m.begin() + M_FRAMES, m.begin() + 14, 0);
      ram(g, routines::ram_map::SOUND_ENCOUNTER) = 8;
    }
  } else if (state == GalleryState::Playing) {
    // Lost and Won take no branch here, so a lost gallery stays lost until the room is entered
    // anew.
    gallery_round(g, room.id);
  }
}

// --- the tower ---

void adopt_bouncers(Game& g) {
  Bytes16& m = g.enh_state->minigame;
  // The tower's list names one bouncer per spot, in spot order: the place a loaded bouncer
  // came from is its spot.
  for (uint8_t s = 0; s < SLOTS; ++s) {
    if (!in_use_minigame(g, s)) continue;
    const uint8_t v = slot_cell(g, routines::ram_map::ENEMY_TABLE_INDEX, s);
    // Odd indices 1, 3, 5... become stored values 1, 2, 3..., that is spot + 1; an even index or
    // one past the last spot empties the slot.
    if (v % 2 == 1 && v < 2 * BOUNCER_SPOTS.size() + 1)
      m[M_BOUNCERS + s] = static_cast<uint8_t>((v + 1) / 2);
    else
      deactivate(g, s);
  }
}

}  // namespace

// --- spawning ---

void pin(Game& g, uint8_t slot, uint8_t column, uint8_t row) {
  // Fixes the enemy on a 16-pixel grid: column 20, row 3 gives x 320 & 0xFF = 64 on page 1 and y
  // 80; zero speeds keep it from drifting until the next pin.
  slot_cell(g, routines::ram_map::ENEMY_X, slot) = static_cast<uint8_t>(column * 16);
  slot_cell(g, routines::ram_map::ENEMY_X_PAGE, slot) = (column >> 4) & 15;
  slot_cell(g, routines::ram_map::ENEMY_Y, slot) = static_cast<uint8_t>(row * 16 + 32);
  slot_cell(g, routines::ram_map::ENEMY_X_SPEED, slot) = 0;
  slot_cell(g, routines::ram_map::ENEMY_Y_SPEED, slot) = 0;
}

// The game's routine at `addr`, called as by a JSR; answers whether it returned. One that
// faults or that its own limit ends has failed, and is no fault of the game; one that the
// frame's budget, all spent, ends is the frame's runaway, its fault as any other ROM run's
// would be (and the end-of-frame pass, or the hook's firing, records it).
bool call_routine(Game& g, uint16_t addr) {
  const auto fault = g.trap_fault;
  const bool returned = g.try_call_asm(addr, CALL_LIMIT).ok();
  g.trap_fault = fault;
  // Added only when nothing was recorded before the call, so an earlier error is kept.
  if (!returned && !g.trap_fault && g.rom_budget_left() == 0) g.trap_fault = cpu::ExecError::budget_exhausted(addr);
  return returned;
}

// Returns true only if the game's routine came back having filled `slot` with an occupied minigame
// enemy; any other outcome empties the slot, and a slot of 6 or more is refused.
bool spawn_enemy(Game& g, uint8_t slot, uint8_t column, uint8_t row) {
  if (slot >= SLOTS) return false;
  // Everything the call touches that the game does not expect changed between frames.
  cpu::Cpu& c = g.cpu;
  const uint8_t a = c.a, x = c.x, y = c.y, p = c.p, sp = c.sp;
  const uint16_t pc = c.pc;
  std::array<uint8_t, 0x11> zero_page{};
  std::copy_n(g.ram.bytes.begin(), zero_page.size(), zero_page.begin());
  const uint8_t list_ptr[] = {ram(g, routines::ram_map::AREA_TABLE_PTR), ram(g, routines::ram_map::AREA_TABLE_PTR + 1)};
  const uint8_t buffer[] = {prg_ram(g, content::ENEMY_BUFFER), prg_ram(g, content::ENEMY_BUFFER + 1),
                            prg_ram(g, content::ENEMY_BUFFER + 2)};
  const cpu::Mmc1 mapper = g.mmc1;

  // A one-enemy list in the room's enemy buffer, as the game's area loader would hand it over.
  const uint8_t list_row = row < 2 ? 2 : row;
  // Length 3 counts the length byte plus one two-byte entry.
  prg_ram(g, content::ENEMY_BUFFER) = 3;
  prg_ram(g, content::ENEMY_BUFFER + 1) = static_cast<uint8_t>(((list_row - 2) & 7) << 4 | (column & 15));
  prg_ram(g, content::ENEMY_BUFFER + 2) = static_cast<uint8_t>((column >> 4) << 6 | MINIGAME_TYPE);
  ram(g, routines::ram_map::AREA_TABLE_PTR) = content::ENEMY_BUFFER & 0xFF;
  ram(g, routines::ram_map::AREA_TABLE_PTR + 1) = content::ENEMY_BUFFER >> 8;
  ram(g, routines::ram_map::SPAWN_SEARCH_PAGE) = (column >> 4) & 3;
  ram(g, routines::ram_map::SPAWN_SEARCH_COLUMN) = column & 15;
  ram(g, routines::ram_map::CURRENT_OBJECT) = slot;
  // Cleared first, so the check after the call sees only what the routine wrote.
  slot_cell(g, routines::ram_map::ENEMY_SLOT_STATE, slot) = 0;
  c.x = slot;
  c.y = 1;
  // The call runs with the bank saved in RAM mapped in; afterwards the saved mapper is restored
  // and both the PRG and CHR mappings are synced to it.
  g.mmc1.prg = ram(g, routines::ram_map::SAVED_PRG_BANK);
  g.sync_prg_map();

  const bool returned = call_routine(g, SPAWN);

  g.mmc1 = mapper;
  g.sync_prg_map();
  g.ppu_bind.sync_from_mapper(g.chr_rom, g.mmc1);
  for (size_t i = 0; i < 3; ++i) prg_ram(g, static_cast<uint16_t>(content::ENEMY_BUFFER + i)) = buffer[i];
  ram(g, routines::ram_map::AREA_TABLE_PTR) = list_ptr[0];
  ram(g, routines::ram_map::AREA_TABLE_PTR + 1) = list_ptr[1];
  std::copy(zero_page.begin(), zero_page.end(), g.ram.bytes.begin());
  c.a = a;
  c.x = x;
  c.y = y;
  c.p = p;
  c.sp = sp;
  c.pc = pc;

  if (returned && slot_cell(g, routines::ram_map::ENEMY_SLOT_STATE, slot) == 1 &&
      slot_cell(g, routines::ram_map::ENEMY_TYPE, slot) == MINIGAME_TYPE) {
    // Pinned with the unclamped row and full column, whatever the list could encode.
    pin(g, slot, column, row);
    return true;
  }
  deactivate(g, slot);
  return false;
}

// --- the collision hook ---

void register_hooks(Game& g, const content::ContentOpts& opts) {
  // Installed only when both switches are on; the hook checks the live options again on every
  // firing.
  if (!opts.virtual_rooms || !opts.minigames) return;
  hook(g, "enh_content_minigame_contact", 7, CONTACT, hook_contact);
}

void hook_contact(Game& g) {
  const uint8_t x = g.cpu.x;
  // Reads the live options in g.enh rather than the ones it was registered with.
  const auto room = g.enh->content.virtual_rooms && g.enh->content.minigames ? minigame_room(g) : std::nullopt;
  const Bytes16& m = g.enh_state->minigame;
  // Slot X is ours only if the minigame bytes belong to this room and, in the gallery, a record
  // names it, or, in the tower, it holds a valid bouncer; everything else goes to the game's
  // routine.
  const bool ours = x < SLOTS && room && m[M_ROOM] == static_cast<uint8_t>(g.enh_state->content_room) &&
                    (room->gallery ? (x + 1 == m[RECORDS[0]] || x + 1 == m[RECORDS[1]])
                                   : (m[M_BOUNCERS + x] != 0 && m[M_BOUNCERS + x] <= BOUNCER_SPOTS.size()));
  if (!ours) return call_original(g, CONTACT);

  cpu::Cpu& c = g.cpu;
  // Drawing is called only with world 2 and display gate 0; X, Y, P, SP and PC are put back after
  // it, and A is set below anyway.
  if (ram(g, routines::ram_map::WORLD) == 2 && ram(g, routines::ram_map::DISPLAY_GATE) == 0) {
    // The tower's bouncers are still drawn; what the drawing does is its own business.
    const uint8_t y = c.y, p = c.p, sp = c.sp;
    const uint16_t pc = c.pc;
    (void)call_routine(g, DRAW_ENEMY);
    c.x = x;
    c.y = y;
    c.p = p;
    c.sp = sp;
    c.pc = pc;
  }
  // No contact: the hero is never hurt by a minigame enemy.
  c.a = 0;
  // A = 0 with Z set and N clear is the answer that there was no contact.
  c.p = static_cast<uint8_t>((c.p & ~cpu::FLAG_N) | cpu::FLAG_Z);
}

// --- the gallery ---

std::vector<std::pair<uint8_t, uint8_t>> gallery_targets(const std::array<uint8_t, 16>& m) {
  // Each present record gives (slot, spot), in record order; empty when no target is up.
  std::vector<std::pair<uint8_t, uint8_t>> out;
  for (const size_t r : RECORDS)
    if (present(m, r)) out.emplace_back(static_cast<uint8_t>(m[r] - 1), m[r + 1]);
  return out;
}

void clear_targets(Game& g) {
  // Empties the slots of present records, then zeroes bytes 8 to 13 so both records read as
  // absent.
  Bytes16& m = g.enh_state->minigame;
  for (const size_t r : RECORDS)
    if (present(m, r)) deactivate(g, static_cast<uint8_t>(m[r] - 1));
  std::fill(m.begin() + RECORDS[0], m.begin() + RECORDS[1] + 3, 0);
}

void gallery_round(Game& g, uint16_t room_id) {
  Bytes16& m = g.enh_state->minigame;
  // Frames played count up and stop at 0xFFFF rather than wrap.
  const uint16_t frames = get_u16(m, M_FRAMES);
  put_u16(m, M_FRAMES, frames == 0xFFFF ? frames : static_cast<uint16_t>(frames + 1));

  const uint8_t r_hp = restore_hp(g);
  bool cleared = false;
  // Each record ends one of three ways: hit (HP below the baseline or slot state 2), counted and
  // removed; alive with life above 1, aged a frame and pinned again; or on its last life or with
  // its slot already gone, cleared without a hit. With a life of 3 a target is pinned on two
  // frames and removed on the third.
  for (const size_t r : RECORDS) {
    if (m[r] == 0 || m[r] > SLOTS) continue;
    const auto s = static_cast<uint8_t>(m[r] - 1);
    const bool live = in_use_minigame(g, s);
    if (live && (slot_cell(g, routines::ram_map::ENEMY_HP, s) < r_hp || slot_cell(g, routines::ram_map::ENEMY_SLOT_STATE, s) == 2)) {
      // Hits stop counting at 255.
      if (m[M_HITS] < 0xFF) ++m[M_HITS];
      deactivate(g, s);
    } else if (live && m[r + 2] > 1) {
      --m[r + 2];
      pin_at(g, s, GALLERY_SPOTS[m[r + 1] % GALLERY_SPOTS.size()]);
      continue;
    } else if (live) {
      deactivate(g, s);
    }
    m[r] = m[r + 1] = m[r + 2] = 0;
    cleared = true;
  }
  // Any cleared record pushes the next spawn at least SPAWN_DELAY frames out.
  if (cleared && m[M_DELAY] < SPAWN_DELAY) m[M_DELAY] = SPAWN_DELAY;
  const size_t live = live_targets(m);

  // A win is checked before the time limit, so a hit on the last frame still wins; the reward
  // appears only when the room's page has not been taken.
  if (m[M_HITS] >= HITS_TO_WIN) {
    clear_targets(g);
    m[M_STATE] = static_cast<uint8_t>(GalleryState::Won);
    set_minigames_flag(g, 0);
    if (content::taken_pages(g, room_id) == 0) place_reward(g);
    ram(g, routines::ram_map::SOUND_EVENT) = 8;
    return;
  }
  const uint16_t played = get_u16(m, M_FRAMES);
  const bool all_spawned = m[M_SPAWNED] >= MAX_TARGETS;
  // Lost when time runs out or when every target has spawned and none is left up.
  if (played >= TIME_LIMIT || (all_spawned && live == 0)) {
    clear_targets(g);
    m[M_STATE] = static_cast<uint8_t>(GalleryState::Lost);
    ram(g, routines::ram_map::SOUND_HERO_EVENT) = 2;
    return;
  }
  if (m[M_DELAY] > 0) {
    --m[M_DELAY];
    return;
  }
  // At most two targets stand at once, and none spawn after MAX_TARGETS.
  if (live >= 2 || all_spawned) return;
  pick_spot(g);
}

// --- the tower ---

void manage_bouncers(Game& g) {
  Bytes16& m = g.enh_state->minigame;
  const auto low = static_cast<uint8_t>(g.enh_state->content_room);
  // Entering the tower wipes the bytes and adopts bouncers the game already loaded into slots.
  if (m[M_ROOM] != low) {
    m.fill(0);
    m[M_ROOM] = low;
    adopt_bouncers(g);
  }
  drop_bad_records(m, false);

  // Mark the room's list entries so that the game does not load them again.
  const uint8_t length = prg_ram(g, content::ENEMY_BUFFER);
  // Length 3 or more means at least one two-byte entry; the byte at each odd offset below the
  // length, and below 64, gets its top bit, so length 7 marks offsets 1, 3 and 5.
  if (length >= 3)
    for (uint16_t at = 1; at < std::min<uint16_t>(length, ENEMY_LIST_LIMIT); at += 2)
      prg_ram(g, static_cast<uint16_t>(content::ENEMY_BUFFER + at)) |= 0x80;

  const uint8_t r_hp = restore_hp(g);
  bool hit = false;
  // Each held bouncer is re-pinned, refilled to the baseline HP, unstunned and set back from slot
  // state 2 to 1, so hits never wear it down; one found below the baseline marks a hit, and a slot
  // no longer holding a minigame enemy forgets its spot.
  for (uint8_t s = 0; s < SLOTS; ++s) {
    uint8_t& spot = m[M_BOUNCERS + s];
    if (spot == 0) continue;
    if (!in_use_minigame(g, s)) {
      spot = 0;
      continue;
    }
    uint8_t& hp = slot_cell(g, routines::ram_map::ENEMY_HP, s);
    if (hp < r_hp) hit = true;
    pin_at(g, s, BOUNCER_SPOTS[spot - 1]);
    hp = r_hp;
    slot_cell(g, routines::ram_map::ENEMY_STUN, s) = 0;
    uint8_t& state = slot_cell(g, routines::ram_map::ENEMY_SLOT_STATE, s);
    if (state == 2) state = 1;
  }
  // A hit bounces the hero only while landing at BOUNCE_SPEED_DOWN: the vertical speed becomes
  // BOUNCE_SPEED_UP, the fraction is set to half and the hero is marked airborne.
  if (hit && ram(g, routines::ram_map::HERO_Y_SPEED) == BOUNCE_SPEED_DOWN) {
    ram(g, routines::ram_map::HERO_Y_SPEED) = BOUNCE_SPEED_UP;
    ram(g, routines::ram_map::OBJ_Y_FRACTION) = 0x80;
    ram(g, routines::ram_map::AIRBORNE) = 2;
  }

  // Bouncers whose spot lies beyond BOUNCER_RADIUS from the hero are removed, freeing their slots
  // for nearer spots.
  const int x = hero_x(g);
  for (uint8_t s = 0; s < SLOTS; ++s) {
    uint8_t& spot = m[M_BOUNCERS + s];
    if (spot != 0 && distance(BOUNCER_SPOTS[spot - 1], x) > BOUNCER_RADIUS) {
      deactivate(g, s);
      spot = 0;
    }
  }
  // Candidates are the unheld spots within BOUNCER_RADIUS of the hero.
  SpotList<BOUNCER_SPOTS.size()> candidates;
  for (uint8_t i = 0; i < BOUNCER_SPOTS.size(); ++i) {
    const auto bouncers = m.begin() + M_BOUNCERS;
    const bool held = std::find(bouncers, bouncers + SLOTS, i + 1) != bouncers + SLOTS;
    if (!held && distance(BOUNCER_SPOTS[i], x) <= BOUNCER_RADIUS) candidates.push(i);
  }
  // Nearest first; equally near spots in spot order.
  std::sort(candidates.begin(), candidates.end(), [&](uint8_t a, uint8_t b) {
    const int da = distance(BOUNCER_SPOTS[a], x), db = distance(BOUNCER_SPOTS[b], x);
    return da != db ? da < db : a < b;
  });
  // Spawning stops at the first missing slot or failed spawn, leaving farther spots for later
  // frames.
  for (const uint8_t i : candidates) {
    const auto slot = free_slot(g);
    if (!slot || !spawn_enemy(g, *slot, BOUNCER_SPOTS[i].column, BOUNCER_SPOTS[i].row)) break;
    m[M_BOUNCERS + *slot] = static_cast<uint8_t>(i + 1);
  }
}

// --- the step ---

void step(Game& g) {
  Bytes16& m = g.enh_state->minigame;
  // Outside both minigame rooms, leftover bytes are wiped, and only if any is nonzero.
  const auto room = minigame_room(g);
  if (!room) {
    if (std::any_of(m.begin(), m.end(), [](uint8_t b) { return b != 0; })) m.fill(0);
    return;
  }
  if (room->gallery)
    gallery_step(g, *room);
  else
    manage_bouncers(g);
}

}  // namespace qn_core::enh::content_minigames
