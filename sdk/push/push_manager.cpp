#include "sdk/push/push_manager.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/app_notifications.h"
#include "platform/ui/services.h"
#include "platform/ui/window.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"
#include "sdk/net/sdk_api.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/floating_ball.h"
#include "sdk/ui/presenter.h"

namespace sdk {

using platform::Dict;
using platform::List;
using platform::MainLoop;
using platform::Value;

namespace {

std::shared_ptr<StringTable> strings() {
  return SdkConfig::shared().stringTable();
}

// Whether `value` is a text equal to the table entry (an absent or empty entry matches nothing).
bool isEntry(const Value& value, const Text& entry) {
  auto t = value.text();
  return t && entry && !entry->empty() && *t == *entry;
}

std::mutex& slotMutex() {
  static std::mutex m;
  return m;
}
// Lives for the process and is never destroyed: at exit its session's thread and its views
// would otherwise be torn down after the main loop and the UI they belong to.
std::shared_ptr<PushManager>& slot() {
  static auto* manager = new std::shared_ptr<PushManager>();
  return *manager;
}

}  // namespace

PushManager::PushManager() {
  fetcher_ = [](std::function<void(const Dict&)> done) { SdkApi::make()->fetchPushConfig(std::move(done)); };
}

std::shared_ptr<PushManager> PushManager::shared() {
  std::lock_guard lock(slotMutex());
  auto& manager = slot();
  if (!manager) manager.reset(new PushManager());
  return manager;
}

void PushManager::resetForTesting() {
  std::shared_ptr<PushManager> old;
  {
    std::lock_guard lock(slotMutex());
    old = std::move(slot());
  }
  if (!old) return;
  old->restartTimer_.cancel();
  old->observers_.clear();
  for (auto& strip : old->marquees_) strip->removeFromSuperview();
  old->marquees_.clear();
  old->client_.reset();
}

// ---- connecting ----

void PushManager::start() {
  if (!fetcher_) return;
  // One settings request at a time: the fetch retries by itself while the server cannot be
  // reached, and every retry of the broker asks again, so a request per retry would pile up.
  if (fetchInFlight_ && fetchGeneration_ == generation_) return;
  fetchInFlight_ = true;
  fetchGeneration_ = generation_;
  std::weak_ptr<PushManager> weak = weak_from_this();
  std::uint64_t generation = generation_;
  fetcher_([weak, generation](const Dict& answer) {
    auto self = weak.lock();
    if (!self) return;
    if (self->fetchGeneration_ == generation) self->fetchInFlight_ = false;
    // A disconnect (logout, a reconnect message) after the request went out wins over its answer.
    if (self->generation_ != generation) return;
    auto config = mapping::fromDictionary<PushConfig>(answer[str(strings()->keyPushConfig)]);
    if (!config) config = std::make_shared<PushConfig>();
    self->config_ = config;
    self->connect(*config);
  });
}

platform::MqttSubscriptions PushManager::subscriptionsFor(bool background) const {
  platform::MqttSubscriptions map;
  if (!config_) return map;
  auto t = strings();
  for (const auto& entry : config_->topics.items()) {
    if (!entry.isDict()) continue;
    auto topic = entry[str(t->keyPushTopic)].text();
    if (!topic) continue;
    if (background && isEntry(entry[str(t->keyPushTopicType)], t->pushTagExit)) continue;
    map[*topic] = static_cast<int>(entry[str(t->keyPushQos)].intOr(0));
  }
  return map;
}

void PushManager::connect(const PushConfig& c) {
  if (config_.get() != &c) config_ = std::make_shared<PushConfig>(c);
  auto map = subscriptionsFor(false);
  platform::MqttSettings settings;
  settings.host = str(c.host);
  settings.port = c.portNumber();
  settings.userName = str(c.userName);
  settings.password = str(c.password);
  settings.clientId = str(c.clientId);
  settings.keepAlive = static_cast<int>(std::clamp<std::int64_t>(c.keepAlive, -1, 65535));
  if (client_) {
    client_->setSubscriptions(map);
    client_->updateSettings(settings);
    return;
  }
  client_ = std::make_unique<platform::MqttSession>(sessionOptions_);
  std::weak_ptr<PushManager> weak = weak_from_this();
  client_->setMessageHandler([weak](const platform::Bytes& payload, const std::string& topic, bool) {
    if (auto self = weak.lock()) self->handleMessage(payload, topic);
  });
  client_->setReconnectingHandler([weak] {
    // The broker may have moved: ask the server again (the session keeps retrying meanwhile).
    if (auto self = weak.lock()) self->start();
  });
  client_->setSubscriptions(map);
  client_->connect(settings);
}

void PushManager::disconnect() {
  ++generation_;
  restartTimer_.cancel();
  if (client_) client_->disconnect();
}

// ---- background and foreground ----

void PushManager::subscribeForBackground() {
  if (!isConnected()) return;
  client_->setSubscriptions(subscriptionsFor(true));
}

void PushManager::subscribeAll() {
  if (!isConnected()) return;
  client_->setSubscriptions(subscriptionsFor(false));
}

void PushManager::installApplicationHooks() {
  if (!observers_.empty()) return;
  auto& center = platform::NotificationCenter::shared();
  std::weak_ptr<PushManager> weak = weak_from_this();
  observers_.push_back(center.addObserver(
      platform::kAppWillResignActiveNotification,
      [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->subscribeForBackground();
      },
      platform::NotificationCenter::Delivery::MainLoop));
  observers_.push_back(center.addObserver(
      platform::kAppDidBecomeActiveNotification,
      [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->subscribeAll();
      },
      platform::NotificationCenter::Delivery::MainLoop));
}

// ---- messages ----

void PushManager::handleMessage(const platform::Bytes& payload, const std::string& topic) {
  Value json = Value::parseJson(payload);
  if (!json.isDict()) json = Value();  // not JSON (or not an object): no message, only the log line
  auto t = strings();
  auto message = mapping::fromDictionary<PushMessage>(json);
  const Value& type = json[str(t->keyPushType)];
  SDK_LOG(LogLevel::kDetail, "logPushMessage", Value(topic), type,
          Value(json.isNone() ? std::string() : json.toJson()));
  if (!message) return;

  if (isEntry(type, t->pushTypeBall)) {
    FloatingBall::shared()->setBadgeMessage(json);
  } else if (isEntry(type, t->pushTypeMarquee)) {
    showMarquee(message);
  } else if (isEntry(type, t->pushTypeAlert)) {
    showAlert(*message);
  } else if (isEntry(type, t->pushTypeNotice)) {
    if (host_) host_->openNoticePage(json);
  } else if (isEntry(type, t->pushTypeWeb)) {
    if (isEntry(message->webAction ? Value(*message->webAction) : Value(), t->pushWebOpen)) {
      if (host_) host_->openWebPage(str(message->url));
    } else if (host_) {
      host_->closeSdkWindow();
    }
  } else if (isEntry(type, t->pushTypeReconnect)) {
    disconnect();
    if (message->reconnectDelay > 0) {
      std::weak_ptr<PushManager> weak = weak_from_this();
      restartTimer_ = MainLoop::shared().postAfter(static_cast<double>(message->reconnectDelay), [weak] {
        if (auto self = weak.lock()) self->start();
      });
    }
  } else if (isEntry(type, t->pushTypeReview)) {
    platform::ui::StoreReview::requestReview();
  }
}

void PushManager::showAlert(const PushMessage& message) {
  auto t = strings();
  List buttons = message.buttons.items();
  std::vector<std::string> titles;
  for (const auto& b : buttons) titles.push_back(b[str(t->keyPushButtonTitle)].textOr());
  std::weak_ptr<PushManager> weak = weak_from_this();
  auto completion = [weak, buttons](int index) {
    if (auto self = weak.lock()) self->buttonChosen(buttons, index);
  };
  if (titles.empty()) {
    // An alert without buttons could never be closed by the player: give it the confirm button,
    // which has no action.
    AlertView::showAlert(str(message.title), str(message.text), completion);
  } else {
    AlertView::showAlert(str(message.title), str(message.text), titles, completion);
  }
}

void PushManager::buttonChosen(const List& buttons, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= buttons.size()) return;
  auto t = strings();
  const Value& action = buttons[static_cast<std::size_t>(index)][str(t->keyPushButtonAction)];
  if (!action.isDict()) return;
  const Value& kind = action[str(t->keyPushActionType)];
  if (isEntry(kind, t->pushTagExit)) {
    if (host_) host_->terminate(0);
  } else if (isEntry(kind, t->pushActionOpenLink)) {
    if (host_) host_->openLink(action[str(t->keyPushActionLink)].textOr());
  }
}

