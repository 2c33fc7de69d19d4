// The added overworld entrances through Game::step on the content engine cartridge, with
// stand-ins for the area entry ($CB35), the way out of a side view ($CCB3) and the routine
// that turns palaces into stone ($E01B): injection, painting, the entry hook, teardown on
// apply, the layering over the quality-of-life hook, and save states.

#include <gtest/gtest.h>

#include "qn_content/content_areas.hpp"
#include "qn_content/tables.hpp"
#include "qn_core/enh/content_overworld.hpp"
#include "qn_core/enh/content_rooms.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/routines/sideview.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/content_engine.hpp"
#include "qn_testkit/rom_routines.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_core::enh::content_overworld {
namespace {

using game::Game;
using qn_util::Bytes;
namespace engine = qn_testkit::content_engine;
namespace scripted = qn_testkit::scripted;
namespace rm = routines::ram_map;

// Cells the side-view copy of the loader ($0300-$03FF) leaves alone.
constexpr uint16_t ENTRIES = 0x05F0;      // runs of the area-entry stand-in
constexpr uint16_t OUTSIDE_LOG = 0x05F1;  // byte 0 of slot $24 as the way out found it
constexpr uint16_t STONE_LOG = 0x05F2;    // row 40's third byte as the stone routine found it
constexpr uint16_t MAP_BASE = 0x7000;
constexpr uint16_t ROW_40 = MAP_BASE + 40 * 4;  // every row before it is four bytes

// The area entry sends the hero where the slot's location bytes say and loads the area; the
// way out notes what the table copy holds; the stone routine turns row 40's palace (the
// single tile of column 21) to stone.
const char* const STAND_INS = R"(
ENTRIES     = $05F0
OUTSIDE_LOG = $05F1
STONE_LOG   = $05F2
        .org $CB35
        INC ENTRIES
        LDX $0748
        LDA $6A7E,X
        AND #$3F
        STA SCENE
        LDA $6A00,X
        BPL own
        LDA $6ABD,X
        LSR A
        LSR A
        AND #7
        STA WORLD
own:    LDA #$EE
        STA $056B
        STA $056C
        LDA #0
        STA $070A
        STA GAME_MODE
        JSR $C4CB
        RTS

        .org $CCB3
        LDA $6A24
        STA OUTSIDE_LOG
        RTS

        .org $E01B
        LDA $70A2
        STA STONE_LOG
        LDA #$06
        STA $70A2
        RTS
)";

// Row 40 holds the palace: 16 x 3, 5 x 3, the palace, 10 x 3, 32 x 3.
const Bytes ROW_40_BYTES = {0xF3, 0x43, 0x05, 0x93, 0xF3, 0xF3};

Bytes initial_map() {
  Bytes map;
  for (unsigned r = 0; r < 75; ++r) {
    if (r == 40) {
      map.insert(map.end(), ROW_40_BYTES.begin(), ROW_40_BYTES.end());
      continue;
    }
    for (unsigned k = 0; k < 4; ++k) map.push_back(static_cast<uint8_t>(0xF0 | ((r + k) & 7)));
  }
  map.resize(MAP_END - MAP_BASE, PAD_BYTE);
  return map;
}

Enhancements dev_rooms() {
  Enhancements e;
  e.content.virtual_rooms = true;
  e.content.test_room = true;  // "Dev Cave" (world 0, two entrances, tile edits) and "Dev Inn" (a town)
  return e;
}

const qn_content::StaticArea& area(std::string_view name) {
  for (const auto& a : qn_content::all_areas())
    if (a.area->name == name) return *a.area;
  throw std::runtime_error("no area");
}
uint16_t first_room(std::string_view name) { return *qn_content::content_areas::room_id(area(name), 0); }

struct Rig {
  std::unique_ptr<Game> g;

