// What a hostile or broken peer can do to a transport: datagrams too large, floods nobody
// reads, junk signals from a third member, a network thread held up, and the transport
// destroyed at every stage. Memory stays bounded, nothing crashes, nothing hangs.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "matchbox_kit.hpp"
#include "timed_waits.hpp"

namespace qn_net::matchbox {
namespace {

using transport::Channel;
using test_signal::BareClient;
using test_signal::SignalServer;
using namespace testing;

// Destroys t on a thread of its own; false when that did not end within the bound. The
// transports this is used on wait far longer than the bound for each stage's time-out
// (`patient`), so a destructor that waited for one of those fails here. One that does not end
// is left to itself, so that the test reports it rather than hanging with it.
bool destroys_promptly(std::optional<MatchboxTransport>& t) {
  auto doomed = std::make_shared<std::optional<MatchboxTransport>>(std::move(t));
  t.reset();
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future();
  std::thread([doomed, done] {
    doomed->reset();
    done->set_value();
  }).detach();
  return ended.wait_for(HANG_BOUND) == std::future_status::ready;
}

Options patient() {
  Options o = local();
  o.join_timeout_ms = o.ice_timeout_ms = 10 * 60 * 1000;
  return o;
}

// The most of b's unread packets that b keeps in the flood tests.
constexpr size_t SMALL_QUEUE = 64 * 1024;

// a and b in a room of their own, b keeping at most SMALL_QUEUE bytes it has not read. The
// server is made first, so it outlives both transports.
struct SmallQueueRoom {
  static Options small_queue() {
    Options o = local();
    o.receive_limit = SMALL_QUEUE;
    return o;
  }
  std::unique_ptr<SignalServer> server = *SignalServer::start();
  Pair pair{server->url() + "/qn-abc", local(), small_queue()};
};

TEST(MatchboxHostile, OversizedAndUnreadFloodsStayBounded) {
  SmallQueueRoom room;
  ASSERT_TRUE(room.pair.connect());
  MatchboxTransport& a = room.pair.a;
  MatchboxTransport& b = *room.pair.b;

  // Datagrams above the largest packet are dropped before they are copied.
  const std::vector<uint8_t> big(9000, 0xAB), small(8207, 0xCD);
  for (Channel c : {Channel::Reliable, Channel::Unreliable}) {
    ASSERT_TRUE(a.send(c, big).ok());
    ASSERT_TRUE(a.send(c, small).ok());
  }
  transport::PacketList in;
  size_t small_seen = 0;
  ASSERT_TRUE(until([&] {
    in.clear();
    b.recv(in);
    for (const auto& p : in) {
      EXPECT_EQ(p.bytes.size(), small.size());
      ++small_seen;
    }
    return small_seen >= 1 && a.state().kind == K::Connected;
  }));
  std::this_thread::sleep_for(200ms);
  in.clear();
  b.recv(in);
  for (const auto& p : in) EXPECT_EQ(p.bytes, small);

  // 1.6 MB on the unreliable channel that b does not read: it keeps at most its limit.
  const std::vector<uint8_t> chunk(8000, 0x11);
  for (int i = 0; i < 200; ++i) (void)a.send(Channel::Unreliable, chunk);
  std::this_thread::sleep_for(1500ms);
  in.clear();
  b.recv(in);
  size_t bytes = 0;
  for (const auto& p : in) bytes += p.bytes.size();
  EXPECT_GT(bytes, 0u);
  EXPECT_LE(bytes, SMALL_QUEUE);
  EXPECT_EQ(b.state().kind, K::Connected);
}

// The same flood on the reliable channel ends the connection: those bytes cannot be dropped.
// It runs on a connection of its own: on loopback a flood of datagrams larger than one
// packet loses some of their fragments, and now and then the network stack then stops
// carrying anything on that association, so a reliable flood behind it would never arrive.
TEST(MatchboxHostile, AnUnreadReliableFloodEndsTheConnection) {
  SmallQueueRoom room;
  ASSERT_TRUE(room.pair.connect());
  MatchboxTransport& a = room.pair.a;
  MatchboxTransport& b = *room.pair.b;

  // a keeps sending while b reads only every 3 s, so however slowly a busy machine delivers,
  // the flood outruns the reads; the failure shows at b's next read, which is where a
  // transport's state changes.
  const std::vector<uint8_t> chunk(8000, 0x11);
  for (int i = 0; i < 400; ++i) (void)a.send(Channel::Reliable, chunk);
  transport::PacketList in;
  auto last_read = std::chrono::steady_clock::now();
  (void)until(
      [&] {
        (void)a.send(Channel::Reliable, chunk);
        if (std::chrono::steady_clock::now() - last_read >= 3s) {
          in.clear();
          b.recv(in);
          last_read = std::chrono::steady_clock::now();
        }
        return b.state().kind != K::Connected;
      },
      60s);
  EXPECT_EQ(b.state(), transport::ZivaState::failed("peer sent more than 65536 bytes that were not read"));
}

TEST(MatchboxHostile, JunkFromAThirdMemberChangesNothing) {
  auto server = *SignalServer::start({.room_capacity = 3, .after_id = {}});
  Pair p(server->url() + "/qn-abc");
  ASSERT_TRUE(p.connect());
  MatchboxTransport& a = p.a;
  MatchboxTransport& b = *p.b;
  auto c = BareClient::connect(server->url() + "/qn-abc");
  ASSERT_TRUE(c.ok()) << c.error();
  for (const std::string to : {"m1", "m2"}) {
    for (const std::string data : {R"({"Offer":"v=0\r\nbroken"})", R"({"Answer":"nonsense"})",
                                    R"({"IceCandidate":"candidate:1 1 UDP 1 10.9.9.9 9 typ host"})",
                                    R"({"IceCandidate":""})"})
      (*c)->send_text(R"({"Signal":{"receiver":")" + to + R"(","data":)" + data + "}}");
    (*c)->send_text("not json at all");
  }
  // The third member is seen, and only seen.
  ASSERT_TRUE(pump({&a, &b}, [&] { return a.progress().peers == std::vector<std::string>{"m2", "m3"}; }));
  // Still one peer connection, still carrying packets.
  ASSERT_TRUE(a.send(Channel::Reliable, std::vector<uint8_t>{1, 2, 3}).ok());
  transport::PacketList in;
  ASSERT_TRUE(until([&] {
    b.recv(in);
    return !in.empty();
  }));
  EXPECT_EQ(in[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(a.state().kind, K::Connected);
  EXPECT_EQ(b.state().kind, K::Connected);
}

// What the calling thread has spent so far. A thread that waits for another sleeps or spins:
// one that sleeps (on a future, a condition, a lock held elsewhere), even with a bound, makes
// a voluntary context switch, which the kernel counts apart from being preempted on a busy
// machine; one that spins, yielding or not, runs up CPU time of its own, which time spent
// preempted never adds to.
struct Spent {
  long sleeps = 0;
  std::chrono::nanoseconds cpu{0};
};
Spent spent_by_this_thread() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return {u.ru_nvcsw, std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)};
}

// A call that slept between two readings.
bool slept(const Spent& before, const Spent& after) { return after.sleeps != before.sleeps; }
// A call that used more CPU time than any of these calls needs by far (they take microseconds)
// and less than a spin for another thread, which lasts as long as the wait.
bool spun(const Spent& before, const Spent& after) {
  constexpr std::chrono::milliseconds BUSY = std::chrono::milliseconds(2);
  return after.cpu - before.cpu > BUSY;
}

TEST(MatchboxHostile, AHeldNetworkThreadNeverHoldsTheGame) {
  // The network thread is held for the whole test, so a call that slept waiting for it could
  // stop only at a time-out of its own, or not before the test lets the thread go after the
  // calls. The first is a timed wait the kernel reports, even once, whichever call makes it and
  // whatever bounds it (its own argument, the descriptor it waits on, a timer it armed); the
  // second lets the held thread go only at the hang bound. Beyond that, recv and state touch
  // nothing but the transport's own lock, which the held thread does not hold: they never sleep
  // or spin at all. send hands the packet to the WebRTC library, whose streaming threads take
  // the data channel's locks at moments of their own, so a send may now and then sleep on one
  // of those, without a time-out; and a virtual machine's CPU clock now and then charges a
  // call a few milliseconds more than it ran, so only a send that spun on many calls is told
  // from that. Where the kernel gives no watcher, the test cannot see timed waits: it says why.
  if (const auto refused = watcher_refused()) GTEST_SKIP() << *refused;
  constexpr int CALLS = 50;
  std::promise<void> held, release;
  std::promise<bool> released;
  auto server = *SignalServer::start();
  Pair p(server->url() + "/qn-abc");
  ASSERT_TRUE(p.connect());
  MatchboxTransport& a = p.a;
  a.run_on_network_thread([&] {
    held.set_value();
    released.set_value(release.get_future().wait_for(HANG_BOUND) == std::future_status::ready);
  });
  held.get_future().wait();

  // The game's calls, on a thread made for them: the filter that reports its timed waits stays
  // on it until it ends.
  std::promise<int> watching;
  int recv_waited = 0, send_spun = 0, state_waited = 0;
  std::thread game([&] {
    watching.set_value(watch_timed_waits_of_this_thread());
    transport::PacketList in;
    for (int i = 0; i < CALLS; ++i) {
      const Spent t0 = spent_by_this_thread();
      a.recv(in);
      const Spent t1 = spent_by_this_thread();
      (void)a.send(Channel::Reliable, std::vector<uint8_t>{1});
      const Spent t2 = spent_by_this_thread();
      (void)a.state();
      const Spent t3 = spent_by_this_thread();
      recv_waited += slept(t0, t1) || spun(t0, t1);
      send_spun += spun(t1, t2);
      state_waited += slept(t2, t3) || spun(t2, t3);
    }
  });
  const int watcher = watching.get_future().get();
  const std::vector<long> timed = watcher >= 0 ? timed_waits_until_the_threads_end(watcher) : std::vector<long>{};
  game.join();
  release.set_value();
  // The kernel gives watchers (above), so a refusal now is the filter's own fault.
  ASSERT_GE(watcher, 0) << "the kernel refused the watcher's filter: " << std::strerror(-watcher);
  EXPECT_TRUE(released.get_future().get()) << "a call from the game waited for the held network thread";
  EXPECT_EQ(timed, std::vector<long>{}) << "a call from the game made timed waits (system call numbers)";
  EXPECT_EQ(recv_waited, 0) << "recv waited";
  EXPECT_EQ(state_waited, 0) << "state waited";
  EXPECT_LE(send_spun, CALLS / 5) << "send spun";
}

// Signalling frames are capped at 64 KiB on our side too: a server sending more ends the
// connection instead of making the client buffer it; one just below the cap is only ignored.
TEST(MatchboxHostile, ASignallingFrameAboveTheCapEndsTheConnection) {
  for (const auto& [size, refused] : {std::pair{60 * 1024, false}, {65 * 1024, true}}) {
    SignalServer::Options options;
    options.after_id = std::string(static_cast<size_t>(size), 'x');
    auto server = *SignalServer::start(options);
    Options o = local();
    o.retry_pause_ms = 10;
    MatchboxTransport t = MatchboxTransport::connect(server->url() + "/qn-abc", std::nullopt, o);
    if (refused) {
      ASSERT_TRUE(pump({&t}, [&] { return t.state().kind == K::Failed; })) << size;
    } else {
      ASSERT_TRUE(pump({&t}, [&] { return t.stage() == 1; })) << size;
      EXPECT_FALSE(pump({&t}, [&] { return t.state().kind == K::Failed; }, 500ms)) << t.state().text;
    }
  }
}

TEST(MatchboxHostile, AnExceptionOnTheNetworkThreadIsAPanicNotACrash) {
  auto server = *SignalServer::start();
  MatchboxTransport a = open_at(server->url() + "/qn-abc");
  ASSERT_TRUE(pump({&a}, [&] { return a.stage() == 1; }));
  a.run_on_network_thread([] { throw std::runtime_error("boom"); });
  ASSERT_TRUE(pump({&a}, [&] { return a.state().kind != K::Connecting; }));
  EXPECT_EQ(a.state(), transport::ZivaState::failed("matchbox message loop panicked"));
}

TEST(MatchboxHostile, DestroyingEndsAtEveryStage) {
  // Stage 0 with a server that takes the connection and never answers.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::optional<MatchboxTransport> silent =
      open_at("ws://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/qn-abc", patient());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(silent->stage(), 0);
  EXPECT_TRUE(destroys_promptly(silent));
  close(listener);

  auto server = *SignalServer::start();
  const std::string room = server->url() + "/qn-abc";
  std::optional<MatchboxTransport> a(open_at(room, patient()));
  ASSERT_TRUE(pump({&*a}, [&] { return a->stage() == 1; }));
  EXPECT_TRUE(destroys_promptly(a));  // stage 1

  a.emplace(open_at(room, patient()));
  ASSERT_TRUE(pump({&*a}, [&] { return a->stage() == 1; }));
  auto bare = BareClient::connect(room);
  ASSERT_TRUE(pump({&*a}, [&] { return a->stage() == 2; }));
  EXPECT_TRUE(destroys_promptly(a));  // stage 2, the offer unanswered
  bare->reset();

  a.emplace(open_at(room, patient()));
  ASSERT_TRUE(pump({&*a}, [&] { return a->stage() == 1; }));
  std::optional<MatchboxTransport> b(open_at(room, patient()));
  ASSERT_TRUE(pump({&*a, &*b}, [&] { return a->stage() == 3 && b->stage() == 3; }));
  EXPECT_TRUE(destroys_promptly(a));  // stage 3
  ASSERT_TRUE(pump({&*b}, [&] { return b->stage() == 4; }));
  EXPECT_TRUE(destroys_promptly(b));  // stage 4
}

}  // namespace
}  // namespace qn_net::matchbox
