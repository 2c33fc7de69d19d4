/*
 * Exercises the settings record NativeConfig from end to end. to_json and save_to write it,
 * from_json, parse and load_from read it back, and with_changes lays a session's edits over the
 * file on disk. The helpers put and slurp write and read raw files. changed_record gives a record
 * with every field away from its default, so a field that the writer or reader drops shows up as
 * an inequality. The tests pin the exact text, owner-only permissions, a fallback to all defaults
 * on any fault, refusal sentences that name keys and never values, and a save killed midway still
 * leaving one whole record. data_dir is checked through an injected environment lookup rather than
 * the process environment.
 */
#include "qn_native/settings/config.hpp"
#include "qn_native/base/shown.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qn_util/fs.hpp"
#include "qn_util/secret.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace fs = std::filesystem;
using qn_native::config::NativeConfig;
using qn_native::config::NetMode;

namespace {

using qn_util_testkit::TempDir;

// Binary mode, so nothing is translated. The temporary stream is flushed and closed when the
// statement ends, before the caller reads or chmods the file.
void put(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, because
// the iterator starts at end of stream.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A record with every field away from its default.
NativeConfig changed_record() {
  NativeConfig c;
  // A non-ASCII character and a space in the path check that the writer keeps them as they are;
  // the round-trip test looks for this exact text at the start of the file.
  c.rom_path = "/roms/é q.nes";
  c.data_dir_override = "/data";
  c.audio_rate = 96000;
  c.integer_scaling = false;
  c.aspect_correction = false;
  c.pause_on_focus_loss = false;
  // Zeros and the extremes of each type (255, UINT64_MAX) probe both ends of the integer ranges
  // the reader accepts.
  c.fast_forward_multiplier = 0;
  c.audio_buffer_frames = 7;
  // A capitalised and a lowercase key are both kept. The byte-for-byte test lists KeyQ before
  // keyz, which is the byte order of 'K' and 'k'.
  c.keys.map = {{"KeyQ", 9}, {"keyz", 0}};
  // An emptied binding table must be written as an empty map object and come back empty.
  c.gamepad.map.clear();
  c.widescreen = "16:9";
  c.widescreen_fill_left_clip = false;
  c.widescreen_fill_right_clip = false;
  c.widescreen_margin_sprites = false;
  c.widescreen_gameplay = false;
  // The empty string must survive the round trip as "".
  c.hd_pack = "";
  c.hd_scale = 0;
  c.hd_record = "rec";
  c.coop_local = true;
  c.gamepad_p2_index = UINT64_MAX;
  // The second player's maps keep their default entries and gain one, so the writer must output
  // the defaults and the added key together.
  c.keys_p2.map["Space"] = 255;
  c.gamepad_p2.map["Mode"] = 3;
  c.netplay.mode = NetMode::Lockstep;
  c.netplay.signal_url = "wss://x";
  c.netplay.input_delay = 255;
  c.netplay.stall_timeout_ms = UINT64_MAX;
  c.netplay.ice_url = "turn:r";
  c.netplay.ice_username = "u";
  // The embedded quote forces the writer to escape it; the round-trip test looks for the escaped
  // form in the saved text.
  c.netplay.ice_credential = "s\"ecret";
  c.window_scale = 0;
  c.fullscreen = true;
  c.scale_mode = "integer";
  c.discord_presence = false;
  c.enhancements.qol.gameover_keep_xp_pct = 50;
  c.display_enh.camera_zoom = 2.5f;
  c.display_enh.music_volume = 3;
  c.gpu_backend = "gl";
  c.gamepads_enabled = false;
  c.allow_opposing_directions = true;
  return c;
}

}  // namespace

// The target sits two directories deep and neither directory exists yet, so save_to must create
// them before writing.
TEST(Settings, SaveThenLoadGivesAnEqualRecord) {
  TempDir d;
  const fs::path file = d.path / "deeper" / "still" / "qn-native.json";
  // Both the default record and the changed one must come back equal after a save and a load.
  for (const NativeConfig& c : {NativeConfig{}, changed_record()}) {
    ASSERT_TRUE(c.save_to(file).ok());
    EXPECT_EQ(NativeConfig::load_from(file), c);
  }
  // The text checked here is from the last save in the loop, the changed record.
  const std::string text = slurp(file);
  EXPECT_TRUE(text.starts_with("{\n  \"rom_path\": \"/roms/é q.nes\",\n"));
  // The file ends at the closing brace, with no newline after it.
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_NE(text.find("\"ice_credential\": \"s\\\"ecret\""), std::string::npos);
}

TEST(Settings, TheFileIsOwnerOnlyAlsoWhenItReplacesAReadableOne) {
  TempDir d;
  const fs::path file = d.path / "qn-native.json";
  // The old file is made readable by group and others first, so the test shows that the save does
  // not inherit the replaced file's mode.
  put(file, "{}");
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(changed_record().save_to(file).ok());
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only owner read and write remain; the record holds ice_credential.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Settings, EveryFaultGivesAllDefaults) {
  // The faults include wrong types, fractions, values past a type's range, a negative zero,
  // duplicate keys at any depth, an enum in the wrong case, a map object missing its map key, text
  // after the object and a UTF-8 byte-order mark before it. Most cases carry a valid "fullscreen":
  // true beside the fault, so a reader that kept the good keys and dropped only the bad one would
  // be caught.
  const char* rejected[] = {
      "",
      "[]",
      "[true]",
      "\"text\"",
      "{",
      "{} {}",
      "{}x",
      R"({"audio_rate": "44100", "fullscreen": true})",
      R"({"hd_scale": -1, "fullscreen": true})",
      R"({"fullscreen": 1})",
      R"({"audio_rate": 1.5, "fullscreen": true})",
      R"({"audio_rate": 4294967296, "fullscreen": true})",
      R"({"window_scale": -0, "fullscreen": true})",
      R"({"netplay": {"mode": "Lockstep"}, "fullscreen": true})",
      R"({"netplay": {"mode": {"lockstep": null}}, "fullscreen": true})",
      R"({"netplay": {"input_delay": 256}, "fullscreen": true})",
      R"({"netplay": [], "fullscreen": true})",
      R"({"fullscreen": true, "fullscreen": true})",
      R"({"netplay": {"ice_url": null, "ice_url": null}, "fullscreen": true})",
      R"({"volume": {"a": 1, "a": 1}, "fullscreen": true})",
      R"({"enhancements": {"qol": {"gameover_keep_xp_pct": "x"}}, "fullscreen": true})",
      R"({"display_enh": {"camera_zoom": "2"}, "fullscreen": true})",
      R"({"rom_path": 5, "fullscreen": true})",
      R"({"gamepad": {}, "fullscreen": true})",
      "\xef\xbb\xbf{}",
  };
  for (const char* text : rejected) EXPECT_FALSE(NativeConfig::from_json(qn_util::as_bytes(text))) << text;

  TempDir d;
  const fs::path file = d.path / "qn-native.json";
  // One good key and one bad key load as all defaults, not as defaults with fullscreen set.
  put(file, R"({"fullscreen": true, "audio_rate": "x"})");
  EXPECT_EQ(NativeConfig::load_from(file), NativeConfig{});
  // A missing file and a path that names a directory also load as defaults instead of failing.
  EXPECT_EQ(NativeConfig::load_from(d.path / "missing.json"), NativeConfig{});
  EXPECT_EQ(NativeConfig::load_from(d.path), NativeConfig{});
}

// A refusal names the key, what it expects and the place, and never what it found there:
// any value may be a secret (the TURN credential, or one typed into the wrong key), and a
// refusal is shown and logged.
TEST(Settings, AFaultNamesTheKeyAndNeverTheValue) {
  const std::string secret = "S3CR3TX";
  // Each case pairs an input with the start of the sentence that parse must give; the sentence may
  // go on past that prefix.
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {R"({"netplay": {"ice_credential": 918273645}})",
       "key `netplay.ice_credential`: expected a string, found an integer at line 1 column 32"},
      {R"({"netplay": "credential=S3CR3TX"})", "key `netplay`: expected the netplay object, found a string at line 1 column 13"},
      {R"({"netplay": {"mode": "S3CR3TX"}})", "key `netplay.mode`: expected one of `rollback`, `lockstep` at line 1 column 22"},
      {R"({"netplay": {"input_delay": 918273645}})", "key `netplay.input_delay`: expected an integer from 0 to 255 at line 1 column 29"},
      {R"({"netplay": {"ice_url": "x", "ice_url": "S3CR3TX"}})", "key `netplay.ice_url` is given twice at line 1 column 30"},
      {R"({"hd_scale": -918273645})", "key `hd_scale`: expected an integer from 0 to 4294967295 at line 1 column 14"},
      {R"({"window_scale": 1.918273645})", "key `window_scale`: expected an integer from 0 to 4294967295, found a fraction at line 1 column 18"},
      {R"({"keys": {"map": {"KeyZ": "S3CR3TX"}}})", "key `keys.map.KeyZ`: expected an integer from 0 to 255, found a string at line 1 column 27"},
      {R"({"keys": {"mop": "S3CR3TX"}})", "key `keys`: missing its key `map` at line 1 column 10"},
      {R"({"enhancements": {"qol": {"gameover_keep_xp_pct": "S3CR3TX"}}})", "key `enhancements.qol.gameover_keep_xp_pct`: "},
      {R"({"netplay": []})", "key `netplay`: expected the netplay object, found an array at line 1 column 13"},
      {R"(["S3CR3TX"])", "the settings: expected the settings object, found an array at line 1 column 1"},
      {R"({"fullscreen": true,})", "trailing comma at line 1 column 21"},
  };
  for (const auto& c : cases) {
    // parse returns a result whose error carries the refusal sentence.
    auto r = NativeConfig::parse(qn_util::as_bytes(c.text));
    ASSERT_FALSE(r) << c.text;
    // Only the prefix is compared. The enhancement case stops right after the key's colon, which
    // leaves the wording that follows free.
    EXPECT_TRUE(r.error().text.starts_with(c.says)) << c.says << "\n" << r.error().text;
    // Neither the marker string nor the marker number may appear anywhere in the sentence,
    // whatever key the value sat under.
    for (const char* value : {"S3CR3TX", "918273645"}) EXPECT_EQ(r.error().text.find(value), std::string::npos) << r.error().text;
    // The sentence reaches standard error and the log through the mask, which leaves it whole:
    // no word of its own follows a key's ":" there.
    EXPECT_EQ(qn_util::secret::masked(r.error().text), r.error().text);
  }
  (void)secret;
}

