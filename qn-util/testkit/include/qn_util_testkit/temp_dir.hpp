#pragma once
// The one place a test writes files: a directory of its own, made fresh by mkdtemp under the
// system's temporary directory, so no earlier run, other process or user can have put a file
// or a link at any name inside it, and removed with everything in it when the object goes.
// Parallel tests and parallel runs never share one.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "qn_util/bytes.hpp"

namespace qn_util_testkit {

struct TempDir {
  // The directory's name starts with `prefix`, which says whose it is when one is left
  // behind by a crash.
  explicit TempDir(std::string_view prefix = "qn-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `bytes` to the file `name` in the directory and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const;
  std::filesystem::path write(std::string_view name, qn_util::ByteView bytes) const;
  // The bytes of the file `name` in the directory; none when it cannot be read.
  qn_util::Bytes read(std::string_view name) const;

  std::filesystem::path path;
};

}  // namespace qn_util_testkit
