/*
 * Keeps one broker connection going by splitting the work between the main thread, which holds
 * settings, state, errors and the retry timer, and a network thread, which runs the libmosquitto
 * client. Requests travel down through `pending`, guarded by `mu`, followed by a write to an
 * eventfd that ends the thread's poll. Outcomes and messages travel back as closures posted to the
 * main loop, where `handle` updates the state and calls the handlers. Each event carries the
 * generation it was started under, so events from before a later connect or disconnect are
 * ignored.
 */
#include "platform/mqtt/mqtt_session.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/thread_name.h"

namespace platform {

namespace {

void initLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// MQTT strings carry a 16-bit length, hence the 65535 limit. It is tested first, so the cast to
// int cannot overflow.
bool validUtf8(const std::string& s) {
  return s.size() <= 65535 &&
         mosquitto_validate_utf8(s.data(), static_cast<int>(s.size())) == MOSQ_ERR_SUCCESS;
}

// The keep-alive the library accepts: 0 (off) or 5..65535 seconds; a negative value is bad
// input and gets the usual minute.
int usableKeepAlive(int k) {
  // For example -1 gives 60, 3 gives 5 and 70000 gives 65535.
  if (k < 0) return 60;
  if (k == 0) return 0;
  return std::clamp(k, 5, 65535);
}

std::string refusalMessage(int rc) {
  return std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
}

}  // namespace

bool isValidTopicFilter(const std::string& filter) {
  return !filter.empty() && validUtf8(filter) &&
         mosquitto_sub_topic_check(filter.c_str()) == MOSQ_ERR_SUCCESS;
}

struct MqttSession::Core : std::enable_shared_from_this<Core> {
  enum class EventKind { Connected, Refused, Failed, Lost, Message };

  explicit Core(MqttSessionOptions o) : options(std::move(o)), loop(&MainLoop::shared()) {
    // A zero first delay would never grow: retries would run back to back.
    options.minReconnectInterval = std::max(0.1, options.minReconnectInterval);
    // Uses the minimum already raised above, so the range is never inverted: 0 and 0.05 both end
    // up as 0.1.
    options.maxReconnectInterval = std::max(options.minReconnectInterval, options.maxReconnectInterval);
    nextDelay = options.minReconnectInterval;
  }

  // ---- main thread ----
  MqttSessionOptions options;
  MainLoop* loop;
  MqttSettings settings;
  MqttSubscriptions subscriptions;
  MqttState state = MqttState::Starting;
  std::optional<Error> lastError;
  MessageHandler onMessage;
  ReconnectingHandler onReconnecting;
  StateHandler onState;
  bool wanted = false;    // keep connected until disconnect()
  std::uint64_t gen = 0;  // bumped by connect and disconnect: events of older ones are dropped
  double nextDelay = 1;
  TimerHandle retryTimer;
  // Cleared by the destructor. A handler may destroy the session while `handle` still holds the
  // Core, so callbacks test this as well as the weak pointer.
  bool alive = true;

  // ---- shared with the network thread, under mu ----
  struct Pending {
    bool quit = false;
    bool drop = false;
    bool attempt = false;
    MqttSettings settings;
    std::uint64_t gen = 0;
    std::shared_ptr<InFlightToken> token;
    bool subscriptionsChanged = false;
    MqttSubscriptions subscriptions;
  };
  std::mutex mu;
  Pending pending;
  int wakeFd = -1;
  std::thread thread;

  // ---- network thread only ----
  enum class Phase { Idle, Attempting, Connected };
  // Set by the constructor before the thread starts and destroyed after it is joined. In between,
  // the main thread only compares it with null.
  mosquitto* mosq = nullptr;
  Phase phase = Phase::Idle;
  std::uint64_t connGen = 0;
  // Moved into the event that reports the attempt's outcome, or released when the attempt is
  // abandoned. If it stayed here, the main loop would go on counting the attempt as in flight.
  std::shared_ptr<InFlightToken> attemptToken;
  // The map to hold at the broker; it survives reconnects. `applied` is what was last requested on
  // the current connection, and the difference between the two decides what is sent.
  MqttSubscriptions desired;
  MqttSubscriptions applied;

  // ================= main thread =================

