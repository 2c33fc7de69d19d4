/*
 * Produces reproducible random flag records and tests one shape among them. random_records draws
 * from a Mersenne Twister seeded with `seed`, so the same count and seed always give the same
 * list. encounters_only picks out the records whose overworld group differs from the defaults only
 * in its four encounter fields.
 */
#include "qn_rando_testkit/random_records.hpp"

#include <random>
#include <type_traits>

namespace qn_rando_testkit {

using qn_rando::flags::Flags;

std::vector<Flags> random_records(size_t count, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<Flags> out;
  for (size_t n = 0; n < count; ++n) {
    Flags f;
    qn_rando::flags::for_each_group(f, true, [&](auto& group) {
      using G = std::remove_cvref_t<decltype(group)>;
      for (const qn_rando::flags::Field<G>& field : qn_rando::flags::fields_of<G>()) {
        // About one field in three is set; the rest keep their defaults.
        if (gen() % 3 != 0) continue;
        const uint32_t lo = field.def.type == qn_rando::flags::FieldType::Range ? field.def.lo : 0;
        // Values fall in [lo, hi] for Range fields and in [0, hi] otherwise; for example, lo 2 and
        // hi 5 give 2 + gen() % 4.
        field.set(group, lo + static_cast<uint32_t>(gen() % (field.def.hi - lo + 1)));
      }
    });
    // About two records in three have their overworld reset to defaults, keeping only the
    // encounter fields.
    if (gen() % 3 != 0) {
      const qn_rando::flags::OverworldFlags moved = f.overworld;
      f.overworld = {};
      f.overworld.encounter_rate = moved.encounter_rate;
      f.overworld.shuffle_encounters = moved.shuffle_encounters;
      f.overworld.allow_unsafe_path_encounters = moved.allow_unsafe_path_encounters;
      f.overworld.include_lava_in_encounter_shuffle = moved.include_lava_in_encounter_shuffle;
    }
    out.push_back(f);
  }
  return out;
}

bool encounters_only(const Flags& f) {
  qn_rando::flags::OverworldFlags kept;
  kept.encounter_rate = f.overworld.encounter_rate;
  kept.shuffle_encounters = f.overworld.shuffle_encounters;
  kept.allow_unsafe_path_encounters = f.overworld.allow_unsafe_path_encounters;
  kept.include_lava_in_encounter_shuffle = f.overworld.include_lava_in_encounter_shuffle;
  // True only when the four encounter fields are the sole difference from default overworld flags
  // and at least one of them does differ.
  return f.overworld == kept && f.overworld != qn_rando::flags::OverworldFlags{};
}

}  // namespace qn_rando_testkit
