/*
 * Checks the world model's building blocks. It covers item bytes and their names, token equality,
 * and requirements, which are lists of alternatives, each a list of tokens that must all hold. It
 * also covers World's lookups and edits of locations, palace contents, wizard requirements and
 * ziva links. Requirements are compared by their exact token lists, so the order of alternatives
 * and tokens is part of each expectation. The helpers build tokens and requirements by hand to
 * spell out those expected lists.
 */
#include "qn_rando/world.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qn_rando::world {
namespace {

using Alt = Requirement::Alternative;

Token have(ItemId i) { return Token::have(i); }
// Builds a raw token. In these tests kind 0 is have-item, kind 1 a container count and kind 2
// never. Other kinds are unknown.
Token tok(uint8_t kind, uint8_t value) { return Token{kind, value}; }
Requirement req(std::vector<Alt> alts) { return Requirement{std::move(alts)}; }

const ItemId Jump = ItemId::Jump, Fairy = ItemId::Fairy, Glove = ItemId::Glove;

TEST(WorldItemId, FromByteAndNames) {
  struct Case {
    uint8_t byte;
    bool valid;
    const char* name;
  };
  // name() is defined on every byte and gives "?" for any byte from_byte rejects.
  const Case cases[] = {
      {0, true, "Candle"},    {8, true, "Small Key"},     {9, false, "?"},         {10, true, "P-Bag (50)"},
      {22, false, "?"},       {25, true, "Pellam's Note"}, {28, true, "Shield"},    {36, true, "Dash"},
      {37, false, "?"},       {255, false, "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemId::from_byte(c.byte).has_value(), c.valid) << int(c.byte);
    EXPECT_EQ(ItemId{c.byte}.name(), c.name) << int(c.byte);
  }
  EXPECT_TRUE(ItemId::None.is_none());
  EXPECT_TRUE(ItemId::Thunder.is_spell());
  EXPECT_FALSE(ItemId::Dash.is_spell());
}

TEST(WorldToken, Equality) {
  struct Case {
    Token a, b;
    bool equal;
  };
  // The equality checks use kind-specific rules. Kind-2 tokens compare equal whatever their value.
  // Two identical tokens of unknown kind 3 compare unequal.
  const Case cases[] = {
      {tok(0, 29), tok(0, 29), true},  {tok(0, 29), tok(0, 31), false}, {tok(1, 3), tok(1, 3), true},
      {tok(0, 3), tok(1, 3), false},   {tok(2, 0), tok(2, 9), true},    // never-tokens ignore their value
      {tok(3, 1), tok(3, 1), false},   // unknown kinds equal nothing
  };
  for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << int(c.a.kind) << "," << int(c.a.value);
}

TEST(WorldRequirement, Constructors) {
  struct Case {
    const char* what;
    Requirement got, want;
  };
  // A container count of 0 and the empty all and any lists all give no alternatives, meaning
  // always. with_hard appends a token of the given kind and value to each alternative; on always
  // it creates the single alternative that token needs.
  const Case cases[] = {
      {"item", Requirement::item(Jump), req({{have(Jump)}})},
      {"containers 0", Requirement::containers(0), req({})},
      {"containers 5", Requirement::containers(5), req({{tok(1, 5)}})},
      {"never", Requirement::never(), req({{tok(2, 0)}})},
      {"all none", Requirement::all({}), req({})},
      {"all", Requirement::all({Jump, Glove}), req({{have(Jump), have(Glove)}})},
      {"any none", Requirement::any({}), req({})},
      {"any", Requirement::any({Jump, Glove}), req({{have(Jump)}, {have(Glove)}})},
      {"olvey moat", olvey_moat(), req({{have(Fairy)}, {have(ItemId::PellamsNote)}, {have(Jump), have(ItemId::Dash)}})},
      {"with_hard", req({{have(Jump)}, {have(Fairy)}}).with_hard(0, 1), req({{have(Jump), have(Glove)}, {have(Fairy), have(Glove)}})},
      {"with_hard on always", Requirement::always().with_hard(1, 3), req({{tok(1, 3)}})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // A requirement is trivially true with no alternatives, or with any empty alternative.
  EXPECT_TRUE(Requirement::any({}).trivially_true());
  EXPECT_TRUE(req({{have(Jump)}, {}}).trivially_true());
  EXPECT_FALSE(Requirement::never().trivially_true());
}

TEST(WorldRequirement, Conjunction) {
  struct Case {
    const char* what;
    Requirement a, b, want;
  };
  const Requirement never = Requirement::never();
  // and_ takes a cross product with the left side as the outer loop. Left tokens come first, then
  // right tokens not already present. A trivially true side yields the other side, and never on
  // either side yields never.
  const Case cases[] = {
      {"always and never", req({}), never, never},
      {"never and always", never, req({}), never},
      {"empty alternative counts as always", req({{have(Jump)}, {}}), req({{have(Glove)}}), req({{have(Glove)}})},
      {"cross product, left outer", req({{have(Jump)}, {have(Fairy)}}), req({{have(Glove)}}),
       req({{have(Jump), have(Glove)}, {have(Fairy), have(Glove)}})},
      {"no repeated token", req({{have(Jump)}}), req({{have(Jump), have(Fairy)}}), req({{have(Jump), have(Fairy)}})},
      {"order of the left side first", req({{have(Fairy), have(Jump)}}), req({{have(Jump), have(Glove)}}),
       req({{have(Fairy), have(Jump), have(Glove)}})},
      {"covered alternatives are kept", req({{have(Jump)}, {have(Jump), have(Fairy)}}), req({{have(Glove)}}),
       req({{have(Jump), have(Glove)}, {have(Jump), have(Fairy), have(Glove)}})},
      {"container tokens of other counts both stay", req({{tok(1, 3)}}), req({{tok(1, 4)}}), req({{tok(1, 3), tok(1, 4)}})},
      {"never tokens merge whatever their values", req({{tok(2, 0)}}), req({{tok(2, 7)}}), req({{tok(2, 0)}})},
      {"2 x 2", req({{have(Jump)}, {have(Fairy)}}), req({{have(Glove)}, {tok(1, 2)}}),
       req({{have(Jump), have(Glove)}, {have(Jump), tok(1, 2)}, {have(Fairy), have(Glove)}, {have(Fairy), tok(1, 2)}})},
  };
  for (const Case& c : cases) EXPECT_EQ(Requirement::and_(c.a, c.b), c.want) << c.what;
}

TEST(WorldRequirement, WithoutAndItems) {
  const std::vector<ItemId> jump = {Jump};
  // Removing the only token leaves one empty alternative, which is still trivially true.
  EXPECT_EQ(req({{have(Jump)}}).without(jump), req({{}}));
  EXPECT_TRUE(req({{have(Jump)}}).without(jump).trivially_true());
  // Only have-item tokens go; the number of alternatives stays.
  EXPECT_EQ(req({{have(Glove), have(Jump), tok(1, 29)}, {have(Fairy)}}).without(jump),
            req({{have(Glove), tok(1, 29)}, {have(Fairy)}}));
  // Only have-item tokens are listed, in order and with repeats, and the container token is
  // skipped.
  EXPECT_EQ(req({{have(Jump), tok(1, 3)}, {have(Fairy), have(Jump)}}).items(), (std::vector<ItemId>{Jump, Fairy, Jump}));
  EXPECT_TRUE(Requirement::never().items().empty());
}

TEST(WorldRequirement, Holds) {
  // The costs table is indexed per spell. With these values Jump passes at magic 2 and Dash passes
  // at magic 3, Fire's cost, as the cases below show.
  std::array<uint8_t, 8> costs = {0, 2, 0, 4, 3, 4, 4, 0};
  // Builds an items mask from a list, one bit per item.
  auto bits = [](std::initializer_list<ItemId> items) {
    uint64_t b = 0;
    for (ItemId i : items) b |= uint64_t{1} << i.value;
    return b;
  };
  struct Case {
    const char* what;
    Requirement r;
    uint64_t items;
    uint8_t magic;
    bool holds;
  };
  const Case cases[] = {
      {"no alternatives", req({}), 0, 0, true},
      {"an empty alternative", req({{have(Glove)}, {}}), 0, 0, true},
      {"item missing", Requirement::item(Glove), 0, 8, false},
      {"item held", Requirement::item(Glove), bits({Glove}), 0, true},
      {"spell below its cost", Requirement::item(Jump), bits({Jump}), 1, false},
      {"spell at its cost", Requirement::item(Jump), bits({Jump}), 2, true},
      {"spell without the item", Requirement::item(Jump), 0, 8, false},
      {"Dash below Fire's cost", Requirement::item(ItemId::Dash), bits({ItemId::Dash}), 2, false},
      {"Dash at Fire's cost", Requirement::item(ItemId::Dash), bits({ItemId::Dash}), 3, true},
      {"Dash without the item", Requirement::item(ItemId::Dash), bits({ItemId::Fire}), 8, false},
      {"containers short", Requirement::containers(5), ~0ull, 4, false},
      {"containers enough", Requirement::containers(5), 0, 5, true},
      {"never", Requirement::never(), ~0ull, 255, false},
      {"unknown kind", req({{tok(7, 0)}}), ~0ull, 255, false},
      {"item byte with no bit", req({{tok(0, 200)}}), ~0ull, 255, false},
      {"second alternative", req({{have(Fairy)}, {have(Glove), tok(1, 1)}}), bits({Glove}), 1, true},
      {"all tokens of one alternative", req({{have(Glove), have(Fairy)}}), bits({Glove}), 8, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.r.holds(c.items, c.magic, costs), c.holds) << c.what;
}

// The location keeps an empty requirement unless a test sets one.
ItemLoc make_loc(const char* name, LocKey key, LocClass cls = LocClass::Ordinary, ItemId item = ItemId::None) {
  ItemLoc l;
  l.name = name;
  l.key = key;
  l.loc_class = cls;
  l.item = item;
  return l;
}

Spot make_spot(const char* name, uint8_t continent, uint8_t slot, SpotKind kind = SpotKind::plain()) {
  Spot s;
  s.name = name;
  s.continent = continent;
  s.slot = slot;
  s.kind = kind;
  return s;
}

std::vector<std::string> names(const World& w) {
  std::vector<std::string> out;
  for (const ItemLoc& l : w.locs) out.push_back(l.name);
  return out;
}

TEST(WorldModel, LocationLookup) {
  World w;
  // Wizard locations take indices 0..7 and basement index 8, which loc_mut's check below relies
  // on.
  for (uint8_t t = 0; t < 8; ++t) w.locs.push_back(make_loc("wizard", LocKey::town(t)));
  w.locs.push_back(make_loc("basement", LocKey::town(15)));
  w.locs.push_back(make_loc("cave", LocKey::overworld(3, 0)));
  w.locs.push_back(make_loc("room", LocKey::palace_item(2, 1)));
  w.locs.push_back(make_loc("boss", {LocKey::PalaceBoss, 2, 9}));
  w.locs.push_back(make_loc("stormwing", {LocKey::Stormwing, 7, 7}));
  struct Case {
    LocKey key;
    const char* found;  // nullptr: none
  };
  const Case cases[] = {
      {LocKey::town(15), "basement"},
      {{LocKey::TownLoc, 15, 99}, "basement"},  // the second payload byte does not count for towns
      {LocKey::overworld(3, 0), "cave"},
      {LocKey::overworld(3, 1), nullptr},
      {LocKey::palace_item(2, 1), "room"},
      {LocKey::palace_item(2, 0), nullptr},
      {LocKey::palace_boss(2), "boss"},
      {LocKey::stormwing(), "stormwing"},
      {LocKey::final_boss(), nullptr},
  };
  for (const Case& c : cases) {
    // loc returns nullptr when no location carries the key.
    const ItemLoc* l = w.loc(c.key);
    EXPECT_EQ(l ? l->name : "<none>", c.found ? c.found : "<none>") << int(c.key.tag) << " " << int(c.key.a);
  }
  // loc_mut points into w.locs, so the write shows up at index 8.
  w.loc_mut(LocKey::town(15))->item = ItemId::Water;
  EXPECT_EQ(w.locs[8].item, ItemId::Water);
}

TEST(WorldModel, SetPalaceLocations) {
  World base;
  base.spots = {make_spot("field", 0, 0), make_spot("P3", 0, 54, SpotKind::palace(3)),
                make_spot("P7", 2, 54, SpotKind::palace(7))};
  base.locs = {make_loc("cave", LocKey::overworld(1, 0)), make_loc("p3 room", LocKey::palace_item(3, 0)),
               make_loc("p3 boss", LocKey::palace_boss(3)),  make_loc("p7 room", LocKey::palace_item(7, 0)),
               make_loc("stormwing", LocKey::stormwing()),    make_loc("p2 boss", LocKey::palace_boss(2)),
               make_loc("final", LocKey::final_boss())};

  World w = base;
  // For palace 7 the old palace-7 room, Stormwing and final boss entries are removed. The rest
  // keep their order, and the new ones are appended with spot set to P7's index 2.
  w.set_palace_locations(7, {make_loc("new storm", LocKey::stormwing()), make_loc("new final", LocKey::final_boss())});
  EXPECT_EQ(names(w), (std::vector<std::string>{"cave", "p3 room", "p3 boss", "p2 boss", "new storm", "new final"}));
  EXPECT_EQ(w.locs[4].spot, 2u);
  EXPECT_EQ(w.locs[5].spot, 2u);

  w = base;
  // For palace 3 its room and boss go, and the new entries take P3's spot index 1.
  w.set_palace_locations(3, {make_loc("a", LocKey::palace_item(3, 0)), make_loc("b", LocKey::palace_item(3, 1))});
  EXPECT_EQ(names(w), (std::vector<std::string>{"cave", "p7 room", "stormwing", "p2 boss", "final", "a", "b"}));
  EXPECT_EQ(w.locs[5].spot, 1u);

  w = base;  // no spot for palace 5: nothing changes
  w.set_palace_locations(5, {make_loc("x", LocKey::palace_item(5, 0))});
  // Without a spot for the palace, nothing is removed or added.
  EXPECT_EQ(w, base);
}

TEST(WorldModel, WizardRequirements) {
  World w;
  for (uint8_t t = 0; t < 8; ++t)
    if (t != 3) w.locs.push_back(make_loc("wizard", LocKey::town(t)));
  w.locs.push_back(make_loc("basement", LocKey::town(15)));
  w.locs.back().requirement = Requirement::containers(7);

  // Without magic, only some towns get an item requirement, and the town-15 requirement is left as
  // it was.
  w.set_wizard_magic_requirements(false);
  EXPECT_EQ(w.loc(LocKey::town(0))->requirement, Requirement::always());
  EXPECT_EQ(w.loc(LocKey::town(1))->requirement, Requirement::item(ItemId::Trophy));
  EXPECT_EQ(w.loc(LocKey::town(5))->requirement, Requirement::item(ItemId::Child));
  EXPECT_EQ(w.loc(LocKey::town(15))->requirement, Requirement::containers(7));

  w.set_wizard_magic_requirements(true);
  // With magic, each of the towns shown needs its index plus one in containers: town 0 needs 1,
  // town 2 needs 3, town 4 needs 5 and town 7 needs 8. This is joined with the item requirement
  // where one exists, and no location is created for the missing town 3.
  EXPECT_EQ(w.loc(LocKey::town(0))->requirement, Requirement::containers(1));
  EXPECT_EQ(w.loc(LocKey::town(2))->requirement, req({{have(ItemId::Mirror), tok(1, 3)}}));
  EXPECT_EQ(w.loc(LocKey::town(4))->requirement, req({{have(ItemId::Water), tok(1, 5)}}));
  EXPECT_EQ(w.loc(LocKey::town(7))->requirement, Requirement::containers(8));
  EXPECT_EQ(w.loc(LocKey::town(3)), nullptr);
}

TEST(WorldModel, ZivaSlotsAndListings) {
  World w;
  w.spots = {make_spot("a", 0, 10), make_spot("b", 0, 11), make_spot("c", 2, 10), make_spot("a again", 0, 10)};
  // Each slot takes the first spot of that continent, so "a again" at index 3 is never chosen. The
  // link runs from slot 11's spot 1 to slot 10's spot 0 and is two-way.
  w.ziva_slots(0, 11, 10, Requirement::item(Glove));
  ASSERT_EQ(w.links.size(), 1u);
  EXPECT_EQ(w.links[0], (Ziva{Requirement::item(Glove), 1, 0, false}));
  w.ziva_slots(0, 10, 11, Requirement::always());  // joined already, other direction
  w.ziva_slots(0, 10, 12, Requirement::always());  // no spot in slot 12
  w.ziva_slots(1, 10, 11, Requirement::always());  // no such continent spots
  EXPECT_EQ(w.links.size(), 1u);
  // Giving both slots the same value links spot 2 to itself.
  w.ziva_slots(2, 10, 10, Requirement::always());
  EXPECT_EQ(w.links.back(), (Ziva{Requirement::always(), 2, 2, false}));

  w.locs = {make_loc("a", LocKey::overworld(0, 0), LocClass::PointBagCave, ItemId::PBag50),
            make_loc("b", LocKey::overworld(1, 0), LocClass::Ordinary),
            make_loc("c", LocKey::overworld(2, 0), LocClass::PointBagCave, ItemId::Candle)};
  EXPECT_EQ(w.locs_in(LocClass::PointBagCave), (std::vector<size_t>{0, 2}));
  EXPECT_TRUE(w.locs_in(LocClass::Event).empty());
  // Only non-None items are listed, in location order.
  EXPECT_EQ(w.placed_items(), (std::vector<ItemId>{ItemId::PBag50, ItemId::Candle}));
}

}  // namespace
}  // namespace qn_rando::world
