/*
 * Builds a Game from an iNES image, maps the MMC1's PRG banks into CPU windows, and keeps the
 * margin-sprite shadow machine's PRG equal to the patched PRG after enhancement or wide-mode
 * patches. It composes wide frames from the previous frame's PPU record, falling back to empty
 * margins when there is none. It also reads co-op player 2 status and the side-view camera
 * position out of RAM and that record.
 */
#include "qn_core/game.hpp"

#include <algorithm>
#include <span>

#include "qn_core/bus.hpp"
#include "qn_core/enh/apply.hpp"
#include "qn_core/ram_map.hpp"
#include "qn_core/wide_margins.hpp"
#include "qn_ppu/wide.hpp"

namespace qn_core::game {

using qn_util::ByteView;

// Starts as two zeroed PRG banks and one zeroed CHR bank, with OAM cleared through a DMA of zeros,
// so the windows are valid before any image is loaded.
Game::Game() : prg_rom(2 * PRG_BANK_SIZE, 0), chr_rom(CHR_BANK_SIZE, 0), frame_buffer(FRAME_BUFFER_SIZE, 0) {
  const std::array<uint8_t, 256> zeros{};
  ppu_bind.ppu.oam_dma(zeros);
  sync_prg_map();
}

qn_util::Result<std::unique_ptr<Game>, qn_assets::rom::InesError> Game::from_ines(ByteView bytes) {
  auto image = qn_assets::rom::read_ines(bytes);
  if (!image) return qn_util::err(image.error());
  auto game = std::make_unique<Game>();
  game->prg_rom.assign(image->prg.begin(), image->prg.end());
  if (!image->chr.empty()) game->chr_rom.assign(image->chr.begin(), image->chr.end());
  // Only the low two bits of control change: 2 when the layout is vertical, 3 otherwise, keeping
  // the rest.
  game->mmc1.control = static_cast<uint8_t>((game->mmc1.control & ~3) | (image->layout.vertical ? 2 : 3));
  // Remapping comes after the PRG is replaced, because map_prg sizes the windows from
  // prg_rom.size().
  game->sync_prg_map();
  game->ppu_bind.sync_from_mapper(game->chr_rom, game->mmc1);
  return game;
}

void Game::sync_prg_map() {
  // The windows assume whole 16 KiB banks, which every image the loader accepts has: nothing
  // else sizes the PRG (patches write in place, the shadow copies it), so no input reaches this.
  if (prg_rom.size() < PRG_BANK_SIZE || prg_rom.size() % PRG_BANK_SIZE != 0)
    qn_util::fatal("PRG image is not a whole number of 16 KiB banks");
  prg_window[0] = cpu::Mmc1::map_prg(mmc1.control, mmc1.prg, 0x8000, prg_rom.size());
  prg_window[1] = cpu::Mmc1::map_prg(mmc1.control, mmc1.prg, 0xC000, prg_rom.size());
  // Entries 2 and 3 copy entries 0 and 1.
  prg_window[2] = prg_window[0];
  prg_window[3] = prg_window[1];
}

void Game::set_enhancements(const enh::Enhancements& options) {
  enh::apply(*this, options);
  refresh_shadow_prg();
}

void Game::set_wide_gameplay(bool on, uint8_t columns) {
  wide_gameplay::set(*this, on, columns);
  refresh_shadow_prg();
}

// Unlike the setters above, this one applies no PRG patch, so the shadow is not refreshed.
void Game::set_margin_sprites(bool on) { wide_sprites::set_enabled(*this, on); }

bool Game::wide_margins(uint8_t tiles, qn_ppu::wide::Margins& out) const {
  const auto& record = ppu_bind.ppu.previous_record;
  // No frame has been recorded yet, so there is nothing to build margins from.
  if (!record) return false;
  wide_margins::build_margins(ram.bytes, prg_ram, prg_rom, *record, tiles, out);
  margin_sprites_into(out);
  return true;
}

void Game::margin_sprites_into(qn_ppu::wide::Margins& out) const {
  out.sprites.assign(margin_sprites.sprites.begin(), margin_sprites.sprites.end());
  // Clamped so a shown_count larger than the array cannot read past its end.
  const size_t shown = std::min<size_t>(wide.shown_count, wide.shown.size());
  out.sprites.insert(out.sprites.end(), wide.shown.begin(), wide.shown.begin() + static_cast<std::ptrdiff_t>(shown));
}

bool Game::compose_wide(uint8_t tiles, qn_ppu::wide::Margins& margins, qn_ppu::wide::WideFrame& frame) const {
  if (wide_margins(tiles, margins)) {
    qn_ppu::wide::render_wide_indexed(frame_buffer, *ppu_bind.ppu.previous_record, margins, chr_rom, frame);
    return true;
  }
  // Fallback: every row is marked invalid and no sprites are added, then an empty record is
  // rendered, so the frame is still filled while the call returns false.
  margins.tiles = std::min(tiles, qn_ppu::wide::MAX_TILES);
  margins.rows.resize(qn_ppu::record::LINES);
  for (auto& row : margins.rows) row.valid = 0;
  margins.sprites.clear();
  static const qn_ppu::record::FrameRecord empty;
  qn_ppu::wide::render_wide_indexed(frame_buffer, empty, margins, chr_rom, frame);
  return false;
}

// The margin-sprite observer runs the game's display code on its own copy of the machine,
// which must see the PRG as patched.
void Game::refresh_shadow_prg() {
  // The shadow is optional; nothing is done when it does not exist.
  if (auto& shadow = margin_sprites.shadow) {
    shadow->prg_rom = prg_rom;
    shadow->sync_prg_map();
  }
}

// Returns 0 for an address with no registered trap.
uint64_t Game::trap_cycles(uint16_t addr) const {
  const traps::TrapInfo* info = traps.get(addr);
  return info ? info->cycles : 0;
}

}  // namespace qn_core::game

