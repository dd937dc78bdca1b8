/*
 * Checks the mapper that turns dictionaries into typed records and back, driven by the fields each
 * record registers in describe(). The fixture supplies a key map, so Sample reads text from "txt"
 * and nested from the path "outer.inner", while its other fields use their own names. Cases pass
 * through map(), which calls fromDictionary, and then look at the converted fields or at what
 * toDictionary writes. The last tests work on type information and single values without the
 * fixture.
 */
#include <gtest/gtest.h>

#include "sdk/resources/record_mapping.h"

namespace {

using namespace sdk;
using platform::Dict;
using platform::List;
using platform::Value;

// Has no key map entry, so its dictionary keys are the field names themselves.
struct Inner : RecordOf<Inner> {
  static constexpr const char* kTypeName = "MappingInner";
  Text label;
  std::int64_t count = 0;
  static void describe(Fields<Inner>& f) { f.add("label", &Inner::label).add("count", &Inner::count); }
};

struct Sample : RecordOf<Sample> {
  static constexpr const char* kTypeName = "MappingSample";
  // Must equal the key under which the fixture stores the map in maps_, since the mapper asks its
  // source for this name.
  static constexpr const char* kKeyMapEntry = "keyMapMappingSample";
  Text text;
  bool flag = false;
  // Starts at 7 rather than 0, so a test can tell a field left alone from one set to 0 by a failed
  // conversion.
  std::int64_t big = 7;
  std::int32_t small = 0;
  double real = 0;
  NumberValue number;
  ListValue items;
  DictValue extra;
  std::shared_ptr<Inner> inner;
  Text nested;
  static void describe(Fields<Sample>& f) {
    f.add("text", &Sample::text).add("flag", &Sample::flag).add("big", &Sample::big);
    f.add("small", &Sample::small).add("real", &Sample::real).add("number", &Sample::number);
    // Naming the element type lets dictionaries inside the list become Inner records; other
    // elements stay plain values.
    f.list<Inner>("items", &Sample::items).add("extra", &Sample::extra).add("inner", &Sample::inner);
    f.add("nested", &Sample::nested);
  }
};

// Inherits Sample's fields and hides one of them, to check that derived fields are listed first
// and a repeated name appears once.
struct Derived : RecordOf<Derived, Sample> {
  static constexpr const char* kTypeName = "MappingDerived";
  Text own;
  Text text;  // same name as the base's: listed once, the derived one
  static void describe(Fields<Derived>& f) { f.add("own", &Derived::own).add("text", &Derived::text); }
};

class MappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    maps_ = Dict{{"keyMapMappingSample", Value(Dict{{"nested", "outer.inner"}, {"text", "txt"}})}};
    // The lambda holds a pointer to this fixture, so TearDown has to clear the source before the
    // fixture is destroyed.
    mapping::setKeyMapSource([this](std::string_view name) { return maps_[name].dict(); });
  }
  void TearDown() override { mapping::setKeyMapSource({}); }
  std::shared_ptr<Sample> map(Dict d) { return mapping::fromDictionary<Sample>(Value(std::move(d))); }
  Dict maps_;
};

