// Headless runs as a user sees them: what is printed on which stream, the exit code, the
// frames stepped and the files written, over synthetic games built through the run's seam.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "headless_kit.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_native/display/viewport.hpp"
#include "qn_native/headless/dumps.hpp"
#include "qn_render/png_io.hpp"
#include "qn_util/crc32.hpp"

namespace qn_native::testing {
namespace {

namespace fs = std::filesystem;
using headless::HeadlessArgs;

// The usage text is printed with one trailing newline, on standard output for --headless --help
// and on standard error when no mode is given.
const std::string USAGE_TEXT(headless::USAGE);
// A successful run ends its standard-error output with this count, even when no fault occurred.
const std::string NO_FAULTS = "headless: interpreter faults: 0\n";

// Builds the exact success line a run prints. For example, ok_line(2, "x") gives "headless ok:
// frames=2 note: stepped 2 frame(s) (x)" followed by a newline.
std::string ok_line(uint64_t frames, const std::string& parts) {
  return "headless ok: frames=" + std::to_string(frames) + " note: stepped " + std::to_string(frames) +
         " frame(s) (" + parts + ")\n";
}

// Player 1's pad byte for each frame index from 0 to n-1, taken from the demo program's own
// schedule.
std::vector<uint8_t> pads(size_t n) {
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = qn_testkit::demo::pad_for_frame(i);
  return p;
}

// An undecodable file records a test failure and yields an empty image, so the caller's width and
// height checks fail instead of reading a missing value.
qn_render::png_io::RgbaImage decode(const fs::path& p) {
  const std::string bytes = slurp(p);
  auto image = qn_render::png_io::decode_png_rgba(qn_util::as_bytes(bytes));
  EXPECT_TRUE(image) << p;
  return image ? *image : qn_render::png_io::RgbaImage{};
}

// With no arguments a run steps zero frames with no ROM and still succeeds.
TEST(HeadlessRun, SmokeRunHelpAndAMissingMode) {
  HeadlessRun r = run_headless_argv({});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, ok_line(0, "blank input; power-on RAM; no ROM (empty cartridge slot)"));
  EXPECT_EQ(r.err, NO_FAULTS);

  // --help is answered with code 0 and the usage text even though the --frames value before it is
  // not a number.
  r = run_headless_argv({"--frames", "abc", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, USAGE_TEXT + "\n");
  EXPECT_EQ(r.err, "");

  // A negative frame count is a usage error: exit code 2, nothing on standard output, and the
  // message on standard error.
  r = run_headless_argv({"--frames", "-1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "--frames expects a non-negative integer, got \"-1\"\n");

  std::ostringstream out, err;
  const std::vector<std::string> no_mode{"qn-native", "--help"};
  // Without --headless, help is not a successful run: the usage goes to standard error and the
  // code is 2.
  EXPECT_EQ(headless::run_argv(no_mode, headless_io(Cart::None, out, err)), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), USAGE_TEXT + "\n");
}

// The Busy builder ignores the ROM file's bytes and builds its own body whenever a path is
// present, so the one-byte file only has to exist for the environment fallback to be seen.
TEST(HeadlessRun, TheRomComesFromQnRomWhenNoneIsGiven) {
  TempDir dir("hl_env");
  const fs::path rom = dir.path / "game.nes";
  write_bytes(rom, "x");
  std::ostringstream out, err;
  headless::HeadlessIo io = headless_io(Cart::Busy, out, err);
  io.env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "QN_ROM") return rom.string();
    return std::nullopt;
  };
  const std::vector<std::string> args{"qn-native", "--headless", "--frames", "2"};
  EXPECT_EQ(headless::run_argv(args, io), 0) << err.str();
  // The note names where the ROM path came from, as ${QN_ROM}=path.
  EXPECT_EQ(out.str(), ok_line(2, "blank input; power-on RAM; ROM ${QN_ROM}=" + app::shown(rom)));
}

