// The virtual rooms through Game::step on the content engine cartridge: registration and host
// choice, loading rooms into the host map, the exits between rooms, falls, progress and the
// end-of-frame pass.

#include <gtest/gtest.h>

#include <functional>

#include "qn_content/tables.hpp"
#include "qn_core/enh/content_progress.hpp"
#include "qn_core/enh/content_rooms.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_testkit/content_engine.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_core::enh::content {
namespace {

using game::Game;
using qn_util::Bytes;
namespace engine = qn_testkit::content_engine;
namespace scripted = qn_testkit::scripted;

// Global ids of rooms the tests use.
constexpr uint16_t TEST_ROOM = 0;        // Gilded Palace set, link from map 1
constexpr uint16_t DEV_PALACE_0 = 2;     // palace group A
constexpr uint16_t LAKESIDE = 22;        // West Vandria, a heart piece on page 0
constexpr uint16_t SANDCRAWL_1 = 24;     // East Vandria, a heart piece
constexpr uint16_t NICHE = 26;           // Dark Massif, a heart piece
constexpr uint16_t BARROW_0 = 28;        // West Vandria: a bag; exits out, room 1
constexpr uint16_t BARROW_1 = 29;        // a heart piece; exits room 0, room 2
constexpr uint16_t DARK_CAVES_2 = 33;    // East Vandria, a pit at column 8
constexpr uint16_t WEST_HOST = 0x1C;

Enhancements all_groups() {
  Enhancements e;
  e.content = {true, true, true, true, true, true, true};
  return e;
}

struct Rig {
  std::unique_ptr<Game> g;

  explicit Rig(const std::function<void(qn_testkit::SyntheticCart&)>& plant = {},
               const Enhancements& e = all_groups()) {
    auto c = engine::cart();
    if (plant) plant(c);
    g = engine::start(c);
    g->set_enhancements(e);
  }

