#pragma once
// What the process writes to its standard error descriptor for a while, whoever writes it (a
// library's own fprintf, a stream, a thread of its own), sent to a file and read back. The
// descriptor is the process's: a test that holds one runs no other test meanwhile. Unlike
// GoogleTest's CaptureStderr, it puts standard error back when it goes out of scope, so an
// assertion that fails while it holds leaves the rest of the run's output where it belongs.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qn_util_testkit {

class StandardErrorToFile {
 public:
  // `file` in a directory of the test's own (TempDir).
  explicit StandardErrorToFile(std::filesystem::path file) : file_(std::move(file)) {
    std::fflush(stderr);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ >= 0) ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StandardErrorToFile() { restore(); }
  StandardErrorToFile(const StandardErrorToFile&) = delete;
  StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

  // Whether standard error goes to the file (false when the file could not be made).
  bool capturing() const { return saved_ >= 0; }

  // Puts standard error back and returns what reached the file.
  std::string text() {
    restore();
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace qn_util_testkit
