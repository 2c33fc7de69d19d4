#pragma once
// The files the program keeps for the player without asking each time (battery RAM, the
// settings file) are the player's as much as the program's: the player may mend one, copy a
// backup over it, point its link elsewhere or edit it while the game runs. So the program
// writes over such a path only when nothing is there, or when the file there is the version
// this session read and took, or last wrote itself. Any other version came from behind the
// session's back and is left as it is; the player is told, and the session's own data goes
// to a file beside it under a name the message gives, never over the player's. A file beside
// holds data that may be nowhere else (the only copy of a run's saves once a dropped ROM has
// loaded the file on disk), so each diversion takes a name free on disk and keeps it only
// until the session reads or writes the path itself again.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qn_native::app {

// One version of a file: removed, replaced, re-pointed, rewritten, touched or given other
// permissions since, it differs.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;  // the status change: permissions, links
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// What is at a path now, links followed.
struct FileState {
  enum class Kind : uint8_t {
    Absent,   // nothing there
    Hidden,   // it cannot be looked at (a link loop, an unsearchable directory)
    Present,
  };
  Kind kind = Kind::Absent;
  FileStamp stamp;  // Present only

  static FileState at(const std::filesystem::path& path);
  friend bool operator==(const FileState&, const FileState&) = default;
};

// What the session may do with a kept path now.
enum class Standing : uint8_t {
  Free,     // nothing there: it may be written
  Ours,     // the version the session took or last wrote: it may be written over
  Refused,  // the version the session read and refused: the player's, left as it is
  Changed,  // another version than the session's: left as it is
};

class KeptFiles {
 public:
  // The session read the file at `path` and took what it held (or found nothing there).
  // `before` is the path as it was looked at before the read, so that a change during the
  // read counts as a change. Each of these four ends the diversion of `path` (beside).
  void took(const std::filesystem::path& path, const FileState& before);
  // The session read the file and refused it: it stays the player's while it is this version.
  void refused(const std::filesystem::path& path, const FileState& before);
  // The session takes `path` over for data that is not on disk yet: what is there now may be
  // written over, and none of it is the session's.
  void took_over(const std::filesystem::path& path);
  // The session has just written the file.
  void wrote(const std::filesystem::path& path);
  Standing standing(const std::filesystem::path& path) const;

  // Where the session's own data goes while it may not write `path`. The diversion under way
  // keeps its file while that is still the version the session wrote there; a new one takes
  // the first of "{stem}.session{ext}", "{stem}.session-2{ext}" and on beside it that holds
  // nothing, so that no later diversion writes over an earlier one's data. None when every
  // such name holds a file.
  std::optional<std::filesystem::path> beside(const std::filesystem::path& path) const;
  // The session has just written its data for `path` to `side`, the file beside() gave.
  void wrote_beside(const std::filesystem::path& path, const std::filesystem::path& side);
  // The file at `path`, left as it is, holds the session's data as it is now: nothing needed
  // writing.
  void holds(const std::filesystem::path& path);
  // The file on disk that holds the data of `path` as the session last took, wrote or found
  // it there (`path` itself or a file beside it), while that file is still the version it
  // was then; none when it is not, or when nothing of the session's went to disk for it.
  std::optional<std::filesystem::path> last_kept(const std::filesystem::path& path) const;

  // Tells `line` on `out` and in the log, unless it is what was last told about `path`
  // since the session last read or wrote it.
  void tell(const std::filesystem::path& path, const std::string& line, std::ostream& out);

 private:
  // A file on disk as the session left it.
  struct Held {
    std::filesystem::path file;
    FileState state;
  };
  struct Known {
    FileState state;
    bool refused = false;
    std::string told;
    std::optional<std::filesystem::path> beside;  // the diversion under way, for a kept path
    // For a kept path: where its data last went on disk, whichever of the ways above put it
    // there, so that every notice names the one file.
    std::optional<Held> last;
  };
  Known& know(const std::filesystem::path& path, const FileState& state, bool refused);
  std::map<std::string, Known, std::less<>> files_;
};

}  // namespace qn_native::app