  void setState(MqttState s) {
    // The handler runs only on a real change. It is copied before the call because it may replace
    // itself through setStateHandler while it is running.
    if (state == s) return;
    state = s;
    if (onState) {
      auto handler = onState;
      handler(s);
    }
  }

  // Must follow the change to `pending`. If the thread is between taking the queue and polling,
  // the eventfd count stays set and the poll returns at once, so the request is not missed.
  void wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
  }

  // Queues an attempt with the current settings and generation. The token is taken here, on the
  // main thread, so the loop counts the attempt from this moment and not from when the network
  // thread gets to it.
  void startAttempt() {
    auto token = std::make_shared<InFlightToken>(loop->beginInFlight());
    {
      std::lock_guard lock(mu);
      pending.attempt = true;
      // A drop still queued is not needed, since the thread closes the old connection before each
      // attempt.
      pending.drop = false;
      pending.settings = settings;
      pending.gen = gen;
      pending.token = std::move(token);
    }
    wake();
  }

  // Cancels the retry timer, withdraws an attempt the thread has not taken yet together with its
  // token, and asks the thread to close whatever it has open.
  void dropConnection() {
    retryTimer.cancel();
    {
      std::lock_guard lock(mu);
      pending.attempt = false;
      pending.token.reset();
      pending.drop = true;
    }
    wake();
  }

  // Returns the first problem found, or nullopt. An empty client id, user name or password passes.
  static std::optional<Error> checkSettings(const MqttSettings& s) {
    auto bad = [](std::string why) {
      return Error{mqtt_error::kDomain, mqtt_error::kInvalidSettings, std::move(why), {}};
    };
    if (s.host.empty() || s.host.find('\0') != std::string::npos) return bad("no broker host");
    if (s.port < 1 || s.port > 65535) return bad("broker port outside 1..65535");
    if (!validUtf8(s.clientId) || s.clientId.size() > 65535) return bad("client id is not valid UTF-8");
    if (!validUtf8(s.userName) || s.password.size() > 65535) return bad("user name or password unusable");
    return std::nullopt;
  }

  void connect(const MqttSettings& s) {
    // Raised before anything else, so that events already posted for the previous connection fail
    // the check in `handle`, even if the new settings turn out invalid.
    ++gen;
    settings = s;
    retryTimer.cancel();
    nextDelay = options.minReconnectInterval;
    if (auto error = checkSettings(s)) {
      wanted = false;
      dropConnection();
      lastError = std::move(error);
      setState(MqttState::Error);
      return;
    }
    if (!mosq) {
      wanted = false;
      lastError =
          Error{mqtt_error::kDomain, mqtt_error::kConnectionFailed, "no MQTT client (out of memory)", {}};
      setState(MqttState::Error);
      return;
    }
    wanted = true;
    lastError.reset();
    startAttempt();
    // State changes come last here, because the handler may call connect or disconnect and must
    // find the fields above already settled.
    setState(MqttState::Connecting);
  }

  void scheduleRetry() {
    setState(MqttState::Connecting);
    // Takes the current delay, then doubles it for the next failure up to the maximum. With limits
    // 1 and 5 the delays are 1, 2, 4, 5, 5 seconds.
    double delay = nextDelay;
    nextDelay = std::min(nextDelay * 2, options.maxReconnectInterval);
    std::weak_ptr<Core> weak = weak_from_this();
    // A retry keeps the generation it was scheduled under. A later connect or disconnect raises
    // `gen`, and a timer that still fires then does nothing.
    std::uint64_t g = gen;
    retryTimer = loop->postAfter(delay, [weak, g] {
      auto self = weak.lock();
      if (!self || !self->alive || self->gen != g || !self->wanted) return;
      self->startAttempt();
      if (self->onReconnecting) {
        auto handler = self->onReconnecting;
        handler();
      }
    });
  }

