// The final check's model of the world, asked before the steps that still change the world
// have run: the overworld step turns a game down only when the towns, spells, stats and items
// steps could not make it finishable either.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "qn_rando/final_check.hpp"
#include "qn_rando/items.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/spells.hpp"
#include "qn_rando/start.hpp"
#include "qn_rando/stats.hpp"
#include "qn_rando/towns.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "step_ctx.hpp"

namespace qn_rando {
namespace {

using world::ItemId;
using world::Requirement;

const qn_rando_testkit::SyntheticVanilla& synthetic() {
  static const qn_rando_testkit::SyntheticVanilla v;
  return v;
}

flags::Tri any_tri(std::mt19937& gen) { return static_cast<flags::Tri>(gen() % 3); }

// A record with the items left where they are that moves what the later steps change: the
// start's containers, spells and tools, the wizards' container needs, the basement's count,
// the quest items at the start, the spells' places and costs.
flags::Flags later_steps_record(std::mt19937& gen) {
  flags::Flags f;
  f.start.magic_containers_min = f.start.magic_containers_max = static_cast<uint8_t>(1 + gen() % 8);
  f.start.heart_containers_min = f.start.heart_containers_max = static_cast<uint8_t>(1 + gen() % 8);
  f.start.max_heart_containers = static_cast<uint8_t>(gen() % 13);
  f.start.start_with_jump = gen() % 4 == 0;
  f.start.start_with_fairy = gen() % 4 == 0;
  f.start.start_with_reflect = gen() % 4 == 0;
  f.start.start_with_fire = gen() % 4 == 0;
  f.start.start_with_hammer = gen() % 4 == 0;
  f.spells.disable_magic_container_requirements = any_tri(gen);
  f.spells.shuffle_spell_locations = gen() % 4 == 0 ? flags::Tri::On : flags::Tri::Off;
  f.spells.fire_option = static_cast<uint8_t>(gen() % 4);
  f.spells.swap_up_and_down_stab = any_tri(gen);
  f.towns.randomize_new_orvane_jar_requirements = gen() % 2 == 0;
  f.items.start_with_spell_items = any_tri(gen);
  f.stats.magic_effectiveness = static_cast<uint8_t>(gen() % 7);
  return f;
}

// Makes the world harder to finish in ways the later steps can undo: places that need a
// quest item, a spell or a tool on top of their own needs, and a tool that no place holds.
void harden(world::World& w, std::mt19937& gen) {
  constexpr ItemId kNeeds[] = {ItemId::Trophy, ItemId::Mirror,  ItemId::Medicine, ItemId::Water,   ItemId::Child,
                               ItemId::Jump,   ItemId::Reflect, ItemId::Spell,    ItemId::Dash,    ItemId::Upstab,
                               ItemId::Candle, ItemId::Boots,   ItemId::Flute,    ItemId::Cross};
  std::vector<size_t> containers;
  for (size_t i = 0; i < w.locs.size(); ++i)
    if (w.locs[i].item == ItemId::MagicContainer) containers.push_back(i);
  for (int k = 0; k < 5; ++k) {
    // Now and then a container's place, so that the basement's count comes to matter.
    world::ItemLoc& l = w.locs[k < 2 && gen() % 2 == 0 ? containers[gen() % containers.size()] : gen() % w.locs.size()];
    l.requirement = Requirement::and_(l.requirement, Requirement::item(kNeeds[gen() % std::size(kNeeds)]));
  }
  if (gen() % 3 == 0) {
    const ItemId tool{static_cast<uint8_t>(gen() % (ItemId::Cross.value + 1))};
    for (world::ItemLoc& l : w.locs)
      if (l.item == tool && l.site.kind == world::ItemSite::Kind::Offsets) l.item = ItemId::PBag50;
  }
}

// Runs a later step as the pipeline would: its own stream and writer.
RandoStatus run_step(Ctx& ctx, std::string_view name, RandoStatus (*step)(Ctx&), uint64_t seed) {
  ctx.rng = rng::Rng::from_seed(seed).derive(std::string(name) + "#0");
  ctx.rom.register_writer(name);
  return step(ctx);
}

// Over random records and worlds: whenever the later steps give a game that the items
// step's check accepts, the world as it stood before them is not judged unfinishable, with
// its places as they are or with every place reached. The sample holds games that only the
// later steps' changes make finishable.
TEST(FinalCheck, NeverTurnsDownAGameTheLaterStepsMakeFinishable) {
  std::mt19937 gen(20261217);
  // The sanitizer tree runs many times slower and takes a fifth.
#if defined(__SANITIZE_ADDRESS__)
  constexpr uint64_t kCases = 80;
#else
  constexpr uint64_t kCases = 400;
#endif
  size_t finished = 0, rescued = 0;
  for (uint64_t seed = 0; seed < kCases; ++seed) {
    const flags::Flags f = later_steps_record(gen);
    Ctx ctx = testing::step_ctx(synthetic().body(), f, seed, "start");
    ASSERT_TRUE(start::apply(ctx));
    harden(ctx.state.world, gen);
    const world::World before = ctx.state.world;
    const flags::Flags asked = ctx.flags;
    bool finishable = true;
    for (const auto& [name, step] : {std::pair{"towns", &towns::apply}, std::pair{"spells", &spells::apply},
                                     std::pair{"stats", &stats::apply}, std::pair{"items", &items::apply}}) {
      const RandoStatus r = run_step(ctx, name, step, seed);
      if (!r) {
        ASSERT_TRUE(r.error().is_retry()) << r.error().message();
        finishable = false;
        break;
      }
    }
    if (!finishable) continue;
    ++finished;
    rescued += before.unbeatable_reason().has_value();
    SCOPED_TRACE(asked.to_flag_string() + " seed " + std::to_string(seed));
    EXPECT_EQ(final_check::unbeatable_reason(before, asked), std::nullopt);
    EXPECT_EQ(final_check::unbeatable_anywhere_reason(before, asked), std::nullopt);
  }
  EXPECT_GT(finished, kCases / 4);
  EXPECT_GT(rescued, kCases / 20);
}

// What the model adds, one change at a time, and a world whose logic is not checked kept as
// it is.
TEST(FinalCheck, TheWorldAsJudgedHoldsWhatTheLaterStepsCanGive) {
  flags::Flags f;
  f.start.magic_containers_min = f.start.magic_containers_max = 2;
  Ctx ctx = testing::step_ctx(synthetic().body(), f, 1, "start");
  ASSERT_TRUE(start::apply(ctx));
  const world::World& w = ctx.state.world;
  const size_t held = items::held_by_locations(w, ItemId::MagicContainer);
  ASSERT_LT(held, 6u);
  EXPECT_EQ(final_check::as_judged(w, ctx.flags).start_inventory.magic_containers, 2 + (6 - held));

  flags::Flags asked = ctx.flags;
  asked.towns.randomize_new_orvane_jar_requirements = true;
  asked.spells.disable_magic_container_requirements = flags::Tri::Random;
  asked.items.start_with_spell_items = flags::Tri::Random;
  const world::World judged = final_check::as_judged(w, asked);
  EXPECT_EQ(judged.loc(world::LocKey::town(15))->requirement, Requirement::containers(towns::ORVANE_FEWEST));
  EXPECT_EQ(judged.loc(world::LocKey::town(7))->requirement, Requirement::always());
  for (ItemId q : {ItemId::Trophy, ItemId::Mirror, ItemId::Medicine, ItemId::Water, ItemId::Child})
    EXPECT_TRUE(judged.start_inventory.has(q)) << q.name();

  flags::Flags dash = ctx.flags;
  dash.spells.fire_option = 2;
  world::World with_fire = w;
  with_fire.start_inventory.items |= uint64_t{1} << ItemId::Fire.value;
  EXPECT_TRUE(final_check::as_judged(with_fire, dash).start_inventory.has(ItemId::Dash));
  EXPECT_FALSE(final_check::as_judged(with_fire, ctx.flags).start_inventory.has(ItemId::Dash));

  world::World missing = w;
  for (world::ItemLoc& l : missing.locs)
    if (l.item == ItemId::Candle) l.item = ItemId::PBag50;
  EXPECT_TRUE(final_check::as_judged(missing, ctx.flags).start_inventory.has(ItemId::Candle));

  world::World unchecked = w;
  unchecked.check_logic = false;
  EXPECT_EQ(final_check::as_judged(unchecked, asked), unchecked);
}

}  // namespace
}  // namespace qn_rando
