#include "qn_rando_testkit/check_output.hpp"

#include <algorithm>
#include <map>

#include "qn_rando/asm_features.hpp"
#include "qn_rando/free_space.hpp"
#include "qn_rando/items.hpp"
#include "qn_rando/overworld/continent.hpp"
#include "qn_rando/overworld/map.hpp"
#include "qn_rando/spells.hpp"
#include "qn_rando/start.hpp"
#include "qn_rando/towns.hpp"
#include "qn_rando/world.hpp"
#include "qn_rando_testkit/check_hints.hpp"
#include "qn_rando_testkit/check_palaces.hpp"
#include "qn_rando_testkit/check_small.hpp"
#include "qn_rando_testkit/reference_solver.hpp"
#include "qn_rando/text.hpp"
#include "qn_rando/trap_policy.hpp"
#include "qn_util/crc32.hpp"

namespace qn_rando_testkit {

namespace {

using qn_rando::rom::BankRange;
using qn_rando::rom::Owner;

constexpr uint32_t kBank = 0x4000;

// Where each writer may leave bytes: its patch sites, its reserved rows, and the free space
// it may allocate from (its pool and the shared padding).
std::map<std::string, std::vector<BankRange>, std::less<>> footprints() {
  std::map<std::string, std::vector<BankRange>, std::less<>> fp;
  const auto shared = qn_rando::rom::claimed_ranges(Owner::shared());
  const auto add_space = [&](std::string_view writer) {
    auto& list = fp[std::string(writer)];
    for (const auto& rows : {shared, qn_rando::rom::claimed_ranges(Owner::pool(writer)),
                             qn_rando::rom::claimed_ranges(Owner::reserved(writer))})
      list.insert(list.end(), rows.begin(), rows.end());
  };

  namespace af = qn_rando::asm_features;
  add_space("asm_features");
  fp["asm_features"].insert(fp["asm_features"].end(),
                            {{0, af::NORMAL_CAPS, af::NORMAL_CAPS + 2u},
                             {0, af::SPEED_HOOK_1, af::SPEED_HOOK_1 + 3u},
                             {0, af::SPEED_HOOK_2, af::SPEED_HOOK_2 + 3u},
                             {0, af::ANIM_HOOK, af::ANIM_HOOK + 3u},
                             {0, af::SWORD_FIRE_MASK, af::SWORD_FIRE_MASK + 1u},
                             {7, af::HURT_POP, af::HURT_POP + 5u},
                             {7, af::RECOIL_LOAD, af::RECOIL_LOAD + 5u},
                             {7, af::BOSS_POP, af::BOSS_POP + 3u}});
  // The overworld: maps (its reserved areas), pointers, location tables, stone and dock
  // tables, the East's third-stone switch, the hidden-place data, the row bytes, the map
  // loader and its row base, the encounter sites (and their routine, in shared space) and
  // the scene tables.
  add_space("overworld");
  auto& ow = fp["overworld"];
  for (uint8_t bank : {1, 2})
    ow.insert(ow.end(), {{bank, 0x8508, 0x850C}, {bank, 0x861F, 0x871B}, {bank, 0xA0FC, 0xA1F8},
                         {bank, 0x878F, 0x879B}, {bank, 0x8409, 0x8417}});
  ow.insert(ow.end(), {{2, 0x87A5, 0x87A6}, {2, 0x8372, 0x8373}, {2, 0x8378, 0x8379}, {0, 0x8528, 0x852C},
                       {0, 0x8554, 0x8558}, {0, 0x87F8, 0x87F9}, {0, 0x8240, 0x8246}, {0, 0x8284, 0x8287},
                       {0, 0x82B4, 0x82BA}, {7, 0xDF60, 0xDF62}, {7, 0xDF64, 0xDF79}, {7, 0xDF9C, 0xDF9D},
                       {7, 0xDFA2, 0xDFA3}, {7, 0xDFA6, 0xDFA7}, {7, 0xDFAB, 0xDFAC}, {7, 0xDFB0, 0xDFB1},
                       {7, 0xDFB5, 0xDFB6}, {7, 0xCCB0, 0xCCB1}, {7, 0xCCC4, 0xCCC5}, {7, 0xCCCB, 0xCCCC},
                       {7, 0xCB32, 0xCB35}, {7, 0xCDBE, 0xCDF5}});
  namespace tx = qn_rando::text;
  fp["text"] = {{tx::TEXT_BANK, tx::BLOCK_START, tx::POINTER_TABLE + 2u * tx::MESSAGE_COUNT}};
  fp["hints"] = hints_footprint();
  return fp;
}

// Byte ranges [start, end) a writer may touch, PRG and CHR apart.
struct Spans {
  std::vector<std::pair<uint32_t, uint32_t>> prg, chr;
  bool covers(bool chr_side, uint32_t offset) const {
    for (const auto& [start, end] : chr_side ? chr : prg)
      if (start <= offset && offset < end) return true;
    return false;
  }
};

uint32_t prg_of(const BankRange& r, uint32_t prg_size, uint32_t addr) {
  return addr >= 0xC000 ? prg_size - kBank + (addr - 0xC000) : r.bank * kBank + (addr - 0x8000);
}

using qn_rando::world::ItemLoc;
using qn_rando::world::World;

// What the start and items steps may write, from the world they started from and the one
// they left.
void add_world_footprints(std::map<std::string, Spans, std::less<>>& fp, const qn_rando::rom::Rom& input,
                          const World& final_world, uint32_t prg_size) {
  const auto cpu = [&](uint8_t bank, uint16_t start, uint32_t end) {
    const BankRange r{bank, start, end};
    return std::pair{prg_of(r, prg_size, start), prg_of(r, prg_size, start) + (end - start)};
  };
  Spans& start = fp["start"];
  start.prg = {cpu(5, 0xBAE3, 0xBB03), cpu(7, 0xC359, 0xC35A)};

  Spans& items = fp["items"];
  items.prg.push_back(cpu(5, 0xBB04, 0xBB09));  // quest items of a new game
  items.prg.push_back(cpu(7, qn_rando::items::PBAG_STEPS, qn_rando::items::PBAG_STEPS + 4u));
  for (uint32_t o : qn_rando::items::location_offsets(input, final_world.locs)) items.prg.emplace_back(o, o + 1);
  for (const auto& tables : {std::span<const qn_rando::items::Table>(qn_rando::items::AREA_TABLES),
                             std::span<const qn_rando::items::Table>(qn_rando::items::PALACE_TABLES)})
    for (const auto& [o, item] : qn_rando::items::free_small_items(input, final_world, tables)) items.prg.emplace_back(o, o + 1);
  for (uint32_t to : {0x9800u, 0xB800u, 0xD800u, 0x13800u, 0x15800u, 0x17800u, 0x19800u}) items.chr.emplace_back(to, to + 64);
}

// The continents read back from the written image hold the final world's maps and places.
void check_continents(std::vector<std::string>& problems, const qn_rando::rom::Rom& input,
                      const qn_rando::rom::Rom& written, const World& w, bool legacy_places) {
  namespace ow = qn_rando::overworld;
  World decoded = w;  // the final world on the grids read back
  for (ow::map::Cont c : ow::map::ALL) {
    const std::string name(ow::map::info(c).name);
    auto k = ow::continent::Continent::vanilla(written, c);
    if (!k) {
      problems.push_back(name + " does not read back: " + k.error().message());
      continue;
    }
    const size_t i = static_cast<size_t>(c);
    if (i >= w.maps.size()) continue;
    for (size_t t = 0; t < size_t{k->rows} * 64; ++t)
      if (static_cast<uint8_t>(k->grid[t]) != w.maps[i].cells[t]) {
        problems.push_back(name + " map differs from the world's at tile " + std::to_string(t));
        break;
      }
    for (size_t t = 0; t < decoded.maps[i].cells.size() && t < ow::map::TILES; ++t)
      decoded.maps[i].cells[t] = static_cast<uint8_t>(k->grid[t]);
    for (const qn_rando::world::Spot& s : w.spots) {
      if (s.continent != i || s.slot >= ow::SLOTS || !s.on_map) continue;
      const ow::loc::Loc& l = k->locs[s.slot];
      if (l.x != s.x || l.y != s.y + 30 || l.pack() != s.raw)
        problems.push_back(name + " slot " + std::to_string(s.slot) + " does not stand where the world has " + s.name +
                           " (table " + qn_util::hex_upper(l.pack()[0] << 24 | l.pack()[1] << 16 | l.pack()[2] << 8 | l.pack()[3], 8) +
                           ", world " + qn_util::hex_upper(s.raw[0] << 24 | s.raw[1] << 16 | s.raw[2] << 8 | s.raw[3], 8) + ")");
    }
  }
  // Every required place stands on its own tile, a palace on a palace tile and a town on a
  // town tile (hidden ones under their cover; the legacy shuffle moves places without
  // painting them), with a tile beside it that can be walked on.
  for (const qn_rando::world::Spot& s : decoded.spots) {
    if (!s.required || !s.on_map || s.continent >= decoded.maps.size() || s.y >= ow::map::ROWS || s.x >= ow::map::COLUMNS)
      continue;
    const auto tile = [&](int r, int c) {
      return static_cast<ow::map::Terrain>(decoded.maps[s.continent].cells[size_t(r) * ow::map::COLUMNS + size_t(c)]);
    };
    using Kind = qn_rando::world::SpotKind;
    const ow::map::Terrain own = tile(s.y, s.x);
    if (!s.hidden && !legacy_places && ((s.kind.tag == Kind::Palace && own != ow::map::Terrain::Palace) ||
                      (s.kind.tag == Kind::Town && s.kind.payload < 8 && own != ow::map::Terrain::Town)))
      problems.push_back(s.name + " stands on terrain " + std::to_string(static_cast<int>(own)) + ", not on its own tile");
    bool walkable = false;
    for (const auto& [dr, dc] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}}) {
      const int r = s.y + dr, c = s.x + dc;
      if (r < 0 || c < 0 || r >= ow::map::ROWS || c >= ow::map::COLUMNS) continue;
      const ow::map::Terrain t = tile(r, c);
      walkable = walkable || (t != ow::map::Terrain::Mountain && t != ow::map::Terrain::Water);
    }
    if (!walkable) problems.push_back(s.name + " has no tile beside it that can be walked on");
  }