  // Runs on the main loop for each posted event. `detail` is the topic for a message and the error
  // text for a failure or loss; `rc` matters only for a refusal, where the CONNACK code becomes
  // the error code.
  void handle(EventKind kind, std::uint64_t g, int rc, const std::string& detail, Bytes&& payload,
              bool retained) {
    if (!alive || g != gen || !wanted) return;
    switch (kind) {
      case EventKind::Connected:
        lastError.reset();
        // Only an accepted connection resets the delay; a refused or failed attempt leaves it
        // growing.
        nextDelay = options.minReconnectInterval;
        setState(MqttState::Connected);
        break;
      case EventKind::Refused:
        lastError = Error{mqtt_error::kDomain, rc, refusalMessage(rc), {}};
        if (rc == mqtt_error::kBadUserNameOrPassword || rc == mqtt_error::kNotAuthorized) {
          // Asking again with the same credentials cannot succeed; the owner has to give new ones.
          wanted = false;
          dropConnection();
          setState(MqttState::Error);
        } else {
          scheduleRetry();
        }
        break;
      case EventKind::Failed:
        lastError = Error{mqtt_error::kDomain, mqtt_error::kConnectionFailed, detail, {}};
        scheduleRetry();
        break;
      case EventKind::Lost:
        lastError = Error{mqtt_error::kDomain, mqtt_error::kConnectionLost, detail, {}};
        scheduleRetry();
        break;
      case EventKind::Message:
        if (onMessage) {
          auto handler = onMessage;
          handler(std::move(payload), detail, retained);
        }
        break;
    }
  }

  // ================= network thread =================

  void post(EventKind kind, std::uint64_t g, int rc = 0, std::string detail = {}, Bytes payload = {},
            bool retained = false, std::shared_ptr<InFlightToken> token = nullptr) {
    std::weak_ptr<Core> weak = weak_from_this();
    loop->post([weak, kind, g, rc, detail = std::move(detail), payload = std::move(payload), retained,
                token = std::move(token)]() mutable {
      if (auto self = weak.lock()) self->handle(kind, g, rc, detail, std::move(payload), retained);
      token.reset();  // the attempt ends once its outcome is handled
    });
  }

  static void onConnectThunk(mosquitto*, void* obj, int rc) {
    auto* self = static_cast<Core*>(obj);
    // A CONNACK counts only while an attempt is under way.
    if (self->phase != Phase::Attempting) return;
    if (rc == 0) {
      self->phase = Phase::Connected;
      // A clean session starts with no subscriptions at the broker.
      self->applied.clear();
      // Subscriptions are requested before Connected is posted, so they are already under way when
      // the main thread learns of the connection.
      self->applySubscriptions();
      self->post(EventKind::Connected, self->connGen, 0, {}, {}, false, std::move(self->attemptToken));
    } else {
      // Going idle first means a disconnect callback that follows the refusal posts nothing, and
      // one refusal leads to one retry at most.
      self->phase = Phase::Idle;
      self->post(EventKind::Refused, self->connGen, rc, {}, {}, false, std::move(self->attemptToken));
    }
  }

  // The phase before the call decides the event: a failed attempt, a lost connection, or nothing
  // when the phase is Idle because the close was deliberate or already reported.
  static void onDisconnectThunk(mosquitto*, void* obj, int rc) {
    auto* self = static_cast<Core*>(obj);
    Phase was = self->phase;
    self->phase = Phase::Idle;
    if (was == Phase::Attempting) {
      self->post(EventKind::Failed, self->connGen, rc,
                 std::string("cannot connect to the broker: ") + mosquitto_strerror(rc), {}, false,
                 std::move(self->attemptToken));
    } else if (was == Phase::Connected) {
      self->post(EventKind::Lost, self->connGen, rc,
                 std::string("lost the connection to the broker: ") + mosquitto_strerror(rc));
    }
  }

  static void onMessageThunk(mosquitto*, void* obj, const mosquitto_message* message) {
    auto* self = static_cast<Core*>(obj);
    if (self->phase != Phase::Connected || !message || !message->topic || message->payloadlen < 0) return;
    auto size = static_cast<std::size_t>(message->payloadlen);
    // A payload of exactly `maxMessageSize` bytes still passes.
    if (size > self->options.maxMessageSize) return;
    const auto* bytes = static_cast<const std::uint8_t*>(message->payload);
    // Copied because libmosquitto frees the message once the callback returns, while the handler
    // runs later on another thread.
    Bytes payload(bytes, bytes + size);
    self->post(EventKind::Message, self->connGen, 0, message->topic, std::move(payload), message->retain);
  }