TEST(HeadlessRun, MovieLengthAndFrameCountDecideTheFramesStepped) {
  if (!have_program("python3")) GTEST_SKIP() << "python3 not found";
  TempDir dir("hl_movie");
  const fs::path movie = dir.path / "run.fm2";
  ASSERT_TRUE(write_movie("fm2", movie, pads(100)));
  const std::string parts = "movie " + app::shown(movie) + "; power-on RAM; no ROM (empty cartridge slot)";
  // Frames stepped come from the movie's 100 frames and the --frames value: 0 plays the whole
  // movie (100), 40 cuts it short (40), and 150 runs on past its end (150).
  for (auto [frames, stepped] : {std::pair{0, 100}, {40, 40}, {150, 150}}) {
    const HeadlessRun r = run_headless_argv({"--movie", movie.string(), "--frames", std::to_string(frames)}, Cart::Demo);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, ok_line(stepped, parts)) << frames;
  }
  // The blank tail numbers on from the movie's last frame.
  const std::string prefix = (dir.path / "f").string();
  // Frame 120 lies in the blank tail after the movie's 100 frames, inside a 150-frame run, so it
  // is dumped. Frame 160 lies past the run.
  const HeadlessRun r = run_headless_argv(
      {"--movie", movie.string(), "--frames", "150", "--dump-at", "120,160," + prefix}, Cart::Demo);
  EXPECT_EQ(r.code, 0) << r.err;
  // Only the dump that was written gets a success line, after the run's own line.
  EXPECT_EQ(r.out, ok_line(150, parts) + "headless ok: frame -> " + app::shown(prefix + "120.png") + "\n");
  EXPECT_TRUE(fs::exists(prefix + "120.png"));
  EXPECT_FALSE(fs::exists(prefix + "160.png"));  // past the run: nothing, and no error

  // A bk2 archive plays the same way; a movie without frames is blank input but still named.
  const fs::path bk2 = dir.path / "run.bk2";
  ASSERT_TRUE(write_movie("bk2", bk2, pads(12)));
  HeadlessRun b = run_headless_argv({"--movie", bk2.string()}, Cart::Demo);
  EXPECT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(b.out, ok_line(12, "movie " + app::shown(bk2) + "; power-on RAM; no ROM (empty cartridge slot)"));
  const fs::path empty = dir.path / "empty.fm2";
  ASSERT_TRUE(write_movie("fm2", empty, {}));
  // An empty movie gives no input at all, so --frames alone decides the 7 frames stepped.
  b = run_headless_argv({"--movie", empty.string(), "--frames", "7"}, Cart::Demo);
  EXPECT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(b.out, ok_line(7, "movie " + app::shown(empty) + "; power-on RAM; no ROM (empty cartridge slot)"));
}

