#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <optional>

#include "platform/foundation/main_loop.h"
#include "sdk/net/api_request.h"
#include "sdk/net/http_client.h"
#include "sdk/net/string_util.h"
#include "sdk/resources/data_codec.h"
#include "tests/support/https_test_server.h"
#include "tests/support/loopback.h"
#include "tests/unit/sdk/net/api_fixture.h"

using namespace sdk;
using platform::Value;

namespace {

class EnvelopeTest : public api_testing::ApiFixture {
 protected:
  // The account becomes current for the whole process, and addCommonParams then takes the id and
  // token from it. The name is filled in too, so that the later check for two members shows that
  // it is not sent.
  AccountPtr login(const std::string& id, const std::string& token) {
    auto a = std::make_shared<AccountInfo>();
    a->userId = id;
    a->name = "alice";
    a->token = token;
    AccountStore::setCurrent(a);
    return a;
  }
  // Puts the sign in place of the first "%@" of the format. The placeholder must be there: without
  // it find returns npos and replace throws std::out_of_range.
  std::string signQuery(const std::string& sign) {
    std::string f = key(strings().fmtSignQuery);
    return f.replace(f.find("%@"), 2, sign);
  }
};

// Counts the log-in-again hook instead of running a flow.
class HookedRequest : public ApiRequest {
 public:
  int relogins = 0;
  // Neither callback is called, so a test can tell this path from success and failure by the count
  // alone.
  void handleReloginRequired(const std::string&, const Dict&, Success, Failure) override { ++relogins; }
  static std::shared_ptr<HookedRequest> make() { return makeAs<HookedRequest>(); }
  friend class ApiRequest;
};

}  // namespace

TEST_F(EnvelopeTest, CommonFieldsCarryTheTimeAndTheCurrentUser) {
  // The caller brings its own member under the user key, to show which of the two wins.
  Dict caller{{"x", 1}};
  caller.set(key(strings().keyUser), Value("spoofed"));
  AccountStore::clearCurrent();
  Dict p = ApiRequest::addCommonParams(Dict{{"x", 1}});
  // Both sides are whole seconds as text: a wall time of 12.7 is cut to "12". The two readings
  // have to fall in the same second.
  auto now = static_cast<long long>(platform::MainLoop::shared().wallTime());
  EXPECT_EQ(p[key(strings().keyTimestamp)].textOr(), std::to_string(now));
  EXPECT_FALSE(p.contains(key(strings().keyUser)));
  EXPECT_EQ(p["x"].intOr(), 1);

  login("u1", "tok-1");
  p = ApiRequest::addCommonParams(caller);
  const Value& user = p[key(strings().keyUser)];
  EXPECT_EQ(user[key(strings().keyToken)].textOr(), "tok-1");
  EXPECT_EQ(user[key(strings().keyId)].textOr(), "u1");
  EXPECT_EQ(user.dict()->size(), 2u);  // the caller's member is replaced

  AccountStore::clearCurrent();
  // This holds for a missing member and for the caller's plain string alike. What it rules out is
  // a user dictionary left over from the account that was just cleared.
  EXPECT_FALSE(ApiRequest::addCommonParams(caller)[key(strings().keyUser)].isDict());
}

