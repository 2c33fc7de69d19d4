#include "qn_content/content_hash.hpp"

#include <gtest/gtest.h>

#include "owned_tables.hpp"
#include "qn_content/tables.hpp"
#include "qn_content/towns.hpp"
#include "qn_util/fnv1a.hpp"

namespace {

using namespace qn_content;
using qn_content::testing::OwnedTables;
using qn_util::Bytes;

TEST(ContentHash, StepIsFnv1a64FromAnyStart) {
  // The published FNV-1a 64 vectors, from the published offset basis.
  const struct {
    const char* in;
    uint64_t want;
  } vectors[] = {{"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
  for (const auto& v : vectors) EXPECT_EQ(hash_bytes(qn_util::as_bytes(v.in), qn_util::kFnv1aOffset), v.want) << v.in;
  static_assert(hash_bytes({}, CONTENT_HASH_START) == CONTENT_HASH_START);
}

TEST(ContentHash, FollowsWhatTheEngineUsesAndNothingElse) {
  const uint64_t shipped = content_hash();
  EXPECT_NE(shipped, CONTENT_HASH_START);
  OwnedTables t;
  EXPECT_EQ(content_hash(t.view()), shipped);

  struct Case {
    const char* what;
    void (*change)(OwnedTables&);
    bool changes;
  };
  const Case cases[] = {
      {"one side-view byte", [](OwnedTables& t) { t.sideview("Thornspire", 7)[5] ^= 1; }, true},
      {"an exit", [](OwnedTables& t) { t.room("Old Barrow", 0).exits[2] = RoomExit::raw(EXIT_OUTSIDE); }, true},
      {"a doorway", [](OwnedTables& t) { t.room("Dev Inn", 0).doorways[3] = RoomExit::to_room(1, 0); }, true},
      {"a room's map", [](OwnedTables& t) { t.room("Dev Inn", 1).map = 0x3D; }, true},
      {"an entrance tile", [](OwnedTables& t) { t.entrance("Dev Cave", 1).tile = 2; }, true},
      {"a ziva page", [](OwnedTables& t) { t.link("Test Room", 0).page = 1; }, true},
      {"an entrance's target byte", [](OwnedTables& t) { t.entrance("Dev Cave", 1).target = 9; }, false},
      {"a raw exit byte", [](OwnedTables& t) { t.room("Old Barrow", 0).raw_exits[2] = 0; }, false},
      {"a raw door byte", [](OwnedTables& t) { t.room("Dev Inn", 0).raw_doors[1] = 0; }, false},
      {"the extra byte", [](OwnedTables& t) { t.room("Dev Inn", 0).extra = 3; }, false},
  };
  for (const Case& c : cases) {
    OwnedTables copy;
    c.change(copy);
    EXPECT_EQ(content_hash(copy.view()) != shipped, c.changes) << c.what;
  }
}

// Netplay peers compare this number: the recipe (which bytes, in which order) may not drift.
// The group id before each area and an entrance's six bytes in their order are part of it, as
// every byte of the tables is.
TEST(ContentHash, IsPinned) {
  EXPECT_EQ(content_hash(), 0x4bc710e6e3574824ull);
  OwnedTables t;
  t.sideview("Thornspire", 7)[5] ^= 1;
  EXPECT_EQ(content_hash(t.view()), 0x07b8a034fab7cdc1ull);
}

TEST(ContentHash, TownScriptIdentityBytes) {
  const Bytes id = identity_bytes();
  // Talker 0: name, index, plain kind, no flag, two texts.
  Bytes want = {7, 0, 0, 0, 'D', 'e', 'v', ' ', 'I', 'n', 'n', 0, 0, 0xFF, 2};
  for (std::string_view t : {"TALK AGAIN\nFOR NEWS.", "NO MORE\nNEWS TODAY."}) {
    want.insert(want.end(), {static_cast<uint8_t>(t.size()), 0, 0, 0});
    want.insert(want.end(), t.begin(), t.end());
  }
  ASSERT_GE(id.size(), want.size());
  EXPECT_EQ(Bytes(id.begin(), id.begin() + static_cast<ptrdiff_t>(want.size())), want);

  // Talker 4 ends the bytes: the reward kind with its flag and counter, no texts.
  const Bytes tail = {7, 0, 0, 0, 'D', 'e', 'v', ' ', 'I', 'n', 'n', 4, 3, 0, 0, 0xFF, 0};
  EXPECT_EQ(Bytes(id.end() - static_cast<ptrdiff_t>(tail.size()), id.end()), tail);

  // Talker 3 waits on flag 0; its waiting text is its one message.
  const NpcScript* waiting = npc_script("Dev Inn", 3);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->messages(), (std::vector<std::string_view>{"SEE THE\nSAGE IN THE\nBACK ROOM."}));
  EXPECT_EQ(npc_script("Grimhollow", 0), nullptr);
  EXPECT_EQ(default_kind(15), TalkKind::Nothing);
  EXPECT_EQ(default_kind(20), TalkKind::Plain);
  EXPECT_EQ(default_kind(24), TalkKind::Mage);

  // The scripts are part of the content hash.
  std::vector<NpcScript> scripts(npc_scripts().begin(), npc_scripts().end());
  scripts[1].kind = TalkKind::Plain;
  EXPECT_NE(identity_bytes(scripts), id);
}

}  // namespace
