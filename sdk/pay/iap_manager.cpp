/*
 * Takes a store purchase from product lookup to a settled order, keeping each order in the vault
 * so that it outlives the run. start must come first, since it opens the vault and joins the
 * payment queue. A purchase requests the product, adds a payment whose text names the order, and
 * waits for the queue; a paid transaction gets a receipt and is claimed in the vault, which hands
 * it back for the delegate to verify. The answer finishes the transaction or leaves the order for
 * timed retries and foreground checks. engineState_ and currentRecord_ describe this run's
 * purchase.
 */
#include "sdk/pay/iap_manager.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/app_notifications.h"
#include "platform/foundation/base64.h"
#include "platform/foundation/weak_target.h"
#include "platform/security/crypto.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"

namespace sdk {

using platform::Error;
using platform::weakTarget;
using platform::store::PaymentQueue;
using platform::store::TransactionPtr;
using platform::store::TransactionState;

bool IapManager::iapLogEnabled = false;

namespace {

// A static inside the function is built on first use, so no other global's initialisation order
// matters.
std::shared_ptr<IapManager>& engineSlot() {
  static std::shared_ptr<IapManager> engine;
  return engine;
}
std::mutex& engineMutex() {
  static std::mutex m;
  return m;
}

const StringTable& strings() {
  return *SdkConfig::shared().stringTable();
}

Value text(const Text& t) {
  return t ? Value(*t) : Value();
}

Value storedForm(const OrderRecordPtr& r) {
  return r ? Value(r->toStoredForm()) : Value();
}

// These states block a new purchase. A started, cancelled, verified or rejected order does not.
bool isUnsettled(OrderStatus s) {
  return s == OrderStatus::Failed || s == OrderStatus::Purchased || s == OrderStatus::VerifyRetry;
}

}  // namespace

std::shared_ptr<IapManager> IapManager::sharedManager() {
  std::lock_guard lock(engineMutex());
  auto& slot = engineSlot();
  if (!slot) {
    slot = std::shared_ptr<IapManager>(new IapManager());
    // Subscribing needs weak references to the engine, which exist only once a shared_ptr owns it,
    // so it cannot be part of the constructor.
    slot->subscribe();
  }
  return slot;
}

void IapManager::resetForTesting() {
  std::shared_ptr<IapManager> old;
  {
    std::lock_guard lock(engineMutex());
    // Moving the pointer empties the slot, so the next sharedManager call builds a fresh engine.
    // The old one is cancelled and released after the lock is gone, so its destructor does not run
    // under the mutex.
    old = std::move(engineSlot());
  }
  if (old) {
    old->refreshRetry_.cancel();
    old->verifyRetry_.cancel();
    if (auto r = old->productRequest_.lock()) r->cancel();
    if (old->receiptRequest_) old->receiptRequest_->cancel();
  }
  iapLogEnabled = false;
}

void IapManager::subscribe() {
  auto& center = platform::NotificationCenter::shared();
  // Each return to the foreground runs a full check of the stored orders, besides the delayed one
  // that start schedules.
  foreground_ = center.addObserver(
      platform::kAppWillEnterForegroundNotification,
      weakTarget(this, [](IapManager& self, const platform::Notification&) { self.checkPendingOrders(); }),
      platform::NotificationCenter::Delivery::MainLoop);
  terminate_ =
      center.addObserver(platform::kAppWillTerminateNotification,
                         weakTarget(this,
                                    [](IapManager& self, const platform::Notification&) {
                                      // The queue is given the same shared object that start
                                      // registered as observer.
                                      PaymentQueue::defaultQueue().removeObserver(self.shared_from_this());
                                    }),
                         platform::NotificationCenter::Delivery::MainLoop);
}

void IapManager::iapLog(const std::string& message) {
  if (!iapLogEnabled) return;
  if (auto del = d()) del->iapLog("[IAP]:" + message);
}

// A code without a case leaves the message unset; the error still carries its code and domain.
Error IapManager::iapError(std::int64_t code) {
  auto t = SdkConfig::shared().localizedTexts();
  Text message;
  switch (code) {
    case iap_error::kBusy:
      message = t->txtIapBusy;
      break;
    case iap_error::kBadParams:
      message = t->txtIapBadParams;
      break;
    case iap_error::kUnused40003:
      message = t->txtIapError40003;
      break;
    case iap_error::kNoProduct:
      message = t->txtIapNoProduct;
      break;
    case iap_error::kUnused40005:
      message = t->txtIapError40005;
      break;
    case iap_error::kVerifyFailed:
      message = t->txtIapVerifyFailed;
      break;
    case iap_error::kProductRequestFailed:
      message = t->txtIapProductRequestFailed;
      break;
    case iap_error::kNotStarted:
      message = t->txtIapNotStarted;
      break;
    case iap_error::kUnfinished:
      message = t->txtIapUnfinished;
      break;
    default:
      break;
  }
  return Error{str(strings().iapErrorDomain), code, str(message), {}};
}

void IapManager::setEngineState(EngineState state) {
  // The state is stored before the delegate hears of it, so a delegate that calls back in meets
  // the new state. Setting the same state again notifies again, so the delegate must accept
  // repeats.
  engineState_ = state;
  if (auto del = d()) del->onEngineStateChanged(state);
}

void IapManager::reportError(std::int64_t code) {
  // The record is null because these errors arise before an order record exists.
  if (auto del = d()) del->onPurchaseFailed(nullptr, iapError(code));
}

// ---- start, purchase ----

void IapManager::start(const Text& service, const Text& account) {
  // Only the first call opens a vault. Later calls ignore both arguments but still go through the
  // waiting transactions and schedule another check.
  if (!vault_) {
    vault_ = OrderVault::openVault(service, account);
    vaultDelegate_ = std::make_shared<OrderVaultDelegate>();
    vaultDelegate_->onOrderReady = weakTarget(this, &IapManager::onOrderReady);
    vault_->delegate = vaultDelegate_;
  }
  auto& queue = PaymentQueue::defaultQueue();
  auto self = shared_from_this();
  queue.addObserver(self);
  auto waiting = queue.transactions();
  // Handles what was queued before the observer joined. Should the queue report the same
  // transactions to the observer too, firstReport drops the second report of a paid or failed one.
  if (!waiting.empty()) updatedTransactions(waiting);
  // Delayed, so the transactions handled above can claim their orders first; a check that finds
  // the vault busy starts nothing.
  platform::MainLoop::shared().postAfter(kCheckDelay, weakTarget(this, &IapManager::checkPendingOrders));
  auto stored = vault_->loadAll();
  for (std::size_t i = 0; i < stored.size(); ++i)
    SDK_LOG(LogLevel::kDetail, "logIapStoredOrder", Value(static_cast<std::int64_t>(i + 1)),
            Value(static_cast<std::int64_t>(stored.size())), Value(static_cast<unsigned>(stored[i]->status)),
            storedForm(stored[i]));
}

bool IapManager::hasUnfinishedTransaction() const {
  // Before start nothing is known, which counts as no unfinished order; callers that need the
  // vault test for it themselves.
  if (!vault_) return false;
  auto stored = vault_->loadAll();
  return std::any_of(stored.begin(), stored.end(),
                     [](const OrderRecordPtr& r) { return isUnsettled(r->status); });
}

void IapManager::purchase(const Text& userId, const Text& productId, const Text& serverOrderId) {
  // The order of these tests decides which error the caller sees: a missing start hides everything
  // else, and an unsettled order is reported ahead of a busy engine.
  if (!vault_) return reportError(iap_error::kNotStarted);
  if (hasUnfinishedTransaction()) return reportError(iap_error::kUnfinished);
  if (engineState_ != EngineState::Idle) return reportError(iap_error::kBusy);
  if (!productId || !serverOrderId) return reportError(iap_error::kBadParams);
  // Stored only after every test has passed, so a refused call cannot overwrite the ids a running
  // purchase still needs for its payment text. The user id may be absent.
  userId_ = userId;
  productId_ = productId;
  serverOrderId_ = serverOrderId;
  requestProduct(productId);
}

void IapManager::requestProduct(const Text& productId) {
  if (!vault_) return reportError(iap_error::kNotStarted);
  if (hasUnfinishedTransaction()) return reportError(iap_error::kUnfinished);
  if (engineState_ != EngineState::Idle) return reportError(iap_error::kBusy);
  // A missing product is kNoProduct here, whereas purchase reports it as kBadParams before coming
  // this far.
  if (!productId) return reportError(iap_error::kNoProduct);
  // An older request that is still alive is cancelled, so its answer cannot be taken for the new
  // product's.
  if (auto running = productRequest_.lock()) running->cancel();
  productRequest_.reset();
  productId_ = productId;
  setEngineState(EngineState::RequestingProduct);
  auto request = platform::store::ProductsRequest::create({*productId});
  request->delegate.onResponse =
      weakTarget(this, [](IapManager& self, const std::vector<platform::store::Product>& products,
                          const std::vector<std::string>&) { self.onProductsAnswer(products); });
  request->delegate.onFailure = weakTarget(this, &IapManager::onProductsFailed);
  // Only a weak reference is kept, so it does not prolong the request's life; users must lock it
  // first.
  productRequest_ = request;
  request->start();
}

void IapManager::onProductsAnswer(const std::vector<platform::store::Product>& products) {
  const StringTable& t = strings();
  SDK_LOG(LogLevel::kDetail, "logIapProductsReceived");
  SDK_LOG(LogLevel::kDetail, "logIapProductCount", Value(static_cast<std::int64_t>(products.size())));
  std::optional<platform::store::Payment> payment;
  std::string price, currency;
  for (const auto& p : products) {
    SDK_LOG(LogLevel::kDetail, "logIapProductTitle", Value(p.localizedTitle));
    SDK_LOG(LogLevel::kDetail, "logIapProductDescription", Value(p.localizedDescription));
    SDK_LOG(LogLevel::kDetail, "logIapProductPrice", Value(p.price));
    SDK_LOG(LogLevel::kDetail, "logIapProductId", Value(p.productIdentifier));
    SDK_LOG(LogLevel::kDetail, "logIapProductCurrency", Value(p.currencyCode), Value(p.currencySymbol));
    // The request names one product, so the last one answered gives the price.
    price = p.price;
    currency = p.currencyCode;
    // Only an exact match with the requested identifier creates a payment. An answer without one
    // leaves it unset and ends as kNoProduct.
    if (productId_ && p.productIdentifier == *productId_) {
      payment = platform::store::Payment{};
      payment->productIdentifier = p.productIdentifier;
    }
  }
  if (!payment) {
    // Posted, so the failure is reported on a later turn, after the request's callback has
    // returned. The error goes out while the engine is still in RequestingProduct, so a purchase
    // started from inside that callback is refused as busy.
    platform::MainLoop::shared().post(weakTarget(this, [](IapManager& self) {
      self.reportError(iap_error::kNoProduct);
      self.setEngineState(EngineState::Idle);
    }));
    return;
  }
  // This text travels with the payment and comes back on its transaction. isCurrentPurchase and
  // settleOrder compare it whole, so a change to its keys or formatting also affects matching with
  // orders stored earlier.
  Dict payload;
  payload.set(str(t.keyPayloadPrice), Value(price));
  payload.set(str(t.keyPayloadOrderId), text(serverOrderId_));
  payload.set(str(t.keyPayloadUserId), text(userId_));
  payload.set(str(t.keyPayloadCurrency), Value(currency));
  payment->applicationUsername = Value(std::move(payload)).toJson(true);
  SDK_LOG(LogLevel::kDetail, "logIapPaymentAdded", Value(payment->productIdentifier),
          Value(*payment->applicationUsername));
  // Set before the payment is added, so a transaction the queue reports at once already meets the
  // Purchasing state.
  setEngineState(EngineState::Purchasing);
  PaymentQueue::defaultQueue().addPayment(*payment);
}

void IapManager::onProductsFailed(const Error&) {
  // As with a missing product, the error is reported before the engine becomes idle.
  reportError(iap_error::kProductRequestFailed);
  setEngineState(EngineState::Idle);
}

// ---- the queue ----

void IapManager::updatedTransactions(const std::vector<TransactionPtr>& transactions) {
  for (const auto& t : transactions) {
    if (!t) continue;
    switch (t->state) {
      case TransactionState::Purchasing: {
        const auto& payload = t->payment.applicationUsername;
        SDK_LOG(LogLevel::kDetail, "logIapPurchasing", Value(t->payment.productIdentifier), text(payload));
        if (payload) {
          // The order is stored while the payment is still under way, so the vault knows it even
          // if the app ends before the outcome arrives. From here on this record stands for the
          // purchase of this run.
          currentRecord_ = OrderRecord::recordForPayment(t->payment.productIdentifier, payload);
          if (vault_) vault_->addIfAbsent(currentRecord_);
        } else {
          SDK_LOG(LogLevel::kDetail, "logIapNoPayload");
        }
        break;
      }
      case TransactionState::Purchased:
        // Without this test a repeated report would read the receipt and claim the same order
        // again.
        if (firstReport(*t)) handlePurchased(t);
        break;
      case TransactionState::Failed:
        if (firstReport(*t)) handleFailed(t);
        break;
      case TransactionState::Restored:
        // A restored transaction is finished at once, without receipt, record or verification.
        PaymentQueue::defaultQueue().finishTransaction(t);
        break;
      case TransactionState::Deferred:
        // Left open: the later approval or refusal arrives as another state of the transaction and
        // is handled then.
        SDK_LOG(LogLevel::kDetail, "logIapDeferred");
        break;
    }
  }
}

bool IapManager::firstReport(const platform::store::Transaction& t) {
  // Remembers transaction and state together. Serial 7 reported as Purchased gives true, the same
  // report again gives false, while serial 7 reported as Failed is a new pair and gives true.
  return taken_.insert({t.serial, t.state}).second;
}

// The purchase started in this run is the one whose payment text the transaction carries; a
// transaction that lost the text can only be told by its product. Anything else (a deferred
// approval, an interrupted purchase finished later) is another order's and keeps its own.
bool IapManager::isCurrentPurchase(const platform::store::Transaction& t) const {
  if (!currentRecord_) return false;
  if (currentRecord_->transactionId) return false;  // already claimed by its own transaction
  // The texts must be equal as a whole, so two purchases of one product under different order ids
  // are told apart.
  if (t.payment.applicationUsername) return t.payment.applicationUsername == currentRecord_->payload();
  return currentRecord_->productId() == Text(t.payment.productIdentifier);
}

void IapManager::handlePurchased(const TransactionPtr& t) {
  const Text payload = t->payment.applicationUsername;
  std::string transactionId;
  bool madeUp = !t->transactionIdentifier;
  if (!madeUp) {
    transactionId = *t->transactionIdentifier;
  } else {
    SDK_LOG(LogLevel::kDetail, "logIapNoTransactionId");
    // The record needs some identifier, so one is made up and marked as such. It will match no
    // transaction in the queue, which is why settleOrder can also search by payment text.
    transactionId = platform::crypto::uuidString();
  }
  SDK_LOG(LogLevel::kDetail, "logIapPurchased", Value(t->payment.productIdentifier), text(payload),
          Value(static_cast<unsigned>(engineState_)));
  // This decides both the record and the handling of a missing receipt: the current purchase
  // reuses the stored record and may be given up, any other gets a record built from the
  // transaction's own product and text.
  if (isCurrentPurchase(*t)) {
    claimWithReceipt(currentRecord_, transactionId, madeUp, /*giveUpWithoutReceipt=*/true, t->error);
    return;
  }
  claimWithReceipt(OrderRecord::recordForPayment(t->payment.productIdentifier, payload), transactionId,
                   madeUp,
                   /*giveUpWithoutReceipt=*/false, t->error);
}

// Reads the receipt, puts it and the transaction id on the record and claims it for
// verification. A purchase of this run whose receipt cannot be read is given up (the store keeps
// the transaction for a later run); one handed over by the store is claimed without a receipt.
void IapManager::claimWithReceipt(const OrderRecordPtr& record, const std::string& transactionId, bool madeUp,
                                  bool giveUpWithoutReceipt, const std::optional<Error>& storeError) {
  // The receipt may arrive now or long after this method has returned, following a refresh.
  // Everything is therefore captured by value, including the objects behind the reference
  // parameters, and the record stays alive with the closure.
  readReceipt(weakTarget(this, [=](IapManager& self, const Text& receipt) {
    // An absent receipt reaches this point only when a refresh failed because the cloud service
    // was revoked; other refresh failures keep the completion waiting for another try.
    if (!receipt && giveUpWithoutReceipt) {
      self.setEngineState(EngineState::Idle);
      if (self.vault_) self.vault_->releaseInFlight(record);
      if (auto del = self.d()) del->onPurchaseFailed(record, storeError);
      return;
    }
    record->receipt = receipt;
    record->transactionId = transactionId;
    record->madeUpTransactionId = madeUp;
    // The delegate learns of the payment before the claim, which can lead straight into
    // verification.
    if (auto del = self.d()) del->onTransactionPurchased(record);
    if (self.vault_) self.vault_->claimForVerification(record);
  }));
}

void IapManager::handleFailed(const TransactionPtr& t) {
  const Text payload = t->payment.applicationUsername;
  // A failure that carries no error gets the store's unknown one, so the delegate is always given
  // a reason.
  Error error = t->error.value_or(platform::store::storeError(platform::store::kErrorUnknown));
  SDK_LOG(LogLevel::kDetail, "logIapFailed", Value(t->payment.productIdentifier), text(payload),
          Value(error.description()));
  bool current = isCurrentPurchase(*t);
  OrderRecordPtr record =
      current ? currentRecord_ : OrderRecord::recordForPayment(t->payment.productIdentifier, payload);
  record->storeError = error;
  // A cancelled order stays in the vault and ages out through checkPendingOrders, and it does not
  // block new purchases. Any other failure is removed at once, because a stored Failed order would
  // make hasUnfinishedTransaction refuse the next purchase.
  if (error.code == platform::store::kErrorPaymentCancelled) {
    record->status = OrderStatus::Cancelled;
    if (vault_) vault_->updateStatus(record);
  } else {
    record->status = OrderStatus::Failed;
    if (vault_) vault_->removeOrder(record);
  }
  if (auto del = d()) del->onPurchaseFailed(record, error);
  // A failed transaction has to be finished as well, or the store would keep it in the queue and
  // hand it over again.
  PaymentQueue::defaultQueue().finishTransaction(t);
  // An old transaction that fails while another purchase is running must not make the engine idle
  // or clear that purchase's record.
  if (engineState_ != EngineState::Idle && current) {
    setEngineState(EngineState::Idle);
    currentRecord_.reset();
  }
}

void IapManager::restoreCompletedTransactionsFinished() {
  // The list is empty because restored transactions were already finished one by one without
  // making records.
  if (auto del = d()) del->onRestoreFinished({}, std::nullopt);
}

void IapManager::restoreCompletedTransactionsFailed(const Error& error) {
  if (auto del = d()) del->onRestoreFinished({}, error);
}

// ---- verification ----

void IapManager::onOrderReady(const OrderRecordPtr& record) {
  setEngineState(EngineState::Verifying);
  auto del = d();
  if (!del) return;
  // The delegate may keep the answer function for as long as it needs. It holds the order but not
  // the engine, so a late answer after the engine is gone has no effect.
  std::weak_ptr<IapManager> weak = weak_from_this();
  del->verifyOrder(record, [weak, record](VerifyResult result) {
    // The delegate may answer from anywhere; the result is acted on in the main loop.
    platform::MainLoop::shared().post(
        weakTarget(weak, [record, result](IapManager& self) { self.onVerifyResult(record, result); }));
  });
}

void IapManager::onVerifyResult(const OrderRecordPtr& record, VerifyResult result) {
  SDK_LOG(LogLevel::kDetail, "logIapVerifyResult", Value(static_cast<std::int64_t>(result)),
          storedForm(record));
  auto del = d();
  // Only the purchase of this run ends the current record; a pending order verified meanwhile
  // leaves it to its own transaction.
  bool current = currentRecord_ && currentRecord_->sameOrder(record);
  switch (result) {
    case VerifyResult::Verified:
      record->status = OrderStatus::Verified;
      settleOrder(record);
      // A success ends the run of failures, so the next retry starts again from the shortest
      // delay.
      verifyRetryDelay_ = kFirstVerifyRetryDelay;
      setEngineState(EngineState::Idle);
      if (current) currentRecord_.reset();
      if (del) current ? del->onPurchaseVerified(record) : del->onPendingOrderVerified(record);
      break;
    case VerifyResult::Refused:
      // The server declared this receipt invalid: the transaction ends here, unpaid.
      record->status = OrderStatus::Rejected;
      settleOrder(record);
      reportVerifyFailure(record, iapError(iap_error::kVerifyFailed), current);
      break;
    case VerifyResult::RetryLater:
      // Nothing is settled: the paid transaction stays unfinished and its order stays stored
      // (also one the store handed over without a stored twin) until a later verification.
      record->status = OrderStatus::VerifyRetry;
      record->receipt.reset();  // the next try reads the receipt again
      // An order without order id could never be verified and would refuse every purchase
      // while stored; its transaction stays with the store, which hands it over at each start.
      if (vault_) record->serverOrderId() ? vault_->keep(record) : vault_->removeOrder(record);
      reportVerifyFailure(record, iapError(iap_error::kVerifyFailed), current);
      // Retries do not wait for the next foreground check; this timer tries sooner.
      scheduleVerifyRetry();
      break;
    default:
      // Not settled: the record keeps its stored status and is verified again at a check.
      record->status = OrderStatus::VerifyRetry;
      reportVerifyFailure(record, iapError(iap_error::kVerifyFailed), current);
      break;
  }
  // The order matters: the answered order leaves its in-flight place first, and Idle is set before
  // the vault is asked for the next order. If that order is ready at once, onOrderReady sets
  // Verifying, which a later Idle would hide.
  if (vault_) vault_->releaseInFlight(record);
  setEngineState(EngineState::Idle);
  if (vault_) vault_->dispatchNext();
}

void IapManager::reportVerifyFailure(const OrderRecordPtr& record, const Error& error, bool current) {
  auto del = d();
  // Cleared even when there is no delegate, so the finished attempt is not taken for the current
  // purchase later. This is why the caller passes the flag in.
  if (current) currentRecord_.reset();
  if (!del) return;
  if (current) {
    setEngineState(EngineState::Idle);
    del->onVerificationFailed(record, error);
  } else {
    del->onPendingOrderFailed(record, error);
  }
}

void IapManager::scheduleVerifyRetry() {
  // Uses the present delay and doubles it for the next time, up to the cap. From a first delay d
  // with a cap of 5d the waits would be d, 2d, 4d, 5d and 5d again.
  double delay = verifyRetryDelay_;
  verifyRetryDelay_ = std::min(verifyRetryDelay_ * 2, kMaxVerifyRetryDelay);
  // Dropping the earlier timer leaves at most one retry waiting, however many orders ask for it.
  verifyRetry_.cancel();
  verifyRetry_ =
      platform::MainLoop::shared().postAfter(delay, weakTarget(this, &IapManager::retryUnsettledOrders));
}

void IapManager::settleOrder(const OrderRecordPtr& record) {
  if (!vault_ || !record) return;
  auto& queue = PaymentQueue::defaultQueue();
  auto waiting = queue.transactions();
  TransactionPtr found;
  for (const auto& t : waiting) {
    // Both identifiers must be present, so two missing ones do not count as a match.
    if (record->transactionId && t->transactionIdentifier &&
        *t->transactionIdentifier == *record->transactionId) {
      found = t;
      break;
    }
  }
  // A transaction without identifier of its own (verified under a made-up one, or a record of
  // an older version that kept none) is known by its payment text, which names its order; and
  // a lone transaction of the product without identifier is that purchase too. One with an
  // identifier of its own is another purchase, paid and not verified yet, and must stay.
  for (const auto& t : waiting) {
    if (found) break;
    // With two waiting transactions that lack identifiers and carry the texts A and B, a record
    // with text B finds the second. A record without text matches neither here.
    if (!t->transactionIdentifier && record->payload() && t->payment.applicationUsername == record->payload())
      found = t;
  }
  // Applies only to a single waiting transaction: with two of the same product nothing would tell
  // which one was verified, and finishing the wrong one would lose a paid purchase.
  if (!found && waiting.size() == 1 && !waiting.front()->transactionIdentifier && record->productId() &&
      waiting.front()->payment.productIdentifier == *record->productId())
    found = waiting.front();
  if (found) {
    SDK_LOG(LogLevel::kDetail, "logIapFinishing", storedForm(record));
    queue.finishTransaction(found);
  } else {
    SDK_LOG(LogLevel::kDetail, "logIapTransactionNotFound", text(record->transactionId));
  }
  // Settled either way: a record whose transaction is gone has nothing left to wait for.
  vault_->removeOrder(record);
}

// ---- pending orders ----

void IapManager::checkPendingOrders() {
  if (!vault_) return;
  // A verification is already under way and goes through the vault, so only the state is announced
  // again. Nothing is claimed twice and no cancelled order ages during such a check.
  if (vault_->busy()) {
    setEngineState(EngineState::Verifying);
    return;
  }
  for (const auto& record : vault_->loadAll()) {
    auto del = d();
    switch (record->status) {
      case OrderStatus::Verified:
        // Without a delegate the order stays stored and is reported at a later check. With one,
        // the report comes before the removal, so if the app ends in between the order is reported
        // again and not lost.
        if (del) {
          del->onPendingOrderVerified(record);
          settleOrder(record);
        }
        break;
      case OrderStatus::Purchased:
      case OrderStatus::VerifyRetry:
        resumeVerification(record);
        break;
      case OrderStatus::Rejected:
        // The same rule as for verified orders: removed only after a delegate has been told.
        if (del) {
          del->onPendingOrderFailed(record, record->storeError);
          vault_->removeOrder(record);
        }
        break;
      case OrderStatus::Failed:
        if (del) {
          del->onPurchaseFailed(record, record->storeError);
          vault_->removeOrder(record);
        }
        break;
      case OrderStatus::Cancelled:
        // With a limit of 2 and a count starting at 0, two checks raise it to 1 and 2 and the
        // third removes the order. The new count is written back so that it carries over to later
        // runs.
        if (record->checkCount == kCancelledChecksKept) {
          vault_->removeOrder(record);
        } else {
          ++record->checkCount;
          vault_->updateCheckCount(record);
        }
        break;
      case OrderStatus::Started:
        // The outcome is still open; the order's own transaction will move it on.
        break;
    }
  }
}

void IapManager::resumeVerification(const OrderRecordPtr& record) {
  // The vault must be open, which both callers have tested. Several orders may come through here
  // in one loop.
  setEngineState(EngineState::Verifying);
  // A stored receipt is used as it is. An order told to retry later had its receipt cleared, so it
  // takes the slower path below.
  if (record->receipt) return vault_->claimForVerification(record);
  readReceipt(weakTarget(this, [record](IapManager& self, const Text& receipt) {
    if (!self.vault_) return;
    record->receipt = receipt;
    self.vault_->claimForVerification(record);
  }));
}

// The orders left to verify again, and only those: cancelled orders count full checks only.
void IapManager::retryUnsettledOrders() {
  // A busy vault ends this attempt without a new timer; the orders stay stored and a later check
  // finds them.
  if (!vault_ || vault_->busy()) return;
  for (const auto& record : vault_->loadAll())
    if (record->status == OrderStatus::Purchased || record->status == OrderStatus::VerifyRetry)
      resumeVerification(record);
}

void IapManager::clearPendingOrders() {
  // Only the stored records go. Transactions in the payment queue are not finished, so the store
  // can still hand them over.
  if (vault_) vault_->removeAll();
}

// ---- receipt ----

void IapManager::readReceipt(std::function<void(const Text& receipt)> completion) {
  auto bytes = platform::store::readReceipt();
  // An empty receipt counts as missing. When there is one, the completion runs before this method
  // returns; otherwise it runs after a refresh, so callers must not rely on either timing.
  if (bytes && !bytes->empty()) {
    pendingReceiptCompletion_ = nullptr;
    refreshRetryDelay_ = kFirstRefreshRetryDelay;
    if (completion) completion(platform::base64::encode(*bytes));
    return;
  }
  pendingReceiptCompletion_ = std::move(completion);
  // Only one refresh runs at a time; a new wait replaces the earlier request.
  if (receiptRequest_) receiptRequest_->cancel();
  receiptRequest_ = platform::store::ReceiptRefreshRequest::create();
  receiptRequest_->delegate.onFinished = weakTarget(this, &IapManager::onRefreshFinished);
  receiptRequest_->delegate.onFailure = weakTarget(this, &IapManager::onRefreshFailed);
  receiptRequest_->start();
}

void IapManager::onRefreshFinished() {
  SDK_LOG(LogLevel::kDetail, "logIapReceiptRefreshed");
  // Cleared before the receipt is read again, since that may create a new request which a later
  // reset would throw away.
  receiptRequest_.reset();
  refreshRetryDelay_ = kFirstRefreshRetryDelay;
  if (auto completion = std::move(pendingReceiptCompletion_)) {
    // A moved-from std::function has no guaranteed content, so the slot is emptied explicitly; the
    // tests for a waiting completion depend on it. If the receipt is still missing, reading again
    // starts another refresh.
    pendingReceiptCompletion_ = nullptr;
    readReceipt(std::move(completion));
  }
}

void IapManager::onRefreshFailed(const Error& error) {
  SDK_LOG(LogLevel::kDetail, "logIapReceiptRefreshFailed", Value(error.description()));
  receiptRequest_.reset();
  if (!pendingReceiptCompletion_) return;
  // With a purchase of this run in progress, a revoked cloud service ends the wait: the completion
  // gets no receipt, and claimWithReceipt gives the current purchase up. Without a current record
  // even this error is retried.
  if (currentRecord_ && error.code == platform::store::kErrorCloudServiceRevoked) {
    auto completion = std::move(pendingReceiptCompletion_);
    pendingReceiptCompletion_ = nullptr;
    completion(std::nullopt);
    return;
  }
  // Read and refresh again, after a pause that grows with each failure in a row.
  double delay = refreshRetryDelay_;
  refreshRetryDelay_ = std::min(refreshRetryDelay_ * 2, kMaxRefreshRetryDelay);
  refreshRetry_.cancel();
  refreshRetry_ = platform::MainLoop::shared().postAfter(delay, weakTarget(this, [](IapManager& self) {
                                                           // The receipt may have been delivered during the
                                                           // pause, in which case nothing is waiting and no new
                                                           // refresh is needed.
                                                           if (!self.pendingReceiptCompletion_) return;
                                                           auto completion =
                                                               std::move(self.pendingReceiptCompletion_);
                                                           self.pendingReceiptCompletion_ = nullptr;
                                                           self.readReceipt(std::move(completion));
                                                         }));
}

}  // namespace sdk
