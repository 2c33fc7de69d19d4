/*
 * Makes, fills, reads and removes a test's private temporary directory, calling qn_util::fatal
 * when it cannot make the directory or write there.
 */
#include "qn_util_testkit/temp_dir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "qn_util/result.hpp"

namespace qn_util_testkit {

TempDir::TempDir(std::string_view prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) qn_util::fatal("a test found no temporary directory: " + ec.message());
  // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the new directory's name
  // afterwards.
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    qn_util::fatal("a test could not make its directory " + pattern + ": " + std::strerror(errno));
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path file = path / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, so a failure to flush the last bytes is caught too.
  if (!out) qn_util::fatal("a test could not write " + file.string());
  return file;
}

std::filesystem::path TempDir::write(std::string_view name, qn_util::ByteView bytes) const {
  return write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

qn_util::Bytes TempDir::read(std::string_view name) const {
  std::ifstream in(path / name, std::ios::binary);
  // A missing or unreadable file leaves the stream failed and yields empty bytes.
  return qn_util::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qn_util_testkit
