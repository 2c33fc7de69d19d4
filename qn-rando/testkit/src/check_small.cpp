/*
 * Records which image bytes each small randomizer step may write, and checks that step's output
 * against the spoiler. sites_of gives fixed byte spans for each writer name. add_small_footprints
 * turns those spans and the free-space ranges each writer claims into image offsets, and passes
 * them to the caller's add callback. sections splits the spoiler into titled sections; check_small
 * and the palace checker both read lines from them. check_small parses the input and output
 * images, then compares each spoiler line to the bytes the output holds.
 */
#include "qn_rando_testkit/check_small.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <tuple>

#include "qn_rando/cosmetic.hpp"
#include "qn_rando/drops.hpp"
#include "qn_rando/enemies/shuffle.hpp"
#include "qn_rando/free_space.hpp"
#include "qn_rando/stats.hpp"
#include "qn_rando/world.hpp"

namespace qn_rando_testkit {

namespace {

using qn_rando::rom::BankRange;
using qn_rando::rom::Owner;
using qn_rando::rom::Rom;
using qn_util::Bytes;

// Size of one switchable PRG bank. prg_of multiplies a bank number by it, and subtracts it from
// the PRG size to find the fixed last bank.
constexpr uint32_t kBank = 0x4000;

// A span of bytes a writer may touch, given as a CPU bank and address (a window from $8000) and a
// length in bytes.
struct Site {
  uint8_t bank;
  uint16_t addr;
  uint32_t length;
};

// The hero's 25 palettes: bank, address.
constexpr std::array<std::pair<uint8_t, uint16_t>, 25> kHeroSites = {{
    {0, 0xA84A}, {1, 0x809F}, {1, 0x80AF}, {1, 0x80BF}, {1, 0x80CF}, {2, 0x809F}, {2, 0x80AF},
    {2, 0x80BF}, {2, 0x80CF}, {3, 0x809F}, {3, 0x80AF}, {3, 0x80BF}, {3, 0x80CF}, {3, 0x80DF},
    {4, 0x809F}, {4, 0x80AF}, {4, 0x80BF}, {4, 0x80CF}, {5, 0x809F}, {5, 0x80AF}, {5, 0x80BF},
    {5, 0x80CF}, {5, 0xBC09}, {7, 0xC454}, {7, 0xC46C},
}};

// An unknown writer name gets no spans. It can still get its claimed free-space ranges in
// add_small_footprints.
std::vector<Site> sites_of(std::string_view writer) {
  if (writer == "towns") return {{7, 0xE7D8, 1}, {3, 0x871B, 47 * 4}, {3, 0x8817, 47 * 4}};
  if (writer == "spells")
    return {{0, 0x8D7B, 64}, {0, 0x8DBB, 8},  {0, 0x8DFC, 2}, {0, 0x8E10, 6},   {0, 0x8E48, 16},
            {0, 0x8E6A, 1},  {0, 0x91DF, 1},  {0, 0x9470, 8}, {0, 0x985C, 2},   {0, 0x9C2A, 112},
            {3, 0xB52B, 2},  {3, 0xB4C3, 1},  {3, 0xB4CF, 1}, {3, 0xB4DB, 1},   {3, 0xB4E7, 1},
            {5, 0xBAE7, 8}};
  if (writer == "stats")
    return {{0, 0x9659, 48}, {0, 0x9E32, 72}, {0, 0x9F7A, 5}, {0, 0x8D7B, 64}, {7, 0xE66D, 8}, {7, 0xE2AF, 56}};
  if (writer == "enemies") {
    std::vector<Site> out;
    for (uint8_t bank : {1, 2, 4, 5}) {
      out.push_back({bank, 0x9421, 0x24});   // hit points
      out.push_back({bank, 0x94D5, 0x48});   // attributes and their companions
      out.push_back({bank, 0x88A0, 0x400});  // enemy lists
    }
    out.insert(out.end(), {{4, 0xA921, 0x24}, {4, 0xA9D5, 0x48}, {4, 0xBC76, 4}, {4, 0xB031, 1}, {4, 0xBB70, 1},
                           {4, 0xBAD2, 1}, {4, 0xAFC2, 1}, {4, 0xB24C, 1}, {4, 0xAE82, 1}, {4, 0xBAD9, 1},
                           {4, 0xB4BF, 1}, {4, 0xB126, 1}, {4, 0x9912, 6}, {5, 0x9EC6, 1}, {5, 0xA3CF, 1},
                           {5, 0xA403, 1}, {5, 0xA3F6, 1}, {5, 0xA0A8, 1}, {7, 0xE2FE, 1}, {7, 0xE304, 1}});
    return out;
  }
  if (writer == "drops") return {{7, 0xE870, 16}, {7, 0xE8A0, 1}, {7, 0xE8AD, 3}};
  if (writer == "qol")
    return {{3, 0xB614, 2}, {3, 0xB74D, 2}, {3, 0xB656, 2}, {0, 0x8E05, 3}, {7, 0xD4D4, 2}, {6, 0x93B1, 2},
            {7, 0xC9EA, 4}, {7, 0xCA08, 2}, {0, 0xA9F0, 4}, {7, 0xDDCC, 1}, {4, 0xBEB1, 2}, {0, 0xA19F, 6},
            {0, 0xA1DD, 6}, {0, 0x9272, 3}};
  if (writer == "cosmetic") {
    std::vector<Site> out;
    // Hero palette sites in banks 1 to 5 below $8100 span 15 bytes, and every other site spans 3.
    // For example, {1, 0x809F} gives 15 bytes, while {0, 0xA84A} and {5, 0xBC09} give 3.
    for (const auto& [bank, addr] : kHeroSites) out.push_back({bank, addr, bank >= 1 && bank <= 5 && addr < 0x8100 ? 15u : 3u});
    out.insert(out.end(), {{0, 0x90DA, 1}, {0, 0x8E8E, 1}, {0, 0x98EB, 1}, {0, 0x98EF, 2}, {0, 0x98F7, 1},
                           {6, 0x8017, 70}, {6, 0x805F, 17}, {6, 0x8487, 1}, {6, 0x9135, 24}, {6, 0x9D5E, 1},
                           {6, 0x9D62, 1}, {6, 0x9DA3, 1}});
    return out;
  }
  return {};
}

}  // namespace

// Splits the spoiler into sections keyed by title, keeping each section's non-empty lines in
// order.
std::map<std::string, std::vector<std::string>> sections(const std::string& spoiler) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(spoiler);
  std::string line, current;
  while (std::getline(in, line)) {
    // A header must start with "== " and be longer than 6 characters. The title is the line
    // without its first three and last three characters, so "== Stats ==" gives "Stats".
    if (line.rfind("== ", 0) == 0 && line.size() > 6) {
      current = line.substr(3, line.size() - 6);
      continue;
    }
    // Lines before the first header are dropped. A title that appears twice collects the lines of
    // both sections under one key.
    if (!current.empty() && !line.empty()) out[current].push_back(line);
  }
  return out;
}

