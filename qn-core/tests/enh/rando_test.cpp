// The light randomizer: its table rewrites and item deals checked against rando_oracle.py
// (written on its own from the same rules) on a PRG with planted tables, its start state and
// get-item hook through Game::step on the scripted-call cartridge, and its layering with the
// enemy and quality-of-life groups.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qn_core/enh/apply.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/rando.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/enh/splitmix64.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/scripted_calls.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_core::enh::rando {
namespace {

using game::Game;
namespace rm = routines::ram_map;
namespace scripted = qn_testkit::scripted;

constexpr size_t PRG_SIZE = 0x20000;
constexpr size_t FIXED = 0x1C000;
constexpr size_t HP = 0x1421;  // + bank x 0x4000
constexpr size_t DAMAGE = FIXED + 0x22AF;
constexpr size_t XP_LO = FIXED + 0x1DC0;
constexpr size_t XP_HI = FIXED + 0x1DDC;
constexpr size_t LEVEL_HI = 0x1659;
constexpr size_t LEVEL_LO = 0x1671;
constexpr size_t SPELLS = 0xD7B;
constexpr size_t START_BLOCK = 0x17AE3;
constexpr size_t ORBHEAD_4 = 0x1142B;
constexpr size_t ORBHEAD_5 = 0x15437;

// Hero-colour places whose bytes are another layout's.
constexpr size_t FOREIGN_HERO_PLACE = 0x0A84A;
constexpr size_t FOREIGN_HERO_PLACE_2 = 0x0C0DF;

// --- the planted PRG ---

struct Noise {
  uint32_t s;
  uint8_t byte() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<uint8_t>(s >> 8);
  }
};

void put16(qn_util::Bytes& prg, size_t hi, size_t lo, size_t i, uint16_t v) {
  prg[hi + i] = static_cast<uint8_t>(v >> 8);
  prg[lo + i] = static_cast<uint8_t>(v);
}

// Every table the group rewrites, with the values its rules single out at the front.
qn_util::Bytes planted_prg() {
  qn_util::Bytes prg(PRG_SIZE, 0xFF);
  Noise n{0x2545F491};
  for (size_t bank = 1; bank <= 5; ++bank) {
    uint8_t* t = &prg[bank * 0x4000 + HP];
    for (size_t e = 0; e < 36; ++e) t[e] = n.byte();
    t[0] = 200;
    t[1] = 0;
    t[2] = 240;
    t[3] = 255;
    t[4] = 1;
    t[5] = 239;
  }
  for (size_t e = 0; e < 56; ++e) prg[DAMAGE + e] = n.byte();
  prg[DAMAGE + 0] = 1;
  prg[DAMAGE + 1] = 255;
  prg[DAMAGE + 2] = 0;
  prg[DAMAGE + 3] = 254;
  for (size_t e = 0; e < 16; ++e) put16(prg, XP_HI, XP_LO, e, static_cast<uint16_t>(n.byte() * 20 + 1));
  put16(prg, XP_HI, XP_LO, 0, 9000);
  put16(prg, XP_HI, XP_LO, 1, 0);
  put16(prg, XP_HI, XP_LO, 2, 9999);
  // Attack: rising, a stored 0 first. Magic: falling, with zeros in the middle. Life: close
  // steps near the cap.
  const uint16_t costs[24] = {0,    400,  800,  1500, 2500, 3500, 5000, 7000,  //
                              3000, 2900, 0,    2000, 0,    1000, 900,  6000,  //
                              8000, 8100, 8200, 8300, 8400, 8500, 8600, 9000};
  for (size_t i = 0; i < 24; ++i) put16(prg, LEVEL_HI, LEVEL_LO, i, costs[i]);
  for (size_t e = 0; e < 64; ++e) prg[SPELLS + e] = n.byte();
  prg[SPELLS + 0] = 200;
  prg[SPELLS + 1] = 0;
  prg[SPELLS + 2] = 255;
  // Hero colours at every place but two.
  for (const size_t at : {size_t{0x0A84A}, size_t{0x0409F}, size_t{0x040AF}, size_t{0x040BF}, size_t{0x040CF},
                          size_t{0x0809F}, size_t{0x080AF}, size_t{0x080BF}, size_t{0x080CF}, size_t{0x0C09F},
                          size_t{0x0C0AF}, size_t{0x0C0BF}, size_t{0x0C0CF}, size_t{0x0C0DF}, size_t{0x1009F},
                          size_t{0x100AF}, size_t{0x100BF}, size_t{0x100CF}, size_t{0x1409F}, size_t{0x140AF},
                          size_t{0x140BF}, size_t{0x140CF}, FIXED + 0x454, FIXED + 0x46C}) {
    prg[at] = 0x18;
    prg[at + 1] = 0x36;
    prg[at + 2] = 0x2A;
  }
  prg[FOREIGN_HERO_PLACE + 2] = 0x2B;
  prg[FOREIGN_HERO_PLACE_2] = 0x17;
  // Palettes: colours of every hue and brightness, greys, and bytes that are no colour.
  const auto palette = [&](size_t at) {
    for (size_t k = 0; k < 16; ++k) prg[at + k] = static_cast<uint8_t>(n.byte() & (k < 12 ? 0x3F : 0xFF));
    prg[at + 0] = 0x2C;
    prg[at + 1] = 0x0D;
    prg[at + 2] = 0x30;
  };
  for (size_t bank = 1; bank <= 5; ++bank)
    for (size_t k = 0; k < 9; ++k) palette(bank * 0x4000 + 0x0E + 16 * k);
  for (size_t j = 0; j < 6; ++j) palette(0x10470 + 16 * j);
  palette(0x144D0);
  palette(FIXED + 0x45B);
  return prg;
}

