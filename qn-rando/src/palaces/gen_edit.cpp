// Vanilla-based palaces and the edits that change a finished layout.

#include <algorithm>
#include <map>
#include <vector>

#include "qn_rando/palaces/gen.hpp"
#include "qn_rando/rng.hpp"
#include "qn_util/result.hpp"

namespace qn_rando::palaces::gen {

namespace {

// Index of the first Entrance room, or 0 when no room has that role, so a search from it then
// starts at room 0.
Index entrance_of(const Layout& l) {
  for (size_t i = 0; i < l.rooms.size(); ++i)
    if (l.rooms[i].room.role == Role::Entrance) return static_cast<Index>(i);
  return 0;
}

// True only when every flag is set; an empty list counts as all reached.
bool all_reached(const std::vector<bool>& seen) {
  return std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
}

// Left, right, up, down, drop, landing; false before true.
using Signature = std::array<bool, 6>;
// The array compares element by element, so it can key the std::map in `shuffle`: two rooms share
// a key exactly when they have the same five exits and both have, or both lack, a landing.
Signature signature(const Room& r) {
  return {r.has(Dir::Left), r.has(Dir::Right), r.has(Dir::Up), r.has(Dir::Down), r.has(Dir::Drop), r.landing.has_value()};
}

// Whether the room's exits are exactly `a` and `b` with no landing; a room with Left, Right and
// Drop fails `only(r, Left, Right)`.
bool only(const Room& r, Dir a, Dir b) {
  for (const Dir d : DIRS)  // Dir order
    if (r.has(d) != (d == a || d == b)) return false;
  return !r.landing;
}

}  // namespace

// Builds the palace from the pool's room list for `palace` (1 to PALACES), turning each room's
// vanilla map-number links into layout indices; any inconsistency in the pool is fatal.
Layout vanilla(const VanillaPool& pool, uint8_t palace) {
  if (palace < 1 || palace > PALACES) qn_util::fatal("palace number out of range");
  std::vector<RoomKey> keys = pool.palaces[palace - 1u];
  const auto room_of = [&](const RoomKey& k) -> const Room& {
    const auto it = pool.rooms.find(k);
    if (it == pool.rooms.end()) qn_util::fatal("palace pool: a palace lists a room it does not hold");
    return it->second;
  };
  // The key is (not entrance, map), and false sorts before true, so the entrance goes first and
  // the rest follow by map number: maps 5 (entrance), 9, 2 become 5, 2, 9.
  std::stable_sort(keys.begin(), keys.end(), [&](const RoomKey& a, const RoomKey& b) {
    return std::pair{room_of(a).role != Role::Entrance, a.map} < std::pair{room_of(b).role != Role::Entrance, b.map};
  });

  // Map number to layout index; if two keys shared a map, the later index would win.
  std::map<uint8_t, Index> position;
  for (size_t i = 0; i < keys.size(); ++i) position[keys[i].map] = static_cast<Index>(i);

  Layout l;
  l.style = "Vanilla";
  l.palace = palace;
  l.rooms.reserve(keys.size());
  for (const RoomKey& k : keys) {
    Placed p;
    p.room = room_of(k);
    p.map = k.map;
    l.rooms.push_back(std::move(p));
  }
  // A vanilla link to a map outside this palace's list becomes an empty link, the same as having
  // no exit there.
  const auto at = [&](std::optional<uint8_t> map) -> Link {
    if (!map) return std::nullopt;
    const auto it = position.find(*map);
    return it == position.end() ? Link{} : Link{it->second};
  };
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto it = pool.vanilla.find(keys[i]);
    if (it == pool.vanilla.end()) qn_util::fatal("palace pool: a room without its vanilla links");
    const VanillaLinks& v = it->second;
    Placed& p = l.rooms[i];
    p.link(Dir::Left) = at(v.left);
    p.link(Dir::Right) = at(v.right);
    p.link(Dir::Up) = at(v.up);
    p.link(Dir::Down) = at(v.down);
    // Only the drop target's map is used here.
    p.link(Dir::Drop) = at(v.drop ? std::optional<uint8_t>(v.drop->map) : std::nullopt);
  }
  return l;
}

// Shuffles Item and Normal rooms that carry no side view of their own, each only among rooms with
// the same signature, so every position keeps the exit set its links were made for; entrance, boss
// and other roles stay put.
void shuffle(Layout& layout, rng::Rng& rng) {
  std::map<Signature, std::vector<size_t>> groups;
  for (size_t i = 0; i < layout.rooms.size(); ++i) {
    const Placed& p = layout.rooms[i];
    if ((p.room.role == Role::Item || p.room.role == Role::Normal) && !p.sideview)
      groups[signature(p.room)].push_back(i);
  }
  for (const auto& [sig, positions] : groups) {
    std::vector<Room> rooms;
    rooms.reserve(positions.size());
    for (const size_t i : positions) rooms.push_back(layout.rooms[i].room);
    rng.shuffle(rooms);
    for (size_t k = 0; k < positions.size(); ++k) {
      Room& r = layout.rooms[positions[k]].room;
      const auto kept = r.connections;  // the record belongs to the position
      r = rooms[k];
      // Without this, the moved room would carry the connection bytes of the position it came
      // from.
      r.connections = shaped_connections(r, kept);
    }
  }
  layout.style = "Vanilla shuffle";
}

