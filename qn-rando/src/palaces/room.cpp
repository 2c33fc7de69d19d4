// The palace tables of banks 4 and 5 read into the room pool.

#include "qn_rando/palaces/room.hpp"

#include <algorithm>

#include "qn_rando/palaces/reach.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/sideview.hpp"

namespace qn_rando::palaces {

namespace {

uint8_t bank_of(Group g) { return GROUP_TABLES[static_cast<size_t>(g)].bank; }

// Palaces of each group in fill order.
std::vector<uint8_t> palaces_of(Group g) {
  // Order matters here: a map reached from two entrances belongs to whichever palace comes first
  // in this list.
  switch (g) {
    case Group::A:
      return {1, 2, 5};
    case Group::B:
      return {3, 4, 6};
    case Group::Gp:
      return {7};
  }
  return {};
}

// Reads low byte first. The address is cut to 16 bits for each bank read, and either read failing
// passes its error on.
RandoResult<uint16_t> read_u16(const rom::Rom& rom, uint8_t bank, uint32_t addr) {
  const RandoResult<uint8_t> lo = rom.read_cpu(bank, static_cast<uint16_t>(addr));
  if (!lo) return qn_util::err(lo.error());
  const RandoResult<uint8_t> hi = rom.read_cpu(bank, static_cast<uint16_t>(addr + 1));
  if (!hi) return qn_util::err(hi.error());
  return static_cast<uint16_t>(*lo | *hi << 8);
}

// A slot-1 or slot-2 byte is a two-way elevator link when the room has an elevator and the
// target's opposite vertical slot leads back to it.
bool leads_back(const std::array<uint8_t, SLOT_COUNT>& target_record, size_t back_slot, size_t room) {
  // Exit bytes keep the target map in the upper six bits and a page in the low two, so b >> 2
  // equal to the room means the target's slot points back here.
  const uint8_t b = target_record[back_slot];
  return is_exit(b) && (b >> 2) == room;
}

}  // namespace

// The first command on the extended row whose object has high nibble 5 marks an elevator. Its page
// is the column's high nibble, so column 0x37 gives page 3. Without such a command, the
// default-built entry is returned.
ElevatorEntry elevator_of(const sideview::Sideview& view) {
  for (const sideview::Command& c : view.commands)
    if (c.row == sideview::Command::EXTENDED_ROW && (c.object >> 4) == 5) return {true, static_cast<uint8_t>(c.column >> 4)};
  return {};
}

const char* group_name(Group g) {
  switch (g) {
    case Group::A:
      return "A";
    case Group::B:
      return "B";
    case Group::Gp:
      return "Gp";
  }
  return "?";
}

const char* role_name(Role r) {
  switch (r) {
    case Role::Entrance:
      return "Entrance";
    case Role::Boss:
      return "Boss";
    case Role::Item:
      return "Item";
    case Role::Stormwing:
      return "Stormwing";
    case Role::Normal:
      return "Normal";
  }
  return "?";
}

std::vector<std::string> Needs::names() const {
  // Bit i of bits names kNames[i]; bits from 7 up have no name and are dropped.
  static constexpr std::array<const char*, 7> kNames = {"key", "jump", "fairy", "glove", "downstab", "upstab", "reflect"};
  std::vector<std::string> out;
  for (size_t i = 0; i < kNames.size(); ++i)
    if (bits & (1u << i)) out.emplace_back(kNames[i]);
  return out;
}

// Reads one group's per-map tables. The first failing read aborts the whole group with its error.
RandoResult<GroupData> GroupData::read(const rom::Rom& rom, Group g) {
  const GroupTables& t = GROUP_TABLES[static_cast<size_t>(g)];
  GroupData d;
  for (uint32_t m = 0; m < MAPS; ++m) {
    const auto sideview = read_u16(rom, t.bank, t.sideview_ptrs + 2 * m);
    if (!sideview) return qn_util::err(sideview.error());
    d.sideview_ptrs[m] = *sideview;
    const auto enemies = read_u16(rom, t.bank, t.enemy_ptrs + 2 * m);
    if (!enemies) return qn_util::err(enemies.error());
    d.enemy_ptrs[m] = *enemies;
    // Each map owns four consecutive connection bytes, at map * 4 + slot.
    for (uint32_t s = 0; s < SLOT_COUNT; ++s) {  // slot order
      const auto b = rom.read_cpu(t.bank, static_cast<uint16_t>(t.connections + 4 * m + s));
      if (!b) return qn_util::err(b.error());
      d.connections[m][s] = *b;
    }
    const auto nib = rom.read_cpu(NIBBLE_BANK, static_cast<uint16_t>(t.nibbles + m / 2));
    if (!nib) return qn_util::err(nib.error());
    // Two maps share one nibble byte: even maps take the high nibble and odd maps the low one. For
    // example, map 5 reads the low nibble of byte nibbles + 2.
    d.nibbles[m] = static_cast<uint8_t>(m % 2 == 0 ? *nib >> 4 : *nib & 0x0F);
  }
  return d;
}

// Turns raw connection bytes into per-map links. For a left or vertical byte, the target's
// matching slot decides what it means. A slot pointing back makes it a right exit (when the room's
// right edge reads that slot) or an elevator stop; a vertical byte that is neither becomes a drop.
std::array<VanillaLinks, MAPS> vanilla_links(const std::array<std::array<uint8_t, SLOT_COUNT>, MAPS>& records,
                                             const std::array<ElevatorEntry, MAPS>& elevators,
                                             const std::array<uint8_t, MAPS>& pages) {
  std::array<VanillaLinks, MAPS> out{};
  for (size_t i = 0; i < MAPS; ++i) {
    VanillaLinks& l = out[i];
    const size_t right = right_slot(pages[i]);
    for (size_t s = 0; s < SLOT_COUNT; ++s) {  // slot order: left, down, up, right
      const uint8_t b = records[i][s];
      if (!is_exit(b)) continue;
      if (s == SLOT_RIGHT && right != SLOT_RIGHT) continue;  // a narrower room's right edge reads another slot
      const uint8_t target = static_cast<uint8_t>(b >> 2), page = static_cast<uint8_t>(b & 3);
      // shared marks a slot that this room's right edge also reads. Only such a slot can become
      // the right exit, and only when the target's left slot points back.
      const bool shared = s == right && s != SLOT_RIGHT;
      const bool back_left = shared && leads_back(records[target], SLOT_LEFT, i);
      if (s == SLOT_LEFT) {
        // A one-page room's edges both read this byte: a target that leads back through its
        // left slot was entered from the right, one that leads back through its right slot
        // from the left; with neither, the byte stays the left exit.
        const bool back_right = shared && leads_back(records[target], right_slot(pages[target]), i);
        if (back_left) l.right = target;
        // When the target leads back through both of its side slots, the byte counts as both the
        // left and the right exit.
        if (!back_left || back_right) l.left = target;
      } else if (s == SLOT_RIGHT) {
        l.right = target;
      } else {
        const size_t back = s == SLOT_DOWN ? SLOT_UP : SLOT_DOWN;
        // A vertical byte is an elevator stop only in a room with an elevator, and only when the
        // target's opposite vertical slot points back.
        const bool elevator = elevators[i].present && leads_back(records[target], back, i);
        if (elevator) (s == SLOT_DOWN ? l.down : l.up) = target;
        if (back_left) {
          l.right = target;
        } else if (!elevator) {
          // Every drop slot is recorded in the mask, but only the first in slot order becomes the
          // drop, with its target and page.
          l.drop_slots = static_cast<uint8_t>(l.drop_slots | 1u << s);
          if (!l.drop) l.drop = VanillaDrop{static_cast<uint8_t>(s), target, page};
        }
      }
    }
  }
  return out;
}

std::vector<uint8_t> enemy_ids(const rom::Rom& rom, Group g, uint16_t enemy_ptr) {
  std::vector<uint8_t> ids;
  // Pointers outside the enemy window yield no ids.
  if (enemy_ptr < ENEMY_WINDOW_START || enemy_ptr >= ENEMY_WINDOW_END) return ids;
  const uint8_t bank = bank_of(g);
  const uint32_t list = uint32_t{enemy_ptr} + ENEMY_LIST_OFFSET;
  const RandoResult<uint8_t> n = rom.read_cpu(bank, static_cast<uint16_t>(list));
  if (!n) return ids;
  // The list starts with a count byte n. Ids are the low six bits of the second byte of each
  // two-byte entry from offset 1, so n = 7 reads bytes at list + 2, + 4 and + 6. Failed reads are
  // skipped.
  for (uint32_t j = 1; j + 1 < *n; j += 2) {
    const RandoResult<uint8_t> b = rom.read_cpu(bank, static_cast<uint16_t>(list + j + 1));
    if (b) ids.push_back(static_cast<uint8_t>(*b & 0x3F));
  }
  return ids;
}

RandoResult<VanillaPool> VanillaPool::read(const rom::Rom& rom) {
  std::array<uint8_t, 32> floor_patterns{};
  for (uint16_t i = 0; i < floor_patterns.size(); ++i) {
    // The 32 floor pattern bytes are needed to build every grid, so any failing read aborts the
    // whole pool.
    const RandoResult<uint8_t> b = rom.read_cpu(FIXED_BANK, static_cast<uint16_t>(FLOOR_PATTERNS_ADDR + i));
    if (!b) return qn_util::err(b.error());
    floor_patterns[i] = *b;
  }

  VanillaPool pool;
  for (const Group g : GROUPS) {
    RandoResult<GroupData> data = GroupData::read(rom, g);
    if (!data) return qn_util::err(data.error());
    const GroupData& d = pool.groups[static_cast<size_t>(g)] = std::move(*data);
    const uint8_t bank = bank_of(g);

    std::array<std::optional<sideview::Sideview>, MAPS> views;
    std::array<ElevatorEntry, MAPS> elevators{};
    std::array<uint8_t, MAPS> pages{};
    for (size_t m = 0; m < MAPS; ++m) {
      const uint16_t ptr = d.sideview_ptrs[m];
      // Pointers from 0xC000 up are read from the fixed bank, the rest from the group's bank.
      RandoResult<sideview::RawSideview> raw = sideview::read_at(rom, ptr >= 0xC000 ? FIXED_BANK : bank, ptr);
      // An unreadable side view is taken as four pages wide and gets no grid, elevator or
      // breakable check.
      pages[m] = raw ? raw->sideview.pages() : 4;
      if (!raw) continue;  // a room without a readable side view
      views[m] = std::move(raw->sideview);
      elevators[m] = elevator_of(*views[m]);
    }

    const std::array<VanillaLinks, MAPS> links = vanilla_links(d.connections, elevators, pages);

    // Palace membership: a depth-first fill from each entrance, in the group's palace order.
    std::array<uint8_t, MAPS> palace_of{};
    for (const uint8_t p : palaces_of(g)) {
      std::vector<uint8_t> stack = {ENTRANCE_MAPS[p - 1u]};
      while (!stack.empty()) {
        const uint8_t m = stack.back();
        stack.pop_back();
        // A map already claimed, by this palace or an earlier one, is never entered again, so
        // palace_of 0 means unclaimed.
        if (m >= MAPS || palace_of[m] != 0) continue;
        // The two outside maps of Gp are never claimed, so the fill cannot cross them.
        if (g == Group::Gp && (m == GP_OUTSIDE_MAP_1 || m == GP_OUTSIDE_MAP_2)) continue;
        palace_of[m] = p;
        const VanillaLinks& l = links[m];
        for (const auto& t : {l.left, l.right, l.up, l.down})
          if (t) stack.push_back(*t);
        if (l.drop) stack.push_back(l.drop->map);
      }
    }

    // Exits that other rooms' records imply, over every map of the group.
    std::array<bool, MAPS> incoming_left{}, incoming_right{};
    std::array<std::optional<uint8_t>, MAPS> landing{};
    // A room whose right link targets m gives m a left exit, and the reverse, so one-way records
    // still give both rooms the edge. A drop makes its page the target's landing; when several
    // drops hit the same target, the last in map order wins.
    for (size_t m = 0; m < MAPS; ++m) {
      if (links[m].right) incoming_left[*links[m].right] = true;
      if (links[m].left) incoming_right[*links[m].left] = true;
      if (links[m].drop) landing[links[m].drop->map] = links[m].drop->page;
    }

    for (size_t m = 0; m < MAPS; ++m) {
      const uint8_t p = palace_of[m];
      // Maps that no palace claimed stay out of the pool.
      if (p == 0) continue;
      const VanillaLinks& l = links[m];
      Room r;
      r.group = g;
      r.map = static_cast<uint8_t>(m);
      r.palace = p;
      r.exits[index_of(Dir::Left)] = l.left.has_value() || incoming_left[m];
      r.exits[index_of(Dir::Right)] = l.right.has_value() || incoming_right[m];
      r.exits[index_of(Dir::Up)] = l.up.has_value();
      r.exits[index_of(Dir::Down)] = l.down.has_value();
      r.exits[index_of(Dir::Drop)] = l.drop.has_value();
      r.drop_slot = l.drop ? l.drop->slot : 0;
      r.drop_slots = l.drop_slots;
      r.landing = landing[m];
      if (elevators[m].present) r.elevator = elevators[m].page;
      r.sideview_ptr = d.sideview_ptrs[m];
      r.enemy_ptr = d.enemy_ptrs[m];
      r.connections = d.connections[m];
      r.nibble = d.nibbles[m];

      // The entrance test comes before the boss test. Only palaces 1 to 6 have a fixed item map.
      if (m == ENTRANCE_MAPS[p - 1u])
        r.role = Role::Entrance;
      else if (m == BOSS_MAPS[p - 1u])
        r.role = Role::Boss;
      else if (p <= 6 && ITEM_MAPS[p - 1u] == m)
        r.role = Role::Item;
      else
        r.role = Role::Normal;

      // Without a breakable cell the glove (and a key) are never needed.
      constexpr uint16_t kWithoutBreaking = Needs::JUMP | Needs::FAIRY | Needs::DOWNSTAB | Needs::UPSTAB;
      // Needs start from the palace's base needs and are narrowed by what the grid shows.
      r.needs.bits = BASE_NEEDS[p - 1u];
      r.pages = pages[m];
      if (const auto& view = views[m]) {
        const sideview::Grid grid = view->grid(g == Group::Gp ? 1 : 0, floor_patterns);
        // The outer loop stops after the row where the first breakable cell is found.
        for (int row = 0; row <= sideview::Grid::FLOOR_ROW && !r.breakable; ++row)
          for (int col = 0; col < grid.width; ++col)
            if (grid.at(row, col) == sideview::Grid::BREAKABLE) {
              r.breakable = true;
              break;
            }
        for (const sideview::Command& c : view->commands) {
          if (!c.has_param) continue;
          if (c.param == KEY_ITEM) ++r.keys;
          // Every KEY_ITEM parameter counts one key. In an item room, the first parameter below
          // KEY_ITEM becomes its item.
          if (r.role == Role::Item && !r.item && c.param < KEY_ITEM) r.item = c.param;
        }
        r.marks = static_cast<uint8_t>(grid.object_columns.size());
        if (!r.breakable) r.needs.bits &= kWithoutBreaking;
        // A room whose exits all connect without items needs nothing, whatever its base needs.
        if (needs_nothing(grid, ExitData{r.exits, r.landing}, elevators[m].present, elevators[m].page)) r.needs.bits = 0;
      } else {
        r.needs.bits &= kWithoutBreaking;
      }
      // This is set last so the clearing above cannot remove reflect from palace 4's boss.
      if (p == 4 && r.role == Role::Boss) r.needs.bits |= Needs::REFLECT;

      const RoomKey key{g, static_cast<uint8_t>(m)};
      pool.rooms[key] = r;
      pool.vanilla[key] = l;
      // Each palace's list holds its keys in map order within the group.
      pool.palaces[p - 1u].push_back(key);
    }
  }

  // The Gilded Palace's Stormwing room is the normal room whose enemies include it.
  for (const RoomKey& key : pool.palaces[6]) {
    // Every normal room of palace 7 whose enemy list contains STORMWING_ENEMY gets the Stormwing
    // role, not only the first such room.
    Room& r = pool.rooms[key];
    if (r.role != Role::Normal) continue;
    const std::vector<uint8_t> ids = enemy_ids(rom, Group::Gp, pool.groups[2].enemy_ptrs[key.map]);
    if (std::find(ids.begin(), ids.end(), STORMWING_ENEMY) != ids.end()) r.role = Role::Stormwing;
  }
  return pool;
}

// Palace is 1-based. Out-of-range palaces and palaces without such a room give null. The pointer
// refers into rooms.
const Room* VanillaPool::first_with(uint8_t palace, Role role) const {
  if (palace < 1 || palace > PALACES) return nullptr;
  for (const RoomKey& key : palaces[palace - 1u]) {
    const auto it = rooms.find(key);
    if (it != rooms.end() && it->second.role == role) return &it->second;
  }
  return nullptr;
}

// True when every palace has exactly its vanilla room count, all of its rooms present, an entrance
// and a boss, and, for the first six, an item room.
bool VanillaPool::looks_vanilla() const {
  for (size_t p = 0; p < PALACES; ++p) {
    const std::vector<RoomKey>& keys = palaces[p];
    if (keys.empty() || keys.size() != VANILLA_ROOM_COUNTS[p]) return false;
    bool entrance = false, boss = false, item = false;
    for (const RoomKey& k : keys) {
      const auto it = rooms.find(k);
      if (it == rooms.end()) return false;
      entrance = entrance || it->second.role == Role::Entrance;
      boss = boss || it->second.role == Role::Boss;
      item = item || it->second.role == Role::Item;
    }
    if (!entrance || !boss || (p < 6 && !item)) return false;
  }
  return true;
}

// Clears exit bytes in slots that none of the room's exits read, given its page count and drop
// slots. Non-exit bytes and slots that are read keep their values.
std::array<uint8_t, SLOT_COUNT> shaped_connections(const Room& room, std::array<uint8_t, SLOT_COUNT> kept) {
  uint8_t read = 0;
  for (const Dir d : DIRS)
    if (room.has(d)) read |= exit_slots(d, room.pages, room.drop_slots);
  for (size_t s = 0; s < SLOT_COUNT; ++s)
    if ((read & (1u << s)) == 0 && is_exit(kept[s])) kept[s] = NO_EXIT;
  return kept;
}

}  // namespace qn_rando::palaces