  // With `natives`, the side-view family's native routines replace the stand-ins underneath.
  explicit Rig(const Enhancements& e = dev_rooms(), bool natives = false) {
    auto c = engine::cart();
    qn_testkit::place_asm(c, STAND_INS);
    c.prg(MAP_BASE_SITE, Bytes{0xA9, MAP_BASE & 0xFF, 0x85, 0x0E, 0xA9, MAP_BASE >> 8, 0x85, 0x0F});
    if (natives) {
      qn_testkit::rom_routines::add_mmc1(c);
      qn_testkit::rom_routines::add_sprite_hide(c);
    }
    g = engine::start(c);
    if (natives) routines::sideview::register_traps(*g);
    const Bytes map = initial_map();
    std::copy(map.begin(), map.end(), g->prg_ram.begin() + (MAP_BASE - 0x6000));
    rebuild_row_pointers(*g, MAP_BASE);
    on_overworld(0);
    g->set_enhancements(e);
  }

  void on_overworld(uint8_t region, uint8_t island = 0) {
    engine::enter_set(*g, 0);
    g->ram[rm::REGION] = region;
    g->ram[rm::MAP_BYTE] = island;
    g->ram[rm::GAME_MODE] = rm::MODE_OVERWORLD;
  }
  void call(uint16_t routine) {
    scripted::set_calls(*g, {routine});
    g->step(0);
    scripted::set_calls(*g, {});
  }
  void frame() { g->step(0); }

  Bytes map() const { return Bytes(g->prg_ram.begin() + (MAP_BASE - 0x6000), g->prg_ram.begin() + (MAP_END - 0x6000)); }
  Bytes row(unsigned i) const {
    const uint16_t at = static_cast<uint16_t>(g->prg_ram[2 * i] | g->prg_ram[2 * i + 1] << 8);
    return Bytes(g->prg_ram.begin() + (at - 0x6000), g->prg_ram.begin() + (at - 0x6000) + 6);
  }
  std::array<uint8_t, 4> copy(uint8_t slot) const {
    std::array<uint8_t, 4> b{};
    for (unsigned i = 0; i < 4; ++i) b[i] = g->prg_ram[LOCATION_COPY - 0x6000 + 63 * i + slot];
    return b;
  }
  const Placement& placement(uint8_t slot) const {
    for (const Placement& p : g->hooks->content.plan.placements)
      if (p.slot == slot) return p;
    throw std::runtime_error("no placement");
  }
  Bytes pointers() const { return Bytes(g->prg_ram.begin(), g->prg_ram.begin() + 150); }
};

TEST(ContentOverworld, RegistrationPlansAndHooks) {
  Rig r;
  const Plan& p = r.g->hooks->content.plan;
  EXPECT_EQ(p.map_base, MAP_BASE);
  // The cave takes the first open run of region 0, the town the last open slot.
  ASSERT_EQ(p.placements.size(), 3u);
  EXPECT_EQ(p.placements[0].slot, 0x24);
  EXPECT_EQ(p.placements[1].slot, 0x25);
  EXPECT_EQ(p.placements[2].slot, 0x3D);
  EXPECT_EQ(p.placements[0].room_id, first_room("Dev Cave"));
  EXPECT_EQ(p.placements[2].room_id, first_room("Dev Inn"));
  EXPECT_EQ(p.tile_edits.size(), 4u);
  const std::pair<uint16_t, const char*> hooks[] = {
      {AREA_ENTRY, "enh_content_ow_entry"}, {GO_OUTSIDE, "enh_content_ow_go_outside"}, {STONE, "enh_content_ow_stone"}};
  for (const auto& [addr, name] : hooks) {
    const auto* t = r.g->traps.get(addr);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(t->name, name);
    EXPECT_EQ(t->cycles, 0u) << name;
    EXPECT_EQ(t->bank, 7) << name;
  }
}