// The exit code follows the loader's error kind. A file that cannot be read gives 4 with an I/O
// message, and a name or content the loader refuses gives 2 with a --movie message.
TEST(HeadlessRun, MovieFailuresAreClassedByTheLoadersError) {
  TempDir dir("hl_movie_fail");
  const std::string missing = (dir.path / "missing.fm2").string();
  HeadlessRun r = run_headless_argv({"--movie", missing});
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.err, "headless I/O error: read " + app::shown(missing) + ": No such file or directory\n");

  const fs::path text = dir.path / "notes.txt";
  write_bytes(text, "|0|........|||\n");
  r = run_headless_argv({"--movie", text.string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "--movie: " + app::shown(text) + ": unknown movie extension \".txt\" (want .fm2/.bk2)\n");

  // A file whose name begins "read" is still a decoding failure, not an I/O error.
  const fs::path bad = dir.path / "read me.fm2";
  write_bytes(bad, "|0|L.......|||\n");
  r = run_headless_argv({"--movie", bad.string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("--movie: " + app::shown(bad) + ": fm2 line 1: ")) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(HeadlessRun, SnapshotAndBatteryRamAreCheckedBeforeTheGameIsBuilt) {
  TempDir dir("hl_images");
  int builds = 0;
  // Every run gets a builder that only counts its calls, so the count shows whether any refusal
  // came after a game was built.
  auto run = [&](std::vector<std::string> args, std::string& err_text) {
    args.insert(args.begin(), {"qn-native", "--headless"});
    std::ostringstream out, err;
    headless::HeadlessIo io = headless_io(Cart::None, out, err);
    io.build_emu = [&](const std::optional<std::string>&, uint32_t rate, const app::EmuFeatures& f,
                       std::ostream&) -> qn_util::Result<app::Emu, qn_util::Error> {
      ++builds;
      return app::new_emu_with(rate, f);
    };
    const int code = headless::run_argv(args, io);
    err_text = err.str();
    return code;
  };
  const fs::path short_snap = dir.path / "short.ram", long_snap = dir.path / "long.ram";
  // One byte short of the 2048-byte image a snapshot must be.
  write_bytes(short_snap, std::string(2047, '\0'));
  write_bytes(long_snap, std::string(100000, '\0'));
  std::string err;
  EXPECT_EQ(run({"--snapshot", short_snap.string()}, err), 2);
  EXPECT_EQ(err, app::shown(short_snap) +
                     ": RAM image must be 2048 bytes, got 2047 (a snapshot is a raw 2048-byte CPU-RAM image)\n");
  EXPECT_EQ(run({"--snapshot", long_snap.string()}, err), 2);
  EXPECT_EQ(err, app::shown(long_snap) +
                     ": RAM image must be 2048 bytes, got 100000 (a snapshot is a raw 2048-byte CPU-RAM image)\n");
  // What cannot be read is named with its path, and a device is no file at all.
  for (const std::string& unread : {(dir.path / "none.ram").string(), std::string("/dev/zero")}) {
    EXPECT_EQ(run({"--snapshot", unread}, err), 4);
    EXPECT_EQ(err, "headless I/O error: " + app::shown(unread) + ": " +
                       (unread == "/dev/zero" ? "not a regular file (a character device)" : "No such file or directory") +
                       "\n");
  }
  // Every snapshot refusal above happened before the builder was called.
  EXPECT_EQ(builds, 0);

  // Battery RAM shorter or longer than the cartridge's, a huge one refused from its size.
  const fs::path sram = dir.path / "sram.sav";
  for (uint64_t size : {8191u, 8193u, 1u << 30}) {
    // Writing an empty string truncates the file, and resize_file then sets its exact length in
    // zero bytes without the test writing them itself.
    write_bytes(sram, "");
    fs::resize_file(sram, size);
    EXPECT_EQ(run({"--sram", sram.string()}, err), 2) << size;
    EXPECT_EQ(err, app::shown(sram) + ": " + std::to_string(size) + " bytes, want 8192\n");
  }
  const std::string missing = (dir.path / "none.sav").string();
  EXPECT_EQ(run({"--sram", missing}, err), 4);
  EXPECT_EQ(err, "headless I/O error: " + app::shown(missing) + ": No such file or directory\n");
}

TEST(HeadlessRun, SnapshotThenBatteryRamThenSaveState) {
  TempDir dir("hl_order");
  std::string ram(2048, '\0'), wram(8192, '\0');
  // Casting to char wraps each value modulo 256, so neighbouring bytes differ and a byte taken
  // from the wrong source or offset shows up in the comparison.
  for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<char>(i * 7 + 1);
  for (size_t i = 0; i < wram.size(); ++i) wram[i] = static_cast<char>(i * 3 + 5);
  const fs::path snap = dir.path / "ram.bin", sram = dir.path / "sram.sav";
  write_bytes(snap, ram);
  write_bytes(sram, wram);

  // A save state of a different game: its RAM and cartridge RAM replace both files' bytes.
  auto other = app::emu_from_trusted_body_with(busy_body(), std::nullopt, std::nullopt, 44100, {});
  ASSERT_TRUE(other);
  for (int i = 0; i < 45; ++i) other->game->step(0);
  other->game->prg_ram.fill(0xA5);
  const fs::path state = dir.path / "slot.qnsnap";
  const qn_util::Bytes image = other->game->save_state().to_bytes();
  write_bytes(state, std::string(image.begin(), image.end()));

  // Each run reports the game's CPU RAM and cartridge RAM as they stand after the run, together
  // with its standard output.
  auto final_of = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"qn-native", "--headless", "--rom", "busy.nes"});
    std::ostringstream out, err;
    headless::HeadlessIo io = headless_io(Cart::Busy, out, err);
    std::pair<std::string, std::string> seen;
    io.final_state = [&](const qn_core::game::Game& g) {
      seen = {std::string(g.ram.bytes.begin(), g.ram.bytes.end()), std::string(g.prg_ram.begin(), g.prg_ram.end())};
    };
    EXPECT_EQ(headless::run_argv(args, io), 0) << err.str();
    return std::pair{seen, out.str()};
  };
  auto [both, out] = final_of({"--snapshot", snap.string(), "--sram", sram.string()});
  EXPECT_EQ(both.first, ram);
  EXPECT_EQ(both.second, wram);
  // With zero frames the RAM is still the snapshot's exactly and the cartridge RAM the battery
  // file's. The note names the snapshot but not the battery RAM.
  EXPECT_EQ(out, ok_line(0, "blank input; RAM seeded from snapshot " + app::shown(snap) + "; ROM \"busy.nes\""));
  auto [loaded, out2] =
      final_of({"--snapshot", snap.string(), "--sram", sram.string(), "--load-state", state.string()});
  // The save state is applied last: both RAMs end as the other game's, whatever the two files
  // held.
  EXPECT_EQ(loaded.first, std::string(other->game->ram.bytes.begin(), other->game->ram.bytes.end()));
  EXPECT_EQ(loaded.second, std::string(8192, '\xA5'));
  EXPECT_EQ(out2, out);  // the boot frames are not counted

  // A save state that cannot be read is an I/O error, one that is no save state refused.
  const std::string missing = (dir.path / "none.qnsnap").string(), junk = (dir.path / "junk.qnsnap").string();
  write_bytes(junk, "QNGS and nothing more");
  // A missing state file is an I/O error (code 4, message starting "read"). A readable file that
  // is no valid save state is refused with code 2 and a "decode" message.
  for (const auto& [path, code, says] : {std::tuple{missing, 4, "headless I/O error: read " + app::shown(missing) + ": "},
                                         std::tuple{junk, 2, "decode " + app::shown(junk) + ": "}}) {
    std::ostringstream o, e;
    const std::vector<std::string> args{"qn-native", "--headless", "--load-state", path};
    EXPECT_EQ(headless::run_argv(args, headless_io(Cart::None, o, e)), code) << path;
    EXPECT_TRUE(e.str().starts_with(says)) << e.str();
  }
}

