// The display front end: settings resolution, building with packs, the fast path, the recorded
// template pack, and one composed frame with every effect on.
#include "qn_native/display/display.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "pack_fixture.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_native/display/viewport.hpp"
#include "qn_native/windowed/event_loop.hpp"
#include "qn_render/fs.hpp"
#include "qn_render/manifest.hpp"
#include "qn_render/png_io.hpp"
#include "qn_testkit/demo_program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_native::app {
namespace {

namespace stdfs = std::filesystem;
using qn_core::enh::display::DisplayEnh;
using qn_util_testkit::TempDir;

void write(const stdfs::path& p, qn_util::ByteView bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void write(const stdfs::path& p, std::string_view text) { write(p, qn_util::as_bytes(text)); }

// A pack of one page sheet (page 0) at `scale`, painted in a checker so the art shows.
void write_pack(const stdfs::path& dir, uint32_t scale, const std::string& extra = "") {
  write(dir / "pack.json", R"({"version": 1, "name": "Test", "scale": )" + std::to_string(scale) +
                               R"(, "sheets": [{"file": "page.png", "page": 0}])" + extra + "}");
  write(dir / "page.png", qn_render::pack_fixture::png(128 * scale, 128 * scale, [](uint32_t x, uint32_t y) {
          return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 2),
                                        static_cast<uint8_t>((x / 8 + y / 8) % 2 ? 220 : 40), 255};
        }));
}

// The demo cartridge after a few frames, with its frame record kept.
std::unique_ptr<qn_core::game::Game> demo_game(int frames = 3) {
  auto g = qn_testkit::demo::cart().game();
  g->set_record(true);
  g->reset();
  for (int f = 0; f < frames; ++f) g->step(qn_testkit::demo::pad_for_frame(g->frame));
  return g;
}

Display make(DisplaySettings s) {
  std::ostringstream warnings;
  auto d = Display::create(std::move(s), warnings);
  if (!d) qn_util::fatal(d.error().message());
  return std::move(*d);
}

TEST(ResolveDisplay, CommandLineOverSettings) {
  config::NativeConfig cfg;
  cfg.widescreen = "16:9";
  cfg.hd_scale = 12;
  cfg.hd_pack = "  /packs/a  ";
  cfg.hd_record = "/rec";
  cfg.widescreen_margin_sprites = false;
  cfg.display_enh.brightness = 0.5f;
  cfg.display_enh.camera_zoom = 3;

  NativeArgs args;
  auto s = resolve_display(args, cfg);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->wide_tiles, 11);
  EXPECT_EQ(s->hd_scale, 8u);
  EXPECT_EQ(s->hd_pack, stdfs::path("/packs/a"));
  EXPECT_EQ(s->hd_record, stdfs::path("/rec"));
  EXPECT_FALSE(s->margin_sprites);
  EXPECT_TRUE(s->fill_left_clip);
  EXPECT_FLOAT_EQ(s->display_enh.brightness, 0.5f);

  args.widescreen = "21:9";
  args.hd_scale = 0;
  args.hd_pack = " ";  // given but blank: no pack, no fall-back to the settings
  args.margin_sprites = true;
  args.present_size = PresentSize{640, 480};
  DisplayEnh given;
  given.saturation = -0.25f;
  args.display_enh = given;  // replaces the settings' record whole
  args.camera_zoom = 9;      // then the zoom alone, then clamping
  s = resolve_display(args, cfg);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->wide_tiles, 19);
  EXPECT_EQ(s->hd_scale, 1u);
  EXPECT_FALSE(s->hd_pack);
  EXPECT_TRUE(s->margin_sprites);
  EXPECT_EQ(s->present_size, (PresentSize{640, 480}));
  EXPECT_FLOAT_EQ(s->display_enh.brightness, 0);
  EXPECT_FLOAT_EQ(s->display_enh.saturation, -0.25f);
  EXPECT_FLOAT_EQ(s->display_enh.camera_zoom, 4);

  // A bad settings value is quietly off; a bad command-line value is an error.
  cfg.widescreen = "wide";
  EXPECT_EQ(resolve_display(NativeArgs{}, cfg)->wide_tiles, 0);
  args.widescreen = "30";
  const auto bad = resolve_display(args, cfg);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "--widescreen: expected off | 16:10 | 16:9 | 21:9 | a number 0-20, got \"30\"");
}