uint8_t after(const qn_util::Bytes& prg, const PatchList& list, size_t offset) {
  uint8_t v = prg[offset];
  for (const PrgPatch& p : list)
    if (offset >= p.offset && offset < p.offset + p.bytes.size()) v = p.bytes[offset - p.offset];
  return v;
}

qn_util::Bytes patched(qn_util::Bytes prg, const PatchList& list) {
  for (const PrgPatch& p : list) std::copy(p.bytes.begin(), p.bytes.end(), prg.begin() + static_cast<long>(p.offset));
  return prg;
}

RandoOpts percentages(uint64_t seed, int8_t hp, int8_t dmg, int8_t xp, int8_t level, int8_t spell, uint8_t pal) {
  RandoOpts o;
  o.seed = seed;
  o.enemy_hp_pct = hp;
  o.enemy_dmg_pct = dmg;
  o.xp_pct = xp;
  o.level_cost_pct = level;
  o.spell_cost_pct = spell;
  o.palette_rando = pal;
  return o;
}

// --- the oracle ---

bool have_python() { return qn_util_testkit::have_program("python3"); }

// Answers of rando_oracle.py by request name: one line (without the name) per answer.
std::map<std::string, std::vector<std::string>> ask_oracle(const qn_util::Bytes& prg, const std::string& requests) {
  const qn_util_testkit::TempDir dir("qn-rando-oracle");
  const auto prg_path = dir.write("prg.bin", prg);
  const auto req_path = dir.write("requests.txt", requests);
  const auto run = qn_util_testkit::run_program(
      {"python3", std::string(QN_TEST_SOURCE_DIR) + "/enh/rando_oracle.py", prg_path.string()},
      qn_util_testkit::ProgramOptions().reading(req_path));
  EXPECT_EQ(run.status, 0) << run.out;
  std::map<std::string, std::vector<std::string>> answers;
  std::istringstream lines(run.out);
  for (std::string text; std::getline(lines, text);) {
    const size_t space = text.find(' ');
    answers[text.substr(0, space)].push_back(text.substr(space + 1));
  }
  return answers;
}

std::string as_lines(const PatchList& list) {
  std::string out;
  for (const PrgPatch& p : list) out += std::to_string(p.offset) + " " + qn_util::hex_lower(p.bytes) + "\n";
  return out + "end\n";
}

std::string as_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(EnhRando, GeneratorGivesThePublishedOutputs) {
  SplitMix64 g{0};
  EXPECT_EQ(g.next(), 0xe220a8397b1dcdafu);
  EXPECT_EQ(g.next(), 0x6e789e6aa1b965f4u);
  EXPECT_EQ(g.next(), 0x06c45d188009454fu);
  EXPECT_EQ(g.next(), 0xf88bb8a8724c81ecu);
}

TEST(EnhRando, PatchListsMatchTheOracle) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed: the light randomizer oracle is not run";
  const qn_util::Bytes prg = planted_prg();
  std::vector<RandoOpts> cases;
  for (const uint64_t seed : {0ull, 1ull, 42ull, 0xDEADBEEFull, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull})
    for (const auto& [hp, dmg, xp, level, spell, pal] :
         std::vector<std::array<int, 6>>{{25, -25, 25, -25, 25, 1},
                                         {-25, 25, -25, 25, -25, 2},
                                         {1, -1, 2, -2, 3, 3},
                                         {127, -128, 100, -100, 26, 255},
                                         {-7, 0, 13, 0, 0, 0},
                                         {0, 0, 0, 0, 0, 0}})
      cases.push_back(percentages(seed, static_cast<int8_t>(hp), static_cast<int8_t>(dmg), static_cast<int8_t>(xp),
                                  static_cast<int8_t>(level), static_cast<int8_t>(spell), static_cast<uint8_t>(pal)));
  std::string requests;
  for (size_t i = 0; i < cases.size(); ++i) {
    const RandoOpts& o = cases[i];
    requests += "patches c" + std::to_string(i) + " " + std::to_string(o.seed) + " " +
                std::to_string(o.enemy_hp_pct) + " " + std::to_string(o.enemy_dmg_pct) + " " +
                std::to_string(o.xp_pct) + " " + std::to_string(o.level_cost_pct) + " " +
                std::to_string(o.spell_cost_pct) + " " + std::to_string(o.palette_rando) + "\n";
  }
  const auto answers = ask_oracle(prg, requests);
  ASSERT_EQ(answers.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const PatchList list = prg_patches(prg, cases[i]);
    EXPECT_EQ(as_lines(list), as_lines(answers.at("c" + std::to_string(i)))) << "case " << i;
  }
}

