/*
 * Draws the option panel's building blocks with Dear ImGui: collapsing groups, checkboxes, sliders
 * with their label on the same row, rows of bit checkboxes, grey hints and two preset buttons.
 * Each widget is followed by one `area.item` call that reports its kind, label, the option it
 * edits (or null), its hover text and, for checkboxes, whether it is ticked, so any state passed
 * is the state after this frame's click. A group scopes the IDs and the disabled state of whatever
 * its content callback draws. The two preset builders return whole option records, and
 * preset_buttons assigns them when a button is clicked.
 */
#include "qn_enh_ui/panels.hpp"

#include <imgui.h>

#include <string>

namespace qn_enh_ui {

namespace {

using qn_core::enh::display::FlashColor;

// A label and its widget share one row; the widget's own label stays hidden behind "##".
std::string hidden_id(std::string_view label) { return "##" + std::string(label); }

// Aligns the text with framed widgets and keeps the cursor on the row, so the widget drawn next
// sits to its right; the Label item carries a null field, so it never counts as editing an option.
void row_label(Area& area, std::string_view label, std::string_view hover) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  area.item(ItemKind::Label, label, nullptr, hover);
  ImGui::SameLine();
}

}  // namespace

void group(Area& area, std::string_view title, std::string_view id_salt, std::optional<bool> open, bool enabled,
           const std::function<void(Area&)>& content) {
  // With "###", ImGui hashes only the salt into the ID, so the title can change, or repeat in
  // another group, without moving the header's open state.
  const std::string id = std::string(title) + "###" + std::string(id_salt);
  // An empty optional leaves opening and shutting to the user; a value forces that state on every
  // frame.
  if (open) ImGui::SetNextItemOpen(*open, ImGuiCond_Always);
  const bool shown = ImGui::CollapsingHeader(id.c_str());
  // Reported whether open or shut, so a collapsed group still traces one item.
  area.item(ItemKind::Header, title, nullptr);
  // Returning before PushID and BeginDisabled keeps both stacks balanced, since their pops are
  // reached only on this path.
  if (!shown) return;
  // Child IDs are scoped by the header's ID, so equal labels in different groups stay separate
  // widgets.
  ImGui::PushID(id.c_str());
  // Nested scopes inside a disabled one stay disabled whatever their own flag.
  ImGui::BeginDisabled(!enabled);
  content(area);
  ImGui::EndDisabled();
  ImGui::PopID();
}

void check(Area& area, bool& value, std::string_view label, std::string_view hover) {
  // The label is both the shown text and the ID, so two checks with one label in the same ID scope
  // would share state.
  const std::string id(label);
  ImGui::Checkbox(id.c_str(), &value);
  // `value` is read after Checkbox has run, so the ticked state reported includes a click made in
  // this frame.
  area.item(ItemKind::Check, label, &value, hover, value);
}

void slider_u8(Area& area, std::string_view label, std::string_view hover, uint8_t& value, uint8_t min, uint8_t max) {
  row_label(area, label, hover);
  // The bounds go by address because SliderScalar reads them as the given data type.
  ImGui::SliderScalar(hidden_id(label).c_str(), ImGuiDataType_U8, &value, &min, &max, "%d");
  area.item(ItemKind::Slider, label, &value, hover);
}

void slider_pct(Area& area, std::string_view label, std::string_view hover, int8_t& value) {
  // Every percentage slider has this fixed range; "%d%%" shows a value of -10 as "-10%".
  const int8_t min = -25, max = 25;
  row_label(area, label, hover);
  ImGui::SliderScalar(hidden_id(label).c_str(), ImGuiDataType_S8, &value, &min, &max, "%d%%");
  area.item(ItemKind::Slider, label, &value, hover);
}

void slider_f32(Area& area, std::string_view label, std::string_view hover, float& value, float min, float max) {
  row_label(area, label, hover);
  ImGui::SliderFloat(hidden_id(label).c_str(), &value, min, max, "%.3f");
  area.item(ItemKind::Slider, label, &value, hover);
}

