/*
 * Remembers refused files by path together with a stat stamp (device, inode, size and mtime in
 * nanoseconds) taken at refusal. A path stays refused only while a fresh stamp matches the stored
 * one, so editing or replacing the file lifts the refusal.
 */
#include "qn_native/refused_files.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace qn_native::app {

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// When stat fails the stored stamp is empty; still_refused then holds the refusal only while stat
// keeps failing for a reason other than ENOENT.
void RefusedFiles::refuse(const std::filesystem::path& path) { files_.insert_or_assign(path.string(), FileStamp::of(path)); }

void RefusedFiles::accept(const std::filesystem::path& path) {
  if (auto it = files_.find(path.string()); it != files_.end()) files_.erase(it);
}

bool RefusedFiles::still_refused(const std::filesystem::path& path) const {
  const auto it = files_.find(path.string());
  if (it == files_.end()) return false;
  const std::optional<FileStamp> now = FileStamp::of(path);
  if (!now) return errno != ENOENT && !it->second;  // stat's own errno: nothing ran since
  return it->second == now;
}

}  // namespace qn_native::app
