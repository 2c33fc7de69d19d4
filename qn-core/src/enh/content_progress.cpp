/*
 * Stores and reads content progress bits and keeps item pages in step with the game's item-taken
 * RAM. A bit lives in a game RAM row from PROGRESS_TABLE when the hooks' ram_rows mask selects
 * that row, and otherwise in the enhancement state's 32-bit content words. Room pages get their
 * bits once, lazily, from the shipped areas. collectables parses a room's side-view bytes to tell
 * which item sits on which page. sync_pages records pages whose item has gone from RAM and
 * corrects the heart and magic container counts.
 */
#include "qn_core/enh/content_progress.hpp"

#include <bit>

#include "qn_content/content_areas.hpp"
#include "qn_content/tables.hpp"
#include "qn_core/enh/content_rooms.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::enh::content {

namespace {

// A row's item-taken byte is in the block of the first set it names; sets 1 and 3 share one.
constexpr uint16_t items_taken(unsigned set) { return qn_content::SIDEVIEW_SETS[set].item_ram; }
static_assert(items_taken(0) == routines::ram_map::ITEMS_TAKEN && items_taken(1) == items_taken(3));
constexpr ProgressRow row(uint8_t sets, uint8_t map) {
  // The RAM block comes from the lowest set named; for example SETS13 (0x0A) uses set 1's block.
  return {sets, items_taken(static_cast<unsigned>(std::countr_zero(sets))), map};
}

constexpr uint8_t SET0 = 1 << 0, SETS13 = (1 << 1) | (1 << 3), SET2 = 1 << 2, SET4 = 1 << 4, SET7 = 1 << 7;

// Per room, per page: its progress bit, or -1. Pages hand out bits in global-id order within
// each group, up to the group's page bits.
const std::vector<std::array<int16_t, 4>>& page_bits() {
  // Built once on first use from the shipped areas, with one entry per room in enumeration order;
  // page_bit indexes it by room id.
  static const std::vector<std::array<int16_t, 4>> bits = [] {
    std::vector<std::array<int16_t, 4>> out;
    std::array<uint16_t, qn_content::GROUP_COUNT> handed{};
    for (const qn_content::RoomRef& r : qn_content::rooms(qn_content::all_areas())) {
      std::array<int16_t, 4> pages{-1, -1, -1, -1};
      const qn_content::GroupInfo& g = qn_content::GROUPS[r.group];
      const uint8_t tracked = qn_content::content_areas::tracked_pages(r.room->world, r.room->sideview);
      for (unsigned p = 0; p < 4; ++p) {
        if (!(tracked >> p & 1)) continue;
        if (handed[r.group] < g.page_bits()) pages[p] = static_cast<int16_t>(g.first_bit + handed[r.group]);
        // The count advances even past the group's page bits, so every later tracked page in that
        // group gets -1.
        ++handed[r.group];
      }
      out.push_back(pages);
    }
    return out;
  }();
  return bits;
}

}  // namespace

// Each row covers four consecutive progress bits, so bit b lives in row b/4.
const std::array<ProgressRow, PROGRESS_ROWS> PROGRESS_TABLE = {{
    row(SET0, 0x19),   row(SET0, 0x1A),   row(SET0, 0x1B),   row(SET0, 0x20),
    row(SET0, 0x25),   row(SET0, 0x31),   row(SET0, 0x37),   row(SET0, 0x3D),
    row(SET0, 0x3E),   row(SETS13, 0x1F), row(SETS13, 0x26), row(SETS13, 0x2D),
    row(SETS13, 0x3D), row(SETS13, 0x3E), row(SET2, 0x0F),   row(SET2, 0x11),
    row(SET2, 0x12),   row(SET2, 0x15),   row(SET2, 0x16),   row(SET2, 0x1B),
    row(SET2, 0x20),   row(SET2, 0x2B),   row(SET2, 0x31),   row(SET2, 0x36),
    row(SET2, 0x37),   row(SET4, 0x19),   row(SET4, 0x1B),   row(SET4, 0x36),
    row(SET4, 0x3B),   row(SET4, 0x3D),   row(SET7, 0x37),   row(SET7, 0x38),
    row(SET7, 0x39),   row(SET7, 0x3A),   row(SET7, 0x3B),
}};

bool get_bit(const game::Game& game, uint16_t bit) {
  if (bit >= PROGRESS_BITS) return false;
  // For example, bit 37 is in row 9; it reads RAM if ram_rows has bit 9 set, else bit 5 of
  // content_bits[1].
  const size_t r = bit / 4;
  if (r < PROGRESS_ROWS && (game.hooks->content.ram_rows >> r & 1)) {
    // The game clears an item-taken bit when the item is taken.
    const ProgressRow& row = PROGRESS_TABLE[r];
    return (game.ram.bytes[row.ram_addr()] & row.mask(bit)) == 0;
  }
  return (game.enh_state->content_bits[bit / 32] >> (bit % 32) & 1) != 0;
}

void set_bit(game::Game& game, uint16_t bit, bool value) {
  if (bit >= PROGRESS_BITS) return;
  const size_t r = bit / 4;
  if (r < PROGRESS_ROWS && (game.hooks->content.ram_rows >> r & 1)) {
    const ProgressRow& row = PROGRESS_TABLE[r];
    uint8_t& cell = game.ram.bytes[row.ram_addr()];
    // Inverted like get_bit: setting the bit clears the RAM bit and clearing it sets the RAM bit.
    cell = value ? static_cast<uint8_t>(cell & ~row.mask(bit)) : static_cast<uint8_t>(cell | row.mask(bit));
    return;
  }
  uint32_t& word = game.enh_state->content_bits[bit / 32];
  const uint32_t mask = uint32_t{1} << (bit % 32);
  word = value ? (word | mask) : (word & ~mask);
}

