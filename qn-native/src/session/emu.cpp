/*
 * Builds an emulator session from a ROM file or body and keeps its features and identity in step.
 * A file is read by the bounded reader and its iNES header stripped. RomGate then checks the body,
 * the randomizer runs if one is requested, and emu_from_trusted_body_with builds the Game,
 * registers routine families and applies co-op, widescreen, enhancements and trap changes.
 * session_id is an FNV-1a hash chained from the trap set over each setting that changes play.
 * apply_features changes those settings on a running session and computes the identity again when
 * any of them moves.
 */
#include "qn_native/session/emu.hpp"

#include <algorithm>
#include <iostream>
#include <string_view>

#include "qn_apu/dmc.hpp"
#include "qn_assets/rom.hpp"
#include "qn_assets/rom_file.hpp"
#include "qn_core/coop/coop.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/routines/families.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_native/audio/audio.hpp"
#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_rando/request.hpp"
#include "qn_rando/trap_policy.hpp"
#include "qn_util/crc32.hpp"
#include "qn_util/fnv1a.hpp"

namespace qn_native::app {

namespace {

using qn_core::game::Game;
using qn_util::ByteView;
using qn_util::Bytes;

qn_util::Err<qn_util::Error> fail(std::string text) { return qn_util::err(qn_util::Error{std::move(text)}); }

// --- switches owned by the co-op and widescreen code ---
// Each is the one place where the session turns its feature on or off.
void switch_coop(Game& game, bool on) { game.set_coop(on); }
void switch_wide_gameplay(Game& game, bool on, uint8_t tiles) { game.set_wide_gameplay(on, tiles); }
void switch_margin_sprites(Game& game, bool on) { game.set_margin_sprites(on); }

// The game's widescreen play as it stands: the margin in tiles, or nothing while it is off.
std::optional<uint8_t> wide_gameplay_tiles(const Game& game) {
  if (!game.wide->wide_on) return std::nullopt;
  // Margin pixels become tiles, e.g. 16 px gives 2.
  return static_cast<uint8_t>(game.wide->margin_px / 8);
}

void print_rom_conflicts(const qn_core::enh::Enhancements& options, bool patched, std::ostream& diag) {
  for (std::string_view line : options.rom_conflicts(patched)) diag << line << '\n';
}

// Recording and margin sprites are applied on every path and never enter the session identity.
void set_view_features(Game& game, const EmuFeatures& features) {
  game.set_record(features.record);
  switch_margin_sprites(game, features.margin_sprites);
}

// The enhancements passed in are those actually applied, after item_shuffle may have been turned
// off, so the identity matches what runs.
uint64_t mix_identity(const Emu& emu, const EmuFeatures& features, const qn_core::enh::Enhancements& applied) {
  const Bytes enh_identity = applied.identity_bytes();
  return session_id_from(emu.trapset_id, IdentityParts{features.wide_gameplay, features.wide_tiles, enh_identity,
                                                       emu.rom.untrapped, emu.rom.no_traps});
}

}  // namespace

std::ostream& standard_error() { return std::cerr; }

const RomGate& RomGate::expected_dump() {
  // Built once on first use with no accepts_, so it checks for the expected dump.
  static const RomGate gate;
  return gate;
}

qn_util::Result<qn_util::Status, qn_util::Error> RomGate::check(ByteView body) const {
  // With no accepts_ the body must pass verify_body; with one, only the predicate decides and
  // verify_body is not run.
  if (!accepts_) {
    if (auto ok = qn_assets::rom::verify_body(body); !ok) return qn_util::err(qn_util::with_context("ROM gate: ", ok.error()));
    return qn_util::Status{};
  }
  if (!accepts_(body)) return fail("ROM gate: not an image this test accepts");
  return qn_util::Status{};
}

qn_util::Result<qn_rando::Output, std::string> RomGate::randomize(const qn_rando::request::RandoSpec& spec,
                                                                  ByteView body, std::ostream& diag) const {
  // A test's image passed the test's own check; the randomizer's check is the dump's.
  if (accepts_) return spec.run_unverified(body, diag);
  return spec.run(body, diag);
}

Emu new_emu_with(uint32_t sample_rate, const EmuFeatures& features) {
  // An Emu with a default Game and no ROM: no trap set, session id 0.
  Emu emu{std::make_unique<Game>(), qn_apu::apu::Apu(audio::game_rate(sample_rate)), {}, 0, 0};
  emu.game->set_record(features.record);
  return emu;
}

qn_util::Result<std::pair<Emu, Bytes>, qn_util::Error> emu_from_rom_file_with(const std::filesystem::path& path,
                                                                             uint32_t sample_rate,
                                                                             const EmuFeatures& features,
                                                                             std::ostream& diag,
                                                                             const RomGate& gate) {
  // Nothing to read or to name: a value refused, not a file.
  if (path.empty()) return fail("the ROM path is empty");
  // The bounded reader: a file larger than any accepted image is refused from its size,
  // whatever the path names, before anything is read.
  const std::string name = path.string();
  auto file = qn_assets::rom::read_rom_file(name);
  if (!file) {
    const qn_assets::rom::RomError& e = file.error();
    if (e.unreadable()) {
      // The reader's text is "{path}: {reason}"; the path is shown here in the shell's form.
      std::string_view reason = e.read_message;
      // E.g. name "x.nes" with message "x.nes: denied" leaves "denied". The prefix is removed only
      // when it is there.
      if (reason.starts_with(name + ": ")) reason.remove_prefix(name.size() + 2);
      return qn_util::err(qn_util::Error{"read " + shown(name) + ": " + std::string(reason), qn_util::Error::Kind::Unreadable});
    }
    return qn_util::err(qn_util::with_context("ROM gate: ", e));
  }
  const ByteView stripped = qn_assets::rom::strip_ines_header(*file);
  // The header-stripped body is returned beside the Emu, so the caller keeps the exact bytes the
  // session was built from.
  Bytes body(stripped.begin(), stripped.end());
  auto emu = emu_from_rom_body_with(body, sample_rate, features, diag, gate);
  if (!emu) return qn_util::err(std::move(emu.error()));
  return std::pair<Emu, Bytes>{std::move(*emu), std::move(body)};
}

qn_util::Result<Emu, qn_util::Error> emu_from_rom_body_with(ByteView body, uint32_t sample_rate,
                                                            const EmuFeatures& features, std::ostream& diag,
                                                            const RomGate& gate) {
  if (auto ok = gate.check(body); !ok) return qn_util::err(std::move(ok.error()));
  // With no randomizer the body is both what runs and, by passing no vanilla, unpatched.
  if (features.rando == nullptr) return emu_from_trusted_body_with(body, std::nullopt, std::nullopt, sample_rate, features, diag);
  auto out = gate.randomize(*features.rando, body, diag);
  if (!out) return fail(std::move(out.error()));
  report_rando_log(*out, diag);
  // The randomized body runs, and the checked input is passed as vanilla so later calls can
  // compare them.
  return emu_from_trusted_body_with(out->body, body, out->hash, sample_rate, features, diag);
}

void report_rando_log(const qn_rando::Output& out, std::ostream& user) {
  size_t next_short = 0;  // into the ascending shortfalls
  for (size_t i = 0; i < out.log.size(); ++i) {
    const std::string text = "randomizer: " + out.log[i];
    if (next_short < out.shortfalls.size() && out.shortfalls[next_short] == i) {
      ++next_short;
      diag::notice(user, text);
    } else {
      diag::write_line(text, false);
    }
  }
}

qn_util::Result<Emu, qn_util::Error> emu_from_trusted_body_with(ByteView body, std::optional<ByteView> vanilla,
                                                                std::optional<std::string> hash_code,
                                                                uint32_t sample_rate, const EmuFeatures& features,
                                                                std::ostream& diag) {
  // Only the two known body sizes pass, so the bank count below always divides a known size.
  if (body.size() != VANILLA_BODY_SIZE && body.size() != EXPANDED_BODY_SIZE)
    return fail("ROM body is " + std::to_string(body.size()) + " bytes, want " + std::to_string(VANILLA_BODY_SIZE) +
                " (vanilla) or " + std::to_string(EXPANDED_BODY_SIZE) + " (expanded)");
  // PRG is what remains after BODY_CHR_BANKS CHR banks, and the bank count truncates by
  // PRG_BANK_SIZE.
  const size_t prg_bytes = body.size() - BODY_CHR_BANKS * qn_core::game::CHR_BANK_SIZE;
  const auto prg_banks = static_cast<uint8_t>(prg_bytes / qn_core::game::PRG_BANK_SIZE);

  auto game = Game::from_body(body, {prg_banks, BODY_CHR_BANKS});
  if (!game) return qn_util::err(qn_util::with_context("load ROM: ", game.error()));

  Emu emu{std::move(*game), qn_apu::apu::Apu(audio::game_rate(sample_rate)), {}, 0, 0};
  Game& g = *emu.game;
  qn_core::routines::families::register_all(g);
  // Taken after the routine families register and before enhancements install their hooks, so it
  // covers the families' traps only.
  emu.trapset_id = trapset_id(g);
  if (features.coop) switch_coop(g, true);
  switch_wide_gameplay(g, features.wide_gameplay, features.wide_tiles);

  // Patched only when a vanilla body is given and differs from the one that runs; a randomizer
  // output equal to its input counts as unpatched.
  const bool patched = vanilla && !std::ranges::equal(*vanilla, body);
  qn_core::enh::Enhancements options = features.enhancements;
  // The randomizer already placed the items; the in-engine shuffle assumes the original spots.
  if (patched) options.rando.item_shuffle = false;
  // Conflicts are reported from the requested enhancements, not the adjusted copy.
  print_rom_conflicts(features.enhancements, patched, diag);
  g.set_enhancements(options);

  emu.rom.crc32 = qn_util::crc32(body);
  emu.rom.hash_code = std::move(hash_code);
  emu.rom.no_traps = features.no_traps;
  emu.rom.patched = patched;
  if (vanilla)
    emu.rom.bodies = std::make_shared<const RomBodies>(
        RomBodies{Bytes(vanilla->begin(), vanilla->end()), Bytes(body.begin(), body.end())});
  // Runs after set_enhancements, so traps that enhancement hooks added are in the list it
  // compares.
  emu.rom.untrapped = apply_rom_untraps(g, emu.rom);
  if (features.no_traps) g.set_traps_enabled(false);
  emu.session_id = mix_identity(emu, features, options);

  // Reset comes after all configuration; the DMC sample source reads only the PRG part of the
  // body.
  g.reset();
  emu.apu.install_dmc_source(std::make_unique<qn_apu::dmc::PrgSource>(body.first(prg_bytes)));
  set_view_features(g, features);
  return emu;
}

// Entries are sorted by address, then name, so the hash does not depend on the order the trap
// table yields them. WIDE_DISPLAY_OBSERVER is left out, so it never changes the id. Each entry is
// hashed as its address in little-endian, e.g. 0x8123 gives 0x23 then 0x81, then its name, then a
// zero byte, so neighbouring names cannot run together.
uint64_t trapset_id(const Game& game) {
  std::vector<std::pair<uint16_t, std::string_view>> entries;
  entries.reserve(game.traps.size());
  for (const auto& [addr, info] : game.traps.entries())
    if (info.name != WIDE_DISPLAY_OBSERVER) entries.emplace_back(addr, info.name);
  std::ranges::sort(entries);
  uint64_t hash = qn_util::kFnv1aOffset;
  for (const auto& [addr, name] : entries) {
    const std::array<uint8_t, 2> le{static_cast<uint8_t>(addr), static_cast<uint8_t>(addr >> 8)};
    hash = qn_util::fnv1a64(le, hash);
    hash = qn_util::fnv1a64(qn_util::as_bytes(name), hash);
    hash = qn_util::fnv1a64(std::array<uint8_t, 1>{0}, hash);
  }
  return hash;
}

// Each part present adds a text tag before its data, so parts cannot be confused. Parts that are
// absent add nothing, so with none of them the id equals trapset.
uint64_t session_id_from(uint64_t trapset, const IdentityParts& parts) {
  uint64_t hash = trapset;
  auto text = [&](std::string_view s) { hash = qn_util::fnv1a64(qn_util::as_bytes(s), hash); };
  if (parts.wide_gameplay) {
    text("wide_gameplay");
    hash = qn_util::fnv1a64(std::array<uint8_t, 1>{parts.wide_tiles}, hash);
  }
  if (!parts.enh_identity.empty()) {
    text("enh");
    hash = qn_util::fnv1a64(parts.enh_identity, hash);
  }
  if (!parts.untrapped.empty()) {
    text("untrap");
    for (uint16_t addr : parts.untrapped)
      hash = qn_util::fnv1a64(std::array<uint8_t, 2>{static_cast<uint8_t>(addr), static_cast<uint8_t>(addr >> 8)}, hash);
  }
  if (parts.no_traps) text("no_traps");
  return hash;
}

std::vector<uint16_t> apply_rom_untraps(Game& game, const RomIdentity& rom) {
  // Untraps recorded earlier are cleared first, so none from a previous call linger. Without both
  // bodies the result is empty.
  for (uint16_t addr : rom.untrapped) game.set_untrapped(addr, false);
  if (!rom.bodies) return {};
  std::vector<uint16_t> traps;
  traps.reserve(game.traps.size());
  for (const auto& [addr, info] : game.traps.entries()) traps.push_back(addr);
  std::ranges::sort(traps);
  // The sorted trap addresses are compared against the vanilla and randomized bodies; each address
  // returned is untrapped and kept.
  std::vector<uint16_t> changed = qn_rando::trap_policy::untrap_list(traps, rom.bodies->vanilla, rom.bodies->randomized);
  for (uint16_t addr : changed) game.set_untrapped(addr, true);
  return changed;
}

void apply_features(Emu& emu, const EmuFeatures& features, std::ostream& diag) {
  Game& game = *emu.game;
  // Co-op is switched only when its state differs from what is asked.
  if (game.coop_status().has_value() != features.coop) switch_coop(game, features.coop);

  qn_core::enh::Enhancements options = features.enhancements;
  if (emu.rom.patched) options.rando.item_shuffle = false;
  const bool options_changed = !(options == *game.enh);

  const std::optional<uint8_t> wide_now = wide_gameplay_tiles(game);
  // The same means on with the same tile count, or off on both sides.
  const bool wide_same = features.wide_gameplay ? wide_now == features.wide_tiles : !wide_now;
  // Only view features change here, so session_id stays as it was.
  if (wide_same && !options_changed) {
    set_view_features(game, features);
    return;
  }
  if (!wide_same) switch_wide_gameplay(game, features.wide_gameplay, features.wide_tiles);

  if (options_changed) {
    print_rom_conflicts(features.enhancements, emu.rom.patched, diag);
    game.set_enhancements(options);
    // The new hooks may have replaced traps the randomizer's changes switched off.
    emu.rom.untrapped = apply_rom_untraps(game, emu.rom);
  }
  // Reached only when widescreen or enhancements changed, both of which enter the identity.
  emu.session_id = mix_identity(emu, features, options);
  set_view_features(game, features);
}

}  // namespace qn_native::app
