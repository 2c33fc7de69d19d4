#include "qn_rando_testkit/check_palaces.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "qn_rando/free_space.hpp"
#include "qn_rando/items.hpp"
#include "qn_rando/palaces/pass.hpp"
#include "qn_rando/palaces/room.hpp"
#include "qn_rando/palaces/spoil.hpp"
#include "qn_rando/sideview.hpp"
#include "qn_rando/world.hpp"

namespace qn_rando_testkit {

namespace {

namespace pal = qn_rando::palaces;
using qn_rando::rom::Rom;
using qn_rando::world::LocKey;

constexpr std::string_view kWriter = "palaces";

uint32_t prg(const Rom& rom, uint8_t bank, uint16_t addr) { return *rom.cpu_offset(bank, addr); }

void add_palace_footprint(const AddSpan& add, const Rom& input) {
  const auto cpu = [&](uint8_t bank, uint16_t start, uint32_t length) {
    add(kWriter, false, prg(input, bank, start), prg(input, bank, start) + length);
  };
  for (const pal::GroupTables& t : pal::GROUP_TABLES) {
    cpu(t.bank, t.sideview_ptrs, 2 * pal::MAPS);
    cpu(t.bank, t.enemy_ptrs, 2 * pal::MAPS);
    cpu(t.bank, t.connections, 4 * pal::MAPS);
    cpu(pal::NIBBLE_BANK, t.nibbles, (pal::MAPS + 1) / 2);
  }
  for (const qn_rando::rom::BankRange& r : qn_rando::rom::claimed_ranges(qn_rando::rom::Owner::reserved(kWriter)))
    cpu(r.bank, r.start, r.end - r.start);
  cpu(pal::CRYSTALS_BANK, pal::CRYSTALS_ADDR, 1);
  for (uint8_t p = 1; p <= pal::PALACES; ++p) {
    const pal::PaletteSite s = pal::palette_site(p);
    cpu(s.bank, s.r1, pal::PALETTE_ROW_SIZE);
    cpu(s.bank, s.r2, pal::PALETTE_ROW_SIZE);
  }
}

// Palaces as shipped: nothing for the step to build, draw into the image or colour.
bool left_as_shipped(const qn_rando::flags::Flags& raw) {
  const qn_rando::flags::Flags f = qn_rando::normalise(raw);
  using qn_rando::flags::PalaceLength;
  using qn_rando::flags::PalaceStyle;
  const qn_rando::flags::PalaceFlags& p = f.palaces;
  return p.normal_style == PalaceStyle::Vanilla && p.gp_style == PalaceStyle::Vanilla &&
         p.normal_length == PalaceLength::Full && p.gp_length == PalaceLength::Full && p.item_rooms_per_palace == 1 &&
         p.palaces_to_complete_min == pal::VANILLA_CRYSTALS && p.palaces_to_complete_max == pal::VANILLA_CRYSTALS &&
         !p.change_palace_palettes;
}

// The written tables against the summaries: each map once per group, Gp 61 and 62 as they
// were, pointers that parse, item bytes inside their rooms.
void check_tables(std::vector<std::string>& problems, const Rom& input, const Rom& written,
                  const qn_rando::State& state) {
  std::map<std::pair<pal::Group, uint8_t>, uint8_t> owner;  // (group, map) -> palace
  for (const pal::PalaceInfo& info : state.palaces.summaries) {
    if (info.palace < 1 || info.palace > pal::PALACES) {
      problems.push_back("a palace summary names palace " + std::to_string(info.palace));
      continue;
    }
    const pal::Group g = pal::PALACE_GROUP[info.palace - 1u];
    const pal::GroupTables& t = pal::GROUP_TABLES[static_cast<size_t>(g)];
    for (const pal::RoomInfo& r : info.rooms) {
      const std::string room = "palace " + std::to_string(info.palace) + " map " + std::to_string(r.map);
      if (r.bank != t.bank) problems.push_back(room + " is said to be in bank " + std::to_string(r.bank));
      if (!owner.emplace(std::pair{g, r.map}, info.palace).second)
        problems.push_back(std::string(pal::group_name(g)) + " map " + std::to_string(r.map) + " is written twice");
      if (r.map >= pal::MAPS || (g == pal::Group::Gp && (r.map == pal::GP_OUTSIDE_MAP_1 || r.map == pal::GP_OUTSIDE_MAP_2))) {
        problems.push_back(room + " lies outside the palace maps");
        continue;
      }
      const uint16_t ptr = static_cast<uint16_t>(*written.read_cpu(t.bank, static_cast<uint16_t>(t.sideview_ptrs + 2 * r.map)) |
                                                 *written.read_cpu(t.bank, static_cast<uint16_t>(t.sideview_ptrs + 2 * r.map + 1)) << 8);
      if (ptr != r.sideview_addr) problems.push_back(room + ": the side-view pointer is not the summary's");
      const auto view = qn_rando::sideview::read_at(written, t.bank, ptr);
      if (!view) {
        problems.push_back(room + ": its side view does not parse: " + view.error().message());
        continue;
      }
      if (r.role == pal::Role::Item && r.item_offset) {
        const uint32_t start = *written.cpu_offset(t.bank, ptr);
        if (*r.item_offset < start || *r.item_offset >= start + view->bytes.size())
          problems.push_back(room + ": the first item byte lies outside its side view");
      }
    }
  }

  // The Gilded Palace group's maps 61 and 62 are no palace's: pointers, record and nibble kept.
  const pal::GroupTables& gp = pal::GROUP_TABLES[static_cast<size_t>(pal::Group::Gp)];
  for (const uint8_t m : {pal::GP_OUTSIDE_MAP_1, pal::GP_OUTSIDE_MAP_2}) {
    bool same = true;
    for (const auto& [base, size] : {std::pair{gp.sideview_ptrs, 2}, std::pair{gp.enemy_ptrs, 2}, std::pair{gp.connections, 4}})
      for (int k = 0; k < size; ++k) {
        const auto at = static_cast<uint16_t>(base + size * m + k);
        same = same && *input.read_cpu(gp.bank, at) == *written.read_cpu(gp.bank, at);
      }
    const auto nibble_at = static_cast<uint16_t>(gp.nibbles + m / 2);
    const uint8_t mask = m % 2 == 0 ? 0xF0 : 0x0F;
    same = same && (*input.read_cpu(pal::NIBBLE_BANK, nibble_at) & mask) == (*written.read_cpu(pal::NIBBLE_BANK, nibble_at) & mask);
    if (!same) problems.push_back("Gp map " + std::to_string(m) + " was written");
  }
}

// The written group as the game reads it: each map's connection record, its width, and
// the slots its shape makes the game read.
struct WrittenGroup {
  std::array<std::array<uint8_t, pal::SLOT_COUNT>, pal::MAPS> records{};
  std::array<uint8_t, pal::MAPS> pages{};
  std::array<uint8_t, pal::MAPS> read_slots{};  // bit k: a way out of the room reads slot k
  std::array<std::optional<qn_rando::sideview::Sideview>, pal::MAPS> views;  // none where unreadable
};

// The game's elevator: a command on the extended row whose object is $50-$5F.
bool has_elevator(const qn_rando::sideview::Sideview& view) {
  return std::any_of(view.commands.begin(), view.commands.end(), [](const qn_rando::sideview::Command& c) {
    return c.row == qn_rando::sideview::Command::EXTENDED_ROW && (c.object & 0xF0) == 0x50;
  });
}

// Which slots a room of this shape reads: the left edge slot 0 and the right edge the slot
// of its last page, always; an elevator the down and up slots; a hole in the floor the down
// slot. A room without elevator or hole never reads its vertical slots, so a target there
// leads nowhere, and a slot no way out reads holds whatever it holds.
uint8_t slots_read(uint8_t pages, bool elevator, bool floor_hole) {
  uint8_t read = static_cast<uint8_t>(1u << pal::SLOT_LEFT | 1u << pal::right_slot(pages));
  if (elevator || floor_hole) read = static_cast<uint8_t>(read | 1u << pal::SLOT_DOWN);
  if (elevator) read = static_cast<uint8_t>(read | 1u << pal::SLOT_UP);
  return read;
}

WrittenGroup written_group(const Rom& written, pal::Group g) {
  WrittenGroup out;
  const auto data = pal::GroupData::read(written, g);
  if (!data) return out;
  out.records = data->connections;
  std::array<uint8_t, 32> floors{};
  for (size_t i = 0; i < floors.size(); ++i)
    if (const auto b = written.read_cpu(pal::FIXED_BANK, static_cast<uint16_t>(pal::FLOOR_PATTERNS_ADDR + i))) floors[i] = *b;
  const uint8_t bank = pal::GROUP_TABLES[static_cast<size_t>(g)].bank;
  const uint8_t object_set = g == pal::Group::Gp ? 1 : 0;
  for (size_t m = 0; m < pal::MAPS; ++m) {
    const uint16_t ptr = data->sideview_ptrs[m];
    const auto view = qn_rando::sideview::read_at(written, ptr >= 0xC000 ? pal::FIXED_BANK : bank, ptr);
    if (view) out.views[m] = view->sideview;
    out.pages[m] = view ? view->sideview.pages() : 4;
    const bool elevator = view && has_elevator(view->sideview);
    bool floor_hole = false;
    if (view) {
      const qn_rando::sideview::Grid grid = view->sideview.grid(object_set, floors);
      floor_hole = !grid.open_bottom_columns(0, grid.width).empty();
    }
    out.read_slots[m] = slots_read(out.pages[m], elevator, floor_hole);
  }
  return out;
}

const char* slot_name(size_t slot) {
  static constexpr std::array<const char*, pal::SLOT_COUNT> kNames = {"left", "down", "up", "right"};
  return kNames[slot];
}

std::string pages_text(uint8_t pages) { return std::to_string(pages) + (pages == 1 ? " page" : " pages"); }

// Each written palace walked from its entrance through the written connection records,
// reading only the slots each room's shape reads: the boss, every item room and the
// Stormwing must be reached, and every exit read must lead to a room of the same palace (a
// target outside the summary's maps is a way into another palace or into a room nobody
// wrote) and enter a page that room has. The entrance's way out, a left slot that held no
// exit in the input, must still hold what it held. A Chaos palace, which may rewire its
// right exits one way, must also lead back to the entrance from every room.
void check_flood(std::vector<std::string>& problems, const Rom& input, const Rom& written,
                 const qn_rando::State& state) {
  std::array<std::optional<WrittenGroup>, 3> groups;
  for (const pal::PalaceInfo& info : state.palaces.summaries) {
    if (info.palace < 1 || info.palace > pal::PALACES) continue;
    const pal::Group g = pal::PALACE_GROUP[info.palace - 1u];
    auto& group = groups[static_cast<size_t>(g)];
    if (!group) group = written_group(written, g);
    std::set<uint8_t> own;
    std::optional<uint8_t> entrance;
    for (const pal::RoomInfo& r : info.rooms) {
      own.insert(r.map);
      if (r.role == pal::Role::Entrance && !entrance) entrance = r.map;
    }
    const std::string name = "palace " + std::to_string(info.palace);
    if (!entrance) {
      problems.push_back(name + " has no entrance room");
      continue;
    }
    if (*entrance < pal::MAPS) {
      const pal::GroupTables& t = pal::GROUP_TABLES[static_cast<size_t>(g)];
      const auto at = static_cast<uint16_t>(t.connections + 4 * *entrance + pal::SLOT_LEFT);
      const uint8_t way_out = *input.read_cpu(t.bank, at);
      if (!pal::is_exit(way_out) && group->records[*entrance][pal::SLOT_LEFT] != way_out)
        problems.push_back(name + ": the entrance's way out of the palace was overwritten");
    }
    std::set<std::pair<uint8_t, size_t>> reported;  // (map, slot) already reported
    const auto report = [&](uint8_t m, size_t slot, std::string what) {
      if (reported.insert({m, slot}).second)
        problems.push_back(name + ": the " + slot_name(slot) + " slot of map " + std::to_string(m) + " " + what);
    };
    const auto walk = [&](uint8_t start) {
      std::set<uint8_t> seen = {start};
      std::vector<uint8_t> todo = {start};
      while (!todo.empty()) {
        const uint8_t m = todo.back();
        todo.pop_back();
        if (m >= pal::MAPS) continue;
        for (size_t slot = 0; slot < pal::SLOT_COUNT; ++slot) {
          if ((group->read_slots[m] & (1u << slot)) == 0) continue;  // never read
          const uint8_t b = group->records[m][slot];
          if (!pal::is_exit(b)) continue;
          const auto t = static_cast<uint8_t>(b >> 2);
          const auto page = static_cast<uint8_t>(b & 3);
          if (own.count(t) == 0) {
            report(m, slot, "leads to map " + std::to_string(t) + ", outside the palace");
            continue;
          }
          if (page >= group->pages[t]) {
            report(m, slot, "enters page " + std::to_string(page) + " of map " + std::to_string(t) + ", which has " +
                                pages_text(group->pages[t]));
            continue;
          }
          if (seen.insert(t).second) todo.push_back(t);
        }
      }
      return seen;
    };
    const std::set<uint8_t> reached = walk(*entrance);
    for (const pal::RoomInfo& r : info.rooms) {
      const bool wanted = r.role == pal::Role::Boss || r.role == pal::Role::Item || r.role == pal::Role::Stormwing;
      if (wanted && reached.count(r.map) == 0)
        problems.push_back(name + ": its " + pal::role_name(r.role) + " room (map " + std::to_string(r.map) +
                           ") cannot be reached from the entrance through the written connections");
      if (info.style == "Chaos" && reached.count(r.map) != 0 && walk(r.map).count(*entrance) == 0)
        problems.push_back(name + ": map " + std::to_string(r.map) + " of its Chaos layout never leads back to the entrance");
    }
  }
}

// One palace as the spoiler's "Palaces" section tells it: its header's claims, and one entry
// per room line with the map each way out is said to lead to (none for "-").
struct ToldPalace {
  struct Line {
    uint8_t map = 0;
    std::string role;
    std::array<std::optional<uint8_t>, pal::DIR_COUNT> exits{};  // Dir order: L, R, U, D, drop
  };
  uint8_t palace = 0;
  size_t rooms = 0;
  bool continues = false;
  std::vector<uint8_t> item_maps;
  std::vector<Line> lines;
};

std::optional<uint32_t> number(std::string_view text) {
  if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return static_cast<uint32_t>(std::stoul(std::string(text)));
}

// "Palace {p}: {n} rooms, style {style}[, boss room continues], item rooms: {none | map a, map b}".
std::optional<ToldPalace> read_header(std::string_view line) {
  static constexpr std::string_view kLead = "Palace ", kRooms = " rooms, style ", kItems = ", item rooms: ",
                                    kContinues = ", boss room continues";
  if (!line.starts_with(kLead)) return std::nullopt;
  const size_t colon = line.find(": ");
  const size_t rooms = line.find(kRooms);
  const size_t items = line.rfind(kItems);
  if (colon == std::string_view::npos || rooms == std::string_view::npos || items == std::string_view::npos ||
      rooms < colon || items < rooms)
    return std::nullopt;
  const std::optional<uint32_t> p = number(line.substr(kLead.size(), colon - kLead.size()));
  const std::optional<uint32_t> n = number(line.substr(colon + 2, rooms - colon - 2));
  if (!p || !n) return std::nullopt;
  ToldPalace out;
  out.palace = static_cast<uint8_t>(*p);
  out.rooms = *n;
  out.continues = line.substr(0, items).ends_with(kContinues);
  const std::string_view list = line.substr(items + kItems.size());
  if (list == "none") return out;
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(", ", at), list.size());
    const std::string_view entry = list.substr(at, end - at);
    const std::optional<uint32_t> map = entry.starts_with("map ") ? number(entry.substr(4)) : std::nullopt;
    if (!map) return std::nullopt;
    out.item_maps.push_back(static_cast<uint8_t>(*map));
    at = end + 2;
  }
  return out;
}

