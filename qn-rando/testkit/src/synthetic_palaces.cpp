// The invented palaces of the synthetic image. Each palace is written as a string of room
// letters: a main line of rooms joined left to right from the entrance to the boss, with
// elevator shafts, dead ends and falls hanging off it, so that the room pool holds every
// kind of room the grown styles need to grow and to close (corridors, dead ends on all four
// sides, elevator pairs, drops and their landings). The palace tables, side views, enemy
// lists and nibbles are planted from that description; `palace_problems` checks the
// randomizer's reader against the description.
//
// Letters, main line (left and right exits): E entrance, B boss (left only), C flat
// corridor, W wall to the ceiling, K breakable wall, L two-row ledges, I item room, Y key
// room, S the Stormwing's room, V elevator down, A elevator up, X elevator both ways, D
// fall into the next T, T landing. Off the main line: u shaft room (up and down) and b shaft bottom (up only)
// under the last V, X or u, v shaft bottom with left and right under the last V or u (the
// hub of r and l), r dead end left of the hub, l dead end right of the hub, x dead end
// above the last A or X, p pit (landing only) that the last main room falls into.

#include "qn_rando_testkit/synthetic_palaces.hpp"

#include <algorithm>
#include <map>
#include <string_view>

#include "qn_rando/palaces/gen.hpp"
#include "qn_rando/palaces/room.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/sideview.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/result.hpp"