  void call(uint16_t routine) {
    scripted::set_calls(*g, {routine});
    g->step(0);
    scripted::set_calls(*g, {});
  }
  // Enters a room from the overworld: arms it, then the host map loads.
  void enter(uint16_t id) {
    const auto ref = qn_content::room(id);
    engine::enter_set(*g, ref->area->set);
    ASSERT_TRUE(enter_from_overworld(*g, id));
    g->ram[qn_core::routines::ram_map::SCENE] = g->hooks->content.hosts[ref->area->set].map;
    call(engine::AREA_LOAD);
  }
  Bytes log(uint16_t at, size_t n) const {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b.push_back(g->ram[at + i]);
    return b;
  }
  uint8_t& prg_ram(uint16_t addr) { return g->prg_ram[addr - 0x6000]; }
};

Bytes bytes(qn_content::ByteSpan s) { return Bytes(s.begin(), s.end()); }

// --- registration ---

TEST(ContentRegistration, EmptyTablesHostEverySetAndPointAtTheBuffers) {
  Rig r;
  const auto& hosts = r.g->hooks->content.hosts;
  for (uint8_t s = 0; s < 8; ++s) {
    EXPECT_EQ(hosts[s].present, 1) << int(s);
    EXPECT_EQ(hosts[s].map, qn_content::SIDEVIEW_SETS[s].host_map) << int(s);
  }
  // West Vandria: bank 1, host $1C.
  const size_t sv = 1 * 0x4000 + (0x8523 + 2 * WEST_HOST - 0x8000);
  const size_t en = 1 * 0x4000 + (0x85A1 + 2 * WEST_HOST - 0x8000);
  EXPECT_EQ(r.g->prg_rom[sv], 0x40);
  EXPECT_EQ(r.g->prg_rom[sv + 1], 0x63);
  EXPECT_EQ(r.g->prg_rom[en], 0x40);
  EXPECT_EQ(r.g->prg_rom[en + 1], 0x67);
  // The palace sets go through map 63's patched load.
  const size_t site = fixed_bank_offset(r.g->prg_rom.size(), MAP63_SITE);
  EXPECT_EQ(Bytes(r.g->prg_rom.begin() + site, r.g->prg_rom.begin() + site + 5), (Bytes{0x20, 0x27, 0xC5, 0xEA, 0xEA}));

  struct Want {
    uint16_t addr;
    const char* name;
    uint64_t cycles;
  };
  const Want traps[] = {{MAP63_HOOK, "enh_content_map63_ptr", 6},       {AREA_LOAD, "enh_content_area_load", 0},
                        {SIDE_EXIT, "enh_content_side_exit", 0},        {ELEVATOR_EXIT, "enh_content_elevator_exit", 0},
                        {FALL, "enh_content_fall", 0},                  {DOOR_EXIT, "enh_content_door_exit", 0}};
  for (const Want& w : traps) {
    const auto* t = r.g->traps.get(w.addr);
    // The added towns' hooks sit over the area load and the side exit: ours is the layer below.
    for (const SavedTrap& s : r.g->hooks->saved_traps)
      if (s.addr == w.addr && s.prev && s.prev->name == w.name) t = &*s.prev;
    ASSERT_NE(t, nullptr) << w.name;
    EXPECT_EQ(t->name, w.name);
    EXPECT_EQ(t->cycles, w.cycles) << w.name;
    EXPECT_EQ(t->bank, 7) << w.name;
  }
}

TEST(ContentRegistration, AReachedHostMapRemovesItsSets) {
  struct Case {
    const char* what;
    std::function<void(qn_testkit::SyntheticCart&)> plant;
    std::vector<uint8_t> lost;
  };
  const Case cases[] = {
      // An exit of West Vandria's map 5 into the host; map 5 is reached from the overworld.
      {"exit byte",
       [](qn_testkit::SyntheticCart& c) {
         c.code_in_bank(1, 0x861F + 126, {5});  // region 0, slot 0: map 5
         c.code_in_bank(1, 0x861F, {1});
         c.code_in_bank(1, 0x871B + 4 * 5 + 3, {WEST_HOST << 2});
       },
       {0}},
      {"location entry", [](qn_testkit::SyntheticCart& c) { c.code_in_bank(1, 0x861F + 126 + 7, {WEST_HOST}); }, {0}},
      {"encounter byte into Dark Massif's host", [](qn_testkit::SyntheticCart& c) { c.code_in_bank(1, 0x8409 + 4, {0x1B}); },
       {1}},
      // Dark Massif and the Mist Isle share their item-taken RAM: a host map reached in either
      // of the two removes the set it hosts.
      {"Mist Isle location entry into Dark Massif's host",
       [](qn_testkit::SyntheticCart& c) { c.code_in_bank(2, 0xA0FC + 126 + 2, {0x1B}); }, {1}},
      {"Dark Massif exit into the Mist Isle's host",
       [](qn_testkit::SyntheticCart& c) {
         c.code_in_bank(1, 0xA0FC + 126, {4});
         c.code_in_bank(1, 0xA0FC, {1});
         c.code_in_bank(1, 0xA1F8 + 4 * 4, {0x2E << 2});
       },
       {3}},
      {"a town door into the towns' host",
       [](qn_testkit::SyntheticCart& c) {
         c.code_in_bank(1, 0x861F + 126 + 9, {4});
         c.code_in_bank(1, 0x861F + 189 + 9, {1 << 2});  // kind 1: a town
         c.code_in_bank(3, 0x8817 + 4 * 4 + 1, {0x3E << 2});
       },
       {4}},
      {"changed map-63 load", [](qn_testkit::SyntheticCart& c) { c.code(MAP63_SITE, {0xAD, 0x61, 0x05, 0x0A, 0xEA}); }, {5, 6}},
  };
  for (const Case& c : cases) {
    Rig r(c.plant);
    for (uint8_t s = 0; s < 8; ++s) {
      const bool lost = std::find(c.lost.begin(), c.lost.end(), s) != c.lost.end();
      EXPECT_EQ(r.g->hooks->content.hosts[s].present, lost ? 0 : 1) << c.what << ", set " << int(s);
    }
  }
}

TEST(ContentRegistration, MapZeroWorklistRuleAndTheSecondTownTable) {
  // Map 0 of the lower world holds the exits of its maps above 28: its exits count only once
  // such a map is reached.
  const auto map0_into_host = [](qn_testkit::SyntheticCart& c) { c.code_in_bank(1, 0x871B + 2, {WEST_HOST << 2}); };
  EXPECT_EQ(Rig(map0_into_host).g->hooks->content.hosts[0].present, 1);
  EXPECT_EQ(Rig([&](qn_testkit::SyntheticCart& c) {
              map0_into_host(c);
              c.code_in_bank(1, 0x861F + 126, {30});
              c.code_in_bank(1, 0x861F, {1});
            }).g->hooks->content.hosts[0].present,
            0);
  // The towns' doors sit in a table of their own.
  const auto town4 = [](qn_testkit::SyntheticCart& c) {
    c.code_in_bank(1, 0x861F + 126 + 9, {4});
    c.code_in_bank(1, 0x861F + 189 + 9, {1 << 2});
  };
  EXPECT_EQ(Rig(town4).g->hooks->content.hosts[4].present, 1);
  EXPECT_EQ(Rig([&](qn_testkit::SyntheticCart& c) {
              town4(c);
              c.code_in_bank(3, 0x8817 + 4 * 4, {0x3E << 2});
            }).g->hooks->content.hosts[4].present,
            0);
}

TEST(ContentRegistration, RamRowsFollowTheInitialNibbles) {
  Rig all;
  EXPECT_EQ(all.g->hooks->content.ram_rows, (uint64_t{1} << PROGRESS_ROWS) - 1);
  // Row 20: map $20 of East Vandria, the high nibble of $0650.
  Rig cleared([](qn_testkit::SyntheticCart& c) { c.code_in_bank(5, 0x8000 + ((0x0650 + 0x3515) & 0x3FFF), {0x0F}); });
  EXPECT_EQ(cleared.g->hooks->content.ram_rows, ((uint64_t{1} << PROGRESS_ROWS) - 1) & ~(uint64_t{1} << 20));
  // A reached map keeps its row in the enhancement state too.
  Rig reached([](qn_testkit::SyntheticCart& c) { c.code_in_bank(2, 0x861F + 126, {0x20}); });
  EXPECT_FALSE(reached.g->hooks->content.ram_rows >> 20 & 1);
}

TEST(ContentRegistration, FailedValidationAndNoGroupsInstallNothing) {
  Enhancements none;
  none.content.virtual_rooms = true;
  Rig r({}, none);
  EXPECT_TRUE(r.g->hooks->empty());
  for (const ContentHost& h : r.g->hooks->content.hosts) EXPECT_EQ(h.present, 0);

  // A table set that fails its checks leaves the game as it was.
  Rig plain({}, Enhancements{});
  qn_content::TableSet broken = qn_content::shipped_tables();
  std::vector<qn_content::StaticArea> areas(broken.groups[0].begin(), broken.groups[0].end());
  areas[0].set = 9;
  broken.groups[0] = areas;
  const Bytes prg = plain.g->prg_rom;
  ASSERT_TRUE(validate(*plain.g, all_groups().content, broken).has_value());
  register_rooms(*plain.g, all_groups().content, broken);
  EXPECT_TRUE(plain.g->hooks->empty());
  EXPECT_EQ(plain.g->prg_rom, prg);
  EXPECT_FALSE(validate(*plain.g, all_groups().content).has_value());
}

TEST(ContentRegistration, ApplyingTwiceIsApplyingOnceAndTheDefaultsUndoIt) {
  Rig r({}, Enhancements{});
  const Bytes prg = r.g->prg_rom;
  r.g->set_enhancements(all_groups());
  const auto traps = r.g->traps.entries();
  const Bytes patched = r.g->prg_rom;
  r.g->set_enhancements(all_groups());
  EXPECT_EQ(r.g->traps.entries(), traps);
  EXPECT_EQ(r.g->prg_rom, patched);
  r.g->set_enhancements(Enhancements{});
  EXPECT_EQ(r.g->prg_rom, prg);
  EXPECT_TRUE(r.g->hooks->empty());
}

// --- loading ---

TEST(ContentLoad, EnteringCopiesTheRoomAndItsExitsAndItems) {
  Rig r;
  r.enter(LAKESIDE);
  const auto& room = *qn_content::room(LAKESIDE)->room;
  Bytes want = bytes(room.sideview);
  for (const Collectable& c : collectables(room.sideview))
    if (c.item == 19) want[c.offset] = 15;
  EXPECT_EQ(r.log(engine::SV_LOG, want.size()), want);
  EXPECT_EQ(r.log(engine::EN_LOG, room.enemies.size()), bytes(room.enemies));
  for (unsigned slot = 0; slot < 4; ++slot)
    EXPECT_EQ(r.prg_ram(EXIT_BYTES + 4 * WEST_HOST + slot), 0xFC) << slot;
  EXPECT_EQ(r.g->ram[routines::ram_map::ITEMS_TAKEN + WEST_HOST / 2] >> 4, 0x8);  // the item of page 0 still lies there
  EXPECT_EQ(r.g->enh_state->content_room, LAKESIDE + 1);
  EXPECT_EQ(r.g->enh_state->pending_room, 0);
}

TEST(ContentLoad, ExitBytesAreWrittenAsRoomTargets) {
  Rig r;
  r.enter(BARROW_1);
  // Room 0 and room 2 of the barrow, through the host itself (only side exits use map 62).
  EXPECT_EQ(r.prg_ram(EXIT_BYTES + 4 * WEST_HOST + 0), WEST_HOST << 2);
  EXPECT_EQ(r.prg_ram(EXIT_BYTES + 4 * WEST_HOST + 1), WEST_HOST << 2);
}

TEST(ContentLoad, TheHostWithNothingToShowIsAnEmptyRoom) {
  Rig r;
  engine::enter_set(*r.g, 0);
  r.g->ram[qn_core::routines::ram_map::SCENE] = WEST_HOST;
  r.call(engine::AREA_LOAD);
  EXPECT_EQ(r.log(engine::SV_LOG, 4), (Bytes{4, 0, 1, 8}));
  EXPECT_EQ(r.log(engine::EN_LOG, 1), (Bytes{1}));
  for (unsigned slot = 0; slot < 4; ++slot) EXPECT_EQ(r.prg_ram(EXIT_BYTES + 4 * WEST_HOST + slot), 0xFC);
  EXPECT_EQ(r.g->enh_state->content_room, 0);

  // A pending room of another set is not shown there.
  r.g->enh_state->pending_room = SANDCRAWL_1 + 1;
  r.call(engine::AREA_LOAD);
  EXPECT_EQ(r.g->enh_state->content_room, 0);
  EXPECT_EQ(r.g->enh_state->pending_room, SANDCRAWL_1 + 1);
}

TEST(ContentLoad, PalaceRoomsEnterThroughSceneSixtyTwo) {
  // The game's own map 62 of palace group A: a four-byte area at $9000 of bank 4.
  const auto own_map = [](qn_testkit::SyntheticCart& c) {
    c.code_in_bank(4, 0x8523 + 2 * 62, {0x00, 0x90});
    c.code_in_bank(4, 0x85A1 + 2 * 62, {0x10, 0x90});
    c.code_in_bank(4, 0x9000, {4, 0xAA, 0xBB, 0xCC});
    c.code_in_bank(4, 0x9010, {1});
  };
  Rig r(own_map);
  engine::enter_set(*r.g, 5);
  r.g->ram[qn_core::routines::ram_map::SCENE] = PALACE_ENTRY;
  r.call(engine::AREA_LOAD);
  EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::SCENE], PALACE_ENTRY);
  EXPECT_EQ(r.log(engine::SV_LOG, 4), (Bytes{4, 0xAA, 0xBB, 0xCC}));

  ASSERT_TRUE(enter_from_overworld(*r.g, DEV_PALACE_0));
  r.call(engine::AREA_LOAD);
  EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::SCENE], PALACE_HOST);
  const auto& room = *qn_content::room(DEV_PALACE_0)->room;
  EXPECT_EQ(r.log(engine::SV_LOG, room.sideview.size()), bytes(room.sideview));
  EXPECT_EQ(r.log(engine::EN_LOG, room.enemies.size()), bytes(room.enemies));
  EXPECT_EQ(r.g->enh_state->content_room, DEV_PALACE_0 + 1);
  // Room targets of the palace host are map-62 codes: 63's mean "outside".
  EXPECT_EQ(r.prg_ram(EXIT_BYTES + 4 * 63 + 1), PALACE_ENTRY << 2);
}

