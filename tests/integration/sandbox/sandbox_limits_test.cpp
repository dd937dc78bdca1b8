// The sandbox's limits against hostile clients on loopback: bodies and the request log stay
// bounded in memory, password and code guessing is limited, the admin API takes only its own
// token from its own origin, and the admin listings mask device identifiers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

#include "platform/foundation/files.h"
#include "sdk/resources/data_codec.h"
#include "tests/integration/sandbox/sandbox_client.h"
#include "tests/support/testing.h"

namespace sandbox_test {
namespace {

// AddressSanitizer keeps freed memory in quarantine (256 MiB by default), so a server that
// frees what it read still grows there: the bound on peak memory holds only without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreedMemoryReturns = false;
#else
constexpr bool kFreedMemoryReturns = true;
#endif

// Peak resident memory of a process (VmHWM), in bytes; -1 when unreadable.
long long peakResidentBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

Value adminJson(const httplib::Result& r) {
  return r ? Value::parseJson(r->body) : Value();
}

std::string runCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// A chunked upload in 64 KiB chunks, up to `megabytes`, that stops when the server answers,
// closes or stops reading for 1 s; prints what it sent and the answer's status (0: none).
const char* kChunkedUpload = R"PY(
import json, select, socket, ssl, sys
port, ca, path, megabytes = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
ctx = ssl.create_default_context(cafile=ca)
ctx.check_hostname = False
conn = ctx.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=1))
conn.sendall(("POST %s?sign=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
              "Content-Type: application/octet-stream\r\n\r\n" % path).encode())
chunk = b"10000\r\n" + b"z" * 65536 + b"\r\n"
sent, answer = 0, b""
try:
    while sent < megabytes << 20:
        conn.sendall(chunk)  # times out once the server stops reading
        sent += 65536
        conn.setblocking(False)
        try:
            data = conn.recv(65536)  # an answer (or the close) ends the upload
            answer += data
            break
        except ssl.SSLWantReadError:
            pass
        finally:
            conn.settimeout(1)
    if sent >= megabytes << 20:
        conn.sendall(b"0\r\n\r\n")
except (OSError, socket.timeout):
    pass
try:
    conn.settimeout(5)
    while b"\r\n\r\n" not in answer:
        data = conn.recv(65536)
        if not data:
            break
        answer += data
except (OSError, socket.timeout):
    pass
status = int(answer.split(b" ")[1]) if answer.startswith(b"HTTP/1.1 ") else 0
print(json.dumps({"sent": sent, "status": status}))
)PY";

class SandboxLimits : public ::testing::Test {
 protected:
  RunningSandbox sandbox;
  SdkClient sdk{sandbox};
  std::string ok() const { return sdk.e("codeSuccess"); }
  std::string refused() const { return sdk.e("codeError"); }
  std::string message(const Answer& a) const { return a.json[sdk.e("keyMessage")].textOr(); }

  Value chunkedUpload(int megabytes) {
    std::string script = sdk_testing::makeTempDir("sandbox-chunked") + "/upload.py";
    std::ofstream(script) << kChunkedUpload;
    return Value::parseJson(runCommand("python3 " + script + " " + std::to_string(sandbox.port()) + " " +
                                       sandbox.caCertPath() + " " + sdk.e("pathGuestLogin") + " " +
                                       std::to_string(megabytes)));
  }
};

TEST_F(SandboxLimits, ChunkedBodiesStopAtTheBodyCap) {
  long long before = peakResidentBytes(sandbox.pid());
  // Four at once, 64 MiB each offered: the server stops reading each past its 1 MiB cap.
  std::vector<std::future<Value>> uploads;
  for (int i = 0; i < 4; ++i)
    uploads.push_back(std::async(std::launch::async, [&] { return chunkedUpload(64); }));
  for (auto& u : uploads) {
    Value r = u.get();
    ASSERT_TRUE(r.isDict()) << r.description();
    EXPECT_LT(r["sent"].intOr(), 16ll << 20) << "the server read on past its cap";
    // The refusal arrives unless the connection's reset overtook it.
    EXPECT_TRUE(r["status"].intOr() == 413 || r["status"].intOr() == 0) << r.toJson();
  }
  long long after = peakResidentBytes(sandbox.pid());
  std::printf("sandbox peak resident memory: %lld -> %lld MiB\n", before >> 20, after >> 20);
  EXPECT_LT(after - before, 100ll << 20);

  // A chunked body within the cap is read and served as any other.
  ASSERT_EQ(sdk.init().code(), ok());
  auto small = sandbox.apiClient()->Post(
      sdk.e("pathGuestLogin").c_str(),
      [](std::size_t, httplib::DataSink& sink) {
        sink.write("12345678", 8);
        sink.done();
        return true;
      },
      "application/octet-stream");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
  EXPECT_EQ(sdk.call("pathGuestLogin").code(), ok());
}