// "  P{p} map {m} {role} from P{q} map {n}  L {} R {} U {} D {} drop {}".
std::optional<ToldPalace::Line> read_room_line(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  static constexpr std::array<std::string_view, pal::DIR_COUNT> kLabels = {"L", "R", "U", "D", "drop"};
  if (words.size() != 8 + 2 * kLabels.size() || words[1] != "map") return std::nullopt;
  ToldPalace::Line out;
  const std::optional<uint32_t> map = number(words[2]);
  if (!map) return std::nullopt;
  out.map = static_cast<uint8_t>(*map);
  out.role = words[3];
  for (size_t d = 0; d < kLabels.size(); ++d) {
    if (words[8 + 2 * d] != kLabels[d]) return std::nullopt;
    const std::string& target = words[9 + 2 * d];
    if (target == "-") continue;
    const std::optional<uint32_t> t = number(target);
    if (!t) return std::nullopt;
    out.exits[d] = static_cast<uint8_t>(*t);
  }
  return out;
}

// The palaces the spoiler tells, in its order; a line that cannot be read is a problem.
std::vector<ToldPalace> told_palaces(std::vector<std::string>& problems, const std::string& spoiler) {
  std::vector<ToldPalace> out;
  const auto all = sections(spoiler);
  const auto section = all.find(std::string(pal::SPOILER_SECTION));
  if (section == all.end()) return out;
  for (const std::string& line : section->second) {
    if (line.starts_with("  P")) {
      const std::optional<ToldPalace::Line> room = read_room_line(line);
      if (!room || out.empty())
        problems.push_back("the spoiler's room line \"" + line + "\" cannot be read");
      else
        out.back().lines.push_back(*room);
    } else if (std::optional<ToldPalace> header = read_header(line)) {
      out.push_back(std::move(*header));
    } else if (line.starts_with("Palace ") && line.find(" rooms, style ") != std::string::npos) {
      problems.push_back("the spoiler's palace header \"" + line + "\" cannot be read");
    }
  }
  return out;
}

