/*
 * Holds the shipped table set and the lookups over it: areas by group mask, rooms by area or by
 * id, links by map, and each area entrance's slot row. A room id is the count of rooms in all
 * areas before it, walking tables.groups by index and each group's areas in order. room(), rooms()
 * and find_ziva all number rooms this way.
 */
#include "qn_content/tables.hpp"

#include "areas/areas.hpp"

namespace qn_content {

namespace {

struct SlotEntry {
  std::string_view area;
  uint8_t entrance;
  SlotRow row;
};

// slot_of returns the first entry whose name and entrance index both match; Dark Isle Caves takes
// two rows, one per entrance.
constexpr SlotEntry SLOT_TABLE[] = {
    {"Ember Run", 0, {0, 0x21}},        {"Crumbling Causeway", 0, {0, 0x38}}, {"Scaddon Pit", 0, {2, 0x21}},
    {"Rubble Maze", 0, {2, 0x38}},      {"Skyward Stair", 0, {2, 0x39}},      {"Vossin Annex", 0, {0, 0x37}},
    {"Lakeside Hollow", 0, {0, 0x22}},  {"Old Barrow", 0, {0, 0x23}},         {"Sandcrawl Burrow", 0, {2, 0x22}},
    {"Reed Grotto", 0, {2, 0x23}},      {"Ember Niche", 0, {1, 0x35}},        {"Tidepool Cave", 0, {3, 0x36}},
    {"Dark Isle Caves", 0, {2, 0x24}},  {"Dark Isle Caves", 1, {2, 0x25}},    {"Grimhollow", 0, {2, 0x26}},
    {"Thornspire", 0, {2, 0x37}},
};

std::string b(bool v) { return v ? "true" : "false"; }
std::string n(uint8_t v) { return std::to_string(v); }

}  // namespace

const TableSet& shipped_tables() {
  // Each span's position is the group id that tables.groups[g.id] is indexed with, and this order
  // fixes every room id.
  static const TableSet tables{{built_in::dev_rooms(), built_in::vossin_annex(), built_in::challenge_rooms(),
                                built_in::minigames(), built_in::hidden_caves(), built_in::dark_isle()}};
  return tables;
}

std::optional<SlotRow> slot_of(std::string_view area, uint8_t entrance) {
  for (const SlotEntry& e : SLOT_TABLE)
    if (e.entrance == entrance && e.area == area) return e.row;
  return std::nullopt;
}

std::vector<AreaRef> all_areas(const TableSet& tables) { return areas(ALL_GROUPS, tables); }

// Areas come out in GROUPS order, which need not be the index order that room ids follow.
std::vector<AreaRef> areas(GroupMask mask, const TableSet& tables) {
  std::vector<AreaRef> out;
  for (const GroupInfo& g : GROUPS)
    if (enabled(mask, g.id))
      for (const StaticArea& a : tables.groups[g.id]) out.push_back({&g, &a});
  return out;
}

// Each wanted area's first id is found by pointer, so an area that is not in tables is skipped.
std::vector<RoomRef> rooms(std::span<const AreaRef> wanted, const TableSet& tables) {
  std::vector<RoomRef> out;
  for (const AreaRef& w : wanted) {
    uint16_t first = 0;
    bool found = false;
    for (const auto& group : tables.groups) {
      for (const StaticArea& a : group) {
        if (&a == w.area) {
          found = true;
          break;
        }
        first = static_cast<uint16_t>(first + a.rooms.size());
      }
      if (found) break;
    }
    if (!found) continue;
    for (size_t i = 0; i < w.area->rooms.size(); ++i)
      out.push_back({w.area, &w.area->rooms[i], static_cast<uint16_t>(first + i), static_cast<uint8_t>(i), w.group->id});
  }
  return out;
}

uint16_t room_count(const TableSet& tables) {
  uint16_t count = 0;
  for (const auto& group : tables.groups)
    for (const StaticArea& a : group) count = static_cast<uint16_t>(count + a.rooms.size());
  return count;
}

std::optional<RoomRef> room(uint16_t id, const TableSet& tables) {
  // first is 32-bit so the running sum cannot wrap before every area is passed; an id past the
  // last room yields nothing.
  uint32_t first = 0;
  for (uint8_t g = 0; g < GROUP_COUNT; ++g)
    for (const StaticArea& a : tables.groups[g]) {
      if (id < first + a.rooms.size()) {
        const auto index = static_cast<uint8_t>(id - first);
        return RoomRef{&a, &a.rooms[index], id, index, g};
      }
      first += static_cast<uint32_t>(a.rooms.size());
    }
  return std::nullopt;
}

bool has_town_area(GroupMask mask) {
  for (const AreaRef& r : areas(mask))
    if (r.area->set == TOWNS_SET) return true;
  return false;
}

bool has_town_door_ziva(GroupMask mask) {
  for (const AreaRef& r : areas(mask))
    if (r.area->set == TOWNS_SET)
      for (const StaticZiva& z : r.area->links)
        if (z.door) return true;
  return false;
}

const StaticArea* first_town_area_with_talkers(GroupMask mask) {
  for (const AreaRef& r : areas(mask))
    if (r.area->set == TOWNS_SET && !r.area->talkers.empty()) return r.area;
  return nullptr;
}

std::optional<ZivaTarget> find_ziva(GroupMask mask, uint8_t set, uint8_t map, bool door, uint8_t index) {
  // Always searches the shipped tables, whatever tables the caller holds. The first enabled area
  // of the given set with a matching link wins, and a link whose room is out of range is passed
  // over.
  const TableSet& tables = shipped_tables();
  uint16_t first = 0;
  for (uint8_t g = 0; g < GROUP_COUNT; ++g)
    for (const StaticArea& a : tables.groups[g]) {
      if (enabled(mask, g) && a.set == set)
        for (const StaticZiva& z : a.links)
          if (z.map == map && z.door == door && z.index == index && z.room < a.rooms.size())
            return ZivaTarget{static_cast<uint16_t>(first + z.room), z.page};
      first = static_cast<uint16_t>(first + a.rooms.size());
    }
  return std::nullopt;
}

std::string debug(const CompiledEntrance& e) {
  return "CompiledEntrance { region: " + n(e.region) + ", row: " + n(e.row) + ", col: " + n(e.col) +
         ", tile: " + n(e.tile) + ", target: " + n(e.target) + ", room: " + n(e.room) + ", page: " + n(e.page) + " }";
}

std::string debug(const StaticZiva& z) {
  return "StaticZiva { map: " + n(z.map) + ", door: " + b(z.door) + ", index: " + n(z.index) +
         ", room: " + n(z.room) + ", page: " + n(z.page) + " }";
}

}  // namespace qn_content
