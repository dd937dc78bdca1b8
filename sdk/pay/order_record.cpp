/*
 * Builds order records for new payments, converts them to and from the dictionary that is stored,
 * and decides whether two records mean the same order. Both ways of building a record pass the
 * payload through setPayload, which derives the price, order id, user id and currency from its
 * JSON. Those four are not stored separately, so the payload text must survive storage unchanged.
 * Most key names come from the configured string table.
 */
#include "sdk/pay/order_record.h"

#include <cmath>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/utf8.h"
#include "sdk/config/sdk_config.h"

namespace sdk {

namespace {

const StringTable* strings() {
  static const StringTable kEmpty;
  auto t = SdkConfig::shared().stringTable();
  // The configuration keeps the table for the process; a reset in tests swaps it between calls
  // only, never while a record is being read or written.
  return t ? t.get() : &kEmpty;
}

Text member(const Value& object, const Text& key) {
  if (!key || key->empty()) return std::nullopt;
  const Value& v = object[*key];
  if (!v.isText()) return std::nullopt;
  return v.textOr();
}

}  // namespace

OrderRecordPtr OrderRecord::recordForPayment(const Text& productId, const Text& payload) {
  auto r = std::make_shared<OrderRecord>(productId);
  r->setPayload(payload);
  r->status = OrderStatus::Started;
  r->createdAt = platform::MainLoop::shared().wallTime();
  r->checkCount = 0;
  return r;
}

void OrderRecord::setPayload(Text payload) {
  payload_ = std::move(payload);
  // A payload that is not valid UTF-8 or not a JSON object is still kept as text; only the derived
  // fields are left untouched.
  if (!payload_ || !platform::utf8::isValid(*payload_)) return;
  Value object = Value::parseJson(*payload_);
  if (!object.isDict()) return;
  const StringTable* t = strings();
  price_ = member(object, t->keyPayloadPrice);
  serverOrderId_ = member(object, t->keyPayloadOrderId);
  userId_ = member(object, t->keyPayloadUserId);
  currency_ = member(object, t->keyPayloadCurrency);
}

OrderRecordPtr OrderRecord::fromStoredForm(const Dict& stored) {
  const StringTable* t = strings();
  Value d(stored);
  auto key = [](const Text& k) { return k ? *k : std::string(); };
  auto r = std::make_shared<OrderRecord>(member(d, t->keyOrderProductId));
  r->setPayload(member(d, t->keyOrderPayload));
  const Value& status = d[key(t->keyOrderStatus)];
  // The range is checked before the cast because converting an out-of-range number is not
  // reliable. A status of -1 is ignored and the record keeps its default.
  if (status.isNumber() && status.doubleOr() >= 0 && status.doubleOr() <= 4294967295.0)
    r->status = static_cast<OrderStatus>(static_cast<unsigned>(status.intOr()));
  const Value& date = d[key(t->keyOrderDate)];
  if (date.isNumber() && std::isfinite(date.doubleOr())) r->createdAt = date.doubleOr();
  const Value& count = d[kCheckCountKey];
  r->checkCount = count.isNumber() ? count.intOr() : 0;
  const Value& transaction = d[kTransactionIdKey];
  if (transaction.isText() && !transaction.textOr().empty()) r->transactionId = transaction.textOr();
  return r;
}

Dict OrderRecord::toStoredForm() const {
  const StringTable* t = strings();
  Dict d;
  auto put = [&](const Text& key, Value v) {
    if (key && !key->empty() && !v.isAbsent()) d.set(*key, std::move(v));
  };
  put(t->keyOrderProductId, productId_ ? Value(*productId_) : Value());
  put(t->keyOrderPayload, payload_ ? Value(*payload_) : Value());
  put(t->keyOrderStatus, Value(static_cast<unsigned>(status)));
  put(t->keyOrderDate, createdAt ? Value(*createdAt) : Value());
  d.set(kCheckCountKey, checkCount);
  // A made-up id is left out, so after reloading, sameOrder has to match this record by payload or
  // a later criterion.
  if (transactionId && !madeUpTransactionId) d.set(kTransactionIdKey, *transactionId);
  return d;
}

// The first identifier present on both sides decides alone: equal payloads do not rescue differing
// transaction ids. Without a product id on both sides, only the same object matches.
bool OrderRecord::sameOrder(const OrderRecord* other) const {
  if (other == this) return true;
  if (!other) return false;
  bool sameProduct = productId_ && other->productId_ && *productId_ == *other->productId_;
  if (transactionId && other->transactionId) return sameProduct && *transactionId == *other->transactionId;
  if (payload_ && other->payload_) return sameProduct && *payload_ == *other->payload_;
  if (serverOrderId_ && other->serverOrderId_)
    return sameProduct && *serverOrderId_ == *other->serverOrderId_;
  // Last resort: creation times 1000 and 1059 match, 1000 and 1060 do not.
  if (createdAt && other->createdAt) return sameProduct && std::fabs(*createdAt - *other->createdAt) < 60.0;
  return false;
}

}  // namespace sdk
