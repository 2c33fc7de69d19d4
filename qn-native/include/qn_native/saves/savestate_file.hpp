#pragma once
// Save-state files: the game's "QNGS" save-state image, written whole, and the snapshots of
// movie verification, of which only the console and cartridge RAM are taken. The audio unit
// is not part of a save state; loading one leaves it as it is.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qn_native/session/emu.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_native::app {

// A save state is about 142 KiB; the ceiling only keeps a wrong file harmless.
inline constexpr size_t MAX_SAVESTATE_FILE_BYTES = size_t{16} << 20;
// Frames run before a state named by --load-state is loaded, so the game is past power-on.
inline constexpr int BOOT_FRAMES_BEFORE_STATE = 30;

// "savestate{slot}.qnsnap", or "savestate-{prefix}-{slot}.qnsnap".
std::string savestate_file_name(uint8_t slot, std::optional<std::string_view> prefix);

// A "QNGS" image (when longer than 3 bytes and so tagged) is loaded whole; anything else is
// read as a snapshot whose RAM and cartridge RAM replace the game's, the second hero taken
// out of play. On an error nothing has changed.
qn_util::Result<qn_util::Status, qn_util::Error> apply_savestate_bytes(Emu& emu, qn_util::ByteView bytes);

// A save-state file that could not be loaded: its file could not be read ("read {path}: {}")
// or its content is no save state ("decode {path}: {}").
struct StateFileError {
  enum class Kind : uint8_t { Unreadable, Undecodable };
  Kind kind = Kind::Unreadable;
  std::string text;

  bool unreadable() const { return kind == Kind::Unreadable; }  // qn_util::Error::Kind
  std::string message() const { return text; }
};

qn_util::Result<qn_util::Status, StateFileError> load_state_file(Emu& emu, const std::filesystem::path& path);
qn_util::Result<qn_util::Status, StateFileError> load_savestate_for(Emu& emu, const std::filesystem::path& dir,
                                                                    uint8_t slot,
                                                                    std::optional<std::string_view> prefix);
// Creates the directory ("create {dir}: {}") and replaces the slot's file with the game's
// state ("write {path}: {}"); answers the path written.
qn_util::Result<std::filesystem::path, qn_util::Error> save_savestate_for(const qn_core::game::Game& game,
                                                                          const std::filesystem::path& dir,
                                                                          uint8_t slot,
                                                                          std::optional<std::string_view> prefix);

// Runs the boot frames with no input (their audio rendered and dropped), then loads the file.
qn_util::Result<qn_util::Status, StateFileError> load_state_at_boot(Emu& emu, const std::filesystem::path& path);

}  // namespace qn_native::app
