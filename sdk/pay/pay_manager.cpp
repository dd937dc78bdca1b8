#include "sdk/pay/pay_manager.h"

#include <mutex>

#include "platform/foundation/weak_bind.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"
#include "sdk/log/log_format.h"
#include "sdk/net/sdk_api.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"

namespace sdk {

using platform::Error;
using platform::weakBind;

namespace {

std::shared_ptr<PayManager>& managerSlot() {
  static std::shared_ptr<PayManager> manager;
  return manager;
}
std::mutex& managerMutex() {
  static std::mutex m;
  return m;
}

const StringTable& strings() {
  return *SdkConfig::shared().stringTable();
}
const LocalizedTexts& texts() {
  return *SdkConfig::shared().localizedTexts();
}

bool blank(const Text& t) {
  return !t || platform::isBlank(std::string_view(*t));
}

bool contains(const Text& text, const Text& marker) {
  // An empty marker would match every channel type; an undeployed marker matches none.
  return text && !str(marker).empty() && text->find(*marker) != std::string::npos;
}

Value text(const Text& t) {
  return t ? Value(*t) : Value();
}

// The order state of an answer: paid, failed, anything else open.
ServerOrderState orderState(const Dict& answer) {
  Value root(answer);
  const Value& state = root[str(strings().keyAnswerData)][str(strings().keyOrderState)];
  if (auto t = state.text()) {
    // "integer value" of a text: its leading number, as the platform's integerValue reads it.
    try {
      return static_cast<ServerOrderState>(std::stoll(*t));
    } catch (...) {
      return ServerOrderState{0};
    }
  }
  return static_cast<ServerOrderState>(state.intOr(0));
}

bool isServerRefusal(const Error& e) {
  return e.code == strings().serverRefusalCode;
}

class SdkApiPayServer : public PayServer {
 public:
  void createOrder(bool web, const Dict& params, Success s, Failure f) override {
    SdkApi::make()->createOrder(web, params, std::move(s), std::move(f));
  }
  void verifyReceipt(const Dict& params, Success s, Failure f) override {
    SdkApi::make()->verifyReceipt(params, std::move(s), std::move(f));
  }
  void queryOrderState(bool web, const std::string& orderId, int maxTries, int tryNumber, Success s,
                       Failure f) override {
    SdkApi::make()->queryOrderState(web, orderId, maxTries, tryNumber, std::move(s), std::move(f));
  }
};

}  // namespace

std::shared_ptr<PayServer> PayServer::sdkApiServer() {
  return std::make_shared<SdkApiPayServer>();
}

PayManager::PayManager() : server_(PayServer::sdkApiServer()) {}

std::shared_ptr<PayManager> PayManager::shared() {
  std::lock_guard lock(managerMutex());
  auto& slot = managerSlot();
  if (!slot) slot = std::shared_ptr<PayManager>(new PayManager());
  return slot;
}

void PayManager::resetForTesting() {
  std::shared_ptr<PayManager> old;
  std::lock_guard lock(managerMutex());
  old = std::move(managerSlot());
}

std::string PayManager::formattedError(const Error& e) {
  std::vector<Value> args = {Value(e.message.empty() ? e.description() : e.message), Value(e.code)};
  return formatWithValues(str(strings().fmtErrorWithCode), args);
}

void PayManager::failed(const Text& message) {
  if (auto d = delegate()) d->onPayFailed(webInitiated_, message);
}
void PayManager::succeeded() {
  if (auto d = delegate()) d->onPaySucceeded(webInitiated_, currentRequest_.value_or(PayRequest{}));
}
void PayManager::cancelled() {
  if (auto d = delegate()) d->onPayCancelled(webInitiated_);
}

// ---- engine ----

void PayManager::attachEngine() {
  auto engine = IapManager::sharedManager();
  engine->delegate = std::static_pointer_cast<IapManagerDelegate>(shared_from_this());
  engine->start();
}

void PayManager::onEngineStateChanged(EngineState state) {
  const LocalizedTexts& t = texts();
  const Text* message = nullptr;
  switch (state) {
    case EngineState::RequestingProduct:
      message = &t.txtIapRequesting;
      break;
    case EngineState::Purchasing:
      message = &t.txtIapPaying;
      break;
    case EngineState::Restoring:
      message = &t.txtIapRestoring;
      break;
    case EngineState::Verifying:
      message = &t.txtIapVerifying;
      break;
    default:
      return;
  }
  LoadingView::showGlobal(str(*message));
}

void PayManager::onPurchaseFailed(const OrderRecordPtr& record, const std::optional<Error>& error) {
  if (record && record->status == OrderStatus::Cancelled) {
    cancelled();
  } else {
    failed(error ? Text(formattedError(*error)) : Text());
  }
  if (error && error->code == iap_error::kUnfinished) IapManager::sharedManager()->checkPendingOrders();
}

void PayManager::onProductResult(const std::optional<platform::store::Product>&,
                                 const std::optional<Error>& error) {
  failed(error ? Text(formattedError(*error)) : Text());
}

// ---- pay ----

void PayManager::pay(const PayRequest& request, bool webInitiated) {
  webInitiated_ = webInitiated;
  for (const Text* field :
       {&request.amount, &request.gameOrderId, &request.productId, &request.productDesc, &request.zoneId}) {
    if (blank(*field)) return failed(texts().txtPayParamsMissing);
  }
  auto copy = std::make_shared<PayRequest>(request);
  server_->createOrder(
      webInitiated, mapping::toDictionary(request),
      weakBind(this,
               [copy](PayManager& manager, const Dict& answer) {
                 auto self = manager.shared_from_this();
                 auto result = mapping::fromDictionary<OrderResult>(answer[str(strings().keyAnswerData)]);
                 if (!result) result = std::make_shared<OrderResult>();
                 PayRequest current = *copy;
                 current.serverOrderId = result->serverOrderId;
                 current.currency = result->currency;
                 self->currentRequest_ = current;
                 auto channels = result->channelList();
                 if (channels.empty()) return self->failed(texts().txtNoPayChannel);
                 if (channels.size() == 1) {
                   const PayChannel& only = *channels.front();
                   bool worthAPage = !blank(only.badgeText) || !blank(result->promoText);
                   if (!(worthAPage && result->showChannelPage))
                     return self->payWithChannel(only, current.productId, current.serverOrderId);
                 }
                 PageRouter::openPage(PageKind::Channel,
                                      Value(std::static_pointer_cast<platform::Object>(result)),
                                      std::static_pointer_cast<ChannelPageDelegate>(self));
               }),
      weakBind(this, [](PayManager& self, const Error& e) { self.failed(formattedError(e)); }));
}

void PayManager::onChannelChosen(const PayChannel& channel) {
  PayRequest current = currentRequest_.value_or(PayRequest{});
  payWithChannel(channel, current.productId, current.serverOrderId);
}

void PayManager::onChannelPageClosed() {
  cancelled();
}

void PayManager::payWithChannel(const PayChannel& channel, const Text& productId, const Text& orderId) {
  auto d = delegate();
  if (d && d->payViaPartnerIfEligible(channel, currentRequest_.value_or(PayRequest{}))) return;
  const StringTable& t = strings();
  if (contains(channel.channelType, t.iapChannelMarker)) {
    auto account = AccountStore::current();
    IapManager::sharedManager()->purchase(account ? account->userId : Text(), productId, orderId);
  } else if (contains(channel.channelType, t.webPayMarker)) {
    if (d) d->openPayLink(str(channel.payLink));
    askWebPaymentResult(orderId);
  } else {
    failed(texts().txtPayTypeUnsupported);
  }
}

void PayManager::askWebPaymentResult(const Text& orderId) {
  const LocalizedTexts& t = texts();
  AlertView::showAlert(str(t.txtAlertTitle), str(t.txtWebPayQuestion),
                       {str(t.txtPayCancelled), str(t.txtPaySuccess)},
                       weakBind(this, [orderId](PayManager& self, int index) {
                         if (index == kWebPayCancelButton) return self.cancelled();
                         self.queryOrderState(orderId);
                       }));
}

void PayManager::queryOrderState(const Text& orderId) {
  server_->queryOrderState(
      webInitiated_, str(orderId), kOrderStateTries, 0,
      weakBind(this,
               [](PayManager& self, const Dict& answer) {
                 if (orderState(answer) == ServerOrderState::Paid) return self.succeeded();
                 self.cancelled();
               }),
      weakBind(this, [](PayManager& self, const Error& e) { self.failed(formattedError(e)); }));
}

// ---- verification ----

void PayManager::verifyOrder(const OrderRecordPtr& record, VerifyCompletion completion) {
  if (!record) {
    if (completion) completion(VerifyResult::Refused);
    return;
  }
  SDK_LOG(LogLevel::kDetail, "logPayVerifyStart", text(record->transactionId));
  Text orderId;
  if (currentRequest_ && !blank(currentRequest_->serverOrderId)) {
    orderId = currentRequest_->serverOrderId;
    SDK_LOG(LogLevel::kDetail, "logPayOrderFromRequest");
  } else if (!blank(record->serverOrderId())) {
    orderId = record->serverOrderId();
    SDK_LOG(LogLevel::kDetail, "logPayOrderFromRecord");
  } else {
    SDK_LOG(LogLevel::kDetail, "logPayNoOrderId", text(record->transactionId));
  }
  VerifyRecord v;
  v.serverOrderId = orderId;
  v.receipt = record->receipt;
  v.productId = record->productId();
  v.transactionId = record->transactionId;
  v.price = record->price();
  v.currency = record->currency();
  if (currentRequest_) {
    if (blank(currentRequest_->serverOrderId)) currentRequest_->serverOrderId = orderId;
    SDK_LOG(LogLevel::kDetail, "logPayRequestOrderId", text(orderId));
  } else {
    PayRequest created;
    created.productId = record->productId();
    created.serverOrderId = orderId;
    created.amount = record->price();
    currentRequest_ = created;
    SDK_LOG(LogLevel::kDetail, "logPayRequestCreated", text(orderId));
  }
  currentRequest_->currency = record->currency();
  sendVerification(v, std::move(completion), kVerifyRetries, 0);
}

void PayManager::sendVerification(const VerifyRecord& v, VerifyCompletion completion, int maxRetries,
                                  int tryNumber) {
  auto complete = [completion](VerifyResult result) {
    if (completion) completion(result);
  };
  if (SdkConfig::shared().loginState() != LoginState::LoggedIn) {
    // Try again later: the order stays stored and the engine is free for the next login.
    complete(VerifyResult::RetryLater);
    return failed(std::nullopt);
  }
  if (blank(v.serverOrderId)) {
    SDK_LOG(LogLevel::kDetail, "logPayVerifyMissingOrder");
    complete(VerifyResult::Refused);
    return failed(std::nullopt);
  }
  if (blank(v.receipt)) {
    SDK_LOG(LogLevel::kDetail, "logPayVerifyMissingReceipt");
    complete(VerifyResult::Refused);
    return failed(std::nullopt);
  }
  SDK_LOG(LogLevel::kDetail, "logPayVerifyAttempt", text(v.serverOrderId),
          Value(static_cast<std::int64_t>(tryNumber + 1)), Value(static_cast<std::int64_t>(maxRetries + 1)));
  server_->verifyReceipt(
      mapping::toDictionary(v),
      weakBind(this,
               [v, completion](PayManager& self, const Dict&) {
                 SDK_LOG(LogLevel::kDetail, "logPayVerifySent", text(v.serverOrderId));
                 self.pollOrderState(v, completion);
               }),
      weakBind(this, [v, completion, maxRetries, tryNumber](PayManager& self, const Error& e) {
        SDK_LOG(LogLevel::kDetail, "logPayVerifyFailed", text(v.serverOrderId), Value(e.description()));
        if (isServerRefusal(e)) return self.pollOrderState(v, completion);
        if (tryNumber < maxRetries) {
          SDK_LOG(LogLevel::kDetail, "logPayVerifyRetry", text(v.serverOrderId),
                  Value(static_cast<std::int64_t>(tryNumber + 1)),
                  Value(static_cast<std::int64_t>(maxRetries)));
          platform::MainLoop::shared().postAfter(
              kVerifyRetryDelay, weakBind(&self, [v, completion, maxRetries, tryNumber](PayManager& s) {
                s.sendVerification(v, completion, maxRetries, tryNumber + 1);
              }));
          return;
        }
        SDK_LOG(LogLevel::kDetail, "logPayVerifyGaveUp", text(v.serverOrderId));
        // Try again later: the receipt is verified at the next pending-order check.
        if (completion) completion(VerifyResult::RetryLater);
        self.failed(formattedError(e));
      }));
}

void PayManager::pollOrderState(const VerifyRecord& v, VerifyCompletion completion) {
  server_->queryOrderState(
      webInitiated_, str(v.serverOrderId), kOrderStateTries, 0,
      weakBind(this,
               [v, completion](PayManager& self, const Dict& answer) {
                 self.pollRetryDelay_ = kFirstPollRetryDelay;
                 switch (orderState(answer)) {
                   case ServerOrderState::Paid:
                     if (completion) completion(VerifyResult::Verified);
                     return self.succeeded();
                   case ServerOrderState::Failed:
                     if (completion) completion(VerifyResult::Refused);
                     return self.failed(texts().txtPayOrderFailed);
                   default:
                     return self.pollOrderState(v, completion);
                 }
               }),
      weakBind(this, [v, completion](PayManager& self, const Error& e) {
        if (isServerRefusal(e)) {
          if (completion) completion(VerifyResult::Refused);
          return self.failed(formattedError(e));
        }
        double delay = self.pollRetryDelay_;
        self.pollRetryDelay_ = std::min(self.pollRetryDelay_ * 2, kMaxPollRetryDelay);
        platform::MainLoop::shared().postAfter(
            delay, weakBind(&self, [v, completion](PayManager& s) { s.pollOrderState(v, completion); }));
      }));
}

// ---- reset ----

void PayManager::resetStorePurchases() {
  LoadingView::showGlobal(str(texts().txtResetting));
  auto& queue = platform::store::PaymentQueue::defaultQueue();
  for (const auto& t : queue.transactions()) queue.finishTransaction(t);
  IapManager::sharedManager()->clearPendingOrders();
  auto& loop = platform::MainLoop::shared();
  loop.postAfter(kResetDoneDelay, [] { LoadingView::showGlobal(str(texts().txtResetDone)); });
  loop.postAfter(kResetHideDelay, [] { LoadingView::hideGlobal(); });
}

}  // namespace sdk
