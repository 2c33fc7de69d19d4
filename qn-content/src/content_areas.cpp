/*
 * Checks the built-in area tables before they are used and maps areas to room ids. validate()
 * first charges each group for its tracked pages plus its flags against its budget, using
 * tracked_pages on every room's side-view. It then rejects a full room count and walks every area
 * through check_area, which calls check_room for each room. Each check returns its first fault as
 * a finished message, or nothing.
 */
#include "qn_content/content_areas.hpp"

#include <algorithm>
#include <bit>

#include "qn_content/sideview.hpp"

namespace qn_content::content_areas {

namespace {

// Exits that are not room exits always pass; a room exit must name a room of the same area and a
// page from 0 to 3.
bool exit_ok(const RoomExit& e, size_t room_count) { return !e.is_room() || (e.room < room_count && e.page <= 3); }

std::optional<std::string> check_room(const StaticArea& area, const StaticRoom& r) {
  const SideviewSet& set = SIDEVIEW_SETS[area.set];
  if (!set.has_world(r.world)) return "world";
  if (r.sideview.empty() || r.sideview[0] < 4 || r.sideview[0] != r.sideview.size()) return "side-view length byte";
  if (r.enemies.empty() || r.enemies[0] % 2 == 0 || r.enemies[0] != r.enemies.size() || r.enemies.size() > 64)
    return "enemy list length";
  for (const RoomExit& e : r.exits)
    if (!exit_ok(e, area.rooms.size())) return "exit";
  for (const auto& d : r.doorways)
    if (d && !exit_ok(*d, area.rooms.size())) return "exit";
  // The doorways' targets are checked first, so a bad doorway outside the towns table reports
  // "exit" rather than this message.
  if (area.set != TOWNS_SET)
    for (const auto& d : r.doorways)
      if (d) return "doorways outside the towns table";
  return std::nullopt;
}

// The first fault of an area, its message complete: "area {}: {}" for the area itself,
// "area {} room {}: {}" for one of its rooms.
std::optional<std::string> check_area(const StaticArea& area) {
  const std::string prefix = "area " + std::string(area.name);
  const auto fault = [&](const std::string& what) { return prefix + ": " + what; };
  // The set is range-checked before SIDEVIEW_SETS is indexed with it below.
  if (area.set >= SET_COUNT) return fault("table " + std::to_string(area.set));
  if (area.rooms.empty() || area.rooms.size() > 255) return fault("1-255 rooms");
  const SideviewSet& set = SIDEVIEW_SETS[area.set];
  if (!set.has_world(area.world)) return fault("world " + std::to_string(area.world) + " not in " + std::string(set.name));
  for (size_t i = 0; i < area.rooms.size(); ++i)
    if (auto m = check_room(area, area.rooms[i])) return prefix + " room " + std::to_string(i) + ": " + *m;
  for (const StaticZiva& z : area.links)
    if (z.room >= area.rooms.size() || z.map > 62 || z.index > 3 || z.page > 3 || (area.set != TOWNS_SET && z.door))
      return fault("bad ziva " + debug(z));
  for (const CompiledEntrance& e : area.entrances)
    if (e.room >= area.rooms.size() || e.page > 3) return fault("bad entrance " + debug(e));
  return std::nullopt;
}

}  // namespace

uint8_t tracked_pages(uint8_t world, qn_util::ByteView sv) {
  // Reads only up to the length byte or the end of the data, whichever comes first. With five
  // bytes or fewer there is no whole command after the 4-byte header, so no page is tracked.
  const size_t n = sv.empty() ? 0 : std::min<size_t>(sv.size(), sv[0]);
  if (n <= 5) return 0;
  const bool palace = world >= 3 && world <= 5;
  uint8_t pages = 0;
  size_t base = 0;
  for (size_t i = 4; i < n;) {
    // A cut-off command ends the scan quietly instead of failing as Sideview::parse does.
    if (i + 1 >= n) break;
    const uint8_t position = sv[i];
    const uint8_t object = sv[i + 1];
    // A page skip restarts the column at 16 times its low two bits; other positions add their low
    // nibble to the running column. Example: a skip with low bits 1 sets base 16, then position
    // 0x34 gives column 20, row 3, and an item there sets bit 1 << 1.
    if (position >> 4 == sideview::PAGE_SKIP_ROW) {
      base = static_cast<size_t>(position & 3) * 16;
      i += 2;
      continue;
    }
    const size_t column = base + (position & 0x0F);
    base = column;
    const uint8_t row = position >> 4;
    const bool item_object = row != sideview::FLOOR_ROW && object == sideview::ITEM_OBJECT;
    if (item_object || (palace && row < sideview::FLOOR_ROW && object == 5)) pages |= 1 << ((column >> 4) & 3);
    i += item_object ? 3 : 2;
  }
  return pages;
}

std::optional<std::string> validate(const TableSet& tables) {
  for (const GroupInfo& g : GROUPS) {
    size_t pages = 0;
    for (const StaticArea& a : tables.groups[g.id])
      for (const StaticRoom& r : a.rooms) pages += static_cast<size_t>(std::popcount(tracked_pages(r.world, r.sideview)));
    // Example: two rooms with one tracked page each plus 3 flags make 5, which fails a budget of
    // 4.
    if (pages + g.flags > g.budget)
      return "group " + std::string(g.name) + ": " + std::to_string(pages) + " tracked pages + " +
             std::to_string(g.flags) + " flags, budget " + std::to_string(g.budget);
  }
  if (room_count(tables) == 0xFFFF) return "too many rooms";
  for (const auto& group : tables.groups)
    for (const StaticArea& a : group)
      if (auto m = check_area(a)) return m;
  return std::nullopt;
}

std::optional<std::string> validate() { return validate(shipped_tables()); }

std::optional<uint16_t> room_id(const StaticArea& area, uint8_t index, const TableSet& tables) {
  if (index >= area.rooms.size()) return std::nullopt;
  // By identity first: two areas may share a name only in a broken table.
  uint16_t id = 0;
  // The pointer match sums the rooms of all earlier areas, so its ids agree with room() and
  // rooms() in tables.cpp.
  for (const auto& group : tables.groups)
    for (const StaticArea& a : group) {
      if (&a == &area) return static_cast<uint16_t>(id + index);
      id = static_cast<uint16_t>(id + a.rooms.size());
    }
  // On the name-and-set fallback the index is checked again against the matched area, which may
  // hold fewer rooms than the one passed in.
  id = 0;
  for (const auto& group : tables.groups)
    for (const StaticArea& a : group) {
      if (a.name == area.name && a.set == area.set) {
        if (index >= a.rooms.size()) return std::nullopt;
        return static_cast<uint16_t>(id + index);
      }
      id = static_cast<uint16_t>(id + a.rooms.size());
    }
  return std::nullopt;
}

}  // namespace qn_content::content_areas
