// The invented overworld of the synthetic image. It is laid out so that the world logic has
// something real to prove: the East lies beyond the raft, Old Orvane inside a ring of
// shallow water (Boots), a Magic Container behind rocks (Hammer), the Gilded Palace behind
// river devils (Flute), the sixth palace and New Orvane hidden until the Flute and the
// Hammer reveal them, and the last spells need every Magic Container of the world.
//
// Item bytes sit in item objects of side-view areas that the area pointer tables reach,
// beside areas of free small items, so the small-item shuffles find both kinds.

#include <algorithm>

#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/result.hpp"

namespace qn_rando_testkit {

namespace {

using qn_util::Bytes;

constexpr int W = 64, H = 75;

// Terrain codes.
constexpr uint8_t TOWN = 0, CAVE = 1, PALACE = 2, BRIDGE = 3, DESERT = 4, GRASS = 5, FOREST = 6, SWAMP = 7,
                  GRAVE = 8, ROAD = 9, LAVA = 10, MOUNTAIN = 11, WATER = 12, SHALLOWS = 13, ROCK = 14, DEVIL = 15;

struct Canvas {
  TerrainGrid t{};
  explicit Canvas(uint8_t fill) { t.fill(fill); }
  void rect(int x0, int y0, int x1, int y1, uint8_t terrain) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) t[static_cast<size_t>(y * W + x)] = terrain;
  }
  void ring(int x0, int y0, int x1, int y1, uint8_t terrain) {
    rect(x0, y0, x1, y0, terrain);
    rect(x0, y1, x1, y1, terrain);
    rect(x0, y0, x0, y1, terrain);
    rect(x1, y0, x1, y1, terrain);
  }
  void set(int x, int y, uint8_t terrain) { t[static_cast<size_t>(y * W + x)] = terrain; }
};

// Runs of at most 16 cells, never across a row's end.
Bytes encode(const TerrainGrid& g) {
  Bytes out;
  for (int y = 0; y < H; ++y) {
    int x = 0;
    while (x < W) {
      const uint8_t terrain = g[static_cast<size_t>(y * W + x)];
      int run = 1;
      while (x + run < W && run < 16 && g[static_cast<size_t>(y * W + x + run)] == terrain) ++run;
      out.push_back(static_cast<uint8_t>((run - 1) << 4 | terrain));
      x += run;
    }
  }
  return out;
}

// One place of a location table. A row of 0 leaves the place off the map.
struct Place {
  uint8_t slot, x, y, terrain;
  uint8_t pair = 0;     // pairing offset, column byte bits 6-7
  uint8_t flags = 0;    // flags byte
  uint8_t map = 0;      // map byte; 0 gives the slot number
  bool hidden = false;  // entry without a tile (row value 20); the hidden-place table places it
};
// Each palace's entry names its own area, as the game's do: a palace swapped onto another
// continent's site must show in the written table (the East's and the Mist Isle's palaces
// take maps 55-57 and 62, apart from the West's 52-54).

struct Continent {
  uint8_t bank;
  uint16_t map_addr, table_addr;
  std::vector<Place> places;
};

// `world` is the continent's world code, kept in the flags byte's low bits.
Bytes location_table(const std::vector<Place>& places, uint8_t world) {
  Bytes t(4 * 63, 0);
  for (const Place& p : places) {
    t[p.slot] = p.hidden ? 20 : static_cast<uint8_t>(p.y + 30);
    t[63 + p.slot] = static_cast<uint8_t>(p.x | p.pair << 6);
    t[126 + p.slot] = p.map ? p.map : p.slot;
    t[189 + p.slot] = static_cast<uint8_t>(p.flags | world);
  }
  return t;
}

// The item byte of a one-item area lies 6 bytes into it.
constexpr uint32_t kItemInArea = 6;

Bytes pointer_table(const std::vector<uint16_t>& pointers) {
  Bytes t(126, 0);
  for (size_t i = 0; i < pointers.size(); ++i) {
    t[2 * i] = static_cast<uint8_t>(pointers[i]);
    t[2 * i + 1] = static_cast<uint8_t>(pointers[i] >> 8);
  }
  return t;
}

