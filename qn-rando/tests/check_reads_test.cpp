// What each check that can send an attempt back reads of the options, against what it
// declares. A probe runs one check's code on a fixture, from where its step starts drawing
// what the check judges to the check's verdict, the state the earlier steps left taken as
// given; it gives what the check judged, the verdict, and the options the check declared for
// that run. Over records drawn at random:
// - the record cut down to what the check declared, every other option at its default, gives
//   the same judgement: an option the code reads and the check leaves out changes it;
// - each option a check declares, changed alone, changes the judgement of some record: an
//   option declared and never read never would;
// - where what a check declares depends on the run (an option that only some decisions let
//   the code reach), each option declared for a run changes that run's judgement.
// A Random option decides with a draw, and a draw moves the stream as another seed would,
// not as a read: the records ask no option Random, and a probe gives its check a stream of its
// own after the step's decisions, whose draws are the step's.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "qn_rando/hints.hpp"
#include "qn_rando/items.hpp"
#include "qn_rando/overworld/overworld.hpp"
#include "qn_rando/palaces/pass.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/start.hpp"
#include "qn_rando/towns.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "step_ctx.hpp"

namespace qn_rando {
namespace {

using world::ItemId;
using world::ItemLoc;
using world::LocClass;
using world::LocKey;
using world::Requirement;
using world::World;

const qn_rando_testkit::SyntheticVanilla& vanilla() {
  static const qn_rando_testkit::SyntheticVanilla v;
  return v;
}

// --- the options as the field tables list them ---

struct Option {
  std::string key;  // "group.key"
  flags::FieldDef def;
  std::function<uint32_t(const flags::Flags&)> get;
  std::function<void(flags::Flags&, uint32_t)> set;