// --- exits ---

TEST(ContentExits, SideExitIntoAnotherRoomOfTheArea) {
  Rig r;
  r.enter(BARROW_1);
  const uint16_t cell = EXIT_BYTES + 4 * WEST_HOST + 1;
  r.prg_ram(cell) = 0x77;  // what the game holds there
  r.g->ram[qn_core::routines::ram_map::HERO_X_PAGE] = 1;
  r.call(engine::SIDE_EXIT);
  EXPECT_EQ(r.g->ram[engine::EXIT_BYTE], PALACE_ENTRY << 2);  // the routine saw our byte
  EXPECT_EQ(r.g->ram[engine::EXIT_INDEX], 4 * WEST_HOST + 1);
  EXPECT_EQ(r.prg_ram(cell), 0x77);                           // and the game's came back
  EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::SCENE], WEST_HOST);
  EXPECT_EQ(r.g->enh_state->pending_room, BARROW_1 + 2);
  EXPECT_EQ(r.g->enh_state->content_room, 0);
  r.call(engine::AREA_LOAD);
  EXPECT_EQ(r.g->enh_state->content_room, BARROW_1 + 2);
}

TEST(ContentExits, OutsideWarpsDoorsZivasAndElevators) {
  {
    Rig r;  // a raw exit to the overworld
    r.enter(BARROW_0);
    r.call(engine::SIDE_EXIT);
    EXPECT_EQ(r.g->ram[engine::OUTSIDE], 1);
    EXPECT_EQ(r.g->enh_state->content_room, 0);
  }
  {
    Rig r;  // the routine changes the world: no rename
    r.enter(BARROW_1);
    r.g->ram[engine::WARP] = 3;
    r.call(engine::SIDE_EXIT);
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::SCENE], PALACE_ENTRY);
    EXPECT_EQ(r.g->enh_state->pending_room, 0);
  }
  {
    Rig r;  // a door outside the town worlds: the game's routine alone
    engine::enter_set(*r.g, 5);
    r.g->ram[qn_core::routines::ram_map::SCENE] = 7;
    r.g->prg_rom[0xC817 + 4 * 7] = 9 << 2;
    r.call(engine::DOOR_EXIT);
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::SCENE], 9);
  }
  {
    Rig r;  // the Test Room's link: Gilded Palace map 1, right-hand exit
    engine::enter_set(*r.g, 7);
    r.g->ram[qn_core::routines::ram_map::SCENE] = 1;
    r.g->ram[qn_core::routines::ram_map::HERO_X_PAGE] = 3;
    r.call(engine::SIDE_EXIT);
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::SCENE], 0x3C);
    EXPECT_EQ(r.g->enh_state->pending_room, TEST_ROOM + 1);
    r.call(engine::AREA_LOAD);
    EXPECT_EQ(r.g->enh_state->content_room, TEST_ROOM + 1);
  }
  {
    Rig r;  // going up an elevator reads slot 2
    r.enter(BARROW_1);
    r.g->ram[qn_core::routines::ram_map::ELEVATOR_CONTROL] = 8;
    r.call(engine::ELEVATOR_EXIT);
    EXPECT_EQ(r.g->ram[engine::EXIT_INDEX], 4 * WEST_HOST + 2);
    EXPECT_EQ(r.g->ram[engine::EXIT_BYTE], WEST_HOST << 2);
    EXPECT_EQ(r.g->enh_state->pending_room, BARROW_1 + 2);
  }
}