namespace qn_core::game {

using namespace ram_map;

std::optional<coop::CoopStatus> Game::coop_status() const {
  if (!coop.coop_on) return std::nullopt;
  coop::CoopStatus s;
  s.active = coop.p2_active;
  s.p2_alive = coop.p2_active && coop.respawn_frames == 0;
  // While player 2 is inactive, the HP held back in saved_hp is reported.
  s.p2_hp = coop.p2_active ? coop.p2(HP) : coop.saved_hp;
  // Each container is 32 points, less one: 4 containers give 127.
  s.hp_max = static_cast<uint8_t>(ram[HEART_CONTAINERS] * 32 - 1);
  s.respawn_frames = coop.respawn_frames;
  s.p2_deaths = coop.p2_deaths;
  s.p2_page = coop.p2(HERO_X_PAGE);
  s.p2_x = coop.p2(HERO_X);
  s.p2_y = coop.p2(HERO_Y);
  s.p2_screen_x = coop.p2(HERO_SCREEN_X);
  return s;
}

std::optional<SideviewScene> Game::sideview_scene() const {
  const auto& record = ppu_bind.ppu.previous_record;
  if (!record || !record->holds_anything() || ram[GAME_MODE] != MODE_SIDE_VIEW) return std::nullopt;
  // The first playfield line below the status bar: background on, coarse Y (row pair) 4..29.
  for (const auto& line : record->lines) {
    if (!line.rendered || !(line.mask & 0x08)) continue;
    // Masking with 0x1E drops coarse Y's lowest bit, so a coarse Y of 7 gives 6.
    const unsigned coarse_y = (line.start_v >> 5) & 0x1E;
    if (coarse_y < 4 || coarse_y > 29) continue;
    // Horizontal scroll in 0..511: coarse X times 8, plus 256 for the second nametable, plus fine
    // X.
    const int32_t scroll =
        static_cast<int32_t>((line.start_v & 0x1F) * 8 + 256 * ((line.start_v >> 10) & 1) + line.start_fine_x);
    const int32_t camera = ram[CAMERA_X_PAGE] * 256 + ram[CAMERA_X];
    const int32_t d = ((camera - scroll) % 512 + 512) % 512;
    SideviewScene scene;
    // Picks the value of scroll modulo 512 that lies within 256 of the camera: a camera of 10 with
    // a scroll of 500 gives d = 22 and x = -12.
    scene.x = d > 256 ? camera - d + 512 : camera - d;
    scene.vroom = enh_state.content_room;
    scene.world = ram[WORLD];
    scene.region = ram[REGION];
    scene.scene = ram[SCENE];
    return scene;
  }
  return std::nullopt;
}

}  // namespace qn_core::game
