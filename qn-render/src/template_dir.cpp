#include "qn_render/template_dir.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

#include "qn_render/fs.hpp"
#include "qn_render/manifest.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/fs.hpp"
#include "qn_util/json.hpp"

namespace qn_render::template_dir {

namespace {

namespace stdfs = std::filesystem;
using qn_util::err;
using qn_util::Error;
using qn_util::Result;
using qn_util::json::Value;

constexpr uint64_t RECORD_VERSION = 1;
constexpr const char* MANIFEST_FILE = "pack.json";

// The record writes digests in lower case only: any other spelling is not a recording's.
std::optional<qn_util::Sha1Digest> digest_of(const std::string& text) {
  qn_util::Sha1Digest d{};
  if (text.size() != 2 * d.size()) return std::nullopt;
  for (size_t i = 0; i < d.size(); ++i) {
    const auto hi = qn_util::hex_digit_value(text[2 * i]), lo = qn_util::hex_digit_value(text[2 * i + 1]);
    if (!hi || !lo) return std::nullopt;
    d[i] = static_cast<uint8_t>(*hi << 4 | *lo);
  }
  if (qn_util::hex_lower(d) != text) return std::nullopt;
  return d;
}

// A path a pack may name for a file of its own: relative, without "..", not empty.
bool inside_name(const std::string& name) {
  const stdfs::path p(name);
  return !name.empty() && name.find('\0') == std::string::npos && !p.has_root_path() &&
         std::none_of(p.begin(), p.end(), [](const stdfs::path& c) { return c == ".."; });
}

const Value* member(const Value& v, std::string_view key) {
  if (v.kind() != Value::Kind::Object) return nullptr;
  size_t seen = 0;
  for (const auto& m : v.members()) seen += m.key == key;
  return seen == 1 ? v.find(key) : nullptr;  // a repeated key makes the record none
}

std::optional<std::string> string_at(const Value& v, std::string_view key) {
  const Value* m = member(v, key);
  if (!m || m->kind() != Value::Kind::String) return std::nullopt;
  return m->text();
}

std::optional<uint64_t> number_at(const Value& v, std::string_view key) {
  const Value* m = member(v, key);
  if (!m || m->kind() != Value::Kind::Unsigned) return std::nullopt;
  return m->as_u64();
}

// What is at a name of the template in the directory now.
enum class There : uint8_t {
  Absent,  // nothing: the name may be written
  Ours,    // a recording's file, or exactly what is about to be written: it may be written over
  Kept,    // anything else: the player's
};

class Directory {
 public:
  Directory(stdfs::path dir, Record record) : dir_(std::move(dir)), record_(std::move(record)) {}

  const stdfs::path& path() const { return dir_; }
  const Record& record() const { return record_; }

  // `bytes`: what the recording is about to write at the name, when it is known.
  There at(const std::string& name, std::optional<qn_util::ByteView> bytes = std::nullopt) const {
    struct stat st {};
    // ENOTDIR: a part of the path is a file, so nothing can be there (the write fails first).
    if (::lstat((dir_ / name).c_str(), &st) != 0)
      return errno == ENOENT || errno == ENOTDIR ? There::Absent : There::Kept;
    // A link, a directory or a device there is the player's doing: the recorder writes files.
    if (!S_ISREG(st.st_mode)) return There::Kept;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const auto known = record_.files.find(name);
    if (known != record_.files.end() && known->second.size == size && holds(name, size, known->second.sha1))
      return There::Ours;
    if (bytes && bytes->size() == size && holds(name, size, qn_util::sha1(*bytes))) return There::Ours;
    return There::Kept;
  }

  // Where a file kept at `name` has its recording's version: the first name beside it that
  // holds nothing or a recording's file, and is not one of `taken`.
  std::optional<std::string> beside(const std::string& name, const std::set<std::string>& taken) const {
    for (int n = 1; n <= qn_util::BESIDE_NAMES; ++n) {
      const std::string side = qn_util::session_beside(name, n).string();
      if (!taken.contains(side) && at(side) != There::Kept) return side;
    }
    return std::nullopt;
  }

 private:
  bool holds(const std::string& name, uint64_t size, const qn_util::Sha1Digest& digest) const {
    auto bytes = qn_util::read_file(dir_ / name, static_cast<size_t>(size));
    return bytes && bytes->size() == size && qn_util::sha1(*bytes) == digest;
  }

