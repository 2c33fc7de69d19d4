// A template pack written into a directory that holds an earlier one: what it writes over,
// what it keeps for the player and where its own version goes then, the pack.json it leaves,
// and the record of what it wrote read back as outside input.
#include "qn_render/template_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>

#include "pack_fixture.hpp"
#include "qn_render/fs.hpp"
#include "qn_render/manifest.hpp"
#include "qn_render/recorder.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_render::template_dir {
namespace {

namespace stdfs = std::filesystem;
using qn_ppu::record::FrameRecord;
using qn_util::Bytes;
using recorder::Recorder;
using template_pack::File;
using Colors = std::array<uint8_t, 3>;

Bytes chr() {
  std::mt19937 rng(5);
  Bytes out(3 * 4096);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// The template of a recorder that saw each (page, tile, colours) once, as background.
std::vector<File> recording(const std::vector<std::tuple<uint8_t, uint8_t, Colors>>& keys, uint32_t scale = 1) {
  Recorder r;
  for (const auto& [page, tile, colors] : keys) {
    FrameRecord f;
    auto& l = f.lines[0];
    l.rendered = 1;
    l.mask = 0x08;
    l.tiles[0] = qn_ppu::record::TileRef{1, page, tile, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < 3; ++k) l.palette[1 + k] = colors[k];
    r.observe(f);
  }
  auto files = r.write_pack(chr(), scale, "qnrs-session");
  if (!files) qn_util::fatal(files.error().message());
  return std::move(*files);
}

Bytes slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const stdfs::path& p) {
  const Bytes bytes = slurp(p);
  return std::string(bytes.begin(), bytes.end());
}

void put(const stdfs::path& p, qn_util::ByteView bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const Bytes& bytes_of(const std::vector<File>& files, const std::string& name) {
  for (const auto& f : files)
    if (f.first == name) return f.second;
  qn_util::fatal("no file " + name);
}

std::vector<std::string> listed(const stdfs::path& dir) {
  auto m = manifest::parse_manifest(slurp(dir / "pack.json"));
  if (!m) return {"unreadable"};
  std::vector<std::string> out;
  for (const auto& s : m->sheets) out.push_back(s.file);
  return out;
}

std::vector<std::string> recorded_names(const stdfs::path& dir) {
  auto r = read_record(slurp(dir / RECORD_FILE));
  if (!r) return {"unreadable"};
  std::vector<std::string> out;
  for (const auto& [name, file] : r->files) out.push_back(name);
  return out;
}

const Colors A{1, 2, 3}, B{4, 5, 6};

// The walk of a pack author: a recording, a sheet painted, a second recording that sees a
// new page and not an old one, a third like it, the sheet beside painted too (the player
// took it up where the recording left it), a fourth recording, a sheet removed. Every painted
// sheet stays as painted and listed; each recording's own version of it lies beside, under a
// name told.
TEST(TemplateDir, ARecordingWritesOverOnlyWhatARecordingWrote) {
  qn_util_testkit::TempDir tmp;
  const stdfs::path dir = tmp.path / "pack";
  const auto first = recording({{0, 1, A}, {1, 1, A}});
  auto placed = write(dir, first);
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  EXPECT_TRUE(placed->kept.empty());
  EXPECT_FALSE(placed->foreign_record);
  for (const auto& [name, bytes] : first) EXPECT_EQ(slurp(dir / name), bytes) << name;
  EXPECT_EQ(recorded_names(dir), (std::vector<std::string>{"TEMPLATE-ROM-DERIVED.txt", "hdpack-seen.json", "pack.json",
                                                           "sheets/page00.png", "sheets/page01.png"}));

  const Bytes painted = pack_fixture::solid_png(128, 128);
  put(dir / "sheets/page00.png", painted);
  const auto second = recording({{0, 2, A}, {2, 1, A}});
  placed = write(dir, second);
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  ASSERT_EQ(placed->kept.size(), 1u);
  EXPECT_EQ(placed->kept[0].file, "sheets/page00.png");
  EXPECT_EQ(placed->kept[0].beside, "sheets/page00.session.png");
  EXPECT_EQ(slurp(dir / "sheets/page00.png"), painted);
  EXPECT_EQ(slurp(dir / "sheets/page00.session.png"), bytes_of(second, "sheets/page00.png"));
  EXPECT_EQ(slurp(dir / "sheets/page01.png"), bytes_of(first, "sheets/page01.png"));  // not seen: left
  EXPECT_EQ(slurp(dir / "sheets/page02.png"), bytes_of(second, "sheets/page02.png"));  // new: added
  EXPECT_EQ(slurp(dir / "hdpack-seen.json"), bytes_of(second, "hdpack-seen.json"));   // a recording's: replaced
  // The painted sheet is the pack's page 0; the beside one is for the player to copy from.
  EXPECT_EQ(listed(dir), (std::vector<std::string>{"sheets/page00.png", "sheets/page01.png", "sheets/page02.png"}));
  auto loaded = fs::load_pack_dir(dir);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded->image_paths.front(), "sheets/page00.png");
  // The painted sheet is the player's from now on; the one beside is a recording's.
  EXPECT_EQ(recorded_names(dir),
            (std::vector<std::string>{"TEMPLATE-ROM-DERIVED.txt", "hdpack-seen.json", "pack.json",
                                      "sheets/page00.session.png", "sheets/page01.png", "sheets/page02.png"}));

  // Again: the recording's own file beside is written over, and no new name is taken.
  const auto third = recording({{0, 3, A}, {2, 1, A}});
  placed = write(dir, third);
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  ASSERT_EQ(placed->kept.size(), 1u);
  EXPECT_EQ(placed->kept[0].beside, "sheets/page00.session.png");
  EXPECT_EQ(slurp(dir / "sheets/page00.session.png"), bytes_of(third, "sheets/page00.png"));
  EXPECT_FALSE(stdfs::exists(dir / "sheets/page00.session-2.png"));
  EXPECT_EQ(slurp(dir / "sheets/page00.png"), painted);

  // The sheet beside painted in one byte, so as long as the recording's: the player's now, and
  // the next recording's version takes a name of its own.
  Bytes painted_beside = slurp(dir / "sheets/page00.session.png");
  painted_beside[painted_beside.size() / 2] ^= 0x01;
  put(dir / "sheets/page00.session.png", painted_beside);
  const auto fourth = recording({{0, 4, A}, {2, 1, A}});
  placed = write(dir, fourth);
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  ASSERT_EQ(placed->kept.size(), 1u);
  EXPECT_EQ(placed->kept[0].beside, "sheets/page00.session-2.png");
  EXPECT_EQ(slurp(dir / "sheets/page00.session.png"), painted_beside);
  EXPECT_EQ(slurp(dir / "sheets/page00.session-2.png"), bytes_of(fourth, "sheets/page00.png"));
  EXPECT_EQ(slurp(dir / "sheets/page00.png"), painted);
  EXPECT_EQ(recorded_names(dir),
            (std::vector<std::string>{"TEMPLATE-ROM-DERIVED.txt", "hdpack-seen.json", "pack.json",
                                      "sheets/page00.session-2.png", "sheets/page01.png", "sheets/page02.png"}));

  // A sheet the player removed leaves the list, which would otherwise not load.
  stdfs::remove(dir / "sheets/page01.png");
  ASSERT_TRUE(write(dir, third).ok());
  EXPECT_EQ(listed(dir), (std::vector<std::string>{"sheets/page00.png", "sheets/page02.png"}));
  EXPECT_TRUE(fs::load_pack_dir(dir).ok());
}

// Every regular file under `dir`, by its path relative to it.
std::map<std::string, Bytes> files_in(const stdfs::path& dir) {
  std::map<std::string, Bytes> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[stdfs::relative(e.path(), dir).generic_string()] = slurp(e.path());
  return out;
}

// The n-th name beside a kept file, as the player is told it: "{stem}.session{ext}", then
// "{stem}.session-2{ext}" and on.
std::string beside_name(const std::string& name, int n) {
  const size_t dot = name.rfind('.');
  const std::string suffix = n == 1 ? ".session" : ".session-" + std::to_string(n);
  return name.substr(0, dot) + suffix + name.substr(dot);
}

// Recordings into one directory, one after another, with the player painting sheets, the
// sheets beside them among them, leaving some, and removing one in between. Each recording's
// own sheets differ from the one before, so that no file is written over for holding what it
// is about to get. After each recording, judged by what the test saw written: every file the
// last recording to write it wrote, and that nobody changed since, holds this recording's
// version; every other file is as it was; a kept file's version lies at the first name beside
// it that is free or a recording's unchanged; the record names exactly the recordings' files.
TEST(TemplateDir, EachRecordingJudgesAFileByWhatTheLastRecordingWroteThere) {
  enum class Do : uint8_t { Record, Paint, Remove };
  struct Step {
    Do what;
    std::string file;  // Paint, Remove
    std::vector<std::tuple<uint8_t, uint8_t, Colors>> keys;  // Record
  };
  const auto rec = [](uint8_t n, std::initializer_list<uint8_t> pages) {
    Step s{Do::Record, "", {}};
    for (uint8_t page : pages) s.keys.emplace_back(page, n, A);
    return s;
  };
  const auto paint = [](const char* file) { return Step{Do::Paint, file, {}}; };
  const std::vector<Step> walk = {
      rec(1, {0, 1}),
      paint("sheets/page00.png"),
      rec(2, {0, 1}),  // page 0 goes beside; page 1 is the first recording's, written over
      rec(3, {0, 1}),  // both again: the files the second recording wrote, unchanged
      rec(4, {0, 2}),  // the sheet beside again, as the third wrote it; page 1 not seen
      paint("sheets/page00.session.png"),
      rec(5, {0, 1}),  // the painted sheet beside kept: -2; page 1 as the third left it
      rec(6, {0, 1}),  // -2 again, the player's sheet beside left
      paint("sheets/page01.png"),
      {Do::Remove, "sheets/page00.png", {}},
      rec(7, {0, 1}),  // page 0 at its own name again; page 1 goes beside
      rec(7, {0, 1}),  // the same recording again
  };

  qn_util_testkit::TempDir tmp;
  const stdfs::path dir = tmp.path / "pack";
  // What the last recording to write each file wrote there, for as long as nobody changed it.
  std::map<std::string, Bytes> ours;
  int step_no = 0;
  for (const Step& step : walk) {
    SCOPED_TRACE("step " + std::to_string(++step_no));
    if (step.what == Do::Paint) {
      Bytes b = slurp(dir / step.file);
      b[b.size() / 2] ^= 0x01;  // one byte, the size kept
      put(dir / step.file, b);
      continue;
    }
    if (step.what == Do::Remove) {
      stdfs::remove(dir / step.file);
      continue;
    }
    const auto files = recording(step.keys);
    const std::map<std::string, Bytes> before = stdfs::exists(dir) ? files_in(dir) : std::map<std::string, Bytes>{};
    std::erase_if(ours, [&](const auto& f) {
      const auto now = before.find(f.first);
      return now == before.end() || now->second != f.second;
    });
    const auto writable = [&](const std::string& name) { return !before.contains(name) || ours.contains(name); };

    std::set<std::string> taken = {RECORD_FILE};
    for (const auto& [name, bytes] : files) taken.insert(name);
    std::map<std::string, std::string> where;  // each file of the recording: the name it goes to
    std::vector<std::string> kept;
    for (const auto& [name, bytes] : files) {
      std::string at = name;
      if (!writable(name) && before.at(name) != bytes) {
        int n = 1;
        while (taken.contains(beside_name(name, n)) || !writable(beside_name(name, n))) ++n;
        at = beside_name(name, n);
        taken.insert(at);
        kept.push_back(name + " -> " + at);
      }
      where[name] = at;
    }

    const auto placed = write(dir, files);
    ASSERT_TRUE(placed.ok()) << placed.error().message();
    EXPECT_FALSE(placed->foreign_record);
    std::vector<std::string> told;
    for (const auto& k : placed->kept) told.push_back(k.file + " -> " + k.beside);
    EXPECT_EQ(told, kept);
    const std::map<std::string, Bytes> got = files_in(dir);
    std::map<std::string, Bytes> want = before;
    want.insert_or_assign(RECORD_FILE, got.at(RECORD_FILE));
    for (const auto& [name, bytes] : files) {
      // pack.json holds the merged list, which the tests above hold to account.
      const Bytes& wrote = name == "pack.json" ? got.at(where[name]) : bytes;
      want.insert_or_assign(where[name], wrote);
      ours.insert_or_assign(where[name], wrote);
    }
    EXPECT_EQ(got.size(), want.size());
    for (const auto& [name, bytes] : want) {
      const auto it = got.find(name);
      EXPECT_TRUE(it != got.end() && it->second == bytes) << name;
    }
    std::vector<std::string> names;
    for (const auto& f : ours) names.push_back(f.first);
    EXPECT_EQ(recorded_names(dir), names);
  }
  // The walk went where it was meant to: the painted sheet beside kept, the next one taken.
  EXPECT_TRUE(ours.contains("sheets/page00.session-2.png"));
  EXPECT_TRUE(ours.contains("sheets/page01.session.png"));
  EXPECT_FALSE(ours.contains("sheets/page00.session.png"));
}

// Each file of the template is the player's once changed, whatever it is and however little
// changed: a pack.json the player wrote into (whose merged successor goes beside it), a
// seen list changed in one byte, a notice replaced by a link, a sheet made a directory.
TEST(TemplateDir, EveryKindOfFileThePlayerChangedIsKept) {
  qn_util_testkit::TempDir tmp;
  const stdfs::path dir = tmp.path / "pack";
  ASSERT_TRUE(write(dir, recording({{0, 1, A}})).ok());

  std::string manifest = text(dir / "pack.json");
  manifest.replace(manifest.find("\"scale\""), 0, "\"author\": \"Ana\",\n  ");
  put(dir / "pack.json", qn_util::as_bytes(manifest));
  Bytes seen = slurp(dir / "hdpack-seen.json");
  seen[seen.size() / 2] ^= 0x01;  // the same size
  put(dir / "hdpack-seen.json", seen);
  put(tmp.path / "elsewhere.txt", qn_util::as_bytes("the player's"));
  stdfs::remove(dir / "TEMPLATE-ROM-DERIVED.txt");
  stdfs::create_symlink(tmp.path / "elsewhere.txt", dir / "TEMPLATE-ROM-DERIVED.txt");

  const auto second = recording({{0, 1, B}, {1, 1, A}});
  const auto placed = write(dir, second);
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  std::vector<std::string> kept;
  for (const auto& k : placed->kept) kept.push_back(k.file + " -> " + k.beside);
  EXPECT_EQ(kept, (std::vector<std::string>{"pack.json -> pack.session.json",
                                            "hdpack-seen.json -> hdpack-seen.session.json",
                                            "TEMPLATE-ROM-DERIVED.txt -> TEMPLATE-ROM-DERIVED.session.txt"}));
  EXPECT_EQ(text(dir / "pack.json"), manifest);
  EXPECT_EQ(slurp(dir / "hdpack-seen.json"), seen);
  EXPECT_TRUE(stdfs::is_symlink(dir / "TEMPLATE-ROM-DERIVED.txt"));
  EXPECT_EQ(text(tmp.path / "elsewhere.txt"), "the player's");
  // Beside the player's manifest: the player's own, with this recording's new sheets added.
  auto merged = manifest::parse_manifest(slurp(dir / "pack.session.json"));
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(merged->author, "Ana");
  std::vector<std::string> sheets;
  for (const auto& s : merged->sheets) sheets.push_back(s.file);
  EXPECT_EQ(sheets, (std::vector<std::string>{"sheets/page00.png", "sheets/page01.png"}));

  // A change that keeps the size is a change even when the recording's own version is just as
  // long.
  const auto first = recording({{0, 1, A}});
  const stdfs::path other = tmp.path / "other";
  ASSERT_TRUE(write(other, first).ok());
  Bytes one_byte = slurp(other / "hdpack-seen.json");
  one_byte[one_byte.size() / 2] ^= 0x01;
  put(other / "hdpack-seen.json", one_byte);
  ASSERT_TRUE(write(other, first).ok());
  EXPECT_EQ(slurp(other / "hdpack-seen.json"), one_byte);
  EXPECT_EQ(slurp(other / "hdpack-seen.session.json"), bytes_of(first, "hdpack-seen.json"));

  // A directory where a sheet goes is the player's too.
  stdfs::remove(dir / "sheets/page01.png");
  stdfs::create_directories(dir / "sheets/page01.png");
  const auto again = write(dir, second);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_TRUE(stdfs::is_directory(dir / "sheets/page01.png"));
  EXPECT_EQ(slurp(dir / "sheets/page01.session.png"), bytes_of(second, "sheets/page01.png"));
}

// The scale of the pack already there is the one a recording into it draws at.
TEST(TemplateDir, PackScaleIsThePacksOwnWhenItReads) {
  qn_util_testkit::TempDir tmp;
  EXPECT_EQ(pack_scale(tmp.path / "none"), std::nullopt);
  ASSERT_TRUE(write(tmp.path, recording({{0, 1, A}}, 3)).ok());
  EXPECT_EQ(pack_scale(tmp.path), 3u);
  for (const char* manifest : {R"({"version": 1, "name": "x", "scale": 9, "sheets": []})", "{"}) {
    put(tmp.path / "pack.json", qn_util::as_bytes(manifest));
    EXPECT_EQ(pack_scale(tmp.path), std::nullopt) << manifest;
  }
}

constexpr const char* RECORD_HEAD = R"("format": "qnrs-hdpack-recorded", "version": 1)";

std::string record_text(const std::string& files, const std::string& head = RECORD_HEAD) {
  return "{" + head + ", \"files\": [" + files + "]}";
}

std::string entry(const std::string& name, const std::string& size = "1",
                  const std::string& sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709") {
  return R"({"file": ")" + name + R"(", "size": )" + size + R"(, "sha1": ")" + sha1 + R"("})";
}

// The record is read whole or not at all: whatever is wrong with it, none.
TEST(TemplateDir, RecordsReadWholeOrNotAtAll) {
  Record r;
  r.files["pack.json"] = recorded(qn_util::as_bytes("{}"));
  r.files["sheets/page00.png"] = recorded(Bytes(70000, 7));
  EXPECT_EQ(read_record(record_json(r)), r);
  EXPECT_EQ(read_record(qn_util::as_bytes(record_text(entry("a") + "," + entry("b/c")))).value().files.size(), 2u);

  std::string many;
  for (size_t i = 0; i <= RECORD_FILES_LIMIT; ++i) many += (i ? "," : "") + entry("f" + std::to_string(i));
  const std::string refused[] = {
      "",
      "[]",
      "{",
      record_text("", R"("format": "qnrs-hdpack", "version": 1)"),
      record_text("", R"("format": "qnrs-hdpack-recorded", "version": 2)"),
      record_text("", R"("format": "qnrs-hdpack-recorded", "version": 1, "version": 1)"),
      record_text("", R"("version": 1)"),
      record_text(entry("a") + "," + entry("a")),
      record_text(entry("../a")),
      record_text(entry("sheets/../../a")),
      record_text(entry("/etc/passwd")),
      record_text(entry("")),
      record_text(entry("a\\u0000b")),
      record_text(entry("a", "-1")),
      record_text(entry("a", "1.0")),
      record_text(entry("a", "18446744073709551616")),
      record_text(entry("a", std::to_string(fs::FILE_BYTES_LIMIT + 1))),
      record_text(entry("a", "1", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709")),
      record_text(entry("a", "1", "da39a3ee")),
      record_text(R"({"file": "a", "size": 1})"),
      record_text(R"(["a", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"])"),
      record_text(many),
      std::string(200, '[') + std::string(200, ']'),
  };
  for (const std::string& bad : refused)
    EXPECT_EQ(read_record(qn_util::as_bytes(bad)), std::nullopt) << bad.substr(0, 200);
  EXPECT_EQ(read_record(Bytes(RECORD_BYTES_LIMIT + 1, ' ')), std::nullopt);
}

// Whatever stands at the record's name, the most it does is keep a file: a record that is
// not one, one too large, a link to a true record elsewhere, a directory, a FIFO, a record
// that lists a file under a digest it does not have. The player's sheet stays each time.
TEST(TemplateDir, AHostileRecordOnlyEverKeepsFiles) {
  const auto first = recording({{0, 1, A}});
  const auto second = recording({{0, 1, B}});
  struct Case {
    const char* what;
    std::function<void(const stdfs::path& dir, const stdfs::path& tmp)> plant;
    bool foreign;
  };
  const Case cases[] = {
      {"no record", [](const auto& d, const auto&) { stdfs::remove(d / RECORD_FILE); }, false},
      {"not JSON", [](const auto& d, const auto&) { put(d / RECORD_FILE, qn_util::as_bytes("\x89PNG")); }, true},
      {"too large", [](const auto& d, const auto&) { put(d / RECORD_FILE, Bytes(RECORD_BYTES_LIMIT + 1, ' ')); }, true},
      {"a link to a record", [](const auto& d, const auto& t) {
         stdfs::rename(d / RECORD_FILE, t / "real.json");
         stdfs::create_symlink(t / "real.json", d / RECORD_FILE);
       }, true},
      {"a directory", [](const auto& d, const auto&) {
         stdfs::remove(d / RECORD_FILE);
         stdfs::create_directory(d / RECORD_FILE);
       }, true},
      {"a FIFO", [](const auto& d, const auto&) {
         stdfs::remove(d / RECORD_FILE);
         ASSERT_EQ(::mkfifo((d / RECORD_FILE).c_str(), 0600), 0);
       }, true},
      {"a wrong digest", [](const auto& d, const auto&) {
         Record r = *read_record(slurp(d / RECORD_FILE));
         r.files["sheets/page00.png"].sha1[0] ^= 1;
         put(d / RECORD_FILE, record_json(r));
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qn_util_testkit::TempDir tmp;
    const stdfs::path dir = tmp.path / "pack";
    ASSERT_TRUE(write(dir, first).ok());
    c.plant(dir, tmp.path);
    const auto planted = stdfs::symlink_status(dir / RECORD_FILE).type();
    const Bytes planted_bytes = planted == stdfs::file_type::regular ? slurp(dir / RECORD_FILE) : Bytes{};
    const auto placed = write(dir, second);
    ASSERT_TRUE(placed.ok()) << placed.error().message();
    EXPECT_EQ(placed->foreign_record, c.foreign);
    if (c.foreign) {  // left as it is
      EXPECT_EQ(stdfs::symlink_status(dir / RECORD_FILE).type(), planted);
      if (planted == stdfs::file_type::regular) {
        EXPECT_EQ(slurp(dir / RECORD_FILE), planted_bytes);
      }
    }
    EXPECT_EQ(slurp(dir / "sheets/page00.png"), bytes_of(first, "sheets/page00.png"));
    EXPECT_EQ(slurp(dir / "sheets/page00.session.png"), bytes_of(second, "sheets/page00.png"));
    // Unchanged files are the same bytes either way: nothing to keep there.
    EXPECT_EQ(slurp(dir / "TEMPLATE-ROM-DERIVED.txt"), bytes_of(second, "TEMPLATE-ROM-DERIVED.txt"));
  }
}

}  // namespace
}  // namespace qn_render::template_dir
