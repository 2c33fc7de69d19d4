// The shell stands in folders by job, and each folder includes only the folders listed
// before it: the shared base at the bottom, the two programs (headless and windowed) at the
// top, and nothing below reaching for what is built over it. The reader of the rule is the
// test kit's (qn_util_testkit/folder_order.hpp).

#include "qn_util_testkit/folder_order.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

const qn_util_testkit::FolderOrder ORDER{
    fs::path(QN_TEST_SOURCE_DIR).parent_path(),
    "qn_native",
    // Lowest first.
    {"base", "settings", "command_line", "audio", "session", "input", "saves", "display", "presence", "netplay",
     "headless", "window", "options", "windowed"},
    // The libraries qn_native builds on.
    {"qn_util/", "qn_assets/", "qn_ppu/", "qn_apu/", "qn_core/", "qn_render/", "qn_verify/", "qn_rando/", "qn_net/"},
};

TEST(FolderOrder, EveryFolderIsInTheOrder) {
  for (const std::string& why : ORDER.unplaced()) ADD_FAILURE() << why;
}

TEST(FolderOrder, EachFolderIncludesOnlyFoldersBeforeIt) {
  const qn_util_testkit::FolderOrder::Reading read = ORDER.read();
  for (const std::string& fault : read.faults) ADD_FAILURE() << fault;
  EXPECT_GT(read.files, 80u);
  EXPECT_GT(read.includes, 600u);
}

// The shell's own forms: its private header, the platform library over it, its two programs.
TEST(FolderOrder, TheShellsIncludesArePlaced) {
  const fs::path base_file = ORDER.src() / "base" / "x.cpp", headless_file = ORDER.src() / "headless" / "x.cpp",
                 windowed_file = ORDER.src() / "windowed" / "x.cpp", netplay_file = ORDER.src() / "netplay" / "x.cpp";
  const struct {
    const fs::path& file;
    std::string_view folder;
    std::string line;
    bool allowed;
  } cases[] = {
      {headless_file, "headless", "#include \"outputs.hpp\"", true},  // beside it
      {windowed_file, "windowed", "#include \"headless/outputs.hpp\"", true},
      {base_file, "base", "#include \"headless/outputs.hpp\"", false},
      {windowed_file, "windowed", "#include \"qn_native/base/diag.hpp\"", true},
      {netplay_file, "netplay", "#include \"qn_net/matchbox.hpp\"", true},
      {netplay_file, "netplay", "#include \"qn_native/windowed/event_loop.hpp\"", false},
      {headless_file, "headless", "#include \"qn_native/windowed/startup.hpp\"", false},
      {windowed_file, "windowed", "#include \"qn_native_platform/sdl_window.hpp\"", false},
      {windowed_file, "windowed", "#include \"qn_enh_ui/panels.hpp\"", false},
      {windowed_file, "windowed", "#include \"qn_native/event_loop.hpp\"", false},  // no folder
  };
  for (const auto& c : cases) EXPECT_EQ(ORDER.fault(c.file, c.folder, c.line).empty(), c.allowed) << c.line;
}

}  // namespace