TEST_F(SandboxLimits, TheRequestLogKeepsOnlyAPrefixOfBodiesThatFailTheirChecks) {
  ASSERT_EQ(sdk.init().code(), ok());
  // Small on the wire, 4 MB once inflated, signed with the wrong key.
  Dict body =
      sandbox.table.toWire("CommonParams", Dict{{"appKey", sandbox.appKey}, {"deviceId", sdk.deviceId}});
  body.set("pad", std::string(4000000, 'x'));
  auto packed = sdk::DataCodec::gzipAndScrambleHeader(sdk::bytesOf(Value(body).toJson()));
  ASSERT_TRUE(packed);
  std::string wire = sdk::textOf(*packed);
  long long before = peakResidentBytes(sandbox.pid());
  // Enough requests that keeping their bodies would show; a few where memory is not measured.
  const int count = kFreedMemoryReturns ? 40 : 4;
  for (int i = 0; i < count; ++i) {
    Answer a = sdk.post(sdk.e("pathGuestLogin"), wire, "?sign=" + std::string(32, '0'));
    ASSERT_EQ(a.code(), refused());
  }
  long long after = peakResidentBytes(sandbox.pid());
  std::printf("sandbox peak resident memory: %lld -> %lld MiB\n", before >> 20, after >> 20);
  if (kFreedMemoryReturns) {
    EXPECT_LT(after - before, 100ll << 20);
  }

  List log = sandbox.requests("pathGuestLogin");
  ASSERT_EQ(log.size(), static_cast<std::size_t>(count));
  for (const auto& e : log) {
    EXPECT_FALSE(e["signatureValid"].boolOr(true));
    EXPECT_TRUE(e["body"].isNone());
    EXPECT_LE(e["bodyPrefix"].textOr().size(), 256u);
    EXPECT_EQ(e["bodyPrefix"].textOr().rfind("{", 0), 0u);
  }
  // A request that passes its checks is logged whole.
  ASSERT_EQ(sdk.call("pathGuestLogin").code(), ok());
  EXPECT_TRUE(sandbox.requests("pathGuestLogin").back()["body"].isDict());
}

TEST(SandboxRequestLog, IsBoundedInBytesAsWellAsEntries) {
  std::string dir = sdk_testing::makeTempDir("sandbox-logbytes");
  Value config =
      Value::parseJson(*platform::files::readText(sdk_testing::sourcePath("sandbox/sandbox.json")));
  config.dict()->set("requestLogBytes", 256 * 1024);
  ASSERT_TRUE(platform::files::writeFileAtomically(dir + "/sandbox.json", config.toJson()));
  RunningSandbox sandbox("bundle", dir + "/sandbox.json");
  SdkClient sdk(sandbox);
  ASSERT_EQ(sdk.init().code(), sdk.e("codeSuccess"));
  for (int i = 0; i < 20; ++i) {
    Answer a = sdk.call("pathServerEvent", Dict{{"pad", std::to_string(i) + std::string(50000, 'p')}});
    ASSERT_EQ(a.status, 200);
  }
  auto r = sandbox.adminGet("/admin/requests");
  ASSERT_TRUE(r);
  List log = *Value::parseJson(r->body)["requests"].list();
  std::size_t bytes = 0;
  for (const auto& e : log) bytes += e.toJson().size();
  EXPECT_LE(bytes, 256u * 1024);
  EXPECT_LT(log.size(), 21u);
  ASSERT_FALSE(log.empty());
  // The newest stay.
  EXPECT_EQ(log.back()["body"]["pad"].textOr().substr(0, 2), "19");
}

