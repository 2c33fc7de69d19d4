// The reachability solver. A solve runs once per placed major item, so the flood works
// on flat per-cell byte arrays built once per solve and allocates nothing per cell.
//
// Reaching only grows with items and magic: a cell entered or a spot reached with fewer
// items is entered or reached with more. So a solve keeps its entered cells from sphere to
// sphere and, when items arrive, resumes from the cells it had to refuse, instead of
// flooding every map again. The result is the same fixpoint that a fresh flood from the
// previous sphere's spots gives.

#include <algorithm>

#include "qn_rando/world.hpp"
#include "qn_util/result.hpp"

namespace qn_rando::world {

namespace {

// Per-cell state bits.
constexpr uint8_t ENTERED = 1;      // the walk has been here (entered cells stay entered)
constexpr uint8_t WALL = 2;         // never entered from a neighbour: terrain 11 or 12, or the ring round a map
constexpr uint8_t HAS_SPOTS = 4;    // spots stand on this cell
constexpr uint8_t SPOTS_REFUSE = 8;  // ...and none of them lets the hero in with the current items
constexpr uint8_t REFUSED = 16;     // in the refused list: next to an entered cell but closed

constexpr uint32_t NO_CELL = UINT32_MAX;

// The maps with a border ring (so that a neighbour is always an index away) and the spots
// standing on them, built once per call of `reach_spots` or `solve_from`.
class Reacher {
 public:
  explicit Reacher(const World& w) : w_(w) {
    uint32_t total = 0;
    for (const OverworldMap& m : w.maps) {
      if (m.cells.size() < uint64_t{m.width} * m.height)
        qn_util::fatal("overworld map has fewer cells than width x height");
      const uint64_t padded = (uint64_t{m.width} + 2) * (uint64_t{m.height} + 2);
      if (padded > UINT32_MAX - total) qn_util::fatal("overworld maps too large");
      maps_.push_back(Map{total, m.width, m.height, m.width + 2});
      total += static_cast<uint32_t>(padded);
    }
    terrain_.assign(total, 0);
    state_.assign(total, WALL);
    for (size_t i = 0; i < maps_.size(); ++i) {
      const Map& m = maps_[i];
      const uint8_t* cells = w.maps[i].cells.data();
      for (uint32_t y = 0; y < m.height; ++y) {
        const uint32_t row = m.base + (y + 1) * m.stride + 1;
        for (uint32_t x = 0; x < m.width; ++x) {
          const uint8_t t = cells[size_t{y} * m.width + x];
          terrain_[row + x] = t;
          state_[row + x] = t == OverworldMap::WALL_A || t == OverworldMap::WALL_B ? WALL : 0;
        }
      }
    }
    refused_.resize(maps_.size());
    ok_.assign(w.spots.size(), 0);

    // The spots on the maps by cell, spot order within a cell: occupied_ lists the distinct
    // cells ascending and the spots of occupied_[g] are by_cell_[group_first_[g] ..
    // group_first_[g + 1]). Only cells marked HAS_SPOTS are looked up.
    cell_of_spot_.resize(w.spots.size());
    std::vector<uint32_t> by_cell;
    for (size_t s = 0; s < w.spots.size(); ++s) {
      cell_of_spot_[s] = cell_of(w.spots[s]);
      if (cell_of_spot_[s] != NO_CELL) by_cell.push_back(static_cast<uint32_t>(s));
    }
    std::stable_sort(by_cell.begin(), by_cell.end(),
                     [&](uint32_t a, uint32_t b) { return cell_of_spot_[a] < cell_of_spot_[b]; });
    for (uint32_t k = 0; k < by_cell.size(); ++k) {
      const uint32_t c = cell_of_spot_[by_cell[k]];
      if (occupied_.empty() || occupied_.back() != c) {
        occupied_.push_back(c);
        group_first_.push_back(k);
        state_[c] |= HAS_SPOTS;
      }
    }
    group_first_.push_back(static_cast<uint32_t>(by_cell.size()));
    by_cell_ = std::move(by_cell);
    // A depth-first walk rarely holds more than a fraction of the cells; growth past this
    // happens at most a few times per solve.
    stack_.reserve(std::max<size_t>(1024, total / 4));
  }

