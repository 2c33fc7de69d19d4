// The spells step: its draws against a replay, the menu tables, the site rule, the World and
// hint spots it keeps in step, and the flash code run in the interpreter.

#include "qn_rando/spells.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <set>

#include "qn_rando/asm.hpp"
#include "qn_rando/hints.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/world.hpp"
#include "qn_rando_testkit/check_output.hpp"
#include "small_kit.hpp"

namespace qn_rando::spells {
namespace {

using qn_util::Bytes;
using testing::cpu_byte;
using testing::cpu_bytes;
using testing::small_ctx;
using testing::small_vanilla;
using world::ItemId;

// The order when nothing is shuffled: slot i holds spell i.
constexpr std::array<uint8_t, 8> kIdentity = {0, 1, 2, 3, 4, 5, 6, 7};

// Fills the state's World from the context's own ROM, so the step has item locations and spell
// costs to edit. The optional body replaces the synthetic image, for example with a broken one.
Ctx ctx_with_world(const flags::Flags& f, uint64_t seed, const Bytes* body = nullptr) {
  Ctx ctx = small_ctx(f, seed, "spells", body);
  ctx.state.world = *world::World::vanilla(ctx.rom);
  return ctx;
}

// With `fire_option` 3 the step draws the mode with `index(3)`. Only when that mode is 1 (paired)
// does it also draw the partner with `index(7)`. The final state comparison shows no draw is made
// beyond these.
TEST(Spells, FireOptionDrawsOneIndexAndAPartnerOnlyWhenPaired) {
  std::set<int> modes;
  for (uint64_t seed = 0; seed < 60; ++seed) {
    flags::Flags f;
    f.spells.fire_option = 3;
    Ctx ctx = small_ctx(f, seed, "spells");
    rng::Rng replay = ctx.rng;
    const FireOutcome got = resolve_fire(ctx);
    const uint64_t mode = replay.index(3);
    modes.insert(static_cast<int>(mode));
    EXPECT_EQ(static_cast<uint64_t>(got.kind), mode);
    if (mode == 1) {
      // The partner is one of the first seven PARTNERS and is never Fire itself.
      EXPECT_EQ(got.partner, PARTNERS[replay.index(7)]);
      EXPECT_NE(got.partner, FIRE);
    }
    EXPECT_EQ(ctx.rng.state(), replay.state());
  }
  EXPECT_EQ(modes.size(), 3u);
}

// With every option off, the step must not draw, write or add spoiler lines. The preset Candle in
// `locs[0]` and the single hint spot must survive unchanged, and the hint list is not refilled
// from the game's spots.
TEST(Spells, EverythingOffWritesNothingAndLeavesWorldAndSpots) {
  Ctx ctx = ctx_with_world({}, 5);
  ctx.state.hint_spots = {{"CANDLE", 3, 1, false, 0}};
  const world::World before = ctx.state.world;
  ctx.state.world.locs[0].item = ItemId::Candle;  // no wizard: stays as set
  const world::ItemLoc first = ctx.state.world.locs[0];
  const rng::Rng start = ctx.rng;
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.rng.state(), start.state());
  EXPECT_TRUE(ctx.rom.write_runs().empty());
  EXPECT_TRUE(ctx.spoiler.ordered().empty());
  EXPECT_EQ(ctx.state.world.locs[0], first);
  EXPECT_EQ(ctx.state.world.spell_costs, before.spell_costs);
  EXPECT_EQ(ctx.state.hint_spots.size(), 1u);
  EXPECT_EQ(ctx.state.spell_order, kIdentity);
}

// With `fire_option` 1 no mode is drawn. The replay takes the partner's `index(7)` first, then one
// shuffle of the eight slots, and the step must match both the draws and their order.
TEST(Spells, ShuffleMovesEveryTableEntryAndReKeysTheFlash) {
  flags::Flags f;
  f.spells.shuffle_spell_locations = flags::Tri::On;
  f.spells.fire_option = 1;
  for (uint64_t seed = 1; seed < 6; ++seed) {
    Ctx ctx = ctx_with_world(f, seed);
    rng::Rng replay = ctx.rng;
    const uint8_t partner = PARTNERS[replay.index(7)];
    std::array<uint8_t, 8> perm = kIdentity;
    replay.shuffle(perm);
    ASSERT_TRUE(apply(ctx));
    EXPECT_EQ(ctx.rng.state(), replay.state());
    ASSERT_EQ(ctx.state.spell_order, perm);
    EXPECT_EQ(ctx.state.fire, (FireOutcome{FireOutcome::Kind::Paired, partner}));

    const rom::Rom& v = ctx.vanilla;
    const Bytes effects = cpu_bytes(ctx.rom, 0, EFFECT_TABLE, 8);
    // Slot `slot` receives spell s = perm[slot]. It gets s's 8-byte cost row, its effect byte, its
    // 2-byte pair entry and the first 11 bytes of its 14-byte name row; the last 3 name bytes stay
    // with the slot. The town location at that slot holds item 28 + s. For example, perm[2] = 5
    // copies the cost row at COST_TABLE + 40 into COST_TABLE + 16.
    for (size_t slot = 0; slot < 8; ++slot) {
      const uint8_t s = perm[slot];
      EXPECT_EQ(cpu_bytes(ctx.rom, 0, COST_TABLE + slot * 8, 8), cpu_bytes(v, 0, COST_TABLE + s * 8, 8));
      EXPECT_EQ(effects[slot], cpu_byte(v, 0, EFFECT_TABLE + s));
      EXPECT_EQ(cpu_bytes(ctx.rom, 0, PAIR_TABLE + slot * 2, 2), cpu_bytes(v, 0, PAIR_TABLE + s * 2, 2));
      EXPECT_EQ(cpu_bytes(ctx.rom, 0, NAME_TABLE + slot * 14, 11), cpu_bytes(v, 0, NAME_TABLE + s * 14, 11));
      EXPECT_EQ(cpu_bytes(ctx.rom, 0, NAME_TABLE + slot * 14 + 11, 3), cpu_bytes(v, 0, NAME_TABLE + slot * 14 + 11, 3));
      EXPECT_EQ(ctx.state.world.loc(world::LocKey::town(static_cast<uint8_t>(slot)))->item, ItemId{uint8_t(28 + s)});
    }
    // The cast routine reads the linked copy: Fire's and the partner's slots hold both bits.
    const uint16_t linked = static_cast<uint16_t>(cpu_byte(ctx.rom, 0, CAST_LOAD + 1) | cpu_byte(ctx.rom, 0, CAST_LOAD + 2) << 8);
    const Bytes copy = cpu_bytes(ctx.rom, 0, linked, 8);
    const size_t fs = std::find(perm.begin(), perm.end(), FIRE) - perm.begin();
    const size_t ps = std::find(perm.begin(), perm.end(), partner) - perm.begin();
    for (uint8_t slot = 0; slot < 8; ++slot) {
      // Fire's slot and the partner's slot both hold the OR of the two effect bytes; every other
      // slot keeps its own shuffled effect.
      const uint8_t want = slot == fs || slot == ps ? (effects[fs] | effects[ps]) : effects[slot];
      EXPECT_EQ(copy[slot], want);
      // A fresh machine for each slot, running from CAST_LOAD until CAST_LOAD + 3. This makes the
      // load one three-byte instruction indexed by Y.
      testing::BankMachine m(ctx.rom, 0);
      m.bus.cpu.y = slot;
      ASSERT_TRUE(m.run(CAST_LOAD, CAST_LOAD + 3));
      EXPECT_EQ(m.bus.cpu.a, want) << "the cast routine's load reads the linked copy";
    }

    // Run the re-keyed flash: Y = slot + 1 leaves $A0 for the bright spells, $20 otherwise.
    for (uint8_t slot = 0; slot < 8; ++slot) {
      testing::BankMachine m(ctx.rom, 0);
      // The flash routine is entered with Y one above the slot. Spells numbered REFLECT and up
      // must come out as $A0.
      m.bus.cpu.y = static_cast<uint8_t>(slot + 1);
      ASSERT_TRUE(m.run(FLASH_LOAD, FLASH_STORE));
      EXPECT_EQ(m.bus.cpu.a, perm[slot] >= REFLECT ? 0xA0 : 0x20) << int(slot);
    }
    EXPECT_EQ(ctx.spoiler.section("Spells").back(), "Fire is linked with " + std::string(SPELL_NAMES[partner]));
    // The empty hint-spot list starts from the game's own spots, the wizards' renamed.
    ASSERT_EQ(ctx.state.hint_spots.size(), hints::vanilla_spots().size());
    for (const hints::Spot& s : ctx.state.hint_spots)
      if (s.kind == 0) {
        std::string name(SPELL_NAMES[perm[s.index]]);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        EXPECT_EQ(s.name, name);
      }
  }
}

// Rebuilds the flash load from the table address the step wrote, assembles it with ca65, and
// compares the first 6 bytes: a 3-byte indexed load and a 3-byte jump. The test is skipped when
// the tools are missing.
TEST(Spells, FlashCodeAssemblesAsCa65AssemblesIt) {
  flags::Flags f;
  f.spells.shuffle_spell_locations = flags::Tri::On;
  Ctx ctx = small_ctx(f, 3, "spells");
  ASSERT_TRUE(apply(ctx));
  // Seed 3 must give a moved order; the test stops here otherwise.
  ASSERT_NE(ctx.state.spell_order, kIdentity);
  const uint16_t table = static_cast<uint16_t>(cpu_byte(ctx.rom, 0, FLASH_LOAD + 1) | cpu_byte(ctx.rom, 0, FLASH_LOAD + 2) << 8);
  const std::string src = ".org $8E10\n LDA $" + qn_util::hex_upper(table, 4) + ",Y\n JMP $8E18\n";
  auto ca65 = testing::ca65_bytes(src, FLASH_LOAD);
  if (!ca65) GTEST_SKIP() << "ca65/ld65 not found";
  EXPECT_EQ(*ca65, cpu_bytes(ctx.rom, 0, FLASH_LOAD, 6));
}

// `fire_option` 2 without a shuffle replaces Fire with Dash in slot 4 only. The flash code stays
// as the game has it, only the hint spot named FIRE is renamed, and a Fire already in the start
// inventory becomes Dash.
TEST(Spells, DashWithoutShuffleRenamesSlotFourOnly) {
  flags::Flags f;
  f.spells.fire_option = 2;
  Ctx ctx = ctx_with_world(f, 2);
  ctx.state.hint_spots = {{"FIRE", 0, 4, true, 0}, {"LIFE", 0, 2, true, 0}};
  ctx.state.world.start_inventory.items |= uint64_t{1} << ItemId::Fire.value;
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(cpu_bytes(ctx.rom, 0, NAME_TABLE + 4 * 14, 11), (Bytes{0xDD, 0xDA, 0xEC, 0xE1, 0xCF, 0xCF, 0xCF, 0xCF, 0xCF, 0xCF, 0xCF}));
  EXPECT_EQ(cpu_bytes(ctx.rom, 0, FLASH_LOAD, 11), cpu_bytes(ctx.vanilla, 0, FLASH_LOAD, 11));
  EXPECT_EQ(ctx.state.hint_spots[0].name, "DASH");
  EXPECT_EQ(ctx.state.hint_spots[1].name, "LIFE");
  EXPECT_EQ(ctx.spoiler.section("Spells").size(), 8u);
  EXPECT_EQ(ctx.spoiler.section("Spells")[4], "Dastrel wizard: Dash");
  EXPECT_EQ(ctx.state.world.loc(world::LocKey::town(4))->item, ItemId::Dash);
  EXPECT_TRUE(ctx.state.world.start_inventory.has(ItemId::Dash));
  EXPECT_FALSE(ctx.state.world.start_inventory.has(ItemId::Fire));
  // A name row is the 11 bytes the shuffle moves, not the whole 14-byte stride.
  EXPECT_EQ(name_row()->size(), 11u);
}

// Each case turns on one option and checks the bytes written and its single spoiler line. Cases
// with a region then run again on an image where that region is broken, and the option must be
// dropped with no write, no spoiler line and no log line. Jump has no region, so only its first
// half runs.
TEST(Spells, SinglePatchesAndTheirSkips) {
  struct Case {
    const char* what;
    void (*set)(flags::Flags&);
    const char* region;  // broken: the option is left out silently
    uint8_t bank;
    uint16_t addr;
    Bytes written;
    const char* line;
  };
  const Case cases[] = {
      {"beam", [](flags::Flags& f) { f.spells.permanent_beam_sword = true; }, "beam branch", 0, BEAM_BRANCH, {0xEA, 0xEA},
       "Sword beam fires at any health"},
      {"wizards", [](flags::Flags& f) { f.spells.disable_magic_container_requirements = flags::Tri::On; }, "wizard branch",
       3, WIZARD_BRANCH, {0xEA, 0xEA}, "Wizards need no magic containers"},
      {"stabs", [](flags::Flags& f) { f.spells.swap_up_and_down_stab = flags::Tri::On; }, "stab teacher 3", 3,
       STAB_SITES[0], {0x29, 0x04}, "Kembry teaches upstab, Velmark teaches downstab"},
      {"jump", [](flags::Flags& f) { f.spells.jump_always_on = true; }, nullptr, 0, JUMP_HEIGHTS,
       {0x11, 0x22, 0x11, 0x22, 0x55, 0x66, 0x55, 0x66}, "Jump spell height is always on"},
  };
  for (const Case& c : cases) {
    flags::Flags f;
    c.set(f);
    Ctx ctx = ctx_with_world(f, 1);
    ASSERT_TRUE(apply(ctx)) << c.what;
    EXPECT_EQ(cpu_bytes(ctx.rom, c.bank, c.addr, c.written.size()), c.written) << c.what;
    EXPECT_EQ(ctx.spoiler.section("Spells"), std::vector<std::string>{c.line}) << c.what;
    if (c.region == nullptr) continue;
    const Bytes body = small_vanilla().broken(c.region);
    Ctx skip = ctx_with_world(f, 1, &body);
    ASSERT_TRUE(apply(skip)) << c.what;
    EXPECT_TRUE(skip.rom.write_runs().empty()) << c.what << ": nothing of the option is written";
    EXPECT_TRUE(skip.spoiler.section("Spells").empty()) << c.what;
    EXPECT_TRUE(skip.log_lines.empty()) << c.what;
  }
  // The stab swap also trades the teachers' items in the World.
  flags::Flags f;
  f.spells.swap_up_and_down_stab = flags::Tri::On;
  Ctx ctx = ctx_with_world(f, 1);
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.state.world.loc(world::LocKey::town(12))->item, ItemId::Upstab);
  EXPECT_EQ(ctx.state.world.loc(world::LocKey::town(13))->vanilla_item, ItemId::Downstab);
  EXPECT_EQ(cpu_bytes(ctx.rom, 3, STAB_SITES[2], 2), (Bytes{0x29, 0x10}));
}

