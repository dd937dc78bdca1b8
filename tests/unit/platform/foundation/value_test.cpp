/*
 * Exercises the value type that JSON is parsed into and written from, along with its ordered
 * dictionary, the blank test and base64. JSON text goes through parseJson to a tree that is read
 * by key, index or dotted path, and comes back as text through toJson or the checking
 * toJsonChecked. A failed parse or refused write is itself a Value holding an error, so the tests
 * look at isError and the error's domain instead of catching exceptions. The tests share no state
 * and can run in any order.
 */
#include "platform/foundation/value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/base64.h"

using namespace platform;

TEST(ValueJson, ParsesKindsAndKeepsIntegersApartFromDoubles) {
  // The value of "big" is 2^64, one more than an unsigned 64-bit integer can hold, so it becomes a
  // double. "whole" is a double because of its written fraction, though its value is integral.
  Value v = Value::parseJson(R"({"i":12,"d":2.5,"whole":2.0,"big":18446744073709551616,"neg":-3,
                                 "t":"caf\u00e9","b":true,"n":null,"l":[1,"x"],"o":{"k":"v"}})");
  ASSERT_TRUE(v.isDict());
  EXPECT_TRUE(v["i"].isInt());
  EXPECT_EQ(v["i"].intOr(), 12);
  EXPECT_TRUE(v["d"].isDouble());
  EXPECT_TRUE(v["whole"].isDouble());
  EXPECT_TRUE(v["big"].isDouble());
  EXPECT_EQ(v["neg"].intOr(), -3);
  EXPECT_EQ(v["t"].textOr(), "caf\xC3\xA9");
  EXPECT_TRUE(v["b"].isBool());
  EXPECT_TRUE(v["n"].isNull());
  EXPECT_TRUE(v["missing"].isAbsent());
  EXPECT_EQ(v["l"].at(1).textOr(), "x");
  EXPECT_EQ(v.atPath("o.k").textOr(), "v");
  // "o.k" is a text, so a path that tries to go deeper ends in an absent value, not an error.
  EXPECT_TRUE(v.atPath("o.k.deeper").isAbsent());
}

TEST(ValueJson, InvalidInputGivesAnErrorValue) {
  // Among these, 1e400 is beyond the range of a double, the lone 0xFF byte is not UTF-8, and the
  // last has text after a complete object.
  for (const char* bad : {"", "{", "[1,]", "{\"a\":}", "1e400", "\"\xFF\"", "nul", "{\"a\":1} x"}) {
    Value v = Value::parseJson(std::string_view(bad));
    EXPECT_TRUE(v.isError()) << bad;
    EXPECT_EQ(v.error()->domain, "JSON") << bad;
  }
  // Nesting this deep must end in an error value, not exhaust the stack.
  std::string deep(100000, '[');
  EXPECT_TRUE(Value::parseJson(deep).isError());

  // Trailing bytes of any kind, a NUL among them, are not JSON.
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL; a plain const char* would end there and hide them
  // from the parser.
  for (const std::string& bad :
       {R"({"code":"0"})"s + '\0' + "more text", "123"s + '\0', "\0"s, "[1]\0 "s, "\"a\0b\""s, " \0{}"s}) {
    Value v = Value::parseJson(bad);
    EXPECT_TRUE(v.isError()) << v.description();
  }
  EXPECT_EQ(Value::parseJson(R"(["a\u0000b"])").at(0).textOr(), "a\0b"s);  // written as an escape
}