  // With every item, a walk over the grids read back (and the world's passages) reaches
  // every required place on the map.
  const std::vector<bool> reached = reference_reach(decoded, (uint64_t{1} << 37) - 1, 8, {});
  for (size_t s = 0; s < decoded.spots.size(); ++s)
    if (decoded.spots[s].required && decoded.spots[s].on_map && !reached[s])
      problems.push_back(decoded.spots[s].name + " is out of reach on the written maps");

  // Each palace stone names the RAM copy of the map byte holding its palace's tile.
  const bool long_maps = *written.read_cpu(0, 0x87F8) == 0x7A;
  const uint16_t base = long_maps ? 0x7A00 : 0x7C00;
  struct Stone {
    ow::map::Cont cont;
    uint8_t slot, bank, entry;
  };
  const Stone stones[] = {{ow::map::Cont::West, 52, 1, 0}, {ow::map::Cont::West, 53, 1, 1}, {ow::map::Cont::West, 54, 1, 2},
                          {ow::map::Cont::East, 52, 2, 0}, {ow::map::Cont::East, 53, 2, 1}, {ow::map::Cont::East, 54, 2, 2},
                          {ow::map::Cont::Maze, 52, 2, 3}};
  // Whether the stone's address names the byte of the written map that holds the palace's
  // tile: a byte of its own whose terrain is the palace's (the legacy placement leaves the
  // map unpainted, but the palace tile it moved onto is still a byte of its own).
  const auto names_its_tile = [&](const Stone& st, uint16_t address) {
    auto k = ow::continent::Continent::vanilla(written, st.cont);
    if (!k) return true;  // told above: the continent does not read back
    if (address < base) return false;
    auto map_at = ow::map::resolve_pointer(written, st.cont, k->map_ptr);
    if (!map_at || *map_at >= written.prg.size()) return false;
    const size_t at = size_t{*map_at} + (address - base);
    auto d = ow::map::decode(std::span(written.prg).subspan(*map_at, std::min<size_t>(1408, written.prg.size() - *map_at)),
                             k->rows, ow::map::Terrain::Water);
    const ow::loc::Loc& l = k->locs[st.slot];
    const size_t tile = size_t{static_cast<uint32_t>(l.y - 30)} * 64 + l.x;
    return at < written.prg.size() && d && tile < ow::map::TILES &&
           d->sources[tile] == std::optional<uint16_t>(address - base) && (written.prg[at] >> 4) == 0;
  };
  // A stone and a continent both as the game had them (an overworld that changed only the
  // encounters) are the game's own, not the overworld's to answer for.
  const auto as_shipped = [&](const Stone& st) {
    for (uint16_t at : {uint16_t(0x8797 + st.entry), uint16_t(0x878F + 2 * st.entry), uint16_t(0x8790 + 2 * st.entry)})
      if (*written.read_cpu(st.bank, at) != *input.read_cpu(st.bank, at)) return false;
    auto before = ow::continent::Continent::vanilla(input, st.cont);
    auto after = ow::continent::Continent::vanilla(written, st.cont);
    return before && after && *before == *after;
  };
  for (const Stone& st : stones) {
    const uint8_t palace = *written.read_cpu(st.bank, static_cast<uint16_t>(0x8797 + st.entry));
    if (palace == 0xFF || as_shipped(st)) continue;
    const uint16_t address = static_cast<uint16_t>(*written.read_cpu(st.bank, static_cast<uint16_t>(0x878F + 2 * st.entry)) |
                                                   *written.read_cpu(st.bank, static_cast<uint16_t>(0x8790 + 2 * st.entry)) << 8);
    if (!names_its_tile(st, address))
      problems.push_back("the stone of " + std::string(ow::map::info(st.cont).name) + " slot " + std::to_string(st.slot) +
                         " does not name its palace tile");
  }
}

