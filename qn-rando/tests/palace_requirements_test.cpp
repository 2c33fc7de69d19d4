// Palace locations for the world model: the smallest sets of needs that reach a room, and
// the locations written for a rebuilt palace.

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "qn_rando/palaces/gen.hpp"
#include "qn_rando/palaces/requirements.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando::palaces {
namespace {

using world::ItemId;
using world::LocKey;
using world::Requirement;

Placed room(Role role, uint16_t needs) {
  Placed p;
  p.room.role = role;
  p.room.needs.bits = needs;
  return p;
}

// Entrance 0; rooms 1..n as given; links (from, dir, to) both ways.
std::vector<Placed> rooms(std::vector<Placed> list, const std::vector<std::tuple<Index, Dir, Index>>& links) {
  Layout l;
  l.rooms = std::move(list);
  for (const auto& [a, d, b] : links) l.ziva(a, d, b);
  return l.rooms;
}

TEST(PalaceRequirements, WaysTo) {
  constexpr Dir R = Dir::Right, U = Dir::Up;
  const Role N = Role::Normal;
  // 0 -> 1 (nothing) -> 2: always; with reflect added, reflect alone.
  const auto open = rooms({room(Role::Entrance, 0), room(N, 0), room(N, 0), room(N, Needs::GLOVE)}, {{0, R, 1}, {1, R, 2}, {2, R, 3}});
  EXPECT_EQ(ways_to(open, 2, {}), Requirement::always());
  EXPECT_EQ(ways_to(open, 2, Needs{Needs::REFLECT}), Requirement::item(ItemId::Reflect));
  // Two routes to 3: through 1 (jump) or through 2 (glove): jump first.
  const auto two = rooms({room(Role::Entrance, 0), room(N, Needs::JUMP), room(N, Needs::GLOVE), room(N, 0)},
                         {{0, R, 1}, {1, R, 3}, {0, U, 2}, {2, R, 3}});
  EXPECT_EQ(ways_to(two, 3, {}), Requirement::any({ItemId::Jump, ItemId::Glove}));
  // A route needing jump and fairy is covered by the jump route; reflect never blocks.
  const auto covered = rooms({room(Role::Entrance, 0), room(N, Needs::JUMP), room(N, Needs::JUMP | Needs::FAIRY),
                              room(N, Needs::REFLECT)},
                             {{0, R, 1}, {1, R, 3}, {0, U, 2}, {2, R, 3}});
  EXPECT_EQ(ways_to(covered, 3, {}), Requirement::item(ItemId::Jump));
  // Unreachable.
  const auto cut = rooms({room(Role::Entrance, 0), room(N, Needs::KEY), room(N, 0)}, {{0, R, 1}});
  EXPECT_EQ(ways_to(cut, 2, {}), Requirement::never());
  EXPECT_EQ(needs_requirement(Needs{Needs::KEY | Needs::JUMP | Needs::REFLECT}),
            Requirement::all({ItemId::Jump, ItemId::Reflect, ItemId::MagicKey}));
  EXPECT_EQ(needs_requirement(Needs{}), Requirement::always());
}

const qn_rando_testkit::SyntheticVanilla& synthetic() {
  static const qn_rando_testkit::SyntheticVanilla v;
  return v;
}

TEST(PalaceRequirements, LocationsOfARebuiltPalace) {
  rom::Rom rom = *rom::Rom::from_body(synthetic().body());
  const VanillaPool pool = *VanillaPool::read(rom);
  world::World w = *world::World::vanilla(rom);

  // Palace 3 with two more item rooms; their item bytes are 9, 22 and 40 (no items).
  Layout l = gen::vanilla(pool, 3);
  std::vector<std::optional<uint32_t>> offsets(l.rooms.size());
  std::vector<Index> items = l.all(Role::Item);
  ASSERT_EQ(items.size(), 1u);
  const uint32_t at[] = {0x11000, 0x11001, 0x11002};
  rom.prg[at[0]] = 9;
  rom.prg[at[1]] = 22;
  rom.prg[at[2]] = 40;
  offsets[items[0]] = at[0];
  l.rooms[1].room.role = Role::Item;
  offsets[1] = at[1];
  l.rooms[2].room.role = Role::Item;
  offsets[2] = at[2];
  update_world(w, rom, l, false, offsets);

  const world::ItemLoc* first = w.loc(LocKey::palace_item(3, 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "Palace 3 Item Room");
  EXPECT_EQ(w.loc(LocKey::palace_item(3, 1))->name, "Palace 3 Item Room 2");
  EXPECT_EQ(w.loc(LocKey::palace_item(3, 2))->name, "Palace 3 Item Room 3");
  for (uint8_t k = 0; k < 3; ++k) {
    const world::ItemLoc& l3 = *w.loc(LocKey::palace_item(3, k));
    EXPECT_EQ(l3.item, ItemId::None);
    EXPECT_EQ(l3.loc_class, world::LocClass::PalaceItem);
    EXPECT_TRUE(l3.required);
    EXPECT_EQ(w.spots[l3.spot].kind, world::SpotKind::palace(3));
  }
  // Layout order: rooms 1 and 2 come before the palace's own item room.
  EXPECT_EQ(w.loc(LocKey::palace_item(3, 0))->site, world::ItemSite::at({at[1]}));
  EXPECT_EQ(w.loc(LocKey::palace_item(3, 2))->site, world::ItemSite::at({at[0]}));
  const world::ItemLoc& boss = *w.loc(LocKey::palace_boss(3));
  EXPECT_EQ(boss.name, "Palace 3 Boss");
  EXPECT_EQ(boss.loc_class, world::LocClass::Event);
  EXPECT_EQ(boss.site, world::ItemSite::no_byte());

  // The Gilded Palace grown otherwise: the Stormwing needs Thunder, and so does the final
  // boss when it lies past the Stormwing.
  Layout gp = gen::vanilla(pool, 7);
  gp.style = "Reconstructed";
  update_world(w, rom, gp, false, std::vector<std::optional<uint32_t>>(gp.rooms.size()));
  const world::ItemLoc& storm = *w.loc(LocKey::stormwing());
  const world::ItemLoc& last = *w.loc(LocKey::final_boss());
  EXPECT_EQ(storm.name, "Stormwing");
  EXPECT_EQ(last.name, "Dark Tovan");
  const std::vector<ItemId> storm_items = storm.requirement.items();
  EXPECT_NE(std::find(storm_items.begin(), storm_items.end(), ItemId::Thunder), storm_items.end());
  const bool gated = !gp.reachable_from(0, gp.all(Role::Stormwing).front())[gp.all(Role::Boss).front()];
  const std::vector<ItemId> last_items = last.requirement.items();
  EXPECT_EQ(std::find(last_items.begin(), last_items.end(), ItemId::Thunder) != last_items.end(), gated);

  // Vanilla styles keep the world's own requirements.
  world::World v = *world::World::vanilla(rom);
  const Requirement before = v.loc(LocKey::palace_boss(4))->requirement;
  const Layout p4 = gen::vanilla(pool, 4);
  update_world(v, rom, p4, true, std::vector<std::optional<uint32_t>>(p4.rooms.size()));
  EXPECT_EQ(v.loc(LocKey::palace_boss(4))->requirement, before);
  EXPECT_EQ(v.loc(LocKey::palace_item(4, 0))->item, ItemId::OneUp);  // no item byte: 18
}

}  // namespace
}  // namespace qn_rando::palaces
