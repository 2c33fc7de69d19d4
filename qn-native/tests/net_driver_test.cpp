// Two processes on this machine play the synthetic two-pad game over the real transport and
// the tests' signalling server: each prints the state after 600 frames, which must equal a
// local run fed the same pads. Skipped where this machine cannot run them (no loopback
// network, GStreamer's WebRTC elements missing).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qn_util_testkit/temp_dir.hpp"
#include "signal_server.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct DriverRun {
  int code = -1;
  std::string out;
  std::string err;
};

class Spawned {
 public:
  explicit Spawned(std::vector<std::string> args) {
    args.insert(args.begin(), QN_NET_DRIVER_EXE);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_.path / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_.path / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  DriverRun wait() {
    DriverRun r;
    if (pid_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.out = slurp(dir_.path / "out");
    r.err = slurp(dir_.path / "err");
    return r;
  }

 private:
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  qn_util_testkit::TempDir dir_{"qn-net-driver"};
  pid_t pid_ = 0;
};

std::string final_hash(const std::string& out) {
  const size_t at = out.find("final state hash ");
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

// Host and guest in one room; both runs, host first.
std::pair<DriverRun, DriverRun> play(const std::string& room_url, const std::string& mode, std::vector<std::string> host_extra = {},
                         std::vector<std::string> guest_extra = {}) {
  std::vector<std::string> h{room_url, "host", mode, "600"}, g{room_url, "guest", mode, "600"};
  h.insert(h.end(), host_extra.begin(), host_extra.end());
  g.insert(g.end(), guest_extra.begin(), guest_extra.end());
  Spawned host(h);
  usleep(100000);  // the host joins first and makes the offer
  Spawned guest(g);
  DriverRun hr = host.wait();
  return {std::move(hr), guest.wait()};
}

void skip_unless_runnable(const DriverRun& r) {
  if (r.out.find("GStreamer element") != std::string::npos) GTEST_SKIP() << "no WebRTC elements: " << r.out;
}

TEST(NetDriver, TwoProcessesPlayLockstepAndRollbackLikeALocalRun) {
  auto server = qn_net::test_signal::SignalServer::start();
  if (!server) GTEST_SKIP() << "no loopback network for the signalling server: " << server.error();
  for (const auto& [mode, delay] : {std::pair{"lockstep", "2"}, std::pair{"rollback", "1"}}) {
    SCOPED_TRACE(mode);
    const std::string expected = final_hash(Spawned({"--local", "600", delay}).wait().out);
    ASSERT_FALSE(expected.empty());
    auto [host, guest] = play((*server)->url() + "/qn-" + mode, mode);
    skip_unless_runnable(host);
    EXPECT_EQ(host.code, 0) << host.out << host.err;
    EXPECT_EQ(guest.code, 0) << guest.out << guest.err;
    EXPECT_EQ(final_hash(host.out), expected) << host.out;
    EXPECT_EQ(final_hash(guest.out), expected) << guest.out;
    EXPECT_NE(host.out.find("netplay: connected\n"), std::string::npos) << host.out;
  }
}

TEST(NetDriver, ATurnCredentialIsNeverShown) {
  auto server = qn_net::test_signal::SignalServer::start();
  if (!server) GTEST_SKIP() << "no loopback network for the signalling server: " << server.error();
  // The host names the TURN server on its command line and keeps the account in its
  // settings; the guest has all three in its settings. Nothing listens at the TURN address.
  auto [host, guest] = play((*server)->url() + "/qn-turn", "rollback",
                            {"--ice", "turn:127.0.0.1:9", "--ice-username", "ana", "--ice-credential", "s3cr3t-cred"},
                            {"--ice-url", "turn:127.0.0.1:9?transport=udp", "--ice-username", "ana",
                             "--ice-credential", "s3cr3t-cred"});
  skip_unless_runnable(host);
  EXPECT_EQ(host.code, 0) << host.out << host.err;
  EXPECT_EQ(guest.code, 0) << guest.out << guest.err;
  EXPECT_NE(host.out.find("netplay: 1 ICE server URL incl. TURN\n"), std::string::npos) << host.out;
  EXPECT_NE(host.out.find("title: [NET rollback host: f="), std::string::npos) << host.out;
  for (const DriverRun* r : {&host, &guest}) {
    EXPECT_EQ(r->out.find("s3cr3t-cred"), std::string::npos) << r->out;
    EXPECT_EQ(r->err.find("s3cr3t-cred"), std::string::npos) << r->err;
  }
}

}  // namespace