TEST_F(SandboxLimits, FailedPasswordLoginsAreLimitedPerAccount) {
  ASSERT_EQ(sdk.init().code(), ok());
  std::string right = sdk::DataCodec::md5Hex(std::string_view("demo1234"));
  std::string wrong = sdk::DataCodec::md5Hex(std::string_view("guess"));
  auto login = [&](const char* name, const std::string& password) {
    return sdk.call("pathLogin", {{sdk.e("keyName"), name}, {sdk.e("keyPassword"), password}});
  };
  // A right password clears the count.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(login("demo", wrong).code(), refused());
  ASSERT_EQ(login("demo", right).code(), ok());
  for (int i = 0; i < 5; ++i) {
    Answer a = login("demo", wrong);
    ASSERT_EQ(a.code(), refused());
    EXPECT_EQ(message(a), "wrong account name or password");
  }
  // The limit (5) is reached: the right password is refused too, with the reason.
  Answer blocked = login("demo", right);
  EXPECT_EQ(blocked.code(), refused());
  EXPECT_NE(message(blocked).find("too many failed logins"), std::string::npos) << message(blocked);
  // Other accounts are not touched; a reset clears the limits.
  EXPECT_EQ(login("demo2", right).code(), ok());
  ASSERT_TRUE(sandbox.reset());
  sdk.signKey = sdk::DataCodec::md5Hex(sandbox.appKey);  // the reset forgot the device
  ASSERT_EQ(sdk.init().code(), ok());
  EXPECT_EQ(login("demo", right).code(), ok());
}

TEST_F(SandboxLimits, ANewCodeEndsTheOlderOnesAndWrongCodesAreLimited) {
  ASSERT_EQ(sdk.init().code(), ok());
  Dict phone{{sdk.e("keyPhone"), "15500002222"}, {sdk.e("keyAreaCode"), "86"}, {sdk.e("keyCodeType"), "1"}};
  auto send = [&] {
    EXPECT_EQ(sdk.call("pathSendCode", phone).code(), ok());
    auto codes = adminJson(sandbox.adminGet("/admin/sms?phone=15500002222"))["codes"];
    return codes.list()->back()["code"].textOr();
  };
  auto bind = [&](const std::string& code) {
    Dict p = phone;
    p.set(sdk.e("keyVerifyCode"), code);
    return sdk.call("pathBindPhone", p);
  };
  sdk.takeLogin(sdk.call("pathGuestLogin"));
  std::string wrong = "000000";

  // A re-sent code ends the one before it.
  std::string first = send();
  std::string second = send();
  if (second == first) second = send();  // a random repeat of the same six digits
  Answer old = bind(first);
  EXPECT_EQ(old.code(), refused());
  auto listed = adminJson(sandbox.adminGet("/admin/sms?phone=15500002222"))["codes"];
  EXPECT_TRUE(listed.at(0)["used"].boolOr(false));
  // The listing takes the number as it is written, never as a pattern.
  for (const char* pattern : {"%25", "_5500002222", "%255"})
    EXPECT_TRUE(
        adminJson(sandbox.adminGet(std::string("/admin/sms?phone=") + pattern))["codes"].list()->empty())
        << pattern;

  // Three wrong tries end the open code: the right one is refused then.
  std::string third = send();
  EXPECT_EQ(bind(wrong).code(), refused());
  EXPECT_EQ(bind(wrong).code(), refused());
  Answer ended = bind(wrong);
  EXPECT_NE(message(ended).find("ended"), std::string::npos) << message(ended);
  EXPECT_EQ(bind(third).code(), refused());

  // Ten wrong codes within the window (five so far) and the phone is refused whatever comes.
  for (int round = 0; round < 2; ++round) {
    send();
    EXPECT_EQ(bind(wrong).code(), refused());
    EXPECT_EQ(bind(wrong).code(), refused());
  }
  std::string good = send();
  EXPECT_EQ(bind(wrong).code(), refused());
  Answer blocked = bind(good);
  EXPECT_EQ(blocked.code(), refused());
  EXPECT_NE(message(blocked).find("too many wrong verification codes"), std::string::npos)
      << message(blocked);

  // Another phone, and a code used before the limits, work as before.
  Dict other{{sdk.e("keyPhone"), "15500003333"}, {sdk.e("keyAreaCode"), "86"}, {sdk.e("keyCodeType"), "1"}};
  ASSERT_EQ(sdk.call("pathSendCode", other).code(), ok());
  other.set(sdk.e("keyVerifyCode"),
            adminJson(sandbox.adminGet("/admin/sms?phone=15500003333"))["codes"].at(0)["code"].textOr());
  EXPECT_EQ(sdk.call("pathBindPhone", other).code(), ok());
}

