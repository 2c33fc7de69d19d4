// Our IPC client against a stand-in server written in Python from the frame layout alone
// (presence_server.py), listening in a private runtime directory: what the handshake and
// SET_ACTIVITY frames hold, error replies, a server that hangs up, lies about a frame's
// length or never answers, where the socket is looked for, and whose socket is trusted.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "qn_native/presence/ipc.hpp"
#include "qn_util/json.hpp"
#include "qn_util_testkit/program.hpp"
#include "session_kit.hpp"

// posix_spawnp is handed this process's environment, so the Python server inherits the same
// variables as the test.
extern char** environ;

namespace {

using namespace qn_native::presence;
namespace fs = std::filesystem;
namespace json = qn_util::json;
using qn_native::testing::TempDir;

// The client id connect_client sends in its handshake; the test compares the server's first logged
// payload against it character for character.
const std::string APP_ID = "1234567890123456789";

// Tests that spawn the server use this through REQUIRE_PYTHON and skip without it;
// WhereTheSocketIsLookedFor instead returns early, after the path checks that need no server.
bool have_python() { return qn_util_testkit::have_program("python3"); }

// The stand-in server on `socket`, serving one connection per mode; its log of frames.
struct FakeServer {
  // File the server writes one JSON object per line to; entries() reads it back.
  fs::path log;
  // Stays -1 until posix_spawnp fills it in.
  pid_t pid = -1;

