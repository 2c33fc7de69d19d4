// The added towns through Game::step on the content engine cartridge: the talkers of the Dev
// Inn and what they say, the scripted talkers' flags and rewards, the enemy type the game's
// dialog routines see, the doorways painted into town maps and the house bookkeeping on the
// way out of an added room.

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "qn_content/groups.hpp"
#include "qn_content/tables.hpp"
#include "qn_content/text.hpp"
#include "qn_content/towns.hpp"
#include "qn_core/enh/content_overworld.hpp"
#include "qn_core/enh/content_progress.hpp"
#include "qn_core/enh/content_rooms.hpp"
#include "qn_core/enh/content_towns.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/content_engine.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_core::enh::content_towns {
namespace {

using game::Game;
using qn_content::TalkKind;
using qn_util::Bytes;
namespace engine = qn_testkit::content_engine;
namespace scripted = qn_testkit::scripted;

// Rooms are passed to `enter` by id, but `content_room` then holds id + 1, e.g. 5 after entering
// `INN_HALL`.
constexpr uint16_t INN_HALL = 4;  // Dev Inn room 0: talkers 0-3 (persons 0-3)
constexpr uint16_t INN_BACK = 5;  // room 1: talker 4 (person 0)
constexpr uint16_t LAKESIDE = 22;  // a cave of the lower world
constexpr uint8_t TOWNS_HOST = 0x3E;
// The enemy slot every test puts its talker in: `face` writes `TALK_SLOT` and the per-slot type,
// list place and talk count at index 2.
constexpr uint8_t SLOT = 2;
constexpr uint16_t INN_FLAG_BIT = 3;  // flag 0 of the test group

// Turns on all seven content entries, so every town trap is registered. The registration test
// switches some of them off.
Enhancements all_groups() {
  Enhancements e;
  e.content = {true, true, true, true, true, true, true};
  return e;
}

// The Dev Inn's persons: enemy type and talker index.
struct Person {
  uint16_t room;
  uint8_t person;
  uint8_t type;
};
// Indexed by the talker number that `face` takes, e.g. talker 4 is person 0 of the back room with
// enemy type 15.
constexpr Person TALKER[] = {{INN_HALL, 0, 16}, {INN_HALL, 1, 23}, {INN_HALL, 2, 24}, {INN_HALL, 3, 18}, {INN_BACK, 0, 15}};

// One game started on the content engine cartridge, with the given enhancements set after start.
// The optional `plant` callback edits the synthetic cartridge before the game starts, so its bytes
// are in the ROM the game runs.
struct Rig {
  std::unique_ptr<Game> g;

  explicit Rig(const Enhancements& e = all_groups(), const std::function<void(qn_testkit::SyntheticCart&)>& plant = {}) {
    auto c = engine::cart();
    if (plant) plant(c);
    g = engine::start(c);
    g->set_enhancements(e);
  }

