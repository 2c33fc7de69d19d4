// The grower of every grown palace style.

#include "qn_rando/palaces/builder.hpp"

#include <algorithm>

#include "qn_rando/rng.hpp"

namespace qn_rando::palaces::gen {

namespace {

// Exit draws spent on each normal room before grow_normals gives up.
constexpr uint32_t kGrowAttempts = 61;
// Number of normal rooms place_special may add while looking for a spot before it fails.
constexpr uint32_t kMaxExtensionRooms = 8;
// Dead-end rooms close_steps may add in one close before it fails.
constexpr uint32_t kMaxDeadEnds = 8;
// Closing actions of any kind allowed in one close before it fails.
constexpr uint32_t kMaxCloseSteps = 400;

// Grid steps with y growing upwards; a drop falls one cell like a down exit.
GridCell step(GridCell c, Dir d) {
  // For example, Up from (0, 0) gives (0, 1), while Down and Drop both give (0, -1).
  switch (d) {
    case Dir::Left:
      return {c.x - 1, c.y};
    case Dir::Right:
      return {c.x + 1, c.y};
    case Dir::Up:
      return {c.x, c.y + 1};
    case Dir::Down:
    case Dir::Drop:
      return {c.x, c.y - 1};
  }
  return c;
}

// Whether the room can be entered through an exit going `d`: it has the matching exit, or a
// landing for a drop.
bool takes(const Room& r, Dir d) {
  switch (d) {
    case Dir::Left:
      return r.has(Dir::Right);
    case Dir::Right:
      return r.has(Dir::Left);
    case Dir::Up:
      return r.has(Dir::Down);
    case Dir::Down:
      return r.has(Dir::Up);
    case Dir::Drop:
      return r.landing.has_value();
  }
  return false;
}

// Boss-like rooms are placed only through a Right-going exit; see special_spots.
bool boss_like(const Room& r) { return r.role == Role::Boss || r.role == Role::Stormwing; }

// Weight of an open exit by its direction when the grower picks where to grow.
uint32_t exit_weight(GrowKind kind, uint8_t palace, Dir d) {
  // Left and Right count as side exits; Up, Down and Drop count as vertical. Tower weights a
  // vertical exit 8 against 1 for a side one. Mirror favours sides 3 to 1. VanillaWeighted favours
  // sides 4 to 1 for palaces 1, 2 and 5 and 3 to 2 for palaces 3 and 4, and weights every exit 2
  // for other palaces. All other kinds weight every exit 1.
  const bool side = d == Dir::Left || d == Dir::Right;
  switch (kind) {
    case GrowKind::Mirror:
      return side ? 3 : 1;
    case GrowKind::Tower:
      return side ? 1 : 8;
    case GrowKind::VanillaWeighted:
      if (palace == 1 || palace == 2 || palace == 5) return side ? 4 : 1;
      if (palace == 3 || palace == 4) return side ? 3 : 2;
      return 2;
    default:
      return 1;
  }
}

}  // namespace

// Display name stored in layout.style by the Builder constructor.
const char* kind_name(GrowKind k) {
  switch (k) {
    case GrowKind::Reconstructed:
      return "Reconstructed";
    case GrowKind::Loopy:
      return "Loopy";
    case GrowKind::Chaos:
      return "Chaos";
    case GrowKind::RandomWalk:
      return "Random walk";
    case GrowKind::VanillaWeighted:
      return "Vanilla-weighted";
    case GrowKind::Sequential:
      return "Sequential";
    case GrowKind::Tower:
      return "Tower";
    case GrowKind::Mirror:
      return "Mirror";
  }
  return "?";
}

// Lists the set flags in DIRS order, which fixes the order in which exits are opened and tried.
std::vector<Dir> exits_of(const DirFlags& exits) {
  std::vector<Dir> out;
  for (const Dir d : DIRS)  // Dir order
    if (exits[index_of(d)]) out.push_back(d);
  return out;
}

// Counts exits plus a landing, minus one for the way in. For example, Left, Right and Up give 2; a
// room with nothing gives 0 instead of wrapping below zero.
uint32_t new_exits(const Room& r) {
  uint32_t n = r.landing ? 1 : 0;
  for (const bool e : r.exits) n += e ? 1 : 0;
  return n == 0 ? 0 : n - 1;
}

namespace {

// The rooms around one cell, looked up once for every room tried there: `candidates` tries
// the whole pool at one cell, and the grid lookups were most of a grown palace's time.
struct Surroundings {
  // True when a room already occupies the cell itself.
  bool taken = false;
  const Placed* left = nullptr;   // (x - 1, y)
  const Placed* right = nullptr;  // (x + 1, y)
  const Placed* above = nullptr;  // (x, y + 1)
  const Placed* below = nullptr;  // (x, y - 1)
};

// One map lookup per side; a side with no room stays nullptr.
Surroundings surroundings(const Layout& layout, const std::map<GridCell, Index>& grid, GridCell cell) {
  const auto at = [&](int32_t cx, int32_t cy) -> const Placed* {
    const auto it = grid.find(GridCell{cx, cy});
    return it == grid.end() ? nullptr : &layout.rooms[it->second];
  };
  const auto [x, y] = cell;
  return {grid.count(cell) != 0, at(x - 1, y), at(x + 1, y), at(x, y + 1), at(x, y - 1)};
}

// A room fits when the cell is free and every facing pair agrees. A neighbour's exit toward the
// cell needs the matching exit here and must not be linked yet, and an exit here toward a
// neighbour lacking the facing exit fails. Vertically, a neighbour above that drops requires an Up
// and a landing here. A Drop here requires the room below to have a landing and an unlinked Up.
bool fits_among(const Surroundings& s, const Room& room) {
  if (s.taken) return false;
  if (const Placed* n = s.left) {
    if (n->room.has(Dir::Right)) {
      if (!room.has(Dir::Left) || n->link(Dir::Right)) return false;
    } else if (room.has(Dir::Left)) {
      return false;
    }
  }
  if (const Placed* n = s.right) {
    if (n->room.has(Dir::Left)) {
      if (!room.has(Dir::Right) || n->link(Dir::Left)) return false;
    } else if (room.has(Dir::Right)) {
      return false;
    }
  }
  if (const Placed* n = s.above) {
    if (n->room.has(Dir::Down)) {
      if (!room.has(Dir::Up) || n->link(Dir::Down)) return false;
    } else {
      // Above without Down: a Drop from above must meet an Up here, and a room with Up is refused
      // when nothing drops onto it.
      if (room.has(Dir::Up) != n->room.has(Dir::Drop)) return false;
      if (room.has(Dir::Up) && (!room.landing || n->link(Dir::Down))) return false;
    }
  }
  if (const Placed* n = s.below) {
    if (n->room.has(Dir::Up)) {
      if (room.has(Dir::Down)) {
        if (n->link(Dir::Up)) return false;
      } else if (room.has(Dir::Drop)) {
        if (!n->room.landing || n->link(Dir::Up)) return false;
      } else {
        return false;
      }
    } else if (room.has(Dir::Down) || room.has(Dir::Drop)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool fits_cell(const Layout& layout, const std::map<GridCell, Index>& grid, const Room& room, GridCell cell) {
  return fits_among(surroundings(layout, grid, cell), room);
}

Builder::Builder(const GrowSpec& request, const Parts& parts, rng::Rng& rng)
    : request_(request), parts_(parts), rng_(rng) {
  layout.style = kind_name(request.kind);
  layout.palace = request.palace;
  layout.boss_continues = request.boss_exit;
}

// The entrance becomes room 0, placed at cell (0, 0) for grid kinds. grow_normals fails at once if
// this has not run, because open is empty.
void Builder::start() {
  Placed entrance;
  entrance.room = parts_.entrance;
  if (on_grid(request_.kind)) {
    entrance.position = GridCell{0, 0};
    grid[GridCell{0, 0}] = 0;
  }
  layout.rooms.push_back(std::move(entrance));
  for (const Dir d : exits_of(parts_.entrance.exits))
    if (d != Dir::Left) open.emplace_back(0, d);  // the entrance's left side is the way out
}

// A room without a position, as in non-grid kinds, counts as (0, 0), so the targets computed there
// are only nominal.
GridCell Builder::target(const Exit& e) const {
  const auto& pos = layout.rooms[e.first].position;
  return step(pos.value_or(GridCell{}), e.second);
}

// Removing an exit that is not open does nothing.
void Builder::remove_open(const Exit& e) {
  const auto it = std::find(open.begin(), open.end(), e);
  if (it != open.end()) open.erase(it);  // keeps the order of the rest
}

// Applies only to Mirror. Cells with x < 0 are refused until the halves are mirrored, and a room
// at x = 0 must have both side exits or neither.
bool Builder::mirror_allows(const Room& room, int32_t x) const {
  if (request_.kind != GrowKind::Mirror) return true;
  if (x < 0 && !mirrored) return false;  // the left half is the mirror's
  return x != 0 || room.has(Dir::Left) == room.has(Dir::Right);
}

bool Builder::fits(const Room& room, int32_t x, int32_t y) const {
  return mirror_allows(room, x) && fits_cell(layout, grid, room, GridCell{x, y});
}

// Returns, in ascending pool order, the rooms that can be entered going dir and, when requested,
// whose layout or layout-and-enemy pair is still unused. While a loopy palace grows (not while
// closing), rooms need at least two ways and no Drop, and that branch skips the grid fit.
// Otherwise, grid kinds also need the mirror and neighbour checks.
std::vector<size_t> Builder::candidates(Dir dir, GridCell cell) const {
  std::vector<size_t> out;
  Surroundings around;
  if (on_grid(request_.kind)) {
    around = surroundings(layout, grid, cell);
    if (around.taken) return out;  // no room fits a taken cell
  }
  for (size_t i = 0; i < parts_.normals.size(); ++i) {  // ascending pool order
    const Room& c = normal(i);
    if (!takes(c, dir)) continue;
    if (request_.no_dup_layout && used_layouts.count(c.sideview_ptr) != 0) continue;
    if (request_.no_dup_enemies && used_pairs.count({c.sideview_ptr, c.enemy_ptr}) != 0) continue;
    if (request_.kind == GrowKind::Loopy && !closing) {
      // No dead ends and no falls while a loopy palace grows.
      const int ways = c.has(Dir::Left) + c.has(Dir::Right) + c.has(Dir::Up) + c.has(Dir::Down) + (c.landing ? 1 : 0);
      if (c.has(Dir::Drop) || ways < 2) continue;
    } else if (on_grid(request_.kind)) {
      if (!mirror_allows(c, cell.x) || !fits_among(around, c)) continue;
    }
    out.push_back(i);
  }
  return out;
}

// Adds the room as index n, linked from the from room's dir exit, marks its layout and pair as
// used, and opens each exit except its entry. On grid kinds it then links the room to neighbours
// already at the cells its exits face and closes those exits on both sides. It also catches an
// unlinked Drop from the room above into a landing.
Index Builder::attach(Index from, Dir dir, const Room& room) {
  used_layouts.insert(room.sideview_ptr);
  used_pairs.insert({room.sideview_ptr, room.enemy_ptr});

  const Index n = static_cast<Index>(layout.rooms.size());
  Placed p;
  p.room = room;
  const bool grid_kind = on_grid(request_.kind);
  if (grid_kind) p.position = target({from, dir});
  layout.rooms.push_back(std::move(p));
  layout.ziva(from, dir, n);
  remove_open({from, dir});

  const std::optional<Dir> entry = opposite(dir);  // none for a drop: the room is entered by its landing
  const GridCell cell = layout.rooms[n].position.value_or(GridCell{});
  for (const Dir d : exits_of(room.exits)) {  // Dir order
    if (entry && d == *entry) continue;
    // In Mirror, a Left exit at x = 0 faces the half that mirroring fills, so it is not opened.
    if (request_.kind == GrowKind::Mirror && d == Dir::Left && cell.x == 0) continue;
    // A boss room's Right exit stays closed unless boss_exit is requested.
    if (d == Dir::Right && room.role == Role::Boss && !request_.boss_exit) continue;
    open.emplace_back(n, d);
  }

  if (grid_kind) {
    grid[cell] = n;
    for (const Dir d : exits_of(room.exits)) {  // Dir order
      if (entry && d == *entry) continue;
      const auto it = grid.find(step(cell, d));
      if (it == grid.end()) continue;
      const Index g = it->second;
      // A drop link is one-way: the room below keeps its Up exit in open.
      if (d == Dir::Drop) {
        layout.rooms[n].link(Dir::Drop) = g;
      } else {
        layout.ziva(n, d, g);
        remove_open({g, *opposite(d)});
      }
      remove_open({n, d});
    }
    if (room.landing) {
      const auto above = grid.find(step(cell, Dir::Up));
      if (above != grid.end()) {
        Placed& a = layout.rooms[above->second];
        if (a.room.has(Dir::Drop) && !a.link(Dir::Drop)) {
          a.link(Dir::Drop) = n;
          remove_open({above->second, Dir::Drop});
        }
      }
    }
  }
  return n;
}

// Sequential picks uniformly among the exits whose target cell is shared by the most open exits;
// for example, two exits aiming at (1, 0) and one at (0, 2) give a pick between the first two.
// Other kinds draw by exit_weight.
Exit Builder::choose_exit() {
  if (request_.kind == GrowKind::Sequential) {
    // Grow where most open exits meet.
    std::vector<GridCell> cells;
    cells.reserve(open.size());
    for (const Exit& e : open) cells.push_back(target(e));
    std::vector<size_t> count(open.size(), 0);
    size_t best = 0;
    for (size_t i = 0; i < open.size(); ++i) {
      count[i] = static_cast<size_t>(std::count(cells.begin(), cells.end(), cells[i]));
      best = std::max(best, count[i]);
    }
    std::vector<Exit> top;
    for (size_t i = 0; i < open.size(); ++i)
      if (count[i] == best) top.push_back(open[i]);
    return *rng_.pick(top);
  }
  std::vector<std::pair<Exit, uint32_t>> weighted;
  weighted.reserve(open.size());
  for (const Exit& e : open) weighted.emplace_back(e, exit_weight(request_.kind, request_.palace, e.second));
  return *rng_.weighted_pick(weighted);
}

// Adds count normal rooms, spending up to kGrowAttempts exit draws on each. It fails when open
// runs empty or when every attempt for one room finds no candidate with nonzero weight. spots is
// the number of open exits to keep for the special rooms.
bool Builder::grow_normals(uint64_t count, uint64_t spots) {
  if (count == 0) return true;
  for (uint64_t k = 0; k < count; ++k) {
    bool grown = false;
    for (uint32_t attempt = 0; attempt < kGrowAttempts && !grown; ++attempt) {
      if (open.empty()) return false;
      const Exit e = choose_exit();
      const std::vector<size_t> cands = candidates(e.second, target(e));
      const int64_t left_to_grow = static_cast<int64_t>(count - k);
      const int64_t floor_open = static_cast<int64_t>(std::max<uint64_t>(spots, 1));
      std::vector<std::pair<size_t, uint32_t>> weighted;
      weighted.reserve(cands.size());
      uint64_t total = 0;
      for (const size_t c : cands) {
        const uint32_t n = new_exits(normal(c));
        // o is the open count after placing the candidate. With 3 open and spots 2, a dead end
        // gives o = 2 and weight 4, and a one-exit room gives o = 3 and weight 6. Below max(spots,
        // 1) the weight is 0; above spots + rooms left + 2 it is 1.
        const int64_t o = static_cast<int64_t>(open.size()) - 1 + n;
        uint32_t w;
        if (o < floor_open)
          w = 0;  // too few open exits left for the special rooms
        else if (o > static_cast<int64_t>(spots) + left_to_grow + 2)
          w = 1;  // too many
        else
          w = n == 1 ? 6 : 4;
        weighted.emplace_back(c, w);
        total += w;
      }
      if (cands.empty() || total == 0) continue;  // this attempt's exit draw is spent
      const size_t pick = *rng_.weighted_pick(weighted);
      attach(e.first, e.second, normal(pick));
      grown = true;
    }
    if (!grown) return false;
  }
  return true;
}

// Open exits the room can be entered through, keeping on grid kinds only those whose target cell
// fits the room.
std::vector<Exit> Builder::special_spots(const Room& room) const {
  std::vector<Exit> out;
  for (const Exit& e : open) {
    if (boss_like(room) && e.second != Dir::Right) continue;  // entered only from its left
    if (!takes(room, e.second)) continue;
    if (on_grid(request_.kind)) {
      const GridCell c = target(e);
      if (!fits(room, c.x, c.y)) continue;
    }
    out.push_back(e);
  }
  return out;
}

// Attaches the room at a shuffled fitting spot. With none, it adds one normal room that has an
// exit, other than its entry, able to lead into the special room, and tries again. For boss-like
// rooms that exit must be Right and the room must have Left. Returns nullopt when nothing is open,
// no such room exists, or the extension limit is reached.
std::optional<Index> Builder::place_special(const Room& room) {
  for (uint32_t extended = 0;;) {
    std::vector<Exit> spots = special_spots(room);
    if (!spots.empty()) {
      rng_.shuffle(spots);
      return attach(spots.front().first, spots.front().second, room);
    }
    if (open.empty()) return std::nullopt;

    // Grow one normal room that offers a way in for the special room.
    std::vector<std::pair<Exit, size_t>> pairs;
    for (const Exit& e : open) {
      const std::optional<Dir> entry = opposite(e.second);
      for (const size_t c : candidates(e.second, target(e))) {
        bool offers = false;
        for (const Dir d : exits_of(normal(c).exits)) {  // Dir order
          if (entry && d == *entry) continue;
          if (boss_like(room))
            offers = offers || (d == Dir::Right && room.has(Dir::Left));
          else
            offers = offers || takes(room, d);
        }
        if (offers) pairs.emplace_back(e, c);
      }
    }
    if (pairs.empty()) return std::nullopt;
    // Picks uniformly among all (exit, room) pairs, so exits with more candidates are chosen more
    // often.
    const auto& [e, c] = pairs[static_cast<size_t>(rng_.index(pairs.size()))];
    attach(e.first, e.second, normal(c));
    if (++extended == kMaxExtensionRooms) return std::nullopt;
  }
}

// Links two open exits of different rooms that face each other, Up with Down or Right with Left.
// Each pair is listed once, because k is always the Up or Right side. Returns false when no pair
// exists.
bool Builder::pair_once() {
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t k = 0; k < open.size(); ++k)
    for (size_t m = 0; m < open.size(); ++m) {
      if (open[k].first == open[m].first) continue;
      const Dir a = open[k].second, b = open[m].second;
      if ((a == Dir::Up && b == Dir::Down) || (a == Dir::Right && b == Dir::Left)) pairs.emplace_back(k, m);
    }
  if (pairs.empty()) return false;
  // Loopy keeps only the pairs whose rooms differ most in layout distance.
  if (request_.kind == GrowKind::Loopy) {
    // Join the rooms farthest apart, for the longest loops.
    const std::vector<uint32_t> dist = layout.distances();
    const auto gap = [&](const std::pair<size_t, size_t>& p) {
      const uint32_t a = dist[open[p.first].first], b = dist[open[p.second].first];
      return a > b ? a - b : b - a;
    };
    uint32_t widest = 0;
    for (const auto& p : pairs) widest = std::max(widest, gap(p));
    std::erase_if(pairs, [&](const auto& p) { return gap(p) != widest; });
  }
  const auto [k, m] = pairs[static_cast<size_t>(rng_.index(pairs.size()))];
  const Exit a = open[k], b = open[m];
  layout.ziva(a.first, a.second, b.first);
  remove_open(a);
  remove_open(b);
  return true;
}

// Runs until no exit is open. Non-grid kinds first pair facing exits, then send an open Drop to a
// random other room that has a landing. Otherwise, and always on grid kinds, it adds the candidate
// with the fewest new exits over all open exits in shuffled order, stopping early on a true dead
// end. Fails after kMaxCloseSteps actions, after kMaxDeadEnds added rooms, or when there is no
// candidate.
bool Builder::close_steps() {
  uint32_t steps = 0, dead_ends = 0;
  while (!open.empty()) {
    if (steps >= kMaxCloseSteps) return false;
    if (!on_grid(request_.kind)) {
      if (pair_once()) {
        ++steps;
        continue;
      }
      const auto drop = std::find_if(open.begin(), open.end(), [](const Exit& e) { return e.second == Dir::Drop; });
      if (drop != open.end()) {
        const Exit e = *drop;
        std::vector<Index> landings;
        for (size_t i = 0; i < layout.rooms.size(); ++i)
          if (i != e.first && layout.rooms[i].room.landing) landings.push_back(static_cast<Index>(i));
        if (!landings.empty()) {
          layout.rooms[e.first].link(Dir::Drop) = landings[static_cast<size_t>(rng_.index(landings.size()))];
          remove_open(e);
          ++steps;
          continue;
        }
      }
    }

    // Dead end: the candidate with the fewest new exits at any open exit.
    std::vector<Exit> order = open;
    rng_.shuffle(order);
    std::optional<std::pair<Exit, size_t>> best;
    uint32_t best_new = 0;
    for (const Exit& e : order) {
      for (const size_t c : candidates(e.second, target(e))) {
        const uint32_t n = new_exits(normal(c));
        // Only strictly fewer exits replace the best, so ties keep the first one found in the
        // shuffled order.
        if (!best || n < best_new) {
          best = std::pair{e, c};
          best_new = n;
        }
      }
      if (best && best_new == 0) break;
    }
    if (!best || dead_ends == kMaxDeadEnds) return false;
    attach(best->first.first, best->first.second, normal(best->second));
    ++dead_ends;
    ++steps;
  }
  return true;
}

// Mirrors the grown half, records each added image room on the grid at its position, then reopens
// every open exit of the whole layout and closes them with the left half now allowed.
bool Builder::mirror_halves() {
  const size_t grown = layout.rooms.size();
  mirror(layout, parts_.normals);
  for (size_t i = grown; i < layout.rooms.size(); ++i) grid[*layout.rooms[i].position] = static_cast<Index>(i);
  // What the images could not join is closed like any other open exit, now on both sides.
  mirrored = true;
  open = layout.open_exits();
  return close();
}

// closing is set only while close_steps runs, which lifts the loopy growth limits in candidates.
bool Builder::close() {
  closing = true;
  const bool ok = close_steps();
  closing = false;
  return ok;
}

// Splits request.rooms among the entrance, the boss, the items, an optional Stormwing and normal
// rooms, halving the normal rooms for Mirror and keeping at least one. For example, 20 rooms, 4
// items and a Stormwing give 13 normal rooms; with a gate or a boss exit, 7 are grown first and
// half = 6 later.
Grown grow_why(const GrowSpec& request, const Parts& parts, rng::Rng& rng) {
  const uint64_t w = parts.items.size();
  const uint64_t t = parts.stormwing ? 1 : 0;
  uint64_t normals = request.rooms > w + t + 2 ? request.rooms - (w + t + 2) : 0;
  if (request.kind == GrowKind::Mirror) normals >>= 1;
  normals = std::max<uint64_t>(normals, 1);
  const uint64_t half = normals / 2;
  const bool gate = request.stormwing_gate && t == 1;
  const uint64_t split = gate || request.boss_exit ? half : 0;
  // With a gate, every item goes before the Stormwing; otherwise the larger half of the items is
  // placed early, for example 3 of 5.
  const uint64_t first_items = gate ? w : w - w / 2;
  // Open exits to keep while growing the first part. For example, 5 items and a Stormwing with no
  // gate or boss exit give 3 + 1 + 2 + 1 = 7.
  const uint64_t spots = gate ? w + 1 : (w - w / 2) + t + (split == 0 ? w / 2 : 0) + 1;

  Builder b(request, parts, rng);
  b.start();
  if (!b.grow_normals(normals - split, spots)) return qn_util::err(STAGE_GROW_ONE);
  for (uint64_t i = 0; i < first_items; ++i)
    if (!b.place_special(parts.items[i])) return qn_util::err(STAGE_PLACE_ITEM);

  // Takes the open exits of one room out of the open list.
  const auto take_exits_of = [&](Index room) {
    std::vector<Exit> kept;
    for (const Exit& e : b.open)
      if (e.first == room) kept.push_back(e);
    std::erase_if(b.open, [&](const Exit& e) { return e.first == room; });
    return kept;
  };

  // Gate: place the Stormwing, close everything before it, grow half from its exits, then place
  // the boss and close again.
  if (gate) {
    const std::optional<Index> storm = b.place_special(*parts.stormwing);
    if (!storm) return qn_util::err(STAGE_PLACE_STORMWING);
    std::vector<Exit> beyond = take_exits_of(*storm);
    if (!b.close()) return qn_util::err(STAGE_CLOSE_ONE);
    b.open = std::move(beyond);
    // first_items equals w here, so w + 1 - first_items is 1, leaving one spot for the boss.
    if (!b.grow_normals(half, w + 1 - first_items)) return qn_util::err(STAGE_GROW_TWO);
    if (!b.place_special(parts.boss)) return qn_util::err(STAGE_PLACE_BOSS);
    if (!b.close()) return qn_util::err(STAGE_CLOSE_TWO);
  } else {
    if (parts.stormwing && !b.place_special(*parts.stormwing)) return qn_util::err(STAGE_PLACE_STORMWING);
    Room boss = parts.boss;
    // With boss_exit, the boss gets a Right exit, the part before it is closed, and the rooms past
    // it are grown. The late items are then placed among the exits still open.
    if (request.boss_exit) boss.exits[index_of(Dir::Right)] = true;
    const std::optional<Index> placed = b.place_special(boss);
    if (!placed) return qn_util::err(STAGE_PLACE_BOSS);
    if (request.boss_exit) {
      std::vector<Exit> beyond = take_exits_of(*placed);
      if (!b.close()) return qn_util::err(STAGE_CLOSE_BEFORE_BOSS);
      b.open = std::move(beyond);
      if (!b.grow_normals(std::max<uint64_t>(half, 1), w + 1 - first_items)) return qn_util::err(STAGE_GROW_PAST_BOSS);
    }
    for (uint64_t i = first_items; i < w; ++i)
      if (!b.place_special(parts.items[i])) return qn_util::err(STAGE_PLACE_ITEM);
    if (!b.close()) return qn_util::err(STAGE_CLOSE);
  }

  // Chaos hands the closed layout to chaos; Mirror mirrors the closed half and closes again.
  if (request.kind == GrowKind::Chaos) chaos(b.layout, rng);
  if (request.kind == GrowKind::Mirror && !b.mirror_halves()) return qn_util::err(STAGE_CLOSE);
  return std::move(b.layout);
}

}  // namespace qn_rando::palaces::gen