TEST(ContentExits, FallsOverThePitUseSlotOne) {
  struct Case {
    uint8_t x;
    uint16_t pending;
  };
  // Pit at column 8: the hero's column + 1 is 8 or 9 for X 112-143.
  const uint16_t into_room3 = 0x8000 | (DARK_CAVES_2 + 2);
  const uint16_t into_room1 = 0x8000 | DARK_CAVES_2;
  const Case cases[] = {{100, into_room1}, {112, into_room3}, {143, into_room3}, {144, into_room1}};
  for (const Case& c : cases) {
    Rig r;
    r.enter(DARK_CAVES_2);
    r.g->ram[qn_core::routines::ram_map::HERO_X] = c.x;
    r.g->ram[qn_core::routines::ram_map::HERO_Y] = 230;
    r.call(engine::FALL);
    EXPECT_EQ(r.g->ram[engine::FALLS], 1);
    EXPECT_EQ(r.g->enh_state->pending_room, c.pending) << int(c.x);
  }
  // Above the bottom of the screen nothing is armed; the next side exit of an armed fall goes
  // through map 62 into the room below.
  Rig r;
  r.enter(DARK_CAVES_2);
  r.g->ram[qn_core::routines::ram_map::HERO_X] = 120;
  r.g->ram[qn_core::routines::ram_map::HERO_Y] = 200;
  r.call(engine::FALL);
  EXPECT_EQ(r.g->enh_state->pending_room, 0);
  r.g->ram[qn_core::routines::ram_map::HERO_Y] = 228;
  r.call(engine::FALL);
  r.call(engine::SIDE_EXIT);
  EXPECT_EQ(r.g->ram[engine::EXIT_BYTE], PALACE_ENTRY << 2);
  EXPECT_EQ(r.g->enh_state->pending_room, DARK_CAVES_2 + 2);
}