// The session's changes put on top of the file as the player left it, key by key at every
// level: a binding, an enhancement option, a key the session removed; all else stays the
// player's.
TEST(Settings, TheSessionsChangesGoOnTopOfTheFileKeyByKey) {
  NativeConfig from;  // what the session took the file to hold
  NativeConfig to = from;  // the session's record
  to.fast_forward_multiplier = 8;
  to.enhancements.abilities.double_jump = true;
  to.gamepad.map["South"] = 0;
  to.gamepad.map.erase("Start");
  to.rom_path = "/roms/game.nes";
  NativeConfig theirs;  // the file as the player left it
  theirs.window_scale = 3;
  theirs.fullscreen = true;
  theirs.fast_forward_multiplier = 2;  // the session changed it too: the session's wins
  theirs.enhancements.qol.lives_from_dolls = true;
  theirs.gamepad.map["LeftTrigger"] = 1;
  theirs.netplay.ice_credential = "pw";
  // with_changes takes each key where to differs from from and puts it onto theirs. Where theirs
  // holds its own value for that key, the session's wins: fast_forward_multiplier is 2 in the file
  // and 8 in the session, and the merge gives 8. A map entry the session erased is erased in the
  // result too.
  auto merged = theirs.with_changes(from, to);
  ASSERT_TRUE(merged) << merged.error().text;
  // Expected: the file's record with exactly the session's five edits on top, so window_scale,
  // fullscreen, lives_from_dolls, LeftTrigger and the credential keep the file's values.
  NativeConfig want = theirs;
  want.fast_forward_multiplier = 8;
  want.enhancements.abilities.double_jump = true;
  want.gamepad.map["South"] = 0;
  want.gamepad.map.erase("Start");
  want.rom_path = "/roms/game.nes";
  EXPECT_EQ(*merged, want);
  // Nothing changed by the session: the file as it is.
  EXPECT_EQ(*theirs.with_changes(from, from), theirs);
}

