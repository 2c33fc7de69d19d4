/*
 * Holds the fixed catalogue of overworld slots for each continent, and reads, edits and writes
 * each continent's location table and map tiles. A slot's four bytes lie in four parallel rows
 * SLOTS apart, and Loc unpacks and packs them. Continent::vanilla reads the map pointer, decodes
 * the grid and reads the table. It then derives used, shown, icon and cover from the catalogue,
 * plus East's two hidden slots. placed, paint_icons, single_tiles and write_table all work from
 * those arrays afterwards.
 */
#include "qn_rando/overworld/continent.hpp"

#include <algorithm>
#include <string>

#include "qn_rando/rom.hpp"

namespace qn_rando::overworld {

namespace loc {

namespace {

using map::Cont;
using K = LocKind;

// Each row gives continent, slot, name, kind, the slots forming the same cave or town (joined),
// and a palace number for palaces. Slots with no row stay uncatalogued, which write_table and
// catalogue_row rely on.
std::vector<LocInfo> build_catalogue() {
  std::vector<LocInfo> rows;
  const auto add = [&](Cont c, uint8_t slot, std::string_view name, LocKind kind, std::vector<uint8_t> joined = {},
                       uint8_t palace = 0) { rows.push_back({name, std::move(joined), kind, palace, slot, c}); };
  // West Vandria.
  const Cont w = Cont::West;
  add(w, 0, "North Palace", K::Start);
  add(w, 1, "Trophy cave", K::Item);
  add(w, 2, "Forest by the start", K::Minor);
  add(w, 3, "Magic container cave", K::Item);
  add(w, 4, "Forest by Olvey", K::Minor);
  add(w, 5, "Grass tile", K::Item);
  add(w, 6, "Pellam's woods 1", K::Minor);
  add(w, 7, "Mountain pass road", K::Trap);
  add(w, 8, "Swamp 1", K::Minor);
  add(w, 9, "Graveyard tile", K::Minor);
  add(w, 10, "Vossin cave north", K::CaveMouth, {10, 11});
  add(w, 11, "Vossin cave south", K::CaveMouth, {10, 11});
  add(w, 12, "Jump cave north", K::CaveMouth, {12, 13});
  add(w, 13, "Jump cave south", K::CaveMouth, {12, 13});
  add(w, 14, "P-bag cave", K::Item);
  add(w, 15, "Medicine cave", K::Item);
  add(w, 16, "Heart container cave", K::Item);
  add(w, 17, "Fairy cave hole", K::CaveMouth, {17, 18});
  add(w, 18, "Fairy cave exit", K::CaveMouth, {17, 18});
  add(w, 19, "Bridge north of Olvey", K::Trap);
  add(w, 20, "Bridge east of Olvey", K::Trap);
  add(w, 21, "Long bridge west", K::Trap);
  add(w, 22, "Long bridge east", K::Trap);
  add(w, 23, "Forest by the jump cave", K::Minor);
  add(w, 24, "Swamp 2", K::Minor);
  add(w, 25, "Forest east of Olvey", K::Minor);
  add(w, 26, "Pellam's woods 2", K::Minor);
  add(w, 27, "Pellam's woods 3", K::Minor);
  add(w, 28, "Pellam's woods 4", K::Minor);
  add(w, 29, "Pellam's woods 5", K::Minor);
  add(w, 30, "Road tile", K::Minor);
  add(w, 32, "Desert tile", K::Minor);
  add(w, 40, "West bridge", K::Connector);
  add(w, 41, "West raft", K::Connector);
  add(w, 42, "Dark Massif entrance", K::Connector);
  add(w, 43, "Dark Massif exit", K::Connector);
  add(w, 44, "King's tomb", K::Special);
  add(w, 45, "Tamrow", K::Town);
  add(w, 47, "Harnel", K::Town);
  add(w, 48, "Olvey (south)", K::Town, {48, 49});
  add(w, 49, "Olvey (north)", K::Town, {48, 49});
  add(w, 50, "Pellam's house", K::Special);
  add(w, 51, "Kembry", K::Town);
  add(w, 52, "Palace 1", K::Palace, {}, 1);
  add(w, 53, "Palace 2", K::Palace, {}, 2);
  add(w, 54, "Palace 3", K::Palace, {}, 3);
  // Dark Massif: fourteen caves of two mouths, two of four.
  static const std::array<std::string, 28> kCaves = [] {
    std::array<std::string, 28> names;
    // Two names per cave: k = 5 gives "Cave 3 B", since 5 / 2 + 1 = 3 and 5 is odd.
    for (int k = 0; k < 28; ++k) names[static_cast<size_t>(k)] = "Cave " + std::to_string(k / 2 + 1) + (k % 2 ? " B" : " A");
    return names;
  }();
  static const std::array<std::string, 8> kFourWay = [] {
    std::array<std::string, 8> names;
    for (int k = 0; k < 8; ++k)
      names[static_cast<size_t>(k)] = "Four-way cave " + std::to_string(k / 4 + 1) + " " + std::string(1, static_cast<char>('A' + k % 4));
    return names;
  }();
  const Cont dm = Cont::DarkMassif;
  for (uint8_t s = 0; s < 28; ++s)
    add(dm, s, kCaves[s], K::CaveMouth, {static_cast<uint8_t>(s & ~1), static_cast<uint8_t>(s | 1)});
  add(dm, 28, "Hammer cave", K::Item);
  for (uint8_t s = 29; s <= 36; ++s) {
    // Slots 29 to 32 join 29..32 and slots 33 to 36 join 33..36; slot 34 is "Four-way cave 2 B".
    const uint8_t first = s <= 32 ? 29 : 33;
    add(dm, s, kFourWay[s - 29], K::CaveMouth,
        {first, static_cast<uint8_t>(first + 1), static_cast<uint8_t>(first + 2), static_cast<uint8_t>(first + 3)});
  }
  add(dm, 40, "Dark Massif bridge", K::Connector);
  add(dm, 41, "Dark Massif raft", K::Connector);
  add(dm, 42, "Dark Massif west exit", K::Connector);
  add(dm, 43, "Dark Massif east exit", K::Connector);
  add(dm, 56, "Twin rock", K::Item);
  // East Vandria.
  const Cont e = Cont::East;
  add(e, 0, "Forest by Dastrel", K::Minor);
  add(e, 1, "Forest by palace 6", K::Minor);
  add(e, 2, "Trap road 1", K::Trap);
  add(e, 3, "Trap road 2", K::Trap);
  add(e, 4, "Trap road 3", K::Trap);
  add(e, 5, "Trap road to the valley", K::Trap);
  add(e, 6, "Bridge to palace 6", K::Trap);
  add(e, 7, "Bridge to Orvane", K::Trap);
  add(e, 8, "Desert trap 1", K::Trap);
  add(e, 9, "Desert trap 2", K::Trap);
  add(e, 10, "Water tile", K::Item);
  add(e, 11, "Dastrel cave south", K::CaveMouth, {11, 12});
  add(e, 12, "Dastrel cave north", K::CaveMouth, {11, 12});
  add(e, 13, "P-bag cave 1", K::Item);
  add(e, 14, "P-bag cave 2", K::Item);
  add(e, 15, "Orvane cave west", K::CaveMouth, {15, 16});
  add(e, 16, "Orvane cave east", K::CaveMouth, {15, 16});
  add(e, 17, "Valley cave 2 start", K::CaveMouth, {17, 18});
  add(e, 18, "Valley cave 2 end", K::CaveMouth, {17, 18});
  add(e, 19, "Valley cave 1 end", K::CaveMouth, {19, 20});
  add(e, 20, "Valley cave 1 start", K::CaveMouth, {19, 20});
  add(e, 21, "Swamp tile", K::Minor);
  add(e, 23, "Desert tile 1", K::Minor);
  add(e, 24, "Desert tile 2", K::Minor);
  add(e, 25, "Desert tile 3", K::Minor);
  add(e, 26, "Desert tile", K::Item);
  add(e, 27, "Forest tile", K::Minor);
  add(e, 28, "Lava tile 1", K::Minor);
  add(e, 29, "Lava tile 2", K::Minor);
  add(e, 30, "Lava trap 1", K::Trap);
  add(e, 31, "Lava trap 2", K::Trap);
  add(e, 32, "Lava trap 3", K::Trap);
  add(e, 40, "East bridge", K::Connector);
  add(e, 41, "East raft", K::Connector);
  add(e, 42, "East cave 1", K::Connector);
  add(e, 43, "East cave 2", K::Connector);
  add(e, 45, "Dastrel", K::Town);
  add(e, 47, "Velmark", K::Town);
  add(e, 49, "New Orvane", K::Town);
  add(e, 51, "Old Orvane", K::Town);
  add(e, 52, "Palace 5", K::Palace, {}, 5);
  add(e, 53, "Palace 6", K::Palace, {}, 6);
  add(e, 54, "Gilded Palace", K::Palace, {}, 7);
  // Mist Isle.
  const Cont m = Cont::Maze;
  add(m, 37, "Maze trap 1", K::Trap);
  add(m, 38, "Maze trap 2", K::Trap);
  add(m, 39, "Magic container drop", K::Item);
  add(m, 40, "Mist Isle bridge", K::Connector);
  add(m, 41, "Mist Isle raft", K::Connector);
  add(m, 42, "Mist Isle cave 1", K::Connector);
  add(m, 43, "Mist Isle cave 2", K::Connector);
  add(m, 52, "Palace 4", K::Palace, {}, 4);
  add(m, 55, "Child drop", K::Item);
  for (uint8_t s = 57; s <= 61; ++s) {
    static const std::array<std::string_view, 5> kTraps = {"Maze trap 3", "Maze trap 4", "Maze trap 5", "Maze trap 6",
                                                           "Maze trap 7"};
    add(m, s, kTraps[s - 57], K::Trap);
  }
  return rows;
}

}  // namespace

// Byte 0 holds y_flag in bit 7 and y in bits 0-6. Byte 1 holds x_high in bits 6-7 and x in bits
// 0-5, and byte 2 splits map the same way. Byte 3 holds three flag bits over a 5-bit world. For
// example {0xA5, 0xC7, 0x2A, 0xE3} gives y_flag 1, y 0x25, x_high 3, x 7, map_high 0, map 0x2A,
// bit7, bit6 and bit5 all 1, and world 3.
Loc Loc::unpack(const std::array<uint8_t, 4>& t) {
  Loc l;
  l.y_flag = t[0] >> 7;
  l.y = t[0] & 0x7F;
  l.x = t[1] & 0x3F;
  l.x_high = t[1] >> 6;
  l.map = t[2] & 0x3F;
  l.map_high = t[2] >> 6;
  l.world = t[3] & 0x1F;
  l.bit5 = (t[3] >> 5) & 1;
  l.bit6 = (t[3] >> 6) & 1;
  l.bit7 = t[3] >> 7;
  return l;
}

// Inverse of unpack; the masks keep an oversized y, x, map or world from spilling into the
// neighbouring bits.
std::array<uint8_t, 4> Loc::pack() const {
  return {static_cast<uint8_t>(y_flag << 7 | (y & 0x7F)), static_cast<uint8_t>(x_high << 6 | (x & 0x3F)),
          static_cast<uint8_t>(map_high << 6 | (map & 0x3F)),
          static_cast<uint8_t>(bit7 << 7 | bit6 << 6 | bit5 << 5 | (world & 0x1F))};
}

// Built once on first call as a function-local static, so pointers handed out by catalogue_of and
// catalogue_row stay valid.
std::span<const LocInfo> catalogue() {
  static const std::vector<LocInfo> rows = build_catalogue();
  return rows;
}

std::vector<const LocInfo*> catalogue_of(Cont c) {
  std::vector<const LocInfo*> out;
  for (const LocInfo& row : catalogue())
    if (row.cont == c) out.push_back(&row);
  return out;
}

// Returns nullptr for a slot with no catalogue row.
const LocInfo* catalogue_row(Cont c, uint8_t slot) {
  for (const LocInfo& row : catalogue())
    if (row.cont == c && row.slot == slot) return &row;
  return nullptr;
}

// Connector slots a continent uses unmodified, matching vanilla_set: West 41-43, Dark Massif
// 42-43, East 40-41 and Maze only 40.
bool vanilla_connector(Cont c, uint8_t slot) {
  switch (c) {
    case Cont::West:
      return slot >= 41 && slot <= 43;
    case Cont::DarkMassif:
      return slot == 42 || slot == 43;
    case Cont::East:
      return slot == 40 || slot == 41;
    case Cont::Maze:
      return slot == 40;
  }
  return false;
}

// West and East share one table address, and Dark Massif and Maze another; the bank comes from
// map::info.
uint16_t table_address(Cont c) { return c == Cont::West || c == Cont::East ? 0x861F : 0xA0FC; }

// Byte k of slot s is read from table_address + k * SLOTS + s, so each of the four bytes is its
// own row. The first failed read aborts the whole table.
RandoResult<std::array<Loc, SLOTS>> read_table(const rom::Rom& rom, Cont c) {
  std::array<Loc, SLOTS> out{};
  for (uint8_t s = 0; s < SLOTS; ++s) {
    std::array<uint8_t, 4> t{};
    for (uint32_t k = 0; k < 4; ++k) {
      RandoResult<uint8_t> b = rom.read_cpu(map::info(c).bank, static_cast<uint16_t>(table_address(c) + k * SLOTS + s));
      if (!b) return qn_util::err(b.error());
      t[k] = *b;
    }
    out[s] = Loc::unpack(t);
  }
  return out;
}

// Same layout as read_table, written one byte at a time; a failure part way leaves the earlier
// bytes written.
RandoStatus write_slot(rom::Rom& rom, Cont c, uint8_t slot, const std::array<uint8_t, 4>& bytes) {
  for (uint32_t k = 0; k < 4; ++k)
    if (RandoStatus r = rom.write_cpu(map::info(c).bank, static_cast<uint16_t>(table_address(c) + k * SLOTS + slot),
                                      std::array<uint8_t, 1>{bytes[k]});
        !r)
      return r;
  return qn_util::Status{};
}

}  // namespace loc

namespace continent {

using map::Cont;

namespace {

// Out-of-grid positions read as Water rather than indexing past the grid.
Terrain at(const map::Grid& g, uint32_t row, uint32_t column) {
  if (row >= map::ROWS || column >= map::COLUMNS) return Terrain::Water;
  return g[size_t{row} * map::COLUMNS + column];
}

}  // namespace

// Reads the little-endian map pointer and resolves it to a file offset. The map is decoded with
// Mountain as fill for West and Dark Massif and Water otherwise. The raft_dock defaults (West 0,
// East 1) match the raft pair {West, East} in vanilla_set.
RandoResult<Continent> Continent::vanilla(const rom::Rom& rom, Cont cont) {
  const map::ContInfo& ci = map::info(cont);
  RandoResult<uint8_t> lo = rom.read_cpu(ci.bank, ci.pointer);
  if (!lo) return qn_util::err(lo.error());
  RandoResult<uint8_t> hi = rom.read_cpu(ci.bank, static_cast<uint16_t>(ci.pointer + 1));
  if (!hi) return qn_util::err(hi.error());
  Continent c;
  c.cont = cont;
  c.map_ptr = static_cast<uint16_t>(*lo | *hi << 8);
  RandoResult<uint32_t> start = map::resolve_pointer(rom, cont, c.map_ptr);
  if (!start) return qn_util::err(start.error());
  // Reads at most MAX_MAP_BYTES, fewer when the image ends sooner.
  const size_t length = std::min<size_t>(map::MAX_MAP_BYTES, rom.prg.size() - *start);
  RandoResult<std::span<const uint8_t>> bytes = rom.read_slice(*start, length);
  if (!bytes) return qn_util::err(bytes.error());
  const bool land = cont == Cont::West || cont == Cont::DarkMassif;
  c.rows = ci.rows;
  RandoResult<map::Decoded> decoded = map::decode(*bytes, c.rows, land ? Terrain::Mountain : Terrain::Water);
  if (!decoded) return qn_util::err(decoded.error());
  c.grid = decoded->tiles;
  RandoResult<std::array<Loc, SLOTS>> table = loc::read_table(rom, cont);
  if (!table) return qn_util::err(table.error());
  c.locs = *table;
  c.icon.fill(Terrain::Grass);
  c.cover.fill(Terrain::Grass);
  if (cont == Cont::West) c.raft_dock = 0;
  if (cont == Cont::East) c.raft_dock = 1;

  for (const loc::LocInfo* row : loc::catalogue_of(cont)) {
    const uint8_t s = row->slot;
    if (row->kind == loc::LocKind::Palace) c.palace[s] = row->palace;
    // Only slots whose y lies on the map take their icon and cover from the grid tile beneath
    // them, with y shifted by FIRST_MAP_ROW into a grid row.
    const bool shown_place = on_map(c.locs[s].y);
    if (row->kind == loc::LocKind::Connector) {
      // Connector slots count as used only where vanilla uses them; every other catalogued slot is
      // used.
      c.used[s] = loc::vanilla_connector(cont, s);
      c.shown[s] = c.used[s] && shown_place;
    } else {
      c.used[s] = true;
      c.shown[s] = shown_place;
    }
    if (shown_place) c.icon[s] = c.cover[s] = at(c.grid, c.locs[s].y - FIRST_MAP_ROW, c.locs[s].x);
  }

  // East has two hidden slots in bank 7, read from HIDDEN_SLOT, HIDDEN_Y and HIDDEN_REVEALED at
  // offset k. Entry 0 is revealed by Flute and entry 1 by Hammer. The slot then takes y from the
  // hidden table, cover from the terrain under it and icon from the low four bits of the revealed
  // byte.
  if (cont == Cont::East) {
    for (uint8_t k = 0; k < 2; ++k) {
      RandoResult<uint8_t> slot = rom.read_cpu(7, static_cast<uint16_t>(HIDDEN_SLOT + k));
      RandoResult<uint8_t> y = rom.read_cpu(7, static_cast<uint16_t>(HIDDEN_Y + k));
      RandoResult<uint8_t> revealed = rom.read_cpu(7, static_cast<uint16_t>(HIDDEN_REVEALED + k));
      if (!slot) return qn_util::err(slot.error());
      if (!y) return qn_util::err(y.error());
      if (!revealed) return qn_util::err(revealed.error());
      const uint8_t s = *slot;
      // Skips an out-of-range slot, an unused or already shown one, or a y off the map.
      if (s >= SLOTS || !c.used[s] || c.shown[s] || !on_map(*y & 0x7F)) continue;
      c.locs[s].y = *y & 0x7F;
      c.locs[s].y_flag = *y >> 7;
      c.shown[s] = true;
      c.reveal[s] = k == 0 ? Reveal::Flute : Reveal::Hammer;
      c.cover[s] = at(c.grid, c.locs[s].y - FIRST_MAP_ROW, c.locs[s].x);
      c.icon[s] = static_cast<Terrain>(*revealed & 15);
    }
  }
  return c;
}

// Slots that are used, shown and positioned on the map.
std::vector<uint8_t> Continent::placed() const {
  std::vector<uint8_t> out;
  for (uint8_t s = 0; s < SLOTS; ++s)
    if (used[s] && shown[s] && on_map(locs[s].y)) out.push_back(s);
  return out;
}

// A slot that is hidden or needs a reveal gets its first byte, y and y_flag, written as zero.
std::array<uint8_t, 4> Continent::slot_bytes(uint8_t slot) const {
  std::array<uint8_t, 4> t = locs[slot].pack();
  if (!shown[slot] || reveal[slot]) t[0] = 0;
  return t;
}

// Paints each placed slot's tile: cover for slots needing a reveal, otherwise icon. map_dirty is
// set only when a tile actually changes, and positions off the grid are skipped.
void Continent::paint_icons() {
  for (uint8_t s : placed()) {
    const uint32_t row = locs[s].y - FIRST_MAP_ROW, column = locs[s].x;
    if (row >= map::ROWS || column >= map::COLUMNS) continue;
    const Terrain t = reveal[s] ? cover[s] : icon[s];
    Terrain& tile = grid[size_t{row} * map::COLUMNS + column];
    if (tile != t) {
      tile = t;
      map_dirty = true;
    }
  }
}

// Returns (slot, grid row, column) for placed slots that need a reveal or are palaces; the row is
// FIRST_MAP_ROW below y and is not range-checked here.
std::vector<std::tuple<uint8_t, uint32_t, uint32_t>> Continent::single_tiles() const {
  std::vector<std::tuple<uint8_t, uint32_t, uint32_t>> out;
  for (uint8_t s : placed()) {
    const loc::LocInfo* row = loc::catalogue_row(cont, s);
    if (reveal[s] || (row && row->kind == loc::LocKind::Palace))
      out.emplace_back(s, uint32_t{locs[s].y} - FIRST_MAP_ROW, uint32_t{locs[s].x});
  }
  return out;
}

// Compares each slot with its current table bytes and rewrites used slots only when they differ.
// An unused slot still on the map gets its first byte zeroed when it is catalogued, or when
// clear_unlisted is set. Other slots are untouched, and the first failure is returned.
RandoStatus Continent::write_table(rom::Rom& rom, bool clear_unlisted) const {
  const uint8_t bank = map::info(cont).bank;
  for (uint8_t s = 0; s < SLOTS; ++s) {
    std::array<uint8_t, 4> now{};
    for (uint32_t k = 0; k < 4; ++k) {
      RandoResult<uint8_t> b = rom.read_cpu(bank, static_cast<uint16_t>(loc::table_address(cont) + k * SLOTS + s));
      if (!b) return qn_util::err(b.error());
      now[k] = *b;
    }
    if (used[s]) {
      const std::array<uint8_t, 4> want = slot_bytes(s);
      if (want != now)
        if (RandoStatus r = loc::write_slot(rom, cont, s, want); !r) return r;
      continue;
    }
    const bool listed = loc::catalogue_row(cont, s) != nullptr;
    if ((listed || clear_unlisted) && on_map(now[0] & 0x7F)) {
      now[0] = 0;
      if (RandoStatus r = loc::write_slot(rom, cont, s, now); !r) return r;
    }
  }
  return qn_util::Status{};
}

}  // namespace continent
}  // namespace qn_rando::overworld