TEST(ContentOverworld, ThePassInjectsAndPaintsOnce) {
  Rig r;
  const Bytes pointers_before = r.pointers();
  r.frame();
  EXPECT_EQ(r.copy(0x24), r.placement(0x24).location);
  EXPECT_EQ(r.copy(0x25), r.placement(0x25).location);
  EXPECT_EQ(r.copy(0x3D), r.placement(0x3D).location);
  EXPECT_EQ(r.copy(0x26), (std::array<uint8_t, 4>{}));
  EXPECT_TRUE(marker_names(*r.g, 0));
  // Row 39 turns to $0B where the cave's edits lie; row 40 gets the two cave mouths (tile 1)
  // around the palace; row 44 the inn (tile 0).
  EXPECT_EQ(r.row(39), (Bytes{0xF7, 0x30, 0x3B, 0x70, 0xF1, 0xF2}));
  EXPECT_EQ(r.row(40), (Bytes{0xF3, 0x33, 0x01, 0x05, 0x03, 0x01}));
  EXPECT_EQ(r.row(44), (Bytes{0xF4, 0xD5, 0x00, 0x05, 0xF6, 0xF7}));
  // Rows behind the painted ones moved, and their pointers with them.
  EXPECT_NE(r.pointers(), pointers_before);
  EXPECT_EQ(r.row(74), (Bytes{0xF2, 0xF3, 0xF4, 0xF5, PAD_BYTE, PAD_BYTE}));

  // The next frame finds the marker and paints nothing; what the game wrote over an
  // injected entry is written back.
  const Bytes painted = r.map();
  r.g->prg_ram[LOCATION_COPY - 0x6000 + 0x24] = 0x11;
  r.frame();
  EXPECT_EQ(r.map(), painted);
  EXPECT_EQ(r.copy(0x24), r.placement(0x24).location);

  // Outside the overworld mode the entries are left to the game.
  r.g->ram[rm::GAME_MODE] = 0;
  r.g->prg_ram[LOCATION_COPY - 0x6000 + 0x24] = 0x11;
  r.frame();
  EXPECT_EQ(r.copy(0x24)[0], 0x11);
}

TEST(ContentOverworld, EachRegionIsPaintedWithItsOwnEditsAndRows) {
  // The cave's island lies in region 2; in region 1 (60 rows) there is nothing to paint, but
  // the marker names the region painted.
  Rig r;
  r.on_overworld(1);
  const Bytes before = r.map();
  r.frame();
  EXPECT_TRUE(marker_names(*r.g, 1));
  EXPECT_EQ(r.map(), before);
  r.on_overworld(1, 1);  // the Mist Isle: region 3
  r.frame();
  EXPECT_TRUE(marker_names(*r.g, 3));
  EXPECT_FALSE(marker_names(*r.g, 1));
}

TEST(ContentOverworld, SteppingOnAnAddedSlotEntersItsRoom) {
  Rig r;
  r.frame();
  const uint16_t cave = first_room("Dev Cave");
  r.g->ram[rm::LOCATION] = 0x25;
  r.call(AREA_ENTRY);
  EXPECT_EQ(r.g->ram[ENTRIES], 1);
  EXPECT_EQ(r.g->ram[rm::SCENE], qn_content::SIDEVIEW_SETS[0].host_map);
  EXPECT_EQ(r.g->enh_state->content_room, cave + 1);
  const auto sv = qn_content::room(cave)->room->sideview;
  for (size_t i = 0; i < sv.size(); ++i) EXPECT_EQ(r.g->ram[engine::SV_LOG + i], sv[i]) << i;
  // A world-0 entrance leaves the world-entry bytes and the island byte to the game.
  EXPECT_EQ(r.g->ram[rm::SCENE_KIND], 0xEE);
  EXPECT_EQ(r.g->ram[rm::MAP_BYTE], 0);
}

