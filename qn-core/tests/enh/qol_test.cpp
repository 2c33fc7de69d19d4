// The quality-of-life group through Game::step on the scripted-call cartridge: its hooks over
// the game's own death step and game-over menu (natives), over 6502 stand-ins for the restart,
// the area entry and the item hand-over, its spell patch and its per-frame work.

#include <gtest/gtest.h>

#include <string>

#include "qn_core/enh/apply.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/qol.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/routines/title.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_core::enh::qol {
namespace {

using game::Game;
namespace rm = routines::ram_map;
namespace scripted = qn_testkit::scripted;

constexpr uint16_t RESTART = 0xC34F;
constexpr uint16_t DIE = 0xCA24;
constexpr uint16_t GAMEOVER_CHOICE = 0xCA85;
constexpr uint16_t AREA_ENTRY = 0xCB35;
constexpr uint16_t GIVE_ITEM = 0xD100;  // hands the item of object ITEM_SLOT over through $E771

constexpr uint16_t ITEM_SLOT = 0x0312;
constexpr uint16_t ITEMS_GIVEN = 0x0313;
constexpr uint16_t NEXT_WORLD = 0x0314;  // the world the area-entry stand-in enters
constexpr uint16_t NEXT_MODE = 0x0315;   // the mode it leaves


// The game's own continue place, as the restart stand-in leaves it.
constexpr uint8_t OWN_REGION = 0, OWN_MAP = 1, OWN_LOCATION = 0x2A;

constexpr uint32_t WARP_PENDING = 1u << 26;
constexpr uint32_t CONTINUE_PENDING = 1u << 25;

// Stand-ins for the routines at $C34F, $CB35 and $E771 doing what the group relies on.
const char* const STAND_INS = R"(
ITEM_SLOT   = $0312
ITEMS_GIVEN = $0313
NEXT_WORLD  = $0314
NEXT_MODE   = $0315
        .org $C34F      ; restart: the game's own continue place and lives
        LDA #0
        STA REGION
        LDA #1
        STA $070A
        LDA #$2A
        STA $0748
        LDA #3
        STA LIVES
        RTS
        .org $CB35      ; area entry: the area's world, a changed map position
        LDA NEXT_WORLD
        STA WORLD
        LDA NEXT_MODE
        STA GAME_MODE
        LDA #$3F
        STA $0748
        STA $070A
        RTS
        .org $E771      ; item hand-over
        INC ITEMS_GIVEN
        RTS
        .org $D100
        LDX ITEM_SLOT
        JSR $E771
        RTS
)";

std::unique_ptr<Game> game_with(const QolOpts& qol) {
  auto c = scripted::cart();
  qn_testkit::place_asm(c, STAND_INS);
  auto g = c.game();
  routines::title::register_traps(*g);
  Enhancements e;
  e.qol = qol;
  g->set_enhancements(e);
  scripted::start(*g);
  return g;
}

uint16_t experience(const Game& g) { return static_cast<uint16_t>(g.ram[rm::EXPERIENCE_HI] << 8 | g.ram[rm::EXPERIENCE_LO]); }
void set_experience(Game& g, uint16_t xp) {
  g.ram[rm::EXPERIENCE_HI] = static_cast<uint8_t>(xp >> 8);
  g.ram[rm::EXPERIENCE_LO] = static_cast<uint8_t>(xp);
}

void call_once(Game& g, uint16_t routine) {
  scripted::set_calls(g, {routine});
  g.step(0);
  scripted::set_calls(g, {});
}

// The hero dies in `world` of region 1 with `lives` left.
void die(Game& g, uint8_t lives, uint8_t world = 3) {
  g.ram[rm::LIVES] = lives;
  g.ram[rm::REGION] = 1;
  g.ram[rm::WORLD] = world;
  g.ram[rm::MAGIC_CONTAINERS] = g.ram[rm::HEART_CONTAINERS] = 4;
  call_once(g, DIE);
}

// The game-over menu confirms its first item. In region 1 the menu's sum 5 x region + world
// stays below 15 in every world, so the choice is continue ($076C = 0).
void choose_continue(Game& g) {
  g.ram[rm::MODE_STATE] = 3;
  g.ram[rm::MENU_BUTTONS] = 0;
  g.ram[rm::MENU_CURSOR] = 0;
  g.ram[rm::PAD1_HELD] = rm::BUTTON_START;
  call_once(g, GAMEOVER_CHOICE);
  g.ram[rm::PAD1_HELD] = 0;
}

