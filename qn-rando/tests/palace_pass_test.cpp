// The palaces step on the synthetic image: crystals and colours against a replay of their
// draws, palaces left alone, budgets, the grown road's fallback and failure, the Stormwing,
// boss rooms that lead on, and the retry when the palaces' own space runs out.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "qn_rando/palaces/pass.hpp"
#include "qn_rando/palaces/plan.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/sideview.hpp"
#include "qn_rando/world.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "step_ctx.hpp"

namespace qn_rando::palaces {
namespace {

using flags::PalaceStyle;

const qn_rando_testkit::SyntheticVanilla& synthetic() {
  static const qn_rando_testkit::SyntheticVanilla v;
  return v;
}

Ctx palace_ctx(const flags::Flags& f, uint64_t seed = 7, qn_util::ByteView body = synthetic().body()) {
  Ctx c = qn_rando::testing::step_ctx(body, f, seed, "palaces");
  c.state.world = *world::World::vanilla(c.rom);
  return c;
}

const VanillaPool& pool() {
  static const VanillaPool p = *VanillaPool::read(*rom::Rom::from_body(synthetic().body()));
  return p;
}

uint8_t byte_at(const rom::Rom& r, uint8_t bank, uint16_t addr) { return *r.read_cpu(bank, addr); }

// A plan of the palaces as shipped, to be changed by each test.
Plan shipped_plan() {
  Plan plan;
  for (size_t i = 0; i < PALACES; ++i) {
    plan.wanted[i] = static_cast<uint32_t>(VANILLA_ROOM_COUNTS[i]);
    plan.item_rooms[i] = i < 6 ? 1 : 0;
    plan.drop_rule[i] = 1;
  }
  plan.stormwing_required = true;
  return plan;
}

TEST(PalacePass, CrystalsAreDrawnOnlyBetweenDifferentBoundsAndWrittenOnlyWhenNotSix) {
  struct Case {
    uint8_t min, max;
    bool draws;
  };
  for (const Case& k : {Case{7, 2, false}, Case{6, 6, false}, Case{3, 3, false}, Case{2, 5, true}}) {
    SCOPED_TRACE(std::to_string(k.min) + "-" + std::to_string(k.max));
    flags::Flags f;
    f.palaces.palaces_to_complete_min = k.min;
    f.palaces.palaces_to_complete_max = k.max;
    Ctx c = palace_ctx(f);
    rng::Rng replay = c.rng;
    const uint8_t n = k.draws ? static_cast<uint8_t>(replay.range(2, 5)) : std::min<uint8_t>(k.min, 6);
    Plan::resolve(c.flags, replay);

    ASSERT_TRUE(apply(c));
    EXPECT_EQ(c.rng.state(), replay.state());  // every palace as shipped: nothing after the plan
    EXPECT_EQ(byte_at(c.rom, 5, 0xBB00), n);
    const std::vector<std::string>& lines = c.spoiler.section("Palaces");
    if (n == 6) {
      EXPECT_FALSE(c.state.palaces.crystals_needed);
      EXPECT_TRUE(c.rom.write_runs().empty());
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(c.state.palaces.crystals_needed, std::optional<uint8_t>(n));
      ASSERT_EQ(c.rom.write_runs().size(), 1u);
      EXPECT_EQ(c.rom.write_runs()[0].offset, *c.rom.cpu_offset(5, 0xBB00));
      EXPECT_EQ(lines, std::vector<std::string>{"Crystals needed for the Gilded Palace: " + std::to_string(n)});
    }
    EXPECT_FALSE(c.state.palaces.written);
  }
}

TEST(PalacePass, ColoursFollowTheirDrawsIntoBothRowsOfEveryPalace) {
  flags::Flags f;
  f.palaces.change_palace_palettes = true;
  Ctx c = palace_ctx(f, 11);
  rng::Rng replay = c.rng;
  ASSERT_TRUE(apply(c));

  const rom::Rom before = *rom::Rom::from_body(synthetic().body());
  for (uint8_t p = 1; p <= 7; ++p) {
    SCOPED_TRACE("palace " + std::to_string(p));
    std::array<std::array<uint8_t, 3>, 2> lit{};
    for (auto& set : lit) {
      const auto hue = static_cast<uint8_t>(replay.index(12));
      const auto row = static_cast<uint8_t>(replay.index(2) * 16);
      const bool dark = replay.index(2) == 1;
      set = {dark ? uint8_t{0x0F} : static_cast<uint8_t>(row + hue + 1), static_cast<uint8_t>(row + hue + 0x11),
             static_cast<uint8_t>(row + hue + 0x21)};
    }
    const auto k = static_cast<uint8_t>(replay.index(12));
    const uint8_t bank = p == 7 ? 5 : 4;
    const uint16_t r1 = p == 7 ? 0x800E : static_cast<uint16_t>(0x8470 + 16 * (p - 1));
    const uint16_t r2 = p == 7 ? 0x801E : static_cast<uint16_t>(0xBF00 + 16 * (p - 1));
    std::array<uint8_t, 16> row1{}, row2{};
    for (uint16_t i = 0; i < 16; ++i) {
      row1[i] = byte_at(before, bank, static_cast<uint16_t>(r1 + i));
      row2[i] = byte_at(before, bank, static_cast<uint16_t>(r2 + i));
    }
    std::copy(lit[0].begin(), lit[0].end(), row1.begin() + 5);
    std::copy(lit[1].begin(), lit[1].end(), row2.begin() + 5);
    row2[9] = static_cast<uint8_t>(k + 1);
    row2[13] = static_cast<uint8_t>(k + 0x21);
    row2[14] = static_cast<uint8_t>(k + 0x11);
    row2[15] = static_cast<uint8_t>(k + 0x01);
    for (uint16_t i = 0; i < 16; ++i) {
      EXPECT_EQ(byte_at(c.rom, bank, static_cast<uint16_t>(r1 + i)), row1[i]) << "R1 + " << i;
      EXPECT_EQ(byte_at(c.rom, bank, static_cast<uint16_t>(r2 + i)), row2[i]) << "R2 + " << i;
    }
  }
  EXPECT_EQ(c.spoiler.section("Palaces"), std::vector<std::string>{"Palace colours changed"});
}

// Palace 3's boss room given a way right into palace 4: palace 3 no longer reads as 15 rooms.
qn_util::Bytes palace_3_too_long() {
  qn_util::Bytes body = synthetic().body();
  const GroupTables& b = GROUP_TABLES[1];
  const size_t right = right_slot(pool().rooms.at({Group::B, BOSS_MAPS[2]}).pages);
  body[synthetic().offset(b.bank, static_cast<uint16_t>(b.connections + 4 * BOSS_MAPS[2] + right))] =
      static_cast<uint8_t>(ENTRANCE_MAPS[3] * 4);
  return body;
}

TEST(PalacePass, TablesThatAreNotTheShippedOnesAreLeftAloneAfterCrystalsAndColours) {
  const qn_util::Bytes body = palace_3_too_long();
  const VanillaPool odd = *VanillaPool::read(*rom::Rom::from_body(body));
  ASSERT_NE(odd.palaces[2].size(), VANILLA_ROOM_COUNTS[2]);

  flags::Flags f;
  f.palaces.normal_style = PalaceStyle::Reconstructed;
  f.palaces.palaces_to_complete_min = f.palaces.palaces_to_complete_max = 3;
  f.palaces.change_palace_palettes = true;
  Ctx c = palace_ctx(f, 3, body);
  ASSERT_TRUE(apply(c));
  EXPECT_EQ(c.log_lines,
            std::vector<std::string>{"palaces: the ROM's palace tables are not the vanilla ones; palaces left alone"});
  EXPECT_EQ(byte_at(c.rom, 5, 0xBB00), 3);
  // Only the crystal count and the palette rows were written.
  for (const rom::WriteRun& run : c.rom.write_runs()) {
    bool palette = run.offset == *c.rom.cpu_offset(5, 0xBB00);
    for (uint8_t p = 1; p <= 7; ++p) {
      const PaletteSite s = palette_site(p);
      for (const uint16_t row : {s.r1, s.r2}) {
        const uint32_t at = *c.rom.cpu_offset(s.bank, row);
        palette = palette || (run.offset >= at && run.offset + run.length <= at + 16);
      }
    }
    EXPECT_TRUE(palette) << "a run at " << run.offset;
  }
  EXPECT_FALSE(c.state.palaces.written);
  EXPECT_TRUE(c.state.palaces.summaries.empty());

  // With every palace as shipped the pass ends before it reads the tables: no log line.
  Ctx shipped = palace_ctx(flags::Flags{}, 3, body);
  ASSERT_TRUE(apply(shipped));
  EXPECT_TRUE(shipped.log_lines.empty());
}

TEST(PalacePass, TheBudgetLeavesRoomForTheGroupsLaterPalaces) {
  Plan plan = shipped_plan();
  plan.wanted[1] = 20;
  plan.wanted[4] = 26;
  Ctx c = palace_ctx(flags::Flags{});
  const std::vector<Layout> built = {gen::vanilla(pool(), 1)};
  ASSERT_EQ(built[0].rooms.size(), 14u);
  EXPECT_EQ(room_budget(2, plan, built), 63u - 14 - 26);
  EXPECT_EQ(room_budget(2, plan, {}), 63u - 26);
  EXPECT_EQ(room_budget(1, plan, {}), 63u - 20 - 26);
  plan.wanted[4] = 70;
  EXPECT_EQ(room_budget(2, plan, built), 0u);
  plan.wanted[4] = 26;

  const RandoResult<Layout> l = build_palace(c, pool(), plan, 2, built);
  ASSERT_TRUE(l) << l.error().message();
  EXPECT_EQ(l->rooms.size(), 20u);
  EXPECT_EQ(l->all(Role::Item).size(), 1u);
}

TEST(PalacePass, AKindThatKeepsGettingStuckIsBuiltAsReconstructedAndStillNamedWhenAllTriesFail) {
  // This pool has too few different side views for a Sequential palace 1 of 14 rooms that
  // never repeats one: it is built as Reconstructed, which drops the switch.
  Plan plan = shipped_plan();
  plan.style[0] = STYLE_SEQUENTIAL;
  flags::Flags distinct;
  distinct.palaces.no_duplicate_rooms_by_layout = true;
  Ctx c = palace_ctx(distinct);
  const RandoResult<Layout> stuck = build_palace(c, pool(), plan, 1, {});
  ASSERT_TRUE(stuck) << stuck.error().message();
  EXPECT_EQ(stuck->style, "Reconstructed");
  EXPECT_EQ(c.log_lines,
            std::vector<std::string>{"palaces: palace 1: Sequential kept getting stuck; built as Reconstructed"});
  // Less than asked: the player is told, and the spoiler shows it beside the style.
  EXPECT_EQ(c.shortfalls, (std::vector<Shortfall>{{0,
                                                   {"palaces.normal_style", "palaces.no_duplicate_rooms_by_layout",
                                                    "palaces.no_duplicate_rooms_by_enemies"}}}));
  // Why, for the spoiler: what each of the 600 tries failed at, most frequent first.
  const std::string head = "asked Sequential, which failed 600 tries: ";
  ASSERT_TRUE(stuck->fallback.starts_with(head)) << stuck->fallback;
  uint32_t tries = 0, last = UINT32_MAX;
  for (size_t at = head.size(); at < stuck->fallback.size();) {
    size_t end = stuck->fallback.find(", ", at);
    if (end == std::string::npos) end = stuck->fallback.size();
    const uint32_t n = static_cast<uint32_t>(std::stoul(stuck->fallback.substr(at, end - at)));
    EXPECT_LE(n, last) << stuck->fallback;
    tries += n;
    last = n;
    at = end + 2;
  }
  EXPECT_EQ(tries, FALLBACK_TRY) << stuck->fallback;

  // A Gilded Palace of at most 18 rooms cannot hold its boss 20 rooms away.
  plan = shipped_plan();
  plan.style[6] = STYLE_CHAOS;
  plan.wanted[6] = 12;
  plan.gp_min_boss_distance = 20;
  Ctx d = palace_ctx(flags::Flags{});
  const RandoResult<Layout> chaos = build_palace(d, pool(), plan, 7, {});
  ASSERT_FALSE(chaos);
  EXPECT_TRUE(chaos.error().is_retry());
  EXPECT_EQ(chaos.error().text, "palace 7: Chaos found no valid layout");
  EXPECT_EQ(d.log_lines,
            std::vector<std::string>{"palaces: palace 7: Chaos kept getting stuck; built as Reconstructed"});
}

// The Gilded Palace has no Vanilla-weighted or Mirror form: asked so, it is built as
// Reconstructed and told like a fallback, a line the player is shown and a spoiler header
// that names the style asked, the style built and why. Palaces 1-6 keep the style asked.
TEST(PalacePass, AGildedPalaceAskedInAStyleItHasNotIsToldWhatItIsBuiltAs) {
  struct Row {
    std::string_view flag_string;
    std::optional<PalaceStyle> gp;  // set over the string's
    std::string_view normal, told;  // told: the style asked and replaced, if any
  };
  const Row rows[] = {
      {"1AAOZg", std::nullopt, "Mirror", "Mirror"},
      {"1AAMR", std::nullopt, "Vanilla-weighted", "Vanilla-weighted"},
      {"1AAMR", PalaceStyle::Reconstructed, "Vanilla-weighted", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.flag_string) + (row.gp ? " with a Reconstructed Gilded Palace" : ""));
    auto f = flags::Flags::from_flag_string(row.flag_string);
    ASSERT_TRUE(f);
    if (row.gp) f->palaces.gp_style = *row.gp;
    Ctx c = palace_ctx(*f);
    ASSERT_TRUE(apply(c));
    for (const palaces::PalaceInfo& info : c.state.palaces.summaries)
      EXPECT_EQ(info.style, info.palace == 7 ? "Reconstructed" : row.normal) << info.palace;
    std::optional<std::string> header;
    for (const std::string& line : c.spoiler.section("Palaces"))
      if (line.starts_with("Palace 7: ")) header = line;
    ASSERT_TRUE(header);
    if (row.told.empty()) {
      EXPECT_NE(header->find(" rooms, style Reconstructed, "), std::string::npos) << *header;
      EXPECT_EQ(c.log_lines, std::vector<std::string>{});
      EXPECT_EQ(c.shortfalls, std::vector<Shortfall>{});
      continue;
    }
    const std::string told(row.told);
    EXPECT_NE(header->find(" rooms, style Reconstructed (asked " + told + ", which has no Gilded Palace form), "),
              std::string::npos)
        << *header;
    EXPECT_EQ(c.log_lines,
              std::vector<std::string>{"palaces: palace 7: " + told + " has no Gilded Palace form; built as Reconstructed"});
    EXPECT_EQ(c.shortfalls, (std::vector<Shortfall>{{0, {"palaces.gp_style"}}}));
  }
}

// Every style asked of every palace, with boss rooms that lead on and without: a palace built
// in the style asked says no more, and one built in another is always told, by a shortfall
// naming the style asked and the style built, marked for the option that asked it, and by a
// spoiler header that names both, whether or not its boss room leads on. The plan's own
// substitutions (a Gilded Palace asked in a style it has no form of) and the builder's
// fallbacks (a style that kept getting stuck) are both met.
TEST(PalacePass, EveryStyleAskedIsBuiltOrItsSubstituteTold) {
  struct Asked {
    PalaceStyle style;
    std::string_view name;
  };
  static constexpr Asked kStyles[] = {
      {PalaceStyle::Vanilla, "Vanilla"},
      {PalaceStyle::VanillaShuffle, "Vanilla shuffle"},
      {PalaceStyle::Sequential, "Sequential"},
      {PalaceStyle::RandomWalk, "Random walk"},
      {PalaceStyle::VanillaWeighted, "Vanilla-weighted"},
      {PalaceStyle::Tower, "Tower"},
      {PalaceStyle::Mirror, "Mirror"},
      {PalaceStyle::Reconstructed, "Reconstructed"},
      {PalaceStyle::Loopy, "Loopy"},
      {PalaceStyle::Chaos, "Chaos"},
  };
  struct Row {
    Asked asked;
    bool stuck;       // too few distinct side views for palaces that never repeat one
    bool substitutes;  // at least one palace must come out in another style
  };
  std::vector<Row> rows;
  for (const Asked& a : kStyles)
    rows.push_back({a, false, a.style == PalaceStyle::Mirror || a.style == PalaceStyle::VanillaWeighted});
  rows.push_back({kStyles[2], true, true});

  for (const Row& row : rows)
    for (const uint8_t boss_exit : {0, 1}) {
      SCOPED_TRACE(std::string(row.asked.name) + (row.stuck ? ", stuck" : "") + ", boss rooms exit " +
                   std::to_string(boss_exit));
      flags::Flags f;
      f.palaces.normal_style = f.palaces.gp_style = row.asked.style;
      f.palaces.normal_length = f.palaces.gp_length = flags::PalaceLength::Short;
      f.palaces.boss_rooms_exit = boss_exit;
      // A Gilded Palace that must be passed through its Stormwing room ends at its boss room.
      f.palaces.stormwing_required = flags::Tri::Off;
      f.palaces.no_duplicate_rooms_by_layout = row.stuck;
      Ctx c = palace_ctx(f);
      ASSERT_TRUE(apply(c));
      ASSERT_EQ(c.state.palaces.summaries.size(), PALACES);
      const std::vector<std::string>& section = c.spoiler.section("Palaces");
      size_t substituted = 0, substituted_leading_on = 0;
      for (const PalaceInfo& info : c.state.palaces.summaries) {
        const std::string palace = std::to_string(info.palace);
        SCOPED_TRACE("palace " + palace + " built as " + info.style);
        const auto header = std::find_if(section.begin(), section.end(),
                                         [&](const std::string& l) { return l.starts_with("Palace " + palace + ": "); });
        ASSERT_NE(header, section.end());
        EXPECT_EQ(header->find(", boss room continues, ") != std::string::npos, info.boss_continues) << *header;
        std::vector<Shortfall> told;
        for (const Shortfall& s : c.shortfalls) {
          const std::string& line = c.log_lines.at(s.line);
          if (line.starts_with("palaces: palace " + palace + ": ") && line.ends_with("; built as " + info.style))
            told.push_back(s);
        }
        const std::string asked(row.asked.name);
        if (info.style == asked) {
          EXPECT_EQ(header->find("(asked"), std::string::npos) << *header;
          EXPECT_EQ(told, std::vector<Shortfall>{});
          continue;
        }
        ++substituted;
        substituted_leading_on += info.boss_continues;
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(c.log_lines);
        EXPECT_TRUE(c.log_lines[told[0].line].starts_with("palaces: palace " + palace + ": " + asked + " "))
            << c.log_lines[told[0].line];
        ASSERT_FALSE(told[0].options.empty());
        EXPECT_EQ(told[0].options[0], info.palace == PALACES ? "palaces.gp_style" : "palaces.normal_style");
        EXPECT_NE(header->find(" rooms, style " + info.style + " (asked " + asked + ", "), std::string::npos) << *header;
      }
      if (row.substitutes) {
        EXPECT_GT(substituted, 0u);
        if (boss_exit == 1) {
          EXPECT_GT(substituted_leading_on, 0u);
        }
      }
    }
}

// A pool with a mirror partner for every room: Mirror palaces are built as Mirror and never
// fall back. Copies stand left of the axis where the grown half reaches the axis beside the
// entrance (the entrance's own left side is the way out, never a way to the copies).
TEST(PalacePass, MirrorPalacesAreBuiltAsMirror) {
  size_t mirrored = 0, built = 0;
  for (uint64_t seed = 0; seed < 6; ++seed)
    for (uint8_t p = 1; p <= PALACES; ++p) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " palace " + std::to_string(p));
      Plan plan = shipped_plan();
      plan.style[p - 1u] = STYLE_MIRROR;
      plan.wanted[p - 1u] = p == 7 ? 40 : 18;
      plan.boss_continues[p - 1u] = seed % 2 == 1;
      Ctx c = palace_ctx(flags::Flags{}, seed);
      const RandoResult<Layout> l = build_palace(c, pool(), plan, p, {});
      ASSERT_TRUE(l) << l.error().message();
      EXPECT_EQ(l->style, "Mirror");
      EXPECT_EQ(c.log_lines, std::vector<std::string>{});
      ++built;
      mirrored += std::any_of(l->rooms.begin(), l->rooms.end(), [](const Placed& r) { return r.position->x < 0; });
    }
  EXPECT_GT(mirrored, 0u);
  EXPECT_EQ(built, 6u * PALACES);
}

