// The small steps end to end on the synthetic image, over many seeds: each option group
// alone, all of them, and every field of their groups at random, judged by the output
// checker (footprints, spoiler lines against the bytes, tables' shapes, placements).

#include <gtest/gtest.h>

#include <algorithm>

#include "qn_rando/enemies/shuffle.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando_testkit/check_output.hpp"
#include "small_kit.hpp"

namespace qn_rando {
namespace {

using flags::Flags;
using flags::Tri;

// Every field of a group at a random valid value.
template <class G>
void randomize_group(G& group, rng::Rng& r) {
  // Each field consumes exactly one draw from `r`, in the order `fields_of<G>()` lists them, so
  // the flag sets that follow depend on that order as well as on the seed.
  for (const flags::Field<G>& f : flags::fields_of<G>()) {
    const flags::FieldDef& d = f.def;
    // A Range field is drawn uniformly in [lo, hi]: lo 2 and hi 6 draws `index(5)` and gives 2..6.
    // Any other field is drawn in [0, hi], and its lo is not used.
    const uint32_t value = d.type == flags::FieldType::Range ? d.lo + static_cast<uint32_t>(r.index(d.hi - d.lo + 1u))
                                                              : static_cast<uint32_t>(r.index(d.hi + 1u));
    f.set(group, value);
  }
}

// One Flags per option group with only that group set, then "all" combining them. "all" is pushed
// last because the tamper test takes it with `back()`.
std::vector<std::pair<std::string, Flags>> configurations() {
  std::vector<std::pair<std::string, Flags>> out;
  Flags towns;
  towns.towns = {true, true};
  out.emplace_back("towns", towns);
  Flags spells;
  // Aggregate initialisation is positional, so these values follow the group's field order;
  // reordering that struct's fields would silently change what is switched on.
  spells.spells = {true, Tri::On, Tri::On, Tri::On, Tri::On, 3, true, false, true, 0};
  out.emplace_back("spells", spells);
  Flags stats;
  stats.stats = {true, true, true, 5, 3, 8, true, 3, 2, 4};
  out.emplace_back("stats", stats);
  Flags enemies;
  enemies.enemies.shuffle_overworld_enemies = enemies.enemies.shuffle_palace_enemies = Tri::On;
  enemies.enemies.mix_large_and_small = Tri::On;
  enemies.enemies.enemy_hp = flags::EnemyLife::Wide;
  enemies.enemies.boss_hp = flags::EnemyLife::Medium;
  enemies.enemies.sword_immunity = 1;
  enemies.enemies.shuffle_xp_stealers = enemies.enemies.shuffle_xp_stolen_amount = true;
  enemies.enemies.xp_drops = 6;
  enemies.enemies.dripper_enemy = 3;
  enemies.palaces.aggressive_stormwing = true;
  out.emplace_back("enemies", enemies);
  Flags drops;
  // The nested eight-entry array has only its first element true; the trailing `{}` leaves the
  // last member at its default.
  drops.drops = {true, true, true, {true, false, false, false, false, false, false, false}, {}};
  out.emplace_back("drops", drops);
  Flags qol;
  qol.qol = {true, true, true, true, true, true, true, true, 2, 1};
  out.emplace_back("qol", qol);
  Flags cosmetic;
  cosmetic.cosmetic.tunic = {flags::NesColor::Kind::Random, 0};
  cosmetic.cosmetic.skin_tone = {flags::NesColor::Kind::Random, 0};
  cosmetic.cosmetic.shield_tunic = flags::NesColor::explicit_color(0x21);
  cosmetic.cosmetic.beam_sprite = flags::BeamSprite::Random;
  cosmetic.cosmetic.shuffle_sprite_palettes = cosmetic.cosmetic.disable_music = true;
  out.emplace_back("cosmetic", cosmetic);
  // "all" starts as a copy of "towns", and the comma expressions copy in each other group.
  // `aggressive_stormwing` belongs to `palaces`, not `enemies`, so it is set on its own here, as
  // it was for "enemies".
  Flags all = towns;
  all.spells = spells.spells, all.stats = stats.stats, all.enemies = enemies.enemies, all.drops = drops.drops;
  all.qol = qol.qol, all.cosmetic = cosmetic.cosmetic, all.palaces.aggressive_stormwing = true;
  out.emplace_back("all", all);
  return out;
}

// Randomizes once for the output. It then runs the same body, seed text and flags again with one
// extra step, to capture the State that `check_output` needs. This works only because the two runs
// make the same draws and therefore end in the same state.
void expect_sound(const Flags& f, const std::string& what, uint64_t seed) {
  const std::string seed_text = "small-" + std::to_string(seed);
  auto out = randomize_unverified(testing::small_vanilla().body(), seed_text, f, std::nullopt);
  ASSERT_TRUE(out) << what << " " << seed << ": " << out.error().message();
  // The final state of the successful attempt: run again with a recording last step.
  State final_state;
  // The recording step goes after every entry of STEPS, so it sees the state the last real step
  // left.
  std::vector<Step> steps(STEPS.begin(), STEPS.end());
  steps.push_back({"record", [&](Ctx& c) {
                     final_state = c.state;
                     return RandoStatus(qn_util::Status{});
                   }});
  // This second run must also succeed, or `final_state` would not come from a finished attempt.
  ASSERT_TRUE(randomize_steps(testing::small_vanilla().body(), seed_text, f, std::nullopt, steps));
  // The checker is given `normalise(f)` rather than the raw flags. Comparing against an empty
  // vector prints every problem found when the check fails.
  EXPECT_EQ(qn_rando_testkit::check_output(testing::small_vanilla().body(), normalise(f), *out, final_state),
            std::vector<std::string>{})
      << what << " seed " << seed;
}

// Eight configurations times six seeds: 48 full runs.
TEST(SmallStepsProperty, EachGroupAloneAndAllTogether) {
  for (const auto& [what, f] : configurations())
    for (uint64_t seed = 0; seed < 6; ++seed) expect_sound(f, what, seed);
}

TEST(SmallStepsProperty, EveryFieldAtRandom) {
  // The flag generator has a fixed seed of 59, so the 24 flag sets are the same on every run. The
  // loop's seed feeds only the randomizer's seed text.
  rng::Rng r = rng::Rng::from_seed(59);
  for (uint64_t seed = 0; seed < 24; ++seed) {
    Flags f;
    randomize_group(f.towns, r);
    randomize_group(f.spells, r);
    randomize_group(f.stats, r);
    randomize_group(f.enemies, r);
    randomize_group(f.drops, r);
    randomize_group(f.qol, r);
    randomize_group(f.cosmetic, r);
    // The start group is left at its defaults except `random_flag_rate`, which is drawn in 0..3.
    f.start.random_flag_rate = static_cast<uint8_t>(r.index(4));
    expect_sound(f, "random " + f.to_flag_string(), seed);
  }
}

}  // namespace
}  // namespace qn_rando

