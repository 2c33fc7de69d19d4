// The palace room pool read from the image: the synthetic palaces read back as their builder
// describes them, and the reading rules on images changed byte by byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "qn_rando/palaces/gen.hpp"
#include "qn_rando/palaces/room.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando_testkit/synthetic_palaces.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando::palaces {
namespace {

using qn_rando_testkit::SyntheticVanilla;

const SyntheticVanilla& synthetic() {
  static const SyntheticVanilla v;
  return v;
}

rom::Rom synthetic_rom() { return *rom::Rom::from_body(synthetic().body()); }

VanillaPool pool_of(const rom::Rom& rom) {
  auto pool = VanillaPool::read(rom);
  EXPECT_TRUE(pool) << pool.error().message();
  return pool ? *pool : VanillaPool{};
}

TEST(PalaceRooms, SyntheticPalacesReadBackAsDescribed) {
  EXPECT_EQ(qn_rando_testkit::palace_problems(synthetic().body()), std::vector<std::string>{});
  const VanillaPool pool = pool_of(synthetic_rom());
  EXPECT_TRUE(pool.looks_vanilla());
  for (size_t p = 0; p < PALACES; ++p) EXPECT_EQ(pool.palaces[p].size(), VANILLA_ROOM_COUNTS[p]);
}

}  // namespace
}  // namespace qn_rando::palaces

