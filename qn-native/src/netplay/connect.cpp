#include "qn_native/netplay/connect.hpp"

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

}  // namespace qn_native::netplay
