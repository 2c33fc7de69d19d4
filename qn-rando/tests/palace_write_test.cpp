// Writing palaces back into the synthetic image's room tables.

#include <gtest/gtest.h>

#include <algorithm>

#include "qn_rando/palaces/gen.hpp"
#include "qn_rando/palaces/pass.hpp"
#include "qn_rando/palaces/plan.hpp"
#include "qn_rando/palaces/write.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/sideview.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "step_ctx.hpp"

namespace qn_rando::palaces {
namespace {

const qn_rando_testkit::SyntheticVanilla& synthetic() {
  static const qn_rando_testkit::SyntheticVanilla v;
  return v;
}
rom::Rom fresh_rom() {
  rom::Rom r = *rom::Rom::from_body(synthetic().body());
  r.register_writer("palaces");
  return r;
}
const VanillaPool& pool() {
  static const VanillaPool p = *VanillaPool::read(fresh_rom());
  return p;
}

Placed placed(Role role, uint8_t pages, std::optional<uint8_t> map, uint16_t sideview = 0x8910) {
  Placed p;
  p.room.role = role;
  p.room.pages = pages;
  p.room.sideview_ptr = sideview;
  p.room.connections = {0x11, 0x22, 0x33, 0x44};
  p.map = map;
  return p;
}

TEST(PalaceWrite, SpaceIsTheReservedRangesThatHoldOnlyFF) {
  rom::Rom r = fresh_rom();
  const Space all = Space::from_rom(r);
  ASSERT_EQ(all.free.size(), 19u);
  EXPECT_EQ(all.free.front(), (Space::Range{4, 0x83DC, 0x8409}));
  EXPECT_EQ(all.free.back(), (Space::Range{5, 0xBDA1, 0xBF00}));
  EXPECT_TRUE(all.taken.empty());
  r.prg[*r.cpu_offset(4, 0x8F00)] = 0x00;  // one byte of $8EC3-$8FB7
  const Space less = Space::from_rom(r);
  ASSERT_EQ(less.free.size(), 18u);
  EXPECT_EQ(std::count_if(less.free.begin(), less.free.end(), [](const Space::Range& x) { return x.start == 0x8EC3; }), 0);
}

TEST(PalaceWrite, MapsForEveryRoom) {
  Layout a;
  a.palace = 7;
  a.rooms = {placed(Role::Normal, 1, std::nullopt), placed(Role::Entrance, 1, std::nullopt),
             placed(Role::Boss, 1, std::nullopt), placed(Role::Normal, 1, 1)};
  ASSERT_TRUE(assign_maps(Group::Gp, {&a}));
  EXPECT_EQ(a.rooms[0].map, std::optional<uint8_t>(2));  // 0 the entrance's, 1 taken
  EXPECT_EQ(a.rooms[1].map, std::optional<uint8_t>(0));
  EXPECT_EQ(a.rooms[2].map, std::optional<uint8_t>(54));

  Layout outside;
  outside.palace = 7;
  outside.rooms = {placed(Role::Normal, 1, 61)};
  const RandoStatus r61 = assign_maps(Group::Gp, {&outside});
  ASSERT_FALSE(r61);
  EXPECT_EQ(r61.error(), RandoError::retry("Gp map 61 used twice", LAYOUT_CHECK));

  Layout crowded;
  crowded.palace = 1;
  for (int i = 0; i < 64; ++i) crowded.rooms.push_back(placed(Role::Normal, 1, std::nullopt));
  const RandoStatus full = assign_maps(Group::A, {&crowded});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), RandoError::retry("A: more than 63 rooms", LAYOUT_CHECK));
}