// The rules' edge cases over many seeds, each on the values planted for it.
TEST(EnhRando, TableRulesHoldOverSeeds) {
  const qn_util::Bytes prg = planted_prg();
  for (uint64_t seed = 0; seed < 200; ++seed) {
    const qn_util::Bytes up = patched(prg, prg_patches(prg, percentages(seed, 25, -25, 25, -25, 25, 0)));
    const qn_util::Bytes down = patched(prg, prg_patches(prg, percentages(seed, -25, 25, -25, 25, -25, 0)));
    for (size_t bank = 1; bank <= 5; ++bank) {
      const size_t t = bank * 0x4000 + HP;
      EXPECT_GE(up[t], 224);
      EXPECT_LE(up[t], 239);
      for (const qn_util::Bytes* p : {&up, &down})
        for (size_t e = 1; e <= 3; ++e) EXPECT_EQ((*p)[t + e], prg[t + e]) << "hit points " << e;
      EXPECT_EQ(down[t + 4], 1);  // 1 x 75..88 rounds to 1
    }
    EXPECT_EQ(up[DAMAGE], 1);
    EXPECT_EQ(up[DAMAGE + 1], 255);
    EXPECT_EQ(down[DAMAGE + 1], 255);
    EXPECT_EQ(down[DAMAGE + 2], 0);
    EXPECT_EQ(down[DAMAGE + 3], 254);
    EXPECT_EQ(up[XP_HI] << 8 | up[XP_LO], 9999);
    EXPECT_EQ(up[XP_HI + 1] << 8 | up[XP_LO + 1], 0);
    EXPECT_LE(up[SPELLS], 240);
    EXPECT_EQ(down[SPELLS + 1], 0);
    for (const qn_util::Bytes* p : {&up, &down}) {
      const auto cost = [&](size_t i) { return (*p)[LEVEL_HI + i] << 8 | (*p)[LEVEL_LO + i]; };
      EXPECT_EQ(cost(0), 1);
      for (size_t g = 0; g < 3; ++g) {
        for (size_t j = 1; j < 7; ++j) EXPECT_GE(cost(8 * g + j), cost(8 * g + j - 1)) << "group " << g << " level " << j;
        for (size_t j = 0; j < 7; ++j) EXPECT_LE(cost(8 * g + j), 8999);
        EXPECT_EQ(cost(8 * g + 7), prg[LEVEL_HI + 8 * g + 7] << 8 | prg[LEVEL_LO + 8 * g + 7]);
      }
    }
  }
}

TEST(EnhRando, PalettesKeepGreysAndForeignPlaces) {
  const qn_util::Bytes prg = planted_prg();
  for (uint64_t seed = 0; seed < 50; ++seed) {
    const PatchList two = prg_patches(prg, percentages(seed, 0, 0, 0, 0, 0, 2));
    EXPECT_EQ(prg_patches(prg, percentages(seed, 0, 0, 0, 0, 0, 3)), two);
    for (const size_t at : {FOREIGN_HERO_PLACE, FOREIGN_HERO_PLACE_2})
      for (size_t k = 0; k < 3; ++k) EXPECT_EQ(after(prg, two, at + k), prg[at + k]);
    for (const PrgPatch& p : two)
      for (size_t k = 0; k < p.bytes.size(); ++k) {
        const uint8_t was = prg[p.offset + k];
        if ((was & 0x0F) == 0 || (was & 0x0F) > 12 || was > 0x3F) {
          EXPECT_EQ(p.bytes[k], was) << p.offset + k;
        }
      }
  }
  // A rotation of 0 still moves the hue one place: $2C wraps round to $21.
  const size_t first_scene = 0x400E;  // bank 1, palette 0: index $110
  for (uint64_t seed = 0;; ++seed) {
    if (entry_value(table_base(seed, PALETTE_TABLE), 0x110) % 11 != 0) continue;
    EXPECT_EQ(after(prg, prg_patches(prg, percentages(seed, 0, 0, 0, 0, 0, 2)), first_scene), 0x21);
    break;
  }
}

TEST(EnhRando, ListProperties) {
  const qn_util::Bytes prg = planted_prg();
  EXPECT_TRUE(prg_patches(prg, percentages(99, 0, 0, 0, 0, 0, 0)).empty());
  const RandoOpts o = percentages(5, 10, 10, 10, 10, 10, 2);
  EXPECT_EQ(prg_patches(prg, o), prg_patches(prg, o));
  RandoOpts other = o;
  other.seed = 6;
  EXPECT_NE(prg_patches(prg, other), prg_patches(prg, o));

  // A PRG that ends inside bank 3's hit-point table: banks 1 and 2 only, and no other table.
  const qn_util::Bytes cut(prg.begin(), prg.begin() + 0xD421 + 35);
  const PatchList list = prg_patches(cut, percentages(5, 25, 25, 25, 0, 0, 0));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].offset, 0x5421u);
  EXPECT_EQ(list[1].offset, 0x9421u);
  EXPECT_EQ(list[1], prg_patches(prg, percentages(5, 25, 0, 0, 0, 0, 0))[1]);
}

std::unique_ptr<Game> game_of(const qn_util::Bytes& prg) {
  auto cart = scripted::cart();
  cart.prg(0, qn_util::ByteView(prg).first(FIXED));
  return cart.game();
}

TEST(EnhRando, AppliedOnTopOfTheEnemyGroupAndCleared) {
  qn_util::Bytes prg = planted_prg();
  prg[ORBHEAD_4] = 200;
  prg[ORBHEAD_5] = 101;
  auto g = game_of(prg);
  const qn_util::Bytes original = g->prg_rom;
  Enhancements e;
  e.enemies.orbhead_hp_reduced = true;
  e.rando = percentages(3, 25, -20, 20, 20, 20, 2);
  g->set_enhancements(e);

  // What the rewrite makes of the PRG with the two entries halved.
  qn_util::Bytes halved = original;
  halved[ORBHEAD_4] = 100;
  halved[ORBHEAD_5] = 50;
  const qn_util::Bytes expected = patched(halved, prg_patches(halved, e.rando));
  EXPECT_EQ(g->prg_rom, expected);
  EXPECT_GE(g->prg_rom[ORBHEAD_4], 112);
  EXPECT_LE(g->prg_rom[ORBHEAD_4], 125);

  g->set_enhancements(Enhancements{});
  EXPECT_EQ(g->prg_rom, original);
  EXPECT_TRUE(g->hooks->empty());
}

