/*
 * Computes the reference hashes: every reference preset is run with every reference seed on the
 * synthetic vanilla body and the fixed sprite patch, giving 10 × 5 = 50 records in
 * preset-then-seed order.
 */
#include "qn_rando_testkit/reference_outputs.hpp"

#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/presets.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/sha1.hpp"

namespace qn_rando_testkit {

namespace {

std::string sha1_hex(qn_util::ByteView bytes) { return qn_util::hex_lower(qn_util::sha1(bytes)); }

}  // namespace

std::vector<std::string_view> reference_seeds() { return {"", "7", "12345", "reference", "a longer seed text"}; }

qn_util::Bytes reference_sprite_patch() {
  // An IPS patch of two records between the PATCH header and EOF.
  return {'P', 'A', 'T', 'C', 'H',                  //
          0x02, 0x00, 0x20, 0x00, 0x02, 0x11, 0x22,  // two bytes of CHR tile 1
          0x00, 0x28, 0x5A, 0x00, 0x03, 0x0F, 0x16, 0x30,  // the hero's first palette site
          'E', 'O', 'F'};
}

std::vector<ReferenceOutput> reference_outputs(const SyntheticVanilla& vanilla) {
  std::vector<ReferenceOutput> out;
  for (const Preset& preset : reference_presets())
    for (std::string_view seed : reference_seeds()) {
      // Body and spoiler start empty; a failed run fills only body, with the error text.
      ReferenceOutput r{std::string(preset.name), std::string(seed), {}, {}};
      auto run = qn_rando::randomize_unverified(vanilla.body(), seed, preset.flags, reference_sprite_patch());
      if (run) {
        // The hashes are lowercase hex SHA-1, so any change to the output bytes or the spoiler
        // text changes the record.
        r.body = sha1_hex(run->body);
        r.spoiler = sha1_hex(qn_util::as_bytes(run->spoiler));
      } else {
        r.body = "error: " + run.error().message();
      }
      out.push_back(std::move(r));
    }
  return out;
}

}  // namespace qn_rando_testkit
