// The directory every test writes in: new for each object, the user's own, and gone with
// everything in it afterwards, without touching what a link inside it points at.

#include "qn_util_testkit/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(TempDir, EachIsANewPrivateDirectoryRemovedWithItsContents) {
  const qn_util_testkit::TempDir keep("qn-temp-dir-test");
  const fs::path victim = keep.write("victim.txt", "the user's file");
  fs::path was;
  {
    std::optional<qn_util_testkit::TempDir> a, b;
    a.emplace("qn-temp-dir-test");
    b.emplace("qn-temp-dir-test");
    EXPECT_NE(a->path, b->path);
    for (const fs::path& d : {a->path, b->path, keep.path}) {
      EXPECT_EQ(d.parent_path(), fs::temp_directory_path());
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(d)));
      EXPECT_EQ(fs::status(d).permissions(), fs::perms::owner_all);
    }
    EXPECT_TRUE(fs::is_empty(a->path));

    const qn_util::Bytes bytes = {0, 1, 0xFF};
    EXPECT_EQ(a->write("data.bin", bytes), a->path / "data.bin");
    EXPECT_EQ(a->read("data.bin"), bytes);
    fs::create_directories(a->path / "deep" / "er");
    fs::create_symlink(victim, a->path / "deep" / "link");
    fs::create_directory_symlink(keep.path, a->path / "dir_link");
    was = a->path;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(was)));
  const qn_util::Bytes left = keep.read("victim.txt");
  EXPECT_EQ(std::string(left.begin(), left.end()), "the user's file");
}

}  // namespace