TEST(DisplayNew, PackSummaryAndWarnings) {
  TempDir dir("qn-display");
  write_pack(dir.path, 4);
  stdfs::create_directory(dir.path / "actors");

  DisplaySettings s;
  s.hd_pack = dir.path;
  s.hd_scale = 3;
  std::ostringstream warnings;
  auto d = Display::create(s, warnings);
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_EQ(d->pack_summary,
            "\"Test\" 4x, 256 tiles (0 palette variants), 0 actor clips from " + shown(dir.path));
  EXPECT_EQ(warnings.str(),
            "HD pack: --hd-scale 3 does not divide the pack's 4x art; presenting at 4x\n"
            "HD pack: " + shown(dir.path) +
                " has an actors folder but its pack.json lists no actor_clips, so Tovan is drawn from the sheets. "
                "The pack.json is probably from an older pack: unzip the new pack into an empty folder.\n");
  EXPECT_EQ(d->effective_scale(), 4u);
  EXPECT_EQ(d->width(), 256u * 4);

  // Scale 2 divides 4: no warning, presented at 2.
  s.hd_scale = 2;
  stdfs::remove(dir.path / "actors");
  warnings.str("");
  d = Display::create(s, warnings);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(warnings.str(), "");
  EXPECT_EQ(d->effective_scale(), 2u);

  // A pack that does not load names its directory.
  write(dir.path / "pack.json", "{not json");
  const auto expected = qn_render::fs::load_pack_dir(dir.path);
  ASSERT_FALSE(expected.ok());
  const auto broken = Display::create(s, warnings);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), "HD pack " + shown(dir.path) + ": " + expected.error().message());

  // No pack: no summary, the presenter's own size with margins.
  DisplaySettings plain;
  plain.wide_tiles = 8;
  plain.hd_scale = 2;
  const Display p = make(plain);
  EXPECT_FALSE(p.pack_summary);
  EXPECT_EQ(p.width(), (256u + 16 * 8) * 2);
  EXPECT_EQ(p.height(), 480u);
}

// A pack's directory, its name and the names inside its pack.json reach the terminal with
// their control characters escaped: a pack cannot clear the screen or forge a line.
TEST(DisplayNew, PackTextIsShownWithItsControlCharactersEscaped) {
  TempDir root("qn-display-escape");
  const stdfs::path dir = root.path / "pack\x1b[2J\x01";
  write(dir / "pack.json", R"({"version": 1, "name": "Evil\u001b]0;title\u0007\nline", "scale": 1,
                               "sheets": [{"file": "page.png", "page": 0}]})");
  write(dir / "page.png", qn_render::pack_fixture::solid_png(128, 128));
  stdfs::create_directory(dir / "actors");
  const std::string shown_dir = "\"" + (root.path / "pack\\u{1b}[2J\\u{1}").string() + "\"";
  DisplaySettings s;
  s.hd_pack = dir;
  s.hd_record = root.path / "rec\n";
  std::ostringstream warnings;
  auto d = Display::create(s, warnings);
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_EQ(d->pack_summary, "\"Evil\\u{1b}]0;title\\u{7}\\nline\" 1x, 256 tiles (0 palette variants), 0 actor clips "
                             "from " + shown_dir);
  EXPECT_TRUE(warnings.str().starts_with("HD pack: " + shown_dir + " has an actors folder")) << warnings.str();
  const auto lines = event_loop::picture_of(std::move(*d))->summary_lines();
  EXPECT_EQ(lines.at(1), "HD recording: a template pack for everything drawn this session will be written to \"" +
                             (root.path / "rec\\n").string() + "\" on exit");

  write(dir / "pack.json", R"({"version": 1, "name": "x", "scale": 1, "sheets": [{"file": "p\u001bage.png", "page": 0}]})");
  const auto broken = Display::create(s, warnings);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message().starts_with("HD pack " + shown_dir + ": ")) << broken.error().message();
  EXPECT_NE(broken.error().message().find("p\\u{1b}age.png"), std::string::npos) << broken.error().message();
  EXPECT_EQ(broken.error().message().find('\x1b'), std::string::npos);
}

