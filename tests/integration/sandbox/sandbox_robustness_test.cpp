// Hostile request bodies and an envelope packed by an independent implementation.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>

#include "platform/security/crypto.h"
#include "sdk/resources/data_codec.h"
#include "tests/integration/sandbox/sandbox_client.h"
#include "tests/support/testing.h"

namespace sandbox_test {
namespace {

// Sends malformed, wrongly signed and independently built bodies to a running sandbox and checks
// the answer to each. postSigned gives a broken body a matching signature, so its content is what
// gets refused, while the signature test does the reverse with a sound body. gzipRaw compresses in
// a single deflate call: window bits 31 mean a 15-bit window plus 16 for the gzip wrapper, and the
// buffer is larger than deflateBound so that Z_FINISH can complete at once.
std::string gzipRaw(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

class SandboxHostile : public ::testing::Test {
 protected:
  // Declared before sdk, which is built from it; members are constructed in this order and
  // destroyed in reverse, so the client never outlives its sandbox.
  RunningSandbox sandbox;
  SdkClient sdk{sandbox};

  Answer postSigned(const std::string& body) {
    std::string sign = sdk::DataCodec::signWith(sdk::bytesOf(body), sdk.signKey);
    return sdk.post(sdk.e("pathGuestLogin"), body, "?sign=" + sign);
  }
};

TEST_F(SandboxHostile, BadBodiesGetAnErrorAnswerAndTheServerCarriesOn) {
  ASSERT_EQ(sdk.init().code(), sdk.e("codeSuccess"));
  // A well-formed packed body, from which the truncated case is cut. Dropping 6 bytes leaves 2 of
  // the 8-byte gzip trailer, so the checksum and length are incomplete.
  std::string valid =
      sdk::textOf(*sdk::DataCodec::gzipAndScrambleHeader(sdk::bytesOf(std::string("{\"a\":1}"))));
  std::string deep(100, '[');
  deep += std::string(100, ']');
  std::string deepObject;
  // Builds nested objects: two rounds would give {"a":{"a":1}}, and 80 rounds give 80 levels
  // closed by 80 braces.
  for (int i = 0; i < 80; ++i) deepObject += "{\"a\":";
  deepObject += "1" + std::string(80, '}');
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  // Malformed content is reported inside an HTTP 200 answer, while an oversized body is refused at
  // HTTP level. The 8 MiB of spaces compress to a few kilobytes, so that case passes the body cap
  // and fails on inflating; the last one is 1,048,586 bytes, 10 over 1 MiB.
  std::vector<Case> cases = {
      {"empty", "", 200},
      {"short", "1234", 200},
      {"not gzip", std::string(200, 'x'), 200},
      {"truncated", valid.substr(0, valid.size() - 6), 200},
      {"bad json", gzipRaw("{not json"), 200},
      {"invalid utf-8", gzipRaw("{\"a\":\"\xff\xfe\"}"), 200},
      {"array", gzipRaw("[1,2,3]"), 200},
      {"deep array", gzipRaw(deep), 200},
      {"deep object", gzipRaw(deepObject), 200},
      {"inflates past the cap", gzipRaw(std::string(8u << 20, ' ')), 200},
      {"over the body cap", std::string((1u << 20) + 10, 'z'), 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = postSigned(c.body);
    EXPECT_EQ(a.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(a.code(), sdk.e("codeError"));
      EXPECT_FALSE(a.json[sdk.e("keyMessage")].textOr().empty());
    }
  }
  // An ordinary call on the same session still succeeds after all the bad bodies.
  EXPECT_EQ(sdk.call("pathGuestLogin").code(), sdk.e("codeSuccess"));

  // Unknown paths and methods are answered, not dropped.
  EXPECT_EQ(sdk.post("/nowhere", valid, "?sign=x").status, 404);
}

TEST_F(SandboxHostile, SignatureMustMatchTheBody) {
  ASSERT_EQ(sdk.init().code(), sdk.e("codeSuccess"));
  // The body is sound, so the signature alone can cause the refusals below. The wrong one has 32
  // characters, the length of an MD5 in hex, so it is not refused for its length.
  std::string body = sdk::textOf(*sdk::DataCodec::gzipAndScrambleHeader(sdk::bytesOf(std::string("{}"))));
  Answer none = sdk.post(sdk.e("pathGuestLogin"), body, "");
  EXPECT_EQ(none.code(), sdk.e("codeError"));
  Answer wrong = sdk.post(sdk.e("pathGuestLogin"), body, "?sign=" + std::string(32, '0'));
  EXPECT_EQ(wrong.code(), sdk.e("codeError"));
}

// The envelope rules written again in a few lines of Python: gzip, bytes 0-2 and 4-7 random,
// signature = MD5(MD5 hex of the packed body + key).
const char* kPythonClient = R"PY(
import gzip, hashlib, http.client, json, os, ssl, sys, zlib
port, ca, app_key, path, key_map_app, key_map_dev, good = sys.argv[1:8]
body = {}
def put(d, dotted, v):
    parts = dotted.split(".")
    for p in parts[:-1]:
        d = d.setdefault(p, {})
    d[parts[-1]] = v
put(body, key_map_app, app_key)
put(body, key_map_dev, "PY-DEVICE")
packed = bytearray(gzip.compress(json.dumps(body, indent=2).encode(), mtime=0))
for i in (0, 1, 2, 4, 5, 6, 7):
    packed[i] = os.urandom(1)[0]
packed = bytes(packed)
key = hashlib.md5(app_key.encode()).hexdigest()
sign = hashlib.md5((hashlib.md5(packed).hexdigest() + key).encode()).hexdigest()
if good != "1":
    sign = sign[::-1]
ctx = ssl.create_default_context(cafile=ca)
conn = http.client.HTTPSConnection("127.0.0.1", int(port), context=ctx, timeout=10)
conn.request("POST", path + "?sign=" + sign, body=packed, headers={"Content-Type": "application/octet-stream"})
raw = conn.getresponse().read()
answer = zlib.decompress(b"\x1f\x8b\x08\x00\x00\x00\x00\x00" + raw[8:], 47)
print(json.dumps(json.loads(answer)))
)PY";

TEST_F(SandboxHostile, IndependentPythonEnvelopeIsAcceptedAndAWrongSignatureRefused) {
  std::string dir = sdk_testing::makeTempDir("sandbox-py");
  std::string script = dir + "/client.py";
  std::ofstream(script) << kPythonClient;
  std::string initPath = "/" + sdk.e("fmtInitUrl").substr(sdk.e("fmtInitUrl").find("%@/") + 3);
  // The arguments reach the shell unquoted, so none may contain spaces or shell characters. Only
  // standard output is captured; a Python traceback goes to the test's own error stream.
  auto run = [&](bool good) {
    std::string cmd = "python3 " + script + " " + std::to_string(sandbox.port()) + " " +
                      sandbox.caCertPath() + " " + sandbox.appKey + " " + initPath + " " +
                      sandbox.table.fieldKey("CommonParams", "appKey") + " " +
                      sandbox.table.fieldKey("CommonParams", "deviceId") + " " + (good ? "1" : "0");
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return Value();
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return Value::parseJson(out);
  };
  Value accepted = run(true);
  ASSERT_TRUE(accepted.isDict()) << accepted.description();
  EXPECT_EQ(accepted[sdk.e("keyCode")].textOr(), sdk.e("codeSuccess"));
  EXPECT_FALSE(accepted[sdk.e("sdkSchemePrefix")][sdk.e("keySignKey")].textOr().empty());
  // The script reverses the signature here, keeping its length and characters. It unpacks the
  // refusal just as it does a success, so error answers must use the same envelope.
  Value refused = run(false);
  EXPECT_EQ(refused[sdk.e("keyCode")].textOr(), sdk.e("codeError"));
}

}  // namespace
}  // namespace sandbox_test
