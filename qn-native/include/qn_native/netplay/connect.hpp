#pragma once
// The program's netplay transport: a request from the shell opens the matchbox transport
// (WebRTC through the signalling server) and puts the session of the asked kind over it.

#include "qn_native/netplay/port.hpp"
#include "qn_net/matchbox.hpp"

namespace qn_native::netplay {

Connect matchbox_connect(qn_net::matchbox::Options options = {});

}  // namespace qn_native::netplay