TEST(Settings, MissingAndUnknownKeys) {
  // An empty netplay object keeps every netplay default, and the unknown key volume is accepted on
  // read but not written back.
  auto c = NativeConfig::from_json(qn_util::as_bytes(R"({"netplay": {}, "volume": 3, "audio_rate": 96000})"));
  ASSERT_TRUE(c.has_value());
  NativeConfig want;
  want.audio_rate = 96000;
  EXPECT_EQ(*c, want);
  EXPECT_EQ(c->to_json()->find("\"volume\""), std::string::npos);
  // Whitespace around the top-level object, including a trailing newline, is accepted.
  EXPECT_EQ(*NativeConfig::from_json(qn_util::as_bytes(" {}\n")), NativeConfig{});
  // Pins the default signalling address that an empty netplay object falls back to.
  EXPECT_EQ(NativeConfig{}.netplay.signal_url, "ws://127.0.0.1:3536");
}

TEST(Settings, KeysAreWrittenInTableOrder) {
  // The order is read with Python's json module and an object_pairs_hook that keeps pairs in file
  // order. Without python3 the test is skipped, not failed.
  if (!qn_util_testkit::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir d;
  const fs::path file = d.path / "qn-native.json";
  ASSERT_TRUE(changed_record().save_to(file).ok());
  const fs::path script = d.path / "order.py";
  put(script, R"(import json, sys
top = json.load(open(sys.argv[1]), object_pairs_hook=lambda pairs: pairs)
print(",".join(k for k, _ in top))
netplay = dict(top)["netplay"]
print(",".join(k for k, _ in netplay))
)");
  // The script prints the top-level keys, then the netplay keys, each list comma-joined on its own
  // line.
  const auto run = qn_util_testkit::run_program({"python3", script.string(), file.string()});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "rom_path,data_dir_override,audio_rate,integer_scaling,aspect_correction,pause_on_focus_loss,"
            "fast_forward_multiplier,audio_buffer_frames,keys,gamepad,widescreen,widescreen_fill_left_clip,"
            "widescreen_fill_right_clip,widescreen_margin_sprites,widescreen_gameplay,hd_pack,hd_scale,hd_record,"
            "coop_local,gamepad_p2_index,keys_p2,gamepad_p2,netplay,window_scale,fullscreen,scale_mode,"
            "discord_presence,enhancements,display_enh,gpu_backend,gamepads_enabled,allow_opposing_directions\n"
            "mode,signal_url,input_delay,stall_timeout_ms,ice_url,ice_username,ice_credential\n");
}

