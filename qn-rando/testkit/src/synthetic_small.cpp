// The tables and patch sites of the small randomizer steps, each as its own region so that
// a test can break one and see its step leave that change out. Values are invented but
// shaped like the game's: costs fall with the magic level, experience thresholds rise.

#include <array>
#include <map>

#include "qn_rando/text.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando_testkit {

namespace {

using qn_util::Bytes;

// Experience thresholds (levels 2-8, then the 1-up) of attack, magic and life.
constexpr std::array<std::array<uint16_t, 8>, 3> kExperience = {{
    {200, 500, 1000, 2000, 3000, 5000, 8000, 9000},
    {100, 300, 700, 1200, 2200, 3500, 6000, 9000},
    {50, 150, 400, 800, 1500, 2500, 4000, 9000},
}};

}  // namespace

void SyntheticVanilla::plant_small() {
  // --- Towns: New Orvane's threshold; exits of rooms 0-46 in two tables. Wizard room
  // 36 + j leads out to room 25 + j, which leads back; town room 1 + j opens into 25 + j.
  plant("New Orvane threshold", 7, 0xE7D8, {7});
  Bytes exits_a(47 * 4, 0), exits_b(47 * 4, 0);
  for (uint8_t j = 0; j < 11; ++j) {
    const uint8_t wizard = 36 + j, front = 25 + j, town = 1 + j;
    exits_a[wizard * 4] = static_cast<uint8_t>(front * 4 + 1);
    exits_a[front * 4 + 1] = static_cast<uint8_t>(wizard * 4 + 2);
    exits_b[town * 4 + j % 4] = static_cast<uint8_t>(front * 4 + 3);
  }
  // Room 35 (in front of wizard 46) is a region of its own: breaking it leaves ten shortcuts.
  plant("town exits A: rooms 0-34", 3, 0x871B, Bytes(exits_a.begin(), exits_a.begin() + 140));
  plant("town exits A: room 35", 3, 0x871B + 140, Bytes(exits_a.begin() + 140, exits_a.begin() + 144));
  plant("town exits A: rooms 36-46", 3, 0x871B + 144, Bytes(exits_a.begin() + 144, exits_a.end()));
  plant("town exits B", 3, 0x8817, exits_b);

  // --- Spells: the per-spell tables by menu slot and the patch sites.
  Bytes costs(64);
  for (int spell = 0; spell < 8; ++spell)
    for (int level = 0; level < 8; ++level) costs[spell * 8 + level] = static_cast<uint8_t>(2 * (spell * 3 + 8 - level));
  plant("spell costs", 0, 0x8D7B, costs);
  plant("spell effects", 0, 0x8DBB, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80});
  plant("cast effect load", 0, 0x8DFB, {0xB9, 0xBB, 0x8D});
  plant("cast delay store", 0, 0x8E05, {0x8C, 0x4A, 0x07});
  // LDA #$20 / CPY #5 / BCC +2 / LDA #$A0 / STA $074B
  plant("cast flash", 0, 0x8E10, {0xA9, 0x20, 0xC0, 0x05, 0x90, 0x02, 0xA9, 0xA0, 0x8D, 0x4B, 0x07});
  Bytes pairs(16);
  for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<uint8_t>(0x40 + i);
  plant("spell pairs", 0, 0x8E48, pairs);
  plant("Life refill", 0, 0x8E69, {0x69, 0x30});
  plant("Spell enemy", 0, 0x91DE, {0xA9, 0x0E});
  plant("jump heights", 0, 0x9470, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  plant("beam branch", 0, 0x985C, {0xD0, 0x0A});
  Bytes names;
  for (int spell = 0; spell < 8; ++spell) {
    static constexpr std::array<std::string_view, 8> kNames = {"SHIELD", "JUMP", "LIFE", "FAIRY",
                                                                "FIRE", "REFLECT", "SPELL", "THUNDER"};
    Bytes row = *qn_rando::text::encode(kNames[static_cast<size_t>(spell)]);
    row.resize(11, 0xCF);
    row.insert(row.end(), {static_cast<uint8_t>(0xF0 + spell), 0x00, 0xFF});
    names.insert(names.end(), row.begin(), row.end());
  }
  plant("spell names", 0, 0x9C2A, names);
  plant("wizard branch", 3, 0xB52B, {0x90, 0x05});
  plant("stab teacher 1", 3, 0xB4C2, {0x29, 0x10});
  plant("stab teacher 2", 3, 0xB4CE, {0x09, 0x10});
  plant("stab teacher 3", 3, 0xB4DA, {0x29, 0x04});
  plant("stab teacher 4", 3, 0xB4E6, {0x09, 0x04});

  // --- Stats: experience (high bytes, low bytes, digits), the level-cap check, sword
  // damage and damage taken (stored doubled).
  Bytes exp(48), digits(72);
  for (size_t r = 0; r < 3; ++r)
    for (size_t e = 0; e < 8; ++e) {
      const uint16_t v = kExperience[r][e];
      exp[r * 8 + e] = static_cast<uint8_t>(v >> 8);
      exp[24 + r * 8 + e] = static_cast<uint8_t>(v);
      digits[r * 8 + e] = static_cast<uint8_t>(0xD0 + (v / 10) % 10);
      digits[24 + r * 8 + e] = v > 99 ? static_cast<uint8_t>(0xD0 + (v / 100) % 10) : 0xF4;
      digits[48 + r * 8 + e] = v > 999 ? static_cast<uint8_t>(0xD0 + (v / 1000) % 10) : 0xF4;
    }
  plant("experience", 0, 0x9659, exp);
  plant("experience digits", 0, 0x9E32, digits);
  plant("level-cap check", 0, 0x9F7A, {0xBD, 0x77, 0x07, 0xC9, 0x08});
  plant("sword damage", 7, 0xE66D, {2, 3, 4, 6, 9, 12, 18, 24});
  Bytes damage(56);
  for (int row = 0; row < 7; ++row)
    for (int level = 0; level < 8; ++level) damage[row * 8 + level] = static_cast<uint8_t>(2 * (4 + 3 * row - level / 2));
  plant("damage taken", 7, 0xE2AF, damage);

  // --- Drops: the two tables, the frequency compare and the counter read.
  plant("drop tables", 7, 0xE870, {0x90, 0x8A, 0x90, 0x8A, 0x91, 0x8A, 0x90, 0x8B,  //
                                   0x91, 0x8B, 0x8C, 0x91, 0x8C, 0x92, 0x8D, 0x88});
  plant("drop frequency", 7, 0xE89F, {0xC9, 0x06});
  plant("drop counter", 7, 0xE8AD, {0xBD, 0x1B, 0x05});

  // --- Quality-of-life sites.
  plant("text open delay", 3, 0xB614, {0xA9, 0x2A});
  plant("text line delay", 3, 0xB656, {0xA0, 0x0B});
  plant("text letter delay", 3, 0xB74D, {0xA9, 0x05});
  plant("beep compare", 7, 0xD4D4, {0xC9, 0x20});
  plant("beep period", 6, 0x93B1, {0xA9, 0x30});
  plant("death flash", 7, 0xC9EA, {0x16, 0x26, 0x30, 0x0F});
  plant("death flash end", 7, 0xCA08, {0xA9, 0x0F});
  plant("game-over flash", 0, 0xA9F0, {0x27, 0x37, 0x30, 0x0F});
  plant("300 experience", 7, 0xDDCC, {0x2D});
  plant("Colthorn slot clear", 4, 0xBEB1, {0xA2, 0x05});
  plant("pause pane check 1", 0, 0xA19F, {0xA5, 0xF8, 0xC9, 0x88, 0xD0, 0x37});
  plant("pause pane check 2", 0, 0xA1DD, {0xA5, 0xF8, 0xC9, 0x88, 0xF0, 0xC2});
  plant("Stormwing flash load", 0, 0x9272, {0xAD, 0x4B, 0x07});

  // --- Cosmetics: the hero's palettes (in banks 1-5 below $8100 with two enemy palettes
  // behind them), the single tunic and shield colours, the beam drawing code, beam tiles
  // and the music engine's bytes.
  static constexpr std::array<std::pair<uint8_t, uint16_t>, 25> kHeroSites = {{
      {0, 0xA84A}, {1, 0x809F}, {1, 0x80AF}, {1, 0x80BF}, {1, 0x80CF}, {2, 0x809F}, {2, 0x80AF},
      {2, 0x80BF}, {2, 0x80CF}, {3, 0x809F}, {3, 0x80AF}, {3, 0x80BF}, {3, 0x80CF}, {3, 0x80DF},
      {4, 0x809F}, {4, 0x80AF}, {4, 0x80BF}, {4, 0x80CF}, {5, 0x809F}, {5, 0x80AF}, {5, 0x80BF},
      {5, 0x80CF}, {5, 0xBC09}, {7, 0xC454}, {7, 0xC46C},
  }};
  static constexpr std::array<uint8_t, 12> kEnemyColours = {0x16, 0x1C, 0x20, 0x0F, 0x27, 0x0D,
                                                            0x3A, 0x11, 0x2C, 0x00, 0x31, 0x1E};
  for (size_t i = 0; i < kHeroSites.size(); ++i) {
    const auto [bank, addr] = kHeroSites[i];
    Bytes palette = {0x08, 0x36, 0x2A};
    if (bank >= 1 && bank <= 5 && addr < 0x8100) {
      palette.resize(15, 0x0F);
      for (size_t k = 0; k < 7; ++k) palette[8 + k] = kEnemyColours[(i + k) % kEnemyColours.size()];
    }
    plant("hero palette " + std::to_string(i + 1), bank, addr, palette);
  }
  plant("tunic colour", 0, 0x90DA, {0x2A});
  plant("shield tunic colour", 0, 0x8E8E, {0x16});
  plant("beam drawing", 0, 0x98EA, {0xA9, 0x32, 0x99, 0x01, 0x02, 0xA5, 0x12, 0x29, 0x03, 0x19, 0x02, 0x02, 0x29, 0x7F});
  Bytes beam(32);
  for (size_t i = 0; i < beam.size(); ++i) beam[i] = static_cast<uint8_t>(0x81 ^ (i * 5));
  const uint32_t chr = static_cast<uint32_t>(body_.size() - 0x20000);
  for (uint32_t page : {0u, 1u, 2u, 4u, 6u, 9u, 12u})  // the other pages draw it differently
    plant_at("beam tiles of CHR page " + std::to_string(page), chr + 0x0840 + page * 0x2000, beam);
  Bytes voices(70);
  for (size_t i = 0; i < voices.size(); ++i) voices[i] = static_cast<uint8_t>((i % 3 == 0 ? 0x50 : 0x90) | (i % 16));
  plant("music voices", 6, 0x8017, voices);
  for (uint16_t a : {0x805F, 0x8063, 0x8067, 0x806B, 0x806F})
    plant("music envelope $" + qn_util::hex_upper(a, 4), 6, a, {static_cast<uint8_t>(0x10 | (a & 0xF))});
  plant("music start", 6, 0x8486, {0xA9, 0x01});
  Bytes sweeps(24);
  for (size_t i = 0; i < sweeps.size(); ++i) sweeps[i] = static_cast<uint8_t>(0x90 | (15 - i % 16));
  plant("music sweeps", 6, 0x9135, sweeps);
  plant("music square 1", 6, 0x9D5D, {0xA0, 0x3F});
  plant("music square 2", 6, 0x9D61, {0xA0, 0x3F});
  plant("music noise", 6, 0x9DA2, {0xA9, 0x1F});

  plant_small_enemies();
}