// Player 2's byte as the game stored it after frame n of a track run.
uint8_t p2_after(const std::vector<uint8_t>& track, uint64_t n, const HeadlessArgs& args) {
  app::EmuFeatures features;
  features.coop = args.coop;
  auto emu = app::emu_from_trusted_body_with(busy_body(), std::nullopt, std::nullopt, 44100, features);
  EXPECT_TRUE(emu);
  auto dumps = headless::FrameDumps::parse(std::nullopt);
  auto stepped = headless::step_track(*emu, track, n, args, *dumps);
  EXPECT_EQ(stepped ? *stepped : 0, n);
  return emu->game->pad2;
}

TEST(HeadlessRun, PlayerTwoFollowsHoldsOrMirrorsOnlyUnderCoop) {
  const std::vector<uint8_t> track{0xFF, 0x81, 0x0C, 0x42, 0x24, 0x99};
  HeadlessArgs follow;
  follow.coop = true;
  follow.p2_follow = 3;
  follow.p2_hold = 0x40;  // follow wins over hold and mirror
  follow.p2_mirror = true;
  // These expectations encode a lag of three frames with bits 0x0C cleared. After frame 4 player 2
  // holds track[0] = 0xFF & ~0x0C = 0xF3, after frame 5 0x81, and after frame 6 0x0C & ~0x0C = 0.
  const uint8_t want_follow[] = {0, 0, 0, 0xF3, 0x81, 0x00};
  for (uint64_t n = 1; n <= track.size(); ++n) EXPECT_EQ(p2_after(track, n, follow), want_follow[n - 1]) << n;

  HeadlessArgs hold;
  hold.coop = true;
  hold.p2_hold = 0x40;
  hold.p2_mirror = true;  // hold wins over mirror
  EXPECT_EQ(p2_after(track, 2, hold), 0x40);
  HeadlessArgs mirror;
  mirror.coop = true;
  mirror.p2_mirror = true;
  // Mirroring copies the same frame's byte: after frame 4 that is track[3] = 0x42.
  EXPECT_EQ(p2_after(track, 4, mirror), 0x42);
  HeadlessArgs nothing;
  nothing.coop = true;
  EXPECT_EQ(p2_after(track, 4, nothing), 0x00);
  HeadlessArgs solo = follow;  // without co-op none of the three does anything
  solo.coop = false;
  // After frame 5 a follower would hold 0x81, but with co-op off player 2 stays 0 even though
  // follow, hold and mirror are all set.
  EXPECT_EQ(p2_after(track, 5, solo), 0x00);
}