// Every palace the spoiler tells, against the written tables: its room lines' ways out are the
// targets the written connection records hold in the slots those ways read; the header's room
// count is its room lines, on as many maps, all joined to the entrance by the written records;
// it says the boss room continues exactly when the written boss room's right exit leads to a
// room of the palace; and its item rooms are the rooms told as items, each written with an
// item in its side view.
void check_told_palaces(std::vector<std::string>& problems, const Rom& written, const std::string& spoiler) {
  std::array<std::optional<WrittenGroup>, 3> groups;
  for (const ToldPalace& told : told_palaces(problems, spoiler)) {
    const std::string name = "palace " + std::to_string(told.palace);
    if (told.palace < 1 || told.palace > pal::PALACES) {
      problems.push_back("the spoiler tells " + name);
      continue;
    }
    const pal::Group g = pal::PALACE_GROUP[told.palace - 1u];
    auto& group = groups[static_cast<size_t>(g)];
    if (!group) group = written_group(written, g);
    std::set<uint8_t> maps;
    for (const ToldPalace::Line& l : told.lines) maps.insert(l.map);
    if (told.lines.size() != told.rooms || maps.size() != told.rooms || *maps.rbegin() >= pal::MAPS) {
      problems.push_back(name + ": its header tells " + std::to_string(told.rooms) + " rooms, and " +
                         std::to_string(told.lines.size()) + " room lines follow on " + std::to_string(maps.size()) +
                         " maps");
      continue;
    }
    const auto leads_to = [&](uint8_t m, size_t slot) -> std::optional<uint8_t> {
      const uint8_t b = group->records[m][slot];
      if (!pal::is_exit(b)) return std::nullopt;
      return static_cast<uint8_t>(b >> 2);
    };

    std::optional<uint8_t> entrance;
    const ToldPalace::Line* boss = nullptr;
    std::vector<uint8_t> item_maps;
    for (const ToldPalace::Line& l : told.lines) {
      if (l.role == "Entrance" && !entrance) entrance = l.map;
      if (l.role == "Boss" && !boss) boss = &l;
      if (l.role == "Item") item_maps.push_back(l.map);
      uint8_t told_slots = 0;  // slots that hold a way out the line tells
      for (const pal::Dir d : pal::DIRS) {
        const std::optional<uint8_t> target = l.exits[pal::index_of(d)];
        if (!target) continue;
        bool held = false;
        for (size_t slot = 0; slot < pal::SLOT_COUNT; ++slot)
          if ((pal::exit_slots(d, group->pages[l.map], 0x0F) >> slot & 1u) != 0 && leads_to(l.map, slot) == target) {
            held = true;
            told_slots = static_cast<uint8_t>(told_slots | 1u << slot);
          }
        if (!held)
          problems.push_back(name + ": the spoiler says map " + std::to_string(l.map) + " leads " + pal::dir_name(d) +
                             " to map " + std::to_string(*target) + ", and its written record does not");
      }
      for (const pal::Dir d : {pal::Dir::Left, pal::Dir::Right, pal::Dir::Up, pal::Dir::Down}) {
        if (l.exits[pal::index_of(d)]) continue;
        const size_t slot = std::countr_zero(pal::exit_slots(d, group->pages[l.map], 0));
        const std::optional<uint8_t> t = leads_to(l.map, slot);
        if (t && maps.count(*t) != 0 && (told_slots >> slot & 1u) == 0)
          problems.push_back(name + ": the spoiler says map " + std::to_string(l.map) + " leads nowhere " +
                             pal::dir_name(d) + ", and its written record leads to map " + std::to_string(*t));
      }
    }

    if (!boss) {
      problems.push_back(name + ": no boss room is told");
    } else {
      const std::optional<uint8_t> on = leads_to(boss->map, pal::right_slot(group->pages[boss->map]));
      const bool leads_on = on && maps.count(*on) != 0;
      if (told.continues && !leads_on)
        problems.push_back(name + ": its header says the boss room continues, and the written boss room (map " +
                           std::to_string(boss->map) + ") has no way on through its right exit");
      if (!told.continues && on)
        problems.push_back(name + ": its header does not say the boss room continues, and the written boss room (map " +
                           std::to_string(boss->map) + ") leads on to map " + std::to_string(*on));
    }

    if (told.item_maps != item_maps)
      problems.push_back(name + ": its header's item rooms are not the rooms told as item rooms");
    for (const uint8_t m : told.item_maps) {
      if (m >= pal::MAPS) continue;
      const std::optional<qn_rando::sideview::Sideview>& view = group->views[m];
      const bool has_item = view && std::any_of(view->commands.begin(), view->commands.end(),
                                                [](const qn_rando::sideview::Command& c) { return c.has_param; });
      if (!has_item) problems.push_back(name + ": its item room on map " + std::to_string(m) + " is written without an item");
    }

    if (entrance) {
      std::set<uint8_t> joined = {*entrance};
      std::vector<uint8_t> todo = {*entrance};
      while (!todo.empty()) {
        const uint8_t m = todo.back();
        todo.pop_back();
        for (size_t slot = 0; slot < pal::SLOT_COUNT; ++slot)
          if (const std::optional<uint8_t> t = leads_to(m, slot); t && maps.count(*t) != 0 && joined.insert(*t).second)
            todo.push_back(*t);
      }
      if (joined.size() != told.rooms)
        problems.push_back(name + ": its header tells " + std::to_string(told.rooms) + " rooms, and the written records join " +
                           std::to_string(joined.size()) + " of them to the entrance");
    } else {
      problems.push_back(name + ": no entrance room is told");
    }
  }
}

