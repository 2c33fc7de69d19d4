// Arbitrary text as an ICE server list and as a signal URL plus room name: the parsers never
// crash, an accepted room URL has the promised shape, no refusal shows what follows a "=" in
// the text (which may be a credential) but the mask, and the log's mask never splits a token
// (it may join some, hiding a password that holds a comma).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qn_net/ice.hpp"
#include "qn_net/room.hpp"
#include "qn_util/secret.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ice = qn_net::ice::IceConfig::parse(text);
  if (ice) {
    (void)ice->describe();
  } else {
    const std::string& reason = ice.error().reason;
    for (size_t eq = reason.find('='); eq != std::string::npos; eq = reason.find('=', eq + 1))
      if (eq + 1 < reason.size() && reason[eq + 1] != '"' && reason[eq + 1] != '*' && reason[eq + 1] != '.') std::abort();
  }
  const std::string masked = qn_util::secret::masked(text);
  if (qn_util::secret::tokenize(masked).size() > qn_util::secret::tokenize(text).size()) std::abort();
  const size_t cut = text.find('\n');
  const std::string_view signal = text.substr(0, cut);
  const std::string_view room = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
  const auto url = qn_net::room_url(signal, room);
  if (url && (url->find("/qn-") == std::string::npos || !qn_net::room_name_valid(room))) std::abort();
  return 0;
}
