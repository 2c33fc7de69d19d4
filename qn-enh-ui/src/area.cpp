/*
 * Shows an item's hover text and, when a trace is attached, appends a record of that item. It
 * reads ImGui's last-item state, so it must be called right after the widget it describes.
 */
#include "qn_enh_ui/area.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace qn_enh_ui {

void Area::item(ItemKind kind, std::string_view label, const void* field, std::string_view hover, bool checked) {
  // A disabled item never reports hovering, so its hover text never shows.
  const bool shown = !hover.empty() && ImGui::IsItemHovered();
  if (shown) {
    ImGui::BeginTooltip();
    // Wraps the tooltip at 30 font heights so long hover texts break into lines.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(hover.data(), hover.data() + hover.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  if (trace == nullptr) return;
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  TracedItem t;
  t.kind = kind;
  t.label = std::string(label);
  t.hover_shown = shown;
  t.enabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) == 0;
  t.checked = checked;
  t.field = field;
  t.x0 = lo.x;
  t.y0 = lo.y;
  t.x1 = hi.x;
  t.y1 = hi.y;
  trace->push_back(std::move(t));
}

}  // namespace qn_enh_ui
