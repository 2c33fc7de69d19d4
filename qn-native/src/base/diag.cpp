#include "qn_native/base/diag.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "qn_native/base/shown.hpp"
#include "qn_util/result.hpp"
#include "qn_util/secret.hpp"

#ifndef QN_VERSION
#define QN_VERSION "0.0.0"
#endif

namespace qn_native::diag {

namespace fs = std::filesystem;

namespace {

std::atomic<Log*> g_log{nullptr};
std::mutex g_init_mutex;

// The logical name of this thread; fixed storage so a signal handler can read it.
thread_local char t_thread_name[64] = "";

void set_current_thread_name(std::string_view name) {
  const size_t n = std::min(name.size(), sizeof t_thread_name - 1);
  std::memcpy(t_thread_name, name.data(), n);
  t_thread_name[n] = '\0';
}

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// A line built without the heap, for the panic entry (which may run inside a signal
// handler or with the allocator broken). Too long a text is cut.
class FixedText {
 public:
  void add(std::string_view s) {
    const size_t n = std::min(s.size(), sizeof buf_ - len_);
    std::memcpy(buf_ + len_, s.data(), n);
    len_ += n;
  }
  void add_uint(uint64_t v, int width = 0, char pad = ' ') {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i) add(std::string_view(&pad, 1));
    while (n > 0) add(std::string_view(&digits[--n], 1));
  }
  std::string_view view() const { return {buf_, len_}; }

 private:
  char buf_[4096];
  size_t len_ = 0;
};

void add_prefix(FixedText& t, uint64_t elapsed_ms) {
  t.add("[");
  t.add_uint(elapsed_ms / 1000, 5);
  t.add(".");
  t.add_uint(elapsed_ms % 1000, 3, '0');
  t.add("s] ");
}

std::string_view thread_name_or_unnamed() {
  return t_thread_name[0] != '\0' ? std::string_view(t_thread_name) : std::string_view("<unnamed>");
}

// How many panic entries have begun: only the first writes, a panic inside it (or the
// abort that ends it) goes straight on to the previous handler.
std::atomic<bool> g_panicking{false};

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous_actions[std::size(FATAL_SIGNALS)];
std::terminate_handler g_previous_terminate = nullptr;
std::atomic<bool> g_hook_installed{false};

}  // namespace

struct PanicWriter {
  // The entry in the log (try-lock only: the panicking thread may hold the lock itself)
  // and the usual report on standard error, both with the backtrace.
  static void write(std::string_view info) {
    void* frames[64];
    const int depth = ::backtrace(frames, static_cast<int>(std::size(frames)));
    const std::string_view name = thread_name_or_unnamed();

    if (Log* log = g_log.load(std::memory_order_acquire)) {
      if (log->mutex_.try_lock()) {
        FixedText t;
        add_prefix(t, log->elapsed_ms());
        t.add("PANIC on thread '");
        t.add(name);
        t.add("': ");
        t.add(info);
        t.add("\nbacktrace:\n");
        write_all(log->fd_, t.view().data(), t.view().size());
        ::backtrace_symbols_fd(frames, depth, log->fd_);
        log->mutex_.unlock();
      }
    }
    FixedText report;
    report.add("thread '");
    report.add(name);
    report.add("' panicked: ");
    report.add(info);
    report.add("\n");
    write_all(STDERR_FILENO, report.view().data(), report.view().size());
  }
};

namespace {

void on_fatal_signal(int sig) {
  if (!g_panicking.exchange(true)) {
    FixedText info;
    info.add("fatal signal ");
    const char* name = sigabbrev_np(sig);
    info.add(name ? std::string_view("SIG") : std::string_view("#"));
    if (name) {
      info.add(name);
    } else {
      info.add_uint(static_cast<uint64_t>(sig));
    }
    PanicWriter::write(info.view());
  }
  // Hand the signal to whoever had it before (the default action ends the process).
  for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i)
    if (FATAL_SIGNALS[i] == sig) ::sigaction(sig, &g_previous_actions[i], nullptr);
  ::raise(sig);
}

