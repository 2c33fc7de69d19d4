// The ROM file path as the program takes it: bytes in a file, read through the bounded
// reader, then size rule, header strip and check. Each input is read as a file of its own,
// and also widened to a file of a ROM's size (a body made by repeating the input, with or
// without a header, one byte short or over) checked against a body whose checksums the
// input may or may not match, so that every branch of the check is reached.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "qn_assets/rom_file.hpp"
#include "qn_util/crc32.hpp"

namespace {

namespace rom = qn_assets::rom;

void check(qn_util::ByteView file, const rom::ExpectedBody& expected) {
  // An anonymous in-memory file, named through /proc like any path a user gives.
  static const int fd = memfd_create("qn-rom-fuzz", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size()))
    __builtin_trap();

  auto read = rom::read_rom_file(path);
  const bool size_ok = rom::check_file_size(file, expected).ok();
  if (!read) {
    if (read.error().message().empty() || size_ok) __builtin_trap();
    return;
  }
  if (!size_ok || *read != qn_util::Bytes(file.begin(), file.end())) __builtin_trap();
  auto body = rom::checked_body(*read, expected);
  if (!body) {
    if (body.error().message().empty()) __builtin_trap();
    return;
  }
  if (body->size() != rom::BODY_SIZE) __builtin_trap();
}

// `out` filled with copies of `fill`, doubling what is already there.
void repeat(qn_util::ByteView fill, qn_util::Bytes& out) {
  size_t have = std::min(fill.size(), out.size());
  std::copy_n(fill.begin(), have, out.begin());
  while (have < out.size()) {
    const size_t n = std::min(have, out.size() - have);
    std::copy_n(out.begin(), n, out.begin() + static_cast<long>(have));
    have += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check({data, size}, rom::EXPECTED_BODY);
  if (size < 2) return 0;

  const uint8_t control = data[0];
  const qn_util::ByteView fill(data + 1, size - 1);
  static qn_util::Bytes body(rom::BODY_SIZE);
  repeat(fill, body);
  static std::string sha;
  sha = (control & 8) ? rom::sha1_hex(body) : std::string();
  // Bit 2: the expected CRC matches; bit 3: so does the SHA-1.
  const rom::ExpectedBody expected{(control & 4) ? qn_util::crc32(body) : 0x12345678u,
                                   (control & 8) ? std::string_view(sha) : std::string_view(rom::EXPECTED_BODY.sha1_hex)};
  static constexpr uint8_t kHeader[rom::INES_HEADER_SIZE] = {'N', 'E', 'S', 0x1A, 8, 16, 0x10};
  qn_util::Bytes file((control & 1) ? rom::INES_HEADER_SIZE : 0);
  std::copy_n(kHeader, file.size(), file.begin());
  file.insert(file.end(), body.begin(), body.end());
  if (control & 0x10) file.pop_back();
  if (control & 0x20) file.push_back(control);
  if (control & 0x40) file[0] ^= 0x01;  // spoils the header magic, or changes the body
  check(file, expected);
  return 0;
}