TEST_F(EnvelopeTest, RequestsArePackedSignedAndCarryTheFixedHeaders) {
  // One body is packed twice, so that the parts that vary between requests can be told from the
  // fixed ones.
  const std::string body = Value(Dict{{"a", "b"}, {"n", 12}}).toJson(true);
  auto r1 = ApiRequest::buildUrlRequest("https://sdk.sandbox.test/op", body);
  auto r2 = ApiRequest::buildUrlRequest("https://sdk.sandbox.test/op", body);
  ASSERT_TRUE(r1 && r2);

  // Before init the key is the MD5 of the app key.
  std::string signKey = DataCodec::md5HexText(*SdkConfig::shared().appKey());
  EXPECT_EQ(SdkConfig::shared().signKey(), signKey);
  // The sign is taken over the packed bytes, not the JSON: their MD5 as hex text, followed by the
  // sign key, is hashed again. It has to be worked out from r1's own body, as a second packing
  // gives other bytes.
  std::string sign = DataCodec::md5HexText(DataCodec::md5Hex(r1->body) + signKey);
  EXPECT_EQ(r1->url, "https://sdk.sandbox.test/op" + signQuery(sign));
  EXPECT_EQ(r1->method, key(strings().httpMethod));
  // The count is asserted first because the next two lines index into the list.
  ASSERT_EQ(r1->headers.size(), 2u);
  EXPECT_EQ(r1->headers[0], std::make_pair(key(strings().httpHeader1Name), key(strings().httpHeader1Value)));
  EXPECT_EQ(r1->headers[1], std::make_pair(key(strings().httpHeader2Name), key(strings().httpHeader2Value)));

  // The gzip header bytes are random (except the flag byte); both forms unpack to the body.
  ASSERT_GT(r1->body.size(), 9u);
  EXPECT_EQ(r1->body[3], r2->body[3]);
  // With offset 3 equal and all bytes from 8 on equal, only offsets 0 to 2 and 4 to 7 are left to
  // differ.
  EXPECT_TRUE(std::equal(r1->body.begin() + 8, r1->body.end(), r2->body.begin() + 8));
  EXPECT_NE(r1->body, r2->body);
  // The address differs only through its sign, which follows the random header bytes.
  EXPECT_NE(r1->url, r2->url);
  EXPECT_EQ(textOf(DataCodec::unpackBody(r1->body)), body);
  EXPECT_EQ(textOf(DataCodec::unpackBody(r2->body)), body);

  // Once a key has been set it takes the place of the one derived from the app key, and it goes
  // into the hash as it is.
  SdkConfig::shared().setSignKey(std::string("server-key"));
  auto r3 = ApiRequest::buildUrlRequest("https://h/x", body);
  EXPECT_EQ(r3->url,
            "https://h/x" + signQuery(DataCodec::md5HexText(DataCodec::md5Hex(r3->body) + "server-key")));
}

TEST_F(EnvelopeTest, AnswerCodesReachTheRightCallback) {
  auto& t = strings();
  struct Case {
    // When empty, the prompt member is left out of the answer altogether.
    Value code;
    std::string prompt;
    std::string outcome;  // "success", "failure:<message>", "relogin"
    bool alert;
  } cases[] = {
      {Value(key(t.codeSuccess)), "", "success", false},
      {Value(key(t.codeSuccess)), "Welcome back", "success", true},
      {Value(key(t.codeError)), "ignored", "failure:no such user", false},
      {Value(key(t.codeRelogin)), "", "relogin", false},
      {Value("no-such-code"), "", "failure:no such user", false},
      {Value(0), "", "failure:no such user", false},  // codes compare as text only
  };
  for (const auto& c : cases) {
    // The host is shared by all rounds, so an alert from the round before would be counted again.
    host->alerts.clear();
    auto request = HookedRequest::make();
    Dict answer;
    answer.set(key(t.keyCode), c.code);
    answer.set(key(t.keyMessage), Value("no such user"));
    if (!c.prompt.empty()) answer.set(key(t.keyPrompt), Value(c.prompt));
    // Stays empty when no callback runs, which matches none of the expected outcomes.
    std::string outcome;
    platform::Error error;
    // The outcome is read straight after this call without turning the loop, so the callbacks have
    // to run inside it. They also refer to locals of this round. Success must hand over the answer
    // unchanged, otherwise the outcome becomes "other answer".
    request->handleResponse(
        "https://h/x", answer, Dict(),
        [&](const Dict& a) { outcome = a == answer ? "success" : "other answer"; },
        [&](const platform::Error& e) {
          outcome = "failure:" + e.message;
          error = e;
        });
    if (request->relogins) outcome = "relogin";
    EXPECT_EQ(outcome, c.outcome) << c.code.description();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    if (outcome.rfind("failure", 0) == 0) {
      EXPECT_EQ(error.domain, key(t.errorDomainServer));
      // The error carries one fixed refusal code, whatever code the answer had; the unknown code
      // and the number 0 end up with the same one.
      EXPECT_EQ(error.code, t.serverRefusalCode);
    }
    // Only a success shows its prompt: the error case has the prompt "ignored" and must leave the
    // list empty.
    EXPECT_EQ(host->alerts.size(), c.alert ? 1u : 0u);
    if (c.alert) {
      EXPECT_EQ(host->alerts[0], key(SdkConfig::shared().localizedTexts()->txtAlertTitle) + "|Welcome back");
    }
  }
}

