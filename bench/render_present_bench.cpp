/*
 * Times the presenter making HD frames from the benchmark scene at three scale and margin
 * settings. It also records peak memory over 600 frames, times the camera resampler filling a
 * 1440p view from a scale-4 frame, and runs the demo cartridge live through a small generated
 * pack. PresentRun owns the scene, a presenter holding the scene's pack, and actor requests built
 * from the scene. Each frame call sets the actors for frame n, then presents the scene's fixed
 * screen, record and CHR. Pictures are written only when QN_BENCH_PNG is set.
 */
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <fstream>

#include "hd_scene.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_render/camera.hpp"
#include "qn_render/chr.hpp"
#include "qn_render/pack.hpp"
#include "qn_render/png_io.hpp"
#include "qn_render/presenter.hpp"
#include "qn_testkit/demo_program.hpp"

namespace {

using qn_render::presenter::Presenter;

// It returns quietly when the variable is unset or encoding fails, so saving a picture never fails
// a benchmark.
void write_png(const char* name, uint32_t w, uint32_t h, std::span<const uint8_t> rgba) {
  const char* dir = std::getenv("QN_BENCH_PNG");  // QN_BENCH_PNG=dir keeps the picture, to look at
  if (!dir) return;
  auto png = qn_render::png_io::encode_png_rgba(w, h, rgba, {});
  if (!png) return;
  std::ofstream f(std::string(dir) + "/" + name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

// The benchmark scene's actors as the game would ask for them.
std::vector<qn_render::actors::ActorInput> scene_inputs(const qn_bench::HdScene& sc) {
  std::vector<qn_render::actors::ActorInput> inputs;
  for (const auto& a : sc.actors) {
    qn_render::actors::ActorInput in;
    // The character comes from the pack clip that the scene actor uses, while every request asks
    // for the clip "walk". Slots count from 0 in scene order.
    in.character = sc.pack->actor_clips.clips[a.clip].character;
    in.clip = "walk";
    in.anchor = a.anchor;
    in.oam_mask = a.oam_mask;
    in.priority_oam = a.priority_oam;
    in.slot = static_cast<uint8_t>(inputs.size());
    inputs.push_back(in);
  }
  return inputs;
}

struct PresentRun {
  qn_bench::HdScene scene;
  Presenter presenter;
  std::vector<qn_render::actors::ActorInput> inputs;

  // The inputs must be built before set_pack moves the pack out of the scene, because scene_inputs
  // reads scene.pack.
  PresentRun(uint32_t scale, uint8_t tiles)
      : scene(qn_bench::hd_bench_scene(scale, tiles)), presenter(*Presenter::create(scale, tiles, true, true)) {
    inputs = scene_inputs(scene);
    (void)presenter.set_pack(std::move(*scene.pack));
    presenter.scene = qn_render::compositor::SceneKey{300, 0, 1, 2, 3};
    // When the scene has margins, every margin row copies its first row; otherwise the presenter's
    // rows stay as they are.
    for (auto& row : presenter.margins().rows) row = scene.margins ? scene.margins->rows[0] : row;
  }
  std::span<const uint8_t> frame(uint64_t n) {
    // Actors are set for frame n before each present, so n must rise from call to call for the
    // clips to advance.
    presenter.set_actors(n, inputs, 60.0988);
    return *presenter.present(scene.nes, scene.record, scene.chr);
  }
};

void present(benchmark::State& state, uint32_t scale, uint8_t tiles) {
  PresentRun run(scale, tiles);
  uint64_t n = 0;
  std::span<const uint8_t> out;
  for (auto _ : state) benchmark::DoNotOptimize(out = run.frame(n++));
  // For example, scale 8 with 20 tiles writes present_s8_t20.png.
  write_png(("present_s" + std::to_string(scale) + "_t" + std::to_string(tiles) + ".png").c_str(),
            run.presenter.output_width(), run.presenter.output_height(), out);
}

void BM_PresentScale4(benchmark::State& s) { present(s, 4, 0); }
void BM_PresentScale4Margins11(benchmark::State& s) { present(s, 4, 11); }
void BM_PresentScale8Margins20(benchmark::State& s) { present(s, 8, 20); }
BENCHMARK(BM_PresentScale4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentScale4Margins11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentScale8Margins20)->Unit(benchmark::kMillisecond);

// Run alone (--benchmark_filter=PresentPeakMemory) so the figure is this process's own.
void BM_PresentPeakMemory(benchmark::State& state) {
  // Each iteration builds a fresh run at the largest setting and presents 600 frames, so the peak
  // includes setup as well as steady state.
  for (auto _ : state) {
    PresentRun run(8, 20);
    for (uint64_t n = 0; n < 600; ++n) benchmark::DoNotOptimize(run.frame(n).data());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is taken as kilobytes, as Linux reports it, and divided by 1024 to give MiB.
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PresentPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ResampleScale4To1440p(benchmark::State& state) {
  PresentRun run(4, 11);
  const auto frame = run.frame(0);
  // 2560 * 1440 * 4 = 14,745,600 bytes, built once outside the timed loop.
  std::vector<uint8_t> out(2560 * 1440 * 4);
  qn_render::camera::Resampler r;
  const qn_render::camera::SourceFrame src{frame, run.presenter.output_width(), run.presenter.output_height(), 4};
  std::vector<qn_render::camera::HudCell> cells(4);
  // Four HUD cells sit 8 pixels apart from x = 90 on row 8, with every mask row 0x3C.
  for (size_t k = 0; k < cells.size(); ++k) {
    cells[k].x = static_cast<int32_t>(90 + 8 * k);
    cells[k].y = 8;
    cells[k].mask.fill(0x3C);
  }
  for (auto _ : state) {
    // The view is zoom 2 with a 16-row status bar.
    r.resample(src, {out, 2560, 1440}, {200, 140, 2, 16}, cells);
    benchmark::DoNotOptimize(out.data());
  }
  std::vector<uint8_t> hd(1280 * 720 * 4);
  // A second resample at 720p happens after timing and only feeds the saved picture.
  r.resample(src, {hd, 1280, 720}, {200, 140, 2, 16}, cells);
  write_png("resample_zoom2_720p.png", 1280, 720, hd);
}
BENCHMARK(BM_ResampleScale4To1440p)->Unit(benchmark::kMillisecond);

// The demo cartridge's own frames through a small pack at scale 2: its CHR pages painted in
// colours of the pack's own, a sky layer behind the tiles, 11 margin tiles, and one actor clip
// owning four of the sprites. QN_BENCH_PNG keeps the last frame and its zoom-2 view at 720p
// with a 16-row status bar, to look at.
struct DemoPack {
  std::map<std::string, qn_util::Bytes> files;

  // Each 4096-byte CHR page is painted at scale 2 with one colour set on every palette and stored
  // as its own sheet, mapped to its page in the manifest.
  explicit DemoPack(const qn_util::Bytes& chr) {
    using qn_render::png_io::encode_png_rgba;
    std::string sheets;
    qn_render::chr::PageSelection all;
    all.fill(qn_render::chr::ColorSet{{{250, 214, 120}, {96, 180, 232}, {40, 40, 96}}});
    for (size_t page = 0; page * 4096 < chr.size(); ++page) {
      const auto sheet = qn_render::chr::paint_page_sheet(
          qn_util::ByteView(chr).subspan(page * 4096, 4096), 2, all);
      const std::string name = "page" + std::to_string(page) + ".png";
      files[name] = *encode_png_rgba(sheet.width, sheet.height, sheet.pixels, {});
      sheets += (sheets.empty() ? "" : ", ") + std::string(R"({"file": ")") + name + R"(", "page": )" +
                std::to_string(page) + "}";
    }
    // A sky from deep blue to a warm horizon, with a band of hills.
    qn_util::Bytes sky(512 * 480 * 4);
    for (uint32_t y = 0; y < 480; ++y)
      for (uint32_t x = 0; x < 512; ++x) {
        uint8_t* p = &sky[(size_t{y} * 512 + x) * 4];
        // The horizon is row 380 minus two sine waves; at x = 0 it is exactly 380, so rows below
        // 380 there are hill.
        const bool hill = y > 380 - 30 * std::sin(x / 40.0) - 20 * std::sin(x / 13.0);
        // The sky's red rises from 30 at the top to 30 + 479 * 200 / 480 = 229 at row 479.
        p[0] = hill ? 40 : static_cast<uint8_t>(30 + y * 200 / 480);
        p[1] = hill ? static_cast<uint8_t>(90 + y / 8) : static_cast<uint8_t>(50 + y * 120 / 480);
        p[2] = hill ? 50 : static_cast<uint8_t>(160 - y * 60 / 480);
        p[3] = 255;
      }
    files["sky.png"] = *encode_png_rgba(512, 480, sky, {});
    // Four frames of a figure bobbing up and down: a body and a head.
    std::string frames;
    for (uint32_t f = 0; f < 4; ++f) {
      qn_util::Bytes fig(32 * 48 * 4, 0);
      // Odd frames shift the head and body down 2 pixels, so the four frames alternate between two
      // poses.
      const int bob = f % 2 ? 2 : 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x) {
          // The head is a circle of radius 8 centred at (15.5, 10 + bob), and the body an ellipse
          // with half-axes 10 and 14 centred at (15.5, 32 + bob). The head is tested first, so it
          // wins where they overlap, and pixels outside both keep the zero fill, which is
          // transparent.
          const double hx = x - 15.5, hy = y - 10 - bob, bx = (x - 15.5) / 10, by = (y - 32 - bob) / 14.0;
          uint8_t* p = &fig[(size_t(y) * 32 + x) * 4];
          if (hx * hx + hy * hy < 64) p[0] = 240, p[1] = 200, p[2] = 170, p[3] = 255;
          else if (bx * bx + by * by < 1) p[0] = 60, p[1] = static_cast<uint8_t>(140 + 20 * f), p[2] = 60, p[3] = 255;
        }
      const std::string name = "hero" + std::to_string(f) + ".png";
      files[name] = *encode_png_rgba(32, 48, fig, {});
      // The pivot (16, 48) is the figure's bottom centre.
      frames += (f ? ", " : "") + std::string(R"({"file": ")") + name + R"(", "pivot": [16, 48]})";
    }
    const std::string manifest = R"({"format": "qnrs-hdpack", "version": 1, "name": "demo", "scale": 2, "sheets": [)" +
                                 sheets + R"(], "layers": [{"file": "sky.png", "repeat_x": true}],
        "actor_clips": [{"character": "hero", "name": "walk", "fps": 8, "looped": true, "frames": [)" +
                                 frames + "]}]}";
    files["pack.json"] = qn_util::Bytes(manifest.begin(), manifest.end());
  }
};

void BM_PresentDemoCart(benchmark::State& state) {
  auto game = qn_testkit::demo::cart().game();
  // Recording is turned on before reset, so each stepped frame leaves a previous_record for
  // present to use.
  game->set_record(true);
  game->reset();
  const DemoPack files(game->chr_rom);
  auto pack = qn_render::pack::HdPack::load([&](const std::string& path) -> qn_util::Result<qn_util::Bytes, qn_util::Error> {
    const auto it = files.files.find(path);
    if (it == files.files.end()) return qn_util::err(qn_util::Error{"no such file"});
    return it->second;
  });
  // A load failure ends the benchmark with the loader's message.
  if (!pack) return state.SkipWithError(pack.error().message().c_str());
  auto presenter = *Presenter::create(2, 11, true, true);
  (void)presenter.set_pack(std::move(*pack));
  presenter.scene = qn_render::compositor::SceneKey{0, 0, 0, 0, 0};
  qn_render::actors::ActorInput hero;
  hero.character = "hero";
  hero.clip = "walk";
  hero.anchor = {128, 176};
  hero.oam_mask = 0xF0;  // sprites 4-7 are the hero's
  hero.priority_oam = 4;
  std::span<const uint8_t> out;
  auto frame = [&] {
    // The pad input comes from the frame number, so every run plays the same input sequence.
    game->step(qn_testkit::demo::pad_for_frame(game->frame));
    const auto& kept = game->ppu_bind.ppu.previous_record;
    // The margins continue each line with the tiles it fetched, mirrored outward.
    for (size_t y = 0; y < qn_ppu::record::LINES && kept; ++y) {
      auto& row = presenter.margins().rows[y];
      const auto& tiles = kept->lines[y].tiles;
      row.valid = kept->lines[y].rendered;
      // Margin tile k on the left takes tiles[k % 32] and on the right tiles[31 - k % 32]. With 11
      // margin tiles, the left uses tiles 0 to 10 and the right uses 31 down to 21.
      for (size_t k = 0; k < row.left.size(); ++k) row.left[k] = tiles[k % 32], row.right[k] = tiles[31 - k % 32];
    }
    presenter.set_actors(game->frame, {&hero, 1}, 60.0988);
    // out changes only when a record was kept, so it can stay empty until the first recorded
    // frame.
    if (kept) out = *presenter.present(game->frame_buffer, *kept, game->chr_rom);
  };
  // Thirty frames run untimed first, so the timed frames start with a kept record and a running
  // game.
  for (int n = 0; n < 30; ++n) frame();
  for (auto _ : state) frame();
  write_png("present_demo_cart.png", presenter.output_width(), presenter.output_height(), out);
  std::vector<uint8_t> hd(1280 * 720 * 4);
  const qn_render::camera::SourceFrame src{out, presenter.output_width(), presenter.output_height(), 2};
  qn_render::camera::resample(src, {hd, 1280, 720}, {128 + 88, 150, 2, 16}, {});  // the hero, past 11 margin tiles
  write_png("present_demo_cart_zoom2_720p.png", 1280, 720, hd);
}
BENCHMARK(BM_PresentDemoCart)->Unit(benchmark::kMillisecond);

}  // namespace
