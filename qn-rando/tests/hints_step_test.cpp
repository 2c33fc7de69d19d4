// The step "hints" on the synthetic image: which speakers get which texts, the draws it
// makes, the palace patches and their routines, the hash on the file-select screen, the
// fit check, and the production table end to end with each option.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "banked_bus.hpp"
#include "ca65.hpp"
#include "oracle.hpp"
#include "qn_rando/hints.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/text.hpp"
#include "qn_rando_testkit/check_output.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "step_ctx.hpp"

namespace qn_rando::hints {
namespace {

using qn_rando_testkit::SyntheticVanilla;
using qn_util::Bytes;

// One synthetic image, built on first use and shared by every test in the file.
const SyntheticVanilla& vanilla() {
  static const SyntheticVanilla v;
  return v;
}

// Builds a context for the "hints" step; seed 7 and the shared image are the defaults.
Ctx make_ctx(const flags::Flags& f, uint64_t seed = 7, qn_util::ByteView body = vanilla().body()) {
  return testing::step_ctx(body, f, seed, "hints");
}

// A text as the table stores it.
Bytes dialog(std::string_view text) {
  // The text must encode; the end glyph is appended after it.
  Bytes b = *text::encode(text);
  b.push_back(text::GLYPH_END);
  return b;
}

// The current bytes of message m; the state must already hold a text table, and at() throws for an
// id out of range.
const Bytes& message(const Ctx& ctx, uint8_t m) { return ctx.state.text->messages.at(m); }

// Read from a fresh unmodified image, so comparisons do not depend on what a context changed.
Bytes game_message(uint8_t m) { return (*text::read_vanilla_messages(*rom::Rom::from_body(vanilla().body())))[m]; }

std::vector<std::string> hint_lines(const Ctx& ctx) {
  // Lines of the spoiler section "Hints", or none when the section is absent.
  for (const auto& s : ctx.spoiler.sections)
    if (s.name == "Hints") return s.lines;
  return {};
}

// Finds the slot whose place plus ": " begins the line. An unmatched line records a failure and
// returns the first slot, so the test can go on.
const HintSlot& slot_of(const std::string& line) {
  for (const HintSlot& s : HINT_SLOTS)
    if (line.starts_with(std::string(s.place) + ": ")) return s;
  ADD_FAILURE() << "no speaker for " << line;
  return HINT_SLOTS[0];
}

// Over 20 seeds, the helpful hints must give three spoiler lines, the first on the Old Orvane
// wall, with at most one per town and each speaker's message changed. Together the lines must name
// CROSS, HAMMER and MAGIC KEY. Every speaker without a hint must hold one shared filler.
TEST(HintsStep, HelpfulHintsGoToOldOrvaneFirstThenOneSpeakerPerTown) {
  flags::Flags f;
  f.hints.helpful_hints = 1;
  f.start.start_with_candle = f.start.start_with_glove = f.start.start_with_raft = f.start.start_with_boots =
      f.start.start_with_flute = true;
  std::set<uint8_t> speakers;
  for (uint64_t seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE(seed);
    Ctx ctx = make_ctx(f, seed);
    ASSERT_TRUE(apply(ctx));
    // Five of the eight items are held from the start: three hints.
    const std::vector<std::string> lines = hint_lines(ctx);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("Old Orvane, writing on a wall: "));
    std::set<std::optional<Town>> towns;
    std::set<std::string> named;
    for (const std::string& l : lines) {
      const HintSlot& s = slot_of(l);
      speakers.insert(s.message);
      // insert reports false for a town already seen; slots whose town is empty share the key
      // nullopt, so two of them would clash too.
      EXPECT_TRUE(towns.insert(s.town).second) << "two hints in one town: " << l;
      EXPECT_NE(message(ctx, s.message), game_message(s.message));
      for (std::string_view item : {"CROSS", "HAMMER", "MAGIC KEY"})
        if (l.find(item) != std::string::npos) named.insert(std::string(item));
    }
    EXPECT_EQ(named.size(), 3u);
    // The six other chosen speakers and the six not chosen all get one filler.
    std::set<Bytes> fillers;
    for (const HintSlot& s : HINT_SLOTS)
      if (std::none_of(lines.begin(), lines.end(), [&](const std::string& l) { return &slot_of(l) == &s; }))
        fillers.insert(message(ctx, s.message));
    ASSERT_EQ(fillers.size(), 1u);
    EXPECT_TRUE(std::any_of(FILLER_TEXTS.begin(), FILLER_TEXTS.end(), [&](std::string_view t) {
      return dialog(*text::wrap(t, text::BOX_LINES)) == *fillers.begin();
    }));
  }
  // Across all seeds, speaker 51 must have been given a hint at least once.
  EXPECT_TRUE(speakers.count(51)) << "the King's tomb never spoke";
}

// The candidates come from the world's start inventory and not from the options. The world in
// state is swapped for the game's world with only the Hammer added; four lines are expected and
// none may name HAMMER.
TEST(HintsStep, TheWorldsStartInventoryDecidesTheCandidates) {
  flags::Flags f;
  f.hints.helpful_hints = 2;
  // Were the options read, only the Hammer would be left to hint at.
  f.start.start_with_candle = f.start.start_with_glove = f.start.start_with_raft = f.start.start_with_boots =
      f.start.start_with_flute = f.start.start_with_cross = f.start.start_with_magic_key = true;
  for (uint64_t seed = 0; seed < 5; ++seed) {
    Ctx ctx = make_ctx(f, seed);
    ctx.state.world = *world::World::vanilla(ctx.rom);
    // start_inventory.items is a bit mask with one bit per item id.
    ctx.state.world.start_inventory.items |= uint64_t{1} << world::ItemId::Hammer.value;
    ASSERT_TRUE(apply(ctx));
    const std::vector<std::string> lines = hint_lines(ctx);
    EXPECT_EQ(lines.size(), 4u);
    for (const std::string& l : lines) EXPECT_EQ(l.find("HAMMER"), std::string::npos) << l;
  }
}

// With spell_item_hints Random, apply must make exactly one chance(9, 10) draw from ctx.rng and
// build a text table only when it comes up true. Across 40 seeds both outcomes must occur.
TEST(HintsStep, RandomOptionsDrawOneChanceEachEvenWithoutATable) {
  flags::Flags f;
  f.start.random_flag_rate = 3;
  f.hints.spell_item_hints = flags::Tri::Random;
  std::set<bool> outcomes;
  for (uint64_t seed = 0; seed < 40; ++seed) {
    Ctx ctx = make_ctx(f, seed);
    rng::Rng reference = ctx.rng;
    const bool yes = reference.chance(9, 10);
    outcomes.insert(yes);
    ASSERT_TRUE(apply(ctx));
    EXPECT_EQ(ctx.rng.state(), reference.state());
    EXPECT_EQ(ctx.state.text.has_value(), yes);
  }
  EXPECT_EQ(outcomes.size(), 2u);

  // A pointer table that points outside the bank: the table cannot be read, both options
  // still draw their chance, and nothing is written.
  f.hints.town_name_hints = flags::Tri::Random;
  f.hints.helpful_hints = 1;
  f.cosmetic.community_text = true;
  const Bytes broken = vanilla().broken("dialog pointer table");
  Ctx ctx = make_ctx(f, 3, broken);
  rng::Rng reference = ctx.rng;
  reference.chance(9, 10);
  reference.chance(9, 10);
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.rng.state(), reference.state());
  EXPECT_FALSE(ctx.state.text.has_value());
  EXPECT_EQ(ctx.log_lines, std::vector<std::string>{"hints: dialog table unreadable, text options skipped"});
  EXPECT_TRUE(hint_lines(ctx).empty());
}