bool written_by(const qn_rando::Output& out, std::string_view writer) {
  return std::any_of(out.runs.begin(), out.runs.end(), [&](const qn_rando::rom::WriteRun& r) { return r.writer == writer; });
}

// What the written game asks and gives, read from its bytes: the wizards ask for magic
// containers unless their check was taken out, New Orvane's basement asks for its threshold,
// and the hero starts with the new-game template's containers, tools, spells (a spell menu
// slot's spell is what its wizard teaches), techniques and quest items.
void read_needs_and_start(World& w, const qn_rando::rom::Rom& written) {
  namespace st = qn_rando::start;
  using qn_rando::world::ItemId;
  const auto byte = [&](uint8_t bank, uint16_t address) -> uint8_t {
    auto b = written.read_cpu(bank, address);
    return b ? *b : 0;
  };
  w.set_wizard_magic_requirements(byte(qn_rando::towns::TOWN_BANK, qn_rando::spells::WIZARD_BRANCH) != 0xEA);
  w.set_basement_containers(byte(7, qn_rando::towns::ORVANE_THRESHOLD));

  qn_rando::world::Inventory& inv = w.start_inventory;
  inv.items = 0;
  inv.magic_containers = byte(st::TEMPLATE_BANK, st::MAGIC_CONTAINERS);
  inv.heart_containers = byte(st::TEMPLATE_BANK, st::HEART_CONTAINERS);
  const auto give = [&](ItemId item) { inv.items |= uint64_t{1} << item.value; };
  for (uint8_t tool = 0; tool <= ItemId::MagicKey.value; ++tool)
    if (byte(st::TEMPLATE_BANK, static_cast<uint16_t>(st::ITEMS_OWNED + tool)) != 0) give(ItemId{tool});
  for (uint8_t slot = 0; slot < 8; ++slot)
    if (byte(st::TEMPLATE_BANK, static_cast<uint16_t>(st::SPELLS_KNOWN + slot)) != 0)
      if (const ItemLoc* wizard = w.loc(qn_rando::world::LocKey::town(slot))) give(wizard->item);
  const uint8_t techniques = byte(st::TEMPLATE_BANK, st::TECHNIQUES);
  if (techniques & 0x04) give(ItemId::Upstab);
  if (techniques & 0x10) give(ItemId::Downstab);
  for (const qn_rando::items::QuestByte& q : qn_rando::items::QUEST_BYTES)
    if (auto at = written.prg_from_ines(q.file_offset); at && *at < written.prg.size() && (written.prg[*at] & q.value) != 0)
      give(q.item);
}