// The step draws the refill first, as `index(5) + 1` giving 1..5 bars, then the enemy as
// `index(11)` into SPELL_ENEMIES. These draws come before either site is written. The operand is
// bars times 16, so 3 bars is $30. Thirty seeds must reach the top value of 5.
TEST(Spells, LifeRefillAndSpellEnemyDrawBeforeTheirSites) {
  flags::Flags f;
  f.spells.shuffle_life_refill = true;
  f.spells.randomize_spell_spell_enemy = flags::Tri::On;
  std::set<int> bars_seen;
  for (uint64_t seed = 0; seed < 30; ++seed) {
    Ctx ctx = small_ctx(f, seed, "spells");
    rng::Rng replay = ctx.rng;
    const uint64_t bars = replay.index(5) + 1;
    const uint8_t enemy = SPELL_ENEMIES[replay.index(11)];
    bars_seen.insert(static_cast<int>(bars));
    ASSERT_TRUE(apply(ctx));
    EXPECT_EQ(ctx.rng.state(), replay.state());
    EXPECT_EQ(cpu_byte(ctx.rom, 0, LIFE_REFILL + 1), bars * 16);  // 5 bars: $50
    EXPECT_EQ(cpu_byte(ctx.rom, 0, SPELL_ENEMY + 1), enemy);
    EXPECT_EQ(ctx.spoiler.section("Spells"),
              (std::vector<std::string>{"Life spell refill: " + std::to_string(bars) + " bars",
                                        "Spell spell creates enemy id $" + qn_util::hex_upper(enemy, 2)}));
  }
  EXPECT_TRUE(bars_seen.contains(5));
}

