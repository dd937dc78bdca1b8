// Orders and receipts: server orders with their payment channels, store receipt checks, and
// the order state the device polls.
#include <cmath>
#include <cstdlib>

#include "platform/foundation/base64.h"
#include "platform/security/crypto.h"
#include "sandbox/envelope.h"
#include "sandbox/operations/operations.h"

namespace sandbox {

namespace {

using Impl = Server::Impl;

// The pay request fields an order keeps.
constexpr const char* kOrderFields[] = {"gameOrderId", "productId", "amount",   "productDesc", "zoneId",
                                        "extraInfo",   "roleId",    "roleName", "roleLevel"};

// The channels offered for an order, with its placeholders filled in.
List offeredChannels(const Impl& s, const Call& c, bool web, const std::string& orderId,
                     const std::string& payToken, const std::string& productId, const std::string& amount) {
  const Value& orders = s.setting("orders");
  auto fill = [&](const std::string& text) {
    return ops::fillPlaceholders(
        text,
        {{"{order}", orderId}, {"{payToken}", payToken}, {"{product}", productId}, {"{amount}", amount}});
  };
  const Value& source = web && orders["webChannels"].isList() ? orders["webChannels"] : orders["channels"];
  List channels;
  Value offered = s.expandValue(source, c.baseUrl);
  if (const List* l = offered.list()) {
    for (const auto& ch : *l) {
      if (!ch.isDict()) continue;
      Dict d;
      for (const auto& [k, v] : *ch.dict()) d.set(k, v.isText() ? Value(fill(*v.text())) : v);
      if (!d.contains("amount")) d.set("amount", amount);
      channels.push_back(d);
    }
  }
  return channels;
}

Reply createOrder(Impl& s, Call& c, bool web) {
  const BundleTable& t = s.table;
  Value body(c.body);
  auto field = [&](const char* name) { return t.fromWire("PayRequest", body, name); };
  for (const char* required : {"gameOrderId", "productId", "amount"}) {
    if (isBlank(field(required)))
      return Reply::error(std::string("order needs ") + t.fieldKey("PayRequest", required));
  }
  std::string productId = field("productId").textOr();
  std::string amount = field("amount").description();
  char* end = nullptr;
  double value = std::strtod(amount.c_str(), &end);
  if (end == amount.c_str() || *end != '\0' || !std::isfinite(value) || value < 0) {
    return Reply::error("amount must be a decimal number");
  }
  const Value& orders = s.setting("orders");
  std::string currency = orders["currency"].textOr("USD");
  std::string orderId = "SO" + randomHex(8);
  std::string payToken = randomHex(16);
  Dict params;
  for (const char* f : kOrderFields) {
    if (!field(f).isNone()) params.set(f, field(f));
  }
  s.store.query(
      "INSERT INTO orders(order_id, user_id, device_id, app_key, game_order_id, product_id, amount, "
      "currency, web, state, params, pay_token, created, updated) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      {orderId, c.session["user_id"], c.deviceId, c.appKey, field("gameOrderId").description(), productId,
       amount, currency, web ? 1 : 0, order_state::kOpen, Value(params).toJson(), payToken, ops::now(),
       ops::now()});

