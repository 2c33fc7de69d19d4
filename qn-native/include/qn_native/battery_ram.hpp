#pragma once
// The cartridge's battery RAM on disk: the game's own save slots, 8,192 bytes, named by
// sram_file_name. It is rewritten every 600 frames and on quit, so a write never leaves a
// half-written file behind.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_native/emu.hpp"
#include "qn_native/refused_files.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_native::app {

inline constexpr size_t BATTERY_RAM_SIZE = 8192;

// Reads the file into the game's cartridge RAM: true when loaded; false, silently, when
// there is no file (a first run has none); "{path}: {size} bytes, want 8192" for a file of
// another size (refused from its size when it is larger) and "{path}: {reason}" for one
// that cannot be read, both leaving the RAM untouched. Each suspicious slot is warned about
// on `diag`.
qn_util::Result<bool, qn_util::Error> load_sram_named(Emu& emu, const std::filesystem::path& dir,
                                                      std::string_view file_name,
                                                      std::ostream& diag = standard_error());

// Creates the directory ("create {dir}: {}") and replaces the file with the cartridge RAM
// ("write {path}: {}"); answers the path written.
qn_util::Result<std::filesystem::path, qn_util::Error> save_sram_named(const qn_core::game::Game& game,
                                                                       const std::filesystem::path& dir,
                                                                       std::string_view file_name);

// Slots 0-2, ascending, that are marked valid and load but hold levels 0, 0, 0: a save the
// game never writes. `image` is at least 5,947 bytes long.
std::vector<uint8_t> suspicious_slots(qn_util::ByteView image);

// load_sram_named for the running program: a refusal is told on `out` and in the log, and
// the file goes into `refused`. A file refused when it was loaded (of the wrong size, or
// unreadable) still holds the player's save, whatever is wrong with it; the session's blank
// cartridge RAM written over it would destroy that save. A file that loads, or is not there
// at all, leaves `refused`.
void load_battery_ram(Emu& emu, const std::filesystem::path& dir, std::string_view file_name, RefusedFiles& refused,
                      std::ostream& out);

// save_sram_named for the running program: nothing (none) for a session without a ROM,
// which has no save to keep; "{path} was refused when it was loaded and is left as it is"
// while the file on disk is still the refused one (the session keeps its RAM in memory, and
// save states still work); else the path written or the write's failure.
qn_util::Result<std::optional<std::filesystem::path>, qn_util::Error> save_battery_ram(
    const Emu& emu, bool has_rom, const std::filesystem::path& dir, std::string_view file_name,
    const RefusedFiles& refused);

}  // namespace qn_native::app
