/*
 * Checks how a Spoiler renders. An empty one is just the title line. A header set twice keeps its
 * first position but takes the last value. Options is listed first, then the other sections in the
 * order they were first used. A section that never got a line is left out of both the contents
 * line and the body, while lines are printed exactly as given, empty or indented.
 */
#include "qn_rando/spoiler.hpp"

#include <gtest/gtest.h>

namespace qn_rando::spoiler {
namespace {

TEST(Spoiler, EmptyDocumentIsTheTitleLine) { EXPECT_EQ(Spoiler{}.render(), "qnrs randomizer spoiler\n"); }

TEST(Spoiler, HeadersKeepTheirFirstPosition) {
  Spoiler s;
  s.set_header("Seed", "first");
  s.set_header("Flags", "1");
  s.set_header("Seed", std::string("second"));
  EXPECT_EQ(s.render(), "qnrs randomizer spoiler\nSeed: second\nFlags: 1\n");
}

TEST(Spoiler, OptionsFirstEmptySectionsHiddenLinesUnchanged) {
  Spoiler s;
  s.set_header("Seed", "abc");
  s.line("Start", "  indented");
  s.section("Overworld");  // never given a line
  s.line("Palaces", "");
  s.line("Palaces", "Palace 1: 8 rooms");
  s.line("Options", "palaces.normal_style = Random");
  s.line("Start", "second");
  // `sections` still holds four entries, the empty Overworld included, even though the rendering
  // names only three.
  EXPECT_EQ(s.sections.size(), 4u);
  EXPECT_EQ(s.render(),
            "qnrs randomizer spoiler\n"
            "Seed: abc\n"
            "Contents: Options, Start, Palaces\n"
            "\n== Options ==\n"
            "palaces.normal_style = Random\n"
            "\n== Start ==\n"
            "  indented\n"
            "second\n"
            "\n== Palaces ==\n"
            "\n"
            "Palace 1: 8 rooms\n");
  // A document whose only section is empty has nothing ordered and renders as the title line
  // alone.
  Spoiler only_empty;
  only_empty.section("Options");
  EXPECT_TRUE(only_empty.ordered().empty());
  EXPECT_EQ(only_empty.render(), "qnrs randomizer spoiler\n");
}

}  // namespace
}  // namespace qn_rando::spoiler
