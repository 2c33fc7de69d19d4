// Seeds for the bk2 target: whole archives as a movie tool writes them (stored and
// deflated members), and control inputs for the target's own builder — four control bytes,
// then text whose first half becomes Header.txt and second half the input log's rows.
#include <string>

#include "../tests/zip_builder.hpp"
#include "fuzz_seeds.hpp"

namespace {

const std::string kHeader = "Platform NES\nGameName Quenari II (USA)\nSHA1 0\n";
const std::string kLog =
    "[Input]\nLogKey:#Reset|Power|#P1 Up|P1 Down|P1 Left|P1 Right|P1 Start|P1 Select|P1 B|P1 A|"
    "#P2 Up|P2 Down|P2 Left|P2 Right|P2 Start|P2 Select|P2 B|P2 A|\n"
    "|..|........|........|\n|..|...R...A|.L......|\n|P.|U...S...|........|\n|.r|.D...sB.|UDLRSsBA|\n[/Input]\n";

}  // namespace

int main(int argc, char** argv) {
  namespace t = qn_verify::testing;
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  for (uint16_t method : {0, 8}) {
    t::ZipArchive a;
    a.members = {t::member("Header.txt", kHeader, method), t::member("Input Log.txt", kLog, method)};
    qn_fuzz::write_seed(dir, "movie-" + std::to_string(method) + ".bk2", t::build_zip(a));
  }
  std::string rows = "|..|...R...A|\n|..|U.......|\n|r.|.D..S.B.|\n";
  rows.resize(kHeader.size(), '\n');  // the halves split where the header ends
  for (uint8_t control : {0x00, 0x05, 0x09, 0x4D}) {
    qn_fuzz::write_seed(dir, "built-" + std::to_string(control),
                        std::string{static_cast<char>(control), 'a', 'b', 'c'} + kHeader + rows);
  }
  return 0;
}