void bit_boxes(Area& area, std::span<const std::string_view> labels, uint16_t& value, std::string_view hover) {
  // Reports the address of `value` itself as the field every box edits.
  bit_boxes(area, labels, value, hover, &value);
}

void bit_boxes(Area& area, std::span<const std::string_view> labels, uint16_t& value, std::string_view hover,
               const void* field) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Screen x of the content region's right edge, compared below with the cursor's screen x.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string label(labels[i]);
    // Width of one box: its square frame, the gap before its text, and the text.
    const float width = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(label.c_str()).x;
    if (i > 0) {
      // Wrapped by hand: the next box goes on this row only when all of it fits.
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    }
    // Label i toggles bit i mod 16; for example, the fourth label toggles 0x8.
    const uint16_t bit = static_cast<uint16_t>(1u << (i % 16));
    bool on = (value & bit) != 0;
    // Using the index as the ID keeps boxes apart even when two labels match.
    ImGui::PushID(static_cast<int>(i));
    // Only a click writes `value`, and it sets or clears just that one bit.
    if (ImGui::Checkbox(label.c_str(), &on)) value = on ? (value | bit) : (value & ~bit);
    ImGui::PopID();
    area.item(ItemKind::Check, label, field, hover, on);
  }
}

void hint(Area& area, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  // A wrap position of 0 wraps the text at the window's right edge.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  area.item(ItemKind::Hint, text, nullptr);
}

void intro(Area& area, const Enhancements& gameplay) {
  hint(area, INTRO_TEXT);
  hint(area, gameplay.any_gameplay_active() ? STATUS_ACTIVE : STATUS_ORIGINAL);
}

Enhancements ostrel_gameplay() {
  Enhancements e;
  e.text.dialogue_speed = 2;
  e.qol.continue_from = qn_core::enh::qol::ContinueFrom::Both;
  e.qol.gameover_keep_xp_pct = 25;
  e.qol.lives_from_dolls = true;
  e.qol.enter_town_from_side = true;
  e.qol.wise_men_restore_mp = true;
  e.qol.no_mp_requirement_for_spells = true;
  e.qol.overworld_softlock_warp = true;
  // Aggregate assignment sets the members in declaration order: six fix flags and ten enemy flags.
  e.fixes = {true, true, true, true, true, true};
  e.enemies = {true, true, true, true, true, true, true, true, true, true};
  e.content.virtual_rooms = true;
  e.content.vossin_annex = true;
  e.content.challenge_rooms = true;
  e.content.minigames = true;
  // dark_isle and test_room keep whatever a default Enhancements holds, which matches the hover
  // text's exception for the Dark Isle.
  e.content.hidden_caves = true;
  return e;
}

DisplayEnh ostrel_display() {
  DisplayEnh d;
  d.brightness = 0.05f;
  d.saturation = -0.075f;
  d.scanlines = 0.5f;
  d.bloom = 0.16f;
  d.blur = 0.85f;
  d.flash_color = FlashColor::Red;
  d.screen_shake = true;
  d.low_hp_beep_reduced = true;
  return d;
}

void preset_buttons(Area& area, Enhancements& gameplay, DisplayEnh& display, bool editable) {
  // A click writes the whole record at once; the caller sees only the fields that differ.
  if (ImGui::Button("Reset to original")) {
    // While not editable, the gameplay record is left untouched; the display record is always
    // written.
    if (editable) gameplay = Enhancements{};
    display = DisplayEnh{};
  }
  // The button is reported on every frame, clicked or not.
  area.item(ItemKind::Button, "Reset to original", nullptr, "Turn every enhancement off (the original NES game).");
  ImGui::SameLine();
  if (ImGui::Button("Ostrel preset")) {
    if (editable) gameplay = ostrel_gameplay();
    display = ostrel_display();
  }
  area.item(ItemKind::Button, "Ostrel preset", nullptr,
            "Ostrel's own defaults: dialogue speed 2, continue from the palace entrance or last town, keep 25% XP, "
            "lives from dolls, enter towns from the side, wise men restore MP, every engine fix and enemy tweak, the "
            "new areas except the Dark Isle, screen shake and a red flash.");
}

}  // namespace qn_enh_ui
