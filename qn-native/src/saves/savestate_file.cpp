/*
 * Reads and writes save-state files for an emulator session. Loading reads a size-bounded file,
 * then apply_savestate_bytes picks the format from its leading bytes. Data that starts with MAGIC
 * is a GameState image passed to the game's load_state; anything else is decoded as a verification
 * snapshot, which only overwrites RAM and work RAM. Load errors are split into Unreadable, for
 * failures of I/O, and Undecodable, for content that is not a save state. Saving creates the
 * directory and writes the game's GameState image under a name built from the slot and an optional
 * prefix.
 */
#include "qn_native/saves/savestate_file.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "qn_core/coop/coop.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_native/audio/audio.hpp"
#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_util/fs.hpp"
#include "qn_verify/snapshot.hpp"

namespace qn_native::app {

namespace {

namespace fs = std::filesystem;

// Wraps a message as an error result so that each failing path is one return.
qn_util::Err<qn_util::Error> fail(std::string text) { return qn_util::err(qn_util::Error{std::move(text)}); }

qn_util::Result<qn_util::Status, qn_util::Error> apply_snapshot(Emu& emu, qn_util::ByteView bytes) {
  auto snap = qn_verify::snapshot::Snapshot::decode(bytes);
  if (!snap) return fail(snap.error().message());
  qn_core::game::Game& game = *emu.game;
  // Both sizes are checked before anything is copied, so a snapshot of mismatched size fails with
  // game memory untouched.
  if (snap->ram.size() != game.ram.bytes.size())
    return fail("snapshot ram is " + std::to_string(snap->ram.size()) + " bytes, want " +
                std::to_string(game.ram.bytes.size()));
  if (snap->wram.size() != game.prg_ram.size())
    return fail("snapshot wram is " + std::to_string(snap->wram.size()) + " bytes, want " +
                std::to_string(game.prg_ram.size()));
  std::ranges::copy(snap->ram, game.ram.bytes.begin());
  std::ranges::copy(snap->wram, game.prg_ram.begin());
  // The snapshot knows nothing of the second hero: it leaves play, co-op stays on.
  game.coop->clear_second_hero();
  return qn_util::Status{};
}

}  // namespace

std::string savestate_file_name(uint8_t slot, std::optional<std::string_view> prefix) {
  // Slot 3 with no prefix gives savestate3.qnsnap; with prefix "a" it gives savestate-a-3.qnsnap.
  if (!prefix) return "savestate" + std::to_string(slot) + ".qnsnap";
  return "savestate-" + std::string(*prefix) + "-" + std::to_string(slot) + ".qnsnap";
}

qn_util::Result<qn_util::Status, qn_util::Error> apply_savestate_bytes(Emu& emu, qn_util::ByteView bytes) {
  // Data of 3 bytes or fewer, or not starting with MAGIC, goes to the snapshot decoder, which
  // reports its own error.
  const bool tagged = bytes.size() > 3 && std::equal(qn_core::state::MAGIC.begin(), qn_core::state::MAGIC.end(), bytes.begin());
  if (!tagged) return apply_snapshot(emu, bytes);
  auto state = qn_core::state::GameState::from_bytes(bytes);
  if (!state) return fail(state.error().message());
  emu.game->load_state(*state);
  return qn_util::Status{};
}

qn_util::Result<qn_util::Status, StateFileError> load_state_file(Emu& emu, const fs::path& path) {
  using Kind = StateFileError::Kind;
  // The bounded read refuses a file over MAX_SAVESTATE_FILE_BYTES before reading it.
  auto bytes = qn_util::read_file(path, MAX_SAVESTATE_FILE_BYTES);
  if (!bytes) {
    // Refused from its size, the file was looked at and is no save state.
    if (!bytes.error().unreadable())
      return qn_util::err(StateFileError{Kind::Undecodable, "decode " + shown(path) + ": the file is larger than " +
                                                                std::to_string(MAX_SAVESTATE_FILE_BYTES >> 20) +
                                                                " MiB, which no save state is"});
    return qn_util::err(StateFileError{Kind::Unreadable, "read " + shown(path) + ": " + bytes.error().text});
  }
  // Any failure to apply, from either format, is reported as Undecodable with the path in front.
  if (auto applied = apply_savestate_bytes(emu, *bytes); !applied)
    return qn_util::err(StateFileError{Kind::Undecodable, "decode " + shown(path) + ": " + applied.error().text});
  return qn_util::Status{};
}

qn_util::Result<qn_util::Status, StateFileError> load_savestate_for(Emu& emu, const fs::path& dir, uint8_t slot,
                                                                    std::optional<std::string_view> prefix) {
  return load_state_file(emu, dir / savestate_file_name(slot, prefix));
}

qn_util::Result<fs::path, qn_util::Error> save_savestate_for(const qn_core::game::Game& game, const fs::path& dir,
                                                             uint8_t slot, std::optional<std::string_view> prefix) {
  std::error_code ec;
  // create_directories also succeeds when the directory already exists; only a real failure sets
  // ec.
  fs::create_directories(dir, ec);
  if (ec) return fail("create " + shown(dir) + ": " + ec.message());
  const fs::path path = dir / savestate_file_name(slot, prefix);
  // The saved image is always the tagged GameState form, never a snapshot.
  const qn_util::Bytes image = game.save_state().to_bytes();
  if (auto written = diag::write_file(path, image); !written)
    return fail("write " + shown(path) + ": " + written.error().message());
  return path;
}

qn_util::Result<qn_util::Status, StateFileError> load_state_at_boot(Emu& emu, const fs::path& path) {
  qn_core::game::Game& game = *emu.game;
  std::vector<int16_t> scratch;
  // Runs BOOT_FRAMES_BEFORE_STATE frames with input 0 before loading. Each frame's audio is
  // drained into a scratch buffer that is then discarded, so samples do not pile up in the APU.
  for (int i = 0; i < BOOT_FRAMES_BEFORE_STATE; ++i) {
    game.step(0);
    audio::drain_audio_frame(*emu.game, emu.apu, scratch, nullptr);
  }
  return load_state_file(emu, path);
}

}  // namespace qn_native::app
