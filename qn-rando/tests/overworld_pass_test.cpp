// The overworld pass: its plan, the connections, the palace swap and the checks, the
// location shuffle, the encounter patches, the spoiler and the attempt loop.

#include <gtest/gtest.h>

#include <cstdlib>

#include "qn_rando/overworld/connect.hpp"
#include "qn_rando/overworld/encounters.hpp"
#include "qn_rando/overworld/plan.hpp"
#include "qn_rando/overworld/overworld.hpp"
#include "qn_rando/overworld/shuffle.hpp"
#include "qn_rando/overworld/sync.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/start.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "step_ctx.hpp"

namespace qn_rando::overworld {
namespace {

using continent::Continent;
using continent::Reveal;
using map::Cont;

const qn_rando_testkit::SyntheticVanilla& synthetic() {
  static const qn_rando_testkit::SyntheticVanilla v;
  return v;
}

// A context as the overworld step finds it: the start step has built the world.
Ctx pass_ctx(const flags::Flags& f, uint64_t seed = 5) {
  Ctx ctx = testing::step_ctx(synthetic().body(), f, seed, "start");
  if (!start::apply(ctx)) ADD_FAILURE() << "start step failed";
  ctx.rom.register_writer("overworld");
  return ctx;
}

std::array<Continent, 4> vanilla_continents() {
  const rom::Rom rom = *rom::Rom::from_body(synthetic().body());
  std::array<Continent, 4> out;
  for (size_t i = 0; i < 4; ++i) out[i] = *Continent::vanilla(rom, map::ALL[i]);
  return out;
}

TEST(OverworldPlan, DefaultsDrawFourCoinsAndDrawsFollowTheOrder) {
  Ctx ctx = pass_ctx({});
  rng::Rng replay = ctx.rng;
  const Plan p = resolve(ctx);
  for (int i = 0; i < 4; ++i) (void)replay.index(2);
  EXPECT_EQ(ctx.rng.state(), replay.state());
  EXPECT_EQ(p.style_west, 0);
  EXPECT_EQ(p.rate_east, 2);
  EXPECT_TRUE(p.hide_palace && p.hide_orvane);

  flags::Flags f;
  f.overworld.dm_biome = flags::Biome::DryCanyon;
  f.overworld.maze_biome = flags::Biome::Canyon;
  f.overworld.east_biome = flags::Biome::Random;
  f.overworld.encounter_rate = 3;
  f.overworld.shuffle_encounters = flags::Tri::On;
  for (uint64_t seed = 0; seed < 30; ++seed) {
    Ctx c = pass_ctx(f, seed);
    rng::Rng r = c.rng;
    const Plan plan = resolve(c);
    for (int i = 0; i < 4; ++i) (void)r.index(2);
    (void)r.index(2);  // the Dark Massif's canyon draw, ignored
    constexpr uint8_t kRandom[7] = {2, 3, 4, 8, 6, 1, 0};
    uint8_t east = kRandom[r.index(7)];
    if (east == 8) east = 7;
    const uint8_t west = static_cast<uint8_t>(r.index(3)), dm = static_cast<uint8_t>(r.index(3)),
                  e = static_cast<uint8_t>(r.index(3));
    EXPECT_EQ(plan.style_dm, 4);
    EXPECT_EQ(plan.style_maze, 2);
    EXPECT_EQ(plan.style_east, east);
    EXPECT_EQ(std::tuple(plan.rate_west, plan.rate_west_copy, plan.rate_dm_maze, plan.rate_east), std::tuple(west, west, dm, e));
    EXPECT_TRUE(plan.scene_shuffle);  // from the option, whatever the rates came to
    EXPECT_EQ(c.rng.state(), r.state());
  }
}

TEST(OverworldConnect, AssignAndApply) {
  rng::Rng rng = rng::Rng::from_seed(3);
  Plan plan;
  EXPECT_EQ(connect::assign(2, rng, plan), connect::vanilla_set());
  EXPECT_EQ(connect::assign(1, rng, plan), connect::vanilla_set());
  plan.style_west = plan.style_east = 2;
  const rng::Rng before = rng;
  EXPECT_EQ(connect::assign(2, rng, plan), connect::vanilla_set());  // the raft's one candidate: no draw
  EXPECT_EQ(rng.state(), before.state());
  plan.style_dm = plan.style_maze = 2;
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(connect::joins_all(connect::assign(2, rng, plan)));
  connect::Set odd = connect::vanilla_set();
  odd[0] = {Cont::West, Cont::DarkMassif};
  EXPECT_FALSE(connect::joins_all(odd));

  // A generated continent that ends no connection loses its connector slots.
  std::array<Continent, 4> cs = vanilla_continents();
  Plan only_dm;
  only_dm.style_dm = 2;
  connect::Set no_dm = connect::vanilla_set();
  no_dm[2] = no_dm[3] = {Cont::West, Cont::East};
  connect::apply(cs, no_dm, only_dm);
  for (uint8_t s = 40; s <= 43; ++s) EXPECT_FALSE(cs[1].used[s] || cs[1].shown[s]);
  EXPECT_EQ(cs[1].raft_dock, std::nullopt);
  EXPECT_TRUE(cs[0].used[42]);  // the West is kept as it is
}

// With every continent generated, mode 1 deals the four vanilla pairs out over the four
// connections in the order of one shuffle of their indices, and keeps a result such as
// Bridge West-East, Raft Mist Isle-East although it is no longer the vanilla set.
TEST(OverworldConnect, TransportationShufflePermutesTheVanillaPairs) {
  Plan plan;
  plan.style_west = plan.style_dm = plan.style_east = plan.style_maze = 2;
  const connect::Set base = connect::vanilla_set();
  bool example_seen = false;
  for (uint64_t seed = 0; seed < 100; ++seed) {
    rng::Rng rng = rng::Rng::from_seed(seed);
    rng::Rng replay = rng;
    const connect::Set got = connect::assign(1, rng, plan);
    std::array<size_t, 4> to = {0, 1, 2, 3};
    replay.shuffle(to);
    connect::Set want;
    for (size_t i = 0; i < 4; ++i) want[to[i]] = base[i];
    EXPECT_EQ(got, want) << seed;
    EXPECT_EQ(rng.state(), replay.state());
    if (got[0] == connect::Pair{Cont::West, Cont::East} && got[1] == connect::Pair{Cont::Maze, Cont::East}) {
      example_seen = true;
      EXPECT_NE(got, base);
    }
  }
  EXPECT_TRUE(example_seen);
}

TEST(OverworldSync, PalaceSwapDockClashAndWorldSync) {
  // Without the Gilded Palace six sites swap; it stays at the East's slot 54.
  for (bool gilded : {false, true}) {
    std::array<Continent, 4> cs = vanilla_continents();
    Plan plan;
    plan.swap_palaces = 1;
    plan.swap_gilded_palace = gilded;
    rng::Rng rng = rng::Rng::from_seed(9);
    rng::Rng replay = rng;
    swap_palaces(cs, plan, rng);
    std::vector<size_t> perm(gilded ? 7 : 6);
    for (size_t i = 0; i < perm.size(); ++i) perm[i] = i;
    replay.shuffle(perm);
    EXPECT_EQ(rng.state(), replay.state());
    if (!gilded) {
      EXPECT_EQ(cs[2].palace[54], std::optional<uint8_t>(7));
    }
    // The Mist Isle site (index 3) took content perm[3]: its world code is the Mist Isle's.
    EXPECT_EQ(cs[3].locs[52].world & 3, 1);
  }
  // A Dark Massif place on the coordinates of the West raft dock clashes across continents.
  std::array<Continent, 4> cs = vanilla_continents();
  EXPECT_EQ(dock_clash(cs), std::nullopt);
  cs[1].locs[5].y = cs[0].locs[41].y;
  cs[1].locs[5].x = cs[0].locs[41].x;
  EXPECT_EQ(dock_clash(cs), "Dark Massif slot 5 sits on the coordinates of the West Vandria raft dock");

  // With the check off the world is left alone; on, un-hiding drops the reveal item.
  Ctx ctx = pass_ctx({});
  world::World off = ctx.state.world;
  off.check_logic = false;
  const world::World untouched = off;
  std::array<Continent, 4> un = vanilla_continents();
  un[2].reveal[53].reset();
  un[2].locs[21].bit6 = 0;
  sync::sync(off, un);
  EXPECT_EQ(off, untouched);
  world::World w = ctx.state.world;
  sync::sync(w, un);
  const auto spot = [&](uint8_t c, uint8_t slot) -> const world::Spot& {
    return *std::find_if(w.spots.begin(), w.spots.end(), [&](const world::Spot& s) { return s.continent == c && s.slot == slot; });
  };
  EXPECT_FALSE(spot(2, 53).hidden);
  EXPECT_EQ(spot(2, 53).requirement, world::Requirement::any({world::ItemId::Fairy, world::ItemId::MagicKey}));
  EXPECT_EQ(spot(2, 49).requirement, world::Requirement::item(world::ItemId::Hammer));
  EXPECT_TRUE(spot(2, 21).requirement.trivially_true());
  EXPECT_EQ(spot(2, 23).requirement, world::Requirement::any({world::ItemId::Jump, world::ItemId::Fairy}));

  // A connector spot the world lacks is appended under the continent's and the slot's names.
  connect::Set s = connect::vanilla_set();
  s[0] = {Cont::DarkMassif, Cont::East};
  connect::sync(w, un, s);
  EXPECT_EQ(w.spots.back().name, "Dark Massif Dark Massif bridge");
  EXPECT_EQ(w.spots.back().kind, world::SpotKind::connector(2));
}

TEST(OverworldShuffle, MovesPlacesButKeepsTheFixedGroups) {
  for (uint64_t seed = 0; seed < 10; ++seed) {
    std::array<Continent, 4> cs = vanilla_continents();
    Continent west = cs[0];
    rng::Rng rng = rng::Rng::from_seed(seed);
    ASSERT_TRUE(shuffle::shuffle(west, rng, false, false));
    for (uint8_t s : {0, 12, 13, 17, 18, 48, 49, 41, 42, 43}) {
      EXPECT_EQ(west.locs[s].y, cs[0].locs[s].y) << int(s);
      EXPECT_EQ(west.locs[s].x, cs[0].locs[s].x) << int(s);
    }
    // The same places are occupied, by other slots.
    std::vector<std::pair<uint8_t, uint8_t>> before, after;
    for (uint8_t s : cs[0].placed()) before.emplace_back(cs[0].locs[s].y, cs[0].locs[s].x);
    for (uint8_t s : west.placed()) after.emplace_back(west.locs[s].y, west.locs[s].x);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    // Four-way caves keep their member order; hidden places stay without shuffle_hidden.
    Continent dm = cs[1];
    ASSERT_TRUE(shuffle::shuffle(dm, rng, false, false));
    const auto at = [&](uint8_t s) { return std::pair(dm.locs[s].y, dm.locs[s].x); };
    const bool first_kept = at(29) == std::pair(cs[1].locs[29].y, cs[1].locs[29].x);
    EXPECT_EQ(first_kept ? at(32) : at(32), first_kept ? std::pair(cs[1].locs[32].y, cs[1].locs[32].x)
                                                        : std::pair(cs[1].locs[36].y, cs[1].locs[36].x));
    EXPECT_EQ(dm.icon[56], map::Terrain::Rock);
    Continent east = cs[2];
    ASSERT_TRUE(shuffle::shuffle(east, rng, true, false));
    EXPECT_EQ(east.locs[53].y, cs[2].locs[53].y);
    EXPECT_EQ(east.reveal[49], Reveal::Hammer);
    EXPECT_EQ(east.grid, cs[2].grid);  // legacy: nothing repainted
  }
}

TEST(OverworldEncounters, RatesAndScenes) {
  const auto ctx_rom = [] {
    rom::Rom r = *rom::Rom::from_body(synthetic().body());
    r.register_writer("overworld");
    return r;
  };
  rom::Rom rom = ctx_rom();
  ASSERT_TRUE(encounters::set_rates(rom, 2, 2, 2));
  EXPECT_TRUE(rom.write_runs().empty());
  ASSERT_TRUE(encounters::set_rates(rom, 1, 1, 1));
  const std::vector<rom::WriteRun> runs = rom.write_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].length, 6u);
  EXPECT_EQ(*rom.read_cpu(0, 0x8240), 0x60);  // $30 doubled
  EXPECT_EQ(*rom.read_cpu(0, 0x8241), 0xFF);  // $90 saturates