TEST(EnhRando, NothingToRewriteChangesNothing) {
  auto g = game_of(planted_prg());
  const qn_util::Bytes original = g->prg_rom;
  Enhancements e;
  e.rando.seed = 77;
  e.rando.start_attack = 3;
  g->set_enhancements(e);
  EXPECT_TRUE(g->enh_active);
  EXPECT_EQ(g->prg_rom, original);
  EXPECT_TRUE(g->hooks->empty());
}

// --- item shuffle ---

// Reachability as a fixed point, with no regard to the order of places.
bool reaches_everything(const Placement& p, uint8_t owned) {
  constexpr uint8_t needs[8] = {0x00, 0x00, 0x42, 0x06, 0x0E, 0xDE, 0x01, 0x5C};
  uint8_t reached = 0;
  for (bool grew = true; grew;) {
    grew = false;
    for (unsigned place = 0; place < 8; ++place)
      if (!(reached >> place & 1) && (needs[place] & owned) == needs[place]) {
        reached = static_cast<uint8_t>(reached | 1u << place);
        owned = static_cast<uint8_t>(owned | 1u << p[place]);
        grew = true;
      }
  }
  return reached == 0xFF;
}

TEST(EnhRando, EveryDealIsCompletableAndRepeatable) {
  RandoOpts o;
  o.item_shuffle = true;
  size_t deals = 0, moved = 0;
  for (uint64_t seed = 0; seed < 10000; ++seed) {
    o.seed = seed * 0x9E3779B97F4A7C15ull;
    // Nothing owned takes about a thousand shuffles per deal, so only every tenth seed deals
    // it; the other sets free five to seven items (and one leaves a single item free).
    for (const uint16_t items : {0x040, 0x0A0, 0x112, 0x2C0, 0x3FE, 0x000}) {
      if (items == 0 && seed % 10 != 0) continue;
      o.start_items = items;
      const Placement p = item_placement(o);
      ASSERT_TRUE(reaches_everything(p, static_cast<uint8_t>(items))) << "seed " << o.seed << " items " << items;
      uint8_t dealt = 0;
      for (unsigned k = 0; k < 8; ++k) {
        dealt = static_cast<uint8_t>(dealt | 1u << p[k]);
        if (items >> k & 1) {
          ASSERT_EQ(p[k], k) << "an owned item keeps its place";
        }
      }
      ASSERT_EQ(dealt, 0xFF);
      ++deals;
      moved += p != IDENTITY_PLACEMENT;
      if (seed % 97 == 0) {
        ASSERT_EQ(item_placement(o), p);
      }
    }
  }
  // Most deals move something; the one-free-item set never can.
  EXPECT_GT(moved, deals * 3 / 4);
}

TEST(EnhRando, PlacementsMatchTheOracle) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed: the light randomizer oracle is not run";
  struct Case {
    uint64_t seed;
    uint16_t items;
  };
  std::vector<Case> cases;
  for (const uint64_t seed : {0ull, 1ull, 2ull, 49ull, 100ull, 12345ull, 0xFFFFFFFFFFFFFFFFull, 0x0123456789ABCDEFull})
    for (const uint16_t items : {0x000, 0x001, 0x041, 0x0FE, 0x0FF, 0x3C3}) cases.push_back({seed, items});
  std::string requests;
  for (size_t i = 0; i < cases.size(); ++i)
    requests += "placement p" + std::to_string(i) + " " + std::to_string(cases[i].seed) + " " +
                std::to_string(cases[i].items) + "\n";
  const auto answers = ask_oracle({}, requests);
  ASSERT_EQ(answers.size(), cases.size());
  RandoOpts o;
  o.item_shuffle = true;
  for (size_t i = 0; i < cases.size(); ++i) {
    o.seed = cases[i].seed;
    o.start_items = cases[i].items;
    const Placement p = item_placement(o);
    std::string mine;
    for (const uint8_t item : p) mine += std::to_string(item) + " ";
    const std::string& theirs = answers.at("p" + std::to_string(i)).at(0);
    EXPECT_EQ(mine, theirs.substr(0, theirs.rfind(' ') + 1)) << "seed " << o.seed << " items " << o.start_items;
  }
  // Seed 49 with nothing owned finds no completable deal in 4,096 attempts.
  EXPECT_EQ(answers.at("p18").at(0), "0 1 2 3 4 5 6 7 0");
}

TEST(EnhRando, NoShuffleNoHook) {
  RandoOpts o;
  o.seed = 12345;
  o.start_items = 0x300;
  EXPECT_EQ(item_placement(o), IDENTITY_PLACEMENT) << "shuffle off";
  o.item_shuffle = true;
  EXPECT_NE(item_placement(o), IDENTITY_PLACEMENT);
  o.start_items = 0xFF;
  EXPECT_EQ(item_placement(o), IDENTITY_PLACEMENT) << "all eight owned";
  auto g = scripted::cart().game();
  Enhancements e;
  e.rando = o;
  g->set_enhancements(e);
  EXPECT_TRUE(g->enh_active);
  EXPECT_EQ(g->traps.get(0xE771), nullptr);
}

// --- the get-item hook, through Game::step ---

constexpr uint16_t GIVE_ITEM = 0xD100;  // LDX $10, then JSR $E771
constexpr uint16_t SEEN = 0x0320;       // the object code as the item routine saw it
constexpr uint16_t CHANGE_TO = 0x0321;  // nonzero: the routine writes it over the object code
constexpr uint16_t GIVEN = 0x0322;

const char* const ITEM_ROUTINE = R"(
SEEN      = $0320
CHANGE_TO = $0321
GIVEN     = $0322
        .org $E771
        INC GIVEN
        LDA $AF,X
        STA SEEN
        LDA CHANGE_TO
        BEQ done
        STA $AF,X