  // argv is python3, the script, the socket path, the log path, then one mode per connection,
  // served in the order given. The constructor returns only after the server's first stdout line
  // has been read, which lets the tests connect at once.
  FakeServer(const fs::path& socket, const fs::path& log_path, std::vector<std::string> modes) : log(log_path) {
    std::vector<std::string> args{"python3", std::string(QN_TEST_SOURCE_DIR) + "/presence_server.py", socket.string(),
                                  log.string()};
    args.insert(args.end(), modes.begin(), modes.end());
    std::vector<char*> argv;
    // The char pointers point into args, so args must outlive the spawn; data() gives the
    // non-const pointers posix_spawnp's argv asks for.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The pipe carries the child's stdout: dup2 puts the write end on fd 1 and the child drops its
    // copy of the read end. The parent then closes its own write end, so the read loop below sees
    // end of stream if the child exits instead of blocking forever.
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    EXPECT_EQ(posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Read one byte at a time up to the first newline or end of stream, so nothing after the ready
    // line is consumed.
    std::string ready;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') ready.push_back(c);
    ::close(out[0]);
    // A server that died before printing leaves ready empty and fails the test here.
    EXPECT_EQ(ready, "ready") << "the test server did not start";
  }
  // SIGKILL and then waitpid reap the child, so the server is gone before the next test listens on
  // its own socket.
  ~FakeServer() {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  // The whole log is read on every call, so each call also sees frames written since the last one.
  // A line that is not JSON fails an expectation and is left out.
  std::vector<json::Value> entries() const {
    std::vector<json::Value> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      auto v = json::parse(line);
      EXPECT_TRUE(v);
      if (v) out.push_back(std::move(*v));
    }
    return out;
  }
  // The payload of frame `index` (in the order received), parsed.
  json::Value payload(size_t index) const {
    std::vector<json::Value> frames;
    for (json::Value& e : entries())
      if (e.find("payload")) frames.push_back(std::move(e));
    EXPECT_LT(index, frames.size());
    if (index >= frames.size()) return {};
    auto v = json::parse(frames[index].find("payload")->text());
    EXPECT_TRUE(v);
    return v ? std::move(*v) : json::Value{};
  }
  // Used to poll for the server's "closed" marker before the test writes to that connection.
  bool saw_event(const std::string& what) const {
    for (const json::Value& e : entries())
      if (const json::Value* ev = e.find("event"); ev && ev->text() == what) return true;
    return false;
  }
};

// A private runtime directory (and an empty TMPDIR) as the client's environment.
struct Places {
  // dir owns the temporary tree; runtime() and tmp() are its "run" and "tmp" subdirectories.
  TempDir dir;
  explicit Places(const std::string& name) : dir(name) {
    fs::create_directories(runtime());
    fs::create_directories(tmp());
  }
  fs::path runtime() const { return dir.path / "run"; }
  fs::path tmp() const { return dir.path / "tmp"; }
  // The lookup the client uses in place of the process environment: it answers only
  // XDG_RUNTIME_DIR and TMPDIR and reports every other name as unset.
  ipc::Env env() const {
    return [r = runtime().string(), t = tmp().string()](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "XDG_RUNTIME_DIR") return r;
      if (std::string_view(name) == "TMPDIR") return t;
      return std::nullopt;
    };
  }
  auto connect() const { return ipc::connect_client(APP_ID, env()); }
};

// The start time is fixed so payloads compare exactly. coop gives a party of 2 of 2, which adds a
// party object to the activity.
Activity activity(bool coop) {
  return activity_for(Presence{"East Vandria", "Attack 2 \u00B7 Magic 3 \u00B7 Life 4 \u00B7 5 lives", coop ? 2 : 1,
                               coop ? 2 : 1},
                      1'700'000'123);
}

#define REQUIRE_PYTHON() \
  if (!have_python()) GTEST_SKIP() << "python3 is not installed"

// Payload 0 is the handshake and entry 1 is the client's reply to the server's ping. That puts the
// two SET_ACTIVITY frames at payloads 2 and 3, carrying nonces "1" and "2".
TEST(PresenceIpc, HandshakeAndActivityFramesAsTheServerReadsThem) {
  REQUIRE_PYTHON();
  Places p("presence_ok");
  FakeServer server(p.runtime() / "discord-ipc-0", p.dir.path / "log", {"ping"});
  auto client = p.connect();
  ASSERT_TRUE(client) << client.error().text;
  ASSERT_TRUE((*client)->set_activity(activity(false)));
  ASSERT_TRUE((*client)->set_activity(activity(true)));

  const json::Value hello = server.payload(0);
  EXPECT_EQ(hello, *json::parse(R"({"v":1,"client_id":"1234567890123456789"})"));
  // The server's PING came back as a PONG with the same payload.
  const auto entries = server.entries();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[1].find("op")->as_u64(), 4u);
  EXPECT_EQ(*json::parse(entries[1].find("payload")->text()), *json::parse(R"({"probe":0})"));

  // The client runs inside this process, so args.pid is the test's own pid.
  const std::string pid = std::to_string(::getpid());
  const json::Value solo = server.payload(2);
  EXPECT_EQ(solo, *json::parse(R"({"cmd":"SET_ACTIVITY","args":{"pid":)" + pid +
                               R"(,"activity":{"details":"East Vandria","state":"Attack 2 \u00b7 Magic 3 \u00b7 Life 4 \u00b7 5 lives",)"
                               R"("timestamps":{"start":1700000123},"assets":{"large_image":"qnrs"}}},"nonce":"1"})"));
  const json::Value coop = server.payload(3);
  // Only the coop activity has this key; the exact solo comparison above shows that the solo
  // payload has no party.
  const json::Value* party = coop.find("args")->find("activity")->find("party");
  ASSERT_TRUE(party);
  EXPECT_EQ(*party, *json::parse(R"({"size":[2,2]})"));
  EXPECT_EQ(coop.find("nonce")->text(), "2");
}

// Mode "error" answers the first connection's SET_ACTIVITY with an error, and "refuse" answers the
// second connection's handshake with one. Each message ends up as the Error text.
TEST(PresenceIpc, ErrorRepliesGiveTheirMessage) {
  REQUIRE_PYTHON();
  Places p("presence_err");
  FakeServer server(p.runtime() / "discord-ipc-0", p.dir.path / "log", {"error", "refuse"});
  auto client = p.connect();
  ASSERT_TRUE(client) << client.error().text;
  auto set = (*client)->set_activity(activity(false));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().text, "the activity was refused");
  // Dropping the client closes the connection, so the server moves on to its next mode.
  client->reset();
  auto refused = p.connect();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Invalid Client ID");
}

// A peer that closes before reading or in the middle of a frame fails the request, never the
// process (SIGPIPE's default action would end it), and the next connection works.
TEST(PresenceIpc, AServerThatHangsUpFailsTheRequestAndTheNextConnectWorks) {
  REQUIRE_PYTHON();
  // The old action is saved and restored at the end. SIGPIPE is set to its default, so a write the
  // client does not guard would end the whole test run.
  struct sigaction old {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, &old);
  Places p("presence_hangup");
  FakeServer server(p.runtime() / "discord-ipc-0", p.dir.path / "log", {"hangup", "cut", "ok"});

  // The "hangup" connection completes its handshake. Waiting for the server's "closed" event makes
  // sure the following send meets a peer that is gone.
  auto first = p.connect();
  ASSERT_TRUE(first) << first.error().text;
  // The bound only stops a test that would hang: a busy machine may run the server late.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!server.saw_event("closed") && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(server.saw_event("closed"));
  auto set = (*first)->set_activity(activity(false));
  ASSERT_FALSE(set);
  // Both outcomes pass: the write may fail with EPIPE, or it may be accepted and the following
  // read then sees end of stream.
  EXPECT_TRUE(set.error().text == "could not send to the Discord client: Broken pipe" ||
              set.error().text == "the Discord client closed the connection")
      << set.error().text;
  first->reset();

  // The "cut" connection: the server closes in the middle of a frame and the request fails as a
  // closed connection.
  auto second = p.connect();
  ASSERT_TRUE(second) << second.error().text;
  set = (*second)->set_activity(activity(false));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().text, "the Discord client closed the connection");
  second->reset();

  // The "ok" connection works, so the earlier failures left no state behind in the client.
  auto third = p.connect();
  ASSERT_TRUE(third) << third.error().text;
  EXPECT_TRUE((*third)->set_activity(activity(false)));
  ::sigaction(SIGPIPE, &old, nullptr);
}

