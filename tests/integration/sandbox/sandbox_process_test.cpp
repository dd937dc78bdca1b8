// The sdk-sandbox program, and pushed messages through a real mosquitto broker.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>

#include "platform/foundation/files.h"
#include "tests/integration/sandbox/sandbox_client.h"
#include "tests/support/loopback.h"
#include "tests/support/testing.h"

namespace sandbox_test {
namespace {

using Clock = std::chrono::steady_clock;
using sdk_testing::ChildProcess;

// The runs in this test share one data folder: the first makes the CA, the second must come up
// with the same one, and the third is given that data folder as its bundle and must not start.
TEST(SandboxProgram, PrintsItsReadyLineServesAndStopsOnSigterm) {
  std::string data = sdk_testing::makeTempDir("sandbox-bin");
  sdk_testing::SandboxOptions options;
  options.dataDir = data;
  sdk_testing::SandboxRunner sandbox(options);
  std::string error;
  // A fatal assertion, because the ready line, the port and the CA path read below mean something
  // only once the program is up.
  ASSERT_TRUE(sandbox.start(&error)) << error;
  const Value& ready = sandbox.readyLine();
  EXPECT_EQ(ready["event"].textOr(), "ready");
  EXPECT_EQ(ready["bind"].textOr(), "127.0.0.1");
  EXPECT_EQ(ready["url"].textOr(), "https://sdk.sandbox.test:" + std::to_string(sandbox.port()));
  EXPECT_TRUE(platform::files::exists(sandbox.caCertPath()));
  auto page = sandbox.apiClient()->Get("/web/agreement.txt");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  auto health = sandbox.adminGet("/admin/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  int status = sandbox.stop(SIGTERM);
  // The status is the raw wait status, so both halves are needed. A process killed by SIGTERM has
  // raw status 15, for which WEXITSTATUS alone gives 0 and would pass for an orderly exit;
  // WIFEXITED tells the two apart.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // A second run reuses the CA the device already trusts.
  std::string ca = platform::files::readText(sandbox.caCertPath()).value_or("");
  // The resource bundle folder itself, and the program's own default configuration.
  options.bundle = "bundle/SdkResources.bundle";
  options.config.clear();
  sdk_testing::SandboxRunner again(options);
  ASSERT_TRUE(again.start(&error)) << error;
  EXPECT_EQ(platform::files::readText(again.caCertPath()).value_or(""), ca);
  status = again.stop(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // A folder without a string table is a start-up failure: status 1, no ready line.
  options.bundle = data;
  sdk_testing::SandboxRunner bad(options);
  EXPECT_FALSE(bad.start(&error));
  EXPECT_TRUE(WIFEXITED(bad.exitStatus()) && WEXITSTATUS(bad.exitStatus()) == 1) << bad.exitStatus();
}

// The data folder holds signing keys, codes and password hashes: it ends the owner's alone
// whatever made it, and so does a database an earlier run left readable.
TEST(SandboxProgram, TheDataFolderAndItsDatabaseEndTheOwnersOnlyEvenWhenTheyExistedBefore) {
  // Masking with 07777 drops the file type and keeps the permission, setuid, setgid and sticky
  // bits: a folder with st_mode 040755 gives 0755. A failed stat gives -1, which equals no real
  // mode, so a missing file cannot pass for a correct one.
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  struct Case {
    const char* name;
    bool earlierRun;  // a run before left its database; then everything was loosened
  };
  for (const Case& c : {Case{"folder made by a script", false}, Case{"files of an earlier run", true}}) {
    SCOPED_TRACE(c.name);
    std::string data = sdk_testing::makeTempDir("sandbox-modes");
    std::string database = data + "/sandbox.sqlite";
    sdk_testing::SandboxOptions options;
    options.dataDir = data;
    if (c.earlierRun) {
      sdk_testing::SandboxRunner first(options);
      ASSERT_TRUE(first.start());
      first.stop();
      // The earlier run has ended before its database is loosened, so the 0600 expected later can
      // only come from the next start.
      ASSERT_EQ(::chmod(database.c_str(), 0644), 0);
    }
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    sdk_testing::SandboxRunner sandbox(options);
    std::string error;
    ASSERT_TRUE(sandbox.start(&error)) << error;
    ASSERT_TRUE(sandbox.reset()) << "a write, so the journal files exist";
    EXPECT_EQ(modeOf(data), 0700);
    EXPECT_EQ(modeOf(database), 0600);
    // SQLite keeps these files beside the database only in write-ahead mode and may remove them
    // when the last connection closes. An absent one (-1) is therefore accepted, but one that
    // exists must be as private as the database.
    for (const char* journal : {"-wal", "-shm"}) {
      int mode = modeOf(database + journal);
      if (mode != -1) {
        EXPECT_EQ(mode, 0600) << journal;
      }
    }
  }
}

// Shared between the test thread and mosquitto's network thread, which runs the callbacks. Each
// field is changed under the mutex and followed by a notify, and the test waits with a predicate,
// so an event that comes before the wait is not lost.
struct Subscriber {
  std::mutex mutex;
  std::condition_variable cv;
  bool connected = false, subscribed = false;
  std::vector<std::string> messages;
};

TEST(SandboxPush, AdminPushReachesASubscriberThroughMosquitto) {
  if (!platform::files::exists("/usr/sbin/mosquitto")) GTEST_SKIP() << "mosquitto is not installed";
  std::string dir = sdk_testing::makeTempDir("sandbox-mqtt");
  int brokerPort = sdk_testing::unusedLoopbackPort();
  std::string passwd = dir + "/passwd";
  // The broker refuses anonymous clients, so this one account has to serve both the subscriber
  // below and the sandbox. Only the port of the sandbox's push settings is replaced later; its
  // user name and password must go on matching this entry.
  std::string cmd = "mosquitto_passwd -c -b " + passwd + " sdk-device sandbox-push-password";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ofstream(dir + "/mosquitto.conf")
      << "listener " << brokerPort << " 127.0.0.1\nallow_anonymous false\n"
      << "password_file " << passwd << "\npersistence false\nlog_dest stderr\n";
  // Started as root, mosquitto switches to an unprivileged user, who may not be able to read files
  // in this folder. The line is appended after the first stream, a temporary, has been closed and
  // flushed, and before the broker reads the file.
  if (geteuid() == 0) std::ofstream(dir + "/mosquitto.conf", std::ios::app) << "user root\n";
  ChildProcess broker;
  ASSERT_TRUE(broker.start({"/usr/sbin/mosquitto", "-c", dir + "/mosquitto.conf"}));

  // The sandbox's configuration points its push settings at this broker.
  Value config =
      Value::parseJson(*platform::files::readText(sdk_testing::sourcePath("sandbox/sandbox.json")));
  config.dict()->find("push")->dict()->set("port", brokerPort);
  ASSERT_TRUE(platform::files::writeFileAtomically(dir + "/sandbox.json", config.toJson()));
  RunningSandbox sandbox("bundle", dir + "/sandbox.json");

  mosquitto_lib_init();
  Subscriber sub;
  mosquitto* m = mosquitto_new("test-subscriber", true, &sub);
  mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_username_pw_set(m, "sdk-device", "sandbox-push-password");
  // Subscribing from the connect callback makes sure the broker has accepted the session (rc 0)
  // first. The lambdas capture nothing because the C library takes plain function pointers; their
  // state comes through obj, the pointer given to mosquitto_new.
  mosquitto_connect_callback_set(m, [](mosquitto* mq, void* obj, int rc) {
    auto* s = static_cast<Subscriber*>(obj);
    if (rc == 0) mosquitto_subscribe(mq, nullptr, "game/all", 1);
    std::lock_guard lk(s->mutex);
    s->connected = rc == 0;
    s->cv.notify_all();
  });
  // Runs when the broker confirms the subscription. The test must not push before that: a message
  // that is not retained never reaches a client that subscribes after it was published.
  mosquitto_subscribe_callback_set(m, [](mosquitto*, void* obj, int, int, const int*) {
    auto* s = static_cast<Subscriber*>(obj);
    std::lock_guard lk(s->mutex);
    s->subscribed = true;
    s->cv.notify_all();
  });
  mosquitto_message_callback_set(m, [](mosquitto*, void* obj, const mosquitto_message* msg) {
    auto* s = static_cast<Subscriber*>(obj);
    std::lock_guard lk(s->mutex);
    // The payload carries a length and no promised terminator, and the library frees the message
    // when the callback returns, so the bytes are copied by length.
    s->messages.emplace_back(static_cast<const char*>(msg->payload),
                             static_cast<std::size_t>(msg->payloadlen));
    s->cv.notify_all();
  });
  mosquitto_loop_start(m);
  // The broker needs a moment to listen: retry the connect until a bounded deadline.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  // A refused connection returns at once, so the condition variable serves as a 50 ms pause
  // between tries. The wait for the subscription uses the same deadline: connecting and
  // subscribing have 10 s together, not 10 s each.
  while (mosquitto_connect(m, "127.0.0.1", brokerPort, 30) != MOSQ_ERR_SUCCESS && Clock::now() < deadline) {
    std::unique_lock lk(sub.mutex);
    sub.cv.wait_for(lk, std::chrono::milliseconds(50));
  }
  {
    std::unique_lock lk(sub.mutex);
    ASSERT_TRUE(sub.cv.wait_until(lk, deadline, [&] { return sub.subscribed; }));
  }

  Dict message{{sandbox.table.text("keyPushType"), sandbox.table.text("pushTypeMarquee")},
               {"text", "Hello players"}};
  auto r = sandbox.adminPost("/admin/push", Dict{{"topic", "game/all"}, {"message", message}, {"qos", 1}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  {
    std::unique_lock lk(sub.mutex);
    ASSERT_TRUE(sub.cv.wait_until(lk, Clock::now() + std::chrono::seconds(10),
                                  [&] { return !sub.messages.empty(); }));
    EXPECT_EQ(Value::parseJson(sub.messages.front()), Value(message));
  }
  // MQTT allows the wildcard # in subscriptions only, so a push to such a topic is the caller's
  // mistake (400), unlike the unreachable broker below (502).
  EXPECT_EQ(sandbox.adminPost("/admin/push", Dict{{"topic", "game/#"}, {"message", "x"}})->status, 400);

  // The order matters: the network thread uses the client and its callbacks use the subscriber, so
  // the thread is stopped before the client is destroyed.
  mosquitto_disconnect(m);
  mosquitto_loop_stop(m, true);
  mosquitto_destroy(m);
  broker.stop();
  // With the broker gone the admin API reports the failure.
  auto gone = sandbox.adminPost("/admin/push", Dict{{"topic", "game/all"}, {"message", "x"}});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 502);
}

}  // namespace
}  // namespace sandbox_test
