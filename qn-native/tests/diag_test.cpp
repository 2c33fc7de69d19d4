/*
 * Exercises the diagnostics layer. format_log_line stamps each line with elapsed seconds, and
 * Log::open moves the previous run's file aside. init opens the process-wide log once, panic and
 * the fatal handlers write a PANIC entry with a backtrace, and start_thread names threads.
 * FakeClock gives Log a clock the test moves by hand, so timestamps are exact. Death tests run
 * each fatal cause in a child process whose log directory comes from DeathTestDir through an
 * environment variable, and the parent then reads the entry the child left behind.
 */
#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "qn_util/result.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace fs = std::filesystem;
namespace diag = qn_native::diag;

namespace {

using qn_util_testkit::TempDir;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A clock the test moves by hand.
struct FakeClock {
  // Shared, so every clock handed out reads the same counter that advance moves. It starts at one
  // second, yet the first line reads 0.004s: times are measured from the clock's value at open.
  std::shared_ptr<std::chrono::nanoseconds> now = std::make_shared<std::chrono::nanoseconds>(1'000'000'000);
  diag::Clock clock() const {
    // Captures the shared pointer by value, so the clock still works after the FakeClock is gone.
    return [now = now] { return *now; };
  }
  void advance(std::chrono::nanoseconds d) const { *now += d; }
};

}  // namespace

TEST(Log, LinePrefixes) {
  // Milliseconds are shown as seconds with three decimals, right-aligned in five integer columns.
  // 123456789 ms outgrows that width and widens the bracket instead of being cut. A newline inside
  // the message is kept, and one more is appended.
  EXPECT_EQ(diag::format_log_line(4, "m"), "[    0.004s] m\n");
  EXPECT_EQ(diag::format_log_line(75120, "m"), "[   75.120s] m\n");
  EXPECT_EQ(diag::format_log_line(99999999, "m"), "[99999.999s] m\n");
  EXPECT_EQ(diag::format_log_line(123456789, "m"), "[123456.789s] m\n");
  EXPECT_EQ(diag::format_log_line(0, "two\nlines"), "[    0.000s] two\nlines\n");
}

TEST(Log, RotationOverThreeRunsAndTheInjectedClock) {
  TempDir d;
  // Each run opens afresh. The third open moves the second run's file to qn-native.prev.log and
  // drops the first run's, leaving exactly two files.
  const FakeClock t;
  for (const char* run : {"first", "second", "third"}) {
    auto log = diag::Log::open(d.path, t.clock());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->path(), d.path / "qn-native.log");
    t.advance(std::chrono::microseconds(4500));  // whole milliseconds, rounded down
    log->write_line(run, false);
    // 4.5 ms plus 75116 ms is 75120.5 ms, shown as 75.120s.
    t.advance(std::chrono::milliseconds(75116));
    log->write_line(run, true);
  }
  EXPECT_EQ(slurp(d.path / "qn-native.log"), "[    0.004s] third\n[   75.120s] third\n");
  EXPECT_EQ(slurp(d.path / "qn-native.prev.log"), "[    0.004s] second\n[   75.120s] second\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 2);
}

TEST(Log, AnUnwritableDirectory) {
  TempDir d;
  const fs::path not_a_dir = d.path / "file";
  std::ofstream(not_a_dir) << "x";
  // A failed open is reported on standard error with the [qn] prefix and the system's reason, and
  // open returns null.
  testing::internal::CaptureStderr();
  EXPECT_EQ(diag::Log::open(not_a_dir), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[qn] could not create " + qn_native::app::shown(not_a_dir / "qn-native.log") + ": Not a directory\n");
}

// The process-wide log: opened once, its first line names the build, and breadcrumbs reach
// both outputs. Later calls neither rotate nor truncate.
TEST(Log, InitOncePerProcess) {
  TempDir d;
  testing::internal::CaptureStderr();
  // Before init, a breadcrumb reaches standard error only; the log check below shows it never
  // reaches the file.
  diag::breadcrumb("before init");
  const auto path = diag::init(d.path);
  diag::breadcrumb("hello\nworld");
  // A second init with another directory returns the first path and does not rotate, so no prev
  // file appears.
  const auto again = diag::init(d.path / "elsewhere");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(again, path);
  EXPECT_EQ(diag::current_thread_name(), "main");
  const std::string first = "qn-native 0.1.0 on linux x86_64 (log: " + qn_native::app::shown(*path) + ")";
  EXPECT_EQ(err, "[qn] before init\n[qn] " + first + "\n[qn] hello\nworld\n");
  const std::string log = slurp(*path);
  EXPECT_TRUE(log.starts_with("[    0.0")) << log;
  EXPECT_NE(log.find("s] " + first + "\n["), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("s] hello\nworld\n")) << log;
  EXPECT_EQ(log.find("before init"), std::string::npos);
  EXPECT_FALSE(fs::exists(d.path / "qn-native.prev.log"));
}

namespace {

// Runs in the death-test child: a fresh process with its own log in `dir`.
void panic_on_thread(const fs::path& dir, const char* name) {
  // A failed init aborts without the panic message, so the death test's pattern cannot match.
  if (!diag::init(dir)) std::abort();
  auto body = [] { diag::panic("the presence channel broke"); };
  // A null name runs the body on a plain std::thread, which the panic reports as '<unnamed>'.
  std::thread t = name ? diag::start_thread(name, body) : std::thread(body);
  t.join();
}

// A death-test child runs the test body again from its start, in a process of its own, so the
// directory it logs into must be the parent's: the parent makes it and hands it down through
// the environment, and only the parent removes it.
struct DeathTestDir {
  static constexpr const char* VARIABLE = "QN_DEATH_TEST_DIR";
  std::optional<TempDir> own;
  fs::path path;
  DeathTestDir() {
    // In the child the variable is already set, so the child reuses the parent's directory and
    // owns nothing.
    if (const char* parents = std::getenv(VARIABLE)) {
      path = parents;
      return;
    }
    own.emplace("qn-panic-test");
    path = own->path;
    ::setenv(VARIABLE, path.c_str(), 1);
  }
  ~DeathTestDir() {
    if (own) ::unsetenv(VARIABLE);
  }
  DeathTestDir(const DeathTestDir&) = delete;
  DeathTestDir& operator=(const DeathTestDir&) = delete;
  // A directory of its own inside, for one death.
  fs::path sub(const std::string& name) const {
    // Runs in whichever process gets here first; create_directories does nothing when the
    // directory exists.
    fs::create_directories(path / name);
    return path / name;
  }
};

std::string panic_entry(const fs::path& dir) {
  const std::string log = slurp(dir / "qn-native.log");
  // Returns the log from the panic entry on, or the whole log when there is none, so a failed
  // check prints what was written.
  const size_t at = log.find("PANIC on thread");
  return at == std::string::npos ? log : log.substr(at);
}

}  // namespace

TEST(PanicDeathTest, NamedAndUnnamedThreads) {
  // The threadsafe style runs the test binary again for the child, which is why DeathTestDir hands
  // the directory down through the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const DeathTestDir dir;
  const fs::path named = dir.sub("named");
  EXPECT_DEATH(panic_on_thread(named, "discord-presence"),
               "thread 'discord-presence' panicked: the presence channel broke");
  std::string entry = panic_entry(named);
  EXPECT_TRUE(entry.starts_with("PANIC on thread 'discord-presence': the presence channel broke at ")) << entry;
  EXPECT_NE(entry.find("\nbacktrace:\n"), std::string::npos) << entry;
  // More than three newlines: the header, the backtrace marker and several frames.
  EXPECT_GT(std::count(entry.begin(), entry.end(), '\n'), 3) << entry;

  const fs::path unnamed = dir.sub("unnamed");
  EXPECT_DEATH(panic_on_thread(unnamed, nullptr), "thread '<unnamed>' panicked");
  entry = panic_entry(unnamed);
  EXPECT_TRUE(entry.starts_with("PANIC on thread '<unnamed>': ")) << entry;
}

// Read through volatile and never equal to any depth reached, so the base case stays in the code
// and the recursion runs until the stack ends.
volatile int g_never = -1;

// Recursion that only the stack's end stops: the handler must run on a stack of its own.
int overflow_stack(int depth) {
  // A 512-byte volatile frame on each call uses up the stack quickly. Adding frame[0] after the
  // call keeps the call from being a tail call.
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == g_never) return 0;
  return overflow_stack(depth + 1) + frame[0];
}

TEST(PanicDeathTest, InvariantsSignalsAndUncaughtExceptions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    void (*cause)();
    const char* entry;
  };
  // Four ways to die: fatal, a raised SIGFPE, a stack overflow reported as SIGSEGV, and an
  // exception escaping a thread. Passing the overflow's result to printf keeps the call in use.
  const Case cases[] = {
      {[] { qn_util::fatal("broken invariant"); }, "PANIC on thread 'main': broken invariant"},
      {[] { std::raise(SIGFPE); }, "PANIC on thread 'main': fatal signal SIGFPE"},
      {[] { std::printf("%d", overflow_stack(0)); }, "PANIC on thread 'main': fatal signal SIGSEGV"},
      // An exception that leaves a thread's function ends the process through terminate.
      {[] { std::thread([] { throw std::runtime_error("nobody caught this"); }).join(); },
       "PANIC on thread '<unnamed>': uncaught exception: nobody caught this"},
  };
  const DeathTestDir dir;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const fs::path d = dir.sub("cause" + std::to_string(i));
    // The empty pattern only requires the child to die; the entry the child wrote is checked
    // afterwards from the parent.
    EXPECT_DEATH(
        {
          if (!diag::init(d)) std::abort();
          c.cause();
        },
        "");
    const std::string entry = panic_entry(d);
    EXPECT_TRUE(entry.starts_with(std::string(c.entry) + "\nbacktrace:\n")) << entry;
  }
}

TEST(Threads, LongNamesAreKeptForTheLogAndCutForTheSystem) {
  // 32 bytes, more than the system's thread-name limit.
  std::string logical, system(32, '\0');
  std::thread t = diag::start_thread("discord-presence", [&] {
    logical = diag::current_thread_name();
    pthread_getname_np(pthread_self(), system.data(), system.size());
  });
  t.join();
  EXPECT_EQ(logical, "discord-presence");
  // The system keeps 15 characters, the Linux limit of 16 bytes with the terminator, while the
  // logical name stays whole.
  EXPECT_EQ(std::string(system.c_str()), "discord-presenc");
}