TEST(DisplayPresent, FastPathHandsBackThePresentersBufferExactlyWhenNothingElseIsAsked) {
  auto game = demo_game();
  struct Case {
    const char* what;
    void (*change)(DisplaySettings&);
    bool fast;
  };
  const Case cases[] = {
      {"defaults", [](DisplaySettings&) {}, true},
      {"zoom 1.5", [](DisplaySettings& s) { s.display_enh.camera_zoom = 1.5f; }, false},
      {"present size", [](DisplaySettings& s) { s.present_size = PresentSize{640, 480}; }, false},
      {"a display option", [](DisplaySettings& s) { s.display_enh.dev_framecount = true; }, false},
      {"widescreen and scale 2", [](DisplaySettings& s) { s.wide_tiles = 4, s.hd_scale = 2; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplaySettings s;
    c.change(s);
    Display d = make(s);
    const auto first = d.present(*game);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(first->size(), size_t{d.width()} * d.height() * 4);
    const uint8_t* data = first->data();
    // The presenter's own buffer: composing again directly hands back the same storage.
    auto direct = d.presenter.present(game->frame_buffer, *game->ppu_bind.ppu.previous_record, game->chr_rom);
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(data == direct->data(), c.fast);
    if (c.fast) {
      EXPECT_TRUE(d.fx.work.empty() && d.fx.zoomed.empty());
    }
  }
}

TEST(DisplayPresent, EffectsPathKeepsItsBuffersAcrossFrames) {
  auto game = demo_game();
  DisplaySettings s;
  s.hd_scale = 2;
  s.display_enh.effects_enabled = true;
  s.display_enh.blur = 0.5f;
  s.display_enh.camera_zoom = 2;
  Display d = make(s);
  const uint8_t* first = d.present(*game)->data();
  const uint8_t* work = d.fx.work.data();
  game->step(0);
  const auto second = d.present(*game);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->data(), first);
  EXPECT_EQ(d.fx.work.data(), work);
  EXPECT_EQ(second->size(), size_t{512} * 480 * 4);
}

TEST(DisplayRecord, CountsFramesAndWritesATemplatePack) {
  TempDir out("qn-display-record");
  auto game = demo_game();
  DisplaySettings s;
  s.hd_record = out.path / "pack";
  s.hd_scale = 2;
  Display d = make(s);

  // Nothing seen yet.
  auto nothing = d.write_recorded_pack(game->chr_rom);
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error().message(),
            "--hd-record " + shown(out.path / "pack") + ": nothing was drawn, so there is no pack to write");

  for (int f = 0; f < 3; ++f) {
    ASSERT_TRUE(d.present(*game).ok());
    game->step(0);
  }
  EXPECT_EQ(d.recorded_frames, 3u);
  ASSERT_GT(d.recorder->size(), 0u);
  const auto written = d.write_recorded_pack(game->chr_rom);
  ASSERT_TRUE(written.ok()) << written.error().message();
  ASSERT_TRUE(*written);
  EXPECT_EQ((*written)->dir, out.path / "pack");
  EXPECT_TRUE((*written)->notes.empty());
  const auto loaded = qn_render::fs::load_pack_dir((*written)->dir);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded->name, "qnrs-session");
  EXPECT_EQ(loaded->scale, 2u);

  // Inside a work tree: refused, nothing written.
  stdfs::create_directory(out.path / "repo");
  stdfs::create_directory(out.path / "repo" / ".git");
  d.settings.hd_record = out.path / "repo" / "sub" / "pack";
  const auto refused = d.write_recorded_pack(game->chr_rom);
  ASSERT_FALSE(refused.ok());
  const auto root = qn_render::fs::resolve_path(out.path / "repo");
  EXPECT_EQ(refused.error().message(), "--hd-record: refusing to write ROM-derived sheets into the git work tree at " +
                                           shown(*root) +
                                           " (LEGAL.md \u00a71) \u2014 pick a directory outside the repository");
  EXPECT_FALSE(stdfs::exists(out.path / "repo" / "sub"));

  // Without a recording asked for there is nothing to do.
  Display none = make(DisplaySettings{});
  const auto r = none.write_recorded_pack(game->chr_rom);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
}