  Dict result{{"showChannelPage", orders["showChannelPage"].boolOr(true)},
              {"currency", currency},
              {"serverOrderId", orderId},
              {"channels", offeredChannels(s, c, web, orderId, payToken, productId, amount)},
              {"amount", amount}};
  for (const char* f : {"pageText", "headerText", "promoText"}) {
    Value v = s.expandValue(orders[f], c.baseUrl);
    if (v.isText()) result.set(f, v);
  }
  return Reply::ok(Dict{{t.text("keyAnswerData"), t.toWire("OrderResult", result)}});
}

Reply orderState(Impl& s, Call& c) {
  const BundleTable& t = s.table;
  std::string orderId = c.body[t.text("keyAnswerData")][t.text("keyId")].textOr();
  Value order = s.store.one("SELECT order_id, state FROM orders WHERE order_id = ? AND user_id = ?",
                            {orderId, c.session["user_id"]});
  if (!order.isDict()) return Reply::error("no such order");
  return Reply::ok(Dict{{t.text("keyAnswerData"),
                         Dict{{t.text("keyOrderState"), order["state"]}, {t.text("keyId"), orderId}}}});
}

// One receipt verification: the order it is for and the transaction the device names.
struct ReceiptCheck {
  std::string orderId;
  std::string productId;
  std::string wantedTransaction;  // empty: the device did not say which
  Value order;
};

// Notes a receipt that is not valid for the order and ends the open order as failed, so the
// device stops waiting for it.
Reply rejectReceipt(Impl& s, const ReceiptCheck& check, const std::string& reason,
                    const std::string& transactionId) {
  Store::Transaction tx(s.store);
  s.store.query(
      "INSERT INTO receipts(order_id, transaction_id, product_id, document, valid, reason, created) "
      "VALUES(?,?,?,?,0,?,?)",
      {check.orderId, transactionId, check.productId, Value::null(), reason, ops::now()});
  s.store.query("UPDATE orders SET state = ?, updated = ? WHERE order_id = ? AND state = ?",
                {order_state::kFailed, ops::now(), check.orderId, order_state::kOpen});
  tx.commit();
  return Reply::error("receipt refused: " + reason);
}

// The receipt's document when its signature holds and it is for this app; else why not.
Value receiptDocument(const Impl& s, const Call& c, const std::string& receipt, std::string* whyNot) {
  auto outer = platform::base64::decode(receipt);
  Value wrapper = outer ? Value::parseJson(*outer) : Value();
  std::string signature = wrapper["signature"].textOr();
  auto payload = platform::base64::decode(wrapper["payload"].textOr());
  if (!wrapper.isDict() || !payload || signature.empty()) {
    *whyNot = "not a store receipt";
    return {};
  }
  // The secret is configuration shared with the devices' store; without one no receipt can be
  // trusted, so none is.
  std::string secret = s.setting("store.receiptSecret").textOr();
  if (secret.empty()) {
    *whyNot = "no receipt secret configured";
    return {};
  }
  auto mac = platform::crypto::hmacSha256(secret, payload->data(), payload->size());
  if (!envelope::constantTimeEquals(platform::crypto::hex(mac), signature)) {
    *whyNot = "bad signature";
    return {};
  }
  Value doc = Value::parseJson(*payload);
  if (!doc.isDict()) {
    *whyNot = "receipt document is not a JSON object";
    return {};
  }
  std::string expectedBundle = s.appFor(c.appKey)["bundleId"].textOr(
      s.table.fromWire("CommonParams", Value(c.body), "bundleId").textOr());
  if (!expectedBundle.empty() && doc["bundleId"].textOr() != expectedBundle) {
    *whyNot = "receipt is for another app";
    return {};
  }
  return doc;
}

bool paidAnOrder(Impl& s, const std::string& transactionId) {
  return s.store.one("SELECT order_id FROM receipts WHERE transaction_id = ? AND valid = 1", {transactionId})
      .isDict();
}

// The receipt's transaction of the order's product: the one the device names; else, since a
// receipt holds every purchase of the device, the first one that has not paid an order yet (the
// first of the product would be an older purchase, which paid another order). Empty when there
// is none.
std::string pickTransaction(Impl& s, const ReceiptCheck& check, const Value& doc) {
  const List* txs = doc["transactions"].list();
  if (!txs) return {};
  for (const auto& tr : *txs) {
    std::string id = tr["transactionId"].textOr();
    if (tr["productId"].textOr() != check.productId || id.empty() || tr["quantity"].intOr(1) < 1) continue;
    if (check.wantedTransaction.empty() ? !paidAnOrder(s, id) : id == check.wantedTransaction) return id;
  }
  return {};
}

Reply creditOrder(Impl& s, const ReceiptCheck& check, const std::string& transactionId, const Value& doc) {
  Store::Transaction tx(s.store);
  Value used =
      s.store.one("SELECT order_id FROM receipts WHERE transaction_id = ? AND valid = 1", {transactionId});
  if (used.isDict()) {
    if (used["order_id"].textOr() == check.orderId) return Reply::ok();  // a repeated verification
    tx.commit();
    return rejectReceipt(s, check, "transaction " + transactionId + " already paid another order",
                         transactionId);
  }
  // A failed order (an earlier receipt for it was refused) is still paid by a valid payment of
  // its own: the player was charged for it.
  s.store.query(
      "INSERT INTO receipts(order_id, transaction_id, product_id, document, valid, created) "
      "VALUES(?,?,?,?,1,?)",
      {check.orderId, transactionId, check.productId, doc.toJson(), ops::now()});
  s.store.query("UPDATE orders SET state = ?, updated = ? WHERE order_id = ?",
                {order_state::kPaid, ops::now(), check.orderId});
  tx.commit();
  return Reply::ok();
}

Reply verifyReceipt(Impl& s, Call& c) {
  const BundleTable& t = s.table;
  Value body(c.body);
  ReceiptCheck check;
  check.orderId = t.fromWire("VerifyRecord", body, "serverOrderId").textOr();
  check.wantedTransaction = t.fromWire("VerifyRecord", body, "transactionId").textOr();
  check.order = s.store.one("SELECT * FROM orders WHERE order_id = ? AND user_id = ?",
                            {check.orderId, c.session["user_id"]});
  if (!check.order.isDict()) return Reply::error("no such order");
  check.productId = check.order["product_id"].textOr();

  std::string whyNot;
  Value doc = receiptDocument(s, c, t.fromWire("VerifyRecord", body, "receipt").textOr(), &whyNot);
  if (!doc.isDict()) return rejectReceipt(s, check, whyNot, check.wantedTransaction);
  // Verified again without naming its payment: an order already paid stays paid, and takes no
  // second payment of the product.
  if (check.wantedTransaction.empty() &&
      s.store.one("SELECT order_id FROM receipts WHERE order_id = ? AND valid = 1", {check.orderId}).isDict())
    return Reply::ok();
  std::string transactionId = pickTransaction(s, check, doc);
  if (transactionId.empty())
    return rejectReceipt(s, check, "no transaction for product " + check.productId, check.wantedTransaction);
  return creditOrder(s, check, transactionId, doc);
}

}  // namespace

void Server::Impl::addOrderOperations() {
  add("pathCreateOrder", Access::LoggedIn, [this](Call& c) { return createOrder(*this, c, false); });
  add("pathCreateOrderWeb", Access::LoggedIn, [this](Call& c) { return createOrder(*this, c, true); });
  add("pathOrderState", Access::LoggedIn, [this](Call& c) { return orderState(*this, c); });
  add("pathOrderStateWeb", Access::LoggedIn, [this](Call& c) { return orderState(*this, c); });
  add("pathVerifyReceipt", Access::LoggedIn, [this](Call& c) { return verifyReceipt(*this, c); });
}

}  // namespace sandbox