namespace qn_rando::palaces {
namespace {

// The synthetic image with connection bytes or pointers changed before reading.
void set_record(rom::Rom& rom, Group g, uint8_t map, size_t slot, uint8_t value) {
  const GroupTables& t = GROUP_TABLES[static_cast<size_t>(g)];
  rom.prg[*rom.cpu_offset(t.bank, static_cast<uint16_t>(t.connections + 4 * map + slot))] = value;
}
void set_pointer(rom::Rom& rom, Group g, uint16_t table, uint8_t map, uint16_t value) {
  const GroupTables& t = GROUP_TABLES[static_cast<size_t>(g)];
  const uint32_t at = *rom.cpu_offset(t.bank, static_cast<uint16_t>(table + 2 * map));
  rom.prg[at] = static_cast<uint8_t>(value);
  rom.prg[at + 1] = static_cast<uint8_t>(value >> 8);
}

const Room& room(const VanillaPool& pool, Group g, uint8_t map) {
  static const Room none;
  const auto it = pool.rooms.find({g, map});
  if (it == pool.rooms.end()) {
    ADD_FAILURE() << "no room " << group_name(g) << "/" << int(map);
    return none;
  }
  return it->second;
}

// Maps of the synthetic palaces used below (the builder's letters in synthetic_palaces.cpp):
// palace 1: 0 entrance, 2 elevator down to 3, 3 hub of the dead ends 4 and 5, 7 falls into
// 10, 13 boss; the Gilded Palace: 4 a dead end, 15 a breakable wall, 54 the boss.
TEST(PalaceRooms, RoomsOfTheSyntheticPool) {
  const VanillaPool pool = pool_of(synthetic_rom());
  const Room& top = room(pool, Group::A, 2);
  EXPECT_EQ(top.exits, (DirFlags{true, true, false, true, false}));
  EXPECT_EQ(top.elevator, std::optional<uint8_t>(1));
  EXPECT_EQ(top.pages, 3);  // its right exit's slot is the third page's, clear of the way down
  EXPECT_EQ(room(pool, Group::A, 3).exits, (DirFlags{true, true, true, false, false}));
  const Room& drop = room(pool, Group::A, 7);
  EXPECT_TRUE(drop.has(Dir::Drop));
  EXPECT_EQ(drop.drop_slot, SLOT_DOWN);
  EXPECT_EQ(drop.drop_slots, 1u << SLOT_DOWN);
  EXPECT_TRUE(drop.needs.empty());  // a pit one column wide is jumped, and it is the way down
  EXPECT_EQ(room(pool, Group::A, 10).landing, std::optional<uint8_t>(0));
  EXPECT_EQ(room(pool, Group::A, 0).role, Role::Entrance);
  EXPECT_FALSE(room(pool, Group::A, 0).has(Dir::Left));  // its slot 0 leads out of the palace
  const Room& item = room(pool, Group::A, 8);
  EXPECT_EQ(item.role, Role::Item);
  EXPECT_EQ(item.item, std::optional<uint8_t>(0));
  EXPECT_EQ(room(pool, Group::A, 11).keys, 1);
  EXPECT_EQ(room(pool, Group::A, 11).item, std::nullopt);  // keys are no item, and a key room no item room
  // Palace 2's breakable wall keeps jump and glove; a plain wall loses the glove.
  const Room& breakable = room(pool, Group::A, 16);
  EXPECT_TRUE(breakable.breakable);
  EXPECT_EQ(breakable.needs.bits, Needs::JUMP | Needs::GLOVE);
  const Room& wall = room(pool, Group::A, 12);  // palace 1, base needs none
  EXPECT_EQ(wall.sideview_ptr, 0xD800);         // read from the fixed bank
  EXPECT_EQ(wall.pages, 2);
  const Room& gp_wall = room(pool, Group::Gp, 15);
  EXPECT_TRUE(gp_wall.breakable);
  EXPECT_EQ(gp_wall.needs.names(), (std::vector<std::string>{"fairy", "glove", "downstab", "upstab"}));
  // The palace-4 boss always needs the reflect spell, even when crossing it needs nothing.
  EXPECT_EQ(room(pool, Group::B, 28).needs.bits, Needs::REFLECT);
  EXPECT_EQ(room(pool, Group::Gp, 54).role, Role::Boss);
  EXPECT_EQ(pool.palaces[6].front(), (RoomKey{Group::Gp, 0}));
  EXPECT_EQ(std::count_if(pool.rooms.begin(), pool.rooms.end(), [](const auto& kv) { return kv.second.role == Role::Stormwing; }),
            1);
  EXPECT_EQ(room(pool, Group::A, 1).nibble, 5);  // (m * 5 + group) & 15 in the builder
  EXPECT_EQ(room(pool, Group::Gp, 2).nibble, 12);
}

TEST(PalaceRooms, ReadingRulesOnChangedImages) {
  struct Case {
    const char* what;
    std::function<void(rom::Rom&)> change;
    std::function<void(const VanillaPool&)> check;
  };
  const Case cases[] = {
      {"one room fewer: palace 1 loses a dead end",
       [](rom::Rom& r) {
         set_record(r, Group::A, 3, right_slot(2), 0xFF);  // the hub is two pages wide
         set_record(r, Group::A, 5, SLOT_LEFT, 0);
       },
       [](const VanillaPool& p) {
         EXPECT_EQ(p.palaces[0].size(), 13u);
         EXPECT_FALSE(p.rooms.contains({Group::A, 5}));
         EXPECT_FALSE(p.looks_vanilla());
       }},
      {"one room more: the Gilded Palace reaches an unused map without side view",
       [](rom::Rom& r) { set_record(r, Group::Gp, 4, SLOT_LEFT, 55 * 4); },
       [](const VanillaPool& p) {
         EXPECT_EQ(p.palaces[6].size(), 56u);
         EXPECT_FALSE(p.looks_vanilla());
         const Room& r = room(p, Group::Gp, 55);
         EXPECT_EQ(r.pages, 4);
         EXPECT_TRUE(r.has(Dir::Right));  // map 4's left leads here
         EXPECT_EQ(r.needs.bits, Needs::FAIRY | Needs::DOWNSTAB | Needs::UPSTAB);
       }},
      {"maps 61 and 62 stay out even when a room leads there",
       [](rom::Rom& r) {
         set_record(r, Group::Gp, 4, SLOT_LEFT, 61 * 4);
         set_record(r, Group::Gp, 5, right_slot(3), 62 * 4 + 3);  // a fall: map 62 leads nowhere back
       },
       [](const VanillaPool& p) {
         EXPECT_TRUE(p.looks_vanilla());
         EXPECT_FALSE(p.rooms.contains({Group::Gp, 61}));
         EXPECT_FALSE(p.rooms.contains({Group::Gp, 62}));
         EXPECT_TRUE(room(p, Group::Gp, 4).has(Dir::Left));
       }},
      {"a map reached by two fills belongs to the palace filled first",
       [](rom::Rom& r) { set_record(r, Group::A, 4, SLOT_LEFT, 22 * 4); },
       [](const VanillaPool& p) {
         EXPECT_EQ(room(p, Group::A, 22).palace, 1);
         EXPECT_EQ(room(p, Group::A, 14).palace, 1);  // all of palace 2 hangs off it
         EXPECT_TRUE(p.palaces[1].empty());
         EXPECT_EQ(p.palaces[0].size(), 35u);
         EXPECT_FALSE(p.looks_vanilla());
       }},
      {"a second fall into one room: the last in map order gives the landing",
       [](rom::Rom& r) { set_record(r, Group::A, 8, SLOT_DOWN, 10 * 4 + 2); },  // the item room, three pages
       [](const VanillaPool& p) {
         EXPECT_EQ(room(p, Group::A, 10).landing, std::optional<uint8_t>(2));
         EXPECT_TRUE(room(p, Group::A, 8).has(Dir::Drop));
         EXPECT_EQ(p.vanilla.at({Group::A, 8}).drop, (VanillaDrop{SLOT_DOWN, 10, 2}));
       }},
      {"an elevator link without its way back is a fall",
       [](rom::Rom& r) { set_record(r, Group::A, 3, SLOT_UP, 0xFF); },
       [](const VanillaPool& p) {
         const Room& top = room(p, Group::A, 2);
         EXPECT_FALSE(top.has(Dir::Down));
         EXPECT_TRUE(top.has(Dir::Drop));
         EXPECT_EQ(room(p, Group::A, 3).landing, std::optional<uint8_t>(0));  // page of the byte
         EXPECT_FALSE(room(p, Group::A, 3).has(Dir::Up));
       }},
      {"the Stormwing's enemies in a boss room or outside the Gilded Palace change no role",
       [](rom::Rom& r) {
         const uint16_t storm = 0x8A30 - ENEMY_LIST_OFFSET;
         set_pointer(r, Group::Gp, GROUP_TABLES[2].enemy_ptrs, 54, storm);
         set_pointer(r, Group::Gp, GROUP_TABLES[2].enemy_ptrs, 0, storm);
         set_pointer(r, Group::A, GROUP_TABLES[0].enemy_ptrs, 1, storm);
       },
       [](const VanillaPool& p) {
         EXPECT_EQ(room(p, Group::Gp, 54).role, Role::Boss);
         EXPECT_EQ(room(p, Group::Gp, 0).role, Role::Entrance);
         EXPECT_EQ(room(p, Group::A, 1).role, Role::Normal);
       }},
      {"an unreadable side view: 4 pages, no elevator, masked needs",
       [](rom::Rom& r) {
         set_pointer(r, Group::Gp, GROUP_TABLES[2].sideview_ptrs, 15, 0x7000);
         set_pointer(r, Group::A, GROUP_TABLES[0].sideview_ptrs, 2, 0x0000);
       },
       [](const VanillaPool& p) {
         const Room& r = room(p, Group::Gp, 15);
         EXPECT_EQ(r.pages, 4);
         EXPECT_FALSE(r.breakable);
         EXPECT_EQ(r.needs.bits, Needs::FAIRY | Needs::DOWNSTAB | Needs::UPSTAB);
         // Without its elevator the room's down link is a fall, and its partner's up one too.
         EXPECT_EQ(room(p, Group::A, 2).elevator, std::nullopt);
         EXPECT_TRUE(room(p, Group::A, 2).has(Dir::Drop));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rom::Rom rom = synthetic_rom();
    c.change(rom);
    c.check(pool_of(rom));
  }
}

TEST(PalaceRooms, LinkDecoding) {
  std::array<std::array<uint8_t, SLOT_COUNT>, MAPS> records{};
  for (auto& r : records) r = {0xFF, 0xFF, 0xFF, 0xFF};
  std::array<ElevatorEntry, MAPS> elevators{};
  // Exit bytes: 1 and 251 are exits (map 0 page 1, map 62 page 3); 0 and 252 are not.
  records[0][SLOT_RIGHT] = 1;
  records[1][SLOT_RIGHT] = 251;
  records[2][SLOT_RIGHT] = 0;
  records[3][SLOT_LEFT] = 252;
  // 5 (elevator) and 6 (none) point at each other vertically; 9 has an elevator but 10 does
  // not point back; 7 has no elevator and both vertical slots used.
  elevators[5] = {true, 0};
  elevators[9] = {true, 1};
  records[5][SLOT_DOWN] = 6 * 4;
  records[6][SLOT_UP] = 5 * 4 + 1;
  records[9][SLOT_UP] = 10 * 4 + 3;
  records[7][SLOT_DOWN] = 8 * 4 + 2;
  records[7][SLOT_UP] = 11 * 4;
  std::array<uint8_t, MAPS> pages;
  pages.fill(4);
  const auto links = vanilla_links(records, elevators, pages);
  EXPECT_EQ(links[0].right, std::optional<uint8_t>(0));
  EXPECT_EQ(links[1].right, std::optional<uint8_t>(62));
  EXPECT_EQ(links[2].right, std::nullopt);
  EXPECT_EQ(links[3].left, std::nullopt);
  EXPECT_EQ(links[5].down, std::optional<uint8_t>(6));
  EXPECT_EQ(links[5].drop, std::nullopt);
  EXPECT_EQ(links[6].up, std::nullopt);
  EXPECT_EQ(links[6].drop, (VanillaDrop{SLOT_UP, 5, 1}));
  EXPECT_EQ(links[9].drop, (VanillaDrop{SLOT_UP, 10, 3}));
  EXPECT_EQ(links[7].drop, (VanillaDrop{SLOT_DOWN, 8, 2}));
  EXPECT_EQ(links[7].drop_slots, (1u << SLOT_DOWN) | (1u << SLOT_UP));
}

TEST(PalaceRooms, EnemyListsAndReadErrors) {
  const rom::Rom rom = synthetic_rom();
  EXPECT_EQ(enemy_ids(rom, Group::Gp, 0x8A30 - ENEMY_LIST_OFFSET), (std::vector<uint8_t>{34, 3}));
  EXPECT_EQ(enemy_ids(rom, Group::A, 0x8A00 - ENEMY_LIST_OFFSET), (std::vector<uint8_t>{3, 5, 7}));
  EXPECT_EQ(enemy_ids(rom, Group::A, 0x6FFF), std::vector<uint8_t>{});
  EXPECT_EQ(enemy_ids(rom, Group::A, 0x7400), std::vector<uint8_t>{});
  rom::Rom small = rom;
  small.prg.resize(4 * rom::PRG_BANK_SIZE);  // banks 4 and 5 are gone; $C000 reads bank 3
  EXPECT_EQ(enemy_ids(small, Group::A, 0x7160), std::vector<uint8_t>{});
  const auto pool = VanillaPool::read(small);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().message(), "ROM: bank 4 does not exist (PRG has 4 banks)");
  EXPECT_EQ(GroupData::read(rom, Group::Gp)->sideview_ptrs[55], 0);
}

}  // namespace
}  // namespace qn_rando::palaces
