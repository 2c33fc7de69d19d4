// The minigames on the content engine cartridge with arbitrary minigame bytes (they come from
// save states and peers), enemy slots, hero position and spawn outcomes: a few frames of the
// minigame step and the collision hook. Nothing may index a table or a slot with an unchecked
// byte, no fault may outlive a frame, and after every pass the bytes name only real slots and
// spots.
//
// Input: room (0 the gallery, 1 the tower, else a raw content_room value), the 16 minigame
// bytes, hero X (2 bytes), spawn mode, R, $0012, game mode, then per enemy slot its state,
// type, hit points and list place; then one byte per frame: bits 0-5 hit the enemy of that
// slot, bit 6 calls the collision routine with X from bits 0-2, bit 7 moves the hero 64 pixels.

#include <cstddef>
#include <cstdint>

#include "qn_core/enh/content_minigames.hpp"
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

namespace {

using qn_core::game::Game;
namespace engine = qn_testkit::content_engine;
namespace content = qn_core::enh::content;
namespace minigames = qn_core::enh::content_minigames;
namespace ram_map = qn_core::routines::ram_map;

constexpr uint16_t GALLERY = 20, TOWER = 21;
constexpr uint16_t CONTACT_X = 0x03D0;
constexpr uint16_t CONTACT_PROBE = 0xD700;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

struct Prototype {
  std::unique_ptr<Game> game;
  qn_core::state::GameState start;
};

Prototype& prototype() {
  static Prototype p = [] {
    Prototype out;
    auto cart = engine::cart();
    qn_testkit::place_asm(cart, ".org $D700\n LDX $03D0\n JSR $D6C1\n RTS\n");
    out.game = engine::start(cart);
    qn_core::enh::Enhancements e;
    e.content = {true, true, true, true, true, true, true};
    out.game->set_enhancements(e);
    // In the towns' host, in world 2 (the drawing gate open).
    engine::enter_set(*out.game, 4);
    out.game->ram[ram_map::WORLD] = 2;
    out.game->ram[ram_map::SCENE] = out.game->hooks->content.hosts[4].map;
    out.start = out.game->save_state();
    return out;
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  Prototype& p = prototype();
  Game& g = *p.game;
  g.load_state(p.start);

  const uint8_t room = next();
  g.enh_state->content_room = room == 0 ? GALLERY + 1 : room == 1 ? TOWER + 1 : room;
  for (uint8_t& b : g.enh_state->minigame) b = next();
  int x = next() | next() << 8;
  g.ram[engine::SPAWN_MODE] = next() % 3;
  g.prg_ram[minigames::RESTORE_HP - 0x6000] = next();
  g.ram[ram_map::FRAME_COUNTER] = next();
  g.ram[ram_map::GAME_MODE] = next() & 1 ? 11 : 7;
  for (uint8_t s = 0; s < 6; ++s) {
    g.ram[ram_map::ENEMY_SLOT_STATE + s] = next() % 3;
    g.ram[ram_map::ENEMY_TYPE + s] = next() % 8;
    g.ram[ram_map::ENEMY_HP + s] = next();
    g.ram[ram_map::ENEMY_TABLE_INDEX + s] = next();
  }

  for (int frame = 0; frame < 8 && at < size; ++frame) {
    const uint8_t pick = next();
    for (uint8_t s = 0; s < 6; ++s)
      if (pick >> s & 1) g.ram[ram_map::ENEMY_HP + s] = 0;
    if (pick & 0x80) x += 64;
    g.ram[ram_map::HERO_X_PAGE] = static_cast<uint8_t>(x >> 8 & 3);
    g.ram[ram_map::HERO_X] = static_cast<uint8_t>(x);
    if (pick & 0x40) {
      g.ram[CONTACT_X] = pick & 7;
      qn_testkit::scripted::set_calls(g, {CONTACT_PROBE});
    } else {
      qn_testkit::scripted::set_calls(g, {});
    }
    g.step(0);
    require(!g.trap_fault);
    const auto& m = g.enh_state->minigame;
    if (g.enh_state->content_room == GALLERY + 1) {
      for (size_t r : {8u, 11u}) require(m[r] <= 6 && m[r + 1] < minigames::GALLERY_SPOTS.size());
      require(m[7] <= minigames::GALLERY_SPOTS.size());
    } else if (g.enh_state->content_room == TOWER + 1) {
      for (size_t s = 0; s < 6; ++s) require(m[8 + s] <= minigames::BOUNCER_SPOTS.size());
    } else {
      for (uint8_t b : m) require(b == 0);
    }
  }
  return 0;
}
