// The overworld map codec, the continent model read from the synthetic image, the hidden
// places and the write-back.

#include <gtest/gtest.h>

#include <random>

#include "qn_rando/overworld/continent.hpp"
#include "qn_rando/overworld/hidden.hpp"
#include "qn_rando/overworld/map.hpp"
#include "qn_rando/overworld/write.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/world.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando::overworld {
namespace {

using continent::Continent;
using continent::Reveal;
using map::Cont;
using map::Terrain;

// Builds the synthetic image once, on first call, and every test that follows reads from that same
// instance.
const qn_rando_testkit::SyntheticVanilla& synthetic() {
  static const qn_rando_testkit::SyntheticVanilla v;
  return v;
}

// Registers the "overworld" writer on a fresh copy, so later writes mark their bytes in prg_owner
// and claimed() can count them.
rom::Rom fresh_rom() {
  rom::Rom r = *rom::Rom::from_body(synthetic().body());
  r.register_writer("overworld");
  return r;
}

std::array<Continent, 4> vanilla_continents(const rom::Rom& rom) {
  std::array<Continent, 4> out;
  for (size_t i = 0; i < 4; ++i) out[i] = *Continent::vanilla(rom, map::ALL[i]);
  return out;
}

// Counts the PRG bytes that carry a nonzero owner, so a count of zero means nothing has been
// written since fresh_rom().
size_t claimed(const rom::Rom& rom) {
  return static_cast<size_t>(std::count_if(rom.prg_owner.begin(), rom.prg_owner.end(), [](uint8_t o) { return o != 0; }));
}

map::Grid uniform(Terrain t) {
  map::Grid g;
  g.fill(t);
  return g;
}

// Four 0xF5 bytes fill one 64-tile row, so each covers 16 tiles. For tile 17 of row 2, the run
// holding it is the second byte of row 2, which is offset 2*4+1 = 9 in sources.
TEST(OverworldMap, DecodeRulesAndErrors) {
  qn_util::Bytes four_runs(4 * 75, 0xF5);
  auto d = map::decode(four_runs, 75, Terrain::Water);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->consumed, 300u);
  EXPECT_EQ(d->sources[64 * 2 + 17], std::optional<uint16_t>(9));

  // The first three bytes cover 48 tiles and 0x75 adds 8 more, making 56. The last 0xF5 would then
  // reach 72, past column 64, so it is refused.
  qn_util::Bytes crossing = {0xF5, 0xF5, 0xF5, 0x75, 0xF5};
  EXPECT_EQ(map::decode(crossing, 75, Terrain::Water).error().message(),
            "ROM: overworld map run crosses the end of row 0");
  // Sixty rows are decoded and nothing after them is read; the rest keeps the fill.
  const qn_util::Bytes sixty(4 * 60, 0xF6);
  d = map::decode(sixty, 60, Terrain::Mountain);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->tiles[64 * 59], Terrain::Forest);
  EXPECT_EQ(d->tiles[64 * 60], Terrain::Mountain);
  EXPECT_EQ(d->sources[64 * 60], std::nullopt);
  // The input holds twelve full rows plus two runs, so the data runs out while row 12 is still
  // being filled.
  const qn_util::Bytes short_map(4 * 12 + 2, 0xF6);
  EXPECT_EQ(map::decode(short_map, 75, Terrain::Water).error().message(), "ROM: overworld map ends in row 12");
}