TEST(HeadlessRun, CoopStatusAndActorLines) {
  TempDir dir("hl_lines");
  const fs::path coop = dir.path / "coop.json", actors = dir.path / "actors.jsonl";
  HeadlessRun r = run_headless_argv({"--dump-coop", coop.string(), "--dump-actors", actors.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, ok_line(0, "blank input; power-on RAM; no ROM (empty cartridge slot)"));  // no lines of their own
  // Without co-op the status file holds the JSON literal null. The actor file still gets a single
  // line for the final state, even after zero frames.
  EXPECT_EQ(slurp(coop), "null");
  const std::string initial = slurp(actors);
  EXPECT_EQ(std::count(initial.begin(), initial.end(), '\n'), 1);
  EXPECT_TRUE(initial.ends_with("}\n"));

  // The old actor file is removed before each run, so the count covers only that run's lines.
  auto lines_of = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--dump-actors", actors.string()});
    fs::remove(actors);
    const HeadlessRun run = run_headless_argv(args, Cart::Demo);
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string text = slurp(actors);
    return std::count(text.begin(), text.end(), '\n');
  };
  // Actor lines are written at each period multiple and at each --dump-at frame, plus once at the
  // end. A frame reached by more than one of these is written once. For example, 3,3,25 gives
  // lines at 3 and 25 only.
  EXPECT_EQ(lines_of({"--frames", "25", "--actors-every", "10"}), 3);  // 10, 20, final
  EXPECT_EQ(lines_of({"--frames", "25", "--actors-every", "5"}), 5);   // 25 is not written twice
  EXPECT_EQ(lines_of({"--frames", "25", "--dump-at", "3,3,25," + (dir.path / "a").string()}), 2);
  EXPECT_EQ(lines_of({"--frames", "3", "--actors-every", "1"}), 3);

  // The period alone records nothing.
  fs::remove(actors);
  // --actors-every without --dump-actors writes no file.
  r = run_headless_argv({"--frames", "4", "--actors-every", "1"}, Cart::Demo);
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(fs::exists(actors));

  // Co-op asks for a game to run the second hero in.
  r = run_headless_argv({"--coop", "--dump-coop", coop.string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "--coop needs a ROM (--rom PATH or $QN_ROM): the second hero runs the game's code\n");

  // Co-op on: the second hero's status record.
  r = run_headless_argv({"--coop", "--rom", "busy.nes", "--frames", "2", "--dump-coop", coop.string()}, Cart::Busy);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(slurp(coop).starts_with("{\n  \"active\": ")) << slurp(coop);
}

TEST(HeadlessRun, FrameDumpsAtListedFrames) {
  TempDir dir("hl_dump_at");
  const std::string x = (dir.path / "x").string();
  // Frame 3 is listed twice but dumped once, and frame 9 lies past the five-frame run, so only one
  // dump line follows the success line.
  HeadlessRun r = run_headless_argv({"--frames", "5", "--dump-at", "3,3,9," + x}, Cart::Demo);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, ok_line(5, "blank input; power-on RAM; no ROM (empty cartridge slot)") + "headless ok: frame -> " +
                       app::shown(x + "3.png") + "\n");
  const auto indexed = decode(x + "3.png");
  EXPECT_EQ(indexed.width, 256u);
  EXPECT_EQ(indexed.height, 240u);

  // The directory does not exist, so the first listed frame fails to write. The run stops with
  // code 4 and prints no success line.
  r = run_headless_argv({"--frames", "5", "--dump-at", "2,4," + (dir.path / "no" / "x").string()}, Cart::Demo);
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "headless I/O error: write " + app::shown(dir.path / "no" / "x2.png") + ": No such file or directory\n");

  r = run_headless_argv({"--dump-at", "0,x"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "--dump-at: frame numbers are 1-based, got \"0\" in \"0,x\"\n");

  // Presenting runs write the presented RGBA picture at its present size instead.
  r = run_headless_argv({"--frames", "2", "--present-size", "1280x720", "--dump-at", "2," + x}, Cart::Demo);
  EXPECT_EQ(r.code, 0) << r.err;
  const auto presented = decode(x + "2.png");
  EXPECT_EQ(presented.width, 1280u);
  EXPECT_EQ(presented.height, 720u);
}

