/*
 * Builds a Dark Massif map from scratch: separated pockets of open ground in a mountain mass, with
 * caves, bridges and the rock placed as doors one cell outside the pockets. Attempt holds the
 * state of one try: the Work grid, which pocket owns each cell, where doors stand, and the output
 * continent copied from the input. Joined location groups link the pockets into a tree tracked in
 * a Dsu, and special slots go only into pockets joined to the tree's first pocket. Every failure
 * is a retry error, which generate absorbs by starting again from the unchanged input.
 */
#include "qn_rando/overworld/gen/dm.hpp"

#include <algorithm>
#include <optional>

#include "qn_rando/rng.hpp"

namespace qn_rando::overworld::gen::dm {

using continent::Continent;
using core::Cell;
using core::DIRS;
using core::Work;
using map::Terrain;

namespace {

// Holds the dimensions for each plan.dm_size, plus how many shuffled pair groups and four-way
// groups are left out; smaller layouts drop more groups.
struct Size {
  int32_t rows, cols;
  size_t pairs_dropped, fourway_dropped;
};
constexpr std::array<Size, 4> kSizes = {{{45, 64, 0, 0}, {45, 45, 5, 0}, {34, 34, 10, 0}, {26, 26, 12, 1}}};

// Hammer cave, Twin rock, the west and east exits, bridge, raft.
constexpr std::array<uint8_t, 6> kSpecial = {28, 56, 42, 43, 40, 41};

// Gives the terrain drawn at a slot's door: 40 and 41 are bridges, 56 is the rock, and any other
// slot is a cave.
Terrain slot_terrain(uint8_t slot) {
  if (slot == 40 || slot == 41) return Terrain::Bridge;
  return slot == 56 ? Terrain::Rock : Terrain::Cave;
}

// Every failure here is a retry error, so generate tries again instead of giving up.
RandoError fail(const char* why) { return RandoError::retry(why); }

// Holds the state of one try; out starts as a copy of the input continent and receives the new
// door positions.
struct Attempt {
  Work work;
  std::vector<int32_t> pocket_of;  // -1 outside every pocket
  // A cell is 1 where a door stands; place_mouth keeps any two doors from being neighbours,
  // including diagonally.
  std::vector<uint8_t> mouth;
  std::vector<std::vector<Cell>> pockets;
  Continent out;
  rng::Rng& rng;

  bool in_pocket(int32_t r, int32_t c) const { return work.inside(r, c) && pocket_of[work.at(r, c)] >= 0; }

