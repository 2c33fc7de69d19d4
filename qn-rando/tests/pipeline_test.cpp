// The pipeline driven by fake step tables: each fake step records what it saw, so the tests
// see the streams, writers, attempts and state exactly as a real step would.

#include "qn_rando/pipeline.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "oracle.hpp"
#include "qn_assets/rom.hpp"
#include "qn_rando/text.hpp"
#include "qn_rando_testkit/check_output.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/crc32.hpp"

namespace qn_rando {
namespace {

using qn_rando_testkit::SyntheticVanilla;

// An empty Status is success; the fake steps return it when they have nothing to report.
RandoStatus ok() { return qn_util::Status{}; }

// One synthetic image shared by every test, so each run starts from the same body.
const SyntheticVanilla& vanilla() {
  static const SyntheticVanilla v;
  return v;
}

// Runs the given fake step table in place of the real steps, on the synthetic body with the given
// seed and flags.
RandoResult<Output> run(std::span<const Step> steps, const flags::Flags& f = {}, std::string_view seed = "seed") {
  return randomize_steps(vanilla().body(), seed, f, std::nullopt, steps);
}

// Each field is out of range or inverted; the checks below trace the results: hearts 0/0 become
// 1/1, magic 7/3 become 7/7 (max raised to min), attack 9 becomes 8, palaces to complete 7/2
// become 6/6, and life cap 0 becomes 1.
TEST(Pipeline, NormalisesTheOptionRecordEverywhere) {
  flags::Flags f;
  f.start.heart_containers_min = 0;
  f.start.heart_containers_max = 0;
  f.start.magic_containers_min = 7;
  f.start.magic_containers_max = 3;
  f.start.attack_level = 9;
  f.palaces.palaces_to_complete_min = 7;
  f.palaces.palaces_to_complete_max = 2;
  f.stats.life_level_cap = 0;

  flags::Flags seen;
  // The comma expression copies the flags the step was handed and then returns success.
  std::vector<Step> steps = {{"start", [&](Ctx& c) { return seen = c.flags, ok(); }}};
  auto out = run(steps, f);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(seen, normalise(f));
  EXPECT_EQ(seen.start.heart_containers_min, 1);
  EXPECT_EQ(seen.start.heart_containers_max, 1);
  EXPECT_EQ(seen.start.magic_containers_min, 7);
  EXPECT_EQ(seen.start.magic_containers_max, 7);
  EXPECT_EQ(seen.start.attack_level, 8);
  EXPECT_EQ(seen.palaces.palaces_to_complete_min, 6);
  EXPECT_EQ(seen.palaces.palaces_to_complete_max, 6);
  EXPECT_EQ(seen.stats.life_level_cap, 1);
  // The normalised record is what the headers, the seed and the hash use.
  EXPECT_NE(out->spoiler.find("Flags: " + seen.to_flag_string() + "\n"), std::string::npos);
  EXPECT_EQ(out->hash, hash_code("seed", seen));
}

TEST(Pipeline, HeadersStreamsAndWriterIds) {
  struct Seen {
    std::string name;
    rng::Rng::State rng;
    uint8_t writer;
  };
  std::vector<Seen> seen;
  std::vector<Step> steps;
  // One recording fake per real step name, in STEPS order, each keeping the rng state and writer
  // id it was entered with.
  for (const Step& s : STEPS)
    steps.push_back({s.name, [&seen, name = s.name](Ctx& c) {
                       seen.push_back({std::string(name), c.rng.state(), c.rom.writer});
                       return ok();
                     }});
  auto out = run(steps, {}, "");
  ASSERT_TRUE(out) << out.error().message();
  const rng::Rng master = rng::Rng::from_seed(master_seed("", {}));
  ASSERT_EQ(seen.size(), STEP_COUNT);
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].name);
    EXPECT_EQ(seen[i].name, STEPS[i].name);
    // Writer ids start at 1 and follow step order; 0 is what a fresh image's prg_owner holds for
    // an unwritten byte (see the retry test).
    EXPECT_EQ(seen[i].writer, i + 1);
    // Each step's stream is derived from the master stream by the step's name with the suffix #0,
    // so streams depend on names, not on step positions.
    EXPECT_EQ(seen[i].rng, master.derive(seen[i].name + "#0").state());
  }
  // With no step adding lines, the spoiler is only the header block: seed, flag string, hash and
  // generator.
  EXPECT_EQ(out->spoiler, "qnrs randomizer spoiler\nSeed: \nFlags: " + flags::Flags{}.to_flag_string() +
                              "\nHash: " + hash_code("", {}) + "\nGenerator: qnrs 0.1.0 (v2)\n");
  EXPECT_EQ(out->attempts, 1u);
  EXPECT_TRUE(out->runs.empty());
  EXPECT_TRUE(out->log.empty());
}

