// The production step table end to end on the synthetic image.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "checked_run.hpp"
#include "step_ctx.hpp"
#include "qn_rando/hints.hpp"
#include "qn_rando/items.hpp"
#include "qn_rando/palaces/plan.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/check_output.hpp"
#include "qn_rando_testkit/presets.hpp"
#include "qn_rando_testkit/shortfalls.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/sha1.hpp"
#include "qn_util_testkit/program.hpp"

namespace qn_rando {
namespace {

using qn_rando_testkit::SyntheticVanilla;

TEST(SyntheticVanilla, HoldsWhatItPlantedAndBreaksOneRegionAtATime) {
  for (size_t size : {qn_rando_testkit::BODY_8_BANKS, qn_rando_testkit::BODY_16_BANKS}) {
    const SyntheticVanilla v(size);
    ASSERT_EQ(v.body().size(), size);
    EXPECT_EQ(v.self_test(), std::vector<std::string>{});
    EXPECT_EQ(v.body()[v.offset(0, 0x93FD)], 0xA5);
    EXPECT_EQ(v.body()[v.offset(7, 0xE361)], 0xA9);
    EXPECT_EQ(v.body()[v.offset(3, 0xE361)], 0xA9);  // the fixed bank whatever the bank
  }
  const SyntheticVanilla v;
  for (const char* name : {"sword", "hurt pop", "dialog pointer table"}) {
    SCOPED_TRACE(name);
    const qn_util::Bytes broken = v.broken(name);
    const qn_rando_testkit::Region& r = v.region(name);
    size_t differ = 0;
    for (size_t i = 0; i < broken.size(); ++i) differ += broken[i] != v.body()[i];
    EXPECT_EQ(differ, r.bytes.size());
    for (size_t i = 0; i < r.bytes.size(); ++i) EXPECT_NE(broken[r.offset + i], r.bytes[i]);
  }
  EXPECT_DEATH((void)v.region("no such table"), "no region");
}

TEST(ProductionTable, RunsEndToEndOnTheSyntheticImageForEveryPreset) {
  for (size_t size : {qn_rando_testkit::BODY_8_BANKS, qn_rando_testkit::BODY_16_BANKS}) {
    const SyntheticVanilla v(size);
    for (const auto& preset : qn_rando_testkit::bench_presets()) {
      SCOPED_TRACE(std::string(preset.name) + " " + std::to_string(size));
      // The production rows, then one that copies the final state out.
      State final_state;
      std::vector<Step> steps(STEPS.begin(), STEPS.end());
      steps.push_back({"final state", [&](Ctx& c) {
                         final_state = c.state;
                         return RandoStatus(qn_util::Status{});
                       }});
      auto out = randomize_steps(v.body(), "end to end", preset.flags, std::nullopt, steps);
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_EQ(qn_rando_testkit::check_output(v.body(), preset.flags, *out, final_state),
                std::vector<std::string>{});
      auto plain = randomize_unverified(v.body(), "end to end", preset.flags, std::nullopt);
      ASSERT_TRUE(plain) << plain.error().message();
      EXPECT_EQ(plain->body, out->body);
      EXPECT_EQ(plain->attempts, 1u);
    }
  }
}

// The benchmark's presets over many seeds, each output through the checker. Without
// generated continents (whose attempts may run out now and then) every output also comes
// from the first attempt: the item fill finds a winnable placement within its own tries, so
// a fill that grows careless about reachability shows here as seeds that need a retry.
class ProductionProperty : public ::testing::TestWithParam<size_t> {};

TEST_P(ProductionProperty, EveryOutputPassesTheChecker) {
  static const SyntheticVanilla v;
  const qn_rando_testkit::Preset preset = qn_rando_testkit::bench_presets()[GetParam()];
  const bool generated = preset.flags.overworld.west_biome == flags::Biome::RandomNoVanillaOrShuffle;
  for (int seed = 0; seed < testing::CHECKED_SEEDS; ++seed) {
    SCOPED_TRACE(std::string(preset.name) + " seed " + std::to_string(seed));
    Output out;
    EXPECT_EQ(testing::checked_run(v.body(), std::to_string(seed), preset.flags, nullptr, &out),
              std::vector<std::string>{});
    if (!generated) {
      EXPECT_EQ(out.attempts, 1u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, ProductionProperty, ::testing::Range(size_t{0}, qn_rando_testkit::bench_presets().size()),
                         [](const auto& info) { return "Preset" + std::to_string(info.param); });

std::string run_digest(const char* env) {
  const auto run = qn_util_testkit::run_program({QN_RANDO_OUTPUT_DIGEST}, qn_util_testkit::ProgramOptions().with(env));
  return run.ok() ? run.out : "failed: " + run.out;
}

// The lines of a rendered spoiler's section, without its heading.
std::vector<std::string> spoiler_section(const std::string& spoiler, std::string_view name) {
  std::vector<std::string> out;
  std::istringstream in(spoiler);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("== ")) {
      inside = line == "== " + std::string(name) + " ==";
      continue;
    }
    if (inside && line.empty()) break;
    if (inside) out.push_back(line);
  }
  return out;
}

// The spoiler's "not applied" lines, each as the log line it tells.
std::vector<std::string> not_applied(const std::vector<std::string>& options) {
  std::vector<std::string> out;
  for (const std::string& line : options)
    for (const std::string_view lead : {"  not applied: ", "not applied: "})
      if (line.starts_with(lead)) {
        out.push_back(line.substr(lead.size()));
        break;
      }
  return out;
}

// Every kind of shortfall, end to end, each asked alone: on an input that makes a step do less
// than its options asked, the production table's Output marks that step's line and no line of
// another kind, so a shortfall told for options that were not asked shows; the spoiler's
// Options section tells each marked line, and no other, under the option it concerns, or after
// the options when it concerns none. A plain run and a sprite patch that lands whole mark and
// tell nothing.
TEST(ProductionTable, EveryKindOfShortfallIsMarkedInTheOutputAndToldBesideItsOption) {
  const SyntheticVanilla v;
  const std::vector<qn_rando_testkit::ShortfallCase> cases = qn_rando_testkit::shortfall_cases(v);
  for (const qn_rando_testkit::ShortfallCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = randomize_unverified(c.body, c.seed, c.flags, c.sprite_ips);
    ASSERT_TRUE(out) << out.error().message();
    std::vector<size_t> lines;
    for (size_t i = 0; i < out->log.size(); ++i)
      if (c.matches(out->log[i])) lines.push_back(i);
    ASSERT_FALSE(lines.empty()) << ::testing::PrintToString(out->log);
    for (const size_t i : lines)
      EXPECT_NE(std::find(out->shortfalls.begin(), out->shortfalls.end(), i), out->shortfalls.end()) << out->log[i];
    EXPECT_TRUE(std::is_sorted(out->shortfalls.begin(), out->shortfalls.end()));
    std::vector<std::string> marked;
    for (const size_t i : out->shortfalls) {
      ASSERT_LT(i, out->log.size());
      EXPECT_TRUE(c.asks(out->log[i])) << out->log[i] << " is marked, and is no shortfall of this case";
      marked.push_back(out->log[i]);
    }

    const std::vector<std::string> options = spoiler_section(out->spoiler, "Options");
    std::vector<std::string> told = not_applied(options), want = marked;
    std::sort(told.begin(), told.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(told, want) << out->spoiler;
    for (const size_t i : lines) {
      const std::string& line = out->log[i];
      if (c.option.empty()) {
        EXPECT_NE(std::find(options.begin(), options.end(), "not applied: " + line), options.end()) << out->spoiler;
        continue;
      }
      // Under its option: among the indented lines that follow the option's own.
      const auto at = std::find_if(options.begin(), options.end(),
                                   [&](const std::string& o) { return o.starts_with(c.option + " = "); });
      ASSERT_NE(at, options.end()) << c.option << "\n" << out->spoiler;
      const auto under_end = std::find_if(std::next(at), options.end(), [](const std::string& o) { return !o.starts_with("  "); });
      EXPECT_NE(std::find(std::next(at), under_end, "  not applied: " + line), under_end) << out->spoiler;
    }
  }

  for (const auto& patch :
       {std::optional<qn_util::Bytes>{}, std::optional<qn_util::Bytes>{qn_rando_testkit::whole_sprite_patch()}}) {
    const auto out = randomize_unverified(v.body(), "short", {}, patch);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->shortfalls, std::vector<size_t>{}) << ::testing::PrintToString(out->log);
    EXPECT_EQ(out->spoiler.find("not applied"), std::string::npos) << out->spoiler;
    EXPECT_EQ(out->log.empty(), !patch);  // the patch's own line is logged all the same
  }
}

// Each option that another option can leave without effect, asked where nothing does: the
// spoiler shows it among the options and tells nothing of it as not applied (other than what
// the case names, left undone for another reason), so a reason told where it does not hold
// (a cap said unlowered where one is, enemies said unshuffled where some are) shows.
TEST(ProductionTable, EveryDependentOptionWhereItAppliesIsNotToldAsNotApplied) {
  const SyntheticVanilla v;
  const std::vector<qn_rando_testkit::AppliedCase> cases = qn_rando_testkit::applied_cases();
  EXPECT_GE(cases.size(), 15u);
  for (const qn_rando_testkit::AppliedCase& c : cases) {
    SCOPED_TRACE(c.what + ", applied");
    const auto out = randomize_unverified(v.body(), c.seed, c.flags, c.sprite_ips);
    ASSERT_TRUE(out) << out.error().message();
    const std::vector<std::string> options = spoiler_section(out->spoiler, "Options");
    const auto at = std::find_if(options.begin(), options.end(),
                                 [&](const std::string& o) { return o.starts_with(c.option + " = "); });
    ASSERT_NE(at, options.end()) << out->spoiler;
    std::vector<std::string> told;
    for (auto it = std::next(at); it != options.end() && it->starts_with("  "); ++it)
      if (it->starts_with("  not applied: ")) told.push_back(it->substr(std::string_view("  not applied: ").size()));
    EXPECT_EQ(told, c.also) << out->spoiler;
  }
}

// The image with the file-select hash blanked: any option asked writes the hash there, so only
// the rest of the image says whether the option changed the game.
qn_util::Bytes without_hash(qn_util::Bytes body, const SyntheticVanilla& v) {
  const size_t at = v.offset(hints::HEADING_BANK, hints::HEADING_TILES);
  std::fill_n(body.begin() + static_cast<std::ptrdiff_t>(at), hints::HASH_TILE_COUNT, uint8_t{0});
  return body;
}

// Whether the Options section tells a line as not applied under "key = ".
bool told_not_applied(const std::vector<std::string>& options, const std::string& key) {
  const auto at = std::find_if(options.begin(), options.end(), [&](const std::string& o) { return o.starts_with(key + " = "); });
  if (at == options.end()) return false;
  for (auto it = std::next(at); it != options.end() && it->starts_with("  "); ++it)
    if (it->starts_with("  not applied: ")) return true;
  return false;
}

// Every option of the flag tables, asked alone at its first value past the default that the
// normalised record keeps: the game it gives differs from the default game for some seed of a
// small set, or the spoiler tells it as not applied beside it; an option the pipeline lists as
// read by no step never changes the game and is always told. So an option whose reader went
// away, or that another option leaves without effect, cannot be listed as applied unnoticed.
TEST(ProductionTable, EveryOptionAskedAloneChangesTheGameOrIsToldAsNotApplied) {
  const SyntheticVanilla v;
  const char* seeds[] = {"a", "b", "c"};
  std::vector<qn_util::Bytes> plain;
  for (const char* seed : seeds) {
    const auto out = randomize_unverified(v.body(), seed, {}, std::nullopt);
    ASSERT_TRUE(out) << out.error().message();
    plain.push_back(without_hash(out->body, v));
  }
  const flags::Flags defaults = normalise({});
  size_t asked = 0;
  flags::Flags probe;
  flags::for_each_group(probe, true, [&](auto& probe_group) {
    using G = std::remove_cvref_t<decltype(probe_group)>;
    for (const flags::Field<G>& field : flags::fields_of<G>()) {
      const std::string key = std::string(flags::group_name<G>()) + "." + std::string(field.def.key);
      SCOPED_TRACE(key);
      // Upward from the default first, then downward; a colour's codes run to 65.
      const uint32_t lo = field.def.type == flags::FieldType::Range ? field.def.lo : 0;
      const uint32_t hi = field.def.type == flags::FieldType::Color ? 65 : field.def.hi;
      std::optional<flags::Flags> alone;
      for (uint32_t step = 1; !alone && step <= hi - lo; ++step)
        for (const int64_t value : {int64_t{field.def.def} + step, int64_t{field.def.def} - step}) {
          if (alone || value < lo || value > hi) continue;
          flags::Flags f;
          flags::for_each_group(f, true, [&](auto& g) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(g)>, G>) field.set(g, static_cast<uint32_t>(value));
          });
          if (!(normalise(f) == defaults)) alone = f;
        }
      if (!alone) continue;  // a maximum below its minimum: normalising gives it up
      ++asked;
      const bool unread = std::find(UNREAD_OPTIONS.begin(), UNREAD_OPTIONS.end(), key) != UNREAD_OPTIONS.end();
      bool changed = false, told = false;
      for (size_t i = 0; i < std::size(seeds); ++i) {
        const auto out = randomize_unverified(v.body(), seeds[i], *alone, std::nullopt);
        ASSERT_TRUE(out) << out.error().message();
        changed |= without_hash(out->body, v) != plain[i];
        const bool here = told_not_applied(spoiler_section(out->spoiler, "Options"), key);
        told |= here;
        if (unread) {
          EXPECT_TRUE(here) << out->spoiler;
        }
      }
      if (unread) {
        EXPECT_FALSE(changed) << "read by no step, and the game changed";
      }
      EXPECT_TRUE(changed || told) << "neither changes the game nor is told as not applied";
    }
  });
  EXPECT_GT(asked, 150u);
}

// The item step's decisions as the run that gave `out` drew them: its stream is derived from
// the master seed and the attempt that succeeded, whatever the other steps drew.
items::Decisions decisions_of(const flags::Flags& flags, const std::string& seed, const Output& out) {
  const SyntheticVanilla blank;
  Ctx ctx = testing::step_ctx(blank.body(), flags, 0, "items");
  ctx.rng = rng::Rng::from_seed(master_seed(seed, ctx.flags)).derive("items#" + std::to_string(out.attempts - 1));
  return items::resolve(ctx);
}

// Records that move the start, palace and item options at random, each field half of the
// time, the overworld left as shipped so that a record never spends its attempts generating.
std::vector<flags::Flags> placement_records(size_t count) {
  std::mt19937 gen(20261216);
  std::vector<flags::Flags> out;
  for (size_t n = 0; n < count; ++n) {
    flags::Flags f;
    const auto move = [&](auto& group) {
      using G = std::remove_cvref_t<decltype(group)>;
      for (const flags::Field<G>& field : flags::fields_of<G>()) {
        if (gen() % 2 != 0) continue;
        const uint32_t lo = field.def.type == flags::FieldType::Range ? field.def.lo : 0;
        field.set(group, lo + static_cast<uint32_t>(gen() % (field.def.hi - lo + 1)));
      }
    };
    move(f.start);
    move(f.palaces);
    move(f.items);
    out.push_back(f);
  }
  return out;
}

// Over the presets, the reported record and random records: every palace the spoiler tells says
// what the written bytes hold. The output checker reads each palace header's claims (its room
// count, whether its boss room continues, its item rooms) and each room line's ways out back
// from the written tables; the sample holds boss rooms said to continue, and boss rooms asked
// to lead on, in a palace whose style could and in one whose style could not, built without a
// way on and told so beside the option.
TEST(ProductionProperty, EveryPalaceTheSpoilerTellsIsWhatTheWrittenTablesHold) {
  const SyntheticVanilla v;
  std::vector<std::pair<flags::Flags, std::string>> runs;
  for (const auto& preset : qn_rando_testkit::reference_presets())
    for (const char* seed : {"e", "b"}) runs.emplace_back(preset.flags, seed);
  // Reported: a grown Gilded Palace said to continue past a boss room with no way on.
  runs.emplace_back(*flags::Flags::from_flag_string("1AAcBwQ"), "a");
  for (const flags::Flags& f : placement_records(60))
    for (const char* seed : {"e", "b"}) runs.emplace_back(f, seed);
  size_t continuing = 0, closed_by_style = 0, closed_by_build = 0;
  for (const auto& [f, seed] : runs) {
    SCOPED_TRACE(f.to_flag_string() + " seed " + seed);
    Output out;
    const std::vector<std::string> problems = testing::checked_run(v.body(), seed, f, nullptr, &out);
    if (!problems.empty() && problems[0].starts_with("no output: ")) continue;  // no seed satisfies it
    EXPECT_EQ(problems, std::vector<std::string>{});
    for (const std::string& line : spoiler_section(out.spoiler, "Palaces"))
      continuing += line.starts_with("Palace ") && line.find(", boss room continues, ") != std::string::npos;
    for (const size_t i : out.shortfalls) {
      closed_by_style += out.log[i].ends_with(" palace's boss room does not lead on");
      closed_by_build += out.log[i].find(": the boss room does not lead on: ") != std::string::npos;
    }
  }
  EXPECT_GT(continuing, 0u);
  EXPECT_GT(closed_by_style, 0u);
  EXPECT_GT(closed_by_build, 0u);
}

// The palace items a told line says the game was written without: "items: palace items left
// out of the game: {a, b and c}: ...".
std::vector<std::string> told_left_out(const std::vector<std::string>& told) {
  static constexpr std::string_view kLead = "items: palace items left out of the game: ";
  std::vector<std::string> out;
  for (const std::string& line : told) {
    if (!line.starts_with(kLead)) continue;
    const std::string list = line.substr(kLead.size(), line.find(": ", kLead.size()) - kLead.size());
    for (size_t at = 0; at < list.size();) {
      const size_t comma = list.find(", ", at), and_ = list.find(" and ", at);
      const size_t end = std::min({comma, and_, list.size()});
      out.push_back(list.substr(at, end - at));
      at = end == list.size() ? end : end + (end == comma ? 2 : 5);
    }
  }
  return out;
}

// How many of `container` told lines say the game was written without: "items: {n}
// {container}s left out of the game: ...".
size_t told_containers_left_out(const std::vector<std::string>& told, world::ItemId container) {
  static constexpr std::string_view kLead = "items: ";
  size_t out = 0;
  for (const std::string& line : told) {
    if (!line.starts_with(kLead)) continue;
    const size_t space = line.find(' ', kLead.size());
    const std::string count = line.substr(kLead.size(), space - kLead.size());
    if (count.empty() || !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const size_t n = std::stoul(count);
    if (line.substr(space).starts_with(" " + std::string(container.name()) + (n == 1 ? "" : "s") + " left out of the game: "))
      out += n;
  }
  return out;
}

// Over the presets, the reported records and random records, each of the six palace items in
// every run: the written bytes hold it in a palace; or outside the palaces, named with its
// place in a line the run tells (or a duplicate line of the spoiler) unless the item shuffle
// mixed it there; or the hero starts with it; or a told line names it as left out of the game,
// and then the game holds it nowhere. No line tells that the palaces hold the six palace items
// where one lies outside them or is left out. Where the items step brings the Heart and Magic
// Containers to what the hero's start and maximum leave the world to give, each of those is in
// the written game or told as left out of it, and none told so is there.
TEST(ProductionProperty, EveryPalaceItemIsInAPalaceOrToldWhereItWent) {
  const SyntheticVanilla v;
  const auto input = rom::Rom::from_body(v.body());
  ASSERT_TRUE(input);
  std::vector<std::pair<flags::Flags, std::string>> runs;
  for (const auto& preset : qn_rando_testkit::reference_presets())
    for (const char* seed : {"e", "b"}) runs.emplace_back(preset.flags, seed);
  // The records reported to leave palace items outside, or out of the game, untold, with the
  // seeds they ran.
  for (const auto& [seed, reported] : {std::pair{"e", "1AAhCsGAnAAYREQ"}, std::pair{"b", "1AAdCF0CgogAUR"},
                                       std::pair{"q8", "1xCBAEB9AAGmewiCIsAKqNggLIUAAEARJDMgCBIGJAAKQBmYEIgAFBRCAPCgAAE"}})
    runs.emplace_back(*flags::Flags::from_flag_string(reported), seed);
  for (const flags::Flags& f : placement_records(60))
    for (const char* seed : {"e", "b"}) runs.emplace_back(f, seed);
  size_t outside = 0, left_out = 0, claims = 0;  // palace items told as left outside or out; claims told
  for (const auto& [f, seed] : runs) {
    SCOPED_TRACE(f.to_flag_string() + " seed " + seed);
    State state;
    Output out;
    const std::vector<std::string> problems = testing::checked_run(v.body(), seed, f, &state, &out);
    if (!problems.empty() && problems[0].starts_with("no output: ")) continue;  // no seed satisfies it
    const std::optional<world::World> written = qn_rando_testkit::written_world(*input, out, state.world);
    ASSERT_TRUE(written);
    std::vector<std::string> told;
    for (const size_t i : out.shortfalls) told.push_back(out.log[i]);
    for (const std::string& line : spoiler_section(out.spoiler, "Items"))
      if (line.starts_with("Duplicate ")) told.push_back(line);
    const std::vector<std::string> gone = told_left_out(told);
    const items::Decisions d = decisions_of(f, seed, out);
    bool any_missing = false;
    for (uint8_t value = 0; value <= world::ItemId::Cross.value; ++value) {
      const world::ItemId item{value};
      const std::string name(item.name());
      SCOPED_TRACE(name);
      bool in_palace = false, elsewhere = false;
      for (const world::ItemLoc& l : written->locs) {
        if (l.item != item || l.site.kind != world::ItemSite::Kind::Offsets) continue;
        if (l.loc_class == world::LocClass::PalaceItem) {
          in_palace = true;
          continue;
        }
        elsewhere = true;
        const bool mixed = d.mix && (l.loc_class == world::LocClass::Ordinary ||
                                     (d.pbag && l.loc_class == world::LocClass::PointBagCave));
        if (mixed) continue;
        const std::string named = name + " at " + l.name;
        const auto line = std::find_if(told.begin(), told.end(), [&](const std::string& t) { return t.find(named) != std::string::npos; });
        EXPECT_NE(line, told.end()) << named << " is not told\n" << ::testing::PrintToString(told);
        if (line != told.end() && !line->starts_with("Duplicate ")) ++outside;
      }
      const bool at_start = state.world.start_inventory.has(item);
      const bool said_gone = std::find(gone.begin(), gone.end(), name) != gone.end();
      any_missing |= elsewhere || said_gone;
      left_out += said_gone;
      if (said_gone) {
        EXPECT_FALSE(in_palace || elsewhere || at_start) << "told as left out of the game, and the game holds it";
      } else {
        EXPECT_TRUE(in_palace || elsewhere || at_start) << "the game holds it nowhere, and no line tells it left out\n"
                                                        << ::testing::PrintToString(told);
      }
    }
    for (const std::string& line : told) {
      if (line.find(palaces::SIX_ITEMS_CLAIM) == std::string::npos) continue;
      ++claims;
      EXPECT_FALSE(any_missing || d.mix) << line;
    }
    const items::ContainerTargets targets = items::container_targets(state.world);
    if (!state.world.check_logic || targets.left_alone()) continue;
    for (const auto& [container, asked] : {std::pair{world::ItemId::HeartContainer, targets.hearts},
                                           std::pair{world::ItemId::MagicContainer, targets.magic}}) {
      SCOPED_TRACE(container.name());
      const size_t held = items::held_by_locations(*written, container);
      const size_t gone_containers = told_containers_left_out(told, container);
      if (gone_containers == 0) {
        EXPECT_GE(held, asked) << "fewer in the game than asked, and no line tells them left out";
      } else {
        EXPECT_EQ(held + gone_containers, asked) << ::testing::PrintToString(told);
      }
    }
  }
  // The sample holds all three: palace items left outside (not duplicated), palace items left
  // out of the game, and claims that held. Containers left out of a game that can still be
  // finished are too rare to meet here; the items step's own test tells them.
  EXPECT_GT(outside, 0u);
  EXPECT_GT(left_out, 0u);
  EXPECT_GT(claims, 0u);
}

// The flag strings reported as changed without a word, with their seeds: telling what the
// plans and the build changed leaves every written byte as it was before it was told (the
// images' SHA-1 recorded from the builds that did not tell), and each run now tells something.
TEST(ProductionTable, TellingWhatThePlansChangedLeavesTheReportedImagesAsTheyWere) {
  struct Row {
    const char* seed;
    const char* flags;
    const char* image_sha1;
  };
  static constexpr Row kRows[] = {
      {"ctl", "1AAmAABiI", "f9f6db30c5c3a08d393589a6a068cc45b2f1f75e"},
      {"short", "1AAcVQQ", "ace82e7d5c303d71e0bff7dbb57e5dfcc9954107"},
      {"ctl", "1AAgAQM", "b57ebf75c6a4bec9447a19f57050d47997653a42"},
      {"o1", "1AwAHhT", "1c6ec209cb10acfb5114841b8313da571f8a6a9a"},
      {"e", "1AAhCsGAnAAYREQ", "e3f72876cc942eb75ff2d4b2da7e06ec3ace5515"},
      {"b", "1AAdCF0CgogAUR", "2944a3018fcb9971ad8a076881be9888fd82369b"},
      {"a", "1AAmcABg", "87311346508d96d1601a1c6e9310c767215edb9c"},
      {"a", "1AAmUABg", "af971502d2e6db601990057c44e8b7aef28f5575"},
      {"0", "1AAmAAAlL", "3ad1ff0146943947506a3498e3c880df254e7a91"},
      {"a", "1AAcBwQ", "52248e771cdae415cf1e8e5a1b8ca04889b2be3c"},
      {"q8", "1xCBAEB9AAGmewiCIsAKqNggLIUAAEARJDMgCBIGJAAKQBmYEIgAFBRCAPCgAAE", "f86dd7875ec0ebbf3128de0236b01e7f0a1f0d62"},
  };
  const SyntheticVanilla v;
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.seed) + " " + row.flags);
    const auto f = flags::Flags::from_flag_string(row.flags);
    ASSERT_TRUE(f);
    const auto out = randomize_unverified(v.body(), row.seed, *f, std::nullopt);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(qn_util::hex_lower(qn_util::sha1(out->body)), row.image_sha1);
    EXPECT_FALSE(out->shortfalls.empty()) << ::testing::PrintToString(out->log);
  }
}

