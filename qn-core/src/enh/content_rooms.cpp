/*
 * Lets added rooms take the place of one host map in each sideview set. register_rooms runs
 * validate and scan: scan floods the ROM's location, encounter and exit tables to find the maps
 * each set can reach, and keeps a set's host map only where nothing that shares its item RAM can
 * reach it. register_rooms then points that map's sideview and enemy pointers at the buffers and
 * installs the hooks. At run time hook_area_load fills the buffers for the room to show. The exit
 * hooks briefly swap in exit bytes, and when the game lands on the encoded map they turn that
 * arrival into the host map plus a pending room. enh_state->content_room and pending_room hold
 * 1-based room ids (0 means none), and pending_room also carries an armed-fall flag in bit 15 with
 * a page in bits 12-13.
 */
#include "qn_core/enh/content_rooms.hpp"

#include <algorithm>

#include "qn_content/content_areas.hpp"
#include "qn_content/sideview.hpp"
#include "qn_core/enh/content_progress.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_util/bytes.hpp"

namespace qn_core::enh::content {

namespace {

using qn_content::RoomExit;
using qn_content::SIDEVIEW_SETS;
using qn_content::SideviewSet;

// Compared against the bytes at MAP63_SITE in scan; without a match the palace host map is never
// chosen.
constexpr uint8_t MAP63_CODE[] = {0xAD, 0x61, 0x05, 0x0A, 0xA8};
// Written over MAP63_SITE by register_rooms when some set is hosted at PALACE_HOST; it has the
// same length as MAP63_CODE, so the patch covers exactly the compared bytes.
constexpr uint8_t MAP63_CALL[] = {0x20, 0x27, 0xC5, 0xEA, 0xEA};
constexpr uint16_t MAP63_ZP_SIDEVIEW = 0x67C2;  // + 2 x 63 = $6840
constexpr uint16_t MAP63_ZP_ENEMIES = 0x67C4;   // + 2 x 63 = $6842

// Overworld location tables: four parallel arrays of 63 bytes; the region's own set.
struct LocationTable {
  // PRG bank that holds the table, read through prg_byte.
  uint8_t bank;
  // Address of the first of the four arrays; array i of entry k is at addr + k + 63 * i.
  uint16_t addr;
  // Set that an entry leads into when its kind is 0 and bit 7 of its first byte is clear.
  uint8_t own_set;
};
// Bank 1 feeds sets 0 and 1 and bank 2 feeds sets 2 and 3, matching the set choices for region
// codes in reachable_maps.
constexpr LocationTable LOCATION_TABLES[] = {{1, 0x861F, 0}, {1, 0xA0FC, 1}, {2, 0x861F, 2}, {2, 0xA0FC, 3}};
// Each of these maps is marked reachable in both sets of its bank.
constexpr uint16_t ENCOUNTER_MAPS = 0x8409;  // 18 bytes in banks 1 and 2
constexpr uint8_t ENCOUNTER_COUNT = 18;

uint8_t ram(const game::Game& game, uint16_t addr) { return game.ram.cell(addr); }
// Maps a CPU address in $6000-$7FFF to a prg_ram index, wrapping within 8 KiB; for example, $6840
// becomes index 0x840.
uint8_t& prg_ram(game::Game& game, uint16_t addr) { return game.prg_ram[(addr - 0x6000) & 0x1FFF]; }

// Sets with the same item_ram share item-taken nibbles, so a map taken by one is blocked for the
// other.
bool shares_item_ram(uint8_t a, uint8_t b) { return SIDEVIEW_SETS[a].item_ram == SIDEVIEW_SETS[b].item_ram; }

const ContentHost& host_of(const game::Game& game, uint8_t set) { return game.hooks->content.hosts[set]; }

// The item-taken byte of a set's host map and the shift of its nibble.
uint16_t item_cell(uint8_t set, uint8_t host) { return static_cast<uint16_t>(SIDEVIEW_SETS[set].item_ram + host / 2); }
// Two maps share a byte: even host maps use the high nibble (shift 4) and odd ones the low nibble.
// For example, host 63 is the low nibble of item_ram + 31.
unsigned nibble_shift(uint8_t host) { return host % 2 == 0 ? 4 : 0; }

}  // namespace

// Bit g is set for each enabled group, in the order of the on array. With virtual_rooms off the
// mask is 0, so enabled() turns every room away.
qn_content::GroupMask group_mask(const ContentOpts& o) {
  if (!o.virtual_rooms) return 0;
  const bool on[] = {o.test_room, o.vossin_annex, o.challenge_rooms, o.minigames, o.hidden_caves, o.dark_isle};
  qn_content::GroupMask mask = 0;
  for (unsigned g = 0; g < qn_content::GROUP_COUNT; ++g)
    if (on[g]) mask |= static_cast<qn_content::GroupMask>(1 << g);
  return mask;
}

// Bank 7 resolves to the fixed bank, whose place depends on the PRG length; any other bank is bank
// * PRG_BANK_SIZE. Only the low 14 bits of addr are kept, so bank 1 and $861F give PRG_BANK_SIZE +
// 0x061F.
size_t prg_offset(size_t prg_len, uint8_t bank, uint16_t addr) {
  const size_t base = bank == 7 ? fixed_bank_base(prg_len) : size_t{bank} * game::PRG_BANK_SIZE;
  return base + (addr & 0x3FFF);
}

uint8_t prg_byte(const game::Game& game, uint8_t bank, uint16_t addr) {
  const size_t at = prg_offset(game.prg_rom.size(), bank, addr);
  // Offsets past the end of the ROM read as 0 instead of faulting.
  return at < game.prg_rom.size() ? game.prg_rom[at] : 0;
}

// World 0 chooses by region, and region 1 splits on MAP_BYTE into set 3 or set 1. Worlds 1-2 share
// the towns set, and worlds 3-5 map to sets 5-7 (world 4 gives 6). Any other value has no set.
std::optional<uint8_t> current_set(const game::Game& game) {
  const uint8_t world = ram(game, routines::ram_map::WORLD);
  if (world == 0) {
    switch (ram(game, routines::ram_map::REGION)) {
      case 0: return 0;
      case 1: return ram(game, routines::ram_map::MAP_BYTE) != 0 ? 3 : 1;
      case 2: return 2;
      default: return std::nullopt;
    }
  }
  if (world <= 2) return qn_content::TOWNS_SET;
  if (world <= 5) return static_cast<uint8_t>(world + 2);
  return std::nullopt;
}

// Only the low 12 bits hold the room (id + 1), so a fall-armed pending value still resolves. The
// room must exist, its group must be enabled, it must belong to the current set, and that set must
// have a host.
std::optional<ShownRoom> room_in_current_set(const game::Game& game, uint16_t stored) {
  const uint16_t value = stored & 0x0FFF;
  if (value == 0) return std::nullopt;
  const auto ref = qn_content::room(static_cast<uint16_t>(value - 1));
  if (!ref || !qn_content::enabled(group_mask(game.enh->content), ref->group)) return std::nullopt;
  const auto set = current_set(game);
  if (!set || ref->area->set != *set) return std::nullopt;
  const ContentHost& host = host_of(game, *set);
  if (!host.present) return std::nullopt;
  return ShownRoom{*ref, *set, host.map};
}

std::optional<ShownRoom> active_room(const game::Game& game) {
  // Also requires the game's current scene to be the host map itself.
  auto shown = room_in_current_set(game, game.enh_state->content_room);
  if (!shown || ram(game, routines::ram_map::SCENE) != shown->host) return std::nullopt;
  return shown;
}

// --- reachability and host choice ---

std::array<uint64_t, qn_content::SET_COUNT> reachable_maps(const game::Game& game) {
  std::array<uint64_t, qn_content::SET_COUNT> marked{};
  // Each set keeps a 64-bit mask with bit m for map m; the & 0x3F keeps the shift below 64.
  const auto mark = [&](uint8_t set, uint8_t map) { marked[set] |= uint64_t{1} << (map & 0x3F); };

  for (const LocationTable& t : LOCATION_TABLES) {
    for (uint16_t k = 0; k < 63; ++k) {
      const auto at = [&](unsigned i) { return prg_byte(game, t.bank, static_cast<uint16_t>(t.addr + k + 63 * i)); };
      const uint8_t b0 = at(0), b1 = at(1), b2 = at(2), b3 = at(3);
      // An all-zero entry is an unused location.
      if ((b0 | b1 | b2 | b3) == 0) continue;
      const uint8_t map = b2 & 0x3F;
      // b2 gives the map in its low six bits, and bits 2-4 of b3 give the kind of place.
      const uint8_t kind = (b3 >> 2) & 7;
      if (kind == 0) {
        if (!(b0 & 0x80)) {
          mark(t.own_set, map);
        } else {
          // Bit 7 of b0 selects a region by the low two bits of b3. Code 1 depends on the bank, in
          // the same way as LOCATION_TABLES, and code 3 marks nothing.
          switch (b3 & 3) {
            case 0: mark(0, map); break;
            case 1: mark(t.bank == 1 ? 1 : 3, map); break;
            case 2: mark(2, map); break;
            default: break;
          }
        }
      } else if (kind <= 5) {
        // Kinds 1-2 lead to towns and kinds 3-5 to sets 5-7, the same mapping current_set uses for
        // worlds.
        mark(kind <= 2 ? qn_content::TOWNS_SET : static_cast<uint8_t>(kind + 2), map);
      }
    }
  }
  for (uint8_t bank = 1; bank <= 2; ++bank)
    for (uint16_t i = 0; i < ENCOUNTER_COUNT; ++i) {
      const uint8_t map = prg_byte(game, bank, static_cast<uint16_t>(ENCOUNTER_MAPS + i)) & 0x3F;
      mark(bank == 1 ? 0 : 2, map);
      mark(bank == 1 ? 1 : 3, map);
    }

  // Floods each set from its seeded maps through the exit bytes of every reached map, using a
  // stack.
  for (uint8_t s = 0; s < qn_content::SET_COUNT; ++s) {
    const SideviewSet& set = SIDEVIEW_SETS[s];
    std::vector<uint8_t> work;
    for (uint8_t m = 0; m < 64; ++m)
      if (marked[s] >> m & 1) work.push_back(m);
    bool map0_done = false;
    const auto process = [&](uint8_t m) {
      // Exit tables have entries only for maps 0-62. A code below 252 gives at most map 62, so map
      // 63 is only ever seeded and never followed.
      if (m >= 63) return;
      std::array<uint8_t, 8> bytes{};
      size_t count = 4;
      for (unsigned i = 0; i < 4; ++i)
        bytes[i] = prg_byte(game, set.bank, static_cast<uint16_t>(set.exit_table + 4 * m + i));
      if (s == qn_content::TOWNS_SET) {
        // The towns keep a second table, their doors, right after the first one's 63 maps.
        for (unsigned i = 0; i < 4; ++i) {
          // DOOR_TABLE is used directly as a ROM offset, without prg_offset.
          const size_t at = DOOR_TABLE + 4 * size_t{m} + i;
          bytes[4 + i] = at < game.prg_rom.size() ? game.prg_rom[at] : 0;
        }
        count = 8;
      }
      for (size_t i = 0; i < count; ++i) {
        // Codes 252-255 are not links; any other code holds map << 2 | page, the form exit_code
        // builds.
        if (bytes[i] >= 252) continue;
        const uint8_t next = bytes[i] >> 2;
        // Each map enters the work list at most once, so the loop ends after at most 63 pushes per
        // set.
        if (marked[s] >> next & 1) continue;
        marked[s] |= uint64_t{1} << next;
        work.push_back(next);
      }
    };
    while (!work.empty()) {
      const uint8_t m = work.back();
      work.pop_back();
      process(m);
      // In the lower world the game keeps the exits of maps above 28 in map 0's entry.
      if (s < 4 && m > 28 && !map0_done) {
        map0_done = true;
        process(0);
      }
    }
  }
  return marked;
}

// A wanted set keeps its host only when no set sharing its item RAM reaches the host map, and the
// palace host also needs MAP63_CODE in place.
Scan scan(const game::Game& game, const ContentOpts& opts) {
  Scan out;
  const auto marked = reachable_maps(game);
  std::array<bool, qn_content::SET_COUNT> wanted{};
  for (const qn_content::AreaRef& a : qn_content::areas(group_mask(opts)))
    if (a.area->set < qn_content::SET_COUNT) wanted[a.area->set] = true;
  const bool map63_code = prg_matches(game, fixed_bank_offset(game.prg_rom.size(), MAP63_SITE), MAP63_CODE);
  for (uint8_t s = 0; s < qn_content::SET_COUNT; ++s) {
    if (!wanted[s]) continue;
    const uint8_t h = SIDEVIEW_SETS[s].host_map;
    bool free = true;
    for (uint8_t other = 0; other < qn_content::SET_COUNT; ++other)
      if (shares_item_ram(s, other) && (marked[other] >> h & 1)) free = false;
    if (h == PALACE_HOST && !map63_code) free = false;
    if (free) out.hosts[s] = h;
  }
  // Bit k of ram_rows marks a progress row whose map no listed set reaches and whose new-file
  // nibble is 0x0F.
  for (size_t k = 0; k < PROGRESS_ROWS; ++k) {
    const ProgressRow& row = PROGRESS_TABLE[k];
    bool unused = true;
    for (uint8_t s = 0; s < qn_content::SET_COUNT; ++s)
      if ((row.sets >> s & 1) && (marked[s] >> row.map & 1)) unused = false;
    // The nibble the game starts a new file with.
    const uint8_t initial = prg_byte(game, 5, static_cast<uint16_t>(0x8000 + ((row.ram_addr() + 0x3515) & 0x3FFF)));
    // The even/odd split matches nibble_shift: even maps use the high nibble.
    const uint8_t nibble = row.map % 2 == 0 ? initial >> 4 : initial & 0x0F;
    if (unused && nibble == 0x0F) out.ram_rows |= uint64_t{1} << k;
  }
  return out;
}

// Turns away any room exit or door whose code names its set's host map, and any ziva from that
// map. For example, with host 20 the codes 80-83 fail, since each of them shifts right by 2 to 20.
std::optional<std::string> validate(const game::Game&, const ContentOpts&, const qn_content::TableSet& tables) {
  if (auto m = qn_content::content_areas::validate(tables)) return m;
  for (const qn_content::AreaRef& a : qn_content::all_areas(tables)) {
    const qn_content::StaticArea& area = *a.area;
    const uint8_t h = SIDEVIEW_SETS[area.set].host_map;
    for (const qn_content::StaticRoom& r : area.rooms)
      for (const auto& bytes : {r.raw_exits, r.raw_doors})
        for (uint8_t code : bytes)
          if (code < 252 && code >> 2 == h)
            return "area " + std::string(area.name) + ": exit byte 0x" + qn_util::hex_lower(code, 2) + " names the slot";
    for (const qn_content::StaticZiva& z : area.links)
      if (z.map == h) return "area " + std::string(area.name) + ": ziva from the slot map";
  }
  return std::nullopt;
}

// --- registration ---

void register_rooms(game::Game& game, const ContentOpts& opts, const qn_content::TableSet& tables) {
  // Any validation message stops registration before anything is patched or hooked.
  if (validate(game, opts, tables)) return;
  const Scan found = scan(game, opts);
  ContentRun& run = game.hooks->content;
  run.ram_rows = found.ram_rows;
  bool map63 = false;
  for (uint8_t s = 0; s < qn_content::SET_COUNT; ++s) {
    if (!found.hosts[s]) continue;
    const uint8_t h = *found.hosts[s];
    // The host is recorded first and cleared again if a pointer patch fails.
    run.hosts[s] = {1, h};
    // The palace host is not redirected through the pointer tables but through the map 63 call and
    // its hook.
    if (h == PALACE_HOST) {
      map63 = true;
      continue;
    }
    const SideviewSet& set = SIDEVIEW_SETS[s];
    const size_t len = game.prg_rom.size();
    // Buffer addresses stored low byte first, the order of the game's pointer tables.
    const uint8_t sv[] = {SIDEVIEW_BUFFER & 0xFF, SIDEVIEW_BUFFER >> 8};
    const uint8_t en[] = {ENEMY_BUFFER & 0xFF, ENEMY_BUFFER >> 8};
    if (!patch_prg(game, prg_offset(len, set.bank, static_cast<uint16_t>(set.sideview_ptrs + 2 * h)), sv) ||
        !patch_prg(game, prg_offset(len, set.bank, static_cast<uint16_t>(set.enemy_ptrs + 2 * h)), en))
      run.hosts[s] = {};
  }
  if (map63) {
    // If the call cannot be written, every set hosted at the palace map loses its host.
    if (patch_prg(game, fixed_bank_offset(game.prg_rom.size(), MAP63_SITE), MAP63_CALL)) {
      hook(game, "enh_content_map63_ptr", 7, MAP63_HOOK, hook_map63_ptr, 6);
    } else {
      for (uint8_t s = 0; s < qn_content::SET_COUNT; ++s)
        if (run.hosts[s].map == PALACE_HOST) run.hosts[s] = {};
    }
  }
  // With no host left, no runtime hook is installed.
  if (std::none_of(run.hosts.begin(), run.hosts.end(), [](const ContentHost& h) { return h.present != 0; })) return;
  hook(game, "enh_content_area_load", 7, AREA_LOAD, hook_area_load);
  hook(game, "enh_content_side_exit", 7, SIDE_EXIT, hook_side_exit);
  hook(game, "enh_content_elevator_exit", 7, ELEVATOR_EXIT, hook_elevator_exit);
  hook(game, "enh_content_fall", 7, FALL, hook_fall);
  // Door exits matter only for the towns set.
  if (run.hosts[qn_content::TOWNS_SET].present) hook(game, "enh_content_door_exit", 7, DOOR_EXIT, hook_door_exit);
}

// --- entering ---

std::optional<LocationTarget> location_target(const game::Game& game, uint16_t room_id,
                                              const qn_content::TableSet& tables) {
  const auto ref = qn_content::room(room_id, tables);
  if (!ref || !qn_content::enabled(group_mask(game.enh->content), ref->group)) return std::nullopt;
  const uint8_t set = ref->area->set;
  // The set is checked against SET_COUNT before it indexes the host array.
  if (set >= qn_content::SET_COUNT || !host_of(game, set).present) return std::nullopt;
  return LocationTarget{host_of(game, set).map, set, ref->room->world};
}

bool enter_from_overworld(game::Game& game, uint16_t room_id) {
  if (!location_target(game, room_id)) return false;
  // Stored as id + 1 with the high bits clear; the next area load of the host map shows it and
  // clears it.
  game.enh_state->pending_room = static_cast<uint16_t>(room_id + 1);
  return true;
}

// Room exits become map << 2 | page, and other exits keep their own code. Side exits and the
// palace host use PALACE_ENTRY as the map. For example, host 20 with page 2 gives 82.
uint8_t exit_code(const RoomExit& e, uint8_t host, bool side_exit) {
  if (!e.is_room()) return e.code;
  const uint8_t map = side_exit || host == PALACE_HOST ? PALACE_ENTRY : host;
  return static_cast<uint8_t>(map << 2 | (e.page & 3));
}

void write_exit_bytes(game::Game& game, const ShownRoom& shown, uint8_t scene) {
  for (unsigned slot = 0; slot < 4; ++slot) {
    uint8_t& cell = prg_ram(game, static_cast<uint16_t>(EXIT_BYTES + 4 * (scene & 0x3F) + slot));
    const uint8_t code = exit_code(shown.ref.room->exits[slot], scene, false);
    // Only changed cells are written.
    if (cell != code) cell = code;
  }
}

// --- the area loader ---

void hook_area_load(game::Game& game) {
  const auto set = current_set(game);
  const auto load_alone = [&] {
    game.enh_state->content_room = 0;
    call_original(game, AREA_LOAD);
  };
  // load_alone also forgets content_room, so a plain load never keeps a room that is no longer
  // shown.
  if (!set) return load_alone();
  const ContentHost& host = host_of(game, *set);
  uint8_t& scene = game.ram.bytes[routines::ram_map::SCENE];
  const auto pending = room_in_current_set(game, game.enh_state->pending_room);
  // Arriving at PALACE_ENTRY loads the palace host only when a room is pending; otherwise the real
  // entry map loads.
  if (scene == PALACE_ENTRY && host.present && host.map == PALACE_HOST) {
    if (!pending) return load_alone();
    scene = PALACE_HOST;
  } else if (!host.present || host.map != scene) {
    return load_alone();
  }

  // A pending room wins and is used up. Without one, content_room is shown again, as on a reload
  // of the same room.
  std::optional<ShownRoom> shown = pending;
  if (pending) {
    game.enh_state->pending_room = 0;
  } else {
    shown = room_in_current_set(game, game.enh_state->content_room);
  }
  if (!shown) {
    // The host map with nothing to show: an empty room whose every exit leads outside.
    prg_ram(game, ENEMY_BUFFER) = 1;
    const uint8_t empty[] = {4, 0, 1, 8};
    for (unsigned i = 0; i < 4; ++i) prg_ram(game, static_cast<uint16_t>(SIDEVIEW_BUFFER + i)) = empty[i];
    for (unsigned slot = 0; slot < 4; ++slot)
      prg_ram(game, static_cast<uint16_t>(EXIT_BYTES + 4 * (scene & 0x3F) + slot)) = qn_content::EXIT_OUTSIDE;
    return load_alone();
  }

  const qn_content::StaticRoom& room = *shown->ref.room;
  // The sideview copy is capped at the gap between the two buffers so it cannot overrun the enemy
  // data; enemies are capped at 0x100 bytes.
  const size_t sv_room = std::min<size_t>(room.sideview.size(), ENEMY_BUFFER - SIDEVIEW_BUFFER);
  for (size_t i = 0; i < sv_room; ++i) prg_ram(game, static_cast<uint16_t>(SIDEVIEW_BUFFER + i)) = room.sideview[i];
  // Container pieces show as whole containers; the count of pieces decides what they give.
  for (const Collectable& c : collectables(room.sideview)) {
    uint8_t& item = prg_ram(game, static_cast<uint16_t>(SIDEVIEW_BUFFER + c.offset));
    if (c.item == ITEM_HEART_PIECE) item = 15;
    if (c.item == ITEM_MAGIC_PIECE) item = 14;
  }
  for (size_t i = 0; i < room.enemies.size() && i < 0x100; ++i)
    prg_ram(game, static_cast<uint16_t>(ENEMY_BUFFER + i)) = room.enemies[i];
  write_exit_bytes(game, *shown, scene);

  // Items still lying there: bit 3 - p for page p; everything else clear.
  const uint8_t tracked = qn_content::content_areas::tracked_pages(room.world, room.sideview);
  // For example, tracked pages 0b0101 with page 0 taken leave lying 0b0100, which becomes nibble 8
  // >> 2 = 2 in the host's nibble.
  const uint8_t lying = tracked & ~taken_pages(game, shown->ref.id);
  uint8_t nibble = 0;
  for (unsigned p = 0; p < 4; ++p)
    if (lying >> p & 1) nibble |= static_cast<uint8_t>(8 >> p);
  uint8_t& cell = game.ram.cell(item_cell(*set, shown->host));
  const unsigned shift = nibble_shift(shown->host);
  cell = static_cast<uint8_t>((cell & ~(0x0F << shift)) | nibble << shift);

  // Set before the original loader runs, so code reached during the call sees the room as shown.
  game.enh_state->content_room = static_cast<uint16_t>(shown->ref.id + 1);
  call_original(game, AREA_LOAD);
}

void hook_map63_ptr(game::Game& game) {
  // The replaced LDA $0561 / ASL A / TAY.
  const uint8_t scene = game.ram.bytes[routines::ram_map::SCENE];
  // Shifting left moves bit 7 of the scene into carry; Z and N follow the shifted value, and the
  // other flags are kept.
  const auto shifted = static_cast<uint8_t>(scene << 1);
  cpu::Cpu& c = game.cpu;
  c.a = c.y = shifted;
  c.p = static_cast<uint8_t>((c.p & ~(cpu::FLAG_C | cpu::FLAG_Z | cpu::FLAG_N)) | (scene >> 7 ? cpu::FLAG_C : 0) |
                             (shifted == 0 ? cpu::FLAG_Z : 0) | (shifted & 0x80 ? cpu::FLAG_N : 0));
  const auto set = current_set(game);
  // Only the palace host in a set hosted there is redirected; every other scene keeps the game's
  // own pointers.
  if (scene != PALACE_HOST || !set || !host_of(game, *set).present || host_of(game, *set).map != PALACE_HOST) return;
  // The game then loads the two pointers through ($00),Y and ($02),Y with Y = 126.
  prg_ram(game, MAP63_POINTERS) = SIDEVIEW_BUFFER & 0xFF;
  prg_ram(game, MAP63_POINTERS + 1) = SIDEVIEW_BUFFER >> 8;
  prg_ram(game, MAP63_POINTERS + 2) = ENEMY_BUFFER & 0xFF;
  prg_ram(game, MAP63_POINTERS + 3) = ENEMY_BUFFER >> 8;
  // The zero-page bases are set after the pointer bytes are written, so the game's indexed loads
  // find them in place.
  game.ram.bytes[0x00] = MAP63_ZP_SIDEVIEW & 0xFF;
  game.ram.bytes[0x01] = MAP63_ZP_SIDEVIEW >> 8;
  game.ram.bytes[0x02] = MAP63_ZP_ENEMIES & 0xFF;
  game.ram.bytes[0x03] = MAP63_ZP_ENEMIES >> 8;
}

// --- exits ---

void exit_common(game::Game& game, ExitKind kind, uint16_t routine) {
  const auto set = current_set(game);
  const uint8_t scene = game.ram.bytes[routines::ram_map::SCENE];
  const uint8_t world = game.ram.bytes[routines::ram_map::WORLD];
  const uint8_t page_slot = game.ram.bytes[routines::ram_map::HERO_X_PAGE] & 3;
  // On an elevator, slot 2 is used when ELEVATOR_CONTROL is 8 and slot 1 otherwise.
  const uint8_t slot =
      kind == ExitKind::Elevator ? (game.ram.bytes[routines::ram_map::ELEVATOR_CONTROL] == 8 ? 2 : 1) : page_slot;
  // The lower world keeps the side exits of maps above 28 in map 0's entry.
  const uint16_t index =
      kind == ExitKind::Side && world == 0 && scene > 28 ? slot : static_cast<uint16_t>((scene & 0x3F) * 4 + slot);

  std::optional<RoomExit> target;
  std::optional<uint16_t> target_area_first;  // global id of room 0 of the target's area
  const auto shown = active_room(game);
  if (shown) {
    // Item pages are synced before leaving, while the room is still active.
    sync_pages(game, shown->ref.id, shown->host);
    const qn_content::StaticRoom& room = *shown->ref.room;
    const uint16_t pending = game.enh_state->pending_room;
    // A fall arms bit 15, with the page in bits 12-13; the following side exit goes to that room
    // only if it is in the same area.
    if (kind == ExitKind::Side && (pending & 0x8000)) {
      if ((pending & 0x0FFF) != 0) {
        const auto armed = qn_content::room(static_cast<uint16_t>((pending & 0x0FFF) - 1));
        if (armed && armed->area == shown->ref.area)
          target = RoomExit::to_room(armed->index, static_cast<uint8_t>((pending >> 12) & 3));
      }
    } else if (kind == ExitKind::Door) {
      target = room.doorways[slot];
    } else {
      target = room.exits[slot];
    }
    // Indices outside the area are dropped, so the game's own exit runs.
    if (target && target->is_room() && target->room >= shown->ref.area->rooms.size()) target.reset();
    if (target) target_area_first = static_cast<uint16_t>(shown->ref.id - shown->ref.index);
  } else if (set && host_of(game, *set).present && (kind != ExitKind::Door || *set == qn_content::TOWNS_SET)) {
    if (const auto z = qn_content::find_ziva(group_mask(game.enh->content), *set, scene, kind == ExitKind::Door, slot)) {
      const auto ref = qn_content::room(z->room_id);
      target = RoomExit::to_room(ref->index, z->page);
      target_area_first = static_cast<uint16_t>(z->room_id - ref->index);
    }
  }

  if (!target) {
    call_original(game, routine);
    // After a plain exit, content_room is kept only if its room is still active.
    if (game.enh_state->content_room != 0 && !active_room(game)) game.enh_state->content_room = 0;
    return;
  }

  const uint8_t host = set ? host_of(game, *set).map : 0;
  const uint8_t code = exit_code(*target, host, kind == ExitKind::Side);
  uint8_t* cell = nullptr;
  if (kind == ExitKind::Door) {
    // Door codes are patched in the ROM byte itself, not in PRG RAM.
    const size_t at = DOOR_TABLE + index;
    if (at >= game.prg_rom.size()) {
      call_original(game, routine);
      return;
    }
    cell = &game.prg_rom[at];
  } else {
    cell = &prg_ram(game, static_cast<uint16_t>(EXIT_BYTES + index));
  }
  // The game reads its exit byte during the call; it gets ours, and its own comes back
  // afterwards whatever the call did, a fault included.
  const uint8_t saved = *cell;
  *cell = code;
  call_original(game, routine);
  *cell = saved;
  game.enh_state->content_room = 0;
  // If the game landed on the encoded map in the same world, the scene becomes the host and the
  // target waits in pending_room for the next area load.
  if (target->is_room() && game.ram.bytes[routines::ram_map::WORLD] == world && game.ram.bytes[routines::ram_map::SCENE] == code >> 2) {
    game.ram.bytes[routines::ram_map::SCENE] = host;
    game.enh_state->pending_room = static_cast<uint16_t>(*target_area_first + target->room + 1);
  }
}

void hook_side_exit(game::Game& game) { exit_common(game, ExitKind::Side, SIDE_EXIT); }
void hook_elevator_exit(game::Game& game) { exit_common(game, ExitKind::Elevator, ELEVATOR_EXIT); }

void hook_door_exit(game::Game& game) {
  const uint8_t world = game.ram.bytes[routines::ram_map::WORLD];
  // Door exits are handled only in worlds 1 and 2.
  if (world == 1 || world == 2) return exit_common(game, ExitKind::Door, DOOR_EXIT);
  call_original(game, DOOR_EXIT);
}

void hook_fall(game::Game& game) {
  const auto shown = active_room(game);
  // Only a hero below the screen is handled: HERO_Y_HI above 1 or HERO_Y above 227.
  if (!shown || !(game.ram.bytes[routines::ram_map::HERO_Y_HI] > 1 || game.ram.bytes[routines::ram_map::HERO_Y] > 227))
    return call_original(game, FALL);
  sync_pages(game, shown->ref.id, shown->host);
  const uint8_t page = game.ram.bytes[routines::ram_map::HERO_X_PAGE] & 3;
  uint8_t slot = page;
  if (auto sv = qn_content::sideview::Sideview::parse(shown->ref.room->sideview)) {
    const auto pit = std::find_if(sv->commands.begin(), sv->commands.end(),
                                  [](const auto& c) { return c.row == 15 && c.object >> 4 == 5; });
    // For example, page 1 with HERO_X 40 gives column (256 + 40 + 16) / 16 = 19. Standing over the
    // pit's column or the one after it takes exit slot 1.
    const unsigned column = (page * 256u + game.ram.bytes[routines::ram_map::HERO_X] + 16) / 16;
    if (pit != sv->commands.end() && (pit->column == column || pit->column + 1u == column)) slot = 1;
  }
  const RoomExit& e = shown->ref.room->exits[slot];
  if (e.is_room() && e.room < shown->ref.area->rooms.size()) {
    const auto id = static_cast<uint16_t>(shown->ref.id - shown->ref.index + e.room);
    // Arms the fall target as 0x8000 | page << 12 | (id + 1); exit_common reads it on a side exit.
    game.enh_state->pending_room = static_cast<uint16_t>(0x8000 | (e.page & 3) << 12 | (id + 1));
  }
  // The game's fall routine runs in every case.
  call_original(game, FALL);
}

}  // namespace qn_core::enh::content
