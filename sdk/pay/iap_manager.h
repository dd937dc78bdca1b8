// The purchase engine: buys one App Store product for one server order, follows the payment
// queue, reads the receipt, keeps every unsettled order in the order vault and hands each
// purchased order to its delegate (the payment flow) for verification. A store transaction is
// finished only once the delegate's verification has settled it (credited, or its receipt
// refused), so a purchase paid just before the app was killed is verified at a later start, and
// one left to verify later is tried again with growing pauses. The engine never talks to the
// SDK server.
//
// Main thread only: the store's callbacks, the scheduled checks and the verification completion
// all run there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "platform/store/store.h"
#include "sdk/pay/order_vault.h"

namespace sdk {

enum class EngineState : unsigned {
  Idle = 0,
  RequestingProduct = 1,
  Purchasing = 2,  // the payment is in the queue
  Restoring = 3,   // kept for the store's restore, which nothing here starts
  Verifying = 4,   // a record is being verified, or a pending-order check is busy
};

// The engine's error codes (domain: the string table's iapErrorDomain).
namespace iap_error {
inline constexpr std::int64_t kBusy = 40001;
inline constexpr std::int64_t kBadParams = 40002;
inline constexpr std::int64_t kUnused40003 = 40003;
inline constexpr std::int64_t kNoProduct = 40004;
inline constexpr std::int64_t kUnused40005 = 40005;
inline constexpr std::int64_t kVerifyFailed = 40006;
inline constexpr std::int64_t kProductRequestFailed = 40007;
inline constexpr std::int64_t kNotStarted = 40008;
inline constexpr std::int64_t kUnfinished = 40009;
}  // namespace iap_error

// What verification answers. The values are the ones logged and kept in older logs; a delegate
// may still answer another value, which the engine treats as "not settled".
enum class VerifyResult : int {
  Verified = 1,    // the server credited the order
  Refused = 2,     // the server declared the receipt invalid for good
  RetryLater = 3,  // nothing settled: keep the order and verify it again later
};
using VerifyCompletion = std::function<void(VerifyResult result)>;

// What the engine reports to the payment flow. Only verifyOrder must be answered; the other
// operations are notices with empty default bodies, for delegates that do not need them.
class IapManagerDelegate {
 public:
  virtual ~IapManagerDelegate() = default;
  // Verify the purchase with the server and call the completion once.
  virtual void verifyOrder(const OrderRecordPtr& record, VerifyCompletion completion) = 0;
  virtual void onEngineStateChanged(EngineState /*state*/) {}
  // A product query made outside a purchase; no path here makes one.
  virtual void onProductResult(const std::optional<platform::store::Product>& /*product*/,
                               const std::optional<platform::Error>& /*error*/) {}
  // A purchased transaction with its receipt, just before it is claimed for verification.
  virtual void onTransactionPurchased(const OrderRecordPtr& /*record*/) {}
  // The record is absent for the guards; the error is absent for a purchase whose receipt
  // could not be read.
  virtual void onPurchaseFailed(const OrderRecordPtr& /*record*/,
                                const std::optional<platform::Error>& /*error*/) {}
  // The store's restore answer; nothing here starts a restore.
  virtual void onRestoreFinished(const std::vector<std::string>& /*productIds*/,
                                 const std::optional<platform::Error>& /*error*/) {}
  // The purchase of this run was verified, or was not.
  virtual void onPurchaseVerified(const OrderRecordPtr& /*record*/) {}
  virtual void onVerificationFailed(const OrderRecordPtr& /*record*/, const platform::Error& /*error*/) {}
  // An order from the store or from an earlier run was verified, or was refused.
  virtual void onPendingOrderVerified(const OrderRecordPtr& /*record*/) {}
  virtual void onPendingOrderFailed(const OrderRecordPtr& /*record*/,
                                    const std::optional<platform::Error>& /*error*/) {}
  virtual void iapLog(const std::string& /*text*/) {}
};

class IapManager : public platform::store::PaymentQueueObserver,
                   public std::enable_shared_from_this<IapManager> {
 public:
  // The pending-order check runs this long after each start.
  static constexpr double kCheckDelay = 3;
  // A receipt refresh that failed is tried again after this delay, doubling up to the maximum,
  // so a store that fails at once does not turn into a tight loop; a refresh that works starts
  // over.
  static constexpr double kFirstRefreshRetryDelay = 2;
  static constexpr double kMaxRefreshRetryDelay = 60;
  // A cancelled order is kept through this many pending-order checks, then dropped.
  static constexpr std::int64_t kCancelledChecksKept = 3;
  // An order to be verified again later is retried after this delay, doubling up to the
  // maximum while it stays unsettled; a verified order starts over.
  static constexpr double kFirstVerifyRetryDelay = 2;
  static constexpr double kMaxVerifyRetryDelay = 60;

  // Created on first use; subscribes to the foreground (check) and terminate (stop observing
  // the queue) notifications.
  static std::shared_ptr<IapManager> sharedManager();
  // Tests only, by convention: a new engine on next use.
  static void resetForTesting();

  // Debug texts to the delegate's iapLog, "[IAP]:" in front; off unless switched on.
  static bool iapLogEnabled;
  void iapLog(const std::string& text);

  std::weak_ptr<IapManagerDelegate> delegate;

  // Opens the vault (first time only), observes the queue, and checks the stored orders a few
  // seconds later.
  void start(const Text& service = std::nullopt, const Text& account = std::nullopt);
  void purchase(const Text& userId, const Text& productId, const Text& serverOrderId);
  void checkPendingOrders();
  bool hasUnfinishedTransaction() const;
  void clearPendingOrders();
  void readReceipt(std::function<void(const Text& receipt)> completion);
  void settleOrder(const OrderRecordPtr& record);
  void onOrderReady(const OrderRecordPtr& record);

  EngineState engineState() const { return engineState_; }
  const std::shared_ptr<OrderVault>& vault() const { return vault_; }
  const OrderRecordPtr& currentRecord() const { return currentRecord_; }
  const Text& serverOrderId() const { return serverOrderId_; }
  const Text& productId() const { return productId_; }
  const Text& userId() const { return userId_; }
  double nextRefreshRetryDelay() const { return refreshRetryDelay_; }

  // An engine error: the iap domain, the code, the code's localized text (empty for others).
  static platform::Error iapError(std::int64_t code);

  // ---- the store's observer ----
  void updatedTransactions(const std::vector<platform::store::TransactionPtr>& transactions) override;
  void restoreCompletedTransactionsFinished() override;
  void restoreCompletedTransactionsFailed(const platform::Error& error) override;

 private:
  IapManager() = default;
  void subscribe();
  void setEngineState(EngineState state);
  void reportError(std::int64_t code);
  void requestProduct(const Text& productId);
  void onProductsAnswer(const std::vector<platform::store::Product>& products);
  void onProductsFailed(const platform::Error& error);
  void handlePurchased(const platform::store::TransactionPtr& t);
  void claimWithReceipt(const OrderRecordPtr& record, const std::string& transactionId, bool madeUp,
                        bool giveUpWithoutReceipt, const std::optional<platform::Error>& storeError);
  bool isCurrentPurchase(const platform::store::Transaction& t) const;
  bool firstReport(const platform::store::Transaction& t);
  void resumeVerification(const OrderRecordPtr& record);
  void retryUnsettledOrders();
  void scheduleVerifyRetry();
  void handleFailed(const platform::store::TransactionPtr& t);
  void onVerifyResult(const OrderRecordPtr& record, VerifyResult result);
  void reportVerifyFailure(const OrderRecordPtr& record, const platform::Error& error, bool current);
  void onRefreshFinished();
  void onRefreshFailed(const platform::Error& error);
  std::shared_ptr<IapManagerDelegate> d() const { return delegate.lock(); }

  Text serverOrderId_, productId_, userId_;
  OrderRecordPtr currentRecord_;
  std::shared_ptr<platform::store::ReceiptRefreshRequest> receiptRequest_;
  std::function<void(const Text&)> pendingReceiptCompletion_;
  std::shared_ptr<OrderVault> vault_;
  std::shared_ptr<OrderVaultDelegate> vaultDelegate_;
  EngineState engineState_ = EngineState::Idle;
  std::weak_ptr<platform::store::ProductsRequest> productRequest_;
  double refreshRetryDelay_ = kFirstRefreshRetryDelay;
  platform::TimerHandle refreshRetry_;
  double verifyRetryDelay_ = kFirstVerifyRetryDelay;
  platform::TimerHandle verifyRetry_;
  // Purchased and failed transactions already taken in this run, by the store's serial and
  // state: the store hands an earlier run's transactions to a new observer while start also
  // takes what the queue holds, and each must be acted on once.
  std::set<std::pair<std::uint64_t, platform::store::TransactionState>> taken_;
  platform::NotificationCenter::ObserverToken foreground_, terminate_;
};

}  // namespace sdk
