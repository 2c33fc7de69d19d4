// The minigames through Game::step on the content engine cartridge: the Target Gallery played
// over frames to a win and to both losses, the Pogo Tower's bouncers following the hero, the
// spawn through the game's routine and what it must leave as it was, the collision hook, and
// minigame bytes from save states.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>

#include "qn_content/tables.hpp"
#include "qn_core/enh/content_minigames.hpp"
#include "qn_core/enh/content_progress.hpp"
#include "qn_core/enh/content_rooms.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/content_engine.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_core::enh::content_minigames {
namespace {

using game::Game;
using qn_util::Bytes;
namespace engine = qn_testkit::content_engine;
namespace scripted = qn_testkit::scripted;

constexpr uint16_t GALLERY = 20;
constexpr uint16_t TOWER = 21;
constexpr uint8_t R = 10;           // the hit points pinned enemies get back
constexpr uint8_t NOTED_BANK = 6;   // the bank the game notes in $0769

// Calls the collision routine with X from CONTACT_X, Y = $5A, A = $C3 and C, D and N set,
// and notes A, X, Y and P as it returns.
constexpr uint16_t CONTACT_X = 0x03D0;
constexpr uint16_t CONTACT_OUT = 0x03D1;
constexpr uint16_t CONTACT_PROBE = 0xD700;
const char* const PROBE = R"(
        .org $D700
        LDX $03D0
        LDY #$5A
        LDA #$C3
        SEC
        SED
        JSR $D6C1
        PHP
        STA $03D1
        STX $03D2
        STY $03D3
        PLA
        STA $03D4
        CLD
        RTS
)";

Enhancements all_groups() {
  Enhancements e;
  e.content = {true, true, true, true, true, true, true};
  return e;
}

struct Rig {
  std::unique_ptr<Game> g;

  explicit Rig(const Enhancements& e = all_groups()) {
    auto c = engine::cart();
    qn_testkit::place_asm(c, PROBE);
    g = engine::start(c);
    g->set_enhancements(e);
    g->prg_ram[RESTORE_HP - 0x6000] = R;
    g->ram[routines::ram_map::SAVED_PRG_BANK] = NOTED_BANK;
    g->ram[qn_core::routines::ram_map::FRAME_COUNTER] = 5;
    g->ram[routines::ram_map::GAME_MODE] = 11;
    hero(100);
  }

  std::array<uint8_t, 16>& m() { return g->enh_state->minigame; }
  void hero(int x) {
    g->ram[routines::ram_map::HERO_X_PAGE] = static_cast<uint8_t>(x >> 8);
    g->ram[routines::ram_map::HERO_X] = static_cast<uint8_t>(x);
  }
  void call(uint16_t routine) {
    scripted::set_calls(*g, {routine});
    g->step(0);
    scripted::set_calls(*g, {});
  }
  void frames(unsigned n) {
    for (unsigned i = 0; i < n; ++i) g->step(0);
  }
  void enter(uint16_t id) {
    const auto ref = qn_content::room(id);
    engine::enter_set(*g, ref->area->set);
    g->ram[routines::ram_map::WORLD] = ref->area->world;
    ASSERT_TRUE(content::enter_from_overworld(*g, id));
    g->ram[qn_core::routines::ram_map::SCENE] = g->hooks->content.hosts[ref->area->set].map;
    call(engine::AREA_LOAD);
    ASSERT_EQ(g->enh_state->content_room, id + 1);
  }
  // Into the gallery and through its idle countdown.
  void play_gallery() {
    enter(GALLERY);
    frames(59);
    ASSERT_EQ(m()[1], 1);
  }
  uint8_t& slot(uint16_t base, uint8_t s) { return g->ram[static_cast<uint16_t>(base + s)]; }
  // Frames until the game's spawn routine is called once more.
  void until_spawn() {
    const uint8_t before = g->ram[engine::SPAWNS];
    for (int i = 0; i < 100 && g->ram[engine::SPAWNS] == before; ++i) g->step(0);
    ASSERT_NE(g->ram[engine::SPAWNS], before);
  }
  Bytes spawn_list() const { return {g->ram[engine::SPAWN_LIST], g->ram[engine::SPAWN_LIST + 1], g->ram[engine::SPAWN_LIST + 2]}; }
  Bytes spawn_at() const { return {g->ram[engine::SPAWN_AT], g->ram[engine::SPAWN_AT + 1]}; }
};

