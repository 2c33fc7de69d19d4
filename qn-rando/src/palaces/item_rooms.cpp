#include "qn_rando/palaces/item_rooms.hpp"

#include <algorithm>

#include "qn_rando/palaces/write.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/sideview.hpp"

namespace qn_rando::palaces {

namespace {

bool same_shape(const Room& a, const Room& b) {
  return a.exits == b.exits && a.landing.has_value() == b.landing.has_value();
}

bool same_sides(const Room& a, const Room& b) {
  return a.has(Dir::Left) == b.has(Dir::Left) && a.has(Dir::Right) == b.has(Dir::Right);
}

uint8_t bank_of(Group g) { return GROUP_TABLES[static_cast<size_t>(g)].bank; }

// Objects an earlier run may have left as markers; item commands are never among them.
bool is_marker(const sideview::Command& c) {
  if (c.has_param || c.row > LOWEST_OBJECT_ROW) return false;
  switch (c.object) {
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
      return true;
    default:
      return false;
  }
}

// Every item room becomes a plain room of the same shape, drawn from groups A and B.
void remove_item_rooms(Layout& layout, const VanillaPool& pool, rng::Rng& rng) {
  for (Index i : layout.all(Role::Item)) {
    Placed& placed = layout.rooms[i];
    std::vector<const Room*> candidates;
    for (const auto& [key, room] : pool.rooms)
      if (room.role == Role::Normal && key.group != Group::Gp && same_shape(room, placed.room))
        candidates.push_back(&room);
    const Room* const* chosen = rng.pick(candidates);
    if (!chosen) continue;
    const auto connections = placed.room.connections;
    placed.room = **chosen;
    placed.room.connections = shaped_connections(placed.room, connections);
  }
}

}  // namespace

uint32_t exit_count(const Room& room) {
  uint32_t n = room.landing ? 1 : 0;
  for (bool e : room.exits) n += e ? 1 : 0;
  return n;
}

bool side_dead_end(const Room& room) { return exit_count(room) == 1 && (room.has(Dir::Left) || room.has(Dir::Right)); }

std::vector<Room> item_room_sources(const VanillaPool& pool) {
  std::vector<Room> out;
  for (uint8_t p = 1; p <= 6; ++p)
    if (const Room* own = pool.first_with(p, Role::Item)) out.push_back(*own);
  return out;
}

RandoStatus adjust_item_rooms(const rom::Rom& rom, Layout& layout, uint32_t wanted, const std::vector<Room>& sources,
                              const VanillaPool& pool, rng::Rng& rng) {
  if (wanted == 0) {
    remove_item_rooms(layout, pool, rng);
    return qn_util::Status{};
  }
  const auto have = static_cast<uint32_t>(layout.all(Role::Item).size());
  uint32_t missing = wanted > have ? wanted - have : 0;

  std::vector<Index> candidates;
  for (size_t i = 0; i < layout.rooms.size(); ++i) {
    const Placed& p = layout.rooms[i];
    if (p.room.role == Role::Normal && side_dead_end(p.room) && !p.sideview)
      candidates.push_back(static_cast<Index>(i));
  }
  // Shuffled even when nothing is missing, so that the stream does not depend on it.
  rng.shuffle(candidates);
  if (missing == 0) return qn_util::Status{};

  for (Index c : candidates) {
    Placed& placed = layout.rooms[c];
    std::vector<const Room*> usable;
    for (const Room& s : sources)
      if (same_sides(s, placed.room) && exit_count(s) == 1) usable.push_back(&s);
    const Room* const* chosen = rng.pick(usable);
    if (!chosen) continue;
    const Room& source = **chosen;
    RandoResult<qn_util::Bytes> bytes = item_room_bytes(rom, source.group, source.sideview_ptr);
    if (!bytes) return qn_util::err(bytes.error());
    placed.sideview = std::move(*bytes);

    // The room takes the item room's looks, contents and needs, but keeps its place in the
    // layout: its exits, its falls and the connection bytes the writer starts from (less
    // the targets the item room's width no longer reads).
    Room converted = source;
    converted.exits = placed.room.exits;
    converted.drop_slot = placed.room.drop_slot;
    converted.landing = placed.room.landing;
    converted.connections = shaped_connections(converted, placed.room.connections);
    placed.room = converted;
    if (--missing == 0) break;
  }
  return qn_util::Status{};
}

std::vector<Room> grown_item_rooms(const VanillaPool& pool, uint8_t palace, uint32_t wanted,
                                   const std::vector<Room>& sources, rng::Rng& rng) {
  std::vector<Room> out;
  if (wanted == 0 || palace < 1 || palace > 6) return out;
  if (const Room* own = pool.first_with(palace, Role::Item)) out.push_back(*own);
  const size_t m = sources.size();
  if (m == 0) return out;
  for (size_t a = 0; a <= 20 && out.size() < wanted; ++a) {
    const size_t r = static_cast<size_t>(rng.index(m));
    const Room& s = sources[(a + r) % m];
    if (exit_count(s) == 1) out.push_back(s);
  }
  return out;
}

RandoStatus item_count_clouds(const rom::Rom& rom, Layout& layout) {
  if (layout.rooms.empty()) return qn_util::Status{};
  const size_t n = layout.all(Role::Item).size();
  const std::vector<Index> entrances = layout.all(Role::Entrance);
  Placed& e = layout.rooms[entrances.empty() ? 0 : entrances.front()];

  // Always from the data the entrance points at, so a second run replaces the first's clouds.
  RandoResult<sideview::RawSideview> raw = sideview::read_at(rom, bank_of(e.room.group), e.room.sideview_ptr);
  if (!raw) return qn_util::err(raw.error());
  std::vector<sideview::Command>& commands = raw->sideview.commands;
  std::erase_if(commands, is_marker);
  for (size_t k = 0; k < std::min(n, CLOUD_COLUMNS.size()); ++k) {
    commands.push_back(sideview::Command{false, 0, CLOUD_COLUMNS[k], CLOUD_ROW, CLOUD_OBJECT});
  }
  sideview::sort_commands(commands);
  auto bytes = raw->sideview.encode();
  if (!bytes) return qn_util::err(RandoError(bytes.error()));
  e.sideview = std::move(*bytes);
  return qn_util::Status{};
}

}  // namespace qn_rando::palaces
