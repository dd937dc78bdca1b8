// The App Store stand-in (see docs/store-sandbox.md): the product catalogue, products requests,
// the default payment queue with its observers, transactions, the app's receipt and receipt
// refresh requests, and a control API that scripts what the store answers.
//
// Everything runs on the main loop, as the phone's store framework calls back on the main
// thread: every answer and every transaction update is posted there, never delivered from
// inside the call that caused it.
//
// State that outlives the process lives where the phone keeps it: unfinished transactions and
// the issued transactions in <device>/store/ (they survive a reinstall, and unfinished ones are
// handed to the first observer of the next run), the receipt in the app container
// (<container>/StoreKit/receipt, gone with a reinstall until a receipt refresh).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/value.h"

namespace platform::store {

// The store framework's error domain and the codes this sandbox uses.
inline constexpr const char* kErrorDomain = "SKErrorDomain";
inline constexpr std::int64_t kErrorUnknown = 0;
inline constexpr std::int64_t kErrorPaymentCancelled = 2;
// What a receipt refresh may fail with on the phone when the player's store account is gone.
inline constexpr std::int64_t kErrorCloudServiceRevoked = 16;
Error storeError(std::int64_t code);

// One entry of the product catalogue. `price` is decimal text ("0.99"); `localizedPrice` is the
// price formatted for the device's locale in the product's currency.
struct Product {
  std::string productIdentifier;
  std::string localizedTitle;
  std::string localizedDescription;
  std::string price;
  std::string currencyCode;
  std::string currencySymbol;
  std::string localizedPrice;
};

// The catalogue file: {"products": [{"id", "title", "description", "price", "currencyCode",
// "currencySymbol"}]}. Entries without an id or with a price that is not decimal text are left
// out; a missing or broken file is an empty catalogue.
std::vector<Product> loadCatalogue(const std::string& path);
// The catalogue of this run: the device profile's store.catalogue (a path; relative to the app
// folder), else <app>/StoreProducts.json.
std::string cataloguePath();
// `price` in `currencyCode` for an ICU locale ("en_US", "ru_RU"); empty when ICU refuses.
std::string formatPrice(const std::string& price, const std::string& currencyCode, const std::string& locale);

class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
 public:
  struct Delegate {
    std::function<void(const std::vector<Product>& products, const std::vector<std::string>& invalidIds)>
        onResponse;
    std::function<void(const Error& error)> onFailure;
  };
  static std::shared_ptr<ProductsRequest> create(std::vector<std::string> productIds);
  Delegate delegate;
  const std::vector<std::string>& productIds() const { return ids_; }
  // The answer arrives on the main loop; a request that is cancelled first never answers.
  // The store holds a running request, so the client may keep a weak reference only. Starting
  // twice answers once.
  void start();
  void cancel();

 private:
  explicit ProductsRequest(std::vector<std::string> ids) : ids_(std::move(ids)) {}
  std::vector<std::string> ids_;
  TimerHandle timer_;
  bool started_ = false;
};

class ReceiptRefreshRequest : public std::enable_shared_from_this<ReceiptRefreshRequest> {
 public:
  struct Delegate {
    std::function<void()> onFinished;
    std::function<void(const Error& error)> onFailure;
  };
  static std::shared_ptr<ReceiptRefreshRequest> create();
  Delegate delegate;
  // Writes the receipt again from the issued transactions (after the scripted delay), unless
  // the script makes it fail or no receipt secret is set.
  void start();
  void cancel();

 private:
  ReceiptRefreshRequest() = default;
  TimerHandle timer_;
  bool started_ = false;
};

struct Payment {
  std::string productIdentifier;
  std::int64_t quantity = 1;
  std::optional<std::string> applicationUsername;
};

enum class TransactionState { Purchasing = 0, Purchased = 1, Failed = 2, Restored = 3, Deferred = 4 };

struct Transaction {
  std::uint64_t serial = 0;  // the sandbox's own handle; stable across restarts
  TransactionState state = TransactionState::Purchasing;
  std::optional<std::string> transactionIdentifier;
  // The identifier the purchase has in the receipt, also when the app's copy comes without one.
  std::string issuedIdentifier;
  Payment payment;
  std::optional<Error> error;  // failed transactions
  double date = 0;             // seconds since 1970
};
using TransactionPtr = std::shared_ptr<Transaction>;