done:   RTS
        .org $D100
        LDX $10
        JSR $E771
        RTS
)";

// Options whose deal hands out the candle (item 0) at the place of the cross (item 5). The
// cross's place needs every item but those two, so no completable deal puts anything else there.
RandoOpts cross_gets_candle() {
  RandoOpts o;
  o.item_shuffle = true;
  for (o.seed = 0; o.seed < 1000; ++o.seed)
    if (item_placement(o)[5] == 0) return o;
  ADD_FAILURE() << "no seed below 1000 deals the candle to the cross's place";
  return o;
}

std::unique_ptr<Game> item_game(const Enhancements& e) {
  auto cart = scripted::cart();
  qn_testkit::place_asm(cart, ITEM_ROUTINE);
  auto g = cart.game();
  g->set_enhancements(e);
  scripted::start(*g);
  scripted::set_calls(*g, {GIVE_ITEM});
  return g;
}

TEST(EnhRando, GetItemHandsOutTheDealtItem) {
  const struct {
    uint8_t slot;  // RAM $0010
    uint8_t code;
    uint8_t change_to;
    uint8_t seen;
    uint8_t after;
  } cases[] = {
      {3, 0x85, 0, 0x80, 0x85},     // dealt item for the routine, the object's own code after
      {0, 0x05, 0, 0x00, 0x05},     // bit 7 is the game's and stays as it was
      {4, 0x85, 0x33, 0x80, 0x33},  // a change the routine makes stands
      {2, 0x12, 0, 0x12, 0x12},     // codes 8 and above pass through
      {5, 0x88, 0, 0x88, 0x88},
  };
  Enhancements e;
  e.rando = cross_gets_candle();
  for (const auto& c : cases) {
    auto g = item_game(e);
    g->ram[rm::CURRENT_OBJECT] = c.slot;
    g->ram[rm::ENEMY_CODE + c.slot] = c.code;
    g->ram[CHANGE_TO] = c.change_to;
    g->step(0);
    EXPECT_EQ(g->ram[GIVEN], 1);
    EXPECT_EQ(g->ram[SEEN], c.seen) << int(c.code);
    EXPECT_EQ(g->ram[rm::ENEMY_CODE + c.slot], c.after) << int(c.code);
    EXPECT_EQ(g->faults, 0u);
  }
}

// The quality-of-life hook at the same address is the older layer: it sees the dealt item (its
// X is the object index, $0010 here) and its own doll count still works through the newer hook.
TEST(EnhRando, GetItemStacksOverTheQualityOfLifeHook) {
  Enhancements e;
  e.rando = cross_gets_candle();
  e.qol.lives_from_dolls = true;
  auto g = item_game(e);
  g->ram[rm::CURRENT_OBJECT] = 1;
  g->ram[rm::ENEMY_CODE + 1] = 0x85;
  g->step(0);
  EXPECT_EQ(g->ram[SEEN], 0x80);
  EXPECT_EQ(g->ram[rm::ENEMY_CODE + 1], 0x85);
  g->ram[rm::ENEMY_CODE + 1] = 0x12;  // a Life Doll
  g->step(0);
  EXPECT_EQ(g->ram[SEEN], 0x12);
  EXPECT_EQ(g->enh_state->bytes[7], 1);
  EXPECT_EQ(g->ram[GIVEN], 2);
}

// The deal is made when the options are applied and kept beside the hooks: every pick-up hands
// out the kept deal without dealing again, options changed under the hook deal once more, and
// applying them deals afresh. The kept deal is derived data: a game that forgets it before every
// frame, and so deals again in every frame, goes on to the same state image.
TEST(EnhRando, TheDealIsKeptForItsOptions) {
  Enhancements e;
  e.rando = cross_gets_candle();
  auto g = item_game(e);
  const ItemDeal& kept = g->hooks->item_deal;
  EXPECT_EQ(kept.computed, 1u);
  EXPECT_EQ(kept.placement, item_placement(e.rando));
  scripted::set_calls(*g, {GIVE_ITEM}, 50);
  g->ram[rm::CURRENT_OBJECT] = 3;
  g->ram[rm::ENEMY_CODE + 3] = 0x85;
  for (int frame = 0; frame < 4; ++frame) g->step(0);
  EXPECT_EQ(g->ram[GIVEN], 200);
  EXPECT_EQ(g->ram[SEEN], 0x80);
  EXPECT_EQ(kept.computed, 1u);

  // What the hook hands out is the kept deal, not one it makes.
  g->hooks->item_deal.placement[5] = 3;
  g->step(0);
  EXPECT_EQ(g->ram[SEEN], 0x83);
  EXPECT_EQ(kept.computed, 1u);

  // Options changed without applying them: dealt again, once.
  RandoOpts other = e.rando;
  for (++other.seed; item_placement(other)[5] == 0; ++other.seed) {
  }
  g->enh->rando = other;
  g->step(0);
  g->step(0);
  EXPECT_EQ(kept.computed, 2u);
  EXPECT_EQ(g->ram[SEEN], 0x80 | item_placement(other)[5]);
  g->set_enhancements(e);
  EXPECT_EQ(kept.computed, 1u);
  EXPECT_EQ(kept.placement, item_placement(e.rando));

  auto keeps = item_game(e);
  auto forgets = item_game(e);
  for (Game* x : {keeps.get(), forgets.get()}) {
    scripted::set_calls(*x, {GIVE_ITEM}, 10);
    x->ram[rm::CURRENT_OBJECT] = 1;
    x->ram[rm::ENEMY_CODE + 1] = 0x05;
  }
  for (int frame = 0; frame < 3; ++frame) {
    forgets->hooks->item_deal = {};
    keeps->step(0);
    forgets->step(0);
  }
  EXPECT_EQ(keeps->hooks->item_deal.computed, 1u);
  EXPECT_EQ(forgets->hooks->item_deal.computed, 1u);
  EXPECT_EQ(keeps->ram[SEEN], 0x00);
  EXPECT_EQ(keeps->save_state().to_bytes(), forgets->save_state().to_bytes());
}

