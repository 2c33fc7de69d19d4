#include "qn_net/transport.hpp"

namespace qn_net::transport {

std::string TransportError::message() const {
  switch (kind) {
    case Kind::NotConnected: return "not connected";
    case Kind::Closed: return "ziva closed";
    case Kind::Other: return "transport error: " + text;
  }
  return "transport error";
}

}  // namespace qn_net::transport