// Attempts 0 and 1 fail at items with a retry and attempt 2 passes, so three attempts are made and
// only the third one's log, spoiler and writes survive.
TEST(Pipeline, RetriesStartAfreshAndKeepOnlyTheLastAttempt) {
  std::vector<uint32_t> attempts;
  std::vector<rng::Rng::State> streams;
  std::vector<Step> steps = {
      {"start",
       [&](Ctx& c) {
         c.log("attempt " + std::to_string(c.attempt));
         c.spoiler.line("Start", "attempt " + std::to_string(c.attempt));
         // A fresh image every attempt: the byte an earlier attempt wrote is gone.
         EXPECT_EQ(c.rom.prg_owner[0x10], 0);
         const uint8_t b[] = {static_cast<uint8_t>(c.attempt)};
         // Writing the attempt number makes the kept image show which attempt it came from: byte
         // 0x10 must end as 2.
         return c.rom.write(0x10, b);
       }},
      {"items", [&](Ctx& c) -> RandoStatus {
         attempts.push_back(c.attempt);
         streams.push_back(c.rng.state());
         if (c.attempt < 2) return qn_util::err(RandoError::retry("items: no room"));
         return ok();
       }}};
  auto out = run(steps);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(attempts, (std::vector<uint32_t>{0, 1, 2}));
  // Streams differ between attempts, so a retry is not a replay of the same draws.
  EXPECT_NE(streams[0], streams[1]);
  EXPECT_EQ(out->attempts, 3u);
  EXPECT_EQ(out->log, (std::vector<std::string>{"attempt 2"}));
  EXPECT_NE(out->spoiler.find("== Start ==\nattempt 2\n"), std::string::npos);
  EXPECT_EQ(out->spoiler.find("attempt 1"), std::string::npos);
  EXPECT_EQ(out->body[0x10], 2);
}

// At most 64 attempts are made; "items" appears twice in the message because the step's own text
// already begins with its name and the pipeline prefixes the step name again. A retry without a
// Check names no options.
TEST(Pipeline, SixtyFourRetriesGiveNoValidSeedNamingTheStepTwice) {
  uint32_t calls = 0;
  std::vector<Step> steps = {{"items", [&](Ctx& c) -> RandoStatus {
                                ++calls;
                                return qn_util::err(RandoError::retry("items: stuck " + std::to_string(c.attempt)));
                              }}};
  auto out = run(steps);
  ASSERT_FALSE(out);
  EXPECT_EQ(calls, 64u);
  EXPECT_EQ(out.error().kind, RandoError::Kind::NoValidSeed);
  EXPECT_EQ(out.error().attempts, 64u);
  EXPECT_EQ(out.error().message(),
            "no valid seed after 64 attempts (last: items: items: stuck 63); every attempt failed at the items step's "
            "check, with none of the options it depends on asked");
}

