#pragma once
// The eleven enhancement option groups: which option each widget edits, its label, hover
// text, range or choices, and what enables it. `group_ui` draws one group by kind inside
// the group frame of panels.hpp.

#include <cstdint>
#include <string>
#include <string_view>

#include "qn_enh_ui/panels.hpp"

namespace qn_enh_ui {

struct GroupFlags {
  bool expand_all = false;    // every header, the nested "Developer" one too, held open
  bool editable = true;       // gameplay options may change (no online session, no movie)
  bool rando_active = false;  // the running game was built by the ROM randomizer
};

inline constexpr uint8_t GROUP_COUNT = 11;

// Kinds 0 to 10: Text & HUD, Quality of life, Engine fixes, Enemies & bosses, Abilities,
// Randomizer & start, Cheats, New areas, Graphics effects, Audio, Dev tools. Any other kind
// draws group 0.
void group_ui(Area& area, uint8_t kind, Enhancements& gameplay, DisplayEnh& display, GroupFlags flags);

// The content of each group; only group_ui calls them.
void text_group(Area& area, qn_core::enh::text::TextHudOpts& text, bool& quest_timer, bool editable);
void qol_group(Area& area, qn_core::enh::qol::QolOpts& qol);
void fixes_group(Area& area, qn_core::enh::fixes::FixesOpts& fixes);
void enemies_group(Area& area, qn_core::enh::enemies::EnemyOpts& enemies);
void abilities_group(Area& area, qn_core::enh::abilities::AbilityOpts& abilities);
void rando_group(Area& area, qn_core::enh::rando::RandoOpts& rando, bool rando_active);
void cheats_group(Area& area, qn_core::enh::cheats::CheatOpts& cheats);
void content_group(Area& area, qn_core::enh::content::ContentOpts& content, bool rando_active, bool expand_all);
void graphics_group(Area& area, DisplayEnh& display);
void audio_group(Area& area, DisplayEnh& display);
void dev_group(Area& area, DisplayEnh& display);

// What the closed camera-zoom box shows: "Off" at 1 or less, else "{}x" in the shortest
// digits (1.5x, 2x, 4x).
std::string camera_zoom_label(float zoom);

}  // namespace qn_enh_ui
