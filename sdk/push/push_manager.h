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
// The manager sits below the core: what it asks of the core (open a link, a notice page, a web
// page, close the SDK window, end the app) goes through PushHost, which the core implements and
// sets.
//
// Main thread only; the session delivers its callbacks there.
#pragma once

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
  // Answers the server's push settings answer; the default asks SdkApi::fetchPushConfig, which
  // keeps trying by itself and answers nothing on a server-declared failure.
  using ConfigFetcher = std::function<void(std::function<void(const platform::Dict& answer)> done)>;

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

  // One arriving message.
  void handleMessage(const platform::Bytes& payload, const std::string& topic);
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
  std::vector<platform::NotificationCenter::ObserverToken> observers_;
};

}  // namespace sdk