  // Scripts a single call to `routine`, runs one step, then clears the script so later steps do
  // not repeat the call.
  void call(uint16_t routine) {
    scripted::set_calls(*g, {routine});
    g->step(0);
    scripted::set_calls(*g, {});
  }
  // Loads the room's area set, enters from the overworld, and sets `SCENE` to the host map of that
  // set before running the area load. The ASSERTs end the helper early if entry fails.
  void enter(uint16_t id) {
    engine::enter_set(*g, qn_content::room(id)->area->set);
    ASSERT_TRUE(content::enter_from_overworld(*g, id));
    g->ram[qn_core::routines::ram_map::SCENE] = g->hooks->content.hosts[qn_content::room(id)->area->set].map;
    call(engine::AREA_LOAD);
    ASSERT_EQ(g->enh_state->content_room, id + 1);
  }
  // Stands before a talker of the Dev Inn, entering its room when needed.
  void face(uint8_t talker, uint8_t talks = 0) {
    const Person& p = TALKER[talker];
    // Enters only when not already in the talker's room, so talks in one room follow each other
    // without reloading the area.
    if (g->enh_state->content_room != p.room + 1) enter(p.room);
    g->ram[qn_core::routines::ram_map::TALK_SLOT] = SLOT;
    // The list place is stored as 2 * person + 1, e.g. person 3 gives 7. The lookup test shows
    // that even values, 0xFF and a person with no record (11) fall back to the game's dialog.
    g->ram[routines::ram_map::ENEMY_TABLE_INDEX + SLOT] = static_cast<uint8_t>(2 * p.person + 1);
    g->ram[routines::ram_map::ENEMY_TYPE + SLOT] = p.type;
    // The per-slot talk count. The news test shows it choosing which text the talker says.
    g->ram[qn_core::routines::ram_map::TALK_COUNT + SLOT] = talks;
  }
  // Runs the three hooked dialog routines in the game's order, each in its own step: text pointer,
  // typewriter, then teardown.
  void talk() {
    call(TEXT_POINTER);
    call(TYPEWRITER);
    call(TEARDOWN);
  }
  Bytes marker() const {
    // PRG RAM starts at $6000, so an address there minus 0x6000 is its index in `prg_ram`.
    const auto at = g->prg_ram.begin() + (content_overworld::PAINT_MARKER - 0x6000);
    return Bytes(at, at + content_overworld::PAINT_MARKER_SIZE);
  }
  void paint_marker(uint8_t region) {
    const auto at = g->prg_ram.begin() + (content_overworld::PAINT_MARKER - 0x6000);
    std::copy(content_overworld::PAINT_MARKER_BYTES.begin(), content_overworld::PAINT_MARKER_BYTES.end(), at);
    // Byte 3 of the marker holds the region. Writing the message buffer is expected to clear all
    // four bytes, so painting them first lets tests see whether it was written.
    at[3] = region;
  }
  Bytes buffer(size_t n) const { return Bytes(g->prg_ram.begin() + (MESSAGE_BUFFER - 0x6000), g->prg_ram.begin() + (MESSAGE_BUFFER - 0x6000 + n)); }
  // Low byte first, then the high byte shifted left by 8.
  uint16_t text_pointer() const { return static_cast<uint16_t>(g->ram[qn_core::routines::ram_map::TEXT_POINTER] | g->ram[qn_core::routines::ram_map::TEXT_POINTER + 1] << 8); }
  // Scripts other than the built-in ones, for this game only.
  void use_scripts(std::span<const qn_content::NpcScript> s) {
    // Only the pointer and count are stored, so the span's storage, such as a `TestScripts`, must
    // stay alive while the game runs.
    g->hooks->content.town_scripts = s.data();
    g->hooks->content.town_script_count = s.size();
  }
};

Bytes area_message(uint8_t index) {
  // The talkers' fallback text: the Dev Inn hall area's message at this index, e.g. talker 4 shows
  // message 4 before any script text.
  const auto& m = qn_content::room(INN_HALL)->area->messages[index];
  return Bytes(m.begin(), m.end());
}
// Dereferences the encoder's result without checking it, so tests pass only text it accepts.
Bytes encoded(std::string_view text) { return *qn_content::text::encode_message(text); }

// The built-in scripts with talkers 1 and 4 changed, as tests need them.
struct TestScripts {
  std::array<qn_content::NpcScript, 5> s;
  // `counter` goes to talker 4 and `healer_texts` to talker 1, even when empty. `news` replaces
  // talker 0's texts only when it is non-empty.
  explicit TestScripts(uint8_t counter = 0, std::span<const std::string_view> healer_texts = {},
                       std::span<const std::string_view> news = {}) {
    std::copy_n(qn_content::npc_scripts().begin(), 5, s.begin());
    s[1].texts = healer_texts;
    s[4].counter = counter;
    if (!news.empty()) s[0].texts = news;
  }
};

// --- registration ---

TEST(ContentTowns, RegistrationLayersOverTheVirtualRooms) {
  struct Case {
    const char* what;
    Enhancements opts;
    // `dialog` expects traps on the three dialog routines. `doors` expects the town versions of
    // the side-exit and area-load traps.
    bool dialog, doors;
  };
  Enhancements minigames_only;
  minigames_only.content = {true, false, false, false, true, false, false};
  Enhancements caves_only;
  caves_only.content = {true, false, false, false, false, true, false};
  const Case cases[] = {{"all groups", all_groups(), true, true},
                        {"no talkers, door zivas", minigames_only, false, true},
                        {"no town area", caves_only, false, false}};
  for (const Case& c : cases) {
    Rig r(c.opts);
    // Each dialog trap must exist exactly when dialog is expected and must run in bank 3.
    for (uint16_t addr : {TEXT_POINTER, TYPEWRITER, TEARDOWN}) {
      const auto* t = r.g->traps.get(addr);
      EXPECT_EQ(t != nullptr, c.dialog) << c.what;
      if (t) {
        EXPECT_EQ(t->bank, 3) << c.what;
      }
    }
    const auto* side = r.g->traps.get(content::SIDE_EXIT);
    const auto* load = r.g->traps.get(content::AREA_LOAD);
    // With doorways, both traps carry the town names and the side-exit trap costs no cycles.
    // Otherwise any side-exit trap present is the plain content one.
    if (c.doors) {
      EXPECT_EQ(side->name, "enh_content_town_door_return") << c.what;
      EXPECT_EQ(load->name, "enh_content_town_ziva_doors") << c.what;
      EXPECT_EQ(side->cycles, 0u);
    } else if (side) {
      EXPECT_EQ(side->name, "enh_content_side_exit") << c.what;
    }
  }
}

// --- the talkers ---

TEST(ContentTowns, LookupMissesLeaveTheGamesDialog) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> set;
  };
  // Each case breaks one part of the lookup after `face(0, 2)` has set up a valid talker: 11 = 2 *
  // 5 + 1 names person 5, which has no record; slot 6 is past the five handled; 2 is even; 0xFF;
  // and a room outside the towns.
  const Case cases[] = {
      {"no talker record", [](Rig& r) { r.g->ram[routines::ram_map::ENEMY_TABLE_INDEX + SLOT] = 2 * 5 + 1; }},
      {"slot above 5", [](Rig& r) {
         r.g->ram[qn_core::routines::ram_map::TALK_SLOT] = 6;
         r.g->ram[routines::ram_map::ENEMY_TYPE + 6] = 16;
       }},
      {"even list place", [](Rig& r) { r.g->ram[routines::ram_map::ENEMY_TABLE_INDEX + SLOT] = 2; }},
      {"list place $FF", [](Rig& r) { r.g->ram[routines::ram_map::ENEMY_TABLE_INDEX + SLOT] = 0xFF; }},
      {"room outside the towns", [](Rig& r) {
         r.g->enh_state->content_room = LAKESIDE + 1;
       }},
  };
  for (const Case& c : cases) {
    Rig r;
    r.face(0, 2);
    c.set(r);
    // The buffer is filled with 0xAA and the marker painted, so any write by the hooks would show.
    std::fill_n(r.g->prg_ram.begin() + (MESSAGE_BUFFER - 0x6000), 8, 0xAA);
    r.paint_marker(2);
    const Bytes painted = r.marker();
    const uint8_t slot = r.g->ram[qn_core::routines::ram_map::TALK_SLOT];
    const uint8_t type = r.g->ram[routines::ram_map::ENEMY_TYPE + slot];
    r.talk();
    // On a miss, each routine sees the slot's own type, the text pointer stays on the game's text,
    // and neither the buffer nor the marker changes.
    EXPECT_EQ(r.g->ram[engine::TEXT_TYPE], type) << c.what;
    EXPECT_EQ(r.g->ram[engine::TYPE_TYPE], type) << c.what;
    EXPECT_EQ(r.g->ram[engine::CLOSE_TYPE], type) << c.what;
    EXPECT_EQ(r.text_pointer(), engine::GAME_TEXT) << c.what;
    EXPECT_EQ(r.buffer(8), Bytes(8, 0xAA)) << c.what;
    EXPECT_EQ(r.marker(), painted) << c.what;
  }
}