// The attempts judge a game with its items in place as the world stands first; only where
// none of them gives a game and that judgement turned one down are they made again, from the
// same streams, judging as written, and that second run's outcome stands. A run whose first
// judgement turned nothing down, or that gave a game or a hard error, is never repeated.
TEST(Pipeline, AttemptsAreMadeAgainJudgingAsWrittenOnlyWhereJudgingAsItStandsTurnedAGameDown) {
  // Down refuses on every as-it-stands attempt, Nothing never sets refused_as_it_stands, and
  // DownOnce refuses attempt 0 and passes from attempt 1.
  enum class Turns { Down, Nothing, DownOnce };  // what the judgement as it stands does
  struct Seen {
    InPlace in_place;
    uint32_t attempt;
    rng::Rng::State stream;
  };
  struct Row {
    const char* what;
    Turns turns;
    std::optional<uint32_t> written_passes_at;  // the attempt at which judging as written passes
    bool hard_error;
    size_t calls_as_it_stands, calls_as_written;
    std::string outcome;  // "game after N" or the error's message
  };
  const std::string kNoSeed = "no valid seed after 64 attempts (last: overworld: ";
  const std::string kCause = "); every attempt failed at the overworld step's check, with none of the options it "
                             "depends on asked";
  // First row traced: 64 refused as-it-stands calls, then as-written attempts 0, 1 and 2 with a
  // pass at 2, so 67 calls and out->attempts is 3. DownOnce gives a game at attempt 1, so the
  // second run never starts. The hard error sets the flag and still ends after one call.
  const Row rows[] = {
      {"turned down every attempt, a game as written", Turns::Down, 2, false, 64, 3, "game after 3"},
      {"turned down every attempt, none as written either", Turns::Down, std::nullopt, false, 64, 64,
       kNoSeed + "as written 63" + kCause},
      {"turned nothing down", Turns::Nothing, 0, false, 64, 0, kNoSeed + "as it stands 63" + kCause},
      {"turned the first attempt down, the second gave a game", Turns::DownOnce, 0, false, 2, 0, "game after 2"},
      {"a hard error", Turns::Down, 0, true, 1, 0, "boom"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<Seen> seen;
    std::vector<Step> steps = {{"overworld", [&](Ctx& c) -> RandoStatus {
                                  seen.push_back({c.in_place, c.attempt, c.rng.state()});
                                  if (row.hard_error) {
                                    c.refused_as_it_stands = true;  // and then failed for good
                                    return qn_util::err(RandoError::other("boom"));
                                  }
                                  if (c.in_place == InPlace::AsWritten) {
                                    if (row.written_passes_at && c.attempt >= *row.written_passes_at) return ok();
                                    return qn_util::err(RandoError::retry("as written " + std::to_string(c.attempt)));
                                  }
                                  if (row.turns == Turns::DownOnce && c.attempt > 0) return ok();
                                  c.refused_as_it_stands = row.turns != Turns::Nothing;
                                  return qn_util::err(RandoError::retry("as it stands " + std::to_string(c.attempt)));
                                }}};
    const auto out = run(steps);
    // A game reports its attempt count; a failure reports its message, whose last error shows
    // which run failed last.
    EXPECT_EQ(out ? "game after " + std::to_string(out->attempts) : out.error().message(), row.outcome);
    ASSERT_EQ(seen.size(), row.calls_as_it_stands + row.calls_as_written);
    for (size_t i = 0; i < seen.size(); ++i) {
      const bool first = i < row.calls_as_it_stands;
      // In the second run the attempt number starts again at 0.
      const uint32_t attempt = static_cast<uint32_t>(first ? i : i - row.calls_as_it_stands);
      EXPECT_EQ(seen[i].in_place, first ? InPlace::AsItStands : InPlace::AsWritten) << i;
      EXPECT_EQ(seen[i].attempt, attempt) << i;
      // seen[attempt] is the first run's entry for the same attempt number, so this checks that
      // both runs draw from identical streams.
      EXPECT_EQ(seen[i].stream, seen[attempt].stream) << i;  // the second run's streams are the first's
    }
  }
}

// A run no seed satisfies names the check every attempt failed at and the asked options it
// declares it reads (a whole group's, or one's) in any of the attempts, never one that no step
// reads; attempts that failed at different checks, or at two checks of one step, name none.
TEST(Pipeline, NoValidSeedNamesTheCheckAndTheOptionsAskedBehindIt) {
  // "palaces." with its trailing dot stands for the whole palaces group; the expected cause lists
  // only the group's options that are asked and read, leaving out palaces.remove_long_dead_ends.
  static constexpr std::string_view kGroupReads[] = {"palaces.", "items.shuffle_palace_items"};
  static constexpr Check kGroup = {"group check", kGroupReads};
  static constexpr std::string_view kOneReads[] = {"start.magic_containers_min"};
  static constexpr Check kOne = {"one-option check", kOneReads};
  // The same check where an attempt's decisions take its code to one more option.
  static constexpr std::string_view kOneMoreReads[] = {"start.magic_containers_min", "items.shuffle_palace_items"};
  // It shares kOne's name, so the pipeline counts it as the same check and names the union of the
  // options read across attempts.
  static constexpr Check kOneMore = {"one-option check", kOneMoreReads};
  // Builds a failing step whose retry carries check, or even_check on even attempts when given;
  // with odd_attempts_only it passes on even attempts instead, letting a second step be the one
  // that fails there.
  const auto retrying = [](std::string_view name, bool odd_attempts_only, const Check* check,
                           const Check* even_check = nullptr) {
    return Step{name, [=](Ctx& c) -> RandoStatus {
                  const Check* now = c.attempt % 2 == 0 && even_check ? even_check : check;
                  if (odd_attempts_only && c.attempt % 2 == 0) return ok();
                  return qn_util::err(now ? RandoError::retry("stuck", *now) : RandoError::retry("stuck"));
                }};
  };
  flags::Flags asked;
  asked.palaces.item_rooms_per_palace = 0;
  asked.palaces.normal_style = flags::PalaceStyle::Tower;
  asked.palaces.remove_long_dead_ends = true;  // read by no step
  asked.items.shuffle_palace_items = flags::Tri::On;
  asked.overworld.west_biome = flags::Biome::Islands;
  asked.start.magic_containers_min = 2;
  struct Row {
    const char* what;
    std::vector<Step> steps;
    std::string last, cause;
  };
  // Attempt 63 is odd, so "last" always comes from an odd attempt: in "two steps by turns",
  // palaces fails on odd attempts and items on even ones, so no single check is named and the
  // cause is empty.
  const Row rows[] = {
      {"a check reading a group and one option",
       {retrying("palaces", false, &kGroup)},
       "palaces",
       "; every attempt failed at the palaces step's group check, which depends on the options asked: "
       "palaces.normal_style = Tower, palaces.item_rooms_per_palace = 0, items.shuffle_palace_items = On"},
      {"a check reading one option", {retrying("overworld", false, &kOne)}, "overworld",
       "; every attempt failed at the overworld step's one-option check, which depends on the options asked: "
       "start.magic_containers_min = 2"},
      {"a check reading more in some attempts than in others, the last reading less",
       {retrying("overworld", false, &kOne, &kOneMore)},
       "overworld",
       "; every attempt failed at the overworld step's one-option check, which depends on the options asked: "
       "start.magic_containers_min = 2, items.shuffle_palace_items = On"},
      {"a check that declares nothing", {retrying("hints", false, nullptr)}, "hints",
       "; every attempt failed at the hints step's check, with none of the options it depends on asked"},
      {"two steps by turns", {retrying("palaces", true, &kGroup), retrying("items", false, &kOne)}, "palaces", ""},
      {"two checks of one step by turns", {retrying("palaces", false, &kGroup, &kOne)}, "palaces", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto out = run(row.steps, asked);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "no valid seed after 64 attempts (last: " + row.last + ": stuck)" + row.cause);
  }
}

// A ROM error is not retried: the failing step runs once and the step after it never runs.
TEST(Pipeline, OtherErrorsEndTheRunAtOnce) {
  uint32_t calls = 0, later = 0;
  std::vector<Step> steps = {{"palaces",
                              [&](Ctx&) -> RandoStatus {
                                ++calls;
                                return qn_util::err(RandoError::rom("bad room"));
                              }},
                             {"items", [&](Ctx&) { return ++later, ok(); }}};
  auto out = run(steps);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "ROM: bad room");
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(later, 0u);
}