namespace qn_rando {
namespace {

// The checker itself: a few bytes changed behind the steps' backs are found.
TEST(SmallStepsProperty, TheCheckerSeesTamperedTables) {
  // Uses the last configuration, every group on, with `attack_effectiveness` forced to 3.
  Flags f = configurations().back().second;
  f.stats.attack_effectiveness = 3;
  auto out = randomize_unverified(testing::small_vanilla().body(), "tamper", f, std::nullopt);
  ASSERT_TRUE(out);
  const auto& v = testing::small_vanilla();
  struct Tamper {
    uint8_t bank;
    uint16_t addr;
    const char* problem;
  };
  for (const Tamper& t : {Tamper{7, 0xE66D, "attack damage line differs from the table"},
                          Tamper{7, 0xE870, "Small drop line differs from the table"},
                          Tamper{0, 0x9659 + 8, "Magic experience line differs from the table"},
                          Tamper{1, 0x8B00, "an enemy list changed its length"}}) {
    // Each tamper starts from a fresh copy of the good output and flips the low bit of one byte,
    // so exactly one byte differs from what the steps wrote. The checker gets an empty `State{}`,
    // and the test asks only that the named problem be among those reported.
    Output bad = *out;
    bad.body[v.offset(t.bank, t.addr)] ^= 0x01;
    const std::vector<std::string> problems = qn_rando_testkit::check_output(v.body(), normalise(f), bad, State{});
    EXPECT_NE(std::ranges::find(problems, std::string(t.problem)), problems.end()) << t.problem;
  }
}

// Unless large and small enemies are mixed, every palace area keeps a small enemy's row, the
// Gilded Palace's too; the checker must not ask a kept row to be a standing place.
TEST(SmallStepsProperty, AGildedPalaceSmallEnemyKeepsItsRowUnjudged) {
  namespace sh = enemies::shuffle;
  // A mutable copy of the image: one Gilded Palace small enemy is moved into mid-air before any
  // randomizing happens.
  qn_util::Bytes body = testing::small_vanilla().body();
  const rom::Rom input = *rom::Rom::from_body(body);
  const auto sites = sh::collect_lists(input, sh::palace_areas());
  ASSERT_TRUE(sites);
  std::optional<std::pair<uint32_t, uint8_t>> floating;  // (offset of the entry's position byte, id)
  for (const sh::ListSite& site : *sites) {
    // Only Gilded lists are searched, and the search stops at the first small enemy found.
    if (site.group != enemies::data::Group::Gilded || floating) continue;
    const auto list = sh::read_list(input, site.bank, site.addr);
    for (size_t i = 0; list && i < list->size() && !floating; ++i)
      if (enemies::data::kind_of(site.group, (*list)[i].id) == enemies::data::Kind::Small) {
        // An entry's position byte sits at addr + 1 + 2i, after the list's one leading byte, with
        // two bytes per entry. The id byte follows at +1, which is what the change count reads.
        const uint32_t at = *input.cpu_offset(site.bank, static_cast<uint16_t>(site.addr + 1 + 2 * i));
        // The high nibble holds the row minus 2 and the low nibble keeps the column. Row 5 at
        // column 7 gives 0x37.
        body[at] = static_cast<uint8_t>((5 - 2) << 4 | ((*list)[i].column & 15));  // row 5, in mid-air
        floating = std::pair{at, (*list)[i].id};
      }
  }
  ASSERT_TRUE(floating);

  Flags f;
  f.enemies.shuffle_palace_enemies = Tri::On;
  size_t changed = 0;
  for (int seed = 0; seed < 6; ++seed) {
    auto out = randomize_unverified(body, "floating " + std::to_string(seed), f, std::nullopt);
    ASSERT_TRUE(out) << out.error().message();
    // The low six bits of the byte after the position hold the id. Requiring at least one of six
    // seeds to change it shows the shuffle reached this entry, so the "does not stand" check below
    // is not vacuous.
    changed += (out->body[floating->first + 1] & 0x3F) != floating->second;
    // Here the raw flags are passed, not normalised ones, and the state is empty.
    for (const std::string& p : qn_rando_testkit::check_output(body, f, *out, State{}))
      EXPECT_EQ(p.find("does not stand"), std::string::npos) << p;
  }
  EXPECT_GT(changed, 0u);
}

}  // namespace
}  // namespace qn_rando