// A uniform grass grid is all maximal runs, four bytes per row over 75 rows.
TEST(OverworldMap, EncodeRunsAndSingles) {
  map::Grid g = uniform(Terrain::Grass);
  map::Encoded e = map::encode(g, {});
  EXPECT_EQ(e.bytes.size(), 4u * 75u);
  EXPECT_EQ(qn_util::Bytes(e.bytes.begin(), e.bytes.begin() + 4), (qn_util::Bytes{0xF5, 0xF5, 0xF5, 0xF5}));
  // A single at column 20 among equal tiles: 16, 4, the single, 16, 16, 11.
  e = map::encode(g, {{0, 20}, {0, 20}, {80, 3}});
  EXPECT_EQ(qn_util::Bytes(e.bytes.begin(), e.bytes.begin() + 6), (qn_util::Bytes{0xF5, 0x35, 0x05, 0xF5, 0xF5, 0xA5}));
  EXPECT_EQ(e.offsets, (std::vector<std::optional<uint16_t>>{2, std::nullopt, std::nullopt}));

  // Round trips over random grids and singles.
  std::mt19937 rng(53);
  // Each random grid is mostly terrain 5, with other kinds spread sparsely, so it has long runs
  // broken by short ones. Decoding what encode() wrote must return the same tiles and read exactly
  // the bytes written.
  for (int round = 0; round < 200; ++round) {
    map::Grid grid;
    const uint32_t kinds = 1 + rng() % 16;
    for (Terrain& t : grid) t = static_cast<Terrain>(rng() % 3 == 0 ? rng() % kinds : 5);
    std::vector<std::pair<uint32_t, uint32_t>> singles;
    // Rows up to 75 and columns up to 64 can fall outside the 75x64 grid, so some entries get no
    // offset and are skipped below.
    for (uint32_t k = rng() % 8; k > 0; --k) singles.emplace_back(rng() % 76, rng() % 65);
    const map::Encoded enc = map::encode(grid, singles);
    auto back = map::decode(enc.bytes, 75, Terrain::Water);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->tiles, grid) << round;
    ASSERT_EQ(back->consumed, enc.bytes.size());
    for (size_t k = 0; k < singles.size(); ++k) {
      const auto [r, c] = singles[k];
      if (!enc.offsets[k]) continue;
      EXPECT_EQ(back->sources[r * 64 + c], enc.offsets[k]);
      // A single must get a run of one to itself, so the tile's source is that byte alone and not
      // part of a longer run.
      EXPECT_EQ(enc.bytes[*enc.offsets[k]] >> 4, 0);  // a byte of its own
    }
  }
  // The synthetic maps use maximal runs: encoding their grids gives back their bytes; a map
  // with split runs comes back shorter.
  const rom::Rom rom = fresh_rom();
  // Re-encoding the decoded West map must give back the very bytes at 0x505C, since the synthetic
  // map already uses maximal runs.
  const auto west = map::decode(std::span(rom.prg).subspan(0x505C, 1408), 75, Terrain::Water);
  ASSERT_TRUE(west);
  const map::Encoded again = map::encode(west->tiles, {});
  EXPECT_TRUE(std::equal(again.bytes.begin(), again.bytes.end(), rom.prg.begin() + 0x505C));
  // Each 0x75 byte covers 8 tiles, so there are eight bytes per row. Re-encoding merges them into
  // four 16-tile runs, which gives 300 bytes instead of 600.
  qn_util::Bytes split(8 * 75, 0x75);
  EXPECT_EQ(map::encode(map::decode(split, 75, Terrain::Water)->tiles, {}).bytes.size(), 4u * 75u);
}

// The 55 expected loader bytes plus the single byte at 0:87F8 make the 56 claimed bytes.
TEST(OverworldMap, SizePatchWritesTheLoaderAndTheRowBase) {
  rom::Rom rom = fresh_rom();
  ASSERT_TRUE(map::apply_size_patch(rom));
  const qn_util::Bytes want = {0xAE, 0x06, 0x07, 0xBD, 0x27, 0xCD, 0xAA, 0xBD, 0x08, 0x85, 0x85, 0x02, 0xBD, 0x09,
                               0x85, 0x85, 0x03, 0xA9, 0x00, 0x85, 0x04, 0xA8, 0xA9, 0x7A, 0x85, 0x05, 0xA2, 0x05,
                               0xB1, 0x02, 0x91, 0x04, 0xC8, 0xD0, 0xF9, 0xE6, 0x03, 0xE6, 0x05, 0xCA, 0xD0, 0xF2,
                               0xB1, 0x02, 0x99, 0x00, 0x7F, 0xC8, 0x10, 0xF8, 0xA0, 0x00, 0x4C, 0xF5, 0xCD};
  const uint32_t at = *rom.cpu_offset(7, 0xCDBE);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), rom.prg.begin() + at));
  EXPECT_EQ(*rom.read_cpu(0, 0x87F8), 0x7A);
  EXPECT_EQ(claimed(rom), 56u);

  // When the row-pointer builder does not match, the patch stops after the loader is written. So
  // the 55 loader bytes stay claimed but the row-base byte is not.
  rom::Rom foreign = *rom::Rom::from_body(synthetic().broken("row-pointer builder"));
  foreign.register_writer("overworld");
  EXPECT_EQ(map::apply_size_patch(foreign).error().message(), "ROM: unexpected row-pointer builder");
  EXPECT_EQ(claimed(foreign), 55u);  // the loader is in
}