// --- progress ---

TEST(ContentProgress, ATakenItemSetsItsBitInRamOrInTheState) {
  for (const bool ram_backed : {true, false}) {
    Rig r(ram_backed ? std::function<void(qn_testkit::SyntheticCart&)>{}
                     : [](qn_testkit::SyntheticCart& c) { c.code_in_bank(5, 0x8000 + ((0x0650 + 0x3515) & 0x3FFF), {0x0F}); });
    r.enter(BARROW_0);  // its bag is page bit 82: row 20, bit 2
    const auto bit = page_bit(BARROW_0, 0);
    ASSERT_EQ(bit, 82);
    EXPECT_FALSE(get_bit(*r.g, 82));
    r.g->ram[routines::ram_map::ITEMS_TAKEN + WEST_HOST / 2] &= 0x7F;  // the game takes the item
    r.g->step(0);
    EXPECT_TRUE(get_bit(*r.g, 82));
    EXPECT_EQ(taken_pages(*r.g, BARROW_0), 1);
    if (ram_backed) {
      EXPECT_EQ(r.g->ram[0x0650] & 0x20, 0);
      EXPECT_EQ(r.g->enh_state->content_bits[2], 0u);
    } else {
      EXPECT_EQ(r.g->ram[0x0650], 0xFF);
      EXPECT_EQ(r.g->enh_state->content_bits[2], 1u << (82 - 64));
    }
    // Entering again shows the page empty.
    r.enter(BARROW_0);
    EXPECT_EQ(r.g->ram[routines::ram_map::ITEMS_TAKEN + WEST_HOST / 2] >> 4, 0);
  }
}

