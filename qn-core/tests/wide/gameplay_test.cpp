// Widescreen play: the switch and its spawn-window patch, the spawn and encounter-object
// routines (their widescreen results, their cycle costs at a margin, and their 6502 twin at
// margin 0), the frame bookkeeping, and faults of their ROM code.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/probe.hpp"
#include "wide/blobs_twin.hpp"

namespace qn_core::wide_gameplay_test {
namespace {

using namespace qn_core::routines::ram_map;
using game::Game;
using qn_ppu::margin_sprite::MarginSprite;
using qn_testkit::Probe;
using qn_testkit::SyntheticCart;
using Cells = std::map<uint16_t, uint8_t>;

constexpr uint16_t SPAWN = wide::gameplay::SPAWN_ROUTINE;
constexpr uint16_t BLOBS = wide::gameplay::BLOBS_ROUTINE;
constexpr std::array<uint8_t, 4> GAME_WINDOW{0xE0, 0x08, 0xFF, 0x01};

SyntheticCart twin_cart() {
  SyntheticCart cart;
  qn_testkit::place_asm(cart, wide_twin::SOURCE);
  cart.prg(wide::gameplay::SPAWN_WINDOW_OFFSET, GAME_WINDOW);
  return cart;
}

std::array<uint8_t, 4> window(const Game& g) {
  std::array<uint8_t, 4> out{};
  std::copy_n(g.prg_rom.begin() + wide::gameplay::SPAWN_WINDOW_OFFSET, 4, out.begin());
  return out;
}

void set(Game& g, const Cells& cells) {
  for (const auto& [a, v] : cells) g.ram[a] = v;
}

TEST(WideGameplay, TwinSitsWhereTheRoutineCallsFrom) {
  EXPECT_EQ(qn_testkit::asm_label(wide_twin::SOURCE, "contact_jsr"), 0x83C4);
  EXPECT_EQ(qn_testkit::asm_label(wide_twin::SOURCE, "L841B"), BLOBS);
  EXPECT_EQ(qn_testkit::asm_label(wide_twin::SOURCE, "L8284"), SPAWN);
}

// --- the switch ------------------------------------------------------------------------------

TEST(WideGameplay, SwitchPatchesTheSpawnWindowOnlyFromAKnownForm) {
  auto g = twin_cart().game();
  g->set_wide_gameplay(true, 11);
  EXPECT_EQ(g->wide->margin_px, 88);
  EXPECT_EQ(window(*g), (std::array<uint8_t, 4>{0x88, 0x60, 0xFF, 0x01}));
  g->set_wide_gameplay(true, 20);
  EXPECT_EQ(window(*g), (std::array<uint8_t, 4>{0x40, 0xA8, 0xFF, 0x01}));
  g->set_wide_gameplay(true, 25);
  EXPECT_EQ(g->wide->margin_px, 160);
  g->set_wide_gameplay(false, 0);
  EXPECT_EQ(window(*g), GAME_WINDOW);
  EXPECT_FALSE(g->wide->wide_on);

  auto modified = twin_cart().prg(wide::gameplay::SPAWN_WINDOW_OFFSET, std::array<uint8_t, 4>{0xE0, 0x09, 0xFF, 0x01}).game();
  for (const auto& [on, columns] : {std::pair{true, 11}, {true, 20}, {false, 0}}) {
    modified->set_wide_gameplay(on, static_cast<uint8_t>(columns));
    EXPECT_EQ(window(*modified), (std::array<uint8_t, 4>{0xE0, 0x09, 0xFF, 0x01}));
  }
}

TEST(WideGameplay, SwitchOffRemovesOnlyItsOwnEntries) {
  auto g = twin_cart().game();
  g->set_wide_gameplay(true, 8);
  ASSERT_EQ(g->traps.get(SPAWN)->name, "wide_overworld1");
  ASSERT_EQ(g->traps.get(BLOBS)->name, "wide_L841B");
  EXPECT_EQ(g->traps.get(BLOBS)->cycles, 0u);
  g->set_untrapped(SPAWN, true);
  g->set_wide_gameplay(false, 0);
  EXPECT_EQ(g->traps.get(SPAWN), nullptr);
  EXPECT_FALSE(g->traps.is_untrapped(SPAWN));
  EXPECT_EQ(g->traps.get(BLOBS), nullptr);

  // A hook stacked over an entry leaves it in place.
  g->set_wide_gameplay(true, 8);
  g->traps.insert({"enh_other", nullptr, 3, BLOBS, 0});
  g->set_wide_gameplay(false, 0);
  ASSERT_NE(g->traps.get(BLOBS), nullptr);
  EXPECT_EQ(g->traps.get(BLOBS)->name, "enh_other");
}

TEST(WideGameplay, ChangedMarginForgetsTheTrackedObjects) {
  auto g = twin_cart().game();
  g->set_wide_gameplay(true, 11);
  g->wide->slot_x_valid = 0xFF;
  g->wide->shown_count = 3;
  g->set_wide_gameplay(true, 11);  // the same switch keeps them
  EXPECT_EQ(g->wide->slot_x_valid, 0xFF);
  g->set_wide_gameplay(true, 12);
  EXPECT_EQ(g->wide->slot_x_valid, 0);
  EXPECT_EQ(g->wide->shown_count, 0);
}

// The side view's spawn routine reads the margin from the machine, where the switch puts it.
TEST(WideGameplay, TheSideViewSpawnMarginFollowsTheSwitch) {
  auto g = twin_cart().game();
  EXPECT_EQ(g->sideview_spawn_margin(), std::nullopt);
  g->set_wide_gameplay(true, 11);
  EXPECT_EQ(g->sideview_spawn_margin(), 88);
  g->set_wide_gameplay(true, 0);
  EXPECT_EQ(g->sideview_spawn_margin(), 0);
  g->set_wide_gameplay(false, 11);
  EXPECT_EQ(g->sideview_spawn_margin(), std::nullopt);
}

TEST(WideGameplay, StateLoadReappliesTheSwitch) {
  auto wide = twin_cart().game();
  wide->set_wide_gameplay(true, 11);
  const state::GameState on = wide->save_state();
  auto plain = twin_cart().game();
  const state::GameState off = plain->save_state();

  plain->load_state(on);
  EXPECT_EQ(plain->traps.get(BLOBS)->name, "wide_L841B");
  EXPECT_EQ(window(*plain), (std::array<uint8_t, 4>{0x88, 0x60, 0xFF, 0x01}));
  EXPECT_EQ(*plain->wide, *wide->wide);
  EXPECT_EQ(plain->sideview_spawn_margin(), 88);

  wide->wide->slot_x_valid = 0x81;
  wide->load_state(off);
  EXPECT_EQ(wide->traps.get(SPAWN), nullptr);
  EXPECT_EQ(window(*wide), GAME_WINDOW);
  EXPECT_EQ(wide->sideview_spawn_margin(), std::nullopt);
}

// --- the spawn ---------------------------------------------------------------------------------

// The stand-in spawn routine puts a new object of type 1 at screen X `x` into the highest free slot.
Probe spawn(Game& g, uint8_t x, uint8_t camera = 0x30) {
  set(g, {{wide_twin::SPAWN_TYPE, 1}, {wide_twin::SPAWN_X, x}, {wide_twin::SPAWN_LIFE, 40}, {SCROLL_X_SHADOW, camera}});
  return qn_testkit::run_call(g, SPAWN);
}

TEST(WideGameplay, SpawnMovesNewObjectsOutward) {
  auto g = twin_cart().game();
  g->set_wide_gameplay(true, 11);
  g->ram[OW_OBJ_TYPE + 7] = 2;  // an older object stays where it is
  g->ram[OW_OBJ_X + 7] = 0x50;
  const Probe p = spawn(*g, 200);
  ASSERT_FALSE(p.fault);
  EXPECT_EQ(g->wide->slot_x[6], 288);
  EXPECT_EQ(g->ram[OW_OBJ_X + 6], (0x30 + 288) & 0xFF);
  EXPECT_EQ(g->ram[OW_OBJ_LIFE + 6], 45);
  EXPECT_EQ(g->ram[OW_OBJ_X + 7], 0x50);
  EXPECT_EQ(g->wide->slot_x_valid, 0x40);
  EXPECT_EQ(g->wide->spawn_count, 1u);

  spawn(*g, 20);
  EXPECT_EQ(g->wide->slot_x[5], 20 - 88);
  spawn(*g, 128);
  EXPECT_EQ(g->wide->slot_x[4], 128);
  EXPECT_EQ(g->ram[OW_OBJ_LIFE + 4], 40);
  EXPECT_EQ(g->wide->spawn_count, 2u);
}

TEST(WideGameplay, SpawnAtMarginZeroIsTheRomRoutine) {
  auto g = twin_cart().game();
  g->set_wide_gameplay(true, 0);
  spawn(*g, 200);
  EXPECT_EQ(g->wide->slot_x[7], 200);
  EXPECT_EQ(g->wide->spawn_count, 0u);

  const auto run = qn_testkit::run_native_vs_rom(twin_cart(), SPAWN, [](Game& g, bool) {
    g.set_wide_gameplay(true, 0);
    set(g, {{wide_twin::SPAWN_TYPE, 3}, {wide_twin::SPAWN_X, 250}, {wide_twin::SPAWN_LIFE, 9}, {SCROLL_X_SHADOW, 0xF0}});
  });
  *run.rom_game->wide = *run.native_game->wide;
  EXPECT_EQ(run.diff(), "");
  EXPECT_EQ(run.native_game->wide->slot_x_valid, 0x80);
}

// --- the encounter-object routine --------------------------------------------------------------

// One object in slot k of an otherwise empty table (every other slot's lifetime 0).
struct Object {
  uint8_t slot = 0;
  uint8_t type = 1;
  uint8_t x = 0x80;  // screen X
  uint8_t y = 0x40;  // screen Y
  uint8_t life = 30;
};

Cells scene(const Object& o, uint8_t frame = 1, uint8_t camera_x = 0x10, uint8_t camera_y = 0x20) {
  Cells c{{FRAME_COUNTER, frame}, {SCROLL_X_SHADOW, camera_x}, {OW_CAMERA_Y, camera_y}};
  c[OW_OBJ_TYPE + o.slot] = o.type;
  c[OW_OBJ_X + o.slot] = static_cast<uint8_t>(o.x + camera_x);
  c[OW_OBJ_Y + o.slot] = static_cast<uint8_t>(o.y + camera_y);
  c[OW_OBJ_LIFE + o.slot] = o.life;
  return c;
}

Probe blobs(Game& g, const Cells& cells) {
  set(g, cells);
  return qn_testkit::run_call(g, BLOBS, wide_twin::ENCOUNTER);
}

std::unique_ptr<Game> wide_game(uint8_t columns) {
  auto g = twin_cart().game();
  g->set_wide_gameplay(true, columns);
  return g;
}

TEST(WideGameplay, TracksObjectsAcrossCameraMoves) {
  auto g = wide_game(11);
  blobs(*g, scene({.slot = 2, .x = 250}));
  EXPECT_EQ(g->wide->slot_x[2], 250);
  // The camera moves 10 right twice, then 30 left: the object's X unwraps past 0 and back.
  for (const auto& [camera, expect] : {std::pair{0x1A, 240}, {0x24, 230}, {0x06, 260}}) {
    g->ram[SCROLL_X_SHADOW] = static_cast<uint8_t>(camera);
    blobs(*g, {});
    EXPECT_EQ(g->wide->slot_x[2], expect) << "camera " << camera;
  }
  EXPECT_EQ(g->wide->slot_x_valid, 0x04);
}

TEST(WideGameplay, ObjectInTheMarginIsHiddenAndDrawnThere) {
  auto g = wide_game(11);
  const uint8_t sy = 0x40;
  set(*g, scene({.slot = 3, .type = 1, .x = 0, .y = sy}));
  g->wide->slot_x[3] = -40;
  g->wide->slot_x_valid = 0x08;
  g->ram[OW_OBJ_X + 3] = static_cast<uint8_t>(0x10 - 40);
  blobs(*g, {});
  const uint16_t oam = OW_OBJ_SPRITES + 3 * 16;
  EXPECT_EQ(g->ram[oam], 248);
  EXPECT_EQ(g->ram[oam + 4], 248);
  EXPECT_EQ(g->wide->slot_bits, 0x08);
  EXPECT_EQ(g->wide->blob_count, 1u);
  ASSERT_EQ(g->wide->pending_count, 2);
  // Sprite A first; tiles and attribute of type 1 at animation frame 0.
  EXPECT_EQ(g->wide->pending[0], (MarginSprite{-40, sy, 0xA0, 0x01}));
  EXPECT_EQ(g->wide->pending[1], (MarginSprite{-32, sy, 0xA1, 0x01}));
  EXPECT_NE(g->ram[OW_OBJ_TYPE + 3], 0);

  // Outside the window: removed in the same pass, no margin sprite.
  g->wide->slot_x[3] = -100;
  g->ram[OW_OBJ_X + 3] = static_cast<uint8_t>(0x10 - 100);
  blobs(*g, {});
  EXPECT_EQ(g->ram[OW_OBJ_TYPE + 3], 0);
  EXPECT_EQ(g->ram[OW_OBJ_LIFE + 3], 0);
  EXPECT_EQ(g->wide->pending_count, 0);
  EXPECT_EQ(g->wide->slot_x_valid, 0);
}

TEST(WideGameplay, MarginZeroHidesNothing) {
  auto g = wide_game(0);
  blobs(*g, scene({.slot = 0, .x = 244}));
  EXPECT_EQ(g->ram[OW_OBJ_SPRITES], 0x40);
  EXPECT_EQ(g->ram[OW_OBJ_SPRITES + 4], 0x40);
  EXPECT_EQ(g->wide->pending_count, 0);
  EXPECT_EQ(g->wide->slot_bits, 0);
  EXPECT_NE(g->ram[OW_OBJ_TYPE], 0);
}

TEST(WideGameplay, SeventeenthMarginSpriteIsDropped) {
  // A contact routine that moves the slot cell up to 15, once, makes the pass draw slots 15
  // to 0: more objects in the margin than the list holds.
  auto cart = twin_cart();
  qn_testkit::place_asm(cart, R"(
        .org $870F
        LDA $0312
        BNE done
        INC $0312
        LDA #$0F
        STA $80
done:   SEC
        RTS
)");
  auto g = cart.game();
  g->set_wide_gameplay(true, 11);
  for (uint8_t k = 0; k < 16; ++k) {
    g->ram[OW_OBJ_TYPE + k] = 1;
    g->ram[OW_OBJ_LIFE + k] = 30;
    g->ram[OW_OBJ_X + k] = static_cast<uint8_t>(0x10 + 250);
    g->ram[OW_OBJ_Y + k] = 0x60;
  }
  // Slot 7 touches the hero, which sends the pass round slots 15 to 8 first.
  g->ram[OW_OBJ_X + 7] = 0x10 + 128;
  g->ram[OW_OBJ_Y + 7] = 0x20 + 110;
  blobs(*g, {{FRAME_COUNTER, 1}, {SCROLL_X_SHADOW, 0x10}, {OW_CAMERA_Y, 0x20}});
  EXPECT_EQ(g->wide->pending_count, 16);
  EXPECT_EQ(g->faults, 0u);
}

// Each edge of the picture and of the window, for sprite A at the object's X and sprite B 8 to
// its right: what the picture shows, what the margins list, and whether the object stays.
TEST(WideGameplay, DrawEdgesOfThePictureAndTheWindow) {
  constexpr uint8_t SY = 0x40;
  constexpr uint8_t HIDDEN = 248;
  const struct {
    int x;
    uint8_t y_a, y_b;
    std::vector<int16_t> margin;  // X of the listed sprites, A before B
    bool kept;
  } cases[] = {
      {-89, SY, SY, {}, false},       // past the left window: removed, nothing listed
      {-88, HIDDEN, HIDDEN, {-88, -80}, true},
      {-9, HIDDEN, HIDDEN, {-9, -1}, true},
      {-8, HIDDEN, SY, {-8}, true},   // B is back in the picture
      {-1, HIDDEN, SY, {-1}, true},
      {0, SY, SY, {}, true},
      {239, SY, SY, {}, true},
      {240, SY, SY, {248}, true},     // B past the right edge while A is still shown
      {247, SY, SY, {248 + 7}, true},
      {248, HIDDEN, HIDDEN, {248, 256}, true},
      {335, HIDDEN, HIDDEN, {335, 343}, true},
      {336, SY, SY, {}, false},       // past the right window
  };
  for (const auto& c : cases) {
    auto g = wide_game(11);
    set(*g, scene({.slot = 3, .x = static_cast<uint8_t>(c.x), .y = SY}));
    g->wide->slot_x[3] = static_cast<int16_t>(c.x);
    g->wide->slot_x_valid = 0x08;
    const Probe p = blobs(*g, {});
    ASSERT_FALSE(p.fault) << c.x;
    const uint16_t oam = OW_OBJ_SPRITES + 3 * 16;
    EXPECT_EQ(g->ram[oam], c.y_a) << c.x;
    EXPECT_EQ(g->ram[oam + 4], c.y_b) << c.x;
    EXPECT_EQ(g->ram[oam + 3], static_cast<uint8_t>(c.x)) << c.x;
    std::vector<int16_t> listed;
    for (uint8_t i = 0; i < g->wide->pending_count; ++i) listed.push_back(g->wide->pending[i].x);
    EXPECT_EQ(listed, c.margin) << c.x;
    const bool hidden = c.y_a == HIDDEN;
    EXPECT_EQ(g->wide->slot_bits, hidden ? 0x08 : 0) << c.x;
    EXPECT_EQ(g->ram[OW_OBJ_TYPE + 3] != 0, c.kept) << c.x;
  }
}

// The contact routine can leave Y at another slot's sprites; for one hidden in a margin the
// removal test asks whether that slot's tracked X has left the window since it was drawn.
TEST(WideGameplay, RemovalTestOfAnotherSlotsHiddenSprites) {
  for (const auto& [x, cleared] : {std::pair{-89, true}, {-88, false}, {335, false}, {336, true}}) {
    auto g = wide_game(11);
    Cells c = scene({.slot = 0, .type = 2, .x = 128, .y = 110});
    c[OW_TERRAIN] = 13;
    c[wide_twin::CONTACT_Y] = 0x30;
    blobs(*g, {});  // a pass over empty slots, so that only what is set below is tracked
    g->wide->slot_bits = 0x08;  // slot 3 was hidden in a margin when last drawn
    g->wide->slot_bytes[3] = 0x50;
    g->wide->slot_x[3] = static_cast<int16_t>(x);
    const Probe p = blobs(*g, c);
    ASSERT_FALSE(p.fault) << x;
    EXPECT_EQ(g->ram[OW_OBJ_TYPE] == 0, cleared) << x;
  }
}

// Slots past 7, reached when the contact routine moves the slot cell, are drawn from their own
// cells; the cells beside the table are never taken for tracked objects.
TEST(WideGameplay, SlotsPastSevenUseTheirOwnCells) {
  auto cart = twin_cart();
  qn_testkit::place_asm(cart, R"(
        .org $870F
        LDA $0312
        BNE done
        INC $0312
        LDA #$0A
        STA $80
done:   SEC
        RTS
)");
  auto g = cart.game();
  g->set_wide_gameplay(true, 11);
  const auto object = [&](uint8_t k, int x, uint8_t y) {
    g->ram[OW_OBJ_TYPE + k] = 1;
    g->ram[OW_OBJ_LIFE + k] = 30;
    g->ram[OW_OBJ_X + k] = static_cast<uint8_t>(0x10 + x);
    g->ram[OW_OBJ_Y + k] = static_cast<uint8_t>(0x20 + y);
  };
  object(7, 128, 110);  // touches the hero: the pass goes round slots 9 and 8 next
  object(9, 250, 0x40);  // in the right margin
  object(8, 100, 0x40);  // in the picture
  blobs(*g, {{FRAME_COUNTER, 1}, {SCROLL_X_SHADOW, 0x10}, {OW_CAMERA_Y, 0x20}});
  EXPECT_EQ(g->faults, 0u);
  EXPECT_EQ(g->ram[OW_OBJ_SPRITES + 9 * 16], 248);
  EXPECT_EQ(g->ram[OW_OBJ_SPRITES + 8 * 16], 0x40);
  EXPECT_EQ(g->ram[OW_OBJ_SPRITES + 8 * 16 + 3], 100);
  EXPECT_EQ(g->ram[OW_OBJ_X + 8], 0x10 + 100);
  ASSERT_EQ(g->wide->pending_count, 2);  // slot 9's two sprites only
  EXPECT_EQ(g->wide->pending[0].x, 250);
  EXPECT_EQ(g->wide->slot_x_valid, 0x80);
  EXPECT_EQ(g->wide->slot_bits, 0);
  EXPECT_EQ(g->wide->slot_x[7], 128);
}

// Cycles of a pass over one object in slot 0 and seven empty slots, from its steering and its
// drawing as the routine's paths cost them.
uint64_t pass_cycles(std::optional<uint64_t> steering, uint64_t drawing) {
  uint64_t total = 6;  // the calling JSR
  total += steering ? 9 + 7 * (18 + 5) + *steering + 7 : 11;
  total += 5 + 7 * (10 + 11 + 10) + drawing;
  return total;
}

constexpr uint64_t DRAW = 87 + 82;  // animation frame 0
constexpr uint64_t STUB = 4 + 4 + 4 + 3 + 2 + 6;  // the stand-in contact routine
constexpr uint64_t FINAL_SLOT = 14;

// A start state for each path of the routine: one object in slot 0, with the cycles its
// steering and its drawing cost by the routine's paths (at a margin; at margin 0 the paths
// taken may differ, but the states still reach them).
struct PathCase {
  const char* name;
  Cells cells;
  std::optional<uint64_t> steering;  // none: not a steering frame
  uint64_t drawing;
  std::optional<int16_t> slot_x = std::nullopt;  // slot 0's tracked X, when it has one
};

std::vector<PathCase> path_cases() {
  const auto with = [](Cells c, const Cells& more) {
    for (const auto& [a, v] : more) c[a] = v;
    return c;
  };
  // Frames 0x10, 0x30 and 0x50 steer; every frame here but 0x09 shows animation frame 0.
  const Cells steer = scene({.slot = 0, .type = 3, .x = 0x60, .y = 0x40}, 0x10);
  const uint64_t kept = 9 + 8 + 9 + FINAL_SLOT;  // contact test: above it; removal test: stays
  // A type-1 object at screen X 0x60 chasing a hero sprite in line with it.
  const Cells chase = with(scene({.slot = 0, .type = 1, .x = 0x60, .y = 0x20}, 0x50), {{OW_HERO_SPRITE_X, 0x60}});
  const Cells touching = scene({.slot = 0, .type = 2, .x = 128, .y = 110});
  const uint64_t contact = DRAW + 36 + STUB;
  const uint64_t stays = 8 + 9 + FINAL_SLOT;  // the removal test keeping it
  return {
      {"steering: an empty slot", with(steer, {{OW_OBJ_TYPE, 0}, {OW_OBJ_LIFE, 0}}), 18, 10 + 11 + FINAL_SLOT},
      {"wander down", with(steer, {{OW_OBJ_WANDER, 0x00}}), 28 + 9 + 4 + 20, DRAW + kept},
      {"wander left", with(steer, {{OW_OBJ_WANDER, 0x84}}), 28 + 10 + 5 + 20, DRAW + kept},
      {"wander, types 1-2 early", with(steer, {{OW_OBJ_TYPE, 1}, {FRAME_COUNTER, 0x30}}), 35 + 9 + 4 + 20, DRAW + kept},
      {"chase: far, in line, down", chase, 93 + 10, DRAW + 9 + stays},
      {"chase: far, in line, up", with(chase, {{OW_OBJ_Y, 0x20 + 0x90}}), 94 + 10, DRAW + 13 + stays},
      {"chase: far, not in line", with(chase, {{OW_HERO_SPRITE_X, 0x20}}), 78 + 9 + 4 + 20, DRAW + 9 + stays},
      {"chase: in its row, right", with(chase, {{OW_OBJ_Y, 0x20 + 0x70}, {OW_HERO_SPRITE_X, 0x70}}), 37 + 44,
       DRAW + 21 + stays},
      {"chase: in its row, left", with(chase, {{OW_OBJ_Y, 0x20 + 0x70}, {OW_HERO_SPRITE_X, 0x10}}), 38 + 44,
       DRAW + 21 + stays},
      // The tests' edges: 0x80 above the camera is the hero's row; in line reaches 16 right of it.
      {"chase: the row's upper edge", with(chase, {{OW_OBJ_Y, 0x20 + 0x80}, {OW_HERO_SPRITE_X, 0x70}}), 37 + 44,
       DRAW + 13 + stays},
      {"chase: far, in line at its edge", with(chase, {{OW_HERO_SPRITE_X, 0x50}}), 93 + 10, DRAW + 9 + stays},
      // (wide) An object in the left margin is no nearer than its unwrapped X says.
      {"chase: far, in the margin", with(chase, {{OW_OBJ_X, 0x10 + 0xD8}, {OW_HERO_SPRITE_X, 0xC8}}), 78 + 9 + 4 + 20,
       DRAW + 9 + stays, -40},
      {"chase: in its row, in the margin",
       with(chase, {{OW_OBJ_X, 0x10 + 0xD8}, {OW_OBJ_Y, 0x20 + 0x70}, {OW_HERO_SPRITE_X, 0x70}}), 37 + 44,
       DRAW + 21 + stays, -40},
      {"draw: frame 2, type 2", scene({.slot = 0, .type = 2}, 0x09), std::nullopt, 87 + 101 + kept},
      {"draw: frame 2, type 1", scene({.slot = 0, .type = 1}, 0x09), std::nullopt, 87 + 90 + kept},
      {"clear: lifetime over", scene({.slot = 0, .life = 0}), std::nullopt, 10 + 11 + FINAL_SLOT},
      {"clear: no type", scene({.slot = 0, .type = 0}), std::nullopt, 15 + 11 + FINAL_SLOT},
      {"removal: off the bottom", scene({.slot = 0, .y = 0xF9}), std::nullopt, DRAW + 13 + 9 + 11 + FINAL_SLOT},
      {"removal: in the margin", scene({.slot = 0, .x = 0xFA}), std::nullopt, DRAW + kept},
      {"removal: past the margin", scene({.slot = 0, .x = 340 & 0xFF}), std::nullopt,
       DRAW + 9 + 8 + 8 + 11 + FINAL_SLOT, 340},
      {"contact test: left of the hero", scene({.slot = 0, .x = 121, .y = 100}), std::nullopt, DRAW + 21 + stays},
      {"contact test: right of the hero", scene({.slot = 0, .x = 134, .y = 117}), std::nullopt, DRAW + 25 + stays},
      {"contact: the routine says no", with(touching, {{wide_twin::CONTACT_CARRY, 1}}), std::nullopt,
       contact + 13 + stays},
      {"contact: terrain below 4", with(touching, {{OW_TERRAIN, 3}}), std::nullopt, contact + 21 + stays},
      {"contact: terrain 13", with(touching, {{OW_TERRAIN, 13}}), std::nullopt, contact + 25 + stays},
      {"contact: Y left at another page", with(touching, {{OW_TERRAIN, 13}, {wide_twin::CONTACT_Y, 0x80}}),
       std::nullopt, contact + 25 + (8 + 1) + (9 + 1) + FINAL_SLOT},
      // The encounter cells hold a stale value that each path must overwrite.
      {"encounter: type 2", with(touching, {{OW_TERRAIN, 5}, {ENCOUNTER_KIND, 0x77}}), std::nullopt,
       contact + 24 + 28 + 50},
      {"encounter: type 3", with(touching, {{OW_TERRAIN, 5}, {OW_OBJ_TYPE, 3}, {ENCOUNTER_TYPE, 0x77}}), std::nullopt,
       contact + 24 + 23 + 50},
  };
}

TEST(WideGameplay, PathCostsAtAMargin) {
  for (const PathCase& c : path_cases()) {
    auto g = wide_game(11);
    if (c.slot_x) {
      g->wide->slot_x[0] = *c.slot_x;
      g->wide->slot_x_valid = 1;
    }
    const Probe p = blobs(*g, c.cells);
    ASSERT_FALSE(p.fault) << c.name;
    EXPECT_EQ(p.cycles, pass_cycles(c.steering, c.drawing)) << c.name;
  }
}


// The native routine at margin 0 against its twin: everything but the widescreen record (the
// ROM has none; copied across) and A, Y and the flags (left to the routine's own instructions);
// and each picture-unit access the ROM code it calls makes, with its cycle.
std::string versus_twin(const Cells& cells, const std::function<void(Game&)>& more = {}) {
  auto run = qn_testkit::run_native_vs_rom(
      twin_cart(), BLOBS,
      [&](Game& g, bool) {
        g.set_wide_gameplay(true, 0);
        set(g, cells);
        if (more) more(g);
      },
      wide_twin::ENCOUNTER);
  *run.rom_game->wide = *run.native_game->wide;
  run.align_rom_a_y_flags();
  // The interpreter charges the calling JSR's 6 cycles after a native routine returns, so the
  // ROM code the port calls runs that much earlier in the count than in the ROM run.
  std::string accesses;
  const auto& a = run.native.accesses;
  const auto& b = run.rom.accesses;
  if (a.size() != b.size()) accesses += "accesses: " + std::to_string(a.size()) + " vs " + std::to_string(b.size()) + "\n";
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i].addr != b[i].addr || a[i].value != b[i].value || a[i].write != b[i].write || a[i].cycle + 6 != b[i].cycle)
      accesses += "access " + std::to_string(i) + " differs at cycles " + std::to_string(a[i].cycle) + " and " +
                  std::to_string(b[i].cycle) + "\n";
  }
  return run.diff() + accesses;
}

