/*
 * Draws the option groups as Dear ImGui widgets that write straight into the gameplay and display
 * records passed by reference. group_ui picks a group by kind and wraps its drawing function in
 * the collapsing frame. The frame's enabled flag follows GroupFlags::editable for the gameplay
 * groups and is always on for the display ones. Each drawing function lays out rows with the
 * panels.hpp widgets and records its items in the Area trace. Combo boxes come from fixed choice
 * tables, and nested BeginDisabled scopes grey out rows whose option cannot apply, without
 * touching their stored values.
 */
#include "qn_enh_ui/groups.hpp"

#include <imgui.h>

#include <array>
#include <charconv>
#include <iterator>

namespace qn_enh_ui {

namespace {

using qn_core::enh::display::FlashColor;
using qn_core::enh::qol::ContinueFrom;

// A stored value paired with the text its combo entry shows; the tables below list them in display
// order, and entry 0 doubles as the fallback label.
template <typename T>
struct Choice {
  T value;
  std::string_view label;
};

// A row of a label and a combo box (hover text on both). The closed box shows `preview`;
// an entry is highlighted when the stored value equals it exactly.
template <typename T, size_t N>
void combo_row(Area& area, std::string_view label, std::string_view id, std::string_view hover, T& value,
               const std::array<Choice<T>, N>& choices, const std::string& preview) {
  // Aligning the label with the frame padding keeps it level with the combo box placed on the same
  // line next.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  area.item(ItemKind::Label, label, nullptr, hover);
  ImGui::SameLine();
  // The "##" prefix hides the id from view, so the box draws no text of its own beside the label
  // while still getting a distinct ImGui ID from `id`.
  const std::string hidden = "##" + std::string(id);
  const bool open = ImGui::BeginCombo(hidden.c_str(), preview.c_str());
  // Traced right after BeginCombo so the record describes the closed box, whether or not its list
  // is open this frame.
  area.item(ItemKind::Combo, label, &value, hover);
  // BeginCombo returned false, so no popup is open and EndCombo must not be called.
  if (!open) return;
  for (const Choice<T>& c : choices) {
    const std::string text(c.label);
    // Taken before the click is handled, so in the frame an entry is clicked its trace still marks
    // the previous value; a stored value no entry matches highlights none.
    const bool selected = value == c.value;
    // Selectable returns true in the frame it is clicked, and the value changes in place for the
    // caller's comparison after the frame.
    if (ImGui::Selectable(text.c_str(), selected)) value = c.value;
    area.item(ItemKind::Choice, c.label, &value, {}, selected);
  }
  ImGui::EndCombo();
}

// Returns the label of the first entry holding `value`. An unmatched value, such as an enum number
// no table lists, falls back to entry 0's label, so the closed box reads as the original setting
// while no list entry is highlighted.
template <typename T, size_t N>
std::string label_of(const std::array<Choice<T>, N>& choices, T value) {
  for (const Choice<T>& c : choices)
    if (c.value == value) return std::string(c.label);
  return std::string(choices[0].label);
}

constexpr std::array<Choice<ContinueFrom>, 4> CONTINUE_CHOICES{{
    {ContinueFrom::Og, "Original (North Palace)"},
    {ContinueFrom::DungeonEntrance, "Palace entrance"},
    {ContinueFrom::LastTown, "Last town visited"},
    {ContinueFrom::Both, "Palace entrance or last town"},
}};

constexpr std::array<Choice<FlashColor>, 6> FLASH_CHOICES{{
    {FlashColor::Og, "Original"},
    {FlashColor::None, "None (no flashing)"},
    {FlashColor::Gray, "Gray"},
    {FlashColor::Red, "Red"},
    {FlashColor::Violet, "Violet"},
    {FlashColor::Green, "Green"},
}};

// Zoom factors offered in the list; 1.0 is shown as "Off", the others through camera_zoom_label as
// 1.5x, 2x and 3x.
constexpr std::array<float, 4> ZOOM_CHOICES{1.0f, 1.5f, 2.0f, 3.0f};

// Eight labels, one per bit 0 to 7 of the 8-bit start_spells option.
constexpr std::array<std::string_view, 8> SPELL_LABELS{"Shield", "Jump",    "Life",  "Fairy",
                                                       "Fire",   "Reflect", "Spell", "Thunder"};
// Ten labels, one per bit 0 to 9 of start_items.
constexpr std::array<std::string_view, 10> ITEM_LABELS{
    "Candle", "Glove", "Raft", "Boots", "Flute", "Cross", "Hammer", "Magic key", "Downward thrust", "Upward thrust"};

// Shared by the three start-level sliders; the next text is shared by the two start-container
// sliders.
constexpr std::string_view START_LEVEL_HOVER = "0 = original (level 1). Ostrel: RANDO > START ATTACK/MAGIC/LIFE.";
constexpr std::string_view START_CONTAINERS_HOVER = "0 = original (4). Ostrel: RANDO > START ITEMS containers.";

}  // namespace

std::string camera_zoom_label(float zoom) {
  // Written as a negated comparison so that a NaN zoom, which fails every comparison, also reads
  // "Off", as do 1.0 and anything smaller.
  if (!(zoom > 1.0f)) return "Off";
  char buf[32];
  // to_chars without a format gives the shortest text that reads back to the same float, so 2.0f
  // becomes "2" and 1.5f "1.5". The result's end pointer bounds the copy because no terminator is
  // written.
  const auto r = std::to_chars(std::begin(buf), std::end(buf), zoom);
  return std::string(buf, r.ptr) + "x";
}

void text_group(Area& area, qn_core::enh::text::TextHudOpts& text, bool& quest_timer, bool editable) {
  // Only the two gameplay rows sit in this scope; the quest timer below is a display option, so it
  // stays editable when gameplay options are locked.
  ImGui::BeginDisabled(!editable);
  slider_u8(area, "Dialogue speed",
            "0 = original speed, 5 = instant. Ostrel: mod_DLG_SPEED (default 2); the delay between letters drops from "
            "5 frames to 4, 3, 2, 1, 0.",
            text.dialogue_speed, 0, 5);
  check(area, text.protect_spell_name, "Call the SHIELD spell PROTECT",
        "Renames SHIELD to PROTECT in the spell menu. Ostrel: mod_SpellSHIELD_NAME.");
  ImGui::EndDisabled();
  check(area, quest_timer, "Show the quest timer",
        "Speedrun-style 00:00:00.00 timer since the quest started (display only). Ostrel: Options > Other > Quest "
        "timer.");
}

void qol_group(Area& area, qn_core::enh::qol::QolOpts& qol) {
  // The preview is looked up every frame from the stored value, so a value outside
  // CONTINUE_CHOICES shows the first label.
  combo_row(area, "Continue from", "enh-continue",
            "Where you continue after a game over. Original: always the North Palace. Ostrel (mod_ContinueFrom): the "
            "palace entrance after dying in a palace, the last town you saved in after dying elsewhere.",
            qol.continue_from, CONTINUE_CHOICES, label_of(CONTINUE_CHOICES, qol.continue_from));
  // A percentage from 0 to 100 held in an 8-bit option.
  slider_u8(area, "XP kept on game over (%)", "0 = original (all XP lost). Ostrel keeps 25% (mod_Gameover_XP_PENALTY).",
            qol.gameover_keep_xp_pct, 0, 100);
  check(area, qol.lives_from_dolls, "Lives from Life Dolls",
        "Lives start at 3 plus one per Life Doll found, so dolls count for good. Ostrel: mod_START_RUN_LIVES.");
  check(area, qol.enter_town_from_side, "Enter towns from the side you came from",
        "Start at the left or right end of a town depending on your approach. The original always starts at the right "
        "end. Ostrel: mod_EnterTownSideOption.");
  check(area, qol.wise_men_restore_mp, "Wise men restore MP",
        "A wise man refills your magic when he teaches his spell. Ostrel: mod_WISEMEN_RESTORE_MP.");
  check(area, qol.no_mp_requirement_for_spells, "No magic requirement to learn spells",
        "Learn a spell without the minimum number of magic containers. Ostrel: mod_AcquireSpellRequirement.");
  check(area, qol.overworld_softlock_warp, "Overworld softlock warp",
        "Hold a button chord for 3 seconds while paused on the overworld to warp to the continue screen. Ostrel's "
        "softlock failsafe.");
}

void fixes_group(Area& area, qn_core::enh::fixes::FixesOpts& fixes) {
  check(area, fixes.levelup_softlocks, "Level-up softlock fixes",
        "The level-up window can no longer open during a room change or a dialogue. Ostrel: "
        "mod_FIX_SOFTLOCK_LVLUP_1/2.");
  check(area, fixes.iframe_update_skip, "No skipped updates while invincible",
        "The original skips camera and collision updates on alternate frames when the invincibility timer is 1 or 2. "
        "Ostrel: mod_PCUpdate1.");
  check(area, fixes.jump_direction_balance, "Same jump in both directions",
        "Full jump speed is slightly easier to reach moving right in the original. Ostrel: mod_PCJumpDirBalancing.");
  check(area, fixes.shield_hitbox_symmetry, "Same shield hitbox both ways",
        "The right-facing shield hitbox sits 2 px further out in the original. Ostrel: PC_init.");
  check(area, fixes.crumble_both_feet, "Crumbling bridges check both feet",
        "Crumble tiles react to either foot, not only the middle point. Ostrel: mod_CRUMBLE_TILES.");
  check(area, fixes.xp_drain_fix, "XP drain fix",
        "With 10 or less XP pending, the counter drains one at a time and leaves no leftover. Ostrel: update_xp.");
}

void enemies_group(Area& area, qn_core::enh::enemies::EnemyOpts& enemies) {
  check(area, enemies.ironguard_aggro, "Ironguard aggro rules",
        "Off-screen Ironguards must face Tovan to attack and give up once he is below them. Ostrel: "
        "mod_Ironguard_AggroAI.");
  check(area, enemies.orbhead_hp_reduced, "Orbheads with less HP",
        "The flying Orbhead heads take fewer hits. Ostrel: mod_Ra_HP.");
  check(area, enemies.kravesk_upthrust_fix, "Kravesk upthrust fix",
        "The Kravesk upthrust immunity no longer swallows your other sword hits. Ostrel: mod_KRAVESK_CONTROL1.");
  check(area, enemies.wizard_teleport_wide, "Wizards teleport anywhere",
        "Wizards teleport across the whole room, spread out, instead of the first screen only. Ostrel: "
        "mod_Wizard_TELEPORT_AREA.");
  check(area, enemies.quessel_balance, "Quessel balance",
        "Quessel shots spawn evenly on both sides and a lone Quessel teleports closer. Ostrel: Quessel ADJ1/ADJ3.");
  check(area, enemies.boss_first_attack_delay, "Bosses wait before attacking",
        "Wendrel, Bruggat, Crestmaw and Colthorn pause before their first attack. Ostrel boss changes.");
  check(area, enemies.crestmaw_fix, "Crestmaw head fix",
        "Crestmaw's flying head rises back to the right height. Ostrel: mod_TremmickFix1.");
  check(area, enemies.wendrel_longer_vuln, "Wendrel vulnerable longer",
        "A longer window to hit Wendrel. Ostrel: Wendrel VulnDur.");
  check(area, enemies.omvex_aim, "Omvex aims", "Omvex's fire is aimed at Tovan. Ostrel: Omvex Aim.");
  check(area, enemies.p5_colthorn, "Colthorn in Palace 5's false-wall room",
        "As in the Japanese disk version (the US game has a blue Ironguard). Ostrel: mod_P5Colthorn.");
}

void abilities_group(Area& area, qn_core::enh::abilities::AbilityOpts& abilities) {
  check(area, abilities.double_jump, "Double jump", "One extra jump in mid-air. Ostrel: the FEATHER item.");
  check(area, abilities.stab_frenzy, "Stab frenzy",
        "Hold B to stab over and over. Ostrel: Options > Other > Stab frenzy.");
  // Sword reach runs from 0 to 3 px and damage reduction from 0 to 100 %, both in whole steps.
  slider_u8(area, "Extra sword reach (px)", "0 = original. Ostrel's SWORD item adds 3 px (mod_PCSword2).",
            abilities.sword_reach_px, 0, 3);
  slider_u8(area, "Damage reduction (%)", "0 = original. Ostrel's RING halves damage; RING with PROTECT takes a third.",
            abilities.damage_reduction_pct, 0, 100);
  check(area, abilities.mp_regen, "Slow magic regeneration", "+2 MP every 128 frames. Ostrel: the PENDANT item.");
  check(area, abilities.reflect_more, "Stronger REFLECT",
        "REFLECT bounces more kinds of shots, and bounced shots hurt enemies. Ostrel: mod_REFLECT_more_obj.");
  check(area, abilities.dash_speed, "Dash",
        "Run faster on the ground while holding the dash button. Ostrel: Dev tools > Faster movement speed.");
  check(area, abilities.rescue_fairy, "Rescue fairy",
        "Falling into a pit or lava puts you back on safe ground instead of costing a life. Ostrel: the RESCUE FAIRY "
        "item.");
  check(area, abilities.flute_warp, "Flute warp",
        "On the overworld, Select + B cycles through towns you have visited. Ostrel: randomizer flute warping.");
}

void rando_group(Area& area, qn_core::enh::rando::RandoOpts& rando, bool rando_active) {
  constexpr std::string_view seed_hover =
      "Seed for the shuffles. Same seed, same game. Ostrel: File Select > RANDO > EDIT SEED.";
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Seed");
  area.item(ItemKind::Label, "Seed", nullptr, seed_hover);
  ImGui::SameLine();
  // With no speed or bounds passed, ImGui's defaults apply and the drag is limited only by the
  // unsigned 64-bit type.
  ImGui::DragScalar("##Seed", ImGuiDataType_U64, &rando.seed);
  // Traced as a Drag editing the seed itself, under the same text as the row's label item.
  area.item(ItemKind::Drag, "Seed", &rando.seed, seed_hover);

  // Levels 0 to 8, where 0 keeps the original starting level as the hover text says.
  slider_u8(area, "Start attack level", START_LEVEL_HOVER, rando.start_attack, 0, 8);
  slider_u8(area, "Start magic level", START_LEVEL_HOVER, rando.start_magic, 0, 8);
  slider_u8(area, "Start life level", START_LEVEL_HOVER, rando.start_life, 0, 8);
  slider_u8(area, "Start heart containers", START_CONTAINERS_HOVER, rando.start_containers_heart, 0, 8);
  slider_u8(area, "Start magic containers", START_CONTAINERS_HOVER, rando.start_containers_magic, 0, 8);

  ImGui::TextUnformatted("Start spells");
  area.item(ItemKind::Label, "Start spells", nullptr);
  // bit_boxes takes a 16-bit reference and start_spells is 8 bits, so the boxes edit a widened
  // copy, while the traced field points at the real option so tests find it.
  uint16_t spells = rando.start_spells;
  bit_boxes(area, SPELL_LABELS, spells, "Spells known from the start. Ostrel: RANDO > START SPELLS.",
            &rando.start_spells);
  // Only bits 0 to 7 have boxes and the copy started from an 8-bit value, so the mask drops
  // nothing and just narrows back to the option's width. Example: ticking Fire (bit 4) on 0x03
  // gives 0x13, stored as 0x13.
  rando.start_spells = static_cast<uint8_t>(spells & 0xFF);

  ImGui::TextUnformatted("Start items and skills");
  area.item(ItemKind::Label, "Start items and skills", nullptr);
  // start_items binds to the 16-bit reference directly, so it needs no copy; its ten boxes cover
  // bits 0 to 9.
  bit_boxes(area, ITEM_LABELS, rando.start_items,
            "Items and sword skills owned from the start. Ostrel: RANDO > START ITEMS / START SKILLS.");

  // Each percentage slider runs from -25 to 25, with 0 leaving the value unchanged.
  slider_pct(area, "Enemy HP", "0 = original. Ostrel: RANDO > ENEMY HP +/-25%.", rando.enemy_hp_pct);
  slider_pct(area, "Enemy damage", "0 = original. Ostrel: RANDO > ENEMY DAMAGE +/-25%.", rando.enemy_dmg_pct);
  slider_pct(area, "XP gained", "0 = original. Ostrel: RANDO > XP +/-25%.", rando.xp_pct);
  slider_pct(area, "Level-up cost", "0 = original. Ostrel: RANDO > LEVEL COSTS +/-25%.", rando.level_cost_pct);
  slider_pct(area, "Spell cost", "0 = original. Ostrel: RANDO > SPELL COSTS.", rando.spell_cost_pct);
  // Three whole steps, 0 to 2.
  slider_u8(area, "Palette randomizer",
            "0 off, 1 Tovan and palaces, 2 every scene (stable per seed). Ostrel: PALETTE RANDO.", rando.palette_rando,
            0, 2);

  // The box stays visible but takes no input while a randomized ROM runs; its stored value is left
  // as it was.
  ImGui::BeginDisabled(rando_active);
  check(area, rando.item_shuffle, "Shuffle item locations",
        "Items are placed at random, always beatable. Ostrel: RANDO > ITEMS.");
  ImGui::EndDisabled();
  // Shown only while the ROM randomizer runs, right under the disabled box, to say why it is
  // greyed out.
  if (rando_active)
    hint(area,
         "Item shuffle is off while the ROM randomizer is on: that seed already placed the items, and this shuffle "
         "assumes the original locations. The other options here apply on top of the seed.");
}

void cheats_group(Area& area, qn_core::enh::cheats::CheatOpts& cheats) {
  check(area, cheats.invincible, "Invincible", "Tovan takes no damage. Ostrel: dev invulnerability (I key).");
  check(area, cheats.infinite_magic, "Infinite magic", "Magic never runs out. Ostrel: dev stab-to-cheat jars.");
  check(area, cheats.infinite_lives, "Infinite lives", "The life counter never goes down.");
  check(area, cheats.max_stats, "Max stats",
        "Attack, magic and life at level 8 with every container. Ostrel: dev stab-to-cheat levels and containers.");
}

void content_group(Area& area, qn_core::enh::content::ContentOpts& content, bool rando_active, bool expand_all) {
  hint(area,
       "Rooms that are not in the original game. Every layout is original to qnrs, inspired by Ostrel (Tamsley's "
       "Quenari II remake); nothing is copied from it. In progress: areas not finished yet are saved but have no "
       "effect.");
  // Drawn before the scope below opens, so the master switch itself always stays usable.
  check(area, content.virtual_rooms, "New areas",
        "Master switch: lets the game enter rooms that are not in the original (virtual rooms). The areas below need "
        "it. Layouts are original, inspired by Ostrel.");
  // Follows the master switch as the box above left it in this very frame.
  ImGui::BeginDisabled(!content.virtual_rooms);
  check(area, content.vossin_annex, "Vossin annex",
        "Extra rooms off Vossin Palace (Palace 1). Original layouts, inspired by Ostrel's expanded Palace 1.");
  check(area, content.challenge_rooms, "Challenge rooms",
        "Optional rooms with a hard fight or platforming test and a reward. Original layouts, inspired by Ostrel's "
        "challenge rooms.");
  check(area, content.minigames, "Minigames",
        "Small optional games for a prize. Original designs, inspired by Ostrel's minigames.");
  check(area, content.hidden_caves, "Hidden caves",
        "Secret caves holding heart or magic containers and other treasure. Original layouts, inspired by Ostrel's "
        "caves.");
  check(area, content.dark_isle, "Dark Isle",
        "A whole extra island with a monster town and a palace. Original layouts, inspired by Ostrel's Palace 8 and "
        "Wickel town. Not part of the Ostrel preset.");
  // Held open only when every header is forced open; otherwise the user opens it and it starts
  // shut. Its own enabled flag is true, but it sits inside the master-switch scope and ImGui's
  // disabled scopes nest, so its header and the test room still grey out while New areas is off.
  const std::optional<bool> dev_open = expand_all ? std::optional<bool>(true) : std::nullopt;
  group(area, "Developer", "enh-content-dev", dev_open, true, [&](Area& a) {
    check(a, content.test_room, "Test room",
          "A developer room (a few platforms, a Gelbo, a P-bag) between Gilded Palace maps 1 and 2, for testing "
          "virtual rooms.");
  });
  // Closes the master-switch scope only after the nested Developer group, so that group falls
  // under it too.
  ImGui::EndDisabled();
  // Placed outside the master-switch scope, so this note is not dimmed by it.
  if (rando_active) hint(area, "With the ROM randomizer on, areas whose spare room slot the seed uses are skipped.");
}

void graphics_group(Area& area, DisplayEnh& display) {
  hint(area, "Display only: these never change the game.");
  check(area, display.screen_shake, "Screen shake",
        "Shake the picture on boss explosions and big hits. Ostrel: Options > Other > Screen shake (on there).");
  // Same pattern as the continue box: the preview comes from FLASH_CHOICES, and an unlisted colour
  // reads "Original".
  combo_row(area, "Flash colour", "enh-flash",
            "Colour the background flashes on spell casts and explosions. None turns the flashing off (easier on the "
            "eyes). Ostrel: Background flashing color (red there).",
            display.flash_color, FLASH_CHOICES, label_of(FLASH_CHOICES, display.flash_color));
  {
    // Built by hand rather than with combo_row because the preview comes from camera_zoom_label
    // for any stored float. A zoom not in ZOOM_CHOICES, such as 4, still reads "4x" while no entry
    // is highlighted.
    constexpr std::string_view label = "Camera zoom";
    constexpr std::string_view hover =
        "Magnify the gameplay view around Tovan (display only). The status bar and the boss life meter stay at their "
        "normal size; menus and dialogue zoom back out. 2x with a 4x HD pack shows each pack pixel as a crisp block.";
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    area.item(ItemKind::Label, label, nullptr, hover);
    ImGui::SameLine();
    const bool open = ImGui::BeginCombo("##enh-camera-zoom", camera_zoom_label(display.camera_zoom).c_str());
    area.item(ItemKind::Combo, label, &display.camera_zoom, hover);
    if (open) {
      for (const float z : ZOOM_CHOICES) {
        const std::string text = z == 1.0f ? std::string("Off") : camera_zoom_label(z);
        // Exact float comparison. The list writes only table values, so a zoom picked here matches
        // its entry again next frame.
        const bool selected = display.camera_zoom == z;
        if (ImGui::Selectable(text.c_str(), selected)) display.camera_zoom = z;
        // Traced under the shown text, so tests find the entries as "Off", "1.5x", "2x" and "3x".
        area.item(ItemKind::Choice, text, &display.camera_zoom, {}, selected);
      }
      ImGui::EndCombo();
    }
  }
  check(area, display.effects_enabled, "Post effects",
        "Turn on the five effects below. Ostrel: Graphics Effects Editor (off there by default).");
  // The five sliders only stop taking input while Post effects is off; their stored values are
  // kept.
  ImGui::BeginDisabled(!display.effects_enabled);
  // Brightness and saturation range from -1 to 1, the other three from 0 to 1.
  slider_f32(area, "Brightness", "Ostrel GEE default 0.05.", display.brightness, -1.0f, 1.0f);
  slider_f32(area, "Saturation", "Ostrel GEE default -0.075.", display.saturation, -1.0f, 1.0f);
  slider_f32(area, "Scanlines", "Ostrel GEE default 0.5.", display.scanlines, 0.0f, 1.0f);
  slider_f32(area, "Bloom", "Ostrel GEE bloom.", display.bloom, 0.0f, 1.0f);
  slider_f32(area, "Blur", "Ostrel GEE default 0.85.", display.blur, 0.0f, 1.0f);
  ImGui::EndDisabled();
}

void audio_group(Area& area, DisplayEnh& display) {
  // Volumes are whole steps from 0 to 10, where 10 is unchanged.
  slider_u8(area, "Music volume", "10 = unchanged. Ostrel: music volume 0-10.", display.music_volume, 0, 10);
  slider_u8(area, "Sound effects volume", "10 = unchanged. Ostrel: sound volume 0-10.", display.sfx_volume, 0, 10);
  check(area, display.low_hp_beep_reduced, "Quieter low-health beep",
        "The low-health beep plays less often after a few repeats. Ostrel: mod_LOW_HP_SOUND.");
}

void dev_group(Area& area, DisplayEnh& display) {
  check(area, display.dev_hitboxes, "Show collision boxes",
        "Body (green), shield (purple), sword (yellow), enemies (red), and terrain probes (cyan). Uses game collision "
        "tables, including HD actor animations.");
  check(area, display.dev_xy, "Show XY points", "Draw object positions. Ostrel: Dev tools > XY points.");
  check(area, display.dev_hp, "Show enemy HP", "Draw enemy hit points. Ostrel: Dev tools > HP.");
  check(area, display.dev_framecount, "Show frame count",
        "Draw the frame counter. Ostrel: Dev tools > App frame count.");
}

void group_ui(Area& area, uint8_t kind, Enhancements& gameplay, DisplayEnh& display, GroupFlags flags) {
  // Computed once, so every case passes the same open state: held open with expand_all, otherwise
  // left to the user.
  const std::optional<bool> open = flags.expand_all ? std::optional<bool>(true) : std::nullopt;
  const bool editable = flags.editable;
  // Kinds 1 to 7 are gameplay groups and take `editable` as their enabled flag; 8 to 10 edit
  // display options and always take input. Kind 0 and any number above 10 reach the default, so
  // kind 11 draws Text & HUD.
  switch (kind) {
    case 1:
      // Each lambda captures the records by reference, and group runs it only while the header is
      // open.
      group(area, "Quality of life", "enh-qol", open, editable, [&](Area& a) { qol_group(a, gameplay.qol); });
      break;
    case 2:
      group(area, "Engine fixes", "enh-fixes", open, editable, [&](Area& a) { fixes_group(a, gameplay.fixes); });
      break;
    case 3:
      group(area, "Enemies & bosses", "enh-enemies", open, editable,
            [&](Area& a) { enemies_group(a, gameplay.enemies); });
      break;
    case 4:
      group(area, "Abilities", "enh-abilities", open, editable,
            [&](Area& a) { abilities_group(a, gameplay.abilities); });
      break;
    case 5:
      // Only the randomizer and new-areas groups read rando_active.
      group(area, "Randomizer & start", "enh-rando", open, editable,
            [&](Area& a) { rando_group(a, gameplay.rando, flags.rando_active); });
      break;
    case 6:
      group(area, "Cheats", "enh-cheats", open, editable, [&](Area& a) { cheats_group(a, gameplay.cheats); });
      break;
    case 7:
      group(area, "New areas (Ostrel-inspired)", "enh-content", open, editable,
            [&](Area& a) { content_group(a, gameplay.content, flags.rando_active, flags.expand_all); });
      break;
    case 8:
      group(area, "Graphics effects", "enh-graphics", open, true, [&](Area& a) { graphics_group(a, display); });
      break;
    case 9:
      group(area, "Audio", "enh-audio", open, true, [&](Area& a) { audio_group(a, display); });
      break;
    case 10:
      group(area, "Dev tools", "enh-dev", open, true, [&](Area& a) { dev_group(a, display); });
      break;
    default:
      // The group itself always takes input; its gameplay rows only when editable.
      group(area, "Text & HUD", "enh-text", open, true,
            [&](Area& a) { text_group(a, gameplay.text, display.quest_timer, editable); });
      break;
  }
}

}  // namespace qn_enh_ui
