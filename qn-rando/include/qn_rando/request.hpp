#pragma once
// The executable's randomizer request: the four command-line options turned into one
// request, applied to the checked ROM body in memory before a game is built. The
// randomized body is never written to disk; the spoiler is, when asked for.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "qn_rando/flags.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_rando::request {

// IPS offsets reach 16 MiB; a sprite patch file larger than that is not one.
inline constexpr size_t MAX_SPRITE_IPS_BYTES = size_t{16} << 20;

// A command line the request refuses; Unreadable when the sprite patch file could not be read
// (missing, not a regular file, refused by the system), as against options that do not fit or
// a file refused for its size.
struct RequestError : qn_util::Error {};

struct RandoSpec {
  std::string seed;                          // empty when --seed was not given
  std::optional<std::string> spoiler;        // the path as typed
  std::optional<qn_util::Bytes> sprite_ips;  // the whole --sprite-ips file
  flags::Flags flags;                        // the defaults when --rando-flags was not given

  // A request when any of seed, flags and sprite patch is given; nothing when none is; the
  // command-line error text otherwise. The sprite patch is read here, so a missing file is
  // reported before anything is randomized; its content is checked when it is applied.
  static qn_util::Result<std::optional<RandoSpec>, RequestError> from_cli(std::optional<std::string_view> seed,
                                                                          std::optional<std::string_view> flag_string,
                                                                          std::optional<std::string_view> spoiler,
                                                                          std::optional<std::string_view> sprite_ips);

  // Randomizes the checked body and writes the spoiler file when asked for, reporting the
  // spoiler's fate on `diag`: the caller's stream, which the caller chooses (the shell's own,
  // behind its mask), never standard error by default. The error text is "randomizer: {}"
  // with the randomizer's message.
  qn_util::Result<Output, std::string> run(qn_util::ByteView body, std::ostream& diag) const;
  // The same without the acceptance check: for the tests' synthetic image.
  qn_util::Result<Output, std::string> run_unverified(qn_util::ByteView body, std::ostream& diag) const;

  // Keeps the request for the rest of the process (the shell hands it to every game build).
  // Called once at start-up, from the event-loop thread.
  static const RandoSpec& leak(RandoSpec spec);
};

// "sram.sav", "sram-coop.sav", "sram-{tag}.sav", "sram-coop-{tag}.sav".
std::string sram_file_name(std::optional<std::string_view> tag, bool coop);

}  // namespace qn_rando::request