TEST(ContentProgress, BitsFlagsAndPages) {
  Rig r;
  set_bit(*r.g, 511, true);
  EXPECT_TRUE(get_bit(*r.g, 511));
  // Bits past the last are nothing: reading gives false, writing changes no state (the words
  // behind the bits are the pending room and the container snapshot).
  const EnhState before = *r.g->enh_state;
  for (const uint16_t bit : {512, 527, 543}) {
    set_bit(*r.g, bit, true);
    EXPECT_FALSE(get_bit(*r.g, bit));
  }
  EXPECT_EQ(*r.g->enh_state, before);
  EXPECT_EQ(r.g->enh_state->content_bits[15], 0x80000000u);
  EXPECT_FALSE(flag(*r.g, 0, 0));
  set_bit(*r.g, 3, true);
  EXPECT_TRUE(flag(*r.g, 0, 0));  // flag 0 of the test group is bit 3
  EXPECT_FALSE(flag(*r.g, 0, 1));  // it has one flag
  EXPECT_FALSE(page_bit(BARROW_0, 1).has_value());  // no item there
  EXPECT_FALSE(page_bit(DARK_CAVES_2, 0).has_value());
  EXPECT_EQ(page_bit(TEST_ROOM, 0), 0);
}

TEST(ContentProgress, ContainerPiecesCountEveryFourth) {
  Rig r;
  const uint16_t heart_rooms[] = {LAKESIDE, SANDCRAWL_1, NICHE, BARROW_1};
  for (size_t i = 0; i < 4; ++i) {
    r.enter(heart_rooms[i]);
    r.g->step(0);  // the pass notes the counters
    // The game takes the piece as a whole container and counts it.
    const auto host = r.g->hooks->content.hosts[qn_content::room(heart_rooms[i])->area->set].map;
    const uint16_t cell = static_cast<uint16_t>(qn_content::SIDEVIEW_SETS[qn_content::room(heart_rooms[i])->area->set].item_ram + host / 2);
    r.g->ram[cell] = static_cast<uint8_t>(r.g->ram[cell] & (host % 2 == 0 ? 0x0F : 0xF0));
    ++r.g->ram[qn_core::routines::ram_map::HEART_CONTAINERS];
    r.g->step(0);
    EXPECT_EQ(pieces_collected(*r.g, ITEM_HEART_PIECE), i + 1);
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::HEART_CONTAINERS], i < 3 ? 0 : 1) << "piece " << i + 1;
  }

  // A full counter is never raised past 8.
  Rig full;
  full.g->ram[qn_core::routines::ram_map::HEART_CONTAINERS] = 8;
  for (uint16_t id : {LAKESIDE, SANDCRAWL_1, NICHE})
    set_bit(*full.g, *page_bit(id, 0), true);
  full.enter(BARROW_1);
  full.g->step(0);
  full.g->ram[routines::ram_map::ITEMS_TAKEN + WEST_HOST / 2] &= 0x0F;
  full.g->step(0);
  EXPECT_EQ(full.g->ram[qn_core::routines::ram_map::HEART_CONTAINERS], 8);
  EXPECT_EQ(pieces_collected(*full.g, ITEM_HEART_PIECE), 4u);
}