// The spots are set in state directly, so the world plays no part in this test. The lines come in
// the order quest givers (0 to 3), teacher doors (4 and 5), then signs (6 to 12), with a text's
// line breaks shown as spaces.
TEST(HintsStep, QuestGiversDoorsAndSignsNameTheirSpots) {
  flags::Flags f;
  f.hints.spell_item_hints = flags::Tri::On;
  f.hints.town_name_hints = flags::Tri::On;
  Ctx ctx = make_ctx(f);
  // Harnel's wizard is missing: its quest giver and sign keep the game's texts.
  ctx.state.hint_spots = vanilla_spots();
  std::erase_if(ctx.state.hint_spots, [](const Spot& s) { return s.kind == 0 && s.index == 1; });
  ASSERT_TRUE(apply(ctx));

  EXPECT_EQ(message(ctx, 13), game_message(13));
  EXPECT_EQ(message(ctx, 20), game_message(20));
  EXPECT_EQ(message(ctx, 43), dialog("CURE MY\nGIRL AND\nLEARN\nFAIRY."));
  EXPECT_EQ(message(ctx, 42), dialog("THE KNIGHT\nINSIDE\nOFFERS\nDOWNSTAB."));
  // Message 78 is compared with teacher_door_text itself, so it follows whatever that function
  // builds for UPSTAB.
  EXPECT_EQ(message(ctx, 78), dialog(teacher_door_text({"UPSTAB", 1, 5, false, 2})));
  EXPECT_EQ(message(ctx, 11), dialog("TAMROW\nWIZARD HAS\nSHIELD"));
  EXPECT_EQ(message(ctx, 94), dialog("OLD ORVANE\nWIZARD HAS\nTHUNDER"));
  const std::vector<std::string> lines = hint_lines(ctx);
  ASSERT_EQ(lines.size(), 4u + 2u + 7u);
  EXPECT_EQ(lines[0], "KEMBRY quest giver: CURE MY GIRL AND LEARN FAIRY.");
  EXPECT_EQ(lines[4], "KEMBRY teacher door: THE KNIGHT INSIDE OFFERS DOWNSTAB.");
  EXPECT_EQ(lines[6], "TAMROW sign: TAMROW WIZARD HAS SHIELD");
}

