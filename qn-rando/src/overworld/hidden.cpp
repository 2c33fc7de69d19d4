/*
 * Writes into the ROM the two hidden locations of the east continent, one revealed by flute and
 * one by hammer. For each kind, find picks the first used, shown, on-map slot with that reveal.
 * write then stores the slot's coordinates, cover, revealed terrain, slot number and a y byte at
 * fixed CPU addresses, along with the revealed terrain's metatile bytes read from bank 0. The
 * flute entry also gets an update buffer built from metatile and attribute. When no slot
 * qualifies, a single 0xFF goes to one of the addresses instead.
 */
#include "qn_rando/overworld/hidden.hpp"

#include "qn_rando/rom.hpp"

namespace qn_rando::overworld::hidden {

using continent::Continent;
using continent::Reveal;
using map::Terrain;

namespace {

constexpr uint16_t kMetatiles = 0x87A3;  // bank 0, four bytes per terrain
constexpr uint16_t kPalettes = 0x87E3;   // bank 0, one byte per terrain

struct Place {
  uint8_t slot, y, x;
  Terrain revealed;
};

// With legacy_reveal, the revealed terrain is Palace for flute and Town for hammer, whatever the
// slot's icon.
std::optional<Place> find(const Continent& east, Reveal kind, bool legacy_reveal) {
  for (uint8_t s = 0; s < SLOTS; ++s) {
    if (east.reveal[s] != kind || !east.used[s] || !east.shown[s] || !on_map(east.locs[s].y)) continue;
    const Terrain legacy = kind == Reveal::Flute ? Terrain::Palace : Terrain::Town;
    return Place{s, east.locs[s].y, east.locs[s].x, legacy_reveal ? legacy : east.icon[s]};
  }
  return std::nullopt;
}

RandoStatus put(rom::Rom& rom, uint8_t bank, uint16_t addr, uint8_t value) {
  return rom.write_cpu(bank, addr, std::array<uint8_t, 1>{value});
}

RandoResult<uint8_t> palette(const rom::Rom& rom, Terrain t) {
  RandoResult<uint8_t> b = rom.read_cpu(0, static_cast<uint16_t>(kPalettes + static_cast<uint8_t>(t)));
  if (!b) return b;
  // Only the low two bits of the table byte are kept as the palette.
  return static_cast<uint8_t>(*b & 3);
}

}  // namespace

RandoResult<std::array<uint8_t, 4>> metatile(const rom::Rom& rom, Terrain t) {
  std::array<uint8_t, 4> out{};
  for (uint16_t k = 0; k < 4; ++k) {
    // The terrain code is masked to its low six bits, so the read stays within 64 four-byte
    // entries.
    RandoResult<uint8_t> b = rom.read_cpu(0, static_cast<uint16_t>(kMetatiles + 4 * (static_cast<uint8_t>(t) & 63) + k));
    if (!b) return qn_util::err(b.error());
    out[k] = *b;
  }
  return out;
}

// Builds the attribute byte for the 2x2 block holding (y, x) as it will look after the reveal.
// Rows wrap every 15 into two halves, and y%30 >= 15 picks the second base. Each cell adds a 2-bit
// palette at shifts 0, 2, 4 and 6: top-left, top-right, bottom-left, bottom-right. The revealed
// cell reads as revealed and off-grid cells read as water.
RandoResult<std::pair<uint16_t, uint8_t>> attribute(const rom::Rom& rom, uint8_t y, uint8_t x, Terrain revealed,
                                                    const Continent& east) {
  const uint32_t r = y % 15;
  const uint16_t base = y % 30 >= 15 ? 0x2BC0 : 0x23C0;
  const int32_t block_row = static_cast<int32_t>((y / 15) * 15 + (r & ~1u)) - FIRST_MAP_ROW;
  const int32_t block_col = x & ~1;
  const auto terrain_at = [&](int32_t row, int32_t col) {
    if (row == y - FIRST_MAP_ROW && col == x) return revealed;
    if (row < 0 || col < 0 || row >= map::ROWS || col >= map::COLUMNS) return Terrain::Water;
    return east.grid[static_cast<size_t>(row) * map::COLUMNS + static_cast<size_t>(col)];
  };
  uint8_t value = 0;
  const auto add = [&](int32_t row, int32_t col, int shift) -> RandoStatus {
    RandoResult<uint8_t> p = palette(rom, terrain_at(row, col));
    if (!p) return qn_util::err(p.error());
    value = static_cast<uint8_t>(value | *p << shift);
    return qn_util::Status{};
  };
  for (const auto& [dr, dc, shift] : {std::tuple{0, 0, 0}, std::tuple{0, 1, 2}}) {
    if (RandoStatus s = add(block_row + dr, block_col + dc, shift); !s) return qn_util::err(s.error());
  }
  // A 15-row band ends with a lone row 14, so its bottom pair is skipped and those bits stay 0.
  if ((r & ~1u) != 14)
    for (const auto& [dr, dc, shift] : {std::tuple{1, 0, 4}, std::tuple{1, 1, 6}})
      if (RandoStatus s = add(block_row + dr, block_col + dc, shift); !s) return qn_util::err(s.error());
  // Each pair of rows takes 8 bytes and each pair of columns 1 byte, with x wrapping at 16. For
  // y=20, x=21: r=5, base 0x2BC0, 16+2, giving 0x2BD2.
  return std::pair{static_cast<uint16_t>(base + (r / 2) * 8 + (x % 16) / 2), value};
}

RandoStatus write(rom::Rom& rom, const Continent& east, bool legacy_reveal) {
  if (const std::optional<Place> f = find(east, Reveal::Flute, legacy_reveal)) {
    const uint8_t s = f->slot;
    const uint8_t y_byte = static_cast<uint8_t>(east.locs[s].y_flag << 7 | f->y);
    for (const auto& [bank, addr, value] :
         {std::tuple<uint8_t, uint16_t, uint8_t>{2, 0x8372, static_cast<uint8_t>(f->y - 2)},
          {2, 0x8378, f->x},
          {7, 0xDF60, static_cast<uint8_t>(east.cover[s])},
          {7, 0xDF64, static_cast<uint8_t>(f->revealed)},
          {7, 0xDF66, s},
          {7, 0xDF68, y_byte},
          {7, 0xCCB0, f->y}})
      if (RandoStatus r = put(rom, bank, addr, value); !r) return r;
    RandoResult<std::array<uint8_t, 4>> m = metatile(rom, f->revealed);
    if (!m) return qn_util::err(m.error());
    RandoResult<std::pair<uint16_t, uint8_t>> attr = attribute(rom, f->y, f->x, f->revealed, east);
    if (!attr) return qn_util::err(attr.error());
    // Each map row spans 64 bytes and each column 2, with x wrapping at 16. The second half of the
    // screen adds 0x800, and below is the next tile row.
    uint16_t a = static_cast<uint16_t>(0x2000 + (f->y % 15) * 64 + (f->x % 16) * 2);
    if (f->y % 30 >= 15) a = static_cast<uint16_t>(a + 0x800);
    const uint16_t below = static_cast<uint16_t>(a + 0x20);
    // Three entries, each a high address, low address, count and data, ended by 0xFF. The top row
    // takes metatile bytes 0 and 2 and the lower row bytes 1 and 3.
    const std::array<uint8_t, 15> update = {
        static_cast<uint8_t>(a >> 8),         static_cast<uint8_t>(a),         2, (*m)[0], (*m)[2],
        static_cast<uint8_t>(below >> 8),     static_cast<uint8_t>(below),     2, (*m)[1], (*m)[3],
        static_cast<uint8_t>(attr->first >> 8), static_cast<uint8_t>(attr->first), 1, attr->second, 0xFF};
    if (RandoStatus r = rom.write_cpu(7, 0xDF6A, update); !r) return r;
  } else if (RandoStatus r = put(rom, 2, 0x8372, 0xFF); !r) {
    return r;
  }

  if (const std::optional<Place> h = find(east, Reveal::Hammer, legacy_reveal)) {
    const uint8_t s = h->slot;
    const uint8_t y_byte = static_cast<uint8_t>(east.locs[s].y_flag << 7 | h->y);
    for (const auto& [addr, value] :
         {std::pair<uint16_t, uint8_t>{0xDF61, static_cast<uint8_t>(east.cover[s])},
          {0xDF65, static_cast<uint8_t>(h->revealed)},
          {0xDF67, s},
          {0xDF69, y_byte},
          {0xDF9C, static_cast<uint8_t>(h->y - FIRST_MAP_ROW)},
          {0xDFA2, static_cast<uint8_t>(h->x + 1)}})
      if (RandoStatus r = put(rom, 7, addr, value); !r) return r;
    RandoResult<std::array<uint8_t, 4>> m = metatile(rom, h->revealed);
    if (!m) return qn_util::err(m.error());
    const uint16_t sites[4] = {0xDFA6, 0xDFAB, 0xDFB0, 0xDFB5};
    for (size_t k = 0; k < 4; ++k)
      if (RandoStatus r = put(rom, 7, sites[k], (*m)[k]); !r) return r;
    // x_high is shifted up by 6 and combined with x in one byte.
    if (RandoStatus r = put(rom, 7, 0xCCC4, static_cast<uint8_t>(east.locs[s].x_high << 6 | h->x)); !r) return r;
    if (RandoStatus r = put(rom, 7, 0xCCCB, h->y); !r) return r;
  } else if (RandoStatus r = put(rom, 7, 0xDF9C, 0xFF); !r) {
    return r;
  }
  return qn_util::Status{};
}

}  // namespace qn_rando::overworld::hidden
