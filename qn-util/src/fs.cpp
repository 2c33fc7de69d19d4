#include "qn_util/fs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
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

const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

std::string not_regular(mode_t mode) { return std::string("not a regular file (") + file_kind(mode) + ")"; }

// The file a write through `path` lands on: the end of its symbolic links, or `path` itself.
// Renaming onto the link would replace the link with a regular file, and whatever the link
// named would stop receiving the writes.
Result<std::filesystem::path, FsError> final_target(const std::filesystem::path& path) {
  constexpr int MAX_LINKS = 40;  // as the kernel follows at most
  std::filesystem::path at = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    // Nothing there is a file to create (a dangling link's target included); a path that
    // cannot be looked at fails in the write's own steps, which say why.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    if (links == MAX_LINKS) return err(os_error(FsError::Kind::Resolve, path, ELOOP));
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return err(os_error(FsError::Kind::Resolve, path, errno));
    if (static_cast<size_t>(n) == target.size()) return err(os_error(FsError::Kind::Resolve, path, ENAMETOOLONG));
    target.resize(static_cast<size_t>(n));
    at = at.parent_path() / target;  // an absolute target replaces the whole
  }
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

Err<ReadError> read_error(ReadError::Kind kind, std::string text, std::optional<uint64_t> size = std::nullopt) {
  return err(ReadError{kind, std::move(text), size});
}

Err<ReadError> too_large(size_t max_bytes, std::optional<uint64_t> size) {
  return read_error(ReadError::Kind::TooLarge, "larger than " + std::to_string(max_bytes) + " bytes", size);
}

// Refuses what is not a regular file, and a regular file that already says it is too large.
std::optional<Err<ReadError>> refuse(const struct stat& st, size_t max_bytes) {
  if (!S_ISREG(st.st_mode))
    return read_error(ReadError::Kind::NotRegular, not_regular(st.st_mode));
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large(max_bytes, static_cast<uint64_t>(st.st_size));
  return std::nullopt;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<Bytes, ReadError> read_file(const std::filesystem::path& path, size_t max_bytes) {
  const auto os = [](ReadError::Kind kind, int errnum) { return read_error(kind, std::strerror(errnum)); };
  // Looked at before opening: opening a FIFO for reading waits until a writer appears.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os(ReadError::Kind::Open, errno);
  if (auto refused = refuse(st, max_bytes)) return *refused;

  // Non-blocking in case the path was swapped for a FIFO since; the descriptor's own kind is
  // what counts from here on (a regular file ignores the flag).
  Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (in.fd < 0) return os(ReadError::Kind::Open, errno);
  if (::fstat(in.fd, &st) != 0) return os(ReadError::Kind::Open, errno);
  if (auto refused = refuse(st, max_bytes)) return *refused;

  // Whole chunks, as some /proc files (pagemap) refuse reads of odd lengths; room for one
  // chunk past the ceiling is what tells a file that grew or streams.
  constexpr size_t kChunk = 64 * 1024;
  Bytes bytes;
  bytes.resize(static_cast<size_t>(st.st_size) + kChunk);
  size_t got = 0;
  for (;;) {
    if (bytes.size() - got < kChunk) bytes.resize(std::max(got + kChunk, std::min(bytes.size() * 2, max_bytes + kChunk)));
    const ssize_t n = ::read(in.fd, bytes.data() + got, kChunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return os(ReadError::Kind::Read, errno);
    }
    got += static_cast<size_t>(n);
    if (got > max_bytes) return too_large(max_bytes, std::nullopt);
  }
  bytes.resize(got);
  return bytes;
}

Result<Written, FsError> write_file_atomic(const std::filesystem::path& path, ByteView bytes, mode_t mode,
                                           Links links) {
  std::filesystem::path target = path;
  if (links == Links::Follow) {
    auto resolved = final_target(path);
    if (!resolved) return err(std::move(resolved.error()));
    target = std::move(*resolved);
  }
  // What is there already must be a file: renaming over a FIFO or a device node would put a
  // regular file in its place (a settings file linked to /dev/null, written as root).
  if (struct stat st {}; ::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
                         !(links == Links::Replace && S_ISLNK(st.st_mode)))
    return err(FsError{FsError::Kind::NotRegular, path.string(), not_regular(st.st_mode)});
  const std::filesystem::path dir = target.parent_path();
  // A dot name keeps a left-over temporary out of plain directory listings.
  std::string templ = (dir / ("." + target.filename().string() + ".tmp.XXXXXX")).string();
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
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(FsError::Kind::Rename, errno, false);
  // The content is in place from here on: a directory that will not sync is a warning, and
  // reporting a failure now would have the caller believe the old content is still there.
  Written written;
  if (const int e = sync_directory(dir); e != 0) written.unsynced = os_error(FsError::Kind::Sync, dir, e);
  return written;
}

std::filesystem::path session_beside(const std::filesystem::path& path, int n) {
  std::filesystem::path side = path;
  side.replace_filename(path.stem().string() + ".session" + (n == 1 ? std::string() : "-" + std::to_string(n)) +
                        path.extension().string());
  return side;
}

}  // namespace qn_util
