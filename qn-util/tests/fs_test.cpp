#include "qn_util/fs.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "qn_fs_test.XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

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

  // Renaming over a directory fails after the temporary was written: it must be removed.
  const fs::path target_dir = d.path / "taken";
  fs::create_directory(target_dir);
  fs::create_directory(target_dir / "inside");
  r = qn_util::write_file_atomic(target_dir, qn_util::as_bytes("z"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, qn_util::FsError::Kind::Rename);
  EXPECT_TRUE(fs::is_directory(target_dir));
  EXPECT_EQ(entries(d.path), 2u);
  EXPECT_EQ(slurp(blocker), "x");
}
