#include "sdk/push/push_manager.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "platform/foundation/app_notifications.h"
#include "platform/foundation/weak_target.h"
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

// Guards the slot only, that is, making and dropping the manager; the manager's own state relies
// on the main thread.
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

// Cuts `text` to at most `bytes`, at the first byte of a character.
std::string cutText(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// A message's JSON for its log line, serialised only when a destination formats the line (on
// its queue): with logging off, or a format that does not show it, a large message costs
// nothing here. The JSON is shared read-only with the main thread.
class LoggedJson : public platform::Object {
 public:
  // The whole message, or its member `key` when one is given.
  explicit LoggedJson(std::shared_ptr<const Value> json, std::string key = {})
      : json_(std::move(json)), key_(std::move(key)) {}
  std::string description() const override {
    const Value& shown = key_.empty() ? *json_ : (*json_)[key_];
    std::string text = shown.isText() ? *shown.text() : shown.toJson();
    if (text.size() <= PushManager::kMaxLoggedJsonBytes) return text;
    return cutText(text, PushManager::kMaxLoggedJsonBytes) + "... (" + std::to_string(text.size()) +
           " bytes)";
  }

 private:
  std::shared_ptr<const Value> json_;
  std::string key_;
};

// What a marquee pass keeps of its message: the fields it shows, each bounded, so waiting
// passes hold no more than that (the rest of a large message goes with it).
PushMessagePtr marqueeMessage(const PushMessage& m) {
  auto bounded = [](const Text& t) -> Text {
    if (t && t->size() > PushManager::kMaxMarqueeFieldBytes) return std::nullopt;
    return t;
  };
  auto out = std::make_shared<PushMessage>();
  if (m.text) out->text = MarqueeItem::shownText(m);
  out->link = bounded(m.link);
  out->textColor = bounded(m.textColor);
  out->backgroundColor = bounded(m.backgroundColor);
  out->repeatCount = m.repeatCount;
  out->offsetY = m.offsetY;
  out->duration = m.duration;
  out->fontSize = m.fontSize;
  out->backgroundAlpha = m.backgroundAlpha;
  return out;
}

void note(unsigned level, const std::string& format, std::vector<Value> args) {
  Log::logLine(level, __FILE__, "PushManager", __LINE__, 0, &format, std::move(args));
}

}  // namespace

PushManager::PushManager() {
  fetcher_ = [](ConfigAnswer done, ConfigRefused refused) {
    SdkApi::make()->fetchPushConfig(std::move(done), [refused](const platform::Error&) {
      if (refused) refused();
    });
  };
}

std::shared_ptr<PushManager> PushManager::shared() {
  std::lock_guard lock(slotMutex());
  auto& manager = slot();
  // The constructor is private, so make_shared could not reach it.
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
  old->refusalTimer_.cancel();
  old->observers_.clear();
  for (auto& strip : old->marquees_) strip->removeFromSuperview();
  old->marquees_.clear();
  old->waitingMarquees_.clear();
  old->client_.reset();
  old->parseQueue_.reset();  // finishes what it has; the results find no manager
}

// ---- connecting ----

void PushManager::start() {
  if (!fetcher_) return;
  // One settings request at a time: the fetch retries by itself while the server cannot be
  // reached, and every retry of the broker asks again, so a request per retry would pile up.
  if (fetchInFlight_ && fetchGeneration_ == generation_) return;
  refusalTimer_.cancel();  // asking now is what it waited for
  fetchInFlight_ = true;
  fetchGeneration_ = generation_;
  std::weak_ptr<PushManager> weak = weak_from_this();
  std::uint64_t generation = generation_;
  auto answered = [weak, generation](const Dict& answer) {
    auto self = weak.lock();
    if (!self) return;
    if (self->fetchGeneration_ == generation) self->fetchInFlight_ = false;
    // A disconnect (logout, a reconnect message) after the request went out wins over its answer.
    if (self->generation_ != generation) return;
    auto config = mapping::fromDictionary<PushConfig>(answer[str(strings()->keyPushConfig)]);
    if (!config) config = std::make_shared<PushConfig>();
    self->config_ = config;
    self->connect(*config);
  };
  // The server said no: the channel stays unstarted, but the request is over, so the next start
  // (a login's notice, a reconnect) asks again.
  auto refused = platform::weakTarget(this, [generation](PushManager& self) {
    if (self.fetchGeneration_ == generation) self.fetchInFlight_ = false;
  });
  fetcher_(std::move(answered), std::move(refused));
}

platform::MqttSubscriptions PushManager::subscriptionsOf(const PushConfig& config, bool background) {
  platform::MqttSubscriptions map;
  auto t = strings();
  for (const auto& entry : config.topics.items()) {
    if (!entry.isDict()) continue;
    auto topic = entry[str(t->keyPushTopic)].text();
    if (!topic) continue;
    if (background && isEntry(entry[str(t->keyPushTopicType)], t->pushTagExit)) continue;
    // A QoS outside 0..2 stays out of range here (the session leaves such entries out) instead of
    // wrapping into a valid one.
    std::int64_t qos = entry[str(t->keyPushQos)].intOr(0);
    map[*topic] = qos >= 0 && qos <= 2 ? static_cast<int>(qos) : -1;
  }
  return map;
}

