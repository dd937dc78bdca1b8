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

// The pay request fields an order keeps.
constexpr const char* kOrderFields[] = {"gameOrderId", "productId", "amount",   "productDesc", "zoneId",
                                        "extraInfo",   "roleId",    "roleName", "roleLevel"};

}  // namespace

void Server::Impl::addOrderOperations() {
  auto T = [this](const char* entry) { return table.text(entry); };

  // The flag picks the channel list and the order's web column. The returned handler copies it and
  // T, because it runs long after this function has returned.
  auto createOrder = [this, T](bool web) {
    return [=, this](Call& c) {
      const BundleTable& t = table;
      Value body(c.body);
      auto field = [&](const char* name) { return t.fromWire("PayRequest", body, name); };
      // A blank field is refused before anything is stored; the message gives the field's wire
      // key, which is the name the caller sent it under.
      for (const char* required : {"gameOrderId", "productId", "amount"}) {
        if (isBlank(field(required)))
          return Reply::error(std::string("order needs ") + t.fieldKey("PayRequest", required));
      }
      std::string productId = field("productId").textOr();
      // The amount stays text from here to the database and the answer; the number parsed from it
      // serves only the check, so no rounding reaches the order.
      std::string amount = field("amount").description();
      char* end = nullptr;
      double value = std::strtod(amount.c_str(), &end);
      // The whole text must be consumed: "12.5x" stops at the x and is refused. "inf" and "nan" do
      // parse, so the finite test has to catch them.
      if (end == amount.c_str() || *end != '\0' || !std::isfinite(value) || value < 0) {
        return Reply::error("amount must be a decimal number");
      }
      const Value& orders = setting("orders");
      std::string currency = orders["currency"].textOr("USD");
      std::string orderId = "SO" + randomHex(8);
      std::string payToken = randomHex(16);
      Dict params;
      // Fields the request left out are skipped, so the stored params show what the game really
      // sent.
      for (const char* f : kOrderFields) {
        if (!field(f).isNone()) params.set(f, field(f));
      }
      // The order is stored as open before the channels are built, so the order id and pay token
      // put into the channels already belong to a row.
      store.query(
          "INSERT INTO orders(order_id, user_id, device_id, app_key, game_order_id, product_id, amount, "
          "currency, web, state, params, pay_token, created, updated) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
          {orderId, c.session["user_id"], c.deviceId, c.appKey, field("gameOrderId").description(), productId,
           amount, currency, web ? 1 : 0, order_state::kOpen, Value(params).toJson(), payToken, ops::now(),
           ops::now()});

      // With order id SO12, a configured text "pay?o={order}" becomes "pay?o=SO12".
      auto fill = [&](const std::string& s) {
        return ops::fillPlaceholders(
            s,
            {{"{order}", orderId}, {"{payToken}", payToken}, {"{product}", productId}, {"{amount}", amount}});
      };
      // A web order falls back to the common channels when no list of web channels is configured.
      const Value& source =
          web && orders["webChannels"].isList() ? orders["webChannels"] : orders["channels"];
      List channels;
      Value offered = expandValue(source, c.baseUrl);
      if (const List* l = offered.list()) {
        for (const auto& ch : *l) {
          if (!ch.isDict()) continue;
          Dict d;
          // Only texts at the top level of a channel are filled; nested lists and objects are
          // passed on with their placeholders as they are.
          for (const auto& [k, v] : *ch.dict()) d.set(k, v.isText() ? Value(fill(*v.text())) : v);
          // A channel that configures its own amount keeps it; the others show the order's.
          if (!d.contains("amount")) d.set("amount", amount);
          channels.push_back(d);
        }
      }
      Dict result{{"showChannelPage", orders["showChannelPage"].boolOr(true)},
                  {"currency", currency},
                  {"serverOrderId", orderId},
                  {"channels", channels},
                  {"amount", amount}};
      // These texts are optional: one that is not configured as text is left out of the answer.
      for (const char* f : {"pageText", "headerText", "promoText"}) {
        Value v = expandValue(orders[f], c.baseUrl);
        if (v.isText()) result.set(f, v);
      }
      return Reply::ok(Dict{{T("keyAnswerData"), t.toWire("OrderResult", result)}});
    };
  };
  add("pathCreateOrder", Access::LoggedIn, createOrder(false));
  add("pathCreateOrderWeb", Access::LoggedIn, createOrder(true));

  auto orderState = [this, T](Call& c) {
    std::string orderId = c.body[T("keyAnswerData")][T("keyId")].textOr();
    // The user id is part of the lookup, so another player's order gets the same answer as one
    // that does not exist.
    Value order = store.one("SELECT order_id, state FROM orders WHERE order_id = ? AND user_id = ?",
                            {orderId, c.session["user_id"]});
    if (!order.isDict()) return Reply::error("no such order");
    return Reply::ok(
        Dict{{T("keyAnswerData"), Dict{{T("keyOrderState"), order["state"]}, {T("keyId"), orderId}}}});
  };
  add("pathOrderState", Access::LoggedIn, orderState);
  add("pathOrderStateWeb", Access::LoggedIn, orderState);

  // The checks run from the outside in: order, wrapper, signature, app, transaction. Once the
  // order is found, a failed check goes through reject, which records the refusal; only a receipt
  // that passes them all marks the order paid.
  add("pathVerifyReceipt", Access::LoggedIn, [this](Call& c) {
    const BundleTable& t = table;
    Value body(c.body);
    std::string orderId = t.fromWire("VerifyRecord", body, "serverOrderId").textOr();
    std::string receipt = t.fromWire("VerifyRecord", body, "receipt").textOr();
    std::string wantedTransaction = t.fromWire("VerifyRecord", body, "transactionId").textOr();
    Value order =
        store.one("SELECT * FROM orders WHERE order_id = ? AND user_id = ?", {orderId, c.session["user_id"]});
    if (!order.isDict()) return Reply::error("no such order");
    std::string productId = order["product_id"].textOr();

    // Keeps the refused receipt with valid = 0 and its reason. The state condition in the update
    // protects finished orders: a bad receipt sent for a paid order is recorded but leaves it
    // paid.
    auto reject = [&](const std::string& reason, const std::string& transactionId) {
      Store::Transaction tx(store);
      store.query(
          "INSERT INTO receipts(order_id, transaction_id, product_id, document, valid, reason, created) "
          "VALUES(?,?,?,?,0,?,?)",
          {orderId, transactionId, productId, Value::null(), reason, ops::now()});
      // A bad receipt ends an open order, so the device stops waiting for it.
      store.query("UPDATE orders SET state = ?, updated = ? WHERE order_id = ? AND state = ?",
                  {order_state::kFailed, ops::now(), orderId, order_state::kOpen});
      tx.commit();
      return Reply::error("receipt refused: " + reason);
    };

    // The receipt is base64 around a JSON object, whose payload is base64 once more. If the outer
    // decoding fails, the wrapper stays an empty Value and the object test below refuses it.
    auto outer = platform::base64::decode(receipt);
    Value wrapper = outer ? Value::parseJson(*outer) : Value();
    std::string payloadText = wrapper["payload"].textOr();
    std::string signature = wrapper["signature"].textOr();
    auto payload = platform::base64::decode(payloadText);
    if (!wrapper.isDict() || !payload || signature.empty())
      return reject("not a store receipt", wantedTransaction);
    // The secret is configuration shared with the devices' store; without one no receipt can be
    // trusted, so none is.
    std::string secret = setting("store.receiptSecret").textOr();
    if (secret.empty()) return reject("no receipt secret configured", wantedTransaction);
    // The signature covers the decoded payload bytes, not their base64 text, and is compared as
    // hex. The payload is parsed as JSON only after it matches.
    auto mac = platform::crypto::hmacSha256(secret, payload->data(), payload->size());
    if (!envelope::constantTimeEquals(platform::crypto::hex(mac), signature)) {
      return reject("bad signature", wantedTransaction);
    }
    Value doc = Value::parseJson(*payload);
    if (!doc.isDict()) return reject("receipt document is not a JSON object", wantedTransaction);
    // The bundle id configured for the app goes before the one in the request; with neither, the
    // comparison below is skipped.
    std::string expectedBundle =
        appFor(c.appKey)["bundleId"].textOr(t.fromWire("CommonParams", body, "bundleId").textOr());
    if (!expectedBundle.empty() && doc["bundleId"].textOr() != expectedBundle) {
      return reject("receipt is for another app", wantedTransaction);
    }
    // The first fitting transaction wins. A transaction id named by the device must match exactly,
    // and a missing quantity counts as 1 while 0 is passed over.
    const Value* match = nullptr;
    if (const List* txs = doc["transactions"].list()) {
      for (const auto& tr : *txs) {
        if (tr["productId"].textOr() != productId || tr["transactionId"].textOr().empty()) continue;
        if (!wantedTransaction.empty() && tr["transactionId"].textOr() != wantedTransaction) continue;
        if (tr["quantity"].intOr(1) < 1) continue;
        match = &tr;
        break;
      }
    }
    if (!match) return reject("no transaction for product " + productId, wantedTransaction);
    std::string transactionId = (*match)["transactionId"].textOr();

    // The receipt row and the paid state are committed together, so an order is not marked paid
    // without the receipt that paid it.
    Store::Transaction tx(store);
    // Only accepted receipts count as used; a transaction refused earlier can still be looked at
    // again.
    Value used =
        store.one("SELECT order_id FROM receipts WHERE transaction_id = ? AND valid = 1", {transactionId});
    if (used.isDict()) {
      if (used["order_id"].textOr() == orderId) return Reply::ok();  // a repeated verification
      // Ends this transaction first, because reject opens one of its own.
      tx.commit();
      return reject("transaction " + transactionId + " already paid another order", transactionId);
    }
    // A failed order stays failed: after a bad receipt has closed it, a good one no longer pays
    // it.
    if (order["state"].intOr() == order_state::kFailed) return Reply::error("order has failed");
    store.query(
        "INSERT INTO receipts(order_id, transaction_id, product_id, document, valid, created) "
        "VALUES(?,?,?,?,1,?)",
        {orderId, transactionId, productId, doc.toJson(), ops::now()});
    store.query("UPDATE orders SET state = ?, updated = ? WHERE order_id = ?",
                {order_state::kPaid, ops::now(), orderId});
    tx.commit();
    return Reply::ok();
  });
}

}  // namespace sandbox
