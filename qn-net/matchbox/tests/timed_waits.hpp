#pragma once
// The waits with a time-out that a thread begins, as the kernel reports them. A thread that
// waits for another one that is held can stop waiting only at a time-out, or never: whatever
// its bound, and whichever call makes it, such a wait is one of those named here. A wait can be
// bounded in three ways, and the watcher sees each:
// - by the call itself: a sleep, a poll, a futex wait given a time-out, and the calls that
//   take a time-out argument;
// - by the descriptor it waits on: a read or write of a blocking socket that has a receive or
//   send time-out (SO_RCVTIMEO, SO_SNDTIMEO), or a read of an armed timer descriptor, which
//   waits for its expiry;
// - by a timer the thread arms, whose signal ends whatever it waits for next.
// A filter on the thread hands each call that may be one of these to a watcher, which judges
// it (for a descriptor, from the descriptor as it stands while the call waits for the
// verdict) and lets it go on unchanged. A wait for a lock that some running thread holds a
// moment carries no time-out and is not one.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace qn_net::matchbox::testing {

#if defined(__x86_64__)
inline constexpr uint32_t FILTER_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr uint32_t FILTER_ARCH = AUDIT_ARCH_AARCH64;
#endif

// The calls that sleep for a while whatever their arguments, or until a descriptor is ready,
// or (io_uring_enter) until completions arrive, one of which may be a time-out.
inline constexpr long SLEEPING_CALLS[] = {
#ifdef __NR_nanosleep
    __NR_nanosleep,
#endif
#ifdef __NR_poll
    __NR_poll,
#endif
#ifdef __NR_select
    __NR_select,
#endif
#ifdef __NR_epoll_wait
    __NR_epoll_wait,
#endif
#ifdef __NR_epoll_pwait2
    __NR_epoll_pwait2,
#endif
#ifdef __NR_futex_waitv
    __NR_futex_waitv,
#endif
    __NR_clock_nanosleep, __NR_ppoll, __NR_pselect6, __NR_epoll_pwait, __NR_io_uring_enter,
};

// The calls whose argument `arg`, when set, bounds their wait.
struct BoundedCall {
  long nr;
  int arg;
};
inline constexpr BoundedCall BOUNDED_CALLS[] = {
    {__NR_recvmmsg, 4},    {__NR_semtimedop, 3},   {__NR_mq_timedsend, 4},  {__NR_mq_timedreceive, 4},
    {__NR_rt_sigtimedwait, 2}, {__NR_io_getevents, 4}, {__NR_io_pgetevents, 4},
};

// The calls that arm a timer, whose signal bounds the wait that follows.
inline constexpr long TIMER_CALLS[] = {
#ifdef __NR_alarm
    __NR_alarm,
#endif
    __NR_setitimer, __NR_timer_settime,
};

// The calls that wait on a descriptor when it blocks: which argument is the descriptor, whether
// the call receives on it (bounded by a socket's receive time-out, or a timer descriptor's
// expiry) or sends (by a socket's send time-out), and which argument holds the call's message
// flags, where MSG_DONTWAIT asks it not to wait (-1: none).
struct DescriptorCall {
  long nr;
  int fd_arg;
  bool receives;
  int flags_arg;
};
inline constexpr DescriptorCall DESCRIPTOR_CALLS[] = {
    {__NR_read, 0, true, -1},     {__NR_readv, 0, true, -1},    {__NR_pread64, 0, true, -1},
    {__NR_preadv, 0, true, -1},   {__NR_preadv2, 0, true, -1},  {__NR_recvfrom, 0, true, 3},
    {__NR_recvmsg, 0, true, 2},   {__NR_recvmmsg, 0, true, 3},  {__NR_accept4, 0, true, -1},
#ifdef __NR_accept
    {__NR_accept, 0, true, -1},
#endif
    {__NR_splice, 0, true, -1},   {__NR_splice, 2, false, -1},  {__NR_sendfile, 1, true, -1},
    {__NR_sendfile, 0, false, -1}, {__NR_write, 0, false, -1},  {__NR_writev, 0, false, -1},
    {__NR_pwrite64, 0, false, -1}, {__NR_pwritev, 0, false, -1}, {__NR_pwritev2, 0, false, -1},
    {__NR_sendto, 0, false, 3},   {__NR_sendmsg, 0, false, 2},  {__NR_sendmmsg, 0, false, 3},
    {__NR_connect, 0, false, -1},
};

