/*
 * Redraws the enemy IDs in the ROM's per-map enemy lists for the overworld and palace areas. apply
 * resolves the flags and calls shuffle_areas once per area set. shuffle_areas gets its list sites
 * from collect_lists, which reads each area's enemy and sideview pointer tables and builds one
 * collision grid per map. Maps that point at the same (bank, address) share one site, so each
 * shared list is redrawn once and a ground enemy's row must suit every map's grid (place_ground,
 * grid_row, floor_snap, open_box). Each list is then re-encoded with encode at its old address,
 * and the change count goes to the spoiler.
 */
#include "qn_rando/enemies/shuffle.hpp"

#include <algorithm>
#include <map>

#include "qn_rando/pipeline.hpp"

namespace qn_rando::enemies::shuffle {

using data::Group;
using data::Kind;

namespace {

constexpr std::string_view kSection = "Enemies";
constexpr uint8_t kGeneratorSlot = 0x21;  // group 0: a slot the game fills with a generator

bool in(std::initializer_list<uint8_t> ids, uint8_t id) { return std::ranges::find(ids, id) != ids.end(); }

bool contains(const std::vector<uint8_t>& ids, uint8_t id) { return std::ranges::find(ids, id) != ids.end(); }

// Object-set number passed to Sideview::grid when a map's grid is built: 2 for West and East, 1
// for Gilded, 0 for every other group, which includes both palace groups.
uint8_t object_set(Group g) {
  switch (g) {
    case Group::West:
    case Group::East: return 2;
    case Group::Gilded: return 1;
    default: return 0;
  }
}

// Little-endian word: the byte at addr is the low half and the byte at addr+1 the high half, so
// bytes $23, $85 give $8523. Both bytes are read first, and a failure on the low byte is reported
// before one on the high byte.
RandoResult<uint16_t> read_word(const rom::Rom& rom, uint8_t bank, uint16_t addr) {
  auto lo = rom.read_cpu(bank, addr);
  auto hi = rom.read_cpu(bank, static_cast<uint16_t>(addr + 1));
  if (!lo) return qn_util::err(lo.error());
  if (!hi) return qn_util::err(hi.error());
  return static_cast<uint16_t>(*lo | *hi << 8);
}

// A cell is solid when its code lies in the inclusive range SOLID..SOLID_ALT. HAZARD is not part
// of this range and open_box tests it separately.
bool solid(uint8_t code) { return code >= sideview::Grid::SOLID && code <= sideview::Grid::SOLID_ALT; }

// The row the grid gives for a ground candidate, or nothing.
std::optional<int> grid_row(const sideview::Grid& grid, Group g, int c, int r, uint8_t old_id, uint8_t n, bool large) {
  // Palace groups have their own rules for $1E, $1F and $23. Other groups have rules for $20, for
  // $16 in East and for $1F in West. Any other pairing falls through to a plain floor snap, two
  // rows tall when large and one row otherwise.
  const bool palace = g == Group::Palaces125 || g == Group::Palaces346;
  if (palace) {
    // $1E must stand on a floor two rows tall. It also needs a clear block four columns wide on
    // each side, from three rows above the floor row down to the floor row, with the top clamped
    // at 0. For example, floor row 9 checks rows 6..9 in columns c-4..c-1 and c+1..c+4.
    if (n == 0x1E) {
      auto fs = floor_snap(grid, c, r, 2);
      if (!fs) return std::nullopt;
      const int top_box = std::max(fs->second - 3, 0);
      if (!open_box(grid, c - 4, c - 1, top_box, fs->second) || !open_box(grid, c + 1, c + 4, top_box, fs->second))
        return std::nullopt;
      return fs->first;
    }
    if (n == 0x1F || n == 0x23) {
      auto fs = floor_snap(grid, c, r, 2);
      if (!fs) return std::nullopt;
      // Only an entry that is not already $1F or $23 must also have its column clear from row
      // min(top, 4) down to the floor. A top of 7 checks rows 4..7. An entry that already holds
      // one of these IDs keeps the plain snap result.
      if (old_id != 0x1F && old_id != 0x23 && !open_box(grid, c, c, std::min(fs->first, 4), fs->second))
        return std::nullopt;
      return fs->first;
    }
  } else {
    if (n == 0x20) {
      auto fs = floor_snap(grid, c, r, 1);
      if (!fs) return std::nullopt;
      const int f = fs->second;
      // Start rows are tried from f-4 downward toward f, and the first start whose column stretch
      // to the floor is open decides the answer. That start is returned only if it is 3 or more.
      // With f = 5, an open stretch from row 1 gives no row at all, because larger starts are not
      // tried.
      for (int s = f - 4; s <= f; ++s)
        if (s >= 0 && open_box(grid, c, c, s, f)) return s >= 3 ? std::optional<int>(s) : std::nullopt;
      return std::nullopt;
    }
    if (n == 0x16 && g == Group::East) {
      auto fs = floor_snap(grid, c, r, 1);
      // The East $16 rule accepts only floor rows of 8 or more.
      if (!fs || fs->second < 8) return std::nullopt;
      return fs->first;
    }
    if (n == 0x1F && g == Group::West) {
      auto fs = floor_snap(grid, c, r, 1);
      if (!fs) return std::nullopt;
      const int t = fs->first;
      // The top row t is raised by one when t > 0 and the cell above it is not solid. For example,
      // t = 6 with row 5 open in that column returns 5.
      return t == 0 || solid(grid.at(t - 1, c)) ? t : t - 1;
    }
  }
  auto fs = floor_snap(grid, c, r, large ? 2 : 1);
  if (!fs) return std::nullopt;
  return fs->first;
}

// A Gilded Palace flyer's row: its own, or for $1E the first of a few that suits every map.
std::optional<uint8_t> gp_flyer_row(const ListSite& site, uint8_t n, const Entry& e) {
  // A row fits only if place_gp_flyer accepts it on every grid of the site, that is, on every map
  // that shares the list. A site with no grids accepts any row.
  const auto fits = [&](int row) {
    return std::ranges::all_of(site.grids, [&](const sideview::Grid& g) { return place_gp_flyer(g, n, e.column, row); });
  };
  if (n != 0x1E) return fits(e.row) ? std::optional<uint8_t>(e.row) : std::nullopt;
  // A $1E flyer ignores the entry's own row and takes the first of rows 3, 4, 1 and 5, in that
  // order, that fits every map.
  for (uint8_t row : {3, 4, 1, 5})
    if (fits(row)) return row;
  return std::nullopt;
}

}  // namespace

// Entries sharing one enemy table and one sideview table address are told apart by bank: 1 for the
// West group, 2 for the East group. The braced map numbers are the maps collect_lists treats as
// holding two consecutive lists.
const std::vector<Area>& overworld_areas() {
  static const std::vector<Area> kAreas = {
      {"West Vandria", {29, 30, 34, 35, 39, 40}, 0x8523, 0x85A1, 1, Group::West},
      {"Dark Massif", {29, 30, 34, 35, 39, 40}, 0xA000, 0xA07E, 1, Group::West},
      {"East Vandria", {29, 30, 34, 35, 39, 40, 47}, 0x8523, 0x85A1, 2, Group::East},
      {"Mist Isle", {}, 0xA000, 0xA07E, 2, Group::East},
  };
  return kAreas;
}

// No palace area lists any map numbers, so each palace map gives a single list. Both normal palace
// groups use bank 4 with different tables, and the Gilded Palace uses bank 5.
const std::vector<Area>& palace_areas() {
  static const std::vector<Area> kAreas = {
      {"Palaces 1/2/5", {}, 0x8523, 0x85A1, 4, Group::Palaces125},
      {"Palaces 3/4/6", {}, 0xA000, 0xA07E, 4, Group::Palaces346},
      {"Gilded Palace", {}, 0x8523, 0x85A1, 5, Group::Gilded},
  };
  return kAreas;
}

// Inverse of read_list. Rows below 3 become y = 0, which reads back as row 1. Other rows store
// row-2, capped at 15. The first byte carries y and the low four column bits; the second byte
// carries the column's upper bits in its top two bits and the ID in its low six. For example,
// column 37, row 9, ID $0C gives y = 7, bytes $75 and $8C, and those decode back to the same
// entry.
std::pair<uint8_t, uint8_t> encode(const Entry& e) {
  const int y = e.row < 3 ? 0 : std::min(e.row - 2, 15);
  return {static_cast<uint8_t>(y << 4 | (e.column & 15)), static_cast<uint8_t>((e.column >> 4) << 6 | (e.id & 0x3F))};
}

// The first byte counts itself plus two bytes per entry. An even count, or a count below 3, yields
// an empty list rather than an error. For example, a count of 7 gives three entries at
// addr+1..addr+6. A stored y of 0 becomes row 1, and any other y becomes y+2.
RandoResult<std::vector<Entry>> read_list(const rom::Rom& rom, uint8_t bank, uint16_t addr) {
  auto length = rom.read_cpu(bank, addr);
  if (!length) return qn_util::err(length.error());
  std::vector<Entry> out;
  if (*length % 2 == 0 || *length < 3) return out;
  for (uint16_t i = 0; i < (*length - 1) / 2; ++i) {
    auto a = rom.read_cpu(bank, static_cast<uint16_t>(addr + 1 + 2 * i));
    auto b = rom.read_cpu(bank, static_cast<uint16_t>(addr + 2 + 2 * i));
    if (!a) return qn_util::err(a.error());
    if (!b) return qn_util::err(b.error());
    const int y = *a >> 4;
    out.push_back({static_cast<uint8_t>((*b >> 6) * 16 + (*a & 15)), static_cast<uint8_t>(y == 0 ? 1 : y + 2),
                   static_cast<uint8_t>(*b & 0x3F)});
  }
  return out;
}

RandoResult<std::vector<ListSite>> collect_lists(const rom::Rom& rom, std::span<const Area> areas) {
  // The 32-byte floor table is read once from bank 7 and passed to every grid built below.
  std::array<uint8_t, 32> floor{};
  for (uint16_t i = 0; i < floor.size(); ++i) {
    auto b = rom.read_cpu(7, static_cast<uint16_t>(FLOOR_TABLE + i));
    if (!b) return qn_util::err(b.error());
    floor[i] = *b;
  }
  std::map<std::pair<uint8_t, uint16_t>, ListSite> sites;
  for (const Area& area : areas)
    for (uint16_t m = 0; m < 63; ++m) {
      auto enemy = read_word(rom, area.bank, static_cast<uint16_t>(area.enemy_table + 2 * m));
      if (!enemy) return qn_util::err(enemy.error());
      // A map is skipped when its enemy pointer falls outside $7000..$73FF, when its sideview
      // pointer falls outside $8000..$BFFF, or when its sideview cannot be read. Such maps
      // contribute no site and no error.
      if (*enemy < 0x7000 || *enemy > 0x73FF) continue;
      auto view = read_word(rom, area.bank, static_cast<uint16_t>(area.sideview_table + 2 * m));
      if (!view) return qn_util::err(view.error());
      if (*view < 0x8000 || *view > 0xBFFF) continue;
      auto sv = sideview::read_at(rom, area.bank, *view);
      if (!sv) continue;
      const sideview::Grid grid = sv->sideview.grid(object_set(area.group), floor);
      const uint16_t first = static_cast<uint16_t>(*enemy + LIST_OFFSET);
      const bool pair = std::ranges::find(area.pair_maps, m) != area.pair_maps.end();
      std::vector<uint16_t> lists = {first};
      if (pair) {
        auto length = rom.read_cpu(area.bank, first);
        if (!length) return qn_util::err(length.error());
        // A second list starts right after the first, at the first list's address plus its count
        // byte. A count of 0 is raised to 1, so the second address always moves past the first.
        lists.push_back(static_cast<uint16_t>(first + std::max<uint8_t>(*length, 1)));
      }
      for (uint16_t addr : lists) {
        if (addr >= LIST_LIMIT) continue;
        // Keying sites by bank and address merges every map that points at the same list. The site
        // collects one grid per map and is marked as a pair if any of those maps marked it.
        auto [it, fresh] = sites.try_emplace({area.bank, addr});
        if (fresh) it->second = ListSite{area.bank, addr, area.group, false, {}};
        it->second.grids.push_back(grid);
        it->second.pair = it->second.pair || pair;
      }
    }
  std::vector<ListSite> out;
  // The output follows the map's key order, which is ascending bank, then ascending address.
  for (auto& [key, site] : sites) out.push_back(std::move(site));
  return out;
}

bool open_box(const sideview::Grid& grid, int c0, int c1, int r0, int r1) {
  // An empty range counts as open. Any part of the box outside the grid, past COLUMNS or below
  // FLOOR_ROW counts as blocked. Otherwise every cell must be neither solid nor a hazard.
  if (c0 > c1 || r0 > r1) return true;
  if (c0 < 0 || c1 >= grid.width || c1 >= sideview::Grid::COLUMNS || r0 < 0 || r1 > sideview::Grid::FLOOR_ROW)
    return false;
  for (int c = c0; c <= c1; ++c)
    for (int r = r0; r <= r1; ++r) {
      const uint8_t code = grid.at(r, c);
      if (solid(code) || code == sideview::Grid::HAZARD) return false;
    }
  return true;
}

std::optional<std::pair<int, int>> floor_snap(const sideview::Grid& grid, int c, int target, int h) {
  if (c < 0 || c >= grid.width || c >= sideview::Grid::COLUMNS) return std::nullopt;
  // A spot for a creature h rows tall needs its floor row f to be standable, with rows f+1-h..f
  // open in column c. The returned pair is (top row, floor row).
  const std::vector<uint8_t> standable = grid.standable_rows(static_cast<uint32_t>(c), 0, 12);
  // The wanted floor is the requested top row plus h-1. Standable rows at or below it are tried
  // first, in the order the grid lists them; then the rows above it are tried from the end of that
  // list. For example, h = 2 and target 5 want floor 6; with standable rows {4, 8} and rows 7..8
  // open, the result is (7, 8).
  const int target_floor = target + h - 1;
  const auto fits = [&](int f) { return f + 1 >= h && open_box(grid, c, c, f + 1 - h, f); };
  for (uint8_t f : standable)
    if (f >= target_floor && fits(f)) return std::pair{f + 1 - h, static_cast<int>(f)};
  for (auto it = standable.rbegin(); it != standable.rend(); ++it)
    if (*it < target_floor && fits(*it)) return std::pair{*it + 1 - h, static_cast<int>(*it)};
  return std::nullopt;
}

bool place_gp_flyer(const sideview::Grid& grid, uint8_t n, int c, int r) {
  // $14 and $15 need only their own cell, $17 needs a 2×2 block from (c, r), and any other ID
  // except $1E always fits.
  if (n == 0x14 || n == 0x15) return open_box(grid, c, c, r, r);
  if (n == 0x17) return open_box(grid, c, c + 1, r, r + 1);
  if (n != 0x1E) return true;
  if (grid.marker_column) {
    // Blocks columns 4..9 of the 16-column page that holds the marker. For example, marker column
    // $23 lies in page 32, so columns 36..41 are refused.
    const int page = *grid.marker_column & 0xF0;
    if (c >= page + 4 && c <= page + 9) return false;
  }
  if (!grid.drop_pages().empty() && c >= 14 && c <= 48) return false;
  // Otherwise $1E needs three columns centred on c, clear for six rows starting at r.
  return open_box(grid, c - 1, c + 1, r, r + 5);
}

std::optional<uint8_t> place_ground(const ListSite& site, uint8_t column, uint8_t row, uint8_t old_id, uint8_t n,
                                    bool large) {
  const Group g = site.group;
  int r = row;
  // The West generator slot and Palaces346 $0A are exempt from the one-row raise given to a large
  // enemy that replaces a small one.
  const bool slot = (g == Group::West && old_id == kGeneratorSlot) || (g == Group::Palaces346 && old_id == 0x0A);
  if (large && !slot && data::kind_of(g, old_id) == Kind::Small) r = std::max(r - 1, 0);
  const bool palace = g == Group::Palaces125 || g == Group::Palaces346;
  // A palace $1D is accepted only where the old entry sat on row 9. It keeps that row without any
  // grid check.
  if (palace && n == 0x1D) return row == 9 ? std::optional<uint8_t>(9) : std::nullopt;
  if (site.grids.empty()) return std::nullopt;
  std::optional<int> first;
  for (const sideview::Grid& grid : site.grids) {
    auto got = grid_row(grid, g, column, r, old_id, n, large);
    // Every map that shares the list must give a row, and every map must give the same row;
    // otherwise the candidate is rejected.
    if (!got || (first && *got != *first)) return std::nullopt;
    first = got;
  }
  const int out = *first;
  // Only row 1 and rows 3..17 survive, which are the rows encode can write back unchanged. Outside
  // palaces the row must also be below 10.
  if (!(out == 1 || (out >= 3 && out <= 17))) return std::nullopt;
  if (!palace && out >= 10) return std::nullopt;
  return static_cast<uint8_t>(out);
}

RandoStatus shuffle_areas(Ctx& ctx, std::span<const Area> areas, uint32_t options, std::string_view label) {
  const bool mix = (options & MIX) != 0, match = (options & GENERATORS_MATCH) != 0, palace = (options & PALACE) != 0;
  auto sites = collect_lists(ctx.rom, areas);
  if (!sites) return qn_util::err(sites.error());
  uint32_t changed = 0;
  for (const ListSite& site : *sites) {
    auto entries = read_list(ctx.rom, site.bank, site.addr);
    if (!entries) return qn_util::err(entries.error());
    const Group g = site.group;
    const data::EnemySets& own = data::sets(g);
    std::optional<uint8_t> chosen;  // the generator this list settled on
    for (Entry& e : *entries) {
      const Entry before = e;
      // Records the first generator ID, other than the West slot value, that this list ends up
      // with, so later generators can copy it when GENERATORS_MATCH is set.
      const auto remember = [&] {
        if (!chosen && e.id != kGeneratorSlot) chosen = e.id;
      };
      if (g == Group::West && e.id == kGeneratorSlot) {
        if (match && chosen) {
          e.id = *chosen;
        } else {
          const std::vector<uint8_t>& gens = own.of(Kind::Generator);
          // One index beyond the generator pool means the slot keeps $21. For example, with three
          // generators, a draw of 3 out of 0..3 changes nothing, and $21 is not remembered.
          const size_t i = static_cast<size_t>(ctx.rng.index(gens.size() + 1));
          if (i < gens.size()) e.id = gens[i];
        }
        remember();
        changed += !(e == before);
        continue;
      }
      // Palaces346 $0A entries, and any ID kind_of does not classify, are left exactly as read.
      if (g == Group::Palaces346 && e.id == 0x0A) continue;
      const std::optional<Kind> kind = data::kind_of(g, e.id);
      if (!kind) continue;
      switch (*kind) {
        case Kind::Flying: {
          if ((g == Group::Palaces125 || g == Group::Palaces346) && e.id == 0x07) break;
          const std::vector<uint8_t>& flyers = own.of(Kind::Flying);
          if (g == Group::West || g == Group::East) {
            e.id = *ctx.rng.pick(flyers);
            // On the overworld, flyers drawn as $07, $0A, $0D or $0E are moved to row 1. Palace
            // $07 flyers are never redrawn.
            if (in({0x07, 0x0A, 0x0D, 0x0E}, e.id)) e.row = 1;
          } else if (g != Group::Gilded) {
            e.id = *ctx.rng.pick(flyers);
          } else {
            // Gilded flyers get up to 16 draws, and the first draw that has a row on every map
            // wins. If all 16 fail, the entry stays unchanged.
            for (int attempt = 0; attempt < 16; ++attempt) {
              const uint8_t n = *ctx.rng.pick(flyers);
              if (auto row = gp_flyer_row(site, n, e)) {
                e.id = n, e.row = *row;
                break;
              }
            }
          }
          break;
        }
        case Kind::Generator:
          e.id = match && chosen ? *chosen : *ctx.rng.pick(own.of(Kind::Generator));
          remember();
          break;
        case Kind::Small:
        case Kind::Large: {
          // With MIX, the pool holds every ground enemy; otherwise it holds only the old enemy's
          // own kind. A palace shuffle without MIX keeps a small enemy's row and skips placement.
          const std::vector<uint8_t> pool = mix ? own.ground() : own.of(*kind);
          const bool keep_row = palace && !mix && *kind == Kind::Small;
          for (int attempt = 0; attempt < 16; ++attempt) {
            const uint8_t c = *ctx.rng.pick(pool);
            const bool large = contains(own.of(Kind::Large), c);
            std::optional<uint8_t> row = keep_row ? std::optional<uint8_t>(e.row) : place_ground(site, e.column, e.row, e.id, c, large);
            if (!row) continue;
            uint8_t column = e.column;
            // Lists that come in pairs are split at column 24. An enemy within d columns of that
            // split is moved to column 19 on the left or column 29 on the right and placed again,
            // where d is 1 for $20 and 4 otherwise. For example, column 22 with d = 4 is 2 away,
            // so it moves to 19.
            if (site.pair) {
              const int d = c == 0x20 ? 1 : 4;
              const bool right = column >= 24;
              const bool stays = right ? column - 24 > d : 24 - column > d;
              if (!stays) {
                column = right ? 29 : 19;
                row = place_ground(site, column, e.row, e.id, c, large);
                if (!row) continue;
              }
            }
            // A candidate is committed only once it has a row. After 16 failed draws, the entry
            // keeps its old column, row and ID.
            e.column = column, e.row = *row, e.id = c;
            break;
          }
          break;
        }
      }
      changed += !(e == before);
    }
    // Every entry is rewritten at addr+1+2i whether or not it changed. The count byte is left
    // alone because the number of entries never changes.
    for (size_t i = 0; i < entries->size(); ++i) {
      const auto [a, b] = encode((*entries)[i]);
      if (RandoStatus r = ctx.rom.write_cpu(site.bank, static_cast<uint16_t>(site.addr + 1 + 2 * i), qn_util::Bytes{a, b}); !r)
        return r;
    }
  }
  ctx.spoiler.line(kSection, std::string(label) + ": " + std::to_string(changed) + " enemies changed in " +
                                 std::to_string(sites->size()) + " lists");
  return qn_util::Status{};
}

RandoStatus apply(Ctx& ctx) {
  const flags::EnemyFlags& f = ctx.flags.enemies;
  // Each decision draws from the RNG only when its setting is Random, so the order of these calls
  // fixes the seed's later draws.
  const bool overworld = ctx.flags.decide(f.shuffle_overworld_enemies, ctx.rng);
  const bool palaces = ctx.flags.decide(f.shuffle_palace_enemies, ctx.rng);
  if (!overworld && !palaces) {
    // Both only shape the shuffle; nothing is drawn for them without one.
    if (f.mix_large_and_small != flags::Tri::Off)
      ctx.fell_short({"enemies.mix_large_and_small"}, "enemies: large and small enemies not mixed: no enemies are shuffled");
    if (!f.generators_always_match)
      ctx.fell_short({"enemies.generators_always_match"},
                     "enemies: generator matching setting not used: no enemies are shuffled");
    return qn_util::Status{};
  }
  // MIX is resolved only when something will be shuffled. Generator matching is a plain bool and
  // draws nothing.
  const bool mix = ctx.flags.decide(f.mix_large_and_small, ctx.rng);
  const uint32_t options = (mix ? MIX : 0) | (f.generators_always_match ? GENERATORS_MATCH : 0);
  if (overworld)
    if (RandoStatus r = shuffle_areas(ctx, overworld_areas(), options, "Overworld enemies shuffled"); !r) return r;
  if (palaces)
    if (RandoStatus r = shuffle_areas(ctx, palace_areas(), options | PALACE, "Palace enemies shuffled"); !r) return r;
  return qn_util::Status{};
}

}  // namespace qn_rando::enemies::shuffle
