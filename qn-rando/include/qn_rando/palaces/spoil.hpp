#pragma once
// What a written palace leaves behind: one record per placed room for the later steps, the
// palace's summary in the attempt's state, and its lines in the spoiler section "Palaces".

#include <string>
#include <string_view>
#include <vector>

#include "qn_rando/palaces/layout.hpp"
#include "qn_rando/palaces/palace_state.hpp"
#include "qn_rando/palaces/write.hpp"

namespace qn_rando {
struct Ctx;
}

namespace qn_rando::palaces {

inline constexpr std::string_view SPOILER_SECTION = "Palaces";

// One record per room of the layout, in layout order; the written record of the same palace
// and layout index gives the item byte, the side-view address and the map.
std::vector<RoomInfo> room_infos(const Layout& layout, const std::vector<WrittenRoom>& written);

// "-" when the direction leads nowhere, else the target room's written map.
std::string exit_text(const std::vector<RoomInfo>& infos, const Link& target);

// The palace's header and room lines, without the section.
std::vector<std::string> spoiler_lines(const Layout& layout, const std::vector<RoomInfo>& infos);

PalaceInfo summary(const Layout& layout, const std::vector<RoomInfo>& infos);

// Appends the palace's lines to "Palaces" and its summary to the state.
void spoil(Ctx& ctx, const Layout& layout, const std::vector<RoomInfo>& infos);

}  // namespace qn_rando::palaces