// An earlier step writes one byte at BEAM_BRANCH. When spells then patches that site it finds the
// byte already changed, and the whole run fails with a message naming both the found and the
// expected bytes.
TEST(Spells, AnAlreadyPatchedSiteEndsTheRun) {
  flags::Flags f;
  f.spells.permanent_beam_sword = true;
  const std::vector<Step> steps = {
      {"earlier", [](Ctx& c) { return c.rom.write_cpu(0, BEAM_BRANCH, Bytes{0xEA}); }},
      {"spells", apply},
  };
  auto out = randomize_steps(small_vanilla().body(), "patched", f, std::nullopt, steps);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "ROM: beam BNE: 0:$985C was already patched ([EA], want [D0])");
}

}  // namespace
}  // namespace qn_rando::spells

namespace qn_rando {
namespace {

// Shuffled spells move with the menu tables, not with an item byte: the checker's world of the
// written game must take them from the spell order, or seeds whose items lean on a moved spell
// read as unbeatable although the game is not.
TEST(SpellsEndToEnd, ShuffledSpellsWithShuffledItemsLeaveTheWrittenGameBeatable) {
  // All three item shuffles plus the spell shuffle, over 8 seeds. Each run records its final state
  // after the last step and must pass the checker with no problem.
  flags::Flags f;
  f.items.shuffle_palace_items = f.items.shuffle_overworld_items = f.items.mix_overworld_and_palace_items =
      flags::Tri::On;
  f.spells.shuffle_spell_locations = flags::Tri::On;
  for (int seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE(seed);
    State final_state;
    std::vector<Step> steps(STEPS.begin(), STEPS.end());
    steps.push_back({"final state", [&](Ctx& c) {
                       final_state = c.state;
                       return RandoStatus(qn_util::Status{});
                     }});
    const auto out = randomize_steps(testing::small_vanilla().body(), "spells " + std::to_string(seed), f,
                                     std::nullopt, steps);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(qn_rando_testkit::check_output(testing::small_vanilla().body(), f, *out, final_state),
              std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace qn_rando
