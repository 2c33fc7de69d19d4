/*
 * Writes the shuffled overworld back into the ROM. encode_cont produces each continent's map bytes
 * and, for each single-tile location, the offset of its tile within those bytes. A continent whose
 * map or table is dirty is re-encoded from its grid; otherwise its existing ROM map is decoded to
 * find the consumed length and the tile sources. write_all rejects oversize maps, applies a size
 * patch when any changed map exceeds the vanilla size, then writes maps and pointers, location
 * tables, stone tables, dock spots and hidden data in that order. It returns at the first failed
 * write.
 */
#include "qn_rando/overworld/write.hpp"

#include <algorithm>
#include <string>

#include "qn_rando/overworld/hidden.hpp"
#include "qn_rando/rom.hpp"

namespace qn_rando::overworld::write {

using continent::Continent;
using map::Cont;

namespace {

constexpr uint16_t kStoneAddresses = 0x878F;  // banks 1 and 2, two bytes per entry
constexpr uint16_t kStonePalaces = 0x8797;    // one byte per entry
constexpr uint16_t kThirdStoneSwitch = 0x87A4;  // bank 2: LDX #n
constexpr uint16_t kRaftColumns = 0x8528, kRaftRows = 0x852A;  // bank 0, by raft_dock
constexpr uint16_t kBridgeRows = 0x8554, kBridgeColumns = 0x8556;  // bank 0
// Indexed by the continent code; write_all never uses it for the Maze.
constexpr std::array<uint16_t, 3> kBank7Rows = {0xCB32, 0xCB33, 0xCB34};

// Writes one byte at a CPU address in the given bank and returns the write status.
RandoStatus put(rom::Rom& rom, uint8_t bank, uint16_t addr, uint8_t value) {
  return rom.write_cpu(bank, addr, std::array<uint8_t, 1>{value});
}

}  // namespace

// For a dirty continent, the single tiles' rows and columns go to the encoder, and its offsets
// come back in the same order, so offsets[k] pairs with the slot of singles[k]. For a clean
// continent, the original bytes are kept up to the decoder's consumed count. Each single's offset
// is then the decoded source of its cell, or nullopt when the cell lies outside the map.
RandoResult<MapOut> encode_cont(const rom::Rom& rom, const Continent& c) {
  const auto singles = c.single_tiles();
  MapOut out;
  if (c.map_dirty || c.table_dirty) {
    std::vector<std::pair<uint32_t, uint32_t>> tiles;
    for (const auto& [slot, row, column] : singles) tiles.emplace_back(row, column);
    map::Encoded e = map::encode(c.grid, tiles);
    out.changed = true;
    out.bytes = std::move(e.bytes);
    for (size_t k = 0; k < singles.size(); ++k) out.singles.emplace_back(std::get<0>(singles[k]), e.offsets[k]);
    return out;
  }
  RandoResult<uint32_t> start = map::resolve_pointer(rom, c.cont, c.map_ptr);
  if (!start) return qn_util::err(start.error());
  // Reads at most MAX_MAP_BYTES, or fewer when the map starts near the end of PRG.
  const size_t length = std::min<size_t>(map::MAX_MAP_BYTES, rom.prg.size() - *start);
  RandoResult<std::span<const uint8_t>> bytes = rom.read_slice(*start, length);
  if (!bytes) return qn_util::err(bytes.error());
  RandoResult<map::Decoded> d = map::decode(*bytes, c.rows, map::Terrain::Water);
  if (!d) return qn_util::err(d.error());
  // Only the consumed bytes are kept. changed stays false, so write_all leaves this map where it
  // is.
  out.bytes.assign(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(d->consumed));
  for (const auto& [slot, row, column] : singles)
    out.singles.emplace_back(slot, row < map::ROWS && column < map::COLUMNS ? d->sources[row * map::COLUMNS + column]
                                                                             : std::nullopt);
  return out;
}

// A continent with a shown, on-map raft location and a raft_dock index k writes the raft's x and y
// at offset k of the column and row tables. Every continent except West that has a shown, on-map
// bridge writes the bridge row and column at offset 1 for East and 0 otherwise. y is written as
// stored, not relative to FIRST_MAP_ROW.
RandoStatus write_dock_spots(rom::Rom& rom, const std::array<Continent, 4>& continents) {
  for (const Continent& c : continents) {
    constexpr uint8_t kRaft = 41, kBridge = 40;
    if (c.used[kRaft] && c.shown[kRaft] && on_map(c.locs[kRaft].y) && c.raft_dock) {
      const uint8_t k = *c.raft_dock;
      if (RandoStatus r = put(rom, 0, static_cast<uint16_t>(kRaftColumns + k), c.locs[kRaft].x); !r) return r;
      if (RandoStatus r = put(rom, 0, static_cast<uint16_t>(kRaftRows + k), c.locs[kRaft].y); !r) return r;
    }
    if (c.cont != Cont::West && c.used[kBridge] && c.shown[kBridge] && on_map(c.locs[kBridge].y)) {
      const uint8_t e = c.cont == Cont::East ? 1 : 0;
      if (RandoStatus r = put(rom, 0, static_cast<uint16_t>(kBridgeRows + e), c.locs[kBridge].y); !r) return r;
      if (RandoStatus r = put(rom, 0, static_cast<uint16_t>(kBridgeColumns + e), c.locs[kBridge].x); !r) return r;
    }
  }
  return qn_util::Status{};
}

RandoStatus write_all(rom::Rom& rom, const std::array<Continent, 4>& continents, bool legacy_reveal, bool east_changed) {
  std::array<MapOut, 4> out;
  // Every continent is encoded and size-checked before the first write, so an encoding failure or
  // an oversize map returns with the ROM untouched.
  for (size_t i = 0; i < 4; ++i) {
    RandoResult<MapOut> m = encode_cont(rom, continents[i]);
    if (!m) return qn_util::err(m.error());
    out[i] = std::move(*m);
  }
  // Only re-encoded maps are size-checked; an overflow is reported as a retry error.
  for (size_t i = 0; i < 4; ++i)
    if (out[i].changed && out[i].bytes.size() > map::MAX_MAP_BYTES)
      return qn_util::err(RandoError::retry(std::string(map::info(continents[i].cont).name) + " map is " +
                                            std::to_string(out[i].bytes.size()) + " bytes (max " +
                                            std::to_string(map::MAX_MAP_BYTES) + ")"));
  // A single changed map longer than the vanilla size is enough to apply the size patch, and it
  // moves the base of the stone addresses from 0x7C00 to 0x7A00.
  const bool long_map = std::any_of(out.begin(), out.end(), [](const MapOut& m) {
    return m.changed && m.bytes.size() > map::VANILLA_MAP_BYTES;
  });
  if (long_map)
    if (RandoStatus r = map::apply_size_patch(rom); !r) return r;
  const uint16_t ram_base = long_map ? 0x7A00 : 0x7C00;

  bool any_changed = false;
  for (size_t i = 0; i < 4; ++i) {
    if (!out[i].changed) continue;
    any_changed = true;
    const map::ContInfo& ci = map::info(continents[i].cont);
    // The map is padded with 0x0B to MAX_MAP_BYTES so the whole area is overwritten. The area
    // start is then stored at the pointer, low byte first.
    qn_util::Bytes area = out[i].bytes;
    area.resize(map::MAX_MAP_BYTES, 0x0B);
    if (RandoStatus r = rom.write_cpu(ci.bank, ci.area_start, area); !r) return r;
    const std::array<uint8_t, 2> pointer = {static_cast<uint8_t>(ci.area_start), static_cast<uint8_t>(ci.area_start >> 8)};
    if (RandoStatus r = rom.write_cpu(ci.bank, ci.pointer, pointer); !r) return r;
  }

  bool any_table = false;
  for (size_t i = 0; i < 4; ++i) {
    const Continent& c = continents[i];
    any_table = any_table || c.table_dirty;
    if (c.table_dirty || out[i].changed) {
      // Tables are rewritten when dirty or when the map changed. clear is passed only for
      // re-encoded DarkMassif or Maze maps.
      const bool clear = out[i].changed && (c.cont == Cont::DarkMassif || c.cont == Cont::Maze);
      if (RandoStatus r = c.write_table(rom, clear); !r) return r;
    }
    // The bank 7 row byte is written whenever it is set, even for an unchanged continent, except
    // for the Maze.
    if (c.bank7_row && c.cont != Cont::Maze)
      if (RandoStatus r = put(rom, 7, kBank7Rows[static_cast<size_t>(c.cont)], *c.bank7_row); !r) return r;
  }

  if (any_changed || any_table) {
    // (continent index, slot, table bank, entry) in the order the game's stone tables hold them.
    constexpr std::array<std::array<uint8_t, 4>, 7> kStones = {{
        {0, 52, 1, 0}, {0, 53, 1, 1}, {0, 54, 1, 2}, {2, 52, 2, 0}, {2, 53, 2, 1}, {2, 54, 2, 2}, {3, 52, 2, 3},
    }};
    for (const std::array<uint8_t, 4>& stone : kStones) {
      const uint8_t ci = stone[0], slot = stone[1], bank = stone[2], entry = stone[3];
      const Continent& c = continents[ci];
      // The entry index is the palace number minus one for palaces 1 to 6 at a used, shown, on-map
      // slot, otherwise 0xFF; for example, palace 4 gives 3.
      uint8_t index = 0xFF;
      if (c.palace[slot] && *c.palace[slot] >= 1 && *c.palace[slot] <= 6 && c.used[slot] && c.shown[slot] &&
          on_map(c.locs[slot].y))
        index = static_cast<uint8_t>(*c.palace[slot] - 1);
      uint16_t address = 0;
      const auto single = std::find_if(out[ci].singles.begin(), out[ci].singles.end(),
                                       [&](const auto& s) { return s.first == slot; });
      // A stone whose slot has no single tile, or whose tile has no offset, is disabled with 0xFF
      // and address 0. Only an enabled stone gets ram_base plus its tile offset; for example,
      // offset 0x40 with the size patch gives 0x7A40.
      if (single == out[ci].singles.end() || !single->second) {
        index = 0xFF;
      } else if (index != 0xFF) {
        address = static_cast<uint16_t>(ram_base + *single->second);
      }
      const std::array<uint8_t, 2> addr_bytes = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)};
      if (RandoStatus r = rom.write_cpu(bank, static_cast<uint16_t>(kStoneAddresses + 2 * entry), addr_bytes); !r) return r;
      if (RandoStatus r = put(rom, bank, static_cast<uint16_t>(kStonePalaces + entry), index); !r) return r;
      // For continent index 2, slot 54, with an active stone, the operand byte after the switch is
      // set to 2, but only while the byte at the switch still reads 0xA2.
      if (ci == 2 && slot == 54 && index != 0xFF) {
        RandoResult<uint8_t> op = rom.read_cpu(2, kThirdStoneSwitch);
        if (!op) return qn_util::err(op.error());
        if (*op == 0xA2)
          if (RandoStatus r = put(rom, 2, kThirdStoneSwitch + 1, 0x02); !r) return r;
      }
    }
    // Dock spots are rewritten only when some location table was dirty.
    if (any_table)
      if (RandoStatus r = write_dock_spots(rom, continents); !r) return r;
  }

  // Hidden data for continent index 2 is written only when the caller reports that East changed.
  if (east_changed) return hidden::write(rom, continents[2], legacy_reveal);
  return qn_util::Status{};
}

}  // namespace qn_rando::overworld::write