  rom = ctx_rom();
  ASSERT_TRUE(encounters::set_rates(rom, 0, 2, 1));
  EXPECT_EQ(*rom.read_cpu(0, 0x8284), 0x20);
  EXPECT_EQ(*rom.read_cpu(0, 0x82B7), 0xEA);
  rom::Rom foreign = *rom::Rom::from_body(synthetic().broken("encounter spawn routine"));
  foreign.register_writer("overworld");
  EXPECT_EQ(encounters::set_rates(foreign, 0, 2, 1).error().message(), "ROM: unexpected encounter spawn routine");

  for (const auto& [unsafe, lava, count] : {std::tuple{false, false, 10u}, {false, true, 12u}, {true, true, 14u}}) {
    rom = ctx_rom();
    rng::Rng rng = rng::Rng::from_seed(1);
    auto scenes = encounters::shuffle_scenes(rom, 2, rng, unsafe, lava);
    ASSERT_TRUE(scenes);
    EXPECT_EQ(scenes->size(), count);
  }
  EXPECT_EQ(encounters::scene_name(13), "lava (south)");
  EXPECT_EQ(encounters::scene_name(0), "desert (north)");
}

TEST(OverworldPass, DefaultsChangeNothing) {
  Ctx ctx = pass_ctx({});
  const world::World before = ctx.state.world;
  ASSERT_TRUE(apply(ctx));
  EXPECT_TRUE(ctx.rom.write_runs().empty());
  EXPECT_TRUE(ctx.log_lines.empty());
  EXPECT_TRUE(ctx.spoiler.section("Overworld").empty());
  EXPECT_EQ(ctx.state.world, before);
}