// A shared seed keeps giving the game it gave. With the items where they are, the attempts
// first judge a game as the world stands: the first three records' first attempts start the
// hero with three magic containers, which that judgement turns down, and a later attempt gives
// the game the seed has always given; in the last, that judgement turns down overworlds of the
// first attempt before one passes (the image's SHA-1 and the attempt recorded from the build
// that judged only so). The records that judgement turned down on every attempt, though their
// written game can be finished, now give a game the checker passes, made again from the
// streams of the first attempts (the image's SHA-1 recorded when the second judgement came in).
TEST(ProductionTable, ASharedSeedKeepsItsGameAndARecordOnceRefusedGetsOne) {
  struct Kept {
    const char* seed;
    const char* flags;
    const char* image_sha1;
    uint32_t attempts;
  };
  static constexpr Kept kKept[] = {
      {"f", "1FCAAAAA9gAE", "2ed57c3c0944b7defd378cc2a10b404e40b4e80a", 2},
      {"d", "1FCAAAAA9YAI", "7ae5f55047c74c234f45970facdb981704e2db05", 3},
      {"b", "1-RgCTc-hAEgAABggACLYVAAgAQaheCCMgABo1aAMyEJokCAAsmU", "1d38dcaf3d58061b462c273376152bf6f7ab7810", 2},
      {"a", "1DCwBAAAN4QRYKABAYAFcImQAhiEDIAQbcQEAOoAcBuCAMAmAgAKAOc_", "05fb7e7adc83f439224cdd246eb34e7637ea71db", 1},
  };
  const SyntheticVanilla v;
  for (const Kept& row : kKept) {
    SCOPED_TRACE(std::string(row.seed) + " " + row.flags);
    const auto out = randomize_unverified(v.body(), row.seed, *flags::Flags::from_flag_string(row.flags), std::nullopt);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(qn_util::hex_lower(qn_util::sha1(out->body)), row.image_sha1);
    EXPECT_EQ(out->attempts, row.attempts);
  }
  for (const auto& [record, image_sha1] : {std::pair{"1FCAAAAAlgAE", "8cd682b4fb5d08f8c71c0225156a34f256cce74e"},
                                            std::pair{"1FCAAAABlYAI", "1b64c7339850d22e38d48bdef7b3d44c082d9453"}}) {
    SCOPED_TRACE(record);
    Output out;
    EXPECT_EQ(testing::checked_run(v.body(), "a", *flags::Flags::from_flag_string(record), nullptr, &out),
              std::vector<std::string>{});
    EXPECT_EQ(qn_util::hex_lower(qn_util::sha1(out.body)), image_sha1);
  }
}

TEST(ProductionTable, SameInputGivesTheSameOutputInAnotherProcess) {
  const std::string first = run_digest("MALLOC_PERTURB_");
  const std::string second = run_digest("MALLOC_PERTURB_=165");
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 12) << first;
  EXPECT_EQ(first.find("error"), std::string::npos) << first;
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace qn_rando
