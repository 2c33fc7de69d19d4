#pragma once
// The waits with a time-out that a thread begins, as the kernel reports them. A filter on the
// thread hands each futex wait given a time-out, each sleep and each poll to a watcher, which
// notes the call and lets it go on unchanged. A thread that waits for another one that is held
// can stop waiting only at its time-out, or never: whatever its bound, such a wait is one of
// these calls. A wait for a lock that some running thread holds a moment carries no time-out
// and is not.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace qn_net::matchbox::testing {

#if defined(__x86_64__)
inline constexpr uint32_t FILTER_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr uint32_t FILTER_ARCH = AUDIT_ARCH_AARCH64;
#endif

// The calls that sleep for a while whatever their arguments, or until a descriptor is ready.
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
    __NR_clock_nanosleep, __NR_ppoll, __NR_pselect6, __NR_epoll_pwait,
};

// The futex operations that wait, whose fourth argument is then the time-out.
inline constexpr uint32_t FUTEX_WAITS[] = {FUTEX_WAIT, FUTEX_LOCK_PI, FUTEX_WAIT_BITSET, FUTEX_WAIT_REQUEUE_PI,
#ifdef FUTEX_LOCK_PI2
                                           FUTEX_LOCK_PI2,
#endif
};

// Puts the filter on the calling thread for good (a filter cannot be taken off, so the thread
// should be one made for the purpose). Returns the watcher's descriptor, or -1 when the kernel
// refuses the filter.
inline int watch_timed_waits_of_this_thread() {
  static_assert(std::endian::native == std::endian::little, "argument words are read low half first");
  constexpr uint32_t ALLOW = SECCOMP_RET_ALLOW, NOTIFY = SECCOMP_RET_USER_NOTIF;
  const auto arg = [](int i, bool high) {
    return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * i + (high ? 4 : 0));
  };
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
  for (const long nr : SLEEPING_CALLS) {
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

  const sock_fprog prog{static_cast<unsigned short>(p.size()), p.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog));
}

// Lets each reported call go on as it was made, until no thread has the filter any more; then
// closes the descriptor and returns the calls' system call numbers in the order they came.
inline std::vector<long> timed_waits_until_the_threads_end(int fd) {
  std::vector<long> calls;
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
    calls.push_back(call.data.nr);
    seccomp_notif_resp go_on{};
    go_on.id = call.id;
    go_on.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    (void)ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &go_on);  // fails only when the caller has gone
  }
  close(fd);
  return calls;
}

}  // namespace qn_net::matchbox::testing