// Continent rows start at map row 30, so a location's y minus 30 is the world spot's y. Grid tiles
// must match the world's map cells byte for byte.
TEST(OverworldContinent, TheSyntheticContinentsAgreeWithTheWorld) {
  const rom::Rom rom = fresh_rom();
  const world::World w = *world::World::vanilla(rom);
  for (Cont c : map::ALL) {
    auto k = Continent::vanilla(rom, c);
    ASSERT_TRUE(k) << k.error().message();
    const size_t i = static_cast<size_t>(c);
    for (uint32_t t = 0; t < k->rows * 64; ++t) ASSERT_EQ(static_cast<uint8_t>(k->grid[t]), w.maps[i].cells[t]) << i;
    // Every placed slot stands where the world's spot stands.
    for (uint8_t s : k->placed()) {
      const auto spot = std::find_if(w.spots.begin(), w.spots.end(),
                                     [&](const world::Spot& p) { return p.continent == i && p.slot == s; });
      ASSERT_NE(spot, w.spots.end()) << i << " " << int(s);
      EXPECT_EQ(spot->x, k->locs[s].x);
      EXPECT_EQ(spot->y, k->locs[s].y - 30);
    }
  }
  // Vanilla connectors only.
  const Continent west = *Continent::vanilla(rom, Cont::West);
  EXPECT_FALSE(west.used[40]);
  EXPECT_TRUE(west.used[41] && west.used[42] && west.used[43]);
  const Continent east = *Continent::vanilla(rom, Cont::East);
  EXPECT_TRUE(east.used[40] && east.used[41]);
  EXPECT_FALSE(east.used[42] || east.used[43]);
  EXPECT_EQ(Continent::vanilla(rom, Cont::DarkMassif)->grid[64 * 70], Terrain::Mountain);
  // The flute place: shown, revealed by the Flute, covered by what the map shows there.
  EXPECT_TRUE(east.shown[53]);
  EXPECT_EQ(east.reveal[53], Reveal::Flute);
  EXPECT_EQ(east.reveal[49], Reveal::Hammer);
  EXPECT_EQ(east.cover[53], east.grid[72 * 64 + 45]);
  EXPECT_EQ(east.icon[53], Terrain::Palace);
  EXPECT_EQ(east.slot_bytes(53)[0], 0);
  // Only the East's slots 49, 52, 53 and 54 need a tile encoded as a single. The West's start slot
  // 0 is never one.
  std::vector<uint8_t> singles;
  for (const auto& [slot, row, col] : east.single_tiles()) singles.push_back(slot);
  EXPECT_EQ(singles, (std::vector<uint8_t>{49, 52, 53, 54}));
  const auto west_singles = west.single_tiles();
  EXPECT_TRUE(std::none_of(west_singles.begin(), west_singles.end(),
                           [](const auto& t) { return std::get<0>(t) == 0; }));  // North Palace is the start
  EXPECT_EQ(loc::catalogue().size(), 145u);
}