// Whatever the options that feed the deal hold (start items owned: key items, the thrusts, the
// bits nothing reads; seeds small and large), the deal is made once when they are applied and
// every firing after hands it out. An option that feeds it, changed under the hook, deals once
// more; one that does not feed it (the other options, the start items beyond the key items, the
// shuffle switched off and on again) deals no more.
TEST(EnhRando, TheDealIsMadeOnceWhateverFeedsIt) {
  const struct {
    const char* what;
    uint64_t seed;
    uint16_t start_items;
  } cases[] = {
      {"nothing owned", 1, 0x0000},          {"the candle owned", 1, 0x0001},
      {"the glove and the hammer", 1, 0x0042}, {"the thrusts alone", 1, 0x0300},
      {"the raft and a thrust", 1, 0x0104},  {"bits nothing reads", 1, 0xFC09},
      {"a seed of every bit", ~uint64_t{0} - 4096, 0x0081},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Enhancements e;
    e.rando.item_shuffle = true;
    e.rando.start_items = c.start_items;
    for (e.rando.seed = c.seed; item_placement(e.rando) == IDENTITY_PLACEMENT; ++e.rando.seed) {
    }
    const Placement dealt = item_placement(e.rando);
    uint8_t moved = 0;  // the first place whose item the deal moves
    while (dealt[moved] == moved) ++moved;
    auto g = item_game(e);
    ASSERT_NE(g->traps.get(0xE771), nullptr);
    const ItemDeal& kept = g->hooks->item_deal;
    EXPECT_EQ(kept.computed, 1u);
    scripted::set_calls(*g, {GIVE_ITEM}, 50);
    g->ram[rm::CURRENT_OBJECT] = 2;
    g->ram[rm::ENEMY_CODE + 2] = moved;
    for (int frame = 0; frame < 4; ++frame) g->step(0);
    EXPECT_EQ(g->ram[GIVEN], 200);
    EXPECT_EQ(g->ram[SEEN], dealt[moved]);
    EXPECT_EQ(kept.computed, 1u);

    const auto under_the_hook = [&](void (*change)(RandoOpts&), uint64_t deals) {
      change(g->enh->rando);
      for (int frame = 0; frame < 3; ++frame) g->step(0);
      EXPECT_EQ(kept.computed, deals);
      if (g->enh->rando.item_shuffle) {
        EXPECT_EQ(kept.placement, item_placement(g->enh->rando));
      }
    };
    // What does not feed the deal.
    under_the_hook([](RandoOpts& o) { o.start_items ^= 0xFF00; }, 1);
    under_the_hook([](RandoOpts& o) { o.enemy_hp_pct = 10, o.xp_pct = -5, o.palette_rando = 1, o.start_attack = 3; }, 1);
    under_the_hook([](RandoOpts& o) { o.item_shuffle = false; }, 1);
    under_the_hook([](RandoOpts& o) { o.item_shuffle = true; }, 1);
    // What does, one at a time.
    under_the_hook([](RandoOpts& o) { ++o.seed; }, 2);
    under_the_hook([](RandoOpts& o) { o.start_items ^= 0x0010; }, 3);
    g->set_enhancements(e);
    EXPECT_EQ(kept.computed, 1u);
  }
}

// --- start state, through Game::step ---


// The ROM's new-file block for $0777-$0796: levels 1, the shield spell, three hearts and four
// magic containers, the candle, and the downward thrust.
std::array<uint8_t, 32> start_block() {
  std::array<uint8_t, 32> b{};
  b[0] = b[1] = b[2] = 1;
  b[3] = 0x5A;  // $077A, not compared
  b[rm::SPELLS - rm::ATTACK_LEVEL] = 1;
  b[rm::MAGIC_CONTAINERS - rm::ATTACK_LEVEL] = 4;
  b[rm::HEART_CONTAINERS - rm::ATTACK_LEVEL] = 3;
  b[rm::ITEMS - rm::ATTACK_LEVEL] = 1;
  b[rm::THRUSTS - rm::ATTACK_LEVEL] = 0x10 | 0x01;
  return b;
}

// Level-up costs of the three groups, 8 levels each.
constexpr uint16_t LEVEL_COSTS[24] = {200, 500, 1000, 2000, 3000, 4000, 6000, 8000,  //
                                      100, 300, 700,  1200, 2200, 3500, 5000, 7000,  //
                                      50,  150, 450,  900,  1800, 3000, 4500, 6500};

qn_testkit::SyntheticCart start_cart(bool with_block) {
  auto cart = scripted::cart();
  qn_util::Bytes hi(24), lo(24);
  for (size_t i = 0; i < 24; ++i) {
    hi[i] = static_cast<uint8_t>(LEVEL_COSTS[i] >> 8);
    lo[i] = static_cast<uint8_t>(LEVEL_COSTS[i]);
  }
  cart.prg(LEVEL_HI, hi).prg(LEVEL_LO, lo);
  if (with_block) cart.prg(START_BLOCK, start_block());
  return cart;
}