TEST(ContentTowns, TheSagesHelperWaitsForTheBlessing) {
  Rig r;
  const auto& sage = qn_content::npc_scripts()[3];
  r.face(3);
  r.talk();
  // Before talker 4's flag is set, talker 3 shows its waiting text and the inn flag bit is still
  // clear.
  EXPECT_EQ(r.buffer(encoded(*sage.waiting_text).size()), encoded(*sage.waiting_text));
  EXPECT_FALSE(content::get_bit(*r.g, INN_FLAG_BIT));

  // Talker 4's reward, counter 0: only the flag.
  r.face(4);
  // Containers are read before the talk to show that counter 0 raises neither.
  const uint8_t magic = r.g->ram[qn_core::routines::ram_map::MAGIC_CONTAINERS], hearts = r.g->ram[qn_core::routines::ram_map::HEART_CONTAINERS];
  r.talk();
  EXPECT_EQ(r.buffer(area_message(4).size()), area_message(4));
  EXPECT_TRUE(content::flag(*r.g, 0, 0));
  EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::MAGIC_CONTAINERS], magic);
  EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::HEART_CONTAINERS], hearts);
  EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::MAGIC_REFILL], 0);
  EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::HEALER_DONE], 0);

  // With flag 0 now set, talker 3 shows area message 3 instead of the waiting text.
  r.face(3);
  r.talk();
  EXPECT_EQ(r.buffer(area_message(3).size()), area_message(3));
}