// Splices random Normal rooms until the layout is at most `target` rooms. It stops after 200
// failed splices in a row, since each success resets the count, or when no Normal room is left, so
// it can end above `target`.
void shorten(Layout& layout, size_t target, rng::Rng& rng) {
  uint32_t failures = 0;
  while (layout.rooms.size() > target && failures < 200) {
    const std::vector<Index> normals = layout.all(Role::Normal);
    if (normals.empty()) return;
    const Index i = normals[static_cast<size_t>(rng.index(normals.size()))];
    if (splice(layout, i))
      failures = 0;
    else
      ++failures;
  }
}

// Removes room `i` only if it is a plain corridor (exactly Left+Right or Up+Down, no landing).
// Both its neighbours must be distinct, in range and linked straight back to it, and no other room
// may link into it. Then the neighbours are joined: with 3 -Right-> 7 -Right-> 9, room 3's Right
// becomes 9, 9's Left becomes 3, room 7 goes, and 9 becomes 8.
bool splice(Layout& layout, Index i) {
  if (i >= layout.rooms.size()) return false;
  const Placed& p = layout.rooms[i];
  Dir in, out;
  if (only(p.room, Dir::Left, Dir::Right)) {
    in = Dir::Left;
    out = Dir::Right;
  } else if (only(p.room, Dir::Up, Dir::Down)) {
    in = Dir::Up;
    out = Dir::Down;
  } else {
    return false;
  }
  const Link e = p.link(in), c = p.link(out);
  if (!e || !c || *e == *c || *e >= layout.rooms.size() || *c >= layout.rooms.size()) return false;
  // A one-way link at either end would be turned two-way by the join, so it is refused.
  if (layout.rooms[*e].link(out) != i || layout.rooms[*c].link(in) != i) return false;
  // Any other room linking into `i` (a fall landing there, say) would lose its target when `i` is
  // removed.
  for (size_t k = 0; k < layout.rooms.size(); ++k) {
    if (k == *e || k == *c) continue;
    for (const Dir d : DIRS)  // Dir order
      if (layout.rooms[k].link(d) == i) return false;
  }
  layout.rooms[*e].link(out) = *c;
  layout.rooms[*c].link(in) = *e;
  remove_room(layout, i);
  return true;
}

// Erases room `i` and renumbers links: links to `i` are cleared, and links above it drop by one.
// Removing 4 turns a link to 6 into 5, and a link to 4 into none.
void remove_room(Layout& layout, Index i) {
  if (i >= layout.rooms.size()) qn_util::fatal("palace layout: removing a room outside the list");
  layout.rooms.erase(layout.rooms.begin() + i);
  for (Placed& p : layout.rooms)
    for (Link& l : p.links) {  // Dir order
      if (!l) continue;
      if (*l == i)
        l.reset();
      else if (*l > i)
        l = static_cast<Index>(*l - 1);
    }
}

bool strongly_connected(const Layout& layout) {
  if (layout.rooms.empty()) return true;
  // Every room leads back to the entrance when the entrance reaches every room against the
  // links: one search instead of one per room, which `chaos` asks for at every rewiring.
  const size_t n = layout.rooms.size();
  // Counting pass for a compact reverse list: links 0→1, 2→1, 1→0 give first = [0,1,2,0], and the
  // prefix sums below make it [0,1,3,3], so room 1's sources are from[1..3).
  std::vector<size_t> first(n + 1, 0);  // room t's incoming links: from[first[t]..first[t + 1])
  for (const Placed& p : layout.rooms)
    for (const Link& t : p.links)
      if (t && *t < n) ++first[*t + 1];
  for (size_t t = 0; t < n; ++t) first[t + 1] += first[t];
  std::vector<Index> from(first[n]);
  // Next free place for each target; links outside the list are skipped in both passes, so counts
  // and fills agree.
  std::vector<size_t> fill(first.begin(), first.end() - 1);
  for (size_t i = 0; i < n; ++i)
    for (const Link& t : layout.rooms[i].links)
      if (t && *t < n) from[fill[*t]++] = static_cast<Index>(i);

  std::vector<bool> seen(n, false);
  std::vector<Index> queue;
  queue.reserve(n);
  const Index entrance = entrance_of(layout);
  seen[entrance] = true;
  queue.push_back(entrance);
  for (size_t head = 0; head < queue.size(); ++head)
    for (size_t k = first[queue[head]]; k < first[queue[head] + 1u]; ++k)
      if (!seen[from[k]]) {
        seen[from[k]] = true;
        queue.push_back(from[k]);
      }
  // The queue holds every room exactly when every room can reach the entrance.
  return queue.size() == n;
}

