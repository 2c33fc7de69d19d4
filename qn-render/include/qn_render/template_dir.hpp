#pragma once
// A template pack written into a directory that may already hold one: an earlier recording's,
// with the sheets the player has painted since, or the player's own pack recorded into. The
// recording writes over a file there only while it is absent or exactly what a recording of
// this program wrote (the pack keeps a record of that, "hdpack-recorded.json"); any other
// file is the player's and stays as it is, and the recording's own version of it goes beside
// it. The record is read back as outside input: whatever it holds, the worst it can do is
// make the recording keep a file it could have written over.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qn_render/template_pack.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"
#include "qn_util/sha1.hpp"

namespace qn_render::template_dir {

inline constexpr const char* RECORD_FILE = "hdpack-recorded.json";
inline constexpr std::string_view RECORD_FORMAT = "qnrs-hdpack-recorded";
// A record of every sheet a pack can hold is far below both.
inline constexpr uint64_t RECORD_BYTES_LIMIT = uint64_t{4} << 20;
inline constexpr size_t RECORD_FILES_LIMIT = 65536;

// One file as a recording wrote it.
struct RecordedFile {
  uint64_t size = 0;
  qn_util::Sha1Digest sha1{};
  friend bool operator==(const RecordedFile&, const RecordedFile&) = default;
};

// What recordings wrote into the directory, by path relative to it.
struct Record {
  std::map<std::string, RecordedFile> files;
  friend bool operator==(const Record&, const Record&) = default;
};

RecordedFile recorded(qn_util::ByteView bytes);
// The record's file: pretty-printed JSON with a final line feed.
qn_util::Bytes record_json(const Record& record);
// None for anything that is not such a record whole: another format or version, a path that
// is empty, absolute, has a ".." component or comes twice, a digest that is not 40 lower-case
// hexadecimal digits, more than RECORD_FILES_LIMIT files.
std::optional<Record> read_record(qn_util::ByteView text);

// The scale of the pack in `dir`: its pack.json's, when that reads as a manifest whose scale
// a template can be drawn at (1..=8). A recording into the directory draws at that scale, so
// that its sheets join the pack there.
std::optional<uint32_t> pack_scale(const std::filesystem::path& dir);

// A file of the template the directory already held and keeps.
struct Kept {
  std::string file;    // relative to the directory
  std::string beside;  // where the recording's own version went instead
};

struct Placed {
  std::vector<Kept> kept;
  // The record at its name is not one (or not a regular file): it is kept, and nothing in
  // the directory counts as a recording's.
  bool foreign_record = false;
};

// Writes `files`, a template pack as Recorder::write_pack gives it (pack.json first), into
// `dir`. A file goes to its own name when nothing is there, or the file there is exactly what
// the record says a recording wrote or exactly what it is about to write; otherwise to the
// first of "{stem}.session{ext}", "{stem}.session-2{ext}" and on beside it that may be written
// so. pack.json lists every sheet of the pack as it then stands: the manifest there, when it
// reads, with the sheets this recording adds appended, and without sheets of the earlier
// recording's that are gone; when pack.json itself is kept, that manifest goes beside it.
// Then the record is rewritten with every file that is still a recording's. The first write
// error ends the call; files already written stay.
qn_util::Result<Placed, qn_util::Error> write(const std::filesystem::path& dir,
                                              const std::vector<template_pack::File>& files);

}  // namespace qn_render::template_dir
