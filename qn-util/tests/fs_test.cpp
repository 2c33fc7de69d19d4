#include "qn_util/fs.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qn_util_testkit/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using qn_util_testkit::TempDir;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(WriteFileAtomic, CreatesAndReplacesWithTheExactModeAndNoLeftovers) {
  TempDir d;
  const fs::path file = d.path / "settings.json";
  const mode_t old_mask = ::umask(077);  // the mode is exact, not reduced by the mask
  ASSERT_TRUE(qn_util::write_file_atomic(file, qn_util::as_bytes("first"), 0644).ok());
  ::umask(old_mask);
  EXPECT_EQ(slurp(file), "first");
  EXPECT_EQ(mode_of(file), 0644u);

  ASSERT_TRUE(qn_util::write_file_atomic(file, qn_util::as_bytes("second, longer"), 0600).ok());
  EXPECT_EQ(slurp(file), "second, longer");
  EXPECT_EQ(mode_of(file), 0600u);

  ASSERT_TRUE(qn_util::write_file_atomic(file, {}, 0600).ok());
  EXPECT_EQ(slurp(file), "");
  EXPECT_EQ(entries(d.path), 1u);
}

TEST(WriteFileAtomic, FailureLeavesTheTargetAndNoTemporary) {
  TempDir d;
  // A parent that is a regular file: even root cannot create anything below it.
  const fs::path blocker = d.path / "plain";
  ASSERT_TRUE(qn_util::write_file_atomic(blocker, qn_util::as_bytes("x")).ok());
  auto r = qn_util::write_file_atomic(blocker / "child", qn_util::as_bytes("y"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, qn_util::FsError::Kind::CreateTemp);
  EXPECT_EQ(r.error().message(), "Not a directory");

  EXPECT_EQ(entries(d.path), 1u);
  EXPECT_EQ(slurp(blocker), "x");
}

// A character device node of the test's own, with the null device's numbers, or nothing where
// no node can be made (mknod needs CAP_MKNOD). A writer whose guard failed writes into nothing
// through it, or renames over this node: never over the system's own device.
std::optional<fs::path> device_node(const fs::path& dir) {
  struct stat null_device {};
  if (::stat("/dev/null", &null_device) != 0 || !S_ISCHR(null_device.st_mode)) return std::nullopt;
  const fs::path node = dir / "null";
  if (::mknod(node.c_str(), S_IFCHR | 0600, null_device.st_rdev) != 0) return std::nullopt;
  return node;
}

// What stands at the target and is no regular file is the user's, and stays what it is:
// reached directly or at the end of a link, a FIFO, a device node or a directory is refused
// with what it is, and nothing is left beside it. Every one of them is the test's own, so a
// broken guard fails the test and harms nothing (run as root, a rename would replace even a
// system device with a regular file).
TEST(WriteFileAtomic, ATargetThatIsNoRegularFileIsRefused) {
  TempDir d;
  const fs::path fifo = d.path / "fifo", dir = d.path / "dir";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir);
  fs::create_symlink(fifo, d.path / "to_fifo");
  const std::optional<fs::path> node = device_node(d.path);
  struct Case {
    fs::path path;
    std::string reason;
  };
  std::vector<Case> cases = {{fifo, "not a regular file (a FIFO)"},
                             {d.path / "to_fifo", "not a regular file (a FIFO)"},
                             {dir, "not a regular file (a directory)"}};
  if (node) {
    fs::create_symlink(*node, d.path / "to_node");
    cases.push_back({*node, "not a regular file (a character device)"});
    cases.push_back({d.path / "to_node", "not a regular file (a character device)"});
  }
  for (const auto& c : cases) {
    for (qn_util::Links links : {qn_util::Links::Follow, qn_util::Links::Replace}) {
      // Replacing links, the link itself gives way; what it named is never touched.
      if (links == qn_util::Links::Replace && fs::is_symlink(c.path)) continue;
      auto r = qn_util::write_file_atomic(c.path, qn_util::as_bytes("z"), 0644, links);
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error().kind, qn_util::FsError::Kind::NotRegular);
      EXPECT_EQ(r.error().message(), c.reason) << c.path;
      EXPECT_EQ(r.error().path, c.path.string());
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir));
  if (!node) {
    EXPECT_EQ(entries(d.path), 3u);
    GTEST_SKIP() << "no device node can be made here: the device cases did not run";
  }
  ASSERT_EQ(::stat(node->c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(entries(d.path), 5u);
}

// A symbolic link (a chain of them, relative or absolute) keeps naming the file it named:
// the write lands on the final target, beside which the temporary lives.
TEST(WriteFileAtomic, WritesThroughSymbolicLinksAndKeepsThem) {
  TempDir d;
  fs::create_directories(d.path / "saves");
  fs::create_directories(d.path / "data");
  const fs::path real = d.path / "saves" / "sram.sav";
  ASSERT_TRUE(qn_util::write_file_atomic(real, qn_util::as_bytes("old")).ok());
  fs::create_symlink("../saves/sram.sav", d.path / "data" / "middle");
  fs::create_symlink(d.path / "data" / "middle", d.path / "data" / "sram.sav");
  ASSERT_TRUE(qn_util::write_file_atomic(d.path / "data" / "sram.sav", qn_util::as_bytes("new")).ok());
  EXPECT_TRUE(fs::is_symlink(d.path / "data" / "sram.sav"));
  EXPECT_TRUE(fs::is_symlink(d.path / "data" / "middle"));
  EXPECT_EQ(slurp(real), "new");
  EXPECT_EQ(entries(d.path / "saves"), 1u);
  EXPECT_EQ(entries(d.path / "data"), 2u);

  // A dangling link names the file to create; a loop of links is refused, nothing made.
  fs::create_symlink("../saves/later.sav", d.path / "data" / "later.sav");
  ASSERT_TRUE(qn_util::write_file_atomic(d.path / "data" / "later.sav", qn_util::as_bytes("made")).ok());
  EXPECT_EQ(slurp(d.path / "saves" / "later.sav"), "made");
  fs::create_symlink("b", d.path / "data" / "a");
  fs::create_symlink("a", d.path / "data" / "b");
  auto loop = qn_util::write_file_atomic(d.path / "data" / "a", qn_util::as_bytes("x"));
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().kind, qn_util::FsError::Kind::Resolve);
  EXPECT_EQ(loop.error().message(), "Too many levels of symbolic links");
  EXPECT_EQ(entries(d.path / "data"), 5u);

  // Told to replace links, the write leaves what the link named alone.
  ASSERT_TRUE(qn_util::write_file_atomic(d.path / "data" / "sram.sav", qn_util::as_bytes("own"), 0644,
                                         qn_util::Links::Replace)
                  .ok());
  EXPECT_FALSE(fs::is_symlink(d.path / "data" / "sram.sav"));
  EXPECT_EQ(slurp(d.path / "data" / "sram.sav"), "own");
  EXPECT_EQ(slurp(real), "new");
}