// place_community_text must not draw from ctx.rng, and messages 4 and 5, the ones passed in, keep
// the game's text. Messages 16 and 71 get the same repeat text, wrapped to four lines. Each other
// changed message gets a different community text.
TEST(HintsStep, CommunityTextsUseTheirOwnStreamAndNeverOverfillTheBlock) {
  flags::Flags f;
  f.cosmetic.community_text = true;
  Ctx ctx = make_ctx(f);
  const rng::Rng before = ctx.rng;
  ASSERT_TRUE(place_community_text(ctx, {4, 5}));
  EXPECT_EQ(ctx.rng.state(), before.state());
  EXPECT_EQ(message(ctx, 4), game_message(4));
  EXPECT_EQ(message(ctx, 5), game_message(5));
  EXPECT_EQ(message(ctx, 16), message(ctx, 71));
  EXPECT_TRUE(std::any_of(REPEAT_TEXTS.begin(), REPEAT_TEXTS.end(),
                          [&](std::string_view t) { return message(ctx, 16) == dialog(*text::wrap(t, 4)); }));
  std::set<Bytes> texts;
  for (std::string_view t : COMMUNITY_TEXTS)
    if (auto w = text::wrap(t, text::BOX_LINES)) texts.insert(dialog(*w));
  // One text needs five lines; a message paired with it keeps the game's text.
  EXPECT_EQ(texts.size(), COMMUNITY_TEXTS.size() - 1);
  std::set<Bytes> used;
  for (uint8_t m : COMMUNITY_MESSAGES) {
    if (m == 4 || m == 5 || message(ctx, m) == game_message(m)) continue;
    EXPECT_TRUE(texts.count(message(ctx, m))) << int(m);
    EXPECT_TRUE(used.insert(message(ctx, m)).second) << "a text said twice";
  }
  // Allows up to three messages of the list to go without a new text.
  EXPECT_GE(used.size(), COMMUNITY_MESSAGES.size() - 3);

  // A block filled to the last byte: a text longer than the message it replaces is undone
  // and the next pair is tried; a shorter one stays.
  const Bytes full = vanilla().with_dialog_packed_to(text::BLOCK_SIZE);
  const std::vector<Bytes> old = *text::read_vanilla_messages(*rom::Rom::from_body(full));
  Ctx filled = make_ctx(f, 7, full);
  ASSERT_TRUE(apply(filled));
  EXPECT_LE(filled.state.text->pack().block.size(), text::BLOCK_SIZE);
  size_t kept = 0, replaced = 0;
  // The conditional picks which counter to increase.
  for (uint8_t m : COMMUNITY_MESSAGES) (message(filled, m) == old[m] ? kept : replaced)++;
  EXPECT_GT(kept, 0u);
  EXPECT_GT(replaced, 0u);
}

