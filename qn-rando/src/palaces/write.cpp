// The palace tables written back from finished layouts.

#include "qn_rando/palaces/write.hpp"

#include "qn_rando/palaces/pass.hpp"

#include <algorithm>
#include <map>

#include "qn_rando/free_space.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/sideview.hpp"

namespace qn_rando::palaces {

namespace {

// Indexes GROUP_TABLES by the enum's underlying value, so the enumerators must follow the table's
// order.
const GroupTables& tables(Group g) { return GROUP_TABLES[static_cast<size_t>(g)]; }

// Low byte first: 0x1234 becomes {0x34, 0x12}.
qn_util::Bytes le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// Places `bytes` at the start of the first free range of the bank that holds them.
RandoResult<uint16_t> place(rom::Rom& rom, Space& space, uint8_t bank, const qn_util::Bytes& bytes) {
  const size_t n = bytes.size();
  // The size is computed in size_t, so an end below its start cannot wrap into a huge range.
  const auto fits = [&](const Space::Range& r) { return r.bank == bank && size_t{r.end} - r.start >= n; };
  // First fit. A request of 65536 bytes or more is refused without searching, since its end could
  // not be held in 16 bits.
  const auto it = n < 65536 ? std::find_if(space.free.begin(), space.free.end(), fits) : space.free.end();
  if (it == space.free.end())
    return qn_util::err(RandoError::retry("no room for " + std::to_string(n) + " more bytes of palace layout in bank " +
                                          std::to_string(bank), LAYOUT_CHECK));
  const uint16_t start = it->start;
  // An exact fit removes the range so no empty range stays in the list. Otherwise the range
  // shrinks from the front: placing 0x40 bytes in 0x8000–0x8100 returns 0x8000 and leaves
  // 0x8040–0x8100.
  if (size_t{it->end} - it->start == n)
    space.free.erase(it);
  else
    it->start = static_cast<uint16_t>(it->start + n);
  space.taken.push_back({bank, start, static_cast<uint16_t>(start + n)});
  if (RandoStatus w = rom.write_cpu(bank, start, bytes); !w) return qn_util::err(w.error());
  return start;
}

}  // namespace

// A reserved range counts as free only if every byte reads 0xFF. One other byte, or a failed read,
// drops the whole range; it is never split.
Space Space::from_rom(const rom::Rom& rom) {
  Space s;
  for (const rom::BankRange& r : rom::claimed_ranges(rom::Owner::reserved("palaces"))) {
    bool clear = true;
    for (uint32_t a = r.start; a < r.end && clear; ++a) {
      const RandoResult<uint8_t> b = rom.read_cpu(r.bank, static_cast<uint16_t>(a));
      clear = b && *b == 0xFF;
    }
    if (clear) s.free.push_back({r.bank, r.start, static_cast<uint16_t>(r.end)});
  }
  return s;
}

// Runs in three passes. Entrance and boss rooms get their fixed maps for palaces 1..PALACES, and
// other palace numbers get none. Every preset map is then checked to be below MAPS and used once.
// Finally each room still without a map takes the lowest unused number, in layout and room order.
RandoStatus assign_maps(Group g, const std::vector<Layout*>& layouts) {
  std::array<bool, MAPS> used{};
  // These two maps are taken before anything else, so no room is given them and a preset room
  // naming one is refused as used twice.
  if (g == Group::Gp) used[GP_OUTSIDE_MAP_1] = used[GP_OUTSIDE_MAP_2] = true;
  for (Layout* l : layouts)
    for (Placed& p : l->rooms) {
      if (p.map || l->palace < 1 || l->palace > PALACES) continue;
      if (p.room.role == Role::Entrance) p.map = ENTRANCE_MAPS[l->palace - 1u];
      if (p.room.role == Role::Boss) p.map = BOSS_MAPS[l->palace - 1u];
    }
  for (const Layout* l : layouts)
    for (const Placed& p : l->rooms) {
      if (!p.map) continue;
      if (*p.map >= MAPS || used[*p.map])
        return qn_util::err(
            RandoError::retry(std::string(group_name(g)) + " map " + std::to_string(*p.map) + " used twice", LAYOUT_CHECK));
      used[*p.map] = true;
    }
  for (Layout* l : layouts)
    for (Placed& p : l->rooms) {
      if (p.map) continue;
      const auto free = std::find(used.begin(), used.end(), false);
      if (free == used.end())
        return qn_util::err(RandoError::retry(std::string(group_name(g)) + ": more than " + std::to_string(MAPS) + " rooms", LAYOUT_CHECK));
      *free = true;
      p.map = static_cast<uint8_t>(free - used.begin());
    }
  return qn_util::Status{};
}

// Starts from the room's own connection bytes, so directions without a link keep their original
// values.
std::array<uint8_t, SLOT_COUNT> connection_bytes(const Layout& layout, Index i) {
  const Placed& p = layout.rooms[i];
  std::array<uint8_t, SLOT_COUNT> b = p.room.connections;  // slot order
  // `validate` refuses a layout whose links would need one slot for different bytes, so the
  // order only matters for links that agree.
  for (const Dir d : {Dir::Left, Dir::Right, Dir::Down, Dir::Up, Dir::Drop}) {
    const Link t = p.link(d);
    if (!t) continue;
    const Placed& target = layout.rooms[*t];
    // The byte is the target's map times 4 plus its entry page. For example, map 7 entered on page
    // 2 gives 30. A target with no map counts as map 0.
    const uint8_t byte = static_cast<uint8_t>(target.map.value_or(0) * 4 + entry_page(target.room, d));
    const uint8_t slots = exit_slots(d, p.room.pages, p.room.drop_slots);
    for (size_t s = 0; s < SLOT_COUNT; ++s)
      if (slots & (1u << s)) b[s] = byte;
    // When the right exit uses another slot, SLOT_RIGHT is cleared so the right exit is not read
    // from both.
    if (d == Dir::Right && right_slot(p.room.pages) != SLOT_RIGHT) b[SLOT_RIGHT] = NO_EXIT;
  }
  return b;
}

// Reads the length byte, then that many bytes (at least one, so a zero length still parses). It
// returns the file offset of the third byte of the first command with a parameter, or nullopt if
// none has one. Example: data at 0x1000 with that command at offset 4 gives 0x1006.
RandoResult<std::optional<uint32_t>> first_item_offset(const rom::Rom& rom, uint8_t bank, uint16_t address) {
  const RandoResult<uint32_t> offset = rom.cpu_offset(bank, address);
  if (!offset) return qn_util::err(offset.error());
  const RandoResult<uint8_t> length = rom.read(*offset);
  if (!length) return qn_util::err(length.error());
  const auto bytes = rom.read_slice(*offset, std::max<size_t>(*length, 1));
  if (!bytes) return qn_util::err(bytes.error());
  const auto parsed = sideview::Sideview::parse_with_offsets(*bytes);
  if (!parsed) return qn_util::err(RandoError(parsed.error()));
  for (size_t c = 0; c < parsed->sideview.commands.size(); ++c)
    if (parsed->sideview.commands[c].has_param)
      return std::optional<uint32_t>(static_cast<uint32_t>(*offset + parsed->offsets[c] + 2));
  return std::optional<uint32_t>{};
}

RandoResult<qn_util::Bytes> item_room_bytes(const rom::Rom& rom, Group g, uint16_t address) {
  RandoResult<sideview::RawSideview> raw = sideview::read_at(rom, tables(g).bank, address);
  if (!raw) return qn_util::err(raw.error());
  const auto parsed = sideview::Sideview::parse_with_offsets(raw->bytes);
  if (!parsed) return qn_util::err(RandoError(parsed.error()));
  qn_util::Bytes out = raw->bytes;
  for (size_t c = 0; c < parsed->sideview.commands.size(); ++c)
    if (parsed->sideview.commands[c].has_param) {
      // Only the first command with a parameter is changed; with none, the bytes come back
      // unchanged.
      out[parsed->offsets[c] + 2] = ITEM_ROOM_SMALL_ITEM;
      break;
    }
  return out;
}

// Assumes `assign_maps` has already run. Rooms with an unchanged sideview keep its address,
// changed non-item rooms share one copy per distinct content, and changed item rooms are always
// placed anew. Then the pointer, enemy, connection and nibble tables are written for each room's
// map.
RandoResult<std::vector<WrittenRoom>> write_group(rom::Rom& rom, Group g, const std::vector<const Layout*>& layouts,
                                                  Space& space) {
  std::vector<WrittenRoom> out;
  const GroupTables& t = tables(g);
  std::map<qn_util::Bytes, uint16_t> shared;  // replacement bytes -> where they were put
  std::vector<uint16_t> item_addresses;
  for (const Layout* l : layouts)
    for (size_t i = 0; i < l->rooms.size(); ++i) {
      const Placed& p = l->rooms[i];
      if (!p.map) return qn_util::err(RandoError::other("map not assigned"));
      const uint8_t map = *p.map;
      const bool item = p.room.role == Role::Item;

      uint16_t address = p.room.sideview_ptr;
      if (!p.sideview) {
        // The first item room at an address keeps it; later ones get their own copy of the data.
        if (item && std::find(item_addresses.begin(), item_addresses.end(), address) != item_addresses.end()) {
          // Item rooms never share data: each gets its own item byte.
          RandoResult<sideview::RawSideview> raw = sideview::read_at(rom, t.bank, address);
          if (!raw) return qn_util::err(raw.error());
          RandoResult<uint16_t> at = place(rom, space, t.bank, raw->bytes);
          if (!at) return qn_util::err(at.error());
          address = *at;
        }
      } else if (!item) {
        const auto it = shared.find(*p.sideview);
        if (it != shared.end()) {
          address = it->second;
        } else {
          RandoResult<uint16_t> at = place(rom, space, t.bank, *p.sideview);
          if (!at) return qn_util::err(at.error());
          address = *at;
          shared.emplace(*p.sideview, address);
        }
      } else {
        RandoResult<uint16_t> at = place(rom, space, t.bank, *p.sideview);
        if (!at) return qn_util::err(at.error());
        address = *at;
      }
      if (item) item_addresses.push_back(address);

      const auto write = [&](uint8_t bank, uint32_t at, const qn_util::Bytes& bytes) {
        return rom.write_cpu(bank, static_cast<uint16_t>(at), bytes);
      };
      // Pointer tables take 2 bytes per map and connections take 4, so map 5 writes at
      // sideview_ptrs+10 and connections+20.
      if (RandoStatus w = write(t.bank, t.sideview_ptrs + 2u * map, le16(address)); !w) return qn_util::err(w.error());
      if (RandoStatus w = write(t.bank, t.enemy_ptrs + 2u * map, le16(p.room.enemy_ptr)); !w) return qn_util::err(w.error());
      const auto record = connection_bytes(*l, static_cast<Index>(i));
      if (RandoStatus w = write(t.bank, t.connections + 4u * map, qn_util::Bytes(record.begin(), record.end())); !w)
        return qn_util::err(w.error());
      const uint16_t nibble_at = static_cast<uint16_t>(t.nibbles + map / 2);
      const RandoResult<uint8_t> old = rom.read_cpu(NIBBLE_BANK, nibble_at);
      if (!old) return qn_util::err(old.error());
      const uint8_t v = p.room.nibble & 0x0F;
      // Two maps share a byte: an even map takes the high nibble and an odd map the low one. With
      // old byte 0x3C and nibble 0xA, map 6 gives 0xAC and map 7 gives 0x3A.
      const uint8_t merged = map % 2 == 0 ? static_cast<uint8_t>((*old & 0x0F) | v << 4) : static_cast<uint8_t>((*old & 0xF0) | v);
      if (RandoStatus w = write(NIBBLE_BANK, nibble_at, {merged}); !w) return qn_util::err(w.error());

      // Read at the final address, so a copied or newly placed room reports its own item byte.
      RandoResult<std::optional<uint32_t>> first = first_item_offset(rom, t.bank, address);
      if (!first) return qn_util::err(first.error());
      out.push_back({*first, static_cast<Index>(i), address, l->palace, map});
    }
  return out;
}

}  // namespace qn_rando::palaces
