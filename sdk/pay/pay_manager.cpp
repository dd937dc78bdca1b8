/*
 * Carries a payment from the game's request to one reported outcome. pay has the server create an
 * order, keeps it with the request in currentRequest_, and goes to payWithChannel directly or
 * through the channel page. A web payment is settled by the player's answer and an order query. A
 * store purchase comes back from the engine through verifyOrder, which builds a Verification that
 * sendVerification and pollOrderState pass along their callbacks until endVerification answers the
 * engine. webInitiated_ and currentRequest_ describe the latest payment, while a verification may
 * belong to an older order and so carries its own data.
 */
#include "sdk/pay/pay_manager.h"

#include <mutex>
#include <utility>

#include "platform/foundation/weak_target.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"
#include "sdk/log/log_format.h"
#include "sdk/net/sdk_api.h"
#include "sdk/pay/reported_orders.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"

namespace sdk {

using platform::Error;
using platform::weakTarget;

namespace {

// Built on first use. shared and resetForTesting touch the slot only while holding managerMutex.
std::shared_ptr<PayManager>& managerSlot() {
  static std::shared_ptr<PayManager> manager;
  return manager;
}
std::mutex& managerMutex() {
  static std::mutex m;
  return m;
}

// Read from the config at each call, not cached here. The config must hold a table before the
// payment flow runs, as the pointer is used without a check.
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

// Absent text becomes a null value, so a log line can tell it from an empty one.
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
      // stoll reads a leading number and ignores what follows: "1" and "1x" both give Paid, "-1"
      // gives Failed. Text such as "abc", or a number too large, throws and counts as 0, which is
      // open.
      return static_cast<ServerOrderState>(std::stoll(*t));
    } catch (...) {
      return ServerOrderState{0};
    }
  }
  // A state that is not a number falls back to 0, so an incomplete answer leaves the order open
  // and does not fail it.
  return static_cast<ServerOrderState>(state.intOr(0));
}

// Separates the server's own "no" from other failures such as a lost connection. Sending again can
// help with the latter, so only those are retried.
bool isServerRefusal(const Error& e) {
  return e.code == strings().serverRefusalCode;
}

// Forwards each operation to an SdkApi made for that one request, so no request state is kept
// between calls.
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
  // Declared before the lock, so it is destroyed after it. The old manager's destructor therefore
  // runs with the mutex free and could call shared without a deadlock.
  std::shared_ptr<PayManager> old;
  std::lock_guard lock(managerMutex());
  old = std::move(managerSlot());
}

std::string PayManager::formattedError(const Error& e) {
  // An error without a message is shown by its description. The format receives the text first and
  // the code second.
  std::vector<Value> args = {Value(e.message.empty() ? e.description() : e.message), Value(e.code)};
  return formatWithValues(str(strings().fmtErrorWithCode), args);
}

void PayManager::failed(const Text& message) {
  if (auto d = delegate()) d->onPayFailed(webInitiated_, message);
}
void PayManager::succeeded(const PayRequest& request) {
  // Noted for good before the game hears it: a kill before the store's finish verifies the
  // purchase again at the next start, and the game must not credit it twice.
  if (!blank(request.serverOrderId) && !ReportedOrders::noteOnce(*request.serverOrderId)) {
    // No callback goes out for a repeat, so the indicator put up during verification is taken down
    // here.
    LoadingView::hideGlobal();
    return;
  }
  // A request with a blank server order id skips the check above, since there is no key to note it
  // under.
  if (auto d = delegate()) d->onPaySucceeded(webInitiated_, request);
}
void PayManager::cancelled() {
  if (auto d = delegate()) d->onPayCancelled(webInitiated_);
}

// ---- engine ----

void PayManager::attachEngine() {
  auto engine = IapManager::sharedManager();
  // Set before start, so that whatever the engine does while starting already finds its delegate.
  // shared_from_this needs a manager owned by a shared_ptr, which shared provides.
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
    // The other states leave the indicator as it is; the reports of the outcome deal with it.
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
  // Comes after the report, so the game hears how this payment ended before the check of older
  // orders can report anything.
  if (error && error->code == iap_error::kUnfinished) IapManager::sharedManager()->checkPendingOrders();
}

void PayManager::onProductResult(const std::optional<platform::store::Product>&,
                                 const std::optional<Error>& error) {
  failed(error ? Text(formattedError(*error)) : Text());
}

// ---- pay ----

