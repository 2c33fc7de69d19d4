#pragma once
// Reading the small files the user names (settings, JSON given as @PATH). Every read has a
// ceiling, so a path naming a huge file or an endless stream costs at most that much.

#include <cstddef>
#include <filesystem>
#include <string>

#include "qn_util/result.hpp"

namespace qn_native::files {

struct ReadError {
  std::string text;         // the operating system's text, or "larger than {max} bytes"
  bool too_large = false;   // the file passed the ceiling

  std::string message() const { return text; }
};

// The whole content, or the operating system's error text ("No such file or directory",
// "Is a directory"), or "larger than {max} bytes". A regular file whose size is already past
// the ceiling is refused before anything is read.
qn_util::Result<std::string, ReadError> read_file(const std::filesystem::path& path, size_t max_bytes);

}  // namespace qn_native::files
