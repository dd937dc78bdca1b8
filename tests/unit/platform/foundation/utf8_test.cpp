/*
 * Checks UTF-8 validation against well-formed text and the ways a sequence can be broken, and the
 * length reported for the sequence at a given offset.
 */
#include "platform/foundation/utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

TEST(Utf8, AcceptsWellFormedTextAndRefusesEveryKindOfBrokenSequence) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9 \xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA \xE7\x8E\xA9\xE5\xAE\xB6 \xF0\x9F\x8E\xAE",
       true},
      {"\x80", false},              // stray continuation byte
      {"\xC3", false},              // truncated
      {"\xE7\x8E", false},          // truncated three-byte sequence
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xFF", false},
      {"ok\xC3\xA9\xC3", false},  // broken only at the end
  };
  // Lead and continuation bytes of the right shape are not enough: ED A0 80 has both, yet encodes
  // the surrogate U+D800.
  for (const auto& c : cases) EXPECT_EQ(utf8::isValid(c.text), c.valid) << c.text;
  EXPECT_EQ(utf8::sequenceLength("\xF0\x9F\x8E\xAE", 0), 4u);
  // Offset 1 is the end of "a", where no sequence starts, so the length is 0.
  EXPECT_EQ(utf8::sequenceLength("a", 1), 0u);
}