// --- the gallery ---

TEST(ContentMinigames, TheGalleryCountsDownSpawnsAndIsWon) {
  Rig r;
  r.enter(GALLERY);
  EXPECT_EQ(r.m()[0], GALLERY + 1);
  r.frames(58);
  EXPECT_EQ(r.m()[1], 0);
  EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::SOUND_ENCOUNTER], 0);
  r.frames(1);
  EXPECT_EQ(r.m()[1], 1);
  EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::SOUND_ENCOUNTER], 8);

  // Hero at X 100: spots 0-3 are near. Spawned 0, $0012 = 5: list[5 mod 4], spot 1 (7, 7),
  // into slot 5, through the bank the game notes; the mapping comes back.
  r.frames(1);
  EXPECT_EQ(r.g->ram[engine::SPAWNS], 1);
  EXPECT_EQ(r.g->ram[engine::SPAWN_X], 5);
  EXPECT_EQ(r.g->ram[engine::SPAWN_BANK], NOTED_BANK);
  EXPECT_EQ(r.spawn_list(), (Bytes{3, 0x57, 0x06}));
  EXPECT_EQ(r.spawn_at(), (Bytes{0, 7}));
  EXPECT_EQ(r.g->mmc1.prg, 3);
  EXPECT_EQ(Bytes(r.m().begin() + 5, r.m().begin() + 11), (Bytes{1, 16, 2, 6, 1, TARGET_LIFE}));
  EXPECT_EQ(r.slot(routines::ram_map::ENEMY_X, 5), 112);
  EXPECT_EQ(r.slot(routines::ram_map::ENEMY_Y, 5), 144);

  // Spawned 1: near and free {0, 2, 3}, list[8 mod 3] = spot 3, into slot 4.
  r.until_spawn();
  EXPECT_EQ(Bytes(r.m().begin() + 11, r.m().begin() + 14), (Bytes{5, 3, TARGET_LIFE}));
  EXPECT_EQ(r.m()[7], 4);

  // The target on the last spot is hit (state 2): {0, 2} are left, list[11 mod 2] = spot 2;
  // spot 3, free again, is not taken twice in a row.
  r.slot(routines::ram_map::ENEMY_SLOT_STATE, 4) = 2;
  r.frames(1);
  EXPECT_EQ(r.m()[4], 1);
  EXPECT_EQ(r.slot(routines::ram_map::ENEMY_SLOT_STATE, 4), 0);
  EXPECT_EQ(r.m()[6], 15);
  r.until_spawn();
  EXPECT_EQ(r.m()[12], 2);

  // Hit every target as it comes (hit points below R) until the twelfth hit.
  r.slot(routines::ram_map::ENEMY_TABLE_INDEX, 5) = 0x0A;
  for (int i = 0; i < 2000 && r.m()[1] == 1; ++i) {
    for (const auto& [s, spot] : gallery_targets(r.m())) r.slot(routines::ram_map::ENEMY_HP, s) = R - 1;
    r.frames(1);
  }
  EXPECT_EQ(r.m()[1], 2);
  EXPECT_EQ(r.m()[4], HITS_TO_WIN);
  EXPECT_LT(r.m()[5], MAX_TARGETS);
  EXPECT_TRUE(content::flag(*r.g, 3, 0));
  EXPECT_TRUE(content::get_bit(*r.g, 68));
  EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::SOUND_EVENT], 8);
  EXPECT_TRUE(gallery_targets(r.m()).empty());
  // The reward in slot 5.
  const std::pair<uint16_t, uint8_t> reward[] = {{routines::ram_map::ENEMY_X_PAGE, 0}, {routines::ram_map::ENEMY_TABLE_INDEX, 0x85},
                                                 {routines::ram_map::ENEMY_X, 211},    {routines::ram_map::ENEMY_Y, 176},
                                                 {routines::ram_map::ENEMY_Y_HI, 1},   {routines::ram_map::ENEMY_SLOT_STATE, 1},
                                                 {routines::ram_map::ENEMY_TYPE, 1},   {routines::ram_map::ENEMY_Y_SPEED, 1},
                                                 {routines::ram_map::ENEMY_CODE, 15}};
  for (const auto& [base, value] : reward) EXPECT_EQ(r.slot(base, 5), value) << std::hex << base;
  r.frames(5);
  EXPECT_EQ(r.slot(routines::ram_map::ENEMY_SLOT_STATE, 5), 1);  // a won gallery leaves its reward

  // Out and in again: won from the start.
  r.g->enh_state->content_room = 0;
  r.frames(1);
  EXPECT_EQ(r.m(), (std::array<uint8_t, 16>{}));
  r.enter(GALLERY);
  EXPECT_EQ(r.m()[1], 2);
}

