// The light randomizer's rewrites of the ROM's tables: enemy hit points and damage,
// experience, level-up and spell costs, and the recoloured palettes. Each entry takes its own
// random value from the seed, so one option gives a spread of percentages, not one factor.

#include <algorithm>
#include <cstdlib>

#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/rando.hpp"
#include "qn_core/enh/splitmix64.hpp"
#include "qn_core/machine/game.hpp"

namespace qn_core::enh::rando {

namespace {

constexpr size_t BANK_SIZE = game::PRG_BANK_SIZE;

size_t bank_offset(unsigned bank, uint16_t addr) { return bank * BANK_SIZE + (addr - 0x8000u); }

bool fits(qn_util::ByteView prg, size_t offset, size_t len) { return offset <= prg.size() && len <= prg.size() - offset; }

qn_util::ByteView at(qn_util::ByteView prg, size_t offset, size_t len) { return prg.subspan(offset, len); }

// Between half the option and the whole option, toward the option's sign.
int jitter(uint64_t base, uint64_t i, int pct) {
  const int half = pct / 2;
  const uint64_t span = static_cast<uint64_t>(std::abs(pct - half)) + 1;
  const int r = static_cast<int>(entry_value(base, i) % span);
  return pct > 0 ? half + r : half - r;
}

// Rounded half up; delta is at least -25, so the product stays positive.
uint32_t scale(uint32_t v, int delta) { return (v * static_cast<uint32_t>(100 + delta) + 50) / 100; }

uint32_t jittered(uint32_t v, uint64_t base, uint64_t i, int pct) { return scale(v, jitter(base, i, pct)); }

// The options as used: levels and containers at most 8, percentages -25..25, palette_rando at
// most 2, start_items its low ten bits.
RandoOpts limited(const RandoOpts& o) {
  RandoOpts c = o;
  for (uint8_t* v : {&c.start_attack, &c.start_magic, &c.start_life, &c.start_containers_heart,
                     &c.start_containers_magic})
    *v = std::min<uint8_t>(*v, 8);
  for (int8_t* p : {&c.enemy_hp_pct, &c.enemy_dmg_pct, &c.xp_pct, &c.level_cost_pct, &c.spell_cost_pct})
    *p = std::clamp<int8_t>(*p, -25, 25);
  c.palette_rando = std::min<uint8_t>(c.palette_rando, 2);
  c.start_items &= 0x3FF;
  return c;
}

// --- tables ---

constexpr uint16_t HP_ADDR = 0x9421;
constexpr size_t HP_ENTRIES = 36;
constexpr uint16_t DAMAGE_ADDR = 0xE2AF;
constexpr size_t DAMAGE_ENTRIES = 56;
constexpr uint16_t XP_LO_ADDR = 0xDDC0;
constexpr uint16_t XP_HI_ADDR = 0xDDDC;
constexpr size_t XP_ENTRIES = 16;
constexpr size_t LEVEL_HI = 0x1659;  // bank 0 $9659: attack levels 1-8, magic 1-8, life 1-8
constexpr size_t LEVEL_LO = 0x1671;
constexpr size_t LEVEL_ENTRIES = 24;
constexpr size_t SPELL_COSTS = 0xD7B;  // bank 0 $8D7B
constexpr size_t SPELL_ENTRIES = 64;

void hit_points(PatchList& list, qn_util::ByteView prg, int pct, uint64_t seed) {
  const uint64_t base = table_base(seed, HP_TABLE);
  for (unsigned bank = 1; bank <= 5; ++bank) {
    const size_t offset = bank_offset(bank, HP_ADDR);
    // Tables lie at rising offsets: once one does not fit, none of the later banks does.
    if (!fits(prg, offset, HP_ENTRIES)) return;
    push_if_changed(list, prg, offset, hp_patches(at(prg, offset, HP_ENTRIES), base, pct, bank * 256u));
  }
}

void experience(PatchList& list, qn_util::ByteView prg, int pct, uint64_t seed) {
  const size_t lo = fixed_bank_offset(prg.size(), XP_LO_ADDR);
  const size_t hi = fixed_bank_offset(prg.size(), XP_HI_ADDR);
  if (!fits(prg, lo, XP_ENTRIES) || !fits(prg, hi, XP_ENTRIES)) return;
  const uint64_t base = table_base(seed, XP_TABLE);
  qn_util::Bytes lows(XP_ENTRIES), highs(XP_ENTRIES);
  for (size_t i = 0; i < XP_ENTRIES; ++i) {
    uint32_t v = static_cast<uint32_t>(prg[hi + i] << 8 | prg[lo + i]);
    if (v != 0) v = std::min<uint32_t>(jittered(v, base, i, pct), 9999);
    lows[i] = static_cast<uint8_t>(v);
    highs[i] = static_cast<uint8_t>(v >> 8);
  }
  push_if_changed(list, prg, lo, std::move(lows));
  push_if_changed(list, prg, hi, std::move(highs));
}

// Each group's costs never fall from one level to the next, and the cost of its eighth level
// (the last level-up) stays the game's own.
void level_costs(PatchList& list, qn_util::ByteView prg, int pct, uint64_t seed) {
  if (!fits(prg, LEVEL_HI, 2 * LEVEL_ENTRIES)) return;
  const uint64_t base = table_base(seed, LEVEL_COST_TABLE);
  qn_util::Bytes highs(prg.begin() + LEVEL_HI, prg.begin() + LEVEL_HI + LEVEL_ENTRIES);
  qn_util::Bytes lows(prg.begin() + LEVEL_LO, prg.begin() + LEVEL_LO + LEVEL_ENTRIES);
  for (size_t group = 0; group < 3; ++group) {
    uint32_t previous = 0;
    for (size_t j = 0; j < 7; ++j) {
      const size_t i = group * 8 + j;
      const uint32_t v = static_cast<uint32_t>(highs[i] << 8 | lows[i]);
      const uint32_t scaled = std::min<uint32_t>(jittered(v, base, i, pct), 8999);
      uint32_t now;
      if (j == 0)
        now = v == 0 ? 1 : scaled;
      else
        now = v == 0 ? previous : std::max(previous, scaled);
      highs[i] = static_cast<uint8_t>(now >> 8);
      lows[i] = static_cast<uint8_t>(now);
      previous = now;
    }
  }
  push_if_changed(list, prg, LEVEL_HI, std::move(highs));
  push_if_changed(list, prg, LEVEL_LO, std::move(lows));
}

// --- palettes ---

constexpr size_t PALETTE_SIZE = 16;
constexpr uint8_t HERO_COLOURS[] = {0x18, 0x36, 0x2A};

struct Place {
  uint8_t bank;  // 7: the fixed bank
  uint16_t addr;
};

// Where the ROM keeps the hero's three colours, in list order.
constexpr Place HERO_PLACES[] = {
    {0, 0xA84A},                                              //
    {1, 0x809F}, {1, 0x80AF}, {1, 0x80BF}, {1, 0x80CF},       //
    {2, 0x809F}, {2, 0x80AF}, {2, 0x80BF}, {2, 0x80CF},       //
    {3, 0x809F}, {3, 0x80AF}, {3, 0x80BF}, {3, 0x80CF}, {3, 0x80DF},
    {4, 0x809F}, {4, 0x80AF}, {4, 0x80BF}, {4, 0x80CF},       //
    {5, 0x809F}, {5, 0x80AF}, {5, 0x80BF}, {5, 0x80CF},       //
    {7, 0xC454}, {7, 0xC46C},
};
static_assert(std::size(HERO_PLACES) == 24);

size_t place_offset(size_t prg_len, Place p) {
  return p.bank == 7 ? fixed_bank_offset(prg_len, p.addr) : bank_offset(p.bank, p.addr);
}

// Moves the hue forward by r + 1 places in the cycle of twelve, keeping the brightness; greys,
// blacks and bytes that are no colour stay.
uint8_t rotate(uint8_t c, unsigned r) {
  const unsigned hue = c & 0x0F;
  if (c > 0x3F || hue < 1 || hue > 12) return c;
  return static_cast<uint8_t>((c & 0x30) | ((hue + r) % 12 + 1));
}

qn_util::Bytes rotated(qn_util::ByteView bytes, unsigned r) {
  qn_util::Bytes out(bytes.begin(), bytes.end());
  for (uint8_t& c : out) c = rotate(c, r);
  return out;
}

void recolour(PatchList& list, qn_util::ByteView prg, size_t offset, uint64_t base, uint64_t index) {
  if (!fits(prg, offset, PALETTE_SIZE)) return;
  const auto r = static_cast<unsigned>(entry_value(base, index) % 11);
  push_if_changed(list, prg, offset, rotated(at(prg, offset, PALETTE_SIZE), r));
}

void palettes(PatchList& list, qn_util::ByteView prg, unsigned mode, uint64_t seed) {
  const uint64_t base = table_base(seed, PALETTE_TABLE);
  const auto hero_r = static_cast<unsigned>(entry_value(base, 0) % 11);
  const qn_util::ByteView expected(HERO_COLOURS);
  for (const Place& p : HERO_PLACES) {
    const size_t offset = place_offset(prg.size(), p);
    // Another layout of the ROM keeps other bytes there: leave them.
    if (!fits(prg, offset, expected.size()) || !std::ranges::equal(at(prg, offset, expected.size()), expected))
      continue;
    push_if_changed(list, prg, offset, rotated(expected, hero_r));
  }
  // Mode 1 recolours the palaces' banks, mode 2 every scene bank.
  for (unsigned bank = mode == 1 ? 4 : 1; bank <= 5; ++bank)
    for (unsigned k = 0; k < 9; ++k)
      recolour(list, prg, bank_offset(bank, static_cast<uint16_t>(0x800E + PALETTE_SIZE * k)), base,
               0x100 + 16 * bank + k);
  for (unsigned j = 0; j < 6; ++j)
    recolour(list, prg, bank_offset(4, static_cast<uint16_t>(0x8470 + PALETTE_SIZE * j)), base, 0x200 + j);
  recolour(list, prg, bank_offset(5, 0x84D0), base, 0x210);
  if (mode == 2) recolour(list, prg, fixed_bank_offset(prg.size(), 0xC45B), base, 0x300);
}

template <typename Rule>
qn_util::Bytes map_entries(qn_util::ByteView table, uint64_t base, int pct, uint64_t first_index, Rule rule) {
  qn_util::Bytes out(table.size());
  for (size_t k = 0; k < table.size(); ++k) out[k] = rule(table[k], [&](uint32_t v) {
    return jittered(v, base, first_index + k, pct);
  });
  return out;
}

}  // namespace

qn_util::Bytes hp_patches(qn_util::ByteView table, uint64_t base, int pct, uint64_t first_index) {
  return map_entries(table, base, pct, first_index, [](uint8_t v, auto scaled) {
    // 0 and 240-255 are no hit points to scale.
    return v == 0 || v >= 240 ? v : static_cast<uint8_t>(std::min<uint32_t>(scaled(v), 239));
  });
}

qn_util::Bytes dmg_patches(qn_util::ByteView table, uint64_t base, int pct) {
  return map_entries(table, base, pct, 0, [](uint8_t v, auto scaled) {
    return v == 0 || v == 255 ? v : static_cast<uint8_t>(std::min<uint32_t>(scaled(v), 254));
  });
}

qn_util::Bytes spell_patches(qn_util::ByteView table, uint64_t base, int pct) {
  return map_entries(table, base, pct, 0, [](uint8_t v, auto scaled) {
    return v == 0 ? v : static_cast<uint8_t>(std::min<uint32_t>(scaled(v), 240));
  });
}

void push_if_changed(PatchList& list, qn_util::ByteView prg, size_t offset, qn_util::Bytes bytes) {
  if (!fits(prg, offset, bytes.size()) || std::ranges::equal(at(prg, offset, bytes.size()), bytes)) return;
  list.push_back({offset, std::move(bytes)});
}

PatchList prg_patches(qn_util::ByteView prg, const RandoOpts& opts) {
  const RandoOpts o = limited(opts);
  PatchList list;
  if (o.enemy_hp_pct != 0) hit_points(list, prg, o.enemy_hp_pct, o.seed);
  if (o.enemy_dmg_pct != 0) {
    const size_t offset = fixed_bank_offset(prg.size(), DAMAGE_ADDR);
    if (fits(prg, offset, DAMAGE_ENTRIES))
      push_if_changed(list, prg, offset,
                      dmg_patches(at(prg, offset, DAMAGE_ENTRIES), table_base(o.seed, DAMAGE_TABLE), o.enemy_dmg_pct));
  }
  if (o.xp_pct != 0) experience(list, prg, o.xp_pct, o.seed);
  if (o.level_cost_pct != 0) level_costs(list, prg, o.level_cost_pct, o.seed);
  if (o.spell_cost_pct != 0 && fits(prg, SPELL_COSTS, SPELL_ENTRIES))
    push_if_changed(list, prg, SPELL_COSTS,
                    spell_patches(at(prg, SPELL_COSTS, SPELL_ENTRIES), table_base(o.seed, SPELL_COST_TABLE),
                                  o.spell_cost_pct));
  if (o.palette_rando != 0) palettes(list, prg, o.palette_rando, o.seed);
  return list;
}

}  // namespace qn_core::enh::rando
