// Seeds for the netplay fuzz targets, written with the encoder itself.
#include "fuzz_seeds.hpp"
#include "qn_net/wire.hpp"

int main(int argc, char** argv) {
  using namespace qn_net::wire;
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  const Message messages[] = {
      Hello{PROTO_ROLLBACK, Role::Guest, 1, 2, 3, 2, 60},
      Start{0, 2, 1, 60, {}},
      Start{0, 2, 1, 60, qn_util::Bytes(WRAM_BYTES, 0x5A)},
      Inputs{3, 1, {1, 2, 3, 4}},
      Hash{59, 77},
      Ping{5},
      Pong{6},
      Advantage{60, -3},
      Bye{8},
  };
  int n = 0;
  for (const Message& m : messages) qn_fuzz::write_seed(dir, "message" + std::to_string(n++), encode(m));
  // For the session target: a mode byte, then records of [op][len][bytes].
  qn_util::Bytes session = {0x24};
  for (uint32_t f = 0; f < 40; f += 4) {
    const qn_util::Bytes window = encode(Inputs{f, f, {1, 2, 3, 4}});
    session.push_back(33);
    session.push_back(static_cast<uint8_t>(window.size()));
    session.insert(session.end(), window.begin(), window.end());
    session.insert(session.end(), {33, 8, static_cast<uint8_t>(f), 0, 0, 0, 9, 9, 9, 9});
  }
  qn_fuzz::write_seed(dir, "session", session);
  return 0;
}
