/*
 * Lays out the options window with ImGui: a dimmed backdrop, a centred window sized from the
 * screen, hints, three tabs and their controls. Each widget built here is also reported through
 * Area::item, and the window's rectangle goes to area.trace when it is set. The widescreen choice
 * and the option groups lock according to options.read_only.
 */
#include "qn_native_platform/overlay_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "qn_enh_ui/groups.hpp"
#include "qn_enh_ui/panels.hpp"
#include "qn_ppu/wide.hpp"

namespace qn_native::overlay {

namespace {

using qn_enh_ui::Area;
using qn_enh_ui::ItemKind;

// A widescreen menu entry: the label shown and the preset name whose tile count it stands for.
struct WideChoice {
  std::string_view label;
  std::string_view preset;
};
constexpr std::array<WideChoice, 4> WIDE_CHOICES{{
    {"Off (4:3)", "off"},
    {"16:10", "16:10"},
    {"16:9", "16:9"},
    {"21:9", "21:9"},
}};

// Gives 0 when the preset has no tile count, so such an entry matches a widescreen_tiles of 0.
uint8_t wide_value(const WideChoice& c) { return qn_ppu::wide::preset_tiles(c.preset).value_or(0); }

constexpr std::string_view WIDESCREEN_HOVER =
    "Extra picture at the sides. With wide gameplay on (config key widescreen_gameplay) enemies live out there too, "
    "so this is locked during netplay and movie playback.";
constexpr std::string_view FAST_FORWARD_HOVER = "Game speed while Tab is held.";

void row_label(Area& area, std::string_view label, std::string_view hover) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  area.item(ItemKind::Label, label, nullptr, hover);
  ImGui::SameLine();
}

void tab_button(Area& area, Tab& tab, Tab which, const char* label) {
  // Sized to its text, so each tab stays as narrow as its label.
  if (ImGui::Selectable(label, tab == which, 0, ImGui::CalcTextSize(label))) tab = which;
  area.item(ItemKind::Selectable, label, &tab, {}, tab == which);
}

}  // namespace

// Width is the screen less 24, kept within 200 to 560; height is the screen less 48, at least 120.
// For example, 1280x720 gives 560x672, and 150x100 gives 200x120.
WindowExtent window_extent(float screen_w, float screen_h) {
  return {std::clamp(screen_w - 24.0f, 200.0f, 560.0f), std::max(screen_h - 48.0f, 120.0f)};
}

// Names a tile count by the first entry with that count. For example, 5 gives "5 tiles per side"
// when no entry yields 5.
std::string widescreen_label(uint8_t tiles) {
  for (const WideChoice& c : WIDE_CHOICES)
    if (wide_value(c) == tiles) return std::string(c.label);
  return std::to_string(tiles) + " tiles per side";
}

// Returns true only when the window's close button cleared keep_open this frame.
bool overlay_ui(Area& area, OverlayOptions& options, Tab& tab, std::string_view title) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // The game behind the window, dimmed: black at alpha 150 of 255 over the whole screen.
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), screen, IM_COL32(0, 0, 0, 150));

  const WindowExtent extent = window_extent(screen.x, screen.y);
  // The window is centred and resized every frame, so it follows changes in screen size.
  ImGui::SetNextWindowPos(ImVec2(screen.x / 2, screen.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(extent.w, extent.h), ImGuiCond_Always);
  bool keep_open = true;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("Options", &keep_open, flags)) {
    if (area.trace != nullptr) {
      const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
      area.trace->push_back(
          {ItemKind::Header, "Options", false, true, false, nullptr, pos.x, pos.y, pos.x + size.x, pos.y + size.y});
    }
    // The content keeps 40 points of the height limit for the title bar and margins.
    ImGui::BeginChild("ovl-body", ImVec2(0, std::max(extent.h - 40.0f, 64.0f)), false, ImGuiWindowFlags_NoScrollbar);
    qn_enh_ui::hint(area, title);
    qn_enh_ui::hint(area, CLOSE_HINT);
    options_ui(area, options, tab);
    ImGui::EndChild();
  }
  // End pairs with Begin even when Begin returns false, as ImGui requires.
  ImGui::End();
  return !keep_open;
}

