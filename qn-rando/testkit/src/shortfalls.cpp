/*
 * Builds the test cases that check what a run tells about options it cannot apply as asked.
 * shortfall_cases pairs each input with the option a report line must stand beside, the text that
 * line should begin with, end with or contain, and other lines the same input also tells. An input
 * is flags, a ROM body that is either the synthetic vanilla one or one with a named region broken,
 * and sometimes a seed or sprite patch. applied_cases takes the `on` inputs of the Dependent
 * table, where the option must not be told as unused. Helpers that adjust a case edit out.back(),
 * so they must follow the call that added it.
 */
#include "qn_rando_testkit/shortfalls.hpp"

#include <array>
#include <type_traits>

#include "qn_rando/enemies.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/result.hpp"

namespace qn_rando_testkit {

namespace {

using namespace qn_rando::flags;

// Parses the flag strings of the reported cases; any parse failure goes to qn_util::fatal with the
// string and the error.
Flags from_string(std::string_view text) {
  auto f = Flags::from_flag_string(text);
  if (!f) qn_util::fatal("shortfall cases: flag string " + std::string(text) + ": " + f.error().message());
  return *f;
}

// Sets the option "group.key" to a value other than its default.
void set_option(Flags& f, std::string_view option) {
  // Every field whose "group.key" name equals `option` is changed, and fatal is called when none
  // matched.
  bool found = false;
  for_each_group(f, true, [&](auto& group) {
    using G = std::remove_cvref_t<decltype(group)>;
    for (const Field<G>& field : fields_of<G>()) {
      // Names are the group name, a dot and the field key, such as "overworld.west_size".
      if (std::string(group_name<G>()) + "." + std::string(field.def.key) != option) continue;
      // Picks lo + 1 when the default is lo and picks lo otherwise, so the value always differs
      // from the default: default 0 with lo 0 gives 1, and default 2 with lo 0 gives 0.
      field.set(group, field.def.def == field.def.lo ? field.def.lo + 1u : field.def.lo);
      found = true;
    }
  });
  if (!found) qn_util::fatal("shortfall cases: no option " + std::string(option));
}

// An IPS patch of one record.
qn_util::Bytes ips_record(uint32_t offset, qn_util::Bytes data) {
  // Laid out in the IPS format: the PATCH header, one record, then EOF.
  qn_util::Bytes p = {'P', 'A', 'T', 'C', 'H'};
  // The offset goes in three big-endian bytes and the size in two, so offset 0x20010 with one byte
  // of data gives 02 00 10 00 01.
  p.insert(p.end(), {static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset),
                     static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())});
  p.insert(p.end(), data.begin(), data.end());
  p.insert(p.end(), {'E', 'O', 'F'});
  return p;
}

// A Gilded Palace written without its Stormwing room.
void stormless(Flags& f) {
  // Only these three fields are set; each caller adds the option under test on top.
  f.palaces.gp_style = PalaceStyle::Reconstructed;
  f.palaces.remove_stormwing = true;
  f.palaces.stormwing_required = Tri::Off;
}

// An option that another option leaves without effect: `off` asks it where the other option
// switches it off, and the run tells `line` beside it; `on` asks it where nothing switches it
// off, and the run must not tell it as not applied, other than `also`. An option switched off
// in several ways has `on` in its first row only.
struct Dependent {
  // The case name shared by the shortfall case and the applied case built from this row.
  std::string_view what;
  // Builds the input where another option leaves this one without effect; every row has one.
  void (*off)(Flags&);
  std::string_view option, line;
  // May be nullptr, and then applied_cases makes no case for this row; rows that share an option
  // leave `on` to the first.
  void (*on)(Flags&);
  // A line the `on` run may still tell; it becomes the only allowed line of the applied case.
  std::string_view also = {};
  bool sprite_patch = false;  // `on` runs with a sprite patch
};