// Each case rewrites the bank-7 slot byte and row byte so that the flute place is out of range or
// already shown. In every case neither slot 52 nor slot 53 ends up with a reveal.
TEST(OverworldContinent, HiddenPlacesOutOfRangeOrAlreadyShownAreIgnored) {
  for (const auto& [slot, y] : {std::pair<uint8_t, uint8_t>{63, 102}, {52, 102}, {53, 10}}) {
    rom::Rom rom = fresh_rom();
    ASSERT_TRUE(rom.write_cpu(7, 0xDF66, std::array<uint8_t, 1>{slot}));
    ASSERT_TRUE(rom.write_cpu(7, 0xDF68, std::array<uint8_t, 1>{y}));
    const Continent east = *Continent::vanilla(rom, Cont::East);
    EXPECT_FALSE(east.reveal[53].has_value()) << int(slot);
    EXPECT_EQ(east.reveal[52], std::nullopt);
  }
}

// Writing an unchanged table claims nothing. Moving slot 5 claims four bytes, with its y at 0x861F
// + 5.
TEST(OverworldContinent, WriteTableWritesOnlyWhatChanged) {
  rom::Rom rom = fresh_rom();
  Continent west = *Continent::vanilla(rom, Cont::West);
  ASSERT_TRUE(west.write_table(rom, false));
  EXPECT_EQ(claimed(rom), 0u);
  west.locs[5].y = 50;
  ASSERT_TRUE(west.write_table(rom, false));
  EXPECT_EQ(claimed(rom), 4u);
  EXPECT_EQ(*rom.read_cpu(1, 0x861F + 5), 50);
  // A slot neither used nor listed keeps bytes that put it on the map, unless asked.
  ASSERT_TRUE(rom.write_cpu(1, 0x861F + 60, std::array<uint8_t, 1>{40}));
  ASSERT_TRUE(west.write_table(rom, false));
  EXPECT_EQ(*rom.read_cpu(1, 0x861F + 60), 40);
  ASSERT_TRUE(west.write_table(rom, true));
  EXPECT_EQ(*rom.read_cpu(1, 0x861F + 60), 0);
}

TEST(OverworldHidden, WritesAndAttributes) {
  // Without either place exactly two bytes are written.
  rom::Rom rom = fresh_rom();
  // With no reveals at all, only the two 0xFF bytes are written, one at 2:8372 and one at 7:DF9C.
  Continent east = *Continent::vanilla(rom, Cont::East);
  Continent bare = east;
  bare.reveal.fill(std::nullopt);
  ASSERT_TRUE(hidden::write(rom, bare, false));
  EXPECT_EQ(claimed(rom), 2u);
  EXPECT_EQ(*rom.read_cpu(2, 0x8372), 0xFF);
  EXPECT_EQ(*rom.read_cpu(7, 0xDF9C), 0xFF);

  // Two flute places: the lower slot is written.
  rom = fresh_rom();
  // Slot 52 and slot 53 are both flute places here. The table at 7:DF66 takes the lower one, 52.
  Continent two = east;
  two.reveal[52] = Reveal::Flute;
  ASSERT_TRUE(hidden::write(rom, two, false));
  EXPECT_EQ(*rom.read_cpu(7, 0xDF66), 52);
  EXPECT_EQ(*rom.read_cpu(7, 0xDF67), 49);
  EXPECT_EQ(*rom.read_cpu(7, 0xDF9C), 51);
  EXPECT_EQ(*rom.read_cpu(7, 0xDFA2), 62);

  // Legacy reveal shows a palace whatever the icon, with the palace's metatile.
  rom = fresh_rom();
  // In legacy mode the icon byte is always the palace, even though slot 53's icon was set to a
  // cave. The metatile bytes are copied from the palace's metatile.
  Continent legacy = east;
  legacy.icon[53] = Terrain::Cave;
  ASSERT_TRUE(hidden::write(rom, legacy, true));
  EXPECT_EQ(*rom.read_cpu(7, 0xDF64), static_cast<uint8_t>(Terrain::Palace));
  const auto palace = *hidden::metatile(rom, Terrain::Palace);
  EXPECT_EQ(*rom.read_cpu(7, 0xDF6A + 3), palace[0]);
  EXPECT_EQ(*rom.read_cpu(7, 0xDF6A + 9), palace[3]);
  EXPECT_EQ(*rom.read_cpu(7, 0xDF6A + 14), 0xFF);

  // Row 14 of a screen: only the block's upper pair counts. Row 15 (y = 45): the second
  // nametable.
  const auto [addr14, value14] = *hidden::attribute(rom, 30 + 14, 10, Terrain::Palace, east);
  EXPECT_EQ(value14 & 0xF0, 0);
  EXPECT_EQ(addr14, 0x23C0 + 7 * 8 + 5);
  // Map row 45 is screen row 15 and falls into the second nametable's attribute table at row 0.
  // Column 3 gives index 1 there.
  const auto [addr45, value45] = *hidden::attribute(rom, 45, 3, Terrain::Palace, east);
  EXPECT_EQ(addr45, 0x2BC0 + 0 * 8 + 1);
  (void)value45;
  Continent at45 = east;
  at45.locs[53].y = 45;
  at45.locs[53].x = 3;
  rom = fresh_rom();
  // With the flute place moved to row 45, both address bytes in the written table at 7:DF6A switch
  // to the second nametable's page.
  ASSERT_TRUE(hidden::write(rom, at45, false));
  EXPECT_EQ(*rom.read_cpu(7, 0xDF6A), 0x28);
  EXPECT_EQ(*rom.read_cpu(7, 0xDF6A + 10), 0x2B);
}

