// The payment flow: turns a pay call into a paid and verified order. It has the SDK server
// create the order, picks the payment channel the answer offers (App Store, a web payment page,
// or the partner plug-in), runs it, has the App Store receipt verified, polls the order's state
// until the server settles it, and reports success, failure with a message, or cancellation to
// its delegate, the core. It is the purchase engine's delegate and the channel page's.
//
// A store purchase is verified under the order of its own payment, and only a receipt the
// server refuses ends it unpaid; anything short of a verdict leaves it to be verified again. The
// core hears of a paid order at most once per server order id (see ReportedOrders).
//
// Main thread only: server answers arrive there and every delay uses the main loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/value.h"
#include "sdk/pay/channel_page_delegate.h"
#include "sdk/pay/iap_manager.h"
#include "sdk/pay/pay_records.h"

namespace sdk {

// The server operations of the flow; the default sends them through SdkApi. Tests put a
// recording one in its place.
class PayServer {
 public:
  using Success = std::function<void(const Dict& answer)>;
  using Failure = std::function<void(const platform::Error& error)>;
  virtual ~PayServer() = default;
  virtual void createOrder(bool web, const Dict& params, Success success, Failure failure) = 0;
  virtual void verifyReceipt(const Dict& params, Success success, Failure failure) = 0;
  // The request layer repeats the query while the order is open, up to maxTries more times.
  virtual void queryOrderState(bool web, const std::string& orderId, int maxTries, int tryNumber,
                               Success success, Failure failure) = 0;
  static std::shared_ptr<PayServer> sdkApiServer();
};

// What the flow needs of the core: the outcome of a payment, links, and the partner plug-in.
class PayManagerDelegate {
 public:
  virtual ~PayManagerDelegate() = default;
  virtual void openPayLink(const std::string& link) = 0;
  virtual void onPaySucceeded(bool webInitiated, const PayRequest& request) = 0;
  // An absent or blank message shows no alert.
  virtual void onPayFailed(bool webInitiated, const Text& message) = 0;
  virtual void onPayCancelled(bool webInitiated) = 0;
  // True when the partner plug-in takes the payment over (it then reports it itself).
  virtual bool payViaPartnerIfEligible(const PayChannel& channel, const PayRequest& request) = 0;
};

// The order state the server answers for an order; any other value is still open.
enum class ServerOrderState : std::int64_t { Failed = -1, Paid = 1 };

class PayManager : public ChannelPageDelegate,
                   public IapManagerDelegate,
                   public std::enable_shared_from_this<PayManager> {
 public:
  static constexpr int kVerifyRetries = 3;
  static constexpr double kVerifyRetryDelay = 2;
  static constexpr int kOrderStateTries = 10;
  // After a failure that is not the server's, the order state is asked again after this delay,
  // doubling up to the maximum; an answer starts over.
  static constexpr double kFirstPollRetryDelay = 2;
  static constexpr double kMaxPollRetryDelay = 60;
  // The reset's indicator: "done" after 2 s, gone after 3 s.
  static constexpr double kResetDoneDelay = 2;
  static constexpr double kResetHideDelay = 3;
  // The buttons of the web payment question, in the order shown.
  static constexpr int kWebPayCancelButton = 0;
  static constexpr int kWebPayDoneButton = 1;

  static std::shared_ptr<PayManager> shared();
  // Tests only, by convention: a new manager with the default server on next use.
  static void resetForTesting();

  void setServer(std::shared_ptr<PayServer> server) { server_ = std::move(server); }
  void setDelegate(const std::shared_ptr<PayManagerDelegate>& d) { delegate_ = d; }

  bool webInitiated() const { return webInitiated_; }
  const std::optional<PayRequest>& currentRequest() const { return currentRequest_; }
  double nextPollRetryDelay() const { return pollRetryDelay_; }

  // Makes this the engine's delegate and starts the engine (after every login).
  void attachEngine();
  void pay(const PayRequest& request, bool webInitiated);
  void resetStorePurchases();

  // ---- the channel page ----
  void onChannelChosen(const PayChannel& channel) override;
  void onChannelPageClosed() override;

  // ---- the engine ----
  void verifyOrder(const OrderRecordPtr& record, VerifyCompletion completion) override;
  void onEngineStateChanged(EngineState state) override;
  void onPurchaseFailed(const OrderRecordPtr& record, const std::optional<platform::Error>& error) override;
  void onProductResult(const std::optional<platform::store::Product>& product,
                       const std::optional<platform::Error>& error) override;

  // One verification of a store purchase: the request sent, the payment reported at the end,
  // and the engine's completion (called once).
  struct Verification {
    VerifyRecord record;
    PayRequest request;
    VerifyCompletion completion;
    std::optional<platform::Error> refusal;  // the server refused the receipt send
  };

  // ---- internal steps, public for tests ----
  void payWithChannel(const PayChannel& channel, const Text& productId, const Text& orderId);
  void askWebPaymentResult(const Text& orderId);
  void queryOrderState(const Text& orderId);
  void sendVerification(const std::shared_ptr<Verification>& verification, int maxRetries, int tryNumber);
  void pollOrderState(const std::shared_ptr<Verification>& verification);

  // fmtErrorWithCode with the error's description and code.
  static std::string formattedError(const platform::Error& error);

 private:
  PayManager();
  std::shared_ptr<PayManagerDelegate> delegate() const { return delegate_.lock(); }
  void failed(const Text& message);
  // Tells the game once per server order id.
  void succeeded(const PayRequest& request);
  void cancelled();
  bool isCurrentOrder(const Text& orderId) const;
  void endVerification(const std::shared_ptr<Verification>& verification, VerifyResult result);
  void verified(const std::shared_ptr<Verification>& verification);
  // No verdict on the receipt: the engine keeps the order to try again, and the game hears a
  // failure once a run per order.
  void unsettled(const std::shared_ptr<Verification>& verification, VerifyResult result, const Text& message);

  bool webInitiated_ = false;
  std::optional<PayRequest> currentRequest_;
  std::weak_ptr<PayManagerDelegate> delegate_;
  std::shared_ptr<PayServer> server_;
  double pollRetryDelay_ = kFirstPollRetryDelay;
  std::set<std::string> failuresReported_;
};

}  // namespace sdk
