/*
 * Tests Result, which holds either a value or an error. It is built from a plain value or from
 * err(...) and read through ok(), bool conversion, *, value() and error(). with_context puts a
 * prefix before an error's message(). Calling value() on an error stops the process.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qn_util/result.hpp"

namespace qn_util {
namespace {

struct ParseError {
  int column;
  // with_context builds its text from this message(), as the expected "flags: bad digit at column
  // 3." shows.
  std::string message() const { return "bad digit at column " + std::to_string(column) + "."; }
};

Result<int, ParseError> parse_digit(char c, int column) {
  if (c < '0' || c > '9') return err(ParseError{column});
  return c - '0';
}

TEST(Result, CarriesValueOrError) {
  auto good = parse_digit('7', 1);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  auto bad = parse_digit('x', 3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().column, 3);
  EXPECT_EQ(with_context("flags: ", bad.error()).text, "flags: bad digit at column 3.");
}

TEST(Result, SameValueAndErrorTypeAndMoveOnly) {
  Result<std::string, std::string> a = std::string("v");
  Result<std::string, std::string> b = err(std::string("e"));
  EXPECT_TRUE(a.ok());
  EXPECT_EQ(b.error(), "e");
  Result<std::unique_ptr<int>, Error> p = std::make_unique<int>(4);
  std::unique_ptr<int> moved = std::move(p).value();
  EXPECT_EQ(*moved, 4);
  Result<void, Error> fine;
  Result<void, Error> failed = err(Error{"no."});
  EXPECT_TRUE(fine.ok());
  EXPECT_EQ(failed.error().message(), "no.");
}

TEST(ResultDeathTest, ValueOfErrorStops) {
  Result<int, Error> r = err(Error{"x"});
  // The death test expects the dying process's output to contain "Result::value".
  EXPECT_DEATH((void)r.value(), "Result::value");
}

}  // namespace
}  // namespace qn_util
