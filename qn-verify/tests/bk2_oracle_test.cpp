// Archives and DEFLATE streams written by outside tools (Python's zipfile and zlib, the
// zip command), generated at test time into a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"
#include "qn_verify/movie_bk2.hpp"

namespace qn_verify::movie_bk2 {
namespace {

namespace fs = std::filesystem;
using qn_util::Bytes;
using qn_util_testkit::TempDir;

// Header lines end in CRLF, and GameName is the text expect_movie checks.
constexpr std::string_view kHeader =
    "MovieVersion v2.0\r\n"
    "Author tester\r\n"
    "Platform NES\r\n"
    "GameName Quenari II - The Adventure (USA)\r\n"
    "SHA1 0000000000000000000000000000000000000000\r\n"
    "rerecordCount 41\r\n";

// Each row is a console field (Reset, Power) and two eight-glyph pads; row 1 presses Power and row
// 4 Reset, once each, which the warnings count.
constexpr std::string_view kLog =
    "[Input]\r\n"
    "LogKey:#Reset|Power|#P1 Up|P1 Down|P1 Left|P1 Right|P1 Start|P1 Select|P1 B|P1 A|"
    "#P2 Up|P2 Down|P2 Left|P2 Right|P2 Start|P2 Select|P2 B|P2 A|\r\n"
    "|.P|........|........|\r\n"
    "|..|....S...|........|\r\n"
    "|..|...R...A|U.......|\r\n"
    "|r.|..L...B.|.D.....A|\r\n"
    "|..|UDLRSsBA|........|\r\n"
    "[/Input]\r\n";

// Pad bits follow the log's key: U 0x10, D 0x20, L 0x40, R 0x80, S 0x08, s 0x04, B 0x02, A 0x01,
// so "...R...A" gives 0x81 and "UDLRSsBA" gives 0xFF.
const std::vector<uint8_t> kP1 = {0x00, 0x08, 0x81, 0x42, 0xFF};
// Player 2 presses only in rows 3 and 4: "U......." gives 0x10 and ".D.....A" gives 0x21.
const std::vector<uint8_t> kP2 = {0x00, 0x00, 0x10, 0x21, 0x00};

using qn_util_testkit::have_program;

// Runs a program inside the test's directory; its exit status.
int run_in(const TempDir& dir, const std::vector<std::string>& words,
           qn_util_testkit::ProgramOptions options = qn_util_testkit::ProgramOptions()) {
  // The program runs with the temp directory as its working directory; only the exit status is
  // kept.
  return qn_util_testkit::run_program(words, options.at(dir.path)).status;
}

void expect_movie(const Bytes& zip, const std::string& what) {
  auto m = parse_bk2_zip(zip);
  ASSERT_TRUE(m.ok()) << what << ": " << m.error().message();
  EXPECT_EQ(m->pad1_track(), kP1) << what;
  std::vector<uint8_t> p2;
  // at(1) throws on a frame with fewer than two pads, so a missing player 2 fails the test instead
  // of reading past the end.
  for (const Bk2Frame& f : m->input_log.frames) p2.push_back(f.pads.at(1));
  EXPECT_EQ(p2, kP2) << what;
  EXPECT_EQ(m->game_name(), "Quenari II - The Adventure (USA)") << what;
  EXPECT_EQ(m->warnings(), (std::vector<std::string>{"1 Reset press(es) present; lockstep does not model reset",
                                                     "1 Power press(es) present; replay must power-cycle there"}))
      << what;
}

class Bk2Oracle : public ::testing::Test {
 protected:
  // Both movie files are written before each test so the outside tools find them in their working
  // directory.
  void SetUp() override {
    dir.write("Header.txt", kHeader);
    dir.write("Input Log.txt", kLog);
  }
  TempDir dir{"qn-verify"};
};

TEST_F(Bk2Oracle, PythonZipfileArchives) {
  if (!have_program("python3")) GTEST_SKIP() << "python3 not found: archives written by Python's zipfile not checked";
  const std::string script = std::string(QN_TEST_SOURCE_DIR) + "/make_zip_fixtures.py";
  // The script gets the output directory and the two member files, and must exit 0 before any
  // archive is read.
  ASSERT_EQ(run_in(dir, {"python3", script, ".", "Header.txt", "Input Log.txt"}), 0);

  for (const char* name : {"py_stored.zip", "py_deflated.zip", "py_descriptor.zip", "py_comment.zip"})
    expect_movie(dir.read(name), name);
  // The bzip2 archive uses method 12, which must be refused with the member's name.
  auto bzip2 = parse_bk2_zip(dir.read("py_bzip2.zip"));
  ASSERT_FALSE(bzip2.ok());
  EXPECT_EQ(bzip2.error().message(), R"(bk2: zip entry "Input Log.txt" uses unsupported method 12)");
}

TEST_F(Bk2Oracle, PythonZlibStreams) {
  if (!have_program("python3")) GTEST_SKIP() << "python3 not found: DEFLATE streams from Python's zlib not checked";
  const std::string script = std::string(QN_TEST_SOURCE_DIR) + "/make_zip_fixtures.py";
  ASSERT_EQ(run_in(dir, {"python3", script, ".", "Header.txt", "Input Log.txt"}), 0);

  const Bytes payload = dir.read("payload.bin");
  const Bytes stream = dir.read("deflate_ok.bin");
  ASSERT_GT(stream.size(), 32u * 1024) << "the stream should span several input chunks";
  // The cases below set the directory size one under and one over the real length n, so both an
  // overlong and a short output must be reported.
  const auto size = static_cast<uint32_t>(payload.size());
  const std::string n = std::to_string(size);

  auto ok = inflate(stream, size, "p");
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(*ok, payload);
  struct Case {
    std::string file;
    uint32_t usize;
    std::string message;
  };
  const Case cases[] = {
      {"deflate_corrupt.bin", size, R"(bk2: zip entry "p" deflate error: corrupt deflate stream)"},
      {"deflate_truncated.bin", size, R"(bk2: zip entry "p" deflate error: incomplete deflate stream)"},
      {"deflate_ok.bin", size - 1,
       R"(bk2: zip entry "p" inflated to )" + n + " bytes, directory says " + std::to_string(size - 1)},
      {"deflate_ok.bin", size + 1,
       R"(bk2: zip entry "p" inflated to )" + n + " bytes, directory says " + std::to_string(size + 1)},
  };
  // Every case must fail, with exactly the expected message.
  for (const Case& c : cases) {
    auto r = inflate(dir.read(c.file), c.usize, "p");
    ASSERT_FALSE(r.ok()) << c.file << " " << c.usize;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST_F(Bk2Oracle, ZipToolArchives) {
  if (!have_program("zip")) GTEST_SKIP() << "zip not found: archives written by the zip tool not checked";
  // zip OPTION... ARCHIVE, of the movie's two files.
  const auto zip = [&](std::vector<std::string> words) {
    // The command becomes "zip", the given options and archive name, then the two member files.
    words.insert(words.begin(), "zip");
    words.insert(words.end(), {"Header.txt", "Input Log.txt"});
    return run_in(dir, words);
  };
  // -0 stores the members and -9 deflates them; -X leaves out extra file attributes.
  ASSERT_EQ(zip({"-q", "-X", "-0", "stored.zip"}), 0);
  ASSERT_EQ(zip({"-q", "-X", "-9", "deflated.zip"}), 0);
  // Written to a pipe, the tool cannot seek back and puts the sizes in data descriptors.
  const auto piped = qn_util_testkit::run_program({"zip", "-q", "-X", "-", "Header.txt", "Input Log.txt"},
                                                  qn_util_testkit::ProgramOptions().at(dir.path));
  ASSERT_EQ(piped.status, 0);
  dir.write("streamed.zip", piped.out);
  // The tool takes only a short comment from its input; the longest one is written by
  // Python's zipfile above.
  ASSERT_EQ(zip({"-q", "-X", "commented.zip"}), 0);
  const auto comment = dir.write("comment.txt", "run notes\nsecond line\n");
  // -z reads the archive comment from the program's standard input, here the file just written.
  ASSERT_EQ(run_in(dir, {"zip", "-q", "-z", "commented.zip"}, qn_util_testkit::ProgramOptions().reading(comment)), 0);
  // -P encrypts both members with the given password.
  ASSERT_EQ(zip({"-q", "-X", "-P", "secret", "encrypted.zip"}), 0);

  expect_movie(dir.read("stored.zip"), "stored");
  expect_movie(dir.read("deflated.zip"), "deflated");
  const Bytes streamed = dir.read("streamed.zip");
  ASSERT_GT(streamed.size(), 8u);
  // Byte 6 of the first local header is the low byte of its general-purpose flags; bit 3 (value 8)
  // marks sizes kept in a data descriptor.
  EXPECT_TRUE(streamed[6] & 8) << "expected a data-descriptor entry";
  expect_movie(streamed, "streamed");
  const Bytes commented = dir.read("commented.zip");
  ASSERT_GT(commented.size(), 11u);
  // The archive comment sits at the very end of the file, so its last 11 bytes must be its second
  // line.
  EXPECT_EQ(std::string(commented.end() - 11, commented.end()), "second line") << "expected a comment";
  expect_movie(commented, "commented");

  // Encryption must be refused by name rather than read as data.
  auto encrypted = parse_bk2_zip(dir.read("encrypted.zip"));
  ASSERT_FALSE(encrypted.ok());
  EXPECT_EQ(encrypted.error().message(), R"(bk2: zip entry "Input Log.txt" is encrypted)");
}

}  // namespace
}  // namespace qn_verify::movie_bk2