TEST(HeadlessRun, FinalFrameAndWidescreenDumps) {
  TempDir dir("hl_wide");
  const fs::path frame = dir.path / "frame.png", wide = dir.path / "wide.png";
  const fs::path facts = dir.path / "facts.json";
  HeadlessRun r = run_headless_argv({"--rom", "busy.nes", "--frames", "3", "--dump-frame", frame.string(), "--dump-wide",
                                     wide.string(), "--dump", facts.string()},
                                    Cart::Busy);
  EXPECT_EQ(r.code, 0) << r.err;
  // The facts line comes before the frame line, and the widescreen dump prints no line of its own.
  EXPECT_EQ(r.out, ok_line(3, "blank input; power-on RAM; ROM \"busy.nes\"") + "headless ok: facts -> " + app::shown(facts) +
                       "\nheadless ok: frame -> " + app::shown(frame) + "\n");
  EXPECT_TRUE(slurp(facts).starts_with("{\n  \"tovan\": {")) << slurp(facts);
  EXPECT_EQ(decode(frame).width, 256u);
  const auto w = decode(wide);
  EXPECT_EQ(w.width, 432u);
  EXPECT_EQ(w.height, 240u);

  r = run_headless_argv({"--rom", "busy.nes", "--dump-wide", wide.string(), "--widescreen", "off"}, Cart::Busy);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "--dump-wide needs a widescreen margin > 0 (got --widescreen \"off\")\n");
  r = run_headless_argv({"--dump-wide", wide.string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "--dump-wide needs a ROM (--rom PATH or $QN_ROM): margins are decoded from cartridge CHR\n");

  // --dump-wide supplies a margin by itself, so the same wide-gameplay request then succeeds.
  r = run_headless_argv({"--wide-gameplay", "on"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "--wide-gameplay on needs a widescreen margin (--widescreen P or --dump-wide)\n");
  r = run_headless_argv({"--rom", "busy.nes", "--wide-gameplay", "on", "--dump-wide", wide.string()}, Cart::Busy);
  EXPECT_EQ(r.code, 0) << r.err;

  r = run_headless_argv({"--seed", "abc"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "the randomizer needs a ROM (--rom PATH or $QN_ROM)\n");
}

TEST(HeadlessRun, PresentedFrameOnASimulatedSurface) {
  TempDir dir("hl_present");
  const fs::path png = dir.path / "present.png";
  HeadlessRun r = run_headless_argv(
      {"--frames", "2", "--widescreen", "16:9", "--dump-present", png.string(), "--surface", "2560x1600"}, Cart::Demo);
  EXPECT_EQ(r.code, 0) << r.err;
  // The expected line is built from the same viewport computation, given the surface size and the
  // 432×240 widescreen picture, so the test follows whatever placement it chooses.
  const app::Viewport vp = app::compute_viewport(2560, 1600, 432, 240, false, 8);
  char line[256];
  std::snprintf(line, sizeof line,
                "headless: surface 2560x1600: picture %ux%u at (%u, %u), scale %.3f, texture columns %.2f..%.2f of 432\n",
                vp.w, vp.h, vp.x, vp.y, vp.scale, vp.src_x, vp.src_x + vp.src_w);
  EXPECT_EQ(r.err, std::string(line) + NO_FAULTS);
  const auto image = decode(png);
  ASSERT_EQ(image.width, 2560u);
  ASSERT_EQ(image.height, 1600u);
  ASSERT_GT(vp.y, 0u);  // a wide picture on a 16:10 screen leaves bars above and below
  // The top and bottom rows at mid-width fall in the bars, which must be opaque black.
  EXPECT_EQ(image.pixel(1280, 0), 0xFF000000u);
  EXPECT_EQ(image.pixel(1280, 1599), 0xFF000000u);

  // Without --surface the presented picture is 256 pixels wide, and no surface line is printed.
  r = run_headless_argv({"--dump-present", png.string()}, Cart::Demo);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(decode(png).width, 256u);
  EXPECT_EQ(r.err, NO_FAULTS);

  // A screen wider than a PNG may be is refused before anything that size is drawn.
  r = run_headless_argv({"--dump-present", png.string(), "--surface", "8000x100"}, Cart::Demo);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("--dump-present: encode PNG: image is 8000x100")) << r.err;
}

TEST(HeadlessRun, RandomizedAndNoTrapsNotes) {
  const qn_util::Bytes vanilla = busy_body();
  qn_util::Bytes randomized = vanilla;
  // The fixed bank rewritten: the native routines over changed code are switched off.
  for (size_t i = 7 * 16384; i < 8 * 16384 - 6; ++i) randomized[i] ^= 0x5A;
  app::EmuFeatures plain;
  // A reference game built the same way tells how many native routines the run should report as
  // switched off; at least one must be.
  auto reference = app::emu_from_trusted_body_with(randomized, vanilla, "ABCDEF", 44100, plain);
  ASSERT_TRUE(reference);
  ASSERT_GT(reference->rom.untrapped.size(), 0u);
  char crc[16];
  // The body CRC is printed as eight uppercase hex digits with leading zeros; for example, 0x1A2B
  // shows as 00001A2B.
  std::snprintf(crc, sizeof crc, "%08" PRIX32, qn_util::crc32(randomized));

  for (bool no_traps : {false, true}) {
    std::ostringstream out, err;
    headless::HeadlessIo io = headless_io(Cart::None, out, err);
    io.build_emu = [&](const std::optional<std::string>&, uint32_t rate, const app::EmuFeatures& f,
                       std::ostream& diag) { return app::emu_from_trusted_body_with(randomized, vanilla, "ABCDEF", rate, f, diag); };
    std::vector<std::string> args{"qn-native", "--headless", "--rom", "r.nes"};
    if (no_traps) args.push_back("--no-traps");
    EXPECT_EQ(headless::run_argv(args, io), 0) << err.str();
    const std::string tail = no_traps ? "; all native routines off" : "";
    EXPECT_EQ(out.str(), "headless ok: frames=0 note: stepped 0 frame(s) (blank input; "
                         "power-on RAM; ROM \"r.nes\"); randomized: hash code ABCDEF, body CRC32 " +
                             std::string(crc) + ", " + std::to_string(reference->rom.untrapped.size()) +
                             " native routine(s) switched off" + tail + "\n");
  }
  // An unrandomized body with --no-traps gets only the note that all native routines are off, with
  // no randomized part.
  std::ostringstream out, err;
  const std::vector<std::string> args{"qn-native", "--headless", "--rom", "busy.nes", "--no-traps"};
  EXPECT_EQ(headless::run_argv(args, headless_io(Cart::Busy, out, err)), 0);
  EXPECT_EQ(out.str(), "headless ok: frames=0 note: stepped 0 frame(s) (blank input; "
                       "power-on RAM; ROM \"busy.nes\"); all native routines off\n");
}

TEST(HeadlessRun, InterpreterFaultsAreReportedNotFatal) {
  std::ostringstream out, err;
  headless::HeadlessIo io = headless_io(Cart::None, out, err);
  io.build_emu = [](const std::optional<std::string>&, uint32_t rate, const app::EmuFeatures& f,
                    std::ostream&) -> qn_util::Result<app::Emu, qn_util::Error> {
    // The cartridge runs one NOP and then jams at its reset address, so faults happen from the
    // first frame on.
    qn_testkit::SyntheticCart cart;
    cart.code_in_bank(0, 0x8000, {0xEA, 0x02});  // NOP, then an opcode that jams
    cart.reset_vector(0x8000);
    app::Emu emu = app::new_emu_with(rate, f);
    emu.game = cart.game();
    emu.game->reset();
    return emu;
  };
  const std::vector<std::string> args{"qn-native", "--headless", "--frames", "3"};
  // Faults do not fail the run: all three frames are stepped and the code is 0.
  EXPECT_EQ(headless::run_argv(args, io), 0);
  EXPECT_EQ(out.str(), ok_line(3, "blank input; power-on RAM; no ROM (empty cartridge slot)"));
  // The count, the last fault and the frame it happened in.
  EXPECT_THAT(err.str(), ::testing::MatchesRegex("headless: interpreter faults: [1-9][0-9]* \\(last: illegal 6502 "
                                                 "opcode \\$[0-9A-F]{2} at \\$[0-9A-F]{4} at frame [1-3]\\)\n"));
}

}  // namespace
}  // namespace qn_native::testing