// Each wall's two tiles are set to 0x02 0x02 with no log. When bank 4's tiles already differ from
// the game's, they are left as found and one line is logged, while the other wall is still
// patched.
TEST(HintsStep, WalkthroughWallsChangedElsewhereAreLeftAlone) {
  flags::Flags f;
  f.hints.reveal_walkthrough_walls = true;
  const auto tiles = [](const Ctx& ctx, const WallTiles& w) {
    return Bytes{*ctx.rom.read_cpu(w.bank, w.addr), *ctx.rom.read_cpu(w.bank, static_cast<uint16_t>(w.addr + 1))};
  };
  Ctx ctx = make_ctx(f);
  ASSERT_TRUE(apply(ctx));
  for (const WallTiles& w : WALKTHROUGH_WALLS) EXPECT_EQ(tiles(ctx, w), (Bytes{0x02, 0x02}));
  EXPECT_TRUE(ctx.log_lines.empty());

  Ctx changed = make_ctx(f, 7, vanilla().broken("walkthrough wall tiles: bank 4"));
  ASSERT_TRUE(apply(changed));
  EXPECT_EQ(tiles(changed, WALKTHROUGH_WALLS[0]), (Bytes{0xB8, 0xB8}));
  EXPECT_EQ(tiles(changed, WALKTHROUGH_WALLS[1]), (Bytes{0x02, 0x02}));
  EXPECT_EQ(changed.log_lines, std::vector<std::string>{"hints: walkthrough tiles at 4:$818D already changed, left alone"});
}

uint16_t word_at(const rom::Rom& rom, uint8_t bank, uint16_t addr) {
  // Reads a 16-bit word, low byte first.
  return static_cast<uint16_t>(*rom.read_cpu(bank, addr) | *rom.read_cpu(bank, static_cast<uint16_t>(addr + 1)) << 8);
}

// Each test starts from a fresh context on which apply has run with reveal_hidden_jars; a failed
// apply stops the test in SetUp.
class HiddenJars : public ::testing::Test {
 protected:
  void SetUp() override {
    flags::Flags f;
    f.hints.reveal_hidden_jars = true;
    ctx_ = std::make_unique<Ctx>(make_ctx(f));
    ASSERT_TRUE(apply(*ctx_));
  }
  std::unique_ptr<Ctx> ctx_;
};

// For each site, the routine pointers must lead to six-byte routines placed one after another from
// the first. The draw pointers must lead just past them, and each flag byte must hold JAR_FLAGS.
// The routines plus the 19-byte draw routine must lie within a range claimed by the "hints" pool,
// read with r.end as an exclusive bound.
TEST_F(HiddenJars, RoutinesSitInThePoolAndEverySitePointsAtThem) {
  const rom::Rom& v = ctx_->vanilla;
  for (const JarSites& s : JAR_SITES) {
    SCOPED_TRACE(int(s.bank));
    const uint16_t start = word_at(ctx_->rom, s.bank, s.routines[0]);
    // main0, main1, …: six bytes each, then the 19-byte draw routine.
    for (size_t i = 0; i < s.routines.size(); ++i)
      EXPECT_EQ(word_at(ctx_->rom, s.bank, s.routines[i]), start + 6 * i);
    const uint16_t draw = static_cast<uint16_t>(start + 6 * s.routines.size());
    for (uint16_t at : s.draws) EXPECT_EQ(word_at(ctx_->rom, s.bank, at), draw);
    for (uint16_t at : s.flags) EXPECT_EQ(*ctx_->rom.read_cpu(s.bank, at), JAR_FLAGS);
    const std::vector<rom::BankRange> pool = rom::claimed_ranges(rom::Owner::pool("hints"));
    EXPECT_TRUE(std::any_of(pool.begin(), pool.end(), [&](const rom::BankRange& r) {
      return r.bank == s.bank && r.start <= start && draw + 19u <= r.end;
    }));

    // When ca65 is present, jar_source assembled at start with the game's old routine addresses
    // must equal the bytes written there.
    if (!testing::have_ca65()) continue;
    std::vector<uint16_t> old;
    for (uint16_t at : s.routines) old.push_back(word_at(v, s.bank, at));
    const std::optional<Bytes> theirs = testing::Ca65(start).assemble(jar_source(old));
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->size(), 6 * s.routines.size() + 19);
    const uint32_t at = *ctx_->rom.cpu_offset(s.bank, start);
    EXPECT_EQ(Bytes(ctx_->rom.prg.begin() + at, ctx_->rom.prg.begin() + at + theirs->size()), *theirs);
  }
}

