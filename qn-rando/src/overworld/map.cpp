/*
 * Describes, decodes and re-encodes the run-length overworld maps and patches the game's map
 * loader. Each stored byte is one run: the high nibble is the length minus one and the low nibble
 * the terrain code. decode fills a fixed grid row by row and records which byte produced each
 * tile. encode reverses this and can give requested tiles a byte of their own so their offset is
 * known. apply_size_patch assembles a replacement loader into bank 7 and retargets the row-pointer
 * builder.
 */
#include "qn_rando/overworld/map.hpp"

#include <algorithm>
#include <string>

#include "qn_rando/asm.hpp"
#include "qn_rando/rom.hpp"

namespace qn_rando::overworld {

char terrain::dump_char(Terrain t) {
  constexpr std::string_view kChars = "TCP=d.fsgrLMWwRD";
  // The low four bits pick one character per terrain code.
  return kChars[static_cast<uint8_t>(t) & 15];
}

namespace map {

namespace {

// The game's region byte picks 0 or 2 from $CD27 + region, the offset into the pointer pair
// at $8508; the loader copies five pages and 128 bytes, then joins the game's loader.
constexpr std::string_view kLoader = R"(
  LDX $0706
  LDA $CD27,X
  TAX
  LDA $8508,X
  STA $02
  LDA $8509,X
  STA $03
  LDA #$00
  STA $04
  TAY
  LDA #$7A
  STA $05
  LDX #$05
page:
  LDA ($02),Y
  STA ($04),Y
  INY
  BNE page
  INC $03
  INC $05
  DEX
  BNE page
tail:
  LDA ($02),Y
  STA $7F00,Y
  INY
  BPL tail
  LDY #$00
  JMP $CDF5
)";

constexpr uint16_t kRowPointerBuilder = 0x87F7;  // bank 0: LDA #$7C

}  // namespace

const ContInfo& info(Cont c) {
  static const std::array<ContInfo, 4> kInfo = {{
      {"West Vandria", 1, 0x8508, 0xB470, 75},
      {"Dark Massif", 1, 0x850A, 0xB9F0, 60},
      {"East Vandria", 2, 0x8508, 0xB470, 75},
      {"Mist Isle", 2, 0x850A, 0xB9F0, 60},
  }};
  // The &3 maps any Cont value onto one of the four entries.
  return kInfo[static_cast<size_t>(c) & 3];
}

// Reads min(rows, ROWS) rows; rows past that keep fill. Byte 0x3A gives four tiles of code 10.
// Runs may not cross a row end, and data ending mid-row is an error. consumed is the count of
// bytes read.
RandoResult<Decoded> decode(qn_util::ByteView data, uint32_t rows, Terrain fill) {
  Decoded d;
  d.tiles.fill(fill);
  size_t at = 0;
  const uint32_t wanted = std::min<uint32_t>(rows, ROWS);
  for (uint32_t r = 0; r < wanted; ++r) {
    uint32_t c = 0;
    while (c < COLUMNS) {
      if (at >= data.size()) return qn_util::err(RandoError::rom("overworld map ends in row " + std::to_string(r)));
      const uint8_t b = data[at];
      const uint32_t run = (b >> 4) + 1u;
      if (c + run > COLUMNS)
        return qn_util::err(RandoError::rom("overworld map run crosses the end of row " + std::to_string(r)));
      for (uint32_t k = 0; k < run; ++k) {
        const size_t tile = size_t{r} * COLUMNS + c + k;
        d.tiles[tile] = static_cast<Terrain>(b & 15);
        d.sources[tile] = static_cast<uint16_t>(at);
      }
      ++at;
      c += run;
    }
  }
  d.consumed = at;
  return d;
}

Encoded encode(const Grid& grid, const std::vector<std::pair<uint32_t, uint32_t>>& singles) {
  Encoded e;
  e.offsets.assign(singles.size(), std::nullopt);
  // The first request of each tile inside the grid, by tile.
  std::vector<int32_t> single_at(TILES, -1);
  for (size_t k = 0; k < singles.size(); ++k) {
    const auto [r, c] = singles[k];
    // Requests outside the grid are ignored and keep no offset. For a duplicate request, only the
    // first gets an offset.
    if (r >= ROWS || c >= COLUMNS) continue;
    int32_t& slot = single_at[size_t{r} * COLUMNS + c];
    if (slot < 0) slot = static_cast<int32_t>(k);
  }
  for (uint32_t r = 0; r < ROWS; ++r) {
    uint32_t c = 0;
    while (c < COLUMNS) {
      const size_t tile = size_t{r} * COLUMNS + c;
      const uint8_t t = static_cast<uint8_t>(grid[tile]) & 15;
      // A requested tile always gets a run of one, and other runs stop before it, so its offset
      // points at a byte for that tile alone.
      if (single_at[tile] >= 0) {
        e.offsets[static_cast<size_t>(single_at[tile])] = static_cast<uint16_t>(e.bytes.size());
        e.bytes.push_back(t);
        ++c;
        continue;
      }
      // Runs hold at most 16 tiles and never cross a row end, matching what decode accepts.
      const uint32_t limit = std::min<uint32_t>(16, COLUMNS - c);
      uint32_t run = 1;
      while (run < limit && grid[tile + run] == grid[tile] && single_at[tile + run] < 0) ++run;
      e.bytes.push_back(static_cast<uint8_t>((run - 1) << 4 | t));
      c += run;
    }
  }
  return e;
}

RandoStatus apply_size_patch(rom::Rom& rom) {
  auto assembled = asm6502::assemble(".org $" + qn_util::hex_upper(LOADER, 4) + "\n" + std::string(kLoader));
  if (!assembled) return qn_util::err(RandoError(assembled.error()));
  qn_util::Bytes bytes = assembled->bytes();
  if (bytes.size() > LOADER_BYTES)
    return qn_util::err(RandoError::other("map loader patch is " + std::to_string(bytes.size()) + " bytes, room for " +
                                          std::to_string(LOADER_BYTES)));
  // Pads with 0xEA, the 6502 NOP, to exactly LOADER_BYTES.
  bytes.resize(LOADER_BYTES, 0xEA);
  if (RandoStatus r = rom.write_cpu(7, LOADER, bytes); !r) return r;
  RandoResult<uint8_t> op = rom.read_cpu(0, kRowPointerBuilder);
  if (!op) return qn_util::err(op.error());
  // The byte must be the LDA-immediate opcode 0xA9 before its operand is changed; the new operand
  // $7A is the page the loader copies to.
  if (*op != 0xA9) return qn_util::err(RandoError::rom("unexpected row-pointer builder"));
  return rom.write_cpu(0, kRowPointerBuilder + 1, std::array<uint8_t, 1>{0x7A});
}

RandoResult<uint32_t> resolve_pointer(const rom::Rom& rom, Cont c, uint16_t pointer) {
  // Turns a CPU pointer in the continent's bank into a ROM offset.
  return rom.cpu_offset(info(c).bank, pointer);
}

}  // namespace map
}  // namespace qn_rando::overworld
