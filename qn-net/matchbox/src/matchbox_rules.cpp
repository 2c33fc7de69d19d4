// The parts of the transport that need no network: ICE servers in webrtcbin's form, the
// connection stage, the time-out texts, the clock and the debug form of Progress.

#include <chrono>

#include "qn_net/matchbox.hpp"
#include "qn_util/text.hpp"

namespace qn_net::matchbox {

namespace {

bool starts_with_ignore_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}


}  // namespace

std::string Progress::debug() const {
  std::string out = std::string("Progress { joined: ") + (joined ? "true" : "false") + ", peers: [";
  for (size_t i = 0; i < peers.size(); ++i) out += (i ? ", " : "") + qn_util::text::quoted(peers[i]);
  return out + "] }";
}

std::string percent_escape(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

WebrtcIce webrtc_ice(const ice::IceConfig& config) {
  WebrtcIce out;
  const std::string user = percent_escape(config.username.value_or(""));
  const std::string credential = percent_escape(config.credential.value_or(""));
  for (const std::string& url : config.urls) {
    // "turn:host:port?transport=udp" becomes "turn://user:credential@host:port?transport=udp".
    if (starts_with_ignore_case(url, "turns:") || starts_with_ignore_case(url, "turn:")) {
      const bool secure = starts_with_ignore_case(url, "turns:");
      const std::string_view rest = std::string_view(url).substr(secure ? 6 : 5);
      out.turn_servers.push_back(std::string(secure ? "turns://" : "turn://") + user + ":" + credential + "@" +
                                 std::string(rest));
    } else if (starts_with_ignore_case(url, "stun:") && !out.stun_server) {
      out.stun_server = "stun://" + url.substr(5);
    } else {
      out.unused.push_back(url);
    }
  }
  return out;
}

uint8_t stage_of(const transport::ZivaState& state, bool peer_known, const Progress& progress) {
  using K = transport::ZivaState::Kind;
  if (state.kind == K::PeerLeft || state.kind == K::RoomFull || state.kind == K::Failed) return 4;
  if (peer_known) return 3;
  if (!progress.peers.empty()) return 2;
  return progress.joined ? 1 : 0;
}

std::string server_of(std::string_view room_url) {
  const size_t scheme = room_url.find("://");
  const size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t slash = room_url.find('/', from);
  return std::string(room_url.substr(0, slash));
}

std::string join_timeout_text(std::string_view room_url, uint64_t seconds) {
  return "could not join the room on the signal server " + server_of(room_url) + " within " +
         std::to_string(seconds) + " s; check that re-dozeda is running there and that the signal URL is right";
}

std::string ice_timeout_text(uint64_t seconds) {
  return "the other player is in the room but the peer ziva did not open within " + std::to_string(seconds) +
         " s; on one machine or LAN set ICE servers to 'none' and check the firewall, across the internet make "
         "sure UDP is not blocked or add a TURN server (see README.md)";
}

uint64_t clock_ms() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace qn_net::matchbox