uint8_t palace_of(const LocKey& k) { return k.tag == LocKey::PalaceItem || k.tag == LocKey::PalaceBoss ? k.a : 7; }
bool is_palace_loc(const LocKey& k) {
  return k.tag == LocKey::PalaceItem || k.tag == LocKey::PalaceBoss || k.tag == LocKey::Stormwing ||
         k.tag == LocKey::FinalBoss;
}

// The final world's palace locations: item bytes in their own palace's rooms holding their
// items, and every location taken with everything, on its palace's spot.
void check_world(std::vector<std::string>& problems, const Rom& written, const qn_rando::State& state) {
  const qn_rando::world::World& w = state.world;
  std::map<uint8_t, std::vector<std::pair<uint32_t, uint32_t>>> rooms;  // palace -> side-view spans
  for (const pal::PalaceInfo& info : state.palaces.summaries)
    for (const pal::RoomInfo& r : info.rooms)
      if (const auto view = qn_rando::sideview::read_at(written, r.bank, r.sideview_addr)) {
        const uint32_t start = *written.cpu_offset(r.bank, r.sideview_addr);
        rooms[info.palace].emplace_back(start, start + static_cast<uint32_t>(view->bytes.size()));
      }
  std::map<uint8_t, size_t> with_byte;  // palace -> written item rooms that have an item byte
  for (const pal::PalaceInfo& info : state.palaces.summaries)
    for (const pal::RoomInfo& r : info.rooms) with_byte[info.palace] += r.role == pal::Role::Item && r.item_offset;
  for (const qn_rando::world::ItemLoc& l : w.locs) {
    if (l.loc_class != qn_rando::world::LocClass::PalaceItem) continue;
    if (!l.site.offsets.empty()) --with_byte[palace_of(l.key)];
    for (const uint32_t o : l.site.offsets) {
      const auto& spans = rooms[palace_of(l.key)];
      if (std::none_of(spans.begin(), spans.end(), [&](const auto& s) { return s.first <= o && o < s.second; }))
        problems.push_back(l.name + ": its item byte lies in no room of its palace");
      else if (o >= written.prg.size() || written.prg[o] != l.item.value)
        problems.push_back(l.name + ": the image does not hold " + std::string(l.item.name()));
    }
  }

  for (const auto& [p, left] : with_byte)
    if (left != 0) problems.push_back("palace " + std::to_string(p) + ": its item rooms and item locations disagree");

  qn_rando::world::Inventory everything;
  everything.items = (uint64_t{1} << 37) - 1;
  everything.heart_containers = everything.magic_containers = 8;
  const qn_rando::world::Reach reach = w.solve_from(everything);
  for (size_t j = 0; j < w.locs.size(); ++j) {
    const qn_rando::world::ItemLoc& l = w.locs[j];
    if (!is_palace_loc(l.key)) continue;
    if (j >= reach.taken.size() || !reach.taken[j]) problems.push_back(l.name + " is not taken with every item");
    const uint8_t p = palace_of(l.key);
    if (l.spot >= w.spots.size() || w.spots[l.spot].kind != qn_rando::world::SpotKind::palace(p))
      problems.push_back(l.name + " does not hang on palace " + std::to_string(p));
  }
}

}  // namespace