// The same cartridge cut to 64 KiB, too short for the ROM's block.
qn_testkit::SyntheticCart short_cart() {
  const auto full = start_cart(false);
  const qn_util::Bytes& image = full.prg_image();
  qn_testkit::SyntheticCart cart;
  cart.prg_banks(4);
  cart.prg(0, qn_util::ByteView(image).first(0x4000));
  cart.prg(0xC000, qn_util::ByteView(image).last(0x4000));
  return cart;
}

void begin_file(Game& g, const std::array<uint8_t, 32>& values) {
  std::copy(values.begin(), values.end(), g.ram.bytes.begin() + rm::ATTACK_LEVEL);
  g.ram[rm::EXPERIENCE_HI] = g.ram[rm::EXPERIENCE_LO] = 0;
  g.ram[rm::FILE_BEGUN] = 0;
  g.ram[rm::MP] = g.ram[rm::HP] = 0;
  g.ram[rm::NEXT_LEVEL_HI] = g.ram[rm::NEXT_LEVEL_HI + 1] = 0xEE;
}

std::unique_ptr<Game> started(const qn_testkit::SyntheticCart& cart, const RandoOpts& o) {
  auto g = cart.game();
  Enhancements e;
  e.rando = o;
  g->set_enhancements(e);
  scripted::start(*g);
  return g;
}

uint16_t next_level(const Game& g) { return static_cast<uint16_t>(g.ram[rm::NEXT_LEVEL_HI] << 8 | g.ram[rm::NEXT_LEVEL_HI + 1]); }

TEST(EnhRando, MagicContainersSetTheirMeterAndFlag) {
  for (const uint8_t flag_before : {0x00, 0x08, 0x41})
    for (const uint8_t m : {7, 6, 200}) {
      RandoOpts o;
      o.start_containers_magic = m;
      auto g = started(start_cart(true), o);
      begin_file(*g, start_block());
      g->ram[rm::ABILITY_BITS] = flag_before;
      g->step(0);
      const uint8_t n = std::min<uint8_t>(m, 8);
      EXPECT_EQ(g->ram[rm::MAGIC_CONTAINERS], n);
      EXPECT_EQ(g->ram[rm::MP], static_cast<uint8_t>(n * 32 - 1));
      EXPECT_EQ(g->ram[rm::HP], 3 * 32 - 1);
      EXPECT_EQ(g->ram[rm::ABILITY_BITS], n > 6 ? (flag_before | 0x08) : flag_before);
    }
}

TEST(EnhRando, UpwardThrustAloneWritesNoItem) {
  RandoOpts o;
  o.start_items = 0x200;
  auto g = started(start_cart(true), o);
  begin_file(*g, start_block());
  g->step(0);
  EXPECT_EQ(g->ram[rm::THRUSTS], 0x10 | 0x04 | 0x01);
  for (uint16_t a = rm::ITEMS; a < rm::ITEMS + 8; ++a) EXPECT_EQ(g->ram[a], start_block()[a - rm::ATTACK_LEVEL]);
}

TEST(EnhRando, LevelsAndTheNextCostComeFromTheRescaledTables) {
  RandoOpts o;
  o.seed = 8;
  o.start_attack = 3;
  o.start_magic = 9;  // acts as 8
  o.start_life = 2;
  o.start_spells = 0x81;
  o.start_items = 0x140;
  o.level_cost_pct = 25;
  auto g = started(start_cart(true), o);
  begin_file(*g, start_block());
  g->step(0);
  EXPECT_EQ(g->ram[rm::ATTACK_LEVEL], 3);
  EXPECT_EQ(g->ram[rm::MAGIC_LEVEL], 8);
  EXPECT_EQ(g->ram[rm::LIFE_LEVEL], 2);
  EXPECT_EQ(g->ram[rm::SPELLS], 1);
  EXPECT_EQ(g->ram[rm::SPELLS + 7], 1);
  EXPECT_EQ(g->ram[rm::ITEMS + 6], 1);
  EXPECT_EQ(g->ram[rm::ITEMS], 1);
  EXPECT_EQ(g->ram[rm::THRUSTS], 0x11);
  // Attack level 3 costs 1000, magic level 8 7000 (never rescaled), life level 2 150: the
  // cheapest, after its rescaling by 12-25 %.
  const auto& prg = g->prg_rom;
  const uint16_t life_2 = static_cast<uint16_t>(prg[LEVEL_HI + 17] << 8 | prg[LEVEL_LO + 17]);
  EXPECT_GE(life_2, 168);
  EXPECT_LE(life_2, 188);
  EXPECT_EQ(next_level(*g), life_2);

  // The next frame finds a file that is no longer new and leaves it.
  g->ram[rm::MP] = 0;
  g->step(0);
  EXPECT_EQ(g->ram[rm::MP], 0);
}

TEST(EnhRando, FilesThatAreNotNewAreLeftAlone) {
  RandoOpts o;
  o.start_attack = 5;
  o.start_containers_heart = 8;
  const auto block = start_block();
  const std::vector<std::pair<const char*, std::function<void(Game&)>>> changes = {
      {"experience", [](Game& g) { g.ram[rm::EXPERIENCE_LO] = 1; }},
      {"a spell the block does not give", [](Game& g) { g.ram[rm::SPELLS + 3] = 1; }},
      {"an item the block does not give", [](Game& g) { g.ram[rm::ITEMS + 7] = 1; }},
      {"the upward thrust", [](Game& g) { g.ram[rm::THRUSTS] |= 0x04; }},
      {"no downward thrust", [](Game& g) { g.ram[rm::THRUSTS] &= ~0x10; }},
      {"a level", [](Game& g) { g.ram[rm::LIFE_LEVEL] = 2; }},
      {"the file under way", [](Game& g) { g.ram[rm::FILE_BEGUN] = 1; }},
  };
  for (const auto& [what, change] : changes) {
    auto g = started(start_cart(true), o);
    begin_file(*g, block);
    change(*g);
    const auto before = g->ram;
    g->step(0);
    EXPECT_EQ(g->ram[rm::ATTACK_LEVEL], before[rm::ATTACK_LEVEL]) << what;
    EXPECT_EQ(g->ram[rm::HEART_CONTAINERS], before[rm::HEART_CONTAINERS]) << what;
    EXPECT_EQ(g->ram[rm::HP], 0) << what;
  }
  // $077A and bits of $0796 other than the thrusts play no part.
  auto g = started(start_cart(true), o);
  begin_file(*g, block);
  g->ram[0x077A] = 0;
  g->ram[rm::THRUSTS] ^= 0x01;
  g->step(0);
  EXPECT_EQ(g->ram[rm::ATTACK_LEVEL], 5);
}