  // Every value a record may ask: Random is left out (see above).
  std::vector<uint32_t> values() const {
    std::vector<uint32_t> out;
    const uint32_t lo = def.type == flags::FieldType::Range ? def.lo : 0;
    for (uint32_t v = lo; v <= def.hi; ++v)
      if (def.type != flags::FieldType::Tri || v != static_cast<uint32_t>(flags::Tri::Random)) out.push_back(v);
    return out;
  }
};

template <class G>
void add_group(std::vector<Option>& out, G flags::Flags::*member) {
  for (const flags::Field<G>& field : flags::fields_of<G>())
    out.push_back({std::string(flags::group_name<G>()) + "." + std::string(field.def.key), field.def,
                   [member, get = field.get](const flags::Flags& f) { return get(f.*member); },
                   [member, set = field.set](flags::Flags& f, uint32_t v) { set(f.*member, v); }});
}

const std::vector<Option>& options() {
  static const std::vector<Option> all = [] {
    std::vector<Option> out;
    add_group(out, &flags::Flags::start);
    add_group(out, &flags::Flags::overworld);
    add_group(out, &flags::Flags::palaces);
    add_group(out, &flags::Flags::items);
    add_group(out, &flags::Flags::enemies);
    add_group(out, &flags::Flags::stats);
    add_group(out, &flags::Flags::spells);
    add_group(out, &flags::Flags::drops);
    add_group(out, &flags::Flags::hints);
    add_group(out, &flags::Flags::towns);
    add_group(out, &flags::Flags::qol);
    add_group(out, &flags::Flags::cosmetic);
    return out;
  }();
  return all;
}

bool declares(std::span<const std::string_view> reads, const Option& o) {
  return std::any_of(reads.begin(), reads.end(), [&](std::string_view r) {
    return r.ends_with('.') ? std::string_view(o.key).starts_with(r) : r == o.key;
  });
}

// The record with only the declared options asked.
flags::Flags cut_down(const flags::Flags& f, std::span<const std::string_view> reads) {
  flags::Flags out;
  for (const Option& o : options())
    if (declares(reads, o)) o.set(out, o.get(f));
  return out;
}

flags::Flags with(flags::Flags f, const Option& o, uint32_t value) {
  o.set(f, value);
  return f;
}

// Records that move each option of the groups `groups` names one time in `one_in`, to a value
// of its own, and keep the rest at their defaults; `fixed` is applied to the n-th afterwards.
std::vector<flags::Flags> records(size_t count, uint32_t seed, std::vector<std::string_view> groups, uint32_t one_in,
                                  const std::function<void(flags::Flags&, size_t n)>& fixed = {}) {
  std::mt19937 gen(seed);
  std::vector<flags::Flags> out;
  for (size_t n = 0; n < count; ++n) {
    flags::Flags f;
    for (const Option& o : options()) {
      if (std::none_of(groups.begin(), groups.end(), [&](std::string_view g) { return o.key.starts_with(g); })) continue;
      if (gen() % one_in != 0) continue;
      const std::vector<uint32_t> values = o.values();
      o.set(f, values[gen() % values.size()]);
    }
    if (fixed) fixed(f, n);
    out.push_back(f);
  }
  return out;
}

// --- probes ---

// One run of a check's code: what it judged (compared with ==), its verdict and what it
// declared for the run.
template <class Subject>
struct Judged {
  std::optional<std::string> retry;  // nothing when the check passed
  Subject subject{};
  std::vector<std::string_view> reads;
  bool same(const Judged& o) const { return retry == o.retry && subject == o.subject; }
};

template <class Fixture, class Subject>
using Probe = std::function<Judged<Subject>(const Fixture&, const flags::Flags&)>;

std::string text_of(const flags::Flags& f) {
  std::string out;
  for (const flags::Change& c : f.describe_changes()) out += (out.empty() ? "" : ", ") + c.group + "." + c.key + "=" + c.value;
  return out.empty() ? "defaults" : out;
}

// The three properties above for one check over its fixtures and records. Options listed in
// `held_elsewhere` are read through another check's code, whose probe holds them.
template <class Fixture, class Subject>
void expect_reads_declared(std::string_view check, const std::vector<Fixture>& fixtures,
                           const std::vector<flags::Flags>& records, const Probe<Fixture, Subject>& probe,
                           std::span<const std::string_view> widest,
                           std::span<const std::string_view> held_elsewhere = {}) {
  SCOPED_TRACE(std::string(check));
  struct Run {
    size_t fixture;
    const flags::Flags* record;
    Judged<Subject> judged;
  };
  std::vector<Run> runs;
  for (size_t fx = 0; fx < fixtures.size(); ++fx)
    for (const flags::Flags& f : records) runs.push_back({fx, &f, probe(fixtures[fx], f)});

  // No option read is left out: each one found is named once, with the record it showed in.
  std::vector<std::string> left_out;
  for (const Run& run : runs) {
    const flags::Flags& f = *run.record;
    if (probe(fixtures[run.fixture], cut_down(f, run.judged.reads)).same(run.judged)) continue;
    bool named = false;
    for (const Option& o : options()) {
      if (declares(run.judged.reads, o) || o.get(f) == o.get(flags::Flags{})) continue;
      if (probe(fixtures[run.fixture], with(f, o, o.get(flags::Flags{}))).same(run.judged)) continue;
      named = true;
      if (std::find(left_out.begin(), left_out.end(), o.key) != left_out.end()) continue;
      left_out.push_back(o.key);
      ADD_FAILURE() << o.key << " changes what the " << check << " judges, and it does not declare it (fixture "
                    << run.fixture << ", record " << text_of(f) << ")";
    }
    if (!named)
      ADD_FAILURE() << "the options the " << check << " leaves out change what it judges together (fixture "
                    << run.fixture << ", record " << text_of(f) << ")";
  }

  // Each option declared is read somewhere.
  const auto changes_alone = [&](const Run& run, const Option& o) {
    for (uint32_t v : o.values()) {
      if (v == o.get(*run.record)) continue;
      if (!probe(fixtures[run.fixture], with(*run.record, o, v)).same(run.judged)) return true;
    }
    return false;
  };
  for (const Option& o : options()) {
    if (!declares(widest, o) || declares(held_elsewhere, o)) continue;
    const bool read = std::any_of(runs.begin(), runs.end(),
                                  [&](const Run& run) { return declares(run.judged.reads, o) && changes_alone(run, o); });
    EXPECT_TRUE(read) << o.key << " is declared by the " << check << ", and changing it alone changes nothing it judges";
  }

  // Where what a check declares depends on the run, each option it declares for a record is
  // read with that record, on some fixture that gives the same declaration.
  for (const flags::Flags& f : records) {
    for (const Option& o : options()) {
      if (declares(held_elsewhere, o)) continue;
      const bool always = std::all_of(runs.begin(), runs.end(), [&](const Run& r) { return declares(r.judged.reads, o); });
      if (always) continue;
      std::vector<std::vector<std::string_view>> declarations;  // those of this record that declare o
      for (const Run& run : runs)
        if (run.record == &f && declares(run.judged.reads, o) &&
            std::find(declarations.begin(), declarations.end(), run.judged.reads) == declarations.end())
          declarations.push_back(run.judged.reads);
      for (const std::vector<std::string_view>& reads : declarations) {
        const bool read = std::any_of(runs.begin(), runs.end(), [&](const Run& run) {
          return run.record == &f && run.judged.reads == reads && changes_alone(run, o);
        });
        EXPECT_TRUE(read) << o.key << " is declared by the " << check
                          << " for a record where changing it alone changes nothing it judges (record " << text_of(f)
                          << ")";
      }
    }
  }
}

// Whether changing `key` alone to `value` changes what the probe's check judges on `fixture`,
// and whether the check declares it for `f`.
template <class Fixture, class Subject>
std::pair<bool, bool> read_and_declared(const Probe<Fixture, Subject>& probe, const Fixture& fixture,
                                        const flags::Flags& f, std::string_view key, uint32_t value) {
  const Option& o = *std::find_if(options().begin(), options().end(), [&](const Option& x) { return x.key == key; });
  const Judged<Subject> before = probe(fixture, f);
  return {!probe(fixture, with(f, o, value)).same(before), declares(before.reads, o)};
}

// The world the start step builds from the default record.
const World& start_world() {
  static const World w = [] {
    Ctx ctx = testing::step_ctx(vanilla().body(), {}, 1, "start");
    if (!start::apply(ctx)) ADD_FAILURE() << "start step failed";
    return ctx.state.world;
  }();
  return w;
}

// Worlds of the start step's, each changed so that one of the later steps' gifts that the
// check of the game with its items in place counts decides whether the game can be finished.
struct GiftWorld {
  const char* gift;
  World world;
};

void final_boss_asks(World& w, ItemId item) {
  ItemLoc* boss = w.loc_mut(LocKey::final_boss());
  ASSERT_NE(boss, nullptr);
  boss->requirement = Requirement::and_(boss->requirement, Requirement::item(item));
}

void out_of_reach(ItemLoc& l) {
  l.requirement = Requirement::never();
  l.required = false;
}

// No magic container but the `n` the hero starts with, spells free to cast, and neither the
// wizards nor the basement needed to finish the game.
void containers_held_at(World& w, uint8_t n) {
  for (ItemLoc& l : w.locs) {
    if (l.item == ItemId::MagicContainer) l.item = ItemId::OneUp;
    if (l.loc_class == LocClass::WizardSpell) l.required = false;
  }
  w.loc_mut(LocKey::town(15))->required = false;
  w.start_inventory.magic_containers = w.max_magic_containers = n;
  w.spell_costs = {};
}

const std::vector<GiftWorld>& gift_worlds() {
  static const std::vector<GiftWorld> out = [] {
    std::vector<GiftWorld> v;
    World dash = start_world();
    final_boss_asks(dash, ItemId::Dash);
    v.push_back({"spells.fire_option", dash});

    World stab = start_world();
    out_of_reach(*stab.loc_mut(LocKey::town(13)));
    final_boss_asks(stab, ItemId::Upstab);
    v.push_back({"spells.swap_up_and_down_stab", stab});

    // The wizard stands in a place of its own that no one enters: the later steps may change
    // what a wizard asks, but not where it stands.
    World spell = start_world();
    ItemLoc& wizard = *spell.loc_mut(LocKey::town(1));
    world::Spot closed = spell.spots[wizard.spot];
    closed.requirement = Requirement::never();
    closed.required = false;
    spell.spots.push_back(std::move(closed));
    wizard.spot = spell.spots.size() - 1;
    wizard.required = false;
    final_boss_asks(spell, wizard.item);
    v.push_back({"spells.shuffle_spell_locations", spell});

    World magic = start_world();
    containers_held_at(magic, 1);
    final_boss_asks(magic, magic.loc(LocKey::town(7))->item);
    v.push_back({"spells.disable_magic_container_requirements", magic});

    World basement = start_world();
    containers_held_at(basement, towns::ORVANE_FEWEST);
    for (uint8_t spell = ItemId::Shield.value; spell <= ItemId::Thunder.value; ++spell)
      basement.start_inventory.items |= uint64_t{1} << spell;
    for (ItemLoc& l : basement.locs)
      if (l.item == ItemId::PellamsNote) l.item = ItemId::OneUp;
    basement.loc_mut(LocKey::town(15))->item = ItemId::PellamsNote;
    final_boss_asks(basement, ItemId::PellamsNote);
    v.push_back({"towns.randomize_new_orvane_jar_requirements", basement});

    World quest = start_world();
    for (ItemLoc& l : quest.locs)
      if (l.item == ItemId::Trophy) out_of_reach(l);
    final_boss_asks(quest, ItemId::Trophy);
    v.push_back({"items.start_with_spell_items", quest});
    return v;
  }();
  return out;
}

// Each gift world's game, its places where they lie, is finished with its gift asked and not
// without it, judged as written; judged as it stands, not with it either.
TEST(CheckReads, EachGiftWorldHangsOnItsGift) {
  for (const GiftWorld& g : gift_worlds()) {
    SCOPED_TRACE(g.gift);
    const Option& gift = *std::find_if(options().begin(), options().end(), [&](const Option& o) { return o.key == g.gift; });
    for (const InPlace mode : {InPlace::AsItStands, InPlace::AsWritten}) {
      for (const uint32_t value : gift.values()) {
        Ctx ctx = testing::step_ctx(vanilla().body(), with({}, gift, value), 1, "overworld");
        ctx.in_place = mode;
        const bool given = mode == InPlace::AsWritten && value != gift.def.def &&
                           (g.gift != std::string_view("spells.fire_option") || value >= 2);
        const auto why = overworld::in_place_reason(ctx, g.world, false);
        EXPECT_EQ(why.has_value(), !given) << "value " << value << ": " << why.value_or("");
      }
    }
  }
}

// --- the check of the game with its items in place ---

struct InPlaceFixture {
  World world;
  InPlace mode;
};

struct InPlaceJudged {
  World judged;
  std::optional<std::string> anywhere, here;
  friend bool operator==(const InPlaceJudged&, const InPlaceJudged&) = default;
};

// The check as made, whatever the item shuffles say: whether the step makes it is the step's.
Judged<InPlaceJudged> judge_in_place(const InPlaceFixture& fx, const flags::Flags& f) {
  Ctx ctx = testing::step_ctx(vanilla().body(), f, 1, "overworld");
  ctx.in_place = fx.mode;
  Judged<InPlaceJudged> out;
  const Check& check = overworld::in_place_check(fx.mode);
  out.reads.assign(check.reads.begin(), check.reads.end());
  out.subject = {overworld::in_place_world(ctx, fx.world), overworld::in_place_reason(ctx, fx.world, true),
                 overworld::in_place_reason(ctx, fx.world, false)};
  return out;
}

std::vector<InPlaceFixture> in_place_fixtures() {
  std::vector<InPlaceFixture> out;
  for (const InPlace mode : {InPlace::AsItStands, InPlace::AsWritten}) {
    out.push_back({start_world(), mode});
    for (const GiftWorld& g : gift_worlds()) out.push_back({g.world, mode});
  }
  return out;
}

TEST(CheckReads, TheCheckWithTheItemsInPlaceDeclaresWhatItsCodeReads) {
  const std::vector<flags::Flags> recs = records(16, 2115, {"items.", "spells.", "towns.", "start.", "stats."}, 2);
  expect_reads_declared<InPlaceFixture, InPlaceJudged>("check of the game with its items in place", in_place_fixtures(),
                                                       recs, judge_in_place,
                                                       overworld::in_place_check(InPlace::AsWritten).reads);
}

// --- the checks of every overworld attempt ---

struct AttemptsFixture {
  World world;
  InPlace mode;
  uint64_t seed;
};

Judged<std::optional<World>> judge_attempts(const AttemptsFixture& fx, const flags::Flags& f) {
  Ctx ctx = testing::step_ctx(vanilla().body(), f, fx.seed, "overworld");
  ctx.state.world = fx.world;
  ctx.in_place = fx.mode;
  const overworld::Plan plan = overworld::resolve(ctx);
  ctx.rng = rng::Rng::from_seed(fx.seed + 1000);
  Judged<std::optional<World>> out;
  const Check& check = overworld::attempts_check(ctx.flags, fx.mode);
  out.reads.assign(check.reads.begin(), check.reads.end());
  if (RandoStatus r = overworld::build(ctx, plan); !r) {
    out.retry = r.error().check + ": " + r.error().message();
    return out;
  }
  out.subject = ctx.state.world;
  return out;
}

// What the attempts read through the check with the items in place is held by that check's
// probe; on the world where a gift decides the game, the item shuffles decide whether the
// attempts judge it.
TEST(CheckReads, TheChecksOfEveryOverworldAttemptDeclareWhatTheirCodeReads) {
  const std::vector<AttemptsFixture> fixtures = {{start_world(), InPlace::AsItStands, 5},
                                                 {start_world(), InPlace::AsWritten, 6},
                                                 {gift_worlds().front().world, InPlace::AsWritten, 7}};
  const std::vector<flags::Flags> recs = records(12, 3115, {"overworld.", "items.", "spells.", "towns."}, 2);
  expect_reads_declared<AttemptsFixture, std::optional<World>>(
      "checks of every attempt", fixtures, recs, judge_attempts, overworld::attempts_check({}, InPlace::AsWritten).reads,
      overworld::in_place_check(InPlace::AsWritten).reads);
}

// The attempts read a gift of the later steps only where they judge the game with its items in
// place as written: with either item shuffle, or judging the world as it stands, the gift that
// decides the game changes nothing they judge, and they do not declare it.
TEST(CheckReads, TheAttemptsReadTheGiftsOnlyWhereTheyJudgeTheItemsInPlaceAsWritten) {
  const GiftWorld& dash = gift_worlds().front();
  ASSERT_EQ(dash.gift, std::string_view("spells.fire_option"));
  struct Row {
    const char* what;
    flags::Tri palace, overworld;
    InPlace mode;
    bool read;
  };
  const Row rows[] = {{"the items kept, judged as written", flags::Tri::Off, flags::Tri::Off, InPlace::AsWritten, true},
                      {"the palace items shuffled", flags::Tri::On, flags::Tri::Off, InPlace::AsWritten, false},
                      {"the overworld's items shuffled", flags::Tri::Off, flags::Tri::On, InPlace::AsWritten, false},
                      {"the items kept, judged as they stand", flags::Tri::Off, flags::Tri::Off, InPlace::AsItStands,
                       false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    flags::Flags without;
    without.items.shuffle_palace_items = row.palace;
    without.items.shuffle_overworld_items = row.overworld;
    flags::Flags given = without;
    given.spells.fire_option = 2;
    const Judged<std::optional<World>> a = judge_attempts({dash.world, row.mode, 9}, without);
    const Judged<std::optional<World>> b = judge_attempts({dash.world, row.mode, 9}, given);
    EXPECT_EQ(!a.same(b), row.read) << a.retry.value_or("passed") << "\n" << b.retry.value_or("passed");
    const std::span<const std::string_view> reads = overworld::attempts_check(normalise(given), row.mode).reads;
    EXPECT_EQ(std::find(reads.begin(), reads.end(), "spells.fire_option") != reads.end(), row.read);
  }
}

// --- the items step's beatability check ---

struct ItemsFixture {
  World world;
  uint64_t seed;
};

Judged<std::optional<World>> judge_placement(const ItemsFixture& fx, const flags::Flags& f) {
  Ctx ctx = testing::step_ctx(vanilla().body(), f, fx.seed, "items");
  ctx.state.world = fx.world;
  const items::Decisions d = items::resolve(ctx);
  ctx.rng = rng::Rng::from_seed(fx.seed + 1000);
  Judged<std::optional<World>> out;
  const Check& check = items::beatable_check(d);
  out.reads.assign(check.reads.begin(), check.reads.end());
  if (RandoResult<items::Placement> placed = items::place(ctx, d); !placed) {
    out.retry = placed.error().message();
    return out;
  }
  out.subject = ctx.state.world;
  return out;
}

TEST(CheckReads, TheBeatabilityCheckDeclaresWhatItsCodeReads) {
  // A quest place that gives a quest item and needs another: a chain the items step may break.
  World chained = start_world();
  const auto mirror = std::find_if(chained.locs.begin(), chained.locs.end(), [](const ItemLoc& l) {
    return l.loc_class == LocClass::QuestItemPlace && l.item == ItemId::Mirror;
  });
  ASSERT_NE(mirror, chained.locs.end());
  mirror->requirement = Requirement::item(ItemId::Water);
  const std::vector<ItemsFixture> fixtures = {{start_world(), 4}, {chained, 5}};
  const std::vector<flags::Flags> recs = records(24, 4115, {"items.", "start.", "palaces.", "spells."}, 2);
  expect_reads_declared<ItemsFixture, std::optional<World>>("beatability check", fixtures, recs, judge_placement,
                                                            items::beatable_check({.palace = true, .overworld = true}).reads);
}

// Mixing is read only where both item shuffles are on, and the point-bag caves only where the
// overworld's items are shuffled: elsewhere neither changes the placement, nor is declared.
TEST(CheckReads, TheBeatabilityCheckReadsMixingAndTheCavesOnlyWhereTheShufflesTakeItThere) {
  struct Row {
    flags::Tri palace, overworld;
    bool mix_read, caves_read;
  };
  const Row rows[] = {{flags::Tri::On, flags::Tri::On, true, true},
                      {flags::Tri::Off, flags::Tri::On, false, true},
                      {flags::Tri::On, flags::Tri::Off, false, false},
                      {flags::Tri::Off, flags::Tri::Off, false, false}};
  const Probe<ItemsFixture, std::optional<World>> probe = judge_placement;
  for (const Row& row : rows) {
    flags::Flags f;
    f.items.shuffle_palace_items = row.palace;
    f.items.shuffle_overworld_items = row.overworld;
    SCOPED_TRACE(text_of(f));
    EXPECT_EQ(read_and_declared(probe, {start_world(), 4}, f, "items.mix_overworld_and_palace_items", 1),
              std::pair(row.mix_read, row.mix_read));
    EXPECT_EQ(read_and_declared(probe, {start_world(), 4}, f, "items.include_pbag_caves", 1),
              std::pair(row.caves_read, row.caves_read));
  }
}

// --- the hints step's text length check ---

struct TextFixture {
  World world;  // an empty one has no logic checked
  uint64_t seed;
};

Judged<std::optional<qn_util::Bytes>> judge_text(const TextFixture& fx, const flags::Flags& f) {
  Ctx ctx = testing::step_ctx(vanilla().body(), f, fx.seed, "hints");
  ctx.state.world = fx.world;
  Judged<std::optional<qn_util::Bytes>> out;
  const Check& check = hints::text_check(ctx.flags, ctx.state.world.check_logic);
  out.reads.assign(check.reads.begin(), check.reads.end());
  if (RandoStatus r = hints::apply(ctx); !r) {
    out.retry = r.error().message();
    return out;
  }
  if (ctx.state.text) out.subject = ctx.state.text->pack().block;
  return out;
}

TEST(CheckReads, TheTextLengthCheckDeclaresWhatItsCodeReads) {
  const std::vector<TextFixture> fixtures = {{start_world(), 4}, {World{}, 5}};
  const std::vector<flags::Flags> recs = records(24, 5115, {"hints.", "cosmetic.", "start.", "items."}, 2);
  flags::Flags widest;
  widest.hints.helpful_hints = 1;
  expect_reads_declared<TextFixture, std::optional<qn_util::Bytes>>("text length check", fixtures, recs, judge_text,
                                                                    hints::text_check(widest, false).reads);
}

// The start items are read from the options only where helpful hints are written for a world
// whose logic is not checked; elsewhere they change no text, and are not declared.
TEST(CheckReads, TheTextLengthCheckReadsTheStartItemsOnlyForAWorldWithoutLogic) {
  struct Row {
    const char* what;
    uint8_t helpful_hints;
    bool logic;
    bool read;
  };
  const Row rows[] = {{"helpful hints, no logic", 1, false, true},
                      {"helpful hints, logic", 1, true, false},
                      {"no helpful hints, no logic", 0, false, false}};
  const Probe<TextFixture, std::optional<qn_util::Bytes>> probe = judge_text;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    flags::Flags f;
    f.hints.helpful_hints = row.helpful_hints;
    f.hints.town_name_hints = flags::Tri::On;  // a text written either way
    const TextFixture fixture = {row.logic ? start_world() : World{}, 4};
    for (std::string_view item : {"start.start_with_candle", "start.start_with_magic_key"}) {
      SCOPED_TRACE(item);
      EXPECT_EQ(read_and_declared(probe, fixture, f, item, 1), std::pair(row.read, row.read));
    }
  }
}

// --- the palaces' layout check ---

struct LaidOut {
  std::vector<palaces::Layout> built;
  std::vector<palaces::WrittenRoom> written;
  friend bool operator==(const LaidOut&, const LaidOut&) = default;
};

Judged<LaidOut> judge_layouts(const uint64_t& seed, const flags::Flags& f) {
  Ctx ctx = testing::step_ctx(vanilla().body(), f, seed, "palaces");
  const palaces::Plan plan = palaces::Plan::resolve(ctx.flags, ctx.rng);
  ctx.rng = rng::Rng::from_seed(seed + 1000);
  const RandoResult<palaces::VanillaPool> pool = palaces::VanillaPool::read(ctx.rom);
  Judged<LaidOut> out;
  out.reads.assign(palaces::LAYOUT_CHECK.reads.begin(), palaces::LAYOUT_CHECK.reads.end());
  RandoResult<palaces::Laid> laid = palaces::lay_out(ctx, plan, *pool);
  if (!laid) {
    out.retry = laid.error().message();
    return out;
  }
  out.subject = {std::move(laid->built), std::move(laid->written)};
  return out;
}

TEST(CheckReads, TheLayoutCheckDeclaresWhatItsCodeReads) {
  // Grown palaces cost the most: one record in three builds them.
  const std::vector<flags::Flags> recs = records(18, 115, {"palaces.", "items.", "start."}, 2, [](flags::Flags& f, size_t n) {
    if (n % 3 != 0) {
      f.palaces.normal_style = flags::PalaceStyle::VanillaShuffle;
      f.palaces.gp_style = flags::PalaceStyle::Vanilla;
    }
  });
  expect_reads_declared<uint64_t, LaidOut>("layout check", {3, 8}, recs, judge_layouts, palaces::LAYOUT_CHECK.reads);
}

}  // namespace
}  // namespace qn_rando
