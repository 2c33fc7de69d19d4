// The items step on the synthetic world: its decisions, the start-item replacements, the
// container counts, assumed fill against a replay of its draws, the writes, the small-item
// shuffles and the spoiler.

#include "qn_rando/items.hpp"

#include <gtest/gtest.h>

#include "qn_rando/palaces/plan.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/start.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/text.hpp"
#include "step_ctx.hpp"

namespace qn_rando::items {
namespace {

using world::ItemId;
using world::ItemLoc;
using world::LocKey;
using world::World;

const qn_rando_testkit::SyntheticVanilla& vanilla() {
  static const qn_rando_testkit::SyntheticVanilla v;
  return v;
}

// A context as the items step finds it: the start step has built the world.
Ctx items_ctx(const flags::Flags& f, uint64_t seed = 11) {
  Ctx ctx = testing::step_ctx(vanilla().body(), f, seed, "start");
  if (!start::apply(ctx)) ADD_FAILURE() << "start step failed";
  ctx.rom.register_writer("items");
  return ctx;
}

size_t count_of(const World& w, ItemId item) {
  return static_cast<size_t>(std::count_if(w.locs.begin(), w.locs.end(), [&](const ItemLoc& l) { return l.item == item; }));
}

TEST(ItemsResolve, DependentDecisionsAndTheirDraws) {
  flags::Flags f;
  f.items.mix_overworld_and_palace_items = flags::Tri::On;
  f.items.include_pbag_caves = flags::Tri::On;
  f.items.shuffle_overworld_items = flags::Tri::On;
  Ctx ctx = items_ctx(f);
  Decisions d = resolve(ctx);
  EXPECT_FALSE(d.mix);  // mixing needs both shuffles
  EXPECT_TRUE(d.pbag && d.overworld);
  f.items.shuffle_overworld_items = flags::Tri::Off;
  ctx = items_ctx(f);
  EXPECT_FALSE(resolve(ctx).pbag);  // point-bag caves only join the overworld shuffle

  // Each Random option draws once, also when what it depends on is off.
  flags::Flags r;
  r.items.mix_overworld_and_palace_items = flags::Tri::Random;
  r.items.include_pbag_caves = flags::Tri::Random;
  r.items.shuffle_pbag_amounts = flags::Tri::Random;
  ctx = items_ctx(r);
  rng::Rng replay = ctx.rng;
  d = resolve(ctx);
  for (int i = 0; i < 3; ++i) (void)replay.chance(1, 2);
  EXPECT_EQ(ctx.rng.state(), replay.state());
  EXPECT_FALSE(d.mix || d.pbag);
}

TEST(ItemsGroups, PalaceOverworldAndMixed) {
  Ctx ctx = items_ctx({});
  const World& w = ctx.state.world;
  Decisions d;
  EXPECT_TRUE(groups(w, d).empty());
  d.palace = true;
  const std::vector<Group> palace = groups(w, d);
  ASSERT_EQ(palace.size(), 1u);
  EXPECT_EQ(palace[0], w.locs_in(world::LocClass::PalaceItem));
  d.overworld = d.pbag = true;
  const std::vector<Group> both = groups(w, d);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].size(), 13u + 3u);  // ordinary places with item bytes, then the point-bag caves
  d.mix = true;
  const std::vector<Group> mixed = groups(w, d);
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].size(), 6u + 16u);
}

TEST(ItemsApply, DefaultsAcceptTheGameAsItIsAndWriteNothing) {
  Ctx ctx = items_ctx({});
  const rng::Rng before = ctx.rng;
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.rng.state(), before.state());
  EXPECT_TRUE(ctx.rom.write_runs().empty());
  EXPECT_TRUE(ctx.spoiler.section("Items").empty());
}

TEST(ItemsApply, AnUnbeatableWorldIsCheckedTwentyFourTimesThenRetried) {
  Ctx ctx = items_ctx({});
  ctx.state.orvane_requirement = 9;  // more containers than the game holds
  auto r = apply(ctx);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_retry());
  const std::string why = "unreachable: Old Orvane Wizard, New Orvane Granny's Basement, Stormwing, Dark Tovan";
  EXPECT_EQ(r.error().text, "items: " + why);

  // Through the pipeline: every attempt fails the same way, each on fresh streams.
  std::vector<uint32_t> attempts;
  std::vector<rng::Rng::State> streams;
  std::vector<Step> steps(STEPS.begin(), STEPS.end());
  steps[3] = {"towns", [&](Ctx& c) {
                attempts.push_back(c.attempt);
                streams.push_back(c.rng.state());
                c.state.orvane_requirement = 9;
                return RandoStatus(qn_util::Status{});
              }};
  auto out = randomize_steps(vanilla().body(), "knob", {}, std::nullopt, steps);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(),
            "no valid seed after 64 attempts (last: items: items: " + why +
                "); every attempt failed at the items step's beatability check, with none of the options it depends on asked");
  ASSERT_EQ(attempts.size(), 64u);
  EXPECT_EQ(attempts[1], 1u);
  EXPECT_NE(streams[0], streams[1]);
}