// Options that write only what the block already holds leave the file new, so every frame
// refills the meters until the file changes otherwise.
TEST(EnhRando, WritesEqualToTheBlockRepeatEveryFrame) {
  RandoOpts o;
  o.start_spells = 0x01;  // the shield, which the block gives anyway
  auto g = started(start_cart(true), o);
  begin_file(*g, start_block());
  g->step(0);
  EXPECT_EQ(g->ram[rm::MP], 127);
  g->ram[rm::MP] = g->ram[rm::HP] = 0;
  g->step(0);
  EXPECT_EQ(g->ram[rm::MP], 127);
  EXPECT_EQ(g->ram[rm::HP], 95);
  g->ram[rm::FILE_BEGUN] = 1;
  g->ram[rm::MP] = 0;
  g->step(0);
  EXPECT_EQ(g->ram[rm::MP], 0);
}

TEST(EnhRando, PlainStartOptionsReturnAtOnce) {
  RandoOpts o;
  o.start_attack = 1;
  o.start_containers_heart = 4;
  o.start_containers_magic = 4;
  o.xp_pct = 10;  // keeps the group active
  auto g = started(start_cart(true), o);
  EXPECT_TRUE(g->enh_active);
  begin_file(*g, start_block());
  g->step(0);
  EXPECT_EQ(g->ram[rm::MP], 0);
  EXPECT_EQ(g->ram[rm::HEART_CONTAINERS], 3);
  EXPECT_EQ(next_level(*g), 0xEEEE);
}

TEST(EnhRando, AShortPrgUsesThePlainStartValues) {
  RandoOpts o;
  o.start_life = 4;
  std::array<uint8_t, 32> plain{};
  plain[0] = plain[1] = plain[2] = 1;
  plain[rm::MAGIC_CONTAINERS - rm::ATTACK_LEVEL] = plain[rm::HEART_CONTAINERS - rm::ATTACK_LEVEL] = 4;
  plain[rm::THRUSTS - rm::ATTACK_LEVEL] = 0x01;  // only the thrust bits count

  auto g = started(short_cart(), o);
  ASSERT_EQ(g->prg_rom.size(), 0x10000u);
  begin_file(*g, plain);
  g->step(0);
  EXPECT_EQ(g->ram[rm::LIFE_LEVEL], 4);
  EXPECT_EQ(g->ram[rm::HP], 127);
  EXPECT_EQ(next_level(*g), 100);  // magic level 1

  // The ROM block's values are no new file here.
  g = started(short_cart(), o);
  begin_file(*g, start_block());
  g->step(0);
  EXPECT_EQ(g->ram[rm::LIFE_LEVEL], 1);
  EXPECT_EQ(g->ram[rm::HP], 0);
}

// --- round trip ---

// A state just before a new file's first pass and one mid-game, restored into a second game
// with the same options, go on as the first game does.
TEST(EnhRando, SavedStatesContinueIdentically) {
  Enhancements e;
  e.rando = cross_gets_candle();
  e.rando.start_containers_magic = 7;
  e.rando.start_items = 0x100;
  e.rando.level_cost_pct = -20;
  auto cart = start_cart(true);
  qn_testkit::place_asm(cart, ITEM_ROUTINE);
  const auto fresh = [&] {
    auto g = cart.game();
    g->set_enhancements(e);
    scripted::start(*g);
    scripted::set_calls(*g, {GIVE_ITEM});
    return g;
  };
  auto a = fresh();
  begin_file(*a, start_block());
  a->ram[rm::CURRENT_OBJECT] = 2;
  a->ram[rm::ENEMY_CODE + 2] = 0x05;
  for (const int frames_before_saving : {0, 5}) {
    for (int i = 0; i < frames_before_saving; ++i) a->step(static_cast<uint8_t>(i));
    const qn_util::Bytes image = a->save_state().to_bytes();
    auto b = fresh();
    b->load_state(state::GameState::from_bytes(image).value());
    for (int i = 0; i < 4; ++i) {
      a->step(0x10);
      b->step(0x10);
    }
    EXPECT_EQ(b->ram, a->ram) << frames_before_saving;
    EXPECT_EQ(*b->enh_state, *a->enh_state);
    EXPECT_EQ(b->cpu.cycles, a->cpu.cycles);
    qn_util::Bytes enh_image;
    a->enh_state->write(enh_image);
    EXPECT_EQ(EnhState::read(enh_image).value(), *b->enh_state);
  }
  EXPECT_EQ(a->ram[rm::MAGIC_CONTAINERS], 7);
  EXPECT_EQ(a->ram[SEEN], 0x00);
  EXPECT_EQ(a->faults, 0u);
}

}  // namespace
}  // namespace qn_core::enh::rando
