// The watcher of timed waits that the held-network-thread test relies on: which calls it names,
// and what happens where the kernel gives no watcher.

#include "timed_waits.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <functional>
#include <future>
#include <string>

#include "qn_util_testkit/temp_dir.hpp"

extern char** environ;

namespace qn_net::matchbox::testing {
namespace {

// The timed waits the watcher names in `call`, made on a thread of its own under the filter.
std::vector<long> watched(const std::function<void()>& call) {
  std::promise<int> watching;
  std::thread t([&] {
    watching.set_value(watch_timed_waits_of_this_thread());
    call();
  });
  const int fd = watching.get_future().get();
  std::vector<long> calls = fd >= 0 ? timed_waits_until_the_threads_end(fd) : std::vector<long>{};
  t.join();
  EXPECT_GE(fd, 0) << std::strerror(-fd);
  return calls;
}

// Two connected datagram sockets; `bounds` gives both their receive and send time-outs.
struct SocketPair {
  int fd[2] = {-1, -1};
  explicit SocketPair(timeval bounds = {}, int flags = 0) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | flags, 0, fd), 0);
    for (int f : fd)
      for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) setsockopt(f, SOL_SOCKET, option, &bounds, sizeof bounds);
  }
  ~SocketPair() {
    for (int f : fd) close(f);
  }
};

constexpr timeval A_MILLISECOND{0, 1000};

TEST(TimedWaits, TheWatcherNamesEveryWaitWithATimeOutAndNoOther) {
  if (const auto refused = watcher_refused()) GTEST_SKIP() << *refused;
  // Each call answers its result, which does not matter here.
  struct Row {
    const char* what;
    std::function<long()> call;
    bool timed;
  };
  uint8_t byte = 0;
  const timespec a_microsecond{0, 1000};
  const Row rows[] = {
      {"a sleep", [&] { return nanosleep(&a_microsecond, nullptr); }, true},
      {"a poll with a time-out", [] { return poll(nullptr, 0, 1); }, true},
      {"a futex wait with a time-out",
       [&] {
         uint32_t word = 0;
         return syscall(__NR_futex, &word, FUTEX_WAIT_PRIVATE, 0, &a_microsecond, nullptr, 0);
       },
       true},
      {"a futex wake",
       [] {
         uint32_t word = 0;
         return syscall(__NR_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
       },
       false},
      {"a receive on a socket with a receive time-out",
       [&] { return recvfrom(SocketPair(A_MILLISECOND).fd[0], &byte, 1, 0, nullptr, nullptr); }, true},
      {"a read of such a socket", [&] { return read(SocketPair(A_MILLISECOND).fd[0], &byte, 1); }, true},
      {"a send on a socket with a send time-out",
       [&] { return sendto(SocketPair(A_MILLISECOND).fd[0], &byte, 1, 0, nullptr, 0); }, true},
      {"a receive of several messages given a time-out",
       [&] { return recvmmsg(SocketPair().fd[0], nullptr, 0, MSG_DONTWAIT, const_cast<timespec*>(&a_microsecond)); },
       true},
      {"a read of an armed timer",
       [&] {
         const int timer = timerfd_create(CLOCK_MONOTONIC, 0);
         // Due well after the watcher looks.
         const itimerspec once{{0, 0}, {0, 20'000'000}};
         timerfd_settime(timer, 0, &once, nullptr);
         uint64_t expiries = 0;
         const long n = read(timer, &expiries, sizeof expiries);
         close(timer);
         return n;
       },
       true},
      {"a timer armed", [] { return long{alarm(3600)} + alarm(0); }, true},
      {"a receive told not to wait",
       [&] { return recvfrom(SocketPair(A_MILLISECOND).fd[0], &byte, 1, MSG_DONTWAIT, nullptr, nullptr); }, false},
      {"a read of a socket that never blocks",
       [&] { return read(SocketPair(A_MILLISECOND, SOCK_NONBLOCK).fd[0], &byte, 1); }, false},
      {"a read of a byte ready on a socket without a time-out",
       [&] {
         const SocketPair s;
         return write(s.fd[1], &byte, 1) + read(s.fd[0], &byte, 1);
       },
       false},
  };
  for (const Row& row : rows) EXPECT_EQ(!watched([&] { (void)row.call(); }).empty(), row.timed) << row.what;
}

// A filter for the calling thread, for good, that refuses seccomp() itself with `error`.
void refuse_seccomp(int error) {
  const sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_seccomp, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog prog{static_cast<unsigned short>(std::size(program)), const_cast<sock_filter*>(program)};
  ASSERT_EQ(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
  ASSERT_EQ(syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog), 0) << std::strerror(errno);
}

std::string refusal(int error) {
  return std::string("the kernel gives no watcher of system calls (seccomp user notification): ") +
         std::strerror(error);
}

// Where the kernel refuses a watcher (seccomp refused to the process, user notification
// unknown to it, or a sandbox around the tests that watches them so already), the reason is
// the kernel's, and the held-thread test skips with it. Each refusal is set up on a thread made
// for it, whose filters end with it.
TEST(TimedWaits, ARefusedWatcherIsTheKernelsReasonToSkip) {
  if (const auto refused = watcher_refused()) GTEST_SKIP() << *refused;
  struct Row {
    const char* what;
    int error;  // 0: a listener above
    int expected;
  };
  const Row rows[] = {
      {"seccomp refused", EPERM, EPERM},
      {"user notification unknown", EINVAL, EINVAL},
      {"a listener above", 0, EBUSY},
  };
  for (const Row& row : rows) {
    std::optional<std::string> reason;
    std::thread([&] {
      int above = -1;
      if (row.error != 0) {
        refuse_seccomp(row.error);
      } else {
        const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
        above = install_watched_filter(std::span(&allow, 1));
        ASSERT_GE(above, 0) << std::strerror(-above);
      }
      reason = watcher_refused();
      if (above >= 0) close(above);
    }).join();
    EXPECT_EQ(reason, refusal(row.expected)) << row.what;
  }

  // The held-thread test itself, run by this program under a refusal: it skips with the reason.
  qn_util_testkit::TempDir dir("qn-timed-waits");
  const std::string out = (dir.path / "out").string();
  pid_t pid = 0;
  std::thread([&] {
    refuse_seccomp(EPERM);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=MatchboxHostile.AHeldNetworkThreadNeverHoldsTheGame";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }).join();
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const qn_util::Bytes said = dir.read("out");
  const std::string text(said.begin(), said.end());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("[  SKIPPED ] MatchboxHostile.AHeldNetworkThreadNeverHoldsTheGame"), std::string::npos) << text;
  EXPECT_NE(text.find(refusal(EPERM)), std::string::npos) << text;
}

}  // namespace
}  // namespace qn_net::matchbox::testing
