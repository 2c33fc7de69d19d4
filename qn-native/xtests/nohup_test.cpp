// `nohup qn-native &` and closing the terminal: nohup starts the program with a hang-up
// ignored, and the program must leave it so, windowed and headless, where a run started from
// the terminal itself quits on it (WindowedProcess.SignalsQuitThroughTheSamePath).
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "xkit.hpp"

namespace {

using namespace qn_native::xtesting;

// nohup as the shell finds it, or empty.
std::string find_nohup() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((fs::path(dir) / "nohup").c_str(), X_OK) == 0) return (fs::path(dir) / "nohup").string();
  return {};
}

// The window goes on answering keys after each hang-up: F5 saves a state, which a run that
// took the hang-up as its close request would never reach; then Escape quits as usual.
TEST(Nohup, AWindowedRunKeepsRunningWhenItsTerminalCloses) {
  const std::string nohup = find_nohup();
  if (nohup.empty()) GTEST_SKIP() << "no nohup on PATH (coreutils)";
  const qn_util_testkit::TempDir tmp("qn_x_nohup");
  const fs::path& dir = tmp.path;
  fs::create_directories(dir / "tmp");
  Spawned proc;
  spawn(proc, {nohup, QN_NATIVE_EXE}, dir, {"TMPDIR=" + (dir / "tmp").string()});
  std::string window;
  eventually(HANG_SECONDS, [&] {
    window = find_window("^qnrs");
    return !window.empty() || proc.wait(0);
  });
  ASSERT_FALSE(window.empty()) << slurp(proc.err);
  for (size_t hangup = 1; hangup <= 2; ++hangup) {
    ASSERT_EQ(::kill(proc.pid, SIGHUP), 0);
    output_of({"xdotool", "windowfocus", "--sync", window, "key", "F5"});
    EXPECT_TRUE(eventually(HANG_SECONDS, [&] { return occurrences(slurp(proc.err), "saved ") == hangup || proc.wait(0); }));
    EXPECT_FALSE(proc.wait(1)) << "the hang-up ended the run:\n" << slurp(proc.err);
    ASSERT_FALSE(proc.code);
  }
  output_of({"xdotool", "windowfocus", "--sync", window, "key", "Escape"});
  EXPECT_EQ(proc.wait(HANG_SECONDS), 0) << slurp(proc.err);
  EXPECT_TRUE(slurp(dir / "data" / "qnrs" / "qn-native.log").ends_with("event loop ended; exiting normally\n"));
}

// A headless run has no window to ask: it goes on stepping frames after the hang-up, which
// the frames it writes on its way show, and ends only when it is told to terminate. It
// writes a frame every 500 from the second on, so however fast this build steps them, two
// written after the hang-up show that the run went on (the first may have been on its way).
TEST(Nohup, AHeadlessRunKeepsRunningWhenItsTerminalCloses) {
  const std::string nohup = find_nohup();
  if (nohup.empty()) GTEST_SKIP() << "no nohup on PATH (coreutils)";
  const qn_util_testkit::TempDir tmp("qn_x_nohup_headless");
  const fs::path& dir = tmp.path;
  std::string frames = "2";
  for (int frame = 502; frame <= 200002; frame += 500) frames += "," + std::to_string(frame);
  const auto written = [&] {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().extension() == ".png";
    return n;
  };
  Spawned proc;
  spawn(proc, {nohup, QN_NATIVE_EXE, "--headless", "--frames", "100000000", "--dump-at", frames + "," + (dir / "f").string()},
        dir);
  ASSERT_TRUE(eventually(HANG_SECONDS, [&] { return fs::exists(dir / "f2.png") || proc.wait(0); }));
  ASSERT_FALSE(proc.code) << slurp(proc.err);
  ASSERT_EQ(::kill(proc.pid, SIGHUP), 0);
  const size_t before = written();
  ASSERT_LT(before, 400u) << "the run wrote its last frame before the hang-up was sent";
  EXPECT_FALSE(proc.wait(2)) << "the hang-up ended the run:\n" << slurp(proc.err);
  EXPECT_TRUE(eventually(HANG_SECONDS, [&] { return written() >= before + 2 || proc.wait(0); }));
  EXPECT_FALSE(proc.code) << slurp(proc.err);
  ::kill(proc.pid, SIGTERM);
  EXPECT_EQ(proc.wait(HANG_SECONDS), 128 + SIGTERM);
}

}  // namespace
