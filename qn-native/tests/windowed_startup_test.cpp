// Start-up's own rules: where the ROM comes from, what a run without one says, and what the
// log learns of the command line.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qn_native/windowed.hpp"
#include "session_kit.hpp"

namespace {

using namespace qn_native;
using qn_native::testing::TempDir;

config::EnvGetter env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(WindowedStartup, RomResolutionOrderAndTheNoRomMessage) {
  TempDir dir("rom_resolution");
  const std::string rom = (dir.path / "game.nes").string();
  std::ofstream(rom) << "x";
  const std::string stale = (dir.path / "gone.nes").string();
  const auto env = env_of({{"XDG_DATA_HOME", (dir.path / "xdg").string()}, {"QN_ROM", rom}});
  const auto env_none = env_of({{"XDG_DATA_HOME", (dir.path / "xdg").string()}});

  config::NativeConfig settings;
  settings.rom_path = stale;
  // --rom wins unchecked.
  EXPECT_EQ(*windowed::resolve_rom_path(std::string("missing.nes"), settings, env), "missing.nes");
  // A stale remembered path falls through to QN_ROM, saying nothing about it.
  EXPECT_EQ(*windowed::resolve_rom_path(std::nullopt, settings, env), rom);
  // Nothing usable: the message names the settings file and the stale path.
  auto none = windowed::resolve_rom_path(std::nullopt, settings, env_none);
  ASSERT_FALSE(none);
  const std::string settings_file = (dir.path / "xdg" / "qnrs" / "qn-native.json").string();
  EXPECT_TRUE(none.error().text.starts_with("The Quenari II ROM remembered in " + settings_file +
                                            " is no longer at " + stale + " (moved or deleted?).\nTo play"))
      << none.error().text;
  // QN_ROM empty or naming a directory counts as unset; a blank remembered path as none.
  settings.rom_path = "   ";
  for (const std::string& value : {std::string(), dir.path.string()}) {
    auto r = windowed::resolve_rom_path(std::nullopt, settings,
                                        env_of({{"XDG_DATA_HOME", dir.path.string()}, {"QN_ROM", value}}));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with("No Quenari II ROM found yet.\n")) << value;
  }
  EXPECT_EQ(windowed::no_rom_message(std::nullopt, env_none),
            "No Quenari II ROM found yet.\nTo play, do one of these:\n"
            "  - drop your Quenari II (USA) .nes file onto the game window, or\n"
            "  - run qn-native --rom PATH/TO/quenari2.nes (or set $QN_ROM).\n"
            "qnrs remembers the file for next time. The ROM itself is never copied.");
}

TEST(WindowedStartup, RememberingAPathStoresItAbsoluteOnce) {
  config::NativeConfig settings;
  EXPECT_TRUE(windowed::remember_rom_path(settings, "rel/game.nes"));
  ASSERT_TRUE(settings.rom_path);
  EXPECT_TRUE(std::filesystem::path(*settings.rom_path).is_absolute());
  EXPECT_TRUE(settings.rom_path->ends_with("rel/game.nes"));
  EXPECT_FALSE(windowed::remember_rom_path(settings, "rel/game.nes"));
  EXPECT_TRUE(windowed::remember_rom_path(settings, "/other.nes"));
}

TEST(WindowedStartup, TheArgumentsBreadcrumbMasksEveryCredential) {
  const std::vector<std::string> args{"--ice",
                                      "turn:h:3478 username=u CREDENTIAL=s3cret,stun:x credential=two",
                                      "--rom", "a \"b\"\\c.nes", "credential="};
  EXPECT_EQ(windowed::args_breadcrumb(args),
            "args: [\"--ice\", \"turn:h:3478 username=u CREDENTIAL=***,stun:x credential=***\", \"--rom\", "
            "\"a \\\"b\\\"\\\\c.nes\", \"credential=***\"]");
  EXPECT_EQ(windowed::args_breadcrumb({}), "args: []");
}

}  // namespace