  // With `applied` {a:0, b:1} and `desired` {b:2, c:0} it unsubscribes a, subscribes b again at
  // QoS 2 and subscribes c.
  void applySubscriptions() {
    for (const auto& [topic, qos] : applied) {
      if (!desired.count(topic)) mosquitto_unsubscribe(mosq, nullptr, topic.c_str());
    }
    for (const auto& [topic, qos] : desired) {
      auto it = applied.find(topic);
      if (it == applied.end() || it->second != qos) mosquitto_subscribe(mosq, nullptr, topic.c_str(), qos);
    }
    applied = desired;
  }

  // Resets the client for a new connection; closes any socket it has, silently.
  void reset(const MqttSettings& s) {
    phase = Phase::Idle;
    attemptToken.reset();
    const char* id = s.clientId.empty() ? nullptr : s.clientId.c_str();
    // Puts the client back to its defaults, so the options, callbacks and credentials have to be
    // set again after it. A null id makes the library generate one, which it allows only with a
    // clean session, the `true` here. `this` is the pointer the thunks get back as `obj`.
    mosquitto_reinitialise(mosq, id, true, this);
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(mosq,
                                        static_cast<unsigned>(std::max(0, options.maxInflightMessages)));
    mosquitto_connect_callback_set(mosq, &Core::onConnectThunk);
    mosquitto_disconnect_callback_set(mosq, &Core::onDisconnectThunk);
    mosquitto_message_callback_set(mosq, &Core::onMessageThunk);
    if (!s.userName.empty() || !s.password.empty()) {
      mosquitto_username_pw_set(mosq, s.userName.c_str(), s.password.c_str());
    }
  }

  void closeSilently() {
    // Set before disconnecting, so that the disconnect callback finds Idle and reports nothing.
    phase = Phase::Idle;
    attemptToken.reset();
    if (mosquitto_socket(mosq) >= 0) {
      mosquitto_disconnect(mosq);
      // If the socket is still open after the disconnect request, reinitialising the client closes
      // it.
      if (mosquitto_socket(mosq) >= 0) reset(MqttSettings{});
    }
  }

  void run() {
    setCurrentThreadName("mqtt");
    if (!mosq) return;  // out of memory at creation: connect() reports it
    for (;;) {
      Pending p;
      {
        std::lock_guard lock(mu);
        p = std::move(pending);
        pending = Pending{};
        // Quit is carried over, since emptying the queue must not lose it.
        pending.quit = p.quit;
      }
      if (p.quit) break;
      // The order matters: a drop comes before the subscriptions, so nothing is sent on a
      // connection about to close, and the new map is in place before an attempt that may need it.
      if (p.drop) closeSilently();
      if (p.subscriptionsChanged) {
        desired = std::move(p.subscriptions);
        if (phase == Phase::Connected) applySubscriptions();
      }
      if (p.attempt) {
        closeSilently();
        reset(p.settings);
        connGen = p.gen;
        attemptToken = std::move(p.token);
        // Set before the connect call, because the callbacks judge their events by the phase.
        phase = Phase::Attempting;
        int rc = mosquitto_connect_async(mosq, p.settings.host.c_str(), p.settings.port,
                                         usableKeepAlive(p.settings.keepAlive));
        // The phase test avoids a second Failed event when a callback has already reported this
        // attempt.
        if (rc != MOSQ_ERR_SUCCESS && phase == Phase::Attempting) {
          phase = Phase::Idle;
          std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
          post(EventKind::Failed, connGen, rc, "cannot connect to the broker: " + why, {}, false,
               std::move(attemptToken));
          closeSilently();
        }
      }

      // Fetched anew on each pass, since connecting and closing change it. With a socket the poll
      // lasts at most a second, so that mosquitto_loop_misc can keep up the keep-alive; with none
      // it sleeps until woken.
      int sock = mosquitto_socket(mosq);
      pollfd fds[2] = {{wakeFd, POLLIN, 0},
                       {sock, static_cast<short>(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0)), 0}};
      // Without a wake-up descriptor the thread looks at its queue every second instead.
      int r = ::poll(fds, sock >= 0 ? 2 : 1, (sock >= 0 || wakeFd < 0) ? 1000 : -1);
      if (r < 0) continue;  // EINTR
      if (fds[0].revents & POLLIN) {
        // One read clears the count of all wake-ups so far; the next pass takes their requests
        // together.
        std::uint64_t count;
        [[maybe_unused]] auto n = ::read(wakeFd, &count, sizeof count);
      }
      if (sock < 0) continue;
      if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) mosquitto_loop_read(mosq, 1);
      // Reading may have closed the socket or queued a reply, so both are asked again instead of
      // relying on the poll result.
      if (mosquitto_socket(mosq) >= 0 && ((fds[1].revents & POLLOUT) || mosquitto_want_write(mosq))) {
        mosquitto_loop_write(mosq, 1);
      }
      if (mosquitto_socket(mosq) >= 0) mosquitto_loop_misc(mosq);
    }
    closeSilently();
  }
};

