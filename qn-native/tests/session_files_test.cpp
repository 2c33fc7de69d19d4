// Battery RAM, save-state files, snapshots, movie tracks and dropped files.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qn_core/coop/coop.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_native/input/movie_track.hpp"
#include "qn_native/saves/battery_ram.hpp"
#include "qn_native/saves/savestate_file.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_verify/snapshot.hpp"
#include "session_kit.hpp"
#include "snapshot_image.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qn_native::app;
using qn_native::testing::busy_body;
using qn_native::testing::TempDir;
using qn_util::Bytes;

Emu session() {
  std::ostringstream sink;
  auto emu = emu_from_trusted_body_with(busy_body(), std::nullopt, std::nullopt, 44100, {}, sink);
  if (!emu) ADD_FAILURE() << emu.error().text;
  return std::move(*emu);
}

void write(const fs::path& p, qn_util::ByteView bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

Bytes slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BatteryRam, WrongSizesAreRefusedAndLeaveRamAlone) {
  TempDir dir("sram_size");
  Emu emu = session();
  emu.game->prg_ram.fill(0x77);
  for (size_t size : {8191u, 8193u}) {
    write(dir.path / "sram.sav", Bytes(size, 1));
    auto r = load_sram_named(emu, dir.path, "sram.sav");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, shown(dir.path / "sram.sav") + ": " + std::to_string(size) + " bytes, want 8192");
    EXPECT_EQ(emu.game->prg_ram[0], 0x77);
  }
  auto missing = load_sram_named(emu, dir.path, "none.sav");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(BatteryRam, RoundTripAndSuspiciousSlotWarning) {
  TempDir dir("sram_slots");
  Emu emu = session();
  for (size_t i = 0; i < emu.game->prg_ram.size(); ++i) emu.game->prg_ram[i] = static_cast<uint8_t>(i * 7 + 1);
  emu.game->prg_ram[0x1400] = 0x00;  // slot 0 not marked
  emu.game->prg_ram[0x1498] = 0xA5;  // slot 1 marked valid, levels 0, 0, 0
  emu.game->prg_ram[0x1402 + 50] = emu.game->prg_ram[0x1403 + 50] = emu.game->prg_ram[0x1404 + 50] = 0;
  emu.game->prg_ram[0x173A] = 0xA5;  // slot 2 marked valid with levels
  auto saved = save_sram_named(*emu.game, dir.path / "deeper", "sram-ABCDEF.sav");
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(*saved, dir.path / "deeper" / "sram-ABCDEF.sav");

  Emu fresh = session();
  std::ostringstream diag;
  auto loaded = load_sram_named(fresh, dir.path / "deeper", "sram-ABCDEF.sav", diag);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(fresh.game->prg_ram, emu.game->prg_ram);
  EXPECT_EQ(diag.str(), "warning: " + shown(*saved) +
                            " slot 2 is marked valid but holds levels of 0 (a save the game never writes; an earlier "
                            "build's autosave corrupted it). Delete the file to start fresh.\n");
}

// Each slot's own valid marker ($7400, $7498, $773A) decides whether its zero levels are
// warned about, slot 3's at the far end of the records included.
TEST(BatteryRam, EachSlotsMarkerIsReadAtItsOwnOffset) {
  constexpr size_t MARKERS[] = {0x1400, 0x1498, 0x173A};
  for (uint8_t slot = 0; slot < 3; ++slot) {
    Bytes image(8192, 0x01);
    for (size_t marker : MARKERS) image[marker] = 0x00;
    image[MARKERS[slot]] = 0xA5;
    std::fill_n(image.begin() + 0x1402 + 50 * slot, 3, 0x00);
    EXPECT_EQ(suspicious_slots(image), std::vector<uint8_t>{slot});
    image[MARKERS[slot]] = 0xA4;
    EXPECT_TRUE(suspicious_slots(image).empty()) << int(slot);
  }
  // Slot 3's marker is the last byte an image must hold.
  Bytes shortest(0x173A + 1, 0x00);
  shortest[0x173A] = 0xA5;
  EXPECT_EQ(suspicious_slots(shortest), std::vector<uint8_t>{2});
}