TEST(Settings, SaveErrors) {
  TempDir d;
  // A plain file where a directory is needed makes creating the parent fail. The error names the
  // first directory that could not be made, shown through app::shown.
  put(d.path / "plain", "x");
  auto r = NativeConfig{}.save_to(d.path / "plain" / "sub" / "qn-native.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "create " + qn_native::app::shown(d.path / "plain" / "sub") + ": Not a directory");
  fs::create_directory(d.path / "dir.json");
  fs::create_directory(d.path / "dir.json" / "x");
  // A non-empty directory at the target path makes the write step fail. Only the prefix is
  // checked, because the system's reason text follows it.
  r = NativeConfig{}.save_to(d.path / "dir.json");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().text.starts_with("write " + qn_native::app::shown(d.path / "dir.json") + ": ")) << r.error().text;
}

TEST(Settings, AKilledSaveLeavesOneWholeRecord) {
  TempDir d;
  const fs::path file = d.path / "qn-native.json";
  const NativeConfig a{};
  const NativeConfig b = changed_record();
  ASSERT_TRUE(a.save_to(file).ok());
  // A fixed seed makes the kill times the same on every run.
  std::mt19937 rng(20);
  for (int round = 0; round < 50; ++round) {
    // The child saves the two records in turn, forever. The parent kills it with SIGKILL after a
    // random delay under 20 ms, so the kill lands at an arbitrary point of a save.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        (void)b.save_to(file);
        (void)a.save_to(file);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Whatever the moment of the kill, the file must parse and equal one of the two records; a
    // half-written or empty file fails here.
    const auto text = slurp(file);
    const auto loaded = NativeConfig::from_json(qn_util::as_bytes(text));
    ASSERT_TRUE(loaded.has_value()) << "round " << round << ": " << text.size() << " bytes";
    EXPECT_TRUE(*loaded == a || *loaded == b) << "round " << round;
  }
}

