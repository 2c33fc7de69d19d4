// Packs on disk: the directory reader's refusals, and directory resolution.
#include "qn_render/fs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "pack_fixture.hpp"
#include "qn_util/text.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_render::fs {
namespace {

namespace stdfs = std::filesystem;
using qn_util::Bytes;

using qn_util_testkit::TempDir;

// Creates the parent directories first, so nested names such as sheets/a.png can be written.
// Binary mode keeps the bytes unchanged.
void write(const stdfs::path& p, qn_util::ByteView bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write(const stdfs::path& p, std::string_view text) { write(p, qn_util::as_bytes(text)); }

// The smallest manifest that makes the loader read s.png: one free sheet. Each hostile case
// replaces s.png, or pack.json itself.
const char* const SHEET_MANIFEST = R"({"version": 1, "name": "t", "scale": 1, "sheets": [{"file": "s.png"}]})";

TEST(PackDir, LoadsAPackFromItsDirectory) {
  TempDir dir;
  // The sheet is named with a backslash and the tile refers to it with a doubled slash. Because
  // the load succeeds, both spellings resolve to the one listed sheet.
  write(dir.path / "pack.json",
        R"({"version": 1, "name": "Disk", "scale": 1, "sheets": [{"file": "sheets\\a.png", "page": 2}],
            "tiles": [{"page": 3, "tile": 1, "sheet": "sheets//a.png", "x": 8, "y": 0}]})");
  write(dir.path / "sheets/a.png", pack_fixture::solid_png(128, 128));
  // A link inside the pack is followed.
  stdfs::create_directory_symlink(dir.path / "sheets", dir.path / "alias");
  const auto r = load_pack_dir(dir.path);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->name, "Disk");
  // A 128x128 page sheet at scale 1 is 16x16 cells of 8 px, giving 256 tiles; the single free tile
  // on page 3 makes 257.
  EXPECT_EQ(r->tile_count, 257u);
  EXPECT_TRUE(dir_reader(dir.path)("alias/a.png").ok());
}

