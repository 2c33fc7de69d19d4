#pragma once
// The randomizer's one error type. A step that cannot finish this attempt but might
// succeed on another returns `Retry`; every other kind ends the whole run.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qn_util/result.hpp"

namespace qn_rando {

// A check that can send an attempt back, declared where it is made: what it judges, and the
// options ("group.key", or "group." for a whole group) its code reads once its step makes it,
// from the step's decisions to its verdict; the state the earlier steps left is its given, and
// a Random option's draw moves the streams as another seed would. Where an attempt's decisions
// keep the code from an option, that attempt's check does not declare it. A run that no seed
// satisfies names the asked ones among those its attempts declared.
struct Check {
  std::string_view name;
  std::span<const std::string_view> reads;
};

struct RandoError {
  enum class Kind : uint8_t { Rom, Retry, NoValidSeed, Asm, Text, Ips, Other };

  Kind kind = Kind::Other;
  std::string text;       // the payload of every kind; `last` of NoValidSeed
  uint32_t attempts = 0;  // NoValidSeed only
  // NoValidSeed only: which check no attempt passed and the options asked behind it; empty
  // when the attempts failed at different checks.
  std::string cause;
  // Retry only: the check that sent the attempt back and the options it reads; empty for a
  // check that declared none.
  std::string check;
  std::vector<std::string> reads;

  static RandoError rom(std::string text) { return {Kind::Rom, std::move(text), 0, {}, {}, {}}; }
  static RandoError retry(std::string text) { return {Kind::Retry, std::move(text), 0, {}, {}, {}}; }
  static RandoError retry(std::string text, const Check& check) {
    return {Kind::Retry, std::move(text), 0, {}, std::string(check.name), {check.reads.begin(), check.reads.end()}};
  }
  static RandoError no_valid_seed(uint32_t attempts, std::string last, std::string cause = {}) {
    return {Kind::NoValidSeed, std::move(last), attempts, std::move(cause), {}, {}};
  }
  static RandoError assembly(std::string text) { return {Kind::Asm, std::move(text), 0, {}, {}, {}}; }
  // An assembler failure as the user sees it: "patch assembly: asm line 3: ...".
  static RandoError asm_line(size_t line, std::string_view message);
  static RandoError text_error(std::string text) { return {Kind::Text, std::move(text), 0, {}, {}, {}}; }
  static RandoError ips(std::string text) { return {Kind::Ips, std::move(text), 0, {}, {}, {}}; }
  static RandoError other(std::string text) { return {Kind::Other, std::move(text), 0, {}, {}, {}}; }

  const std::string& last() const { return text; }
  bool is_retry() const { return kind == Kind::Retry; }

  std::string message() const;
  friend bool operator==(const RandoError&, const RandoError&) = default;
};

template <class T>
using RandoResult = qn_util::Result<T, RandoError>;
using RandoStatus = qn_util::Result<qn_util::Status, RandoError>;

}  // namespace qn_rando