TEST(WideGameplay, EveryPathMatchesTheTwinAtMarginZero) {
  for (const PathCase& c : path_cases()) EXPECT_EQ(versus_twin(c.cells), "") << c.name;
  // The removal test of sprites the contact routine's Y points at, across the page.
  const Cells touching = scene({.slot = 0, .type = 2, .x = 128, .y = 110});
  for (const uint8_t y : {0x7D, 0x80, 0x10, 0xF0}) {
    Cells c = touching;
    c[OW_TERRAIN] = 13;
    c[wide_twin::CONTACT_Y] = y;
    c[static_cast<uint16_t>(OW_OBJ_SPRITES + y)] = 0x30;
    c[static_cast<uint16_t>(OW_OBJ_SPRITES + 3 + y)] = 0xF9;
    EXPECT_EQ(versus_twin(c), "") << "Y " << int{y};
  }
}

TEST(WideGameplay, SeededSweepMatchesTheTwin) {
  std::mt19937 rng(0x841B);
  const auto byte = [&] { return static_cast<uint8_t>(rng()); };
  const auto one_in = [&](unsigned n) { return rng() % n == 0; };
  for (int round = 0; round < 400; ++round) {
    Cells c;
    c[FRAME_COUNTER] = one_in(2) ? static_cast<uint8_t>(byte() & 0xF0) : byte();
    c[SCROLL_X_SHADOW] = byte();
    c[OW_CAMERA_Y] = byte();
    c[OW_HERO_SPRITE_X] = byte();
    c[HERO_X_SPEED] = byte();
    c[OW_DRAW_SLOT] = byte();
    c[OW_TERRAIN] = static_cast<uint8_t>(rng() % 16);
    c[wide_twin::CONTACT_CARRY] = byte();
    c[wide_twin::CONTACT_Y] = one_in(2) ? static_cast<uint8_t>((rng() % 8) << 4) : byte();
    for (uint16_t a = OW_OBJ_SPRITES; a < OW_OBJ_SPRITES + 0x100; ++a) c[a] = byte();
    for (uint8_t k = 0; k < 8; ++k) {
      c[OW_OBJ_TYPE + k] = one_in(3) ? 0 : static_cast<uint8_t>(1 + rng() % 5);
      c[OW_OBJ_LIFE + k] = one_in(5) ? 0 : byte();
      c[OW_OBJ_WANDER + k] = byte();
      c[OW_OBJ_STEP_Y + k] = static_cast<uint8_t>(rng() % 3 - 1);
      c[OW_OBJ_STEP_X + k] = static_cast<uint8_t>(rng() % 3 - 1);
      // Now and then one in touch of the hero. Objects start inside the picture, as the ROM
      // leaves them: at margin 0 an object's X is tracked unwrapped, so one the ROM would
      // carry from X 255 round to 0 is past the window here.
      const bool near = one_in(3);
      c[OW_OBJ_X + k] = static_cast<uint8_t>(c[SCROLL_X_SHADOW] + (near ? 118 + rng() % 20 : rng() % 248));
      c[OW_OBJ_Y + k] = static_cast<uint8_t>(c[OW_CAMERA_Y] + (near ? 96 + rng() % 26 : byte()));
    }
    // Tracked objects off by up to a camera step from where their X now is.
    const auto valid = byte();
    std::array<int16_t, 8> offsets{};
    for (auto& o : offsets) o = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
    const std::string diff = versus_twin(c, [&](Game& g) {
      g.wide->slot_x_valid = valid;
      for (uint8_t k = 0; k < 8; ++k)
        g.wide->slot_x[k] = static_cast<int16_t>(((g.ram[OW_OBJ_X + k] - g.ram[SCROLL_X_SHADOW]) & 0xFF) + offsets[k]);
    });
    ASSERT_EQ(diff, "") << "round " << round;
  }
}

