// The reachability solver. It runs once per sphere of every solve, and a solve runs per
// placed major item, so it works on flat per-cell byte arrays built once per call and
// allocates nothing while it floods.

#include <algorithm>
#include <numeric>

#include "qn_rando/world.hpp"
#include "qn_util/result.hpp"

namespace qn_rando::world {

namespace {

// Per-cell state bits.
constexpr uint8_t VISITED = 1;    // expanded during this call (visited cells stay so between passes)
constexpr uint8_t CLOSED = 2;     // not entered from a neighbour: impassable terrain, or only failing spots
constexpr uint8_t HAS_SPOTS = 4;  // the spot index lists spots on this cell

constexpr uint32_t NO_CELL = UINT32_MAX;

// The maps and the spots standing on them as flat arrays, built once per call of
// `reach_spots` or `solve_from` (spots do not change during either).
class Reacher {
 public:
  explicit Reacher(const World& w) : w_(w) {
    uint32_t total = 0;
    for (const OverworldMap& m : w.maps) {
      const uint64_t cells = uint64_t{m.width} * m.height;
      if (m.cells.size() < cells) qn_util::fatal("overworld map has fewer cells than width x height");
      if (cells > UINT32_MAX - total) qn_util::fatal("overworld maps too large");
      maps_.push_back(Map{total, m.width, m.height, m.cells.data()});
      total += static_cast<uint32_t>(cells);
    }
    base_.assign(total, 0);
    state_.resize(total);
    ok_.resize(w.spots.size());

    // Counting sort of the spots by cell; spot order is kept within a cell.
    cell_of_spot_.assign(w.spots.size(), NO_CELL);
    for (size_t s = 0; s < w.spots.size(); ++s) cell_of_spot_[s] = cell_of(w.spots[s]);
    first_.assign(size_t{total} + 1, 0);
    for (uint32_t c : cell_of_spot_)
      if (c != NO_CELL) ++first_[c + 1];
    std::partial_sum(first_.begin(), first_.end(), first_.begin());
    by_cell_.resize(first_.back());
    std::vector<uint32_t> fill(first_.begin(), first_.end() - 1);
    for (size_t s = 0; s < w.spots.size(); ++s) {
      const uint32_t c = cell_of_spot_[s];
      if (c == NO_CELL) continue;
      by_cell_[fill[c]++] = static_cast<uint32_t>(s);
      if (!(base_[c] & HAS_SPOTS)) occupied_.push_back(c);
      base_[c] = HAS_SPOTS;
    }
    stack_.reserve(64);
  }