TEST_F(HiddenJars, MainRoutinesDrawTheEnemyThenGoOnWhereTheSiteLed) {
  for (const JarSites& s : JAR_SITES)
    for (size_t i = 0; i < s.routines.size(); ++i) {
      testing::BankedBus bus;
      bus.prg = &ctx_->rom.prg;
      bus.bank = s.bank;
      // Runs from the new routine until it reaches the game's old one, so the routine has to hand
      // control back to where the site used to lead.
      bus.run(word_at(ctx_->rom, s.bank, s.routines[i]), word_at(ctx_->vanilla, s.bank, s.routines[i]));
      EXPECT_EQ(bus.ram[0x07F0], 1) << "enemy drawing calls";
    }
}

TEST_F(HiddenJars, DrawRoutineSkipsATileThatWouldLeaveTheScreen) {
  struct Case {
    uint8_t y;
    bool drawn;
  };
  // A drawn tile moves y down by 4. 0xFB + 4 = 0xFF still fits in a byte, while 0xFC + 4 = 0x100
  // would wrap, so the routine must draw at 0xFB and skip from 0xFC.
  for (const Case& c : {Case{0x10, true}, Case{0xFB, true}, Case{0xFC, false}, Case{0xFF, false}}) {
    SCOPED_TRACE(int(c.y));
    testing::BankedBus bus;
    bus.prg = &ctx_->rom.prg;
    bus.bank = 4;
    bus.ram[0x01] = c.y;
    bus.ram[0x02] = 0x77;
    bus.cpu.x = 0x11;
    bus.call(word_at(ctx_->rom, 4, JAR_SITES[0].draws[0]));
    EXPECT_EQ(bus.ram[0x07F2], c.drawn ? 1 : 0) << "tile drawing calls";
    // When skipped, the routine leaves y, byte 0x02 and byte 0x07F1 as they were.
    EXPECT_EQ(bus.ram[0x01], c.drawn ? static_cast<uint8_t>(c.y + 4) : c.y);
    EXPECT_EQ(bus.ram[0x02], c.drawn ? 0x00 : 0x77);
    EXPECT_EQ(bus.ram[0x07F1], c.drawn ? JAR_TILE : 0x00);
  }
}