TEST(ContentMinigames, TheGalleryIsLostOnTimeOrWithEveryTargetSpent) {
  {
    Rig r;
    r.play_gallery();
    r.slot(routines::ram_map::ENEMY_TYPE, 0) = REWARD_TYPE;  // a reward from an earlier game
    r.slot(routines::ram_map::ENEMY_SLOT_STATE, 0) = 1;
    r.until_spawn();
    r.m()[2] = 1799 & 0xFF;
    r.m()[3] = 1799 >> 8;
    r.frames(1);
    EXPECT_EQ(r.m()[1], 3);
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::SOUND_HERO_EVENT], 2);
    EXPECT_TRUE(gallery_targets(r.m()).empty());
    EXPECT_EQ(r.slot(routines::ram_map::ENEMY_SLOT_STATE, 5), 0);
    EXPECT_EQ(r.slot(routines::ram_map::ENEMY_SLOT_STATE, 0), 0);
  }
  {
    Rig r;
    r.play_gallery();
    r.until_spawn();
    r.m()[5] = MAX_TARGETS;  // the last target is out
    r.frames(20);
    EXPECT_EQ(r.m()[1], 1);  // still live
    EXPECT_EQ(r.g->ram[engine::SPAWNS], 1);
    r.slot(routines::ram_map::ENEMY_HP, 5) = 0;
    r.frames(1);
    EXPECT_EQ(r.m()[4], 1);
    EXPECT_EQ(r.m()[1], 3);
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::SOUND_HERO_EVENT], 2);
  }
}

// What a spawn may not change, compared with a frame in which no spawn was tried.
struct Machine {
  uint8_t a, x, y, p, sp;
  uint16_t pc;
  Bytes zero_page, list_ptr, buffer;
  cpu::Mmc1 mmc1;
  bool operator==(const Machine&) const = default;
};
Machine machine(const Game& g) {
  return {g.cpu.a,
          g.cpu.x,
          g.cpu.y,
          g.cpu.p,
          g.cpu.sp,
          g.cpu.pc,
          Bytes(g.ram.bytes.begin(), g.ram.bytes.begin() + 0x11),
          Bytes{g.ram.bytes[qn_core::routines::ram_map::AREA_TABLE_PTR], g.ram.bytes[qn_core::routines::ram_map::AREA_TABLE_PTR + 1]},
          Bytes(g.prg_ram.begin() + 0x740, g.prg_ram.begin() + 0x743),
          g.mmc1};
}

TEST(ContentMinigames, AFailedSpawnLeavesTheMachineAsItWas) {
  Rig quiet;
  quiet.play_gallery();
  quiet.m()[6] = 5;  // no spawn this frame
  quiet.frames(1);
  const Machine want = machine(*quiet.g);
  for (const uint8_t mode : {engine::SPAWN_FAILS, engine::SPAWN_RUNS_AWAY}) {
    Rig r;
    r.play_gallery();
    r.g->ram[engine::SPAWN_MODE] = mode;
    const uint64_t faults = r.g->faults;
    r.frames(1);
    EXPECT_EQ(r.g->ram[engine::SPAWNS], 1) << int(mode);
    EXPECT_EQ(machine(*r.g), want) << int(mode);
    EXPECT_EQ(r.g->faults, faults);
    EXPECT_TRUE(gallery_targets(r.m()).empty());
    EXPECT_EQ(r.m()[5], 0);
    EXPECT_EQ(r.slot(routines::ram_map::ENEMY_SLOT_STATE, 5), 0);
  }
}

// A spawn that the frame's budget ends, all spent, rather than its own limit, is the frame's
// runaway: the end-of-frame pass records it as the frame's fault.
TEST(ContentMinigames, ASpawnEndedByTheFramesBudgetIsTheFramesFault) {
  Rig r;
  r.play_gallery();
  r.g->frame_rom_limit = 0;
  const uint64_t faults = r.g->faults;
  r.frames(1);
  EXPECT_EQ(r.g->ram[engine::SPAWNS], 0);
  EXPECT_GT(r.g->faults, faults);
  EXPECT_EQ(r.g->last_fault, cpu::ExecError::budget_exhausted(SPAWN));
  EXPECT_FALSE(r.g->trap_fault.has_value());
  EXPECT_TRUE(gallery_targets(r.m()).empty());
}

