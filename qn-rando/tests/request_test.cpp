/*
 * Tests how RandoSpec turns command-line options into either an error, no request, or a request,
 * and that a sprite patch that is too large, missing or not a regular file is refused without
 * being opened. Running a request writes the spoiler only after the checked or unchecked run
 * succeeds, and reports its path through secret::shown. Repeated writes to one path that are
 * killed mid-way must leave one whole spoiler. Smaller checks cover battery file names and that
 * leaked requests keep their addresses.
 */
#include "qn_rando/request.hpp"
#include "qn_util/secret.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "oracle.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando::request {
namespace {

using qn_rando::testing::TempDir;
using Opt = std::optional<std::string_view>;

// A function-local static builds the synthetic image once, on the first call, and every test
// shares it.
const qn_rando_testkit::SyntheticVanilla& vanilla() {
  static const qn_rando_testkit::SyntheticVanilla v;
  return v;
}

// The whole file is read as raw bytes; a file that cannot be opened yields an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RandoRequest, FromCommandLine) {
  const TempDir dir;
  const std::string patch = (dir.path / "sprite.ips").string();
  std::ofstream(patch, std::ios::binary) << "PATCHEOF";
  const std::string missing = (dir.path / "none.ips").string();
  const std::string folder = dir.path.string();
  const std::string fifo = (dir.path / "sprite.fifo").string();
  // The FIFO must exist before the cases run, since one of them depends on from_cli refusing it by
  // its type.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  flags::Flags shuffled;
  shuffled.items.shuffle_palace_items = flags::Tri::On;
  const std::string shuffled_text = shuffled.to_flag_string();

  struct Case {
    const char* what;
    Opt seed, flags, spoiler, sprite;
    std::optional<std::string> error;
    bool request;
  };
  // These cases give a request only when a seed, flags or sprite patch is present. A spoiler path
  // alone is an error, and no options at all give success with no request.
  const Case cases[] = {
      {"nothing", {}, {}, {}, {}, {}, false},
      {"spoiler alone", {}, {}, "s.txt", {}, "--rando-spoiler needs --seed and/or --rando-flags", false},
      {"sprite patch alone", {}, {}, "s.txt", patch, {}, true},
      {"seed alone", "abc", {}, {}, {}, {}, true},
      {"flags alone", {}, shuffled_text, {}, {}, {}, true},
      {"malformed flags", "abc", "!!", {}, {}, "--rando-flags: " + flags::Flags::from_flag_string("!!").error().message(), false},
      {"missing sprite patch", "abc", {}, {}, missing, "--sprite-ips " + qn_util::secret::shown(missing) + ": No such file or directory", false},
      {"directory as sprite patch", "abc", {}, {}, folder, "--sprite-ips " + qn_util::secret::shown(folder) + ": not a regular file (a directory)",
       false},
      // Neither is opened: a FIFO would wait for a writer, /dev/zero would never end.
      {"FIFO as sprite patch", "abc", {}, {}, fifo, "--sprite-ips " + qn_util::secret::shown(fifo) + ": not a regular file (a FIFO)", false},
      {"device as sprite patch", "abc", {}, {}, "/dev/zero",
       "--sprite-ips \"/dev/zero\": not a regular file (a character device)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alarm(10);  // a reader that blocks ends the test instead of hanging it
    auto r = RandoSpec::from_cli(c.seed, c.flags, c.spoiler, c.sprite);
    alarm(0);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, *c.error);
      EXPECT_EQ(r.error().unreadable(), c.sprite.has_value());  // a file the system would not give
      continue;
    }
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->has_value(), c.request);
  }

  // A sprite patch alone yields an empty seed and default flags, with the patch bytes kept exactly
  // as read.
  auto sprite_only = RandoSpec::from_cli({}, {}, {}, patch);
  ASSERT_TRUE(sprite_only && *sprite_only);
  EXPECT_EQ((*sprite_only)->seed, "");
  EXPECT_EQ((*sprite_only)->flags, flags::Flags{});
  EXPECT_EQ((*sprite_only)->sprite_ips, qn_util::Bytes({'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'}));
  auto flags_only = RandoSpec::from_cli({}, shuffled_text, {}, {});
  ASSERT_TRUE(flags_only && *flags_only);
  EXPECT_EQ((*flags_only)->flags, shuffled);
  EXPECT_EQ((*flags_only)->seed, "");
  EXPECT_FALSE((*flags_only)->spoiler);
}

TEST(RandoRequest, OversizeSpritePatchIsRefusedBeforeReading) {
  const TempDir dir;
  const std::string big = (dir.path / "big.ips").string();
  {
    // Seeking past the end and writing one byte makes a file of MAX_SPRITE_IPS_BYTES + 1 bytes
    // without writing its contents; this is one byte over the limit.
    std::ofstream out(big, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(MAX_SPRITE_IPS_BYTES));
    out.put('x');
  }
  auto r = RandoSpec::from_cli("s", {}, {}, big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "--sprite-ips " + qn_util::secret::shown(big) + ": larger than " + std::to_string(MAX_SPRITE_IPS_BYTES) + " bytes");
  EXPECT_FALSE(r.error().unreadable());  // refused for what it is
}

