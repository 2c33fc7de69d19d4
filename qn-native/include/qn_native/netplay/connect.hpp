#pragma once
// The program's netplay transport: a request from the shell opens the matchbox transport
// (WebRTC through the signalling server) and puts the session of the asked kind over it.

#include <string>
#include <string_view>
#include <vector>

#include "qn_native/netplay/port.hpp"
#include "qn_net/matchbox.hpp"

namespace qn_native::netplay {

Connect matchbox_connect(qn_net::matchbox::Options options = {});

// The ICE servers of `ice` the transport leaves out (it takes one STUN server) that the player
// named in `written`, the --ice argument or the settings' ice_url (empty when neither was
// given), each once and as written. A server the player did not name (the second of the
// default list, brought in by default or by the word "default") is nobody's choice, and
// nothing to tell.
std::vector<std::string> unused_named_ice_servers(const qn_net::ice::IceConfig& ice, std::string_view written);

}  // namespace qn_native::netplay
