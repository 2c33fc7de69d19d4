#include "qn_rando/pipeline.hpp"

#include <algorithm>
#include <type_traits>

#include "qn_assets/rom.hpp"
#include "qn_rando/asm_features.hpp"
#include "qn_rando/cosmetic.hpp"
#include "qn_rando/drops.hpp"
#include "qn_rando/enemies.hpp"
#include "qn_rando/hints.hpp"
#include "qn_rando/items.hpp"
#include "qn_rando/overworld/overworld.hpp"
#include "qn_rando/palaces/pass.hpp"
#include "qn_rando/qol.hpp"
#include "qn_rando/spells.hpp"
#include "qn_rando/start.hpp"
#include "qn_rando/stats.hpp"
#include "qn_rando/text.hpp"
#include "qn_rando/towns.hpp"
#include "qn_rando/trap_policy.hpp"
#include "qn_util/crc32.hpp"
#include "qn_util/sha1.hpp"

namespace qn_rando {

namespace {

constexpr std::string_view kTextWriter = "text";
constexpr std::string_view kHashAlphabet = "12345789ABCDEFGHIJKLMNOPQRSTUVWX";

uint8_t clamp_1_8(uint8_t v) { return std::clamp<uint8_t>(v, 1, 8); }

void raise_max(uint8_t min, uint8_t& max) { max = std::max(min, max); }

// SHA-1 over "{tag}" 0 {extra} {seed} 0 {seed flag string}; the first 8 digest bytes, LE.
uint64_t digest_u64(std::string_view tag, qn_util::ByteView extra, std::string_view seed,
                    const flags::Flags& flags) {
  qn_util::Sha1 h;
  const uint8_t zero = 0;
  h.update(qn_util::as_bytes(tag));
  h.update({&zero, 1});
  h.update(extra);
  h.update(qn_util::as_bytes(seed));
  h.update({&zero, 1});
  h.update(qn_util::as_bytes(flags.seed_flag_string()));
  const qn_util::Sha1Digest d = h.finish();
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | d[static_cast<size_t>(i)];
  return v;
}

void log_conflicts(std::string& out, std::span<const rom::WriteConflict> conflicts) {
  const size_t shown = std::min<size_t>(conflicts.size(), 8);
  for (size_t i = 0; i < shown; ++i) out += (i == 0 ? "" : "; ") + conflicts[i].message();
}

// Runs one writer with its stream; a retry comes back with the step's name in front.
RandoStatus run_writer(Ctx& ctx, const rng::Rng& master, const Step& step) {
  ctx.rng = master.derive(std::string(step.name) + "#" + std::to_string(ctx.attempt));
  ctx.rom.register_writer(step.name);
  RandoStatus r = step.run(ctx);
  if (!r) {
    if (r.error().is_retry()) {
      RandoError named = r.error();
      named.text = std::string(step.name) + ": " + named.text;
      return qn_util::err(std::move(named));
    }
    return r;
  }
  return check_ownership(ctx.rom.conflicts);
}

// Whether `group` is one of the groups whose options reach the master seed and the hash code.
bool seed_group(const flags::Flags& f, std::string_view group) {
  bool found = false;
  flags::for_each_group(f, false, [&](const auto& g) {
    found |= flags::group_name<std::remove_cvref_t<decltype(g)>>() == group;
  });
  return found;
}

bool unread(std::string_view key) {
  return std::find(UNREAD_OPTIONS.begin(), UNREAD_OPTIONS.end(), key) != UNREAD_OPTIONS.end();
}

// Whether a three-valued option that some step reads is asked Random: only those draw with
// the random flag rate.
bool random_read(const flags::Flags& f) {
  bool found = false;
  flags::for_each_group(f, true, [&](const auto& g) {
    using G = std::remove_cvref_t<decltype(g)>;
    for (const flags::Field<G>& field : flags::fields_of<G>())
      found |= field.def.type == flags::FieldType::Tri && field.get(g) == static_cast<uint32_t>(flags::Tri::Random) &&
               !unread(std::string(flags::group_name<G>()) + "." + std::string(field.def.key));
  });
  return found;
}

// Asked options that nothing reads: told, so that the spoiler's Options section never lists
// one as if it had changed the game. Those of the seed groups still change the seed.
void tell_unread(Ctx& ctx) {
  static constexpr std::string_view kRate = "start.random_flag_rate";
  for (const flags::Change& c : ctx.flags.describe_changes()) {
    const std::string key = c.group + "." + c.key;
    std::string why;
    if (unread(key))
      why = "no step of this build reads it";
    else if (key == kRate && !random_read(ctx.flags))
      why = "no option that a step reads is asked Random";
    else
      continue;
    const bool seeds = seed_group(ctx.flags, c.group);
    ctx.fell_short({key}, "options: " + key + " has no effect: " + why +
                              (seeds ? "; it changes only the seed and the hash code" : ""));
  }
}

// The Options section: each option that differs from its default, and under it, once, what
// a step left undone of it; what fell short of no option listed closes the section, so that
// the spoiler never shows an option as applied that was not.
void spoil_options(Ctx& ctx) {
  static constexpr std::string_view kSection = "Options";
  std::vector<bool> told(ctx.shortfalls.size(), false);
  for (const flags::Change& c : ctx.flags.describe_changes()) {
    const std::string key = c.group + "." + c.key;
    ctx.spoiler.line(kSection, key + " = " + c.value);
    for (size_t i = 0; i < ctx.shortfalls.size(); ++i) {
      const std::vector<std::string>& options = ctx.shortfalls[i].options;
      if (told[i] || std::find(options.begin(), options.end(), key) == options.end()) continue;
      told[i] = true;
      ctx.spoiler.line(kSection, "  not applied: " + ctx.log_lines[ctx.shortfalls[i].line]);
    }
  }
  for (size_t i = 0; i < ctx.shortfalls.size(); ++i)
    if (!told[i]) ctx.spoiler.line(kSection, "not applied: " + ctx.log_lines[ctx.shortfalls[i].line]);
}

// Which check every attempt failed at, and the asked options it read in any of them, for a
// run no seed can satisfy; empty when the attempts failed at different checks. Options that no
// step reads are never named, even where a check reads a whole group.
std::string no_seed_cause(const flags::Flags& flags, std::string_view step, std::string_view check_name,
                          const std::vector<std::string>& reads) {
  std::string asked;
  for (const flags::Change& c : flags.describe_changes()) {
    const std::string key = c.group + "." + c.key;
    if (unread(key)) continue;
    for (const std::string& o : reads)
      if (o == key || (o.ends_with('.') && key.starts_with(o))) {
        asked += (asked.empty() ? "" : ", ") + key + " = " + c.value;
        break;
      }
  }
  const std::string check = check_name.empty() ? "check" : std::string(check_name);
  return "every attempt failed at the " + std::string(step) + " step's " + check +
         (asked.empty() ? ", with none of the options it depends on asked" : ", which depends on the options asked: " + asked);
}

Output make_output(Ctx& ctx, qn_util::ByteView input, const std::string& hash) {
  tell_unread(ctx);
  spoil_options(ctx);

  Output out;
  out.body.reserve(ctx.rom.prg.size() + ctx.rom.chr.size());
  out.body.insert(out.body.end(), ctx.rom.prg.begin(), ctx.rom.prg.end());
  out.body.insert(out.body.end(), ctx.rom.chr.begin(), ctx.rom.chr.end());
  out.crc32 = qn_util::crc32(out.body);
  const std::optional<qn_util::ByteView> old_bank = trap_policy::fixed_bank(input);
  const std::optional<qn_util::ByteView> new_bank = trap_policy::fixed_bank(out.body);
  if (old_bank && new_bank) out.changed_fixed_bank = trap_policy::changed_fixed_bank_addrs(*old_bank, *new_bank);
  out.runs = ctx.rom.write_runs();
  out.spoiler = ctx.spoiler.render();
  out.log = std::move(ctx.log_lines);
  for (const Shortfall& s : ctx.shortfalls) out.shortfalls.push_back(s.line);
  out.hash = hash;
  out.attempts = ctx.attempt + 1;
  out.prg_banks = static_cast<uint8_t>(ctx.rom.prg.size() / rom::PRG_BANK_SIZE);
  out.chr_banks = static_cast<uint8_t>(ctx.rom.chr.size() / rom::CHR_BANK_SIZE);
  return out;
}

// What every attempt of a run starts from.
struct Run {
  qn_util::ByteView body;
  std::string_view seed;
  const flags::Flags& flags;  // normalised
  const rom::Rom& base;
  const rng::Rng& master;
  std::string hash, flag_string;
  const std::optional<qn_util::Bytes>& sprite_ips;
  std::span<const Step> steps;