TEST(BatteryRam, CreateAndWriteFailuresNameThePath) {
  TempDir dir("sram_fail");
  write(dir.path / "file", Bytes{1});
  Emu emu = session();
  auto create = save_sram_named(*emu.game, dir.path / "file" / "sub", "sram.sav");
  ASSERT_FALSE(create);
  EXPECT_TRUE(create.error().text.starts_with("create " + shown(dir.path / "file" / "sub") + ": "));
  fs::create_directories(dir.path / "sram.sav");  // a directory where the file goes
  auto blocked = save_sram_named(*emu.game, dir.path, "sram.sav");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().text.starts_with("write " + shown(dir.path / "sram.sav") + ": "));
}

// Only the absence of the file is a first run: a file that cannot even be looked at (a loop
// of links, a directory that may not be searched) holds a save that cannot be seen, and is
// refused, never taken for no file and written over.
TEST(BatteryRam, AFileThatCannotBeLookedAtIsARefusalNotAFirstRun) {
  TempDir dir("sram_unseen");
  fs::create_symlink("loop_b", dir.path / "sram.sav");
  fs::create_symlink("sram.sav", dir.path / "loop_b");
  Emu emu = session();
  auto loop = load_sram_named(emu, dir.path, "sram.sav");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().text, shown(dir.path / "sram.sav") + ": Too many levels of symbolic links");
  KeptFiles kept;
  std::ostringstream told;
  load_battery_ram(emu, dir.path, "sram.sav", kept, told);
  EXPECT_EQ(kept.standing(dir.path / "sram.sav"), Standing::Refused);
  auto saved = save_battery_ram(emu, true, dir.path, "sram.sav", kept, told);
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(*saved, dir.path / "sram.session.sav");
  EXPECT_TRUE(fs::is_symlink(dir.path / "sram.sav"));

  if (::geteuid() != 0) {  // permissions do not hold root back
    fs::create_directories(dir.path / "locked");
    write(dir.path / "locked" / "sram.sav", Bytes(8192, 7));
    fs::permissions(dir.path / "locked", fs::perms::none);
    auto locked = load_sram_named(emu, dir.path / "locked", "sram.sav");
    fs::permissions(dir.path / "locked", fs::perms::owner_all);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().text, shown(dir.path / "locked" / "sram.sav") + ": Permission denied");
  }
}

// The session writes over a kept path only while nothing is there or the file there is the
// version it took or last wrote. Every other version came from behind its back: one it
// refused, one the player replaced, rewrote, touched, re-permitted or re-pointed, one that
// appeared, one it never read.
TEST(KeptFiles, OnlyTheVersionTheSessionTookOrWroteIsWrittenOver) {
  TempDir dir("kept_files");
  const fs::path file = dir.path / "sram.sav";
  const auto later = [&] {  // a change made a while after the session looked
    const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
  };
  const struct {
    const char* what;
    std::function<void()> change;
    Standing after_taken;
  } changes[] = {
      {"nothing", [] {}, Standing::Ours},
      {"removed", [&] { fs::remove(file); }, Standing::Free},
      {"replaced", [&] {
         write(dir.path / "other", Bytes(100, 0x22));
         fs::rename(dir.path / "other", file);
       }, Standing::Changed},
      {"rewritten in place", [&] {
         write(file, Bytes(100, 0x23));
         later();
       }, Standing::Changed},
      {"touched", later, Standing::Changed},
      {"given other permissions", [&] {
         // Its status change time moves on with the clock's next tick.
         const FileState before = FileState::at(file);
         const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         do fs::permissions(file, fs::perms::owner_read);
         while (FileState::at(file) == before && std::chrono::steady_clock::now() < end &&
                (fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write), true));
       }, Standing::Changed},
      {"re-pointed", [&] {
         write(dir.path / "elsewhere", Bytes(100, 0x24));
         fs::remove(file);
         fs::create_symlink(dir.path / "elsewhere", file);
       }, Standing::Changed},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    for (const bool refused : {false, true}) {
      fs::remove(file);
      write(file, Bytes(100, 0x11));
      KeptFiles kept;
      if (refused) kept.refused(file, FileState::at(file));
      else kept.took(file, FileState::at(file));
      c.change();
      const Standing want = c.after_taken == Standing::Ours && refused ? Standing::Refused : c.after_taken;
      EXPECT_EQ(kept.standing(file), want) << (refused ? "refused" : "taken");
      if (fs::exists(file)) fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
  }

  KeptFiles kept;
  fs::remove(file);
  kept.took(file, FileState::at(file));  // no file there
  EXPECT_EQ(kept.standing(file), Standing::Free);
  write(file, Bytes(1, 1));  // one appeared meanwhile
  EXPECT_EQ(kept.standing(file), Standing::Changed);
  kept.wrote(file);
  EXPECT_EQ(kept.standing(file), Standing::Ours);
  EXPECT_EQ(KeptFiles{}.standing(file), Standing::Changed);  // never read: not the session's
}