namespace qn_rando_testkit {

namespace {

using qn_rando::palaces::Role;
using qn_util::Bytes;

constexpr size_t kLeft = 0, kRight = 1, kUp = 2, kDown = 3, kDrop = 4;  // link order of SyntheticPalaceRoom
constexpr uint8_t kNoExit = 0xFF;

struct PalacePlan {
  uint8_t palace, group;
  uint8_t first_map;
  std::string_view letters;
};

// Every map of groups A and B belongs to a palace; the Gilded Palace leaves 55-62 unused.
constexpr PalacePlan kPlans[] = {
    {1, 0, 0, "ECVvrlCDCTIYWB"},
    {2, 0, 14, "ECKVubXxbIDLTCpCVvrlB"},
    {5, 0, 35, "ECVuvrlCWDCTICAxCKLCpYCVbCCB"},
    {3, 1, 0, "ECVvrlIDCTWYCpB"},
    {4, 1, 15, "ECXxbKVubIDCTLYCpCWCB"},
    {6, 1, 36, "ECVvrlCIWDCTCXxbKCpCLVubCCB"},
    {7, 2, 0, "ECVvrlCWDCTCXxbKCpYCLVubCSCCVvrlCDCTCAxCWCpCLCKCCCCLCCB"},
};

// Existing item and key rooms (planted by name, one item object each, 3 pages).
struct ItemRoom {
  const char* name;
  uint8_t bank;
  uint16_t addr;
  std::vector<uint8_t> items;
};
const std::vector<ItemRoom>& item_rooms() {
  static const std::vector<ItemRoom> rooms = {
      {"palace 1 key room", 4, 0x8900, {8, 17}}, {"palace 1 item room", 4, 0x8910, {0}},
      {"palace 2 item room", 4, 0x8920, {1}},    {"palace 5 item room", 4, 0x8930, {4}},
      {"palace 5 key room", 4, 0x8940, {8}},     {"palace 3 item room", 4, 0x8950, {2}},
      {"palace 3 key room", 4, 0x8960, {8}},     {"palace 4 item room", 4, 0x8970, {3}},
      {"palace 4 jar room", 4, 0x8980, {18, 16}}, {"palace 6 item room", 4, 0x8990, {5}},
      {"Gilded Palace key room", 5, 0x8900, {8}},
  };
  return rooms;
}
uint16_t item_room_addr(std::string_view name) {
  for (const ItemRoom& r : item_rooms())
    if (name == r.name) return r.addr;
  qn_util::fatal("synthetic palaces: no item room " + std::string(name));
}

// Enemy lists: three ordinary ones per bank and the Stormwing's. Entries are (row and
// column, column page and id); ground enemies stand on the floor (row 11) in columns 10-14,
// which every room shape keeps flat.
constexpr uint16_t kEnemyLists = 0x8A00;
uint16_t enemy_pointer(size_t list) { return static_cast<uint16_t>(kEnemyLists + 16 * list - 0x18A0); }
const std::vector<Bytes>& enemy_lists() {
  static const std::vector<Bytes> lists = {
      {7, 0x9A, 3, 0x9C, 5, 0x9E, 7},
      {5, 0x9B, 10, 0x9D, 12},
      {3, 0x9C, 4},
      {5, 0x6A, 0x40 | 34, 0x9B, 3},  // the Stormwing flying in the second page, id 34
  };
  return lists;
}

// Side views as the builder shapes them. `set` 1 is the Gilded Palace's object set.
Bytes shape(char kind, uint8_t pages, uint8_t set, uint8_t elevator_column) {
  namespace sv = qn_rando::sideview;
  sv::Sideview v;
  v.header = {0, static_cast<uint8_t>((pages - 1) << 5), 0x00, 0x00};
  auto cmd = [&](uint8_t column, uint8_t row, uint8_t object) { v.commands.push_back({false, 0, column, row, object}); };
  switch (kind) {
    case 'W':  // floor pattern 1 fills column 8 to the ceiling
      cmd(8, 13, 0x01);
      cmd(9, 13, 0x00);
      break;
    case 'K':  // a column of breakable blocks
      for (uint8_t r = 0; r <= 11; ++r) cmd(8, r, 0x20);
      break;
    case 'L':  // two-row ledges (floor pattern 3), with a small object 5
      cmd(2, 11, 0x05);
      cmd(6, 13, 0x03);
      cmd(10, 13, 0x00);
      break;
    case 'S':
      cmd(4, 11, 0x05);
      break;
    case 'e':  // elevator
      cmd(elevator_column, 15, 0x50);
      break;
    case 'd':  // a pit one column wide
      if (set == 1)
        cmd(8, 0, 0x06);
      else
        cmd(8, 15, 0x10);
      break;
    default:
      break;
  }
  auto bytes = v.encode();
  if (!bytes) qn_util::fatal("synthetic palaces: " + bytes.error().message());
  return *bytes;
}

struct Node {
  char letter;
  SyntheticPalaceRoom room;
  std::array<std::optional<size_t>, 5> link;  // node indices
  uint8_t pages = 1;
  uint8_t elevator_page = 0;
  Bytes view;
  std::optional<uint16_t> fixed_view;  // an address planted elsewhere
};

struct Built {
  std::vector<SyntheticPalace> palaces;
  // Side views per bank to plant, and where: (bank, addr) -> bytes.
  std::map<std::pair<uint8_t, uint16_t>, Bytes> views;
  std::array<std::array<std::array<uint8_t, 4>, 63>, 3> records{};
  std::array<std::array<uint16_t, 63>, 3> sideview_ptrs{}, enemy_ptrs{};
};

constexpr uint16_t kFixedBankView = 0xD800;  // one room's side view lives in the fixed bank

Built build() {
  Built out;
  for (auto& g : out.records)
    for (auto& r : g) r = {kNoExit, kNoExit, kNoExit, kNoExit};
  // Unused Gilded Palace maps have no side view and zero records.
  for (size_t m = 55; m < 63; ++m) out.records[2][m] = {0, 0, 0, 0};

  std::map<std::pair<uint8_t, Bytes>, uint16_t> placed;  // (bank, bytes) -> address
  // By bank 4, (unused), 5. The game keeps enemy hit points and attributes at $9421-$951C
  // of both palace banks, where the enemies step writes: bank 5's views start past them.
  std::array<uint16_t, 3> next_view = {0x9000, 0x9000, 0x9600};
  bool fixed_bank_used = false;

  for (const PalacePlan& plan : kPlans) {
    const uint8_t p = plan.palace;
    std::vector<Node> nodes;
    constexpr size_t kNone = SIZE_MAX;
    size_t main = kNone, hub = kNone, shaft = kNone, top = kNone, pending_drop = kNone;
    const auto must = [&](size_t at) {
      if (at == kNone) qn_util::fatal("synthetic palaces: a room letter has nothing to hang from");
      return at;
    };
    const auto join = [&](size_t a, size_t dir_a, size_t b, size_t dir_b) {
      nodes[a].link[dir_a] = b;
      nodes[b].link[dir_b] = a;
    };
    for (const char c : plan.letters) {
      const size_t i = nodes.size();
      nodes.push_back(Node{c, {}, {}, 1, 0, {}, std::nullopt});
      nodes[i].room.kind = c;
      if (std::string_view("ECWKLIYSBVADTX").find(c) != std::string_view::npos) {
        if (main != kNone) join(main, kRight, i, kLeft);
        main = i;
        if (c == 'V' || c == 'X') shaft = i;
        if (c == 'A' || c == 'X') top = i;
        if (c == 'D') pending_drop = i;
        if (c == 'T') {
          nodes[must(pending_drop)].link[kDrop] = i;
          nodes[i].room.landing = true;
          pending_drop = kNone;
        }
      } else if (c == 'u' || c == 'v' || c == 'b') {
        join(must(shaft), kDown, i, kUp);
        if (c == 'u') shaft = i;
        if (c == 'v') hub = i;
      } else if (c == 'x') {
        join(must(top), kUp, i, kDown);
      } else if (c == 'r') {
        join(must(hub), kLeft, i, kRight);
      } else if (c == 'l') {
        join(must(hub), kRight, i, kLeft);
      } else if (c == 'p') {
        nodes[must(main)].link[kDrop] = i;
        nodes[i].room.landing = true;
      } else {
        qn_util::fatal("synthetic palaces: unknown room letter");
      }
    }

    // Maps: the entrance, boss and item rooms take the game's fixed maps, the others the
    // rest of the palace's range in letter order.
    const size_t count = nodes.size();
    const uint8_t entrance = qn_rando::palaces::ENTRANCE_MAPS[p - 1u], boss = qn_rando::palaces::BOSS_MAPS[p - 1u];
    const std::optional<uint8_t> item = qn_rando::palaces::ITEM_MAPS[p - 1u];
    if (count != qn_rando::palaces::VANILLA_ROOM_COUNTS[p - 1u]) qn_util::fatal("synthetic palaces: wrong room count");
    std::vector<uint8_t> rest;
    for (size_t m = plan.first_map; m < plan.first_map + count; ++m)
      if (m != entrance && m != boss && (!item || m != *item)) rest.push_back(static_cast<uint8_t>(m));
    size_t next_rest = 0;
    for (Node& n : nodes) {
      n.room.map = n.letter == 'E' ? entrance : n.letter == 'B' ? boss : n.letter == 'I' ? *item : rest[next_rest++];
      n.room.role = n.letter == 'E' ? Role::Entrance : n.letter == 'B' ? Role::Boss : n.letter == 'I' ? Role::Item
                    : n.letter == 'S' ? Role::Stormwing : Role::Normal;
    }

    // Shapes, pages and enemy lists.
    const uint8_t set = plan.group == 2 ? 1 : 0;
    const uint8_t bank = plan.group == 2 ? 5 : 4;
    size_t flats = 0;
    for (size_t i = 0; i < count; ++i) {
      Node& n = nodes[i];
      const bool elevator = n.link[kUp] || n.link[kDown];
      n.room.elevator = elevator;
      uint8_t elevator_column = 7;
      if (n.letter == 'I' || n.letter == 'Y') {
        const std::string name = n.letter == 'I' ? "palace " + std::to_string(p) + " item room"
                                 : p == 7        ? "Gilded Palace key room"
                                 : p == 4        ? "palace 4 jar room"
                                                 : "palace " + std::to_string(p) + " key room";
        n.fixed_view = item_room_addr(name);
        n.pages = 3;
      } else if (elevator) {
        // Wide enough that the right exit's slot is none of the room's elevator slots.
        if (n.letter == 'V') {
          n.pages = 3;
          elevator_column = 23;
        } else if (n.letter == 'X') {
          n.pages = 4;
        } else if (n.letter == 'A' || n.letter == 'v') {
          n.pages = 2;
        }
        n.elevator_page = static_cast<uint8_t>(elevator_column >> 4);
        n.view = shape('e', n.pages, set, elevator_column);
      } else if (n.link[kDrop]) {
        n.pages = 3;  // the fall keeps the down slot, the right exit the third page's
        n.view = shape('d', n.pages, set, 0);
      } else if (n.letter == 'W' || n.letter == 'K' || n.letter == 'L' || n.letter == 'S') {
        n.pages = 2;
        n.view = shape(n.letter, 2, set, 0);
        if (n.letter == 'W' && p == 1 && !fixed_bank_used) {
          n.fixed_view = kFixedBankView;
          fixed_bank_used = true;
          out.views[{7, kFixedBankView}] = n.view;
        }
      } else {
        n.pages = n.letter == 'E' ? 2 : static_cast<uint8_t>(1 + flats++ % 4);
        // A one-page room's edges share a slot: rooms with two sides, and the boss (which may
        // grow a right exit), are two pages at least.
        if (n.pages == 1 && (n.link[kRight] || n.letter == 'B')) n.pages = 2;
        n.view = shape('C', n.pages, set, 0);
      }
      if (n.fixed_view) {
        n.room.sideview = *n.fixed_view;
      } else {
        const auto key = std::pair{bank, n.view};
        auto it = placed.find(key);
        if (it == placed.end()) {
          uint16_t& at = next_view[bank == 5 ? 2 : 0];
          it = placed.emplace(key, at).first;
          out.views[{bank, at}] = n.view;
          at = static_cast<uint16_t>(at + n.view.size());
        }
        n.room.sideview = it->second;
      }
      const bool dead_end = std::string_view("rlxbp").find(n.letter) != std::string_view::npos;
      n.room.enemies = n.letter == 'S' ? enemy_pointer(3) : dead_end ? 0 : enemy_pointer(i % 3);
    }

    // Connection records: a left exit enters its target's last page, a right exit its
    // first, an elevator its elevator's page, a fall page 0. The right exit lives in the
    // slot of the room's last page, slot 3 keeping $FF in narrower rooms.
    const uint8_t g = plan.group;
    for (Node& n : nodes) {
      const auto byte = [&](size_t target, uint8_t page) {
        return static_cast<uint8_t>(nodes[target].room.map * 4 + page);
      };
      std::array<uint8_t, 4>& rec = out.records[g][n.room.map];
      if (n.letter == 'E') rec[0] = 0xFC;  // the way out of the palace
      if (n.link[kLeft]) rec[0] = byte(*n.link[kLeft], static_cast<uint8_t>(nodes[*n.link[kLeft]].pages - 1));
      if (n.link[kRight]) rec[qn_rando::palaces::right_slot(n.pages)] = byte(*n.link[kRight], 0);
      if (n.link[kUp]) rec[2] = byte(*n.link[kUp], nodes[*n.link[kUp]].elevator_page);
      if (n.link[kDown]) rec[1] = byte(*n.link[kDown], nodes[*n.link[kDown]].elevator_page);
      if (n.link[kDrop]) rec[1] = byte(*n.link[kDrop], 0);
      out.sideview_ptrs[g][n.room.map] = n.room.sideview;
      out.enemy_ptrs[g][n.room.map] = n.room.enemies;
      for (size_t d = 0; d < 5; ++d)
        if (n.link[d]) n.room.links[d] = nodes[*n.link[d]].room.map;
    }

    SyntheticPalace sp{p, plan.group, {}};
    for (const Node& n : nodes) sp.rooms.push_back(n.room);
    out.palaces.push_back(std::move(sp));
  }
  return out;
}

const Built& built() {
  static const Built b = build();
  return b;
}

Bytes u16_table(const std::array<uint16_t, 63>& values) {
  Bytes t;
  for (const uint16_t v : values) qn_util::push_u16_le(t, v);
  return t;
}

const char* const kGroupNames[3] = {"A", "B", "Gp"};

}  // namespace

const std::vector<SyntheticPalace>& synthetic_palaces() { return built().palaces; }

void SyntheticVanilla::plant_palaces() {
  const Built& b = built();

  // Floor patterns (upper rows 0-5, lower rows 6-11, one bit per row): 0 open, 1 wall to
  // the ceiling, 2 a ceiling row, 3 a two-row step, 4 a three-row step.
  Bytes floors(32, 0);
  const std::array<std::pair<uint8_t, uint8_t>, 5> patterns = {{{0, 0}, {0x7F, 0x7F}, {0x40, 0}, {0, 0x06}, {0, 0x0E}}};
  for (size_t i = 0; i < patterns.size(); ++i) {
    floors[2 * i] = patterns[i].first;
    floors[2 * i + 1] = patterns[i].second;
  }
  plant("floor patterns", 7, qn_rando::palaces::FLOOR_PATTERNS_ADDR, floors);

  for (const ItemRoom& r : item_rooms()) plant(r.name, r.bank, r.addr, item_area(r.items));

  for (const uint8_t bank : {4, 5}) {
    Bytes lists;
    for (const Bytes& l : enemy_lists()) {
      Bytes padded = l;
      padded.resize(16, 0);
      lists.insert(lists.end(), padded.begin(), padded.end());
    }
    plant("palace enemy lists: bank " + std::to_string(bank), bank, kEnemyLists, lists);
  }

  std::map<uint8_t, std::pair<uint16_t, Bytes>> blobs;  // per bank: start and bytes, contiguous
  for (const auto& [where, bytes] : b.views) {
    const auto [bank, addr] = where;
    if (bank == 7) {
      plant("palace side view in the fixed bank", bank, addr, bytes);
      continue;
    }
    auto& blob = blobs[bank];
    if (blob.second.empty()) blob.first = addr;
    if (blob.first + blob.second.size() != addr) qn_util::fatal("synthetic palaces: side views not contiguous");
    blob.second.insert(blob.second.end(), bytes.begin(), bytes.end());
  }
  for (const auto& [bank, blob] : blobs)
    plant("palace side views: bank " + std::to_string(bank), bank, blob.first, blob.second);

  for (size_t g = 0; g < 3; ++g) {
    const qn_rando::palaces::GroupTables& t = qn_rando::palaces::GROUP_TABLES[g];
    const std::string group = std::string("palace group ") + kGroupNames[g];
    plant(group + " side-view pointers", t.bank, t.sideview_ptrs, u16_table(b.sideview_ptrs[g]));
    plant(group + " enemy pointers", t.bank, t.enemy_ptrs, u16_table(b.enemy_ptrs[g]));
    Bytes records;
    for (const auto& r : b.records[g]) records.insert(records.end(), r.begin(), r.end());
    plant(group + " connections", t.bank, t.connections, records);
    Bytes nibbles(32, 0);
    for (size_t m = 0; m < 63; ++m) {
      const uint8_t v = static_cast<uint8_t>((m * 5 + g) & 0x0F);
      nibbles[m / 2] = static_cast<uint8_t>(nibbles[m / 2] | (m % 2 == 0 ? v << 4 : v));
    }
    plant(group + " nibbles", qn_rando::palaces::NIBBLE_BANK, t.nibbles, nibbles);
  }
}

std::vector<std::string> palace_problems(const Bytes& body) {
  namespace pal = qn_rando::palaces;
  std::vector<std::string> problems;
  const auto rom = qn_rando::rom::Rom::from_body(body);
  if (!rom) return {rom.error().message()};
  const auto pool = pal::VanillaPool::read(*rom);
  if (!pool) return {"palace pool: " + pool.error().message()};
  if (!pool->looks_vanilla()) problems.push_back("the palace pool does not look vanilla");
  for (const SyntheticPalace& sp : synthetic_palaces()) {
    const std::string name = "palace " + std::to_string(sp.palace);
    const pal::Layout l = pal::gen::vanilla(*pool, sp.palace);
    if (l.rooms.size() != sp.rooms.size()) {
      problems.push_back(name + " has " + std::to_string(l.rooms.size()) + " rooms");
      continue;
    }
    if (l.rooms.front().map != sp.rooms.front().map) problems.push_back(name + " does not start at its entrance");
    std::map<uint8_t, const SyntheticPalaceRoom*> by_map;
    for (const SyntheticPalaceRoom& r : sp.rooms) by_map[r.map] = &r;
    for (const pal::Placed& placed : l.rooms) {
      const auto it = by_map.find(placed.map.value_or(0xFF));
      if (it == by_map.end()) {
        problems.push_back(name + " holds a room it should not");
        continue;
      }
      const SyntheticPalaceRoom& want = *it->second;
      const std::string room = name + " map " + std::to_string(want.map);
      if (placed.room.role != want.role) problems.push_back(room + " has the wrong role");
      if (placed.room.landing.has_value() != want.landing) problems.push_back(room + " has the wrong landing");
      if (placed.room.elevator.has_value() != want.elevator) problems.push_back(room + " has the wrong elevator");
      if (placed.room.sideview_ptr != want.sideview || placed.room.enemy_ptr != want.enemies)
        problems.push_back(room + " has the wrong pointers");
      for (size_t d = 0; d < 5; ++d) {
        const auto& link = placed.links[d];
        const std::optional<uint8_t> got = link ? l.rooms[*link].map : std::nullopt;
        if (got != want.links[d]) problems.push_back(room + " has a wrong link " + std::to_string(d));
      }
    }
  }
  return problems;
}

}  // namespace qn_rando_testkit