// --- frames ------------------------------------------------------------------------------------

// An overworld main loop: the NMI runs the spawn and the encounter objects and then the sprite
// DMA, while the game mode is the overworld's.
SyntheticCart frame_cart() {
  auto cart = twin_cart();
  qn_testkit::place_asm(cart, R"(
        .org $C000
reset:  LDA #$80
        STA $2000
idle:   JMP idle
        .org $C100
nmi:    LDA GAME_MODE
        CMP #$05
        BNE done
        JSR $8284
        JSR $841B
done:   LDA #$02
        STA $4014
        RTI
)");
  cart.nmi_vector(0xC100);
  return cart;
}

TEST(WideGameplay, FramesPublishAndForget) {
  for (const bool on : {true, false}) {
    auto g = frame_cart().game();
    g->reset();
    g->set_wide_gameplay(on, 11);
    set(*g, scene({.slot = 3, .type = 1, .x = 250, .y = 0x40}));
    g->ram[GAME_MODE] = MODE_OVERWORLD;
    for (int f = 0; f < 4; ++f) {
      g->step(0);
      EXPECT_FALSE(g->wide->ran_this_frame);
    }
    if (!on) {
      EXPECT_EQ(g->wide->shown_count, 0);
      continue;
    }
    ASSERT_EQ(g->wide->shown_count, 2);
    EXPECT_EQ(g->wide->shown_count, g->wide->pending_count);
    EXPECT_EQ(g->wide->shown, g->wide->pending);
    EXPECT_EQ(g->wide->slot_x_valid, 0x08);
    EXPECT_EQ(g->wide->blob_calls, 2u);  // the first two frames after power-on have no NMI

    // Out of the overworld the routine stops running: tracking and pending go at the frame's end.
    g->ram[GAME_MODE] = MODE_SIDE_VIEW;
    g->step(0);
    EXPECT_EQ(g->wide->slot_x_valid, 0);
    EXPECT_EQ(g->wide->slot_bits, 0);
    EXPECT_EQ(g->wide->pending_count, 0);
    EXPECT_EQ(g->wide->shown_count, 2);  // the last DMA's
    EXPECT_EQ(g->faults, 0u);
  }
}

