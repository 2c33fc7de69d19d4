/*
 * Builds the function that opens a netplay connection over a Matchbox transport, and picks which
 * unused ICE server URLs to name. Each call opens a transport to the request's room URL, then
 * wraps it in a lockstep or rollback connection by mode. Only the matching member of Ports is set,
 * and a creation failure becomes a qn_util::Error.
 */
#include "qn_native/netplay/connect.hpp"

#include <algorithm>

#include "qn_util/secret.hpp"

namespace qn_native::netplay {

using qn_net::matchbox::MatchboxTransport;

Connect matchbox_connect(qn_net::matchbox::Options options) {
  return [options](const ConnectRequest& request) -> qn_util::Result<Ports, qn_util::Error> {
    MatchboxTransport link = MatchboxTransport::connect(request.room_url, request.ice, options);
    Ports ports;
    if (request.mode == config::NetMode::Lockstep) {
      auto conn = LockstepConnection<MatchboxTransport>::create(request.session, std::move(link), request.room);
      if (!conn) return qn_util::err(qn_util::Error{conn.error()});
      ports.lockstep = std::make_unique<LockstepOver<MatchboxTransport>>(std::move(*conn));
    } else {
      auto conn = RollbackConnection<MatchboxTransport>::create(request.session, std::move(link), request.room);
      if (!conn) return qn_util::err(qn_util::Error{conn.error()});
      ports.rollback = std::make_unique<RollbackOver<MatchboxTransport>>(std::move(*conn), request.session.role);
    }
    return ports;
  };
}

// Keeps only those unused URLs that were written exactly as a token in the setting, each named
// once. An unused URL that appears twice is named once, and one that is not among the tokens is
// left out.
std::vector<std::string> unused_named_ice_servers(const qn_net::ice::IceConfig& ice, std::string_view written) {
  // The URLs the ICE setting holds are its tokens as written, split as its reader splits them.
  const std::vector<qn_util::secret::Token> tokens = qn_util::secret::tokenize(written);
  qn_net::matchbox::WebrtcIce taken = qn_net::matchbox::webrtc_ice(ice);
  std::vector<std::string> named;
  for (std::string& url : taken.unused) {
    const bool written_here =
        std::any_of(tokens.begin(), tokens.end(), [&](const qn_util::secret::Token& t) { return t.text == url; });
    if (written_here && std::find(named.begin(), named.end(), url) == named.end()) named.push_back(std::move(url));
  }
  return named;
}

}  // namespace qn_native::netplay