// Eighteen rows. Each gives one shortfall case from its `off` input, and the fifteen with a
// non-null `on` also give one applied case.
const Dependent kDependent[] = {
    {"mixing with only the palace items shuffled",
     [](Flags& f) { f.items.shuffle_palace_items = f.items.mix_overworld_and_palace_items = Tri::On; },
     "items.mix_overworld_and_palace_items",
     "items: palace and overworld items not mixed: the overworld's items are not shuffled",
     [](Flags& f) {
       // All three item options on gives mixing two shuffled pools; this one `on` serves all three
       // mixing rows.
       f.items.shuffle_palace_items = f.items.shuffle_overworld_items = f.items.mix_overworld_and_palace_items = Tri::On;
     }},
    {"mixing with only the overworld's items shuffled",
     [](Flags& f) { f.items.shuffle_overworld_items = f.items.mix_overworld_and_palace_items = Tri::On; },
     "items.mix_overworld_and_palace_items", "items: palace and overworld items not mixed: the palace items are not shuffled",
     nullptr},
    {"mixing with nothing shuffled", [](Flags& f) { f.items.mix_overworld_and_palace_items = Tri::On; },
     "items.mix_overworld_and_palace_items", "items: palace and overworld items not mixed: neither is shuffled", nullptr},
    {"P-bag caves without the overworld shuffle", [](Flags& f) { f.items.include_pbag_caves = Tri::On; },
     "items.include_pbag_caves", "items: P-bag caves not included: the overworld's items are not shuffled",
     [](Flags& f) { f.items.include_pbag_caves = f.items.shuffle_overworld_items = Tri::On; }},
    // No input of this build applies it: no step gives a town place a quest item that needs
    // another, as long as quest items stay out of the shuffle.
    {"quest-item chains with none to break", [](Flags& f) { f.items.prevent_spell_item_chains = true; },
     "items.prevent_spell_item_chains",
     "items: no quest-item chain to break: no town place gives a quest item that needs another", nullptr},
    {"duplicates with no shuffled place", [](Flags& f) { f.items.allow_important_item_duplicates = true; },
     "items.allow_important_item_duplicates",
     "items: no important item duplicated: no shuffled place holds a small item to give up",
     [](Flags& f) {
       // With the overworld items shuffled there is a shuffled place, so duplicates are no longer
       // told unused.
       f.items.allow_important_item_duplicates = true;
       f.items.shuffle_overworld_items = Tri::On;
     }},
    {"enemy mixing with no enemy shuffle", [](Flags& f) { f.enemies.mix_large_and_small = Tri::On; },
     "enemies.mix_large_and_small", "enemies: large and small enemies not mixed: no enemies are shuffled",
     [](Flags& f) { f.enemies.mix_large_and_small = f.enemies.shuffle_palace_enemies = Tri::On; }},
    {"generator matching with no enemy shuffle", [](Flags& f) { f.enemies.generators_always_match = false; },
     "enemies.generators_always_match", "enemies: generator matching setting not used: no enemies are shuffled",
     [](Flags& f) {
       f.enemies.generators_always_match = false;
       f.enemies.shuffle_overworld_enemies = Tri::On;
     }},
    {"level scaling with no cap lowered", [](Flags& f) { f.stats.scale_level_requirements_to_cap = true; },
     "stats.scale_level_requirements_to_cap", "stats: level requirements not scaled: no level cap is lowered",
     [](Flags& f) {
       // A magic cap of 5 is the lowered cap that the `off` line says is missing.
       f.stats.scale_level_requirements_to_cap = true;
       f.stats.magic_level_cap = 5;
     }},
    {"a beep threshold with the beep off",
     [](Flags& f) {
       // The `off` input pairs the threshold with beep frequency 3, which its line tells as the
       // beep being off; the `on` input sets the threshold alone.
       f.qol.beep_threshold = 2;
       f.qol.beep_frequency = 3;
     },
     "qol.beep_threshold", "qol: beep threshold not used: the beep is off", [](Flags& f) { f.qol.beep_threshold = 2; }},
    // Custom music is told as not implemented wherever the music plays.
    {"custom music with the music disabled",
     [](Flags& f) { f.cosmetic.disable_music = f.cosmetic.randomize_music = true; }, "cosmetic.randomize_music",
     "cosmetic: custom music not used: the music is disabled", [](Flags& f) { f.cosmetic.randomize_music = true; },
     "cosmetic: custom music is not implemented yet; original music kept"},
    {"item sprites with no sprite patch", [](Flags& f) { f.cosmetic.change_item_sprites = true; },
     "cosmetic.change_item_sprites", "cosmetic: item sprites not changed: no sprite patch was given",
     [](Flags& f) { f.cosmetic.change_item_sprites = true; }, {}, true},
    {"a start item limit with no start items", [](Flags& f) { f.start.start_items_limit = StartLimit::Two; },
     "start.start_items_limit", "start: start item limit not used: no start item is asked for or shuffled",
     [](Flags& f) {
       f.start.start_items_limit = StartLimit::Two;
       f.start.shuffle_starting_items = true;
     }},
    {"a start spell limit with no start spells", [](Flags& f) { f.start.start_spells_limit = StartLimit::One; },
     "start.start_spells_limit", "start: start spell limit not used: no start spell is asked for or shuffled",
     [](Flags& f) {
       f.start.start_spells_limit = StartLimit::One;
       f.start.start_with_jump = true;
     }},
    {"a random flag rate with nothing Random", [](Flags& f) { f.start.random_flag_rate = 3; }, "start.random_flag_rate",
     "options: start.random_flag_rate has no effect: no option that a step reads is asked Random; it changes only the "
     "seed and the hash code",
     [](Flags& f) {
       // Making one read option Random gives the rate something to act on.
       f.start.random_flag_rate = 3;
       f.items.shuffle_palace_items = Tri::Random;
     }},
    // Two start items asked past a limit of one: the one left out is told beside its own option.
    {"a start item the limit leaves out",
     [](Flags& f) {
       // Both items are asked with room for one, so the run leaves the Glove out and tells it
       // beside start.start_with_glove; `on` raises the limit to two.
       f.start.start_with_candle = f.start.start_with_glove = true;
       f.start.start_items_limit = StartLimit::One;
     },
     "start.start_with_glove", "start: Glove not given at the start: the start item limit is 1",
     [](Flags& f) {
       f.start.start_with_candle = f.start.start_with_glove = true;
       f.start.start_items_limit = StartLimit::Two;
     }},
    // The Stormwing's own options, over a Gilded Palace written without its room.
    {"an aggressive Stormwing that was removed",
     [](Flags& f) {
       stormless(f);
       f.palaces.aggressive_stormwing = true;
     },
     "palaces.aggressive_stormwing", "enemies: aggressive Stormwing not used: the Gilded Palace has no Stormwing room",
     [](Flags& f) {
       // Reconstructed without stormless() keeps the Stormwing room, so the option applies.
       f.palaces.gp_style = PalaceStyle::Reconstructed;
       f.palaces.aggressive_stormwing = true;
     }},
    {"a dark Stormwing room that was removed",
     [](Flags& f) {
       stormless(f);
       f.qol.darken_stormwing = true;
     },
     "qol.darken_stormwing", "qol: dark Stormwing room not used: the Gilded Palace has no Stormwing room",
     [](Flags& f) {
       f.palaces.gp_style = PalaceStyle::Reconstructed;
       f.qol.darken_stormwing = true;
     }},
};

}  // namespace