TEST(ContentOverworld, WorldEntriesSetTheEntryBytesAndIslandsGetTheirByteBack) {
  struct Case {
    const char* what;
    uint8_t region, game_region, island;
    uint8_t island_after;
  };
  const Case cases[] = {
      {"region 0", 0, 0, 0, 0},
      {"region 1", 1, 1, 0, 0},
      {"the Mist Isle", 3, 1, 1, 1},
  };
  for (const Case& c : cases) {
    Rig r;
    // The inn's placement moved to the case's region: the hook reads only the plan.
    Placement& inn = r.g->hooks->content.plan.placements[2];
    inn.region = c.region;
    inn.world_entry_index = 6;
    inn.world_slot = 3;
    r.on_overworld(c.game_region, c.island);
    r.frame();
    engine::enter_set(*r.g, qn_content::TOWNS_SET);  // the loader's bank and tables for the town
    r.on_overworld(c.game_region, c.island);
    r.g->ram[engine::BANK] = qn_content::SIDEVIEW_SETS[4].bank;
    r.g->ram[rm::LOCATION] = 0x3D;
    r.call(AREA_ENTRY);
    EXPECT_EQ(r.g->ram[rm::WORLD], 1) << c.what;
    EXPECT_EQ(r.g->enh_state->content_room, first_room("Dev Inn") + 1) << c.what;
    EXPECT_EQ(r.g->ram[rm::SCENE_KIND], 6) << c.what;
    EXPECT_EQ(r.g->ram[rm::PALACE_INDEX], 3) << c.what;
    EXPECT_EQ(r.g->ram[rm::MAP_BYTE], c.island_after) << c.what;
  }
}

TEST(ContentOverworld, ASlotTheGameOverwroteEntersTheGamesLocation) {
  Rig r;
  r.frame();
  // The game's own entry: map 9 of the region's set.
  r.g->prg_ram[LOCATION_COPY - 0x6000 + 63 * 2 + 0x24] = 9;
  r.g->ram[rm::GAME_MODE] = 0;  // so that the pass does not put the entry back
  r.g->ram[rm::LOCATION] = 0x24;
  r.call(AREA_ENTRY);
  EXPECT_EQ(r.g->ram[ENTRIES], 1);
  EXPECT_EQ(r.g->ram[rm::SCENE], 9);
  EXPECT_EQ(r.g->enh_state->content_room, 0);
  EXPECT_EQ(r.g->enh_state->pending_room, 0);
  // No slot under the hero: the routine alone.
  r.g->ram[rm::LOCATION] = 0xFF;
  r.call(AREA_ENTRY);
  EXPECT_EQ(r.g->ram[ENTRIES], 2);
  EXPECT_EQ(r.g->enh_state->pending_room, 0);
}

TEST(ContentOverworld, LeavingASideViewInjectsBeforeTheGamesRoutine) {
  Rig r;
  r.g->ram[rm::GAME_MODE] = 0;
  r.call(GO_OUTSIDE);
  EXPECT_EQ(r.g->ram[OUTSIDE_LOG], r.placement(0x24).location[0]);
  EXPECT_EQ(r.copy(0x24), r.placement(0x24).location);
}

TEST(ContentOverworld, TheStoneRoutineWorksOnTheUnpaintedMap) {
  Rig r;
  r.frame();
  const Bytes pointers = r.pointers();
  r.g->prg_ram[0] ^= 0xFF;  // a pointer the routine must not rebuild
  r.call(STONE);
  // It found the palace where the unpainted map has it, and its stone stays under the paint.
  EXPECT_EQ(r.g->ram[STONE_LOG], 0x05);
  EXPECT_EQ(r.row(40), (Bytes{0xF3, 0x33, 0x01, 0x06, 0x03, 0x01}));
  EXPECT_EQ(r.g->prg_ram[0], pointers[0] ^ 0xFF);
  EXPECT_TRUE(marker_names(*r.g, 0));
  // Taken off, the stone stays.
  Enhancements off;
  r.g->set_enhancements(off);
  Bytes want = initial_map();
  want[ROW_40 - MAP_BASE + 2] = 0x06;
  EXPECT_EQ(r.map(), want);
}

