// The side-view reader on any bytes: it never reads past them, and it accepts and refuses
// exactly what the randomizer's codec does, with the same header, commands and offsets.
#include <cstddef>
#include <cstdint>

#include "qn_content/sideview.hpp"
#include "qn_rando/sideview.hpp"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qn_util::ByteView bytes(data, size);
  auto ours = qn_content::sideview::Sideview::parse_with_offsets(bytes);
  auto ref = qn_rando::sideview::Sideview::parse_with_offsets(bytes);
  require(ours.ok() == ref.ok());
  if (!ours.ok()) {
    require(!ours.error().message().empty());
    return 0;
  }
  require(ours->header == ref->sideview.header);
  require(ours->offsets == ref->offsets);
  require(ours->commands.size() == ref->sideview.commands.size());
  for (size_t i = 0; i < ours->commands.size(); ++i) {
    const auto& a = ours->commands[i];
    const auto& b = ref->sideview.commands[i];
    require((a.has_param != 0) == b.has_param && a.param == b.param && a.column == b.column && a.row == b.row &&
            a.object == b.object);
  }
  auto plain = qn_content::sideview::Sideview::parse(bytes);
  require(plain.ok() && plain->commands == ours->commands && plain->offsets.empty());
  return 0;
}