// Over many seeds Mirror palaces never fall back to Reconstructed on this pool and Chaos
// palaces seldom do (2.4 % of them): a Chaos rewiring that keeps what breaks the palace apart,
// which the pass then refuses, shows here as palaces built as Reconstructed.
TEST(PalacePass, MirrorAndChaosPalacesKeepTheirStyleOverManySeeds) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr uint64_t kSeeds = 10;
#else
  constexpr uint64_t kSeeds = 200;
#endif
  for (const auto& [style, most] : {std::pair{PalaceStyle::Mirror, uint64_t{0}}, std::pair{PalaceStyle::Chaos, kSeeds * PALACES / 20}}) {
    flags::Flags f;
    f.palaces.normal_style = f.palaces.gp_style = style;
    uint64_t fell_back = 0;
    for (uint64_t seed = 0; seed < kSeeds; ++seed) {
      Ctx c = palace_ctx(f, seed);
      ASSERT_TRUE(apply(c));
      // The Gilded Palace asked as Mirror is told too; it is the plan's rule, not a fallback.
      for (const std::string& line : c.log_lines) fell_back += line.find("kept getting stuck") != std::string::npos;
    }
    EXPECT_LE(fell_back, most) << static_cast<int>(style);
  }
}

TEST(PalacePass, ABuilderThatKeepsOvershootingTheLimitGetsASmallerTarget) {
  // A Sequential palace 2 in a budget of 20 rooms comes out above 20 rooms at every try with a
  // target of 20 on this pool; after 40 such layouts the target drops to 19 and one fits. Without
  // the shrink the builder would stay stuck until the Reconstructed fallback.
  Plan plan = shipped_plan();
  plan.style[1] = STYLE_SEQUENTIAL;
  plan.wanted[1] = 40;
  plan.wanted[4] = 43;
  ASSERT_EQ(room_budget(2, plan, {}), 20u);
  Ctx c = palace_ctx(flags::Flags{}, 8);
  const RandoResult<Layout> l = build_palace(c, pool(), plan, 2, {});
  ASSERT_TRUE(l) << l.error().message();
  EXPECT_EQ(l->style, "Sequential");
  EXPECT_LE(l->rooms.size(), 20u);
  EXPECT_TRUE(c.log_lines.empty());
}

