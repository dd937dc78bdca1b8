/*
 * Checks percent-coding, query splitting and URL parsing, mostly through tables of input and
 * expected result. The query tests build on the decoder, since values come back decoded while keys
 * stay as written. The parse tests compare each part of a URL, then put some back together with
 * toString() to see what was normalized.
 */
#include "platform/foundation/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

TEST(Url, DecodeAndEncode) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"a%20b", "a b"},
      {"a+b", "a+b"},
      {"%E4%BD%A0%e5%a5%bd", "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%2541", "%41"},
      {"%FF%FE", "%FF%FE"},  // not UTF-8 once decoded: left alone
      {"", ""},
  };
  // Decoding makes one pass, so "%2541" becomes "%41" and not "A". Incomplete or non-hex escapes
  // stay as they are, and "+" is never turned into a space.
  for (const auto& c : cases) EXPECT_EQ(urlDecode(c.in), c.want) << c.in;
  EXPECT_EQ(urlEncodeComponent("a b&c=d/\xC3\xA9~._-"), "a%20b%26c%3Dd%2F%C3%A9~._-");
  EXPECT_EQ(urlDecode(urlEncodeComponent("x=1&y=\xE4\xBD\xA0 +")), "x=1&y=\xE4\xBD\xA0 +");
}

TEST(Url, QueryParams) {
  struct Case {
    const char* url;
    // A list of pairs, not a map, so that the order of the keys is compared too.
    std::vector<std::pair<std::string, std::string>> want;
  } cases[] = {
      {"https://h/p?a=1&b=two", {{"a", "1"}, {"b", "two"}}},
      {"https://h/p?msg=hello%20world&plus=a+b", {{"msg", "hello world"}, {"plus", "a+b"}}},
      {"https://h/p?k%20x=v", {{"k%20x", "v"}}},                  // keys are not decoded
      {"https://h/p?a=1&a=2&b=3&a=4", {{"a", "4"}, {"b", "3"}}},  // later duplicates win, in place
      {"https://h/p?a=b=c&flag&=v&e=", {{"", "v"}, {"e", ""}}},   // exactly two parts only
      {"https://h/p?a=1#frag?b=2", {{"a", "1"}}},
      {"https://h/p#x?a=1", {}},
      {"https://h/p", {}},
      {"https://h/p?", {}},
      {"app://close?&&x=%", {{"x", "%"}}},
  };
  for (const auto& c : cases) {
    // For "a=b=c&flag&=v&e=", the first piece splits into three parts and the second into one, so
    // both are dropped; an empty key or an empty value still makes two parts.
    Dict d = queryParams(c.url);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [k, v] : d) got.emplace_back(k, v.textOr("<not text>"));
    EXPECT_EQ(got, c.want) << c.url;
  }
  EXPECT_EQ(queryParamsOfQuery("a=1&b=%41")["b"].textOr(), "A");
}

TEST(Url, Parse) {
  // Scheme and host are lowercased, and toString() writes them that way.
  auto u = Url::parse("HTTPS://user:pw@Sdk.Sandbox.Test:8443/api/v1/login?x=1&y=2#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->user, "user:pw");
  EXPECT_EQ(u->host, "sdk.sandbox.test");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/api/v1/login");
  EXPECT_EQ(u->query, "x=1&y=2");
  EXPECT_EQ(u->fragment, "top");
  EXPECT_EQ(u->toString(), "https://user:pw@sdk.sandbox.test:8443/api/v1/login?x=1&y=2#top");

  auto v6 = Url::parse("http://[::1]:8080");
  ASSERT_TRUE(v6);
  // The brackets are not part of the host; toString() adds them again, so the colons cannot be
  // mistaken for a port.
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, 8080);
  EXPECT_EQ(v6->path, "");
  EXPECT_EQ(v6->toString(), "http://[::1]:8080");

  auto plain = Url::parse("https://example.com");
  ASSERT_TRUE(plain);
  // No port is written, so it follows from the scheme.
  EXPECT_EQ(plain->effectivePort(), 443);
  EXPECT_FALSE(plain->hasQuery);

  auto custom = Url::parse("myapp:close?code=1");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->scheme, "myapp");
  EXPECT_FALSE(custom->hasAuthority);
  EXPECT_EQ(custom->path, "close");
  EXPECT_EQ(custom->query, "code=1");

  // The colon comes after a slash, so it belongs to the path and does not end a scheme.
  auto relative = Url::parse("/path/a:b?q");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->scheme, "");
  EXPECT_EQ(relative->path, "/path/a:b");

  // In order: a scheme starting with a digit, a space in the scheme, a port above 65535, a port
  // with a letter, and an unclosed bracket.
  for (const char* bad : {"1http://x", "ht tp://x", "http://x:99999/", "http://x:8a/", "http://[::1/"}) {
    EXPECT_FALSE(Url::parse(bad)) << bad;
  }
}