  // Extends `reached` (one byte per spot, possibly longer) to the fixpoint for these items.
  void reach(uint64_t items, uint8_t magic, std::vector<uint8_t>& reached) {
    const World& w = w_;
    const size_t spot_count = w.spots.size();
    if (w.start < spot_count) reached[w.start] = 1;
    size_t count = static_cast<size_t>(std::count(reached.begin(), reached.end(), uint8_t{1}));

    std::array<uint8_t, 256> closed_terrain{};
    closed_terrain[OverworldMap::WALL_A] = CLOSED;
    closed_terrain[OverworldMap::WALL_B] = CLOSED;
    auto has = [&](ItemId i) { return (items >> i.value & 1) != 0; };
    closed_terrain[OverworldMap::NEEDS_BOOTS] = has(ItemId::Boots) ? 0 : CLOSED;
    closed_terrain[OverworldMap::NEEDS_HAMMER] = has(ItemId::Hammer) ? 0 : CLOSED;
    closed_terrain[OverworldMap::NEEDS_FLUTE] = has(ItemId::Flute) ? 0 : CLOSED;

    for (size_t s = 0; s < spot_count; ++s) ok_[s] = w.spots[s].requirement.holds(items, magic, w.spell_costs);
    for (const Map& m : maps_) {
      const uint32_t n = m.width * m.height;
      const uint8_t* base = base_.data() + m.base;
      uint8_t* state = state_.data() + m.base;
      for (uint32_t i = 0; i < n; ++i) state[i] = static_cast<uint8_t>(base[i] | closed_terrain[m.terrain[i]]);
    }
    // A cell whose spots all refuse entry blocks the walk through it.
    for (uint32_t c : occupied_) {
      bool any = false;
      for (uint32_t k = first_[c]; k < first_[c + 1] && !any; ++k) any = ok_[by_cell_[k]] != 0;
      if (!any) state_[c] |= CLOSED;
    }

    for (;;) {
      const size_t before = count;
      // Every reached spot's cell is entered, whatever its terrain and its spots.
      for (size_t s = 0; s < spot_count; ++s) {
        const uint32_t c = cell_of_spot_[s];
        if (reached[s] && c != NO_CELL && !(state_[c] & VISITED)) {
          state_[c] |= VISITED;
          const Spot& spot = w.spots[s];
          stack_.push_back(Step{c, spot.x, spot.y, spot.continent});
        }
      }
      while (!stack_.empty()) {
        const Step at = stack_.back();
        stack_.pop_back();
        if (state_[at.cell] & HAS_SPOTS) {
          for (uint32_t k = first_[at.cell]; k < first_[at.cell + 1]; ++k) {
            const uint32_t s = by_cell_[k];
            if (ok_[s] && !reached[s]) {
              reached[s] = 1;
              ++count;
            }
          }
        }
        const Map& m = maps_[at.map];
        auto visit = [&](uint32_t cell, uint32_t x, uint32_t y) {
          if (state_[cell] & (VISITED | CLOSED)) return;
          state_[cell] |= VISITED;
          stack_.push_back(Step{cell, x, y, at.map});
        };
        if (at.x > 0) visit(at.cell - 1, at.x - 1, at.y);
        if (at.x + 1 < m.width) visit(at.cell + 1, at.x + 1, at.y);
        if (at.y > 0) visit(at.cell - m.width, at.x, at.y - 1);
        if (at.y + 1 < m.height) visit(at.cell + m.width, at.x, at.y + 1);
      }
      // Zivas in list order, each seeing what the earlier ones marked.
      for (const Ziva& z : w.links) {
        if (z.a >= spot_count || z.b >= spot_count) continue;
        if (!z.requirement.holds(items, magic, w.spell_costs)) continue;
        auto pass = [&](size_t from, size_t to) {
          if (reached[from] && (from == w.start || ok_[from]) && !reached[to]) {
            reached[to] = 1;
            ++count;
          }
        };
        pass(z.a, z.b);
        if (!z.one_way) pass(z.b, z.a);
      }
      if (count == before) break;
    }
  }

 private:
  struct Map {
    uint32_t base;  // index of the map's first cell in the flat arrays
    uint32_t width, height;
    const uint8_t* terrain;
  };
  struct Step {
    uint32_t cell;
    uint32_t x, y;
    uint32_t map;
  };

  uint32_t cell_of(const Spot& s) const {
    if (!s.on_map || s.continent >= maps_.size()) return NO_CELL;
    const Map& m = maps_[s.continent];
    if (s.x >= m.width || s.y >= m.height) return NO_CELL;
    return m.base + s.x + m.width * s.y;
  }