TEST(PalaceWrite, ConnectionBytesByPageCount) {
  Layout l;
  l.rooms = {placed(Role::Normal, 1, 3), placed(Role::Normal, 2, 4), placed(Role::Normal, 4, 5), placed(Role::Normal, 3, 6)};
  l.ziva(0, Dir::Right, 1);
  l.ziva(1, Dir::Right, 2);
  l.ziva(2, Dir::Right, 3);
  // One page: the right target in byte 0, $FF in byte 3.
  EXPECT_EQ(connection_bytes(l, 0), (std::array<uint8_t, 4>{4 * 4, 0x22, 0x33, 0xFF}));
  // Two pages: the right target in byte 1, $FF in byte 3; its left link enters room 0's last page.
  EXPECT_EQ(connection_bytes(l, 1), (std::array<uint8_t, 4>{3 * 4 + 0, 5 * 4, 0x33, 0xFF}));
  // Four pages: byte 3.
  EXPECT_EQ(connection_bytes(l, 2), (std::array<uint8_t, 4>{4 * 4 + 1, 0x22, 0x33, 6 * 4}));
  // Elevator and fall pages of the targets; the fall goes into every one-way slot.
  Layout v;
  v.rooms = {placed(Role::Normal, 1, 8), placed(Role::Normal, 1, 9), placed(Role::Normal, 1, 10)};
  v.rooms[1].room.elevator = 2;
  v.rooms[2].room.landing = 3;
  v.rooms[0].room.drop_slots = 0b0110;
  v.ziva(0, Dir::Down, 1);
  v.rooms[0].link(Dir::Drop) = 2;
  EXPECT_EQ(connection_bytes(v, 0), (std::array<uint8_t, 4>{0x11, 10 * 4 + 3, 10 * 4 + 3, 0x44}));
  EXPECT_EQ(connection_bytes(v, 1), (std::array<uint8_t, 4>{0x11, 0x22, 8 * 4 + 0, 0x44}));
}

// Every style, generated on many seeds, written and read back through the room reader: each
// link of the validated layout is where the reader finds it (the entrance's way out and an
// unlinked boss exit are the palace's own to keep).
TEST(PalaceWrite, EveryStyleReadsBackAsTheValidatedLayout) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr uint64_t kSeeds = 2;
#else
  constexpr uint64_t kSeeds = 12;
#endif
  for (uint8_t code = STYLE_VANILLA; code <= STYLE_CHAOS; ++code)
    for (uint64_t seed = 0; seed < kSeeds; ++seed) {
      SCOPED_TRACE("style " + std::to_string(code) + " seed " + std::to_string(seed));
      flags::Flags f;
      f.palaces.normal_style = f.palaces.gp_style = static_cast<flags::PalaceStyle>(code);
      f.palaces.normal_length = static_cast<flags::PalaceLength>(seed % 4);
      f.palaces.item_rooms_per_palace = static_cast<uint8_t>(seed % 5);
      f.palaces.boss_rooms_exit = 3;
      f.palaces.drop_style = 2;
      Ctx c = testing::step_ctx(synthetic().body(), f, seed, "palaces");
      const Plan plan = Plan::resolve(c.flags, c.rng);
      std::vector<Layout> built;
      for (uint8_t p = 1; p <= PALACES; ++p) {
        RandoResult<Layout> l = build_palace(c, pool(), plan, p, built);
        ASSERT_TRUE(l) << l.error().message();
        built.push_back(std::move(*l));
      }
      Space space = Space::from_rom(c.rom);
      ASSERT_TRUE(write_all(c.rom, built, space));
      const RandoResult<VanillaPool> back = VanillaPool::read(c.rom);
      ASSERT_TRUE(back) << back.error().message();
      const std::array<GroupData, 3>& records = back->groups;

      for (const Layout& l : built) {
        const Group g = PALACE_GROUP[l.palace - 1u];
        for (size_t i = 0; i < l.rooms.size(); ++i) {
          const Placed& p = l.rooms[i];
          const std::string where = "palace " + std::to_string(l.palace) + " room " + std::to_string(i) + " (" +
                                    l.style + ", map " + std::to_string(*p.map) + ")";
          const auto it = back->vanilla.find({g, *p.map});
          if (it == back->vanilla.end()) {
            ADD_FAILURE() << where << " is in no palace read back";
            continue;
          }
          const VanillaLinks& v = it->second;
          const auto map_of = [&](Dir d) -> std::optional<uint8_t> {
            const Link& t = p.link(d);
            return t ? l.rooms[*t].map : std::nullopt;
          };
          const std::optional<uint8_t> drop = v.drop ? std::optional<uint8_t>(v.drop->map) : std::nullopt;
          for (auto [d, got] : {std::pair{Dir::Left, v.left}, std::pair{Dir::Right, v.right}, std::pair{Dir::Up, v.up},
                                std::pair{Dir::Down, v.down}}) {
            if (!p.link(d) || !p.room.has(d)) continue;
            const size_t shared = right_slot(p.room.pages);
            if (d == Dir::Right && shared != SLOT_RIGHT && l.rooms[*p.link(d)].link(Dir::Left) != Link(i)) {
              // A one-way right link (Chaos) in a shared slot: its target does not lead back, so
              // the reader takes the byte for the slot's other way out (the left exit, the
              // elevator or a fall), which the game reads for the right edge all the same.
              const uint8_t byte = records[static_cast<size_t>(g)].connections[*p.map][shared];
              got = static_cast<uint8_t>(byte >> 2);
              const std::optional<uint8_t> vertical = shared == SLOT_DOWN ? v.down : v.up;
              EXPECT_TRUE(shared == SLOT_LEFT ? v.left == got : (v.drop_slots >> shared & 1) != 0 || vertical == got)
                  << where;
            }
            EXPECT_EQ(got, map_of(d)) << where << " " << dir_name(d);
          }
          if (p.link(Dir::Drop)) {
            EXPECT_EQ(drop, map_of(Dir::Drop)) << where;
          }
        }
      }
    }
}

