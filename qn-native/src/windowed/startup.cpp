#include "qn_native/windowed/startup.hpp"

#include <iostream>
#include <span>
#include <filesystem>
#include <system_error>

#include "qn_native/input/movie_track.hpp"
#include "qn_native/saves/battery_ram.hpp"
#include "qn_native/saves/savestate_file.hpp"
#include "qn_native/session/rom_path.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_native/windowed/bound_keys.hpp"
#include "qn_rando/request.hpp"
#include "qn_util/text.hpp"

namespace qn_native::windowed {

std::string args_breadcrumb(std::span<const std::string> argv_after_program) {
  std::string list = "args: [";
  for (size_t n = 0; n < argv_after_program.size(); ++n) {
    if (n > 0) list += ", ";
    list += app::shown(argv_after_program[n]);
  }
  return list + "]";
}

namespace {

// The directory of the run's log and files: the settings' own choice, else the platform's.
std::filesystem::path run_data_dir(const config::NativeConfig& settings, const std::filesystem::path& default_dir) {
  return settings.data_dir_override ? std::filesystem::path(*settings.data_dir_override) : default_dir;
}

// Makes the data directory and opens the run's log there, which names the run's arguments.
// A log that cannot be created is told by the log itself, and the run goes on without one;
// a directory that cannot be made ends the start, and its message says that no log is kept.
qn_util::Result<qn_util::Status, qn_util::Error> open_run_log(const std::filesystem::path& dir,
                                                              std::span<const std::string> argv) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec)
    return qn_util::err(qn_util::Error{"create " + app::shown(dir) + ": " + ec.message() +
                                       " (the log is kept there, so this run has none)"});
  (void)diag::init(dir);
  diag::breadcrumb(args_breadcrumb(argv));
  return qn_util::Status{};
}

}  // namespace

void report_failure(std::ostream& err, const qn_util::Error& error) { diag::notice(err, "qn-native: " + error.text); }

qn_util::Result<qn_util::Status, qn_util::Error> run_windowed(const app::NativeArgs& args,
                                                             std::span<const std::string> argv,
                                                             const MakeEventLoop& make_loop, StartServices services) {
  auto loop = make_loop();
  if (!loop) {
    // The log opens after the loop in a start that gets that far; this one still leaves its
    // reason there, in the directory its settings name.
    const std::filesystem::path default_dir = config::data_dir();
    const auto settings = config::read_config_file(
        args.config ? std::filesystem::path(*args.config) : default_dir / config::SETTINGS_FILE_NAME);
    (void)open_run_log(run_data_dir(settings.config, default_dir), argv);
    return qn_util::err(qn_util::Error{"event loop: " + loop.error().text});
  }
  return run_windowed_with(args, argv, **loop, std::move(services));
}

