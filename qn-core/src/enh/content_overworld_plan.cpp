/*
 * Works out where content areas' added overworld entrances go and which location bytes they carry.
 * Free slots in each region are read from the ROM's region tables and split into those the slot
 * table may fix and the open rest. plan walks every area in order. For each region it gives the
 * area's entrances either their fixed slots or the first run of consecutive open ones, and removes
 * taken slots so later areas cannot reuse them. Enabled areas then get one Placement per entrance,
 * with world entrances looking up indices from the region's existing world-entry slots. Their tile
 * edits are collected too.
 */
#include "qn_core/enh/content_overworld_plan.hpp"

#include <algorithm>

#include "qn_content/content_areas.hpp"
#include "qn_content/tables.hpp"
#include "qn_core/enh/content_opts.hpp"
#include "qn_core/enh/content_rooms.hpp"
#include "qn_core/machine/game.hpp"

namespace qn_core::enh::content_overworld {

namespace {

// Expands inclusive ranges in the order given; for example {0x21,0x23},{0x37,0x38} gives
// 21,22,23,37,38. The loop counter is unsigned so a range ending at 0xFF cannot wrap.
std::vector<uint8_t> slot_range(std::initializer_list<std::pair<uint8_t, uint8_t>> ranges) {
  std::vector<uint8_t> out;
  for (const auto& [first, last] : ranges)
    for (unsigned s = first; s <= last; ++s) out.push_back(static_cast<uint8_t>(s));
  return out;
}

// The slots an added entrance may take in each region, in the order they are tried.
const std::array<std::vector<uint8_t>, REGION_COUNT>& candidates() {
  // Function-local statics are built once, on first call, and shared by every later plan.
  static const std::array<std::vector<uint8_t>, REGION_COUNT> lists = {
      slot_range({{0x21, 0x27}, {0x37, 0x3D}}),
      slot_range({{0x25, 0x27}, {0x2C, 0x37}, {0x39, 0x3D}}),
      slot_range({{0x21, 0x27}, {0x37, 0x3D}}),
      slot_range({{0x00, 0x24}, {0x2C, 0x33}, {0x35, 0x36}, {0x38, 0x38}}),
  };
  return lists;
}

// The slots the slot table may fix an area's entrance to.
const std::array<std::vector<uint8_t>, REGION_COUNT>& reserved() {
  static const std::array<std::vector<uint8_t>, REGION_COUNT> lists = {
      slot_range({{0x21, 0x23}, {0x37, 0x38}}),
      slot_range({{0x35, 0x36}}),
      slot_range({{0x21, 0x26}, {0x37, 0x39}}),
      slot_range({{0x35, 0x36}}),
  };
  return lists;
}

bool contains(const std::vector<uint8_t>& list, unsigned v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Reads one PRG byte of the given bank, narrowing the address to 16 bits.
uint8_t rom_byte(const game::Game& game, uint8_t bank, unsigned addr) {
  return content::prg_byte(game, bank, static_cast<uint16_t>(addr));
}

// A slot whose entry sends the hero into world `world`.
bool enters_world(const std::array<uint8_t, 4>& b, uint8_t world) { return (b[0] & 0x80) && ((b[3] >> 2) & 7) == world; }

// Maps an entrance's tile kind to a map tile: 0 gives 1, 2 gives 2, any other kind gives 0.
uint8_t map_tile_of(uint8_t kind) {
  switch (kind) {
    case 0: return 1;
    case 2: return 2;
    default: return 0;
  }
}

// Pages of a room: bits 5-6 of its side-view header byte 1, plus one.
uint8_t page_count(const qn_content::TableSet& tables, uint16_t room_id) {
  const auto ref = qn_content::room(room_id, tables);
  // A missing room or a header shorter than two bytes counts as one page, so the result is always
  // 1 to 4.
  if (!ref || ref->room->sideview.size() < 2) return 1;
  return static_cast<uint8_t>(((ref->room->sideview[1] >> 5) & 3) + 1);
}

}  // namespace

std::array<uint8_t, 4> rom_location(const game::Game& game, uint8_t region, uint8_t slot) {
  // Each table holds four parallel arrays of LOCATION_SLOTS bytes, so byte i of a slot sits
  // LOCATION_SLOTS*i past the slot. The region is masked to 0-3.
  const RegionTable& t = REGION_TABLES[region & 3];
  std::array<uint8_t, 4> b{};
  for (unsigned i = 0; i < 4; ++i) b[i] = rom_byte(game, t.bank, t.addr + slot + LOCATION_SLOTS * i);
  return b;
}

std::vector<uint8_t> free_slots(const game::Game& game, uint8_t region, const std::vector<uint8_t>& list) {
  std::vector<uint8_t> out;
  for (uint8_t s : list) {
    bool free = false;
    // Regions 0 and 2 have their own tables, where an all-zero entry marks an unused slot.
    if (region == 0 || region == 2) {
      const auto b = rom_location(game, region, s);
      free = (b[0] | b[1] | b[2] | b[3]) == 0;
    } else {
      // The two islands share one table address in both banks; a slot left alike in both is
      // one neither bank's region uses for itself.
      free = rom_location(game, 1, s) == rom_location(game, 3, s);
    }
    if (free) out.push_back(s);
  }
  return out;
}

// Returns the base only when the bytes at MAP_BASE_SITE match a fixed pattern with two variable
// bytes, and the address they form lies within MAP_BASE_MIN..MAP_BASE_MAX. Otherwise it returns
// nullopt, which also covers a PRG too short to hold the eight bytes.
std::optional<uint16_t> map_base(const game::Game& game) {
  const auto& prg = game.prg_rom;
  if (prg.size() < MAP_BASE_SITE + 8) return std::nullopt;
  const uint8_t* p = prg.data() + MAP_BASE_SITE;
  if (p[0] != 0xA9 || p[2] != 0x85 || p[3] != 0x0E || p[4] != 0xA9 || p[6] != 0x85 || p[7] != 0x0F) return std::nullopt;
  // p[1] is the low byte and p[5] the high byte; for example 0x00 and 0x70 give 0x7000.
  const auto base = static_cast<uint16_t>(p[5] << 8 | p[1]);
  if (base < MAP_BASE_MIN || base > MAP_BASE_MAX) return std::nullopt;
  return base;
}

// Slots 0x2C-0x3D are taken in pairs, so the first slot that enters the world gives its pair
// number. For example, a match at 0x30 gives (0x30-0x2C)/2 = 2, and in region 1 that becomes 6.
uint8_t world_entry_index(const game::Game& game, uint8_t region, uint8_t world) {
  std::optional<unsigned> found;
  for (unsigned i = 0x2C; i <= 0x3C && !found; ++i)
    if (enters_world(rom_location(game, region, static_cast<uint8_t>(i)), world)) found = (i - 0x2C) / 2;
  if (!found) {
    const auto last = rom_location(game, region, 0x3D);
    // Slot 0x3D completes the 0x3C pair, so a match there also counts as pair 8.
    if ((last[0] & 0x80) && enters_world(last, world)) found = 8;
  }
  // No matching slot falls back to 4 for world 2 and to 0 otherwise, and skips the region offset.
  if (!found) return world == 2 ? 4 : 0;
  return static_cast<uint8_t>(region != 0 ? *found + 4 : *found);
}

// Gives the offset from 0x34 of the first slot in 0x34-0x3D that enters the world, so the result
// is 0-9. It also returns 0 when no slot matches.
uint8_t world_slot(const game::Game& game, uint8_t region, uint8_t world) {
  for (unsigned i = 0x34; i <= 0x3C; ++i)
    if (enters_world(rom_location(game, region, static_cast<uint8_t>(i)), world)) return static_cast<uint8_t>(i - 0x34);
  return enters_world(rom_location(game, region, 0x3D), world) ? 9 : 0;
}

Plan plan(const game::Game& game, const content::ContentOpts& opts) { return plan(game, opts, qn_content::shipped_tables()); }

Plan plan(const game::Game& game, const content::ContentOpts& opts, const qn_content::TableSet& tables) {
  Plan out;
  out.map_base = map_base(game);
  // special holds free slots the slot table may fix, and open holds the other free candidates, in
  // candidate order.
  std::array<std::vector<uint8_t>, REGION_COUNT> special, open;
  for (uint8_t r = 0; r < REGION_COUNT; ++r)
    for (uint8_t s : free_slots(game, r, candidates()[r])) (contains(reserved()[r], s) ? special : open)[r].push_back(s);

  const qn_content::GroupMask mask = content::group_mask(opts);
  for (const qn_content::AreaRef& a : qn_content::all_areas(tables)) {
    const qn_content::StaticArea& area = *a.area;
    // Areas whose group is off still take their slots, so that every area's slots are the
    // same whatever the switches.
    const bool enabled = qn_content::enabled(mask, a.group->id);
    const auto entrances = area.entrances;
    std::vector<uint8_t> regions;
    for (const auto& e : entrances)
      if (e.region < REGION_COUNT && !contains(regions, e.region)) regions.push_back(e.region);

    bool placed_any = false;
    for (uint8_t r : regions) {
      std::vector<uint8_t> in_region;  // indices among all the area's entrances
      for (size_t i = 0; i < entrances.size(); ++i)
        if (entrances[i].region == r) in_region.push_back(static_cast<uint8_t>(i));
      // At most four entrances fit, since byte 1's top two bits hold each entrance's offset within
      // its run.
      if (in_region.empty() || in_region.size() > 4) continue;
      // A world-0 area is placed only in the region equal to its side-view set.
      if (area.world == 0 && area.set != r) continue;

      std::vector<uint8_t> slots;
      std::vector<uint8_t> fixed;
      for (uint8_t i : in_region) {
        const auto row = qn_content::slot_of(area.name, i);
        // Stops at the first entrance with no slot-table row or a row for another region, so fixed
        // ends up shorter and is not used.
        if (!row || row->region != r) break;
        fixed.push_back(row->slot);
      }
      // Fixed slots are used only when every entrance has one, each is a free reserved slot, and
      // all lie within four slots of the first.
      const bool use_fixed =
          fixed.size() == in_region.size() && std::all_of(fixed.begin(), fixed.end(), [&](uint8_t s) {
            return contains(special[r], s) && s >= fixed[0] && s <= fixed[0] + 3;
          });
      uint8_t first = 0;
      if (use_fixed) {
        slots = fixed;
        first = fixed[0];
      } else {
        std::vector<uint8_t>& free = open[r];
        // A run starting at c fits when c, c+1, ... up to the entrance count are all still open,
        // whatever their position in the list.
        const auto fits = [&](unsigned c) {
          for (unsigned k = 0; k < in_region.size(); ++k)
            if (!contains(free, c + k)) return false;
          return true;
        };
        std::optional<uint8_t> run;
        // World 1 and 2 areas try starting points from the end of the candidate list, and others
        // from the front.
        if (area.world == 1 || area.world == 2) {
          for (auto it = free.rbegin(); it != free.rend() && !run; ++it)
            if (fits(*it)) run = *it;
        } else {
          for (auto it = free.begin(); it != free.end() && !run; ++it)
            if (fits(*it)) run = *it;
        }
        // With no run long enough, this region gets no placement and takes no slots.
        if (!run) continue;
        first = *run;
        for (unsigned k = 0; k < in_region.size(); ++k) {
          slots.push_back(static_cast<uint8_t>(first + k));
          // Taken slots leave the open list, so no later area can share them.
          free.erase(std::find(free.begin(), free.end(), first + k));
        }
      }
      if (!enabled) continue;

      for (size_t k = 0; k < in_region.size(); ++k) {
        const qn_content::CompiledEntrance& e = entrances[in_region[k]];
        const auto id = qn_content::content_areas::room_id(area, e.room, tables);
        if (!id) continue;
        const auto target = content::location_target(game, *id, tables);
        if (!target) continue;
        Placement p;
        const uint8_t w = area.world, page = e.page & 3, s = slots[k];
        p.paint = e.tile < 3;
        p.map_tile = map_tile_of(e.tile);
        p.room_id = *id;
        p.world_entry = w != 0;
        p.region = r;
        p.slot = s;
        p.world = w;
        p.row = e.row;
        p.col = e.col;
        // Bit 7 of byte 0 clear: the region's own side-view set.
        p.location[0] = static_cast<uint8_t>(((e.row + 30) & 0x7F) | (w != 0 ? 0x80 : 0));
        // Bits 6-7 hold the entrance's offset within its run of slots.
        p.location[1] = static_cast<uint8_t>((e.col & 0x3F) | (s - first) << 6);
        p.location[2] = static_cast<uint8_t>((target->host & 0x3F) | page << 6);
        // Byte 3 holds the region in its low bits, with region 3 written as 1, and the world from
        // bit 2 up, which is what enters_world tests. World 0 leaves it 0.
        p.location[3] = w == 0 ? 0 : static_cast<uint8_t>((r == 3 ? 1 : r) | w << 2);
        const uint8_t n = page_count(tables, *id);
        // Bit 5 is set when page 1 or 2 is the room's last page. For example, a three-page room
        // entered at page 2 gets it.
        if ((page == 1 || page == 2) && page + 1 == n) p.location[3] |= 0x20;
        if (w != 0) {
          p.world_entry_index = world_entry_index(game, r, w);
          p.world_slot = world_slot(game, r, w);
        }
        out.placements.push_back(p);
        placed_any = true;
      }
    }
    // Tile edits apply when the area is enabled and either placed at least one entrance or has no
    // entrances at all. Edits for regions past REGION_COUNT are skipped, and each tile keeps only
    // its low four bits.
    if (enabled && !area.tile_edits.empty() && (placed_any || entrances.empty()))
      for (const qn_content::TileEdit& t : area.tile_edits)
        if (t.region < REGION_COUNT) out.tile_edits.push_back({t.region, t.row, t.col, static_cast<uint8_t>(t.tile & 0x0F)});
  }
  return out;
}

}  // namespace qn_core::enh::content_overworld