TEST(PalacePass, TheTargetShrinksAfterFortyOversizedLayoutsButNeverBelowEightRooms) {
  struct Case {
    uint64_t rooms;
    uint32_t oversize;
    uint64_t want_rooms;
    uint32_t want_oversize;
  };
  const Case cases[] = {
      {20, 39, 20, 39}, {20, 40, 19, 0}, {9, 40, 8, 0}, {9, 41, 8, 0}, {8, 40, 8, 40}, {8, 400, 8, 400}, {6, 40, 6, 40},
  };
  for (const Case& c : cases) {
    uint64_t rooms = c.rooms;
    uint32_t oversize = c.oversize;
    shrink_after_oversize(rooms, oversize);
    EXPECT_EQ(std::pair(rooms, oversize), std::pair(c.want_rooms, c.want_oversize)) << c.rooms << " " << c.oversize;
  }
}

TEST(PalacePass, AVanillaGildedPalaceLosesItsStormwingOnlyWhenItIsRemoved) {
  Plan plan = shipped_plan();
  Ctx c = palace_ctx(flags::Flags{});
  const RandoResult<Layout> kept = build_palace(c, pool(), plan, 7, {});
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->all(Role::Stormwing).size(), 1u);

  plan.stormwing_required = false;
  plan.remove_stormwing = true;
  const RandoResult<Layout> removed = build_palace(c, pool(), plan, 7, {});
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_TRUE(removed->all(Role::Stormwing).empty());
  // Spliced out, or left in place as a normal room.
  EXPECT_GE(removed->rooms.size(), kept->rooms.size() - 1);
}