TEST(ItemsApply, StartToolsAndStartSpellsTakeTheirItemsOutOfTheWorld) {
  flags::Flags f;
  f.start.start_with_hammer = true;
  f.start.start_with_fairy = true;  // the spell of Kembry's wizard, who asks for the Medicine
  Ctx ctx = items_ctx(f);
  rng::Rng replay = ctx.rng;
  ASSERT_TRUE(apply(ctx));
  const World& w = ctx.state.world;
  // The Hammer's place and the Medicine's place each got one filler draw.
  const ItemLoc& hammer_cave = *w.loc(LocKey::overworld(28, 1));
  const ItemLoc& medicine_cave = *w.loc(LocKey::overworld(15, 0));
  EXPECT_EQ(hammer_cave.item, filler(replay));
  EXPECT_EQ(medicine_cave.item, filler(replay));
  EXPECT_EQ(ctx.rng.state(), replay.state());
  EXPECT_EQ(count_of(w, ItemId::Hammer), 0u);
  EXPECT_TRUE(w.start_inventory.has(ItemId::Medicine));
  EXPECT_EQ(ctx.rom.prg[0x17B06], 0x40);
  EXPECT_EQ(ctx.rom.prg[0x6502], hammer_cave.item.value);
  // The item bytes changed, so the item tiles went to every pattern bank.
  for (uint32_t to : {0x9800u, 0x19800u})
    EXPECT_TRUE(std::equal(ctx.rom.chr.begin() + to, ctx.rom.chr.begin() + to + 64, ctx.rom.chr.begin() + 0x7800));
  EXPECT_EQ(ctx.spoiler.section("Items")[0], "West Vandria:");
}

TEST(ItemsCounts, TargetsOfFourKeepTheWorldElseContainersAreTrimmedOrAdded) {
  Ctx ctx = items_ctx({});
  World& w = ctx.state.world;
  w.loc_mut(LocKey::overworld(26, 2))->item = ItemId::HeartContainer;  // a fourth Heart Container
  std::vector<ItemId> extra;
  const World before = w;
  const rng::Rng r0 = ctx.rng;
  adjust_counts(w, ctx.rng, extra);
  EXPECT_EQ(w, before);
  EXPECT_TRUE(extra.empty());
  EXPECT_EQ(ctx.rng.state(), r0.state());

  w.max_heart_containers = 10;  // target 6 with 4 in the world: two more
  adjust_counts(w, ctx.rng, extra);
  EXPECT_EQ(extra, (std::vector<ItemId>{ItemId::HeartContainer, ItemId::HeartContainer}));

  // Target 2 with 4 in the world: two are picked from the holders and become filler.
  extra.clear();
  w = before;
  w.max_heart_containers = 6;
  rng::Rng replay = ctx.rng;
  adjust_counts(w, ctx.rng, extra);
  std::vector<size_t> holders;
  for (size_t i = 0; i < before.locs.size(); ++i)
    if (before.locs[i].item == ItemId::HeartContainer) holders.push_back(i);
  World want = before;
  want.max_heart_containers = 6;
  for (int k = 0; k < 2; ++k) {
    const size_t pick = holders[replay.index(holders.size())];
    want.locs[pick].item = filler(replay);
    holders.erase(std::find(holders.begin(), holders.end(), pick));
  }
  EXPECT_EQ(w, want);
  EXPECT_EQ(ctx.rng.state(), replay.state());
  EXPECT_TRUE(extra.empty());
}

