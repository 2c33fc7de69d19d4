// The window handler against stand-ins for the window facility: window life, pacing,
// hotkeys, drops, focus, the options menu and the redraw.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "qn_native/windowed/pacing.hpp"
#include "window_fakes.hpp"

namespace {

using namespace qn_native;
using namespace qn_native::testing;
using event_loop::Handler;
using w::KeyCode;
using overlay::EventOutcome;

std::string slurp_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rig {
  TempDir dir;
  FakeClock clock;
  FakeLoop loop;
  std::ostringstream out;
  std::unique_ptr<Handler> h;
  FakeOverlay* overlay = nullptr;
  FakePicture* picture = nullptr;
  FakeStream* stream = nullptr;

  explicit Rig(const std::string& name, bool sound = false, bool resume = true) : dir(name) {
    event_loop::RunParts parts;
    parts.data_dir = dir.path / "data";
    parts.emu = demo_emu();
    auto pic = std::make_unique<FakePicture>();
    picture = pic.get();
    parts.display = std::move(pic);
    parts.has_rom = true;
    parts.rom_body = demo_body();
    parts.args.config = (dir.path / "settings.json").string();
    event_loop::LoopServices services;
    services.clock = clock.fn();
    services.out = &out;
    services.builders = trusted_builders();
    services.make_overlay = [this] {
      auto o = std::make_unique<FakeOverlay>();
      overlay = o.get();
      return std::unique_ptr<overlay::Overlay>(std::move(o));
    };
    h = event_loop::make_handler(std::move(parts), services);
    if (sound) {
      auto s = std::make_unique<FakeStream>();
      stream = s.get();
      h->stream = std::move(s);
      h->audio_ok = true;
      h->device_rate = 48000;
      h->audio.prime_silence();
    }
    if (resume) h->resumed(loop);
  }

  void send(w::WindowEvent e) { h->window_event(loop, {1}, e); }
  void key(KeyCode c, bool pressed = true, bool repeat = false) { send({w::ev::KeyboardInput{c, pressed, repeat}}); }
  void tap(KeyCode c) {
    key(c);
    key(c, false);
  }
  void mods(uint8_t bits) { send({w::ev::ModifiersChanged{w::Modifiers{bits}}}); }
  uint64_t frame() const { return h->emu.game->frame; }
  // One pass `dt` seconds after the last; answers the frames it ran.
  uint64_t pass(double dt) {
    const uint64_t before = frame();
    clock.advance(dt);
    h->about_to_wait(loop);
    return frame() - before;
  }
  std::string said() { return std::exchange(out, std::ostringstream()).str(); }
  std::filesystem::path sram() const { return dir.path / "data" / "sram.sav"; }
};

TEST(Handler, TheFirstWindowFitsTheMonitorAndTheFirstPassRunsOneFrame) {
  Rig r("handler_first", /*sound=*/true);
  ASSERT_TRUE(r.loop.attrs);
  EXPECT_EQ(r.loop.attrs->size, (w::LogicalSize{512, 480}));  // 1280×800 monitor
  EXPECT_EQ(r.loop.attrs->title, "qnrs");
  EXPECT_EQ(r.h->buffer_size, (w::Size{256, 240}));
  EXPECT_EQ(r.overlay->attached, 1);
  // The window set last_tick: a short first pass, but one frame of primed silence is below
  // two frames of queue, so the correction runs one frame and restarts its timer.
  EXPECT_EQ(r.pass(0.001), 1u);
  EXPECT_DOUBLE_EQ(r.h->audio_adjust_timer, 1.0);
  EXPECT_EQ(r.loop.window->redraw_requests, 1);
}

TEST(Handler, PacingFollowsTheWallClock) {
  Rig r("handler_pacing");
  uint64_t frames = 0;
  for (int i = 0; i < 10000; ++i) frames += r.pass(0.001);
  EXPECT_EQ(frames, 600u);  // 60.0988 Hz

  EXPECT_EQ(r.pass(2.0), 5u);  // a stall: five frames, the rest dropped
  EXPECT_EQ(r.h->acc, 0.0);

  r.key(KeyCode::Tab);  // fast-forward ×4
  uint64_t fast = 0;
  for (int i = 0; i < 60; ++i) fast += r.pass(1.0 / 60);
  EXPECT_NEAR(double(fast), 240.0, 2.0);
  r.key(KeyCode::Tab, false);
  EXPECT_FALSE(r.h->fast_forward);

  // Before any window (or while suspended) no time piles up.
  r.h->suspended(r.loop);
  EXPECT_EQ(r.pass(5.0), 0u);
  EXPECT_FALSE(r.h->last_tick);
}

TEST(Handler, BatteryRamIsWrittenOnAMultipleOf600AfterTheBatch) {
  Rig r("handler_sram");
  r.h->emu.game->frame = 599;
  r.h->step_emulator(2);
  EXPECT_FALSE(std::filesystem::exists(r.sram()));
  r.h->emu.game->frame = 598;
  r.h->step_emulator(2);
  ASSERT_TRUE(std::filesystem::exists(r.sram()));
  EXPECT_EQ(std::filesystem::file_size(r.sram()), 8192u);
}

void write_bytes(const std::filesystem::path& p, const qn_util::Bytes& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

qn_util::Bytes slurp_bytes(const std::filesystem::path& p) {
  const std::string text = slurp_text(p);
  return qn_util::Bytes(text.begin(), text.end());
}

qn_util::Bytes ram_of(const Handler& h) { return qn_util::Bytes(h.emu.game->prg_ram.begin(), h.emu.game->prg_ram.end()); }

// A ROM file for the rig's builders, to drop on the window.
std::filesystem::path rom_file(const Rig& r) {
  const auto rom = r.dir.path / "game.nes";
  write_bytes(rom, demo_body());
  return rom;
}

// The next write-back every 600 frames.
void write_back(Rig& r) {
  r.h->emu.game->frame = 598;
  r.h->step_emulator(2);
}

// A file refused at load still holds the player's save, whatever is wrong with it: no write
// of any kind goes over it (a write-back, a suspend, the end of the session at a dropped
// ROM), and the session's own battery RAM is kept beside it under the name it is told, once.
// A drop ends the session: the file beside then holds its saves only, and the next session's
// go to a name of their own.
TEST(Handler, ARefusedBatteryFileIsLeftAndTheSessionsRamKeptBesideIt) {
  Rig r("handler_sram_refused");
  std::filesystem::create_directories(r.dir.path / "data");
  write_bytes(r.sram(), qn_util::Bytes(100, 0x11));
  app::load_battery_ram(r.h->emu, r.h->data_dir, "sram.sav", r.h->kept_files, r.out);
  EXPECT_EQ(r.said(), "battery RAM not loaded: " + app::shown(r.sram()) +
                          ": 100 bytes, want 8192. The file is left as it is: nothing this session saves is written "
                          "over it. Mend or remove it, then drop the ROM on the window to load it (save states work "
                          "as usual).\n");
  r.h->emu.game->prg_ram.fill(0x33);
  write_back(r);
  const auto beside = r.dir.path / "data" / "sram.session.sav";
  EXPECT_EQ(r.said(), "battery RAM: " + app::shown(r.sram()) +
                          " was refused when it was loaded and is left as it is; this session's battery RAM is kept "
                          "in " + app::shown(beside) +
                          " instead. Mend or remove it, then drop the ROM on the window to load it; to keep this "
                          "session's saves, put that file in its place while the game is closed.\n");
  EXPECT_EQ(slurp_bytes(beside), qn_util::Bytes(8192, 0x33));
  r.h->emu.game->prg_ram.fill(0x34);
  r.h->suspended(r.loop);
  r.h->resumed(r.loop);
  write_back(r);
  EXPECT_EQ(r.said(), "");  // told once
  EXPECT_EQ(slurp_bytes(beside), qn_util::Bytes(8192, 0x34));
  r.tap(KeyCode::F5);
  EXPECT_EQ(r.said(), "saved " + app::shown(r.dir.path / "data" / "savestate0.qnsnap") + "\n");

  r.send({w::ev::DroppedFile{rom_file(r)}});
  EXPECT_NE(r.said().find("battery RAM not loaded: " + app::shown(r.sram()) + ": 100 bytes, want 8192."),
            std::string::npos);
  EXPECT_EQ(slurp_bytes(r.sram()), qn_util::Bytes(100, 0x11));
  EXPECT_EQ(slurp_bytes(beside), qn_util::Bytes(8192, 0x34));
  r.h->emu.game->prg_ram.fill(0x36);  // the second session's saves
  write_back(r);
  const auto second = r.dir.path / "data" / "sram.session-2.sav";
  EXPECT_NE(r.said().find("this session's battery RAM is kept in " + app::shown(second) + " instead."),
            std::string::npos);
  EXPECT_EQ(slurp_bytes(second), qn_util::Bytes(8192, 0x36));
  EXPECT_EQ(slurp_bytes(beside), qn_util::Bytes(8192, 0x34));

  std::filesystem::remove(r.sram());  // removed: saving goes on there
  r.h->emu.game->prg_ram.fill(0x35);
  write_back(r);
  EXPECT_EQ(slurp_bytes(r.sram()), qn_util::Bytes(8192, 0x35));
}

// However the player changes the battery file behind the running session's back (mends a
// refused one, moves or copies a backup in, points the link at another file, touches it), the
// next write leaves it as it is: the player is told once, on standard error and in the log,
// with the file beside it that now holds the session's RAM, and a dropped ROM loads the file
// as it is on disk now, after which saving goes on into it.
TEST(Handler, ABatteryFileChangedBehindTheSessionsBackIsKeptToldAndLoadedByADrop) {
  const qn_util::Bytes good(8192, 0x44);
  const struct {
    const char* what;
    bool refused_at_start;
    std::function<void(const std::filesystem::path& sram, const std::filesystem::path& dir)> change;
    bool loads;  // the drop takes what is on disk now
  } cases[] = {
      {"mended (truncated to 8192 bytes)", true,
       [](const auto& sram, const auto&) { std::filesystem::resize_file(sram, 8192); }, true},
      {"a backup moved in", true,
       [&](const auto& sram, const auto& dir) {
         write_bytes(dir / "backup.sav", good);
         std::filesystem::rename(dir / "backup.sav", sram);
       },
       true},
      {"a backup copied over", true, [&](const auto& sram, const auto&) { write_bytes(sram, good); }, true},
      {"the link pointed at a good file", true,
       [&](const auto& sram, const auto& dir) {
         write_bytes(dir / "good.sav", good);
         std::filesystem::remove(sram);
         std::filesystem::create_symlink(dir / "good.sav", sram);
       },
       true},
      {"touched", true,
       [](const auto& sram, const auto&) {
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
         ::utimensat(AT_FDCWD, sram.c_str(), times, 0);
       },
       false},
      {"loaded, then a backup copied over", false, [&](const auto& sram, const auto&) { write_bytes(sram, good); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogRig log;
    Rig r("handler_sram_changed");
    const auto data = r.dir.path / "data";
    std::filesystem::create_directories(data);
    if (std::string_view(c.what).starts_with("the link")) {
      write_bytes(data / "bad.sav", qn_util::Bytes(100, 0x11));
      std::filesystem::create_symlink(data / "bad.sav", r.sram());
    } else {
      write_bytes(r.sram(), c.refused_at_start ? qn_util::Bytes(100, 0x11) : qn_util::Bytes(8192, 0x55));
    }
    app::load_battery_ram(r.h->emu, r.h->data_dir, "sram.sav", r.h->kept_files, r.out);
    r.said();
    r.h->emu.game->prg_ram.fill(0x66);  // this session's own saves

    c.change(r.sram(), data);
    const qn_util::Bytes players = slurp_bytes(r.sram());
    write_back(r);
    const auto beside = data / "sram.session.sav";
    const std::string told = r.said();
    EXPECT_EQ(told, "battery RAM: " + app::shown(r.sram()) +
                        " changed on disk while this session ran and is left as it is; this session's battery RAM "
                        "is kept in " + app::shown(beside) +
                        " instead. Drop the ROM on the window to play on with the file on disk; to keep this "
                        "session's saves, put that file in its place while the game is closed.\n");
    EXPECT_EQ(slurp_bytes(r.sram()), players);
    EXPECT_EQ(slurp_bytes(beside), qn_util::Bytes(8192, 0x66));
    EXPECT_NE(log.text().find(told.substr(0, told.size() - 1)), std::string::npos);
    r.h->emu.game->prg_ram.fill(0x67);
    write_back(r);
    EXPECT_EQ(r.said(), "");  // told once
    EXPECT_EQ(slurp_bytes(beside), qn_util::Bytes(8192, 0x67));

    r.send({w::ev::DroppedFile{rom_file(r)}});  // the session ends: its RAM goes beside, not over
    const std::string dropped = r.said();
    EXPECT_EQ(slurp_bytes(r.sram()), players);
    if (!c.loads) {
      EXPECT_NE(dropped.find("battery RAM not loaded: " + app::shown(r.sram()) + ": 100 bytes, want 8192."),
                std::string::npos)
          << dropped;
      continue;
    }
    EXPECT_EQ(ram_of(*r.h), players);
    r.h->emu.game->prg_ram.fill(0x77);
    write_back(r);
    EXPECT_EQ(slurp_bytes(r.sram()), qn_util::Bytes(8192, 0x77));  // the file is the session's again
    EXPECT_EQ(slurp_bytes(beside), qn_util::Bytes(8192, 0x67));
    r.said();
    write_bytes(r.sram(), good);  // changed once more: told anew
    write_back(r);
    EXPECT_NE(r.said().find(" changed on disk while this session ran"), std::string::npos);
    EXPECT_EQ(slurp_bytes(r.sram()), good);
  }
}

// A beside file that another session left, or that the player made, is not written over either.
TEST(Handler, TheFileBesideIsNeverOneTheSessionDidNotWrite) {
  Rig r("handler_sram_beside_taken");
  const auto data = r.dir.path / "data";
  std::filesystem::create_directories(data);
  write_bytes(r.sram(), qn_util::Bytes(8192, 0x55));
  app::load_battery_ram(r.h->emu, r.h->data_dir, "sram.sav", r.h->kept_files, r.out);
  write_bytes(data / "sram.session.sav", qn_util::Bytes(8192, 0x01));
  write_bytes(r.sram(), qn_util::Bytes(8192, 0x56));
  r.h->emu.game->prg_ram.fill(0x66);
  write_back(r);
  EXPECT_NE(r.said().find(" is kept in " + app::shown(data / "sram.session-2.sav") + " instead."), std::string::npos);
  EXPECT_EQ(slurp_bytes(data / "sram.session.sav"), qn_util::Bytes(8192, 0x01));
  EXPECT_EQ(slurp_bytes(data / "sram.session-2.sav"), qn_util::Bytes(8192, 0x66));
}

// Each diversion of the battery RAM takes a name that holds nothing: the file beside that an
// earlier session wrote holds that session's saves, which a dropped ROM no longer has in
// memory, and one the player changed is the player's. The walk: a good file loaded, a backup
// moved over it, a drop, a second backup, the player's own edit of the file beside, a drop and
// a third backup; each session's RAM stays in the file its notice named, and each notice that
// names another file is told.
TEST(Handler, EachSessionsRamStaysWhereItsNoticeSaid) {
  Rig r("handler_sram_sessions");
  const auto data = r.dir.path / "data";
  std::filesystem::create_directories(data);
  const auto beside = [&](const char* name) { return data / name; };
  const auto told_in = [&](const std::filesystem::path& side) {
    const std::string said = r.said();
    EXPECT_NE(said.find("this session's battery RAM is kept in " + app::shown(side) + " instead."), std::string::npos)
        << said;
  };
  const auto replace = [&](uint8_t fill) {
    write_bytes(data / "backup.sav", qn_util::Bytes(8192, fill));
    std::filesystem::rename(data / "backup.sav", r.sram());
  };
  write_bytes(r.sram(), qn_util::Bytes(8192, 0x50));
  app::load_battery_ram(r.h->emu, r.h->data_dir, "sram.sav", r.h->kept_files, r.out);

  r.h->emu.game->prg_ram.fill(0x61);  // session 1
  replace(0x51);
  write_back(r);
  told_in(beside("sram.session.sav"));
  r.h->emu.game->prg_ram.fill(0x62);
  r.send({w::ev::DroppedFile{rom_file(r)}});
  r.said();
  EXPECT_EQ(ram_of(*r.h), qn_util::Bytes(8192, 0x51));

  r.h->emu.game->prg_ram.fill(0x71);  // session 2
  replace(0x52);
  write_back(r);
  told_in(beside("sram.session-2.sav"));
  write_bytes(beside("sram.session-2.sav"), qn_util::Bytes(8192, 0x01));  // the player's now
  r.h->emu.game->prg_ram.fill(0x72);
  write_back(r);
  told_in(beside("sram.session-3.sav"));
  r.h->emu.game->prg_ram.fill(0x73);
  r.send({w::ev::DroppedFile{rom_file(r)}});
  r.said();
  EXPECT_EQ(ram_of(*r.h), qn_util::Bytes(8192, 0x52));

  r.h->emu.game->prg_ram.fill(0x81);  // session 3
  replace(0x53);
  write_back(r);
  told_in(beside("sram.session-4.sav"));

  EXPECT_EQ(slurp_bytes(r.sram()), qn_util::Bytes(8192, 0x53));
  EXPECT_EQ(slurp_bytes(beside("sram.session.sav")), qn_util::Bytes(8192, 0x62));
  EXPECT_EQ(slurp_bytes(beside("sram.session-2.sav")), qn_util::Bytes(8192, 0x01));
  EXPECT_EQ(slurp_bytes(beside("sram.session-3.sav")), qn_util::Bytes(8192, 0x73));
  EXPECT_EQ(slurp_bytes(beside("sram.session-4.sav")), qn_util::Bytes(8192, 0x81));
}

// At quit the player learns what the recording kept of the directory and where its own files
// went, before where the pack is.
TEST(Handler, TheRecordingsNotesAreToldAtQuit) {
  Rig r("handler_recording_notes");
  r.picture->recorded = app::RecordedPack{r.dir.path / "pack", {"HD recording: kept", "HD recording: beside"}};
  r.said();
  r.tap(KeyCode::Escape);
  const std::string dir = app::shown(r.dir.path / "pack");
  EXPECT_NE(r.said().find("HD recording: kept\nHD recording: beside\nHD recording written to " + dir +
                          " \u2014 edit the sheets, then run with --hd-pack " + dir + "\n"),
            std::string::npos);
}

// The player learns at quit that the session's save did not reach the disk.
TEST(Handler, ABatteryWriteThatFailsAtQuitIsTold) {
  Rig r("handler_sram_quit_fails");
  std::ofstream(r.dir.path / "data") << "a file where the data directory goes";
  r.tap(KeyCode::Escape);
  EXPECT_TRUE(r.loop.exited);
  EXPECT_EQ(r.said(), "battery RAM not saved: create " + app::shown(r.dir.path / "data") +
                          ": Not a directory; this session's in-game saves are not on disk\n");
}

// The write-back every 600 frames says at once when it fails (a full disk, a data
// directory gone), once, and shows it in the title while it lasts; the first write that
// works again is told too.
TEST(Handler, AFailingWriteBackIsToldAtOnceAndSoIsItsRecovery) {
  Rig r("handler_sram_writeback_fails");
  const auto data = r.dir.path / "data";
  std::ofstream(data) << "a file where the data directory goes";
  const auto period = [&] {
    r.h->emu.game->frame = 598;
    r.h->step_emulator(2);
  };
  period();
  const std::string failed = r.said();
  EXPECT_TRUE(failed.starts_with("battery RAM not saved: create " + app::shown(data) + ": ")) << failed;
  EXPECT_TRUE(failed.ends_with(". The game goes on and tries again every 600 frames; until a write works, in-game "
                               "saves are not on disk.\n"))
      << failed;
  EXPECT_NE(r.h->compose_title().find(" [SAVE FAILED]"), std::string::npos) << r.h->compose_title();
  period();
  EXPECT_EQ(r.said(), "");  // told once
  EXPECT_NE(r.h->compose_title().find(" [SAVE FAILED]"), std::string::npos);

  std::filesystem::remove(data);
  period();
  EXPECT_EQ(r.said(), "battery RAM saved again to " + app::shown(r.sram()) + ".\n");
  EXPECT_EQ(r.h->compose_title().find("SAVE FAILED"), std::string::npos) << r.h->compose_title();
  EXPECT_EQ(std::filesystem::file_size(r.sram()), 8192u);
  period();
  EXPECT_EQ(r.said(), "");
}

// A settings file start-up could not read keeps what the player wrote there: while it is
// that file, a save leaves it as it is and keeps the session's settings beside it (told
// once). Once the player mends it, the next save reads it again and puts only the session's
// own change on top: the player's window scale, fullscreen and TURN credential stay, after
// an options change and after a remembered ROM alike.
TEST(Handler, ASettingsFileThePlayerMendsKeepsThePlayersValues) {
  const std::string mended =
      R"({"window_scale": 3, "fullscreen": true, "keys": {"map": {"KeyK": 0}},
          "enhancements": {"abilities": {"double_jump": true}},
          "netplay": {"ice_username": "ana", "ice_credential": "S3CR3TX"}})";
  for (const bool by_rom : {false, true}) {
    SCOPED_TRACE(by_rom ? "a remembered ROM" : "an options change");
    Rig r("handler_settings_mended");
    const auto settings = r.dir.path / "settings.json";
    std::ofstream(settings) << "{\"fullscreen\": true,}";
    r.h->kept_files.refused(settings, app::FileState::at(settings));
    r.h->remember_rom = true;
    const auto save = [&](uint32_t multiplier) {
      if (by_rom) {
        r.h->config.rom_path.reset();  // so that each drop remembers the ROM anew
        r.send({w::ev::DroppedFile{rom_file(r)}});
      } else {
        r.h->config.fast_forward_multiplier = multiplier;
        r.h->config_dirty = true;
        r.h->save_overlay_config();
      }
    };

    save(6);
    const auto beside = r.dir.path / "settings.session.json";
    EXPECT_NE(r.said().find("settings: " + app::shown(settings) +
                            " was refused when it was loaded and is left as it is; this session's settings are kept "
                            "in " + app::shown(beside) +
                            " instead. Mend the file and this session reads it again when it next saves its "
                            "settings.\n"),
              std::string::npos);
    EXPECT_EQ(slurp_text(settings), "{\"fullscreen\": true,}");
    ASSERT_TRUE(std::filesystem::exists(beside));

    std::ofstream(settings) << mended;
    save(8);
    EXPECT_NE(r.said().find("settings: " + app::shown(settings) +
                            " changed on disk while this session ran; this session read it again and puts its own "
                            "changes on top of it.\n"),
              std::string::npos);
    auto saved = config::NativeConfig::from_json(qn_util::as_bytes(slurp_text(settings)));
    ASSERT_TRUE(saved) << slurp_text(settings);
    EXPECT_EQ(saved->window_scale, 3u);
    EXPECT_TRUE(saved->fullscreen);
    EXPECT_EQ(saved->keys.map, (config::BindingMap{{"KeyK", 0}}));
    EXPECT_TRUE(saved->enhancements.abilities.double_jump);
    EXPECT_EQ(saved->netplay.ice_username, "ana");
    EXPECT_EQ(saved->netplay.ice_credential, "S3CR3TX");
    if (by_rom) EXPECT_EQ(saved->rom_path, (r.dir.path / "game.nes").string());
    else EXPECT_EQ(saved->fast_forward_multiplier, 8u);
    EXPECT_EQ(r.h->config, *saved);  // the session took the file

    save(9);  // the session's own file now: written over as usual, nothing told
    EXPECT_EQ(r.said().find("settings: "), std::string::npos);
    EXPECT_EQ(config::NativeConfig::load_from(settings).window_scale, 3u);

    // Broken once more: a new diversion, and the first one's file stays as it was written. (A
    // ROM remembered again changes nothing in the file.)
    if (by_rom) continue;
    const std::string first_kept = slurp_text(beside);
    std::ofstream(settings) << "{\"fullscreen\": false,}";
    save(10);
    const auto second = r.dir.path / "settings.session-2.json";
    EXPECT_NE(r.said().find("this session's settings are kept in " + app::shown(second) + " instead."),
              std::string::npos);
    EXPECT_EQ(slurp_text(beside), first_kept);
    EXPECT_EQ(config::NativeConfig::load_from(second).window_scale, 3u);
  }
}

// While the settings file stays refused, whether since it was loaded or since it changed on
// disk into something unreadable, every save of the session goes to the one file beside it,
// told once: a diversion holds the session's settings as they now are, and a second name
// beside would only be a stale copy the player has to find.
TEST(Handler, ASettingsFileRefusedOverSeveralSavesKeepsOneFileBeside) {
  for (const bool at_load : {true, false}) {
    SCOPED_TRACE(at_load ? "refused at load" : "changed on disk into something unreadable");
    Rig r("handler_settings_refused");
    const auto settings = r.dir.path / "settings.json";
    const auto beside = r.dir.path / "settings.session.json";
    const std::string broken = "{\"fullscreen\": true,}";
    if (at_load) {
      std::ofstream(settings) << broken;
      r.h->kept_files.refused(settings, app::FileState::at(settings));
    } else {
      ASSERT_TRUE(r.h->save_settings());
      std::ofstream(settings) << broken;
    }
    const std::string why = at_load ? " was refused when it was loaded and is left as it is"
                                    : " changed on disk and cannot be read (";
    for (uint32_t multiplier : {5u, 6u, 7u}) {
      r.h->config.fast_forward_multiplier = multiplier;
      r.h->config_dirty = true;
      r.h->save_overlay_config();
      const std::string said = r.said();
      if (multiplier == 5) {
        EXPECT_NE(said.find("settings: " + app::shown(settings) + why), std::string::npos) << said;
        EXPECT_NE(said.find("this session's settings are kept in " + app::shown(beside) + " instead."),
                  std::string::npos)
            << said;
      } else {
        EXPECT_EQ(said, "");  // told once
      }
      EXPECT_EQ(config::NativeConfig::load_from(beside).fast_forward_multiplier, multiplier);
    }
    EXPECT_FALSE(std::filesystem::exists(r.dir.path / "settings.session-2.json"));
    EXPECT_EQ(slurp_text(settings), broken);
  }
}

// A session without a ROM is no game: it has no save to write and nothing to show as an
// activity, however long it runs and however it ends.
TEST(Handler, WithoutARomNothingIsSavedOrShown) {
  Rig r("handler_norom");
  r.h->has_rom = false;
  auto [tx, rx] = presence::channel();
  r.h->presence = presence::Feed{std::move(tx), std::nullopt};
  for (int i = 0; i < 20; ++i) r.pass(0.1);
  ASSERT_GT(r.frame(), 60u);
  r.h->emu.game->frame = 598;
  r.h->step_emulator(2);
  r.h->suspended(r.loop);
  r.h->resumed(r.loop);
  r.tap(KeyCode::Escape);
  EXPECT_TRUE(r.loop.exited);
  EXPECT_FALSE(std::filesystem::exists(r.sram()));
  presence::Presence p;
  EXPECT_EQ(rx.try_recv(p), presence::Receiver::Poll::Empty);
}

TEST(Handler, PresenceGoesOutWhenTheFrameCounterCrosses60AndTheRecordChanged) {
  Rig r("handler_presence");
  auto [tx, rx] = presence::channel();
  r.h->presence = presence::Feed{std::move(tx), std::nullopt};
  qn_core::game::Game& game = *r.h->emu.game;
  const auto sent = [&rx] {
    std::vector<std::string> details;
    for (presence::Presence p; rx.try_recv(p) == presence::Receiver::Poll::Record;) details.push_back(p.details);
    return details;
  };
  game.ram.bytes[qn_core::routines::ram_map::WORLD] = 1;
  r.pass(0.001);  // the first pass always checks, frames or not
  EXPECT_EQ(sent(), std::vector<std::string>{"In a town"});

  game.ram.bytes[qn_core::routines::ram_map::WORLD] = 5;
  game.frame = 58;
  r.pass(pacing::FRAME_PERIOD);  // frame 59: still the same sixty
  EXPECT_TRUE(sent().empty());
  r.pass(pacing::FRAME_PERIOD);  // frame 60
  EXPECT_EQ(sent(), std::vector<std::string>{"The Gilded Palace"});
  game.frame = 119;
  r.pass(pacing::FRAME_PERIOD);  // frame 120, nothing changed: nothing sent
  EXPECT_TRUE(sent().empty());
}

TEST(Handler, OutsideSaveAndLoadRequestsTakeSlotsUpTo255) {
  Rig r("handler_requests");
  input::external_pad::SAVE_REQUEST = 200;
  r.pass(0.001);
  EXPECT_EQ(r.said(), "saved " + app::shown(r.dir.path / "data" / "savestate199.qnsnap") + "\n");
  for (uint16_t v : {0, 300}) {
    input::external_pad::LOAD_REQUEST = v;
    r.pass(0.001);
    EXPECT_EQ(r.said(), "") << v;
    EXPECT_EQ(input::external_pad::LOAD_REQUEST.load(), 0) << v;
  }
  input::external_pad::LOAD_REQUEST = 200;
  r.pass(0.001);
  EXPECT_EQ(r.said(), "loaded savestate199\n");
  input::external_pad::PAUSE_REQUEST = 1;
  r.pass(0.001);
  EXPECT_EQ(r.said(), "paused\n");
  EXPECT_TRUE(r.h->paused);
}

TEST(Handler, PauseStepAndFocus) {
  Rig r("handler_pause");
  r.tap(KeyCode::KeyP);
  EXPECT_TRUE(r.h->paused);
  EXPECT_TRUE(r.h->audio.paused().load());
  EXPECT_EQ(r.pass(0.1), 0u);
  r.tap(KeyCode::Period);
  EXPECT_EQ(r.pass(0.001), 1u);  // exactly one frame
  EXPECT_EQ(r.pass(0.1), 0u);
  r.tap(KeyCode::KeyP);
  EXPECT_FALSE(r.h->paused);

  // Focus lost before it was ever gained: no pause.
  r.send({w::ev::Focused{false}});
  EXPECT_FALSE(r.h->paused);
  r.send({w::ev::Focused{true}});
  r.send({w::ev::Focused{false}});
  EXPECT_TRUE(r.h->paused);
  EXPECT_TRUE(r.h->paused_by_focus);
  r.h->audio.push_frame(std::vector<int16_t>(100, 1));
  r.send({w::ev::Focused{true}});
  EXPECT_FALSE(r.h->paused);
  EXPECT_EQ(r.h->audio.depth(), 100u);  // a focus resume keeps the queue

  // P during a focus pause: the next focus gain leaves the game paused.
  r.send({w::ev::Focused{false}});
  r.tap(KeyCode::KeyP);  // resumes, forgets the focus pause
  r.tap(KeyCode::KeyP);  // paused by hand
  r.send({w::ev::Focused{true}});
  EXPECT_TRUE(r.h->paused);
}

// A native routine whose ROM call never returns, as crafted code can make one: its frame ends
// on the frame's instruction budget.
void endless_rom_call(qn_core::game::Game& g) {
  const uint8_t marker = g.cpu.sp;
  g.cpu.sp = static_cast<uint8_t>(marker - 2);
  qn_core::traps::continue_in_frame(g, 0x0310, marker);
}

TEST(Handler, AFaultPausesOnceAndAFreshSessionPausesSilently) {
  Rig r("handler_fault");
  qn_core::game::Game& g = *r.h->emu.game;
  g.ram.bytes[0x300] = 0x02;  // an opcode the console stops on
  g.cpu.pc = 0x0300;
  // The batch stops at the faulting frame.
  const uint64_t frame = g.frame;
  r.h->step_emulator(5);
  EXPECT_EQ(g.frame, frame + 1);
  const std::string said = r.said();
  EXPECT_TRUE(said.starts_with("emulator wedged at frame ")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  EXPECT_TRUE(r.h->paused);
  EXPECT_EQ(r.h->last_fault, 1u);

  // A runaway: a routine's ROM code that never returns, called each pass.
  const std::vector<uint8_t> code = {0x20, 0x08, 0x03, 0x4C, 0x00, 0x03};  // JSR $0308; JMP $0300
  std::copy(code.begin(), code.end(), g.ram.bytes.begin() + 0x300);
  g.ram.bytes[0x310] = 0x4C;  // JMP $0310
  g.ram.bytes[0x311] = 0x10;
  g.ram.bytes[0x312] = 0x03;
  g.traps.insert({"endless_rom_call", endless_rom_call, 0, 0x0308, 7});
  g.cpu.pc = 0x0300;
  r.h->paused = false;
  r.h->step_emulator(5);
  EXPECT_EQ(g.frame, frame + 2);
  EXPECT_NE(r.said().find("instruction budget exhausted"), std::string::npos);
  EXPECT_TRUE(r.h->paused);
  EXPECT_EQ(r.h->last_fault, 2u);
  g.traps.remove(0x0308);

  // Suspend with a fault writes no battery RAM; quitting still does.
  r.h->suspended(r.loop);
  EXPECT_FALSE(std::filesystem::exists(r.sram()));
  EXPECT_EQ(r.loop.flow, w::ControlFlow::Wait);
  r.h->resumed(r.loop);
  EXPECT_EQ(r.loop.flow, w::ControlFlow::Poll);
  r.tap(KeyCode::Escape);
  EXPECT_TRUE(r.loop.exited);
  EXPECT_TRUE(std::filesystem::exists(r.sram()));

  // A new session (as a dropped ROM brings) has no faults: its first frame pauses, silently.
  r.h->emu = demo_emu();
  r.h->paused = false;
  r.h->step_emulator(1);
  EXPECT_TRUE(r.h->paused);
  EXPECT_EQ(r.said(), "");
  EXPECT_EQ(r.h->last_fault, 0u);
}

TEST(Handler, SlotKeysFullscreenAndHeldKeys) {
  Rig r("handler_keys");
  r.tap(KeyCode::Digit7);
  for (int i = 0; i < 4; ++i) r.tap(KeyCode::F6);
  EXPECT_EQ(r.h->slot, 1);
  r.tap(KeyCode::F5);
  EXPECT_EQ(r.said(), "saved " + app::shown(r.dir.path / "data" / "savestate1.qnsnap") + "\n");
  r.tap(KeyCode::F7);
  EXPECT_EQ(r.said(), "loaded savestate1\n");

  // Alt+Enter toggles fullscreen without pressing Start; its repeats do nothing.
  r.mods(w::Modifiers::ALT);
  r.key(KeyCode::Enter);
  r.key(KeyCode::Enter, true, true);
  r.key(KeyCode::Enter, true, true);
  EXPECT_EQ(r.loop.window->fullscreen_calls, 1);
  EXPECT_TRUE(r.loop.window->fullscreen);
  EXPECT_FALSE(r.h->input.keys.held.contains("Enter"));
  r.mods(0);

  // Escape leaves fullscreen first, then quits.
  r.tap(KeyCode::Escape);
  EXPECT_FALSE(r.loop.window->fullscreen);
  EXPECT_FALSE(r.loop.exited);
  r.tap(KeyCode::Escape);
  EXPECT_TRUE(r.loop.exited);

  // Only the 17 recorded keys enter the held set.
  r.key(KeyCode::KeyK);
  r.key(KeyCode::KeyZ);
  EXPECT_EQ(r.h->input.keys.held, (std::set<std::string, std::less<>>{"KeyZ"}));
  r.send({w::ev::Focused{false}});
  EXPECT_TRUE(r.h->input.keys.held.empty());

  r.tap(KeyCode::KeyM);
  r.tap(KeyCode::KeyM);
  r.tap(KeyCode::KeyN);
  EXPECT_EQ(r.said(), "music muted\nmusic on\nsound effects muted\n");
  r.tap(KeyCode::KeyN);
  r.said();
}

TEST(Handler, DroppedFiles) {
  LogRig log;
  Rig r("handler_drops");
  const auto txt = r.dir.path / "notes.txt";
  std::ofstream(txt) << "hello";
  r.send({w::ev::DroppedFile{txt}});
  EXPECT_TRUE(r.said().starts_with("ROM drop rejected: "));
  const auto bk2 = r.dir.path / "run.BK2";
  std::ofstream(bk2) << "not a zip";
  r.send({w::ev::DroppedFile{bk2}});
  EXPECT_TRUE(r.said().starts_with("movie drop: "));
  // Refusals are kept in the log as well as told.
  EXPECT_NE(log.text().find("s] ROM drop rejected: "), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("s] movie drop: " + app::shown(bk2) + ": "), std::string::npos) << log.text();

  // A ROM dropped while paused by focus: a fresh session that runs, its path remembered, and
  // the battery RAM of the session before written first, so an in-game save made since the
  // last periodic write comes back with the same ROM.
  r.h->emu.game->prg_ram.fill(0x5A);
  const auto rom = r.dir.path / "game.nes";
  const qn_util::Bytes body = demo_body();
  std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
  r.send({w::ev::Focused{true}});
  r.send({w::ev::Focused{false}});
  ASSERT_TRUE(r.h->paused_by_focus);
  r.h->movie.bytes = {1, 2, 3};
  r.h->remember_rom = true;
  r.h->emu.game->frame = 1234;
  r.send({w::ev::DroppedFile{rom}});
  EXPECT_EQ(r.said(), "ROM accepted from drop: " + app::shown(rom) +
                          " (widescreen 0 tiles/side, co-op off, render record off)\n"
                          "remembered ROM location for next launch\n");
  EXPECT_EQ(r.h->emu.game->frame, 0u);
  EXPECT_EQ(r.h->emu.game->prg_ram[0], 0x5A);
  EXPECT_EQ(std::filesystem::file_size(r.sram()), 8192u);
  EXPECT_FALSE(r.h->paused);
  EXPECT_TRUE(r.h->movie.bytes.empty());
  EXPECT_EQ(r.h->buffer_size, (w::Size{0, 0}));
  EXPECT_EQ(config::NativeConfig::load_from(r.dir.path / "settings.json").rom_path, rom.string());
  EXPECT_GT(r.pass(0.02), 0u);
}

TEST(Handler, TheOpenMenuTakesKeysButNotDropsOrResizes) {
  Rig r("handler_menu");
  r.overlay->answers.push_back(EventOutcome::Opened);
  r.key(KeyCode::KeyO);
  ASSERT_TRUE(r.overlay->open);
  EXPECT_TRUE(r.h->audio.paused().load());
  EXPECT_EQ(r.pass(0.1), 0u);
  r.tap(KeyCode::KeyP);
  r.key(KeyCode::Tab);
  EXPECT_FALSE(r.h->paused);
  EXPECT_FALSE(r.h->fast_forward);
  r.send({w::ev::Resized{w::Size{800, 600}}});
  EXPECT_EQ(r.h->surface_size, (w::Size{800, 600}));
  r.send({w::ev::DroppedFile{r.dir.path / "x.txt"}});
  EXPECT_TRUE(r.said().starts_with("ROM drop rejected: "));

  // A redraw runs a menu frame; a changed option reaches apply and marks the settings.
  int applied = 0;
  r.h->apply = [&](const overlay::OverlayOptions&, const overlay::OverlayOptions& o, Handler& h) {
    ++applied;
    h.config.fast_forward_multiplier = o.fast_forward_multiplier;
    return overlay::ApplyResult{true, true};
  };
  r.overlay->edit_ff = 8;
  r.send({w::ev::RedrawRequested{}});
  EXPECT_EQ(applied, 1);
  EXPECT_TRUE(r.h->config_dirty);
  EXPECT_TRUE(r.loop.window->fullscreen);
  EXPECT_EQ(r.overlay->paints, 1);
  // Closing it from its own frame saves the settings.
  r.overlay->close_on_run = true;
  r.send({w::ev::RedrawRequested{}});
  EXPECT_FALSE(r.h->config_dirty);
  EXPECT_TRUE(std::filesystem::exists(r.dir.path / "settings.json"));
  EXPECT_FALSE(r.h->audio.paused().load());
}

TEST(Handler, ThePadChordTogglesTheMenuOncePerHold) {
  Rig r("handler_chord");
  auto pads = std::make_unique<FakePads>();
  FakePads* p = pads.get();
  r.h->input.pads = std::move(pads);
  p->buttons = {{input::PadButton::LeftTrigger, true}, {input::PadButton::RightTrigger, true},
                {input::PadButton::North, true}};
  for (int i = 0; i < 60; ++i) r.pass(1.0 / 60);
  EXPECT_TRUE(r.overlay->open);
  p->buttons[input::PadButton::North] = false;
  r.pass(1.0 / 60);
  p->buttons[input::PadButton::North] = true;
  r.pass(1.0 / 60);
  EXPECT_FALSE(r.overlay->open);
}

TEST(Handler, RedrawPresentsResizesAndHonoursOcclusion) {
  Rig r("handler_redraw");
  r.pass(0.02);
  r.send({w::ev::Occluded{true}});
  r.send({w::ev::RedrawRequested{}});
  EXPECT_EQ(r.picture->presents, 0);  // only the title
  EXPECT_TRUE(r.loop.window->title.starts_with("qnrs \u2014 60.0 fps, underruns "));
  r.send({w::ev::Occluded{false}});
  r.send({w::ev::RedrawRequested{}});
  EXPECT_EQ(r.picture->presents, 1);
  ASSERT_TRUE(r.loop.surface->last_viewport);
  EXPECT_EQ(*r.loop.surface->last_viewport, app::compute_viewport(512, 480, 256, 240, false, 0));
  EXPECT_EQ(r.loop.surface->pixels[0], r.h->emu.game->frame_buffer[0]);

  // A present size changes the buffer on the next redraw.
  r.picture->present_at = w::Size{320, 240};
  r.send({w::ev::RedrawRequested{}});
  EXPECT_EQ(r.loop.surface->buffer, (w::Size{320, 240}));

  r.send({w::ev::Resized{w::Size{0, 0}}});
  EXPECT_EQ(r.h->surface_size, (w::Size{1, 1}));
  r.loop.window->inner = {1024, 960};
  r.send({w::ev::ScaleFactorChanged{2.0}});
  EXPECT_EQ(r.h->surface_size, (w::Size{1024, 960}));

  r.loop.surface->fail_render = true;
  r.loop.window->inner = {640, 480};
  r.send({w::ev::RedrawRequested{}});
  EXPECT_EQ(r.said(), "the picture could not be drawn: \"lost\"\n");
  EXPECT_EQ(r.h->surface_size, (w::Size{640, 480}));
}

TEST(Handler, IdlePassesSleepUntilTheNextFrameIsDue) {
  Rig r("handler_idle");
  r.pass(0.005);  // nothing due yet: a short sleep
  ASSERT_EQ(r.loop.waits.size(), 1u);
  EXPECT_LE(r.loop.waits[0], std::chrono::milliseconds(4));
  EXPECT_GT(r.loop.waits[0], std::chrono::milliseconds(0));
  r.pass(0.02);  // a frame ran: no sleep
  EXPECT_EQ(r.loop.waits.size(), 1u);
}

TEST(Handler, TheRealDisplayPresentsTheDemoFrame) {
  Rig r("handler_display");
  app::NativeArgs args;
  args.hd_scale = 2;
  std::ostringstream warnings;
  auto display = event_loop::make_display(args, config::NativeConfig{}, warnings);
  ASSERT_TRUE(display) << display.error().text;
  EXPECT_EQ((*display)->summary_lines(), std::vector<std::string>{"present: 512x480 (2x scale)"});
  r.h->display = std::move(*display);
  r.pass(0.1);
  r.send({w::ev::RedrawRequested{}});
  EXPECT_EQ(r.loop.surface->buffer, (w::Size{512, 480}));
  EXPECT_EQ(r.said(), "");
  // The composed picture is opaque and not all one colour.
  const auto& px = r.loop.surface->pixels;
  EXPECT_EQ(px[3], 255);
  EXPECT_NE(std::count(px.begin(), px.end(), px[0]), std::ptrdiff_t(px.size()));
}

TEST(Handler, TheTitleWithoutARomOrSound) {
  Rig r("handler_title");
  r.h->has_rom = false;
  EXPECT_EQ(r.h->compose_title(), "qnrs \u2014 no ROM: drop a .nes file or restart with --rom PATH [audio off]");
  r.h->has_rom = true;
  r.h->paused = true;
  r.h->fast_forward = true;
  r.h->slot = 3;
  r.h->audio_ok = true;
  r.h->device_rate = 48000;
  r.h->emu.rom.hash_code = "ABC123";
  EXPECT_EQ(r.h->compose_title(),
            "qnrs \u2014 60.0 fps, underruns 0 [PAUSED \u2014 press P] [FF] [SLOT 3] [audio 48000 Hz] [rando ABC123]");
}

TEST(Handler, AWindowThatCannotBeMadeEndsTheLoopAsAFailure) {
  Rig r("handler_nowindow", false, /*resume=*/false);
  r.loop.fail_window = true;
  r.h->resumed(r.loop);
  EXPECT_TRUE(r.loop.exited);
  EXPECT_EQ(r.h->fatal, "window: no display (set DISPLAY or WAYLAND_DISPLAY)");
}

}  // namespace
