#include "qn_assets/rom_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn_assets::rom {

using qn_util::ByteView;
using qn_util::Bytes;

namespace {

RomError system_error(const std::string& path, int errnum) {
  return RomError::read(path + ": " + std::strerror(errnum));
}

const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

// Refuses what is not a regular file, and a regular file already known to be too large.
qn_util::Result<qn_util::Status, RomError> check_stat(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return qn_util::err(RomError::read(path + ": not a regular file (" + file_kind(st.st_mode) + ")"));
  if (static_cast<uint64_t>(st.st_size) > MAX_FILE_SIZE)
    return qn_util::err(RomError::wrong_size(static_cast<size_t>(st.st_size), BODY_SIZE));
  return qn_util::Status{};
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

qn_util::Result<qn_util::Status, RomError> check_file_size(ByteView file, const ExpectedBody& expected) {
  const bool headered = strip_ines_header(file).size() != file.size();
  if ((headered ? file.size() - INES_HEADER_SIZE : file.size()) == BODY_SIZE) return qn_util::Status{};
  RomError::SizeNote note = RomError::SizeNote::None;
  if (!headered && file.size() == MAX_FILE_SIZE) note = RomError::SizeNote::NoHeaderMagic;
  if (headered && file.size() == BODY_SIZE) note = RomError::SizeNote::HeaderMagicInBody;
  return qn_util::err(RomError::wrong_size(file.size(), BODY_SIZE, expected, note));
}

qn_util::Result<Bytes, RomError> read_rom_file(const std::string& path) {
  if (path.empty()) return qn_util::err(RomError::read("the path is empty"));
  // Looked at before opening: opening a FIFO for reading blocks until a writer appears.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return qn_util::err(system_error(path, errno));
  if (auto ok = check_stat(path, st); !ok) return qn_util::err(std::move(ok.error()));

  // Non-blocking in case the path was swapped for a FIFO since; the descriptor's own kind
  // is what counts from here on.
  Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (in.fd < 0) return qn_util::err(system_error(path, errno));
  if (::fstat(in.fd, &st) != 0) return qn_util::err(system_error(path, errno));
  if (auto ok = check_stat(path, st); !ok) return qn_util::err(std::move(ok.error()));

  // Files under /proc report size 0 and may stream far more: the size reported is only a
  // hint, the limit is what was read. Whole chunks, as some of them (pagemap) refuse reads
  // of odd lengths.
  constexpr size_t kChunk = 64 * 1024;
  Bytes bytes(MAX_FILE_SIZE + kChunk);  // room for one more chunk while got <= MAX_FILE_SIZE
  size_t got = 0;
  while (got <= MAX_FILE_SIZE) {
    const ssize_t n = ::read(in.fd, bytes.data() + got, kChunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return qn_util::err(system_error(path, errno));
    }
    got += static_cast<size_t>(n);
  }
  if (got > MAX_FILE_SIZE)
    return qn_util::err(
        RomError::wrong_size(MAX_FILE_SIZE, BODY_SIZE, EXPECTED_BODY, RomError::SizeNote::MoreThan));
  bytes.resize(got);
  if (auto ok = check_file_size(bytes); !ok) return qn_util::err(std::move(ok.error()));
  return bytes;
}

qn_util::Result<ByteView, RomError> checked_body(ByteView file, const ExpectedBody& expected) {
  if (auto ok = check_file_size(file, expected); !ok) return qn_util::err(std::move(ok.error()));
  const ByteView body = strip_ines_header(file);
  if (auto ok = verify_body_against(body, expected); !ok) return qn_util::err(std::move(ok.error()));
  return body;
}

}  // namespace qn_assets::rom