// The world of the written image `written`, which `out` holds (see written_world).
std::optional<World> rebuild_world(const qn_rando::rom::Rom& input, const qn_rando::rom::Rom& written,
                                   const qn_rando::Output& out, const World& final_world,
                                   std::vector<std::string>* problems) {
  // With the overworld as the game had it, the world of the written game is the input's;
  // otherwise its places are the final world's.
  const bool overworld_written = written_by(out, "overworld");
  auto rebuilt = overworld_written ? qn_rando::RandoResult<World>(final_world) : World::vanilla(input);
  if (!rebuilt) return std::nullopt;
  // Rebuilt palaces are no longer the input's rooms: the written game's palace locations are
  // those the palaces step taught the final world, with their items read back below.
  if (written_by(out, "palaces") && !overworld_written)
    for (uint8_t p = 1; p <= 7; ++p) {
      std::vector<ItemLoc> own;
      for (const ItemLoc& l : final_world.locs) {
        using qn_rando::world::LocKey;
        const bool finale = l.key.tag == LocKey::Stormwing || l.key.tag == LocKey::FinalBoss;
        const bool palace = (l.key.tag == LocKey::PalaceItem || l.key.tag == LocKey::PalaceBoss) && l.key.a == p;
        if (palace || (finale && p == 7)) own.push_back(l);
      }
      rebuilt->set_palace_locations(p, std::move(own));
    }
  for (ItemLoc& l : rebuilt->locs) {
    if (l.site.kind != qn_rando::world::ItemSite::Kind::Offsets) continue;
    std::optional<uint8_t> byte;
    for (uint32_t o : qn_rando::items::location_offsets(written, std::span(&l, 1))) {
      const uint8_t b = o < written.prg.size() ? written.prg[o] : 0xFF;
      if (byte && *byte != b && problems) problems->push_back(l.name + ": its item bytes disagree");
      byte = b;
    }
    if (byte) l.item = qn_rando::world::ItemId::from_byte(*byte).value_or(qn_rando::world::ItemId::None);
  }
  // Which wizard teaches which spell lives in the moved menu tables, not in an item byte; the
  // spells step's own checks compare those tables with its order, so the rebuilt world takes
  // the wizards' spells from the final world.
  for (uint8_t slot = 0; slot < 8; ++slot) {
    const auto key = qn_rando::world::LocKey::town(slot);
    if (ItemLoc* l = rebuilt->loc_mut(key))
      if (const ItemLoc* f = final_world.loc(key)) l->item = f->item;
  }
  read_needs_and_start(*rebuilt, written);
  for (size_t j = 0; j < rebuilt->locs.size() && j < final_world.locs.size(); ++j)
    rebuilt->locs[j].required = rebuilt->locs[j].required && final_world.locs[j].required;
  for (size_t s = 0; s < rebuilt->spots.size() && s < final_world.spots.size(); ++s)
    rebuilt->spots[s].required = rebuilt->spots[s].required && final_world.spots[s].required;
  return std::move(*rebuilt);
}

