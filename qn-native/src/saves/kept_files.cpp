/*
 * Keeps, for each path, the on-disk identity the session last saw, so later saves can tell whether
 * something else touched a file. FileState::at takes a stat snapshot of device, inode, size and
 * modification and change times. took, refused, took_over and wrote record that snapshot in
 * files_, keyed by the path string, and standing compares it with a fresh one. Each Known entry
 * also holds a refusal flag, a beside file used in place of a refused one, the file last known to
 * hold the session's data, and the last notice told. A caller must record a state after each read
 * or write, or the next standing reports Changed.
 */
#include "qn_native/saves/kept_files.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "qn_native/base/diag.hpp"
#include "qn_util/fs.hpp"

namespace qn_native::app {

namespace {

// Folds seconds and nanoseconds into one signed count, e.g. 2 s and 5 ns give 2000000005, so two
// timestamps compare as one integer.
int64_t nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

// Any other stat failure, such as a permission error, gives Hidden rather than Absent, so an
// inaccessible file is never taken for a free name. Device and inode are kept as well as size and
// times, so a file replaced under the same name compares unequal.
FileState FileState::at(const std::filesystem::path& path) {
  struct stat st {};
  // ENOTDIR: a part of the path is a file, so nothing can be there (a write fails first).
  if (::stat(path.c_str(), &st) != 0) return {errno == ENOENT || errno == ENOTDIR ? Kind::Absent : Kind::Hidden, {}};
  return {Kind::Present,
          {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
           nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)}};
}

// insert_or_assign replaces the whole entry, so recording a state clears beside, last and told for
// that path; callers set last again afterwards where they need it.
KeptFiles::Known& KeptFiles::know(const std::filesystem::path& path, const FileState& state, bool refused) {
  return files_.insert_or_assign(path.string(), Known{state, refused, {}, std::nullopt, std::nullopt}).first->second;
}

void KeptFiles::took(const std::filesystem::path& path, const FileState& before) {
  Known& known = know(path, before, false);
  // Only a file that existed when it was read is recorded as holding data; taking an absent path
  // leaves last empty.
  if (before.kind == FileState::Kind::Present) known.last = Held{path, before};
}

void KeptFiles::refused(const std::filesystem::path& path, const FileState& before) { know(path, before, true); }

void KeptFiles::took_over(const std::filesystem::path& path) { know(path, FileState::at(path), false); }

// The state is read after the write, so the next standing call matches the session's own write and
// reports Ours.
void KeptFiles::wrote(const std::filesystem::path& path) {
  const FileState now = FileState::at(path);
  know(path, now, false).last = Held{path, now};
}

// Absent is Free even for a path never recorded; a present file that is unknown or differs from
// its record is Changed; only an exact match reports Ours or Refused.
Standing KeptFiles::standing(const std::filesystem::path& path) const {
  const FileState now = FileState::at(path);
  if (now.kind == FileState::Kind::Absent) return Standing::Free;
  const auto it = files_.find(path.string());
  if (it == files_.end() || !(it->second.state == now)) return Standing::Changed;
  return it->second.refused ? Standing::Refused : Standing::Ours;
}

std::optional<std::filesystem::path> KeptFiles::beside(const std::filesystem::path& path) const {
  const auto known = files_.find(path.string());
  // A beside file used before is reused only while it still stands as Ours; otherwise numbered
  // names 1 to BESIDE_NAMES are tried and the first absent one wins.
  if (known != files_.end() && known->second.beside && standing(*known->second.beside) == Standing::Ours)
    return known->second.beside;
  // A file the session wrote in an earlier diversion is its own on disk, yet may hold what
  // exists nowhere else (an earlier session's saves): only a name that holds nothing will do.
  for (int n = 1; n <= qn_util::BESIDE_NAMES; ++n) {
    std::filesystem::path name = qn_util::session_beside(path, n);
    if (FileState::at(name).kind == FileState::Kind::Absent) return name;
  }
  return std::nullopt;
}

// The side file is recorded first, so its fresh last can be copied. Copying it to the main path
// makes last_kept(path) return the side file. files_[] creates the main entry if none exists.
void KeptFiles::wrote_beside(const std::filesystem::path& path, const std::filesystem::path& side) {
  wrote(side);
  Known& known = files_[path.string()];
  known.beside = side;
  known.last = files_[side.string()].last;
}

void KeptFiles::holds(const std::filesystem::path& path) {
  // Marks the path as holding the session's data in its current state, leaving its recorded
  // standing untouched.
  files_[path.string()].last = Held{path, FileState::at(path)};
}

std::optional<std::filesystem::path> KeptFiles::last_kept(const std::filesystem::path& path) const {
  const auto known = files_.find(path.string());
  if (known == files_.end() || !known->second.last) return std::nullopt;
  const Held& last = *known->second.last;
  const FileState now = FileState::at(last.file);
  // The file counts only while it is present and its stat identity is unchanged since it was
  // recorded; any later change makes this return nothing.
  if (now.kind != FileState::Kind::Present || !(now == last.state)) return std::nullopt;
  return last.file;
}

void KeptFiles::tell(const std::filesystem::path& path, const std::string& line, std::ostream& out) {
  Known& known = files_[path.string()];
  // Suppresses a line identical to the last one told for this path. Because know() clears told, a
  // fresh read or write lets the same line be told again.
  if (known.told == line) return;
  known.told = line;
  diag::notice(out, line);
}

}  // namespace qn_native::app