// File offset $20010 is past the header and the 128 KiB of program of the smaller image.
qn_util::Bytes whole_sprite_patch() { return ips_record(0x20010, {0x5A}); }

// Every case starts from default Flags and a chosen body. `add` runs the setter on the flags
// before storing the case, so setters may capture this function's locals by reference.
std::vector<ShortfallCase> shortfall_cases(const SyntheticVanilla& v) {
  std::vector<ShortfallCase> out;
  // Arguments are the case name, a callable that edits the flags, the body, the option the line
  // must stand beside (empty for lines tied to no option), and the expected start and, if given,
  // end of that line.
  const auto add = [&](std::string what, auto&& set, qn_util::Bytes body, std::string option, std::string begins,
                       std::string ends = {}) {
    // Fields not passed in start empty or fixed; the helpers below overwrite also, seed, contains
    // or sprite_ips on out.back() right after each add.
    ShortfallCase c{std::move(what), {}, std::move(body), std::nullopt, std::move(option), std::move(begins),
                    std::move(ends), {}, "short", {}};
    set(c.flags);
    out.push_back(std::move(c));
  };
  // A setter that leaves every flag at its default, for cases driven by the body or the sprite
  // patch alone.
  const auto none = [](Flags&) {};
  // Held by reference; add takes its body by value, so each case gets its own copy.
  const qn_util::Bytes& plain = v.body();

  // Without its map the start field is walled in: the world is relaxed until it solves.
  add("a world that does not solve as read", none, v.broken("West Vandria map"), "",
      "start: the vanilla world does not look like the game; not required: ");

  add("a grown style that keeps getting stuck",
      [](Flags& f) {
        // Too few distinct side views for a Sequential palace that never repeats one.
        f.palaces.normal_style = PalaceStyle::Sequential;
        f.palaces.normal_length = PalaceLength::Short;
        f.palaces.no_duplicate_rooms_by_layout = true;
      },
      plain, "palaces.normal_style", "palaces: palace ", " kept getting stuck; built as Reconstructed");
  // The same run tells this line and the stuck line, so it is set as `also` of that case and as
  // the expected line of the next.
  const std::string larger = "palaces: palace 5: 18 rooms instead of 12-16: its layout came out larger than that";
  out.back().also = {larger};
  // The same input: a grown layout that came out larger than the length asked.
  out.push_back(out.back());
  out.back().what = "a grown palace larger than its length";
  out.back().option = "palaces.normal_length";
  out.back().begins = larger;
  out.back().ends.clear();
  for (const char* p : {"2", "4", "5"})
    out.back().also.push_back("palaces: palace " + std::string(p) + ": Sequential kept getting stuck; built as Reconstructed");
  // Mirror and Vanilla-weighted Gilded Palaces are both told as rebuilt Reconstructed, each beside
  // palaces.gp_style.
  add("a Gilded Palace asked as Mirror", [](Flags& f) { f.palaces.gp_style = PalaceStyle::Mirror; }, plain, "palaces.gp_style",
      "palaces: palace 7: Mirror has no Gilded Palace form; built as Reconstructed");
  add("a Gilded Palace asked as Vanilla-weighted", [](Flags& f) { f.palaces.gp_style = PalaceStyle::VanillaWeighted; }, plain,
      "palaces.gp_style", "palaces: palace 7: Vanilla-weighted has no Gilded Palace form; built as Reconstructed");
  add("a Stormwing removed and required",
      [](Flags& f) {
        f.palaces.gp_style = PalaceStyle::Reconstructed;
        f.palaces.remove_stormwing = true;
      },
      plain, "palaces.remove_stormwing", "palaces: Stormwing kept: the Stormwing is required");
  // Unlike the case above, the requirement is off and the Gilded Palace style is left at its
  // default; the line gives the Vanilla build as the reason instead of the requirement.
  add("a Stormwing removed from a vanilla Gilded Palace",
      [](Flags& f) {
        f.palaces.remove_stormwing = true;
        f.palaces.stormwing_required = Tri::Off;
      },
      plain, "palaces.remove_stormwing", "palaces: Stormwing kept: the Gilded Palace is built Vanilla");
  // The same input tells this line too; it is reused later as the expected line of the
  // Stormwing-optional case.
  const std::string unrequired =
      "palaces: Stormwing requirement not used: the Gilded Palace is built Vanilla and keeps its Stormwing";
  out.back().also = {unrequired};
  // include_vanilla_rooms Off still falls back to the original rooms; the Random case further down
  // expects the same line.
  add("no room pack", [](Flags& f) { f.palaces.include_vanilla_rooms = Tri::Off; }, plain,
      "palaces.include_vanilla_rooms", "palaces: no room pack loaded, using the original rooms anyway");
  // What the palace plan changes of an option asked, or leaves unread; first the reported
  // flag strings with their seeds.
  const auto told = [&](std::string what, auto&& set, std::string option, std::string begins,
                        std::string contains = {}) {
    add(std::move(what), set, plain, std::move(option), std::move(begins));
    out.back().contains = std::move(contains);
  };
  // The setter replaces the whole Flags with the parsed string, and the seed is set after the add;
  // the case name joins the flag string and the option.
  const auto reported = [&](std::string seed, std::string_view flag_string, std::string option, std::string line) {
    // flag_string is captured by reference; the setter runs inside add, while the argument still
    // exists.
    told("reported: " + std::string(flag_string) + " " + option, [&](Flags& f) { f = from_string(flag_string); },
         std::move(option), std::move(line));
    out.back().seed = std::move(seed);
  };
  reported("ctl", "1AAmAABiI", "palaces.item_rooms_per_palace",
           "palaces: palaces 1-6: 1 item room instead of 2: a Vanilla palace holds at most 1");
  reported("short", "1AAcVQQ", "palaces.boss_rooms_exit",
           "palaces: palaces 1-7: a Tower palace's boss room does not lead on");
  reported("ctl", "1AAgAQM", "palaces.dark_tovan_min_distance",
           "palaces: palace 7: a Vanilla shuffle palace has no minimum boss distance");
  // The reported build cuts: each line such an input tells, as a case of its own whose
  // input tells the others too.
  const auto reported_all = [&](std::string seed, std::string_view flag_string,
                                std::vector<std::pair<std::string, std::string>> lines) {
    for (const auto& [option, line] : lines) {
      reported(seed, flag_string, option, line);
      for (const auto& [other_option, other] : lines)
        if (other != line) out.back().also.push_back(other);
    }
  };
  // The line told for an option that no step reads.
  const auto unread_line = [](std::string_view option) {
    return "options: " + std::string(option) + " has no effect: no step of this build reads it; it changes only the seed "
                                                "and the hash code";
  };
  reported_all("e", "1AAhCsGAnAAYREQ",
               {{"palaces.item_rooms_per_palace",
                 "items: palace items outside the palaces: Flute at Sunken P-Bag Cave and Candle at Desert Tile: no "
                 "item room of the palaces was left for them"},
                {"palaces.item_rooms_per_palace",
                 "palaces: palaces 2 and 3: 1 item room instead of 0: the palace items were to stay in the palaces, but "
                 "they have only 4 item rooms"},
                {"palaces.item_rooms_per_palace",
                 "palaces: palaces 4 and 6: 1 item room instead of 0: the palace items were to stay in the palaces, but "
                 "they have only 4 item rooms; a Mirror palace takes only shipped item rooms with a single exit, and its "
                 "draws found no more"},
                {"palaces.normal_length",
                 "palaces: palace 1: 5 rooms instead of 7-16: the build cut it to what its group's room tables had left"},
                {"palaces.normal_length",
                 "palaces: palace 5: 13 rooms instead of 14-32: the build cut it to what its group's room tables had "
                 "left"},
                {"palaces.include_extra_rooms_a", unread_line("palaces.include_extra_rooms_a")},
                {"palaces.include_extra_rooms_b", unread_line("palaces.include_extra_rooms_b")},
                {"palaces.randomize_boss_item_drop", unread_line("palaces.randomize_boss_item_drop")}});
  reported_all("b", "1AAdCF0CgogAUR",
               {{"palaces.item_rooms_per_palace",
                 "items: palace items outside the palaces: Raft at West P-Bag Cave: no item room of the palaces was left "
                 "for them"},
                {"palaces.item_rooms_per_palace",
                 "palaces: palace 5: 1 item room instead of 2: its layout has no more side dead ends that an item room "
                 "fits"},
                {"palaces.remove_stormwing", "palaces: Stormwing kept: the Stormwing is required"},
                {"palaces.restart_at_palaces_on_game_over", unread_line("palaces.restart_at_palaces_on_game_over")},
                {"palaces.randomize_boss_item_drop", unread_line("palaces.randomize_boss_item_drop")}});
  // A grown Gilded Palace whose Stormwing is required ends at its boss room, asked to lead on.
  reported_all("a", "1AAcBwQ",
               {{"palaces.boss_rooms_exit", "palaces: palaces 1-6: a Vanilla palace's boss room does not lead on"},
                {"palaces.boss_rooms_exit",
                 "palaces: palace 7: the boss room does not lead on: the Stormwing is required, and a grown Gilded "
                 "Palace then ends at its boss room"}});
  // Two flag strings, one case each, that differ only in the palace style their lines name.
  for (const auto& [flag_string, style] : {std::pair{"1AAmcABg", "Reconstructed"}, std::pair{"1AAmUABg", "Tower"}})
    reported("a", flag_string, "palaces.item_rooms_per_palace",
             "palaces: palaces 1-6: 1 item room instead of 2: a " + std::string(style) +
                 " palace takes only shipped item rooms with a single exit, and its draws found no more");
  // Mixing drawn after the plan kept the palace items apart: the claim that the palaces hold
  // them is settled by what the placement did.
  reported("0", "1AAmAAAlL", "palaces.item_rooms_per_palace",
           "palaces: palaces 1-6: 1 item room instead of 0: the palace items were to stay in the palaces, but mixing "
           "with the overworld's was drawn at random and Glove, Candle, Cross and Flute lie outside them");
  told("a Vanilla shuffle palace's boss room",
       [](Flags& f) {
         f.palaces.normal_style = PalaceStyle::VanillaShuffle;
         f.palaces.boss_rooms_exit = 1;
       },
       "palaces.boss_rooms_exit", "palaces: palaces 1-6: a Vanilla shuffle palace's boss room does not lead on");
  out.back().also = {"palaces: palace 7: a Vanilla palace's boss room does not lead on"};
  // The line starts with "palaces: palace" and must contain the given text, leaving the palace
  // number open.
  told("falls judged per palace in vanilla palaces", [](Flags& f) { f.palaces.drop_style = 2; }, "palaces.drop_style",
       "palaces: palace", "a Vanilla palace's falls are not judged");
  told("a Vanilla Gilded Palace's boss distance", [](Flags& f) { f.palaces.dark_tovan_min_distance = 1; },
       "palaces.dark_tovan_min_distance", "palaces: palace 7: a Vanilla palace has no minimum boss distance");
  told("a Stormwing optional in a Vanilla Gilded Palace", [](Flags& f) { f.palaces.stormwing_required = Tri::Off; },
       "palaces.stormwing_required", unrequired);
  told("the original rooms asked at random", [](Flags& f) { f.palaces.include_vanilla_rooms = Tri::Random; },
       "palaces.include_vanilla_rooms", "palaces: no room pack loaded, using the original rooms anyway");
  // With the palace items not shuffled, a request for zero item rooms is raised back to one.
  told("item rooms asked away while the palace items stay", [](Flags& f) { f.palaces.item_rooms_per_palace = 0; },
       "palaces.item_rooms_per_palace",
       "palaces: palaces 1-6: 1 item room instead of 0: the palace items are not shuffled, so every palace keeps one");
  told("item rooms asked away while the palace items are kept apart",
       [](Flags& f) {
         f.palaces.item_rooms_per_palace = 0;
         f.items.shuffle_palace_items = Tri::On;
       },
       "palaces.item_rooms_per_palace", "palaces: palace",
       ": 1 item room instead of 0: the overworld's items are not mixed in, so the palaces hold the six palace items "
       "themselves");
  // Begin and end are both given, so the palace number and the minimum length between them may
  // vary.
  told("short vanilla palaces", [](Flags& f) { f.palaces.normal_length = PalaceLength::Short; },
       "palaces.normal_length", "palaces: palace ", ": a Vanilla palace has at least ");
  told("falls judged in vanilla palaces", [](Flags& f) { f.palaces.drop_style = 0; }, "palaces.drop_style",
       "palaces: palaces 1-7: a Vanilla palace's falls are not judged");
  // No palace style is Random by default, so allowing vanilla among random styles has nothing to
  // act on.
  told("vanilla styles allowed with no style drawn", [](Flags& f) { f.palaces.random_styles_allow_vanilla = true; },
       "palaces.random_styles_allow_vanilla", "palaces: no palace style is drawn at random");
  // Both this case and the next rely on no palace being grown under the default styles.
  told("blocking rooms with no palace grown", [](Flags& f) { f.palaces.blocking_rooms_in_any_palace = true; },
       "palaces.blocking_rooms_in_any_palace", "palaces: blocking rooms reach only grown palaces 1-6, and none is grown");
  told("no repeated layouts with no palace grown", [](Flags& f) { f.palaces.no_duplicate_rooms_by_layout = true; },
       "palaces.no_duplicate_rooms_by_layout", "palaces: no palace is grown, so none is checked for repeated room layouts");
  told("no repeated layouts in a grown Gilded Palace",
       [](Flags& f) {
         f.palaces.gp_style = PalaceStyle::Reconstructed;
         f.palaces.no_duplicate_rooms_by_layout = true;
       },
       "palaces.no_duplicate_rooms_by_layout",
       "palaces: palace 7: the Gilded Palace is not checked for repeated room layouts");
  told("no repeated enemies in large grown palaces",
       [](Flags& f) {
         f.palaces.normal_style = PalaceStyle::Reconstructed;
         f.palaces.no_duplicate_rooms_by_enemies = true;
       },
       "palaces.no_duplicate_rooms_by_enemies", "palaces: palace",
       ": a palace of 22 rooms or more is not checked for repeated room enemies");

  // What the overworld plan changes of an option asked, or leaves unread.
  // This string asks four continents' styles at once, and each is told beside its own option.
  const std::pair<std::string, std::string> styles[] = {
      {"overworld.west_biome", "overworld: West Vandria: Volcano has no West Vandria form; built as Caldera"},
      {"overworld.dm_biome", "overworld: Dark Massif: Dry canyon has no Dark Massif form; built as Canyon"},
      {"overworld.east_biome", "overworld: East Vandria: Caldera has no East Vandria form; built as Volcano"},
      {"overworld.maze_biome", "overworld: Mist Isle: Islands has no Mist Isle form; built as Vanilla-like"}};
  // Four cases from one flag string and seed "o1", each listing the three other style lines in
  // `also`; unlike reported_all, this loop compares by option.
  for (const auto& [option, line] : styles) {
    reported("o1", "1AwAHhT", option, line);
    for (const auto& [other, other_line] : styles)
      if (other != option) out.back().also.push_back(other_line);
  }
  told("a Dark Massif asked Volcano", [](Flags& f) { f.overworld.dm_biome = Biome::Volcano; }, "overworld.dm_biome",
       "overworld: Dark Massif: Volcano has no Dark Massif form; built as Caldera");
  told("a West asked Canyon built Dry canyon", [](Flags& f) { f.overworld.west_biome = Biome::Canyon; },
       "overworld.west_biome", "overworld: West Vandria: Canyon is drawn with Dry canyon; built as Dry canyon");
  // Shared tails for lines about continents kept as shipped and about options that need West or
  // East Vandria generated.
  const std::string kept = "it is kept as shipped", no_land = " not used: neither West nor East Vandria is generated";
  told("the size of a kept continent", [](Flags& f) { f.overworld.maze_size = ContinentSize::Small; },
       "overworld.maze_size", "overworld: Mist Isle: size not used: " + kept);
  // set_option picks a non-default size; the setter captures the loop pair by reference and runs
  // inside told.
  for (const auto& size : {std::pair{"overworld.west_size", "West Vandria"}, std::pair{"overworld.dm_size", "Dark Massif"},
                            std::pair{"overworld.east_size", "East Vandria"}})
    told(std::string("the size of a kept ") + size.second, [&size](Flags& f) { set_option(f, size.first); }, size.first,
         "overworld: " + std::string(size.second) + ": size not used: " + kept);
  // A shuffled east continent still ignores its size, and the line gives a different reason than
  // for a kept one.
  told("the size of a shuffled continent",
       [](Flags& f) {
         f.overworld.east_biome = Biome::VanillaShuffled;
         f.overworld.east_size = ContinentSize::Medium;
       },
       "overworld.east_size", "overworld: East Vandria: size not used: only its locations are shuffled");
  told("the climate of a kept continent", [](Flags& f) { f.overworld.west_climate = Climate::Chaos; },
       "overworld.west_climate", "overworld: West Vandria: climate not used: " + kept);
  told("the climate of a Vanilla-like Dark Massif",
       [](Flags& f) {
         f.overworld.dm_biome = Biome::VanillaLike;
         f.overworld.dm_climate = Climate::Scrubland;
       },
       "overworld.dm_climate", "overworld: Dark Massif: climate not used: a Vanilla-like Dark Massif has none");
  told("a Vanilla-weighted Dark Massif",
       [](Flags& f) {
         f.overworld.dm_biome = Biome::Islands;
         f.overworld.dm_climate = Climate::VanillaWeighted;
       },
       "overworld.dm_climate",
       "overworld: Dark Massif: the Vanilla-weighted climate has no Dark Massif form; built Classic");
  // These four cases leave every continent at its default, so each line ends with the no-land
  // tail.
  told("good boots with no land generated", [](Flags& f) { f.overworld.good_boots = Tri::On; }, "overworld.good_boots",
       "overworld: good boots" + no_land);
  told("the connection cave rule with no land generated",
       [](Flags& f) { f.overworld.restrict_connection_cave_shuffle = Tri::Off; },
       "overworld.restrict_connection_cave_shuffle", "overworld: the connection cave rule" + no_land);
  told("blocked connection caves with no land generated",
       [](Flags& f) { f.overworld.allow_connection_caves_blocked = true; }, "overworld.allow_connection_caves_blocked",
       "overworld: blocked connection caves" + no_land);
  told("isolated minor places with no land generated", [](Flags& f) { f.overworld.less_important_locations = 1; },
       "overworld.less_important_locations", "overworld: isolated minor places" + no_land);
  // Level 2 removes minor places rather than isolating them, and the line blames the kept
  // continents instead of missing land.
  told("minor places removed from kept continents", [](Flags& f) { f.overworld.less_important_locations = 2; },
       "overworld.less_important_locations", "overworld: minor places not removed: every continent is kept as shipped");
  told("legacy locations with nothing shuffled", [](Flags& f) { f.overworld.legacy_vanilla_shuffled_locations = true; },
       "overworld.legacy_vanilla_shuffled_locations",
       "overworld: legacy shuffled locations not used: no continent has its locations shuffled");
  told("Pellam woods of a kept West", [](Flags& f) { f.overworld.generate_pellam_woods = Tri::Off; },
       "overworld.generate_pellam_woods", "overworld: West Vandria: Pellam woods setting not used: " + kept);
  told("the river devil of a kept East", [](Flags& f) { f.overworld.river_devil_blocker = 1; },
       "overworld.river_devil_blocker", "overworld: East Vandria: river devil setting not used: " + kept);
  told("the rocks of a kept East", [](Flags& f) { f.overworld.east_rocks = Tri::Off; }, "overworld.east_rocks",
       "overworld: East Vandria: rocks setting not used: " + kept);
  told("connections with too few continents generated", [](Flags& f) { f.overworld.continent_connections = 2; },
       "overworld.continent_connections",
       "overworld: continent connections kept as shipped: they move only when West and East Vandria are generated "
       "with Dark Massif or Mist Isle");
  told("hidden places of a kept East", [](Flags& f) { f.overworld.shuffle_hidden_locations = Tri::On; },
       "overworld.shuffle_hidden_locations", "overworld: hidden places not moved: East Vandria is kept as shipped");
  told("hidden places with none hidden",
       [](Flags& f) {
         f.overworld.east_biome = Biome::VanillaShuffled;
         f.overworld.shuffle_hidden_locations = Tri::On;
         f.overworld.hide_palace = f.overworld.hide_orvane = Tri::Off;
       },
       "overworld.shuffle_hidden_locations", "overworld: hidden places not moved: no place is hidden");
  // Without a palace swap between continents, shuffling the Gilded Palace has nothing to act on.
  told("the Gilded Palace with no palace swap", [](Flags& f) { f.overworld.shuffle_gilded_palace = Tri::On; },
       "overworld.shuffle_gilded_palace",
       "overworld: the Gilded Palace not swapped: palaces are not swapped between continents");
  told("encounter scenes with no encounters",
       [](Flags& f) {
         f.overworld.encounter_rate = 0;
         f.overworld.shuffle_encounters = Tri::On;
       },
       "overworld.shuffle_encounters", "overworld: encounter scenes not shuffled: there are no encounters");
  // Encounter rate 0 leaves the scene shuffle unused, and with it the road scenes, so this input
  // tells both lines.
  told("road scenes with no encounters",
       [](Flags& f) {
         f.overworld.encounter_rate = 0;
         f.overworld.shuffle_encounters = Tri::On;
         f.overworld.allow_unsafe_path_encounters = true;
       },
       "overworld.allow_unsafe_path_encounters",
       "overworld: road encounter scenes not used: encounter scenes are not shuffled");
  out.back().also = {"overworld: encounter scenes not shuffled: there are no encounters"};
  told("road scenes with no scene shuffle", [](Flags& f) { f.overworld.allow_unsafe_path_encounters = true; },
       "overworld.allow_unsafe_path_encounters",
       "overworld: road encounter scenes not used: encounter scenes are not shuffled");
  told("lava scenes with no scene shuffle", [](Flags& f) { f.overworld.include_lava_in_encounter_shuffle = true; },
       "overworld.include_lava_in_encounter_shuffle",
       "overworld: lava encounter scenes not used: encounter scenes are not shuffled");

  // From here on, v.broken(name) gives a body whose named region no longer matches the synthetic
  // vanilla one, and the line tells the step skipped or left alone.
  add("palace tables that are not the shipped ones",
      [](Flags& f) { f.palaces.normal_style = PalaceStyle::Reconstructed; }, v.broken("palace group B connections"),
      "palaces.normal_style", "palaces: the ROM's palace tables are not the vanilla ones; palaces left alone");

  // The expected text stops after "skipped: ", leaving the reason that follows it open.
  add("a New Orvane threshold that is not the game's",
      [](Flags& f) { f.towns.randomize_new_orvane_jar_requirements = true; }, v.broken("New Orvane threshold"),
      "towns.randomize_new_orvane_jar_requirements", "towns: New Orvane requirement skipped: ");
  add("town tables without the wizards' exits", [](Flags& f) { f.towns.shorten_wizards = true; },
      v.broken("town exits A: room 35"), "towns.shorten_wizards",
      "towns: wizard shortcuts skipped: town tables look unusual: only 10 wizard shortcuts found");

  // Shared tail for the three item-pool options kept vanilla.
  const std::string npc_patch = " in the shuffle needs the town NPC item patch, which is not implemented yet; kept vanilla";
  add("spells in the item shuffle", [](Flags& f) { f.items.include_spells = Tri::On; }, plain, "items.include_spells",
      "items: including spells" + npc_patch);
  add("sword techniques in the item shuffle", [](Flags& f) { f.items.include_sword_techs = Tri::On; }, plain,
      "items.include_sword_techs", "items: including sword techniques" + npc_patch);
  add("quest items in the item shuffle", [](Flags& f) { f.items.include_quest_items = Tri::On; }, plain,
      "items.include_quest_items", "items: including quest items" + npc_patch);

  // A copy of the plain body with one byte of the dripper spawn site changed, so that site no
  // longer holds the code the step looks for.
  qn_util::Bytes dripper = plain;
  dripper[v.offset(4, qn_rando::enemies::DRIPPER_SPAWN)] = 0xAD;
  add("a dripper spawn that is not the game's", [](Flags& f) { f.enemies.dripper_enemy = 3; }, dripper,
      "enemies.dripper_enemy", "enemies: dripper spawn code not found, dripper left alone");

  // The expected text stops at "holds ", leaving open the bytes found there.
  add("a drop frequency site holding other bytes", [](Flags& f) { f.drops.shuffle_drop_frequency = true; },
      v.broken("drop frequency"), "drops.shuffle_drop_frequency", "drops: drop frequency skipped: bank 7 $E89F holds ");
  add("a drop counter site holding other bytes", [](Flags& f) { f.drops.standardize_drops = true; },
      v.broken("drop counter"), "drops.standardize_drops", "drops: standardized drops skipped: bank 7 $E8AD holds ");

  add("walkthrough tiles already changed", [](Flags& f) { f.hints.reveal_walkthrough_walls = true; },
      v.broken("walkthrough wall tiles: bank 4"), "hints.reveal_walkthrough_walls",
      "hints: walkthrough tiles at 4:$818D already changed, left alone");
  // One broken table stops every text option, so a single option stands in for the others here.
  add("an unreadable dialog table", [](Flags& f) { f.hints.helpful_hints = 1; }, v.broken("dialog pointer table"),
      "hints.helpful_hints", "hints: dialog table unreadable, text options skipped");
  // The option is empty because the hash line is not tied to any one option.
  add("a file-select screen without its heading", [](Flags& f) { f.qol.bug_fixes = true; },
      v.broken("file-select heading"), "", "hints: file-select heading not found, hash not drawn");

  // Each guarded site of the quality-of-life patches, holding other bytes.
  struct QolSite {
    const char* region;
    void (*set)(Flags&);
    const char* option;
    const char* begins;
  };
  // Ten sites; the two beep compare rows break the same region, once under beep_frequency and once
  // under beep_threshold, each with its own line.
  static constexpr QolSite kQolSites[] = {
      {"text open delay", [](Flags& f) { f.qol.fast_text = true; }, "qol.fast_text",
       "qol: fast text (open) skipped: bank 3 $B614 holds "},
      {"text letter delay", [](Flags& f) { f.qol.fast_text = true; }, "qol.fast_text",
       "qol: fast text (letter) skipped: bank 3 $B74D holds "},
      {"text line delay", [](Flags& f) { f.qol.fast_text = true; }, "qol.fast_text",
       "qol: fast text (line) skipped: bank 3 $B656 holds "},
      {"cast delay store", [](Flags& f) { f.qol.fast_spell_casting = true; }, "qol.fast_spell_casting",
       "qol: fast spell casting skipped: bank 0 $8E05 holds "},
      {"beep compare", [](Flags& f) { f.qol.beep_frequency = 3; }, "qol.beep_frequency",
       "qol: beep off skipped: bank 7 $D4D4 holds "},
      {"beep compare", [](Flags& f) { f.qol.beep_threshold = 2; }, "qol.beep_threshold",
       "qol: beep threshold skipped: bank 7 $D4D4 holds "},
      {"beep period", [](Flags& f) { f.qol.beep_frequency = 1; }, "qol.beep_frequency",
       "qol: beep frequency skipped: bank 6 $93B1 holds "},
      {"death flash end", [](Flags& f) { f.qol.remove_flashing = true; }, "qol.remove_flashing",
       "qol: death flash end skipped: bank 7 $CA08 holds "},
      {"300 experience", [](Flags& f) { f.qol.bug_fixes = true; }, "qol.bug_fixes",
       "qol: 300 experience skipped: bank 7 $DDCC holds "},
      {"Colthorn slot clear", [](Flags& f) { f.qol.bug_fixes = true; }, "qol.bug_fixes",
       "qol: Colthorn slot clear skipped: bank 4 $BEB1 holds "},
  };
  // One case per site, named after its region and built on that region's broken body.
  for (const QolSite& site : kQolSites)
    add(std::string("a quality-of-life site holding other bytes: ") + site.region, site.set, v.broken(site.region),
        site.option, site.begins);
  add("pause-pane code moved", [](Flags& f) { f.qol.up_a_on_controller_1 = true; }, v.broken("pause pane check 1"),
      "qol.up_a_on_controller_1", "qol: Up+Select on controller 1 skipped: pause-pane code moved");
  add("Stormwing flash code moved", [](Flags& f) { f.qol.darken_stormwing = true; }, v.broken("Stormwing flash load"),
      "qol.darken_stormwing", "qol: dark Stormwing room skipped: flash code moved");
  // Options that are not implemented run on the plain body, since their line does not depend on
  // the ROM.
  add("the updated HUD", [](Flags& f) { f.qol.updated_hud = true; }, plain, "qol.updated_hud",
      "qol: updated HUD is not implemented yet; option ignored");
  add("the steady HUD on lag", [](Flags& f) { f.qol.disable_hud_lag = true; }, plain, "qol.disable_hud_lag",
      "qol: steady HUD on lag is not implemented yet; option ignored");

  add("beam drawing code moved", [](Flags& f) { f.cosmetic.beam_sprite = BeamSprite::Fire; }, v.broken("beam drawing"),
      "cosmetic.beam_sprite", "cosmetic: beam sprite skipped: beam drawing code moved");
  // A broken music noise region stands for the moved engine; the custom music case below runs on
  // the plain body instead.
  add("a music engine that is not the game's", [](Flags& f) { f.cosmetic.disable_music = true; },
      v.broken("music noise"), "cosmetic.disable_music", "cosmetic: disable music skipped: music engine moved");
  add("custom music", [](Flags& f) { f.cosmetic.randomize_music = true; }, plain, "cosmetic.randomize_music",
      "cosmetic: custom music is not implemented yet; original music kept");
  // A byte of the program code (file offset 16, past the header) is no sprite.
  add("a sprite patch aimed outside the graphics", none, plain, "", "cosmetic: sprite patch: ",
      "WARNING: 1 bytes outside graphics and Tovan's palette ignored");
  // Only this case gets the patch, and the `none` setter leaves every option at its default, so
  // only the sprite line is checked.
  out.back().sprite_ips = ips_record(0x10, {0xEA});

  // Each Dependent row's `off` input on the plain body, eighteen cases in all.
  for (const Dependent& d : kDependent) told(std::string(d.what), d.off, std::string(d.option), std::string(d.line));
  // An option no step reads, asked Random.
  told("an unread option asked Random", [](Flags& f) { f.palaces.global_5050_jar_drop = Tri::Random; },
       "palaces.global_5050_jar_drop",
       "options: palaces.global_5050_jar_drop has no effect: no step of this build reads it; it changes only the seed "
       "and the hash code");

  // Each option that no step reads, asked alone.
  for (const std::string_view key : qn_rando::UNREAD_OPTIONS) {
    const std::string option(key);
    // option is captured by reference; add runs the setter before this iteration ends.
    add("unread " + option, [&](Flags& f) { set_option(f, option); }, plain, option,
        "options: " + option + " has no effect: no step of this build reads it");
  }
  return out;
}

// Builds one case for each Dependent row with an `on` setter, fifteen in all; each expects its
// option not to be told unused.
std::vector<AppliedCase> applied_cases() {
  std::vector<AppliedCase> out;
  for (const Dependent& d : kDependent) {
    if (d.on == nullptr) continue;
    AppliedCase c{std::string(d.what), {}, std::string(d.option), std::nullopt, {}};
    d.on(c.flags);
    // Rows marked sprite_patch get the one-record patch from whole_sprite_patch().
    if (d.sprite_patch) c.sprite_ips = whole_sprite_patch();
    // A row's `also` becomes the only line the run may tell about this option.
    if (!d.also.empty()) c.also.emplace_back(d.also);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace qn_rando_testkit
