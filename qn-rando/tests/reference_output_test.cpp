// Reference outputs: the whole written image and spoiler of the production pipeline on the
// synthetic image, for every reference preset and seed, against digests recorded once. Any
// change to what a seed produces — a step moved, a draw added, a byte written differently —
// fails here with the preset and seed named, so that shared seeds never silently give
// another game.
//
// Changing the outputs on purpose: record them again with, from the source root,
//   build/qn-rando/testkit/qn_rando_output_digest --reference > qn-rando/tests/reference_outputs.inc
// and say in the commit (and the closing note) why every seed now gives another game.

#include <gtest/gtest.h>

#include <map>

#include "qn_rando_testkit/presets.hpp"
#include "qn_rando_testkit/reference_outputs.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando {
namespace {

using qn_rando_testkit::ReferenceOutput;

TEST(ReferenceOutputs, EveryPresetAndSeedGivesTheRecordedImageAndSpoiler) {
  const ReferenceOutput recorded[] = {
#include "reference_outputs.inc"
  };
  std::map<std::pair<std::string, std::string>, const ReferenceOutput*> by_run;
  for (const ReferenceOutput& r : recorded) by_run[{r.preset, r.seed}] = &r;
  ASSERT_EQ(by_run.size(), std::size(recorded)) << "a preset and seed recorded twice";

  const qn_rando_testkit::SyntheticVanilla vanilla;
  const std::vector<ReferenceOutput> now = qn_rando_testkit::reference_outputs(vanilla);
  EXPECT_EQ(now.size(), std::size(recorded)) << "presets or seeds changed: record the outputs again";
  EXPECT_GE(qn_rando_testkit::reference_presets().size(), 8u);
  for (const ReferenceOutput& r : now) {
    SCOPED_TRACE("preset \"" + r.preset + "\", seed \"" + r.seed + "\"");
    EXPECT_EQ(r.body.find("error"), std::string::npos) << r.body;
    const auto it = by_run.find({r.preset, r.seed});
    if (it == by_run.end()) {
      ADD_FAILURE() << "no recorded output";
      continue;
    }
    EXPECT_EQ(r.body, it->second->body) << "the written image differs";
    EXPECT_EQ(r.spoiler, it->second->spoiler) << "the spoiler differs";
  }
}

}  // namespace
}  // namespace qn_rando
