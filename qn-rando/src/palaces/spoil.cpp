/*
 * Turns a laid-out palace into per-room records and spoiler text. room_infos pairs each placed
 * room with the written record for its palace and index. spoiler_lines formats a header and one
 * line per room from those records. spoil appends the lines to the spoiler section and adds a
 * summary to the pipeline state.
 */
#include "qn_rando/palaces/spoil.hpp"

#include "qn_rando/pipeline.hpp"

namespace qn_rando::palaces {

namespace {

// Pads to the width; longer strings are kept whole.
std::string pad_left(std::string s, size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string pad_right(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Returns the first record matching both palace and index, or null when none does.
const WrittenRoom* written_record(const std::vector<WrittenRoom>& written, uint8_t palace, size_t index) {
  for (const WrittenRoom& w : written)
    if (w.palace == palace && w.index == index) return &w;
  return nullptr;
}

}  // namespace

std::vector<RoomInfo> room_infos(const Layout& layout, const std::vector<WrittenRoom>& written) {
  std::vector<RoomInfo> out;
  out.reserve(layout.rooms.size());
  for (size_t i = 0; i < layout.rooms.size(); ++i) {
    const Placed& p = layout.rooms[i];
    const WrittenRoom* w = written_record(written, layout.palace, i);
    RoomInfo info;
    // Only item rooms that were written carry an item offset.
    if (w && p.room.role == Role::Item) info.item_offset = w->item_offset;
    // Written values win. Without a record, the source room's side-view pointer and the placed
    // map, or 0, are used.
    info.sideview_addr = w ? w->sideview : p.room.sideview_ptr;
    info.enemy_ptr = p.room.enemy_ptr;
    info.source_palace = p.room.palace;
    info.source_map = p.room.map;
    info.role = p.room.role;
    info.bank = p.room.group == Group::Gp ? 5 : 4;
    info.map = w ? w->map : p.map.value_or(0);
    out.push_back(info);
  }
  return out;
}

std::string exit_text(const std::vector<RoomInfo>& infos, const Link& target) {
  // "-" marks no link, or a link past the known rooms.
  if (!target || *target >= infos.size()) return "-";
  return std::to_string(infos[*target].map);
}

// A room line looks like "  P3 map  7 Item      from P1 map 12  L 4 R - U - D - drop -", with the
// map padded to two characters and the role to nine.
std::vector<std::string> spoiler_lines(const Layout& layout, const std::vector<RoomInfo>& infos) {
  std::string items;
  for (const RoomInfo& info : infos) {
    if (info.role != Role::Item) continue;
    if (!items.empty()) items += ", ";
    items += "map " + std::to_string(info.map);
  }
  if (items.empty()) items = "none";

  std::vector<std::string> lines;
  lines.push_back("Palace " + std::to_string(layout.palace) + ": " + std::to_string(layout.rooms.size()) +
                  " rooms, style " + layout.style +
                  (layout.fallback.empty() ? "" : " (" + layout.fallback + ")") + (layout.boss_leads_on() ? ", boss room continues" : "") +
                  ", item rooms: " + items);
  const std::string palace = std::to_string(layout.palace);
  // Rows stop at the shorter of the layout and the infos.
  for (size_t i = 0; i < layout.rooms.size() && i < infos.size(); ++i) {
    const RoomInfo& info = infos[i];
    const Placed& p = layout.rooms[i];
    std::string line = "  P" + palace + " map " + pad_left(std::to_string(info.map), 2) + " " +
                       pad_right(role_name(info.role), 9) + " from P" + std::to_string(info.source_palace) + " map " +
                       pad_left(std::to_string(info.source_map), 2) + " ";
    static constexpr std::array<const char*, DIR_COUNT> LABELS = {" L ", " R ", " U ", " D ", " drop "};
    for (Dir d : DIRS) line += LABELS[index_of(d)] + exit_text(infos, p.link(d));
    lines.push_back(std::move(line));
  }
  return lines;
}

PalaceInfo summary(const Layout& layout, const std::vector<RoomInfo>& infos) {
  Needs needs;
  // The union of every room's needs, reflect included.
  for (const Placed& p : layout.rooms) needs.bits |= p.room.needs.bits;
  return PalaceInfo{layout.style, infos, needs.names(), layout.boss_leads_on(), layout.palace};
}

void spoil(Ctx& ctx, const Layout& layout, const std::vector<RoomInfo>& infos) {
  std::vector<std::string>& section = ctx.spoiler.section(SPOILER_SECTION);
  for (std::string& line : spoiler_lines(layout, infos)) section.push_back(std::move(line));
  ctx.state.palaces.summaries.push_back(summary(layout, infos));
}

}  // namespace qn_rando::palaces
