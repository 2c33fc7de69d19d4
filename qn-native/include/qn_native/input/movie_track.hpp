#pragma once
// Demo movies whose player-1 input is played back, and how a file dropped on the window is
// told apart: a movie by its extension, anything else a ROM.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "qn_native/session/emu.hpp"
#include "qn_util/result.hpp"

namespace qn_native::app {

// fm2 text files are a few megabytes at most; bk2 archives are compressed.
inline constexpr size_t MAX_MOVIE_FILE_BYTES = size_t{64} << 20;

enum class DroppedFile : uint8_t { Rom, Movie };

// ".fm2" or ".bk2" in any case is a movie; every other name, one without an extension
// included, is a ROM.
DroppedFile classify_dropped_file(const std::filesystem::path& path);

struct MovieError {
  enum class Kind : uint8_t { Unreadable, Undecodable, UnknownExtension };
  Kind kind = Kind::Unreadable;
  std::string text;  // "read {path}: {}", "{path}: {}", "{path}: unknown movie extension ..."

  bool unreadable() const { return kind == Kind::Unreadable; }  // qn_util::Error::Kind
  std::string message() const { return text; }
};

// Player 1's pad byte for every frame of the movie; a bk2's soft-check warnings go to `diag`.
qn_util::Result<std::vector<uint8_t>, MovieError> load_movie_track(const std::filesystem::path& path,
                                                                   std::ostream& diag = standard_error());

}  // namespace qn_native::app