TEST(ContentTowns, ARewardIsGivenOnce) {
  struct Case {
    uint8_t counter;
    uint16_t pieces;
    uint16_t done;
    uint8_t before, after;
  };
  // Counter 1 raises byte $0783 by one (3 to 4) and sets `MAGIC_REFILL` to 0xFF. Counter 2 raises
  // byte $0784 (7 to 8) and sets `HEALER_DONE`. The third case starts at 8 and must stay 8.
  const Case cases[] = {{1, 0x0783, qn_core::routines::ram_map::MAGIC_REFILL, 3, 4}, {2, 0x0784, qn_core::routines::ram_map::HEALER_DONE, 7, 8}, {2, 0x0784, qn_core::routines::ram_map::HEALER_DONE, 8, 8}};
  for (const Case& c : cases) {
    Rig r;
    TestScripts scripts(c.counter);
    r.use_scripts(scripts.s);
    r.face(4);
    r.g->ram[c.pieces] = c.before;
    r.talk();
    EXPECT_EQ(r.g->ram[c.pieces], c.after) << int(c.counter) << " " << int(c.before);
    EXPECT_EQ(r.g->ram[c.done], 0xFF);
    EXPECT_TRUE(content::flag(*r.g, 0, 0));
    // Clears the done byte so the second talk can show it gives nothing: with flag 0 already set,
    // neither the count nor the done byte changes.
    r.g->ram[c.done] = 0;
    r.talk();
    EXPECT_EQ(r.g->ram[c.pieces], c.after);
    EXPECT_EQ(r.g->ram[c.done], 0);
  }
}

TEST(ContentTowns, TheNewsTalkerFollowsTheTalkCount) {
  const auto& news = qn_content::npc_scripts()[0];
  // Counts 0 and 1 give area message 0, count 2 gives news text 0, and counts 3 and 200 both give
  // text 1.
  const std::pair<uint8_t, Bytes> cases[] = {{0, area_message(0)},
                                             {1, area_message(0)},
                                             {2, encoded(news.texts[0])},
                                             {3, encoded(news.texts[1])},
                                             {200, encoded(news.texts[1])}};
  for (const auto& [talks, want] : cases) {
    Rig r;
    r.face(0, talks);
    r.call(TEXT_POINTER);
    EXPECT_EQ(r.buffer(want.size()), want) << int(talks);
    // The pointer is on the message buffer for every count, so the area message is copied into the
    // buffer too.
    EXPECT_EQ(r.text_pointer(), MESSAGE_BUFFER);
  }
}

TEST(ContentTowns, SpecialTalkersKeepTheGamesHandling) {
  constexpr std::string_view HEAL[] = {"REST NOW."};
  TestScripts scripts(0, HEAL);
  {
    Rig r;  // the healer as the game knows it: its own type, no flag byte from us
    r.use_scripts(scripts.s);
    r.face(1);
    // Dialog state 4 picks the healer's script text. After resetting to state 0, the area message
    // comes back.
    r.g->ram[qn_core::routines::ram_map::DIALOG_STATE] = 4;
    r.talk();
    // The healer keeps its own type 23 in the text and close routines instead of the plain type,
    // and `HEALER_DONE` is left for the game to set.
    EXPECT_EQ(r.g->ram[engine::TEXT_TYPE], 23);
    EXPECT_EQ(r.g->ram[engine::CLOSE_TYPE], 23);
    EXPECT_EQ(r.buffer(encoded(HEAL[0]).size()), encoded(HEAL[0]));
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::HEALER_DONE], 0);
    r.g->ram[qn_core::routines::ram_map::DIALOG_STATE] = 0;
    r.call(TEXT_POINTER);
    EXPECT_EQ(r.buffer(area_message(1).size()), area_message(1));
  }
  {
    Rig r;  // the built-in healer has no texts: the area message in every state
    r.face(1);
    r.g->ram[qn_core::routines::ram_map::DIALOG_STATE] = 4;
    r.call(TEXT_POINTER);
    EXPECT_EQ(r.buffer(area_message(1).size()), area_message(1));
  }
  {
    Rig r;  // the mage's talker holding another type is a plain talker of kind 4
    r.face(2);
    // Type 16 replaces the mage's type 24. The talk then sets `MAGIC_REFILL` and the slot gets 16
    // back afterwards.
    r.g->ram[routines::ram_map::ENEMY_TYPE + SLOT] = 16;
    r.talk();
    EXPECT_EQ(r.g->ram[engine::CLOSE_TYPE], PLAIN_TYPE);
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::MAGIC_REFILL], 0xFF);
    EXPECT_EQ(r.g->ram[routines::ram_map::ENEMY_TYPE + SLOT], 16);
  }
}