// The default flags, and flags that normalise to them, must leave the heading and the ROM
// unwritten with no log. Changed flags must draw the tiles of hash_code for "test" and those
// flags. A heading that differs from the game's gives one log line and no writes.
TEST(HintsStep, HashIsDrawnOnlyForAChangedRecord) {
  const auto heading = [](const Ctx& ctx) {
    const uint32_t at = *ctx.rom.cpu_offset(HEADING_BANK, HEADING_TILES);
    return Bytes(ctx.rom.prg.begin() + at, ctx.rom.prg.begin() + at + HASH_TILE_COUNT);
  };
  // The game's heading, read from a context on which apply has not run.
  const Bytes game = heading(make_ctx({}));
  flags::Flags same;
  same.start.attack_level = 0;  // normalised to the default
  for (const flags::Flags& f : {flags::Flags{}, same}) {
    Ctx ctx = make_ctx(f);
    ASSERT_TRUE(apply(ctx));
    EXPECT_EQ(heading(ctx), game);
    EXPECT_TRUE(ctx.log_lines.empty());
    EXPECT_TRUE(ctx.rom.write_runs().empty());
  }
  flags::Flags changed;
  changed.qol.fast_text = true;
  Ctx ctx = make_ctx(changed);
  ASSERT_TRUE(apply(ctx));
  const auto tiles = *hash_glyphs(hash_code("test", ctx.flags));
  EXPECT_EQ(heading(ctx), Bytes(tiles.begin(), tiles.end()));

  Ctx moved = make_ctx(changed, 7, vanilla().broken("file-select heading"));
  ASSERT_TRUE(apply(moved));
  EXPECT_EQ(moved.log_lines, std::vector<std::string>{"hints: file-select heading not found, hash not drawn"});
  EXPECT_TRUE(moved.rom.write_runs().empty());
}

// A block packed to exactly BLOCK_SIZE still passes. One byte added to message 50 makes apply fail
// with a retry error whose text gives 3135 bytes needed of 3134.
TEST(HintsStep, ADialogBlockThatNoLongerFitsAsksForARetry) {
  const Bytes full = vanilla().with_dialog_packed_to(text::BLOCK_SIZE);
  Ctx ctx = make_ctx({}, 7, full);
  // Builds the text table in state first, so message 50 can be changed before apply runs again.
  ASSERT_TRUE(text::table(ctx));
  EXPECT_TRUE(apply(ctx));

  Bytes longer = ctx.state.text->messages[50];
  longer.insert(longer.begin(), 0xDA);
  ASSERT_TRUE(ctx.state.text->set_bytes(50, longer));
  auto r = apply(ctx);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_retry());
  EXPECT_EQ(r.error().text, "dialog text needs 3135 bytes of 3134");
}

// --- the production table end to end ---

struct Run {
  // Output of the production run.
  Output out;
  // Copy of the state taken after every production step.
  State final_state;
};

// Runs the production STEPS with one extra step appended, which copies the state into
// run.final_state. A failure from randomize_steps is passed on unchanged.
RandoResult<Run> run_production(qn_util::ByteView body, std::string_view seed, const flags::Flags& f) {
  Run run;
  std::vector<Step> steps(STEPS.begin(), STEPS.end());
  steps.push_back({"final state", [&](Ctx& c) {
                     run.final_state = c.state;
                     return RandoStatus(qn_util::Status{});
                   }});
  auto out = randomize_steps(body, seed, f, std::nullopt, steps);
  if (!out) return qn_util::err(out.error());
  run.out = std::move(*out);
  return run;
}

