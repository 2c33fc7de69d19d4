// The virtual rooms on the content engine cartridge with arbitrary content fields (they come
// from save states and peers), engine RAM cells and PRG-RAM exit bytes: a few frames of the
// loader, the exits and the fall in any order. A room may only ever be shown on its host map
// in its own set, and no fault of the hooks may outlive its firing.
//
// Input: content_room (2 bytes), pending_room (2), set, scene, hero page, hero X, hero Y,
// hero Y high, elevator direction, warp world, item-taken byte of the host, eight exit bytes
// of the scene, then one byte per frame choosing the routines called (bit i: routine i).

#include <cstddef>
#include <cstdint>

#include "qn_content/tables.hpp"
#include "qn_core/enh/content_rooms.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_testkit/content_engine.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace {

using qn_core::game::Game;
namespace engine = qn_testkit::content_engine;
namespace content = qn_core::enh::content;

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
    out.game = engine::start(engine::cart());
    qn_core::enh::Enhancements e;
    e.content = {true, true, true, true, true, true, true};
    out.game->set_enhancements(e);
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

  g.enh_state->content_room = static_cast<uint16_t>(next() | next() << 8);
  g.enh_state->pending_room = static_cast<uint16_t>(next() | next() << 8);
  engine::enter_set(g, next() & 7);
  const uint8_t scene = next() & 0x3F;
  g.ram[qn_core::routines::ram_map::SCENE] = scene;
  g.ram[qn_core::routines::ram_map::HERO_X_PAGE] = next();
  g.ram[qn_core::routines::ram_map::HERO_X] = next();
  g.ram[qn_core::routines::ram_map::HERO_Y] = next();
  g.ram[qn_core::routines::ram_map::HERO_Y_HI] = next();
  g.ram[qn_core::routines::ram_map::ELEVATOR_CONTROL] = next();
  g.ram[engine::WARP] = next() % 7;
  g.ram[0x0600 + next() % 0xE0] = next();
  for (unsigned i = 0; i < 8; ++i) g.prg_ram[content::EXIT_BYTES - 0x6000 + (4 * scene + i) % 256] = next();

  constexpr uint16_t ROUTINES[] = {engine::AREA_LOAD, engine::SIDE_EXIT, engine::ELEVATOR_EXIT, engine::FALL,
                                   engine::DOOR_EXIT};
  for (int frame = 0; frame < 4 && at < size; ++frame) {
    const uint8_t pick = next();
    uint16_t calls[5];
    size_t n = 0;
    for (unsigned i = 0; i < 5; ++i)
      if (pick >> i & 1) calls[n++] = ROUTINES[(i + frame) % 5];
    switch (n) {
      case 0: qn_testkit::scripted::set_calls(g, {}); break;
      case 1: qn_testkit::scripted::set_calls(g, {calls[0]}); break;
      case 2: qn_testkit::scripted::set_calls(g, {calls[0], calls[1]}); break;
      case 3: qn_testkit::scripted::set_calls(g, {calls[0], calls[1], calls[2]}); break;
      case 4: qn_testkit::scripted::set_calls(g, {calls[0], calls[1], calls[2], calls[3]}); break;
      default: qn_testkit::scripted::set_calls(g, {calls[0], calls[1], calls[2], calls[3], calls[4]}); break;
    }
    g.step(0);
    require(!g.trap_fault);
    // After the pass a room is shown only where it may be.
    require(g.enh_state->content_room == 0 || content::active_room(g).has_value());
  }
  return 0;
}