// A spawn that returns on the last of the frame's budget is a spawn, and no fault.
TEST(ContentMinigames, ASpawnThatReturnsOnTheBudgetsLastCycleIsNoFault) {
  Rig measured;
  measured.play_gallery();
  measured.frames(1);
  ASSERT_EQ(measured.g->ram[engine::SPAWNS], 1);
  Rig r;
  r.play_gallery();
  r.g->frame_rom_limit = measured.g->rom_runs.charged;
  const uint64_t faults = r.g->faults;
  r.frames(1);
  EXPECT_EQ(r.g->rom_runs.charged, r.g->frame_rom_limit);
  EXPECT_EQ(r.g->ram[engine::SPAWNS], 1);
  EXPECT_EQ(r.g->faults, faults);
  EXPECT_FALSE(gallery_targets(r.m()).empty());
}

// --- the tower ---

TEST(ContentMinigames, BouncersAreAdoptedAndSpawnedNearestFirst) {
  Rig r;
  const std::tuple<uint8_t, uint8_t, uint8_t> loaded[] = {{0, 6, 7}, {1, 6, 8}, {2, 6, 19}, {3, 5, 3}};
  for (const auto& [s, type, index] : loaded) {
    r.slot(routines::ram_map::ENEMY_SLOT_STATE, s) = 1;
    r.slot(routines::ram_map::ENEMY_TYPE, s) = type;
    r.slot(routines::ram_map::ENEMY_TABLE_INDEX, s) = index;
  }
  // The cells one past the last slot's belong to other tables; read as a slot 6 they would make
  // a bouncer of spot 5.
  r.slot(routines::ram_map::ENEMY_TYPE, 6) = 6;
  r.slot(routines::ram_map::ENEMY_TABLE_INDEX, 6) = 9;
  r.hero(288);  // spots 3 (8 away), 4 (24), 5 (56)
  r.enter(TOWER);
  EXPECT_EQ(Bytes(r.m().begin() + 8, r.m().end()), (Bytes{4, 0, 0, 0, 6, 5, 0, 0}));
  EXPECT_EQ(r.slot(routines::ram_map::ENEMY_SLOT_STATE, 1), 0);
  EXPECT_EQ(r.slot(routines::ram_map::ENEMY_SLOT_STATE, 2), 0);
  EXPECT_EQ(r.slot(routines::ram_map::ENEMY_SLOT_STATE, 3), 1);
  EXPECT_EQ(r.g->ram[engine::SPAWNS], 2);
  EXPECT_EQ(r.spawn_list(), (Bytes{3, 0x3E, 0x06}));  // the farther one, spot 5 (14, 5), last
  EXPECT_EQ(r.spawn_at(), (Bytes{0, 14}));
  // The room's list: every odd offset marked.
  const auto& list = qn_content::room(TOWER)->room->enemies;
  for (size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(r.g->prg_ram[0x740 + i], i % 2 == 1 ? list[i] | 0x80 : list[i]) << i;
}

// The game's spawn routine searches by page and 16-pixel column within the page, and the list
// it is handed names the page too; the enemy is then pinned at the spot's X. Every spot of
// both rooms, on each of the pages they reach (the tower's last three lie on page 2).
TEST(ContentMinigames, EverySpotIsSpawnedOnItsPage) {
  struct Room {
    const char* name;
    std::span<const Spot> spots;
  };
  const Room rooms[] = {{"gallery", GALLERY_SPOTS}, {"tower", BOUNCER_SPOTS}};
  std::set<int> pages;
  for (const Room& room : rooms) {
    for (const Spot& spot : room.spots) {
      SCOPED_TRACE(std::string(room.name) + " spot at column " + std::to_string(spot.column));
      const int x = spot.column * 16;  // in the area
      const auto page = static_cast<uint8_t>(x / 256), column = static_cast<uint8_t>(x % 256 / 16);
      pages.insert(page);
      Rig r;
      ASSERT_TRUE(spawn_enemy(*r.g, 5, spot.column, spot.row));
      EXPECT_EQ(r.spawn_at(), (Bytes{page, column}));
      EXPECT_EQ(r.spawn_list()[2] >> 6, page);
      EXPECT_EQ(r.slot(routines::ram_map::ENEMY_X_PAGE, 5), page);
      EXPECT_EQ(r.slot(routines::ram_map::ENEMY_X, 5), x % 256);
    }
  }
  EXPECT_EQ(pages, (std::set<int>{0, 1, 2}));
}

TEST(ContentMinigames, BouncersFollowTheHeroWithinOneHundredFortyFourPixels) {
  Rig r;
  r.hero(280);  // spots 3 and 4 (16 away, in spot order), 5 (48), 2 (exactly 144)
  r.enter(TOWER);
  EXPECT_EQ(Bytes(r.m().begin() + 8, r.m().end()), (Bytes{0, 0, 3, 6, 5, 4, 0, 0}));
  // A frame later, still exactly 144 away: kept.
  r.frames(1);
  EXPECT_EQ(Bytes(r.m().begin() + 8, r.m().end()), (Bytes{0, 0, 3, 6, 5, 4, 0, 0}));
  r.hero(281);
  r.frames(1);
  EXPECT_EQ(Bytes(r.m().begin() + 8, r.m().end()), (Bytes{0, 0, 0, 6, 5, 4, 0, 0}));
  EXPECT_EQ(r.slot(routines::ram_map::ENEMY_SLOT_STATE, 2), 0);
  EXPECT_EQ(r.g->ram[engine::SPAWNS], 4);
}

TEST(ContentMinigames, AHitBouncerBouncesTheHero) {
  for (const uint8_t speed : {0xFE, 0xFD}) {
    Rig r;
    r.hero(280);
    r.enter(TOWER);
    for (uint8_t s = 2; s < 5; ++s) r.slot(routines::ram_map::ENEMY_HP, s) = R;  // only slot 5 is hit
    r.slot(routines::ram_map::ENEMY_HP, 5) = R - 1;
    r.slot(routines::ram_map::ENEMY_SLOT_STATE, 5) = 2;
    r.slot(routines::ram_map::ENEMY_X, 5) = 0;
    r.slot(qn_core::routines::ram_map::ENEMY_STUN, 5) = 9;
    r.g->ram[qn_core::routines::ram_map::HERO_Y_SPEED] = speed;
    r.frames(1);
    const bool bounced = speed == 0xFE;
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::HERO_Y_SPEED], bounced ? 0xFB : speed);
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::OBJ_Y_FRACTION], bounced ? 0x80 : 0);
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::AIRBORNE], bounced ? 2 : 0);
    EXPECT_EQ(r.slot(routines::ram_map::ENEMY_HP, 5), R);
    EXPECT_EQ(r.slot(routines::ram_map::ENEMY_SLOT_STATE, 5), 1);
    EXPECT_EQ(r.slot(routines::ram_map::ENEMY_X, 5), 18 * 16 & 0xFF);  // pinned back on spot 3
    EXPECT_EQ(r.slot(qn_core::routines::ram_map::ENEMY_STUN, 5), 0);
  }
}

