#pragma once
// Files the program writes (settings, battery RAM, save states, the GPU guard) go through
// one helper, so that a crash, a kill or a full disk never leaves a half-written file:
// the old content stays until the new one is complete on disk. Files it reads at a path
// the user chose go through one bounded reader, so that whatever the path names costs at
// most the caller's ceiling and never blocks.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_util {

struct FsError {
  enum class Kind : uint8_t { Resolve, NotRegular, CreateTemp, Write, Sync, Rename };
  Kind kind = Kind::Write;
  std::string path;    // the file or directory the step failed on
  std::string reason;  // the operating system's text, or "not a regular file (a FIFO)" and the like

  // The operating system's text; callers add their context ("write {path}: {}").
  std::string message() const { return reason; }
};

// A write that succeeded. The new content is in place once the rename is done; when the
// directory could not be synced after it, `unsynced` says why: the file is written, but a
// crash soon after may bring the old content back. This library logs nothing; a caller
// that keeps a log notes it there.
struct Written {
  std::optional<FsError> unsynced;
};

// What a write does with a symbolic link at its path. Follow: the link stays and goes on
// naming the new content, which lands on the file its links end at (created when it does
// not exist yet), as the user who made the link meant. Replace: the link itself gives way
// to the new file, and what it named is not touched, for a writer that must not reach
// outside its own directory whatever links were planted there.
enum class Links : uint8_t { Follow, Replace };

// Writes `bytes` to `path` so that `path` holds either its old content or all of `bytes`,
// never a mix: a temporary file beside the target is written, synced, given `mode`
// (exactly, not reduced by the umask) and renamed over the target, then the directory is
// synced. The target is `path`, or with Links::Follow the end of its symbolic links. The
// parent directory must exist. A target that exists and is not a regular file (a FIFO, a
// device, a directory; with Links::Replace a symbolic link is replaced as said above) is
// refused before anything is written: a rename would turn the user's device or FIFO into a
// regular file. On failure the temporary file is removed and the target is untouched.
Result<Written, FsError> write_file_atomic(const std::filesystem::path& path, ByteView bytes, mode_t mode = 0644,
                                           Links links = Links::Follow);

struct ReadError {
  enum class Kind : uint8_t { Open, NotRegular, TooLarge, Read };
  Kind kind = Kind::Open;
  // The operating system's text, "not a regular file (a FIFO)" and the like, or
  // "larger than {max} bytes".
  std::string text;
  // TooLarge only: the size the file reports, when it reported one past the ceiling; none
  // when it streamed past the ceiling (a /proc file reports 0).
  std::optional<uint64_t> size;

  bool too_large() const { return kind == Kind::TooLarge; }
  // Every fault but the size: the file could not be read (qn_util::Error::Kind).
  bool unreadable() const { return !too_large(); }
  // The reason alone; callers add the path and their context ("read {path}: {}").
  std::string message() const { return text; }
};

// The whole content of the regular file at `path` (symbolic links followed), at most
// `max_bytes` of it. The path is looked at before it is opened: a FIFO (whose open would
// wait for a writer), a device, a socket or a directory is refused as not a regular file,
// and a file whose size is past the ceiling is refused without reading. The size is only a
// hint (a file may grow, a /proc file reports 0 and streams), so the read itself stops one
// chunk past the ceiling.
Result<Bytes, ReadError> read_file(const std::filesystem::path& path, size_t max_bytes);

// Where a writer puts its own version of a file the player changed, which it keeps: the
// `n`th name beside it (from 1), "{stem}.session{ext}", then "{stem}.session-2{ext}" and on
// up to `BESIDE_NAMES`, after which the writer gives up rather than write over anything.
inline constexpr int BESIDE_NAMES = 99;
std::filesystem::path session_beside(const std::filesystem::path& path, int n);

}  // namespace qn_util
