// The game's own overworld as the randomizer's logic sees it: the four run-length maps, one
// place per used location-table entry, the passages the map does not show, and the item
// locations of caves, towns and palaces with the requirements the game puts on them.

#include <algorithm>
#include <array>

#include "qn_rando/rom.hpp"
#include "qn_rando/world.hpp"

namespace qn_rando::world {

namespace {

// Each map decodes to 75 rows of 64 terrain cells.
constexpr uint32_t kRows = 75;
constexpr uint32_t kColumns = 64;
// A spot's y is its row value minus 30. For example, raw[0] 0xA4 masks to 36, which gives y = 6.
constexpr uint8_t kFirstMapRow = 30;  // row values below this have no tile

// Continent indices. They follow the order of continent_tables, and therefore of World::maps, and
// of continent_name.
constexpr uint8_t kWest = 0, kDarkMassif = 1, kEast = 2, kMist = 3;

// The location byte for column c and slot s sits at table + c * 63 + s. slots lists the entries
// that become spots.
struct ContinentTable {
  uint32_t map;    // PRG offset of the terrain map
  uint32_t table;  // PRG offset of the four 63-byte location columns
  std::vector<uint8_t> slots;
};

// Inclusive range first..last followed by the extra slots. For example, slot_run(0, 36, {42, 43,
// 56}) gives 40 slots. The loop counter is 32-bit so that last = 255 ends.
std::vector<uint8_t> slot_run(uint8_t first, uint8_t last, std::initializer_list<uint8_t> more) {
  std::vector<uint8_t> out;
  for (uint32_t s = first; s <= last; ++s) out.push_back(static_cast<uint8_t>(s));
  out.insert(out.end(), more);
  return out;
}

// Built on the first call and shared by reference afterwards.
const std::array<ContinentTable, 4>& continent_tables() {
  static const std::array<ContinentTable, 4> tables = {{
      {0x505C, 0x461F, slot_run(0, 30, {32, 41, 42, 43, 44, 45, 47, 48, 49, 50, 51, 52, 53, 54})},
      {0x664C, 0x60FC, slot_run(0, 36, {42, 43, 56})},
      {0x9046, 0x861F, slot_run(0, 32, {40, 41, 45, 47, 49, 51, 52, 53, 54})},
      {0xA64C, 0xA0FC, {37, 38, 39, 40, 52, 55, 57, 58, 59, 60, 61}},
  }};
  return tables;
}

struct SpotName {
  uint8_t continent, slot;
  std::string_view name;
};

// Searched linearly by spot_name. Pairs not listed here get a generated name.
constexpr SpotName kSpotNames[] = {
    {0, 0, "North Palace"},
    {0, 1, "Trophy Cave"},
    {0, 2, "Forest near the start"},
    {0, 3, "Magic Container Cave"},
    {0, 4, "Forest by Olvey"},
    {0, 5, "Grass Tile"},
    {0, 6, "Pellam's Woods 1"},
    {0, 7, "Trap Road"},
    {0, 8, "Swamp 1"},
    {0, 9, "Graveyard 1"},
    {0, 10, "Vossin Cave North"},
    {0, 11, "Vossin Cave South"},
    {0, 12, "Jump Cave North"},
    {0, 13, "Jump Cave South"},
    {0, 14, "West P-Bag Cave"},
    {0, 15, "Medicine Cave"},
    {0, 16, "Heart Container Cave"},
    {0, 17, "Fairy Cave Drop"},
    {0, 18, "Fairy Cave Exit"},
    {0, 19, "Bridge north of Olvey"},
    {0, 20, "Bridge east of Olvey"},
    {0, 21, "Bridge after DM (west)"},
    {0, 22, "Bridge after DM (east)"},
    {0, 23, "Forest by the Jump Cave"},
    {0, 24, "Swamp 2"},
    {0, 25, "Forest east of Olvey"},
    {0, 26, "Pellam's Woods 2"},
    {0, 27, "Pellam's Woods 3"},
    {0, 28, "Pellam's Woods 4"},
    {0, 29, "Pellam's Woods 5"},
    {0, 30, "Road"},
    {0, 32, "Desert"},
    {0, 41, "Raft Dock (West)"},
    {0, 42, "Dark Massif Entrance"},
    {0, 43, "Dark Massif Exit"},
    {0, 44, "King's Tomb"},
    {0, 45, "Tamrow"},
    {0, 47, "Harnel"},
    {0, 48, "Olvey (south)"},
    {0, 49, "Olvey (north)"},
    {0, 50, "Pellam's House"},
    {0, 51, "Kembry"},
    {0, 52, "Palace 1 site"},
    {0, 53, "Palace 2 site"},
    {0, 54, "Palace 3 site"},
    {1, 28, "Hammer Cave"},
    {1, 42, "DM Connector 1"},
    {1, 43, "DM Connector 2"},
    {1, 56, "Twin Rock"},
    {2, 0, "Forest by Dastrel"},
    {2, 1, "Forest by Palace 6"},
    {2, 2, "Trap Road 1"},
    {2, 3, "Trap Road 2"},
    {2, 4, "Trap Road 3"},
    {2, 5, "Trap Road to the Valley"},
    {2, 6, "Bridge to Palace 6"},
    {2, 7, "Bridge to Orvane"},
    {2, 8, "Desert Trap 1"},
    {2, 9, "Desert Trap 2"},
    {2, 10, "Water Tile"},
    {2, 11, "Dastrel Passthrough South"},
    {2, 12, "Dastrel Passthrough North"},
    {2, 13, "Sunken P-Bag Cave"},
    {2, 14, "Risen P-Bag Cave"},
    {2, 15, "New Orvane Passthrough West"},
    {2, 16, "New Orvane Passthrough East"},
    {2, 17, "Valley Passthrough 2 Start"},
    {2, 18, "Valley Passthrough 2 End"},
    {2, 19, "Valley Passthrough 1 End"},
    {2, 20, "Valley Passthrough 1 Start"},
    {2, 21, "Swamp"},
    {2, 22, "Lava (unused)"},
    {2, 23, "Desert 1"},
    {2, 24, "Desert 2"},
    {2, 25, "Desert 3"},
    {2, 26, "Desert Tile"},
    {2, 27, "Forest 2"},
    {2, 28, "Lava 1"},
    {2, 29, "Lava 2"},
    {2, 30, "Lava Trap 1"},
    {2, 31, "Lava Trap 2"},
    {2, 32, "Lava Trap 3"},
    {2, 40, "Bridge to Mist Isle"},
    {2, 41, "Raft Dock (East)"},
    {2, 45, "Dastrel"},
    {2, 47, "Velmark"},
    {2, 49, "New Orvane"},
    {2, 51, "Old Orvane"},
    {2, 52, "Palace 5 site"},
    {2, 53, "Palace 6 site"},
    {2, 54, "Gilded Palace site"},
    {3, 37, "Maze Trap 1"},
    {3, 38, "Maze Trap 2"},
    {3, 39, "Magic Container Drop"},
    {3, 40, "Bridge to East"},
    {3, 52, "Palace 4 site"},
    {3, 55, "Child Drop"},
    {3, 57, "Maze Trap 3"},
    {3, 58, "Maze Trap 4"},
    {3, 59, "Maze Trap 5"},
    {3, 60, "Maze Trap 6"},
    {3, 61, "Maze Trap 7"},
};

// Dark Massif slot 5, which is not listed, becomes "DM Cave (slot 5)". Other unlisted pairs become
// the continent name plus the slot number.
std::string spot_name(uint8_t continent, uint8_t slot) {
  for (const SpotName& n : kSpotNames)
    if (n.continent == continent && n.slot == slot) return std::string(n.name);
  if (continent == kDarkMassif && slot < 37) return "DM Cave (slot " + std::to_string(slot) + ")";
  return std::string(continent_name(continent)) + " slot " + std::to_string(slot);
}

// A connector's payload is the continent on the other side; add_links joins it to the spot with
// the same slot there. Town payloads 0-7 index kTownNames, and 8 is used by the Pellam row.
// Palaces: West slots 52-54 give 1-3, Mist slot 52 gives 4, East slots 52-54 give 5-7 (for example
// 54 - 47 = 7).
SpotKind spot_kind(uint8_t continent, uint8_t slot) {
  switch (continent) {
    case kWest:
      if (slot == 41) return SpotKind::connector(kEast);
      if (slot == 42 || slot == 43) return SpotKind::connector(kDarkMassif);
      if (slot == 45) return SpotKind::town(0);
      if (slot == 47) return SpotKind::town(1);
      if (slot == 48 || slot == 49) return SpotKind::town(2);
      if (slot == 50) return SpotKind::town(8);
      if (slot == 51) return SpotKind::town(3);
      if (slot >= 52 && slot <= 54) return SpotKind::palace(static_cast<uint8_t>(slot - 51));
      break;
    case kDarkMassif:
      if (slot == 42 || slot == 43) return SpotKind::connector(kWest);
      break;
    case kEast:
      if (slot == 40) return SpotKind::connector(kMist);
      if (slot == 41) return SpotKind::connector(kWest);
      if (slot == 45) return SpotKind::town(4);
      if (slot == 47) return SpotKind::town(5);
      if (slot == 49) return SpotKind::town(6);
      if (slot == 51) return SpotKind::town(7);
      if (slot >= 52 && slot <= 54) return SpotKind::palace(static_cast<uint8_t>(slot - 47));
      break;
    case kMist:
      if (slot == 40) return SpotKind::connector(kEast);
      if (slot == 52) return SpotKind::palace(4);
      break;
    default:
      break;
  }
  return SpotKind::plain();
}

// Indexed by the town numbers that spot_kind assigns; names the wizard locations.
constexpr std::array<std::string_view, 8> kTownNames = {"Tamrow",     "Harnel",    "Olvey", "Kembry", "Dastrel",
                                                        "Velmark",    "New Orvane", "Old Orvane"};

// East places that show only once an item reveals them, when their entry has no tile.
struct HiddenPlace {
  uint8_t slot, x, y;
  ItemId reveal;
};
constexpr HiddenPlace kHidden[] = {{53, 45, 72, ItemId::Flute}, {49, 61, 51, ItemId::Hammer}};

// file_offset is an iNES file offset, converted with prg_from_ines before it is read.
struct OverworldItem {
  uint32_t file_offset;
  uint8_t continent, slot;
  LocClass loc_class;
};
constexpr OverworldItem kOverworldItems[] = {
    {0x4DEA, kWest, 1, LocClass::Ordinary},        {0x502A, kWest, 3, LocClass::Ordinary},
    {0x4DD7, kWest, 5, LocClass::Ordinary},        {0x4FE2, kWest, 14, LocClass::PointBagCave},
    {0x5069, kWest, 15, LocClass::Ordinary},       {0x4FF5, kWest, 16, LocClass::Ordinary},
    {0x6512, kDarkMassif, 28, LocClass::Ordinary}, {0x65C3, kDarkMassif, 56, LocClass::Ordinary},
    {0x8FAA, kEast, 10, LocClass::Ordinary},       {0x8ECC, kEast, 13, LocClass::PointBagCave},
    {0x8FB3, kEast, 14, LocClass::PointBagCave},   {0x9011, kEast, 26, LocClass::Ordinary},
    {0xA5A8, kMist, 39, LocClass::Ordinary},       {0xA58B, kMist, 55, LocClass::Ordinary},
};

// PRG offsets, read straight from prg and stored in ItemSite::at without conversion.
constexpr uint32_t kSpellTowerByte = 0xDB85;
constexpr uint32_t kBasementByte = 0xDB7C;

// The item each town's wizard asks for (keys 1-5); none for the others.
constexpr std::array<uint8_t, 8> kWizardQuestItem = {255, 20, 26, 21, 27, 19, 255, 255};

// file_offset locates a pointer table of 63 little-endian entries. Pointers 0x8000-0xBFFF are read
// from PRG bank `bank`.
struct PalaceTable {
  uint32_t file_offset;
  uint8_t bank;
};
// Palaces 1, 2 and 5 share one table, as do 3, 4 and 6; palace 7 and any other number fall to the
// last case.
PalaceTable palace_table(uint8_t palace) {
  switch (palace) {
    case 1:
    case 2:
    case 5:
      return {0x10533, 4};
    case 3:
    case 4:
    case 6:
      return {0x12010, 4};
    default:
      return {0x14533, 5};
  }
}

// Lets a braced list of items be passed to Requirement::all.
Requirement all_of(std::initializer_list<ItemId> items) { return Requirement::all(items); }

// Item room and boss requirements of palaces 1-6, then the Stormwing and the final boss.
Requirement palace_room_requirement(uint8_t palace) {
  using I = ItemId;
  switch (palace) {
    case 1:
      return Requirement::always();
    case 2:
      return Requirement::any({I::Jump, I::Fairy});
    case 3:
      return {{{Token::have(I::Glove), Token::have(I::Downstab)}, {Token::have(I::Glove), Token::have(I::Upstab)}}};
    case 4:
    case 5:
      return Requirement::item(I::Fairy);
    default:
      return all_of({I::Glove, I::Fairy});
  }
}

// Palace 2's boss needs (Jump and Glove) or (Fairy and Glove). Palaces 3, 6 and 7 reuse the item
// room requirement.
Requirement palace_boss_requirement(uint8_t palace) {
  using I = ItemId;
  switch (palace) {
    case 1:
      return Requirement::always();
    case 2:
      return {{{Token::have(I::Jump), Token::have(I::Glove)}, {Token::have(I::Fairy), Token::have(I::Glove)}}};
    case 4:
      return all_of({I::Fairy, I::Reflect});
    case 5:
      return Requirement::item(I::Fairy);
    default:
      return palace_room_requirement(palace);
  }
}

// Shared by the Stormwing and the final boss events.
Requirement finale_requirement() {
  using I = ItemId;
  return all_of({I::Glove, I::Fairy, I::Downstab, I::Upstab, I::Thunder});
}

// Every town spot except Olvey's, Pellam's House (town 8) included; these never take part in
// offset pairing.
bool is_other_town(const Spot& s) { return s.kind.tag == SpotKind::Town && s.kind.payload != 2; }
bool is_kings_tomb(const Spot& s) { return s.continent == kWest && s.slot == 44; }

// Linear search that returns the first spot with this continent and slot.
std::optional<size_t> find_spot(const World& w, uint8_t continent, uint8_t slot) {
  for (size_t i = 0; i < w.spots.size(); ++i)
    if (w.spots[i].continent == continent && w.spots[i].slot == slot) return i;
  return std::nullopt;
}

// True if a link joins a and b in either direction.
bool joined(const World& w, size_t a, size_t b) {
  return std::any_of(w.links.begin(), w.links.end(),
                     [&](const Ziva& z) { return (z.a == a && z.b == b) || (z.a == b && z.b == a); });
}

// Reads the four column bytes of each listed slot and returns the first read error. Column 0 gives
// the row value (low 7 bits), and column 1 gives x (low 6 bits) and, in its top 2 bits, the
// pairing offset that add_links uses. Columns 2 and 3 are kept raw for add_town_locations and
// add_spot_requirements.
RandoStatus read_spots(World& w, const rom::Rom& rom) {
  const auto& tables = continent_tables();
  for (uint8_t c = 0; c < 4; ++c) {
    for (uint8_t slot : tables[c].slots) {
      Spot s;
      for (uint32_t column = 0; column < 4; ++column) {
        RandoResult<uint8_t> b = rom.read(tables[c].table + column * 63 + slot);
        if (!b) return qn_util::err(b.error());
        s.raw[column] = *b;
      }
      const uint8_t row_value = s.raw[0] & 0x7F;
      s.name = spot_name(c, slot);
      s.x = s.raw[1] & 0x3F;
      // Spots left off the map keep y = 0; the solver gives them no cell, so only links reach
      // them.
      s.on_map = row_value >= kFirstMapRow;
      s.y = s.on_map ? static_cast<uint8_t>(row_value - kFirstMapRow) : 0;
      s.continent = c;
      s.slot = slot;
      s.kind = spot_kind(c, slot);
      // East slot 53 is the Palace 6 site. When it is hidden, it first needs Flute; the palace
      // rule below then makes it {Flute, Fairy} or {Flute, Magic Key}.
      if (c == kEast && !s.on_map) {
        for (const HiddenPlace& h : kHidden) {
          if (h.slot != slot) continue;
          s.x = h.x;
          s.y = h.y;
          s.on_map = true;
          s.hidden = true;
          s.requirement = Requirement::item(h.reveal);
        }
      }
      // Palaces and towns are marked required, so a solve that misses one of them on the map
      // reports it.
      if (s.kind.tag == SpotKind::Palace) {
        s.required = true;
        s.requirement = Requirement::and_(s.requirement, Requirement::any({ItemId::Fairy, ItemId::MagicKey}));
      } else if (s.kind.tag == SpotKind::Town) {
        s.required = true;
      }
      w.spots.push_back(std::move(s));
    }
  }
  return qn_util::Status{};
}

// Each added rule is and_-ed onto the spot's existing requirement. A spot that is not found is
// skipped.
void add_spot_requirements(World& w) {
  const auto and_into = [&](uint8_t continent, uint8_t slot, const Requirement& r) {
    if (auto i = find_spot(w, continent, slot)) w.spots[*i].requirement = Requirement::and_(w.spots[*i].requirement, r);
  };
  and_into(kWest, 17, Requirement::item(ItemId::Fairy));
  and_into(kWest, 12, Requirement::any({ItemId::Jump, ItemId::Fairy}));
  and_into(kEast, 10, Requirement::item(ItemId::Boots));
  // Bit 6 of the flags byte marks the desert and swamp places that hide a trap needing a trick.
  const auto hard = [&](uint8_t slot, ItemId item) {
    // Applies only when bit 6 is set. with_hard appends a HAVE token to every alternative.
    if (auto i = find_spot(w, kEast, slot); i && (w.spots[*i].raw[3] & 0x40))
      w.spots[*i].requirement = w.spots[*i].requirement.with_hard(Token::HAVE, item.value);
  };
  hard(23, ItemId::Jump);
  hard(21, ItemId::Fairy);
}

// A pairing offset d of 0-3 links a spot to the spot d slots earlier on the same continent. For
// example, d = 1 on slot 49 pairs it with 48. Towns other than Olvey and the King's Tomb are left
// out on both sides.
void add_links(World& w) {
  // Pairing offsets: a place whose column byte names an earlier slot shares an area with it.
  for (size_t j = 0; j < w.spots.size(); ++j) {
    const Spot& sj = w.spots[j];
    const uint8_t d = sj.raw[1] >> 6;
    if (d == 0 || sj.slot < d || is_other_town(sj) || is_kings_tomb(sj)) continue;
    const std::optional<size_t> k = find_spot(w, sj.continent, static_cast<uint8_t>(sj.slot - d));
    if (!k || is_other_town(w.spots[*k]) || is_kings_tomb(w.spots[*k])) continue;
    // The Olvey link is gated by olvey_moat; every other pairing is free.
    const bool olvey = sj.kind.tag == SpotKind::Town && sj.kind.payload == 2;
    w.links.push_back(Ziva{olvey ? olvey_moat() : Requirement::always(), *k, j, false});
  }
  const std::optional<size_t> south = find_spot(w, kWest, 48), north = find_spot(w, kWest, 49);
  // Olvey's two halves are linked even if their bytes do not pair them; joined stops a second
  // link.
  if (south && north && !joined(w, *south, *north)) w.links.push_back(Ziva{olvey_moat(), *south, *north, false});

  constexpr std::array<std::array<uint8_t, 3>, 7> kPassthroughs = {{
      {kWest, 10, 11}, {kWest, 12, 13}, {kWest, 17, 18}, {kEast, 11, 12}, {kEast, 15, 16}, {kEast, 17, 18}, {kEast, 19, 20},
  }};
  // ziva_slots skips pairs that pairing already linked.
  for (const auto& p : kPassthroughs) w.ziva_slots(p[0], p[1], p[2], Requirement::always());

  for (size_t j = 0; j < w.spots.size(); ++j) {
    const Spot& sj = w.spots[j];
    if (sj.kind.tag != SpotKind::Connector) continue;
    const std::optional<size_t> k = find_spot(w, sj.kind.payload, sj.slot);
    // Both connector spots of a pair see each other; adding only when j < k links each pair once.
    // Slot 41, the two raft docks, needs the Raft.
    if (!k || j >= *k) continue;
    w.links.push_back(Ziva{sj.slot == 41 ? Requirement::item(ItemId::Raft) : Requirement::always(), j, *k, false});
  }
}

// A row whose spot is missing is skipped. A byte that names no item gives a None location that is
// not required.
RandoStatus add_overworld_items(World& w, const rom::Rom& rom) {
  for (const OverworldItem& row : kOverworldItems) {
    const std::optional<size_t> spot = find_spot(w, row.continent, row.slot);
    if (!spot) continue;
    RandoResult<uint32_t> prg = rom.prg_from_ines(row.file_offset);
    if (!prg) return qn_util::err(prg.error());
    RandoResult<uint8_t> byte = rom.read(*prg);
    if (!byte) return qn_util::err(byte.error());
    const std::optional<ItemId> item = ItemId::from_byte(*byte);
    ItemLoc l;
    l.name = w.spots[*spot].name;
    l.site = ItemSite::at({*prg});
    l.spot = *spot;
    l.required = item.has_value();
    l.key = LocKey::overworld(row.slot, row.continent);
    l.loc_class = row.loc_class;
    l.item = l.vanilla_item = item.value_or(ItemId::None);
    w.locs.push_back(std::move(l));
  }
  return qn_util::Status{};
}

}  // namespace

std::string_view continent_name(uint8_t continent) {
  constexpr std::array<std::string_view, 4> kNames = {"West Vandria", "Dark Massif", "East Vandria", "Mist Isle"};
  // Indices 4 and above give "?".
  return continent < 4 ? kNames[continent] : "?";
}

// Each byte holds a run: the high nibble + 1 cells of the low nibble's terrain. A run is clipped
// at the end of its row, so 0x3B with 2 columns left fills only 2 cells of terrain 11. Decoding
// stops at the end of PRG, and cells it never filled become WALL_A.
OverworldMap OverworldMap::decode(const rom::Rom& rom, uint32_t offset, uint32_t rows, uint32_t columns) {
  OverworldMap m;
  m.width = columns;
  m.height = rows;
  const size_t total = size_t{rows} * columns;
  m.cells.reserve(total);
  uint64_t at = offset;
  for (uint32_t row = 0; row < rows && at < rom.prg.size(); ++row) {
    uint32_t filled = 0;
    while (filled < columns && at < rom.prg.size()) {
      const uint8_t b = rom.prg[at++];
      const uint32_t run = std::min<uint32_t>((b >> 4) + 1u, columns - filled);
      m.cells.insert(m.cells.end(), run, static_cast<uint8_t>(b & 0x0F));
      filled += run;
    }
  }
  m.cells.resize(total, WALL_A);
  return m;
}

// Order matters. Spots need the maps, and requirements, links and item locations look spots up.
// Town and palace locations attach to spots by their kind. The start is West slot 0, or spot 0 if
// that slot is missing.
RandoResult<World> World::vanilla(const rom::Rom& rom) {
  World w;
  for (const ContinentTable& t : continent_tables()) w.maps.push_back(OverworldMap::decode(rom, t.map, kRows, kColumns));
  if (RandoStatus r = read_spots(w, rom); !r) return qn_util::err(r.error());
  w.start = find_spot(w, kWest, 0).value_or(0);
  add_spot_requirements(w);
  add_links(w);
  if (RandoStatus r = add_overworld_items(w, rom); !r) return qn_util::err(r.error());
  if (RandoStatus r = w.add_town_locations(rom.prg); !r) return qn_util::err(r.error());
  if (RandoStatus r = w.add_vanilla_palaces(rom); !r) return qn_util::err(r.error());
  w.start_inventory = Inventory{0, 4, 4, {}};
  // Per-spell magic costs, indexed from Shield, as holds reads them.
  w.spell_costs = {0, 2, 0, 4, 0, 4, 4, 0};
  w.check_logic = true;
  w.max_heart_containers = 8;
  w.max_magic_containers = 8;
  return w;
}

// Wizard row k gives the spell Shield + k and needs k + 1 magic containers, plus the town's quest
// item if it has one. For example, k = 3 needs containers(4) and item byte 21. The quest places
// and trainers follow, and then the two items read from PRG.
RandoStatus World::add_town_locations(std::span<const uint8_t> prg) {
  struct TownLoc {
    uint8_t key, town;
    std::string_view name;
    ItemId item;
    Requirement requirement;
    LocClass loc_class;
  };
  const auto jump_or_fairy = Requirement::any({ItemId::Jump, ItemId::Fairy});
  std::vector<TownLoc> rows;
  for (uint8_t k = 0; k < 8; ++k) {
    Requirement r = Requirement::containers(static_cast<uint8_t>(k + 1));
    if (kWizardQuestItem[k] != 255) r = Requirement::and_(r, Requirement::item(ItemId{kWizardQuestItem[k]}));
    rows.push_back({k, k, {}, ItemId{static_cast<uint8_t>(ItemId::Shield.value + k)}, std::move(r), LocClass::WizardSpell});
  }
  rows.push_back({9, 2, "Olvey Table", ItemId::Mirror, {}, LocClass::QuestItemPlace});
  rows.push_back({10, 4, "Dastrel Fountain", ItemId::Water, {}, LocClass::QuestItemPlace});
  rows.push_back({11, 8, "Pellam", ItemId::PellamsNote, {}, LocClass::QuestItemPlace});
  rows.push_back({12, 3, "Kembry Downstab Trainer", ItemId::Downstab, jump_or_fairy, LocClass::SwordTechnique});
  rows.push_back({13, 5, "Velmark Upstab Trainer", ItemId::Upstab, jump_or_fairy, LocClass::SwordTechnique});

  const auto add = [&](const TownLoc& row, ItemSite site) {
    // The town's location goes to its spot with an area of its own (map byte 0x40 and up,
    // or flags bit 5), else to its last spot.
    std::optional<size_t> chosen;
    for (size_t i = 0; i < spots.size(); ++i) {
      const Spot& s = spots[i];
      if (s.kind.tag != SpotKind::Town || s.kind.payload != row.town) continue;
      // Olvey, for example, has two spots. The first one with its own area wins; failing that, the
      // last spot of the town is used.
      const bool own_area = s.raw[2] >= 0x40 || (s.raw[3] & 0x20) != 0;
      if (own_area) {
        chosen = i;
        break;
      }
      chosen = i;
    }
    if (!chosen) return;
    ItemLoc l;
    // Wizard rows have no name of their own and are named after the town.
    l.name = row.key < 8 ? std::string(kTownNames[row.key]) + " Wizard" : std::string(row.name);
    l.requirement = row.requirement;
    l.site = std::move(site);
    l.spot = *chosen;
    l.required = !row.item.is_none();
    l.key = LocKey::town(row.key);
    l.loc_class = row.loc_class;
    l.item = l.vanilla_item = row.item;
    locs.push_back(std::move(l));
  };
  for (const TownLoc& row : rows) add(row, ItemSite::town_script());

  // kBasementByte lies below kSpellTowerByte, so this one check covers both reads.
  if (prg.size() <= kSpellTowerByte)
    return qn_util::err(RandoError::rom("PRG offset 0x" + qn_util::hex_upper(kSpellTowerByte, 1) + " out of range"));
  const auto byte_item = [&](uint32_t offset) { return ItemId::from_byte(prg[offset]).value_or(ItemId::None); };
  add({14, 6, "New Orvane Spell Tower", byte_item(kSpellTowerByte), Requirement::item(ItemId::Spell), LocClass::Ordinary},
      ItemSite::at({kSpellTowerByte}));
  // Seven containers here; set_basement_containers can change this later.
  add({15, 6, "New Orvane Granny's Basement", byte_item(kBasementByte), Requirement::containers(7), LocClass::Ordinary},
      ItemSite::at({kBasementByte}));
  return qn_util::Status{};
}

// Palaces with no spot are skipped. Palace 7 gets only the two finale events. Palaces 1-6 each get
// an item room holding item byte palace - 1 and a boss event. When the item byte is not found, the
// room is still added, with no byte site.
RandoStatus World::add_vanilla_palaces(const rom::Rom& rom) {
  for (uint8_t palace = 1; palace <= 7; ++palace) {
    const auto spot = std::find_if(spots.begin(), spots.end(), [&](const Spot& s) {
      return s.kind.tag == SpotKind::Palace && s.kind.payload == palace;
    });
    if (spot == spots.end()) continue;
    const size_t spot_index = static_cast<size_t>(spot - spots.begin());
    const auto event = [&](std::string name, LocKey key, Requirement r) {
      ItemLoc l;
      l.name = std::move(name);
      l.requirement = std::move(r);
      l.site = ItemSite::no_byte();
      l.spot = spot_index;
      l.required = true;
      l.key = key;
      l.loc_class = LocClass::Event;
      locs.push_back(std::move(l));
    };
    if (palace == 7) {
      event("Stormwing", LocKey::stormwing(), finale_requirement());
      event("Dark Tovan", LocKey::final_boss(), finale_requirement());
      continue;
    }
    const ItemId item{static_cast<uint8_t>(palace - 1)};  // Candle, Glove, Raft, Boots, Flute, Cross
    RandoResult<std::optional<uint32_t>> found = find_palace_item_offset(rom, palace, item);
    if (!found) return qn_util::err(found.error());
    ItemLoc room;
    room.name = "Palace " + std::to_string(palace) + " Item Room";
    room.requirement = palace_room_requirement(palace);
    room.site = *found ? ItemSite::at({**found}) : ItemSite::no_byte();
    room.spot = spot_index;
    room.required = true;
    room.key = LocKey::palace_item(palace, 0);
    room.loc_class = LocClass::PalaceItem;
    room.item = room.vanilla_item = item;
    locs.push_back(std::move(room));
    event("Palace " + std::to_string(palace) + " Boss", LocKey::palace_boss(palace), palace_boss_requirement(palace));
  }
  return qn_util::Status{};
}

// Byte 0 is the area length n. Objects start at byte 4 as (position, object) pairs, and position
// below 0xD0 with object 0x0F marks a three-byte item object. Returns the PRG offset and value of
// each item byte. With n = 9, pairs start at 4 and then at 7 after an item object; an item byte at
// i + 2 is kept only if i + 2 < n. A read past PRG ends the scan.
std::vector<std::pair<uint32_t, uint8_t>> sideview_items(const rom::Rom& rom, uint32_t offset) {
  std::vector<std::pair<uint32_t, uint8_t>> out;
  const auto byte = [&](uint64_t at) -> std::optional<uint8_t> {
    if (at >= rom.prg.size()) return std::nullopt;
    return rom.prg[at];
  };
  const std::optional<uint8_t> length = byte(offset);
  if (!length || *length <= 5) return out;
  const uint32_t n = *length;
  for (uint32_t i = 4; i + 1 < n;) {
    const std::optional<uint8_t> position = byte(uint64_t{offset} + i), object = byte(uint64_t{offset} + i + 1);
    if (!position || !object) break;
    if (*position < 0xD0 && *object == 0x0F) {
      if (i + 2 < n) {
        const std::optional<uint8_t> item = byte(uint64_t{offset} + i + 2);
        if (!item) break;
        out.emplace_back(offset + i + 2, *item);
      }
      i += 3;
    } else {
      i += 2;
    }
  }
  return out;
}

// Palace numbers outside 1-7 give an empty result rather than an error. Pointers below 0x8000 are
// skipped. 0xC123 maps to last_bank + 0x123, and 0x9234 maps to bank * PRG_BANK_SIZE + 0x1234. The
// first item byte equal to item, across the areas in table order, is returned.
RandoResult<std::optional<uint32_t>> find_palace_item_offset(const rom::Rom& rom, uint8_t palace, ItemId item) {
  if (palace < 1 || palace > 7) return std::optional<uint32_t>{};
  const PalaceTable t = palace_table(palace);
  RandoResult<uint32_t> table = rom.prg_from_ines(t.file_offset);
  if (!table) return qn_util::err(table.error());
  const uint32_t last_bank = static_cast<uint32_t>(rom.prg.size()) - rom::PRG_BANK_SIZE;
  for (uint32_t i = 0; i < 63; ++i) {
    RandoResult<uint8_t> lo = rom.read(*table + 2 * i);
    if (!lo) return qn_util::err(lo.error());
    RandoResult<uint8_t> hi = rom.read(*table + 2 * i + 1);
    if (!hi) return qn_util::err(hi.error());
    const uint16_t pointer = static_cast<uint16_t>(*lo | *hi << 8);
    if (pointer < 0x8000) continue;
    uint32_t area = 0;
    if (pointer >= 0xC000) {
      area = last_bank + (pointer - 0xC000u);
    } else {
      if (t.bank >= rom.prg_banks()) continue;
      area = t.bank * rom::PRG_BANK_SIZE + (pointer & 0x3FFFu);
    }
    for (const auto& [at, byte] : sideview_items(rom, area))
      if (byte == item.value) return std::optional<uint32_t>{at};
  }
  return std::optional<uint32_t>{};
}

}  // namespace qn_rando::world