TEST(PalacePass, ABossRoomThatLeadsOnLosesOnlyItsFarWall) {
  Plan plan = shipped_plan();
  plan.style[0] = STYLE_RECONSTRUCTED;
  plan.boss_continues[0] = true;
  plan.drop_rule[0] = 2;

  // The synthetic boss rooms have no far wall: the boss keeps the data it points to.
  Ctx plain = palace_ctx(flags::Flags{}, 21);
  const RandoResult<Layout> a = build_palace(plain, pool(), plan, 1, {});
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_TRUE(a->boss_continues);
  for (const Index b : a->all(Role::Boss)) EXPECT_FALSE(a->rooms[b].sideview);

  // A boss room with object 9 at columns 30 and 58 and an item at 60 keeps the first and the item.
  sideview::Sideview walled;
  walled.header = {0, 3 << 5, 0, 0};
  walled.commands = {{false, 0, 30, 5, 9}, {false, 0, 58, 5, 9}, {false, 0, 59, 13, 9}, {true, 8, 60, 5, 15}};
  const qn_util::Bytes bytes = *walled.encode();
  Ctx c = palace_ctx(flags::Flags{}, 21);
  std::copy(bytes.begin(), bytes.end(), c.rom.prg.begin() + *c.rom.cpu_offset(4, 0x8EC3));
  VanillaPool p = pool();
  p.rooms.at(RoomKey{Group::A, BOSS_MAPS[0]}).sideview_ptr = 0x8EC3;
  const RandoResult<Layout> b = build_palace(c, p, plan, 1, {});
  ASSERT_TRUE(b) << b.error().message();
  const std::vector<Index> bosses = b->all(Role::Boss);
  ASSERT_EQ(bosses.size(), 1u);
  ASSERT_TRUE(b->rooms[bosses[0]].sideview);
  const auto opened = sideview::Sideview::parse_with_offsets(*b->rooms[bosses[0]].sideview);
  ASSERT_TRUE(opened);
  std::vector<std::pair<uint8_t, uint8_t>> left;  // (column, object)
  for (const sideview::Command& cmd : opened->sideview.commands) left.emplace_back(cmd.column, cmd.object);
  EXPECT_EQ(left, (std::vector<std::pair<uint8_t, uint8_t>>{{30, 9}, {59, 9}, {60, 15}}));
}

