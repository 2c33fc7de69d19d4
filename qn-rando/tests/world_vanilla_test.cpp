// Building the vanilla world from the image: the synthetic overworld read two ways, and the
// reading rules on small crafted images.

#include <gtest/gtest.h>

#include "qn_rando/rom.hpp"
#include "qn_rando/world.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando::world {
namespace {

using qn_rando_testkit::SyntheticVanilla;

const SyntheticVanilla& synthetic() {
  static const SyntheticVanilla v;
  return v;
}

rom::Rom rom_of(qn_util::ByteView body) { return *rom::Rom::from_body(body); }

// A second reading of a run-length map, written apart from the world's decoder.
std::vector<uint8_t> decode_again(qn_util::ByteView prg, size_t at) {
  std::vector<uint8_t> cells;
  for (int row = 0; row < 75; ++row) {
    size_t in_row = 0;
    while (in_row < 64) {
      const uint8_t b = prg[at++];
      for (int k = 0; k <= b >> 4 && in_row < 64; ++k, ++in_row) cells.push_back(b & 15);
    }
  }
  return cells;
}

const Spot& spot(const World& w, uint8_t continent, uint8_t slot) {
  for (const Spot& s : w.spots)
    if (s.continent == continent && s.slot == slot) return s;
  ADD_FAILURE() << "no spot " << int(continent) << "/" << int(slot);
  return w.spots[0];
}

size_t index_of(const World& w, uint8_t continent, uint8_t slot) {
  return static_cast<size_t>(&spot(w, continent, slot) - w.spots.data());
}

TEST(WorldVanilla, SyntheticOverworldReadsBackAndIsBeatable) {
  for (size_t size : {qn_rando_testkit::BODY_8_BANKS, qn_rando_testkit::BODY_16_BANKS}) {
    const SyntheticVanilla v(size);
    const rom::Rom rom = rom_of(v.body());
    auto w = World::vanilla(rom);
    ASSERT_TRUE(w) << w.error().message();
    const uint32_t maps_at[4] = {0x505C, 0x664C, 0x9046, 0xA64C};
    ASSERT_EQ(w->maps.size(), 4u);
    for (size_t c = 0; c < 4; ++c) {
      EXPECT_EQ(w->maps[c].cells, decode_again(rom.prg, maps_at[c])) << c;
      EXPECT_TRUE(std::equal(v.maps()[c].begin(), v.maps()[c].end(), w->maps[c].cells.begin())) << c;
      EXPECT_EQ(w->maps[c].width, 64u);
      EXPECT_EQ(w->maps[c].height, 75u);
    }
    EXPECT_EQ(w->spots.size(), 138u);
    EXPECT_EQ(w->spots[w->start].name, "North Palace");
    EXPECT_TRUE(w->relax_to_solvable().empty());
    EXPECT_EQ(w->unbeatable_reason(), std::nullopt);
    EXPECT_EQ(w->start_inventory, (Inventory{0, 4, 4, {}}));
    EXPECT_EQ(w->spell_costs, (std::array<uint8_t, 8>{0, 2, 0, 4, 0, 4, 4, 0}));
  }
}

TEST(WorldVanilla, EveryToolTheLogicCanAskForIsNeeded) {
  // Taking one tool's location away makes the synthetic world unbeatable.
  const rom::Rom rom = rom_of(synthetic().body());
  for (ItemId tool : {ItemId::Glove, ItemId::Raft, ItemId::Boots, ItemId::Flute, ItemId::Hammer}) {
    World w = *World::vanilla(rom);
    for (ItemLoc& l : w.locs)
      if (l.item == tool) l.item = ItemId::PBag50;
    EXPECT_NE(w.unbeatable_reason(), std::nullopt) << tool.name();
  }
}

TEST(WorldVanilla, PlacesLinksAndLocationsOfTheSyntheticTables) {
  const World w = *World::vanilla(rom_of(synthetic().body()));
  // East slot 53 has row value 20: hidden at its fixed tile, behind the Flute.
  const Spot& p6 = spot(w, 2, 53);
  EXPECT_TRUE(p6.hidden && p6.on_map);
  EXPECT_EQ(std::pair(p6.x, p6.y), std::pair(uint8_t{45}, uint8_t{72}));
  EXPECT_EQ(p6.requirement, (Requirement{{{Token::have(ItemId::Flute), Token::have(ItemId::Fairy)},
                                          {Token::have(ItemId::Flute), Token::have(ItemId::MagicKey)}}}));
  EXPECT_EQ(spot(w, 2, 49).requirement, Requirement::item(ItemId::Hammer));
  EXPECT_EQ(spot(w, 2, 49).kind, SpotKind::town(6));
  // West slot 11 pairs with slot 10 through its column byte; the listed pair adds nothing.
  size_t w10_11 = 0;
  for (const Ziva& z : w.links) w10_11 += z.a == index_of(w, 0, 10) && z.b == index_of(w, 0, 11);
  EXPECT_EQ(w10_11, 1u);
  // Olvey's north half pairs with the south half across the moat.
  const auto moat = std::find_if(w.links.begin(), w.links.end(),
                                 [&](const Ziva& z) { return z.a == index_of(w, 0, 48) && z.b == index_of(w, 0, 49); });
  ASSERT_NE(moat, w.links.end());
  EXPECT_EQ(moat->requirement, olvey_moat());
  // King's Tomb has a pairing offset and still joins nothing; Tamrow (a town) neither.
  for (const Ziva& z : w.links) {
    EXPECT_NE(z.a, index_of(w, 0, 44));
    EXPECT_NE(z.b, index_of(w, 0, 44));
    EXPECT_NE(z.b, index_of(w, 0, 45));
  }
  // The raft joins West and East; the Dark Massif and Mist Isle connectors need nothing.
  const auto link = [&](size_t a, size_t b) {
    return *std::find_if(w.links.begin(), w.links.end(), [&](const Ziva& z) { return z.a == a && z.b == b; });
  };
  EXPECT_EQ(link(index_of(w, 0, 41), index_of(w, 2, 41)).requirement, Requirement::item(ItemId::Raft));
  EXPECT_TRUE(link(index_of(w, 0, 42), index_of(w, 1, 42)).requirement.trivially_true());
  EXPECT_TRUE(link(index_of(w, 2, 40), index_of(w, 3, 40)).requirement.trivially_true());
  // Twelve on the land continents and the connectors, and 20 inside the Dark Massif: its 14
  // cave pairs and three for each four-way cave, every mouth naming the passage's first.
  EXPECT_EQ(w.links.size(), 32u);
  // Flags bit 6 of Desert 1 and Swamp add their tricks.
  EXPECT_EQ(spot(w, 2, 23).requirement, Requirement::item(ItemId::Jump));
  EXPECT_EQ(spot(w, 2, 21).requirement, Requirement::item(ItemId::Fairy));
  EXPECT_EQ(spot(w, 0, 12).requirement, Requirement::any({ItemId::Jump, ItemId::Fairy}));
  EXPECT_EQ(spot(w, 1, 5).name, "DM Cave (slot 5)");
  // Olvey's locations go to the half whose map byte names an area of its own.
  EXPECT_EQ(w.loc(LocKey::town(9))->spot, index_of(w, 0, 49));
  const ItemLoc& wizard = *w.loc(LocKey::town(3));
  EXPECT_EQ(wizard.name, "Kembry Wizard");
  EXPECT_EQ(wizard.requirement, (Requirement{{{Token{Token::CONTAINERS, 4}, Token::have(ItemId::Medicine)}}}));
  EXPECT_EQ(w.loc(LocKey::town(14))->site, ItemSite::at({0xDB85}));
  EXPECT_EQ(w.loc(LocKey::town(14))->item, ItemId::MagicKey);
  EXPECT_EQ(w.loc(LocKey::overworld(14, 0))->loc_class, LocClass::PointBagCave);
  EXPECT_EQ(w.loc(LocKey::palace_item(3, 0))->site, ItemSite::at({0x10956}));
  EXPECT_EQ(w.loc(LocKey::final_boss())->name, "Dark Tovan");
}

TEST(WorldVanilla, MapDecoding) {
  rom::Rom rom = rom_of(synthetic().body());
  // 0xF5 at column 60 gives columns 60-63 only; the next row starts at the next byte.
  rom.prg[0x100] = 0xF1;
  rom.prg[0x101] = 0xF2;
  rom.prg[0x102] = 0xF3;
  rom.prg[0x103] = 0xB4;
  rom.prg[0x104] = 0xF5;
  rom.prg[0x105] = 0x07;
  const OverworldMap m = OverworldMap::decode(rom, 0x100, 2, 64);
  EXPECT_EQ(m.cells[59], 4);
  EXPECT_EQ(m.cells[60], 5);
  EXPECT_EQ(m.cells[63], 5);
  EXPECT_EQ(m.cells[64], 7);
  // Bytes running out mid-row leave the rest of the map as terrain 11.
  rom.prg.resize(0x4001);
  rom.prg[0x3FFF] = 0x35;
  rom.prg[0x4000] = 0x06;
  const OverworldMap cut = OverworldMap::decode(rom, 0x3FFF, 75, 64);
  ASSERT_EQ(cut.cells.size(), 75u * 64u);
  EXPECT_EQ(std::vector<uint8_t>(cut.cells.begin(), cut.cells.begin() + 5), (std::vector<uint8_t>{5, 5, 5, 5, 6}));
  EXPECT_TRUE(std::all_of(cut.cells.begin() + 5, cut.cells.end(), [](uint8_t t) { return t == 11; }));
}

TEST(WorldVanilla, SideviewItemsWalkTheCommands) {
  struct Case {
    std::vector<uint8_t> area;
    std::vector<std::pair<uint32_t, uint8_t>> want;
  };
  const uint32_t at = 0x200;
  const Case cases[] = {
      {{9, 0, 0, 0, 0x22, 0x0F, 7, 0x35, 0x01}, {{at + 6, 7}}},
      {{5, 0, 0, 0, 0x22, 0x0F}, {}},                             // too short to hold a command
      {{6, 0, 0, 0, 0x22, 0x0F, 7}, {}},                          // the item byte lies past the length
      {{9, 0, 0, 0, 0xD2, 0x0F, 0x22, 0x0F, 9}, {{at + 8, 9}}},  // row 13 is two bytes long
      {{11, 0, 0, 0, 0x11, 0x03, 0x22, 0x0F, 8, 0x23, 0x0F}, {{at + 8, 8}}},
  };
  for (const Case& c : cases) {
    rom::Rom rom = rom_of(synthetic().body());
    std::copy(c.area.begin(), c.area.end(), rom.prg.begin() + at);
    EXPECT_EQ(sideview_items(rom, at), c.want);
  }
  // An area running off the image ends the walk with what was found.
  rom::Rom rom = rom_of(synthetic().body());
  rom.prg.resize(0x1F);
  const std::vector<uint8_t> area = {40, 0, 0, 0, 0x22, 0x0F, 7, 0x23, 0x0F, 8, 0x24, 0x0F, 9, 0x25, 0x0F};
  std::copy(area.begin(), area.end(), rom.prg.begin() + 0x10);
  EXPECT_EQ(sideview_items(rom, 0x10), (std::vector<std::pair<uint32_t, uint8_t>>{{0x16, 7}, {0x19, 8}, {0x1C, 9}}));
}

TEST(WorldVanilla, PalaceItemRoomsSearchTheirWholeRoomGroup) {
  const rom::Rom rom = rom_of(synthetic().body());
  // Palaces 1, 2 and 5 share a table: the search for palace 2 finds palace 5's Flute too.
  EXPECT_EQ(*find_palace_item_offset(rom, 2, ItemId::Flute), std::optional<uint32_t>(0x10936));
  EXPECT_EQ(*find_palace_item_offset(rom, 4, ItemId::Candle), std::nullopt);
  EXPECT_EQ(*find_palace_item_offset(rom, 0, ItemId::Candle), std::nullopt);
  EXPECT_EQ(*find_palace_item_offset(rom, 8, ItemId::Candle), std::nullopt);
  // A room whose item object is gone keeps its item, without a byte.
  const World broken = *World::vanilla(rom_of(synthetic().broken("palace 3 item room")));
  const ItemLoc& room = *broken.loc(LocKey::palace_item(3, 0));
  EXPECT_EQ(room.site, ItemSite::no_byte());
  EXPECT_EQ(room.item, ItemId::Raft);
}

TEST(WorldVanilla, ShortImagesFailWithTheirRomErrors) {
  // Not longer than 0xDB85: the town locations up to key 13 are in, then the read fails.
  World w = *World::vanilla(rom_of(synthetic().body()));
  w.locs.clear();
  std::vector<uint8_t> prg(0xDB85, 0);
  const auto r = w.add_town_locations(prg);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "ROM: PRG offset 0xDB85 out of range");
  ASSERT_EQ(w.locs.size(), 13u);
  EXPECT_EQ(w.locs.back().key, LocKey::town(13));
  // A location table past the image.
  rom::Rom small = rom_of(synthetic().body());
  small.prg.resize(0x4700);
  const auto v = World::vanilla(small);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "ROM: PRG offset 0x4705 out of range");
}

}  // namespace
}  // namespace qn_rando::world