// Enemies of the outside areas (banks 1 and 2); the palace banks' tables are left to the
// palace stand-ins, and tests set the few palace-bank sites they need in a copy.
void SyntheticVanilla::plant_small_enemies() {
  for (uint8_t bank : {1, 2}) {
    Bytes hp(48), attr(72);
    for (size_t id = 0; id < hp.size(); ++id) hp[id] = static_cast<uint8_t>(id == 4 ? 1 : 2 + (id * 7) % 40);
    for (size_t id = 0; id < 36; ++id) {
      attr[id] = static_cast<uint8_t>((id % 5 == 1 ? 0x20 : 0) | (id % 7 == 3 ? 0x10 : 0) | (id % 16));
      attr[36 + id] = static_cast<uint8_t>(0x20 | (id % 8));  // companions, some with the immunity bit
    }
    plant("enemy hit points: bank " + std::to_string(bank), bank, 0x9421, hp);
    plant("enemy attributes: bank " + std::to_string(bank), bank, 0x94D5, attr);
  }
  plant("stolen experience", 7, 0xE2FD, {0xA9, 0x0A, 0xEA, 0xEA, 0xEA, 0xEA, 0xA9, 0x1E});

  // Each outside area's maps that have a side view get an enemy list; the first two maps
  // of the western table share one list.
  struct Area {
    uint8_t bank;
    uint16_t views, enemies;
    Bytes list;  // (column, row, id) triples
  };
  const Area areas[] = {
      {1, 0x8523, 0x85A1, {5, 11, 0x03, 12, 10, 0x14, 20, 4, 0x06, 30, 11, 0x0B, 40, 11, 0x21, 44, 11, 0x1F}},
      {1, 0xA000, 0xA07E, {6, 11, 0x11, 18, 10, 0x18, 26, 11, 0x21, 33, 1, 0x0D}},
      {2, 0x8523, 0x85A1, {7, 11, 0x16, 15, 10, 0x1C, 22, 3, 0x15, 35, 11, 0x17}},
      {2, 0xA000, 0xA07E, {4, 11, 0x05, 21, 10, 0x1A, 29, 5, 0x0D, 38, 11, 0x12}},
  };
  std::map<uint8_t, uint16_t> next = {{1, 0x8B00}, {2, 0x8B00}};
  for (const Area& a : areas) {
    Bytes pointers(126, 0);
    uint16_t shared = 0;
    for (uint16_t m = 0; m < 63; ++m) {
      const uint32_t at = offset(a.bank, static_cast<uint16_t>(a.views + 2 * m));
      const uint16_t view = static_cast<uint16_t>(body_[at] | body_[at + 1] << 8);
      if (view < 0x8000 || view > 0xBFFF) continue;
      uint16_t list = shared;
      if (list == 0 || a.views != 0x8523 || a.bank != 1 || m > 1) {
        list = next[a.bank];
        Bytes bytes = {static_cast<uint8_t>(1 + 2 * (a.list.size() / 3))};
        for (size_t i = 0; i + 2 < a.list.size(); i += 3) {
          const uint8_t column = static_cast<uint8_t>((a.list[i] + m) % 48), row = a.list[i + 1], id = a.list[i + 2];
          bytes.push_back(static_cast<uint8_t>((row < 3 ? 0 : row - 2) << 4 | (column & 15)));
          bytes.push_back(static_cast<uint8_t>((column >> 4) << 6 | id));
        }
        plant("enemy list: bank " + std::to_string(a.bank) + " $" + qn_util::hex_upper(list, 4), a.bank, list, bytes);
        next[a.bank] = static_cast<uint16_t>(list + 0x20);
        shared = list;
      }
      pointers[2 * m] = static_cast<uint8_t>((list - 0x18A0) & 0xFF);
      pointers[2 * m + 1] = static_cast<uint8_t>((list - 0x18A0) >> 8);
    }
    plant("enemy pointers: bank " + std::to_string(a.bank) + " $" + qn_util::hex_upper(a.enemies, 4), a.bank, a.enemies,
          pointers);
  }
}

}  // namespace qn_rando_testkit