TEST(OverworldWrite, NothingChangedWritesNothing) {
  rom::Rom rom = fresh_rom();
  // write_all over the continents exactly as read must leave every byte unclaimed.
  ASSERT_TRUE(write::write_all(rom, vanilla_continents(rom), false, false));
  EXPECT_EQ(claimed(rom), 0u);
}

TEST(OverworldWrite, RoundTripAndStoneTables) {
  rom::Rom rom = fresh_rom();
  std::array<Continent, 4> cs = vanilla_continents(rom);
  // Move the West's fifth place and paint a lake; the East's table changes too.
  cs[0].locs[5].y = 40;
  cs[0].locs[5].x = 12;
  cs[0].grid[20 * 64 + 40] = Terrain::Water;
  cs[0].map_dirty = cs[0].table_dirty = true;
  cs[2].table_dirty = true;
  ASSERT_TRUE(write::write_all(rom, cs, false, true));
  // Reading every continent back from the written image must give the same grid, the same placed
  // slots and the same slot bytes.
  for (size_t i = 0; i < 4; ++i) {
    const Continent back = *Continent::vanilla(rom, map::ALL[i]);
    EXPECT_EQ(back.grid, cs[i].grid) << i;
    EXPECT_EQ(back.placed(), cs[i].placed()) << i;
    for (uint8_t s : back.placed()) EXPECT_EQ(back.slot_bytes(s), cs[i].slot_bytes(s)) << i << " " << int(s);
  }
  // Stones: RAM addresses of the palace tiles' bytes; the Gilded Palace has none.
  const auto stone = [&](uint8_t bank, int entry) {
    return std::pair(static_cast<uint16_t>(*rom.read_cpu(bank, static_cast<uint16_t>(0x878F + 2 * entry)) |
                                           *rom.read_cpu(bank, static_cast<uint16_t>(0x8790 + 2 * entry)) << 8),
                     *rom.read_cpu(bank, static_cast<uint16_t>(0x8797 + entry)));
  };
  // Re-encoding the West with the same singles gives the byte offset of the row-18, column-45
  // palace tile. Its RAM address is 0x7C00 plus that offset.
  const map::Encoded west = map::encode(cs[0].grid, {{18 - 0, 45}, {25, 55}, {65, 10}});
  EXPECT_EQ(stone(1, 0), std::pair(static_cast<uint16_t>(0x7C00 + *west.offsets[0]), uint8_t{0}));
  EXPECT_EQ(stone(1, 2).second, 2);
  // Entry 2 of bank 2 has no palace tile, so it holds a pointer of 0 and the byte 0xFF.
  EXPECT_EQ(stone(2, 2), std::pair(uint16_t{0}, uint8_t{0xFF}));
  EXPECT_EQ(stone(2, 3).second, 3);
  EXPECT_EQ(*rom.read_cpu(2, 0x87A5), 0x01);  // the Gilded Palace keeps the switch off
  // Docks: the raft tables, and bridge ends for the East and Mist Isle, never the West.
  EXPECT_EQ(*rom.read_cpu(0, 0x8528), cs[0].locs[41].x);
  EXPECT_EQ(*rom.read_cpu(0, 0x852B), cs[2].locs[41].y);
  EXPECT_EQ(*rom.read_cpu(0, 0x8555), cs[2].locs[40].y);
  EXPECT_EQ(*rom.read_cpu(0, 0x8554), cs[3].locs[40].y);
  // The hidden places went through the bank-7 table.
  EXPECT_EQ(*rom.read_cpu(7, 0xDF66), 53);
}