TEST(ContentOverworld, ApplyingWithoutTheContentTakesTheEntrancesOut) {
  for (const bool overworld_mode : {true, false}) {
    Rig r;
    r.frame();
    const Bytes pointers_painted = r.pointers();
    if (!overworld_mode) r.g->ram[rm::GAME_MODE] = 0;
    Enhancements off;
    off.content.virtual_rooms = false;
    r.g->set_enhancements(off);
    EXPECT_EQ(r.map(), initial_map()) << overworld_mode;
    EXPECT_FALSE(marker_names(*r.g, 0)) << overworld_mode;
    EXPECT_EQ(r.g->prg_ram[UNDO_RECORD - 0x6000], 0) << overworld_mode;
    EXPECT_EQ(r.g->traps.get(AREA_ENTRY), nullptr);
    if (overworld_mode) {
      EXPECT_EQ(r.copy(0x24), (std::array<uint8_t, 4>{}));
      EXPECT_EQ(r.copy(0x3D), (std::array<uint8_t, 4>{}));
      EXPECT_EQ(r.row(41), (Bytes{0xF1, 0xF2, 0xF3, 0xF4, 0xF2, 0xF3}));  // pointers rebuilt
    } else {
      // The location bytes and the pointers stay as they are outside the overworld mode.
      EXPECT_NE(r.copy(0x24), (std::array<uint8_t, 4>{}));
      EXPECT_EQ(r.pointers(), pointers_painted);
    }
  }
}

TEST(ContentOverworld, NothingToPlaceHooksAndPaintsNothing) {
  Enhancements e;
  e.content.virtual_rooms = true;
  e.content.minigames = true;  // rooms reached through links only
  Rig r(e);
  EXPECT_TRUE(r.g->hooks->content.plan.empty());
  for (const uint16_t addr : {AREA_ENTRY, GO_OUTSIDE, STONE}) EXPECT_EQ(r.g->traps.get(addr), nullptr);
  r.frame();
  EXPECT_EQ(r.map(), initial_map());
  EXPECT_FALSE(marker_names(*r.g, 0));
}

TEST(ContentOverworld, OverTheQualityOfLifeEntryHook) {
  Enhancements e = dev_rooms();
  e.qol.enter_town_from_side = true;
  e.qol.continue_from = qol::ContinueFrom::LastTown;
  Rig r(e);
  ASSERT_EQ(r.g->traps.get(AREA_ENTRY)->name, "enh_content_ow_entry");
  // The inn, entered from the Mist Isle.
  Placement& inn = r.g->hooks->content.plan.placements[2];
  inn.region = 3;
  r.on_overworld(1, 1);
  r.frame();
  engine::enter_set(*r.g, qn_content::TOWNS_SET);
  r.on_overworld(1, 1);
  r.g->ram[rm::LOCATION] = 0x3D;
  r.call(AREA_ENTRY);
  // The game's routine ran once, under the quality-of-life hook, which saw the hero in
  // region 1 on slot $3D and took the town for the last town.
  EXPECT_EQ(r.g->ram[ENTRIES], 1);
  EXPECT_EQ(r.g->enh_state->place_saved, 1);
  EXPECT_EQ(r.g->enh_state->continue_places & 0xFF, 1u << 6 | 0x3D);
  EXPECT_EQ(r.g->enh_state->content_room, first_room("Dev Inn") + 1);
  // The content hook's own work came after: the island byte the game cleared is back.
  EXPECT_EQ(r.g->ram[rm::MAP_BYTE], 1);
  EXPECT_EQ(r.g->ram[rm::PALACE_INDEX], inn.world_slot);
}

