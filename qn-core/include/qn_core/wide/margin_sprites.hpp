#pragma once
// Margin sprites of side-view actors, found by running the actor display routine on a shadow
// copy of the machine.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "qn_ppu/margin_sprite.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::wide::margin_sprites {

using qn_ppu::margin_sprite::MarginSprite;

struct KeptSprite {
  uint8_t oam_offset = 0;
  uint8_t slot = 0;
  MarginSprite sprite;
  friend bool operator==(const KeptSprite&, const KeptSprite&) = default;
};

struct SpriteOwner {
  uint8_t slot = 0;
  uint8_t oam_index = 0;
  friend bool operator==(const SpriteOwner&, const SpriteOwner&) = default;
};

// The observer's trap: the actor display routine's first instruction (LDA $040E,X).
inline constexpr uint16_t DISPLAY_ROUTINE = 0xEF11;
inline constexpr std::string_view OBSERVER_TRAP = "wide_display_observer";
// What a shadow run may be charged (cycles, as the ROM runs of Game::run_until_sp are) before it
// counts as failed: a few hundred times what the game's display routine takes.
inline constexpr uint64_t SHADOW_RUN_LIMIT = 400'000;
// What a shadow run costs the live frame's budget beside its own run: copying the state over
// and clearing its sprite page take the host about as long as this many cycles of interpreted
// code (see the benchmark of hostile frames), so that crafted code cannot buy a copy for the
// price of its one call instruction.
inline constexpr uint64_t SHADOW_COPY_COST = 200;
// The most sprites kept between two OAM DMAs: what the console can show, one a sprite slot.
// Crafted code can run the display routine any number of times between two.
inline constexpr size_t MAX_KEPT = 64;

struct MarginSpriteState {
  bool enabled = false;
  std::unique_ptr<game::Game> shadow;  // present while enabled, absent while it runs
  std::vector<KeptSprite> kept;  // at most MAX_KEPT: the first ones since the last OAM DMA
  std::vector<MarginSprite> sprites;
  std::vector<SpriteOwner> owners;  // parallel to `sprites`
  uint64_t failures = 0;
};

// Installs the observer (a shadow machine and the trap at $EF11) or removes it; either way the
// collected sprites are emptied.
void set_enabled(game::Game& game, bool on);
// The trap handler at $EF11 (X = the actor's slot).
void observer(game::Game& game);
// Every OAM DMA: the sprites kept since the last one, in OAM order, become the current ones.
void on_oam_dma(game::Game& game);
// The observer's machine runs the game's display code as the PRG now stands: after every change
// of the PRG (patches of the enhancements and of widescreen play) it takes the PRG over again.
void refresh_shadow_prg(game::Game& game);

}  // namespace qn_core::wide::margin_sprites
