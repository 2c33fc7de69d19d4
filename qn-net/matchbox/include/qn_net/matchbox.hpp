#pragma once
// The transport the program plays netplay over: both players open a WebSocket to the same
// signalling server, meet in a named room, and the first other player in the room becomes
// the peer of a WebRTC connection with two data channels (0 ordered and reliable, 1
// unordered without retransmits). GStreamer's webrtcbin (with libnice for ICE) carries the
// peer connection and libsoup the WebSocket; both run on a private GLib main loop in the
// thread "qn-net-matchbox". None of their headers are seen here.
//
// The game thread calls recv, send, state and stage; none of them waits for that thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qn_net/ice.hpp"
#include "qn_net/transport.hpp"
#include "qn_util/result.hpp"

namespace qn_net::matchbox {

// What the signalling connection has learnt, shared with the network thread behind a mutex.
struct Progress {
  bool joined = false;             // the server admitted us and assigned our id
  std::vector<std::string> peers;  // the other members seen in the room
  // "Progress { joined: true, peers: [\"a\", \"b\"] }"
  std::string debug() const;
  friend bool operator==(const Progress&, const Progress&) = default;
};

// --- the signalling messages: one JSON text frame each ---
namespace signal {

struct Offer {
  std::string sdp;
  friend bool operator==(const Offer&, const Offer&) = default;
};
struct Answer {
  std::string sdp;
  friend bool operator==(const Answer&, const Answer&) = default;
};
struct IceCandidate {
  std::string candidate;  // an SDP "candidate:" line of the one bundled media section
  friend bool operator==(const IceCandidate&, const IceCandidate&) = default;
};
using PeerSignal = std::variant<Offer, Answer, IceCandidate>;

// Server to client.
struct IdAssigned {
  std::string id;
  friend bool operator==(const IdAssigned&, const IdAssigned&) = default;
};
struct NewPeer {
  std::string id;
  friend bool operator==(const NewPeer&, const NewPeer&) = default;
};
struct PeerLeft {
  std::string id;
  friend bool operator==(const PeerLeft&, const PeerLeft&) = default;
};
struct Relayed {
  std::string sender;
  PeerSignal data;
  friend bool operator==(const Relayed&, const Relayed&) = default;
};
using ServerMessage = std::variant<IdAssigned, NewPeer, PeerLeft, Relayed>;

// Client to server.
struct Outgoing {
  std::string receiver;
  PeerSignal data;
  friend bool operator==(const Outgoing&, const Outgoing&) = default;
};

// Longest member id accepted; longer ones are shapes we do not know.
inline constexpr size_t MAX_ID = 64;

// Nothing for a frame that is not JSON or not one of the known shapes: such frames are ignored.
std::optional<ServerMessage> read_server_message(std::string_view text);
std::string write_server_message(const ServerMessage& message);
std::optional<Outgoing> read_client_message(std::string_view text);
std::string write_client_message(const Outgoing& message);

}  // namespace signal

// --- ICE servers as webrtcbin takes them ---

// webrtcbin has one STUN server and any number of TURN servers, each a URI with the user
// name and credential inside (so the TURN URIs are secrets: never log them).
struct WebrtcIce {
  std::optional<std::string> stun_server;  // "stun://host:port"
  std::vector<std::string> turn_servers;   // "turn://user:credential@host:port?transport=udp"
  // Further stun:/stuns: URLs, as written. The transport leaves them out silently; the
  // caller tells the player of those the player named.
  std::vector<std::string> unused;
};
WebrtcIce webrtc_ice(const ice::IceConfig& config);
// RFC 3986 percent-encoding of everything but the unreserved characters.
std::string percent_escape(std::string_view text);

// --- stages and time-outs ---

// 4 once the connection has ended; 3 with a peer; else 2 when another member was seen, 1
// when joined, 0 while connecting to the server.
uint8_t stage_of(const transport::ZivaState& state, bool peer_known, const Progress& progress);
// The room URL cut to scheme, host and port.
std::string server_of(std::string_view room_url);
std::string join_timeout_text(std::string_view room_url, uint64_t seconds);
std::string ice_timeout_text(uint64_t seconds);

// Milliseconds since the first call in this process (monotonic).
uint64_t clock_ms();

struct Options {
  uint64_t join_timeout_ms = 10000;  // stage 0
  uint64_t ice_timeout_ms = 15000;   // stage 2
  uint32_t connect_attempts = 2;     // to reach the signalling server at the start
  uint64_t retry_pause_ms = 1000;    // between those attempts
  std::function<uint64_t()> clock;   // clock_ms when empty
  // Bytes received on a channel and not yet taken by recv: past this the unreliable channel
  // drops and the reliable one fails the connection.
  size_t receive_limit = 16 * 1024 * 1024;
  // Gather ICE candidates on 127.0.0.1 only: two transports on one machine meet without
  // touching any other interface.
  bool loopback_only = false;
};

class MatchboxTransport {
 public:
  // Never fails: a failure to start shows as the state Failed.
  static MatchboxTransport connect(std::string room_url, std::optional<ice::IceConfig> ice, Options options = {});

  MatchboxTransport(MatchboxTransport&&) noexcept;
  MatchboxTransport& operator=(MatchboxTransport&&) noexcept;
  // Closes the WebSocket and the peer connection and joins the network thread, from any
  // stage, without waiting on the network.
  ~MatchboxTransport();

  void recv(transport::PacketList& into);
  qn_util::Result<void, transport::TransportError> send(transport::Channel channel, qn_util::ByteView bytes);
  transport::ZivaState state();
  // The connection stage, as of the last recv.
  uint8_t stage() const;
  // A copy of what the signalling connection has learnt.
  Progress progress() const;

  // For tests: runs `fn` on the network thread (which can hold that thread).
  void run_on_network_thread(std::function<void()> fn);

  struct Impl;

 private:
  explicit MatchboxTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qn_net::matchbox
