#pragma once
// The settings file kept by the rule of kept_files.hpp. The player may mend a file the run
// refused, or edit the file while the game runs; the session then reads it again before it
// saves, takes what the player wrote and puts only its own changes on top.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "qn_native/saves/kept_files.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_util/result.hpp"

namespace qn_native::app {

struct KeptSettings {
  std::filesystem::path path;
  // The record as the file held it when the session last read or wrote it (the defaults
  // when there was no file or it was refused): what the session's record holds unlike this is
  // the session's own change.
  config::NativeConfig on_disk;
  // Why the file the session refuses could not be read when it changed on disk while the
  // session ran; none while it is refused as it was loaded (or not refused at all).
  std::optional<std::string> unreadable;

  enum class Saved : uint8_t {
    Written,     // into the file
    KeptBeside,  // the file is left as it is; the settings went beside it and the player was told
  };
  // Saves `settings` by the rule: into the file when the session may write over it. A file
  // changed on disk is read again; when it reads as settings, `settings` becomes it with the
  // session's own changes on top (told once on `out` and in the log) and is written. A file
  // the session may not write over is told once and left as it is, and the settings, when
  // they hold a change of the session's, go to the file beside it that the message names.
  // Errors: the write's ("create {dir}: {}", "encode config: {}", "write {path}: {}").
  qn_util::Result<Saved, qn_util::Error> save(config::NativeConfig& settings, KeptFiles& kept, std::ostream& out);
};

}  // namespace qn_native::app
