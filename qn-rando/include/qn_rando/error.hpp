#pragma once
// The randomizer's one error type. A step that cannot finish this attempt but might
// succeed on another returns `Retry`; every other kind ends the whole run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "qn_util/result.hpp"

namespace qn_rando {

struct RandoError {
  enum class Kind : uint8_t { Rom, Retry, NoValidSeed, Asm, Text, Ips, Other };

  Kind kind = Kind::Other;
  std::string text;       // the payload of every kind; `last` of NoValidSeed
  uint32_t attempts = 0;  // NoValidSeed only
  // NoValidSeed only: which check no attempt passed and the options asked behind it; empty
  // when the attempts failed at different checks.
  std::string cause;

  static RandoError rom(std::string text) { return {Kind::Rom, std::move(text), 0, {}}; }
  static RandoError retry(std::string text) { return {Kind::Retry, std::move(text), 0, {}}; }
  static RandoError no_valid_seed(uint32_t attempts, std::string last, std::string cause = {}) {
    return {Kind::NoValidSeed, std::move(last), attempts, std::move(cause)};
  }
  static RandoError assembly(std::string text) { return {Kind::Asm, std::move(text), 0, {}}; }
  // An assembler failure as the user sees it: "patch assembly: asm line 3: ...".
  static RandoError asm_line(size_t line, std::string_view message);
  static RandoError text_error(std::string text) { return {Kind::Text, std::move(text), 0, {}}; }
  static RandoError ips(std::string text) { return {Kind::Ips, std::move(text), 0, {}}; }
  static RandoError other(std::string text) { return {Kind::Other, std::move(text), 0, {}}; }

  const std::string& last() const { return text; }
  bool is_retry() const { return kind == Kind::Retry; }

  std::string message() const;
  friend bool operator==(const RandoError&, const RandoError&) = default;
};

template <class T>
using RandoResult = qn_util::Result<T, RandoError>;
using RandoStatus = qn_util::Result<qn_util::Status, RandoError>;

}  // namespace qn_rando