// The results fit a rule that skips leading spaces, a sign and zeros and then looks at one
// character: y, t or a digit from 1 to 9 means true. "  +007" gets to 7 and is true; "000" runs
// out and is false.
TEST_F(MappingTest, BooleanTexts) {
  struct Case {
    const char* text;
    bool expected;
  };
  for (auto c : {Case{"YES", true},
                 {"yes", true},
                 {"True", true},
                 {"1", true},
                 {"t", true},
                 {"  +007", true},
                 {"y", true},
                 {"no", false},
                 {"0", false},
                 {"false", false},
                 {"", false},
                 {"-0", false},
                 {"000", false},
                 {"nope", false}}) {
    auto r = map({{"flag", c.text}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, c.expected) << '"' << c.text << '"';
  }
}

TEST_F(MappingTest, NumbersAndTextsConvert) {
  // Plain C++ number fields read a leading number and ignore the rest: " -42xyz" gives -42 and
  // "2.5e1kg" gives 25.
  auto r = map({{"txt", 12}, {"big", "12"}, {"small", " -42xyz"}, {"real", "2.5e1kg"}, {"number", "3.25"}});
  EXPECT_EQ(str(r->text), "12");
  EXPECT_EQ(r->big, 12);
  EXPECT_EQ(r->small, -42);
  EXPECT_DOUBLE_EQ(r->real, 25.0);
  EXPECT_DOUBLE_EQ(r->number.value.doubleOr(), 3.25);

  // Text without a number still overwrites the field, so big goes from 7 to 0. A NumberValue wants
  // the whole text to be a number, so "12abc" gives 0, not 12. A value too large for 32 bits is
  // clamped to 2147483647.
  auto none = map({{"big", "abc"}, {"number", "12abc"}, {"small", "99999999999"}});
  EXPECT_EQ(none->big, 0);
  EXPECT_TRUE(none->number.value.isInt());
  EXPECT_EQ(none->number.value.intOr(-1), 0);
  EXPECT_EQ(none->small, INT32_MAX);
  EXPECT_EQ(map({{"txt", 1.5}})->text, "1.5");
}

// Whole numbers are written without a fraction or exponent, even past 64 bits. 1E+23 has no exact
// double, yet the text must be a 1 and 23 zeros, not the digits of the nearest double.
TEST_F(MappingTest, NumbersReadIntoTextsTakeThePlatformsNumberText) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {
      {"12", "12"},
      {"12.0", "12"},
      {"-3.0", "-3"},
      {"0.0", "0"},
      {"1e20", "100000000000000000000"},
      {"1E+23", "100000000000000000000000"},
      {"1.2345e25", "12345000000000000000000000"},
      {"1.5", "1.5"},
      {"0.0025", "0.0025"},
      {"true", "1"},
  };
  for (const auto& c : cases) {
    // Parsing real JSON lets the parser choose the kind of each number, as it would for a server's
    // answer.
    Value d = Value::parseJson("{\"txt\":" + std::string(c.json) + "}");
    ASSERT_TRUE(d.isDict()) << c.json;
    auto r = mapping::fromDictionary<Sample>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(str(r->text), c.text) << c.json;
  }
}

TEST_F(MappingTest, NullAndMismatchedKindsKeepTheInitialValue) {
  auto r = map({{"big", Value::null()},
                {"txt", Value(Dict{{"a", 1}})},
                {"flag", Value(List{1})},
                {"extra", "text"},
                {"items", "text"},
                {"inner", Value(List{1, 2})},
                {"number", Value(List{})}});
  ASSERT_TRUE(r);
  // Null is skipped, unlike the unreadable text "abc", which would have stored 0.
  EXPECT_EQ(r->big, 7);
  EXPECT_FALSE(r->text);
  EXPECT_FALSE(r->flag);
  EXPECT_TRUE(r->extra.value.isAbsent());
  EXPECT_TRUE(r->items.value.isAbsent());
  EXPECT_FALSE(r->inner);
  EXPECT_TRUE(r->number.value.isAbsent());
}

