#pragma once
// The program's netplay transport: a request from the shell opens the matchbox transport
// (WebRTC through the signalling server) and puts the session of the asked kind over it.

#include "qn_native/windowed/event_loop.hpp"
#include "qn_net/matchbox.hpp"

namespace qn_native::netplay {

event_loop::NetplayConnect matchbox_connect(qn_net::matchbox::Options options = {});

}  // namespace qn_native::netplay
