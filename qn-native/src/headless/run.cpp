// One headless run: gather the inputs, build the game with the shell's builders, step it with
// movie or blank input while the frame schedule watches, then write the final state's dumps.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iostream>

#include "outputs.hpp"
#include "qn_core/coop/coop.hpp"
#include "qn_core/enh/display.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_native/audio/audio.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_native/display/display.hpp"
#include "qn_native/display/viewport.hpp"
#include "qn_native/headless/dumps.hpp"
#include "qn_native/headless/headless.hpp"
#include "qn_native/input/movie_track.hpp"
#include "qn_native/saves/savestate_file.hpp"
#include "qn_native/session/rom_path.hpp"
#include "qn_ppu/png.hpp"
#include "qn_ppu/wide.hpp"
#include "qn_rando/request.hpp"
#include "qn_render/png_io.hpp"

namespace qn_native::headless {

namespace {

using qn_core::game::Game;

constexpr uint32_t SAMPLE_RATE = 44100;
// One byte more than the images they must be, so a longer file is refused having read little.
constexpr size_t SNAPSHOT_BYTES = 2048;
constexpr size_t SRAM_BYTES = qn_core::game::PRG_RAM_SIZE;
// Player 2 follows player 1 without Select and Start.
constexpr uint8_t FOLLOW_MASK = 0xF3;

qn_util::Err<HeadlessError> usage(std::string text) { return qn_util::err(HeadlessError::usage(std::move(text))); }
qn_util::Err<HeadlessError> io_error(std::string text) { return qn_util::err(HeadlessError::io(std::move(text))); }

// A request refused with a file it names (a display's HD pack, the randomizer's sprite
// patch): a file that could not be read is an I/O error, one refused for its content or size
// a usage error.
template <class E>
qn_util::Err<HeadlessError> refused(E e) {
  return e.unreadable() ? io_error(std::move(e.text)) : usage(std::move(e.text));
}

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (s) return std::string_view(*s);
  return std::nullopt;
}

// One frame with the given pads; the audio unit renders the frame's register writes and the
// samples are dropped, so neither the log nor a queue grows over a long run.
void step_frame(app::Emu& emu, bool coop, uint8_t p1, uint8_t p2, std::vector<int16_t>& samples) {
  if (coop) emu.game->step2(p1, p2);
  else emu.game->step(p1);
  audio::drain_audio_frame(*emu.game, emu.apu, samples, nullptr);
}

qn_util::Result<app::Emu, qn_util::Error> build_default(const std::optional<std::string>& rom, uint32_t rate,
                                                        const app::EmuFeatures& features, std::ostream& diag) {
  if (!rom) return app::new_emu_with(rate, features);
  auto built = app::emu_from_rom_file_with(*rom, rate, features, diag);
  if (!built) return qn_util::err(std::move(built.error()));
  return std::move(built->first);
}

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

std::string hex32(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08" PRIX32, value);
  return buf;
}

}  // namespace

qn_util::Result<uint64_t, HeadlessError> step_blank(app::Emu& emu, uint64_t n, const HeadlessArgs& args,
                                                    FrameDumps& dumps, FaultWatch* faults, uint64_t first_frame) {
  const uint8_t p2 = args.p2_hold.value_or(0);
  std::vector<int16_t> samples;
  for (uint64_t k = 0; k < n; ++k) {
    step_frame(emu, args.coop, 0, p2, samples);
    if (faults) faults->after_frame(*emu.game);
    if (auto r = dumps.observe(first_frame + k, *emu.game); !r) return qn_util::err(std::move(r.error()));
  }
  return n;
}

qn_util::Result<uint64_t, HeadlessError> step_track(app::Emu& emu, std::span<const uint8_t> track, uint64_t n,
                                                    const HeadlessArgs& args, FrameDumps& dumps, FaultWatch* faults) {
  n = std::min<uint64_t>(n, track.size());
  std::vector<int16_t> samples;
  for (uint64_t i = 1; i <= n; ++i) {
    const uint8_t p1 = track[i - 1];
    uint8_t p2 = 0;
    if (args.p2_follow) {
      const uint64_t d = *args.p2_follow;
      p2 = i > d ? static_cast<uint8_t>(track[i - 1 - d] & FOLLOW_MASK) : 0;
    } else if (args.p2_hold) {
      p2 = *args.p2_hold;
    } else if (args.p2_mirror) {
      p2 = p1;
    }
    step_frame(emu, args.coop, p1, p2, samples);
    if (faults) faults->after_frame(*emu.game);
    if (auto r = dumps.observe(i, *emu.game); !r) return qn_util::err(std::move(r.error()));
  }
  return n;
}

