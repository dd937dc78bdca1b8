/*
 * Checks how formatWithValues turns a printf-like format and a list of values into text. Tables of
 * cases go through the small fmt helper: one holds formats that fit their arguments, the other
 * formats that do not. For the first the answer must be what printf writes, with %@ added to print
 * a value as text or JSON. For the second the call must still return a text of bounded length.
 */
#include "sdk/log/log_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/foundation/value.h"

namespace {

using platform::Dict;
using platform::List;
using platform::Value;
using sdk::formatWithValues;

std::string fmt(std::string_view f, std::vector<Value> args) {
  return formatWithValues(f, args);
}

TEST(LogFormat, PlaceholdersAsPrintfWritesThem) {
  struct Case {
    const char* format;
    std::vector<Value> args;
    const char* expected;
  };
  // Arguments are taken left to right, and a star takes one for itself: in "%*d|%-*d|" the 4 is
  // the width for 7 and the 3 the width for 1. Values are converted to what the placeholder asks
  // for, so 2.9 gives 2 under %d, and -1 wraps to 32 bits under %u but to 64 bits under %lu.
  const Case cases[] = {
      {"%ld items", {Value(42)}, "42 items"},
      {"%lu of %lu", {Value(3), Value(11)}, "3 of 11"},
      {"%d|%5d|%-5d|%05d|%+d",
       {Value(-7), Value(42), Value(42), Value(-42), Value(3)},
       "-7|   42|42   |-0042|+3"},
      {"%s and %s", {Value("a"), Value("b")}, "a and b"},
      {"%.3s", {Value("abcdef")}, "abc"},
      {"%f", {Value(1.5)}, "1.500000"},
      {"%.2f", {Value(3.14159)}, "3.14"},
      {"%.0f", {Value(2.5)}, "2"},
      {"%8.3f|", {Value(-1.0)}, "  -1.000|"},
      {"%x %X %#x %o", {Value(255), Value(255), Value(255), Value(8)}, "ff FF 0xff 10"},
      {"%u", {Value(-1)}, "4294967295"},
      {"%lu", {Value(-1)}, "18446744073709551615"},
      {"%e", {Value(12345.678)}, "1.234568e+04"},
      {"%g", {Value(0.0001)}, "0.0001"},
      {"%c%c", {Value(72), Value("i!")}, "Hi"},
      {"100%%", {}, "100%"},
      {"%@", {Value("text")}, "text"},
      {"%@", {Value(12)}, "12"},
      {"%@", {Value(Dict{{"a", Value(1)}})}, "{\"a\":1}"},
      {"%@", {Value(List{Value(1), Value("x")})}, "[1,\"x\"]"},
      {"%*d|%-*d|", {Value(4), Value(7), Value(3), Value(1)}, "   7|1  |"},
      {"%f", {Value(3)}, "3.000000"},
      {"%d", {Value(2.9)}, "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(c.format, c.args), c.expected) << c.format;
  // The C library supplies the expected text here, so rounding and exponent layout are compared
  // with the real printf.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f|%10.2e", 2.0 / 3.0, -123456.0);
  EXPECT_EQ(fmt("%.4f|%10.2e", {Value(2.0 / 3.0), Value(-123456.0)}), buf);
}

// Formats are deployment data: whatever they hold, formatting answers a text and reads no
// argument that was not passed.
TEST(LogFormat, MismatchedFormatsNeverCrash) {
  struct Case {
    const char* format;
    std::vector<Value> args;
    const char* expected;  // nullptr: any text
  };
  // A placeholder with no value left stays as written. A value of another kind is printed in its
  // own form, so "twelve" under %d stays "twelve".
  const Case cases[] = {
      {"%@ %@ %@", {Value("one")}, "one %@ %@"},  // too few arguments
      {"%d", {}, "%d"},
      {"%s%s%s%s%s%s%s%s%s%s", {}, "%s%s%s%s%s%s%s%s%s%s"},
      {"plain", {Value(1), Value(2)}, "plain"},  // too many
      {"%d", {Value("twelve")}, "twelve"},       // a text for a number
      {"%f", {Value(Dict{})}, "{}"},
      {"%s", {Value(7)}, "7"},  // a number for a text
      {"%c", {Value(List{})}, "[]"},
      {"%", {Value(1)}, "%"},          // dangling
      {"50% off", {}, "50% off"},      // "% o" is a placeholder with nothing to fill it
      {"%k %y", {Value(1)}, "%k %y"},  // unknown conversions stay as written
      {"%5", {}, "%5"},
      {"%.f", {Value(1.6)}, "2"},
      {"%*d", {Value("wide")}, "%*d"},
      {"%999999999d", {Value(1)}, nullptr},
      {"%.999999999f", {Value(1.0)}, nullptr},
      {"%lld %hhd %zu %jd %qd %Lf",
       {Value(1), Value(2), Value(3), Value(4), Value(5), Value(6.0)},
       "1 2 3 4 5 6.000000"},
      {"%n", {Value(1)}, "%n"},  // never a write through an argument
      {"%@", {Value()}, nullptr},
      {"%d %s", {Value::null(), Value::null()}, nullptr},
      {"%f %e %g", {Value(1e308), Value(-1e-308), Value(1e300)}, nullptr},
  };
  for (const auto& c : cases) {
    std::string out = fmt(c.format, c.args);
    if (c.expected) {
      EXPECT_EQ(out, c.expected) << c.format;
    }
    // Holds for the rows without an exact text too: a width of 999999999 must not become an output
    // of that size.
    EXPECT_LE(out.size(), 2048u) << c.format;
  }
}

}  // namespace
