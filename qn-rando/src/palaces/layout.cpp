/*
 * Queries and checks over a palace layout, whose rooms sit in a list and link to one another by
 * index per direction. A breadth-first search into reusable buffers serves both `reachable_from`
 * and `validate`. `first_of` fixes which room counts as entrance, boss or Stormwing. `validate`
 * checks roles, slot sharing, open and mismatched exits, reachability, bypasses, boss distance and
 * falls in that order, and returns the first finding. `ziva` is the two-way link builder that
 * edits rely on.
 */
#include "qn_rando/palaces/layout.hpp"

#include <algorithm>
#include <limits>

#include "qn_util/result.hpp"

namespace qn_rando::palaces {

namespace {

// Breadth-first over links in Dir order into caller-owned buffers, so that `validate` sizes
// its flag list and queue once per call however many searches it makes.
void reach_into(const Layout& l, Index start, std::optional<Index> avoid, std::vector<bool>& seen,
                std::vector<Index>& queue) {
  // Both buffers are reset here, so one pair can serve many searches.
  const size_t n = l.rooms.size();
  seen.assign(n, false);
  queue.clear();
  // Starting on the avoided room finds nothing: every flag stays false.
  if (avoid && *avoid == start) return;
  seen[start] = true;
  queue.push_back(start);
  for (size_t head = 0; head < queue.size(); ++head) {
    const Placed& p = l.rooms[queue[head]];
    for (const Dir d : DIRS) {  // Dir order
      const Link& t = p.link(d);
      // Links out of range are skipped, and the avoided room is never entered, so rooms behind it
      // stay unseen unless another path reaches them.
      if (!t || *t >= n || seen[*t] || (avoid && *t == *avoid)) continue;
      seen[*t] = true;
      queue.push_back(*t);
    }
  }
}

std::optional<Index> first_of(const Layout& l, Role role) {
  for (size_t i = 0; i < l.rooms.size(); ++i)
    if (l.rooms[i].room.role == role) return static_cast<Index>(i);
  return std::nullopt;
}

// Whether room `t` can take a link arriving through direction `d`.
bool fits_link(const Room& t, Dir d) {
  switch (d) {
    case Dir::Left:
      return t.has(Dir::Right);
    case Dir::Right:
      return t.has(Dir::Left);
    case Dir::Up:
      return t.has(Dir::Down) || t.elevator.has_value();
    case Dir::Down:
      return t.has(Dir::Up) || t.elevator.has_value();
    case Dir::Drop:
      return t.landing.has_value();
  }
  return false;
}

// The first link of a room that needs a connection slot another of its links has already
// filled with a different target or page. The entrance's left slot holds the way out of the
// palace unless a link leaves through it, so a one-page entrance cannot also lead right.
std::optional<std::pair<Index, Dir>> shared_slot(const Layout& l, std::optional<Index> entrance) {
  // The way out's marker uses the largest Index, which differs from any in-range room's target
  // byte.
  constexpr std::pair<Index, uint8_t> kWayOut{std::numeric_limits<Index>::max(), NO_EXIT};
  for (size_t i = 0; i < l.rooms.size(); ++i) {
    const Placed& p = l.rooms[i];
    // Slots are tracked afresh for each room.
    std::array<std::optional<std::pair<Index, uint8_t>>, SLOT_COUNT> filled{};
    // Without its own Left link, the entrance's left slot holds the way out, so any other link
    // needing that slot conflicts.
    if (entrance == i && !p.link(Dir::Left)) filled[SLOT_LEFT] = kWayOut;
    for (const Dir d : DIRS) {  // Dir order
      const Link& t = p.link(d);
      if (!t || *t >= l.rooms.size()) continue;
      // Two links may share a slot only when they name the same target and the same entry page.
      const std::pair<Index, uint8_t> byte{*t, entry_page(l.rooms[*t].room, d)};
      // Bit s of the mask means the link uses slot s.
      const uint8_t slots = exit_slots(d, p.room.pages, p.room.drop_slots);
      for (size_t s = 0; s < SLOT_COUNT; ++s) {
        if (!(slots & (1u << s))) continue;
        // Reports the later of the two links, in Dir order.
        if (filled[s] && *filled[s] != byte) return std::pair{static_cast<Index>(i), d};
        filled[s] = byte;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

const char* dir_name(Dir d) {
  switch (d) {
    case Dir::Left:
      return "Left";
    case Dir::Right:
      return "Right";
    case Dir::Up:
      return "Up";
    case Dir::Down:
      return "Down";
    case Dir::Drop:
      return "Drop";
  }
  // Reached only for a value outside the enum.
  return "?";
}

// Sets `from`'s `d` link and, when `d` has an opposite, the target's link back. Old partners of
// either room are not cleared. An index outside the list is fatal.
void Layout::ziva(Index from, Dir d, Index to) {
  if (from >= rooms.size() || to >= rooms.size()) qn_util::fatal("palace layout: link outside the room list");
  rooms[from].link(d) = to;
  if (const auto back = opposite(d)) rooms[to].link(*back) = from;
}

std::vector<Index> Layout::all(Role role) const {
  std::vector<Index> out;
  for (size_t i = 0; i < rooms.size(); ++i)
    if (rooms[i].room.role == role) out.push_back(static_cast<Index>(i));
  return out;
}

// Exits a room has but has not linked, skipping the entrance's Left and also the boss's Right
// unless `boss_continues` is set.
std::vector<std::pair<Index, Dir>> Layout::open_exits() const {
  // The entrance and the boss are the first rooms of their roles, as in every check.
  const std::optional<Index> entrance = first_of(*this, Role::Entrance), boss = first_of(*this, Role::Boss);
  std::vector<std::pair<Index, Dir>> out;
  for (size_t i = 0; i < rooms.size(); ++i) {
    const Placed& p = rooms[i];
    for (const Dir d : DIRS) {  // Dir order
      if (!p.room.has(d) || p.link(d)) continue;
      if (d == Dir::Left && entrance == i) continue;  // the way out of the palace
      if (d == Dir::Right && boss == i && !boss_continues) continue;
      out.emplace_back(static_cast<Index>(i), d);
    }
  }
  return out;
}

bool Layout::boss_leads_on() const {
  const std::optional<Index> boss = first_of(*this, Role::Boss);
  return boss && rooms[*boss].link(Dir::Right).has_value();
}

// Links through an exit the room lacks, to a room outside the list, or to a room without the
// matching side.
std::vector<std::pair<Index, Dir>> Layout::bad_links() const {
  std::vector<std::pair<Index, Dir>> out;
  for (size_t i = 0; i < rooms.size(); ++i) {
    const Placed& p = rooms[i];
    for (const Dir d : DIRS) {  // Dir order
      const Link& t = p.link(d);
      if (!t) continue;
      if (!(p.room.has(d) && *t < rooms.size() && fits_link(rooms[*t].room, d)))
        out.emplace_back(static_cast<Index>(i), d);
    }
  }
  return out;
}

// A start outside the list is fatal; an `avoid` room is treated as a wall.
std::vector<bool> Layout::reachable_from(Index start, std::optional<Index> avoid) const {
  if (start >= rooms.size()) qn_util::fatal("palace layout: search from a room outside the list");
  std::vector<bool> seen;
  std::vector<Index> queue;
  queue.reserve(rooms.size());
  reach_into(*this, start, avoid, seen, queue);
  return seen;
}

// Steps from the entrance, or from room 0 when there is none. A chain 0→1→2 gives 0, 1, 2, and
// rooms never reached keep UNREACHED.
std::vector<uint32_t> Layout::distances() const {
  if (rooms.empty()) qn_util::fatal("palace layout: distances of an empty layout");
  const Index start = first_of(*this, Role::Entrance).value_or(0);
  std::vector<uint32_t> dist(rooms.size(), UNREACHED);
  std::vector<Index> queue;
  queue.reserve(rooms.size());
  dist[start] = 0;
  queue.push_back(start);
  for (size_t head = 0; head < queue.size(); ++head) {
    const Index at = queue[head];
    for (const Dir d : DIRS) {  // Dir order
      const Link& t = rooms[at].link(d);
      if (!t || *t >= rooms.size() || dist[*t] != UNREACHED) continue;
      dist[*t] = dist[at] + 1;
      queue.push_back(*t);
    }
  }
  return dist;
}

std::string LayoutError::message() const {
  switch (kind) {
    case Kind::OpenExit:
      return "room " + std::to_string(room) + " has an open " + dir_name(dir) + " exit";
    case Kind::MismatchedExit:
      return "the " + std::string(dir_name(dir)) + " link of room " + std::to_string(room) +
             " does not match the exits at its ends";
    case Kind::Unreachable:
      return "room " + std::to_string(room) + " cannot be reached from the entrance";
    case Kind::StormwingBypass:
      return "the boss can be reached without passing the Stormwing";
    case Kind::TooClose:
      return "the boss is only " + std::to_string(distance) + " rooms from the entrance";
    case Kind::BossBypass:
      return "the rooms past the boss can be reached without passing the boss";
    case Kind::DropDeadEnd:
      return "a fall from room " + std::to_string(room) + " never leads back to the entrance";
    case Kind::MissingRole:
      return "the palace has no " + role + " room";
    case Kind::SharedSlot:
      return "the " + std::string(dir_name(dir)) + " link of room " + std::to_string(room) +
             " needs a connection slot that another of its links, or the way out, fills differently";
  }
  return "bad palace layout";
}

// Each check assumes the earlier ones passed: the roles exist, links are in range and match, and
// every room is reachable.
std::optional<LayoutError> validate(const Layout& layout, const ValidateRules& rules) {
  const std::optional<Index> boss = first_of(layout, Role::Boss);
  if (!boss) return LayoutError::missing_role("boss");
  const std::optional<Index> entrance = first_of(layout, Role::Entrance);
  if (!entrance) return LayoutError::missing_role("entrance");
  if (const auto shared = shared_slot(layout, entrance)) return LayoutError::shared_slot(shared->first, shared->second);

  if (const auto open = layout.open_exits(); !open.empty())
    return LayoutError::open_exit(open.front().first, open.front().second);
  if (const auto bad = layout.bad_links(); !bad.empty())
    return LayoutError::mismatched_exit(bad.front().first, bad.front().second);

  const size_t n = layout.rooms.size();
  std::vector<bool> seen;
  std::vector<Index> queue;
  seen.reserve(n);
  queue.reserve(n);

  reach_into(layout, *entrance, std::nullopt, seen, queue);
  for (size_t i = 0; i < n; ++i)
    if (!seen[i]) return LayoutError::unreachable(static_cast<Index>(i));

  // `bad_links` has passed, so `*past` is in range. If the room past the boss is still reached
  // with the boss walled off, the boss can be skipped.
  if (const Link& past = layout.rooms[*boss].link(Dir::Right)) {
    reach_into(layout, *entrance, *boss, seen, queue);
    if (seen[*past]) return LayoutError::boss_bypass();
  }

  if (rules.stormwing_required)
    if (const std::optional<Index> storm = first_of(layout, Role::Stormwing)) {
      reach_into(layout, *entrance, *storm, seen, queue);
      if (seen[*boss]) return LayoutError::stormwing_bypass();
    }

  // No range check on links is needed here, since `bad_links` passed. With a minimum of 5 and the
  // boss 3 steps away, the result is too_close(3).
  if (rules.min_boss_distance != 0) {
    // Breadth-first distance of the boss, in the same buffers.
    std::vector<uint32_t> dist(n, Layout::UNREACHED);
    queue.clear();
    dist[*entrance] = 0;
    queue.push_back(*entrance);
    for (size_t head = 0; head < queue.size(); ++head) {
      const Index at = queue[head];
      for (const Dir d : DIRS) {  // Dir order
        const Link& t = layout.rooms[at].link(d);
        if (!t || dist[*t] != Layout::UNREACHED) continue;
        dist[*t] = dist[at] + 1;
        queue.push_back(*t);
      }
    }
    if (dist[*boss] < rules.min_boss_distance) return LayoutError::too_close(dist[*boss]);
  }

  // Rule 2 skips falls. Rule 0 needs every fall's landing room to reach the entrance, and rule 1
  // also accepts reaching the boss instead.
  if (rules.drop_rule != 2)
    for (size_t i = 0; i < n; ++i) {
      const Link& t = layout.rooms[i].link(Dir::Drop);
      if (!t) continue;
      reach_into(layout, *t, std::nullopt, seen, queue);
      if (!seen[*entrance] && !(rules.drop_rule == 1 && seen[*boss])) return LayoutError::drop_dead_end(static_cast<Index>(i));
    }
  return std::nullopt;
}

}  // namespace qn_rando::palaces