namespace {
// This program's fsync stands in for the C library's (the library's calls bind to it), so
// a test can make the directory sync after the rename fail as a failing disk would.
std::atomic<bool> fail_directory_sync{false};
}  // namespace

extern "C" int fsync(int fd) {
  struct stat st {};
  if (fail_directory_sync && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

// Once the rename is done the new content is there: a directory that will not sync is
// reported beside the success, never as a failure that would claim the old content stayed.
TEST(WriteFileAtomic, ADirectoryThatWillNotSyncIsAWarningOfAWrittenFile) {
  TempDir d;
  const fs::path file = d.path / "sram.sav";
  fail_directory_sync = true;
  auto r = qn_util::write_file_atomic(file, qn_util::as_bytes("saved"));
  fail_directory_sync = false;
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->unsynced);
  EXPECT_EQ(r->unsynced->kind, qn_util::FsError::Kind::Sync);
  EXPECT_EQ(r->unsynced->path, d.path.string());
  EXPECT_EQ(r->unsynced->message(), "Input/output error");
  EXPECT_EQ(slurp(file), "saved");
  auto plain = qn_util::write_file_atomic(file, qn_util::as_bytes("again"));
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->unsynced);
}

// Whatever a user's path names, the reader answers at once, within its ceiling: a FIFO with
// no writer would block an ordinary open, /dev/zero and /proc files stream without end.
TEST(ReadFile, RefusesWhatIsNoFileAndStopsAtTheCeiling) {
  using Kind = qn_util::ReadError::Kind;
  TempDir d;
  const fs::path small = d.path / "small", sparse = d.path / "sparse", fifo = d.path / "fifo", link = d.path / "link";
  ASSERT_TRUE(qn_util::write_file_atomic(small, qn_util::as_bytes("12345678")).ok());
  {
    const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 31), 0);  // costs nothing on disk, must cost nothing to refuse
    ::close(fd);
  }
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(small, link);

  const struct {
    fs::path path;
    size_t max;
    Kind kind;
    std::string text;
    std::optional<uint64_t> size;
  } refused[] = {
      {d.path / "missing", 64, Kind::Open, "No such file or directory", std::nullopt},
      {d.path, 64, Kind::NotRegular, "not a regular file (a directory)", std::nullopt},
      {fifo, 64, Kind::NotRegular, "not a regular file (a FIFO)", std::nullopt},
      {"/dev/zero", 64, Kind::NotRegular, "not a regular file (a character device)", std::nullopt},
      {small, 7, Kind::TooLarge, "larger than 7 bytes", 8},
      {sparse, 1 << 20, Kind::TooLarge, "larger than 1048576 bytes", uint64_t{1} << 31},
      // Reports size 0 and streams far more than the ceiling.
      {"/proc/self/pagemap", 100000, Kind::TooLarge, "larger than 100000 bytes", std::nullopt},
  };
  for (const auto& c : refused) {
    auto r = qn_util::read_file(c.path, c.max);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path;
    EXPECT_EQ(r.error().message(), c.text) << c.path;
    EXPECT_EQ(r.error().size, c.size) << c.path;
  }

  for (const fs::path& p : {small, link}) {
    auto r = qn_util::read_file(p, 8);  // exactly at the ceiling
    ASSERT_TRUE(r.ok()) << p;
    EXPECT_EQ(std::string(r->begin(), r->end()), "12345678");
  }
  auto empty = qn_util::read_file("/proc/self/cmdline", 1 << 16);  // size 0 on stat, content on read
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->empty());
}

TEST(SessionBeside, NamesBesideTheFileKeepingItsFolderAndExtension) {
  const struct {
    fs::path path;
    int n;
    fs::path side;
  } cases[] = {
      {"sram.sav", 1, "sram.session.sav"},
      {"sram.sav", 2, "sram.session-2.sav"},
      {"saves/sram.sav", 99, "saves/sram.session-99.sav"},
      {"pack/sheets/hero.png", 3, "pack/sheets/hero.session-3.png"},
      {"qn-native.json", 1, "qn-native.session.json"},
      {"noext", 2, "noext.session-2"},
      {".hidden", 1, ".hidden.session"},
  };
  for (const auto& c : cases) EXPECT_EQ(qn_util::session_beside(c.path, c.n), c.side) << c.path << " " << c.n;
}