// Adds, for each small writer, its fixed sites and every range claimed by the shared, pool and
// reserved owners. Ranges of the shared owner are therefore added once for each writer.
void add_small_footprints(const AddSpan& add, const Rom& input) {
  const uint32_t prg_size = static_cast<uint32_t>(input.prg.size());
  const auto prg_of = [&](uint8_t bank, uint32_t addr) {
    // An address at $C000 or above maps into the last 16 KiB of PRG, whatever the bank. Lower
    // addresses map to bank * 0x4000 + (addr - $8000). For example, bank 3 $871B gives 0xC71B, and
    // $E7D8 with a 0x20000-byte PRG gives 0x1E7D8.
    return addr >= 0xC000 ? prg_size - kBank + (addr - 0xC000) : bank * kBank + (addr - 0x8000);
  };
  for (std::string_view writer : {"towns", "spells", "stats", "enemies", "drops", "qol", "cosmetic"}) {
    for (const Site& s : sites_of(writer)) add(writer, false, prg_of(s.bank, s.addr), prg_of(s.bank, s.addr) + s.length);
    for (Owner owner : {Owner::shared(), Owner::pool(writer), Owner::reserved(writer)})
      for (const BankRange& r : qn_rando::rom::claimed_ranges(owner))
        add(writer, false, prg_of(r.bank, r.start), prg_of(r.bank, r.start) + (r.end - r.start));
  }
  // The sprite patch may redraw any graphics.
  add("cosmetic", true, 0, static_cast<uint32_t>(input.chr.size()));
}