TEST(PalacePass, BuildGrownPicksThePalacesFirstRoomOfTheRole) {
  for (uint8_t p = 1; p <= 7; ++p) {
    const std::optional<Room> entrance = build_grown(pool(), p, Role::Entrance);
    ASSERT_TRUE(entrance);
    EXPECT_EQ(entrance->map, ENTRANCE_MAPS[p - 1u]);
    EXPECT_EQ(build_grown(pool(), p, Role::Boss)->map, BOSS_MAPS[p - 1u]);
    EXPECT_EQ(build_grown(pool(), p, Role::Stormwing).has_value(), p == 7);
    const std::optional<Room> item = build_grown(pool(), p, Role::Item);
    EXPECT_EQ(item ? std::optional<uint8_t>(item->map) : std::nullopt, ITEM_MAPS[p - 1u]);
  }
  EXPECT_FALSE(build_grown(pool(), 0, Role::Entrance));
  EXPECT_FALSE(build_grown(pool(), 8, Role::Entrance));
}

TEST(PalacePass, ForbiddenNeedsFollowTheBlockingAndPalaceItemOptions) {
  flags::Flags f;
  const auto masks = [&] {
    std::array<uint16_t, 7> out{};
    for (uint8_t p = 1; p <= 7; ++p) out[p - 1u] = forbidden_needs(p, f);
    return out;
  };
  EXPECT_EQ(masks(), (std::array<uint16_t, 7>{0xFFFE, 0xFFFC, 0xFFC6, 0xFFF8, 0xFFF8, 0xFFF0, 0xFFC0}));
  f.items.shuffle_palace_items = flags::Tri::Random;  // only On counts
  EXPECT_EQ(masks()[1], 0xFFFC);
  f.items.shuffle_palace_items = flags::Tri::On;
  EXPECT_EQ(masks()[1], 0xFFF4);
  f.palaces.blocking_rooms_in_any_palace = true;
  EXPECT_EQ(masks(), (std::array<uint16_t, 7>{0xFFC0, 0xFFC0, 0xFFC0, 0xFFC0, 0xFFC0, 0xFFC0, 0xFFC0}));
  f.items.shuffle_palace_items = flags::Tri::Off;
  EXPECT_EQ(masks()[1], 0xFFC8);
}