// Two steps write the same PRG byte; the conflict names the byte and both writers in write order
// and ends the run before items.
TEST(Pipeline, AConflictingWriteEndsTheRunAfterThatStep) {
  uint32_t calls = 0, later = 0;
  const uint8_t b[] = {0x42};
  std::vector<Step> steps = {{"start", [&](Ctx& c) { return ++calls, c.rom.write(0x1234, b); }},
                             {"stats", [&](Ctx& c) { return c.rom.write(0x1234, b); }},
                             {"items", [&](Ctx&) { return ++later, ok(); }}};
  auto out = run(steps);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(),
            "write-ownership conflict (1 bytes): PRG byte 0x1234 written by start and then by stats");
  EXPECT_EQ(calls, 1u);  // never retried
  EXPECT_EQ(later, 0u);

  // Ten conflicts: the count shows all 10 but the text lists only the first 8, joined by 7
  // semicolons; true marks a CHR byte.
  std::vector<rom::WriteConflict> many(10, {"a", "b", 0x10, true});
  auto r = check_ownership(many);
  ASSERT_FALSE(r);
  const std::string text = r.error().message();
  EXPECT_EQ(text.find("write-ownership conflict (10 bytes): CHR byte 0x10 written by a and then by b; "), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), ';'), 7);  // the first 8 shown
}

