#pragma once
// A signalling server for the tests, on 127.0.0.1 and a free port, with its own thread: a
// room per URL path ("/qn-<room>"), an id per member, announcements of members that join
// and leave, signals relayed to a member of the same room, 409 for a member too many (set
// by a plain handler before the upgrade), frames capped at 64 KiB. Also a bare client that
// joins a room and sends whatever a test wants.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qn_util/result.hpp"

namespace qn_net::test_signal {

class SignalServer {
 public:
  struct Options {
    size_t room_capacity = 2;
    // Sent to each member right after its id when not empty: a frame of the test's choosing,
    // for what a client must refuse (this server caps only what it receives).
    std::string after_id;
    // Signals between members wait at the server until `release_signals`: two members are
    // then in the room and their peer connection cannot begin before the test lets it.
    bool hold_signals = false;
  };
  static qn_util::Result<std::unique_ptr<SignalServer>, std::string> start(Options options);
  static qn_util::Result<std::unique_ptr<SignalServer>, std::string> start() { return start(Options{}); }
  ~SignalServer();

  uint16_t port() const;
  // "ws://127.0.0.1:PORT"
  std::string url() const;
  // Members now in the room "/qn-<room>".
  size_t members(const std::string& room) const;
  // Relays the signals held so far, in order, and every later one at once.
  void release_signals();
  // Closes every connection and stops listening; later connections are refused.
  void stop();

  struct Impl;

 private:
  explicit SignalServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A WebSocket client of the signalling server that the test drives by hand.
class BareClient {
 public:
  // Connects to the room URL; nothing when the upgrade is refused (the status is kept).
  static qn_util::Result<std::unique_ptr<BareClient>, std::string> connect(const std::string& room_url);
  ~BareClient();
  void send_text(const std::string& text);
  // The text frames received so far.
  std::vector<std::string> received() const;

  struct Impl;

 private:
  explicit BareClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qn_net::test_signal
