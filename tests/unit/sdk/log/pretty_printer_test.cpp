/*
 * Pins the exact text PrettyPrinter makes from values, request bodies, headers and errors. Nested
 * containers are indented by two spaces per level and shrink to an item count once they lie too
 * deep. Labels, date forms and the ellipsis are looked up in the string table through the fixture,
 * so the tests fix the layout around them and not their wording.
 */
#include "sdk/log/pretty_printer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/sdk/log/log_test_support.h"

namespace {

using platform::Dict;
using platform::List;
using platform::Value;
using sdk::PrettyPrinter;
using ::testing::HasSubstr;

class PrettyPrinterTest : public sdk_testing::LogFixture {
 protected:
  std::string t(const char* entry) { return texts().textOr(entry); }
  // Builds the text printed in place of a container's content, without the brackets around it.
  std::string count(unsigned long n) {
    std::vector<Value> args{Value(n)};
    return sdk::formatWithValues(t("fmtItemCount"), args);
  }
};

TEST_F(PrettyPrinterTest, DictionariesAreSortedAndIndented) {
  Value v(
      Dict{{"b", Value(2)}, {"a", Value("x")}, {"c", Value(Dict{{"d", Value(true)}})}, {"e", Value(Dict{})}});
  EXPECT_EQ(PrettyPrinter::describe(v),
            "{\n"
            "  a: \"x\"\n"
            "  b: 2\n"
            "  c: {\n"
            "    d: true\n"
            "  }\n"
            "  e: {}\n"
            "}");
}

TEST_F(PrettyPrinterTest, EighthDictionaryLevelPrintsAsACount) {
  Value v(Dict{{"leaf", Value(1)}, {"other", Value(2)}});
  // Seven wrappers around the first dictionary put it at level 8, where only its count of 2
  // entries is printed. The second value has six wrappers, so its leaf sits at level 7 and is
  // still shown.
  for (int i = 0; i < 7; ++i) v = Value(Dict{{"k", v}});  // 8 levels in all
  std::string out = PrettyPrinter::describe(v);
  EXPECT_THAT(out, HasSubstr("k: {" + count(2) + "}"));
  EXPECT_EQ(out.find("leaf"), std::string::npos);
  Value seven(Dict{{"leaf", Value(1)}});
  for (int i = 0; i < 6; ++i) seven = Value(Dict{{"k", seven}});
  EXPECT_THAT(PrettyPrinter::describe(seven), HasSubstr("leaf: 1"));
}

TEST_F(PrettyPrinterTest, ShortScalarListsStayOnOneLine) {
  EXPECT_EQ(PrettyPrinter::describe(Value(List{Value(1), Value(2), Value(3)})), "[1, 2, 3]");
  // Three scalars fit on one line; a fourth switches to one indexed line per item. A single item
  // that is a dictionary does the same.
  EXPECT_EQ(PrettyPrinter::describe(Value(List{Value(1), Value(2), Value(3), Value(4)})),
            "[\n  [0]: 1\n  [1]: 2\n  [2]: 3\n  [3]: 4\n]");
  EXPECT_EQ(PrettyPrinter::describe(Value(List{Value(Dict{{"a", Value(1)}})})),
            "[\n  [0]: {\n    a: 1\n  }\n]");
  EXPECT_EQ(PrettyPrinter::describe(Value(List{})), "[]");
  // Five wrappers put the list of four at list level 6, where it becomes a count. Lists therefore
  // collapse earlier than dictionaries, which reach level 8.
  Value deep(List{Value(1), Value(2), Value(3), Value(4)});
  for (int i = 0; i < 5; ++i) deep = Value(List{deep});
  EXPECT_THAT(PrettyPrinter::describe(deep), HasSubstr("[0]: [" + count(4) + "]"));
}

TEST_F(PrettyPrinterTest, Scalars) {
  std::string long300(300, 'z');
  Value v(Dict{{"bytes", Value(platform::Bytes(5, 1))},
               {"date", Value(platform::Date{1767225600.0})},
               {"err", Value(platform::Error{"D", 3, std::string(300, 'm'), {}})},
               {"n", Value::null()},
               {"s", Value(long300)}});
  std::string out = PrettyPrinter::describe(v);
  std::vector<Value> five{Value(5ul)};
  EXPECT_THAT(out, HasSubstr("bytes: " + sdk::formatWithValues(t("fmtDataLength"), five)));
  EXPECT_THAT(
      out, HasSubstr("date: \"" + platform::dates::format(1767225600.0, t("fmtPrettyDate"), "UTC") + "\""));
  EXPECT_THAT(out, HasSubstr("s: \"" + long300 + "\"")) << "texts are not cut";
  EXPECT_THAT(out, HasSubstr(t("txtEllipsis") + "\n")) << "other descriptions are cut at 200";
  EXPECT_EQ(PrettyPrinter::describe(Value()), t("txtNull"));
  // A text at the top level has no quotes; inside a container it is quoted.
  EXPECT_EQ(PrettyPrinter::describe(Value("plain")), "plain");
}

TEST_F(PrettyPrinterTest, Bodies) {
  auto bytes = [](const std::string& s) { return Value(platform::Bytes(s.begin(), s.end())); };
  // Bytes that hold JSON are parsed and laid out like any other value; other text is shown under a
  // label.
  EXPECT_EQ(PrettyPrinter::describeBody(bytes("{\"a\":[1,2]}")), "{\n  a: [1, 2]\n}");
  EXPECT_EQ(PrettyPrinter::describeBody(bytes("hello")), t("txtBodyLabel") + "\nhello");
  // One character over the limit of 500: the label gives the full length, 501, while the text
  // stops at 500 and gets the ellipsis.
  std::string longText(501, 'q');
  std::vector<Value> n{Value(501ul)};
  EXPECT_EQ(
      PrettyPrinter::describeBody(bytes(longText)),
      sdk::formatWithValues(t("fmtLongBodyLabel"), n) + "\n" + std::string(500, 'q') + t("txtEllipsis"));
  std::vector<Value> three{Value(3ul)};
  // The byte 0xff cannot occur in UTF-8, so this body is not text and only its length is printed.
  EXPECT_EQ(PrettyPrinter::describeBody(Value(platform::Bytes{0xff, 0xfe, 0x00})),
            sdk::formatWithValues(t("fmtBinaryBody"), three));
  EXPECT_EQ(PrettyPrinter::describeBody(Value()), t("txtNull"));
  EXPECT_EQ(PrettyPrinter::describeBody(Value(Dict{{"k", Value(1)}})), "{\n  k: 1\n}");
  EXPECT_EQ(PrettyPrinter::describeHeaders(Value(Dict{})), t("txtNoHeaders"));
  EXPECT_EQ(PrettyPrinter::describeHeaders(Value(Dict{{"X", Value("1")}})), "{\n  X: \"1\"\n}");
}

TEST_F(PrettyPrinterTest, Errors) {
  EXPECT_EQ(PrettyPrinter::describeError(Value()), t("txtNoError"));
  platform::Error plain{"NetworkCore", -1001, "timed out", {}};
  // The error's domain is not part of the text, and empty user info adds no section. When there is
  // user info, its label and the laid-out dictionary follow the description.
  EXPECT_EQ(PrettyPrinter::describeError(&plain),
            t("txtErrorCodeLabel") + " -1001\n" + t("txtErrorDescLabel") + " timed out\n");
  platform::Error withInfo{"S", 7, "m", Dict{{"url", Value("u")}}};
  EXPECT_EQ(PrettyPrinter::describe(Value(withInfo)), t("txtErrorCodeLabel") + " 7\n" +
                                                          t("txtErrorDescLabel") + " m\n" +
                                                          t("txtUserInfoLabel") + "\n{\n  url: \"u\"\n}");
}

}  // namespace