// Each option alone, and all together with items shuffled, must give output that check_output
// finds no fault with. Every run must write through "hints", and each single option must change
// its byte, or the dialog table when addr is 0. The 16-bank image runs only the combined case.
// When Python is present, the tiles in the heading must equal the oracle's "hash_tiles" result for
// the seed in hex and the normalised flag string.
TEST(HintsEndToEnd, EachOptionAloneAndAllTogether) {
  struct Option {
    const char* name;
    void (*set)(flags::Flags&);
    uint8_t bank;
    uint16_t addr;  // a byte the option changes
  };
  const Option options[] = {
      {"helpful hints by continent", [](flags::Flags& f) { f.hints.helpful_hints = 1; }, 3, 0},
      {"helpful hints by town", [](flags::Flags& f) { f.hints.helpful_hints = 2; }, 3, 0},
      {"spell and item hints", [](flags::Flags& f) { f.hints.spell_item_hints = flags::Tri::On; }, 3, 0},
      {"town signs", [](flags::Flags& f) { f.hints.town_name_hints = flags::Tri::On; }, 3, 0},
      {"community text", [](flags::Flags& f) { f.cosmetic.community_text = true; }, 3, 0},
      {"walkthrough walls", [](flags::Flags& f) { f.hints.reveal_walkthrough_walls = true; }, 4, 0x818D},
      {"hidden jars", [](flags::Flags& f) { f.hints.reveal_hidden_jars = true; }, 5, 0x94DA},
  };
  flags::Flags all;
  all.items.shuffle_palace_items = all.items.shuffle_overworld_items = flags::Tri::On;
  for (const Option& o : options) o.set(all);

  std::vector<std::pair<std::string, flags::Flags>> cases;
  for (const Option& o : options) {
    flags::Flags f;
    o.set(f);
    cases.emplace_back(o.name, f);
  }
  cases.emplace_back("all together with shuffled items", all);
  for (size_t size : {qn_rando_testkit::BODY_8_BANKS, qn_rando_testkit::BODY_16_BANKS}) {
    const SyntheticVanilla v(size);
    const auto input = *rom::Rom::from_body(v.body());
    for (size_t k = 0; k < cases.size(); ++k) {
      const auto& [name, f] = cases[k];
      // On the 16-bank image, every case but the last is skipped.
      if (size == qn_rando_testkit::BODY_16_BANKS && k + 1 < cases.size()) continue;
      SCOPED_TRACE(name + " " + std::to_string(size));
      auto run = run_production(v.body(), "hints end to end", f);
      ASSERT_TRUE(run) << run.error().message();
      EXPECT_EQ(qn_rando_testkit::check_output(v.body(), f, run->out, run->final_state), std::vector<std::string>{});
      const auto written = *rom::Rom::from_body(run->out.body);
      const bool wrote_hints = std::any_of(run->out.runs.begin(), run->out.runs.end(),
                                           [](const rom::WriteRun& r) { return r.writer == "hints"; });
      EXPECT_TRUE(wrote_hints);  // the hash at least: every case changes the record
      if (k + 1 < cases.size()) {
        const Option& o = options[k];
        if (o.addr != 0) {
          EXPECT_NE(*written.read_cpu(o.bank, o.addr), *input.read_cpu(o.bank, o.addr));
        } else {
          EXPECT_NE(*text::read_vanilla_messages(written), *text::read_vanilla_messages(input));
        }
      }

      if (!testing::have_python()) continue;
      auto py = testing::run_oracle({"hash_tiles", qn_util::hex_lower(qn_util::as_bytes(std::string_view("hints end to end"))),
                                     normalise(f).seed_flag_string()});
      ASSERT_TRUE(py);
      std::string tiles;
      // Formats the written tiles as two-digit upper-case hex separated by spaces, with a closing
      // newline, to compare with the oracle's output text.
      for (uint32_t i = 0; i < HASH_TILE_COUNT; ++i)
        tiles += (i ? " " : "") + qn_util::hex_upper(*written.read_cpu(HEADING_BANK, static_cast<uint16_t>(HEADING_TILES + i)), 2);
      EXPECT_EQ(tiles + "\n", *py);
    }
  }
}

// Where the items land changes with the seed; what the speakers say must follow.
TEST(HintsEndToEnd, EverySeedsTextsNameWhatItsWorldHolds) {
  // For both detail levels and six seeds, with items shuffled and mixed and every text option on,
  // check_output must find no fault in the output or the final state.
  flags::Flags f;
  f.items.shuffle_palace_items = f.items.shuffle_overworld_items = f.items.mix_overworld_and_palace_items =
      flags::Tri::On;
  f.hints.spell_item_hints = f.hints.town_name_hints = flags::Tri::On;
  f.cosmetic.community_text = true;
  for (uint8_t detail : {1, 2}) {
    f.hints.helpful_hints = detail;
    for (int seed = 0; seed < 6; ++seed) {
      SCOPED_TRACE(std::to_string(detail) + " " + std::to_string(seed));
      auto run = run_production(vanilla().body(), "seed " + std::to_string(seed), f);
      ASSERT_TRUE(run) << run.error().message();
      EXPECT_EQ(qn_rando_testkit::check_output(vanilla().body(), f, run->out, run->final_state),
                std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace qn_rando::hints