TEST_F(EnvelopeTest, AnswerThatInflatesPastTheLimitFailsAsUnreadableWithoutRetries) {
  // The bundle's bound comes with its table; a small one is set after it.
  (void)strings();
  const std::size_t saved = DataCodec::inflateLimit();
  DataCodec::setInflateLimit(std::size_t{1} << 20);
  // 16 MiB of zeros in about 16 KB, header scrambled as the server's answers are.
  Bytes bomb = sdk_testing::gzippedZeros(std::size_t{16} << 20);
  for (int i : {0, 1, 2, 4, 5, 6, 7}) bomb[i] = static_cast<std::uint8_t>(i * 31);
  std::atomic<int> hits{0};
  sdk_testing::HttpsTestServer server;
  server.http().Post("/bomb", [&](const httplib::Request&, httplib::Response& r) {
    ++hits;
    r.set_content(std::string(bomb.begin(), bomb.end()), "application/octet-stream");
  });
  ASSERT_TRUE(server.start());
  auto& profile = platform::Environment::shared().mutableProfile();
  profile.networkState = "wifi";
  server.applyTo(profile);

  std::optional<platform::Error> error;
  bool succeeded = false;
  ApiRequest::make()->send(
      "https://sdk.sandbox.test/bomb", Dict(), [&](const Dict&) { succeeded = true; },
      [&](const platform::Error& e) { error = e; });
  platform::MainLoop::shared().runUntil([&] { return error || succeeded; }, 120);
  platform::MainLoop::shared().runUntilIdle();
  HttpClient::resetForTesting();
  DataCodec::setInflateLimit(saved);

  EXPECT_FALSE(succeeded);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, HttpClient::kErrorDomain);
  EXPECT_EQ(error->code, HttpClient::kCodeProcessingFailed);
  EXPECT_EQ(hits.load(), 1) << "the same answer would come again: no retry";
}

TEST_F(EnvelopeTest, LogLinesMaskSecretsAtAnyDepth) {
  auto& t = strings();
  std::string mask = key(t.logMaskText);
  Dict push{{"host", "broker"}, {"password", "broker-secret"}, {"client_id", "sdk-u1-device-id-in-client"}};
  Dict user;
  user.set(key(t.keyToken), Value("tok-secret"));
  user.set(key(t.keyId), Value("u1"));
  Dict inner;
  inner.set(key(t.keySignKey), Value("sign-secret"));
  inner.set(key(t.keyPushConfig), Value(push));
  // The integration keys of the init answer, under the sample's key for the VK client secret.
  inner.set("integrationKeys", Value(Dict{{"vkClientId", "vk-id"}, {"vkClientSecret", "vk-secret"}}));
  Dict top;
  top.set(key(t.keyUser), Value(user));
  top.set(key(t.keyPassword), Value("hash-secret"));
  top.set(key(t.keyNewPassword), Value("new-secret"));
  top.set(key(t.sdkSchemePrefix), Value(List{Value(inner), Value("plain")}));
  // The device record's id is the guest's credential; an id elsewhere is only a name.
  Dict device;
  device.set(key(t.keyId), Value("device-secret"));
  top.set(key(t.keyDevice), Value(device));

  std::string shown = ApiRequest::maskedForLog(Value(top)).toJson();
  for (const char* secret : {"tok-secret", "sign-secret", "broker-secret", "hash-secret", "new-secret",
                             "vk-secret", "device-secret", "device-id-in-client"})
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in " << shown;
  for (const char* kept : {"u1", "broker", "plain", "vk-id"})
    EXPECT_NE(shown.find(kept), std::string::npos) << kept;
  EXPECT_NE(shown.find(mask), std::string::npos);
}