TEST(EnhQol, ExperienceKeptThroughAGameOver) {
  const struct {
    uint8_t pct;
    uint8_t lives;
    uint8_t state_before;  // $076C when the death step runs
    uint16_t after_death;
    uint16_t after_menu;
  } cases[] = {
      {25, 1, 1, 250, 250},     // the last life: a quarter survives both the death and the menu
      {200, 1, 1, 1000, 1000},  // above 100 acts as 100
      {100, 1, 1, 1000, 1000},
      {25, 3, 1, 1000, 1000},   // lives left: the death step keeps everything anyway
      {25, 1, 6, 0, 0},         // $076C = 6 skips the rule: the game's own loss stands
  };
  for (const auto& c : cases) {
    QolOpts o;
    o.gameover_keep_xp_pct = c.pct;
    auto g = game_with(o);
    set_experience(*g, 1000);
    g->ram[rm::MODE_STATE] = c.state_before;
    die(*g, c.lives);
    EXPECT_EQ(experience(*g), c.after_death) << int(c.pct) << " " << int(c.lives);
    if (c.lives == 1) {
      choose_continue(*g);
      EXPECT_EQ(g->ram[rm::MODE_STATE], 0);
      EXPECT_EQ(experience(*g), c.after_menu) << int(c.pct);
    }
    EXPECT_EQ(g->faults, 0u);
  }

  // 0 leaves the game's own rule: all experience is lost (the group is on for its dolls).
  QolOpts dolls;
  dolls.lives_from_dolls = true;
  auto g = game_with(dolls);
  set_experience(*g, 1000);
  die(*g, 1);
  choose_continue(*g);
  EXPECT_EQ(experience(*g), 0);
}

// Which place a continue uses, from the option, the world of the death and the places known:
// 'o' the game's own, 't' the last town, 'p' the palace entrance. Each string runs over the
// worlds 3, 4, 5, 1 and within each over known: none, town, palace, both.
TEST(EnhQol, ContinueFromTable) {
  const struct {
    ContinueFrom from;
    const char* places;
  } cases[] = {
      {ContinueFrom::Og, "oooo oooo oooo oooo"},
      {ContinueFrom::DungeonEntrance, "oopp oopp oooo oooo"},
      {ContinueFrom::LastTown, "otot otot otot otot"},
      {ContinueFrom::Both, "otpp otpp otot otot"},
  };
  constexpr uint8_t WORLDS[] = {3, 4, 5, 1};
  constexpr uint8_t TOWN = 2 << 6 | 0x11;    // region 2, location $11
  constexpr uint8_t PALACE = 3 << 6 | 0x05;  // region 3, location 5
  constexpr uint8_t PALACE_MAP = 0x77;
  for (const auto& c : cases) {
    for (unsigned w = 0; w < 4; ++w) {
      for (uint8_t known = 0; known < 4; ++known) {
        const char want = c.places[w * 5 + known];
        QolOpts o;
        o.continue_from = c.from;
        o.gameover_keep_xp_pct = 1;  // keeps the og case's hooks installed
        auto g = game_with(o);
        g->enh_state->continue_places = uint32_t{TOWN} | uint32_t{PALACE} << 8 | uint32_t{PALACE_MAP} << 16 |
                                       uint32_t{known} << 24;
        die(*g, 1, WORLDS[w]);
        choose_continue(*g);
        EXPECT_TRUE(g->enh_state->flags & CONTINUE_PENDING);
        call_once(*g, RESTART);
        const std::string where = std::string(1, want) + " world " + std::to_string(WORLDS[w]) + " known " +
                                  std::to_string(known) + " from " + continue_from_name(c.from);
        const uint8_t region = want == 't' ? 2 : want == 'p' ? 3 : OWN_REGION;
        const uint8_t map = want == 't' ? 2 : want == 'p' ? PALACE_MAP : OWN_MAP;
        const uint8_t location = want == 't' ? 0x11 : want == 'p' ? 0x05 : OWN_LOCATION;
        EXPECT_EQ(g->ram[rm::REGION], region) << where;
        EXPECT_EQ(g->ram[rm::MAP_BYTE], map) << where;
        EXPECT_EQ(g->ram[rm::LOCATION], location) << where;
        EXPECT_FALSE(g->enh_state->flags & CONTINUE_PENDING) << where;
        // The places stay known for the next continue.
        EXPECT_EQ(g->enh_state->continue_places >> 24, known) << where;
      }
    }
  }
}