// The buffer is also the overworld paint's undo record: writing it clears the paint marker.
TEST(ContentTowns, TheMessageBufferHoldsAtMostSixtyFourBytes) {
  // Seventy letters are more than the 64-byte buffer holds.
  const std::string long_text(70, 'A');
  const std::string_view texts[][1] = {{long_text}, {""}, {"{GG}"}};
  // The long text gives 63 text bytes, then the 0xFF end byte as the 64th, and the 65th byte keeps
  // its fill. The empty text and the brace text each give only the end byte.
  const Bytes want[] = {[] {
                          Bytes b(63, 0xDA);
                          b.push_back(0xFF);
                          b.push_back(0xAA);  // past the buffer: untouched
                          return b;
                        }(),
                        Bytes{0xFF, 0xAA}, Bytes{0xFF, 0xAA}};
  for (size_t i = 0; i < 3; ++i) {
    Rig r;
    TestScripts scripts(0, {}, texts[i]);
    r.use_scripts(scripts.s);
    r.face(0, 2);
    // Fills 70 bytes, past the buffer's end, so any write beyond 64 bytes would show.
    std::fill_n(r.g->prg_ram.begin() + (MESSAGE_BUFFER - 0x6000), 70, 0xAA);
    r.paint_marker(3);
    r.call(TEXT_POINTER);
    EXPECT_EQ(r.buffer(want[i].size()), want[i]) << i;
    EXPECT_EQ(r.text_pointer(), MESSAGE_BUFFER);
    EXPECT_EQ(r.marker(), Bytes(4, 0)) << i;
  }
}

TEST(ContentTowns, DialogRoutinesSeeAPlainTypeOnlyInTheDialogBank) {
  {
    Rig r;
    r.face(3);
    r.talk();
    // While the routines run they all see `PLAIN_TYPE`, and afterwards the slot holds the person's
    // type 18 again.
    EXPECT_EQ(r.g->ram[engine::TEXT_TYPE], PLAIN_TYPE);
    EXPECT_EQ(r.g->ram[engine::TYPE_TYPE], PLAIN_TYPE);
    EXPECT_EQ(r.g->ram[engine::CLOSE_TYPE], PLAIN_TYPE);
    EXPECT_EQ(r.g->ram[routines::ram_map::ENEMY_TYPE + SLOT], 18);
  }
  {
    Rig r;  // a routine that never returns: the fault is the game's, the type comes back
    r.face(3);
    r.g->ram[engine::DIALOG_RUNAWAY] = 1;
    // `DIALOG_RUNAWAY` makes the typewriter never return. The step must count one fault and still
    // restore the slot's type.
    const uint64_t faults = r.g->faults;
    r.call(TYPEWRITER);
    EXPECT_EQ(r.g->faults, faults + 1);
    EXPECT_EQ(r.g->ram[engine::TYPE_TYPE], PLAIN_TYPE);
    EXPECT_EQ(r.g->ram[routines::ram_map::ENEMY_TYPE + SLOT], 18);
  }
  struct Bank {
    uint8_t control, prg;
  };
  // Bank 2 in the dialog mode; bank 0 fixed at $8000 with the last bank at $C000.
  for (const Bank b : {Bank{0x0F, 2}, Bank{0x0B, 7}}) {
    Rig r;
    r.face(3);
    scripted::map_bank(*r.g, b.control, b.prg);
    r.talk();
    // With these bank mappings the hooks stand aside: the routines see the real type 18 and the
    // game's own text.
    EXPECT_EQ(r.g->ram[engine::TEXT_TYPE], 18) << int(b.control);
    EXPECT_EQ(r.g->ram[engine::CLOSE_TYPE], 18);
    EXPECT_EQ(r.text_pointer(), engine::GAME_TEXT);
  }
}