  // Up to MAX_ATTEMPTS attempts, each on fresh copies and its own streams, judging a game
  // with its items in place as `in_place` says; `refused_as_it_stands` is set when an
  // attempt's judgement of the world as it stands turned a game down.
  RandoResult<Output> attempts(InPlace in_place, bool& refused_as_it_stands) const {
    std::optional<RandoError> last_retry;
    std::optional<std::string_view> failing;  // the step every attempt so far failed at
    bool same_check = true;
    // What the failing check read over the attempts: a check reads more where an attempt's
    // decisions take the code that reads it.
    std::vector<std::string> reads;
    for (uint32_t attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
      Ctx ctx{.rom = base.clone(),
              .vanilla = base.clone(),
              .seed = std::string(seed),
              .state = {},
              .spoiler = {},
              .log_lines = {},
              .sprite_ips = sprite_ips,
              .rng = master,
              .flags = flags,
              .attempt = attempt,
              .shortfalls = {},
              .in_place = in_place};
      ctx.spoiler.set_header("Seed", std::string(seed));
      ctx.spoiler.set_header("Flags", flag_string);
      ctx.spoiler.set_header("Hash", hash);
      ctx.spoiler.set_header("Generator", "qnrs 0.1.0 (v" + std::to_string(GENERATOR_VERSION) + ")");

      RandoStatus r = qn_util::Status{};
      std::string_view at;
      for (const Step& step : steps) {
        at = step.name;
        r = run_writer(ctx, master, step);
        if (!r) break;
      }
      if (r) {
        at = kTextWriter;
        ctx.rom.register_writer(kTextWriter);
        r = text::flush(ctx);
        if (r) r = check_ownership(ctx.rom.conflicts);
      }
      refused_as_it_stands = refused_as_it_stands || ctx.refused_as_it_stands;
      if (r) return make_output(ctx, body, hash);
      if (!r.error().is_retry()) return qn_util::err(r.error());
      same_check = same_check && (!failing || (*failing == at && last_retry->check == r.error().check));
      failing = at;
      last_retry = std::move(r.error());
      for (const std::string& o : last_retry->reads)
        if (std::find(reads.begin(), reads.end(), o) == reads.end()) reads.push_back(o);
    }
    return qn_util::err(RandoError::no_valid_seed(
        MAX_ATTEMPTS, last_retry->text,
        same_check ? no_seed_cause(flags, *failing, last_retry->check, reads) : std::string{}));
  }
};

}  // namespace

const std::array<Step, STEP_COUNT> STEPS = {{
    {"start", start::apply},
    {"palaces", palaces::apply},
    {"overworld", overworld::apply},
    {"towns", towns::apply},
    {"spells", spells::apply},
    {"stats", stats::apply},
    {"items", items::apply},
    {"enemies", enemies::apply},
    {"drops", drops::apply},
    {"hints", hints::apply},
    {"qol", qol::apply},
    {"asm_features", asm_features::apply},
    {"cosmetic", cosmetic::apply},
}};

std::vector<Check> declared_checks() {
  // Each as the most it reads: the items kept in place and judged as written, both item
  // shuffles decided on, helpful hints for a world whose logic is not checked.
  const flags::Flags defaults;
  flags::Flags hints;
  hints.hints.helpful_hints = 1;
  items::Decisions both;
  both.palace = both.overworld = true;
  return {palaces::LAYOUT_CHECK, overworld::in_place_check(InPlace::AsWritten),
          overworld::attempts_check(defaults, InPlace::AsWritten), items::beatable_check(both),
          hints::text_check(hints, false)};
}

flags::Flags normalise(flags::Flags f) {
  for (uint8_t* v : {&f.start.heart_containers_min, &f.start.heart_containers_max, &f.start.magic_containers_min,
                     &f.start.magic_containers_max, &f.start.attack_level, &f.start.magic_level,
                     &f.start.life_level, &f.stats.attack_level_cap, &f.stats.magic_level_cap,
                     &f.stats.life_level_cap})
    *v = clamp_1_8(*v);
  f.palaces.palaces_to_complete_min = std::min<uint8_t>(f.palaces.palaces_to_complete_min, 6);
  f.palaces.palaces_to_complete_max = std::min<uint8_t>(f.palaces.palaces_to_complete_max, 6);
  raise_max(f.start.heart_containers_min, f.start.heart_containers_max);
  raise_max(f.start.magic_containers_min, f.start.magic_containers_max);
  raise_max(f.palaces.palaces_to_complete_min, f.palaces.palaces_to_complete_max);
  return f;
}

uint64_t master_seed(std::string_view seed, const flags::Flags& flags) {
  return digest_u64("qnrs-rando seed", {}, seed, flags);
}

std::string hash_code(std::string_view seed, const flags::Flags& flags) {
  qn_util::Bytes version;
  qn_util::push_u32_le(version, GENERATOR_VERSION);
  const uint64_t d = digest_u64("qnrs-rando hash", version, seed, flags);
  std::string out;
  for (int k = 0; k < 6; ++k) out += kHashAlphabet[(d >> (5 * k)) & 31];
  return out;
}

RandoStatus check_ownership(std::span<const rom::WriteConflict> conflicts) {
  if (conflicts.empty()) return qn_util::Status{};
  std::string text = "write-ownership conflict (" + std::to_string(conflicts.size()) + " bytes): ";
  log_conflicts(text, conflicts);
  return qn_util::err(RandoError::other(std::move(text)));
}

RandoResult<Output> randomize_with(qn_util::ByteView body, std::string_view seed, const flags::Flags& flags,
                                   std::optional<qn_util::Bytes> sprite_ips) {
  auto accepted = qn_assets::rom::verify_body(body);
  if (!accepted) return qn_util::err(RandoError::rom(accepted.error().message()));
  return randomize_unverified(body, seed, flags, std::move(sprite_ips));
}

RandoResult<Output> randomize_unverified(qn_util::ByteView body, std::string_view seed, const flags::Flags& flags,
                                         std::optional<qn_util::Bytes> sprite_ips) {
  return randomize_steps(body, seed, flags, std::move(sprite_ips), STEPS);
}

RandoResult<Output> randomize_steps(qn_util::ByteView body, std::string_view seed, const flags::Flags& flags,
                                    std::optional<qn_util::Bytes> sprite_ips, std::span<const Step> steps) {
  const flags::Flags normal = normalise(flags);
  RandoResult<rom::Rom> base = rom::Rom::from_body(body);
  if (!base) return qn_util::err(base.error());
  const rng::Rng master = rng::Rng::from_seed(master_seed(seed, normal));
  const Run run{body, seed, normal, *base, master, hash_code(seed, normal), normal.to_flag_string(), sprite_ips, steps};
  // A shared seed keeps giving the game it gave: the attempts judge a game with its items in
  // place as the world stands first, and only where none of them gives a game are they made
  // again, from the same streams, judging it as written. Where the first judgement turned no
  // game down the second would go the same way, and the first run's outcome stands.
  bool refused_as_it_stands = false;
  RandoResult<Output> first = run.attempts(InPlace::AsItStands, refused_as_it_stands);
  if (first || first.error().kind != RandoError::Kind::NoValidSeed || !refused_as_it_stands) return first;
  return run.attempts(InPlace::AsWritten, refused_as_it_stands);
}

}  // namespace qn_rando
