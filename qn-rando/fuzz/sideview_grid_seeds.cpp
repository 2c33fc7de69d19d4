// Seeds for the side-view grid target: object set, 32 floor bytes, a 4-byte area header,
// four query bytes (column, first row, end row, end column), then commands of five bytes
// (has-parameter flag, parameter, column, row, object).
#include "fuzz_seeds.hpp"
#include "qn_rando/sideview.hpp"

namespace {

using qn_rando::sideview::Command;

qn_util::Bytes area(uint8_t set, uint8_t pages, std::initializer_list<Command> commands) {
  qn_util::Bytes s = {set};
  for (unsigned i = 0; i < 32; ++i) s.push_back(static_cast<uint8_t>(i % 3 == 0 ? 0x02 + i : 0x40 | i));
  s.insert(s.end(), {0x00, static_cast<uint8_t>((pages - 1) << 5 | 0x10), 0x00, 0x00});
  s.insert(s.end(), {12, 0, 13, static_cast<uint8_t>(pages * 16)});
  for (const Command& c : commands) s.insert(s.end(), {uint8_t{c.has_param}, c.param, c.column, c.row, c.object});
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  qn_fuzz::write_seed(dir, "flat", area(0, 1, {}));
  qn_fuzz::write_seed(dir, "floors", area(1, 2, {{false, 0, 4, Command::FLOOR_ROW, 0x05},
                                                {false, 0, 20, Command::FLOOR_ROW, 0x43},
                                                {false, 0, 9, 8, 0x21},
                                                {false, 0, 26, 10, 0x32}}));
  qn_fuzz::write_seed(dir, "items", area(2, 4, {{true, 0x07, 6, 9, Command::ITEM_OBJECT},
                                               {false, 0, 15, Command::EXTENDED_ROW, 0x11},
                                               {false, 0, 33, 5, 0x52},
                                               {true, 0x0C, 50, 11, Command::ITEM_OBJECT},
                                               {false, 0, 60, Command::FLOOR_ROW, 0x81}}));
  return 0;
}
