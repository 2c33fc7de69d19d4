// The palace spoiler lines, the per-room records and the summaries left for later steps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qn_rando/palaces/spoil.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "step_ctx.hpp"

namespace qn_rando::palaces {
namespace {

Placed room(Role role, uint8_t palace, uint8_t source_map, uint8_t map, Group g = Group::A) {
  Placed p;
  p.room.role = role;
  p.room.palace = palace;
  p.room.map = source_map;
  p.room.group = g;
  p.room.sideview_ptr = static_cast<uint16_t>(0x9000 + source_map);
  p.room.enemy_ptr = static_cast<uint16_t>(0x7000 + source_map);
  p.map = map;
  return p;
}

// Palace 2, Sequential, boss room leads on: entrance (map 14) <-> item (3) <-> normal (5)
// -> right to the item room on 17; the boss on 34 hangs below the entrance and leads on to
// the normal room.
Layout sequential() {
  Layout l;
  l.palace = 2;
  l.style = "Sequential";
  l.boss_continues = true;
  l.rooms = {room(Role::Entrance, 2, 14, 14), room(Role::Item, 2, 20, 3), room(Role::Normal, 2, 20, 5),
             room(Role::Item, 3, 11, 17), room(Role::Boss, 2, 34, 34)};
  l.ziva(0, Dir::Right, 1);
  l.rooms[2].link(Dir::Right) = 3;
  l.ziva(0, Dir::Down, 4);
  l.rooms[1].link(Dir::Drop) = 4;
  l.ziva(4, Dir::Right, 2);
  return l;
}

std::vector<WrittenRoom> written_for(const Layout& l) {
  std::vector<WrittenRoom> w;
  for (size_t i = 0; i < l.rooms.size(); ++i) {
    const bool item = l.rooms[i].room.role == Role::Item;
    w.push_back({item ? std::optional<uint32_t>(0x10000 + i) : std::nullopt, static_cast<Index>(i),
                 static_cast<uint16_t>(0xA000 + i), l.palace, *l.rooms[i].map});
  }
  return w;
}

TEST(PalaceSpoil, RoomInfosComeFromTheWrittenRecords) {
  Layout l = sequential();
  l.rooms.push_back(room(Role::Normal, 7, 40, 0, Group::Gp));
  l.rooms.back().map.reset();  // never written
  std::vector<WrittenRoom> w = written_for(sequential());
  w.push_back({std::optional<uint32_t>(0x999), 5, 0xB000, 3, 9});  // another palace's room 5
  w[2].item_offset = 0x555;                                        // a plain room's record never gives an item byte
  const std::vector<RoomInfo> infos = room_infos(l, w);
  ASSERT_EQ(infos.size(), 6u);
  EXPECT_EQ(infos[1], (RoomInfo{0x10001, 0xA001, 0x7014, 2, 20, Role::Item, 4, 3}));
  EXPECT_EQ(infos[2].item_offset, std::nullopt);
  EXPECT_EQ(infos[3], (RoomInfo{0x10003, 0xA003, 0x700B, 3, 11, Role::Item, 4, 17}));
  EXPECT_EQ(infos[5], (RoomInfo{std::nullopt, 0x9028, 0x7028, 7, 40, Role::Normal, 5, 0}));
}

TEST(PalaceSpoil, Lines) {
  const Layout l = sequential();
  const std::vector<std::string> lines = spoiler_lines(l, room_infos(l, written_for(l)));
  const std::vector<std::string> want = {
      "Palace 2: 5 rooms, style Sequential, boss room continues, item rooms: map 3, map 17",
      "  P2 map 14 Entrance  from P2 map 14  L - R 3 U - D 34 drop -",
      "  P2 map  3 Item      from P2 map 20  L 14 R - U - D - drop 34",
      "  P2 map  5 Normal    from P2 map 20  L 34 R 17 U - D - drop -",
      "  P2 map 17 Item      from P3 map 11  L - R - U - D - drop -",  // converted: its source shows
      "  P2 map 34 Boss      from P2 map 34  L - R 5 U 14 D - drop -",
  };
  EXPECT_EQ(lines, want);
}

// The header says what the rooms hold: a boss room asked to lead on that was built without a
// way on is not said to continue, and one that leads on is, whatever was asked.
TEST(PalaceSpoil, TheHeaderSaysWhetherTheBuiltBossRoomLeadsOn) {
  Layout closed = sequential();
  closed.rooms[4].link(Dir::Right).reset();
  closed.rooms[2].link(Dir::Left).reset();
  const std::vector<std::string> lines = spoiler_lines(closed, room_infos(closed, written_for(closed)));
  EXPECT_EQ(lines[0], "Palace 2: 5 rooms, style Sequential, item rooms: map 3, map 17");
  EXPECT_EQ(lines[5], "  P2 map 34 Boss      from P2 map 34  L - R - U 14 D - drop -");
  EXPECT_FALSE(summary(closed, room_infos(closed, written_for(closed))).boss_continues);

  Layout unasked = sequential();
  unasked.boss_continues = false;
  EXPECT_EQ(spoiler_lines(unasked, room_infos(unasked, written_for(unasked)))[0],
            "Palace 2: 5 rooms, style Sequential, boss room continues, item rooms: map 3, map 17");
  EXPECT_TRUE(summary(unasked, room_infos(unasked, written_for(unasked))).boss_continues);
}

TEST(PalaceSpoil, GildedPalaceWithoutItemRoomsAndAStormwingAtFullWidth) {
  Layout l;
  l.palace = 7;
  l.style = "Reconstructed";
  l.rooms = {room(Role::Entrance, 7, 0, 0, Group::Gp), room(Role::Stormwing, 7, 40, 40, Group::Gp),
             room(Role::Boss, 7, 54, 54, Group::Gp)};
  l.ziva(0, Dir::Right, 1);
  l.ziva(1, Dir::Right, 2);
  const std::vector<std::string> lines = spoiler_lines(l, room_infos(l, written_for(l)));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Palace 7: 3 rooms, style Reconstructed, item rooms: none");
  // Built in another style than asked: the header says which was asked and why it was not built.
  l.fallback = "asked Chaos, which failed 600 tries: 590 close, 10 place boss";
  EXPECT_EQ(spoiler_lines(l, room_infos(l, written_for(l)))[0],
            "Palace 7: 3 rooms, style Reconstructed (asked Chaos, which failed 600 tries: 590 close, 10 place boss), "
            "item rooms: none");
  EXPECT_EQ(lines[1], "  P7 map  0 Entrance  from P7 map  0  L - R 40 U - D - drop -");
  EXPECT_EQ(lines[2], "  P7 map 40 Stormwing from P7 map 40  L 0 R 54 U - D - drop -");
}

TEST(PalaceSpoil, SpoilAppendsToTheSectionAndLeavesASummary) {
  static const qn_rando_testkit::SyntheticVanilla v;
  Ctx ctx = testing::step_ctx(v.body(), flags::Flags{}, 1, "palaces");
  ctx.spoiler.line(SPOILER_SECTION, "Crystals needed for the Gilded Palace: 3");
  Layout l = sequential();
  l.rooms[2].room.needs.bits = Needs::REFLECT | Needs::JUMP;
  l.rooms[4].room.needs.bits = Needs::KEY;
  const std::vector<RoomInfo> infos = room_infos(l, written_for(l));
  spoil(ctx, l, infos);
  const std::vector<std::string>& section = ctx.spoiler.section(SPOILER_SECTION);
  ASSERT_EQ(section.size(), 7u);
  EXPECT_EQ(section[0], "Crystals needed for the Gilded Palace: 3");
  EXPECT_EQ(section[1], spoiler_lines(l, infos)[0]);
  ASSERT_EQ(ctx.state.palaces.summaries.size(), 1u);
  EXPECT_EQ(ctx.state.palaces.summaries[0], (PalaceInfo{"Sequential", infos, {"key", "jump", "reflect"}, true, 2}));
}

}  // namespace
}  // namespace qn_rando::palaces
