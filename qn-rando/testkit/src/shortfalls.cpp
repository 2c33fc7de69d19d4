#include "qn_rando_testkit/shortfalls.hpp"

#include "qn_rando/enemies.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando_testkit {

namespace {

using namespace qn_rando::flags;

// An IPS patch of one record.
qn_util::Bytes ips_record(uint32_t offset, qn_util::Bytes data) {
  qn_util::Bytes p = {'P', 'A', 'T', 'C', 'H'};
  p.insert(p.end(), {static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset),
                     static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())});
  p.insert(p.end(), data.begin(), data.end());
  p.insert(p.end(), {'E', 'O', 'F'});
  return p;
}

}  // namespace

// File offset $20010 is past the header and the 128 KiB of program of the smaller image.
qn_util::Bytes whole_sprite_patch() { return ips_record(0x20010, {0x5A}); }

std::vector<ShortfallCase> shortfall_cases(const SyntheticVanilla& v) {
  std::vector<ShortfallCase> out;
  const auto add = [&](std::string what, auto&& set, qn_util::Bytes body, std::string option, std::string begins,
                       std::string ends = {}) {
    ShortfallCase c{std::move(what), {}, std::move(body), std::nullopt, std::move(option), std::move(begins), std::move(ends)};
    set(c.flags);
    out.push_back(std::move(c));
  };
  const auto none = [](Flags&) {};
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
  add("a Stormwing removed from a vanilla Gilded Palace",
      [](Flags& f) {
        f.palaces.remove_stormwing = true;
        f.palaces.stormwing_required = Tri::Off;
      },
      plain, "palaces.remove_stormwing", "palaces: Stormwing kept: the Gilded Palace is built Vanilla");
  add("no room pack", [](Flags& f) { f.palaces.include_vanilla_rooms = Tri::Off; }, plain,
      "palaces.include_vanilla_rooms", "palaces: no room pack loaded, using the original rooms anyway");
  add("palace tables that are not the shipped ones",
      [](Flags& f) { f.palaces.normal_style = PalaceStyle::Reconstructed; }, v.broken("palace group B connections"),
      "palaces.normal_style", "palaces: the ROM's palace tables are not the vanilla ones; palaces left alone");

  add("a New Orvane threshold that is not the game's",
      [](Flags& f) { f.towns.randomize_new_orvane_jar_requirements = true; }, v.broken("New Orvane threshold"),
      "towns.randomize_new_orvane_jar_requirements", "towns: New Orvane requirement skipped: ");
  add("town tables without the wizards' exits", [](Flags& f) { f.towns.shorten_wizards = true; },
      v.broken("town exits A: room 35"), "towns.shorten_wizards",
      "towns: wizard shortcuts skipped: town tables look unusual: only 10 wizard shortcuts found");

  const std::string npc_patch = " in the shuffle needs the town NPC item patch, which is not implemented yet; kept vanilla";
  add("spells in the item shuffle", [](Flags& f) { f.items.include_spells = Tri::On; }, plain, "items.include_spells",
      "items: including spells" + npc_patch);
  add("sword techniques in the item shuffle", [](Flags& f) { f.items.include_sword_techs = Tri::On; }, plain,
      "items.include_sword_techs", "items: including sword techniques" + npc_patch);
  add("quest items in the item shuffle", [](Flags& f) { f.items.include_quest_items = Tri::On; }, plain,
      "items.include_quest_items", "items: including quest items" + npc_patch);

  qn_util::Bytes dripper = plain;
  dripper[v.offset(4, qn_rando::enemies::DRIPPER_SPAWN)] = 0xAD;
  add("a dripper spawn that is not the game's", [](Flags& f) { f.enemies.dripper_enemy = 3; }, dripper,
      "enemies.dripper_enemy", "enemies: dripper spawn code not found, dripper left alone");

  add("a drop frequency site holding other bytes", [](Flags& f) { f.drops.shuffle_drop_frequency = true; },
      v.broken("drop frequency"), "drops.shuffle_drop_frequency", "drops: drop frequency skipped: bank 7 $E89F holds ");
  add("a drop counter site holding other bytes", [](Flags& f) { f.drops.standardize_drops = true; },
      v.broken("drop counter"), "drops.standardize_drops", "drops: standardized drops skipped: bank 7 $E8AD holds ");

  add("walkthrough tiles already changed", [](Flags& f) { f.hints.reveal_walkthrough_walls = true; },
      v.broken("walkthrough wall tiles: bank 4"), "hints.reveal_walkthrough_walls",
      "hints: walkthrough tiles at 4:$818D already changed, left alone");
  add("an unreadable dialog table", [](Flags& f) { f.hints.helpful_hints = 1; }, v.broken("dialog pointer table"),
      "hints.helpful_hints", "hints: dialog table unreadable, text options skipped");
  add("a file-select screen without its heading", [](Flags& f) { f.qol.bug_fixes = true; },
      v.broken("file-select heading"), "", "hints: file-select heading not found, hash not drawn");

  // Each guarded site of the quality-of-life patches, holding other bytes.
  struct QolSite {
    const char* region;
    void (*set)(Flags&);
    const char* option;
    const char* begins;
  };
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
  for (const QolSite& site : kQolSites)
    add(std::string("a quality-of-life site holding other bytes: ") + site.region, site.set, v.broken(site.region),
        site.option, site.begins);
  add("pause-pane code moved", [](Flags& f) { f.qol.up_a_on_controller_1 = true; }, v.broken("pause pane check 1"),
      "qol.up_a_on_controller_1", "qol: Up+Select on controller 1 skipped: pause-pane code moved");
  add("Stormwing flash code moved", [](Flags& f) { f.qol.darken_stormwing = true; }, v.broken("Stormwing flash load"),
      "qol.darken_stormwing", "qol: dark Stormwing room skipped: flash code moved");
  add("the updated HUD", [](Flags& f) { f.qol.updated_hud = true; }, plain, "qol.updated_hud",
      "qol: updated HUD is not implemented yet; option ignored");
  add("the steady HUD on lag", [](Flags& f) { f.qol.disable_hud_lag = true; }, plain, "qol.disable_hud_lag",
      "qol: steady HUD on lag is not implemented yet; option ignored");

  add("beam drawing code moved", [](Flags& f) { f.cosmetic.beam_sprite = BeamSprite::Fire; }, v.broken("beam drawing"),
      "cosmetic.beam_sprite", "cosmetic: beam sprite skipped: beam drawing code moved");
  add("a music engine that is not the game's", [](Flags& f) { f.cosmetic.disable_music = true; },
      v.broken("music noise"), "cosmetic.disable_music", "cosmetic: disable music skipped: music engine moved");
  add("custom music", [](Flags& f) { f.cosmetic.randomize_music = true; }, plain, "cosmetic.randomize_music",
      "cosmetic: custom music is not implemented yet; original music kept");
  // A byte of the program code (file offset 16, past the header) is no sprite.
  add("a sprite patch aimed outside the graphics", none, plain, "", "cosmetic: sprite patch: ",
      "WARNING: 1 bytes outside graphics and Tovan's palette ignored");
  out.back().sprite_ips = ips_record(0x10, {0xEA});
  return out;
}

}  // namespace qn_rando_testkit