// Redirects the Right links of Normal rooms one way to Normal rooms that have a Left exit. There
// are sources/3 tries (7 sources give 2), and a try that picks the same room for both ends is used
// up. A rewiring stays only if the entrance still reaches every room and every room still reaches
// the entrance; otherwise the old link is put back.
void chaos(Layout& layout, rng::Rng& rng) {
  std::vector<Index> sources, targets;
  for (size_t i = 0; i < layout.rooms.size(); ++i) {
    const Placed& p = layout.rooms[i];
    if (p.room.role != Role::Normal) continue;
    if (p.link(Dir::Right)) sources.push_back(static_cast<Index>(i));
    if (p.room.has(Dir::Left)) targets.push_back(static_cast<Index>(i));
  }
  if (sources.size() < 3) return;
  const Index entrance = entrance_of(layout);
  for (size_t rep = 0; rep < sources.size() / 3; ++rep) {
    const Index s = sources[static_cast<size_t>(rng.index(sources.size()))];
    if (targets.empty()) return;
    const Index t = targets[static_cast<size_t>(rng.index(targets.size()))];
    if (s == t) continue;
    Link& right = layout.rooms[s].link(Dir::Right);
    const Link saved = right;
    right = t;  // one way: no left link changes
    if (!all_reached(layout.reachable_from(entrance)) || !strongly_connected(layout)) layout.rooms[s].link(Dir::Right) = saved;
  }
}

// For each room at positive x, adds an image from `normals` at (-x, y) with Left and Right swapped
// and the other exits and landing matching. It then copies each original's links onto its image
// where both ends are free. Finally it drops images left unreachable.
void mirror(Layout& layout, const std::vector<Room>& normals) {
  if (layout.rooms.empty() || normals.empty()) return;
  const size_t original = layout.rooms.size();
  // Images are added to the grid as they are placed, so `fits_cell` sees the earlier ones.
  std::map<GridCell, Index> grid;
  for (size_t i = 0; i < original; ++i)
    if (const auto& at = layout.rooms[i].position) grid[*at] = static_cast<Index>(i);
  std::map<Index, Index> image;  // j -> m, ascending j
  for (size_t j = 0; j < original; ++j) {
    const Placed& pj = layout.rooms[j];
    // Rooms on the axis (x = 0) and on the negative side are never mirrored.
    if (!pj.position || pj.position->x <= 0) continue;
    const Room& r = pj.room;
    const auto match = std::find_if(normals.begin(), normals.end(), [&](const Room& c) {
      return c.has(Dir::Left) == r.has(Dir::Right) && c.has(Dir::Right) == r.has(Dir::Left) &&
             c.has(Dir::Up) == r.has(Dir::Up) && c.has(Dir::Down) == r.has(Dir::Down) &&
             c.has(Dir::Drop) == r.has(Dir::Drop) && c.landing.has_value() == r.landing.has_value();
    });
    // (3, -2) is imaged at (-3, -2).
    const GridCell cell{-pj.position->x, pj.position->y};
    // An image that would face an exit it cannot meet (the entrance's way out, on the axis
    // beside it) is left out; `close` fills its cell from what is around it.
    if (match == normals.end() || !fits_cell(layout, grid, *match, cell)) continue;
    Placed m;
    m.room = *match;
    m.position = cell;
    // Images are appended, so every index from `original` up is an image.
    const Index at = static_cast<Index>(layout.rooms.size());
    image[static_cast<Index>(j)] = at;
    grid[cell] = at;
    layout.rooms.push_back(std::move(m));
  }
  const Index entrance = entrance_of(layout);
  for (const auto& [j, m] : image) {
    for (const Dir d : DIRS) {  // Dir order
      const Link r = layout.rooms[j].link(d);
      if (!r) continue;
      Index target;
      // A link to an imaged room goes to that room's image, a link to an axis room goes to the
      // same room, and a link to any other room is not copied.
      if (const auto it = image.find(*r); it != image.end())
        target = it->second;
      else if (layout.rooms[*r].position && layout.rooms[*r].position->x == 0)
        target = *r;
      else
        continue;
      // Left and Right swap; Up, Down and Drop keep their direction.
      const Dir md = d == Dir::Left ? Dir::Right : d == Dir::Right ? Dir::Left : d;
      if (md == Dir::Drop) {
        // Falls are set one way, with no check of the target's landing.
        layout.rooms[m].link(Dir::Drop) = target;
        continue;
      }
      const Dir back = *opposite(md);
      const Placed& t = layout.rooms[target];
      // The entrance's Left is its way out of the palace, so an image may not join it there.
      const bool way_out = target == entrance && back == Dir::Left;
      // Both ends must have the exit and leave it unlinked, so no link made earlier in this pass
      // is overwritten.
      if (layout.rooms[m].room.has(md) && !layout.rooms[m].link(md) && t.room.has(back) && !t.link(back) && !way_out)
        layout.ziva(m, md, target);
    }
  }
  // Images that only the way out would have joined to the palace are taken out again (the
  // highest first, so that the indices of the rest hold).
  if (image.empty()) return;
  // Reachability is taken once, before any removal; going from the last index down means each
  // removal only shifts images not yet examined.
  const std::vector<bool> reached = layout.reachable_from(entrance);
  for (size_t i = layout.rooms.size(); i-- > original;)
    if (!reached[i]) remove_room(layout, static_cast<Index>(i));
}

}  // namespace qn_rando::palaces::gen
