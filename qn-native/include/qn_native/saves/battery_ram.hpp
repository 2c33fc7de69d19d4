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

#include "qn_native/saves/kept_files.hpp"
#include "qn_native/session/emu.hpp"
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

// What a ROM dropped on the window does for a battery file now, so that a notice about the
// file advises only what the run takes.
enum class DropLoads : uint8_t {
  Now,           // a drop loads the file
  AfterNetplay,  // drops wait for the end of the netplay session; a drop then loads the file
  Never,         // no drop loads it: a netplay guest's file of the host's save
};

// load_sram_named for the running program, the file kept by the rule of KeptFiles: the
// version read goes into `kept` as taken (loaded, or no file) or refused. A refusal is told on
// `out` and in the log: the file still holds the player's save, whatever is wrong with it.
void load_battery_ram(Emu& emu, const std::filesystem::path& dir, std::string_view file_name, KeptFiles& kept,
                      std::ostream& out, DropLoads drop = DropLoads::Now);

// The session's battery RAM kept by the rule of KeptFiles: written to the file when the session
// may write over it. Else the file is left as it is, the player is told once on `out` and in
// the log why and what to do, and the RAM, when it holds anything the file does not, goes to
// the file beside it that the message names. Nothing (none) for a session without a ROM,
// which has no save to keep. Answers the path written, or the write's failure.
qn_util::Result<std::optional<std::filesystem::path>, qn_util::Error> save_battery_ram(
    const Emu& emu, bool has_rom, const std::filesystem::path& dir, std::string_view file_name, KeptFiles& kept,
    std::ostream& out, DropLoads drop = DropLoads::Now);

}  // namespace qn_native::app
