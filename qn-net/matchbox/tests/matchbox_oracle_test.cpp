// An outside oracle: a signalling server and a WebRTC stack that are not ours (Python's
// websockets and aiortc, tests/oracle_peer.py). Two of our transports meet through that
// server, and one of ours exchanges packets with an aiortc peer over the same two channels.
//
// It all runs in a private network namespace with only loopback up (aiortc skips 127.0.0.1,
// so 127.0.0.2 is added for it): the outer test starts this executable again inside one.
// Skipped with a message where Python's packages or unprivileged namespaces are missing.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "matchbox_kit.hpp"
#include "qn_util_testkit/child_signals.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

extern char** environ;

namespace qn_net::matchbox {
namespace {

using transport::Channel;
using namespace testing;

constexpr const char* PYTHON = "/usr/bin/python3";
constexpr const char* INSIDE = "QN_MATCHBOX_IN_NETNS";

// A Python child with a pipe to its standard input (closing it ends the server) and one
// from its standard output.
class Python {
 public:
  explicit Python(std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    args.insert(args.begin(), {PYTHON, QN_ORACLE_SCRIPT});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    // The SIGTERM that ends the child must not find itself ignored.
    const qn_util_testkit::DefaultSignals signals;
    if (posix_spawn(&pid_, PYTHON, &fa, &signals.attributes, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = fdopen(out[0], "r");
  }
  ~Python() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_) {
      // Asked to end, then made to: the wait is bounded even for a child that will not go.
      kill(pid_, SIGTERM);
      if (!ends_within(5s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (stdout_) fclose(stdout_);
  }
  std::string line() {
    char buf[256] = {};
    if (!stdout_ || !fgets(buf, sizeof buf, stdout_)) return "";
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  // Whether it ended by itself within the bound.
  bool ends_within(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  FILE* stdout_ = nullptr;
};

// Runs one inside test in a namespace of its own.
void run_inside(const std::string& test) {
  if (std::getenv(INSIDE)) GTEST_SKIP() << "the outer test";
  using qn_util_testkit::ProgramOptions, qn_util_testkit::run_program, qn_util_testkit::Stderr;
  if (!run_program({PYTHON, "-c", "import aiortc, websockets"}, ProgramOptions().with(Stderr::Dropped)).ok())
    GTEST_SKIP() << "Python's aiortc and websockets are not installed (apt-get install python3-aiortc "
                    "python3-websockets): the outside oracle does not run";
  if (!run_program({"unshare", "-rn", "sh", "-c", "ip link set lo up"}, ProgramOptions().with(Stderr::Dropped)).ok())
    GTEST_SKIP() << "this machine gives no unprivileged network namespace (unshare -rn): the outside oracle "
                    "does not run";
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const auto inside = run_program({"unshare", "-rn", "sh", "-c",
                                   "ip link set lo up && ip addr add 127.0.0.2/8 dev lo && exec \"$1\" \"$2\"", "sh",
                                   self, "--gtest_filter=MatchboxOracleInside." + test},
                                  ProgramOptions().with(Stderr::Merged).with(std::string(INSIDE) + "=1"));
  EXPECT_EQ(inside.status, 0) << inside.out;
  EXPECT_NE(inside.out.find("[  PASSED  ] 1 test."), std::string::npos) << inside.out;
}

TEST(MatchboxOracle, TwoOfOursMeetThroughAForeignServer) { run_inside("TwoOfOursMeetThroughAForeignServer"); }
TEST(MatchboxOracle, OursExchangesPacketsWithAForeignPeer) { run_inside("OursExchangesPacketsWithAForeignPeer"); }

void inside_only() {
  if (!std::getenv(INSIDE)) GTEST_SKIP() << "runs inside a network namespace of its own (MatchboxOracle)";
}

TEST(MatchboxOracleInside, TwoOfOursMeetThroughAForeignServer) {
  inside_only();
  if (::testing::Test::IsSkipped()) return;
  Python server({"server"});
  const std::string url = server.line();
  ASSERT_TRUE(url.starts_with("ws://127.0.0.1:")) << url;
  Pair p(url + "/qn-ours");
  ASSERT_TRUE(p.connect());
  for (uint8_t i = 0; i < 20; ++i) ASSERT_TRUE(p.a.send(Channel::Reliable, std::vector<uint8_t>{i, 7}).ok());
  transport::PacketList in;
  ASSERT_TRUE(until([&] { return p.b->recv(in), in.size() >= 20; }));
  for (uint8_t i = 0; i < 20; ++i) EXPECT_EQ(in[i].bytes, (std::vector<uint8_t>{i, 7}));
  // The foreign server's 409 for a third member is read as a full room.
  MatchboxTransport c = open_at(url + "/qn-ours");
  ASSERT_TRUE(pump({&c}, [&] { return c.state().kind != K::Connecting; }));
  EXPECT_EQ(c.state().kind, K::RoomFull);
}

TEST(MatchboxOracleInside, OursExchangesPacketsWithAForeignPeer) {
  inside_only();
  if (::testing::Test::IsSkipped()) return;
  Python server({"server"});
  const std::string url = server.line();
  ASSERT_TRUE(url.starts_with("ws://127.0.0.1:")) << url;
  std::optional<Python> foreign;
  foreign.emplace(std::vector<std::string>{"peer", url + "/qn-echo"});
  std::optional<MatchboxTransport> ours(open_at(url + "/qn-echo"));
  ASSERT_TRUE(pump({&*ours}, [&] { return ours->state().kind != K::Connecting; })) << ours->progress().debug();
  ASSERT_EQ(ours->state().kind, K::Connected) << ours->state().text;

  // The peer echoes each packet reversed on the channel it came in on.
  for (uint8_t i = 0; i < 50; ++i) ASSERT_TRUE(ours->send(Channel::Reliable, std::vector<uint8_t>{i, 1, 2}).ok());
  for (uint8_t i = 0; i < 20; ++i) ASSERT_TRUE(ours->send(Channel::Unreliable, std::vector<uint8_t>{i, 9}).ok());
  std::vector<std::vector<uint8_t>> reliable, unreliable;
  transport::PacketList in;
  auto take = [&] {
    in.clear();
    ours->recv(in);
    for (const auto& pk : in) (pk.channel == Channel::Reliable ? reliable : unreliable).push_back(pk.bytes);
  };
  // The reliable echoes must all come; the unreliable ones may be dropped, so they are only
  // looked at for a short while after that.
  ASSERT_TRUE(until([&] { return take(), reliable.size() >= 50; })) << reliable.size() << " reliable echoes";
  (void)until([&] { return take(), unreliable.size() >= 20; }, 1s);
  ASSERT_EQ(reliable.size(), 50u);
  for (uint8_t i = 0; i < 50; ++i) EXPECT_EQ(reliable[i], (std::vector<uint8_t>{2, 1, i}));
  for (const auto& u : unreliable) EXPECT_EQ(u, (std::vector<uint8_t>{9, u[1]}));

  // Ours leaving ends the foreign peer's session.
  ours.reset();
  EXPECT_TRUE(foreign->ends_within(HANG_BOUND));
}

}  // namespace
}  // namespace qn_net::matchbox