TEST_F(SandboxLimits, TheAdminApiTakesItsTokenFromALoopbackHostAndItsOwnOrigin) {
  std::string tokenFile = sandbox.readyLine()["adminTokenFile"].textOr();
  ASSERT_EQ(tokenFile, sandbox.dataDir() + "/admin-token");
  struct stat st {};
  ASSERT_EQ(::stat(tokenFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(sandbox.adminToken().size(), 64u);

  std::string own = "http://127.0.0.1:" + std::to_string(sandbox.adminPort());
  std::string bearer = "Bearer " + sandbox.adminToken();
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  std::vector<Case> cases = {
      {"no token", {}, 401},
      {"wrong token", {{"Authorization", "Bearer " + std::string(64, '0')}}, 401},
      {"another scheme", {{"Authorization", "Basic " + sandbox.adminToken()}}, 401},
      {"the token", {{"Authorization", bearer}}, 200},
      {"another host", {{"Authorization", bearer}, {"Host", "attacker.test"}}, 403},
      {"a rebound name", {{"Authorization", bearer}, {"Host", "127.0.0.1.attacker.test:8444"}}, 403},
      {"localhost", {{"Authorization", bearer}, {"Host", "localhost"}}, 200},
      {"ipv6 loopback", {{"Authorization", bearer}, {"Host", "[::1]:8444"}}, 200},
      {"a foreign origin", {{"Authorization", bearer}, {"Origin", "http://attacker.test"}}, 403},
      {"another port of localhost", {{"Authorization", bearer}, {"Origin", "http://localhost:3000"}}, 403},
      {"an opaque origin", {{"Authorization", bearer}, {"Origin", "null"}}, 403},
      {"its own origin", {{"Authorization", bearer}, {"Origin", own}}, 200},
      {"cross-site", {{"Authorization", bearer}, {"Sec-Fetch-Site", "cross-site"}}, 403},
      {"same-site", {{"Authorization", bearer}, {"Sec-Fetch-Site", "same-site"}}, 403},
      {"same-origin", {{"Authorization", bearer}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {"typed by the user", {{"Authorization", bearer}, {"Sec-Fetch-Site", "none"}}, 200},
  };
  httplib::Client raw("127.0.0.1", sandbox.adminPort());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = raw.Get("/admin/health", c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
  }

  // What a web page can make a browser send does not wipe the data.
  ASSERT_EQ(sdk.init().code(), ok());
  ASSERT_EQ(sdk.call("pathRegister", {{sdk.e("keyName"), "keeper"},
                                      {sdk.e("keyPassword"), sdk::DataCodec::md5Hex(std::string_view("pw"))}})
                .code(),
            ok());
  auto page = raw.Post("/admin/reset", {{"Origin", "http://attacker.test"}, {"Sec-Fetch-Site", "cross-site"}},
                       "{}", "text/plain");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  auto noToken = raw.Post("/admin/reset", "{}", "text/plain");
  ASSERT_TRUE(noToken);
  EXPECT_EQ(noToken->status, 401);
  EXPECT_TRUE(noToken->has_header("WWW-Authenticate"));
  bool kept = false;
  Value data = adminJson(sandbox.adminGet("/admin/data"));
  ASSERT_TRUE(data["accounts"].isList());
  for (const auto& a : *data["accounts"].list()) kept |= a["name"].textOr() == "keeper";
  EXPECT_TRUE(kept);

  // The next run keeps the token, so scripts that read it go on working.
  std::string token = sandbox.adminToken();
  sandbox.stop();
  sdk_testing::SandboxOptions again;
  again.dataDir = sandbox.dataDir();
  sdk_testing::SandboxRunner second(again);
  std::string error;
  ASSERT_TRUE(second.start(&error)) << error;
  EXPECT_EQ(second.adminToken(), token);
}

TEST_F(SandboxLimits, AdminListingsMaskDeviceIdentifiers) {
  ASSERT_EQ(sdk.init().code(), ok());
  ASSERT_EQ(sdk.call("pathGuestLogin").code(), ok());
  std::string id = sdk.deviceId;
  ASSERT_GE(id.size(), 12u);
  std::string requests = sandbox.adminGet("/admin/requests")->body;
  std::string data = sandbox.adminGet("/admin/data")->body;
  EXPECT_EQ(requests.find(id), std::string::npos) << "the device id is a guest's credential";
  EXPECT_EQ(data.find(id), std::string::npos);
  EXPECT_EQ(requests.find("IDFA-0000-TEST"), std::string::npos);
  // Masked, the entries still tell devices apart.
  std::string masked = sdk_testing::SandboxRunner::maskedDeviceId(id);
  EXPECT_NE(masked, id);
  List log = sandbox.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["deviceId"].textOr(), masked);
  EXPECT_NE(data.find(masked), std::string::npos);
}

}  // namespace
}  // namespace sandbox_test