// The parse stops with an error once the values it builds would take more than their budget:
// element slots (slack of growth included), long texts and keys each count.
TEST(ValueJson, ATreeBeyondItsMemoryBudgetFailsCleanly) {
  auto repeat = [](const std::string& open, int n, auto element, const std::string& close) {
    std::string t = open;
    for (int i = 0; i < n; ++i) t += (i ? "," : "") + element(i);
    return t + close;
  };
  const std::string digits = repeat(
      "[", 1000, [](int i) { return std::to_string(i % 10); }, "]");
  const std::string texts = repeat(
      "[", 10, [](int) { return "\"" + std::string(200, 'x') + "\""; }, "]");
  // Each key repeats a different letter, 'a' to 'j', so the ten stay distinct entries. Their
  // characters alone take 2000 bytes, which leaves 48 of the 2048-byte budget for the entries
  // themselves.
  const std::string keys = repeat(
      "{", 10, [](int i) { return "\"" + std::string(200, 'a' + i) + "\":0"; }, "}");
  // The outer list needs 100 slots, which fit in 128, but each element adds four more (two inner
  // lists and their numbers), so only a budget shared by all levels is exceeded.
  const std::string nested = repeat(
      "[", 100, [](int) { return std::string("[[1],[2]]"); }, "]");
  struct Case {
    const char* what;
    const std::string& text;
    std::size_t budget;
    bool parses;
  } cases[] = {
      {"1000 digits, room for their slots", digits, 1024 * sizeof(Value), true},
      {"1000 digits, room for half", digits, 500 * sizeof(Value), false},
      {"long texts, room for them", texts, 4096, true},
      {"long texts, room for their slots only", texts, 1024, false},
      {"long keys, room for them", keys, 8192, true},
      {"long keys, room for their slots only", keys, 2048, false},
      {"nested lists, room for them", nested, 64 * 1024, true},
      {"nested lists, room for the outer one only", nested, 128 * sizeof(Value), false},
  };
  for (const auto& c : cases) {
    Value v = Value::parseJson(c.text, c.budget);
    if (c.parses) {
      EXPECT_EQ(v, Value::parseJson(c.text)) << c.what;
      EXPECT_FALSE(v.isError()) << c.what;
    } else {
      ASSERT_TRUE(v.isError()) << c.what;
      EXPECT_EQ(v.error()->domain, "JSON") << c.what;
      // The message tells a budget failure from a syntax error, which has the same domain.
      EXPECT_NE(v.error()->message.find("too large"), std::string::npos) << v.description();
    }
  }
  // The default budget takes a megabyte of the smallest elements (half a million values).
  std::string big = repeat(
      "[", 500000, [](int i) { return std::to_string(i % 10); }, "]");
  Value parsed = Value::parseJson(big);
  ASSERT_TRUE(parsed.isList()) << parsed.description();
  EXPECT_EQ(parsed.list()->size(), 500000u);
}

TEST(ValueJson, StrictWriterRefusesWhatJsonCannotHold) {
  struct Case {
    Value value;
    // Part of the expected message, ending in the path to the offending value: $ is the root, .a a
    // member, [0] an index.
    std::string refusal;  // empty: written
  } cases[] = {
      {Value(Dict{{"n", std::nan("")}}), "number NaN at $.n"},
      {Value(List{Value(1), Value(HUGE_VAL)}), "infinite number at $[1]"},
      {Value(Dict{{"a", Value(List{Value(-HUGE_VAL)})}}), "infinite number at $.a[0]"},
      {Value(Dict{{"b", Value(Bytes{1, 2})}}), "bytes at $.b"},
      {Value(Dict{{"d", Value(Date{3})}}), "date at $.d"},
      {Value(Dict{{"e", Value(Error{"D", 1, "m", {}})}}), "error at $.e"},
      {Value(Dict{{"o", Value(std::make_shared<Object>())}}), "object at $.o"},
      {Value(
           Dict{{"ok", Value(List{Value(1.5), Value("x"), Value::null(), Value(true)})}, {"gone", Value()}}),
       ""},
  };
  for (const auto& c : cases) {
    Value written = c.value.toJsonChecked();
    if (c.refusal.empty()) {
      ASSERT_TRUE(written.text()) << written.description();
      EXPECT_EQ(*written.text(), c.value.toJson());
    } else {
      ASSERT_TRUE(written.isError()) << c.refusal;
      EXPECT_EQ(written.error()->domain, "JSON");
      EXPECT_EQ(written.error()->code, Value::kJsonWriteInvalidCode);
      EXPECT_NE(written.error()->message.find(c.refusal), std::string::npos) << written.error()->message;
    }
  }
}