// The checks of the world logic: the final world is beatable by the reference solver, the
// image holds what the world placed, and the world read back from the image is beatable.
void check_world(std::vector<std::string>& problems, const qn_rando::rom::Rom& input, const qn_rando::Output& out,
                 const World& final_world, bool legacy_places) {
  if (!final_world.check_logic) return;
  if (auto why = reference_unbeatable(final_world)) problems.push_back("the final world is not beatable: " + *why);

  auto written = qn_rando::rom::Rom::from_body(out.body);
  if (written && written_by(out, "overworld")) check_continents(problems, input, *written, final_world, legacy_places);
  for (const ItemLoc& l : final_world.locs) {
    if (!written || l.site.kind != qn_rando::world::ItemSite::Kind::Offsets || l.item.is_none()) continue;
    for (uint32_t o : qn_rando::items::location_offsets(*written, std::span(&l, 1)))
      if (o >= written->prg.size() || written->prg[o] != l.item.value)
        problems.push_back(l.name + ": the image does not hold " + std::string(l.item.name()));
  }
  std::optional<World> rebuilt;
  if (written) rebuilt = rebuild_world(input, *written, out, final_world, &problems);
  if (!rebuilt) {
    problems.push_back("the output or the input does not give a world");
    return;
  }
  if (auto why = reference_unbeatable(*rebuilt)) problems.push_back("the written game is not beatable: " + *why);
  // Every major item the written game holds can be collected from the start, required or
  // not: a fill that put an item behind itself, or where nothing reaches, is seen here even
  // when the game can still be finished without that item.
  const qn_rando::world::Reach reach = reference_solve(*rebuilt, rebuilt->start_inventory);
  std::string stranded;
  for (size_t j = 0; j < rebuilt->locs.size(); ++j) {
    const ItemLoc& l = rebuilt->locs[j];
    if (l.item.is_none() || qn_rando::items::is_minor(l.item) || (j < reach.taken.size() && reach.taken[j])) continue;
    stranded += (stranded.empty() ? "" : ", ") + l.name + " (" + std::string(l.item.name()) + ")";
  }
  if (!stranded.empty()) problems.push_back("major items the written game never lets the hero collect: " + stranded);
}

}  // namespace

