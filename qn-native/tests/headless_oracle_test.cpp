// The headless run's files read by outside tools: Python's json module for the JSON texts and
// their key orders, libpng and pngcheck for every PNG's size and pixels.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "headless_kit.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_ppu/png.hpp"
#include "qn_render/png_io.hpp"

namespace qn_native::testing {
namespace {

namespace fs = std::filesystem;

// Pixels as libpng decodes them, four bytes per pixel in R, G, B, A order and rows packed tightly.
// A failed read leaves the width and height at zero, so a caller's size assertions fail before any
// pixel is indexed.
struct LibpngImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// Uses libpng's simplified API on the whole file held in memory. The begin call reads the header
// and fills the width and height. The finish call then converts the pixels into the requested
// format.
LibpngImage libpng_read(const fs::path& path) {
  const std::string file = slurp(path);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  LibpngImage out;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return out;
  // The format is set after the header is read, so whatever the file stores comes back as 8-bit
  // RGBA, which PNG_IMAGE_SIZE then sizes as width × height × 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows; a failure here returns an empty image instead
  // of a half-filled buffer.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

// Runs a Python program with the arguments; answers its standard output, or none on failure.
std::optional<std::string> python(const std::string& program, const std::vector<std::string>& args) {
  // The program is written to a script file in a fresh temporary directory, so any source text can
  // be run without quoting it on a command line.
  TempDir dir("hl_py");
  const fs::path script = dir.path / "check.py";
  write_bytes(script, program);
  std::vector<std::string> words = {"python3", script.string()};
  words.insert(words.end(), args.begin(), args.end());
  auto run = run_program(words);
  if (!run.ok()) return std::nullopt;
  return std::move(run.out);
}

// The Python script gets the three paths in the order coop, actors, facts. Each object_pairs_hook
// that returns a key list makes json.load answer the top object's keys in file order. For the
// actor lines, the hook records each object's key order, innermost objects first. It asserts every
// recorded order is sorted and prints the outermost one.
TEST(HeadlessOracle, JsonKeyOrdersReadByPython) {
  if (!have_program("python3")) GTEST_SKIP() << "python3 not found";
  TempDir dir("hl_json");
  const fs::path coop = dir.path / "coop.json", actors = dir.path / "actors.jsonl", facts = dir.path / "facts.json";
  // Twelve frames with actor lines every 4 give lines after frames 4, 8 and 12; the final line
  // coincides with frame 12, so exactly three lines are expected.
  const HeadlessRun r = run_headless_argv({"--rom", "busy.nes", "--coop", "--frames", "12", "--actors-every", "4",
                                           "--dump-coop", coop.string(), "--dump-actors", actors.string(), "--dump",
                                           facts.string()},
                                          Cart::Busy);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string program = R"(
import json, sys
keys = lambda pairs: [k for k, _ in pairs]
coop = json.load(open(sys.argv[1]), object_pairs_hook=keys)
print(",".join(coop))
print(",".join(json.load(open(sys.argv[3]), object_pairs_hook=lambda pairs: [k for k, _ in pairs])))
for line in open(sys.argv[2]):
    order = []
    def hook(pairs):
        order.append([k for k, _ in pairs])
        return dict(pairs)
    json.loads(line, object_pairs_hook=hook)
    assert all(o == sorted(o) for o in order), order
    print(",".join(order[-1]))
)";
  const auto out = python(program, {coop.string(), actors.string(), facts.string()});
  ASSERT_TRUE(out);
  // The actor lines' top-level keys come out alphabetically, unlike the co-op and facts records
  // checked before them, whose keys keep the order the run writes.
  const std::string top = "actors,frame,mode,players,region,world\n";
  EXPECT_EQ(*out, "active,p2_alive,p2_hp,hp_max,respawn_frames,p2_deaths,p2_page,p2_x,p2_y,p2_screen_x\n"
                  "tovan,spells,items,world,mode,enemies,projectiles,projectile_flag,timers,rng,input\n" +
                      top + top + top);
}

TEST(HeadlessOracle, EveryPngReadsBackWithItsSizeAndPixels) {
  TempDir dir("hl_png");
  const fs::path frame = dir.path / "frame.png", wide = dir.path / "wide.png", present = dir.path / "present.png";
  const std::string at = (dir.path / "at").string();
  std::ostringstream out, err;
  headless::HeadlessIo io = headless_io(Cart::Busy, out, err);
  std::vector<uint8_t> final_frame;
  // The hook copies the game's indexed frame buffer as it stands when the run ends, which is the
  // picture both the final dump and the frame-6 dump must show.
  io.final_state = [&](const qn_core::game::Game& g) { final_frame = g.frame_buffer; };
  const std::vector<std::string> args{"qn-native", "--headless", "--rom", "busy.nes", "--frames", "6",
                                      "--dump-frame", frame.string(), "--dump-wide", wide.string(),
                                      "--dump-present", present.string(), "--surface", "640x400",
                                      "--dump-at", "6," + at};
  ASSERT_EQ(headless::run_argv(args, io), 0) << err.str();

  // The final frame and the frame dumped after the last step: the console palette's colours.
  for (const fs::path& p : {frame, fs::path(at + "6.png")}) {
    const LibpngImage img = libpng_read(p);
    ASSERT_EQ(img.width, 256u) << p;
    ASSERT_EQ(img.height, 240u) << p;
    size_t mismatches = 0;
    for (size_t i = 0; i < final_frame.size(); ++i) {
      // Masking with 0x3F keeps each index inside the 64-entry palette table; every pixel must
      // match that entry's RGB and be fully opaque.
      const auto& rgb = qn_ppu::png::COLOR_TABLE[final_frame[i] & 0x3F];
      // Mismatches are counted instead of asserted pixel by pixel, so a wrong picture reports one
      // number rather than tens of thousands of failures.
      mismatches += img.rgba[4 * i] != rgb[0] || img.rgba[4 * i + 1] != rgb[1] || img.rgba[4 * i + 2] != rgb[2] ||
                    img.rgba[4 * i + 3] != 0xFF;
    }
    EXPECT_EQ(mismatches, 0u) << p;
  }
  // The composed pictures: sizes, and the same pixels as the project's own reader gives.
  for (auto [p, w, h] : {std::tuple{wide, 432u, 240u}, {present, 640u, 400u}}) {
    const LibpngImage img = libpng_read(p);
    EXPECT_EQ(img.width, w) << p;
    EXPECT_EQ(img.height, h) << p;
    const std::string bytes = slurp(p);
    auto own = qn_render::png_io::decode_png_rgba(qn_util::as_bytes(bytes));
    ASSERT_TRUE(own) << p;
    // The four-iterator std::equal also fails when the two buffers differ in length.
    EXPECT_TRUE(std::equal(img.rgba.begin(), img.rgba.end(), own->pixels.begin(), own->pixels.end())) << p;
  }
  // pngcheck is optional: when it is installed, each written file must pass its quiet check with
  // exit status 0.
  if (have_program("pngcheck")) {
    for (const fs::path& p : {frame, wide, present, fs::path(at + "6.png")})
      EXPECT_EQ(run_program({"pngcheck", "-q", p.string()}).status, 0) << p;
  }
}

}  // namespace
}  // namespace qn_native::testing