// All three layers at $CB35: the side-view family's native entry, the quality-of-life hook
// over it and the content hook on top. The native enters the town the slot's record names,
// once; the quality-of-life hook sees what the content hook left and puts the hero at the
// town's end; the content hook's own bytes come last.
TEST(ContentOverworld, OverTheQualityOfLifeHookOverTheNativeEntry) {
  Enhancements e = dev_rooms();
  e.qol.enter_town_from_side = true;
  Rig r(e, true);
  ASSERT_EQ(r.g->traps.get(AREA_ENTRY)->name, "enh_content_ow_entry");
  Placement& inn = r.g->hooks->content.plan.placements[2];
  // The record of a town entry through slot 5, as the native's own tests use it.
  inn.slot = 5;
  inn.location = {0x80, 0x00, 0x07, 0x05};
  inn.world_entry_index = 6;
  inn.world_slot = 3;
  r.g->ram[rm::GAME_MODE] = 0;  // the pass leaves the entries alone: the test writes them
  for (unsigned i = 0; i < 4; ++i) r.g->prg_ram[LOCATION_COPY - 0x6000 + 63 * i + 5] = inn.location[i];
  r.g->ram[rm::LOCATION] = 5;
  r.g->ram[rm::OW_WAY] = 2;  // entered from the right
  r.g->ram[rm::ENTRY_PAGE] = 9;
  r.g->ram[rm::GAME_MODE] = 9;
  r.call(AREA_ENTRY);
  EXPECT_EQ(r.g->faults, 0u);
  EXPECT_EQ(r.g->ram[ENTRIES], 0);  // the native entry ran, not the stand-in
  EXPECT_EQ(r.g->ram[rm::WORLD], 1);
  EXPECT_EQ(r.g->ram[rm::GAME_MODE], 0);
  EXPECT_EQ(r.g->ram[rm::ENTRY_PAGE], 3);  // the quality-of-life hook: the right end of the town
  EXPECT_EQ(r.g->enh_state->place_saved, 1);
  EXPECT_EQ(r.g->enh_state->continue_places & 0xFF, 5u);
  EXPECT_EQ(r.g->enh_state->pending_room, first_room("Dev Inn") + 1);
  EXPECT_EQ(r.g->ram[rm::SCENE_KIND], 6);
  EXPECT_EQ(r.g->ram[rm::PALACE_INDEX], 3);
}

TEST(ContentOverworld, APaintedOverworldSurvivesASaveState) {
  Rig r;
  r.frame();
  const state::GameState saved = r.g->save_state();
  const auto run = [](Rig& rig) {
    rig.call(STONE);
    rig.frame();
    rig.g->ram[rm::LOCATION] = 0x24;
    rig.call(AREA_ENTRY);
    return std::make_pair(rig.g->prg_ram, rig.g->ram.bytes);
  };
  const auto first = run(r);

  Rig other;  // the same options, a game that never painted
  other.g->load_state(saved);
  EXPECT_TRUE(marker_names(*other.g, 0));
  EXPECT_EQ(run(other), first);

  // A teardown after the reload takes the paint off by the record the state brought.
  Rig fresh;
  fresh.g->load_state(saved);
  fresh.g->set_enhancements(Enhancements{});
  EXPECT_EQ(fresh.map(), initial_map());
}

