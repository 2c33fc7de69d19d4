// Presenting through the effects path (post effects, flash, shake, timer, overlays, zoom)
// allocates nothing once its buffers have their sizes.

#include <gtest/gtest.h>

#include <sstream>

#include "counting_new.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_native/display/display.hpp"
#include "qn_testkit/demo_program.hpp"

namespace qn_native::app {
namespace {

TEST(DisplayAllocations, TheEffectsPathAllocatesNothingInTheSteadyState) {
  auto game = qn_testkit::demo::cart().game();
  game->set_record(true);
  game->reset();
  game->ram[0x0736] = 11;  // side view: zoom and the hit-box legend apply
  game->ram[0x0700] = 1;   // not idle: the quest timer runs

  DisplaySettings s;
  s.hd_scale = 2;
  s.wide_tiles = 4;
  auto& e = s.display_enh;
  e.effects_enabled = true;
  e.blur = 0.4f;
  e.bloom = 0.6f;
  e.saturation = -0.2f;
  e.camera_zoom = 2;
  e.screen_shake = true;
  e.flash_color = qn_core::enh::display::FlashColor::Red;
  e.quest_timer = e.dev_framecount = e.dev_xy = e.dev_hitboxes = e.dev_hp = true;
  std::ostringstream warnings;
  auto d = Display::create(s, warnings);
  ASSERT_TRUE(d.ok());

  // Calm and flashing frames in turn, with a shake starting now and then.
  auto frame = [&](int n) {
    const bool flash = n % 4 >= 2;
    game->ram[0x074B] = flash ? 0xE8 : 0;
    game->ppu_bind.ppu.palette[0] = flash ? 0x30 : 0x0F;
    game->step(qn_testkit::demo::pad_for_frame(game->frame));
    const auto out = d->present(*game);
    ASSERT_TRUE(out.ok());
  };
  for (int n = 0; n < 8; ++n) frame(n);
  ASSERT_TRUE(d->fx.flash_record.has_value());
  // The overlays draw the game's own hit boxes: the hero's at least.
  ASSERT_FALSE(d->fx.geometry.boxes.empty());
  const long before = alloc_test::allocations();
  for (int n = 8; n < 24; ++n) frame(n);
  EXPECT_EQ(alloc_test::allocations() - before, 0);
}

}  // namespace
}  // namespace qn_native::app
