#pragma once
// The building blocks of the enhancement option panels: the widgets the option groups are
// made of, the collapsing group frame, the introduction with its status line and the two
// preset buttons. They edit the records in place and apply nothing: the caller compares
// the records after the GUI frame and pushes what changed. Every hover text shows only
// while its widget is enabled.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "qn_core/enh/display.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_enh_ui/area.hpp"

namespace qn_enh_ui {

using qn_core::enh::Enhancements;
using qn_core::enh::display::DisplayEnh;

// One collapsing option group, identified by `id_salt` so it keeps its open state when the
// title changes. With `open` given the header is held open or shut; without, the user opens
// it and it starts shut. The content is drawn only while open, in a scope `enabled` enables.
void group(Area& area, std::string_view title, std::string_view id_salt, std::optional<bool> open, bool enabled,
           const std::function<void(Area&)>& content);

void check(Area& area, bool& value, std::string_view label, std::string_view hover);
// A row of a label and a slider over whole steps; both show the hover text.
void slider_u8(Area& area, std::string_view label, std::string_view hover, uint8_t& value, uint8_t min, uint8_t max);
// -25..25 with the suffix "%".
void slider_pct(Area& area, std::string_view label, std::string_view hover, int8_t& value);
// Continuous.
void slider_f32(Area& area, std::string_view label, std::string_view hover, float& value, float min, float max);
// One check box per label, wrapping to further lines; box i shows bit i (mod 16) of the value,
// and only a box toggled in this frame changes its bit.
void bit_boxes(Area& area, std::span<const std::string_view> labels, uint16_t& value, std::string_view hover);
// The same, traced as editing `field` (a narrower option edited through a 16-bit copy).
void bit_boxes(Area& area, std::span<const std::string_view> labels, uint16_t& value, std::string_view hover,
               const void* field);
// A label in the weak (dimmed) text colour, wrapped to the area, without hover text.
void hint(Area& area, std::string_view text);

inline constexpr std::string_view INTRO_TEXT =
    "Optional changes inspired by Ostrel, Tamsley's Quenari II remake. Everything is off by default, which is the "
    "original game. Gameplay options change the game: online partners must pick exactly the same, and movie playback "
    "ignores them. Hover an option for details. Options not implemented yet are saved but have no effect.";
inline constexpr std::string_view STATUS_ACTIVE =
    "Gameplay enhancements are on: online partners must use the same ones.";
inline constexpr std::string_view STATUS_ORIGINAL = "Gameplay: original game.";

// The introduction and the status line of `gameplay`.
void intro(Area& area, const Enhancements& gameplay);

// "Reset to original" and "Ostrel preset". The display options follow either button
// always, the gameplay options only when `editable`.
void preset_buttons(Area& area, Enhancements& gameplay, DisplayEnh& display, bool editable);

// What the preset buttons write.
Enhancements ostrel_gameplay();
DisplayEnh ostrel_display();

}  // namespace qn_enh_ui
