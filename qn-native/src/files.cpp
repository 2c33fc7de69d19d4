#include "qn_native/files.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn_native::files {

namespace {

qn_util::Err<ReadError> os_error(int errnum) { return qn_util::err(ReadError{std::strerror(errnum)}); }

qn_util::Err<ReadError> too_large(size_t max_bytes) {
  return qn_util::err(ReadError{"larger than " + std::to_string(max_bytes) + " bytes", true});
}

}  // namespace

qn_util::Result<std::string, ReadError> read_file(const std::filesystem::path& path, size_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return os_error(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > max_bytes) return too_large(max_bytes);
  // Opened without blocking so a FIFO cannot hang the open; reads block again.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    // The size seen above is only a hint: the file may grow, or be a stream.
    if (out.size() + static_cast<size_t>(n) > max_bytes) return too_large(max_bytes);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace qn_native::files