// Reports a problem for each spoiler line that disagrees with the output bytes it describes. It
// also checks a few rules that the written tables must keep.
void check_small(std::vector<std::string>& problems, qn_util::ByteView input, const qn_rando::flags::Flags& flags,
                 const qn_rando::Output& out, const qn_rando::State& final_state) {
  auto in = Rom::from_body(input);
  auto now = Rom::from_body(out.body);
  // Nothing is checked when either body fails to parse as an image.
  if (!in || !now) return;
  const auto lines = sections(out.spoiler);
  const auto section = [&](const std::string& name) {
    auto it = lines.find(name);
    return it == lines.end() ? std::vector<std::string>{} : it->second;
  };
  const auto byte = [&](const Rom& r, uint8_t bank, uint16_t addr) { return *r.read_cpu(bank, addr); };
  const auto bytes = [&](const Rom& r, uint8_t bank, uint16_t addr, size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b.push_back(byte(r, bank, static_cast<uint16_t>(addr + i)));
    return b;
  };
  const auto decimal = [](const Bytes& b) {
    std::string t;
    for (uint8_t x : b) t += (t.empty() ? "" : " ") + std::to_string(x);
    return t;
  };
  const auto halves = [&](const Bytes& b) {
    Bytes h;
    for (uint8_t x : b) h.push_back(static_cast<uint8_t>(x / 2));
    return decimal(h);
  };

  // Stats: the lines say what the tables hold; experience rises and shares its top value.
  auto read_rows = qn_rando::stats::read_experience(*now);
  // An experience table that cannot be read also ends every later check.
  if (!read_rows) return;
  const qn_rando::stats::Rows rows = *read_rows;
  const std::array<const char*, 3> stat = {"Attack", "Magic", "Life"};
  const std::array<uint8_t, 3> caps = {flags.stats.attack_level_cap, flags.stats.magic_level_cap, flags.stats.life_level_cap};
  const std::vector<std::string> stats = section("Stats");
  const bool exp_written = std::ranges::any_of(stats, [](const std::string& l) { return l.find(" experience (") != std::string::npos; });
  // The rows are Attack, Magic and Life, in that order. Each row has 8 values: levels 2 to 8, then
  // the 1-up.
  for (size_t r = 0; r < 3; ++r) {
    std::string values;
    for (uint16_t v : rows[r]) values += (values.empty() ? "" : " ") + std::to_string(v);
    if (exp_written && std::ranges::find(stats, std::string(stat[r]) + " experience (L2-L8, 1-up): " + values) == stats.end())
      problems.push_back(std::string(stat[r]) + " experience line differs from the table");
    if (!std::ranges::is_sorted(rows[r])) problems.push_back(std::string(stat[r]) + " experience decreases");
    if (!exp_written) continue;
    // The cap is clamped to 1..8, and every value from index cap-1 onward must equal the Attack
    // row's last value. With a cap of 5, indices 4 to 7 must all equal rows[0][7].
    const size_t cap = std::clamp<uint8_t>(caps[r], 1, 8);
    for (size_t e = cap - 1; e < 8; ++e)
      if (rows[r][e] != rows[0][7]) problems.push_back(std::string(stat[r]) + " experience above the cap is not the shared top");
  }
  for (const std::string& l : stats) {
    if (l.rfind("Attack damage: ", 0) == 0 && l != "Attack damage: " + decimal(bytes(*now, 7, 0xE66D, 8)))
      problems.push_back("attack damage line differs from the table");
  }
  // After a line that is exactly the title and a colon, the next n lines each hold one 8-byte row.
  // Each line is compared from character 11 onward with the row's bytes halved, so a byte of 24
  // must print as 12. The check stops early if the section runs out of lines.
  const auto check_grid = [&](const std::string& title, uint8_t bank, uint16_t addr, size_t n) {
    auto it = std::ranges::find(stats, title + ":");
    if (it == stats.end()) return;
    for (size_t r = 0; r < n && it + 1 + static_cast<std::ptrdiff_t>(r) < stats.end(); ++r) {
      const std::string& l = *(it + 1 + static_cast<std::ptrdiff_t>(r));
      if (l.size() < 11 || l.substr(11) != halves(bytes(*now, bank, static_cast<uint16_t>(addr + 8 * r), 8)))
        problems.push_back(title + " row " + std::to_string(r) + " differs from the table");
    }
  };
  check_grid("Damage taken (per life level)", 7, 0xE2AF, 7);
  check_grid("Spell costs (per magic level)", 0, 0x8D7B, 8);

  // The World's spell costs follow the cost table.
  auto vanilla_world = qn_rando::world::World::vanilla(*in);
  if (final_state.world.check_logic && vanilla_world) {
    // spell_order maps each written slot to an input spell. moved gathers the input's 8-byte cost
    // rows in that order, so if perm[0] is 3, slot 0 takes input bytes 24 to 31.
    const std::array<uint8_t, 8>& perm = final_state.spell_order;
    const Bytes input_costs = bytes(*in, 0, 0x8D7B, 64);
    Bytes moved(64);
    for (size_t slot = 0; slot < 8; ++slot)
      for (size_t l = 0; l < 8; ++l) moved[slot * 8 + l] = input_costs[perm[slot] * 8 + l];
    if (final_state.world.spell_costs !=
        qn_rando::stats::spell_containers(vanilla_world->spell_costs, perm, moved, bytes(*now, 0, 0x8D7B, 64)))
      problems.push_back("the World's spell costs do not follow the cost table");
  }

  // Spells and drops: numbers in their lines are the bytes.
  for (const std::string& l : section("Spells")) {
    // The refill is told in bars of 16, so a byte of 0x30 must read "3 bars".
    if (l.rfind("Life spell refill: ", 0) == 0 && l != "Life spell refill: " + std::to_string(byte(*now, 0, 0x8E6A) / 16) + " bars")
      problems.push_back("Life refill line differs from the byte");
    // Character 30 is where the text after "$" begins, and it must be the byte as two uppercase
    // hex digits.
    if (l.rfind("Spell spell creates enemy id $", 0) == 0 && l.substr(30) != qn_util::hex_upper(byte(*now, 0, 0x91DF), 2))
      problems.push_back("Spell enemy line differs from the byte");
  }
  for (const std::string& l : section("Drops")) {
    // Each drop table holds 8 item codes, with the small table's 8 bytes followed directly by the
    // large table's. Each code is printed by its item name, joined with ", ".
    for (auto [name, addr] : {std::pair{"Small", uint16_t{0xE870}}, std::pair{"Large", uint16_t{0xE878}}}) {
      if (l.rfind(std::string(name) + " enemies drop: ", 0) != 0) continue;
      std::string names;
      for (uint8_t code : bytes(*now, 7, addr, 8)) names += (names.empty() ? "" : ", ") + std::string(qn_rando::drops::item_name(code));
      if (l != std::string(name) + " enemies drop: " + names) problems.push_back(std::string(name) + " drop line differs from the table");
    }
    if (l.rfind("An item drops every ", 0) == 0 && l != "An item drops every " + std::to_string(byte(*now, 7, 0xE8A0)) + " kills")
      problems.push_back("drop frequency line differs from the byte");
  }

  // Enemies: boss lines (Sollitar may move later, with its own log line), stolen experience,
  // list lengths, standing places and the permuted attribute counts.
  namespace en = qn_rando::enemies;
  // A log line about Sollitar's hit points means its spoiler line is not compared with the byte.
  const bool horse_fixed = std::ranges::any_of(out.log, [](const std::string& l) { return l.rfind("enemies: Sollitar HP", 0) == 0; });
  for (const std::string& l : section("Enemies")) {
    for (const auto& b : en::data::BOSSES) {
      const std::string head = std::string(b.name) + " hit points: ";
      if (l.rfind(head, 0) != 0 || (b.hp == en::data::SOLLITAR_HP && horse_fixed)) continue;
      // When Sollitar's hit-point byte reads 0xE3, its line is not compared either.
      const bool one_hit_sollitar = b.hp == en::data::SOLLITAR_HP && byte(*now, 4, b.hp) == 0xE3;
      if (!one_hit_sollitar && l != head + std::to_string(byte(*now, 4, b.hp))) problems.push_back(head + "line differs from the byte");
    }
  }
  const std::vector<qn_rando::rom::WriteRun>& runs = out.runs;
  const bool enemies_wrote = std::ranges::any_of(runs, [](const qn_rando::rom::WriteRun& r) { return r.writer == "enemies"; });
  if (enemies_wrote) {
    namespace sh = en::shuffle;
    std::vector<sh::Area> areas = sh::overworld_areas();
    areas.insert(areas.end(), sh::palace_areas().begin(), sh::palace_areas().end());
    auto sites = sh::collect_lists(*in, areas);
    const bool mixing = flags.enemies.mix_large_and_small == qn_rando::flags::Tri::On;
    // If the lists cannot be collected, the loop runs over an empty vector and no list is checked.
    for (const sh::ListSite& site : sites ? *sites : std::vector<sh::ListSite>{}) {
      // The first byte at a list's address must match between the two images. A list whose length
      // changed is reported, and its entries are compared only when both lists parse with the same
      // size.
      if (byte(*in, site.bank, site.addr) != byte(*now, site.bank, site.addr))
        problems.push_back("an enemy list changed its length");
      auto before = sh::read_list(*in, site.bank, site.addr);
      auto after = sh::read_list(*now, site.bank, site.addr);
      if (!before || !after || before->size() != after->size()) continue;
      // Every palace area keeps a small enemy's row when not mixing, the Gilded Palace's too.
      const bool palace = site.group == en::data::Group::Palaces125 || site.group == en::data::Group::Palaces346 ||
                          site.group == en::data::Group::Gilded;
      for (size_t i = 0; i < after->size(); ++i) {
        const sh::Entry& e = (*after)[i];
        if (e == (*before)[i]) continue;
        const auto kind = en::data::kind_of(site.group, e.id);
        if (kind != en::data::Kind::Small && kind != en::data::Kind::Large) continue;
        // These six ids are never placement-checked. Neither are small enemies in palace areas
        // when large and small are not mixed.
        const bool special = (e.id == 0x20 || e.id == 0x1F || e.id == 0x1E || e.id == 0x23 || e.id == 0x1D || e.id == 0x16);
        if (special || (palace && !mixing && kind == en::data::Kind::Small)) continue;
        // The row an enemy stands on is its own row for a small enemy and one row lower for a
        // large one. That row must be standable at the enemy's column in each of the site's grids.
        const int foot = e.row + (kind == en::data::Kind::Large ? 1 : 0);
        for (const auto& g : site.grids) {
          const auto standable = g.standable_rows(e.column, 0, 13);
          if (std::ranges::find(standable, foot) == standable.end())
            problems.push_back("enemy " + qn_util::hex_upper(e.id, 2) + " of the list at bank " + std::to_string(site.bank) + " $" +
                               qn_util::hex_upper(site.addr, 4) + " does not stand at column " + std::to_string(e.column));
        }
      }
    }
    // For each group, counts the enemies whose first attribute byte has a given bit set. Counts of
    // bit 0x20 (sword-immune) must match only when sword_immunity is at most 1, while counts of
    // bit 0x10 (stealing) must always match.
    for (en::data::Group g : en::data::GROUPS) {
      const auto count = [&](const Rom& r, uint8_t bit) {
        size_t n = 0;
        for (uint8_t id : en::data::sets(g).all()) n += (byte(r, en::data::bank_of(g), en::data::attr1(g, id)) & bit) != 0;
        return n;
      };
      if (flags.enemies.sword_immunity <= 1 && count(*in, 0x20) != count(*now, 0x20))
        problems.push_back(std::string(en::data::group_name(g)) + " changed its number of sword-immune enemies");
      if (count(*in, 0x10) != count(*now, 0x10))
        problems.push_back(std::string(en::data::group_name(g)) + " changed its number of stealing enemies");
    }
  }

  // Cosmetics: colour lines are the bytes, random colours come from the pool.
  const std::array<std::tuple<const char*, uint8_t, uint16_t, qn_rando::flags::NesColor>, 4> slots = {{
      {"Outline", 1, 0x809F, flags.cosmetic.tunic_outline},
      {"Skin", 1, 0x80A0, flags.cosmetic.skin_tone},
      {"Tunic", 1, 0x80A1, flags.cosmetic.tunic},
      {"Shield tunic", 0, 0x8E8E, flags.cosmetic.shield_tunic},
  }};
  const std::vector<uint8_t> pool = qn_rando::cosmetic::random_color_pool();
  for (const auto& [label, bank, addr, option] : slots) {
    const uint8_t colour = byte(*now, bank, addr);
    const std::string line = std::string(label) + " colour: $" + qn_util::hex_upper(colour, 2);
    const auto cos = section("Cosmetics");
    // Any colour option that is not Default must appear as a line such as "Tunic colour: $16". A
    // Random colour must also be one of the pool's values.
    if (option.kind != qn_rando::flags::NesColor::Kind::Default && std::ranges::find(cos, line) == cos.end())
      problems.push_back(line + " is not in the spoiler");
    if (option.kind == qn_rando::flags::NesColor::Kind::Random && std::ranges::find(pool, colour) == pool.end())
      problems.push_back(std::string(label) + " got an excluded colour");
  }
}

}  // namespace qn_rando_testkit
