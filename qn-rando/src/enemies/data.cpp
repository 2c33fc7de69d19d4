/*
 * Holds the per-group enemy ID lists and the address arithmetic that locates each enemy's hit
 * point and attribute bytes, plus two fix-ups that follow boss hit point changes. Each Group value
 * indexes the same position in the five-entry set, bank and name tables, so the enum order must
 * match them. EnemySets splits IDs into four lists indexed by Kind, and kind_of searches them. The
 * update functions compare the working ROM with the vanilla ROM and rewrite code only when a hit
 * point byte has changed.
 */
#include "qn_rando/enemies/data.hpp"

#include <algorithm>

#include "qn_rando/pipeline.hpp"

namespace qn_rando::enemies::data {

namespace {

const std::array<EnemySets, 5>& all_sets() {
  // Entries follow Group order, and within each entry the list index is the Kind.
  static const std::array<EnemySets, 5> kSets = {{
      {{{{0x03, 0x04, 0x05, 0x11, 0x12, 0x1C, 0x1F},
         {0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x20},
         {0x06, 0x07, 0x0A, 0x0D, 0x0E},
         {0x0B, 0x0C, 0x0F, 0x1D}}}},
      {{{{0x03, 0x04, 0x05, 0x11, 0x12, 0x16},
         {0x14, 0x18, 0x19, 0x1A, 0x1B, 0x1C},
         {0x06, 0x07, 0x0A, 0x0D, 0x0E, 0x15},
         {0x0B, 0x0F, 0x17}}}},
      {{{{0x03, 0x04, 0x11, 0x12},
         {0x0C, 0x18, 0x19, 0x1A, 0x1D, 0x1E, 0x1F, 0x23},
         {0x06, 0x07, 0x0E},
         {0x0B, 0x0F, 0x1B, 0x0A}}}},
      {{{{0x03, 0x04, 0x11},
         {0x0C, 0x18, 0x19, 0x1A, 0x1D, 0x1E, 0x1F, 0x23},
         {0x06, 0x07, 0x0E},
         {0x0B, 0x0F, 0x1B}}}},
      {{{{0x03, 0x04, 0x11, 0x12},
         {0x18, 0x19, 0x1A, 0x1D},
         {0x06, 0x14, 0x15, 0x17, 0x1E},
         {0x0B, 0x0C, 0x0F, 0x16}}}},
  }};
  return kSets;
}

std::vector<uint8_t> id_run(uint8_t first, uint8_t last) {
  std::vector<uint8_t> out;
  // The counter is unsigned so that a last of 0xFF still ends the loop; a uint8_t counter would
  // wrap to 0. Both bounds are inclusive.
  for (unsigned id = first; id <= last; ++id) out.push_back(static_cast<uint8_t>(id));
  return out;
}

}  // namespace

std::vector<uint8_t> EnemySets::all() const {
  std::vector<uint8_t> out;
  // Lists are concatenated in Kind order.
  for (const auto& l : lists) out.insert(out.end(), l.begin(), l.end());
  return out;
}

std::vector<uint8_t> EnemySets::ground() const {
  // Only lists 0 and 1 are included.
  std::vector<uint8_t> out = lists[0];
  out.insert(out.end(), lists[1].begin(), lists[1].end());
  return out;
}

const EnemySets& sets(Group g) { return all_sets()[static_cast<size_t>(g)]; }

std::optional<Kind> kind_in(const EnemySets& s, uint8_t id) {
  for (size_t k = 0; k < s.lists.size(); ++k)
    if (std::ranges::find(s.lists[k], id) != s.lists[k].end()) return static_cast<Kind>(k);
  return std::nullopt;
}

std::optional<Kind> kind_of(Group g, uint8_t id) {
  // The two palace groups fall back to each other's lists, and both map to bank 4 in bank_of.
  if (auto k = kind_in(sets(g), id)) return k;
  if (g == Group::Palaces125) return kind_in(sets(Group::Palaces346), id);
  if (g == Group::Palaces346) return kind_in(sets(Group::Palaces125), id);
  return std::nullopt;
}

uint8_t bank_of(Group g) {
  static constexpr std::array<uint8_t, 5> kBanks = {1, 2, 4, 4, 5};
  return kBanks[static_cast<size_t>(g)];
}

std::string_view group_name(Group g) {
  static constexpr std::array<std::string_view, 5> kNames = {"West", "East", "Palaces 1/2/5", "Palaces 3/4/6",
                                                             "Gilded Palace"};
  return kNames[static_cast<size_t>(g)];
}

std::vector<uint8_t> hp_ids(Group g) {
  std::vector<uint8_t> out;
  const auto add = [&](uint8_t a, uint8_t b) {
    const auto run = id_run(a, b);
    out.insert(out.end(), run.begin(), run.end());
  };
  // Runs are inclusive. For example, the palace groups get 2 + 26 + 1 = 29 IDs.
  switch (g) {
    case Group::West: add(0x03, 0x22); break;
    case Group::East: add(0x03, 0x1D); break;
    case Group::Palaces125:
    case Group::Palaces346:
      add(0x03, 0x04), add(0x06, 0x1F), add(0x23, 0x23);
      break;
    case Group::Gilded:
      add(0x03, 0x04), add(0x06, 0x0A), add(0x0D, 0x12), add(0x14, 0x1A), add(0x1D, 0x1D);
      break;
  }
  return out;
}

// Palaces346 tables sit 0x1500 above the others in the same bank. For ID 0x05, hp_addr is 0xA926
// for Palaces346 and 0x9426 for any other group.
uint16_t hp_addr(Group g, uint8_t id) { return static_cast<uint16_t>((g == Group::Palaces346 ? 0xA921 : 0x9421) + id); }
uint16_t attr1(Group g, uint8_t id) { return static_cast<uint16_t>((g == Group::Palaces346 ? 0xA9D5 : 0x94D5) + id); }
uint16_t immunity_pair(Group g, uint8_t id) {
  return static_cast<uint16_t>((g == Group::Palaces346 ? 0xA9F9 : 0x94F9) + id);
}

RandoStatus update_boss_bar_divisors(Ctx& ctx, const rom::Rom& vanilla) {
  for (const Boss& b : BOSSES) {
    auto hp = ctx.rom.read_cpu(BOSS_BANK, b.hp);
    auto old = vanilla.read_cpu(BOSS_BANK, b.hp);
    if (!hp) return qn_util::err(hp.error());
    if (!old) return qn_util::err(old.error());
    // Bosses whose hit points are unchanged from vanilla keep their divisors. Read errors from
    // either ROM are returned before this comparison.
    if (*hp == *old) continue;
    // The divisor is hp/8 rounded up, with a minimum of 1: hp 8 gives 1, hp 9 gives 2 and hp 65
    // gives 9.
    const uint8_t divisor = *hp <= 8 ? 1 : static_cast<uint8_t>((*hp - 1) / 8 + 1);
    for (size_t i = 0; i < b.divisor_count; ++i) {
      auto op = ctx.rom.read_cpu(BOSS_BANK, static_cast<uint16_t>(b.divisors[i] - 1));
      if (!op) return qn_util::err(op.error());
      // Only a divisor site whose preceding byte is the expected 0xA9 opcode is rewritten; other
      // sites are skipped silently.
      if (*op != 0xA9) continue;
      if (RandoStatus r = ctx.rom.write_cpu(BOSS_BANK, b.divisors[i], {&divisor, 1}); !r) return r;
    }
  }
  return qn_util::Status{};
}

RandoStatus update_big_bubble_threshold(Ctx& ctx, const rom::Rom& vanilla) {
  auto hp = ctx.rom.read_cpu(STORMWING_BANK, BIG_BUBBLE_HP);
  auto old = vanilla.read_cpu(STORMWING_BANK, BIG_BUBBLE_HP);
  auto op = ctx.rom.read_cpu(STORMWING_BANK, BIG_BUBBLE_CMP);
  for (const auto* r : {&hp, &old, &op})
    if (!*r) return qn_util::err(r->error());
  if (*hp == *old || *op != 0xC9) return qn_util::Status{};
  // The product is computed in int, so even 255 gives 191 without overflow; hp 40 gives 30.
  const auto threshold = static_cast<uint8_t>(*hp * 3 / 4);
  return ctx.rom.write_cpu(STORMWING_BANK, BIG_BUBBLE_CMP + 1, {&threshold, 1});
}

}  // namespace qn_rando::enemies::data
