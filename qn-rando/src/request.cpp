/*
 * Turns randomizer command-line options into a RandoSpec and runs it on a ROM body. from_cli
 * checks the options and reads the optional sprite patch file before anything runs. run or
 * run_unverified then passes the stored seed, flags and patch bytes to the randomizer. finish
 * prefixes any randomizer error and writes the spoiler text when a spoiler path was given. leak
 * keeps specs alive until the process ends, so callers can hold plain references to them.
 */
#include "qn_rando/request.hpp"

#include <forward_list>
#include <ostream>

#include "qn_util/fs.hpp"
#include "qn_util/secret.hpp"

namespace qn_rando::request {

namespace {

using qn_util::err;

// A failed spoiler write is only reported on diag, and the randomized output is still returned, so
// the spoiler never decides success. The path is passed through secret::shown before it is
// printed.
qn_util::Result<Output, std::string> finish(const RandoSpec& spec, RandoResult<Output> result, std::ostream& diag) {
  if (!result) return err("randomizer: " + result.error().message());
  if (spec.spoiler) {
    auto written = qn_util::write_file_atomic(*spec.spoiler, qn_util::as_bytes(result->spoiler));
    const std::string shown = qn_util::secret::shown(*spec.spoiler);
    if (written)
      diag << "randomizer: spoiler written to " << shown << "\n";
    else
      diag << "randomizer: could not write spoiler " << shown << ": " << written.error().message() << "\n";
  }
  return std::move(*result);
}

}  // namespace

// Returns an empty optional when none of seed, flags or sprite patch is given, meaning no
// randomization was asked for. A spoiler path is accepted whenever at least one of those three is
// present.
qn_util::Result<std::optional<RandoSpec>, RequestError> RandoSpec::from_cli(std::optional<std::string_view> seed,
                                                                           std::optional<std::string_view> flag_string,
                                                                           std::optional<std::string_view> spoiler,
                                                                           std::optional<std::string_view> sprite_ips) {
  if (!seed && !flag_string && !sprite_ips) {
    if (spoiler) return err(RequestError{{"--rando-spoiler needs --seed and/or --rando-flags"}});
    return std::optional<RandoSpec>{};
  }
  RandoSpec spec;
  if (seed) spec.seed = *seed;
  if (spoiler) spec.spoiler = std::string(*spoiler);
  if (flag_string) {
    auto parsed = flags::Flags::from_flag_string(*flag_string);
    if (!parsed) return err(RequestError{{"--rando-flags: " + parsed.error().message()}});
    spec.flags = *parsed;
  }
  if (sprite_ips) {
    // The patch file is read whole, with MAX_SPRITE_IPS_BYTES as the limit, and the path appears
    // in the error only through secret::shown.
    auto bytes = qn_util::read_file(std::string(*sprite_ips), MAX_SPRITE_IPS_BYTES);
    if (!bytes)
      return err(RequestError{qn_util::with_context("--sprite-ips " + qn_util::secret::shown(*sprite_ips) + ": ", bytes.error())});
    spec.sprite_ips = std::move(*bytes);
  }
  return std::optional<RandoSpec>(std::move(spec));
}

qn_util::Result<Output, std::string> RandoSpec::run(qn_util::ByteView body, std::ostream& diag) const {
  return finish(*this, randomize_with(body, seed, flags, sprite_ips), diag);
}

qn_util::Result<Output, std::string> RandoSpec::run_unverified(qn_util::ByteView body, std::ostream& diag) const {
  return finish(*this, randomize_unverified(body, seed, flags, sprite_ips), diag);
}

// A forward_list never moves its nodes on push_front, so each reference returned here stays valid
// as more specs are kept.
const RandoSpec& RandoSpec::leak(RandoSpec spec) {
  static std::forward_list<RandoSpec> kept;  // never freed: the references live as long as the process
  kept.push_front(std::move(spec));
  return kept.front();
}

// Builds the save file name from the co-op switch and the optional tag. For example, tag "b" with
// coop gives "sram-coop-b.sav", and no tag without coop gives "sram.sav".
std::string sram_file_name(std::optional<std::string_view> tag, bool coop) {
  std::string name = coop ? "sram-coop" : "sram";
  if (tag) name += "-" + std::string(*tag);
  return name + ".sav";
}

}  // namespace qn_rando::request