void PayManager::pay(const PayRequest& request, bool webInitiated) {
  // Stored before the fields are checked, because failed passes it on with its report.
  webInitiated_ = webInitiated;
  for (const Text* field :
       {&request.amount, &request.gameOrderId, &request.productId, &request.productDesc, &request.zoneId}) {
    if (blank(*field)) return failed(texts().txtPayParamsMissing);
  }
  // The answer arrives after this call has returned, when the caller's request may be gone, so the
  // callback owns a copy.
  auto copy = std::make_shared<PayRequest>(request);
  server_->createOrder(
      webInitiated, mapping::toDictionary(request),
      weakTarget(this,
                 [copy](PayManager& manager, const Dict& answer) {
                   auto self = manager.shared_from_this();
                   auto result = mapping::fromDictionary<OrderResult>(answer[str(strings().keyAnswerData)]);
                   // An answer without usable order data becomes an empty result, so the lines
                   // below can read it without null checks.
                   if (!result) result = std::make_shared<OrderResult>();
                   PayRequest current = *copy;
                   current.serverOrderId = result->serverOrderId;
                   current.currency = result->currency;
                   // Must be in place before a channel is run: onChannelChosen, the partner
                   // plug-in and isCurrentOrder all read the order from here.
                   self->currentRequest_ = current;
                   auto channels = result->channelList();
                   if (channels.empty()) return self->failed(texts().txtNoPayChannel);
                   if (channels.size() == 1) {
                     const PayChannel& only = *channels.front();
                     // A single channel is paid at once unless there is something to show and the
                     // server asks for the page. With a badge and showChannelPage false it is paid
                     // directly; with the flag true the page opens. Two or more channels lead to
                     // the page in any case.
                     bool worthAPage = !blank(only.badgeText) || !blank(result->promoText);
                     if (!(worthAPage && result->showChannelPage))
                       return self->payWithChannel(only, current.productId, current.serverOrderId);
                   }
                   // The page reports back through onChannelChosen or onChannelPageClosed, which
                   // continue or cancel this payment.
                   PageRouter::openPage(PageKind::Channel,
                                        Value(std::static_pointer_cast<platform::Object>(result)),
                                        std::static_pointer_cast<ChannelPageDelegate>(self));
                 }),
      weakTarget(this, [](PayManager& self, const Error& e) { self.failed(formattedError(e)); }));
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
  // The plug-in is asked before the channel type is looked at, so it can take over a channel of
  // either kind.
  if (d && d->payViaPartnerIfEligible(channel, currentRequest_.value_or(PayRequest{}))) return;
  const StringTable& t = strings();
  // The store marker is tested first and wins if a type contains both.
  if (contains(channel.channelType, t.iapChannelMarker)) {
    auto account = AccountStore::current();
    // Returns before the purchase is done. The engine answers later, through verifyOrder once paid
    // or onPurchaseFailed if not.
    IapManager::sharedManager()->purchase(account ? account->userId : Text(), productId, orderId);
  } else if (contains(channel.channelType, t.webPayMarker)) {
    if (d) d->openPayLink(str(channel.payLink));
    // The payment happens outside this flow, so the player is asked how it went. The question
    // comes up right after the link is opened and waits for the player's return.
    askWebPaymentResult(orderId);
  } else {
    failed(texts().txtPayTypeUnsupported);
  }
}

void PayManager::askWebPaymentResult(const Text& orderId) {
  const LocalizedTexts& t = texts();
  // The button texts must stay in the order of kWebPayCancelButton (0) and kWebPayDoneButton (1),
  // as the callback gets only the index. The player's "paid" is not taken as proof: it starts a
  // query of the order.
  AlertView::showAlert(str(t.txtAlertTitle), str(t.txtWebPayQuestion),
                       {str(t.txtPayCancelled), str(t.txtPaySuccess)},
                       weakTarget(this, [orderId](PayManager& self, int index) {
                         if (index == kWebPayCancelButton) return self.cancelled();
                         self.queryOrderState(orderId);
                       }));
}

void PayManager::queryOrderState(const Text& orderId) {
  server_->queryOrderState(
      webInitiated_, str(orderId), kOrderStateTries, 0,
      weakTarget(this,
                 [](PayManager& self, const Dict& answer) {
                   // Only Paid counts as success. A failed order and one still open after the
                   // repeated queries both end as cancelled.
                   if (orderState(answer) == ServerOrderState::Paid)
                     return self.succeeded(self.currentRequest_.value_or(PayRequest{}));
                   self.cancelled();
                 }),
      weakTarget(this, [](PayManager& self, const Error& e) { self.failed(formattedError(e)); }));
}

// ---- verification ----

