// One unsettled App Store order, as the purchase engine follows it and the order vault keeps it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/error.h"
#include "sdk/resources/record.h"

namespace sdk {

enum class OrderStatus : unsigned {
  Started = 0,      // the payment entered the store queue
  Cancelled = 1,    // the player cancelled; kept and counted by the pending-order checks
  Failed = 2,       // the store payment failed for another reason
  Purchased = 3,    // matched to a purchased transaction, waiting for verification
  VerifyRetry = 4,  // to be verified again later
  Rejected = 5,     // refused by the server for good
  Verified = 6,     // confirmed by the server
};

class OrderRecord;
using OrderRecordPtr = std::shared_ptr<OrderRecord>;

class OrderRecord {
 public:
  // The JSON keys of checkCount and transactionId in the stored form (the other keys are
  // string-table entries).
  static constexpr const char* kCheckCountKey = "checkCount";
  static constexpr const char* kTransactionIdKey = "transactionId";

  explicit OrderRecord(Text productId) : productId_(std::move(productId)) {}

  // A new record for a payment: status Started, made now, checkCount 0.
  static OrderRecordPtr recordForPayment(const Text& productId, const Text& payload);
  // A record read back from the stored form: no receipt or store error, and a transaction id
  // only once the store has reported one (records of older versions have none).
  static OrderRecordPtr fromStoredForm(const Dict& stored);
  Dict toStoredForm() const;

  // The equality rule of orders: transaction ids, else payloads, else server order ids, else
  // creation dates less than 60 seconds apart — each only with equal product ids.
  bool sameOrder(const OrderRecord* other) const;
  bool sameOrder(const OrderRecordPtr& other) const { return sameOrder(other.get()); }
  bool operator==(const OrderRecord& other) const { return sameOrder(&other); }

  // Kept with the stored record once the store reports it, so that a retry from the vault
  // names its own payment and finds its own transaction to finish.
  Text transactionId;
  // The store gave the transaction no identifier and the engine made one up: it names the
  // payment in this run only, so it is neither stored nor sent to the server.
  bool madeUpTransactionId = false;
  std::optional<double> createdAt;  // seconds since 1970
  OrderStatus status = OrderStatus::Started;
  Text receipt;  // Base64 of the App Store receipt read for this order
  std::optional<platform::Error> storeError;
  std::int64_t checkCount = 0;

  const Text& productId() const { return productId_; }
  const Text& payload() const { return payload_; }
  // Stores the text as given; when it is a JSON object, its four members replace the derived
  // fields (a missing member leaves its field absent); otherwise they keep their values.
  void setPayload(Text payload);

  const Text& userId() const { return userId_; }
  const Text& serverOrderId() const { return serverOrderId_; }
  const Text& price() const { return price_; }
  const Text& currency() const { return currency_; }

 private:
  Text productId_;
  Text payload_;
  Text userId_, serverOrderId_, price_, currency_;
};

}  // namespace sdk
