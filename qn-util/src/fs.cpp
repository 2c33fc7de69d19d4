#include "qn_util/fs.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn_util {

namespace {

FsError os_error(FsError::Kind kind, const std::filesystem::path& path, int errnum) {
  return FsError{kind, path.string(), std::strerror(errnum)};
}

bool write_all(int fd, ByteView bytes, int& errnum) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      errnum = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes the rename itself durable. A file system that cannot sync a directory (EINVAL)
// has nothing more to offer; the file's own content is already on disk.
int sync_directory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int errnum = 0;
  if (::fsync(fd) != 0 && errno != EINVAL) errnum = errno;
  ::close(fd);
  return errnum;
}

}  // namespace

Result<Status, FsError> write_file_atomic(const std::filesystem::path& path, ByteView bytes, mode_t mode) {
  const std::filesystem::path dir = path.parent_path();
  // A dot name keeps a left-over temporary out of plain directory listings.
  std::string templ = (dir / ("." + path.filename().string() + ".tmp.XXXXXX")).string();
  const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return err(os_error(FsError::Kind::CreateTemp, path, errno));
  const std::filesystem::path temp = templ;

  auto fail = [&](FsError::Kind kind, int errnum, bool close_fd) {
    if (close_fd) ::close(fd);
    ::unlink(temp.c_str());
    return err(os_error(kind, path, errnum));
  };

  int errnum = 0;
  if (::fchmod(fd, mode) != 0) return fail(FsError::Kind::Write, errno, true);
  if (!write_all(fd, bytes, errnum)) return fail(FsError::Kind::Write, errnum, true);
  if (::fsync(fd) != 0) return fail(FsError::Kind::Sync, errno, true);
  if (::close(fd) != 0) return fail(FsError::Kind::Write, errno, false);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(FsError::Kind::Rename, errno, false);
  if (const int e = sync_directory(dir); e != 0) return err(os_error(FsError::Kind::Sync, dir, e));
  return Status{};
}

}  // namespace qn_util
