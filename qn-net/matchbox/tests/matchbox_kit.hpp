#pragma once
// What the transport's network tests share: transports that gather candidates on 127.0.0.1
// only, and bounded waits (nothing here is timed: a bound only stops a test that would hang,
// so it is a minute, far above what a busy machine needs to open a connection).

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>

#include "qn_net/matchbox.hpp"
#include "signal_server.hpp"

namespace qn_net::matchbox::testing {

using namespace std::chrono_literals;
using K = transport::ZivaState::Kind;

inline constexpr std::chrono::milliseconds HANG_BOUND = 60s;

// The stage time-outs are the shell's, tuned to tell a user soon that a peer is unreachable;
// a loaded machine can take longer than that to open an honest connection, so the tests give
// each stage the hang bound. Tests of the time-outs themselves set their own.
inline Options local() {
  Options o;
  o.loopback_only = true;
  o.join_timeout_ms = o.ice_timeout_ms = static_cast<uint64_t>(HANG_BOUND.count());
  return o;
}

inline MatchboxTransport open_at(const std::string& room_url, Options options = local()) {
  return MatchboxTransport::connect(room_url, *ice::IceConfig::parse("none"), std::move(options));
}

// Calls recv on each transport (dropping what arrives) until `done` holds or the bound passes.
template <class Done>
bool pump(std::initializer_list<MatchboxTransport*> ts, Done done, std::chrono::milliseconds bound = HANG_BOUND) {
  const auto until = std::chrono::steady_clock::now() + bound;
  transport::PacketList sink;
  while (std::chrono::steady_clock::now() < until) {
    for (auto* t : ts) t->recv(sink);
    sink.clear();
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// Until `done` holds; `done` does its own reading.
template <class Done>
bool until(Done done, std::chrono::milliseconds bound = HANG_BOUND) {
  return pump({}, done, bound);
}

// a joins the room first (so it is member m1 and makes the offer), then b.
struct Pair {
  explicit Pair(const std::string& room_url, Options a_options = local(), Options b_options = local())
      : a(open_at(room_url, std::move(a_options))) {
    joined_first = pump({&a}, [&] { return a.stage() == 1; });
    b.emplace(open_at(room_url, std::move(b_options)));
  }
  bool connect() {
    return joined_first &&
           pump({&a, &*b}, [&] { return a.state().kind == K::Connected && b->state().kind == K::Connected; });
  }
  MatchboxTransport a;
  bool joined_first = false;
  std::optional<MatchboxTransport> b;
};

}  // namespace qn_net::matchbox::testing
