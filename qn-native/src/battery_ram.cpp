/*
 * Loads and saves the game's battery RAM image. A load fills prg_ram only from a file of exactly
 * BATTERY_RAM_SIZE bytes, and warns about slots marked valid whose level bytes are all zero.
 * load_battery_ram records whether the file was accepted or refused in RefusedFiles.
 * save_battery_ram checks that record, so a refused file is never overwritten. Saves create the
 * directory and go through diag::write_file.
 */
#include "qn_native/battery_ram.hpp"

#include <array>
#include <cerrno>
#include <ostream>
#include <sys/stat.h>
#include <system_error>

#include "qn_core/save_format.hpp"
#include "qn_native/diag.hpp"
#include "qn_util/fs.hpp"

namespace qn_native::app {

namespace {

namespace fs = std::filesystem;

// Where each slot's valid marker lies in the image ($7400, $7498, $773A).
constexpr std::array<size_t, qn_core::save_format::SLOTS> SLOT_MARKERS = {0x1400, 0x1498, 0x173A};
constexpr uint8_t SLOT_VALID = 0xA5;
constexpr size_t SLOT_LEVEL_BYTES = 3;

qn_util::Err<qn_util::Error> fail(std::string text) { return qn_util::err(qn_util::Error{std::move(text)}); }

// The size comes as text so a caller can pass "more than N" when the exact size is unknown.
qn_util::Err<qn_util::Error> wrong_size(const fs::path& path, std::string size) {
  return fail(path.string() + ": " + size + " bytes, want " + std::to_string(BATTERY_RAM_SIZE));
}

}  // namespace

qn_util::Result<bool, qn_util::Error> load_sram_named(Emu& emu, const fs::path& dir, std::string_view file_name,
                                                      std::ostream& diag) {
  const fs::path path = dir / file_name;
  // No file is a first run, not a refusal; anything else that stops the read is one.
  struct stat st {};
  // Only a missing file counts as no save. Any other stat failure falls through to the read, which
  // reports it.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return false;
  // The read is capped at BATTERY_RAM_SIZE, so a larger file comes back as too_large instead of
  // being read whole.
  auto bytes = qn_util::read_file(path, BATTERY_RAM_SIZE);
  if (!bytes) {
    if (bytes.error().too_large())
      return wrong_size(path, bytes.error().size ? std::to_string(*bytes.error().size)
                                                 : "more than " + std::to_string(BATTERY_RAM_SIZE));
    return fail(path.string() + ": " + bytes.error().message());
  }
  // A short file is refused as well; a partial image would leave part of prg_ram stale.
  if (bytes->size() != BATTERY_RAM_SIZE) return wrong_size(path, std::to_string(bytes->size()));

  const qn_util::ByteView image = *bytes;
  std::copy(image.begin(), image.end(), emu.game->prg_ram.begin());
  // slot is uint8_t, so slot + 1 promotes to int and prints as a number: slot 0 shows as "slot 1".
  for (uint8_t slot : suspicious_slots(image))
    diag << "warning: " << path.string() << " slot " << slot + 1
         << " is marked valid but holds levels of 0 (a save the game never writes; an earlier build's autosave "
            "corrupted it). Delete the file to start fresh.\n";
  return true;
}

qn_util::Result<fs::path, qn_util::Error> save_sram_named(const qn_core::game::Game& game, const fs::path& dir,
                                                          std::string_view file_name) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("create " + dir.string() + ": " + ec.message());
  const fs::path path = dir / file_name;
  // The player's only save: the old file stays whole until the new one is on disk.
  if (auto written = diag::write_file(path, game.prg_ram); !written)
    return fail("write " + path.string() + ": " + written.error().message());
  return path;
}

void load_battery_ram(Emu& emu, const fs::path& dir, std::string_view file_name, RefusedFiles& refused,
                      std::ostream& out) {
  auto loaded = load_sram_named(emu, dir, file_name, out);
  if (loaded) {
    refused.accept(dir / file_name);
    return;
  }
  // A refusal makes save_battery_ram decline this path for the rest of the session.
  refused.refuse(dir / file_name);
  diag::notice(out, "battery RAM not loaded: " + loaded.error().text +
                        ". The file is left as it is: this session's in-game saves will not be written over it "
                        "(save states still work).");
}

qn_util::Result<std::optional<fs::path>, qn_util::Error> save_battery_ram(const Emu& emu, bool has_rom,
                                                                          const fs::path& dir,
                                                                          std::string_view file_name,
                                                                          const RefusedFiles& refused) {
  // Without a ROM nothing is written, and success is returned with an empty path.
  if (!has_rom) return std::optional<fs::path>();
  if (refused.still_refused(dir / file_name))
    return fail((dir / file_name).string() + " was refused when it was loaded and is left as it is");
  auto saved = save_sram_named(*emu.game, dir, file_name);
  if (!saved) return qn_util::err(std::move(saved.error()));
  return std::optional<fs::path>(std::move(*saved));
}

std::vector<uint8_t> suspicious_slots(qn_util::ByteView image) {
  std::vector<uint8_t> out;
  for (uint8_t slot = 0; slot < qn_core::save_format::SLOTS; ++slot) {
    // Slots whose marker lies past the image, or does not equal SLOT_VALID, are not checked.
    if (image.size() <= SLOT_MARKERS[slot] || image[SLOT_MARKERS[slot]] != SLOT_VALID) continue;
    std::array<uint8_t, qn_core::save_format::RECORD50_BYTES> record50{};
    std::array<uint8_t, qn_core::save_format::RECORD224_BYTES> record224{};
    // A slot that load_slot cannot read is skipped, not reported.
    if (!qn_core::save_format::load_slot(image, slot, record50, record224)) continue;
    // Suspicious means the first SLOT_LEVEL_BYTES bytes of the 50-byte record are all zero.
    if (std::all_of(record50.begin(), record50.begin() + SLOT_LEVEL_BYTES, [](uint8_t b) { return b == 0; }))
      out.push_back(slot);
  }
  return out;
}

}  // namespace qn_native::app