void PayManager::verifyOrder(const OrderRecordPtr& record, VerifyCompletion completion) {
  if (!record) {
    if (completion) completion(VerifyResult::Refused);
    return;
  }
  SDK_LOG(LogLevel::kDetail, "logPayVerifyStart", text(record->transactionId));
  // The record's own order: another payment's id (the one in progress now) would credit that
  // order with this purchase and leave this one unpaid.
  Text orderId = record->serverOrderId();
  // Only the log differs here. A record without an order id goes on, and sendVerification ends it
  // as RetryLater, so the engine gets its answer by the usual path.
  if (!blank(orderId)) {
    SDK_LOG(LogLevel::kDetail, "logPayOrderFromRecord");
  } else {
    SDK_LOG(LogLevel::kDetail, "logPayNoOrderId", text(record->transactionId));
  }
  // Shared by the callbacks of all sends and polls for this record, so that a refusal noted in one
  // is seen by the next and the completion is held in one place.
  auto verification = std::make_shared<Verification>();
  VerifyRecord& v = verification->record;
  v.serverOrderId = orderId;
  v.receipt = record->receipt;
  v.productId = record->productId();
  // A made-up id names nothing the server knows; without one it takes an unused payment of the
  // product from the receipt.
  if (!record->madeUpTransactionId) v.transactionId = record->transactionId;
  v.price = record->price();
  v.currency = record->currency();
  // The payment reported at the end: the game's request when this is its order, else the
  // record's own order, price and currency.
  if (isCurrentOrder(orderId)) {
    // isCurrentOrder has just confirmed that currentRequest_ holds a value. The copy is needed
    // because endVerification clears the original before the payment is reported.
    verification->request = *currentRequest_;
    SDK_LOG(LogLevel::kDetail, "logPayRequestOrderId", text(orderId));
  } else {
    verification->request.productId = record->productId();
    verification->request.serverOrderId = orderId;
    verification->request.amount = record->price();
    SDK_LOG(LogLevel::kDetail, "logPayRequestCreated", text(orderId));
  }
  // Applies to both branches: the record's currency replaces the one from the game's request.
  verification->request.currency = record->currency();
  // Must be stored before sending, as sendVerification can end at once, for instance when nobody
  // is logged in.
  verification->completion = std::move(completion);
  sendVerification(verification, kVerifyRetries, 0);
}

bool PayManager::isCurrentOrder(const Text& orderId) const {
  // The blank test keeps a record without an order id from matching a request that has none
  // either.
  return currentRequest_ && !blank(orderId) && currentRequest_->serverOrderId == orderId;
}

void PayManager::endVerification(const std::shared_ptr<Verification>& verification, VerifyResult result) {
  // The completion is taken out before it is called, so a second end, or one started from inside
  // the call, finds it empty and the engine is answered once.
  if (auto completion = std::exchange(verification->completion, nullptr)) completion(result);
  // The payment in progress ends with its verification; what comes later is another order's.
  if (isCurrentOrder(verification->record.serverOrderId)) currentRequest_.reset();
}

void PayManager::verified(const std::shared_ptr<Verification>& verification) {
  // The engine gets its result first, then the game hears of the payment.
  endVerification(verification, VerifyResult::Verified);
  succeeded(verification->request);
}

void PayManager::unsettled(const std::shared_ptr<Verification>& verification, VerifyResult result,
                           const Text& message) {
  // The engine is answered even when the report to the game is held back below; otherwise it would
  // go on waiting for this order.
  endVerification(verification, result);
  // An order tried again and again (another account logged in, the server out of reach) is
  // reported once a run, not at every retry.
  if (!failuresReported_.insert(str(verification->record.serverOrderId)).second) {
    LoadingView::hideGlobal();
    return;
  }
  failed(message);
}