TEST(WideGameplay, FaultingOrEndlessRomBodyIsAFaultOfTheFrame) {
  for (const auto& body : {R"(
        .org $8284
        .byte $02
)",
                           R"(
        .org $8284
loop:   JMP loop
)"}) {
    auto cart = frame_cart();
    qn_testkit::place_asm(cart, body);
    auto g = cart.game();
    g->reset();
    g->set_wide_gameplay(true, 11);
    g->ram[GAME_MODE] = MODE_OVERWORLD;
    for (int f = 0; f < 3; ++f) g->step(0);
    EXPECT_GE(g->faults, 1u);
    EXPECT_EQ(g->frame, 3u);
    ASSERT_TRUE(g->last_fault);
  }
}

TEST(WideGameplay, OtherBankAtItsAddressRunsTheRomBody) {
  // With bank 1 at $8000 the routine's ROM code runs, whatever it is: here a bank-1 routine
  // that only counts its calls.
  auto cart = twin_cart();
  cart.code_in_bank(1, BLOBS, {0xEE, 0x00, 0x03, 0x60});  // INC $0300; RTS
  auto g = cart.game();
  g->set_wide_gameplay(true, 11);
  g->mmc1.prg = 1;
  g->sync_prg_map();
  const Probe p = qn_testkit::run_call(*g, BLOBS);
  ASSERT_FALSE(p.fault);
  EXPECT_EQ(g->ram[0x0300], 1);
  EXPECT_EQ(p.cycles, 6u + 6 + 6);
  EXPECT_EQ(g->wide->blob_calls, 0u);
}

}  // namespace
}  // namespace qn_core::wide_gameplay_test
