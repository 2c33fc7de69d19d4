#pragma once
// What the options window draws in one GUI frame: the dimmed game behind it, the window
// with its title line and hints, the three tabs and the Game tab of its own. The option
// groups come from qn_enh_ui. Called from GuiOverlay::run inside a GUI frame; tests call
// them in a headless GUI.

#include <cstdint>
#include <string>
#include <string_view>

#include "qn_enh_ui/area.hpp"
#include "qn_native/options/overlay.hpp"

namespace qn_native::overlay {

inline constexpr std::string_view CLOSE_HINT = "O or LB + RB + Y closes this menu.";
inline constexpr std::string_view ONLINE_HINT =
    "Online session: the game keeps running and gameplay options are read-only (both players must use the same ones). "
    "Display options still apply.";
inline constexpr std::string_view MOVIE_HINT =
    "A movie is playing: gameplay options are read-only (they would desync it).";

// The window's width and height limit, in points, for a screen of w × h points.
struct WindowExtent {
  float w = 0;
  float h = 0;
};
WindowExtent window_extent(float screen_w, float screen_h);

// The whole frame; true when the window's close button was used.
bool overlay_ui(qn_enh_ui::Area& area, OverlayOptions& options, Tab& tab, std::string_view title);
// The tabs and what the selected one holds.
void options_ui(qn_enh_ui::Area& area, OverlayOptions& options, Tab& tab);
void game_tab(qn_enh_ui::Area& area, OverlayOptions& options);

// What the Widescreen box shows for a margin: its choice's label, else "{} tiles per side".
std::string widescreen_label(uint8_t tiles);

}  // namespace qn_native::overlay
