// qn-native as a user runs it, under the test's X server: the window without a ROM, its
// size and title, a save-state key, and both ways of quitting with the files left behind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "xkit.hpp"

namespace {

using namespace qn_native::xtesting;

const std::string NO_ROM_TITLE = "qnrs \u2014 no ROM: drop a .nes file or restart with --rom PATH";

struct Program {
  fs::path dir;
  Spawned proc;
  std::string window;

  explicit Program(const std::string& name)
      : dir(fs::path(testing::TempDir()) / (name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    spawn(proc, {QN_NATIVE_EXE}, dir);
    eventually(15, [&] {
      window = find_window("^qnrs");
      return !window.empty() || proc.wait(0);
    });
  }
  ~Program() { fs::remove_all(dir); }
  fs::path data() const { return dir / "data" / "qnrs"; }
  std::string err() const { return slurp(proc.err); }
  void key(const std::string& name) {
    shell("xdotool windowfocus --sync " + window + " key " + name + " 2>/dev/null");
  }
};

TEST(WindowedProcess, WithoutARomTheWindowInvitesADropAndEscapeQuits) {
  Program r("qn_x_norom");
  ASSERT_FALSE(r.window.empty()) << r.err();
  const std::string geometry = shell("xdotool getwindowgeometry " + r.window);
  EXPECT_NE(geometry.find("Geometry: 512x480"), std::string::npos) << geometry;
  std::string title;
  EXPECT_TRUE(eventually(5, [&] {
    title = shell("xdotool getwindowname " + r.window);
    return title.find(" [audio ") != std::string::npos;
  }));
  EXPECT_EQ(title, NO_ROM_TITLE + " [audio 48000 Hz]");
  const std::string err = r.err();
  EXPECT_TRUE(err.find("No Quenari II ROM found yet.\n") != std::string::npos) << err;
  EXPECT_TRUE(err.find("\nOpening the game window without a ROM.\n") != std::string::npos) << err;

  r.key("F5");
  EXPECT_TRUE(eventually(5, [&] { return r.err().find("saved ") != std::string::npos; })) << r.err();
  EXPECT_NE(r.err().find("saved " + (r.data() / "savestate0.qnsnap").string() + "\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(r.data() / "savestate0.qnsnap"));

  r.key("Escape");
  EXPECT_EQ(r.proc.wait(10), 0) << r.err();
  EXPECT_EQ(fs::file_size(r.data() / "sram.sav"), 8192u);
  struct stat st {};
  ASSERT_EQ(::stat((r.data() / "qn-native.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(fs::exists(r.data() / "qn-native.log"));
}

TEST(WindowedProcess, TerminationQuitsThroughTheSamePath) {
  Program r("qn_x_term");
  ASSERT_FALSE(r.window.empty()) << r.err();
  ::kill(r.proc.pid, SIGTERM);
  EXPECT_EQ(r.proc.wait(10), 0) << r.err();
  EXPECT_EQ(fs::file_size(r.data() / "sram.sav"), 8192u);
}

}  // namespace