  // Finds a door cell for slot beside the given pocket by taking a random pocket cell and stepping
  // once in a random direction. The door must be at least one cell from the edge and outside every
  // pocket. Its other three neighbours must not be pocket cells, so it opens into exactly this
  // pocket, and no earlier door may lie in its 3×3 block. Gives up with a retry error after 200
  // tries.
  RandoStatus place_mouth(uint8_t slot, size_t pocket) {
    const std::vector<Cell>& cells = pockets[pocket];
    for (int tries = 0; tries < 200; ++tries) {
      const Cell from = cells[static_cast<size_t>(rng.index(cells.size()))];
      const Cell d = DIRS[static_cast<size_t>(rng.index(4))];
      const int32_t r = from.first + d.first, c = from.second + d.second;
      if (r < 1 || r > work.rows - 2 || c < 1 || c > work.cols - 2 || in_pocket(r, c)) continue;
      bool ok = true;
      for (const Cell& e : DIRS)
        if (!(e.first == -d.first && e.second == -d.second) && in_pocket(r + e.first, c + e.second)) ok = false;
      for (int32_t i = -1; i <= 1 && ok; ++i)
        for (int32_t j = -1; j <= 1; ++j)
          if (work.inside(r + i, c + j) && mouth[work.at(r + i, c + j)]) ok = false;
      if (!ok) continue;
      mouth[work.at(r, c)] = 1;
      // Location rows are map rows, offset by FIRST_MAP_ROW from work rows; columns carry over
      // directly.
      out.locs[slot].y = static_cast<uint8_t>(r + FIRST_MAP_ROW);
      out.locs[slot].x = static_cast<uint8_t>(c);
      out.shown[slot] = true;
      return qn_util::Status{};
    }
    return qn_util::err(fail("no door spot"));
  }
};

}  // namespace

RandoResult<Continent> attempt(const Continent& in, const Plan& plan, const core::ClimateDef& climate, rng::Rng& rng) {
  // A dm_size above 3 uses the smallest layout.
  const Size size = kSizes[std::min<size_t>(plan.dm_size, 3)];
  Attempt a{Work(size.rows, size.cols), {}, {}, {}, in, rng};
  Work& work = a.work;
  a.pocket_of.assign(work.cells.size(), -1);
  a.mouth.assign(work.cells.size(), 0);

  std::vector<std::vector<uint8_t>> pairs, fourway;
  for (const loc::LocInfo* row : loc::catalogue_of(map::Cont::DarkMassif)) {
    // Each joined group is taken once, from the row whose own slot heads its list. Groups of sizes
    // other than 2 and 4 are ignored.
    if (row->joined.empty() || row->joined[0] != row->slot) continue;
    if (row->joined.size() == 4) fourway.push_back(row->joined);
    if (row->joined.size() == 2) pairs.push_back(row->joined);
  }
  rng.shuffle(pairs);
  rng.shuffle(fourway);
  // Groups are dropped from the end after shuffling, so which ones are left out is random.
  pairs.resize(pairs.size() - std::min(pairs.size(), size.pairs_dropped));
  fourway.resize(fourway.size() - std::min(fourway.size(), size.fourway_dropped));
  // Four-way groups come first, so they are used before pairs for the tree links.
  std::vector<std::vector<uint8_t>> groups = fourway;
  groups.insert(groups.end(), pairs.begin(), pairs.end());
  std::vector<uint8_t> special;
  for (uint8_t s : kSpecial)
    if (in.used[s]) special.push_back(s);

  size_t mouths = 0;
  for (const auto& g : groups) mouths += g.size();
  // The pocket count is at least 2, at least one more than the number of groups up to three, and
  // about two pockets per five doors. For example, 3 four-way and 10 pair groups give 32 mouths;
  // with 6 specials, (6+32)*2/5 = 15, which beats 2 and 4.
  const size_t wanted = std::max({size_t{2}, std::min<size_t>(groups.size(), 3) + 1, (special.size() + mouths) * 2 / 5});

  // Pockets: centres kept apart, each grown cell by cell away from the others.
  const int32_t min_distance = size.rows * size.cols >= 1501 ? 6 : 4;
  // The Manhattan spacing between centres is 6 on the two largest layouts (2025 and 2880 cells)
  // and 4 on 34×34 (1156 cells) and 26×26.
  std::vector<Cell> centres;
  uint32_t rejections = 0;
  while (a.pockets.size() < wanted) {
    const int32_t r = 2 + static_cast<int32_t>(rng.index(static_cast<uint64_t>(size.rows - 4)));
    const int32_t c = 2 + static_cast<int32_t>(rng.index(static_cast<uint64_t>(size.cols - 4)));
    const bool close = std::any_of(centres.begin(), centres.end(), [&](const Cell& o) {
      return std::abs(o.first - r) + std::abs(o.second - c) < min_distance;
    });
    if (close) {
      // After 4000 rejected centres in total, pocket placement stops early; fewer than two pockets
      // fails the try below.
      if (++rejections >= 4000) break;
      continue;
    }
    centres.emplace_back(r, c);
    Terrain t = Terrain::Road;
    // A pocket is Road, or, unless style_dm is 2, half the time a ground terrain from the climate.
    if (plan.style_dm != 2 && rng.index(2) == 1) t = climate.pick_ground(rng, {}).value_or(Terrain::Grass);
    // Each pocket aims for 6 to 18 cells, grown by random steps from its own cells; 200 steps may
    // leave it smaller.
    const size_t target = 6 + static_cast<size_t>(rng.index(13));
    const int32_t number = static_cast<int32_t>(a.pockets.size());
    std::vector<Cell> cells = {{r, c}};
    for (int step = 0; step < 200 && cells.size() < target; ++step) {
      const Cell from = cells[static_cast<size_t>(rng.index(cells.size()))];
      const Cell d = DIRS[static_cast<size_t>(rng.index(4))];
      const int32_t nr = from.first + d.first, nc = from.second + d.second;
      // Pocket cells stay two cells from the edge, which leaves room for a door one cell outside
      // that place_mouth will accept.
      if (nr < 2 || nr > size.rows - 3 || nc < 2 || nc > size.cols - 3) continue;
      const auto other = [&](int32_t rr, int32_t cc) {
        return work.inside(rr, cc) && a.pocket_of[work.at(rr, cc)] >= 0 && a.pocket_of[work.at(rr, cc)] != number;
      };
      bool ok = !other(nr, nc);
      // A new cell may not be or touch another pocket's cell, so pockets stay at least one cell
      // apart and never merge.
      for (const Cell& e : DIRS) ok = ok && !other(nr + e.first, nc + e.second);
      if (!ok || std::find(cells.begin(), cells.end(), Cell{nr, nc}) != cells.end()) continue;
      cells.emplace_back(nr, nc);
    }
    for (const Cell& cell : cells) {
      a.pocket_of[work.at(cell.first, cell.second)] = number;
      work.put(cell.first, cell.second, t);
    }
    a.pockets.push_back(std::move(cells));
  }
  if (a.pockets.size() < 2) return qn_util::err(fail("no room for pockets"));
  const size_t p = a.pockets.size();

  // Every slot starts hidden with its reveal cleared; only slots given a door below are shown.
  for (uint8_t s = 0; s < SLOTS; ++s) {
    a.out.shown[s] = false;
    a.out.reveal[s].reset();
  }

  // A tree of passages over the pockets, then the rest of the groups anywhere.
  std::vector<size_t> order(p);
  for (size_t i = 0; i < p; ++i) order[i] = i;
  rng.shuffle(order);
  core::Dsu dsu(p);
  size_t k = 0;
  // Group k joins pocket order[k+1] to a random pocket among order[0..k], so each group links one
  // new pocket into the tree. Extra four-way members go to random pockets. The loop stops when
  // either pockets or groups run out.
  for (; k + 1 < p && k < groups.size(); ++k) {
    const std::vector<uint8_t>& g = groups[k];
    std::vector<size_t> at = {order[k + 1], order[static_cast<size_t>(rng.index(k + 1))]};
    while (at.size() < g.size()) at.push_back(order[static_cast<size_t>(rng.index(p))]);
    for (size_t i = 0; i < g.size(); ++i)
      if (RandoStatus r = a.place_mouth(g[i], at[i]); !r) return qn_util::err(r.error());
    // All pockets touched by a group are united, since its doors connect them.
    for (size_t i = 1; i < g.size(); ++i) dsu.unite(static_cast<uint32_t>(at[0]), static_cast<uint32_t>(at[i]));
  }
  // Groups remain only when every pocket is already in the tree, so these go to random pockets
  // without any union.
  for (; k < groups.size(); ++k)
    for (uint8_t s : groups[k])
      if (RandoStatus r = a.place_mouth(s, static_cast<size_t>(rng.index(p))); !r) return qn_util::err(r.error());
  // The main set is the component containing the tree's first pocket; special slots go only into
  // pockets in it.
  const uint32_t main_root = dsu.find(static_cast<uint32_t>(order[0]));
  std::vector<size_t> connected;
  for (size_t i = 0; i < p; ++i)
    if (dsu.find(static_cast<uint32_t>(i)) == main_root) connected.push_back(i);
  for (uint8_t s : special)
    if (RandoStatus r = a.place_mouth(s, connected[static_cast<size_t>(rng.index(connected.size()))]); !r)
      return qn_util::err(r.error());

  Continent& out = a.out;
  std::vector<uint8_t> placed;
  for (uint8_t s = 0; s < SLOTS; ++s)
    if (out.shown[s]) placed.push_back(s);
  // Door cells get their slot terrain both on the grid and as the slot's icon. This happens before
  // the fill, so doors are not turned into mountain.
  for (uint8_t s : placed) {
    work.put(out.locs[s].y - FIRST_MAP_ROW, out.locs[s].x, slot_terrain(s));
    out.icon[s] = slot_terrain(s);
  }

  // Mountain around everything; on Islands, water where no open ground is near.
  std::vector<std::pair<size_t, Terrain>> fill;
  for (int32_t r = 0; r < work.rows; ++r)
    for (int32_t c = 0; c < work.cols; ++c) {
      if (work.get(r, c) != core::UNSET) continue;
      Terrain t = Terrain::Mountain;
      // With style_dm 3, an unset cell becomes Water when its 5×5 block holds no set cell other
      // than Mountain or Water. Pockets and doors therefore keep a two-cell mountain rim.
      if (plan.style_dm == 3) {
        bool land = false;
        for (int32_t i = -2; i <= 2; ++i)
          for (int32_t j = -2; j <= 2; ++j) {
            if (!work.inside(r + i, c + j)) continue;
            const uint8_t v = work.get(r + i, c + j);
            if (v != core::UNSET && v != core::code(Terrain::Mountain) && v != core::code(Terrain::Water)) land = true;
          }
        if (!land) t = Terrain::Water;
      }
      fill.emplace_back(work.at(r, c), t);
    }
  for (const auto& [i, t] : fill) work.cells[i] = core::code(t);

  // Each placed door must open into a pocket of the main set; otherwise the try fails and is
  // retried.
  for (uint8_t s : placed) {
    const int32_t r = out.locs[s].y - FIRST_MAP_ROW, c = out.locs[s].x;
    std::optional<int32_t> pocket;
    for (const Cell& d : DIRS)
      if (!pocket && a.in_pocket(r + d.first, c + d.second)) pocket = a.pocket_of[work.at(r + d.first, c + d.second)];
    if (!pocket || dsu.find(static_cast<uint32_t>(*pocket)) != main_root)
      return qn_util::err(fail("a cave leads to a cut-off pocket"));
  }

  // Everything outside the work area becomes Mountain on the map.
  out.grid = work.to_grid(Terrain::Mountain);
  for (uint8_t s = 0; s < SLOTS; ++s) {
    const loc::LocInfo* row = loc::catalogue_row(map::Cont::DarkMassif, s);
    // bit6 is cleared only on used slots whose catalogue row is a cave mouth; other slots keep the
    // input's value.
    if (out.used[s] && row && row->kind == loc::LocKind::CaveMouth) out.locs[s].bit6 = 0;
  }
  out.rows = static_cast<uint32_t>(work.rows);
  out.cols = static_cast<uint32_t>(work.cols);
  // bank7_row is the middle work row, expressed as a map row.
  out.bank7_row = static_cast<uint8_t>(work.rows / 2 + FIRST_MAP_ROW);
  out.map_dirty = out.table_dirty = true;
  return std::move(a.out);
}

// Runs up to MAX_ATTEMPTS independent tries from the same input. A success or a non-retry error
// returns at once; otherwise the last retry reason is reported with a Dark Massif prefix.
RandoResult<Continent> generate(const Continent& c, const Plan& plan, const core::ClimateDef& climate, rng::Rng& rng) {
  std::string last;
  for (uint32_t i = 0; i < MAX_ATTEMPTS; ++i) {
    RandoResult<Continent> r = attempt(c, plan, climate, rng);
    if (r || !r.error().is_retry()) return r;
    last = r.error().text;
  }
  return qn_util::err(RandoError::retry("Dark Massif: " + last));
}

}  // namespace qn_rando::overworld::gen::dm