qn_util::Result<qn_util::Status, qn_util::Error> run_windowed_with(const app::NativeArgs& args,
                                                                  std::span<const std::string> argv,
                                                                  window::EventLoop& loop, StartServices services) {
  using qn_util::err;
  using qn_util::Error;
  std::ostream& out = services.loop.out ? *services.loop.out : std::cerr;

  // 1: settings. A file named by --config that cannot be read is refused as every path
  // option's file is; one that does not parse, or a default file that cannot be read, is
  // told and left alone. Either is told once the log is open.
  const std::filesystem::path default_dir = config::data_dir();
  const std::filesystem::path settings_path =
      args.config ? std::filesystem::path(*args.config) : default_dir / config::SETTINGS_FILE_NAME;
  const app::FileState settings_before = app::FileState::at(settings_path);
  config::LoadedConfig loaded_settings = config::read_config_file(settings_path);
  config::NativeConfig settings = std::move(loaded_settings.config);
  app::KeptFiles kept_files;
  if (loaded_settings.refused()) kept_files.refused(settings_path, settings_before);
  else kept_files.took(settings_path, settings_before);
  // What the file holds as the session sees it: --pad-map below is a change of this run's.
  app::KeptSettings settings_file{settings_path, settings, std::nullopt};

  // 3-4: data directory and log, before anything that may end the start, so that the log
  // of a start that ends says why as standard error does (a --config that cannot be read
  // leaves the run on the defaults, with their directory).
  const std::filesystem::path dir = run_data_dir(settings, default_dir);
  if (auto opened = open_run_log(dir, argv); !opened) return err(opened.error());
  if (args.config && loaded_settings.outcome == config::LoadedConfig::Outcome::Unreadable)
    return err(Error{"--config " + app::shown(*args.config) + ": " + loaded_settings.reason});
  // 2: --pad-map over both players' pads, once the log is there to keep a refusal.
  if (args.pad_map) {
    if (auto r = settings.gamepad.apply_spec(*args.pad_map); !r) return err(r.error());
    if (auto r = settings.gamepad_p2.apply_spec(*args.pad_map); !r) return err(r.error());
  }

  // 5: the first run's settings file.
  if (loaded_settings.refused())
    diag::notice(out, "settings not loaded: " + app::shown(settings_path) + ": " + loaded_settings.reason +
                          ". This run uses the default settings, and the file is left as it is: nothing this run "
                          "changes is saved over it. Mend it and the run reads it again when it next saves its "
                          "settings.");
  // The first run writes its defaults; a file there that cannot be examined is left to the
  // rule of the kept files.
  if (!args.config && loaded_settings.outcome == config::LoadedConfig::Outcome::Missing)
    (void)settings_file.save(settings, kept_files, out);

  // 6: the presented picture.
  if (!services.make_display) return err(Error{"display: no presenter in this build"});
  auto display = services.make_display(args, settings);
  if (!display) return err(display.error());

  // 7: the randomizer request lives for the rest of the process.
  const qn_rando::request::RandoSpec* rando = nullptr;
  {
    const auto opt = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
      if (s) return std::string_view(*s);
      return std::nullopt;
    };
    auto request = qn_rando::request::RandoSpec::from_cli(opt(args.seed), opt(args.rando_flags),
                                                          opt(args.rando_spoiler), opt(args.sprite_ips));
    if (!request) return err(Error{std::move(request.error().text)});
    if (*request) rando = &qn_rando::request::RandoSpec::leak(std::move(**request));
  }

  // 8: the feature record every session of this run is built with.
  const event_loop::Picture& picture = **display;
  const bool with_movie = args.movie.has_value();
  app::EmuFeatures features;
  features.rando = rando;
  features.enhancements = args.enh ? *args.enh : with_movie ? qn_core::enh::Enhancements{} : settings.enhancements;
  features.wide_tiles = picture.wide_tiles();
  features.wide_gameplay = features.wide_tiles > 0 &&
                           (args.wide_gameplay ? *args.wide_gameplay : settings.widescreen_gameplay && !with_movie);
  features.margin_sprites =
      features.wide_tiles > 0 && args.margin_sprites.value_or(settings.widescreen_margin_sprites);
  const app::CoopKind coop_kind = args.coop.kind;
  const bool netplay = coop_kind == app::CoopKind::Host || coop_kind == app::CoopKind::Join;
  features.coop = coop_kind != app::CoopKind::None || settings.coop_local;
  features.record = picture.needs_record();
  features.no_traps = args.no_traps;
  const bool local_coop = features.coop && !netplay;
  // A binding that no key press reaches is told, with what its button keeps; player 2's keys
  // count only where player 2 is at this keyboard.
  for (const std::string& line : bound_keys::unread_bindings(settings.keys, "keys", "player 1")) diag::notice(out, line);
  if (local_coop)
    for (const std::string& line : bound_keys::unread_bindings(settings.keys_p2, "keys_p2", "player 2"))
      diag::notice(out, line);

  // 9-10.
  if (args.p2_follow && !local_coop)
    return err(Error{"--p2-follow needs --coop-local\n" + std::string(app::USAGE)});
  const uint32_t rate = audio::game_rate(settings.audio_rate);

  // 11 and 17: the ROM, or a session without one (which netplay cannot use).
  std::optional<app::Emu> emu;
  std::optional<qn_util::Bytes> rom_body;
  bool has_rom = false;
  // Netplay cannot open a window without a ROM: the run ends after saying why, and does not
  // promise a window first.
  const char* without_rom = netplay ? "" : "Opening the game window without a ROM.\n";
  auto path = app::resolve_rom_path(args.rom, settings);
  if (!path) {
    out << path.error().text << "\n" << without_rom;
  } else {
    auto loaded = services.loop.builders.from_file(*path, rate, features, out);
    if (!loaded) {
      diag::notice(out, "ROM load failed (" + loaded.error().text + (netplay ? ")." : "); showing no-ROM window."));
    } else {
      emu = std::move(loaded->first);
      rom_body = std::move(loaded->second);
      has_rom = true;
      if (args.rom && !args.config && app::remember_rom_path(settings, *path)) {
        auto saved = settings_file.save(settings, kept_files, out);
        if (!saved) diag::notice(out, "could not remember the ROM location: " + saved.error().text);
        else if (*saved == app::KeptSettings::Saved::Written)
          out << "remembered ROM location " << app::shown(*path) << " for next launch\n";
      }
    }
  }
  if (netplay && !has_rom)
    return err(Error{"netplay needs a ROM: pass --rom PATH (both peers must run the same ROM)"});
  if (!emu) emu = app::new_emu_with(rate, features);
  // The request is kept for a ROM dropped later; until then there is nothing to randomize.
  if (rando && !has_rom)
    diag::notice(out, "randomizer: no ROM to randomize yet (seed " + app::shown(rando->seed) +
                          "); a ROM dropped on the window is randomized with this request.");

  // 12-14: battery RAM, the randomizer's line, no second hero in play yet.
  std::optional<std::string_view> hash;
  if (emu->rom.hash_code) hash = *emu->rom.hash_code;
  app::load_battery_ram(*emu, dir, qn_rando::request::sram_file_name(hash, false), kept_files, out,
                        netplay ? app::DropLoads::AfterNetplay : app::DropLoads::Now);
  if (emu->rom.hash_code) {
    out << "randomizer: seed " << app::shown(rando ? rando->seed : std::string()) << ", hash code "
        << *emu->rom.hash_code;
    if (!emu->rom.untrapped.empty())
      out << ", " << emu->rom.untrapped.size() << " ported routines disabled for patched code";
    out << "\n";
  }
  emu->game->coop->clear_second_hero();

  // 15-16: a save state and a demo movie.
  if (args.load_state) {
    if (auto r = app::load_state_at_boot(*emu, *args.load_state); !r) return err(Error{r.error().text});
    out << "loaded save state " << app::shown(*args.load_state) << "\n";
  }
  std::vector<uint8_t> movie;
  if (args.movie) {
    auto track = app::load_movie_track(*args.movie, out);
    if (!track) return err(Error{"movie: " + track.error().message()});
    movie = std::move(*track);
    out << "demo movie: " << movie.size() << " frames from " << app::shown(*args.movie) << "\n";
  }

  // 18-19: what this run shows.
  if (features.wide_tiles > 0)
    out << "widescreen: " << unsigned(features.wide_tiles) << " tiles per side; side-view objects in the margins "
        << (features.margin_sprites ? "on" : "off") << "; wide gameplay " << (features.wide_gameplay ? "on" : "off")
        << ".\n";
  for (const std::string& line : picture.summary_lines()) out << line << "\n";
  if (local_coop)
    out << "local co-op: player 2 = " << bound_keys::keys_text(settings.keys_p2)
        << " (or a second gamepad). Player 2 exists in side-view areas only.\n";
  out.flush();

  // 20: the event loop owns everything from here.
  event_loop::RunParts parts;
  parts.config = std::move(settings);
  parts.data_dir = dir;
  parts.emu = std::move(*emu);
  parts.display = std::move(*display);
  parts.args = args;
  parts.movie = std::move(movie);
  parts.rom_body = std::move(rom_body);
  parts.features = features;
  parts.has_rom = has_rom;
  parts.coop = local_coop;
  parts.kept_files = std::move(kept_files);
  parts.settings_file = std::move(settings_file);
  return event_loop::run_event_loop(std::move(parts), loop, std::move(services.loop));
}

}  // namespace qn_native::windowed