qn_util::Bytes read(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A sheet the player painted after a recording stays as painted through a second recording
// into the same directory, alone or with the directory loaded as the pack (at the scale the
// command line leaves, 1, which the recording leaves for the pack's): the recording's own
// version goes beside it, the player is told where, and the pack goes on drawing the painted
// sheet and adds the page that only the second recording saw.
TEST(DisplayRecord, ASecondRecordingKeepsTheSheetsThePlayerPainted) {
  for (const bool as_pack : {false, true}) {
    SCOPED_TRACE(as_pack ? "--hd-pack DIR --hd-record DIR" : "--hd-record DIR");
    TempDir out("qn-display-rerecord");
    const stdfs::path dir = out.path / "pack";
    auto game = demo_game();
    DisplaySettings s;
    s.hd_record = dir;
    s.hd_scale = 2;
    {
      Display first = make(s);
      ASSERT_TRUE(first.present(*game).ok());
      ASSERT_TRUE(first.write_recorded_pack(game->chr_rom).ok());
    }
    const auto recorded = qn_render::manifest::parse_manifest(read(dir / "pack.json"));
    ASSERT_TRUE(recorded.ok());
    const std::string sheet = recorded->sheets.front().file;
    const std::string side = stdfs::path(sheet).replace_extension(".session.png").string();
    const qn_util::Bytes painted = qn_render::pack_fixture::solid_png(256, 256, {200, 10, 10, 255});
    write(dir / sheet, painted);
    // A page no sheet shows yet.
    uint8_t fresh = 0;
    while (std::any_of(recorded->sheets.begin(), recorded->sheets.end(),
                       [&](const auto& e) { return e.page == fresh; }))
      ++fresh;
    ASSERT_LE((fresh + 1u) * 4096u, game->chr_rom.size());

    if (as_pack) {
      s.hd_pack = dir;
      s.hd_scale = 1;
    }
    Display second = make(s);
    ASSERT_TRUE(second.present(*game).ok());
    qn_ppu::record::FrameRecord f;
    f.lines[0].rendered = 1;
    f.lines[0].mask = 0x08;
    f.lines[0].tiles[0] = qn_ppu::record::TileRef{1, fresh, 7, 0, 0, 0, 0, 0};
    second.recorder->observe(f);
    const auto written = second.write_recorded_pack(game->chr_rom);
    ASSERT_TRUE(written.ok()) << written.error().message();
    ASSERT_TRUE(*written);
    std::vector<std::string> notes{"HD recording: " + shown(dir / sheet) +
                                   " is not as a recording left it, so it is kept as it is; this recording's version "
                                   "is in " + shown(dir / side)};
    if (as_pack)
      notes.insert(notes.begin(), "HD recording: the pack in " + shown(dir) +
                                      " is drawn at 2x, so this recording's sheets are too (not 1x)");
    EXPECT_EQ((*written)->notes, notes);
    EXPECT_EQ(read(dir / sheet), painted);
    const auto beside = qn_render::png_io::decode_png_rgba(read(dir / side));
    ASSERT_TRUE(beside.ok()) << beside.error().message();
    EXPECT_EQ(beside->width, 256u);

    const auto loaded = qn_render::fs::load_pack_dir(dir);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    const auto& paths = loaded->image_paths;
    const auto at = std::find(paths.begin(), paths.end(), sheet);
    ASSERT_NE(at, paths.end());
    const auto& pixels = loaded->images[size_t(at - paths.begin())].pixels;
    EXPECT_EQ(qn_util::Bytes(pixels.begin(), pixels.begin() + 4), (qn_util::Bytes{200, 10, 10, 255}));
    char fresh_sheet[32];
    std::snprintf(fresh_sheet, sizeof fresh_sheet, "sheets/page%02u.png", unsigned{fresh});
    EXPECT_NE(std::find(paths.begin(), paths.end(), fresh_sheet), paths.end());
  }
}

// One frame of the demo cartridge at scale 2 with a pack, effects and zoom 2, as a PNG for a
// person to look at (QN_DISPLAY_PNG names the file; otherwise it goes to a temporary one).
TEST(DisplayPresent, ADemoFrameWithEveryEffectIsWrittenAsPng) {
  TempDir dir("qn-display-png");
  write_pack(dir.path, 2);
  auto game = demo_game(30);
  // Side view (the zoom applies there, under an unzoomed status bar), and not idle, so the
  // quest timer runs.
  game->ram[qn_core::routines::ram_map::GAME_MODE] = 11;
  game->ram[qn_core::routines::ram_map::LIVES] = 1;
  DisplaySettings s;
  s.hd_pack = dir.path;
  s.hd_scale = 2;
  s.wide_tiles = 2;
  auto& e = s.display_enh;
  e.effects_enabled = true;
  e.bloom = 0.4f;
  e.blur = 0.3f;
  e.saturation = 0.3f;
  e.brightness = 0.05f;
  e.camera_zoom = 2;
  e.dev_framecount = true;
  e.quest_timer = true;
  e.dev_xy = true;
  Display d = make(s);
  const auto pic = d.present(*game);
  ASSERT_TRUE(pic.ok()) << pic.error().message();
  ASSERT_EQ(pic->size(), size_t{d.width()} * d.height() * 4);
  // Every pixel opaque, and the picture is not one flat colour.
  bool varied = false;
  for (size_t i = 0; i < pic->size(); i += 4) {
    ASSERT_EQ((*pic)[i + 3], 255);
    varied = varied || (*pic)[i] != (*pic)[0];
  }
  EXPECT_TRUE(varied);
  const auto png = qn_render::png_io::encode_png_rgba(d.width(), d.height(), *pic, {});
  ASSERT_TRUE(png.ok());
  const char* env = std::getenv("QN_DISPLAY_PNG");
  write(env ? stdfs::path(env) : dir.path / "demo.png", *png);
}

// The margins come from the game's own builder while it keeps frame records, with the
// display's flags left as set; without records every margin row is empty.
TEST(DisplayPresent, WideMarginsComeFromTheGame) {
  DisplaySettings s;
  s.wide_tiles = 4;
  s.margin_sprites = true;
  for (const bool records : {true, false}) {
    auto game = demo_game();
    game->ram[qn_core::routines::ram_map::GAME_MODE] = 11;  // side view
    if (!records) {
      game->set_record(false);
      game->step(0);
    }
    qn_ppu::wide::Margins want;
    EXPECT_EQ(game->wide_margins(4, want), records);
    Display d = make(s);
    ASSERT_TRUE(d.present(*game).ok());
    const auto& got = d.presenter.margins();
    EXPECT_TRUE(got.edge_sprites);
    size_t valid = 0;
    for (size_t i = 0; i < got.rows.size(); ++i) {
      valid += got.rows[i].valid != 0;
      if (records) {
        ASSERT_EQ(got.rows[i].valid, want.rows[i].valid) << i;
      }
    }
    EXPECT_EQ(valid != 0, records) << "records " << records;
  }
}

}  // namespace
}  // namespace qn_native::app