TEST_F(EnvelopeTest, LogLinesNeverShowTheSignature) {
  std::string mask = key(strings().logMaskText);
  std::string sign = signQuery("0123456789abcdef0123456789abcdef");
  std::string masked = signQuery(mask);
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"https://h/p" + sign, "https://h/p" + masked},
      {"https://h/p" + sign + "#frag", "https://h/p" + masked + "#frag"},
      {"{\"NSErrorFailingURLStringKey\":\"https://h/p" + sign + "\"}",
       "{\"NSErrorFailingURLStringKey\":\"https://h/p" + masked + "\"}"},
      {"https://h/p" + sign + " and https://h/q" + sign,
       "https://h/p" + masked + " and https://h/q" + masked},
      {"https://h/p?a=1", "https://h/p?a=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ApiRequest::maskedTextForLog(c.text), c.expected) << c.text;

  // An error inside a logged value: its message and its user information.
  platform::Error e{"NSURLErrorDomain", -1004, "Could not connect to https://h/p" + sign, {}};
  e.userInfo.set("NSErrorFailingURLStringKey", Value("https://h/p" + sign));
  std::string shown = ApiRequest::maskedForLog(Value(Dict{{"error", Value(e)}})).description();
  EXPECT_EQ(shown.find("0123456789abcdef"), std::string::npos) << shown;

  // A transport failure: its description names the signed address, and it reaches the file.
  Log::configureLogging();
  std::vector<std::string> console;
  Log::consoleDestination()->setOutput([&](const std::string& line) { console.push_back(line); });
  Log::consoleDestination()->setMinLevel(0);
  int port = sdk_testing::unusedLoopbackPort();
  std::optional<platform::Error> failed;
  ApiRequest::make()->send("http://127.0.0.1:" + std::to_string(port) + "/op", Dict{{"x", 1}}, nullptr,
                           [&](const platform::Error& error) { failed = error; });
  platform::MainLoop::shared().runUntil([&] { return failed.has_value(); }, 600);
  ASSERT_TRUE(failed);
  ASSERT_TRUE(failed->userInfo["NSErrorFailingURLStringKey"].text());  // the caller gets it as it came
  Log::flush();
  std::string file = Log::fileDestination()->allLogsText();
  std::string printed;
  for (const auto& line : console) printed += line + "\n";
  std::string marker = signQuery("");
  for (const std::string* text : {&file, &printed}) {
    ASSERT_NE(text->find("NSErrorFailingURLStringKey"), std::string::npos) << *text;
    std::size_t seen = 0;
    for (auto at = text->find(marker); at != std::string::npos; at = text->find(marker, at + 1), ++seen)
      EXPECT_EQ(text->compare(at + marker.size(), mask.size(), mask), 0) << text->substr(at, 60);
    EXPECT_GT(seen, 0u);
  }
}

TEST_F(EnvelopeTest, ParametersJsonCannotHoldFailWithoutASend) {
  struct Case {
    const char* what;
    Value value;
  } cases[] = {
      {"NaN", Value(std::nan(""))},
      {"infinity", Value(HUGE_VAL)},
      {"minus infinity", Value(-HUGE_VAL)},
      {"bytes", Value(platform::Bytes{1, 2, 3})},
      {"error", Value(platform::Error{"D", 1, "m", {}})},
      {"object", Value(std::make_shared<AccountInfo>())},
      {"date", Value(platform::Date{1.5})},
      {"nested in a list", Value(List{Value(1), Value(Dict{{"deep", Value(std::nan(""))}})})},
  };
  int port = sdk_testing::unusedLoopbackPort();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto request = ApiRequest::make();
    std::optional<platform::Error> failed;
    bool succeeded = false;
    double start = platform::MainLoop::shared().now();
    request->send(
        "http://127.0.0.1:" + std::to_string(port) + "/op", Dict{{"ok", 1}, {"bad", c.value}},
        [&](const Dict&) { succeeded = true; }, [&](const platform::Error& e) { failed = e; });
    EXPECT_FALSE(failed);  // reported later, on the main loop, like every outcome
    platform::MainLoop::shared().runUntil([&] { return failed.has_value() || succeeded; }, 600);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(succeeded);
    // The serialisation error, at once: no transfer was tried (that would fail with the
    // transport's error after its retries).
    EXPECT_EQ(failed->domain, "JSON");
    EXPECT_EQ(failed->code, Value::kJsonWriteInvalidCode);
    EXPECT_NE(failed->message.find("bad"), std::string::npos) << failed->message;
    EXPECT_EQ(platform::MainLoop::shared().now(), start);
  }
}

TEST(TextHelpers, DecodeAndSplitQueries) {
  // "%20" and "+" both become a space and "%2F" a slash, while "%zz" is no hex pair and stays as
  // it is.
  EXPECT_EQ(StringUtil::urlDecode("a%20b%2Fc+d%zz"), "a b/c+d%zz");
  // Pairs are split before they are decoded, otherwise the "%26" in b would cut its value in two.
  // Only pieces with exactly one "=" count.
  Dict q = UrlUtil::queryParams("https://h/p?a=1&b=x%26y&c&d=1=2&a=3");
  EXPECT_EQ(q["a"].textOr(), "3");  // later duplicates win
  EXPECT_EQ(q["b"].textOr(), "x&y");
  EXPECT_FALSE(q.contains("c"));
  EXPECT_FALSE(q.contains("d"));  // three parts
  EXPECT_TRUE(UrlUtil::queryParams("https://h/p").empty());
}