// --- the end-of-frame pass ---

TEST(ContentPass, KeepsExitBytesAndForgetsARoomLeftUnseen) {
  Rig r;
  r.enter(BARROW_1);
  r.prg_ram(EXIT_BYTES + 4 * WEST_HOST + 3) = 0x12;
  r.g->step(0);
  EXPECT_EQ(r.prg_ram(EXIT_BYTES + 4 * WEST_HOST + 3), WEST_HOST << 2);
  EXPECT_EQ(r.g->enh_state->content_room, BARROW_1 + 1);
  r.g->ram[qn_core::routines::ram_map::SCENE] = 5;  // a warp no hook saw
  r.g->step(0);
  EXPECT_EQ(r.g->enh_state->content_room, 0);

  // Minigame bytes left by a save state go when the minigames are off.
  Enhancements e = all_groups();
  e.content.minigames = false;
  r.g->set_enhancements(e);
  r.g->enh_state->minigame[3] = 9;
  r.g->step(0);
  EXPECT_EQ(r.g->enh_state->minigame[3], 0);
}

TEST(ContentPass, CraftedRoomValuesAreNoRoom) {
  for (const uint16_t room : {uint16_t{4000}, uint16_t{51}, uint16_t{0x8FFF}}) {
    Rig r;
    engine::enter_set(*r.g, 0);
    r.g->ram[qn_core::routines::ram_map::SCENE] = WEST_HOST;
    r.g->enh_state->content_room = room;
    r.g->enh_state->pending_room = room;
    r.call(engine::AREA_LOAD);
    EXPECT_EQ(r.log(engine::SV_LOG, 4), (Bytes{4, 0, 1, 8})) << room;
    r.call(engine::SIDE_EXIT);
    r.call(engine::FALL);
    r.g->step(0);
    EXPECT_EQ(r.g->enh_state->content_room, 0) << room;
  }
}

TEST(ContentPass, SaveStatesCarryARoomMidWay) {
  Rig r;
  r.enter(BARROW_1);
  r.g->ram[routines::ram_map::ITEMS_TAKEN + WEST_HOST / 2] &= 0x7F;  // the heart piece is taken
  r.g->step(0);
  r.g->ram[qn_core::routines::ram_map::HERO_Y] = 240;
  r.call(engine::FALL);  // and a fall is armed
  const state::GameState saved = r.g->save_state();

  const auto run = [](Game& g) {
    scripted::set_calls(g, {engine::SIDE_EXIT, engine::AREA_LOAD});
    g.step(0);
    Bytes out;
    g.enh_state->write(out);
    out.insert(out.end(), g.ram.bytes.begin(), g.ram.bytes.end());
    out.insert(out.end(), g.prg_ram.begin(), g.prg_ram.end());
    return out;
  };
  const Bytes first = run(*r.g);
  Rig other;
  other.g->load_state(saved);
  EXPECT_EQ(run(*other.g), first);
  EXPECT_EQ(other.g->enh_state->content_room, BARROW_0 + 1);  // the fall led back into room 0
}

}  // namespace
}  // namespace qn_core::enh::content