TEST(PalaceWrite, SideViewDataIsSharedOnlyBetweenNormalRooms) {
  rom::Rom r = fresh_rom();
  Space space = Space::from_rom(r);
  const qn_util::Bytes bytes = {6, 0x00, 0x00, 0x00, 0x22, 0x01};
  const qn_util::Bytes item_bytes = {7, 0x00, 0x00, 0x00, 0x22, 0x0F, 0x03};
  Layout l;
  l.palace = 7;
  l.rooms = {placed(Role::Normal, 1, 1), placed(Role::Normal, 1, 2), placed(Role::Item, 1, 3), placed(Role::Item, 1, 4),
             placed(Role::Item, 1, 5, 0x8900), placed(Role::Item, 1, 6, 0x8900)};
  l.rooms[0].sideview = bytes;
  l.rooms[1].sideview = bytes;
  l.rooms[2].sideview = item_bytes;
  l.rooms[3].sideview = item_bytes;
  auto w = write_group(r, Group::Gp, {&l}, space);
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ((*w)[0].sideview, 0x84C2);  // the first free range of bank 5
  EXPECT_EQ((*w)[1].sideview, 0x84C2);
  EXPECT_EQ((*w)[2].sideview, 0x84C8);
  EXPECT_EQ((*w)[3].sideview, 0x84E0);  // 7 bytes no longer fit before $84D0
  EXPECT_EQ((*w)[4].sideview, 0x8900);  // the first item room on that data keeps it
  EXPECT_NE((*w)[5].sideview, 0x8900);  // the second gets a copy
  const auto copy = *r.read_slice(*r.cpu_offset(5, (*w)[5].sideview), 9), data = *r.read_slice(*r.cpu_offset(5, 0x8900), 9);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), data.begin()));
  EXPECT_EQ((*w)[2].item_offset, std::optional<uint32_t>(*r.cpu_offset(5, 0x84C8 + 6)));
  EXPECT_EQ(space.taken.size(), 4u);

  // Too little space left: a retry.
  Space tight;
  tight.free = {{5, 0x84C2, 0x84C6}};
  const auto none = write_group(r, Group::Gp, {&l}, tight);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), RandoError::retry("no room for 6 more bytes of palace layout in bank 5", LAYOUT_CHECK));
  Layout unmapped;
  unmapped.rooms = {placed(Role::Normal, 1, std::nullopt)};
  EXPECT_EQ(write_group(r, Group::A, {&unmapped}, space).error(), RandoError::other("map not assigned"));
}

TEST(PalaceWrite, ItemRoomBytesHoldTheSmallItem) {
  const rom::Rom r = fresh_rom();
  auto b = item_room_bytes(r, Group::A, 0x8910);
  ASSERT_TRUE(b);
  const auto stored = *r.read_slice(*r.cpu_offset(4, 0x8910), 9);
  qn_util::Bytes want(stored.begin(), stored.end());
  want[6] = ITEM_ROOM_SMALL_ITEM;
  EXPECT_EQ(*b, want);
  EXPECT_EQ(*first_item_offset(r, 4, 0x9000), std::nullopt);  // a plain corridor
  EXPECT_EQ(first_item_offset(r, 4, 0x7000).error().message(), "ROM: $7000 is not a PRG address");
}

}  // namespace
}  // namespace qn_rando::palaces
