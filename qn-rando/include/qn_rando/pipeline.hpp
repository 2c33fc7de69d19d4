#pragma once
// The randomizer's spine: a ROM body, a seed text and an option record go in; a new body,
// its hash code and the spoiler come out. Each row of the step table runs on its own stream
// derived from the master seed, so a step's draws never depend on what another step drew.
// A step that cannot finish asks for a retry, which restarts the whole attempt on a fresh
// image; two steps writing one byte without a sharing rule end the run.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/flags.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/spoiler.hpp"
#include "qn_rando/state.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando {

// Hashed into the hash code and shown in the "Generator" header: bump it whenever the same
// seed and flags would give a different game.
inline constexpr uint32_t GENERATOR_VERSION = 2;
inline constexpr uint32_t MAX_ATTEMPTS = 64;

// A log line saying a step did less than its options asked (an option skipped, a style
// given up), and the options it concerns, named "group.key" as the spoiler's Options
// section names them; none when no option asked for what was left undone (an input that
// is not the game's own, a sprite patch reaching past the graphics).
struct Shortfall {
  size_t line = 0;  // into the attempt's log
  std::vector<std::string> options;

  friend bool operator==(const Shortfall&, const Shortfall&) = default;
};

// How a step that runs before the items step judges whether a game with its items where they
// are can be finished. A run first judges the world as it stands, with the start's containers
// as asked, which is how the seeds of this generator have always been judged: a shared seed
// keeps giving the game it gave. Only where no attempt so judged gives a game are the attempts
// made again judging as the final check will, the containers and tools the items step adds
// counted, so that a record whose written game can be finished is not refused.
enum class InPlace : uint8_t { AsItStands, AsWritten };

// One attempt's working set, handed to every step in turn and discarded with the attempt.
struct Ctx {
  rom::Rom rom;                                 // the working image
  rom::Rom vanilla;                             // the image as built from the input body; never written
  std::string seed;
  State state;
  spoiler::Spoiler spoiler;
  std::vector<std::string> log_lines;  // appended through log()
  std::optional<qn_util::Bytes> sprite_ips;
  rng::Rng rng = rng::Rng::from_seed(0);  // the running step's stream
  flags::Flags flags;                           // normalised; read only
  uint32_t attempt = 0;
  std::vector<Shortfall> shortfalls;  // in the order fell_short() logged them
  InPlace in_place = InPlace::AsItStands;
  // Whether judging the world as it stands turned a game down in this attempt: only then can
  // judging it as written give another outcome.
  bool refused_as_it_stands = false;

  // Steps never print: their lines reach the caller only in the successful attempt's Output.
  void log(std::string line) { log_lines.push_back(std::move(line)); }
  // A line saying the step did less than `options` asked: logged, and kept apart so that
  // the executable shows it to the player and the spoiler shows it beside those options.
  void fell_short(std::initializer_list<std::string_view> options, std::string line) {
    shortfalls.push_back({log_lines.size(), std::vector<std::string>(options.begin(), options.end())});
    log(std::move(line));
  }
};

// Options of the record that no step of this build reads, as "group.key". Each one asked is
// told once as having no effect: in the log, to the player and beside it in the spoiler.
inline constexpr std::array<std::string_view, 15> UNREAD_OPTIONS = {
    "start.share_seed_across_difficulty",   "palaces.restart_at_palaces_on_game_over",
    "palaces.global_5050_jar_drop",          "palaces.reduce_dripper_variance",
    "palaces.include_extra_rooms_a",         "palaces.include_extra_rooms_b",
    "palaces.remove_long_dead_ends",         "palaces.include_expert_rooms",
    "palaces.randomize_boss_item_drop",      "palaces.hard_bosses",
    "spells.flute_warp",                     "hints.generate_spoiler",
    "cosmetic.mix_custom_and_original_music", "cosmetic.include_diverse_music",
    "cosmetic.disable_unsafe_music",
};

// Every check of the step table that can send an attempt back, as declared where it is made.
std::vector<Check> declared_checks();

using StepFn = std::function<RandoStatus(Ctx&)>;

struct Step {
  std::string_view name;  // also the step's writer name and its stream label's stem
  StepFn run;
};

inline constexpr size_t STEP_COUNT = 13;
// The production table, in calling order. The writer "text" runs after the last row.
extern const std::array<Step, STEP_COUNT> STEPS;

struct Output {
  qn_util::Bytes body;                       // PRG then CHR
  std::string hash;                          // 6 characters
  std::string spoiler;                       // rendered
  std::vector<std::string> log;              // of the successful attempt only
  std::vector<size_t> shortfalls;            // ascending indices of the `log` lines that say a step did less than asked
  std::vector<uint16_t> changed_fixed_bank;  // ascending $C000-$FFFF
  std::vector<rom::WriteRun> runs;
  uint32_t crc32 = 0;
  uint32_t attempts = 0;
  uint8_t prg_banks = 0;
  uint8_t chr_banks = 0;
};

// The acceptance check of the console, then the pipeline.
RandoResult<Output> randomize_with(qn_util::ByteView body, std::string_view seed, const flags::Flags& flags,
                                   std::optional<qn_util::Bytes> sprite_ips);
// The pipeline on a body of 262,144 or 393,216 bytes, without the acceptance check.
RandoResult<Output> randomize_unverified(qn_util::ByteView body, std::string_view seed, const flags::Flags& flags,
                                         std::optional<qn_util::Bytes> sprite_ips);
// The same with another step table: what the tests drive with fake steps.
RandoResult<Output> randomize_steps(qn_util::ByteView body, std::string_view seed, const flags::Flags& flags,
                                    std::optional<qn_util::Bytes> sprite_ips, std::span<const Step> steps);

// Clamps the level and container options to what the game can hold and orders min/max pairs.
flags::Flags normalise(flags::Flags flags);

// Both depend only on the seed text and the seed groups of the options, so qol and
// cosmetic changes keep the game and its hash.
uint64_t master_seed(std::string_view seed, const flags::Flags& flags);
std::string hash_code(std::string_view seed, const flags::Flags& flags);

RandoStatus check_ownership(std::span<const rom::WriteConflict> conflicts);

}  // namespace qn_rando