// ---- marquees ----

void PushManager::showMarquee(const PushMessagePtr& m) {
  if (!m) return;
  auto window = Presenter::shared().mainWindow();
  if (!window) return;
  const double y = window->safeAreaInsets().top + m->offsetY;
  for (const auto& strip : marquees_) {
    if (strip->frame().y() == y) {
      strip->setMessage(m);
      strip->start();
      return;
    }
  }
  // A message without passes would leave an empty strip on screen for good.
  if (m->repeatCount <= 0) return;
  auto strip = std::make_shared<MarqueeView>();
  const double width = platform::ui::Screen::main().bounds().width();
  strip->setFrame({0, y, width, MarqueeItem::textSize(*m).height + 4});
  strip->setDelegate(weak_from_this());
  window->addSubview(strip);
  strip->start();
  strip->setMessage(m);
  marquees_.push_back(strip);
}

void PushManager::scrollLaneTapped(ScrollLaneView&, ScrollItem& item) {
  if (!item.message || !item.message->link || item.message->link->empty()) return;
  if (host_) host_->openLink(*item.message->link);
}

void PushManager::scrollLaneAllDone(ScrollLaneView& strip) {
  auto it =
      std::find_if(marquees_.begin(), marquees_.end(), [&](const auto& s) { return s.get() == &strip; });
  if (it == marquees_.end()) return;
  MarqueeViewPtr keep = *it;  // the strip is still running its end action
  marquees_.erase(it);
  keep->removeFromSuperview();
}

}  // namespace sdk
