// The pending order store: the unsettled App Store orders of this device, kept as one keychain
// item so that an order paid just before the app was killed, or removed and installed again, is
// still verified later. It only persists, matches and hands records on; the purchase engine, its
// one client and delegate, decides every change of status.
//
// A stored record keeps its store transaction id once the store reports one; a record claimed by
// one transaction is never taken over by another.
//
// Main thread only. Every operation re-reads the item (the list is small; nothing is cached);
// every change rewrites it whole, and the keychain replaces its file atomically, so a crash
// leaves the old list or the new one, never half of it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/pay/order_record.h"

namespace sdk {

struct OrderVaultDelegate {
  std::function<void(const OrderRecordPtr& record)> onOrderReady;
};

class OrderVault {
 public:
  // Absent or empty names take the defaults: the bundle identifier followed by ".service" and by
  // ".account".
  static std::shared_ptr<OrderVault> openVault(const Text& service = std::nullopt,
                                               const Text& account = std::nullopt);

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }

  std::vector<OrderRecordPtr> loadAll() const;
  void saveAll(const std::vector<OrderRecordPtr>& records);
  void addIfAbsent(const OrderRecordPtr& record);
  // Matches a purchased transaction to a stored order (by payload, else by product, the most
  // recent first), stores the match as Purchased and hands it to the delegate unless busy.
  void claimForVerification(const OrderRecordPtr& record);
  void updateCheckCount(const OrderRecordPtr& record);
  void updateStatus(const OrderRecordPtr& record);
  // Stores the record's status (and transaction id) on its stored twin, or the record itself
  // when it has none, so that an order to be verified again is found by the next check.
  void keep(const OrderRecordPtr& record);
  void removeOrder(const OrderRecordPtr& record);
  void releaseInFlight(const OrderRecordPtr& record);
  // Hands on the oldest record still waiting in flight, unless busy: records claimed while
  // another was with the delegate are not claimed again (their transaction is already in
  // flight), so nobody else would.
  void dispatchNext();
  void dispatchIfIdle(const OrderRecordPtr& record);
  void removeAll();

  bool busy() const { return busy_; }
  const std::vector<OrderRecordPtr>& inFlight() const { return inFlight_; }

  std::weak_ptr<OrderVaultDelegate> delegate;

 private:
  OrderVault(std::string service, std::string account)
      : service_(std::move(service)), account_(std::move(account)) {}

  std::string service_, account_;
  std::vector<OrderRecordPtr> inFlight_;
  bool busy_ = false;
};

}  // namespace sdk
