#pragma once
// Result values: every fallible operation returns Result<T, E>, where E is its module's
// small error record. An error record has `std::string message() const` giving one
// English sentence; a caller that passes it on adds a context prefix ("ROM: {}").

#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace qn_util {

// Stops the program for a violated internal invariant (never for bad input).
[[noreturn]] void fatal(std::string_view message);

// What `fatal` calls: the program installs its panic report here, so an invariant broken
// in any library is logged with the thread and a backtrace. The handler must not return;
// if it does, `fatal` aborts anyway.
using FatalHandler = void (*)(std::string_view message);
void set_fatal_handler(FatalHandler handler);

template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class G>
    requires std::is_constructible_v<E, G>
  Result(Err<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(checked()); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const {
    if (ok()) fatal("Result::error() on a success value");
    return std::get<1>(v_);
  }
  E& error() {
    if (ok()) fatal("Result::error() on a success value");
    return std::get<1>(v_);
  }

 private:
  T& checked() {
    if (!ok()) fatal("Result::value() on an error value");
    return std::get<0>(v_);
  }
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
    requires std::is_constructible_v<E, G>
  Result(Err<G> e) : e_(std::move(e.error)) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const {
    if (ok()) fatal("Result::error() on a success value");
    return *e_;
  }
  E& error() {
    if (ok()) fatal("Result::error() on a success value");
    return *e_;
  }

 private:
  std::optional<E> e_;
};

using Status = std::monostate;

// An error that is only text: what a caller passes up once it has added its context.
//
// Its kind is the one thing about an error that callers act on without reading the text: a
// file that could not be read at all (missing, not a regular file, refused by the system), as
// against anything refused for what it is (a value, a content, a size). The headless runner
// answers the first with its I/O exit code. A module's own error record says the same with a
// method `bool unreadable() const`, which with_context carries over.
struct Error {
  enum class Kind : uint8_t { Refused, Unreadable };
  std::string text;
  Kind kind = Kind::Refused;

  bool unreadable() const { return kind == Kind::Unreadable; }
  std::string message() const { return text; }
  friend bool operator==(const Error&, const Error&) = default;
};

// The kind of any module's error: Unreadable when its record says so, Refused otherwise.
template <class E>
Error::Kind error_kind(const E& e) {
  if constexpr (requires { { e.unreadable() } -> std::convertible_to<bool>; })
    return e.unreadable() ? Error::Kind::Unreadable : Error::Kind::Refused;
  else
    return Error::Kind::Refused;
}

// "prefix" + e.message() of the same kind, e.g. with_context("ROM: ", rom_error).
template <class E>
Error with_context(std::string_view prefix, const E& e) {
  return Error{std::string(prefix) + e.message(), error_kind(e)};
}

}  // namespace qn_util