// What painting and taking the paint off charge the frame's budget, counted by hand from the
// map's bytes, as the budget prices host work: 512 for each paint or taking off, 1 for each
// byte walked one by one, 32 for each row decoded into its tiles, 1 for each 16 bytes copied
// as a block. Painting walks the rows up to the last one it edits, decodes each edited row and
// walks its bytes before and after, walks on to the region's last row when a row grows (the
// growth must fit between there and the window's end), copies the new window over the old
// and the undo record into place, and with the pointers rebuilt walks all 75 rows. Taking it
// off decodes and walks each recorded row's saved bytes to check the record, walks the rows
// up to the last one recorded, decodes the row there now, and decodes and walks the saved
// bytes twice more (put back, and painted again to see what the game changed since); then
// copies the window. With no row recorded it only sets up.
//
// The maps: 75 rows of four 16-tile runs (row i of tile i & 7, 300 bytes), then `room` bytes
// of $0B up to the window's end. An edit of column 7 to tile 1 splits a run: 2 bytes more.
TEST(ContentOverworld, TheRepaintIsChargedItsWorkCountedFromTheMap) {
  struct Case {
    const char* what;
    uint8_t region;
    uint8_t row;        // of the one edit, column 7
    uint8_t tile;       // its tile
    size_t room;        // bytes after the rows
    bool rebuild;
    bool painted;       // the row changed and fitted
    uint64_t paint;     // the charges
    uint64_t unpaint;
  };
  const Case cases[] = {
      // Walked: rows 0-10 (44), row 10 before and after (4 + 6), on to row 74 (256), the
      // pointers' 75 rows (302): 612; 1 row; copied 2 x 308 + the record's 10: 626.
      // Taken off: the saved row (4), rows 0-10 (46), the row there now (6) and the saved one
      // twice (8): 64; 3 rows; copied 2 x 308.
      {"a row in the middle that grows", 0, 10, 1, 8, true, true, 512 + 612 + 32 + 626 / 16,
       512 + 64 + 3 * 32 + 616 / 16},
      // Region 1 has 60 rows: the walk on ends at row 59 (196), the pointers' walk does not.
      {"an island's row that grows", 1, 10, 1, 8, true, true, 512 + (44 + 10 + 196 + 302) + 32 + 626 / 16,
       512 + 64 + 3 * 32 + 616 / 16},
      // Walked: all 75 rows (300), the row (10), nothing after it, the pointers (302): 612.
      // Taken off: 4 + 302 + 6 + 8 = 320.
      {"the map's last row", 0, 74, 1, 24, true, true, 512 + 612 + 32 + (2 * 324 + 10) / 16,
       512 + 320 + 3 * 32 + 648 / 16},
      // Without the pointers: row 0 (4), the row (10), rows 1-74 (296): 310.
      {"exactly room for the growth after the last row", 0, 0, 1, 2, false, true, 512 + 310 + 32 + (2 * 302 + 10) / 16,
       512 + (4 + 6 + 6 + 8) + 3 * 32 + 604 / 16},
      // The same walk; nothing recorded (a record of 1 byte), so taking it off only sets up.
      {"one byte short after the last row", 0, 0, 1, 1, false, false, 512 + 310 + 32 + (2 * 301 + 1) / 16, 512},
      // The tile is the row's own: decoded, unchanged, no walk on. Rows 0-20 (84), the row
      // before and after (8), the pointers (300): 392.
      {"an edit that changes nothing", 0, 20, 4, 8, true, false, 512 + 392 + 32 + (2 * 308 + 1) / 16, 512},
  };
  Rig r;
  Game& g = *r.g;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes map;
    for (unsigned i = 0; i < 75; ++i) map.insert(map.end(), 4, static_cast<uint8_t>(0xF0 | (i & 7)));
    map.resize(300 + c.room, PAD_BYTE);
    const auto base = static_cast<uint16_t>(MAP_END - map.size());
    std::copy(map.begin(), map.end(), g.prg_ram.begin() + (base - 0x6000));
    Plan& plan = g.hooks->content.plan;
    plan.map_base = base;
    plan.placements.clear();
    plan.tile_edits = {{c.region, c.row, 7, c.tile}};

    uint64_t before = g.rom_runs.beside;
    paint(g, c.region, c.rebuild);
    EXPECT_EQ(g.rom_runs.beside - before, c.paint);
    Bytes want = map;
    if (c.painted) {
      const uint8_t t = c.row & 7;
      const Bytes row = {static_cast<uint8_t>(0x60 | t), c.tile, static_cast<uint8_t>(0x70 | t),
                         static_cast<uint8_t>(0xF0 | t), static_cast<uint8_t>(0xF0 | t), static_cast<uint8_t>(0xF0 | t)};
      want.erase(want.begin() + 4 * c.row, want.begin() + 4 * c.row + 4);
      want.insert(want.begin() + 4 * c.row, row.begin(), row.end());
      want.resize(map.size());
    }
    EXPECT_EQ(Bytes(g.prg_ram.begin() + (base - 0x6000), g.prg_ram.begin() + (MAP_END - 0x6000)), want);

    before = g.rom_runs.beside;
    unpaint(g, c.region);
    EXPECT_EQ(g.rom_runs.beside - before, c.unpaint);
    EXPECT_EQ(Bytes(g.prg_ram.begin() + (base - 0x6000), g.prg_ram.begin() + (MAP_END - 0x6000)), map);
  }
}

// The plan never keeps such a base; one that got there anyway stops the program.
TEST(ContentOverworldDeathTest, AMapBaseOutsideTheWindowStops) {
  Rig r;
  r.g->hooks->content.plan.map_base = MAP_END + 1;
  EXPECT_DEATH(paint(*r.g, 0, true), "map window");
}

}  // namespace
}  // namespace qn_core::enh::content_overworld