// The session's battery RAM goes beside a file it may not write over, under a name no other
// file holds, and only when it holds anything the file does not.
TEST(KeptFiles, TheSessionsRamGoesBesideUnderAFreeNameWhenItDiffers) {
  TempDir dir("kept_beside");
  const fs::path file = dir.path / "sram.sav";
  Emu emu = session();
  emu.game->prg_ram.fill(0x42);
  write(file, Bytes(8192, 0x42));
  KeptFiles kept;
  kept.refused(file, FileState::at(file));  // refused, yet it holds what the session holds
  std::ostringstream told;
  auto same = save_battery_ram(emu, true, dir.path, "sram.sav", kept, told);
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  EXPECT_FALSE(fs::exists(dir.path / "sram.session.sav"));
  EXPECT_NE(told.str().find("(it holds this session's battery RAM as it is now)"), std::string::npos) << told.str();

  emu.game->prg_ram[5] = 1;
  write(dir.path / "sram.session.sav", Bytes{9});  // not the session's
  auto beside = save_battery_ram(emu, true, dir.path, "sram.sav", kept, told);
  ASSERT_TRUE(beside);
  EXPECT_EQ(*beside, dir.path / "sram.session-2.sav");
  EXPECT_EQ(slurp(dir.path / "sram.session.sav"), Bytes{9});
  EXPECT_EQ(slurp(file), Bytes(8192, 0x42));
  EXPECT_EQ(kept.beside(file), dir.path / "sram.session-2.sav");  // its own now
  EXPECT_EQ(KeptFiles{}.beside(dir.path / "qn-native.json"), dir.path / "qn-native.session.json");
}

// A player who keeps a save elsewhere and links it into the data directory keeps the link:
// battery RAM, save states and settings all land on what it names.
TEST(SessionFiles, LinkedFilesStayLinkedAndReceiveTheWrites) {
  TempDir dir("linked");
  fs::create_directories(dir.path / "elsewhere");
  fs::create_directories(dir.path / "data");
  Emu emu = session();
  emu.game->prg_ram.fill(0x42);
  for (const char* name : {"sram.sav", "savestate0.qnsnap", "qn-native.json"}) {
    write(dir.path / "elsewhere" / name, Bytes{1});
    fs::create_symlink(dir.path / "elsewhere" / name, dir.path / "data" / name);
  }
  ASSERT_TRUE(save_sram_named(*emu.game, dir.path / "data", "sram.sav"));
  ASSERT_TRUE(save_savestate_for(*emu.game, dir.path / "data", 0, std::nullopt));
  ASSERT_TRUE(qn_native::config::NativeConfig{}.save_to(dir.path / "data" / "qn-native.json"));
  for (const char* name : {"sram.sav", "savestate0.qnsnap", "qn-native.json"}) {
    EXPECT_TRUE(fs::is_symlink(dir.path / "data" / name)) << name;
    EXPECT_GT(fs::file_size(dir.path / "elsewhere" / name), 1u) << name;
  }
  EXPECT_EQ(slurp(dir.path / "elsewhere" / "sram.sav"), Bytes(8192, 0x42));
}

// A killed writer leaves the old image or the new one, never a mix.
TEST(BatteryRam, KilledWriterLeavesAWholeImage) {
  TempDir dir("sram_kill");
  Emu emu = session();
  Bytes image_a(8192, 0xAA), image_b(8192, 0xBB);
  std::copy(image_a.begin(), image_a.end(), emu.game->prg_ram.begin());
  ASSERT_TRUE(save_sram_named(*emu.game, dir.path, "sram.sav"));
  std::mt19937 rng(1234);
  for (int round = 0; round < 50; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (uint64_t i = 0;; ++i) {
        const Bytes& next = (i & 1) ? image_a : image_b;
        std::copy(next.begin(), next.end(), emu.game->prg_ram.begin());
        if (!save_sram_named(*emu.game, dir.path, "sram.sav")) ::_exit(3);
      }
    }
    ::usleep(200 + rng() % 3000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed";
    const Bytes on_disk = slurp(dir.path / "sram.sav");
    ASSERT_TRUE(on_disk == image_a || on_disk == image_b) << "round " << round << ": " << on_disk.size() << " bytes";
  }
}