TEST(RandoRequest, SpoilerIsWrittenOnlyAfterSuccessAndItsFailureIsOnlyReported) {
  const TempDir dir;
  const std::string path = (dir.path / "spoiler.txt").string();
  RandoSpec spec{.seed = "abc", .spoiler = path, .sprite_ips = {}, .flags = {}};

  std::ostringstream diag;
  // A successful unchecked run writes a file equal to the returned spoiler and prints exactly one
  // line.
  auto out = spec.run_unverified(vanilla().body(), diag);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(slurp(path), out->spoiler);
  EXPECT_EQ(diag.str(), "randomizer: spoiler written to " + qn_util::secret::shown(path) + "\n");

  // The path is the user's argument: told masked, quoted and escaped.
  const std::string odd = (dir.path / "turn:ana:S3CR3TX@h\x1b[2J").string();
  RandoSpec masked{.seed = "abc", .spoiler = odd, .sprite_ips = {}, .flags = {}};
  std::ostringstream shown;
  ASSERT_TRUE(masked.run_unverified(vanilla().body(), shown));
  EXPECT_EQ(shown.str(), "randomizer: spoiler written to " + qn_util::secret::shown(odd) + "\n");
  EXPECT_EQ(shown.str().find("S3CR3TX"), std::string::npos) << shown.str();
  EXPECT_EQ(shown.str().find('\x1b'), std::string::npos) << shown.str();

  // The acceptance check refuses the synthetic image: nothing is written.
  const std::string refused = (dir.path / "refused.txt").string();
  RandoSpec checked{.seed = "abc", .spoiler = refused, .sprite_ips = {}, .flags = {}};
  std::ostringstream quiet;
  // rfind with position 0 tests for a prefix: the checked run fails with a "randomizer: ROM: "
  // message, and no file or output is produced.
  auto r = checked.run(vanilla().body(), quiet);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("randomizer: ROM: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(refused));
  EXPECT_EQ(quiet.str(), "");

  // A spoiler path in a directory that does not exist: the run still succeeds.
  const std::string nowhere = (dir.path / "no" / "such" / "spoiler.txt").string();
  RandoSpec lost{.seed = "abc", .spoiler = nowhere, .sprite_ips = {}, .flags = {}};
  std::ostringstream told;
  auto kept = lost.run_unverified(vanilla().body(), told);
  ASSERT_TRUE(kept);
  // The write failure is reported as a prefixed line ending in a newline, while the run itself
  // still returns its output.
  EXPECT_EQ(told.str().rfind("randomizer: could not write spoiler " + qn_util::secret::shown(nowhere) + ": ", 0), 0u);
  EXPECT_EQ(told.str().back(), '\n');
}

TEST(RandoRequest, AWriterKilledMidWriteLeavesACompleteSpoiler) {
  const TempDir dir;
  const std::string path = (dir.path / "spoiler.txt").string();
  RandoSpec a{.seed = "first", .spoiler = path, .sprite_ips = {}, .flags = {}};
  RandoSpec b{.seed = "second", .spoiler = path, .sprite_ips = {}, .flags = {}};
  std::ostringstream sink;
  auto sa = a.run_unverified(vanilla().body(), sink);
  auto sb = b.run_unverified(vanilla().body(), sink);
  ASSERT_TRUE(sa && sb);
  for (int round = 0; round < 5; ++round) {
    // The child writes the two seeds' spoilers to the same path forever and never returns. The
    // parent kills it after 20, 27, 34, 41 and 48 ms, and each time the file must equal one whole
    // spoiler.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::ostringstream none;
      for (;;) {
        (void)a.run_unverified(vanilla().body(), none);
        (void)b.run_unverified(vanilla().body(), none);
      }
    }
    usleep(static_cast<useconds_t>(20000 + 7000 * round));
    kill(child, SIGKILL);
    int status = 0;
    // Reaping the child before reading makes sure no write from it is still in progress.
    waitpid(child, &status, 0);
    const std::string now = slurp(path);
    EXPECT_TRUE(now == sa->spoiler || now == sb->spoiler) << now;
  }
}

// "-coop" is added for the cooperative flag, and a non-empty name is added after a dash, before
// the .sav extension.
TEST(RandoRequest, BatteryFileNames) {
  EXPECT_EQ(sram_file_name({}, false), "sram.sav");
  EXPECT_EQ(sram_file_name({}, true), "sram-coop.sav");
  EXPECT_EQ(sram_file_name("ABC", false), "sram-ABC.sav");
  EXPECT_EQ(sram_file_name("ABC", true), "sram-coop-ABC.sav");
}

// leak returns a reference that stays valid and distinct after later leaks, so the first request
// still reads "one".
TEST(RandoRequest, LeakedRequestsStayPut) {
  const RandoSpec& one = RandoSpec::leak(RandoSpec{.seed = "one", .spoiler = {}, .sprite_ips = {}, .flags = {}});
  const RandoSpec& two = RandoSpec::leak(RandoSpec{.seed = "two", .spoiler = {}, .sprite_ips = {}, .flags = {}});
  EXPECT_EQ(one.seed, "one");
  EXPECT_EQ(two.seed, "two");
}

}  // namespace
}  // namespace qn_rando::request
