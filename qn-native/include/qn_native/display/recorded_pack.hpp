#pragma once
// What the tile recording wrote at exit, for the window to tell the player.

#include <filesystem>
#include <string>
#include <vector>

namespace qn_native::app {

struct RecordedPack {
  std::filesystem::path dir;
  // Sentences about what the directory already held and keeps, and where the recording's own
  // files went instead; the scale it drew at when that is not the one asked for.
  std::vector<std::string> notes;
};

}  // namespace qn_native::app