uint16_t cpu(uint32_t prg_offset) { return static_cast<uint16_t>(0x8000 + (prg_offset & 0x3FFF)); }

}  // namespace

Bytes SyntheticVanilla::item_area(const std::vector<uint8_t>& items) {
  Bytes a = {0, 0x40, 0x00, 0x00};
  uint8_t column = 2;
  for (uint8_t item : items) {
    a.insert(a.end(), {static_cast<uint8_t>(0x20 | column), 0x0F, item});
    column = static_cast<uint8_t>(column + 3);
  }
  a.insert(a.end(), {0x35, 0x01});
  a[0] = static_cast<uint8_t>(a.size());
  return a;
}

void SyntheticVanilla::plant_world() {
  // --- West Vandria: the start field, a river, and the field of the third palace.
  Canvas west(WATER);
  west.rect(2, 2, 61, 36, GRASS);
  west.rect(2, 40, 61, 72, GRASS);
  west.rect(10, 16, 30, 17, MOUNTAIN);
  west.ring(50, 4, 58, 12, ROCK);
  west.ring(50, 60, 58, 70, SHALLOWS);
  west.rect(40, 48, 48, 52, FOREST);
  const std::vector<Place> west_places = {
      {0, 10, 5, PALACE},  {1, 20, 5, CAVE},    {2, 14, 8, FOREST},  {3, 54, 8, CAVE},    {4, 30, 30, FOREST},
      {5, 25, 10, GRASS},  {6, 40, 50, FOREST}, {7, 35, 14, ROAD},   {8, 38, 20, SWAMP},  {9, 42, 22, GRAVE},
      {10, 8, 25, CAVE},   {11, 8, 30, CAVE, 1}, {12, 14, 25, CAVE}, {13, 14, 30, CAVE},  {14, 30, 8, CAVE},
      {15, 45, 10, CAVE},  {16, 54, 65, CAVE},  {17, 20, 30, CAVE},  {18, 20, 45, CAVE},  {19, 30, 34, BRIDGE},
      {20, 36, 34, BRIDGE}, {21, 10, 50, BRIDGE}, {22, 14, 50, BRIDGE}, {23, 18, 27, FOREST}, {24, 44, 27, SWAMP},
      {25, 40, 32, FOREST}, {26, 42, 50, FOREST}, {27, 44, 50, FOREST}, {28, 46, 50, FOREST}, {29, 48, 50, FOREST},
      {30, 5, 14, ROAD},   {32, 5, 20, DESERT}, {41, 30, 70, BRIDGE}, {42, 58, 30, CAVE},  {43, 58, 45, CAVE},
      {44, 20, 60, GRAVE, 1}, {45, 5, 8, TOWN, 1}, {47, 40, 5, TOWN}, {48, 33, 36, TOWN},
      {49, 33, 41, TOWN, 1, 0, 0x4A},  // Olvey's own area is north of the river
      {50, 50, 30, TOWN},  {51, 25, 20, TOWN},  {52, 45, 18, PALACE}, {53, 55, 25, PALACE}, {54, 10, 65, PALACE},
  };

  // --- Dark Massif: one cave field; rows 60-74 stay mountain.
  Canvas dm(MOUNTAIN);
  dm.rect(1, 1, 62, 58, GRASS);
  dm.rect(20, 44, 40, 46, LAVA);
  std::vector<Place> dm_places;
  // Each mouth of a cave passage names the first of its passage (two mouths, or four from
  // slot 29 and 33) through its pairing offset, as the game's own tables do.
  for (uint8_t s = 0; s <= 36; ++s) {
    const uint8_t first = s < 28 ? static_cast<uint8_t>(s & ~1) : s == 28 ? uint8_t{28} : s <= 32 ? uint8_t{29} : uint8_t{33};
    dm_places.push_back({s, static_cast<uint8_t>(4 + (s % 10) * 6), static_cast<uint8_t>(4 + (s / 10) * 12), CAVE,
                         static_cast<uint8_t>(s - first)});
  }
  dm_places.push_back({42, 4, 50, CAVE});
  dm_places.push_back({43, 60, 50, CAVE});
  dm_places.push_back({56, 30, 50, GRASS});

  // --- East Vandria.
  Canvas east(WATER);
  east.rect(2, 2, 61, 72, GRASS);
  east.rect(2, 21, 15, 21, DEVIL);
  east.rect(15, 2, 15, 21, DEVIL);
  east.ring(50, 6, 58, 14, SHALLOWS);
  east.rect(20, 48, 40, 52, DESERT);
  east.rect(44, 54, 52, 56, LAVA);
  east.set(61, 51, TOWN);    // New Orvane, shown once the Hammer reveals it
  east.set(45, 72, PALACE);  // the sixth palace, shown once the Flute reveals it
  const std::vector<Place> east_places = {
      {0, 20, 30, FOREST}, {1, 45, 68, FOREST}, {2, 25, 40, ROAD},   {3, 27, 40, ROAD},   {4, 29, 40, ROAD},
      {5, 31, 40, ROAD},   {6, 45, 65, BRIDGE}, {7, 58, 51, BRIDGE}, {8, 20, 50, DESERT}, {9, 22, 50, DESERT},
      {10, 35, 60, GRASS}, {11, 25, 25, CAVE},  {12, 25, 22, CAVE},  {13, 40, 45, CAVE},  {14, 42, 45, CAVE},
      {15, 50, 40, CAVE},  {16, 52, 40, CAVE, 1}, {17, 20, 60, CAVE}, {18, 22, 60, CAVE}, {19, 24, 60, CAVE},
      {20, 26, 60, CAVE},  {21, 30, 50, SWAMP, 0, 0x40}, {22, 32, 50, LAVA}, {23, 34, 50, DESERT, 0, 0x40},
      {24, 36, 50, DESERT}, {25, 38, 50, DESERT}, {26, 40, 50, DESERT}, {27, 42, 55, FOREST}, {28, 44, 55, LAVA},
      {29, 46, 55, LAVA},  {30, 48, 55, LAVA},  {31, 50, 55, LAVA},  {32, 52, 55, LAVA},  {40, 60, 70, BRIDGE},
      {41, 60, 3, BRIDGE}, {45, 28, 22, TOWN},  {47, 30, 35, TOWN},
      {49, 61, 51, TOWN, 0, 0, 0, true},
      {51, 54, 10, TOWN},  {52, 40, 20, PALACE, 0, 0, 55},
      {53, 45, 72, PALACE, 0, 0, 56, true},
      {54, 6, 8, PALACE, 0, 0, 57},
  };

  // --- Mist Isle; rows 58-74 stay water.
  Canvas mist(WATER);
  mist.rect(2, 2, 61, 57, GRASS);
  mist.rect(8, 30, 20, 34, FOREST);
  const std::vector<Place> mist_places = {
      {37, 10, 10, CAVE}, {38, 14, 10, CAVE}, {39, 20, 20, CAVE}, {40, 4, 50, BRIDGE}, {52, 40, 30, PALACE, 0, 0, 62},
      {55, 30, 40, CAVE}, {57, 50, 10, CAVE}, {58, 52, 12, CAVE}, {59, 54, 14, CAVE}, {60, 56, 16, CAVE},
      {61, 58, 18, CAVE},
  };

  const Continent continents[4] = {
      {1, 0x905C, 0x861F, west_places},
      {1, 0xA64C, 0xA0FC, dm_places},
      {2, 0x9046, 0x861F, east_places},
      {2, 0xA64C, 0xA0FC, mist_places},
  };
  Canvas* canvases[4] = {&west, &dm, &east, &mist};
  static constexpr const char* kNames[4] = {"West Vandria", "Dark Massif", "East Vandria", "Mist Isle"};
  for (size_t c = 0; c < 4; ++c) {
    const Continent& k = continents[c];
    for (const Place& p : k.places)
      if (!p.hidden) canvases[c]->set(p.x, p.y, p.terrain);
    maps_[c] = canvases[c]->t;
    const Bytes map = encode(maps_[c]);
    if (map.size() > 896) qn_util::fatal(std::string("synthetic image: the map of ") + kNames[c] + " is too long");
    plant(std::string(kNames[c]) + " map", k.bank, k.map_addr, map);
    static constexpr uint8_t kWorldCode[4] = {0, 1, 2, 1};
    plant(std::string(kNames[c]) + " locations", k.bank, k.table_addr, location_table(k.places, kWorldCode[c]));
  }
  for (uint8_t bank : {1, 2}) {
    const uint16_t first = bank == 1 ? 0x905C : 0x9046;
    plant("map pointers of bank " + std::to_string(bank), bank, 0x8508,
          {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8), 0x4C, 0xA6});
  }

  // The hidden-place table of the fixed bank: revealed terrain, slot and y byte of the flute
  // place, then of the hammer place.
  plant("hidden places", 7, 0xDF64, {PALACE, TOWN, 53, 49, 72 + 30, 51 + 30});
  // Metatiles (four bytes per terrain) and palette bits per terrain, the loader's row-pointer
  // builder (LDA #$7C) and the East's third-stone switch (LDX #$01).
  Bytes metatiles(64), palettes(16);
  for (size_t i = 0; i < metatiles.size(); ++i) metatiles[i] = static_cast<uint8_t>(0x40 + i);
  for (size_t t = 0; t < palettes.size(); ++t) palettes[t] = static_cast<uint8_t>(0xF0 | (t * 5 + 1) % 4);
  plant("terrain metatiles", 0, 0x87A3, metatiles);
  plant("terrain palettes", 0, 0x87E3, palettes);
  plant("row-pointer builder", 0, 0x87F7, {0xA9, 0x7C});
  plant("third-stone switch", 2, 0x87A4, {0xA2, 0x01});

  // The game's code and data the overworld step patches: encounter timers and the spawn
  // routine's two sites, the scene tables, the stone and dock tables, the row bytes of the
  // fixed bank, the map loader's site with its region offsets.
  plant("encounter timers", 0, 0x8240, {0x30, 0x90, 0x20, 0x40, 0x10, 0x7F});
  plant("encounter spawn routine", 0, 0x8284, {0xAD, 0x06, 0x07});
  plant("encounter timer load", 0, 0x82B4, {0xB9, 0x3F, 0x82, 0x8D, 0x16, 0x05});
  for (uint8_t bank : {1, 2}) {
    Bytes scenes(14);
    for (size_t i = 0; i < scenes.size(); ++i) scenes[i] = static_cast<uint8_t>((i % 4) << 6 | (bank * 16 + i));
    plant("encounter scenes of bank " + std::to_string(bank), bank, 0x8409, scenes);
    plant("palace stones of bank " + std::to_string(bank), bank, 0x878F, Bytes(bank == 1 ? 11 : 12, 0));
  }
  plant("raft docks", 0, 0x8528, {20, 20, 100, 35});
  plant("bridge ends", 0, 0x8554, {80, 100, 4, 60});
  plant("continent rows", 7, 0xCB32, {67, 67, 67});
  plant("map region offsets", 7, 0xCD27, {0, 2, 0});
  plant("map loader", 7, 0xCDBE, Bytes(55, 0xEA));

  // --- Item locations of the overworld and the towns: (PRG offset of the item byte, item).
  struct Located {
    uint32_t item_offset;
    uint8_t item;
    const char* name;
  };
  const Located located[] = {
      {0x4DDA, 20, "Trophy Cave item"},        {0x501A, 14, "Magic Container Cave item"},
      {0x4DC7, 15, "Grass Tile item"},         {0x4FD2, 13, "West P-Bag Cave item"},
      {0x5059, 21, "Medicine Cave item"},      {0x4FE5, 15, "Heart Container Cave item"},
      {0x6502, 6, "Hammer Cave item"},         {0x65B3, 14, "Twin Rock item"},
      {0x8F9A, 15, "Water Tile item"},         {0x8EBC, 12, "Sunken P-Bag Cave item"},
      {0x8FA3, 11, "Risen P-Bag Cave item"},   {0x9001, 10, "Desert Tile item"},
      {0xA598, 14, "Magic Container Drop item"}, {0xA57B, 19, "Child Drop item"},
      {0xDB85, 7, "New Orvane Spell Tower item"}, {0xDB7C, 14, "New Orvane basement item"},
  };
  std::vector<uint16_t> tables[5];  // (1,$8523) (1,$A000) (2,$8523) (2,$A000) (3,$8523)
  for (const Located& l : located) {
    const uint32_t area = l.item_offset - kItemInArea;
    plant_at(l.name, area, item_area({l.item}));
    const uint8_t bank = static_cast<uint8_t>(area / 0x4000);
    const size_t table = bank == 3 ? 4 : bank == 1 ? ((area & 0x3FFF) >= 0x2000 ? 1 : 0)
                                                   : ((area & 0x3FFF) >= 0x2000 ? 3 : 2);
    tables[table].push_back(cpu(area));
  }

  // Free small items: areas of their own in banks 1, 2 and 3 and one in the fixed bank,
  // one area reached from two tables.
  const auto free_area = [&](const std::string& name, uint8_t bank, uint16_t addr, const std::vector<uint8_t>& items) {
    plant(name, bank, addr, item_area(items));
    return addr;
  };
  const uint16_t jar_area = free_area("small items: bank 1 red jar", 1, 0x8800, {17});
  tables[0].push_back(jar_area);
  tables[0].push_back(free_area("small items: bank 1 1-up", 1, 0x8820, {18}));
  tables[0].push_back(free_area("small items: bank 1 key and bag", 1, 0x8840, {8, 11}));
  tables[1].push_back(jar_area);  // the same area again
  tables[1].push_back(free_area("small items: fixed-bank blue jar", 7, 0xD400, {16}));
  tables[2].push_back(free_area("small items: bank 2 blue jar", 2, 0x8800, {16}));
  tables[4].push_back(free_area("small items: bank 3 key", 3, 0x9000, {8}));
  tables[4].push_back(free_area("small items: bank 3 bag and trophy", 3, 0x9020, {10, 20}));
  const std::pair<uint8_t, uint16_t> table_at[5] = {{1, 0x8523}, {1, 0xA000}, {2, 0x8523}, {2, 0xA000}, {3, 0x8523}};
  for (size_t i = 0; i < 5; ++i)
    plant("area pointers: bank " + std::to_string(table_at[i].first) + " $" + qn_util::hex_upper(table_at[i].second, 4),
          table_at[i].first, table_at[i].second, pointer_table(tables[i]));

  // Palaces: synthetic_palaces.cpp.

  // --- Item sprite tiles, the new-game template, lives and the point-bag ladder.
  Bytes tiles(64);
  for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(0x3C ^ (i * 7));
  plant_at("item sprite tiles", static_cast<uint32_t>(body_.size() - 0x20000 + 0x7800), tiles);
  // The template runs $BAE3-$BB08 around the crystal count at $BB00, which belongs to the
  // palace step (synthetic_palace_sites.cpp).
  Bytes start_template(29, 0);
  start_template[0] = start_template[1] = start_template[2] = 1;  // levels
  start_template[12] = start_template[13] = 4;                    // magic and heart containers
  plant("new-game template", 5, 0xBAE3, start_template);
  plant("new-game template after the crystal count", 5, 0xBB01, Bytes(8, 0));
  plant("lives", 7, 0xC359, {3});
  plant("point-bag ladder", 7, 0xE7F0, {6, 8, 10, 12});
}

}  // namespace qn_rando_testkit