  const World& w_;
  std::vector<Map> maps_;
  std::vector<uint8_t> base_;           // HAS_SPOTS per cell
  std::vector<uint8_t> state_;          // per cell, rebuilt by every reach
  std::vector<uint32_t> cell_of_spot_;  // NO_CELL for spots the flood never sees
  std::vector<uint32_t> first_;         // per cell: its spots are by_cell_[first_[c], first_[c + 1])
  std::vector<uint32_t> by_cell_;
  std::vector<uint32_t> occupied_;  // cells holding spots
  std::vector<uint8_t> ok_;         // per spot: its requirement holds for the current items
  std::vector<Step> stack_;
};

std::vector<bool> to_bools(const std::vector<uint8_t>& v) { return std::vector<bool>(v.begin(), v.end()); }

}  // namespace

std::vector<bool> World::reach_spots(uint64_t items, uint8_t magic, const std::vector<bool>* initial) const {
  std::vector<uint8_t> reached(std::max(spots.size(), initial ? initial->size() : 0), 0);
  if (initial) std::copy(initial->begin(), initial->end(), reached.begin());
  Reacher(*this).reach(items, magic, reached);
  return to_bools(reached);
}

Reach World::solve_from(const Inventory& inventory) const {
  Reach out;
  out.taken.assign(locs.size(), false);
  out.inventory = inventory;
  Inventory& inv = out.inventory;
  Reacher reacher(*this);
  // Each sphere starts from the last one's reached spots; reaching only grows with items.
  std::vector<uint8_t> reached(spots.size(), 0);
  reacher.reach(inv.items, inv.magic_containers, reached);
  if (locs.empty()) {
    out.reached = to_bools(reached);
    return out;
  }
  std::vector<size_t> sphere;
  for (bool first = true;; first = false) {
    if (!first) reacher.reach(inv.items, inv.magic_containers, reached);
    // Judged with the inventory as the sphere starts: an item found here helps only later.
    sphere.clear();
    for (size_t j = 0; j < locs.size(); ++j) {
      const ItemLoc& l = locs[j];
      if (out.taken[j] || l.spot >= reached.size() || !reached[l.spot]) continue;
      if (l.requirement.holds(inv.items, inv.magic_containers, spell_costs)) sphere.push_back(j);
    }
    if (sphere.empty()) break;
    for (size_t j : sphere) {
      out.taken[j] = true;
      const ItemId item = locs[j].item;
      if (item == ItemId::MagicContainer) {
        if (inv.magic_containers < 255) ++inv.magic_containers;
      } else if (item == ItemId::HeartContainer) {
        if (inv.heart_containers < 255) ++inv.heart_containers;
      } else if (item.value < 64) {
        // Bytes 64-254 name no item and have no bit to set.
        inv.items |= uint64_t{1} << item.value;
      }
    }
    out.spheres.push_back(sphere);
  }
  out.reached = to_bools(reached);
  return out;
}

std::vector<bool> World::reachable(const std::vector<bool>& reached, const Inventory& inventory) const {
  std::vector<bool> out(locs.size(), false);
  for (size_t j = 0; j < locs.size(); ++j) {
    const ItemLoc& l = locs[j];
    out[j] = l.spot < reached.size() && reached[l.spot] &&
             l.requirement.holds(inventory.items, inventory.magic_containers, spell_costs);
  }
  return out;
}

std::vector<std::string> World::relax_to_solvable() {
  const Reach reach = solve_from(start_inventory);
  std::vector<std::string> names;
  for (size_t j = 0; j < locs.size(); ++j) {
    if (locs[j].required && !reach.taken[j]) {
      locs[j].required = false;
      names.push_back(locs[j].name);
    }
  }
  for (size_t s = 0; s < spots.size(); ++s) {
    if (spots[s].required && !reach.reached[s]) {
      spots[s].required = false;
      names.push_back(spots[s].name);
    }
  }
  return names;
}

std::optional<std::string> World::unbeatable_reason() const {
  if (!check_logic) return std::nullopt;
  const Reach reach = solve_from(start_inventory);
  auto joined = [](std::string_view head, const std::vector<std::string_view>& names) {
    std::string out(head);
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      out += names[i];
    }
    return out;
  };
  std::vector<std::string_view> missing;
  for (size_t j = 0; j < locs.size(); ++j)
    if (locs[j].required && !reach.taken[j]) missing.push_back(locs[j].name);
  if (!missing.empty()) return joined("unreachable: ", missing);
  for (size_t s = 0; s < spots.size(); ++s)
    if (spots[s].required && spots[s].on_map && !reach.reached[s]) missing.push_back(spots[s].name);
  if (!missing.empty()) return joined("unreached: ", missing);
  return std::nullopt;
}

}  // namespace qn_rando::world