TEST(ValueJson, RoundTripsThroughTheWriter) {
  // Compared byte for byte with the writer's output, so it has no spaces and keeps its keys in the
  // order the writer will emit them.
  const char* text = R"({"a":[1,2.5,"x",{"b":null}],"c":true,"d":-7,"e":"line\nbreak \"q\""})";
  Value v = Value::parseJson(text);
  EXPECT_EQ(v.toJson(), text);
  EXPECT_EQ(Value::parseJson(v.toJson(true)), v);
  EXPECT_EQ(Value(2.0).toJson(), "2.0");
  EXPECT_EQ(Value(List{}).toJson(true), "[]");
}

TEST(Value, NumbersDescribeThemselvesAsThePlatformWritesThem) {
  // What a log line's %@ and a number turned into text show; the JSON writer keeps 2.0 apart.
  struct Case {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; the literal is already rounded to
    // 2^53, hence the text ending in 2.
    Value value;
    const char* text;
  } cases[] = {
      {Value(12), "12"},
      {Value(12.0), "12"},
      {Value(-0.5), "-0.5"},
      {Value(1e20), "100000000000000000000"},
      {Value(9007199254740993.0), "9007199254740992"},
      {Value(1.0 / 3), "0.3333333333333333"},
      {Value(true), "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.description(), c.text) << c.value.toJson();
  EXPECT_EQ(Value(12.0).toJson(), "12.0");
}

TEST(ValueJson, WriterReplacesBrokenUtf8AndSkipsAbsentMembers) {
  Dict d;
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  d.set("bad", Value(std::string("a\xFF"
                                 "b")));
  d.set("gone", Value());
  EXPECT_EQ(Value(d).toJson(),
            "{\"bad\":\"a\xEF\xBF\xBD"
            "b\"}");
}

TEST(Dict, KeepsInsertionOrderAndReplacesInPlace) {
  Dict d;
  for (int i = 0; i < 40; ++i) d.set("k" + std::to_string(i), i);  // crosses the index threshold
  d.set("k3", "three");
  EXPECT_EQ(d.size(), 40u);
  EXPECT_EQ(d.entries()[3].second.textOr(), "three");
  // Erasing the first entry moves the others down one place, so k39 goes from position 39 to 38
  // and lookup by key must still find it.
  EXPECT_TRUE(d.erase("k0"));
  EXPECT_EQ(d["k39"].intOr(), 39);
  EXPECT_EQ(d.entries()[0].first, "k1");
  Dict copy = d;
  EXPECT_EQ(copy["k20"].intOr(), 20);
  EXPECT_EQ(copy, d);
}

TEST(Value, BlankTest) {
  EXPECT_TRUE(isBlank(Value()));
  EXPECT_TRUE(isBlank(Value::null()));
  // A number counts as blank; of these cases only the text with a visible character does not.
  EXPECT_TRUE(isBlank(Value(5)));
  EXPECT_TRUE(isBlank(Value(" \n ")));
  EXPECT_FALSE(isBlank(Value(" x ")));
}

TEST(Base64, EncodesAndDecodesStandardAlphabet) {
  EXPECT_EQ(base64::encode(std::string_view("foobar")), "Zm9vYmFy");
  EXPECT_EQ(base64::encode(std::string_view("fo")), "Zm8=");
  EXPECT_EQ(base64::encode(std::string_view("f")), "Zg==");
  auto d = base64::decode("Zm9vYg==");
  ASSERT_TRUE(d);
  EXPECT_EQ(std::string(d->begin(), d->end()), "foob");
  EXPECT_FALSE(base64::decode("Zm9v!g=="));
  // One character carries six bits, too few for a byte.
  EXPECT_FALSE(base64::decode("Z"));
}
