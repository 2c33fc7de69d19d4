// The small items that lie in side-view areas without being locations of the logic, the
// point-bag rewards, and the "Items" spoiler listing.

#include <algorithm>

#include "qn_rando/items.hpp"
#include "qn_rando/pipeline.hpp"

namespace qn_rando::items {

using world::ItemId;

namespace {

constexpr uint32_t kPbagStepsInBank = 0x27F0;

// The palace re-roll: cumulative upper bounds of a draw below 100.
struct Reroll {
  // Exclusive upper bound of the draw for this row; rows must stay in ascending order for the
  // first-match search in palace_reroll.
  uint8_t below;
  ItemId item;
};
// Each row takes the draws from the previous bound up to its own, so SmallKey gets 35 of 100
// draws, BlueJar 10 and OneUp 5. A draw of 40 fails 35, passes 45 and yields BlueJar.
constexpr std::array<Reroll, 8> kReroll = {{
    {35, ItemId::SmallKey},
    {45, ItemId::BlueJar},
    {55, ItemId::RedJar},
    {65, ItemId::PBag50},
    {80, ItemId::PBag100},
    {90, ItemId::PBag200},
    {95, ItemId::PBag500},
    {100, ItemId::OneUp},
}};

RandoStatus write_byte(rom::Rom& rom, uint32_t offset, uint8_t value) {
  return rom.write(offset, std::array<uint8_t, 1>{value});
}

// Majors of the collection order: everything but containers and small items.
bool major_for_listing(ItemId item) { return !item.is_none() && !is_minor(item) && item != ItemId::MagicContainer; }

}  // namespace

// Reads up to 63 little-endian area pointers per table, two bytes apart in the table's bank. Each
// pointer becomes a PRG file offset, and the area there is scanned with world::sideview_items,
// giving (offset, item byte) pairs. Pointers from 0xC000 up land in the last bank: 0xC123 becomes
// last_bank + 0x123. Lower ones use the table's own bank: 0x8123 becomes bank * PRG_BANK_SIZE +
// 0x123.
std::vector<std::pair<uint32_t, uint8_t>> sideview_item_objects(const rom::Rom& rom, std::span<const Table> tables) {
  std::vector<std::pair<uint32_t, uint8_t>> out;
  const uint32_t last_bank = static_cast<uint32_t>(rom.prg.size()) - rom::PRG_BANK_SIZE;
  for (const Table& t : tables) {
    for (uint32_t i = 0; i < 63; ++i) {
      const uint32_t at = t.address + 2 * i;
      // Stop before the high byte would pass 0xFFFF, since the address is narrowed to 16 bits for
      // read_cpu.
      if (at + 1 > 0xFFFF) break;
      RandoResult<uint8_t> lo = rom.read_cpu(t.bank, static_cast<uint16_t>(at));
      RandoResult<uint8_t> hi = rom.read_cpu(t.bank, static_cast<uint16_t>(at + 1));
      if (!lo || !hi) continue;
      const uint16_t pointer = static_cast<uint16_t>(*lo | *hi << 8);
      // Pointers below 0x8000 fall outside the cartridge window and are ignored.
      if ((pointer >> 8) < 0x80) continue;
      uint32_t area = 0;
      if (pointer >= 0xC000) {
        area = last_bank + (pointer - 0xC000u);
      } else {
        if (t.bank >= rom.prg_banks()) continue;
        area = t.bank * rom::PRG_BANK_SIZE + (pointer - 0x8000u);
      }
      const auto found = world::sideview_items(rom, area);
      out.insert(out.end(), found.begin(), found.end());
    }
  }
  // Several pointers can name the same area. Sorting and then unique drops the repeated pairs and
  // leaves them ordered by offset.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::pair<uint32_t, uint8_t>> free_small_items(const rom::Rom& rom, const world::World& world,
                                                           std::span<const Table> tables) {
  // Offsets already owned by logic locations, sorted so that binary_search can test each object;
  // only small items outside this list are kept.
  std::vector<uint32_t> taken = location_offsets(rom, world.locs);
  std::sort(taken.begin(), taken.end());
  std::vector<std::pair<uint32_t, uint8_t>> out;
  for (const auto& object : sideview_item_objects(rom, tables))
    if (is_small(ItemId{object.second}) && !std::binary_search(taken.begin(), taken.end(), object.first))
      out.push_back(object);
  return out;
}

// Permutes the item bytes among the same offsets, so the set of small items stays the same and
// only their places change; returns how many objects took part. A failed write returns at once and
// leaves earlier writes in place.
RandoResult<size_t> shuffle_area_small_items(Ctx& ctx) {
  const auto objects = free_small_items(ctx.rom, ctx.state.world, AREA_TABLES);
  std::vector<uint8_t> bytes;
  for (const auto& o : objects) bytes.push_back(o.second);
  ctx.rng.shuffle(bytes);
  for (size_t i = 0; i < objects.size(); ++i)
    if (RandoStatus r = write_byte(ctx.rom, objects[i].first, bytes[i]); !r) return qn_util::err(r.error());
  return objects.size();
}

ItemId palace_reroll(uint64_t draw) {
  const auto row = std::find_if(kReroll.begin(), kReroll.end(), [&](const Reroll& r) { return draw < r.below; });
  return row == kReroll.end() ? kReroll.back().item : row->item;
}

// Overwrites every free small item in palace areas. With all_keys, each becomes a SmallKey and no
// draw is taken; otherwise each takes one draw below 100 through palace_reroll.
RandoResult<size_t> reroll_palace_small_items(Ctx& ctx, bool all_keys) {
  const auto objects = free_small_items(ctx.rom, ctx.state.world, PALACE_TABLES);
  for (const auto& o : objects) {
    ItemId item = ItemId::SmallKey;
    if (!all_keys) item = palace_reroll(ctx.rng.index(100));
    if (RandoStatus w = write_byte(ctx.rom, o.first, item.value); !w) return qn_util::err(w.error());
  }
  return objects.size();
}

// Step i is a draw plus 5 + 2i, so each bag's base is two higher than the last: draws of zero give
// 5, 7, 9, 11. The four bytes go to kPbagStepsInBank in the last PRG bank.
RandoResult<std::array<uint8_t, 4>> shuffle_pbag_amounts(Ctx& ctx) {
  std::array<uint8_t, 4> steps{};
  for (size_t i = 0; i < 4; ++i) steps[i] = static_cast<uint8_t>(ctx.rng.index(5) + 5 + 2 * i);
  // An image too short to hold a last bank takes its start as 0, so the write reports it.
  const uint32_t size = static_cast<uint32_t>(ctx.rom.prg.size());
  const uint32_t at = (size >= rom::PRG_BANK_SIZE ? size - rom::PRG_BANK_SIZE : 0) + kPbagStepsInBank;
  if (RandoStatus r = ctx.rom.write(at, steps); !r) return qn_util::err(r.error());
  return steps;
}

// For continent codes 0 to 3, lists the placed items, adding the spot name in parentheses when it
// differs from the location name; continents with nothing placed get no heading. It then lists
// each reachability sphere, solved from the start inventory, giving its major items or "-" when it
// has none.
void spoiler(Ctx& ctx) {
  const world::World& w = ctx.state.world;
  std::vector<std::string> lines;
  for (uint8_t c = 0; c < 4; ++c) {
    std::vector<std::string> placed;
    for (const world::ItemLoc& l : w.locs) {
      if (l.item.is_none() || l.spot >= w.spots.size() || w.spots[l.spot].continent != c) continue;
      const std::string& spot = w.spots[l.spot].name;
      placed.push_back(l.name != spot ? "  " + l.name + " (" + spot + "): " + std::string(l.item.name())
                                      : "  " + l.name + ": " + std::string(l.item.name()));
    }
    if (placed.empty()) continue;
    // Offset inside the last PRG bank where shuffle_pbag_amounts writes its four step bytes.
    lines.push_back(std::string(world::continent_name(c)) + ":");
    lines.insert(lines.end(), placed.begin(), placed.end());
  }
  lines.push_back("Collection order (major items):");
  const world::Reach reach = w.solve_from(w.start_inventory);
  for (size_t k = 0; k < reach.spheres.size(); ++k) {
    std::string names;
    for (size_t j : reach.spheres[k]) {
      const ItemId item = w.locs[j].item;
      if (!major_for_listing(item)) continue;
      names += (names.empty() ? "" : ", ") + std::string(item.name());
    }
    lines.push_back("  Sphere " + std::to_string(k + 1) + ": " + (names.empty() ? "-" : names));
  }
  std::vector<std::string>& section = ctx.spoiler.section("Items");
  section.insert(section.end(), lines.begin(), lines.end());
}

}  // namespace qn_rando::items