// "huge" announces a frame length of 4294967295 bytes, and the client rejects it against its
// 65536-byte limit instead of reading it. "silent" never answers the handshake. The 1.9 s lower
// bound allows for timer slack and the 10 s upper bound allows for a slow machine.
TEST(PresenceIpc, AFourGigabyteLengthIsRefusedAndSilenceTimesOutIn2Seconds) {
  REQUIRE_PYTHON();
  Places p("presence_hostile");
  FakeServer server(p.runtime() / "discord-ipc-0", p.dir.path / "log", {"huge", "silent"});
  auto huge = p.connect();
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().text, "the Discord client sent a frame of 4294967295 bytes, more than 65536");

  const auto start = std::chrono::steady_clock::now();
  auto silent = p.connect();
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().text, "the Discord client did not answer within 2 s");
  EXPECT_GE(waited, 1.9);
  EXPECT_LT(waited, 10.0);
}

// Fifty places in groups of ten slots, discord-ipc-0 to discord-ipc-9: the runtime directory, its
// app/com.discordapp.Discord and snap.discord subdirectories, TMPDIR, and /tmp. Only the last
// twenty, from index 30 on, are marked shared. With neither variable set, just ten places remain,
// and they are shared.
TEST(PresenceIpc, WhereTheSocketIsLookedFor) {
  Places p("presence_places");
  const auto places = ipc::socket_places(p.env());
  ASSERT_EQ(places.size(), 50u);
  EXPECT_EQ(places[0].path, p.runtime() / "discord-ipc-0");
  EXPECT_EQ(places[9].path, p.runtime() / "discord-ipc-9");
  EXPECT_EQ(places[10].path, p.runtime() / "app" / "com.discordapp.Discord" / "discord-ipc-0");
  EXPECT_EQ(places[20].path, p.runtime() / "snap.discord" / "discord-ipc-0");
  EXPECT_EQ(places[30].path, p.tmp() / "discord-ipc-0");
  EXPECT_EQ(places[40].path, fs::path("/tmp") / "discord-ipc-0");
  for (size_t i = 0; i < places.size(); ++i) EXPECT_EQ(places[i].shared, i >= 30) << i;
  const auto bare = ipc::socket_places([](const char*) { return std::optional<std::string>(); });
  ASSERT_EQ(bare.size(), 10u);
  EXPECT_TRUE(bare[0].shared);

  if (!have_python()) return;
  {  // A later slot in a sub-directory is found.
    fs::create_directories(p.runtime() / "snap.discord");
    // Slot 3 in the third group is still found, so the client walks past the empty earlier places.
    FakeServer server(p.runtime() / "snap.discord" / "discord-ipc-3", p.dir.path / "log1", {"ok"});
    auto client = p.connect();
    EXPECT_TRUE(client) << client.error().text;
  }
  {  // A socket of our own user in the shared TMPDIR is used.
    // TMPDIR is a shared place, yet a socket owned by the same user is accepted there.
    FakeServer server(p.tmp() / "discord-ipc-0", p.dir.path / "log2", {"ok"});
    auto client = p.connect();
    EXPECT_TRUE(client) << client.error().text;
  }
}

// Needs root because --as-nobody makes the server listen as another user. tmp is opened to all so
// that user can create the socket in it. The client refuses the socket, and the empty log shows it
// wrote nothing to it.
TEST(PresenceIpc, ASocketOfAnotherUserInASharedDirectoryIsNotUsed) {
  REQUIRE_PYTHON();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  Places p("presence_foreign");
  fs::permissions(p.tmp(), fs::perms::all);
  FakeServer server(p.tmp() / "discord-ipc-0", p.dir.path / "log", {"--as-nobody", "ok"});
  auto shared = p.connect();
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.error().text, "no Discord client is listening");
  EXPECT_TRUE(server.entries().empty());  // not one byte was sent to it
}

}  // namespace