// A 2 GiB sparse file costs nothing to make and must cost nothing to refuse.
TEST(BoundedReads, HugeFilesAreRefusedFromTheirSize) {
  TempDir dir("huge");
  const fs::path huge = dir.path / "huge.bin";
  {
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
  }
  auto rom = emu_from_rom_file_with(huge, 44100, {});
  ASSERT_FALSE(rom);
  EXPECT_TRUE(rom.error().text.starts_with("ROM gate: ")) << rom.error().text;

  Emu emu = session();
  auto sram = load_sram_named(emu, dir.path, "huge.bin");
  ASSERT_FALSE(sram);
  EXPECT_EQ(sram.error().text, shown(huge) + ": 2147483648 bytes, want 8192");

  auto state = load_state_file(emu, huge);
  ASSERT_FALSE(state);
  // Refused for its size: the file was looked at, and no save state or movie is that large.
  EXPECT_EQ(state.error().kind, StateFileError::Kind::Undecodable);
  EXPECT_EQ(state.error().text, "decode " + shown(huge) + ": the file is larger than 16 MiB, which no save state is");

  fs::rename(huge, dir.path / "huge.fm2");
  auto movie = load_movie_track(dir.path / "huge.fm2");
  ASSERT_FALSE(movie);
  EXPECT_EQ(movie.error().kind, MovieError::Kind::Undecodable);
  EXPECT_EQ(movie.error().text, shown(dir.path / "huge.fm2") + ": the file is larger than 64 MiB, which no movie is");
}

TEST(SaveStateFile, Names) {
  EXPECT_EQ(savestate_file_name(0, "ABCDEF"), "savestate-ABCDEF-0.qnsnap");
  EXPECT_EQ(savestate_file_name(0, std::nullopt), "savestate0.qnsnap");
  EXPECT_EQ(savestate_file_name(255, std::nullopt), "savestate255.qnsnap");
}

// A state saved mid-run and loaded into a fresh session continues exactly as the run did.
TEST(SaveStateFile, LoadedStateContinuesIdentically) {
  TempDir dir("state_roundtrip");
  Emu run = session();
  for (int f = 0; f < 40; ++f) run.game->step(static_cast<uint8_t>(f));
  auto saved = save_savestate_for(*run.game, dir.path / "states", 3, "ABCDEF");
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(saved->filename(), "savestate-ABCDEF-3.qnsnap");

  Emu resumed = session();
  auto loaded = load_savestate_for(resumed, dir.path / "states", 3, "ABCDEF");
  ASSERT_TRUE(loaded) << loaded.error().text;
  for (int f = 0; f < 600; ++f) {
    run.game->step(static_cast<uint8_t>(f * 3));
    resumed.game->step(static_cast<uint8_t>(f * 3));
  }
  EXPECT_EQ(resumed.game->frame, run.game->frame);
  EXPECT_EQ(resumed.game->ram.bytes, run.game->ram.bytes);
  EXPECT_EQ(resumed.game->frame_buffer, run.game->frame_buffer);
  EXPECT_EQ(resumed.game->cpu.cycles, run.game->cpu.cycles);
}

// --load-state: the boot frames run with their audio, then the state replaces the game.
TEST(SaveStateFile, LoadAtBootRunsTheBootFramesFirst) {
  TempDir dir("state_boot");
  Emu source = session();
  for (int f = 0; f < 70; ++f) source.game->step(0);
  ASSERT_TRUE(save_savestate_for(*source.game, dir.path, 0, std::nullopt));

  Emu emu = session();
  ASSERT_TRUE(load_state_at_boot(emu, dir.path / "savestate0.qnsnap"));
  EXPECT_EQ(emu.game->frame, 70u);
  EXPECT_EQ(emu.game->save_state().to_bytes(), source.game->save_state().to_bytes());
  EXPECT_EQ(emu.apu.frames(), 30u);  // the state leaves the audio unit as the boot frames left it

  Emu failing = session();
  auto missing = load_state_at_boot(failing, dir.path / "none.qnsnap");
  ASSERT_FALSE(missing);
  EXPECT_EQ(failing.game->frame, 30u);
}