TEST_F(MappingTest, WrongInputGivesAbsentOrEmpty) {
  EXPECT_FALSE(mapping::fromDictionary<Sample>(Value("x")));
  EXPECT_FALSE(mapping::fromDictionary<Sample>(Value()));
  EXPECT_TRUE(mapping::fromArray<Sample>(Value(Dict{})).empty());
  // Elements that are not dictionaries are dropped and the rest keep their order, so four elements
  // give two records.
  auto list =
      mapping::fromArray<Sample>(Value(List{Value(Dict{{"big", 1}}), "text", 3, Value(Dict{{"big", 2}})}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->big, 1);
  EXPECT_EQ(list[1]->big, 2);
}

TEST_F(MappingTest, NestedRecordsAndListElements) {
  auto r = map({{"inner", Value(Dict{{"label", "a"}, {"count", "3"}})},
                {"items", Value(List{Value(Dict{{"label", "b"}}), "loose", 4})},
                {"extra", Value(Dict{{"k", "v"}})}});
  ASSERT_TRUE(r->inner);
  EXPECT_EQ(str(r->inner->label), "a");
  EXPECT_EQ(r->inner->count, 3);
  // recordsIn picks out the one record, while items() still holds all three elements, so positions
  // in the list are kept.
  auto elements = recordsIn<Inner>(r->items);
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(str(elements[0]->label), "b");
  EXPECT_EQ(r->items.items().size(), 3u);
  EXPECT_EQ(r->items.items()[1], Value("loose"));
  EXPECT_EQ(r->extra.entries()["k"], Value("v"));

  Dict back = mapping::toDictionary(*r);
  // Writing turns records back into dictionaries, both in a field and inside a list, and leaves
  // loose values where they were.
  EXPECT_EQ(back["inner"]["label"], Value("a"));
  EXPECT_EQ(back["items"].at(0)["label"], Value("b"));
  EXPECT_EQ(back["items"].at(2), Value(4));
}

TEST_F(MappingTest, DottedKeyPathsBothWays) {
  // Once a path is mapped, the field's own name no longer counts: "flat" is ignored and "deep" is
  // taken from the inner dictionary.
  auto r = map({{"outer", Value(Dict{{"inner", "deep"}, {"other", 1}})}, {"nested", "flat"}});
  EXPECT_EQ(str(r->nested), "deep");
  // A path that meets a text where it needs a dictionary leaves the field unset.
  EXPECT_FALSE(map({{"outer", "not a dictionary"}})->nested);

  Dict back = mapping::toDictionary(*r);
  EXPECT_EQ(back["outer"]["inner"], Value("deep"));
  EXPECT_FALSE(back.contains("nested"));
  EXPECT_EQ(back["txt"], Value());  // absent texts are left out
  EXPECT_EQ(back["big"], Value(7));
  // Round trip through the key map.
  auto again = mapping::fromDictionary<Sample>(Value(back));
  EXPECT_EQ(str(again->nested), "deep");
}

TEST_F(MappingTest, KeyMapChangesAreSeen) {
  // Maps once under the old keys, so a key map kept from this call would show up below as "a"
  // instead of "b".
  EXPECT_EQ(str(map({{"txt", "a"}})->text), "a");
  maps_.set("keyMapMappingSample", Value(Dict{{"text", "renamed"}}));
  mapping::keyMapsChanged();
  EXPECT_EQ(str(map({{"renamed", "b"}, {"txt", "a"}})->text), "b");
}

TEST(MappingFields, OrderTypesAndKeyAccess) {
  const auto& t = Derived::staticType();
  auto names = mapping::fieldNames(t);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "own");
  EXPECT_EQ(names[1], "text");
  EXPECT_EQ(std::count(names.begin(), names.end(), "text"), 1);
  EXPECT_EQ(names.back(), "nested");
  EXPECT_EQ(mapping::fieldTypeName(t, "flag"), "BOOL");
  EXPECT_EQ(mapping::fieldTypeName(t, "big"), "NSInteger");
  EXPECT_EQ(mapping::fieldTypeName(t, "small"), "int");
  EXPECT_EQ(mapping::fieldTypeName(t, "number"), "NSNumber");
  EXPECT_EQ(mapping::fieldTypeName(t, "inner"), "MappingInner");
  EXPECT_EQ(mapping::fieldTypeName(t, "missing"), std::nullopt);
  // Compares addresses: the lookup by name must return the very type object that staticType()
  // gives.
  EXPECT_EQ(records::findType("MappingDerived"), &t);

  Derived d;
  mapping::setValueForKey(d, "own", Value("x"));
  mapping::setValueForKey(d, "noSuchField", Value("x"));
  // Setting by key does not parse text into a number: big keeps 7, where fromDictionary would have
  // stored 0. An unknown key is ignored on writing and absent on reading.
  mapping::setValueForKey(d, "big", Value("not a number"));
  EXPECT_EQ(mapping::valueForKey(d, "own"), Value("x"));
  EXPECT_EQ(d.big, 7);
  EXPECT_TRUE(mapping::valueForKey(d, "noSuchField").isAbsent());
}

TEST(MappingScalars, ConvertScalarTable) {
  using mapping::convertScalar;
  EXPECT_EQ(convertScalar(Value("5"), std::string("NSString")), Value("5"));
  EXPECT_EQ(convertScalar(Value(true), std::string("NSString")), Value("1"));
  EXPECT_EQ(convertScalar(Value(5), std::string("NSNumber")), Value(5));
  // An unknown or missing type name leaves the value as it is, and so does a list where text is
  // wanted.
  EXPECT_EQ(convertScalar(Value("5"), std::string("OtherType")), Value("5"));
  EXPECT_EQ(convertScalar(Value("5"), std::nullopt), Value("5"));
  EXPECT_EQ(convertScalar(Value(List{}), std::string("NSString")), Value(List{}));
  EXPECT_EQ(convertScalar(Value("-12"), std::string("NSNumber")), Value(-12));
}

}  // namespace