platform::MqttSettings PushManager::settingsOf(const PushConfig& c) {
  platform::MqttSettings settings;
  settings.host = str(c.host);
  settings.port = c.portNumber();
  settings.userName = str(c.userName);
  settings.password = str(c.password);
  settings.clientId = str(c.clientId);
  settings.keepAlive = static_cast<int>(std::clamp<std::int64_t>(c.keepAlive, -1, 65535));
  return settings;
}

platform::MqttSubscriptions PushManager::subscriptionsFor(bool background) const {
  return config_ ? subscriptionsOf(*config_, background) : platform::MqttSubscriptions();
}

void PushManager::connect(const PushConfig& c) {
  if (config_.get() != &c) config_ = std::make_shared<PushConfig>(c);
  auto map = subscriptionsFor(false);
  platform::MqttSettings settings = settingsOf(c);
  if (client_) {
    client_->setSubscriptions(map);
    client_->updateSettings(settings);
    return;
  }
  client_ = std::make_unique<platform::MqttSession>(sessionOptions_);
  client_->setMessageHandler(
      platform::weakTarget(this, [](PushManager& self, platform::Bytes payload, const std::string& topic,
                                    bool) { self.receive(std::move(payload), topic); }));
  client_->setStateHandler(platform::weakTarget(this, &PushManager::sessionStateChanged));
  // The broker may have moved: ask the server again (the session keeps retrying meanwhile).
  client_->setReconnectingHandler(platform::weakTarget(this, &PushManager::start));
  client_->setSubscriptions(map);
  client_->connect(settings);
}

void PushManager::disconnect() {
  ++generation_;
  restartTimer_.cancel();
  refusalTimer_.cancel();
  if (client_) client_->disconnect();
}

void PushManager::sessionStateChanged(platform::MqttState state) {
  if (state == platform::MqttState::Connected) {
    refusalDelay_ = kFirstRefusalDelay;
    return;
  }
  if (state != platform::MqttState::Error || !client_) return;
  const auto& error = client_->lastError();
  if (!error || (error->code != platform::mqtt_error::kBadUserNameOrPassword &&
                 error->code != platform::mqtt_error::kNotAuthorized))
    return;
  // The session does not try the same credentials again; the server may have new ones (a
  // rotated password). Spaced out, so a broker that keeps refusing is not asked in a loop.
  const double delay = refusalDelay_;
  refusalDelay_ = std::min(refusalDelay_ * 2, kMaxRefusalDelay);
  static const std::string kFormat = "Push: the broker refused the credentials (%@); new settings in %@ s";
  note(LogLevel::kDetail, kFormat, {Value(static_cast<std::int64_t>(error->code)), Value(delay)});
  std::uint64_t generation = generation_;
  refusalTimer_ =
      MainLoop::shared().postAfter(delay, platform::weakTarget(this, [generation](PushManager& self) {
                                     if (self.generation_ == generation) self.start();
                                   }));
}

// ---- background and foreground ----

void PushManager::subscribeForBackground() {
  // Also covers the time before the first connect, when client_ is null.
  if (!isConnected()) return;
  client_->setSubscriptions(subscriptionsFor(true));
}

void PushManager::subscribeAll() {
  if (!isConnected()) return;
  client_->setSubscriptions(subscriptionsFor(false));
}