namespace qn_native::testing {
namespace {

// Two runs of one 3,000-frame movie give the same files, byte for byte.
TEST(HeadlessRun, ALongMovieRunsTheSameTwice) {
  if (!have_program("python3")) GTEST_SKIP() << "python3 not found";
  TempDir dir("hl_twice");
  const fs::path movie = dir.path / "long.fm2";
  ASSERT_TRUE(write_movie("fm2", movie, pads(3000)));
  // One list per run holds the five files' contents in the order of the names read back.
  std::vector<std::vector<std::string>> files(2);
  for (int run = 0; run < 2; ++run) {
    const fs::path out = dir.path / std::to_string(run);
    fs::create_directories(out);
    // The run plays the whole 3,000-frame movie. Alongside the final frame it dumps frames 1000
    // and 2999, actor lines every 500 frames, and the facts record.
    const HeadlessRun r = run_headless_argv(
        {"--movie", movie.string(), "--dump", (out / "facts.json").string(), "--dump-frame",
         (out / "final.png").string(), "--dump-at",
         "1000,2999," + (out / "f").string(), "--dump-actors", (out / "actors.jsonl").string(), "--actors-every",
         "500"},
        Cart::Demo);
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* name : {"final.png", "f1000.png", "f2999.png", "actors.jsonl", "facts.json"}) {
      files[run].push_back(slurp(out / name));
      EXPECT_FALSE(files[run].back().empty()) << name;
    }
  }
  EXPECT_EQ(files[0], files[1]);
  // Index 1 is the frame-1000 dump and index 2 the frame-2999 dump. If they differ, the pictures
  // change over the run, so the equal files compared above cannot all be blank.
  EXPECT_NE(files[0][1], files[0][2]);  // the picture moves: equal files are not empty news
}

}  // namespace
}  // namespace qn_native::testing
