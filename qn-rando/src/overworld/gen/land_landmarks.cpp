// Features that need a shape of their own before the ordinary locations: the Gilded Palace
// in its mountain ring with a lava road out, the caldera's crater, Pellam's woods and the
// East's two hidden places.

#include <algorithm>

#include "qn_rando/overworld/gen/land.hpp"
#include "qn_rando/rng.hpp"

namespace qn_rando::overworld::gen::land {

using core::DIRS;
using core::UNSET;

namespace {
// Same value as the Volcano style in land.cpp.
constexpr uint8_t kVolcano = 7;
// Slot of the Gilded Palace, also used for the crater palace.
constexpr uint8_t kGildedPalace = 54;
RandoStatus fail(const char* why) { return qn_util::err(RandoError::retry(why)); }
// rng.index(n) as an int32_t, for n taken from grid sizes.
int32_t below(rng::Rng& rng, int32_t n) { return static_cast<int32_t>(rng.index(static_cast<uint64_t>(n))); }
}  // namespace

// Looks for the centre of a 9 x 9 unfixed block of mountain (or also unset cells when not a
// volcano). It paints a mountain ring with lava inside, fixes the whole block and sets the palace
// at its centre. It then runs a walled lava road out through the ring, putting up to three used
// traps from 30 to 32 on it.
RandoStatus Builder::gilded_palace() {
  const bool volcano = style == kVolcano;
  std::optional<Cell> centre;
  for (int tries = 0; tries < 2000 && !centre; ++tries) {
    int32_t r, c;
    if (volcano) {
      // A volcano's palace stays within 6 cells of the grid middle on both axes.
      r = rows() / 2 - 6 + below(rng, 13);
      c = cols() / 2 - 6 + below(rng, 13);
    } else {
      // Otherwise the centre is drawn from 6 up to rows - 7 and cols - 7.
      r = 6 + below(rng, rows() - 12);
      c = 6 + below(rng, cols() - 12);
    }
    // The volcano draw can come within 6 of an edge on a small grid, so the margin is checked
    // again.
    if (r < 6 || c < 6 || r >= rows() - 6 || c >= cols() - 6) continue;
    bool ok = true;
    for (int32_t i = -4; i <= 4 && ok; ++i)
      for (int32_t j = -4; j <= 4 && ok; ++j) {
        const int32_t rr = r + i, cc = c + j;
        ok = work.inside(rr, cc) && !work.is_fixed(rr, cc) &&
             (work.get(rr, cc) == core::code(Terrain::Mountain) || (!volcano && work.get(rr, cc) == UNSET));
      }
    if (ok) centre = Cell{r, c};
  }
  if (!centre) return fail("no room for the Gilded Palace");
  const auto [r, c] = *centre;
  for (int32_t i = -4; i <= 4; ++i)
    for (int32_t j = -4; j <= 4; ++j) {
      // The ring is the outer edge plus the four (±3, ±3) cells, which round the inner corners:
      // (3,3) is mountain, (3,2) is lava.
      const bool ring = std::abs(i) == 4 || std::abs(j) == 4 || (std::abs(i) == 3 && std::abs(j) == 3);
      paint(r + i, c + j, ring ? Terrain::Mountain : Terrain::Lava);
    }
  for (int32_t i = -4; i <= 4; ++i)
    for (int32_t j = -4; j <= 4; ++j) fix(r + i, c + j);
  // Written directly because the centre is already fixed and paint would skip it.
  work.cells[work.at(r, c)] = core::code(Terrain::Palace);
  place(kGildedPalace, *centre);

  // The lava road leaves through the ring; it may turn but never runs into itself, back into
  // the palace's block (past the ring cell it leaves by) or over a place already standing.
  Cell d = DIRS[static_cast<size_t>(rng.index(4))];
  // Upper bound on the road's steps; edges, itself, the palace block and placed slots can stop it
  // sooner.
  const int32_t length = static_cast<int32_t>(rng.range(8, 16));
  std::vector<uint8_t> traps;
  for (uint8_t s : {uint8_t{30}, uint8_t{31}, uint8_t{32}})
    if (continent.used[s]) traps.push_back(s);
  // The road starts on the ring cell four steps from the centre in direction d, opening a gap
  // there.
  Cell p = {r + 4 * d.first, c + 4 * d.second};
  const Cell gap = p, middle = *centre;  // structured bindings are not captured by every compiler
  const auto barred = [&](Cell q) {
    // The palace block is barred except for the gap, and so is any cell a placed slot stands on.
    if (q != gap && std::abs(q.first - middle.first) <= 4 && std::abs(q.second - middle.second) <= 4) return true;
    for (size_t s = 0; s < SLOTS; ++s)
      if (placed[s] && continent.locs[s].y == q.first + FIRST_MAP_ROW && continent.locs[s].x == q.second) return true;
    return false;
  };
  std::vector<Cell> road;
  for (int32_t i = 0; i < length; ++i) {
    if (p.first < 2 || p.first > rows() - 3 || p.second < 2 || p.second > cols() - 3) break;
    if (std::find(road.begin(), road.end(), p) != road.end() || barred(p)) break;
    road.push_back(p);
    work.cells[work.at(p.first, p.second)] = core::code(Terrain::Lava);
    fix(p.first, p.second);
    // The cells across the direction of travel become mountain walls when unset, or, on a volcano,
    // whatever unfixed terrain they hold.
    for (const int32_t sign : {1, -1}) {
      const int32_t wr = p.first + sign * d.second, wc = p.second + sign * d.first;
      if (work.inside(wr, wc) && !work.is_fixed(wr, wc) && (work.get(wr, wc) == UNSET || volcano))
        paint(wr, wc, Terrain::Mountain);
    }
    // Traps land on steps 4, 7, 10 and 13 in slot order; with at most three used traps, step 13
    // only gets one if an earlier step was skipped.
    if ((i == 4 || i == 7 || i == 10 || i == 13) && !traps.empty()) {
      const uint8_t s = traps.front();
      traps.erase(traps.begin());
      place(s, p);
      continent.locs[s].bit6 = 1;
    }
    // From step 3, a one-in-four chance turns the road a quarter turn: d = (0,1) becomes (1,0) or
    // (-1,0).
    if (i >= 3 && rng.chance(1, 4)) d = rng.index(2) == 1 ? Cell{d.second, d.first} : Cell{-d.second, -d.first};
    p = {p.first + d.first, p.second + d.second};
    // On a volcano the road ends after step 5 once the next cell leaves the mountain.
    if (i >= 5 && volcano && !work.is(p.first, p.second, Terrain::Mountain)) break;
  }
  if (work.inside(p.first, p.second) && !work.is_fixed(p.first, p.second)) work.set_pre(p.first, p.second);
  // Traps not placed on the road stay hidden.
  for (uint8_t s : traps) continent.shown[s] = false;
  return qn_util::Status{};
}

// Clears a disc of radius inner around the grid middle, keeping fixed cells, and puts a small pool
// at its centre. It places the crater palace pad between distance 4 and inner - 1, then joins the
// crater to the outside with cave pair 10/11 or 12/13 through the wall.
RandoStatus Builder::caldera_contents() {
  const Cell centre = {rows() / 2, cols() / 2};
  const auto [ra, rb] = radii();
  // With radii (9, 9), big is 9 and inner is min(6, 7) = 6.
  const int32_t big = std::min(ra, rb), inner = std::min(big - 3, 7);
  for (int32_t r = 0; r < rows(); ++r)
    for (int32_t c = 0; c < cols(); ++c) {
      const int32_t dr = r - centre.first, dc = c - centre.second;
      if (dr * dr + dc * dc <= inner * inner) unset(r, c);
      // Squared distance under 5 covers the centre, eight neighbours and four cells two steps
      // away: 13 cells.
      if (dr * dr + dc * dc < 5) paint(r, c, water);
    }
  const auto block_free = [&](Cell at) {
    for (int32_t i = -1; i <= 1; ++i)
      for (int32_t j = -1; j <= 1; ++j)
        if (!work.free(at.first + i, at.second + j)) return false;
    return true;
  };

  std::optional<Cell> palace;
  for (int tries = 0; tries < 500 && !palace; ++tries) {
    const int32_t dr = below(rng, 2 * (inner - 1) + 1) - (inner - 1);
    const int32_t dc = below(rng, 2 * (inner - 1) + 1) - (inner - 1);
    const int32_t d2 = dr * dr + dc * dc;
    const Cell at = {centre.first + dr, centre.second + dc};
    // With inner 7 the palace needs 16 ≤ d2 ≤ 36, keeping its pad off the pool and inside the
    // disc.
    if (d2 >= 16 && d2 <= (inner - 1) * (inner - 1) && block_free(at)) palace = at;
  }
  if (!palace) return fail("no room for the crater palace");
  pad_open(kGildedPalace, *palace, Terrain::Palace);

  std::vector<std::pair<uint8_t, uint8_t>> candidates;
  // A pair qualifies when both slots are used and its first slot is not yet placed.
  for (const auto& pr : {std::pair<uint8_t, uint8_t>{10, 11}, {12, 13}})
    if (continent.used[pr.first] && continent.used[pr.second] && !placed[pr.first]) candidates.push_back(pr);
  if (candidates.empty()) return fail("no cave pair for the crater");
  const auto [a, b] = candidates[static_cast<size_t>(rng.index(candidates.size()))];

  // Clears the 3 x 3 block around `at` of unfixed mountain or anything, then checks it is free.
  const auto open = [&](Cell at, bool only_mountain) {
    for (int32_t i = -1; i <= 1; ++i)
      for (int32_t j = -1; j <= 1; ++j) {
        const int32_t r = at.first + i, c = at.second + j;
        if (!only_mountain || work.is(r, c, Terrain::Mountain)) unset(r, c);
      }
    return block_free(at);
  };
  for (int tries = 0; tries < 300; ++tries) {
    const Cell d = DIRS[static_cast<size_t>(rng.index(4))];
    // The inner cave sits at inner - 2 from the centre and faces back toward it.
    const Cell in = {centre.first + (inner - 2) * d.first, centre.second + (inner - 2) * d.second};
    if (!open(in, true)) continue;
    // The outer cave starts at inner + 2 and moves outward while the cell two steps further is
    // mountain, up to 17 moves. It stops two cells short of the wall's end, so its pad's open row
    // reaches the outside.
    Cell p = {centre.first + (inner + 2) * d.first, centre.second + (inner + 2) * d.second};
    bool ok = true;
    for (int moves = 0;; ++moves) {
      if (p.first < 2 || p.first > rows() - 3 || p.second < 2 || p.second > cols() - 3) {
        ok = false;
        break;
      }
      const Cell e = {p.first + 2 * d.first, p.second + 2 * d.second};
      if (!work.is(e.first, e.second, Terrain::Mountain)) break;
      if (moves == 17) {
        ok = false;
        break;
      }
      p = {p.first + d.first, p.second + d.second};
    }
    if (!ok || !open(p, false)) continue;
    pad_cave(a, in, {-d.first, -d.second});
    pad_cave(b, p, d);
    // Recorded so connect treats both caves' regions as already joined.
    pairs.emplace_back(a, b);
    return qn_util::Status{};
  }
  return fail("no way through the crater wall");
}

// Puts the house pad of slot 50 at least 6 cells from the edges. Each used woods slot among 6 and
// 26 to 29 goes on a random free cell within 3 of the house as fixed forest. It then forests unset
// cells within 4 with chance 2/3.
RandoStatus Builder::pellam_woods() {
  std::vector<uint8_t> woods;
  for (uint8_t s : {uint8_t{6}, uint8_t{26}, uint8_t{27}, uint8_t{28}, uint8_t{29}})
    if (continent.used[s]) woods.push_back(s);
  const std::optional<Cell> house = free_spot(6, 3000);
  if (!house) return fail("no room for Pellam's woods");
  pad_open(50, *house, Terrain::Forest);
  const auto [hr, hc] = *house;
  int count = 0;
  for (uint8_t s : woods) {
    for (int tries = 0; tries < 60; ++tries) {
      // Drawn from the 7 x 7 square centred on the house.
      const int32_t r = hr - 3 + below(rng, 7), c = hc - 3 + below(rng, 7);
      if (r < 1 || r >= rows() - 1 || c < 1 || c >= cols() - 1 || !work.free(r, c)) continue;
      work.cells[work.at(r, c)] = core::code(Terrain::Forest);
      fix(r, c);
      place(s, {r, c});
      ++count;
      break;
    }
  }
  // Fails when fewer than three woods slots were placed, including when fewer than three are used.
  if (count < 3) return fail("Pellam's woods too crowded");
  for (int32_t i = -4; i <= 4; ++i)
    for (int32_t j = -4; j <= 4; ++j) {
      const int32_t r = hr + i, c = hc + j;
      if (work.inside(r, c) && work.get(r, c) == UNSET && rng.chance(2, 3)) paint(r, c, Terrain::Forest);
    }
  return qn_util::Status{};
}

// Candidates are used, unplaced palaces, towns, items and minors, other than slot 22 and the
// Gilded Palace.
RandoStatus Builder::hidden_places() {
  std::vector<uint8_t> candidates;
  for (uint8_t s = 0; s < SLOTS; ++s) {
    const std::optional<loc::LocKind> k = kind(s);
    if (!continent.used[s] || placed[s] || s == 22 || s == kGildedPalace || !k) continue;
    if (*k == loc::LocKind::Palace || *k == loc::LocKind::Town || *k == loc::LocKind::Item || *k == loc::LocKind::Minor)
      candidates.push_back(s);
  }
  // -1 for a hidden place that does not exist.
  int32_t flute = -1, hammer = -1;
  // The flute place is a random candidate when shuffling, otherwise slot 53.
  if (plan.hide_palace) flute = plan.shuffle_hidden && !candidates.empty() ? *rng.pick(candidates) : 53;
  if (plan.hide_orvane) {
    std::vector<uint8_t> rest;
    for (uint8_t s : candidates)
      if (s != flute) rest.push_back(s);
    hammer = plan.shuffle_hidden && !rest.empty() ? *rng.pick(rest) : 49;
    // Possible when shuffling with only one candidate: flute takes it, rest is empty, and hammer
    // falls back to 49, which may be that same slot.
    if (hammer == flute) hammer = -1;
  }
  if (flute >= 0) {
    const Terrain ground = climate.pick_ground(rng, std::array{Terrain::Forest}).value_or(Terrain::Grass);
    std::optional<Cell> corner;
    for (int tries = 0; tries < 3000 && !corner; ++tries) {
      // Corner of a 7 x 7 fully free block, drawn from 2 up to rows - 9 and cols - 9.
      const int32_t r0 = 2 + below(rng, rows() - 10), c0 = 2 + below(rng, cols() - 10);
      bool ok = true;
      for (int32_t i = 0; i < 7 && ok; ++i)
        for (int32_t j = 0; j < 7 && ok; ++j) ok = work.free(r0 + i, c0 + j);
      if (ok) corner = Cell{r0, c0};
    }
    if (!corner) return fail("no room for the flute spot");
    const auto [r0, c0] = *corner;
    for (int32_t i = 0; i < 7; ++i)
      for (int32_t j = 0; j < 7; ++j) {
        work.put(r0 + i, c0 + j, ground);
        fix(r0 + i, c0 + j);
      }
    // Mountains at block offsets (1,3), (3,1) and (3,5), with the location at (5,3). cover records
    // the ground so the place matches its surroundings until revealed.
    for (const auto& [r, c] : {Cell{r0 + 1, c0 + 3}, Cell{r0 + 3, c0 + 1}, Cell{r0 + 3, c0 + 5}})
      work.cells[work.at(r, c)] = core::code(Terrain::Mountain);
    place(static_cast<uint8_t>(flute), {r0 + 5, c0 + 3});
    continent.reveal[static_cast<size_t>(flute)] = continent::Reveal::Flute;
    continent.cover[static_cast<size_t>(flute)] = ground;
  }
  if (hammer >= 0) {
    std::optional<Cell> spot;
    for (int tries = 0; tries < 3000 && !spot; ++tries) {
      const std::optional<Cell> s = free_spot(2, 20);
      // The hammer spot must not share the flute spot's column.
      if (s && (flute < 0 || s->second != continent.locs[static_cast<size_t>(flute)].x)) spot = s;
    }
    if (!spot) return fail("no room for the hammer spot");
    pad_open(static_cast<uint8_t>(hammer), *spot, Terrain::Forest);
    continent.reveal[static_cast<size_t>(hammer)] = continent::Reveal::Hammer;
    continent.cover[static_cast<size_t>(hammer)] = Terrain::Forest;
  }
  return qn_util::Status{};
}

}  // namespace qn_rando::overworld::gen::land
