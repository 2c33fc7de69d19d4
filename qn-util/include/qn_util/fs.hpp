#pragma once
// Files the program writes (settings, battery RAM, save states, the GPU guard) go through
// one helper, so that a crash, a kill or a full disk never leaves a half-written file:
// the old content stays until the new one is complete on disk.

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_util {

struct FsError {
  enum class Kind : uint8_t { CreateTemp, Write, Sync, Rename };
  Kind kind = Kind::Write;
  std::string path;    // the file or directory the step failed on
  std::string reason;  // the operating system's text

  // The operating system's text; callers add their context ("write {path}: {}").
  std::string message() const { return reason; }
};

// Writes `bytes` to `path` so that `path` holds either its old content or all of `bytes`,
// never a mix: a temporary file beside it is written, synced, given `mode` (exactly, not
// reduced by the umask) and renamed over the target, then the directory is synced. The
// parent directory must exist. On failure the temporary file is removed and the target is
// untouched.
Result<Status, FsError> write_file_atomic(const std::filesystem::path& path, ByteView bytes, mode_t mode = 0644);

}  // namespace qn_util