TEST(SaveStateFile, DamagedImagesAndSnapshots) {
  TempDir dir("state_damaged");
  Emu emu = session();
  emu.game->step(0);
  const auto before = emu.game->save_state().to_bytes();

  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;  // after "decode {path}: "
  };
  Bytes damaged = before;
  damaged.resize(damaged.size() / 2);
  qn_verify::testing::SnapshotParts small;
  small.ram = Bytes(1024, 1);
  const Case cases[] = {
      {"damaged.qnsnap", damaged, qn_core::state::GameState::from_bytes(damaged).error().message()},
      {"qng.qnsnap", Bytes{'Q', 'N', 'G'}, qn_verify::snapshot::Snapshot::decode(Bytes{'Q', 'N', 'G'}).error().message()},
      {"small.qnsnap", qn_verify::testing::snapshot_image(small), "snapshot: bad ram/wram size"},
  };
  for (const Case& c : cases) {
    write(dir.path / c.name, c.bytes);
    auto r = load_state_file(emu, dir.path / c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text, "decode " + shown(dir.path / c.name) + ": " + c.error);
    EXPECT_EQ(emu.game->save_state().to_bytes(), before) << c.name;
  }
  EXPECT_FALSE(cases[0].error.starts_with("snapshot")) << "a tagged image never reaches the snapshot reader";
  EXPECT_TRUE(cases[1].error.starts_with("snapshot: "));

  auto missing = load_state_file(emu, dir.path / "none.qnsnap");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "read " + shown(dir.path / "none.qnsnap") + ": No such file or directory");
}

TEST(SaveStateFile, SnapshotsBringRamAndWramOnly) {
  Emu emu = session();
  for (int f = 0; f < 3; ++f) emu.game->step(0);
  emu.game->coop->coop_on = true;
  emu.game->coop->p2_active = true;
  const auto cpu = emu.game->cpu;
  const uint64_t frame = emu.game->frame;
  ASSERT_TRUE(apply_savestate_bytes(emu, qn_verify::testing::snapshot_image(qn_verify::testing::SnapshotParts{})));
  EXPECT_TRUE(std::ranges::all_of(emu.game->ram.bytes, [](uint8_t b) { return b == 0x11; }));
  EXPECT_TRUE(std::ranges::all_of(emu.game->prg_ram, [](uint8_t b) { return b == 0x22; }));
  EXPECT_EQ(emu.game->cpu, cpu);
  EXPECT_EQ(emu.game->frame, frame);
  EXPECT_TRUE(emu.game->coop->coop_on);
  EXPECT_FALSE(emu.game->coop->p2_active);
}

TEST(MovieTrack, DroppedFilesAndExtensions) {
  const std::pair<const char*, DroppedFile> drops[] = {
      {"Demo.FM2", DroppedFile::Movie}, {"run.bk2", DroppedFile::Movie},  {"game.NES", DroppedFile::Rom},
      {"README", DroppedFile::Rom},     {".fm2", DroppedFile::Rom},       {"dir.fm2/rom", DroppedFile::Rom},
      {"bad.\xff", DroppedFile::Rom},
  };
  for (const auto& [name, kind] : drops) EXPECT_EQ(classify_dropped_file(name), kind) << name;

  auto txt = load_movie_track("some/run.txt");
  ASSERT_FALSE(txt);
  EXPECT_EQ(txt.error().kind, MovieError::Kind::UnknownExtension);
  EXPECT_EQ(txt.error().text, "\"some/run.txt\": unknown movie extension \".txt\" (want .fm2/.bk2)");
  auto none = load_movie_track("README");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "\"README\": unknown movie extension \".\" (want .fm2/.bk2)");
}

TEST(MovieTrack, ReadsAndDecodeErrorsAreKinds) {
  TempDir dir("movie");
  // A path that begins with "read " is still classified by kind, not by its text.
  const fs::path odd = dir.path / "read me.fm2";
  auto missing = load_movie_track(odd);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, MovieError::Kind::Unreadable);

  write(odd, qn_util::as_bytes("version 3\n|x|........|||\n"));
  auto bad = load_movie_track(odd);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, MovieError::Kind::Undecodable);
  EXPECT_TRUE(bad.error().text.starts_with(shown(odd) + ": ")) << bad.error().text;

  write(dir.path / "Good.FM2", qn_util::as_bytes("version 3\nromFilename x\n|0|R.......|||\n|0|......BA|||\n"));
  auto good = load_movie_track(dir.path / "Good.FM2");
  ASSERT_TRUE(good) << good.error().text;
  EXPECT_EQ(*good, (std::vector<uint8_t>{0x80, 0x03}));
}

}  // namespace