TEST(EnhQol, ARestartWithNoContinuePendingIsAFreshStart) {
  QolOpts o;
  o.continue_from = ContinueFrom::Both;
  o.lives_from_dolls = true;
  auto g = game_with(o);
  auto& s = *g->enh_state;
  s.continue_places = 0x01020304;
  s.place_saved = 1;
  s.bytes[7] = 5;
  s.softlock_frames = 77;
  s.flags = 0xFDFF0001;  // bits 16-26 but the continue bit, and bits this group does not own
  call_once(*g, RESTART);
  EXPECT_EQ(s.continue_places, 0u);
  EXPECT_EQ(s.place_saved, 0);
  EXPECT_EQ(s.bytes[7], 0);
  EXPECT_EQ(s.softlock_frames, 0);
  EXPECT_EQ(s.flags, 0xF8000001u);
  // The game's own restart stands.
  EXPECT_EQ(g->ram[rm::LIVES], 3);
  EXPECT_EQ(g->ram[rm::LOCATION], OWN_LOCATION);
}

TEST(EnhQol, LivesFromDolls) {
  QolOpts o;
  o.lives_from_dolls = true;
  for (const uint8_t dolls : {0, 8}) {
    auto g = game_with(o);
    scripted::set_calls(*g, {GIVE_ITEM});
    for (uint8_t i = 0; i < dolls; ++i) {
      // Bit 7 of the object code plays no part.
      g->ram[ITEM_SLOT] = i % 6;
      g->ram[rm::ENEMY_CODE + i % 6] = (i & 1) ? 0x92 : 0x12;
      g->step(0);
    }
    // Another item counts nothing.
    g->ram[rm::ENEMY_CODE + 2] = 0x13;
    g->ram[ITEM_SLOT] = 2;
    g->step(0);
    EXPECT_EQ(g->ram[ITEMS_GIVEN], dolls + 1);
    EXPECT_EQ(g->enh_state->bytes[7], dolls);
    scripted::set_calls(*g, {});
    die(*g, 1);
    choose_continue(*g);
    call_once(*g, RESTART);
    EXPECT_EQ(g->ram[rm::LIVES], dolls == 8 ? 9 : 3);
  }

  // A choice other than continue sets the lives at once.
  auto g = game_with(o);
  g->enh_state->bytes[7] = 2;
  die(*g, 1);
  g->ram[rm::REGION] = 2;
  g->ram[rm::WORLD] = 5;  // 5 x 2 + 5 = 15: the menu restores the game's lives and goes on
  choose_continue(*g);
  EXPECT_EQ(g->ram[rm::MODE_STATE], 1);
  EXPECT_EQ(g->ram[rm::LIVES], 5);

  // 256 pick-ups saturate.
  g = game_with(o);
  g->ram[ITEM_SLOT] = 0;
  g->ram[rm::ENEMY_CODE] = 0x12;
  scripted::set_calls(*g, {GIVE_ITEM}, 128);
  g->step(0);
  g->step(0);
  EXPECT_EQ(g->enh_state->bytes[7], 255);
  EXPECT_EQ(g->faults, 0u);
}