  // Extends `reached` (one byte per spot, possibly longer) to the fixpoint for these
  // items. Later calls on the same Reacher must not have fewer items or less magic.
  void reach(uint64_t items, uint8_t magic, std::vector<uint8_t>& reached) {
    const World& w = w_;
    const size_t spot_count = w.spots.size();
    if (w.start < spot_count) reached[w.start] = 1;
    count_ = static_cast<size_t>(std::count(reached.begin(), reached.end(), uint8_t{1}));

    auto has = [&](ItemId i) { return (items >> i.value & 1) != 0; };
    closed_.fill(0);
    closed_[OverworldMap::WALL_A] = closed_[OverworldMap::WALL_B] = 1;
    closed_[OverworldMap::NEEDS_BOOTS] = !has(ItemId::Boots);
    closed_[OverworldMap::NEEDS_HAMMER] = !has(ItemId::Hammer);
    closed_[OverworldMap::NEEDS_FLUTE] = !has(ItemId::Flute);
    for (size_t s = 0; s < spot_count; ++s) ok_[s] = w.spots[s].requirement.holds(items, magic, w.spell_costs);

    // A cell whose spots all refuse entry blocks the walk through it; the spots of cells
    // already entered are judged again with the new items.
    for (size_t g = 0; g < occupied_.size(); ++g) {
      bool any = false;
      for (uint32_t k = group_first_[g]; k < group_first_[g + 1]; ++k) any = any || ok_[by_cell_[k]];
      uint8_t& st = state_[occupied_[g]];
      st = static_cast<uint8_t>(any ? st & ~SPOTS_REFUSE : st | SPOTS_REFUSE);
      if (st & ENTERED) mark_spots(g, reached);
    }
    // Cells refused before may open now.
    for (size_t m = 0; m < maps_.size(); ++m) {
      std::vector<uint32_t>& refused = refused_[m];
      size_t kept = 0;
      for (uint32_t c : refused) {
        if (state_[c] & ENTERED) continue;  // entered since as a seed
        if (closed(c)) {
          refused[kept++] = c;
        } else {
          state_[c] = static_cast<uint8_t>((state_[c] & ~REFUSED) | ENTERED);
          stack_.push_back(c);
        }
      }
      refused.resize(kept);
      flood(m, reached);
    }

    for (;;) {
      const size_t before = count_;
      // Every reached spot's cell is entered, whatever its terrain and its spots.
      for (size_t s = 0; s < spot_count; ++s) {
        const uint32_t c = cell_of_spot_[s];
        if (!reached[s] || c == NO_CELL || (state_[c] & ENTERED)) continue;
        state_[c] = static_cast<uint8_t>((state_[c] & ~REFUSED) | ENTERED);
        stack_.push_back(c);
        flood(w.spots[s].continent, reached);
      }
      // Zivas in list order, each seeing what the earlier ones marked.
      for (const Ziva& z : w.links) {
        if (z.a >= spot_count || z.b >= spot_count) continue;
        if (!z.requirement.holds(items, magic, w.spell_costs)) continue;
        auto pass = [&](size_t from, size_t to) {
          if (reached[from] && (from == w.start || ok_[from]) && !reached[to]) {
            reached[to] = 1;
            ++count_;
          }
        };
        pass(z.a, z.b);
        if (!z.one_way) pass(z.b, z.a);
      }
      if (count_ == before) break;
    }
  }

 private:
  struct Map {
    uint32_t base;  // index of the map's first (border) cell in the flat arrays
    uint32_t width, height;
    uint32_t stride;  // width + 2
  };

  uint32_t cell_of(const Spot& s) const {
    if (!s.on_map || s.continent >= maps_.size()) return NO_CELL;
    const Map& m = maps_[s.continent];
    if (s.x >= m.width || s.y >= m.height) return NO_CELL;
    return m.base + (uint32_t{s.y} + 1) * m.stride + s.x + 1;
  }

  bool closed(uint32_t c) const { return closed_[terrain_[c]] || (state_[c] & SPOTS_REFUSE); }

  void mark_spots(size_t group, std::vector<uint8_t>& reached) {
    for (uint32_t k = group_first_[group]; k < group_first_[group + 1]; ++k) {
      const uint32_t s = by_cell_[k];
      if (ok_[s] && !reached[s]) {
        reached[s] = 1;
        ++count_;
      }
    }
  }

  // Walks from the cells on the stack, all of map m.
  void flood(size_t m, std::vector<uint8_t>& reached) {
    const int32_t stride = static_cast<int32_t>(maps_[m].stride);
    const int32_t steps[4] = {-1, 1, -stride, stride};
    std::vector<uint32_t>& refused = refused_[m];
    while (!stack_.empty()) {
      const uint32_t c = stack_.back();
      stack_.pop_back();
      if (state_[c] & HAS_SPOTS) {
        mark_spots(static_cast<size_t>(std::lower_bound(occupied_.begin(), occupied_.end(), c) - occupied_.begin()),
                   reached);
      }
      for (int32_t step : steps) {
        const uint32_t n = static_cast<uint32_t>(static_cast<int32_t>(c) + step);
        const uint8_t st = state_[n];
        if (st & (ENTERED | WALL | REFUSED)) continue;
        if (closed_[terrain_[n]] || (st & SPOTS_REFUSE)) {
          state_[n] = st | REFUSED;
          refused.push_back(n);
          continue;
        }
        state_[n] = st | ENTERED;
        stack_.push_back(n);
      }
    }
  }

