#include "qn_native/input/movie_track.hpp"

#include <optional>
#include <ostream>

#include "qn_native/base/shown.hpp"
#include "qn_util/fs.hpp"
#include "qn_util/secret.hpp"
#include "qn_util/text.hpp"
#include "qn_verify/movie_bk2.hpp"
#include "qn_verify/movie_fm2.hpp"

namespace qn_native::app {

namespace {

namespace fs = std::filesystem;

// The text after the last "." of the final name component, lower-cased in ASCII; nothing
// for a name without one or one that only begins with ".".
std::string extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// The extension as a message shows it: in lower case, masked as it is in the whole path (a
// path may be a URL whose password holds the dot).
std::string shown_extension(const fs::path& path, const std::string& ext) {
  const std::string_view whole = path.native();
  if (ext.empty() || whole.size() <= ext.size()) return shown("." + ext);
  const std::string masked = qn_util::secret::masked_part(whole, whole.size() - ext.size() - 1, whole.size());
  return qn_util::text::quoted(qn_util::text::ascii_lower(masked));
}

qn_util::Err<MovieError> fail(MovieError::Kind kind, std::string text) {
  return qn_util::err(MovieError{kind, std::move(text)});
}

}  // namespace

DroppedFile classify_dropped_file(const fs::path& path) {
  const std::string ext = extension_of(path);
  if (!qn_util::text::is_utf8(ext)) return DroppedFile::Rom;
  return ext == "fm2" || ext == "bk2" ? DroppedFile::Movie : DroppedFile::Rom;
}

qn_util::Result<std::vector<uint8_t>, MovieError> load_movie_track(const fs::path& path, std::ostream& diag) {
  const std::string ext = extension_of(path);
  const std::string name = shown(path);
  if (ext != "fm2" && ext != "bk2")
    return fail(MovieError::Kind::UnknownExtension,
                name + ": unknown movie extension " + shown_extension(path, ext) + " (want .fm2/.bk2)");

  auto bytes = qn_util::read_file(path, MAX_MOVIE_FILE_BYTES);
  if (!bytes) {
    // Refused from its size, the file was looked at and is no movie.
    if (!bytes.error().unreadable())
      return fail(MovieError::Kind::Undecodable, name + ": the file is larger than " +
                                                     std::to_string(MAX_MOVIE_FILE_BYTES >> 20) +
                                                     " MiB, which no movie is");
    return fail(MovieError::Kind::Unreadable, "read " + name + ": " + bytes.error().text);
  }
  const qn_util::ByteView data = *bytes;
  if (ext == "fm2") {
    auto movie = qn_verify::movie_fm2::parse_fm2_bytes(data);
    if (!movie) return fail(MovieError::Kind::Undecodable, name + ": " + movie.error().message());
    return movie->pad1_track();
  }
  auto movie = qn_verify::movie_bk2::parse_bk2_zip(data);
  if (!movie) return fail(MovieError::Kind::Undecodable, name + ": " + movie.error().message());
  for (const std::string& warning : movie->warnings()) diag << name << ": warning: " << warning << '\n';
  return movie->pad1_track();
}

}  // namespace qn_native::app