qn_util::Result<HeadlessReport, HeadlessError> run_headless(const HeadlessArgs& args, const HeadlessIo& io) {
  std::ostream& err = io.err ? *io.err : std::cerr;
  const config::EnvGetter env = io.env ? io.env : config::EnvGetter(qn_util::process_env);

  // 1. The CPU RAM image.
  std::optional<qn_core::ram::Ram> ram_image;
  if (args.snapshot) {
    auto read = read_bounded(*args.snapshot, SNAPSHOT_BYTES + 1);
    if (!read) return io_error(app::shown(*args.snapshot) + ": " + read.error());
    const size_t size = read->too_large_size.value_or(read->bytes.size());
    auto ram = qn_core::ram::Ram::from_slice(read->bytes);
    if (!ram || read->too_large_size) {
      const qn_core::ram::RamError e{qn_core::ram::RAM_SIZE, size};
      return usage(app::shown(*args.snapshot) + ": " + e.message() + " (a snapshot is a raw 2048-byte CPU-RAM image)");
    }
    ram_image = *ram;
  }

  // 2. The movie: unreadable is an I/O error, anything else a usage error.
  std::vector<uint8_t> track;
  if (args.movie) {
    auto loaded = app::load_movie_track(*args.movie, err);
    if (!loaded) {
      if (loaded.error().unreadable()) return io_error(loaded.error().message());
      // The loader's message begins with the path.
      return usage("--movie: " + loaded.error().message());
    }
    track = std::move(*loaded);
  }

  // 3-4. The ROM, and the widescreen margin. A $QN_ROM that names no ROM is refused as a
  // --rom that names none is.
  std::optional<std::string> rom = args.rom;
  bool rom_from_env = false;
  if (!rom) {
    rom = app::env_path_if_usable(app::ROM_ENV_VAR.data(), env);
    rom_from_env = rom.has_value();
  }
  const uint8_t tiles = args.wide_tiles();

  // 5-6. What a presenting display shows.
  qn_core::enh::display::DisplayEnh display_enh;
  if (args.display_enh_json) {
    if (auto parsed = qn_core::enh::display::DisplayEnh::from_json(*args.display_enh_json)) display_enh = *parsed;
  }
  if (args.camera_zoom) display_enh.camera_zoom = *args.camera_zoom;
  app::DisplaySettings settings;
  if (args.hd_pack) settings.hd_pack = *args.hd_pack;
  settings.present_size = args.present_size;
  settings.display_enh = display_enh.clamped();
  settings.hd_scale = args.hd_scale.value_or(1);
  settings.fill_left_clip = true;
  settings.fill_right_clip = true;
  settings.margin_sprites = args.margin_sprites.value_or(true);
  settings.wide_tiles = tiles;
  // A pack that is given is read, whatever asks for it: a run with a pack it cannot load is
  // refused, never a silent success. The first display that needs it takes this one.
  std::optional<app::Display> pack_display;
  if (args.hd_pack) {
    auto display = app::Display::create(settings, err);
    if (!display) return refused(std::move(display.error()));
    pack_display.emplace(std::move(*display));
  }
  const auto make_display = [&]() -> qn_util::Result<app::Display, HeadlessError> {
    if (pack_display) {
      app::Display d = std::move(*pack_display);
      pack_display.reset();
      return d;
    }
    auto display = app::Display::create(settings, err);
    if (!display) return refused(std::move(display.error()));
    return std::move(*display);
  };

  // 7-9. Requests that cannot be carried out, refused before a game is built.
  if (args.wide_gameplay && tiles == 0)
    return usage("--wide-gameplay on needs a widescreen margin (--widescreen P or --dump-wide)");
  auto rando = qn_rando::request::RandoSpec::from_cli(view(args.seed), view(args.rando_flags), view(args.rando_spoiler),
                                                      view(args.sprite_ips));
  if (!rando) return refused(std::move(rando.error()));
  if (*rando && !rom) return usage("the randomizer needs a ROM (--rom PATH or $QN_ROM)");
  if (args.dump_wide && !rom)
    return usage("--dump-wide needs a ROM (--rom PATH or $QN_ROM): margins are decoded from cartridge CHR");
  // The second hero is the game's own hero routines run once more: nothing to run without it.
  if (args.coop && !rom) return usage("--coop needs a ROM (--rom PATH or $QN_ROM): the second hero runs the game's code");

  // 10. The game.
  app::EmuFeatures features;
  features.rando = *rando ? &**rando : nullptr;
  features.enhancements = args.enh_json.value_or(qn_core::enh::Enhancements{});
  features.wide_gameplay = args.wide_gameplay;
  features.wide_tiles = args.wide_gameplay ? tiles : 0;
  features.coop = args.coop;
  features.record = args.hd_pack.has_value() || tiles > 0;
  features.margin_sprites = tiles > 0 && settings.margin_sprites;
  features.no_traps = args.no_traps;
  auto built = io.build_emu ? io.build_emu(rom, SAMPLE_RATE, features, err) : build_default(rom, SAMPLE_RATE, features, err);
  if (!built) {
    if (built.error().unreadable()) return io_error(std::move(built.error().text));
    // The builder's refusal says what is wrong with the ROM; the path says which one.
    if (!rom) return usage(std::move(built.error().text));
    return usage((rom->empty() ? std::string("--rom") : app::shown(*rom)) + ": " + built.error().text);
  }
  app::Emu emu = std::move(*built);
  Game& game = *emu.game;

  // 11-12. Battery RAM, then the CPU RAM image.
  if (args.sram) {
    auto read = read_bounded(*args.sram, SRAM_BYTES + 1);
    if (!read) return io_error(app::shown(*args.sram) + ": " + read.error());
    const size_t size = read->too_large_size.value_or(read->bytes.size());
    if (size != SRAM_BYTES)
      return usage(app::shown(*args.sram) + ": " + std::to_string(size) + " bytes, want " + std::to_string(SRAM_BYTES));
    std::ranges::copy(read->bytes, game.prg_ram.begin());
  }
  if (ram_image) game.ram = *ram_image;

  // 13. A save state, after the boot frames.
  FaultWatch faults;
  if (args.load_state) {
    // As for the other inputs: a file that cannot be read is an I/O error, one that is no
    // save state a refused input.
    if (auto r = app::load_state_at_boot(emu, *args.load_state); !r) {
      if (r.error().unreadable()) return io_error(std::move(r.error().text));
      return usage(std::move(r.error().text));
    }
  }
  faults.after_frame(game);

  // 14. The second hero comes back on a following frame, on RAM that may have been replaced.
  game.coop->clear_second_hero();

  // 15-16. The frame schedule, presenting through a display of its own when asked to.
  auto schedule = FrameDumps::parse(args.dump_at);
  if (!schedule) return usage(std::move(schedule.error()));
  FrameDumps& dumps = *schedule;
  if (args.dump_actors) {
    dumps.actor_lines.emplace();
    dumps.actors_every = args.actors_every;
  }
  if (args.camera_zoom || args.present_size) {
    auto display = make_display();
    if (!display) return qn_util::err(std::move(display.error()));
    dumps.present_display.emplace(std::move(*display));
  }

  // 17. Stepping. A blank tail goes on numbering from the movie's last frame, so --dump-at
  // and --actors-every count frames of the whole run.
  const uint64_t n = track.size();
  const uint64_t wanted = args.frames;
  uint64_t stepped = 0;
  if (n == 0) {
    auto r = step_blank(emu, wanted, args, dumps, &faults);
    if (!r) return qn_util::err(std::move(r.error()));
    stepped = *r;
  } else {
    const uint64_t from_track = wanted == 0 ? n : std::min(n, wanted);
    auto r = step_track(emu, track, from_track, args, dumps, &faults);
    if (!r) return qn_util::err(std::move(r.error()));
    stepped = *r;
    if (wanted > from_track) {
      auto tail = step_blank(emu, wanted - from_track, args, dumps, &faults, from_track + 1);
      if (!tail) return qn_util::err(std::move(tail.error()));
      stepped += *tail;
    }
  }

  if (io.final_state) io.final_state(game);

  // 18. The note.
  HeadlessReport report;
  report.frames = stepped;
  report.note = "stepped " + std::to_string(stepped) + " frame(s) (" +
                (args.movie ? "movie " + app::shown(*args.movie) : std::string("blank input")) + "; " +
                (args.snapshot ? "RAM seeded from snapshot " + app::shown(*args.snapshot)
                               : std::string("power-on RAM")) +
                "; " +
                (!rom ? std::string("no ROM (empty cartridge slot)")
                      : rom_from_env ? "ROM ${QN_ROM}=" + app::shown(*rom) : "ROM " + app::shown(*rom)) +
                ")";
  if (emu.rom.hash_code) {
    report.note += "; randomized: hash code " + *emu.rom.hash_code + ", body CRC32 " + hex32(emu.rom.crc32) + ", " +
                   std::to_string(emu.rom.untrapped.size()) + " native routine(s) switched off";
  }
  if (emu.rom.no_traps) report.note += "; all native routines off";

  // 19. The final state's outputs.
  if (args.dump) {
    const std::string facts = facts_json(game);
    if (auto w = write_output(*args.dump, qn_util::as_bytes(facts)); !w) return qn_util::err(std::move(w.error()));
    report.facts = *args.dump;
  }
  if (args.dump_frame) {
    auto png = qn_ppu::png::encode_indexed_png(game.frame_buffer);
    if (!png) return usage("--dump-frame: encode PNG: " + png.error().message());
    if (auto w = write_output(*args.dump_frame, *png); !w) return qn_util::err(std::move(w.error()));
    report.frame = *args.dump_frame;
  }
  if (args.dump_wide) {
    if (tiles == 0)
      return usage("--dump-wide needs a widescreen margin > 0 (got --widescreen " +
                   (args.widescreen ? app::shown(*args.widescreen) : std::string("off")) + ")");
    qn_ppu::wide::Margins margins(tiles);
    margins.fill_left_clip = true;
    margins.fill_right_clip = true;
    margins.edge_sprites = args.margin_sprites.value_or(true);
    qn_ppu::wide::WideFrame frame(tiles);
    if (!game.compose_wide(tiles, margins, frame))
      return usage("--dump-wide: no frame was drawn in this run to widen");
    auto png = qn_ppu::png::encode_indexed_png_wh(frame.width, frame.height, frame.pixels);
    if (!png) return usage("--dump-wide: encode PNG: " + png.error().message());
    if (auto w = write_output(*args.dump_wide, *png); !w) return qn_util::err(std::move(w.error()));
    report.wide = *args.dump_wide;
  }
  if (args.dump_present) {
    // A display of its own, whose actor clips have seen only the final frame.
    auto display = make_display();
    if (!display) return qn_util::err(std::move(display.error()));
    const uint32_t w = display->width(), h = display->height();
    auto rgba = display->present(game);
    if (!rgba) return usage(std::move(rgba.error().text));
    qn_util::Bytes surface;
    uint32_t out_w = w, out_h = h;
    if (args.surface) {
      out_w = args.surface->width;
      out_h = args.surface->height;
      // The encoder refuses such a picture anyway; refused first, nothing that size is drawn.
      if (out_w > qn_render::png_io::MAX_DIMENSION || out_h > qn_render::png_io::MAX_DIMENSION)
        return usage("--dump-present: encode PNG: " + qn_render::png_io::PngError::too_large(out_w, out_h).message());
      const uint32_t margin = app::viewport_crop_texels(tiles, display->effective_scale());
      const bool integer = args.scale_mode == display::ScaleMode::Integer;
      const app::Viewport vp = app::compute_viewport(out_w, out_h, w, h, integer, margin);
      err << "headless: surface " << out_w << "x" << out_h << ": picture " << vp.w << "x" << vp.h << " at (" << vp.x
          << ", " << vp.y << "), scale " << fixed(vp.scale, 3) << ", texture columns " << fixed(vp.src_x, 2) << ".."
          << fixed(vp.src_x + vp.src_w, 2) << " of " << w << "\n";
      surface = app::blit_viewport(*rgba, w, h, out_w, out_h, vp);
      rgba = std::span<const uint8_t>(surface);
    }
    auto png = qn_render::png_io::encode_png_rgba(out_w, out_h, *rgba, {});
    if (!png) return usage("--dump-present: encode PNG: " + png.error().message());
    if (auto wr = write_output(*args.dump_present, *png); !wr) return qn_util::err(std::move(wr.error()));
    report.present = *args.dump_present;
  }
  if (args.dump_coop) {
    const std::optional<qn_core::coop::CoopStatus> status = game.coop_status();
    const std::string text = status ? qn_core::coop::to_json(*status) : std::string("null");
    if (auto w = write_output(*args.dump_coop, qn_util::as_bytes(text)); !w) return qn_util::err(std::move(w.error()));
    report.coop = *args.dump_coop;
  }
  report.written = std::move(dumps.written);
  if (args.dump_actors) {
    std::vector<std::string>& lines = *dumps.actor_lines;
    std::string last = actor_report_line(game);
    if (lines.empty() || lines.back() != last) lines.push_back(std::move(last));
    std::string text;
    for (const std::string& line : lines) {
      text += line;
      text += '\n';
    }
    if (auto w = write_output(*args.dump_actors, qn_util::as_bytes(text)); !w) return qn_util::err(std::move(w.error()));
  }

  // 20. Interpreter faults never fail the run; they are reported.
  if (game.faults == 0) {
    err << "headless: interpreter faults: 0\n";
  } else {
    err << "headless: interpreter faults: " << game.faults << " (last: "
        << (game.last_fault ? game.last_fault->message() : std::string("none")) << " at frame " << faults.frame
        << ")\n";
  }
  return report;
}

}  // namespace qn_native::headless