// Containers the extras find no small item to replace are not in the game: noted in the
// spoiler, and told, counted, beside the options that set how many the world gives; hearts
// and magic each beside their own.
TEST(ItemsApply, ContainersWithoutASmallItemSlotAreToldAsLeftOutOfTheGame) {
  const std::vector<std::string> kHearts = {"start.heart_containers_min", "start.heart_containers_max",
                                            "start.max_heart_containers"};
  const std::vector<std::string> kMagic = {"start.magic_containers_min", "start.magic_containers_max"};
  struct Row {
    const char* what;
    uint8_t max_hearts, max_magic;
    std::vector<std::string> notes;
    std::vector<std::pair<std::vector<std::string>, std::string>> told;
  };
  const Row rows[] = {
      {"two hearts",
       9,
       8,
       {"items: no room for an extra Heart Container", "items: no room for an extra Heart Container"},
       {{kHearts, "items: 2 Heart Containers left out of the game: no place holding a small item was left for them"}}},
      {"one magic",
       7,
       9,
       {"items: no room for an extra Magic Container"},
       {{kMagic, "items: 1 Magic Container left out of the game: no place holding a small item was left for it"}}},
      {"a heart and two magic",
       8,
       10,
       {"items: no room for an extra Heart Container", "items: no room for an extra Magic Container",
        "items: no room for an extra Magic Container"},
       {{kHearts, "items: 1 Heart Container left out of the game: no place holding a small item was left for it"},
        {kMagic, "items: 2 Magic Containers left out of the game: no place holding a small item was left for them"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Ctx ctx = items_ctx({});
    World& w = ctx.state.world;
    for (ItemLoc& l : w.locs)
      if (is_small(l.item)) l.item = ItemId::None, l.required = false;
    // Targets are the maximum less the start's four; the world holds three hearts and four magic.
    ASSERT_EQ(count_of(w, ItemId::HeartContainer), 3u);
    ASSERT_EQ(count_of(w, ItemId::MagicContainer), 4u);
    w.max_heart_containers = row.max_hearts;
    w.max_magic_containers = row.max_magic;
    ASSERT_TRUE(apply(ctx));
    EXPECT_EQ(ctx.spoiler.section("Items"), row.notes);
    std::vector<std::pair<std::vector<std::string>, std::string>> told;
    for (const Shortfall& s : ctx.shortfalls) told.emplace_back(s.options, ctx.log_lines[s.line]);
    EXPECT_EQ(told, row.told);
  }
}

// A palace item the extras find no place for is not in the game at all: told, naming it,
// beside the item-room option whose rooms were too few for it; other extras only noted.
TEST(ItemsApply, PalaceItemsWithoutAPlaceAreToldAsLeftOutOfTheGame) {
  Ctx ctx = items_ctx({});
  World& w = ctx.state.world;
  for (ItemLoc& l : w.locs)
    if (is_small(l.item) || l.item == ItemId::Candle || l.item == ItemId::Cross) l.item = ItemId::None, l.required = false;
  w.max_heart_containers = 9;  // target 5 with 3 in the world
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.spoiler.section("Items"),
            (std::vector<std::string>{"items: no room for an extra Heart Container",
                                      "items: no room for an extra Heart Container", "items: no room for an extra Candle",
                                      "items: no room for an extra Cross"}));
  ASSERT_EQ(ctx.shortfalls.size(), 2u) << ::testing::PrintToString(ctx.log_lines);
  EXPECT_EQ(ctx.shortfalls[0].options, std::vector<std::string>{"palaces.item_rooms_per_palace"});
  EXPECT_EQ(ctx.log_lines[ctx.shortfalls[0].line],
            "items: palace items left out of the game: Candle and Cross: no item room of the palaces, and no place "
            "holding a small item, was left for them");
}

// Each palace item is told by its own name: left out of the game alone or beside another, and
// lying outside the palaces at a place of its own, named with that place. The world asks for
// nothing to be finished, so that the placement stands whichever item is missing or moved.
TEST(ItemsApply, EachPalaceItemLeftOutOrOutsideIsToldByItsOwnNameAndPlace) {
  const auto finished_anyhow = [](Ctx& ctx) {
    for (ItemLoc& l : ctx.state.world.locs) l.required = false;
    for (world::Spot& spot : ctx.state.world.spots) spot.required = false;
  };
  const auto told = [](const Ctx& ctx, std::string_view lead) -> std::string {
    for (const Shortfall& s : ctx.shortfalls)
      if (ctx.log_lines[s.line].starts_with(lead)) return ctx.log_lines[s.line];
    return "nothing told";
  };
  constexpr std::string_view kLeftOut = "items: palace items left out of the game: ";
  constexpr std::string_view kOutside = "items: palace items outside the palaces: ";
  const std::vector<std::vector<ItemId>> left_out = {{ItemId::Candle}, {ItemId::Glove},  {ItemId::Raft},
                                                     {ItemId::Boots},  {ItemId::Flute},  {ItemId::Cross},
                                                     {ItemId::Glove, ItemId::Flute}};
  for (const std::vector<ItemId>& gone : left_out) {
    std::vector<std::string> names;
    for (const ItemId item : gone) names.emplace_back(item.name());
    SCOPED_TRACE(::testing::PrintToString(names));
    Ctx ctx = items_ctx({});
    finished_anyhow(ctx);
    for (ItemLoc& l : ctx.state.world.locs)
      if (is_small(l.item) || std::find(gone.begin(), gone.end(), l.item) != gone.end()) l.item = ItemId::None;
    ASSERT_TRUE(apply(ctx));
    EXPECT_EQ(told(ctx, kLeftOut), std::string(kLeftOut) + qn_util::text::join(names, ", ", " and ") +
                                       ": no item room of the palaces, and no place holding a small item, was left "
                                       "for them");
  }
  // Each item to a place of its own: the k-th place outside the palaces holding a minor item.
  for (uint8_t value = 0; value <= ItemId::Cross.value; ++value) {
    const ItemId item{value};
    SCOPED_TRACE(item.name());
    Ctx ctx = items_ctx({});
    finished_anyhow(ctx);
    World& w = ctx.state.world;
    std::vector<ItemLoc*> places;
    for (ItemLoc& l : w.locs)
      if (l.loc_class != world::LocClass::PalaceItem && l.site.kind == world::ItemSite::Kind::Offsets &&
          is_minor(l.item))
        places.push_back(&l);
    ASSERT_GT(places.size(), value);
    const auto from = std::find_if(w.locs.begin(), w.locs.end(), [&](const ItemLoc& l) { return l.item == item; });
    ASSERT_NE(from, w.locs.end());
    ASSERT_EQ(from->loc_class, world::LocClass::PalaceItem);
    std::swap(from->item, places[value]->item);
    const std::string place = places[value]->name;
    ASSERT_TRUE(apply(ctx));
    EXPECT_EQ(told(ctx, kOutside), std::string(kOutside) + std::string(item.name()) + " at " + place +
                                       ": no item room of the palaces was left for them");
  }
}

// The palace step's claim that the palaces hold the six palace items is settled with those
// that lie outside them: "lies" for one, "lie" for several.
TEST(ItemsApply, TheClaimOfTheSixItemsNamesThoseOutsideInNumber) {
  struct Row {
    std::vector<ItemId> moved;
    std::string why;
  };
  const Row rows[] = {{{ItemId::Candle}, "Candle lies outside them"},
                      {{ItemId::Candle, ItemId::Cross}, "Candle and Cross lie outside them"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    Ctx ctx = items_ctx({});
    World& w = ctx.state.world;
    for (const ItemId item : row.moved) {
      const auto from = std::find_if(w.locs.begin(), w.locs.end(), [&](const ItemLoc& l) { return l.item == item; });
      const auto to = std::find_if(w.locs.begin(), w.locs.end(), [](const ItemLoc& l) {
        return l.loc_class == world::LocClass::Ordinary && l.site.kind == world::ItemSite::Kind::Offsets && is_minor(l.item);
      });
      ASSERT_NE(from, w.locs.end());
      ASSERT_NE(to, w.locs.end());
      ASSERT_EQ(from->loc_class, world::LocClass::PalaceItem);
      std::swap(from->item, to->item);
    }
    ctx.state.palaces.six_items_claims.push_back(ctx.log_lines.size());
    ctx.log("palaces: palaces 1-6" + std::string(palaces::SIX_ITEMS_CLAIM));
    ASSERT_TRUE(apply(ctx));
    EXPECT_TRUE(ctx.log_lines[0].ends_with(std::string(palaces::SIX_ITEMS_INTENT) + row.why)) << ctx.log_lines[0];
  }
}

TEST(ItemsFill, TheFillStreamIsDerivedAndReplaysExactly) {
  flags::Flags f;
  f.items.shuffle_palace_items = flags::Tri::On;
  f.items.shuffle_overworld_items = flags::Tri::On;
  f.items.mix_overworld_and_palace_items = flags::Tri::On;
  for (uint64_t seed = 0; seed < 8; ++seed) {
    Ctx ctx = items_ctx(f, seed);
    const rng::Rng step_stream = ctx.rng;
    World replay_world = ctx.state.world;
    ASSERT_TRUE(apply(ctx));
    // Nothing else draws from the step stream here: the fill's draws are its own.
    EXPECT_EQ(ctx.rng.state(), step_stream.state());

    // The placement is that of a replay of the documented fill on the first inner attempt.
    const std::vector<Group> g = groups(replay_world, Decisions{.palace = true, .overworld = true, .mix = true});
    rng::Rng fill = step_stream.derive("fill#0");
    std::vector<ItemId> majors, minors;
    for (size_t i : g[0]) {
      const ItemId item = replay_world.locs[i].item;
      replay_world.locs[i].item = ItemId::None;
      (is_minor(item) ? minors : majors).push_back(item);
    }
    fill.shuffle(majors);
    while (!majors.empty()) {
      const ItemId item = majors.back();
      majors.pop_back();
      world::Inventory assumed = replay_world.start_inventory;
      for (ItemId m : majors)
        if (m == ItemId::MagicContainer) ++assumed.magic_containers;
        else assumed.items |= uint64_t{1} << m.value;
      const world::Reach reach = replay_world.solve_from(assumed);
      std::vector<size_t> candidates;
      for (size_t i : g[0])
        if (replay_world.locs[i].item.is_none() && reach.taken[i]) candidates.push_back(i);
      ASSERT_FALSE(candidates.empty());
      replay_world.locs[candidates[fill.index(candidates.size())]].item = item;
    }
    std::vector<size_t> empty;
    for (size_t i : g[0])
      if (replay_world.locs[i].item.is_none()) empty.push_back(i);
    fill.shuffle(empty);
    for (size_t k = 0; k < empty.size() && k < minors.size(); ++k) replay_world.locs[empty[k]].item = minors[k];
    if (replay_world.unbeatable_reason()) continue;  // a later inner attempt was taken
    EXPECT_EQ(ctx.state.world.locs, replay_world.locs) << seed;
  }
}

TEST(ItemsSmall, FreeObjectsSkipLocationsAndRepeats) {
  Ctx ctx = items_ctx({});
  const auto objects = sideview_item_objects(ctx.rom, AREA_TABLES);
  // The red jar area hangs off two tables and is listed once.
  EXPECT_EQ(std::count_if(objects.begin(), objects.end(), [&](const auto& o) { return o.second == 17; }), 1);
  const auto free = free_small_items(ctx.rom, ctx.state.world, AREA_TABLES);
  const std::vector<uint32_t> taken = location_offsets(ctx.rom, ctx.state.world.locs);
  // The West P-Bag Cave's bag is an object of a scanned area and a location: never free.
  EXPECT_NE(std::find(objects.begin(), objects.end(), std::pair<uint32_t, uint8_t>{0x4FD2, 13}), objects.end());
  for (const auto& [offset, item] : free) {
    EXPECT_TRUE(is_small(ItemId{item}));
    EXPECT_EQ(std::find(taken.begin(), taken.end(), offset), taken.end());
  }
  EXPECT_EQ(free.size(), 8u);  // jar, 1-up, key, bag, fixed-bank jar, bank 2 jar, bank 3 key and bag

  rng::Rng replay = ctx.rng;
  ASSERT_EQ(*shuffle_area_small_items(ctx), 8u);
  std::vector<uint8_t> bytes;
  for (const auto& o : free) bytes.push_back(o.second);
  replay.shuffle(bytes);
  for (size_t i = 0; i < free.size(); ++i) EXPECT_EQ(ctx.rom.prg[free[i].first], bytes[i]);
  EXPECT_EQ(ctx.rng.state(), replay.state());
}

TEST(ItemsSmall, PalaceRerollAndAllKeys) {
  Ctx ctx = items_ctx({});
  const auto free = free_small_items(ctx.rom, ctx.state.world, PALACE_TABLES);
  ASSERT_EQ(free.size(), 6u);
  const rng::Rng before = ctx.rng;
  ASSERT_EQ(*reroll_palace_small_items(ctx, true), 6u);
  EXPECT_EQ(ctx.rng.state(), before.state());
  for (const auto& o : free) EXPECT_EQ(ctx.rom.prg[o.first], 8);

  rng::Rng replay = ctx.rng;
  ASSERT_EQ(*reroll_palace_small_items(ctx, false), 6u);
  const uint8_t bounds[8] = {35, 45, 55, 65, 80, 90, 95, 100};
  const uint8_t items[8] = {8, 16, 17, 10, 11, 12, 13, 18};
  for (const auto& o : free) {
    const uint64_t r = replay.index(100);
    size_t k = 0;
    while (r >= bounds[k]) ++k;
    EXPECT_EQ(ctx.rom.prg[o.first], items[k]);
  }
  EXPECT_EQ(ctx.rng.state(), replay.state());
}

TEST(ItemsSmall, PalaceRerollTableAtEveryBoundary) {
  const std::pair<uint64_t, ItemId> cases[] = {
      {0, ItemId::SmallKey},  {34, ItemId::SmallKey}, {35, ItemId::BlueJar}, {44, ItemId::BlueJar},
      {45, ItemId::RedJar},   {54, ItemId::RedJar},   {55, ItemId::PBag50},  {64, ItemId::PBag50},
      {65, ItemId::PBag100},  {79, ItemId::PBag100},  {80, ItemId::PBag200}, {89, ItemId::PBag200},
      {90, ItemId::PBag500},  {94, ItemId::PBag500},  {95, ItemId::OneUp},   {99, ItemId::OneUp},
  };
  for (const auto& [draw, item] : cases) EXPECT_EQ(palace_reroll(draw), item) << draw;
}

TEST(ItemsSmall, FixedBankItemOffsetsMoveToTheImagesLastBank) {
  // 0x1C000 is the first byte of the vanilla fixed bank: it moves with the bank, 0x1BFFF does not.
  std::vector<ItemLoc> locs(1);
  locs[0].site = world::ItemSite::at({0x1BFFF, 0x1C000, 0x1D234, 0x1FFFF});
  for (size_t size : {qn_rando_testkit::BODY_8_BANKS, qn_rando_testkit::BODY_16_BANKS}) {
    SCOPED_TRACE(size);
    const qn_rando_testkit::SyntheticVanilla v(size);
    const rom::Rom rom = *rom::Rom::from_body(v.body());
    const uint32_t last = size == qn_rando_testkit::BODY_8_BANKS ? 0x1C000 : 0x3C000;
    EXPECT_EQ(location_offsets(rom, locs), (std::vector<uint32_t>{0x1BFFF, last, last + 0x1234, last + 0x3FFF}));
  }
}

TEST(ItemsSmall, PointBagStepsDrawFourTimesEvenOnAShortImage) {
  Ctx ctx = items_ctx({});
  rng::Rng replay = ctx.rng;
  const auto steps = shuffle_pbag_amounts(ctx);
  ASSERT_TRUE(steps);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*steps)[i], replay.index(5) + 5 + 2 * i);
    EXPECT_EQ(ctx.rom.prg[0x1E7F0 + i], (*steps)[i]);
  }
  ctx.rom.prg.resize(0x27F2);
  ctx.rom.prg_owner.resize(0x27F2);
  replay = ctx.rng;
  const auto short_image = shuffle_pbag_amounts(ctx);
  ASSERT_FALSE(short_image);
  EXPECT_EQ(short_image.error().message(), "ROM: PRG write 0x27F0+4 out of range");
  for (int i = 0; i < 4; ++i) (void)replay.index(5);
  EXPECT_EQ(ctx.rng.state(), replay.state());
}

