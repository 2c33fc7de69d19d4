#include "qn_render/fs.hpp"

#include "qn_util/fs.hpp"
#include "qn_util/secret.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace qn_render::fs {

namespace stdfs = std::filesystem;
using qn_util::Bytes;
using qn_util::err;
using qn_util::Error;
using qn_util::Result;

namespace {

std::string system_text(int code) { return std::generic_category().message(code); }

// A path in a message, in the one quoted form: it starts with a directory the user gave, which
// may hold a secret, and its quotes end what the mask reads as a value in it.
std::string shown_path(const stdfs::path& p) { return qn_util::secret::shown(p.string()); }

std::string too_large_text(uint64_t limit) { return "larger than " + std::to_string(limit >> 20) + " MiB"; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool inside(const stdfs::path& root, const stdfs::path& p) {
  const std::string r = root.native(), s = p.native();
  if (r == "/") return s.size() > 1 && s[0] == '/';
  return s.size() > r.size() && s.compare(0, r.size(), r) == 0 && s[r.size()] == '/';
}

Result<Bytes, Error> read_pack_file(const std::optional<stdfs::path>& root, const std::string& root_fault,
                                    const stdfs::path& dir, const std::string& rel) {
  const stdfs::path joined = dir / rel;
  const auto fault = [&](const std::string& text, Error::Kind kind = Error::Kind::Unreadable) {
    return err(Error{shown_path(joined) + ": " + text, kind});
  };
  if (!root) return fault(root_fault);

  // Non-blocking, so that opening a FIFO returns at once and is then refused as no file.
  const Fd fd(::open(joined.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return fault(system_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fault(system_text(errno));
  if (!S_ISREG(st.st_mode)) return fault("not a regular file");

  std::error_code ec;
  const stdfs::path real = stdfs::canonical(joined, ec);
  if (ec) return fault(ec.message());
  struct stat real_st {};
  // The file opened must be the one the canonical path names, or a link was swapped meanwhile.
  if (!inside(*root, real) || ::stat(real.c_str(), &real_st) != 0 || real_st.st_dev != st.st_dev ||
      real_st.st_ino != st.st_ino)
    return fault("lies outside the pack directory");

  const uint64_t limit = rel == "pack.json" ? MANIFEST_BYTES_LIMIT : FILE_BYTES_LIMIT;
  // The file is there and is refused for its size: no read fault.
  const auto too_large = [&] { return fault(too_large_text(limit), Error::Kind::Refused); };
  if (static_cast<uint64_t>(st.st_size) > limit) return too_large();
  Bytes out(static_cast<size_t>(st.st_size));
  size_t have = 0;
  // The size may change while reading; read up to one byte past the limit to notice growth.
  for (;;) {
    if (have == out.size()) {
      if (out.size() > limit) return too_large();
      out.resize(std::min<size_t>(limit + 1, std::max<size_t>(out.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd.get(), out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fault(system_text(errno));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (have > limit) return too_large();
  out.resize(have);
  return out;
}

}  // namespace

PackReader dir_reader(const stdfs::path& dir) {
  std::error_code ec;
  std::optional<stdfs::path> root = stdfs::canonical(dir, ec);
  std::string root_fault;
  if (ec) {
    root.reset();
    root_fault = ec.message();
  }
  return [root = std::move(root), root_fault = std::move(root_fault), dir](const std::string& rel) {
    return read_pack_file(root, root_fault, dir, rel);
  };
}

Result<pack::HdPack, pack::PackError> load_pack_dir(const stdfs::path& dir) { return pack::HdPack::load(dir_reader(dir)); }

Result<stdfs::path, Error> resolve_path(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path full = path;
  if (!path.is_absolute()) {
    const stdfs::path cwd = stdfs::current_path(ec);
    if (ec) return err(Error{"current directory: " + ec.message()});
    full = cwd / path;
  }
  stdfs::path result;
  bool existing = true;
  for (const stdfs::path& part : full) {
    if (part == full.root_name() || part == full.root_directory()) {
      result /= part;
      continue;
    }
    if (part.empty() || part == ".") continue;
    if (!existing) {
      if (part == "..") {
        if (result.has_relative_path()) result = result.parent_path();
      } else {
        result /= part;
      }
      continue;
    }
    const stdfs::path joined = result / part;
    if (part != "..") {
      const bool exists = stdfs::exists(joined, ec);
      if (ec) return err(Error{shown_path(joined) + ": " + ec.message()});
      if (!exists) {
        existing = false;
        result = joined;
        continue;
      }
    }
    result = stdfs::canonical(joined, ec);
    if (ec) return err(Error{shown_path(joined) + ": " + ec.message()});
  }
  return result;
}

Result<std::vector<stdfs::path>, Error> write_files(const stdfs::path& dir,
                                                    const std::vector<template_pack::File>& files) {
  std::vector<stdfs::path> written;
  for (const auto& [rel, bytes] : files) {
    const stdfs::path p(rel);
    const bool dotdot = std::any_of(p.begin(), p.end(), [](const stdfs::path& c) { return c == ".."; });
    if (rel.empty() || p.has_root_path() || dotdot)
      return err(Error{"refusing to write non-relative path \"" + rel + "\""});
    const stdfs::path full = dir / p;
    std::error_code ec;
    // Parents get 0777 before the umask, as mkdir gives them.
    stdfs::create_directories(full.parent_path(), ec);
    if (ec) return err(Error{shown_path(full.parent_path()) + ": " + ec.message()});
    // A link planted at a file's name is replaced: the pack never writes outside its directory.
    auto r = qn_util::write_file_atomic(full, bytes, 0644, qn_util::Links::Replace);
    if (!r) return err(Error{shown_path(r.error().path) + ": " + r.error().message()});
    written.push_back(full);
  }
  return written;
}

std::optional<stdfs::path> enclosing_git_worktree(const stdfs::path& dir) {
  auto resolved = resolve_path(dir);
  if (!resolved) return std::nullopt;
  for (stdfs::path p = *resolved;; p = p.parent_path()) {
    std::error_code ec;
    if (stdfs::exists(stdfs::symlink_status(p / ".git", ec))) return p;
    if (p == p.parent_path()) return std::nullopt;
  }
}

}  // namespace qn_render::fs
