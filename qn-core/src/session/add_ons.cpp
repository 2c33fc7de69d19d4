// The Game made with its add-ons, and what the add-ons do at the two points of a frame where
// the machine calls them. Here every add-on's record is known; the machine knows them by name.

#include <array>

#include "qn_core/coop/coop.hpp"
#include "qn_core/enh/apply.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_core/wide/margin_sprites.hpp"

namespace qn_core::game {

namespace {

template <class T>
AddOn<T> make_add_on() {
  return AddOn<T>(new T{}, [](T* record) { delete record; });
}

void after_oam_dma(Game& game) {
  wide::margin_sprites::on_oam_dma(game);
  wide::gameplay::on_oam_dma(game);
}

void after_frame(Game& game) {
  coop::end_of_frame(game);
  wide::gameplay::end_of_frame(game);
  // With the default options no enhancement code runs per frame.
  if (game.enh_active) enh::end_of_frame(game);
}

}  // namespace

Game::Game()
    : prg_rom(2 * PRG_BANK_SIZE, 0),
      chr_rom(CHR_BANK_SIZE, 0),
      frame_buffer(FRAME_BUFFER_SIZE, 0),
      enh(make_add_on<enh::Enhancements>()),
      hooks(make_add_on<enh::EnhHooks>()),
      enh_state(make_add_on<enh::EnhState>()),
      coop(make_add_on<coop::CoopState>()),
      wide(make_add_on<wide::gameplay::WideState>()),
      margin_sprites(make_add_on<wide::margin_sprites::MarginSpriteState>()),
      add_on_calls{&after_oam_dma, &after_frame} {
  const std::array<uint8_t, 256> zeros{};
  ppu_bind.ppu.oam_dma(zeros);
  sync_prg_map();
}

}  // namespace qn_core::game
