// The text group's guarded patches: the dialogue timing bytes and the spell menu's name.

#include <gtest/gtest.h>

#include <array>

#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_core::enh::text {
namespace {

using game::Game;
namespace scripted = qn_testkit::scripted;

// PRG offsets of the four dialogue timing bytes and, in the same order, the values the game has
// there.
constexpr size_t SPEED_AT[] = {0xF615, 0xF657, 0xF65D, 0xF74E};
constexpr uint8_t GAME_SPEED[] = {0x2A, 0x0B, 0x2D, 0x05};
constexpr size_t SPELL_NAME = 0x1C2A;
// The seven bytes the game holds at SPELL_NAME and the seven the option writes over them.
constexpr std::array<uint8_t, 7> SHIELD = {0xEC, 0xE1, 0xE2, 0xDE, 0xE5, 0xDD, 0xCF};
constexpr std::array<uint8_t, 7> PROTECT = {0xE9, 0xEB, 0xE8, 0xED, 0xDE, 0xDC, 0xED};

// The game's bytes at the patched places; the letter delay is the operand of an LDA # that a
// bank-3 stand-in runs.
qn_testkit::SyntheticCart cart() {
  auto c = scripted::cart();
  for (size_t i = 0; i < 4; ++i) c.prg(SPEED_AT[i], {&GAME_SPEED[i], 1});
  c.prg(SPELL_NAME, SHIELD);
  // Bank 3 maps at $8000, so $B74D is PRG offset 0xC000 + 0x374D = 0xF74D, and the LDA operand
  // lands on SPEED_AT[3] with its game value 0x05.
  c.code_in_bank(3, 0xB74D, {0xA9, 0x05, 0x8D, 0x30, 0x03, 0x60});  // LDA #$05; STA $0330; RTS
  return c;
}

std::array<uint8_t, 4> speed_bytes(const Game& g) {
  return {g.prg_rom[SPEED_AT[0]], g.prg_rom[SPEED_AT[1]], g.prg_rom[SPEED_AT[2]], g.prg_rom[SPEED_AT[3]]};
}

// Only the text group is set; every other option keeps its default.
void apply_text(Game& g, uint8_t speed, bool protect) {
  Enhancements e;
  e.text.dialogue_speed = speed;
  e.text.protect_spell_name = protect;
  g.set_enhancements(e);
}

TEST(EnhText, DialogueSpeeds) {
  const struct {
    uint8_t speed;
    std::array<uint8_t, 4> bytes;
  } cases[] = {
      {0, {0x2A, 0x0B, 0x2D, 0x05}}, {1, {35, 9, 37, 4}},  {3, {22, 5, 22, 2}},
      {4, {16, 3, 15, 1}},           {5, {10, 2, 8, 0}},   {200, {10, 2, 8, 0}},
  };
  // Speed 0 leaves the game's values, speeds 1 to 5 make them smaller, and anything above 5 acts
  // as 5.
  for (const auto& c : cases) {
    auto g = cart().game();
    apply_text(*g, c.speed, false);
    EXPECT_EQ(speed_bytes(*g), c.bytes) << int(c.speed);
  }
  // At speed 0 nothing is patched, so no original bytes are saved.
  auto g = cart().game();
  apply_text(*g, 0, false);
  EXPECT_TRUE(g->hooks->saved_patches.empty());
}

TEST(EnhText, EachSpeedByteHasItsOwnGuard) {
  auto c = cart();
  const uint8_t other = 0x0C;
  // A byte that differs from the game's value fails its own guard and is left alone while the
  // other three are still patched.
  c.prg(0xF657, {&other, 1});
  auto g = c.game();
  apply_text(*g, 3, false);
  EXPECT_EQ(speed_bytes(*g), (std::array<uint8_t, 4>{22, 0x0C, 22, 2}));
}

TEST(EnhText, TheLetterDelayIsReadFromThePatchedCode) {
  auto g = cart().game();
  apply_text(*g, 3, false);
  // Selecting bank 3 and syncing the map puts the patched routine at $B74D.
  g->mmc1.prg = 3;
  g->sync_prg_map();
  scripted::start(*g);
  scripted::set_calls(*g, {0xB74D});
  g->step(0);
  // At speed 3 the operand was patched from 5 to 2, and the routine stores what it loads.
  EXPECT_EQ(g->ram[0x0330], 2);
  EXPECT_EQ(g->faults, 0u);
}

TEST(EnhText, SpellNameAllOrNothing) {
  auto g = cart().game();
  apply_text(*g, 0, true);
  EXPECT_TRUE(std::equal(PROTECT.begin(), PROTECT.end(), g->prg_rom.begin() + SPELL_NAME));

  for (size_t i = 0; i < SHIELD.size(); ++i) {
    auto c = cart();
    auto changed = SHIELD;
    // Flipping the low bit of any one byte breaks the guard, and then none of the seven bytes
    // change.
    changed[i] ^= 1;
    c.prg(SPELL_NAME, changed);
    auto h = c.game();
    apply_text(*h, 0, true);
    EXPECT_TRUE(std::equal(changed.begin(), changed.end(), h->prg_rom.begin() + SPELL_NAME)) << i;
  }
}

TEST(EnhText, ApplyingAgainDoesNotStackAndClearRestores) {
  auto g = cart().game();
  const auto prg = g->prg_rom;
  apply_text(*g, 3, true);
  const auto once = g->prg_rom;
  apply_text(*g, 3, true);
  EXPECT_EQ(g->prg_rom, once);
  // Speed 0 with the name option off restores every patched byte from what was saved.
  apply_text(*g, 0, false);
  EXPECT_EQ(g->prg_rom, prg);
}

}  // namespace
}  // namespace qn_core::enh::text