// Each case builds a fresh pack directory, the load must fail, and the message must begin with the
// expected text.
TEST(PackDir, HostileFilesEndTheLoadWithAnError) {
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> make;
    // A function of the directory, because the expected text embeds the absolute path of the
    // refused file.
    std::string (*message)(const stdfs::path&);
  };
  const Case cases[] = {
      {"fifo",
       [](const stdfs::path& d) {
         write(d / "pack.json", SHEET_MANIFEST);
         // A named pipe would block a reader until some writer opens it. It is refused as not a
         // regular file.
         ASSERT_EQ(::mkfifo((d / "s.png").c_str(), 0600), 0);
       },
       [](const stdfs::path& d) {
         return "cannot read \"s.png\": " + qn_util::text::quoted((d / "s.png").string()) + ": not a regular file";
       }},
      {"link out of the pack",
       [](const stdfs::path& d) {
         write(d / "pack.json", SHEET_MANIFEST);
         write(d.parent_path() / "outside.png", pack_fixture::solid_png(8, 8));
         // The relative target climbs out of the pack into the test's own temporary directory.
         stdfs::create_symlink("../outside.png", d / "s.png");
       },
       [](const stdfs::path& d) {
         return "cannot read \"s.png\": " + qn_util::text::quoted((d / "s.png").string()) +
                ": lies outside the pack directory";
       }},
      {"link to /dev/zero",
       [](const stdfs::path& d) {
         write(d / "pack.json", SHEET_MANIFEST);
         // The link itself lies inside the pack, but its target is a device, so it is refused as
         // not a regular file.
         stdfs::create_symlink("/dev/zero", d / "s.png");
       },
       [](const stdfs::path& d) {
         return "cannot read \"s.png\": " + qn_util::text::quoted((d / "s.png").string()) + ": not a regular file";
       }},
      {"2 GiB sparse pack.json",
       [](const stdfs::path& d) {
         write(d / "pack.json", "{");
         // The extension is sparse, so 2 GiB costs no disk, and the file is refused by its size.
         stdfs::resize_file(d / "pack.json", uint64_t{2} << 30);
       },
       [](const stdfs::path& d) {
         return "cannot read \"pack.json\": " + qn_util::text::quoted((d / "pack.json").string()) +
                ": larger than 16 MiB";
       }},
      {"groups nested 10,000 deep",
       [](const stdfs::path& d) {
         // 10,000 opening brackets exceed the reader's 128-level limit. The expected text stops
         // before the column number, which the prefix comparison ignores.
         write(d / "pack.json", R"({"version": 1, "name": "t", "scale": 1, "groups": )" + std::string(10000, '[') +
                                    std::string(10000, ']') + "}");
       },
       [](const stdfs::path&) {
         return std::string("pack.json: invalid JSON: nesting deeper than 128 levels at line 1 column ");
       }},
      {"missing directory", [](const stdfs::path& d) { stdfs::remove(d); },
       [](const stdfs::path& d) {
         // The tail is the operating system's error text for a missing path.
         return "cannot read \"pack.json\": " + qn_util::text::quoted((d / "pack.json").string()) +
                ": No such file or directory";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const stdfs::path d = dir.path / "pack";  // inside the test's directory, so the file outside the pack is too
    stdfs::create_directory(d);
    c.make(d);
    const auto r = load_pack_dir(d);
    ASSERT_FALSE(r.ok());
    // The JSON reader's position is its own business; everything before it is exact.
    EXPECT_EQ(r.error().message().substr(0, c.message(d).size()), c.message(d));
  }
}

// A file the size of its limit is read whole; one byte more is refused. The files are sparse,
// so the larger one costs no disk.
TEST(PackDir, FilesAtTheirSizeLimits) {
  TempDir dir;
  // The reader reads a named file each time it is called, so the files below can be made after it.
  const PackReader reader = dir_reader(dir.path);
  // Limits are in bytes: 16 << 20 is 16 MiB (16,777,216) and 160 << 20 is 160 MiB.
  const struct {
    const char* name;
    uint64_t limit;
    const char* refusal;
  } files[] = {{"pack.json", uint64_t{16} << 20, "larger than 16 MiB"},
               {"s.png", uint64_t{160} << 20, "larger than 160 MiB"}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const stdfs::path p = dir.path / f.name;
    write(p, "");
    // Grows the file to exactly the limit with zero bytes, without using disk.
    stdfs::resize_file(p, f.limit);
    const auto whole = reader(f.name);
    ASSERT_TRUE(whole.ok()) << whole.error().message();
    EXPECT_EQ(whole->size(), f.limit);
    stdfs::resize_file(p, f.limit + 1);
    const auto over = reader(f.name);
    ASSERT_FALSE(over.ok());
    // The reader's own message has no "cannot read" prefix, unlike the one load_pack_dir reports.
    EXPECT_EQ(over.error().message(), qn_util::text::quoted(p.string()) + ": " + f.refusal);
  }
}

// Runs realpath -m, which resolves links and also accepts missing components, and strips its
// trailing newline. The -- stops option parsing, so a path starting with '-' is not read as an
// option.
std::string realpath_m(const stdfs::path& p) {
  std::string out = qn_util_testkit::run_program({"realpath", "-m", "--", p.string()}).out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(ResolvePath, AgreesWithRealpathMissingTailsIncluded) {
  TempDir dir;
  const stdfs::path d = dir.path;
  stdfs::create_directories(d / "a/b/c");
  // The relative target is taken from the link's directory, so l points to d/a/b.
  stdfs::create_directory_symlink("a/b", d / "l");    // relative link
  // Points back up from inside a/b, so a/b/up/b is a/b again.
  stdfs::create_directory_symlink(d / "a", d / "a/b/up");  // absolute link back up
  const char* const rel[] = {"l",         "l/..",          "l/../b/./c", "./a//b/up/b",     "l/missing/../x/..",
                             "l/c/x/y/z", "missing/../..", "a/b/up/..",  "l/up/l/c/../../n", "."};
  for (const char* r : rel) {
    SCOPED_TRACE(r);
    const auto got = resolve_path(d / r);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->string(), realpath_m(d / r));
  }
  // A relative path starts at the working directory.
  const stdfs::path cwd = stdfs::current_path();
  // The working directory is entered through the link. Since .. then goes up from d/a/b, the path
  // should match d/a/new/dir.
  stdfs::current_path(d / "l");
  const auto got = resolve_path("../new/./dir");
  // Restored before any ASSERT can return early and leave the process inside the temporary
  // directory.
  stdfs::current_path(cwd);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->string(), realpath_m(d / "a/new/dir"));
}

}  // namespace
}  // namespace qn_render::fs