// --- contact ---

TEST(ContentMinigames, MinigameEnemiesNeverTouchTheHero) {
  struct Case {
    const char* what;
    uint16_t room;
    uint8_t x;
    std::function<void(Rig&)> set;
    bool ours, drawn;
  };
  const Case cases[] = {
      {"bouncer", TOWER, 3, [](Rig& r) { r.m()[8 + 3] = 4; }, true, true},
      {"bouncer, drawing gate shut", TOWER, 3, [](Rig& r) {
         r.m()[8 + 3] = 4;
         r.g->ram[qn_core::routines::ram_map::DISPLAY_GATE] = 1;
       }, true, false},
      {"gallery target A", GALLERY, 5, [](Rig& r) { r.m()[8] = 6; }, true, false},
      {"gallery target B", GALLERY, 1, [](Rig& r) { r.m()[11] = 2; }, true, false},
      {"another gallery enemy", GALLERY, 4, [](Rig& r) { r.m()[8] = 6; }, false, false},
      {"slot without a bouncer", TOWER, 2, [](Rig& r) { r.m()[8 + 3] = 4; }, false, false},
      {"crafted bouncer spot", TOWER, 3, [](Rig& r) { r.m()[8 + 3] = 200; }, false, false},
      {"slot 6", TOWER, 6, [](Rig& r) { r.m()[8 + 3] = 4; }, false, false},
      {"bytes of another room", TOWER, 3, [](Rig& r) {
         r.m()[8 + 3] = 4;
         r.m()[0] = 1;
       }, false, false},
  };
  for (const Case& c : cases) {
    Rig r;
    r.hero(1000);  // no bouncer near
    r.enter(c.room);
    c.set(r);
    r.g->ram[CONTACT_X] = c.x;
    r.call(CONTACT_PROBE);
    EXPECT_EQ(r.g->ram[engine::COLLISIONS], c.ours ? 0 : 1) << c.what;
    EXPECT_EQ(r.g->ram[engine::DRAWS], c.drawn ? 1 : 0) << c.what;
    const uint8_t p = r.g->ram[CONTACT_OUT + 3];
    EXPECT_EQ(r.g->ram[CONTACT_OUT + 1], c.x) << c.what;
    EXPECT_EQ(r.g->ram[CONTACT_OUT + 2], 0x5A) << c.what;
    if (c.ours) {
      EXPECT_EQ(r.g->ram[CONTACT_OUT], 0) << c.what;
      EXPECT_EQ(p & (cpu::FLAG_N | cpu::FLAG_Z | cpu::FLAG_C | cpu::FLAG_D), cpu::FLAG_Z | cpu::FLAG_C | cpu::FLAG_D)
          << c.what;
    } else {
      EXPECT_EQ(r.g->ram[CONTACT_OUT], 0xC3) << c.what;
    }
  }
}

