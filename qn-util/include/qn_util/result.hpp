#pragma once
// Result values: every fallible operation returns Result<T, E>, where E is its module's
// small error record. An error record has `std::string message() const` giving one
// English sentence; a caller that passes it on adds a context prefix ("ROM: {}").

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
struct Error {
  std::string text;
  std::string message() const { return text; }
  friend bool operator==(const Error&, const Error&) = default;
};

// "prefix" + e.message(), e.g. with_context("ROM: ", rom_error).
template <class E>
Error with_context(std::string_view prefix, const E& e) {
  return Error{std::string(prefix) + e.message()};
}

}  // namespace qn_util