TEST(DataDir, EnvironmentRule) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    fs::path want;
  };
  // A non-empty XDG_DATA_HOME gives its qnrs subdirectory. An empty one, or one with a byte that
  // is not valid UTF-8, falls back to HOME/.local/share/qnrs. With HOME empty or unset, the
  // relative .qnrs-data is used.
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/qnrs"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/qnrs"},
      {{{"XDG_DATA_HOME", "/bad\xff"}, {"HOME", "/home/u"}}, "/home/u/.local/share/qnrs"},
      {{{"HOME", ""}}, ".qnrs-data"},
      {{}, ".qnrs-data"},
  };
  for (const Case& c : cases) {
    // Stands in for the environment: a name missing from the case's map reads as unset.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(qn_native::config::data_dir(env), c.want);
  }
}
// The file byte for byte, as players have it on disk: a record with every field away from its
// default, each kind of optional both absent and present.
TEST(Settings, TheFileIsWrittenByteForByte) {
  // Four optionals are reset to null while the others stay set, so the file shows both the null
  // form and the present form of each kind.
  NativeConfig c = changed_record();
  c.rom_path.reset();
  c.hd_record.reset();
  c.window_scale.reset();
  c.netplay.ice_username.reset();
  // Two-space indentation, map entries in sorted key order, floats with a decimal point (0.0, 2.5)
  // and UINT64_MAX in full decimal digits.
  const std::string want = R"json({
  "rom_path": null,
  "data_dir_override": "/data",
  "audio_rate": 96000,
  "integer_scaling": false,
  "aspect_correction": false,
  "pause_on_focus_loss": false,
  "fast_forward_multiplier": 0,
  "audio_buffer_frames": 7,
  "keys": {
    "map": {
      "KeyQ": 9,
      "keyz": 0
    }
  },
  "gamepad": {
    "map": {}
  },
  "widescreen": "16:9",
  "widescreen_fill_left_clip": false,
  "widescreen_fill_right_clip": false,
  "widescreen_margin_sprites": false,
  "widescreen_gameplay": false,
  "hd_pack": "",
  "hd_scale": 0,
  "hd_record": null,
  "coop_local": true,
  "gamepad_p2_index": 18446744073709551615,
  "keys_p2": {
    "map": {
      "KeyA": 6,
      "KeyD": 7,
      "KeyF": 1,
      "KeyG": 0,
      "KeyR": 2,
      "KeyS": 5,
      "KeyT": 3,
      "KeyW": 4,
      "Space": 255
    }
  },
  "gamepad_p2": {
    "map": {
      "DPadDown": 5,
      "DPadLeft": 6,
      "DPadRight": 7,
      "DPadUp": 4,
      "East": 0,
      "Mode": 3,
      "Select": 2,
      "South": 1,
      "Start": 3
    }
  },
  "netplay": {
    "mode": "lockstep",
    "signal_url": "wss://x",
    "input_delay": 255,
    "stall_timeout_ms": 18446744073709551615,
    "ice_url": "turn:r",
    "ice_username": null,
    "ice_credential": "s\"ecret"
  },
  "window_scale": null,
  "fullscreen": true,
  "scale_mode": "integer",
  "discord_presence": false,
  "enhancements": {
    "text": {
      "dialogue_speed": 0,
      "protect_spell_name": false
    },
    "qol": {
      "continue_from": "og",
      "gameover_keep_xp_pct": 50,
      "lives_from_dolls": false,
      "enter_town_from_side": false,
      "wise_men_restore_mp": false,
      "no_mp_requirement_for_spells": false,
      "overworld_softlock_warp": false
    },
    "fixes": {
      "levelup_softlocks": false,
      "iframe_update_skip": false,
      "jump_direction_balance": false,
      "shield_hitbox_symmetry": false,
      "crumble_both_feet": false,
      "xp_drain_fix": false
    },
    "enemies": {
      "ironguard_aggro": false,
      "orbhead_hp_reduced": false,
      "kravesk_upthrust_fix": false,
      "wizard_teleport_wide": false,
      "quessel_balance": false,
      "boss_first_attack_delay": false,
      "crestmaw_fix": false,
      "wendrel_longer_vuln": false,
      "omvex_aim": false,
      "p5_colthorn": false
    },
    "abilities": {
      "double_jump": false,
      "stab_frenzy": false,
      "sword_reach_px": 0,
      "damage_reduction_pct": 0,
      "mp_regen": false,
      "reflect_more": false,
      "dash_speed": false,
      "rescue_fairy": false,
      "flute_warp": false
    },
    "rando": {
      "seed": 0,
      "start_attack": 0,
      "start_magic": 0,
      "start_life": 0,
      "start_spells": 0,
      "start_items": 0,
      "start_containers_heart": 0,
      "start_containers_magic": 0,
      "enemy_hp_pct": 0,
      "enemy_dmg_pct": 0,
      "xp_pct": 0,
      "level_cost_pct": 0,
      "spell_cost_pct": 0,
      "palette_rando": 0,
      "item_shuffle": false
    },
    "cheats": {
      "invincible": false,
      "infinite_magic": false,
      "infinite_lives": false,
      "max_stats": false
    },
    "content": {
      "virtual_rooms": false,
      "test_room": false,
      "vossin_annex": false,
      "challenge_rooms": false,
      "minigames": false,
      "hidden_caves": false,
      "dark_isle": false
    }
  },
  "display_enh": {
    "screen_shake": false,
    "flash_color": "og",
    "brightness": 0.0,
    "saturation": 0.0,
    "scanlines": 0.0,
    "bloom": 0.0,
    "blur": 0.0,
    "effects_enabled": false,
    "quest_timer": false,
    "music_volume": 3,
    "sfx_volume": 10,
    "low_hp_beep_reduced": false,
    "dev_hitboxes": false,
    "dev_xy": false,
    "dev_hp": false,
    "dev_framecount": false,
    "camera_zoom": 2.5
  },
  "gpu_backend": "gl",
  "gamepads_enabled": false,
  "allow_opposing_directions": true
})json";
  // The whole string must match, indentation and the missing final newline included.
  EXPECT_EQ(*c.to_json(), want);
}
