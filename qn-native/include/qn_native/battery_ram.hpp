#pragma once
// The cartridge's battery RAM on disk: the game's own save slots, 8,192 bytes, named by
// sram_file_name. It is rewritten every 600 frames and on quit, so a write never leaves a
// half-written file behind.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string_view>
#include <vector>

#include "qn_native/emu.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_native::app {

inline constexpr size_t BATTERY_RAM_SIZE = 8192;

// Reads the file into the game's cartridge RAM: true when loaded; false, silently, when the
// file cannot be read (a first run has none); "{path}: {size} bytes, want 8192" for a file
// of another size, which is refused from its size and leaves the RAM untouched. Each
// suspicious slot is warned about on `diag`.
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

}  // namespace qn_native::app