// Out-of-range groups or flag indices read as false.
bool flag(const game::Game& game, uint8_t group, uint16_t index) {
  if (group >= qn_content::GROUP_COUNT) return false;
  const qn_content::GroupInfo& g = qn_content::GROUPS[group];
  if (index >= g.flags) return false;
  return get_bit(game, g.flag_bit(index));
}

std::optional<uint16_t> page_bit(uint16_t room_id, uint8_t page) {
  const auto& bits = page_bits();
  // nullopt covers unknown rooms, pages past 3, and pages that are untracked or past their group's
  // quota.
  if (room_id >= bits.size() || page > 3 || bits[room_id][page] < 0) return std::nullopt;
  return static_cast<uint16_t>(bits[room_id][page]);
}

uint8_t taken_pages(const game::Game& game, uint16_t room_id) {
  uint8_t out = 0;
  for (uint8_t p = 0; p < 4; ++p)
    if (const auto bit = page_bit(room_id, p); bit && get_bit(game, *bit)) out |= static_cast<uint8_t>(1 << p);
  return out;
}

// sv[0] is a length, clamped to the buffer, and entries start at byte 4. An entry whose high
// nibble is 14 resets the column to (low two bits)*16. Any other entry adds its low nibble to the
// column. When its next byte is 15 and its high nibble is not 13, it is a three-byte item entry
// recorded with offset i+2, page (column>>4)&3 and that item byte. Every other entry takes two
// bytes.
std::vector<Collectable> collectables(qn_util::ByteView sv) {
  std::vector<Collectable> out;
  const size_t n = sv.empty() ? 0 : std::min<size_t>(sv.size(), sv[0]);
  if (n < 6) return out;
  size_t column = 0;
  for (size_t i = 4; i < n;) {
    const uint8_t position = sv[i];
    if (position >> 4 == 14) {
      column = static_cast<size_t>(position & 3) * 16;
      i += 2;
      continue;
    }
    column += position & 0x0F;
    const bool item = i + 1 < n && sv[i + 1] == 15 && position >> 4 != 13;
    if (item) {
      if (i + 2 < n) out.push_back({i + 2, static_cast<uint8_t>((column >> 4) & 3), sv[i + 2]});
      // These breaks stop before the next entry's bytes would run past n.
      if (i + 4 >= n) break;
      i += 3;
    } else {
      if (i + 3 >= n) break;
      i += 2;
    }
  }
  return out;
}

namespace {

// The first item of a page, or none.
std::optional<uint8_t> first_item(qn_util::ByteView sv, uint8_t page) {
  // Only a page's first item counts, so a second item on the same page is never returned.
  for (const Collectable& c : collectables(sv))
    if (c.page == page) return c.item;
  return std::nullopt;
}

}  // namespace

// Counts taken pages whose first item is the given one, across every room.
unsigned pieces_collected(const game::Game& game, uint8_t item) {
  unsigned n = 0;
  for (const qn_content::RoomRef& r : qn_content::rooms(qn_content::all_areas())) {
    const uint8_t taken = taken_pages(game, r.id);
    for (uint8_t p = 0; p < 4; ++p)
      if ((taken >> p & 1) && first_item(r.room->sideview, p) == item) ++n;
  }
  return n;
}

void sync_pages(game::Game& game, uint16_t room_id, uint8_t host) {
  const auto ref = qn_content::room(room_id);
  const auto set = current_set(game);
  // Does nothing for an unknown room or when current_set has no set.
  if (!ref || !set) return;
  const qn_content::SideviewSet& s = qn_content::SIDEVIEW_SETS[*set];
  // Two hosts share a RAM byte: an even host uses the high nibble and an odd host the low one.
  const uint8_t cell = game.ram.cell(static_cast<uint16_t>(s.item_ram + host / 2));
  const uint8_t nibble = host % 2 == 0 ? cell >> 4 : cell & 0x0F;
  // Bit 3 - p of the nibble is page p's item still lying there.
  uint8_t present = 0;
  for (unsigned p = 0; p < 4; ++p) present |= static_cast<uint8_t>((nibble >> (3 - p) & 1) << p);
  const uint8_t tracked = qn_content::content_areas::tracked_pages(ref->room->world, ref->room->sideview);
  // Fresh pages are tracked, not yet recorded as taken, and no longer have their item present. For
  // example, nibble 0b0111 with all pages tracked and none taken marks page 0 fresh.
  const uint8_t fresh = tracked & ~taken_pages(game, room_id) & ~present & 0x0F;
  for (uint8_t p = 0; p < 4; ++p) {
    if (!(fresh >> p & 1)) continue;
    if (const auto bit = page_bit(room_id, p)) set_bit(game, *bit, true);
    const auto item = first_item(ref->room->sideview, p);
    if (item != ITEM_HEART_PIECE && item != ITEM_MAGIC_PIECE) continue;
    const bool heart = item == ITEM_HEART_PIECE;
    uint8_t& counter = game.ram.bytes[heart ? routines::ram_map::HEART_CONTAINERS : routines::ram_map::MAGIC_CONTAINERS];
    // The snapshot keeps the heart count in its high byte and the magic count in its low byte.
    const auto snapshot = static_cast<uint8_t>(heart ? game.enh_state->container_snapshot >> 8
                                                     : game.enh_state->container_snapshot & 0xFF);
    // The page's bit is already set, so the count includes this piece.
    const unsigned n = pieces_collected(game, *item);
    if (snapshot < counter) {
      // The game counted the piece as a whole container; only every fourth one is.
      if (n % 4 != 0) --counter;
    } else if (n % 4 == 0 && counter <= 7) {
      ++counter;
    }
  }
}

}  // namespace qn_core::enh::content