MqttSession::MqttSession(MqttSessionOptions options) : core_(std::make_shared<Core>(std::move(options))) {
  initLibraryOnce();
  core_->mosq = mosquitto_new(nullptr, true, core_.get());
  core_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The client and the eventfd are ready before the thread starts, so it needs no lock to see
  // them.
  if (core_->mosq) core_->reset(MqttSettings{});
  Core* core = core_.get();
  // A raw pointer is enough, because the destructor joins the thread before it gives up `core_`.
  core_->thread = std::thread([core] { core->run(); });
}

MqttSession::~MqttSession() {
  // Callbacks are switched off first, then the thread is stopped and joined, and only then are the
  // client and the eventfd it uses released.
  core_->alive = false;
  core_->retryTimer.cancel();
  {
    std::lock_guard lock(core_->mu);
    core_->pending.quit = true;
  }
  core_->wake();
  core_->thread.join();
  if (core_->mosq) mosquitto_destroy(core_->mosq);
  if (core_->wakeFd >= 0) ::close(core_->wakeFd);
}

void MqttSession::setMessageHandler(MessageHandler handler) {
  core_->onMessage = std::move(handler);
}

void MqttSession::setReconnectingHandler(ReconnectingHandler handler) {
  core_->onReconnecting = std::move(handler);
}

void MqttSession::setStateHandler(StateHandler handler) {
  core_->onState = std::move(handler);
}

void MqttSession::connect(const MqttSettings& settings) {
  core_->connect(settings);
}

void MqttSession::updateSettings(const MqttSettings& settings) {
  auto& c = *core_;
  // A session in the error or closed state connects even with equal settings, so this also
  // restarts one that has stopped.
  bool live = c.wanted && (c.state == MqttState::Connected || c.state == MqttState::Connecting);
  if (live && settings == c.settings) return;
  c.connect(settings);
}

void MqttSession::setSubscriptions(const MqttSubscriptions& subscriptions) {
  MqttSubscriptions usable;
  // Entries are filtered here, so the network thread only ever gets usable ones, and
  // subscriptions() returns the filtered map.
  for (const auto& [topic, qos] : subscriptions) {
    if (qos >= 0 && qos <= 2 && isValidTopicFilter(topic)) usable.emplace(topic, qos);
  }
  core_->subscriptions = usable;
  {
    std::lock_guard lock(core_->mu);
    core_->pending.subscriptionsChanged = true;
    core_->pending.subscriptions = std::move(usable);
  }
  core_->wake();
}

void MqttSession::disconnect() {
  auto& c = *core_;
  // Raised so that messages and outcomes already posted are dropped, even if connect is called
  // before they run.
  ++c.gen;
  c.wanted = false;
  c.dropConnection();
  c.setState(MqttState::Closed);
}

MqttState MqttSession::state() const {
  return core_->state;
}

const MqttSubscriptions& MqttSession::subscriptions() const {
  return core_->subscriptions;
}

// These are the settings last passed to connect, even if they were rejected as invalid. The
// reference is to the live field, so the next connect changes what it shows.
const MqttSettings& MqttSession::settings() const {
  return core_->settings;
}

const std::optional<Error>& MqttSession::lastError() const {
  return core_->lastError;
}

}  // namespace platform