// The futex operations that wait, whose fourth argument is then the time-out.
inline constexpr uint32_t FUTEX_WAITS[] = {FUTEX_WAIT, FUTEX_LOCK_PI, FUTEX_WAIT_BITSET, FUTEX_WAIT_REQUEUE_PI,
#ifdef FUTEX_LOCK_PI2
                                           FUTEX_LOCK_PI2,
#endif
};

// Whether descriptor `fd` of this process (the watched thread shares its descriptors) would
// block in a call with message flags `flags`, and for no longer than a time-out of its own.
inline bool waits_with_a_time_out(int fd, bool receives, uint64_t flags) {
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || (status & O_NONBLOCK) != 0 || (flags & MSG_DONTWAIT) != 0) return false;
  timeval bound{};
  socklen_t size = sizeof bound;
  if (getsockopt(fd, SOL_SOCKET, receives ? SO_RCVTIMEO : SO_SNDTIMEO, &bound, &size) == 0)
    return bound.tv_sec != 0 || bound.tv_usec != 0;
  // A timer descriptor's read waits for its expiry, when it is armed.
  itimerspec timer{};
  return receives && timerfd_gettime(fd, &timer) == 0 && (timer.it_value.tv_sec != 0 || timer.it_value.tv_nsec != 0);
}

// Whether the call the filter handed over is a wait with a time-out.
inline bool is_timed_wait(const seccomp_data& call) {
  const long nr = call.nr;
  const auto& args = call.args;
  if (nr == __NR_futex) {
    const uint32_t op = static_cast<uint32_t>(args[1]) & FUTEX_CMD_MASK;
    return std::ranges::find(FUTEX_WAITS, op) != std::end(FUTEX_WAITS) && args[3] != 0;
  }
  if (std::ranges::find(SLEEPING_CALLS, nr) != std::end(SLEEPING_CALLS)) return true;
  if (std::ranges::find(TIMER_CALLS, nr) != std::end(TIMER_CALLS)) return true;
  for (const BoundedCall& c : BOUNDED_CALLS)
    if (c.nr == nr && args[c.arg] != 0) return true;
  for (const DescriptorCall& c : DESCRIPTOR_CALLS) {
    if (c.nr != nr) continue;
    const uint64_t flags = c.flags_arg < 0 ? 0 : args[c.flags_arg];
    if (waits_with_a_time_out(static_cast<int>(args[c.fd_arg]), c.receives, flags)) return true;
  }
  return false;
}

// Puts `program` on the calling thread for good, with a listener. Returns the listener's
// descriptor, or minus the error number when the kernel refuses the filter.
inline int install_watched_filter(std::span<const sock_filter> program) {
  const sock_fprog prog{static_cast<unsigned short>(program.size()), const_cast<sock_filter*>(program.data())};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -errno;
  const long fd = syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog);
  return fd < 0 ? -errno : static_cast<int>(fd);
}

// Why the kernel gives no watcher here, where it refuses one: no seccomp filters, no user
// notification, or a sandbox around the tests that already watches them so (the filters of a
// thread have one listener at most). Tried with a filter that lets every call through, on a thread made
// and ended for the trial, so that the reason is always the kernel's and never a fault of the
// watcher's own filter.
inline std::optional<std::string> watcher_refused() {
  std::optional<std::string> reason;
  std::thread([&reason] {
    const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const int fd = install_watched_filter(std::span(&allow, 1));
    if (fd >= 0) {
      close(fd);
      return;
    }
    reason = std::string("the kernel gives no watcher of system calls (seccomp user notification): ") +
             std::strerror(-fd);
  }).join();
  return reason;
}

