#pragma once
// The run-length terrain maps of the four overworld continents: the byte format, the codes
// the overworld steps share, and the loader patch that lets the game load maps longer than
// its own.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando::rom {
struct Rom;
}

namespace qn_rando::overworld {

namespace terrain {
// The map byte's low nibble.
enum class Terrain : uint8_t {
  Town = 0, Cave = 1, Palace = 2, Bridge = 3, Desert = 4, Grass = 5, Forest = 6, Swamp = 7,
  Graveyard = 8, Road = 9, Lava = 10, Mountain = 11, Water = 12, WalkableWater = 13, Rock = 14, RiverDevil = 15,
};
// The character of the generators' text dump.
char dump_char(Terrain t);
}  // namespace terrain

namespace map {

using terrain::Terrain;

inline constexpr int COLUMNS = 64;
inline constexpr int ROWS = 75;
inline constexpr size_t TILES = COLUMNS * ROWS;
inline constexpr size_t VANILLA_MAP_BYTES = 896;
inline constexpr size_t MAX_MAP_BYTES = 1408;
inline constexpr uint16_t LOADER = 0xCDBE;  // bank 7, 55 bytes up to the game's loader at $CDF5
inline constexpr size_t LOADER_BYTES = 55;

using Grid = std::array<Terrain, TILES>;

enum class Cont : uint8_t { West = 0, DarkMassif = 1, East = 2, Maze = 3 };

struct ContInfo {
  std::string_view name;
  uint8_t bank;
  uint16_t pointer;      // where the map pointer lives
  uint16_t area_start;   // the map area written maps go to, $B470 or $B9F0
  uint8_t rows;          // rows decoded from the ROM
};
const ContInfo& info(Cont c);
inline constexpr std::array<Cont, 4> ALL = {Cont::West, Cont::DarkMassif, Cont::East, Cont::Maze};

struct Decoded {
  Grid tiles{};
  std::array<std::optional<uint16_t>, TILES> sources{};  // the byte that produced each tile
  size_t consumed = 0;
};

struct Encoded {
  qn_util::Bytes bytes;
  std::vector<std::optional<uint16_t>> offsets;  // per requested single, in request order
};

// The first min(rows, 75) rows of `data`; other tiles keep `fill`.
RandoResult<Decoded> decode(qn_util::ByteView data, uint32_t rows, Terrain fill);
// All 75 rows; each single (row, column) gets a one-tile byte of its own.
Encoded encode(const Grid& grid, const std::vector<std::pair<uint32_t, uint32_t>>& singles);
// Installs the loader that copies 1,408-byte maps to $7A00-$7F7F.
RandoStatus apply_size_patch(rom::Rom& rom);

// The PRG offset a map pointer addresses in the continent's bank.
RandoResult<uint32_t> resolve_pointer(const rom::Rom& rom, Cont c, uint16_t pointer);

}  // namespace map
}  // namespace qn_rando::overworld