class PaymentQueueObserver {
 public:
  virtual ~PaymentQueueObserver() = default;
  virtual void updatedTransactions(const std::vector<TransactionPtr>& transactions) = 0;
  virtual void restoreCompletedTransactionsFinished() {}
  virtual void restoreCompletedTransactionsFailed(const Error& /*error*/) {}
};

// What the store does with a purchase. Read from the device profile (store.purchase for every
// product, store.products.<id> per product) or set through StoreControl.
struct PurchaseBehaviour {
  enum class Outcome { Approve, Cancel, Fail, Defer, Interrupt };
  Outcome outcome = Outcome::Approve;
  std::int64_t failCode = kErrorUnknown;  // Fail and Interrupt
  bool dropIdentifier = false;            // the purchased transaction comes without identifier
  bool dropApplicationUsername = false;   // the transaction's payment loses the text
  double delay = 0.1;                     // seconds between purchasing and the outcome

  // The members of `v` ("outcome": approve|cancel|fail|defer|interrupt, "code",
  // "dropIdentifier", "dropApplicationUsername", "delay") over `base`.
  static PurchaseBehaviour fromValue(const Value& v, PurchaseBehaviour base);
  static PurchaseBehaviour fromValue(const Value& v);
};

class PaymentQueue {
 public:
  static PaymentQueue& defaultQueue();
  static bool canMakePayments() { return true; }

  // Observers are held weakly. The first observer of a run receives, in one update posted to
  // the main loop, the unfinished transactions of earlier runs.
  void addObserver(const std::shared_ptr<PaymentQueueObserver>& observer);
  void removeObserver(const std::shared_ptr<PaymentQueueObserver>& observer);

  // Queues a purchasing transaction (reported on the main loop), then the scripted outcome.
  void addPayment(const Payment& payment);
  // Takes a transaction off the queue for good (a purchasing one is refused, as on the phone).
  void finishTransaction(const TransactionPtr& transaction);
  // Reports every issued, unrefunded purchase again as restored transactions.
  void restoreCompletedTransactions();
  // The unfinished transactions known to this run, oldest first.
  std::vector<TransactionPtr> transactions() const;

  // Tests: forget the in-memory queue and the running requests so the next use reads the device
  // folder again, as a new process would; what the old queue had scheduled does nothing.
  static void resetForTesting();

  struct Impl;

 private:
  PaymentQueue();
  std::shared_ptr<Impl> impl_;
};

// The control API: what tests, the automation runner and the demo use to script the store.
// Settings made here override the device profile until reset().
class StoreControl {
 public:
  static void setProductBehaviour(const std::string& productId, const PurchaseBehaviour& behaviour);
  static void setDefaultBehaviour(const PurchaseBehaviour& behaviour);
  // One-off behaviours, used by the next purchases in order (before any per-product one).
  static void pushNextPurchase(const PurchaseBehaviour& behaviour);
  // Products requests and receipt refreshes fail with `code` (absent: answer normally).
  static void setProductsFailure(std::optional<std::int64_t> code);
  static void setReceiptRefreshFailure(std::optional<std::int64_t> code);
  // Settles deferred and interrupted purchases (of one product, or all when empty): approved
  // ones arrive as purchased transactions, the others fail as cancelled (deferred) or are
  // dropped (interrupted). Answers how many were settled.
  static int resolve(const std::string& productId = {}, bool approve = true);
  // Takes an issued transaction out of the receipt (rewritten at once); false when unknown.
  static bool refund(const std::string& transactionIdentifier);
  // Back to the device profile's behaviours; clears one-off behaviours and failures.
  static void reset();
  // The issued transactions of this device, as they appear in the receipt document.
  static List issuedTransactions();
  // Tests: called after each of the store's file writes (queue, issued purchases, receipt), the
  // points where a kill leaves the device folder as it then is. Empty: nothing is called.
  static void setWriteObserverForTesting(std::function<void()> observer);
};

// The receipt file's bytes, or absent when the app has none.
std::optional<Bytes> readReceipt();
// The receipt text for an app and its transactions: Base64 of {"payload": Base64(document),
// "signature": hex HMAC-SHA256(secret, document)} — the form the sandbox server verifies.
std::string makeReceipt(const std::string& bundleId, const List& transactions, const std::string& secret);
// Checks a receipt made by makeReceipt: the document when the signature holds, else absent.
Value verifyReceipt(std::string_view receiptText, const std::string& secret);

}  // namespace platform::store