// Bank 3 chosen counts only in the mode that switches $8000 alone; in the others (32 KiB at
// once, either way, or bank 0 fixed at $8000) $8000 does not show it.
TEST(ContentTowns, TheDialogBankIsBankThreeAtEightThousand) {
  Rig r;
  // Bank 3 + `banks` must count as bank 3, so the bank number is taken modulo the number of PRG
  // banks.
  const size_t banks = r.g->prg_rom.size() / game::PRG_BANK_SIZE;
  const struct {
    uint8_t control, prg;
    bool mapped;
  } cases[] = {
      {0x0C, 3, true},  {0x0F, 3, true},  {0x0C, static_cast<uint8_t>(3 + banks), true},
      {0x00, 3, false}, {0x04, 3, false}, {0x08, 3, false}, {0x0C, 2, false},
  };
  for (const auto& c : cases) {
    // Sets the mapper registers directly, so one rig serves every case.
    r.g->mmc1.control = c.control;
    r.g->mmc1.prg = c.prg;
    EXPECT_EQ(dialog_bank_mapped(*r.g), c.mapped) << int(c.control) << " " << int(c.prg);
  }
}

// --- doorways ---

// A town page: a ceiling on row 0, wall down to row 9, floor rows 10-12; a doorway fits in
// every column.
constexpr uint8_t CEILING = 0x30, WALL = 0x10, GROUND = 0x20;
// Tiles are indexed row * 16 + column over 13 rows. Tiles past row 12, if any, stay zero.
std::array<uint8_t, PAGE_TILES> town_page() {
  std::array<uint8_t, PAGE_TILES> p{};
  for (unsigned row = 0; row < 13; ++row)
    for (unsigned col = 0; col < 16; ++col) p[row * 16 + col] = row == 0 ? CEILING : row < 10 ? WALL : GROUND;
  return p;
}

TEST(ContentTowns, DoorwaysArePaintedWhereAZivaLeadsFromATownMap) {
  struct Case {
    const char* what;
    std::function<void(std::array<uint8_t, PAGE_TILES>&)> edit;
    int column;  // -1: none painted
    // The first ground row in the painted column. The door fills that row and the three above it.
    unsigned floor;
  };
  // Column c of row 0 is tile c. Turning that ceiling tile into wall leaves the column without a
  // lintel.
  const auto unfit = [](std::array<uint8_t, PAGE_TILES>& p, std::initializer_list<unsigned> cols) {
    for (unsigned c : cols) p[c] = WALL;  // the ceiling gone: no lintel
  };
  // The cases show the column order 8, 7, 9, 6, 10, and so on; with 8 to 13 unfit the page gets no
  // door. Raising column 8's ground to row 7 puts the door on rows 4-7. A $54, $58 or $EA tile
  // anywhere on the page stops any painting.
  const Case cases[] = {
      {"first choice", [](auto&) {}, 8, 10},
      {"order 8, 7, 9, 6", [&](auto& p) { unfit(p, {8, 7, 9}); }, 6, 10},
      {"order 6 before 10", [&](auto& p) { unfit(p, {8, 7, 9, 6}); }, 10, 10},
      {"a higher floor", [](auto& p) {
         for (unsigned row = 7; row < 10; ++row) p[row * 16 + 8] = GROUND;
       }, 8, 7},
      {"no fitting column", [&](auto& p) { unfit(p, {8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13}); }, -1, 0},
      {"a door tile $54", [](auto& p) { p[200] = 0x54; }, -1, 0},
      {"a door tile $58", [](auto& p) { p[15] = 0x58; }, -1, 0},
      {"a door tile $EA", [](auto& p) { p[100] = 0xEA; }, -1, 0},
  };
  for (const Case& c : cases) {
    // The Dev Inn's ziva: town map 5, the doorway of page 0; map 5 is four bytes at $9000.
    Rig r(all_groups(), [](qn_testkit::SyntheticCart& cart) {
      // Writes entry 5 of two pointer tables in bank 3, two bytes per entry, low byte first: one
      // pointing to $9000, the other to $9010.
      cart.code_in_bank(3, 0x8523 + 2 * 5, {0x00, 0x90});
      cart.code_in_bank(3, 0x85A1 + 2 * 5, {0x10, 0x90});
      cart.code_in_bank(3, 0x9000, {4, 0, 0, 0});
      cart.code_in_bank(3, 0x9010, {1});
    });
    engine::enter_set(*r.g, 4);
    // Scene 5 selects town map 5 from the tables planted above.
    r.g->ram[qn_core::routines::ram_map::SCENE] = 5;
    auto page = town_page();
    c.edit(page);
    std::copy(page.begin(), page.end(), r.g->prg_ram.begin());
    // Page 0 is at the start of PRG RAM and page 1 follows it. Only page 0 has the ziva, so page 1
    // must stay as written.
    std::copy(page.begin(), page.end(), r.g->prg_ram.begin() + PAGE_TILES);  // page 1: no ziva
    r.call(engine::AREA_LOAD);
    std::array<uint8_t, PAGE_TILES> want = page;
    if (c.column >= 0) {
      const uint8_t door[] = {0x8C, 0x91, 0x91, 0x54};
      // Door tiles go top to bottom. For floor 10 in column 8 they land at tiles 120, 136, 152 and
      // 168.
      for (unsigned i = 0; i < 4; ++i) want[(c.floor - 3 + i) * 16 + c.column] = door[i];
    }
    EXPECT_TRUE(std::equal(want.begin(), want.end(), r.g->prg_ram.begin())) << c.what;
    EXPECT_TRUE(std::equal(page.begin(), page.end(), r.g->prg_ram.begin() + PAGE_TILES)) << c.what;
  }
}

