/*
 * Loads and saves the battery RAM file, and keeps a file that was refused or changed on disk from
 * being written over. Loading records the file with KeptFiles as taken or refused. Saving asks
 * KeptFiles for the path's standing and writes in place only when it is free or ours. Otherwise it
 * leaves the file, noting whether it already holds the same bytes, or writes to a name beside it.
 * Each refusal or diversion is told to the player, with advice that depends on when a dropped ROM
 * loads.
 */
#include "qn_native/saves/battery_ram.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ostream>
#include <sys/stat.h>
#include <system_error>

#include "qn_core/saves/battery_slots.hpp"
#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_util/fs.hpp"

namespace qn_native::app {

namespace {

namespace fs = std::filesystem;

// Where each slot's valid marker lies in the image ($7400, $7498, $773A).
constexpr std::array<size_t, qn_core::saves::battery_slots::SLOTS> SLOT_MARKERS = {0x1400, 0x1498, 0x173A};
// The marker byte that makes a slot count as valid.
constexpr uint8_t SLOT_VALID = 0xA5;
// The first three bytes of a slot's 50-byte record, which are checked for being all zero.
constexpr size_t SLOT_LEVEL_BYTES = 3;

qn_util::Err<qn_util::Error> fail(std::string text) { return qn_util::err(qn_util::Error{std::move(text)}); }

// For example, a 100-byte file gives "<path>: 100 bytes, want " followed by BATTERY_RAM_SIZE.
qn_util::Err<qn_util::Error> wrong_size(const fs::path& path, std::string size) {
  return fail(shown(path) + ": " + size + " bytes, want " + std::to_string(BATTERY_RAM_SIZE));
}

// How to play on with the file on disk, where the run takes a drop now or after netplay;
// nothing for a file no drop loads.
std::string drop_advice(Standing standing, DropLoads drop) {
  const bool refused = standing == Standing::Refused;
  switch (drop) {
    case DropLoads::Now:
      return refused ? "Mend or remove it, then drop the ROM on the window to load it"
                     : "Drop the ROM on the window to play on with the file on disk";
    case DropLoads::AfterNetplay:
      return refused ? "Mend or remove it, then drop the ROM on the window once the netplay session has ended to "
                       "load it"
                     : "Once the netplay session has ended, drop the ROM on the window to play on with the file "
                       "on disk";
    case DropLoads::Never: break;
  }
  // DropLoads::Never yields empty text, and callers then add no advice.
  return {};
}

}  // namespace

qn_util::Result<bool, qn_util::Error> load_sram_named(Emu& emu, const fs::path& dir, std::string_view file_name,
                                                      std::ostream& diag) {
  const fs::path path = dir / file_name;
  // No file is a first run, not a refusal; anything else that stops the read is one.
  struct stat st {};
  // Only ENOENT means there is no file; any other stat failure falls through so that read_file
  // reports it.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return false;
  // The read is capped at BATTERY_RAM_SIZE, so a larger file fails as too large and is reported
  // with its size when known, or as "more than" the cap.
  auto bytes = qn_util::read_file(path, BATTERY_RAM_SIZE);
  if (!bytes) {
    if (bytes.error().too_large())
      return wrong_size(path, bytes.error().size ? std::to_string(*bytes.error().size)
                                                 : "more than " + std::to_string(BATTERY_RAM_SIZE));
    return fail(shown(path) + ": " + bytes.error().message());
  }
  // A short file is refused too, so only an image of exactly the right size is copied.
  if (bytes->size() != BATTERY_RAM_SIZE) return wrong_size(path, std::to_string(bytes->size()));

  const qn_util::ByteView image = *bytes;
  std::copy(image.begin(), image.end(), emu.game->prg_ram.begin());
  // Suspicious slots only warn and the file still loads; slot numbers are printed counting from 1.
  for (uint8_t slot : suspicious_slots(image))
    diag << "warning: " << shown(path) << " slot " << slot + 1
         << " is marked valid but holds levels of 0 (a save the game never writes; an earlier build's autosave "
            "corrupted it). Delete the file to start fresh.\n";
  return true;
}

qn_util::Result<fs::path, qn_util::Error> save_sram_named(const qn_core::game::Game& game, const fs::path& dir,
                                                          std::string_view file_name) {
  std::error_code ec;
  // An existing directory is not an error here.
  fs::create_directories(dir, ec);
  if (ec) return fail("create " + shown(dir) + ": " + ec.message());
  const fs::path path = dir / file_name;
  // The player's only save: the old file stays whole until the new one is on disk.
  if (auto written = diag::write_file(path, game.prg_ram); !written)
    return fail("write " + shown(path) + ": " + written.error().message());
  return path;
}

void load_battery_ram(Emu& emu, const fs::path& dir, std::string_view file_name, KeptFiles& kept, std::ostream& out,
                      DropLoads drop) {
  const fs::path path = dir / file_name;
  // The state is taken before loading, so KeptFiles later compares against the file as it was when
  // read.
  const FileState before = FileState::at(path);
  auto loaded = load_sram_named(emu, dir, file_name, out);
  // Both a loaded file (true) and a missing one (false) are recorded as taken.
  if (loaded) {
    kept.took(path, before);
    return;
  }
  kept.refused(path, before);
  std::string line = "battery RAM not loaded: " + loaded.error().text +
                     ". The file is left as it is: nothing this session saves is written over it.";
  // Advice is added only for Now and AfterNetplay, and the save-state note only for Now.
  if (const std::string advice = drop_advice(Standing::Refused, drop); !advice.empty())
    line += " " + advice + (drop == DropLoads::Now ? " (save states work as usual)." : ".");
  diag::notice(out, line);
}

qn_util::Result<std::optional<fs::path>, qn_util::Error> save_battery_ram(const Emu& emu, bool has_rom,
                                                                          const fs::path& dir,
                                                                          std::string_view file_name, KeptFiles& kept,
                                                                          std::ostream& out, DropLoads drop) {
  using Written = std::optional<fs::path>;
  // Without a ROM there is nothing to save: an empty path comes back, with no error.
  if (!has_rom) return Written();
  const fs::path path = dir / file_name;
  const Standing standing = kept.standing(path);
  // The file is written in place and recorded as written, so later saves still count it as ours.
  if (standing == Standing::Free || standing == Standing::Ours) {
    auto saved = save_sram_named(*emu.game, dir, file_name);
    if (!saved) return qn_util::err(std::move(saved.error()));
    kept.wrote(path);
    return Written(std::move(*saved));
  }

  const std::string why =
      "battery RAM: " + shown(path) +
      (standing == Standing::Refused ? " was refused when it was loaded and is left as it is"
                                     : " changed on disk while this session ran and is left as it is");
  const std::string advice = drop_advice(standing, drop);
  const auto& ram = emu.game->prg_ram;
  auto on_disk = qn_util::read_file(path, BATTERY_RAM_SIZE);
  // If the disk already holds this RAM nothing is written; a failed read goes on to write beside
  // the file.
  if (on_disk && std::equal(ram.begin(), ram.end(), on_disk->begin(), on_disk->end())) {
    kept.holds(path);
    kept.tell(path,
              why + " (it holds this session's battery RAM as it is now)." + (advice.empty() ? "" : " " + advice + "."),
              out);
    return Written();
  }
  // No free name beside the file means this session's RAM is not saved, and the call fails.
  const auto side = kept.beside(path);
  if (!side) {
    kept.tell(path, why + ", and every name beside it for this session's battery RAM is taken.", out);
    return fail("this session's battery RAM has no file to go to");
  }
  // The file beside is written in the same directory under its own file name.
  auto saved = save_sram_named(*emu.game, dir, side->filename().string());
  if (!saved) return qn_util::err(std::move(saved.error()));
  kept.wrote_beside(path, *side);
  // A file no drop loads is one the player has no use for putting back either.
  const std::string what_to_do =
      advice.empty()
          ? ""
          : " " + advice + "; to keep this session's saves, put that file in its place while the game is closed.";
  kept.tell(path, why + "; this session's battery RAM is kept in " + shown(*side) + " instead." + what_to_do, out);
  return Written(std::move(*saved));
}

// A slot is flagged when its marker reads valid, the slot loads, and its first three record bytes
// are all zero. A slot whose marker lies past the image's end, or that fails to load, is skipped.
std::vector<uint8_t> suspicious_slots(qn_util::ByteView image) {
  std::vector<uint8_t> out;
  for (uint8_t slot = 0; slot < qn_core::saves::battery_slots::SLOTS; ++slot) {
    if (image.size() <= SLOT_MARKERS[slot] || image[SLOT_MARKERS[slot]] != SLOT_VALID) continue;
    std::array<uint8_t, qn_core::saves::battery_slots::RECORD50_BYTES> record50{};
    std::array<uint8_t, qn_core::saves::battery_slots::RECORD224_BYTES> record224{};
    if (!qn_core::saves::battery_slots::load_slot(image, slot, record50, record224)) continue;
    if (std::all_of(record50.begin(), record50.begin() + SLOT_LEVEL_BYTES, [](uint8_t b) { return b == 0; }))
      out.push_back(slot);
  }
  return out;
}

}  // namespace qn_native::app