// Loading the dialog table twice yields equal tables and, with nothing changed, no write runs and
// an unchanged body. After a set, every run belongs to the "text" writer and check_output finds no
// problem.
TEST(Pipeline, DialogTableIsWrittenBackOnlyWhenChanged) {
  std::vector<Step> load_only = {{"hints", [](Ctx& c) -> RandoStatus {
                                    auto t = text::table(c);
                                    if (!t) return qn_util::err(t.error());
                                    auto again = text::table(c);
                                    EXPECT_EQ(*t, *again);
                                    return ok();
                                  }}};
  auto clean = run(load_only);
  ASSERT_TRUE(clean) << clean.error().message();
  EXPECT_TRUE(clean->runs.empty());
  EXPECT_EQ(clean->body, vanilla().body());

  std::vector<Step> change = {{"hints", [](Ctx& c) -> RandoStatus {
                                 auto t = text::table(c);
                                 if (!t) return qn_util::err(t.error());
                                 return (*t)->set(0, "HELLO");
                               }}};
  auto changed = run(change);
  ASSERT_TRUE(changed) << changed.error().message();
  ASSERT_FALSE(changed->runs.empty());
  for (const rom::WriteRun& w : changed->runs) EXPECT_EQ(w.writer, "text");
  EXPECT_TRUE(qn_rando_testkit::check_output(vanilla().body(), {}, *changed, {}).empty());
}

// A first run finds where the changed message lands (the first run's offset); the second run has
// qol write one byte there.
TEST(Pipeline, AStepWritingIntoTheDialogBlockConflictsWithTheTextWrittenAfterIt) {
  // Where the text writer puts a changed message.
  const auto change_message = [](Ctx& c) -> RandoStatus {
    auto t = text::table(c);
    if (!t) return qn_util::err(t.error());
    return (*t)->set(0, "HELLO");
  };
  std::vector<Step> text_only = {{"hints", change_message}};
  auto clean = run(text_only);
  ASSERT_TRUE(clean) << clean.error().message();
  ASSERT_FALSE(clean->runs.empty());
  const uint32_t dialog = clean->runs.front().offset;

  // A later step that also writes there: the text would overwrite its byte unseen.
  uint32_t later = 0;
  const uint8_t b[] = {0x42};
  std::vector<Step> steps = {{"hints", change_message},
                             {"qol", [&](Ctx& c) { return c.rom.write(dialog, b); }},
                             {"cosmetic", [&](Ctx&) { return ++later, ok(); }}};
  auto out = run(steps);
  ASSERT_FALSE(out);
  // The text is written after the last step, so cosmetic still runs and the conflict names qol
  // first and text second.
  EXPECT_EQ(later, 1u) << "the conflict is the text's, found after the last step";
  EXPECT_EQ(out.error().message(), "write-ownership conflict (1 bytes): PRG byte 0x" + qn_util::hex_upper(dialog, 1) +
                                       " written by qol and then by text");
}

// A changed option puts an Options section ahead of every step's section and lists it first in the
// Contents line; default flags give no such section.
TEST(Pipeline, OptionsSectionComesFirstAndOnlyWhenSomethingChanged) {
  flags::Flags f;
  f.spells.dash_always_on = true;
  std::vector<Step> steps = {{"start", [](Ctx& c) { return c.spoiler.line("Start", "hearts 4"), ok(); }}};
  auto out = run(steps, f);
  ASSERT_TRUE(out);
  const size_t options = out->spoiler.find("== Options ==\nspells.dash_always_on = ");
  ASSERT_NE(options, std::string::npos);
  EXPECT_LT(options, out->spoiler.find("== Start =="));
  EXPECT_NE(out->spoiler.find("Contents: Options, Start\n"), std::string::npos);

  auto plain = run(steps);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->spoiler.find("Options"), std::string::npos);
}

