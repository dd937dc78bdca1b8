// The push channel: fetches the broker settings from the SDK server, keeps one MQTT session to
// the broker (made on the first connect and reused with new settings after that), subscribes to
// the configured topics and turns each arriving message into an action: the floating ball's
// badge, a marquee, an alert with buttons, the notice page, a web page opened or the SDK window
// closed, a reconnect, or the store's review prompt.
//
// While the app is in the background the topics tagged with the string table's pushTagExit are
// not subscribed; coming back subscribes every configured topic again. Both act only while the
// session is connected.
//
// A broker that refuses the credentials leaves the session stopped; the manager then asks the
// server for new settings after 2 s, doubling up to 60 s while the refusals go on, and back to
// 2 s once a connect succeeds.
//
// Messages come from outside, so what one of them costs is bounded: its JSON is parsed on a queue
// of the manager's own (messages keep their order), the main thread maps and acts on it, and the
// log line serialises it on the log's queue, only when a destination takes the line. Marquees
// keep at most kMaxMarqueeStrips strips and kMaxWaitingPasses waiting passes; each pass shows
// at most MarqueeItem::kMaxTextBytes of text.
//
// The manager sits below the core: what it asks of the core (open a link, a notice page, a web
// page, close the SDK window, end the app) goes through PushHost, which the core implements and
// sets.
//
// Main thread only; the session delivers its callbacks there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/value.h"
#include "platform/mqtt/mqtt_session.h"
#include "sdk/push/push_records.h"
#include "sdk/push/scroll_lane_view.h"

namespace sdk {

// What the push channel asks of the core. Without a host those actions do nothing.
class PushHost {
 public:
  virtual ~PushHost() = default;
  virtual void openLink(const std::string& link) = 0;
  virtual void openNoticePage(const platform::Value& data) = 0;
  virtual void openWebPage(const std::string& url) = 0;
  virtual void closeSdkWindow() = 0;
  // Ends the application with the status (an alert button tagged to exit).
  virtual void terminate(int status) = 0;
};

class PushManager : public ScrollLaneDelegate, public std::enable_shared_from_this<PushManager> {
 public:
  // Marquee bounds: a flood of messages must not pile up views and memory without end.
  // Passes waiting over all strips; a message that would go past it drops the oldest waiting
  // messages first (the newest announcement wins; passes on screen finish).
  static constexpr int kMaxWaitingPasses = 300;
  // Strips on screen at once (one per offset); a message at a new offset beyond it is dropped.
  static constexpr std::size_t kMaxMarqueeStrips = 8;
  // A marquee link or colour text longer than this is left out (a cut link would be wrong).
  static constexpr std::size_t kMaxMarqueeFieldBytes = 8192;
  // The log line shows at most this much of a message's JSON.
  static constexpr std::size_t kMaxLoggedJsonBytes = 4096;
  static constexpr std::size_t kMaxLoggedTypeBytes = 256;
  // New settings after a refusal of the credentials: the first delay, doubled up to the last.
  static constexpr double kFirstRefusalDelay = 2;
  static constexpr double kMaxRefusalDelay = 60;

  using ConfigAnswer = std::function<void(const platform::Dict& answer)>;
  using ConfigRefused = std::function<void()>;
  // Answers the server's push settings answer through `done`, or calls `refused` when the server
  // declared the request failed; the default asks SdkApi::fetchPushConfig, which keeps trying by
  // itself on other failures.
  using ConfigFetcher = std::function<void(ConfigAnswer done, ConfigRefused refused)>;

  static std::shared_ptr<PushManager> shared();
  // Tests only: drops the manager with its session, strips and observers.
  static void resetForTesting();

  void setHost(std::shared_ptr<PushHost> host) { host_ = std::move(host); }
  void setConfigFetcher(ConfigFetcher fetcher) { fetcher_ = std::move(fetcher); }
  // Options of the session made on the first connect (tests shorten the retry delays).
  void setSessionOptions(const platform::MqttSessionOptions& options) { sessionOptions_ = options; }

  // Fetches the settings, then connects with them. While a request is out (and no disconnect
  // came since), another start waits for its answer instead of asking again.
  void start();
  // Connects with `config`: the first time makes the session, later replaces its subscriptions
  // and settings.
  void connect(const PushConfig& config);
  // Ends the connection (and a restart a reconnect message scheduled); a settings answer still
  // on its way is ignored.
  void disconnect();

  // Every configured topic but those tagged pushTagExit; nothing while not connected.
  void subscribeForBackground();
  // Every configured topic; nothing while not connected.
  void subscribeAll();

  // Observes the application's resign-active and become-active notifications (once).
  void installApplicationHooks();

  // The session's subscription map for `config`: topic filter -> QoS, without the topics tagged
  // pushTagExit when `background`; a QoS outside 0..2 is kept as -1 (the session leaves it out).
  static platform::MqttSubscriptions subscriptionsOf(const PushConfig& config, bool background);
  // The session's settings for `config` (the port read from its text, the keep-alive clamped).
  static platform::MqttSettings settingsOf(const PushConfig& config);

  // One arriving message, handled at once (parsed on the calling thread).
  void handleMessage(const platform::Bytes& payload, const std::string& topic);
  // One message as the session delivers it: parsed on the manager's queue, then handled on the
  // main thread, in arrival order; dropped when a disconnect comes in between.
  void receive(platform::Bytes payload, const std::string& topic);
  void showMarquee(const PushMessagePtr& message);

  const PushConfigPtr& config() const { return config_; }
  platform::MqttSession* client() const { return client_.get(); }
  const std::vector<MarqueeViewPtr>& marquees() const { return marquees_; }
  bool isConnected() const { return client_ && client_->isConnected(); }

  // ScrollLaneDelegate
  void scrollLaneTapped(ScrollLaneView& strip, ScrollItem& item) override;
  void scrollLaneAllDone(ScrollLaneView& strip) override;

 private:
  PushManager();
  platform::MqttSubscriptions subscriptionsFor(bool background) const;
  void handleParsed(const std::shared_ptr<const platform::Value>& json, const std::string& topic);
  void sessionStateChanged(platform::MqttState state);
  // Drops the oldest waiting marquee messages until `passes` more fit.
  void makeRoomForPasses(int passes);
  void dropStrip(ScrollLaneView& strip);
  void showAlert(const PushMessage& message);
  void buttonChosen(const platform::List& buttons, int index);

  std::shared_ptr<PushHost> host_;
  ConfigFetcher fetcher_;
  platform::MqttSessionOptions sessionOptions_;
  PushConfigPtr config_;
  std::unique_ptr<platform::MqttSession> client_;
  std::vector<MarqueeViewPtr> marquees_;
  std::uint64_t generation_ = 0;  // bumped by disconnect: older settings answers are dropped
  bool fetchInFlight_ = false;    // a settings request of fetchGeneration_ has not answered yet
  std::uint64_t fetchGeneration_ = 0;
  platform::TimerHandle restartTimer_;
  platform::TimerHandle refusalTimer_;
  double refusalDelay_ = kFirstRefusalDelay;
  // Marquee messages with passes still waiting, oldest first.
  std::vector<PushMessagePtr> waitingMarquees_;
  std::unique_ptr<platform::SerialQueue> parseQueue_;
  std::vector<platform::NotificationCenter::ObserverToken> observers_;
};

}  // namespace sdk