// Sends the receipt once and plans the next try itself. The checks run again at every try, because
// the player may have logged out during the delay.
void PayManager::sendVerification(const std::shared_ptr<Verification>& verification, int maxRetries,
                                  int tryNumber) {
  const VerifyRecord& v = verification->record;
  // Each of these is no verdict on the receipt: the paid transaction stays unfinished and is
  // verified again later (after the next login, with the receipt read again, or once the store
  // names the order).
  if (SdkConfig::shared().loginState() != LoginState::LoggedIn)
    return unsettled(verification, VerifyResult::RetryLater, std::nullopt);
  if (blank(v.serverOrderId)) {
    SDK_LOG(LogLevel::kDetail, "logPayVerifyMissingOrder");
    return unsettled(verification, VerifyResult::RetryLater, std::nullopt);
  }
  if (blank(v.receipt)) {
    SDK_LOG(LogLevel::kDetail, "logPayVerifyMissingReceipt");
    return unsettled(verification, VerifyResult::RetryLater, std::nullopt);
  }
  // Counted from 1 for the log: with 3 retries the first send reads as 1 of 4.
  SDK_LOG(LogLevel::kDetail, "logPayVerifyAttempt", text(v.serverOrderId),
          Value(static_cast<std::int64_t>(tryNumber + 1)), Value(static_cast<std::int64_t>(maxRetries + 1)));
  server_->verifyReceipt(
      mapping::toDictionary(v),
      weakTarget(this,
                 [verification](PayManager& self, const Dict&) {
                   SDK_LOG(LogLevel::kDetail, "logPayVerifySent", text(verification->record.serverOrderId));
                   // Success here means only that the server took the receipt. Whether the order
                   // is paid is learned from its state.
                   self.pollOrderState(verification);
                 }),
      weakTarget(this, [verification, maxRetries, tryNumber](PayManager& self, const Error& e) {
        const Text& orderId = verification->record.serverOrderId;
        SDK_LOG(LogLevel::kDetail, "logPayVerifyFailed", text(orderId), Value(e.description()));
        if (isServerRefusal(e)) {
          // The order state tells whether the server refused this receipt (the order failed)
          // or something else (no such order for this account).
          verification->refusal = e;
          return self.pollOrderState(verification);
        }
        // With maxRetries 3, failures of tries 0, 1 and 2 each plan another send after 2 seconds,
        // and a failure of try 3 gives up: four sends in all.
        if (tryNumber < maxRetries) {
          SDK_LOG(LogLevel::kDetail, "logPayVerifyRetry", text(orderId),
                  Value(static_cast<std::int64_t>(tryNumber + 1)),
                  Value(static_cast<std::int64_t>(maxRetries)));
          platform::MainLoop::shared().postAfter(
              kVerifyRetryDelay, weakTarget(&self, [verification, maxRetries, tryNumber](PayManager& s) {
                s.sendVerification(verification, maxRetries, tryNumber + 1);
              }));
          return;
        }
        SDK_LOG(LogLevel::kDetail, "logPayVerifyGaveUp", text(orderId));
        // Running out of tries says nothing about the receipt, so the result is RetryLater and not
        // Refused.
        self.unsettled(verification, VerifyResult::RetryLater, formattedError(e));
      }));
}

void PayManager::pollOrderState(const std::shared_ptr<Verification>& verification) {
  server_->queryOrderState(
      webInitiated_, str(verification->record.serverOrderId), kOrderStateTries, 0,
      weakTarget(this,
                 [verification](PayManager& self, const Dict& answer) {
                   // Any answer shows the server can be reached again, so the next failure waits
                   // the short delay. The delay is one member shared by all verifications.
                   self.pollRetryDelay_ = kFirstPollRetryDelay;
                   switch (orderState(answer)) {
                     case ServerOrderState::Paid:
                       return self.verified(verification);
                     case ServerOrderState::Failed:
                       // The server declared the receipt sent for this order invalid.
                       self.endVerification(verification, VerifyResult::Refused);
                       // This verdict is final, so it is reported directly and not through the
                       // once-a-run filter in unsettled.
                       return self.failed(texts().txtPayOrderFailed);
                     default:
                       // Open after a refused receipt: the server will not settle it by itself.
                       if (verification->refusal)
                         return self.unsettled(verification, VerifyResult::RetryLater,
                                               formattedError(*verification->refusal));
                       // The request layer has used up its own repeats, so a new round starts.
                       // Rounds are not counted: polling goes on until the order is settled or the
                       // server refuses.
                       return self.pollOrderState(verification);
                   }
                 }),
      weakTarget(this, [verification](PayManager& self, const Error& e) {
        // Refused: the order is not this account's (or not known at all). The receipt may be
        // good, so the payment waits for its own account.
        if (isServerRefusal(e))
          return self.unsettled(verification, VerifyResult::RetryLater, formattedError(e));
        // Read before doubling, so the first wait is the initial delay. Repeated failures wait 2,
        // 4, 8, 16, 32 and then 60 seconds, since 64 is cut to the maximum.
        double delay = self.pollRetryDelay_;
        self.pollRetryDelay_ = std::min(self.pollRetryDelay_ * 2, kMaxPollRetryDelay);
        platform::MainLoop::shared().postAfter(
            delay, weakTarget(&self, [verification](PayManager& s) { s.pollOrderState(verification); }));
      }));
}

// ---- reset ----

void PayManager::resetStorePurchases() {
  LoadingView::showGlobal(str(texts().txtResetting));
  auto& queue = platform::store::PaymentQueue::defaultQueue();
  // Finishing a transaction makes the store stop delivering it, so paid ones that are still
  // unverified are given up here as well.
  for (const auto& t : queue.transactions()) queue.finishTransaction(t);
  IapManager::sharedManager()->clearPendingOrders();
  auto& loop = platform::MainLoop::shared();
  // Both delays count from now, so "done" shows for about one second, from 2 to 3 seconds after
  // the call. The callbacks capture nothing and do not depend on this manager.
  loop.postAfter(kResetDoneDelay, [] { LoadingView::showGlobal(str(texts().txtResetDone)); });
  loop.postAfter(kResetHideDelay, [] { LoadingView::hideGlobal(); });
}

}  // namespace sdk
