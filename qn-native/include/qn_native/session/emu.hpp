#pragma once
// The running game as the shell holds it: the Game, the audio unit fed from its register
// writes, what is known of the ROM it was built from, and the two identities netplay peers
// compare. Start-up, a dropped ROM and the headless runner all build sessions here.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qn_apu/apu.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_rando {
struct Output;
}
namespace qn_rando::request {
struct RandoSpec;
}

namespace qn_native::testing {
struct RomGatePeer;
}

namespace qn_native::app {

inline constexpr size_t VANILLA_BODY_SIZE = 262144;   // 8 PRG banks and 16 CHR banks
inline constexpr size_t EXPANDED_BODY_SIZE = 393216;  // 16 PRG banks
inline constexpr uint8_t BODY_CHR_BANKS = 16;

// The trap whose presence depends on the display, not on the game: it never enters an identity.
inline constexpr std::string_view WIDE_DISPLAY_OBSERVER = "wide_display_observer";

// The input of the untrap policy of a randomized session.
struct RomBodies {
  qn_util::Bytes vanilla;
  qn_util::Bytes randomized;
};

struct RomIdentity {
  std::vector<uint16_t> untrapped;  // traps left to ROM code because the randomizer changed them
  std::optional<std::string> hash_code;
  std::shared_ptr<const RomBodies> bodies;  // randomized sessions only
  uint32_t crc32 = 0;                       // of the body the game was built from
  bool no_traps = false;
  bool patched = false;  // the randomized body differs from the vanilla one
};

// How to build a session; plain values, copied freely.
struct EmuFeatures {
  const qn_rando::request::RandoSpec* rando = nullptr;  // lives for the rest of the process
  qn_core::enh::Enhancements enhancements;
  bool wide_gameplay = false;
  uint8_t wide_tiles = 0;
  bool coop = false;
  bool record = false;
  bool margin_sprites = false;
  bool no_traps = false;
};

struct Emu {
  std::unique_ptr<qn_core::game::Game> game;
  qn_apu::apu::Apu apu{44100};
  RomIdentity rom;
  uint64_t session_id = 0;
  uint64_t trapset_id = 0;
};

// Where the builders and apply_features print their warnings (standard error by default).
std::ostream& standard_error();

// A session without a ROM. Cannot fail.
Emu new_emu_with(uint32_t sample_rate, const EmuFeatures& features);

// The acceptance check a ROM body passes before a session is built from it, with the
// randomizer run that follows it. The program has one gate, the expected dump's, and no
// command line, file or environment chooses another. The tests make theirs through
// `testing::RomGatePeer`, a type the library only names, so that their synthetic images take
// the very road a player's ROM takes: file, check, randomizer, spoiler, trap policy, build.
class RomGate {
 public:
  // The expected dump's check ("ROM gate: {}"), and the randomizer's own check before it runs.
  static const RomGate& expected_dump();

  qn_util::Result<qn_util::Status, qn_util::Error> check(qn_util::ByteView body) const;
  // RandoSpec::run on a body this gate passed ("randomizer: {}").
  qn_util::Result<qn_rando::Output, std::string> randomize(const qn_rando::request::RandoSpec& spec,
                                                           qn_util::ByteView body, std::ostream& diag) const;

 private:
  friend struct testing::RomGatePeer;
  using Accepts = std::function<bool(qn_util::ByteView body)>;
  RomGate() = default;
  explicit RomGate(Accepts accepts) : accepts_(std::move(accepts)) {}
  Accepts accepts_;  // empty: the expected dump
};

// Reads the ROM file ("read {path}: {reason}", an Unreadable error, when it could not be read;
// "ROM gate: {}" for a file refused from its size; "the ROM path is empty" for an empty path),
// strips an iNES header and builds from the body; answers the session and the body as read,
// before any randomizing.
qn_util::Result<std::pair<Emu, qn_util::Bytes>, qn_util::Error> emu_from_rom_file_with(
    const std::filesystem::path& path, uint32_t sample_rate, const EmuFeatures& features,
    std::ostream& diag = standard_error(), const RomGate& gate = RomGate::expected_dump());

// The ROM check ("ROM gate: {}"), the randomizer when asked for ("randomizer: {}"), then
// the build.
qn_util::Result<Emu, qn_util::Error> emu_from_rom_body_with(qn_util::ByteView body, uint32_t sample_rate,
                                                            const EmuFeatures& features,
                                                            std::ostream& diag = standard_error(),
                                                            const RomGate& gate = RomGate::expected_dump());

// The randomizer's log after a successful run: every line into the run's log as
// "randomizer: {line}", and each line that says a step did less than asked (an option
// skipped, a palace style given up) also on `user`, so that the player sees it.
void report_rando_log(const qn_rando::Output& out, std::ostream& user);

// The build itself, without the ROM check: only emu_from_rom_body_with, after the check,
// and the tests call it. `vanilla` is given for a randomized session.
qn_util::Result<Emu, qn_util::Error> emu_from_trusted_body_with(qn_util::ByteView body,
                                                                std::optional<qn_util::ByteView> vanilla,
                                                                std::optional<std::string> hash_code,
                                                                uint32_t sample_rate, const EmuFeatures& features,
                                                                std::ostream& diag = standard_error());

// FNV-1a 64 over the trap table's (address, name) entries, sorted, without the display
// observer; the offset basis for an empty table.
uint64_t trapset_id(const qn_core::game::Game& game);

// What of the gameplay the two peers of a session must share, mixed into `trapset_id`.
struct IdentityParts {
  bool wide_gameplay = false;
  uint8_t wide_tiles = 0;
  qn_util::ByteView enh_identity;  // Enhancements::identity_bytes
  std::span<const uint16_t> untrapped;
  bool no_traps = false;
};
uint64_t session_id_from(uint64_t trapset_id, const IdentityParts& parts);

// Hands the identity's untrapped routines back to their native code, then leaves to ROM
// code every trap whose routine the randomizer changed; answers the new list.
std::vector<uint16_t> apply_rom_untraps(qn_core::game::Game& game, const RomIdentity& rom);

// Changes a running session's features in place (the options menu). The randomizer request
// and `no_traps` are fixed at build time and not read here.
void apply_features(Emu& emu, const EmuFeatures& features, std::ostream& diag = standard_error());

}  // namespace qn_native::app