void on_terminate() {
  if (!g_panicking.exchange(true)) {
    std::string info = "terminate called";
    if (std::exception_ptr e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        // An exception's text may name a path or a value from outside.
        info = qn_util::secret::masked(std::string("uncaught exception: ") + ex.what());
      } catch (...) {
        info = "uncaught exception of an unknown type";
      }
    }
    PanicWriter::write(info);
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// A stack of its own for the signal handler, so a thread that overflowed its stack still
// gets its panic entry.
class AltStack {
 public:
  AltStack() {
    // A thread that has one already (a sanitizer runtime gives every thread one) keeps it.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    memory_.reset(new char[SIZE]);
    stack_t st{};
    st.ss_sp = memory_.get();
    st.ss_size = SIZE;
    installed_ = ::sigaltstack(&st, nullptr) == 0;
  }
  ~AltStack() {
    if (!installed_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  static constexpr size_t SIZE = 64 * 1024;
  std::unique_ptr<char[]> memory_;
  bool installed_ = false;
};

[[noreturn]] void fatal_handler(std::string_view message) {
  if (!g_panicking.exchange(true)) PanicWriter::write(message);
  std::abort();
}

}  // namespace

std::chrono::nanoseconds monotonic_now() { return std::chrono::steady_clock::now().time_since_epoch(); }

std::string format_log_line(uint64_t elapsed_ms, std::string_view message) {
  FixedText prefix;
  add_prefix(prefix, elapsed_ms);
  std::string line(prefix.view());
  line += message;
  line += '\n';
  return line;
}

Log::Log(fs::path path, int fd, Clock clock)
    : path_(std::move(path)), fd_(fd), clock_(std::move(clock)), start_(clock_()) {}

Log::~Log() { ::close(fd_); }

std::unique_ptr<Log> Log::open(const fs::path& dir, Clock clock) {
  const fs::path path = dir / LOG_FILE_NAME;
  std::error_code ignored;
  fs::rename(path, dir / PREV_LOG_FILE_NAME, ignored);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    to_standard_error("[qn] could not create " + app::shown(path) + ": " + std::strerror(errno) + "\n");
    return nullptr;
  }
  return std::unique_ptr<Log>(new Log(path, fd, std::move(clock)));
}

uint64_t Log::elapsed_ms() const {
  const auto elapsed = clock_() - start_;
  return elapsed.count() <= 0 ? 0 : static_cast<uint64_t>(elapsed.count()) / 1000000u;
}

void Log::write_line(std::string_view message, bool try_only) {
  const std::string line = format_log_line(elapsed_ms(), qn_util::secret::masked(message));
  std::unique_lock lock(mutex_, std::defer_lock);
  if (try_only) {
    if (!lock.try_lock()) return;
  } else {
    lock.lock();
  }
  write_all(fd_, line.data(), line.size());
}

Log* process_log() { return g_log.load(std::memory_order_acquire); }

std::optional<fs::path> init(const fs::path& dir) {
  std::lock_guard guard(g_init_mutex);
  if (Log* log = process_log()) return log->path();
  std::unique_ptr<Log> log = Log::open(dir);
  if (!log) return std::nullopt;
  Log* installed = log.release();
  g_log.store(installed, std::memory_order_release);
  if (t_thread_name[0] == '\0') set_current_thread_name("main");
  install_panic_hook();
  breadcrumb(std::string("qn-native " QN_VERSION " on ") + std::string(os_name()) + " " + std::string(arch_name()) +
             " (log: " + app::shown(installed->path()) + ")");
  return installed->path();
}

void breadcrumb(std::string_view message) {
  std::string line = "[qn] ";
  line += message;
  line += '\n';
  to_standard_error(line);
  write_line(message, false);
}

void to_standard_error(std::string_view text) {
  const std::string shown = qn_util::secret::masked(text);
  write_all(STDERR_FILENO, shown.data(), shown.size());
}

namespace {

// std::cerr's buffer once the mask stands before standard error: it keeps what is written
// until a flush follows a line feed, then hands the message to `to_standard_error` whole. A
// message cut at each line feed would let a value on the line after its key show. The text
// is the program's own writing, ended by a line feed at each message, so what it keeps stays
// small. At the end of the process the rest is written and std::cerr gets its own buffer back
// before the standard streams make their last flush.
class MaskedStandardError final : public std::streambuf {
 public:
  MaskedStandardError() : previous_(std::cerr.rdbuf(this)) {}
  ~MaskedStandardError() override {
    std::cerr.rdbuf(previous_);
    std::lock_guard lock(mutex_);
    if (!pending_.empty()) to_standard_error(pending_);
  }
  MaskedStandardError(const MaskedStandardError&) = delete;
  MaskedStandardError& operator=(const MaskedStandardError&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard lock(mutex_);
    pending_ += traits_type::to_char_type(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mutex_);
    pending_.append(s, static_cast<size_t>(n));
    return n;
  }
  int sync() override {
    std::lock_guard lock(mutex_);
    if (!pending_.empty() && pending_.back() == '\n') {
      to_standard_error(pending_);
      pending_.clear();
    }
    return 0;
  }

 private:
  std::streambuf* previous_;
  std::mutex mutex_;
  std::string pending_;
};

}  // namespace

void mask_standard_error() { static MaskedStandardError masked; }

void write_line(std::string_view message, bool try_only) {
  if (Log* log = process_log()) log->write_line(message, try_only);
}

qn_util::Result<qn_util::Status, qn_util::FsError> write_file(const fs::path& path, qn_util::ByteView bytes,
                                                             mode_t mode) {
  auto written = qn_util::write_file_atomic(path, bytes, mode);
  if (!written) return qn_util::err(std::move(written.error()));
  if (const auto& unsynced = written->unsynced)
    breadcrumb("write " + app::shown(path) + ": written, but the directory " + app::shown(unsynced->path) +
               " could not be synced (" +
               unsynced->reason + "); a crash soon after may bring the old file back");
  return qn_util::Status{};
}

void notice(std::ostream& out, std::string_view line) {
  out << line << '\n';
  out.flush();
  write_line(line, false);
}

void panic(std::string_view message, const char* file, int line) {
  if (!g_panicking.exchange(true)) {
    std::string info(message);
    info += " at ";
    info += file;
    info += ':';
    info += std::to_string(line);
    PanicWriter::write(info);
  }
  std::abort();
}

void install_panic_hook() {
  if (g_hook_installed.exchange(true)) return;
  // The first backtrace loads the unwinder; doing it now keeps that out of a signal handler.
  void* frames[4];
  ::backtrace(frames, 4);
  // The installing thread (the main thread) keeps its alternate stack for the whole run.
  static const AltStack main_alt_stack;
  qn_util::set_fatal_handler(fatal_handler);
  g_previous_terminate = std::set_terminate(on_terminate);
  for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) {
    struct sigaction action{};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    ::sigaction(FATAL_SIGNALS[i], &action, &g_previous_actions[i]);
  }
}

std::thread start_thread(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)] {
    set_current_thread_name(name);
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
    const AltStack alt_stack;
    body();
  });
}

std::string current_thread_name() { return std::string(thread_name_or_unnamed()); }

std::string_view os_name() {
#if defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#elif defined(_WIN32)
  return "windows";
#else
  return "unknown";
#endif
}

std::string_view arch_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

}  // namespace qn_native::diag