TEST(ItemsSpoiler, ListingAndCollectionOrder) {
  Ctx ctx = items_ctx({});
  World& w = ctx.state.world;
  // Only a few placed items: a continent without any gets no heading.
  for (ItemLoc& l : w.locs)
    if (l.spot < w.spots.size() && w.spots[l.spot].continent != 3) l.item = ItemId::None;
  spoiler(ctx);
  const std::vector<std::string> want = {
      "Mist Isle:",
      "  Magic Container Drop: Magic Container",
      "  Child Drop: Child",
      "  Palace 4 Item Room (Palace 4 site): Boots",
      "Collection order (major items):",
      "  Sphere 1: -",
  };
  EXPECT_EQ(ctx.spoiler.section("Items"), want);
}

TEST(ItemsDuplicates, ToolsGoToSmallItemSlotsOfTheGroups) {
  Ctx ctx = items_ctx({});
  World& w = ctx.state.world;
  const std::vector<Group> g = groups(w, Decisions{.palace = true, .overworld = true, .mix = false, .pbag = true});
  const std::vector<size_t> before = minor_slots(w, g);
  ASSERT_EQ(before.size(), 4u);  // the Desert Tile's bag and the three point-bag caves
  const std::vector<std::string> lines = add_duplicates(w, ctx.rng, g);
  EXPECT_EQ(lines.size(), 4u);
  for (const std::string& l : lines) EXPECT_EQ(l.rfind("Duplicate ", 0), 0u) << l;
  EXPECT_TRUE(minor_slots(w, g).empty());
}

}  // namespace
}  // namespace qn_rando::items