void PushManager::installApplicationHooks() {
  // The stored tokens double as the mark that the hooks are installed.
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

namespace {

std::shared_ptr<const Value> parseMessage(const platform::Bytes& payload) {
  Value json = Value::parseJson(payload);
  if (!json.isDict()) json = Value();  // not JSON (or not an object): no message, only the log line
  return std::make_shared<const Value>(std::move(json));
}

}  // namespace

void PushManager::handleMessage(const platform::Bytes& payload, const std::string& topic) {
  handleParsed(parseMessage(payload), topic);
}

void PushManager::receive(platform::Bytes payload, const std::string& topic) {
  // Parsing a large payload takes longer than a frame: off the main thread, one queue so the
  // messages keep their order.
  if (!parseQueue_) parseQueue_ = std::make_unique<platform::SerialQueue>("push.messages");
  std::weak_ptr<PushManager> weak = weak_from_this();
  std::uint64_t generation = generation_;
  auto bytes = std::make_shared<platform::Bytes>(std::move(payload));
  parseQueue_->async([weak, generation, bytes, topic] {
    auto json = parseMessage(*bytes);
    bytes->clear();
    bytes->shrink_to_fit();
    MainLoop::shared().post([weak, generation, json = std::move(json), topic]() mutable {
      auto self = weak.lock();
      // A logout or a reconnect message after the message arrived: the session would not have
      // delivered it any more.
      if (!self || self->generation_ != generation) return;
      self->handleParsed(json, topic);
      // Freeing megabytes takes the kernel a while too: where the message was made, not here.
      if (self->parseQueue_) self->parseQueue_->async([json = std::move(json)]() mutable { json.reset(); });
    });
  });
}

void PushManager::handleParsed(const std::shared_ptr<const Value>& shared, const std::string& topic) {
  const Value& json = *shared;
  auto t = strings();
  auto message = mapping::fromDictionary<PushMessage>(json);
  const std::string& typeKey = str(t->keyPushType);
  const Value& type = json[typeKey];
  // The type is copied into the line only when it is a short text, as every sender writes it;
  // anything else is left to the log like the JSON.
  Value typeArg = type.isNone() || (type.isText() && type.text()->size() <= kMaxLoggedTypeBytes)
                      ? type
                      : Value(std::make_shared<LoggedJson>(shared, typeKey));
  SDK_LOG(LogLevel::kDetail, "logPushMessage", Value(topic), std::move(typeArg),
          json.isNone() ? Value(std::string()) : Value(std::make_shared<LoggedJson>(shared)));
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
  // One title per button, even when its text is missing, so that the index the alert reports also
  // fits buttons.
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

void PushManager::showMarquee(const PushMessagePtr& message) {
  if (!message) return;
  auto window = Presenter::shared().mainWindow();
  if (!window) return;
  PushMessagePtr m = marqueeMessage(*message);
  const int passes =
      static_cast<int>(std::clamp<std::int64_t>(m->repeatCount, 0, MarqueeView::kMaxPassesPerMessage));
  const double y = window->safeAreaInsets().top + m->offsetY;
  MarqueeViewPtr existing;
  for (const auto& strip : marquees_) {
    if (strip->frame().y() == y) existing = strip;
  }
  if (!existing && passes > 0 && marquees_.size() >= kMaxMarqueeStrips) {
    static const std::string kFormat = "Push: marquee dropped, %@ strips are on screen already";
    note(LogLevel::kDetail, kFormat, {Value(static_cast<std::int64_t>(kMaxMarqueeStrips))});
    return;
  }
  if (passes > 0) {
    makeRoomForPasses(passes);
    waitingMarquees_.push_back(m);
  }
  for (const auto& strip : marquees_) {
    if (strip == existing) {
      strip->setMessage(m);
      strip->start();
      return;
    }
  }
  // A message without passes would leave an empty strip on screen for good.
  if (passes <= 0) return;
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

void PushManager::makeRoomForPasses(int passes) {
  auto waiting = [this] {
    int n = 0;
    for (const auto& strip : marquees_) n += static_cast<int>(strip->queue().size());
    return n;
  };
  int now = waiting();
  std::size_t droppedMessages = 0;
  int droppedPasses = 0;
  // Messages whose passes have all started are skipped on the way: nothing of them waits.
  std::size_t first = 0;
  while (now + passes > kMaxWaitingPasses && first < waitingMarquees_.size()) {
    const PushMessage* oldest = waitingMarquees_[first++].get();
    for (const auto& strip : std::vector<MarqueeViewPtr>(marquees_)) {
      int n = strip->dropQueued([oldest](const ScrollItem& item) { return item.message.get() == oldest; });
      if (n == 0) continue;
      now -= n;
      droppedPasses += n;
      ++droppedMessages;
      if (strip->pending() == 0) dropStrip(*strip);  // nothing of it was on screen
    }
  }
  waitingMarquees_.erase(waitingMarquees_.begin(),
                         waitingMarquees_.begin() + static_cast<std::ptrdiff_t>(first));
  // The list keeps only messages that still have passes waiting.
  std::unordered_set<const PushMessage*> queued;
  for (const auto& strip : marquees_)
    for (const auto& item : strip->queue()) queued.insert(item->message.get());
  waitingMarquees_.erase(std::remove_if(waitingMarquees_.begin(), waitingMarquees_.end(),
                                        [&](const PushMessagePtr& m) { return !queued.count(m.get()); }),
                         waitingMarquees_.end());
  if (droppedPasses > 0) {
    static const std::string kFormat =
        "Push: %@ waiting marquee passes of %@ older messages dropped (at most %@ wait)";
    note(LogLevel::kDetail, kFormat,
         {Value(static_cast<std::int64_t>(droppedPasses)), Value(static_cast<std::int64_t>(droppedMessages)),
          Value(static_cast<std::int64_t>(kMaxWaitingPasses))});
  }
}

void PushManager::dropStrip(ScrollLaneView& strip) {
  auto it =
      std::find_if(marquees_.begin(), marquees_.end(), [&](const auto& s) { return s.get() == &strip; });
  if (it == marquees_.end()) return;
  MarqueeViewPtr keep = *it;  // the strip may still be running its end action
  marquees_.erase(it);
  keep->removeFromSuperview();
}

void PushManager::scrollLaneAllDone(ScrollLaneView& strip) {
  dropStrip(strip);
}

}  // namespace sdk