void check_palaces(std::vector<std::string>& problems, const AddSpan& add, const Rom& input,
                   const qn_rando::flags::Flags& flags, const qn_rando::Output& out, const qn_rando::State& final_state) {
  add_palace_footprint(add, input);
  const auto written = Rom::from_body(out.body);
  if (!written) return;  // the shared checker reports an output that is no image
  // Items fill in the small items of the rooms the written tables reach, copies included.
  for (const auto& [offset, item] : qn_rando::items::sideview_item_objects(*written, qn_rando::items::PALACE_TABLES))
    add("items", false, offset, offset + 1);

  const bool wrote = std::any_of(out.runs.begin(), out.runs.end(),
                                 [](const qn_rando::rom::WriteRun& r) { return r.writer == kWriter; });
  if (left_as_shipped(flags) && (wrote || final_state.palaces.written))
    problems.push_back("palaces left as shipped, yet the palaces step wrote");
  if (!final_state.palaces.written) return;
  if (final_state.palaces.summaries.size() != pal::PALACES)
    problems.push_back("the palaces were written with " + std::to_string(final_state.palaces.summaries.size()) +
                       " summaries");
  check_tables(problems, input, *written, final_state);
  check_flood(problems, input, *written, final_state);
  check_world(problems, *written, final_state);
  check_told_palaces(problems, *written, out.spoiler);
}

}  // namespace qn_rando_testkit
