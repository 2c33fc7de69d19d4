/*
 * Turns a resolved overworld plan into a written game. apply resolves the plan and reports unmet
 * options, then build reads the four shipped continents and repeats attempt until one passes or
 * MAX_ATTEMPTS runs out. Each attempt copies the continents, moves connections, shuffles or
 * generates each continent, unhides East places, swaps palaces, syncs a world copy and writes a
 * cloned rom. A soft failure comes back as a reason string, tallied by its leading characters,
 * while a hard error ends the step. Only a successful attempt replaces ctx.rom and
 * ctx.state.world, and spoil then writes the spoiler lines.
 */
#include "qn_rando/overworld/overworld.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <variant>

#include "qn_rando/final_check.hpp"
#include "qn_rando/overworld/connect.hpp"
#include "qn_rando/overworld/encounters.hpp"
#include "qn_rando/overworld/gen.hpp"
#include "qn_rando/overworld/shuffle.hpp"
#include "qn_rando/overworld/sync.hpp"
#include "qn_rando/overworld/write.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_util/text.hpp"

namespace qn_rando::overworld {

using continent::Continent;
using continent::Reveal;
using map::Cont;

namespace {

using Continents = std::array<Continent, 4>;
using Tally = std::map<std::string, uint32_t>;

// The first `n` characters of a UTF-8 text.
std::string first_chars(const std::string& s, size_t n) {
  // Counts lead bytes. Each step passes one byte, then every continuation byte (top bits 10), so a
  // character is never cut. For a two-byte character followed by "a" with n = 1, both bytes of the
  // first character are taken and "a" is left out. An n beyond the length returns the whole text.
  size_t at = 0, chars = 0;
  while (at < s.size() && chars < n) {
    ++at;
    while (at < s.size() && (static_cast<uint8_t>(s[at]) & 0xC0) == 0x80) ++at;
    ++chars;
  }
  return s.substr(0, at);
}

using qn_util::text::quoted;

std::string tally_text(const Tally& t) {
  std::string out = "{";
  // Map order sorts the text by key. The separator is skipped only while out holds just the
  // opening brace, so two keys give {k1: 3, k2: 1}, with each key rendered by quoted.
  for (const auto& [key, count] : t) out += (out.size() > 1 ? ", " : "") + quoted(key) + ": " + std::to_string(count);
  return out + "}";
}

// Read on each call; setting OW_DEBUG only adds the stderr summaries in build.
bool debug() { return std::getenv("OW_DEBUG") != nullptr; }

bool nothing_to_do(const Plan& p) {
  // True only when every option has its no-change value: styles 0, no connections, no swap, both
  // places hidden, all three rates 2 (Normal, per rate_name) and no scene shuffle. In that case
  // apply skips build and the rom is left as it is.
  return p.style_west == 0 && p.style_dm == 0 && p.style_east == 0 && p.style_maze == 0 && p.connections == 0 &&
         !p.swap_palaces && p.hide_palace && p.hide_orvane && p.rate_west == 2 && p.rate_dm_maze == 2 &&
         p.rate_east == 2 && !p.scene_shuffle;
}

// What needs the continents read: any continent kept otherwise than shipped, connections
// moved, palaces swapped or a hidden place shown. Encounter rates and scenes do not.
bool changes_continents(const Plan& p) {
  return p.style_west != 0 || p.style_dm != 0 || p.style_east != 0 || p.style_maze != 0 || p.connections != 0 ||
         p.swap_palaces || !p.hide_palace || !p.hide_orvane;
}

// Shows the Flute- or Hammer-hidden places whose hide option is off. The reveal is cleared and the
// table marked for writing. For a place on the map, its icon is also drawn into the grid, with
// rows counted from FIRST_MAP_ROW: y = FIRST_MAP_ROW + 3 and x = 10 lands at index 3 * COLUMNS +
// 10. Places off the map change only the table.
void unhide_east(Continent& east, const Plan& plan) {
  for (uint8_t s = 0; s < SLOTS; ++s) {
    const bool flute = east.reveal[s] == Reveal::Flute && !plan.hide_palace;
    const bool hammer = east.reveal[s] == Reveal::Hammer && !plan.hide_orvane;
    if (!flute && !hammer) continue;
    east.reveal[s].reset();
    east.table_dirty = true;
    if (!on_map(east.locs[s].y)) continue;
    east.map_dirty = true;
    // A column past the grid writes no icon but still leaves map_dirty set.
    if (east.locs[s].x < map::COLUMNS)
      east.grid[static_cast<size_t>(east.locs[s].y - FIRST_MAP_ROW) * map::COLUMNS + east.locs[s].x] = east.icon[s];
  }
}

// Called when less_important is 2. Every shown Minor place is unshown and unrevealed, and the
// table is marked for writing; the map grid is not touched.
void remove_minor_places(Continent& c) {
  for (uint8_t s : c.placed()) {
    const loc::LocInfo* row = loc::catalogue_row(c.cont, s);
    if (!row || row->kind != loc::LocKind::Minor || !c.shown[s]) continue;
    c.shown[s] = false;
    c.reveal[s].reset();
    c.table_dirty = true;
  }
}

// The encounter rates and the scene shuffle, which need no continent: the scene lines for
// the spoiler, or the error that ends the step.
RandoResult<std::vector<std::string>> apply_encounters(rom::Rom& rom, const Plan& plan, rng::Rng& rng) {
  // Rates are written first, on every call; a failure here ends the step before any scene is
  // shuffled.
  if (RandoStatus r = encounters::set_rates(rom, plan.rate_west, plan.rate_dm_maze, plan.rate_east); !r)
    return qn_util::err(r.error());
  std::vector<std::string> scene_lines;
  if (plan.scene_shuffle) {
    // Bank 1, labelled West/DM, never takes lava scenes; bank 2, labelled East/Maze, takes them
    // when lava_scenes is set. The banks draw from rng in this order.
    for (const auto& [bank, region, lava] : {std::tuple<uint8_t, const char*, bool>{1, "West/DM", false},
                                             {2, "East/Maze", static_cast<bool>(plan.lava_scenes)}}) {
      auto scenes = encounters::shuffle_scenes(rom, bank, rng, plan.unsafe_scenes, lava);
      if (!scenes) return qn_util::err(scenes.error());
      // The placed byte splits into an area (low 6 bits) and a page (top 2 bits); 0x85 gives area
      // 5, page 2.
      for (const auto& [id, byte] : *scenes)
        scene_lines.push_back(std::string(region) + ": " + encounters::scene_name(id) + " -> area " +
                              std::to_string(byte & 0x3F) + " page " + std::to_string(byte >> 6));
    }
  }
  return scene_lines;
}

// One attempt; a soft failure comes back as its reason.
struct Success {
  // Everything an attempt produced, held apart from ctx until build accepts it, so a rejected
  // attempt leaves ctx.rom and ctx.state.world unchanged.
  rom::Rom rom;
  world::World world;
  Continents continents;
  connect::Set connections;
  std::vector<std::string> scene_lines;
};
using AttemptResult = qn_util::Result<std::variant<Success, std::string>, RandoError>;

// Works on copies: the vanilla continents, ctx.state.world and a clone of ctx.rom. The following
// come back as reason strings: retry errors from shuffle, generate or write; a dock clash; failed
// impossible or start checks; and, when items stay, an unbeatable in-place world. Other errors
// propagate.
AttemptResult attempt(Ctx& ctx, const Plan& plan, const Continents& vanilla, bool stay) {
  using Outcome = std::variant<Success, std::string>;
  Continents cs = vanilla;
  // Connections are drawn and applied before any continent is styled, so styling starts from
  // continents that already carry them.
  const connect::Set connections = connect::assign(plan.connections, ctx.rng, plan);
  connect::apply(cs, connections, plan);
  for (Continent& c : cs) {
    const uint8_t style = plan.style(static_cast<uint8_t>(c.cont));
    if (style == 0) continue;
    // Style 1 shuffles the shipped places; every other nonzero style goes to the generator.
    RandoStatus r = style == 1 ? shuffle::shuffle(c, ctx.rng, plan.legacy_locations, plan.shuffle_hidden)
                               : gen::generate(c, plan, ctx.rng);
    if (!r) {
      if (r.error().is_retry()) return Outcome{r.error().text};
      return qn_util::err(r.error());
    }
    // Minor places are dropped only from continents that were restyled; style-0 continents keep
    // theirs.
    if (plan.less_important == 2) remove_minor_places(c);
  }
  // cs[2] is treated as East, here and for east_changed below.
  unhide_east(cs[2], plan);
  swap_palaces(cs, plan, ctx.rng);
  // A clash after the swap is a soft failure, and the next attempt redraws everything.
  if (std::optional<std::string> clash = dock_clash(cs)) return Outcome{*clash};

  // Each attempt syncs a fresh copy of the current world. Connection routes are synced only when
  // the drawn set differs from the shipped one.
  world::World w = ctx.state.world;
  sync::sync(w, cs);
  if (connections != connect::vanilla_set()) connect::sync(w, cs, connections);
  if (w.check_logic) {
    if (std::optional<std::string> why = impossible(w)) return Outcome{*why};
    if (std::optional<std::string> why = start_check(w)) return Outcome{*why};
  }
  // With items in place, each attempt asks the per-world question (anywhere = false); build asked
  // the anywhere form once, before the loop.
  if (stay)
    if (std::optional<std::string> why = in_place_reason(ctx, w, false))
      return Outcome{"with the items where they are: " + *why};

  // The rom is cloned only after every check has passed.
  rom::Rom rom = ctx.rom.clone();
  // Legacy writing applies only when East is merely shuffled with legacy locations.
  const bool legacy = plan.style_east == 1 && plan.legacy_locations;
  const bool east_changed = cs[2].table_dirty || cs[2].map_dirty;
  if (RandoStatus r = write::write_all(rom, cs, legacy, east_changed); !r) {
    if (r.error().is_retry()) return Outcome{r.error().text};
    return qn_util::err(r.error());
  }
  // Encounters go into the cloned rom and draw from rng on every attempt, after the continent
  // draws. An error here is hard, not a retry.
  RandoResult<std::vector<std::string>> scene_lines = apply_encounters(rom, plan, ctx.rng);
  if (!scene_lines) return qn_util::err(scene_lines.error());
  return Outcome{Success{std::move(rom), std::move(w), std::move(cs), connections, std::move(*scene_lines)}};
}

}  // namespace

// Items stay only when both item shuffles are Off; any other value of either counts as moving
// them.
bool items_stay(const flags::Flags& flags) {
  return flags.items.shuffle_palace_items == flags::Tri::Off && flags.items.shuffle_overworld_items == flags::Tri::Off;
}

// AsWritten judges the world as final_check::as_judged makes it; otherwise the world is returned
// as given.
world::World in_place_world(const Ctx& ctx, world::World w) {
  if (ctx.in_place == InPlace::AsWritten) return final_check::as_judged(std::move(w), ctx.flags);
  return w;
}

// anywhere selects unbeatable_anywhere_reason (used before the attempts), and false selects
// unbeatable_reason (used inside each attempt). Only the as-it-stands branch records a refusal in
// ctx.refused_as_it_stands, and once the flag is true it stays true.
std::optional<std::string> in_place_reason(Ctx& ctx, const world::World& w, bool anywhere) {
  if (ctx.in_place == InPlace::AsWritten) {
    const world::World judged = in_place_world(ctx, w);
    return anywhere ? judged.unbeatable_anywhere_reason() : judged.unbeatable_reason();
  }
  std::optional<std::string> why = anywhere ? w.unbeatable_anywhere_reason() : w.unbeatable_reason();
  ctx.refused_as_it_stands = ctx.refused_as_it_stands || why.has_value();
  return why;
}

namespace {

// The overworld's options but its encounters, the item shuffles and what `as_judged` reads:
// the attempts' checks read all three, the check with the items in place the last.
const std::vector<std::string_view>& reads_of_the_checks() {
  // Built once: every overworld field except the four encounter options, prefixed "overworld.",
  // then the two item shuffle options. The string_views in reads point into this static vector, so
  // it must outlive them.
  static const std::vector<std::string> keys = [] {
    constexpr std::string_view kEncounters[] = {"encounter_rate", "shuffle_encounters", "allow_unsafe_path_encounters",
                                                "include_lava_in_encounter_shuffle"};
    std::vector<std::string> out;
    for (const flags::Field<flags::OverworldFlags>& field : flags::fields_of<flags::OverworldFlags>())
      if (std::find(std::begin(kEncounters), std::end(kEncounters), field.def.key) == std::end(kEncounters))
        out.push_back("overworld." + std::string(field.def.key));
    out.emplace_back("items.shuffle_palace_items");
    out.emplace_back("items.shuffle_overworld_items");
    return out;
  }();
  // AS_JUDGED_READS go last, so the final kGifts entries are exactly what as_judged reads.
  // in_place_check and attempts_check slice on that.
  static const std::vector<std::string_view> reads = [] {
    std::vector<std::string_view> out(keys.begin(), keys.end());
    out.insert(out.end(), std::begin(final_check::AS_JUDGED_READS), std::end(final_check::AS_JUDGED_READS));
    return out;
  }();
  return reads;
}

constexpr size_t kGifts = std::size(final_check::AS_JUDGED_READS);

}  // namespace

const Check& in_place_check(InPlace in_place) {
  static constexpr std::string_view kName = "check of the game with its items in place";
  // As written, the in-place check depends only on what as_judged reads; as it stands, it depends
  // on no option.
  static const Check as_written = {kName, std::span(reads_of_the_checks()).last(kGifts)};
  static const Check as_it_stands = {kName, {}};
  return in_place == InPlace::AsWritten ? as_written : as_it_stands;
}

// Both Checks are statics built from the same static list, so the result depends only on the
// arguments. The as_judged tail is dropped when the in-place check cannot run or runs as it
// stands.
const Check& attempts_check(const flags::Flags& flags, InPlace in_place) {
  static constexpr std::string_view kName = "checks of every attempt";
  const std::span<const std::string_view> all = reads_of_the_checks();
  static const Check with_gifts = {kName, all};
  static const Check without_gifts = {kName, all.first(all.size() - kGifts)};
  // Where an item shuffle moves the items, the check with them in place is never made.
  return items_stay(flags) && in_place == InPlace::AsWritten ? with_gifts : without_gifts;
}

// Reasons that share their first TALLY_KEY_CHARS characters are counted under one key.
std::string tally_key(const std::string& reason) { return first_chars(reason, TALLY_KEY_CHARS); }

// First writes one style line per continent. Then, for continents whose table or map changed, it
// writes one line per placed slot with a catalogue row, giving the column, the map-relative row (y
// - FIRST_MAP_ROW), the palace number and the hiding item. Rates are listed only when one differs
// from Normal (2), and the scene lines come last.
void spoil(Ctx& ctx, const Continents& continents, const Plan& plan, const std::vector<std::string>& scene_lines) {
  const auto line = [&](std::string text) { ctx.spoiler.line("Overworld", std::move(text)); };
  for (const Continent& c : continents)
    line(std::string(map::info(c.cont).name) + ": " + std::string(style_name(plan.style(static_cast<uint8_t>(c.cont)))));
  for (const Continent& c : continents) {
    if (!c.table_dirty && !c.map_dirty) continue;
    for (uint8_t s : c.placed()) {
      const loc::LocInfo* row = loc::catalogue_row(c.cont, s);
      if (!row) continue;
      std::string text = "  " + std::string(map::info(c.cont).name) + " / " + std::string(row->name) + ": column " +
                         std::to_string(c.locs[s].x) + ", row " + std::to_string(c.locs[s].y - FIRST_MAP_ROW);
      if (c.palace[s]) text += " (palace " + std::to_string(*c.palace[s]) + ")";
      if (c.reveal[s]) text += *c.reveal[s] == Reveal::Flute ? " [hidden: flute]" : " [hidden: hammer]";
      line(std::move(text));
    }
  }
  if (plan.rate_west != 2 || plan.rate_dm_maze != 2 || plan.rate_east != 2)
    line("Encounter rate: West " + std::string(rate_name(plan.rate_west)) + ", Dark Massif / Mist Isle " +
         std::string(rate_name(plan.rate_dm_maze)) + ", East " + std::string(rate_name(plan.rate_east)));
  for (const std::string& s : scene_lines) line("Encounter scene " + s);
}

RandoStatus apply(Ctx& ctx) {
  const Plan plan = resolve(ctx);
  // Runs before the no-change test, so shortfalls are reported even when nothing is built.
  tell_changes(ctx, plan);
  if (nothing_to_do(plan)) return qn_util::Status{};
  return build(ctx, plan);
}

RandoStatus build(Ctx& ctx, const Plan& plan) {
  // All four continents must read; any single failure takes the fallback below.
  Continents vanilla;
  for (size_t i = 0; i < 4; ++i) {
    RandoResult<Continent> c = Continent::vanilla(ctx.vanilla, map::ALL[i]);
    if (!c) {
      // Leaving the overworld as it is would hand back a game without what was asked for.
      if (changes_continents(plan))
        return qn_util::err(RandoError::other("overworld: the continents cannot be read (" + c.error().message() + ")"));
      // Rates and scenes live in tables of their own: they are applied all the same.
      RandoResult<std::vector<std::string>> scene_lines = apply_encounters(ctx.rom, plan, ctx.rng);
      if (!scene_lines) return qn_util::err(scene_lines.error());
      ctx.log("overworld: continents not read (" + c.error().message() + "); only the encounters changed");
      // Continents carrying only their identity, so spoil still prints each style line. Encounters
      // were written straight into ctx.rom, since no attempt runs.
      Continents kept;
      for (size_t k = 0; k < kept.size(); ++k) kept[k].cont = map::ALL[k];
      spoil(ctx, kept, plan, *scene_lines);
      return qn_util::Status{};
    }
    vanilla[i] = std::move(*c);
  }
  // Decided once from the flags and passed to every attempt.
  const bool stay = items_stay(ctx.flags);
  // With the items where they are, a game that cannot be finished even with every place
  // reached fails the items-in-place check below for every overworld: the attempts would draw
  // and test whole continents that cannot pass, and the pipeline would ask for them again on
  // each of its own attempts. Both checks judge the world as the run asks (as it stands, or as
  // the final check will see it once the items step has added its containers and tools).
  if (stay)
    if (std::optional<std::string> why = in_place_reason(ctx, ctx.state.world, true))
      return qn_util::err(RandoError::retry(
          "overworld: with the items where they are, no overworld lets the game be finished: " + *why,
          in_place_check(ctx.in_place)));

  // Holds the latest soft failure, which names the retry error if every attempt fails.
  std::string last = "no attempt";
  Tally tally;
  for (uint32_t counter = 0; counter < MAX_ATTEMPTS;) {
    // Each iteration after the first counts the previous attempt's reason. On success at attempt
    // 3, the tally holds two failures and the log says 2. The last failure of an exhausted run is
    // not counted.
    if (counter != 0 && !last.empty()) ++tally[tally_key(last)];
    ++counter;
    AttemptResult r = attempt(ctx, plan, vanilla, stay);
    // A hard error stops the loop; only reason strings are retried.
    if (!r) return qn_util::err(r.error());
    if (std::string* why = std::get_if<std::string>(&*r)) {
      last = std::move(*why);
      continue;
    }
    Success& ok = std::get<Success>(*r);
    // The only place ctx changes: the attempt's rom and world replace the current ones.
    ctx.rom = std::move(ok.rom);
    ctx.state.world = std::move(ok.world);
    if (!tally.empty())
      ctx.log("overworld: " + std::to_string(counter - 1) + " failed attempts first: " + tally_text(tally));
    if (debug()) std::fprintf(stderr, "overworld done after %u retries: %s\n", counter - 1, tally_text(tally).c_str());
    spoil(ctx, ok.continents, plan, ok.scene_lines);
    // Connection lines are added only when the drawn set differs from the shipped one, and then
    // all four are listed.
    if (ok.connections != connect::vanilla_set())
      for (size_t i = 0; i < 4; ++i)
        ctx.spoiler.line("Overworld", "Connection " + std::string(connect::connection_name(i)) + ": " +
                                          std::string(map::info(ok.connections[i].first).name) + " - " +
                                          std::string(map::info(ok.connections[i].second).name));
    return qn_util::Status{};
  }
  if (debug()) std::fprintf(stderr, "overworld gave up this attempt: %s\n", tally_text(tally).c_str());
  // Carries the last reason and the Check from attempts_check.
  return qn_util::err(RandoError::retry("overworld: " + last, attempts_check(ctx.flags, ctx.in_place)));
}

}  // namespace qn_rando::overworld