// Puts the filter on the calling thread for good (a filter cannot be taken off, so the thread
// should be one made for the purpose). Returns the watcher's descriptor, or minus the error
// number when the kernel refuses the filter.
inline int watch_timed_waits_of_this_thread() {
  static_assert(std::endian::native == std::endian::little, "argument words are read low half first");
  constexpr uint32_t ALLOW = SECCOMP_RET_ALLOW, NOTIFY = SECCOMP_RET_USER_NOTIF;
  const auto arg = [](int i, bool high) {
    return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * i + (high ? 4 : 0));
  };
  // Every call the watcher judges, futex apart: its lock operations are the thread's most
  // frequent calls, so the filter itself hands over only its waits given a time-out.
  std::vector<long> judged(std::begin(SLEEPING_CALLS), std::end(SLEEPING_CALLS));
  judged.insert(judged.end(), std::begin(TIMER_CALLS), std::end(TIMER_CALLS));
  for (const BoundedCall& c : BOUNDED_CALLS) judged.push_back(c.nr);
  for (const DescriptorCall& c : DESCRIPTOR_CALLS) judged.push_back(c.nr);
  std::ranges::sort(judged);
  judged.erase(std::ranges::unique(judged).begin(), judged.end());

  std::vector<sock_filter> p;
  const auto stmt = [&](uint16_t code, uint32_t k) { p.push_back(BPF_STMT(code, k)); };
  // A test: on true skip `jt` instructions, on false `jf`.
  const auto jeq = [&](uint32_t k, uint8_t jt, uint8_t jf) {
    p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, jt, jf));
  };

  stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  jeq(FILTER_ARCH, 1, 0);
  stmt(BPF_RET | BPF_K, ALLOW);
  stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  for (const long nr : judged) {
    jeq(static_cast<uint32_t>(nr), 0, 1);
    stmt(BPF_RET | BPF_K, NOTIFY);
  }
  jeq(__NR_futex, 1, 0);
  stmt(BPF_RET | BPF_K, ALLOW);
  stmt(BPF_LD | BPF_W | BPF_ABS, arg(1, false));
  stmt(BPF_ALU | BPF_AND | BPF_K, FUTEX_CMD_MASK);
  // A waiting operation goes on to the time-out check past the ALLOW below.
  const size_t waits = std::size(FUTEX_WAITS);
  for (size_t i = 0; i < waits; ++i) jeq(FUTEX_WAITS[i], static_cast<uint8_t>(waits - i), 0);
  stmt(BPF_RET | BPF_K, ALLOW);
  stmt(BPF_LD | BPF_W | BPF_ABS, arg(3, false));
  jeq(0, 1, 0);
  stmt(BPF_RET | BPF_K, NOTIFY);
  stmt(BPF_LD | BPF_W | BPF_ABS, arg(3, true));
  jeq(0, 0, 1);
  stmt(BPF_RET | BPF_K, ALLOW);
  stmt(BPF_RET | BPF_K, NOTIFY);
  return install_watched_filter(p);
}

// Lets each handed-over call go on as it was made, until no thread has the filter any more;
// then closes the descriptor and returns the system call numbers of the timed waits among
// them, in the order they came. The watched thread may wait for the verdict holding a lock
// of the allocator, so nothing here allocates while it watches.
inline std::vector<long> timed_waits_until_the_threads_end(int fd) {
  constexpr size_t MOST = 4096;  // more is a flood; the first ones tell
  std::vector<long> calls;
  calls.reserve(MOST);
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((ready.revents & POLLIN) == 0) break;  // the filter's last thread has ended
    seccomp_notif call{};
    if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
      if (errno == EINTR || errno == ENOENT) continue;
      break;
    }
    if (calls.size() < MOST && is_timed_wait(call.data)) calls.push_back(call.data.nr);
    seccomp_notif_resp go_on{};
    go_on.id = call.id;
    go_on.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    (void)ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &go_on);  // fails only when the caller has gone
  }
  close(fd);
  return calls;
}

}  // namespace qn_net::matchbox::testing
