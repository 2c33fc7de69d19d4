// Joining the land masses of a generated continent: the cheapest straight crossings through
// ridges (roads) and over water (bridges, or shallows that need the boots), Kruskal-style
// over the masses that hold locations, with the continent's traps in their middles.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "qn_rando/overworld/gen/land.hpp"
#include "qn_rando/rng.hpp"

namespace qn_rando::overworld::gen::land {

using core::UNSET;

namespace {

// Same value as the Mountainous style in land.cpp.
constexpr uint8_t kMountainous = 6;
constexpr uint32_t kNoRegion = UINT32_MAX;

// Every land code sits at or below Lava.
bool is_land(uint8_t v) { return v <= core::code(Terrain::Lava); }
bool is_barrier(uint8_t v) {
  return v == core::code(Terrain::Mountain) || v == core::code(Terrain::Water) || v == core::code(Terrain::WalkableWater);
}

// One straight crossing: its ordering cost, the barrier cells it spans, the regions at both ends
// and the barrier kind.
struct Candidate {
  uint64_t cost;
  std::vector<Cell> path;
  uint32_t from, to;
  Terrain barrier;
};

}  // namespace

// Labels 4-connected land into regions and unites the regions of linked pairs. Only regions
// holding a placed location need joining. It gathers every straight crossing through a single
// barrier kind, sorts them by cost, and greedily takes those that join different groups, painting
// and fixing each one. It succeeds once at most one group remains, and otherwise fails with a
// retry error.
RandoStatus Builder::connect() {
  const size_t n = work.cells.size();
  std::vector<uint32_t> region(n, kNoRegion);
  uint32_t regions = 0;
  std::vector<Cell> stack;
  for (int32_t r = 0; r < rows(); ++r)
    for (int32_t c = 0; c < cols(); ++c) {
      // Each unlabelled land cell seeds a new region, filled by a depth-first walk on an explicit
      // stack.
      if (!is_land(work.get(r, c)) || region[work.at(r, c)] != kNoRegion) continue;
      region[work.at(r, c)] = regions;
      stack.assign(1, {r, c});
      while (!stack.empty()) {
        const Cell p = stack.back();
        stack.pop_back();
        for (const Cell& d : core::DIRS) {
          const int32_t rr = p.first + d.first, cc = p.second + d.second;
          if (work.inside(rr, cc) && is_land(work.get(rr, cc)) && region[work.at(rr, cc)] == kNoRegion) {
            region[work.at(rr, cc)] = regions;
            stack.emplace_back(rr, cc);
          }
        }
      }
      ++regions;
    }
  core::Dsu sets(regions);

  // The region of a placed slot standing on land, if any.
  const auto slot_region = [&](uint8_t s) -> std::optional<uint32_t> {
    if (!placed[s]) return std::nullopt;
    const int32_t r = continent.locs[s].y - FIRST_MAP_ROW, c = continent.locs[s].x;
    if (r >= map::ROWS || !work.inside(r, c) || region[work.at(r, c)] == kNoRegion) return std::nullopt;
    return region[work.at(r, c)];
  };
  // The two ends of a linked pair reach each other without the surface, so their regions count as
  // joined already.
  for (const auto& [a, b] : pairs) {
    const std::optional<uint32_t> ra = slot_region(a), rb = slot_region(b);
    if (ra && rb) sets.unite(*ra, *rb);
  }
  std::vector<uint32_t> located;
  for (uint8_t s = 0; s < SLOTS; ++s)
    if (std::optional<uint32_t> r = slot_region(s)) located.push_back(*r);
  // Number of distinct sets among the regions that hold a location; empty regions never need a
  // crossing.
  const auto groups = [&] {
    std::set<uint32_t> roots;
    for (uint32_t r : located) roots.insert(sets.find(r));
    return roots.size();
  };
  if (groups() < 2) return qn_util::Status{};

  // The longest crossing allowed is 10 cells (15 on Mountainous), plus half that again without
  // good boots; for example, 15 cells on a non-mountainous map without boots.
  const int32_t base = style == kMountainous ? 15 : 10;
  const size_t longest = static_cast<size_t>(base + (plan.good_boots ? 0 : base / 2));
  std::vector<Candidate> candidates;
  for (int32_t r = 1; r <= rows() - 2; ++r)
    for (int32_t c = 1; c <= cols() - 2; ++c) {
      if (!is_land(work.get(r, c))) continue;
      const uint32_t from = region[work.at(r, c)];
      // Only rightward and downward scans, so each crossing is found once, from its left or top
      // end.
      for (const Cell& d : {Cell{0, 1}, Cell{1, 0}}) {
        const int32_t nr = r + d.first, nc = c + d.second;
        // An off-grid neighbour reads as water; in_bounds then stops the walk at once.
        const uint8_t t = work.inside(nr, nc) ? work.get(nr, nc) : core::code(Terrain::Water);
        if (!is_barrier(t)) continue;
        const auto in_bounds = [&](int32_t rr, int32_t cc) { return rr >= 1 && rr <= rows() - 2 && cc >= 1 && cc <= cols() - 2; };
        std::vector<Cell> path;
        int32_t xr = nr, xc = nc;
        bool too_long = false;
        // Walks only through cells equal to t and stops at fixed cells, so a mixed mountain and
        // water stretch ends early and then fails the land test.
        while (in_bounds(xr, xc) && work.get(xr, xc) == t && !work.is_fixed(xr, xc)) {
          if (path.size() == longest) {
            too_long = true;
            break;
          }
          path.emplace_back(xr, xc);
          xr += d.first;
          xc += d.second;
        }
        // Rejected when too long, shorter than 2 cells, ending outside the interior or on
        // non-land, or returning to the region it started from.
        if (too_long || path.size() < 2 || !in_bounds(xr, xc) || !is_land(work.get(xr, xc)) ||
            region[work.at(xr, xc)] == from)
          continue;
        bool ok = true;
        for (const auto& [pr, pc] : path) {
          for (const int32_t sign : {1, -1}) {
            // The side cells lie across the direction of travel: for d = (0,1) they are (pr-1,pc)
            // and (pr+1,pc). Both must be barrier so the crossing is walled on both sides.
            const int32_t sr = pr + sign * d.second, sc = pc + sign * d.first;
            if (work.inside(sr, sc) && !is_barrier(work.get(sr, sc))) ok = false;
          }
          if (crowded({pr, pc})) ok = false;
          if (!ok) break;
        }
        if (!ok) continue;
        // Length dominates, but the random part up to 3999 lets a crossing lose to one up to three
        // cells longer: length 3 costs 3000 to 6999, and length 4 costs 4000 to 7999.
        const uint64_t cost = path.size() * 1000 + rng.index(4000);
        candidates.push_back({cost, std::move(path), from, region[work.at(xr, xc)], static_cast<Terrain>(t)});
      }
    }
  // A stable sort keeps scan order among equal costs, so a given rng state gives the same result.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });

  // Marks laid crossing cells so a later crossing may neither overlap one nor run beside it.
  std::vector<uint8_t> mask(n, 0);
  uint32_t k = 0;
  for (const Candidate& cand : candidates) {
    if (groups() < 2) break;
    if (sets.find(cand.from) == sets.find(cand.to)) continue;
    bool touches = false;
    for (const auto& [r, c] : cand.path) {
      if (mask[work.at(r, c)]) touches = true;
      for (const Cell& d : core::DIRS)
        if (work.inside(r + d.first, c + d.second) && mask[work.at(r + d.first, c + d.second)]) touches = true;
    }
    if (touches) continue;
    sets.unite(cand.from, cand.to);
    const size_t len = cand.path.size();
    const bool over_water = cand.barrier != Terrain::Mountain;
    // Without good boots, water crossings accepted at k = 2, 5, 8 and so on with length 3 or more
    // become shallows with road cells at both ends.
    const bool boots = over_water && !plan.good_boots && k % 3 == 2 && len >= 3;
    const Terrain crossing = over_water ? Terrain::Bridge : Terrain::Road;
    for (size_t i = 0; i < len; ++i) {
      Terrain t = crossing;
      if (boots) t = i == 0 || i + 1 == len ? Terrain::Road : Terrain::WalkableWater;
      work.put(cand.path[i].first, cand.path[i].second, t);
      mask[work.at(cand.path[i].first, cand.path[i].second)] = 1;
    }
    // The trap goes on the middle cell; length 5 uses index 2. Shallow crossings get none.
    if (!trap_pool.empty() && len >= 3 && !boots) {
      const Cell mid = cand.path[len / 2];
      const size_t pick = static_cast<size_t>(rng.index(trap_pool.size()));
      const uint8_t s = trap_pool[pick];
      trap_pool.erase(trap_pool.begin() + static_cast<std::ptrdiff_t>(pick));
      Terrain tile = continent.icon[s];
      // Icons that are themselves crossing, barrier or blocker terrain become the crossing tile,
      // so the crossing stays passable.
      switch (tile) {
        case Terrain::Bridge: case Terrain::Road: case Terrain::Mountain: case Terrain::Water:
        case Terrain::WalkableWater: case Terrain::Rock: case Terrain::RiverDevil:
          tile = crossing;
          break;
        default:
          break;
      }
      work.put(mid.first, mid.second, tile);
      place(s, mid);
      continent.locs[s].bit6 = 1;
      continent.icon[s] = tile;
    }
    // Fixed so later paint, unset and simplify leave the crossing as laid.
    for (const auto& [r, c] : cand.path) fix(r, c);
    ++k;
  }
  if (groups() < 2) return qn_util::Status{};

  // With OW_DEBUG set, each set root is printed with its slots, followed by the grid dump, to
  // stderr before the failure.
  if (std::getenv("OW_DEBUG")) {
    std::map<uint32_t, std::vector<uint8_t>> by_root;
    for (uint8_t s = 0; s < SLOTS; ++s)
      if (std::optional<uint32_t> r = slot_region(s)) by_root[sets.find(*r)].push_back(s);
    std::string text = "{";
    for (const auto& [root, slots] : by_root) {
      if (text.size() > 1) text += ", ";
      text += std::to_string(root) + ": [";
      for (size_t i = 0; i < slots.size(); ++i) text += (i ? ", " : "") + std::to_string(slots[i]);
      text += "]";
    }
    text += "}\n" + work.dump() + "\n";
    std::fputs(text.c_str(), stderr);
  }
  return qn_util::err(RandoError::retry("could not join the land masses"));
}

}  // namespace qn_rando::overworld::gen::land
