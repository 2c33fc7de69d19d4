/*
 * Checks that each RandoError factory renders its message with that kind's prefix, that is_retry
 * answers true for a retry error and false for a ROM error, and that last() on a no-valid-seed
 * error returns the text it was given, without a prefix.
 */
#include "qn_rando/error.hpp"

#include <gtest/gtest.h>

namespace qn_rando {
namespace {

TEST(RandoErrorText, EveryKindHasItsPrefix) {
  const std::pair<RandoError, std::string> cases[] = {
      {RandoError::rom("x"), "ROM: x"},
      {RandoError::retry("x"), "retry: x"},
      {RandoError::no_valid_seed(64, "items: items: no placement"),
       "no valid seed after 64 attempts (last: items: items: no placement)"},
      {RandoError::asm_line(3, "unknown mnemonic"), "patch assembly: asm line 3: unknown mnemonic"},
      {RandoError::assembly("hook site changed"), "patch assembly: hook site changed"},
      {RandoError::text_error("no message 99"), "text: no message 99"},
      {RandoError::ips("truncated record"), "IPS: truncated record"},
      {RandoError::other("x"), "x"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
  EXPECT_TRUE(RandoError::retry("x").is_retry());
  EXPECT_FALSE(RandoError::rom("x").is_retry());
  // last() returns exactly the string passed in, not the composed message.
  EXPECT_EQ(RandoError::no_valid_seed(64, "a").last(), "a");
}

}  // namespace
}  // namespace qn_rando
