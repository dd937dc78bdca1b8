// The sdk-sandbox program, and pushed messages through a real mosquitto broker.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/foundation/files.h"
#include "tests/integration/sandbox/sandbox_client.h"
#include "tests/support/testing.h"

extern char** environ;

namespace sandbox_test {
namespace {

using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid = -1;
  int out = -1;
  ~Child() { stop(); }
  bool start(std::vector<std::string> args) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(pipefd[1]);
    out = pipefd[0];
    return rc == 0;
  }
  // One line of standard output, waiting at most `seconds`.
  std::string readLine(int seconds) {
    std::string line;
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(out, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  int stop(int sig = SIGTERM) {
    if (pid <= 0) return -1;
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    if (out >= 0) close(out);
    out = -1;
    return status;
  }
};

int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

TEST(SandboxProgram, PrintsItsReadyLineServesAndStopsOnSigterm) {
  std::string data = sdk_testing::makeTempDir("sandbox-bin");
  Child child;
  ASSERT_TRUE(
      child.start({SANDBOX_BINARY, "--bundle", sdk_testing::sourcePath("bundle"), "--data", data, "--config",
                   sdk_testing::sourcePath("sandbox/sandbox.json"), "--port", "0", "--admin-port", "0"}));
  Value ready = Value::parseJson(child.readLine(20));
  ASSERT_TRUE(ready.isDict()) << ready.description();
  EXPECT_EQ(ready["event"].textOr(), "ready");
  EXPECT_TRUE(platform::files::exists(ready["caCert"].textOr()));
  int port = static_cast<int>(ready["port"].intOr());
  httplib::SSLClient https("127.0.0.1", port);
  https.set_ca_cert_path(ready["caCert"].textOr().c_str());
  https.enable_server_certificate_verification(true);
  auto page = https.Get("/web/agreement.txt");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  httplib::Client admin("127.0.0.1", static_cast<int>(ready["adminPort"].intOr()));
  auto health = admin.Get("/admin/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  int status = child.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // A second run reuses the CA the device already trusts.
  std::string ca = platform::files::readText(ready["caCert"].textOr()).value_or("");
  Child again;
  ASSERT_TRUE(again.start({SANDBOX_BINARY, "--bundle", sdk_testing::sourcePath("bundle/SdkResources.bundle"),
                           "--data", data, "--port", "0", "--admin-port", "0"}));
  ASSERT_TRUE(Value::parseJson(again.readLine(20)).isDict());
  EXPECT_EQ(platform::files::readText(ready["caCert"].textOr()).value_or(""), ca);
  again.stop(SIGINT);

  Child bad;
  ASSERT_TRUE(bad.start({SANDBOX_BINARY, "--bundle", data, "--data", data}));
  int badStatus = 0;
  waitpid(bad.pid, &badStatus, 0);
  bad.pid = -1;
  EXPECT_TRUE(WIFEXITED(badStatus) && WEXITSTATUS(badStatus) == 1);
}

struct Subscriber {
  std::mutex mutex;
  std::condition_variable cv;
  bool connected = false, subscribed = false;
  std::vector<std::string> messages;
};

TEST(SandboxPush, AdminPushReachesASubscriberThroughMosquitto) {
  if (!platform::files::exists("/usr/sbin/mosquitto")) GTEST_SKIP() << "mosquitto is not installed";
  std::string dir = sdk_testing::makeTempDir("sandbox-mqtt");
  int brokerPort = freePort();
  std::string passwd = dir + "/passwd";
  std::string cmd = "mosquitto_passwd -c -b " + passwd + " sdk-device sandbox-push-password";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ofstream(dir + "/mosquitto.conf")
      << "listener " << brokerPort << " 127.0.0.1\nallow_anonymous false\n"
      << "password_file " << passwd << "\npersistence false\nlog_dest stderr\n";
  if (geteuid() == 0) std::ofstream(dir + "/mosquitto.conf", std::ios::app) << "user root\n";
  Child broker;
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
  mosquitto_connect_callback_set(m, [](mosquitto* mq, void* obj, int rc) {
    auto* s = static_cast<Subscriber*>(obj);
    if (rc == 0) mosquitto_subscribe(mq, nullptr, "game/all", 1);
    std::lock_guard lk(s->mutex);
    s->connected = rc == 0;
    s->cv.notify_all();
  });
  mosquitto_subscribe_callback_set(m, [](mosquitto*, void* obj, int, int, const int*) {
    auto* s = static_cast<Subscriber*>(obj);
    std::lock_guard lk(s->mutex);
    s->subscribed = true;
    s->cv.notify_all();
  });
  mosquitto_message_callback_set(m, [](mosquitto*, void* obj, const mosquitto_message* msg) {
    auto* s = static_cast<Subscriber*>(obj);
    std::lock_guard lk(s->mutex);
    s->messages.emplace_back(static_cast<const char*>(msg->payload),
                             static_cast<std::size_t>(msg->payloadlen));
    s->cv.notify_all();
  });
  mosquitto_loop_start(m);
  // The broker needs a moment to listen: retry the connect until a bounded deadline.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (mosquitto_connect(m, "127.0.0.1", brokerPort, 30) != MOSQ_ERR_SUCCESS && Clock::now() < deadline) {
    std::unique_lock lk(sub.mutex);
    sub.cv.wait_for(lk, std::chrono::milliseconds(50));
  }
  {
    std::unique_lock lk(sub.mutex);
    ASSERT_TRUE(sub.cv.wait_until(lk, deadline, [&] { return sub.subscribed; }));
  }

  SdkClient sdk(sandbox);
  Dict message{{sandbox.table.text("keyPushType"), sandbox.table.text("pushTypeMarquee")},
               {"text", "Hello players"}};
  auto r = sdk.adminPost("/admin/push", Dict{{"topic", "game/all"}, {"message", message}, {"qos", 1}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  {
    std::unique_lock lk(sub.mutex);
    ASSERT_TRUE(sub.cv.wait_until(lk, Clock::now() + std::chrono::seconds(10),
                                  [&] { return !sub.messages.empty(); }));
    EXPECT_EQ(Value::parseJson(sub.messages.front()), Value(message));
  }
  EXPECT_EQ(sdk.adminPost("/admin/push", Dict{{"topic", "game/#"}, {"message", "x"}})->status, 400);

  mosquitto_disconnect(m);
  mosquitto_loop_stop(m, true);
  mosquitto_destroy(m);
  broker.stop();
  // With the broker gone the admin API reports the failure.
  auto gone = sdk.adminPost("/admin/push", Dict{{"topic", "game/all"}, {"message", "x"}});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 502);
}

}  // namespace
}  // namespace sandbox_test