TEST(EnhQol, AreaEntryRecordsPlacesAndTheTownEnd) {
  QolOpts o;
  o.enter_town_from_side = true;
  const struct {
    uint8_t world;
    uint8_t mode_after;
    uint8_t side;
    uint8_t end_before;
    uint8_t end_after;
    uint8_t bit_after;
    uint8_t known;
  } cases[] = {
      {1, 0, 1, 3, 0, 0, 1},        // from the left: the left end
      {2, 0, 2, 0, 3, 1, 1},        // from the right: the right end
      {2, 0, 2, 3, 3, 0x55, 1},     // already the right end: nothing written
      {1, 0, 0, 3, 3, 0x55, 1},     // no side known: the place only
      {1, 11, 1, 3, 3, 0x55, 0},    // the routine did not finish the entry
      {4, 0, 1, 3, 3, 0x55, 2},     // a palace
      {6, 0, 1, 3, 3, 0x55, 0},     // neither
  };
  for (const auto& c : cases) {
    auto g = game_with(o);
    g->ram[rm::REGION] = 2;
    g->ram[rm::LOCATION] = 0x47;  // only the low six bits count
    g->ram[rm::MAP_BYTE] = 0x66;
    g->ram[rm::OW_WAY] = c.side;
    g->ram[rm::ENTRY_PAGE] = c.end_before;
    g->ram[rm::ENTRY_FLAG] = 0x55;
    g->ram[NEXT_WORLD] = c.world;
    g->ram[NEXT_MODE] = c.mode_after;
    call_once(*g, AREA_ENTRY);
    const auto& s = *g->enh_state;
    const std::string where = "world " + std::to_string(c.world) + " side " + std::to_string(c.side);
    EXPECT_EQ(g->ram[rm::ENTRY_PAGE], c.end_after) << where;
    EXPECT_EQ(g->ram[rm::ENTRY_FLAG], c.bit_after) << where;
    EXPECT_EQ(s.continue_places >> 24, c.known) << where;
    EXPECT_EQ(s.place_saved, c.known != 0 ? 1 : 0) << where;
    if (c.known == 1) {
      EXPECT_EQ(s.continue_places & 0xFF, 2u << 6 | 0x07) << where;
    }
    if (c.known == 2) {
      EXPECT_EQ(s.continue_places & 0xFFFF00, (0x66u << 16) | (0x87u << 8)) << where;
    }
  }
}

TEST(EnhQol, WiseMenRestoreMagicForASpellNewlyLearnedInATown) {
  auto g = game_with(QolOpts{});
  g->ram[rm::WORLD] = 1;
  g->ram[rm::SPELLS + 0] = 1;
  Enhancements e;
  e.qol.wise_men_restore_mp = true;
  g->set_enhancements(e);
  g->step(0);  // the first pass only records the spells already learned
  EXPECT_EQ(g->ram[rm::MAGIC_REFILL], 0);
  EXPECT_EQ((g->enh_state->flags >> 16) & 0x1FF, 0x101u);
  g->step(0);
  EXPECT_EQ(g->ram[rm::MAGIC_REFILL], 0);

  g->ram[rm::SPELLS + 5] = 0x80;
  g->step(0);
  EXPECT_EQ(g->ram[rm::MAGIC_REFILL], 0xFF);
  g->ram[rm::MAGIC_REFILL] = 0;
  g->step(0);
  EXPECT_EQ(g->ram[rm::MAGIC_REFILL], 0);

  // Outside a town a new spell refills nothing.
  g->ram[rm::WORLD] = 3;
  g->ram[rm::SPELLS + 6] = 1;
  g->step(0);
  EXPECT_EQ(g->ram[rm::MAGIC_REFILL], 0);
  EXPECT_EQ((g->enh_state->flags >> 16) & 0xFF, 0x61u);
}

// A bank-3 stand-in: the BCC at $B52B skips the spell when the carry is clear.
std::unique_ptr<Game> spell_gate_game(const QolOpts& o, uint8_t branch_offset) {
  auto c = scripted::cart();
  c.code_in_bank(3, 0xB52A, {0x18, 0x90, branch_offset,  // CLC; BCC +offset
                             0xEE, 0x20, 0x03, 0x60});    // INC $0320; RTS
  c.code_in_bank(3, static_cast<uint16_t>(0xB52D + branch_offset), {0xEE, 0x21, 0x03, 0x60});  // INC $0321; RTS
  auto g = c.game();
  Enhancements e;
  e.qol = o;
  g->set_enhancements(e);
  g->mmc1.prg = 3;
  g->sync_prg_map();
  scripted::start(*g);
  scripted::set_calls(*g, {0xB52A});
  g->step(0);
  return g;
}

TEST(EnhQol, NoMagicRequirementPatchesTheSpellBranch) {
  QolOpts o;
  o.no_mp_requirement_for_spells = true;
  auto patched = spell_gate_game(o, 0x1E);
  EXPECT_EQ(patched->ram[0x0320], 1);  // falls through: the spell is taught
  EXPECT_EQ(patched->ram[0x0321], 0);
  QolOpts off;
  off.wise_men_restore_mp = true;
  auto own = spell_gate_game(off, 0x1E);
  EXPECT_EQ(own->ram[0x0320], 0);
  EXPECT_EQ(own->ram[0x0321], 1);
  // Other bytes there are kept.
  auto other = spell_gate_game(o, 0x1F);
  EXPECT_EQ(other->prg_rom[0xF52C], 0x1F);
  EXPECT_EQ(other->ram[0x0321], 1);
  EXPECT_TRUE(other->hooks->saved_patches.empty());
}