// The fixed bank sits right before the 0x20000 bytes of CHR (16 banks of 8 KiB), so CPU $D39A in
// bank 7 lies 0x139A into it; for the 8-bank body that is offset 0x1C000 + 0x139A.
TEST(Pipeline, OutputFieldsForBothBodySizes) {
  for (size_t size : {qn_rando_testkit::BODY_8_BANKS, qn_rando_testkit::BODY_16_BANKS}) {
    SCOPED_TRACE(size);
    const SyntheticVanilla v(size);
    std::vector<Step> steps = {{"qol", [](Ctx& c) {
                                  const uint8_t b[] = {0x11, 0x22};
                                  return c.rom.write_cpu(7, 0xD39A, b);
                                }}};
    auto out = randomize_steps(v.body(), "s", {}, std::nullopt, steps);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->body.size(), size);
    EXPECT_EQ(out->prg_banks, size == qn_rando_testkit::BODY_8_BANKS ? 8 : 16);
    EXPECT_EQ(out->chr_banks, 16);
    EXPECT_EQ(out->crc32, qn_util::crc32(out->body));
    // changed_fixed_bank lists CPU addresses, one for each changed byte.
    EXPECT_EQ(out->changed_fixed_bank, (std::vector<uint16_t>{0xD39A, 0xD39B}));
    const uint32_t fixed = static_cast<uint32_t>(size - 0x20000 - 0x4000);
    EXPECT_EQ(out->runs, (std::vector<rom::WriteRun>{{"qol", fixed + 0x139A, 2, false}}));
  }
}

// A body of any other size is refused before any step runs; randomize_with also verifies the body
// as the game's, which the synthetic one fails with verify_body's own message.
TEST(Pipeline, BodiesTheGameDoesNotHaveAreRefused) {
  const qn_util::Bytes odd(1000);
  auto r = randomize_unverified(odd, "", {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "ROM: unexpected ROM body size 1000 (want 262144 or 393216)");

  auto checked = randomize_with(vanilla().body(), "", {}, std::nullopt);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, RandoError::Kind::Rom);
  EXPECT_EQ(checked.error().text, qn_assets::rom::verify_body(vanilla().body()).error().message());
}

// Checks master_seed and hash_code against a Python sha1 oracle, skipped without python3; the seed
// goes as lowercase hex so its non-ASCII UTF-8 bytes arrive unchanged, and the oracle prints the
// seed number and then the hash.
TEST(Pipeline, SeedAndHashAgreeWithPythonsSha1) {
  if (!qn_rando::testing::have_python()) GTEST_SKIP() << "python3 not found: hashlib comparison skipped";
  flags::Flags shuffled;
  shuffled.items.shuffle_palace_items = flags::Tri::On;
  shuffled.palaces.palaces_to_complete_min = 3;
  const std::pair<std::string, flags::Flags> cases[] = {
      {"", {}}, {"seed", {}}, {"Zaubertrank \xC3\xBC\xE2\x82\xAC", {}}, {"12345", shuffled}, {"", shuffled}};
  for (const auto& [seed, f] : cases) {
    SCOPED_TRACE(seed);
    auto py = qn_rando::testing::run_oracle({"seed", qn_util::hex_lower(qn_util::as_bytes(seed)), f.seed_flag_string()});
    ASSERT_TRUE(py);
    std::istringstream in(*py);
    uint64_t m = 0;
    std::string h;
    in >> m >> h;
    EXPECT_EQ(master_seed(seed, f), m);
    EXPECT_EQ(hash_code(seed, f), h);
  }
}

// Quality-of-life and cosmetic options change neither the master seed, the hash nor a step's
// stream, but they do change the spoiler's flag line.
TEST(Pipeline, QolAndCosmeticOptionsKeepTheGameButShowInTheFlags) {
  flags::Flags f;
  f.qol.fast_text = true;
  f.cosmetic.tunic = flags::NesColor::explicit_color(0x16);
  EXPECT_EQ(master_seed("x", f), master_seed("x", {}));
  EXPECT_EQ(hash_code("x", f), hash_code("x", {}));
  EXPECT_NE(master_seed("x", {}), master_seed("y", {}));
  EXPECT_EQ(hash_code("x", {}).size(), 6u);
  // A hash is 6 characters and uses none of 0, 6, Y or Z.
  EXPECT_EQ(hash_code("x", {}).find_first_of("06YZ"), std::string::npos);

  rng::Rng::State a{}, b{};
  std::vector<Step> sa = {{"drops", [&](Ctx& c) { return a = c.rng.state(), ok(); }}};
  std::vector<Step> sb = {{"drops", [&](Ctx& c) { return b = c.rng.state(), ok(); }}};
  auto plain = run(sa, {}, "x");
  auto styled = run(sb, f, "x");
  ASSERT_TRUE(plain && styled);
  EXPECT_EQ(a, b);
  EXPECT_NE(plain->spoiler, styled->spoiler);
  EXPECT_NE(styled->spoiler.find("Flags: " + f.to_flag_string() + "\n"), std::string::npos);
}

}  // namespace
}  // namespace qn_rando
