#pragma once
// A directory of the test's own under the system's temporary directory, removed with
// everything in it when the test is done; parallel runs never share one.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "qn_util/result.hpp"

namespace qn_render::test_support {

class TempDir {
 public:
  explicit TempDir(const char* prefix = "qn-render") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) qn_util::fatal("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qn_render::test_support