  stdfs::path dir_;
  Record record_;
};

// The record at its name: none with `foreign` set when something else is there.
Record read_record_at(const stdfs::path& dir, bool& foreign) {
  const stdfs::path path = dir / RECORD_FILE;
  struct stat st {};
  foreign = false;
  if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
  std::optional<Record> record;
  if (S_ISREG(st.st_mode)) {
    auto bytes = qn_util::read_file(path, RECORD_BYTES_LIMIT);
    if (bytes) record = read_record(*bytes);
  }
  foreign = !record;
  return record ? std::move(*record) : Record{};
}

std::optional<manifest::PackManifest> manifest_in(const stdfs::path& dir) {
  auto bytes = fs::dir_reader(dir)(MANIFEST_FILE);
  if (!bytes) return std::nullopt;
  auto m = manifest::parse_manifest(*bytes);
  if (!m) return std::nullopt;
  return std::move(*m);
}

// The manifest pack.json is to hold: `base` (the one in the directory) with every sheet of
// `recorded` it does not list appended; a recording's own base loses the sheets whose files
// are gone, which the loader would refuse.
manifest::PackManifest merged(manifest::PackManifest base, const manifest::PackManifest& recorded, bool ours,
                              const Directory& dir) {
  if (ours) {
    std::erase_if(base.sheets, [&](const manifest::SheetEntry& e) {
      return !inside_name(e.file) || dir.at(e.file) == There::Absent;
    });
  }
  for (const manifest::SheetEntry& e : recorded.sheets) {
    const bool listed = std::any_of(base.sheets.begin(), base.sheets.end(),
                                    [&](const manifest::SheetEntry& b) { return b.file == e.file; });
    if (!listed) base.sheets.push_back(e);
  }
  return base;
}

}  // namespace

RecordedFile recorded(qn_util::ByteView bytes) { return {bytes.size(), qn_util::sha1(bytes)}; }

qn_util::Bytes record_json(const Record& record) {
  qn_util::json::Writer w(true);
  w.begin_object();
  w.key("format");
  w.string_value(RECORD_FORMAT);
  w.key("version");
  w.uint_value(RECORD_VERSION);
  w.key("files");
  w.begin_array();
  for (const auto& [name, file] : record.files) {
    w.begin_object();
    w.key("file");
    w.string_value(name);
    w.key("size");
    w.uint_value(file.size);
    w.key("sha1");
    w.string_value(qn_util::hex_lower(file.sha1));
    w.end_object();
  }
  w.end_array();
  w.end_object();
  std::string text = w.take() + "\n";
  return qn_util::Bytes(text.begin(), text.end());
}

std::optional<Record> read_record(qn_util::ByteView text) {
  if (text.size() > RECORD_BYTES_LIMIT) return std::nullopt;
  auto root = qn_util::json::parse(text);
  if (!root) return std::nullopt;
  if (string_at(*root, "format") != RECORD_FORMAT || number_at(*root, "version") != RECORD_VERSION) return std::nullopt;
  const Value* files = member(*root, "files");
  if (!files || files->kind() != Value::Kind::Array || files->items().size() > RECORD_FILES_LIMIT) return std::nullopt;
  Record record;
  for (const Value& f : files->items()) {
    const auto name = string_at(f, "file");
    const auto size = number_at(f, "size");
    const auto sha1 = string_at(f, "sha1");
    if (!name || !inside_name(*name) || !size || *size > fs::FILE_BYTES_LIMIT || !sha1) return std::nullopt;
    const auto digest = digest_of(*sha1);
    if (!digest || !record.files.emplace(*name, RecordedFile{*size, *digest}).second) return std::nullopt;
  }
  return record;
}

std::optional<uint32_t> pack_scale(const stdfs::path& dir) {
  const auto m = manifest_in(dir);
  if (!m || m->scale < 1 || m->scale > template_pack::MAX_SCALE) return std::nullopt;
  return static_cast<uint32_t>(m->scale);
}

Result<Placed, Error> write(const stdfs::path& dir, const std::vector<template_pack::File>& files) {
  if (files.empty() || files.front().first != MANIFEST_FILE) return err(Error{"a template pack starts with pack.json"});
  Placed placed;
  const Directory there(dir, read_record_at(dir, placed.foreign_record));

  auto recorded_manifest = manifest::parse_manifest(files.front().second);
  if (!recorded_manifest) return err(Error{"pack.json: " + recorded_manifest.error().message()});
  // A recording's pack.json lists the sheets the player has painted since: kept, and listed on.
  const bool manifest_ours = there.at(MANIFEST_FILE) != There::Kept;
  std::optional<manifest::PackManifest> base = manifest_in(dir);
  qn_util::Bytes manifest_bytes = files.front().second;
  if (base) {
    auto text = template_pack::manifest_json(merged(std::move(*base), *recorded_manifest, manifest_ours, there));
    if (text) manifest_bytes = std::move(*text);
  }

  std::set<std::string> own;
  for (const auto& f : files) own.insert(f.first);
  own.insert(RECORD_FILE);
  std::vector<template_pack::File> planned;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i].first;
    const qn_util::Bytes& bytes = i == 0 ? manifest_bytes : files[i].second;
    if (there.at(name, bytes) != There::Kept) {
      planned.emplace_back(name, bytes);
      continue;
    }
    const auto side = there.beside(name, own);
    if (!side) return err(Error{name + " is kept, and every name beside it holds a file"});
    own.insert(*side);
    placed.kept.push_back({name, *side});
    planned.emplace_back(*side, bytes);
  }
  // The sheets before the manifest that lists them.
  std::rotate(planned.begin(), planned.begin() + 1, planned.end());
  auto written = fs::write_files(dir, planned);
  if (!written) return err(std::move(written.error()));

  if (placed.foreign_record) return placed;
  Record record;
  for (const auto& entry : there.record().files) {
    const std::string& name = entry.first;
    const bool rewritten = std::any_of(planned.begin(), planned.end(), [&](const auto& p) { return p.first == name; });
    if (!rewritten && there.at(name) == There::Ours) record.files.emplace(name, entry.second);
  }
  for (const auto& [name, bytes] : planned) record.files.insert_or_assign(name, recorded(bytes));
  auto saved = fs::write_files(dir, {{RECORD_FILE, record_json(record)}});
  if (!saved) return err(std::move(saved.error()));
  return placed;
}

}  // namespace qn_render::template_dir