// --- the way out ---

TEST(ContentTowns, LeavingAnAddedRoomIntoATownStreetFixesTheHouseBytes) {
  struct Case {
    const char* what;
    uint8_t house, scene_kind, out_scene, mode, warp;
    bool fixed, respawn;
  };
  // The bytes are fixed only when the house is above 0, exit mode is 7, warp is 0, and the scene
  // is not 35 among these cases. A fix sets `ENTRY_PAGE` to house + 4 and lowers `HOUSE` by one,
  // e.g. house 2 gives page 6 and house 1. The first house with scene kind 0 also sets `MUSIC` to
  // 0x80 and `RESPAWN_KIND` to 2.
  const Case cases[] = {
      {"second house", 2, 0, 40, 7, 0, true, false},
      {"first house", 1, 0, 36, 7, 0, true, true},
      {"first house, scene kind 7", 1, 7, 36, 7, 0, true, false},
      {"no house", 0, 0, 40, 7, 0, false, false},
      {"not the street mode", 2, 0, 40, 6, 0, false, false},
      {"scene 35", 2, 0, 35, 7, 0, false, false},
      {"world changed", 2, 0, 40, 7, 2, false, false},
  };
  for (const Case& c : cases) {
    Rig r;
    r.enter(INN_HALL);
    r.g->ram[qn_core::routines::ram_map::HOUSE] = c.house;
    r.g->ram[qn_core::routines::ram_map::SCENE_KIND] = c.scene_kind;
    r.g->ram[engine::OUT_SCENE] = c.out_scene;
    r.g->ram[engine::EXIT_MODE] = c.mode;
    r.g->ram[engine::WARP] = c.warp;
    r.call(engine::SIDE_EXIT);
    // `OUTSIDE` must be 1 in every case, which shows the game's side exit itself ran.
    ASSERT_EQ(r.g->ram[engine::OUTSIDE], 1) << c.what;
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::ENTRY_PAGE], c.fixed ? c.house + 4 : 0) << c.what;
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::HOUSE], c.fixed ? c.house - 1 : c.house) << c.what;
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::MUSIC], c.respawn ? 0x80 : 0) << c.what;
    EXPECT_EQ(r.g->ram[qn_core::routines::ram_map::RESPAWN_KIND], c.respawn ? 2 : 0) << c.what;
  }
}

}  // namespace
}  // namespace qn_core::enh::content_towns