std::optional<World> written_world(const qn_rando::rom::Rom& input, const qn_rando::Output& out, const World& final_world,
                                   std::vector<std::string>* problems) {
  const auto written = qn_rando::rom::Rom::from_body(out.body);
  if (!written) return std::nullopt;
  return rebuild_world(input, *written, out, final_world, problems);
}

std::vector<std::string> check_output(qn_util::ByteView input, const qn_rando::flags::Flags& flags,
                                      const qn_rando::Output& out, const qn_rando::State& final_state) {
  std::vector<std::string> problems;
  if (out.body.size() != input.size())
    problems.push_back("body is " + std::to_string(out.body.size()) + " bytes, input " +
                       std::to_string(input.size()));
  if (qn_util::crc32(out.body) != out.crc32) problems.push_back("crc32 does not match the body");
  const uint32_t chr_size = static_cast<uint32_t>(out.chr_banks) * 8192;
  const uint32_t prg_size = static_cast<uint32_t>(out.prg_banks) * kBank;
  if (prg_size + chr_size != out.body.size()) problems.push_back("bank counts do not add up to the body");

  std::vector<uint16_t> changed;
  const auto old_bank = qn_rando::trap_policy::fixed_bank(input);
  const auto new_bank = qn_rando::trap_policy::fixed_bank(out.body);
  if (old_bank && new_bank)
    for (uint32_t i = 0; i < kBank; ++i)
      if ((*old_bank)[i] != (*new_bank)[i]) changed.push_back(static_cast<uint16_t>(0xC000 + i));
  if (changed != out.changed_fixed_bank) problems.push_back("changed_fixed_bank is not the byte comparison");

  std::map<std::string, Spans, std::less<>> fp;
  for (const auto& [writer, rows] : footprints())
    for (const BankRange& r : rows) fp[writer].prg.emplace_back(prg_of(r, prg_size, r.start), prg_of(r, prg_size, r.start) + (r.end - r.start));
  auto input_rom = qn_rando::rom::Rom::from_body(input);
  if (!input_rom) return {"the input is not an image: " + input_rom.error().message()};
  add_world_footprints(fp, *input_rom, final_state.world, prg_size);
  const AddSpan add = [&](std::string_view w, bool chr, uint32_t s, uint32_t e) {
    (chr ? fp[std::string(w)].chr : fp[std::string(w)].prg).emplace_back(s, e);
  };
  add_small_footprints(add, *input_rom);
  check_palaces(problems, add, *input_rom, flags, out, final_state);

  for (const qn_rando::rom::WriteRun& run : out.runs) {
    const std::string where = run.writer + " run " + (run.chr ? "CHR" : "PRG") + " $" +
                              qn_util::hex_upper(run.offset, 5) + "+" + std::to_string(run.length);
    auto it = fp.find(run.writer);
    if (it == fp.end()) {
      problems.push_back(where + ": the writer has no declared footprint");
      continue;
    }
    for (uint32_t at = run.offset; at < run.offset + run.length; ++at)
      if (!it->second.covers(run.chr, at)) {
        problems.push_back(where + " lies outside its footprint");
        break;
      }
  }
  check_world(problems, *input_rom, out, final_state.world,
              qn_rando::normalise(flags).overworld.legacy_vanilla_shuffled_locations);
  check_hints(problems, *input_rom, out, final_state);
  check_small(problems, input, flags, out, final_state);
  return problems;
}

}  // namespace qn_rando_testkit