TEST(OverworldPass, HalfRateAloneDoublesTheTimersAndSaysSo) {
  flags::Flags f;
  f.overworld.encounter_rate = 1;
  Ctx ctx = pass_ctx(f);
  ASSERT_TRUE(apply(ctx));
  const std::vector<rom::WriteRun> runs = ctx.rom.write_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].length, 6u);
  EXPECT_EQ(ctx.spoiler.section("Overworld"),
            (std::vector<std::string>{"West Vandria: Vanilla", "Dark Massif: Vanilla", "East Vandria: Vanilla",
                                      "Mist Isle: Vanilla",
                                      "Encounter rate: West Half, Dark Massif / Mist Isle Half, East Half"}));
}

// Continents that cannot be read: encounter rates and scenes, which need no map, are applied
// all the same; anything that would change the continents is an error, never a game handed
// back without it.
TEST(OverworldPass, UnreadableContinentsFailTheStepOnlyWhenItWouldChangeThem) {
  struct Case {
    const char* what;
    flags::Flags flags;
    bool fails;
    size_t written;  // bytes the encounters change
    size_t scene_lines;
  };
  std::vector<Case> cases;
  flags::Flags f;
  f.overworld.encounter_rate = 1;
  cases.push_back({"half rate", f, false, 6, 0});
  f.overworld.shuffle_encounters = flags::Tri::On;
  cases.push_back({"half rate and the scenes shuffled", f, false, 6 + 2 * 10, 20});
  f = {};
  f.overworld.east_biome = flags::Biome::VanillaShuffled;
  cases.push_back({"the East shuffled", f, true, 0, 0});
  f = {};
  f.overworld.hide_palace = flags::Tri::Off;
  cases.push_back({"the hidden palace shown", f, true, 0, 0});
  f = {};
  f.overworld.continent_connections = 1;
  cases.push_back({"connections shuffled", f, true, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ctx ctx = pass_ctx(c.flags);
    ctx.vanilla.prg.resize(rom::PRG_BANK_SIZE);  // the map tables of banks 1 and 2 are gone
    const world::World before = ctx.state.world;
    const RandoStatus r = apply(ctx);
    const std::string why = "bank 1 does not exist (PRG has 1 banks)";
    size_t written = 0;
    for (const rom::WriteRun& run : ctx.rom.write_runs()) written += run.length;
    if (c.fails) {
      ASSERT_FALSE(r);
      EXPECT_FALSE(r.error().is_retry());
      EXPECT_EQ(r.error().message(), "overworld: the continents cannot be read (ROM: " + why + ")");
      // Nothing logged but what the plan told of the options (connections that cannot move).
      EXPECT_EQ(ctx.log_lines.size(), ctx.shortfalls.size()) << ::testing::PrintToString(ctx.log_lines);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(ctx.log_lines,
                std::vector<std::string>{"overworld: continents not read (ROM: " + why + "); only the encounters changed"});
      EXPECT_TRUE(ctx.shortfalls.empty());
      const std::vector<std::string>& lines = ctx.spoiler.section("Overworld");
      ASSERT_EQ(lines.size(), 5 + c.scene_lines);
      EXPECT_EQ(lines[4], "Encounter rate: West Half, Dark Massif / Mist Isle Half, East Half");
      // Every timer doubled, as with readable continents.
      for (uint16_t a = 0x8240; a < 0x8246; ++a)
        EXPECT_EQ(*ctx.rom.read_cpu(0, a), std::min(2 * *ctx.vanilla.read_cpu(0, a), 0xFF));
    }
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(ctx.state.world, before);
  }
}

TEST(OverworldPass, AFirstAttemptSuccessLogsNoFailedAttempts) {
  flags::Flags f;
  f.overworld.encounter_rate = 1;
  Ctx ctx = pass_ctx(f);
  setenv("OW_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  const RandoStatus r = apply(ctx);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("OW_DEBUG");
  ASSERT_TRUE(r);
  EXPECT_EQ(err, "overworld done after 0 retries: {}\n");
  EXPECT_TRUE(ctx.log_lines.empty());
}

// Every placed catalogue location of a shuffled continent is listed where the written image
// has it, those that kept their places (the start, the fixed cave pairs) included; the kept
// continents get their style lines only.
TEST(OverworldPass, AShuffledContinentListsEveryPlacedLocation) {
  flags::Flags f;
  f.overworld.west_biome = flags::Biome::VanillaShuffled;
  Ctx ctx = pass_ctx(f);
  ASSERT_TRUE(apply(ctx));
  const Continent west = *Continent::vanilla(ctx.rom, Cont::West);
  const Continent before = vanilla_continents()[0];
  std::vector<std::string> want = {"West Vandria: Vanilla (shuffled locations)", "Dark Massif: Vanilla",
                                   "East Vandria: Vanilla", "Mist Isle: Vanilla"};
  size_t unmoved = 0;
  for (uint8_t s : west.placed()) {
    const loc::LocInfo* row = loc::catalogue_row(Cont::West, s);
    if (!row) continue;
    std::string line = "  West Vandria / " + std::string(row->name) + ": column " + std::to_string(west.locs[s].x) +
                       ", row " + std::to_string(west.locs[s].y - FIRST_MAP_ROW);
    if (west.palace[s]) line += " (palace " + std::to_string(*west.palace[s]) + ")";
    want.push_back(line);
    if (west.locs[s].y == before.locs[s].y && west.locs[s].x == before.locs[s].x) ++unmoved;
  }
  EXPECT_GE(unmoved, 7u);  // the start, two cave pairs and the two-entrance town at least
  EXPECT_GT(want.size(), 4u + unmoved);
  EXPECT_EQ(ctx.spoiler.section("Overworld"), want);
}

TEST(OverworldPass, UnhidingThePalaceReencodesTheEast) {
  flags::Flags f;
  f.overworld.hide_palace = flags::Tri::Off;
  Ctx ctx = pass_ctx(f);
  ASSERT_TRUE(apply(ctx));
  const Continent east = *Continent::vanilla(ctx.rom, Cont::East);
  EXPECT_FALSE(east.reveal[53].has_value());
  EXPECT_TRUE(east.shown[53]);
  EXPECT_EQ(east.grid[72 * 64 + 45], map::Terrain::Palace);
  const auto& lines = ctx.spoiler.section("Overworld");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  East Vandria / Palace 6: column 45, row 72 (palace 6)"), lines.end());
  const auto spot = std::find_if(ctx.state.world.spots.begin(), ctx.state.world.spots.end(),
                                 [](const world::Spot& s) { return s.continent == 2 && s.slot == 53; });
  EXPECT_FALSE(spot->hidden);
}

TEST(OverworldPass, AnUnreachableWorldFailsTwoHundredAttempts) {
  flags::Flags f;
  f.overworld.encounter_rate = 1;
  Ctx ctx = pass_ctx(f);
  // A knob: the Gilded Palace asks for something no inventory holds.
  for (world::Spot& s : ctx.state.world.spots)
    if (s.kind == world::SpotKind::palace(7)) s.requirement = world::Requirement::never();
  setenv("OW_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  auto r = apply(ctx);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("OW_DEBUG");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_retry());
  EXPECT_EQ(r.error().text, "overworld: unreachable with every item: Gilded Palace site, Stormwing, Dark Tovan");
  EXPECT_EQ(err, "overworld gave up this attempt: {\"unreachable with every item: Gilded Palace site,\": 199}\n");
  EXPECT_TRUE(ctx.rom.write_runs().empty());
}

// With the items where they are, the check before any attempt sends back a game that no
// overworld lets the hero finish, judged as the run asks. Judged as the world stands, three
// magic containers at the start and four on the map leave Old Orvane's wizard, who asks for
// eight, out of reach wherever the places lie, and the judgement says it turned a game down;
// judged as written, the items step brings the containers up to what the hero can hold, so
// one to three give an overworld. A game that nothing later can finish (a required place
// that can never be taken) is sent back either way, before any overworld is drawn.
TEST(OverworldPass, AGameNoOverworldCanFinishIsRetriedBeforeAnyAttempt) {
  struct Row {
    const char* what;
    void (*ask)(flags::Flags&);
  };
  const Row rows[] = {
      {"the West generated", [](flags::Flags& f) { f.overworld.west_biome = flags::Biome::VanillaLike; }},
      {"the East's places shuffled", [](flags::Flags& f) { f.overworld.east_biome = flags::Biome::VanillaShuffled; }},
      {"the palaces swapped", [](flags::Flags& f) { f.overworld.palaces_swap_continents = flags::Tri::On; }},
      {"only the encounters", [](flags::Flags& f) { f.overworld.encounter_rate = 1; }},
  };
  const std::string kRefused = "overworld: with the items where they are, no overworld lets the game be finished: ";
  for (const Row& row : rows)
    for (const InPlace in_place : {InPlace::AsItStands, InPlace::AsWritten})
      for (const uint8_t containers : {1, 3, 4}) {
        const bool as_it_stands = in_place == InPlace::AsItStands;
        SCOPED_TRACE(std::string(row.what) + (as_it_stands ? ", as it stands, " : ", as written, ") +
                     std::to_string(containers) + " magic containers");
        flags::Flags f;
        row.ask(f);
        f.start.magic_containers_min = f.start.magic_containers_max = containers;
        Ctx plan_only = pass_ctx(f);
        resolve(plan_only);
        const auto judged = [&] {
          Ctx ctx = pass_ctx(f);
          ctx.in_place = in_place;
          return ctx;
        };
        Ctx game = judged();
        const RandoStatus r = apply(game);
        if (as_it_stands && containers < 4) {
          ASSERT_FALSE(r);
          EXPECT_TRUE(r.error().is_retry());
          if (containers == 3) {
            EXPECT_EQ(r.error().text, kRefused + "unreachable: New Orvane Wizard, Old Orvane Wizard, New Orvane Spell "
                                                 "Tower, New Orvane Granny's Basement, Stormwing, Dark Tovan");
          }
          EXPECT_TRUE(game.refused_as_it_stands);
          EXPECT_EQ(game.rng.state(), plan_only.rng.state());
        } else {
          EXPECT_TRUE(r) << r.error().message();
        }

        Ctx hopeless = judged();
        world::ItemLoc* boss = hopeless.state.world.loc_mut(world::LocKey::palace_boss(1));
        ASSERT_NE(boss, nullptr);
        boss->requirement = world::Requirement::never();
        const RandoStatus refused = apply(hopeless);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is_retry());
        if (!as_it_stands || containers == 4) {
          EXPECT_EQ(refused.error().text, kRefused + "unreachable: Palace 1 Boss");
        }
        EXPECT_EQ(hopeless.refused_as_it_stands, as_it_stands);
        EXPECT_EQ(hopeless.rng.state(), plan_only.rng.state());
        for (const rom::WriteRun& run : hopeless.rom.write_runs()) EXPECT_NE(run.writer, "overworld");
      }
}

TEST(OverworldPass, TallyKeysAreTheFirstFortyEightCharacters) {
  const std::string a(60, 'a');
  EXPECT_EQ(tally_key(a + "x"), tally_key(a + "y"));
  EXPECT_EQ(tally_key(a).size(), 48u);
  EXPECT_EQ(tally_key("\xC3\xA9" + a).size(), 49u);  // characters, not bytes
}

TEST(OverworldPass, DebugOutputLeavesTheOutputAlone) {
  flags::Flags f;
  f.overworld.west_biome = flags::Biome::VanillaShuffled;
  f.overworld.encounter_rate = 3;
  auto plain = randomize_unverified(synthetic().body(), "ow", f, std::nullopt);
  setenv("OW_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  auto debug = randomize_unverified(synthetic().body(), "ow", f, std::nullopt);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("OW_DEBUG");
  ASSERT_TRUE(plain && debug);
  EXPECT_EQ(plain->body, debug->body);
  EXPECT_EQ(plain->spoiler, debug->spoiler);
  EXPECT_NE(err.find("overworld done after"), std::string::npos);
}

}  // namespace
}  // namespace qn_rando::overworld