void softlock_scene(Game& g) {
  g.ram[rm::GAME_MODE] = rm::MODE_OVERWORLD;
  g.ram[rm::WORLD] = 0;
  g.ram[rm::FACTS_MENU] = 2;
  g.ram[rm::MODE_STATE] = 1;
  g.ram[rm::LIVES] = 4;
}

TEST(EnhQol, SoftlockWarpAfter180FramesOfTheChord) {
  QolOpts o;
  o.overworld_softlock_warp = true;
  auto g = game_with(o);
  softlock_scene(*g);
  constexpr uint8_t CHORD = 0x07, START = 0x08;
  for (int i = 0; i < 100; ++i) g->step(CHORD);
  g->step(CHORD & ~0x02);  // B let go for one frame
  EXPECT_EQ(g->enh_state->softlock_frames, 0);
  for (int i = 0; i < 179; ++i) g->step(i % 2 ? CHORD : CHORD | START);
  EXPECT_EQ(g->enh_state->softlock_frames, 179);
  EXPECT_EQ(g->ram[rm::LIVES], 4);
  EXPECT_EQ(g->ram[rm::MODE_STATE], 1);
  g->step(CHORD);
  EXPECT_EQ(g->enh_state->softlock_frames, 0);
  EXPECT_EQ(g->ram[rm::LIVES], 1);
  EXPECT_EQ(g->ram[rm::MODE_STATE], 2);
  EXPECT_EQ(g->ram[rm::FACTS_MENU], 0);
  EXPECT_TRUE(g->enh_state->flags & WARP_PENDING);

  // The game's own death and game over follow; the experience survives both.
  set_experience(*g, 1234);
  die(*g, 1, 0);
  EXPECT_EQ(experience(*g), 1234);
  choose_continue(*g);
  EXPECT_EQ(experience(*g), 1234);
  EXPECT_FALSE(g->enh_state->flags & WARP_PENDING);

  // Any condition off restarts the count.
  auto h = game_with(o);
  softlock_scene(*h);
  h->step(CHORD);
  h->ram[rm::WORLD] = 1;
  h->step(CHORD);
  EXPECT_EQ(h->enh_state->softlock_frames, 0);
}

// The state mid-way through a game over, and with the chord half held, carried into a second
// game with the same options: both go on alike.
TEST(EnhQol, StateRoundTripContinuesIdentically) {
  QolOpts o;
  o.continue_from = ContinueFrom::LastTown;
  o.gameover_keep_xp_pct = 50;
  o.lives_from_dolls = true;
  o.overworld_softlock_warp = true;
  o.wise_men_restore_mp = true;
  const uint64_t default_hash = EnhState{}.hash();

  for (const bool whole_state : {false, true}) {
    auto a = game_with(o);
    a->enh_state->continue_places = 0x01000042;
    set_experience(*a, 800);
    die(*a, 1);
    EXPECT_NE(a->enh_hash(), default_hash);

    auto b = game_with(o);
    if (whole_state) {
      b->load_state(state::GameState::from_bytes(a->save_state().to_bytes()).value());
    } else {
      qn_util::Bytes image;
      a->enh_state->write(image);
      *b->enh_state = EnhState::read(image).value();
      b->ram = a->ram;
    }
    for (Game* g : {a.get(), b.get()}) {
      choose_continue(*g);
      call_once(*g, RESTART);
      softlock_scene(*g);
      for (int i = 0; i < 100; ++i) g->step(0x07);
    }
    EXPECT_EQ(a->enh_state->softlock_frames, 100);
    EXPECT_EQ(a->ram, b->ram);
    EXPECT_EQ(a->enh_hash(), b->enh_hash());
    EXPECT_EQ(experience(*a), 400);
    EXPECT_EQ(a->ram[rm::LOCATION], 0x02);

    // Mid-chord: the rest of the 180 frames.
    auto c = game_with(o);
    c->load_state(a->save_state());
    for (Game* g : {a.get(), c.get()})
      for (int i = 0; i < 80; ++i) g->step(0x07);
    EXPECT_EQ(a->ram, c->ram);
    EXPECT_EQ(a->enh_hash(), c->enh_hash());
    EXPECT_TRUE(a->enh_state->flags & WARP_PENDING);
  }
}

}  // namespace
}  // namespace qn_core::enh::qol
