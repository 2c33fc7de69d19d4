#pragma once
// Files the running program refused to read (a battery-RAM file of the wrong size, a
// settings file that does not parse) still hold what the player put there. The program does
// not write over such a file while it is the one refused; once the player removes, mends or
// replaces it, writing goes on as usual.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qn_native::app {

// One version of a file on disk: removed, replaced or rewritten since, it differs.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;

  // The file at `path` (links followed), or none when it cannot be looked at.
  static std::optional<FileStamp> of(const std::filesystem::path& path);
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

class RefusedFiles {
 public:
  // Keeps the file at `path` as it is now.
  void refuse(const std::filesystem::path& path);
  // A load of the file succeeded: it is the player's again.
  void accept(const std::filesystem::path& path);
  // True while the file at `path` is still the one refused. A file that could not even be
  // looked at when it was refused (a link loop, an unsearchable directory) stays refused
  // while that lasts; once it is gone or can be seen as another file, it is free.
  bool still_refused(const std::filesystem::path& path) const;
  bool empty() const { return files_.empty(); }

 private:
  std::map<std::string, std::optional<FileStamp>, std::less<>> files_;
};

}  // namespace qn_native::app