void options_ui(Area& area, OverlayOptions& options, Tab& tab) {
  if (options.read_only == ReadOnlyReason::Online) qn_enh_ui::hint(area, ONLINE_HINT);
  if (options.read_only == ReadOnlyReason::Movie) qn_enh_ui::hint(area, MOVIE_HINT);
  tab_button(area, tab, Tab::Game, "Game");
  ImGui::SameLine();
  tab_button(area, tab, Tab::Gameplay, "Gameplay");
  ImGui::SameLine();
  tab_button(area, tab, Tab::Graphics, "Graphics");
  ImGui::Separator();

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The scroll area takes the rest of the body and is at least 64 points high.
  ImGui::BeginChild("ovl-scroll", ImVec2(0, std::max(avail.y, 64.0f)));
  const bool editable = options.read_only == ReadOnlyReason::Editable;
  // The group controls follow editable and options.rando_active.
  const qn_enh_ui::GroupFlags flags{false, editable, options.rando_active};
  auto& gameplay = options.enhancements;
  auto& display = options.display_enh;
  switch (tab) {
    case Tab::Game:
      game_tab(area, options);
      break;
    case Tab::Gameplay:
      qn_enh_ui::intro(area, gameplay);
      qn_enh_ui::preset_buttons(area, gameplay, display, editable);
      qn_enh_ui::hint(area, "Changes apply at once. Start options (randomizer) take effect on the next new game.");
      // Groups 0 through 7 make up the Gameplay tab. Graphics shows groups 8 and 10, and the Game
      // tab shows group 9.
      for (uint8_t kind = 0; kind <= 7; ++kind) qn_enh_ui::group_ui(area, kind, gameplay, display, flags);
      break;
    case Tab::Graphics:
      qn_enh_ui::hint(area, "Display only: these never change the game.");
      qn_enh_ui::group_ui(area, 8, gameplay, display, flags);
      qn_enh_ui::group_ui(area, 10, gameplay, display, flags);
      break;
  }
  ImGui::EndChild();
}

void game_tab(Area& area, OverlayOptions& options) {
  constexpr std::string_view fullscreen_hover = "Borderless fullscreen (also F11, Alt+Enter or Cmd+Ctrl+F).";
  ImGui::Checkbox("Fullscreen", &options.fullscreen);
  area.item(ItemKind::Check, "Fullscreen", &options.fullscreen, fullscreen_hover, options.fullscreen);

  constexpr std::string_view integer_hover =
      "Whole-number multiples only: the sharpest pixels, but may leave borders. Off (fit) fills the window height.";
  // Edited through a local bool and written back only when the checkbox reports a change.
  bool integer = options.integer_scaling;
  if (ImGui::Checkbox("Integer scaling", &integer)) options.integer_scaling = integer;
  area.item(ItemKind::Check, "Integer scaling", &options.integer_scaling, integer_hover, options.integer_scaling);

  row_label(area, "Widescreen", WIDESCREEN_HOVER);
  // The widescreen choice is locked unless the options are editable. BeginDisabled and EndDisabled
  // must stay paired around it.
  ImGui::BeginDisabled(options.read_only != ReadOnlyReason::Editable);
  const bool open = ImGui::BeginCombo("##ovl-widescreen", widescreen_label(options.widescreen_tiles).c_str());
  // The combo is recorded whether or not its list is open; its entries are recorded only while the
  // list is open.
  area.item(ItemKind::Combo, "Widescreen", &options.widescreen_tiles, WIDESCREEN_HOVER);
  if (open) {
    for (const WideChoice& c : WIDE_CHOICES) {
      const uint8_t value = wide_value(c);
      const bool selected = options.widescreen_tiles == value;
      const std::string label(c.label);
      if (ImGui::Selectable(label.c_str(), selected)) options.widescreen_tiles = value;
      area.item(ItemKind::Choice, c.label, &options.widescreen_tiles, {}, selected);
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();

  row_label(area, "Fast-forward", FAST_FORWARD_HOVER);
  const uint32_t min = 1, max = 16;
  // The multiplier runs from 1 to 16 and shows as, for example, "4x".
  ImGui::SliderScalar("##ovl-fast-forward", ImGuiDataType_U32, &options.fast_forward_multiplier, &min, &max, "%dx");
  area.item(ItemKind::Slider, "Fast-forward", &options.fast_forward_multiplier, FAST_FORWARD_HOVER);

  ImGui::Checkbox("Pause while the window is in the background", &options.pause_on_focus_loss);
  area.item(ItemKind::Check, "Pause while the window is in the background", &options.pause_on_focus_loss,
            "Ignored during netplay, where a paused peer would stall the other.", options.pause_on_focus_loss);

  // Uses the same flags as options_ui, so this group locks for the same read-only reasons.
  qn_enh_ui::group_ui(
      area, 9, options.enhancements, options.display_enh,
      qn_enh_ui::GroupFlags{false, options.read_only == ReadOnlyReason::Editable, options.rando_active});
}

}  // namespace qn_native::overlay