// --- bytes from save states ---

TEST(ContentMinigames, StaleAndCraftedBytesAreCleared) {
  const std::array<uint8_t, 16> stale = {GALLERY + 1, 1, 9, 0, 3, 4, 0, 2, 6, 1, 30, 0, 0, 0, 0, 7};
  {
    Enhancements off = all_groups();
    off.content.minigames = false;
    Rig r(off);
    r.m() = stale;
    r.frames(1);
    EXPECT_EQ(r.m(), (std::array<uint8_t, 16>{}));
  }
  {
    Rig r;  // not in a minigame room
    r.m() = stale;
    r.frames(1);
    EXPECT_EQ(r.m(), (std::array<uint8_t, 16>{}));
  }
  {
    Rig r;
    r.play_gallery();
    r.m()[6] = 5;  // no spawn this frame
    r.m()[7] = 200;
    const uint8_t crafted[] = {254, 1, 50, 2, 255, 50};
    std::copy(std::begin(crafted), std::end(crafted), r.m().begin() + 8);
    r.frames(1);
    EXPECT_EQ(Bytes(r.m().begin() + 7, r.m().begin() + 14), Bytes(7, 0));
  }
  {
    Rig r;
    r.hero(1000);
    r.enter(TOWER);
    r.m()[8 + 1] = 255;
    r.frames(1);
    EXPECT_EQ(r.m()[8 + 1], 0);
  }
}

TEST(ContentMinigames, AStateTakenMidGalleryContinuesTheSame) {
  Rig r;
  r.play_gallery();
  for (int i = 0; i < 20 && r.m()[4] < 5; ++i) {
    r.until_spawn();
    for (const auto& [s, spot] : gallery_targets(r.m())) r.slot(routines::ram_map::ENEMY_HP, s) = 0;
    r.frames(1);
  }
  for (int i = 0; i < 100 && gallery_targets(r.m()).size() < 2; ++i) r.frames(1);
  ASSERT_EQ(r.m()[1], 1);
  ASSERT_EQ(r.m()[4], 5);
  ASSERT_EQ(gallery_targets(r.m()).size(), 2u);
  const state::GameState saved = r.g->save_state();
  const auto run = [&] {
    std::vector<Bytes> seen;
    for (int i = 0; i < 400; ++i) {
      r.frames(1);
      Bytes b(r.m().begin(), r.m().end());
      for (uint8_t s = 0; s < 6; ++s) b.push_back(r.slot(routines::ram_map::ENEMY_X, s));
      seen.push_back(b);
    }
    return seen;
  };
  const auto first = run();
  r.g->load_state(saved);
  EXPECT_EQ(run(), first);
  EXPECT_GT(first.back()[5], 7);  // spawns happened on the way
}

}  // namespace
}  // namespace qn_core::enh::content_minigames