TEST(OverworldWrite, MapSizesAndTheLoaderPatch) {
  // A West map of a given byte count: grass, then tiles split off one by one.
  const auto sized = [](Continent c, size_t bytes, const rom::Rom& rom) {
    c.grid = uniform(Terrain::Grass);
    c.map_dirty = true;
    c.paint_icons();
    std::vector<bool> keep(map::TILES, false);
    for (const auto& [slot, row, col] : c.single_tiles()) keep[row * 64 + col] = true;
    for (uint8_t s : c.placed()) keep[(c.locs[s].y - 30u) * 64 + c.locs[s].x] = true;
    size_t n = write::encode_cont(rom, c)->bytes.size();
    for (size_t t = 0; t < map::TILES && n < bytes; ++t) {
      if (keep[t]) continue;
      const Terrain old = c.grid[t];
      c.grid[t] = t % 2 ? Terrain::Desert : Terrain::Forest;
      const size_t m = write::encode_cont(rom, c)->bytes.size();
      if (m > bytes) c.grid[t] = old;
      else n = m;
    }
    return c;
  };
  // The sizes sit on either side of 896 and 1408. 1409 must fail as a retry, and anything above
  // 896 needs the loader patch, marked by 0x7A at 0:87F8.
  for (size_t bytes : {size_t{896}, size_t{897}, size_t{1408}, size_t{1409}}) {
    SCOPED_TRACE(bytes);
    rom::Rom rom = fresh_rom();
    std::array<Continent, 4> cs = vanilla_continents(rom);
    cs[0] = sized(cs[0], bytes, rom);
    ASSERT_EQ(write::encode_cont(rom, cs[0])->bytes.size(), bytes);
    auto r = write::write_all(rom, cs, false, false);
    if (bytes == 1409) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is_retry());
      EXPECT_EQ(r.error().text, "West Vandria map is 1409 bytes (max 1408)");
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    const bool patched = *rom.read_cpu(0, 0x87F8) == 0x7A;
    EXPECT_EQ(patched, bytes > 896);
    // The patched map area starts at 0x7A00 instead of 0x7C00. Every stone, the unchanged East's
    // included, must point inside the 0x580 (1408) bytes from that base.
    const uint16_t base = patched ? 0x7A00 : 0x7C00;
    // Stones of every continent use the base, the East's unchanged map too.
    const uint16_t east_stone = static_cast<uint16_t>(*rom.read_cpu(2, 0x878F) | *rom.read_cpu(2, 0x8790) << 8);
    EXPECT_GE(east_stone, base);
    EXPECT_LT(east_stone, base + 0x580);
    // A map shorter than 1408 bytes leaves 0x0B in the area's last byte, which the encoded data
    // never ends on.
    const uint32_t area = *rom.cpu_offset(1, 0xB470);
    EXPECT_EQ(rom.prg[area + bytes - 1] == 0x0B, false);
    if (bytes < 1408) {
      EXPECT_EQ(rom.prg[area + 1407], 0x0B);
    }
  }
}

}  // namespace
}  // namespace qn_rando::overworld
