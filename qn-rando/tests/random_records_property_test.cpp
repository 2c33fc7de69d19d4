// The output checker over records drawn at random: every game the pipeline writes is one the
// checker reads, whatever the options asked, among them overworlds that change only their
// encounters and wizards that ask no magic containers.

#include <gtest/gtest.h>

#include "checked_run.hpp"
#include "qn_rando_testkit/random_records.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando {
namespace {

TEST(RandomRecordsProperty, EveryGameWrittenPassesTheChecker) {
  const qn_rando_testkit::SyntheticVanilla v;
  // The sanitizer tree runs many times slower and takes a sixth.
  const size_t count = testing::CHECKED_SEEDS == 1 ? 30 : 180;
  size_t written = 0, encounters_only = 0, no_wizard_containers = 0;
  for (const flags::Flags& f : qn_rando_testkit::random_records(count, 20261217)) {
    SCOPED_TRACE(f.to_flag_string());
    Output out;
    const std::vector<std::string> problems = testing::checked_run(v.body(), "a", f, nullptr, &out);
    if (!problems.empty() && problems[0].starts_with("no output: no valid seed")) continue;
    EXPECT_EQ(problems, std::vector<std::string>{});
    ++written;
    encounters_only += qn_rando_testkit::encounters_only(f);
    no_wizard_containers += out.spoiler.find("Wizards need no magic containers") != std::string::npos;
  }
  // The sample holds games of the kinds the checker once failed on.
  EXPECT_GT(written, count * 8 / 10);
  EXPECT_GT(encounters_only, count / 20);
  EXPECT_GT(no_wizard_containers, count / 20);
}

}  // namespace
}  // namespace qn_rando
