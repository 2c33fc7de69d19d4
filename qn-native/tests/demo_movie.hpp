#pragma once
// A demo movie of three frames in either format the program plays, made by the tests
// themselves: player 1 presses Start, nothing, then A.

#include <string>
#include <string_view>

#include "qn_util/bytes.hpp"
#include "zip_builder.hpp"

namespace qn_native::testing {

inline constexpr size_t DEMO_MOVIE_FRAMES = 3;

// The file's bytes: an fm2 text movie for the name "demo.fm2", a bk2 archive for "demo.bk2".
inline qn_util::Bytes demo_movie(std::string_view name) {
  if (name.ends_with(".fm2")) {
    const std::string text = "version 3\n|0|....T...|||\n|0|........|||\n|0|.......A|||\n";
    return qn_util::Bytes(text.begin(), text.end());
  }
  qn_verify::testing::ZipArchive bk2;
  bk2.members = {qn_verify::testing::member("Header.txt", "Platform NES\nGameName Quenari II (USA)\n"),
                 qn_verify::testing::member("Input Log.txt",
                                            "[Input]\nLogKey:#Reset|Power|#P1 Up|P1 Down|P1 Left|P1 Right|P1 Start|"
                                            "P1 Select|P1 B|P1 A|\n|..|....S...|\n|..|........|\n|..|.......A|\n"
                                            "[/Input]\n")};
  return qn_verify::testing::build_zip(bk2);
}

}  // namespace qn_native::testing