  const World& w_;
  std::vector<Map> maps_;
  std::vector<uint8_t> terrain_;  // per cell, ring cells 0
  std::vector<uint8_t> state_;    // per cell, kept from one reach to the next
  std::array<uint8_t, 256> closed_{};  // per terrain code, for the current items
  std::vector<std::vector<uint32_t>> refused_;  // per map: refused cells next to entered ones
  std::vector<uint32_t> cell_of_spot_;  // NO_CELL for spots the walk never sees
  std::vector<uint32_t> by_cell_;       // spots on the maps by cell, then by index
  std::vector<uint32_t> occupied_;      // distinct cells of by_cell_, ascending
  std::vector<uint32_t> group_first_;   // per occupied cell: its first entry in by_cell_; one more at the end
  std::vector<uint8_t> ok_;             // per spot: its requirement holds for the current items
  std::vector<uint32_t> stack_;
  size_t count_ = 0;                    // true entries of the reached list
};

std::vector<bool> to_bools(const std::vector<uint8_t>& v) { return std::vector<bool>(v.begin(), v.end()); }

// Collects every location the hero gets to, sphere by sphere, from `inventory`. `reach`
// extends the reached spots (one byte per spot) for the inventory as each sphere starts.
template <class ReachFn>
Reach collect(const World& w, const Inventory& inventory, std::vector<uint8_t> reached, ReachFn&& reach) {
  Reach out;
  out.taken.assign(w.locs.size(), false);
  out.inventory = inventory;
  Inventory& inv = out.inventory;
  std::vector<size_t> sphere;
  for (;;) {
    reach(inv, reached);
    // Judged with the inventory as the sphere starts: an item found here helps only later.
    sphere.clear();
    for (size_t j = 0; j < w.locs.size(); ++j) {
      const ItemLoc& l = w.locs[j];
      if (out.taken[j] || l.spot >= reached.size() || !reached[l.spot]) continue;
      if (l.requirement.holds(inv.items, inv.magic_containers, w.spell_costs)) sphere.push_back(j);
    }
    if (sphere.empty()) break;
    for (size_t j : sphere) {
      out.taken[j] = true;
      const ItemId item = w.locs[j].item;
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

// What of the required locations and places a solve left out, or nothing.
std::optional<std::string> missing_from(const World& w, const Reach& reach) {
  auto joined = [](std::string_view head, const std::vector<std::string_view>& names) {
    std::string out(head);
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      out += names[i];
    }
    return out;
  };
  std::vector<std::string_view> missing;
  for (size_t j = 0; j < w.locs.size(); ++j)
    if (w.locs[j].required && !reach.taken[j]) missing.push_back(w.locs[j].name);
  if (!missing.empty()) return joined("unreachable: ", missing);
  for (size_t s = 0; s < w.spots.size(); ++s)
    if (w.spots[s].required && w.spots[s].on_map && !reach.reached[s]) missing.push_back(w.spots[s].name);
  if (!missing.empty()) return joined("unreached: ", missing);
  return std::nullopt;
}

}  // namespace

std::vector<bool> World::reach_spots(uint64_t items, uint8_t magic, const std::vector<bool>* initial) const {
  std::vector<uint8_t> reached(std::max(spots.size(), initial ? initial->size() : 0), 0);
  if (initial) std::copy(initial->begin(), initial->end(), reached.begin());
  Reacher(*this).reach(items, magic, reached);
  return to_bools(reached);
}

Reach World::solve_from(const Inventory& inventory) const {
  Reacher reacher(*this);
  // Each sphere starts from the last one's reached spots; reaching only grows with items.
  return collect(*this, inventory, std::vector<uint8_t>(spots.size(), 0),
                 [&](const Inventory& inv, std::vector<uint8_t>& reached) {
                   reacher.reach(inv.items, inv.magic_containers, reached);
                 });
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
  return missing_from(*this, solve_from(start_inventory));
}

std::optional<std::string> World::unbeatable_anywhere_reason() const {
  if (!check_logic) return std::nullopt;
  return missing_from(*this, collect(*this, start_inventory, std::vector<uint8_t>(spots.size(), 1),
                                     [](const Inventory&, std::vector<uint8_t>&) {}));
}

}  // namespace qn_rando::world
