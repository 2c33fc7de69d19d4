// The GUI host draws one Dear ImGui frame over the viewport pass, before the frame is shown.
#include "qn_native_platform/gui_host.hpp"

#include <imgui.h>

#include <cstring>
#include <filesystem>

#include "qn_native/viewport.hpp"
#include "window_kit.hpp"

namespace qn_native::platform {
namespace {

// Renders one solid frame twice, plain and with a 200x100 GUI window at (40,50), then compares
// every pixel. More than 90 percent of that rectangle (18000 of 20000 pixels) must change, and
// nothing outside it.
TEST(GuiHost, DrawsOneFrameOverTheViewport) {
  testing::WindowRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.open(400, 300, 16, 12));
  auto frame = rig.surface->frame();
  for (size_t i = 0; i < frame.size(); i += 4) {
    frame[i] = 40;
    frame[i + 1] = 160;
    frame[i + 2] = 90;
    frame[i + 3] = 255;
  }
  const app::Viewport vp = app::compute_viewport(400, 300, 16, 12, false, 0);

  testing::ReadBack plain;
  ASSERT_TRUE(rig.surface->render_with(*rig.renderer, vp, plain));

  auto host = GuiHost::attach(*rig.window, *rig.surface);
  ASSERT_TRUE(host) << host.error().text;
  testing::ReadBack with_gui;
  // render_with calls this after the viewport pass and before the read-back, so begin_frame,
  // end_frame and paint all land in the same captured frame.
  with_gui.draw = [&](uint32_t, uint32_t) {
    (*host)->begin_frame();
    ImGui::SetNextWindowPos(ImVec2(40, 50));
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::Begin("Options");
    ImGui::Text("hello");
    ImGui::End();
    (*host)->end_frame();
    (*host)->paint();
  };
  ASSERT_TRUE(rig.surface->render_with(*rig.renderer, vp, with_gui));

  size_t inside_changed = 0, outside_changed = 0;
  for (uint32_t y = 0; y < 300; ++y) {
    for (uint32_t x = 0; x < 400; ++x) {
      const bool differs = std::memcmp(plain.frame.at(x, y), with_gui.frame.at(x, y), 4) != 0;
      const bool inside = x >= 40 && x < 240 && y >= 50 && y < 150;
      (inside ? inside_changed : outside_changed) += differs ? 1 : 0;
    }
  }
  EXPECT_GT(inside_changed, 200u * 100u * 9 / 10) << "the GUI window covers its rectangle";
  EXPECT_EQ(outside_changed, 0u);
  // No imgui.ini appears in the working directory, so attaching and drawing leave no layout file
  // behind.
  EXPECT_FALSE(std::filesystem::exists("imgui.ini"));
}

}  // namespace
}  // namespace qn_native::platform
