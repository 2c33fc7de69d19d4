// The dialog encoder on any text: it gives the randomizer encoder's bytes, refuses what
// that refuses, and the message form only adds the terminator.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qn_content/text.hpp"
#include "qn_rando/text.hpp"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto ours = qn_content::text::encode(input);
  auto ref = qn_rando::text::encode(input);
  require(ours.ok() == ref.ok());
  auto message = qn_content::text::encode_message(input);
  require(message.ok() == ours.ok());
  if (!ours.ok()) {
    require(!ours.error().message().empty() && message.error() == ours.error());
    return 0;
  }
  require(*ours == *ref);
  require(message->size() == ours->size() + 1 && message->back() == qn_content::text::GLYPH_END);
  return 0;
}