// Every reserved range of the palaces spoilt by one byte: no room for any copied data.
qn_util::Bytes no_palace_space() {
  qn_util::Bytes body = synthetic().body();
  for (const rom::BankRange& r : rom::claimed_ranges(rom::Owner::reserved("palaces")))
    body[synthetic().offset(r.bank, r.start)] = 0x00;
  return body;
}

TEST(PalacePass, WithoutSpaceForCopiedRoomsEveryAttemptRetriesUntilNoValidSeed) {
  flags::Flags f;
  // Marking the entrances with the item-room count gives each new data to place.
  f.palaces.normal_style = PalaceStyle::VanillaShuffle;
  f.palaces.item_rooms_per_palace = 3;
  const qn_util::Bytes body = no_palace_space();

  Ctx c = palace_ctx(f, 4, body);
  const RandoStatus once = apply(c);
  ASSERT_FALSE(once);
  EXPECT_TRUE(once.error().is_retry());
  const std::string& why = once.error().text;
  EXPECT_TRUE(why.starts_with("no room for ") && why.ends_with(" more bytes of palace layout in bank 4")) << why;

  const std::array<Step, 2> steps = {STEPS[0], STEPS[1]};
  const RandoResult<Output> out = randomize_steps(body, "seed", f, std::nullopt, steps);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, RandoError::Kind::NoValidSeed);
  EXPECT_EQ(out.error().attempts, MAX_ATTEMPTS);
  EXPECT_TRUE(out.error().last().starts_with("palaces: no room for ")) << out.error().last();
}

}  // namespace
}  // namespace qn_rando::palaces
