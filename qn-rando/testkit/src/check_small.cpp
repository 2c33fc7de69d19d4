#include "qn_rando_testkit/check_small.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <sstream>

#include "qn_rando/free_space.hpp"

namespace qn_rando_testkit {

namespace {

using qn_rando::rom::BankRange;
using qn_rando::rom::Owner;
using qn_rando::rom::Rom;

constexpr uint32_t kBank = 0x4000;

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

std::vector<Site> sites_of(std::string_view writer) {
  if (writer == "towns") return {{7, 0xE7D8, 1}, {3, 0x871B, 47 * 4}, {3, 0x8817, 47 * 4}};
  if (writer == "spells")
    return {{0, 0x8D7B, 64}, {0, 0x8DBB, 8},  {0, 0x8DFC, 2}, {0, 0x8E10, 6},   {0, 0x8E48, 16},
            {0, 0x8E6A, 1},  {0, 0x91DF, 1},  {0, 0x9470, 8}, {0, 0x985C, 2},   {0, 0x9C2A, 112},
            {3, 0xB52B, 2},  {3, 0xB4C3, 1},  {3, 0xB4CF, 1}, {3, 0xB4DB, 1},   {3, 0xB4E7, 1},
            {5, 0xBAE7, 8}};
  if (writer == "stats")
    return {{0, 0x9659, 48}, {0, 0x9E32, 72}, {0, 0x9F7A, 5}, {0, 0x8D7B, 64}, {7, 0xE66D, 8}, {7, 0xE2AF, 56}};
  if (writer == "drops") return {{7, 0xE870, 16}, {7, 0xE8A0, 1}, {7, 0xE8AD, 3}};
  if (writer == "qol")
    return {{3, 0xB614, 2}, {3, 0xB74D, 2}, {3, 0xB656, 2}, {0, 0x8E05, 3}, {7, 0xD4D4, 2}, {6, 0x93B1, 2},
            {7, 0xC9EA, 4}, {7, 0xCA08, 2}, {0, 0xA9F0, 4}, {7, 0xDDCC, 1}, {4, 0xBEB1, 2}, {0, 0xA19F, 6},
            {0, 0xA1DD, 6}, {0, 0x9272, 3}};
  if (writer == "cosmetic") {
    std::vector<Site> out;
    for (const auto& [bank, addr] : kHeroSites) out.push_back({bank, addr, bank >= 1 && bank <= 5 && addr < 0x8100 ? 15u : 3u});
    out.insert(out.end(), {{0, 0x90DA, 1}, {0, 0x8E8E, 1}, {0, 0x98EB, 1}, {0, 0x98EF, 2}, {0, 0x98F7, 1},
                           {6, 0x8017, 70}, {6, 0x805F, 17}, {6, 0x8487, 1}, {6, 0x9135, 24}, {6, 0x9D5E, 1},
                           {6, 0x9D62, 1}, {6, 0x9DA3, 1}});
    return out;
  }
  return {};
}

// The (section, line) pairs of a rendered spoiler.
std::map<std::string, std::vector<std::string>> sections(const std::string& spoiler) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(spoiler);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0 && line.size() > 6) {
      current = line.substr(3, line.size() - 6);
      continue;
    }
    if (!current.empty() && !line.empty()) out[current].push_back(line);
  }
  return out;
}

}  // namespace

void add_small_footprints(const AddSpan& add, const Rom& input) {
  const uint32_t prg_size = static_cast<uint32_t>(input.prg.size());
  const auto prg_of = [&](uint8_t bank, uint32_t addr) {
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

void check_small(std::vector<std::string>& problems, qn_util::ByteView input, const qn_rando::flags::Flags& flags,
                 const qn_rando::Output& out, const qn_rando::State& final_state) {
  (void)problems, (void)input, (void)flags, (void)final_state;
  (void)sections(out.spoiler);
}

}  // namespace qn_rando_testkit
