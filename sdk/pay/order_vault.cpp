/*
 * Keeps unsettled orders as a JSON list in the keychain and, beside it in memory, a queue of the
 * records being verified. Edits to stored orders follow one path: load the list, change the
 * matching record, save it all. A purchased transaction enters through claimForVerification, which
 * marks its stored order, queues it and hands it to the delegate. From then on busy_ holds back
 * further hand-overs until releaseInFlight clears it, and dispatchNext then offers the front of
 * the queue. Loading makes new record objects, so later edits to the stored list do not reach the
 * queued ones.
 */
#include "sdk/pay/order_vault.h"

#include <algorithm>

#include "platform/device/environment.h"
#include "platform/security/keychain.h"

namespace sdk {

std::shared_ptr<OrderVault> OrderVault::openVault(const Text& service, const Text& account) {
  std::string bundleId = platform::Environment::shared().bundleId();
  std::string s = service && !service->empty() ? *service : bundleId + ".service";
  std::string a = account && !account->empty() ? *account : bundleId + ".account";
  // The constructor is private, so make_shared could not call it.
  return std::shared_ptr<OrderVault>(new OrderVault(std::move(s), std::move(a)));
}

std::vector<OrderRecordPtr> OrderVault::loadAll() const {
  std::vector<OrderRecordPtr> out;
  auto text = platform::Keychain::shared().readText(service_, account_);
  if (!text) return out;
  Value doc = Value::parseJson(*text);
  const List* list = doc.list();
  // A missing item and one whose value is not a list both read as no orders. List elements that
  // are not objects are skipped, and so are gone after the next save.
  if (!list) return out;
  for (const Value& element : *list)
    if (const Dict* d = element.dict()) out.push_back(OrderRecord::fromStoredForm(*d));
  return out;
}

void OrderVault::saveAll(const std::vector<OrderRecordPtr>& records) {
  List list;
  list.reserve(records.size());
  for (const auto& r : records)
    if (r) list.push_back(r->toStoredForm());
  // A failed write is not reported: the engine carries on with the records it holds.
  platform::Keychain::shared().writeText(service_, account_, Value(std::move(list)).toJson());
}

void OrderVault::addIfAbsent(const OrderRecordPtr& record) {
  if (!record) return;
  auto list = loadAll();
  if (std::any_of(list.begin(), list.end(), [&](const OrderRecordPtr& r) { return r->sameOrder(record); }))
    return;
  list.push_back(record);
  saveAll(list);
}

void OrderVault::claimForVerification(const OrderRecordPtr& record) {
  if (!record) return;
  // Without an id the check is skipped: two absent ids compare equal, so one waiting record
  // without an id would block all others like it.
  if (record->transactionId && std::any_of(inFlight_.begin(), inFlight_.end(), [&](const OrderRecordPtr& r) {
        return r->transactionId == record->transactionId;
      }))
    return;
  auto list = loadAll();
  OrderRecordPtr chosen;
  // New records are appended, so walking backwards meets the most recent one first.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    OrderRecord& stored = **it;
    // An order another transaction has paid is not this transaction's.
    if (stored.transactionId && record->transactionId && !record->madeUpTransactionId &&
        stored.transactionId != record->transactionId)
      continue;
    // A record with a payload matches by payload alone. If none is equal, it does not fall back to
    // the product, even when a stored order has the same one.
    if (record->payload()) {
      if (stored.payload() != record->payload()) continue;
      stored.transactionId = record->transactionId;
      stored.madeUpTransactionId = record->madeUpTransactionId;
      stored.status = OrderStatus::Purchased;
      if (record->receipt) stored.receipt = record->receipt;
    } else {
      // The first test keeps two absent product ids from counting as a match.
      if (!stored.productId() || stored.productId() != record->productId()) continue;
      stored.transactionId = record->transactionId;
      stored.madeUpTransactionId = record->madeUpTransactionId;
      // The transaction lost its payload: it takes over the stored order's, and with it the
      // server order id it is verified under.
      record->setPayload(stored.payload());
      if (record->receipt) stored.receipt = record->receipt;
      stored.status = OrderStatus::Purchased;
    }
    chosen = *it;
    break;
  }
  saveAll(list);
  // A transaction with no stored order is still verified, but from memory: it is queued here
  // without being added to the stored list.
  if (!chosen) chosen = record;
  inFlight_.push_back(chosen);
  dispatchIfIdle(chosen);
}

void OrderVault::dispatchIfIdle(const OrderRecordPtr& record) {
  if (busy_) return;
  auto d = delegate.lock();
  if (!d || !d->onOrderReady) return;
  // Set before the call, because the delegate may finish and call releaseInFlight inside it;
  // setting it afterwards would leave the vault busy with nothing running.
  busy_ = true;
  d->onOrderReady(record);
}

void OrderVault::updateCheckCount(const OrderRecordPtr& record) {
  if (!record) return;
  auto list = loadAll();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (!(*it)->sameOrder(record)) continue;
    (*it)->checkCount = record->checkCount;
    break;
  }
  saveAll(list);
}

void OrderVault::updateStatus(const OrderRecordPtr& record) {
  if (!record) return;
  auto list = loadAll();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // Only the most recent match is changed, whereas removeOrder drops all matches.
    if (!(*it)->sameOrder(record)) continue;
    (*it)->status = record->status;
    if (record->storeError) (*it)->storeError = record->storeError;
    break;
  }
  saveAll(list);
}

void OrderVault::keep(const OrderRecordPtr& record) {
  if (!record) return;
  auto list = loadAll();
  auto twin =
      std::find_if(list.rbegin(), list.rend(), [&](const OrderRecordPtr& r) { return r->sameOrder(record); });
  if (twin == list.rend()) {
    list.push_back(record);
  } else {
    (*twin)->status = record->status;
    if (record->storeError) (*twin)->storeError = record->storeError;
    // An id already stored stays; only an absent one is filled in.
    if (!(*twin)->transactionId) (*twin)->transactionId = record->transactionId;
  }
  saveAll(list);
}

void OrderVault::removeOrder(const OrderRecordPtr& record) {
  auto list = loadAll();
  if (record)
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const OrderRecordPtr& r) { return r->sameOrder(record); }),
               list.end());
  saveAll(list);
}

void OrderVault::releaseInFlight(const OrderRecordPtr& record) {
  if (record) {
    auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const OrderRecordPtr& r) {
      return r->transactionId == record->transactionId;
    });
    if (it != inFlight_.end()) inFlight_.erase(it);
  }
  // Cleared even for a null or unknown record, so the queue cannot stay blocked. The next record
  // goes out only when dispatchNext is called.
  busy_ = false;
}

void OrderVault::dispatchNext() {
  // The front record stays queued while the delegate has it; releaseInFlight takes it out.
  if (!inFlight_.empty()) dispatchIfIdle(inFlight_.front());
}

void OrderVault::removeAll() {
  platform::Keychain::shared().remove(service_, account_);
}

}  // namespace sdk
