/*
 * Simulates an in-app purchase store: a catalogue, a persistent payment queue, receipt refreshes
 * and signed receipts. A payment is saved to the queue file, reported as purchasing, and after a
 * delay settled by the behaviour that the control settings or the device profile choose. An
 * approval then passes through the charges, the receipt and the issued list, in that order.
 * PaymentQueue and StoreControl share one Impl, which defaultQueue() creates and loads, so code
 * that uses currentImpl() directly calls defaultQueue() first. Results reach observers and
 * delegates from main-loop tasks that hold only weak references.
 */
#include "platform/store/store.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>

#include "platform/device/environment.h"
#include "platform/device/locale.h"
#include "platform/foundation/base64.h"
#include "platform/foundation/files.h"
#include "platform/security/crypto.h"

namespace platform::store {

namespace {

// Looks up one key of the profile's store section. A missing key yields a shared default Value
// instead of a null pointer, so callers can chain lookups without checking. The result is a
// reference into the profile and must not outlive it.
const Value& profileStore(std::string_view key) {
  static const Value none;
  const Value* v = Environment::shared().profile().store.find(key);
  return v ? *v : none;
}

// This is the first file an approval reaches; load() completes the others from it when a run ended
// in between.
std::string queuePath() {
  return files::joinPath(Environment::shared().storeDir(), "queue.json");
}
std::string issuedPath() {
  return files::joinPath(Environment::shared().storeDir(), "issued.json");
}
std::string chargesPath() {
  return files::joinPath(Environment::shared().storeDir(), "charges.json");
}

// Accepts digits with an optional fraction: "5" and "4.99" pass, while ".99", "5.", "-1" and
// "1,50" fail.
bool isDecimalText(const std::string& s) {
  std::size_t i = 0, digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t fraction = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++fraction;
    if (fraction == 0) return false;
  }
  return digits > 0 && i == s.size();
}

// Formats in UTC and drops the fraction of a second: 1.9 gives 1970-01-01T00:00:01Z. With a
// four-digit year the text takes 20 characters, which fits the buffer.
std::string iso8601(double secondsSince1970) {
  std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Seconds after the first observer before the profile's resolveAtLaunch settles purchases.
constexpr double kResolveAtLaunchDelay = 1.0;

// What the control API has set over the device profile.
struct ControlState {
  // A product's setting here is used whole; it is not merged over the fallback or the profile.
  std::map<std::string, PurchaseBehaviour> perProduct;
  // When set, it replaces the profile's purchase section and its per-product sections together.
  std::optional<PurchaseBehaviour> fallback;
  // Used up front to back, one for each purchase scheduled, whatever its product.
  std::deque<PurchaseBehaviour> oneOff;
  // There are three cases: an empty outer value leaves the profile in charge, an outer value
  // without a code forces success, and a code forces that failure.
  std::optional<std::optional<std::int64_t>> productsFailure;  // outer: set by control
  std::optional<std::optional<std::int64_t>> refreshFailure;
};
ControlState& control() {
  static ControlState s;
  return s;
}

// Called on the same stack right after the queue, issued-list and receipt writes, so the observer
// sees the files as they stand between two steps of a purchase.
std::function<void()>& writeObserver() {
  static std::function<void()> observer;
  return observer;
}
void afterWrite() {
  if (writeObserver()) writeObserver()();
}

// Picks by precedence: a one-off, the control's product setting, the control's default, then the
// profile. Within the profile the product's section is laid over the purchase section: {outcome:
// fail, delay: 2} under a product's {delay: 5} fails after 5 seconds. The call consumes a one-off,
// so make it once for each purchase to be scheduled.
PurchaseBehaviour behaviourFor(const std::string& productId) {
  ControlState& c = control();
  if (!c.oneOff.empty()) {
    PurchaseBehaviour b = c.oneOff.front();
    c.oneOff.pop_front();
    return b;
  }
  if (auto it = c.perProduct.find(productId); it != c.perProduct.end()) return it->second;
  PurchaseBehaviour base = c.fallback ? *c.fallback : PurchaseBehaviour::fromValue(profileStore("purchase"));
  const Value& perProduct = profileStore("products")[productId];
  return perProduct.isDict() && !c.fallback ? PurchaseBehaviour::fromValue(perProduct, base) : base;
}

// A control setting wins even when it holds no code. Only without one is the section's failCode
// read, and a value that is not a number counts as no failure.
std::optional<std::int64_t> scriptedFailure(const std::optional<std::optional<std::int64_t>>& set,
                                            std::string_view section) {
  if (set) return *set;
  const Value& code = profileStore(section)["failCode"];
  if (code.isNumber()) return code.intOr();
  return std::nullopt;
}

// Seconds before a request answers. A value outside the range is replaced, not capped: 3600
// becomes 0, as does a negative one.
double scriptedDelay(std::string_view section) {
  double d = profileStore(section)["delay"].doubleOr(0);
  return d > 0 && d < 3600 ? d : 0;
}

std::string receiptSecret() {
  return profileStore("receiptSecret").textOr();
}

// Running requests, held here as the phone's framework holds them, so a client may keep only a
// weak reference to the request it started. Each leaves when it answers or is cancelled.
std::vector<std::shared_ptr<void>>& runningRequests() {
  static std::vector<std::shared_ptr<void>> running;
  return running;
}
void keepRunning(std::shared_ptr<void> request) {
  runningRequests().push_back(std::move(request));
}
// Compares addresses as void pointers, so pass the pointer the request was registered with.
// Dropping the entry may destroy the request: a caller needs its own reference or must not touch
// the object afterwards.
void stopRunning(const void* request) {
  auto& r = runningRequests();
  r.erase(
      std::remove_if(r.begin(), r.end(), [&](const std::shared_ptr<void>& p) { return p.get() == request; }),
      r.end());
}

}  // namespace

// Codes without a text of their own keep their number in the message, so an arbitrary scripted
// code stays recognisable.
Error storeError(std::int64_t code) {
  std::string message;
  switch (code) {
    case kErrorPaymentCancelled:
      message = "payment cancelled";
      break;
    case kErrorUnknown:
      message = "unknown error";
      break;
    case kErrorCloudServiceRevoked:
      message = "cloud service revoked";
      break;
    default:
      message = "store error " + std::to_string(code);
  }
  return Error{kErrorDomain, code, message, {}};
}

// --- catalogue ---

std::string formatPrice(const std::string& price, const std::string& currencyCode,
                        const std::string& locale) {
  // An empty result means the price could not be formatted. Exactly three characters of the
  // currency code are copied below, so a code of another length is turned away here.
  if (!isDecimalText(price) || currencyCode.size() != 3) return {};
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* fmt = unum_open(UNUM_CURRENCY, nullptr, 0, locale.c_str(), nullptr, &status);
  if (U_FAILURE(status) || !fmt) return {};
  UChar code[4];
  u_charsToUChars(currencyCode.c_str(), code, 3);
  code[3] = 0;
  unum_setTextAttribute(fmt, UNUM_CURRENCY_CODE, code, 3, &status);
  UChar out[128];
  // The price goes in as decimal text, since a double cannot hold an amount such as 4.99 exactly.
  int32_t n = U_SUCCESS(status) ? unum_formatDecimal(fmt, price.c_str(), static_cast<int32_t>(price.size()),
                                                     out, 128, nullptr, &status)
                                : 0;
  // Closed before the status is looked at, so the failure path releases the formatter too.
  unum_close(fmt);
  // At exactly 128 units ICU only warns that the terminator did not fit, so the length is checked
  // as well as the status.
  if (U_FAILURE(status) || n <= 0 || n > 127) return {};
  char utf8[512];
  int32_t len = 0;
  u_strToUTF8(utf8, sizeof utf8, &len, out, n, &status);
  if (U_FAILURE(status) || len <= 0 || len >= static_cast<int32_t>(sizeof utf8)) return {};
  return std::string(utf8, static_cast<std::size_t>(len));
}

// Reads the file on each call, so an edited catalogue shows up in the next request. A missing file
// or a document without a products list gives an empty result; otherwise the file's order is kept.
std::vector<Product> loadCatalogue(const std::string& path) {
  std::vector<Product> out;
  auto text = files::readText(path);
  if (!text) return out;
  Value doc = Value::parseJson(*text);
  const List* list = doc["products"].list();
  if (!list) return out;
  std::string locale = Locale::identifier();
  for (const Value& e : *list) {
    Product p;
    p.productIdentifier = e["id"].textOr();
    p.price = e["price"].textOr();
    // An unusable entry is skipped alone, and a request for its id then reports the id as invalid.
    if (p.productIdentifier.empty() || !isDecimalText(p.price)) continue;
    p.localizedTitle = e["title"].textOr();
    p.localizedDescription = e["description"].textOr();
    p.currencyCode = e["currencyCode"].textOr();
    p.currencySymbol = e["currencySymbol"].textOr();
    // A price that cannot be formatted, for instance with a two-letter currency code, leaves this
    // empty, and the product is still offered.
    p.localizedPrice = formatPrice(p.price, p.currencyCode, locale);
    out.push_back(std::move(p));
  }
  return out;
}

// An absolute name in the profile is used as it stands; a relative one, like the default, is
// resolved against the app folder.
std::string cataloguePath() {
  const Environment& env = Environment::shared();
  std::string named = profileStore("catalogue").textOr();
  if (named.empty()) return files::joinPath(env.appDir(), "StoreProducts.json");
  return named.front() == '/' ? named : files::joinPath(env.appDir(), named);
}

// --- products and receipt-refresh requests ---

std::shared_ptr<ProductsRequest> ProductsRequest::create(std::vector<std::string> productIds) {
  // start() calls shared_from_this(), which needs an object already owned by a shared_ptr.
  return std::shared_ptr<ProductsRequest>(new ProductsRequest(std::move(productIds)));
}

// Answers from a main-loop timer, either with the scripted failure or with the ids split into
// products and unknown ones. cancel() does not clear started_, so a cancelled request cannot be
// started again.
void ProductsRequest::start() {
  if (started_) return;
  started_ = true;
  keepRunning(shared_from_this());
  // The running list is the owner. A strong reference in the task would keep the request alive
  // after cancel() or resetForTesting() had let it go.
  std::weak_ptr<ProductsRequest> weak = weak_from_this();
  timer_ = MainLoop::shared().postAfter(scriptedDelay("productsRequest"), [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Taken off the list before the delegate runs; self keeps the object alive until the task
    // ends.
    stopRunning(self.get());
    // Read when the timer fires, not when the request starts, so a failure set in between still
    // applies.
    if (auto code = scriptedFailure(control().productsFailure, "productsRequest")) {
      if (self->delegate.onFailure) self->delegate.onFailure(storeError(*code));
      return;
    }
    std::vector<Product> catalogue = loadCatalogue(cataloguePath());
    std::vector<Product> found;
    std::vector<std::string> invalid;
    // Answers follow the order of the requested ids, and a repeated id is answered for each
    // occurrence. If the catalogue repeats an id, its first entry wins.
    for (const std::string& id : self->ids_) {
      auto it = std::find_if(catalogue.begin(), catalogue.end(),
                             [&](const Product& p) { return p.productIdentifier == id; });
      if (it != catalogue.end()) {
        found.push_back(*it);
      } else {
        invalid.push_back(id);
      }
    }
    if (self->delegate.onResponse) self->delegate.onResponse(found, invalid);
  });
}

// The list entry is dropped last because it may hold the final reference to this object.
void ProductsRequest::cancel() {
  timer_.cancel();
  stopRunning(this);
}

std::shared_ptr<ReceiptRefreshRequest> ReceiptRefreshRequest::create() {
  return std::shared_ptr<ReceiptRefreshRequest>(new ReceiptRefreshRequest());
}

void ReceiptRefreshRequest::cancel() {
  timer_.cancel();
  stopRunning(this);
}

// --- the payment queue ---

struct PaymentQueue::Impl : std::enable_shared_from_this<PaymentQueue::Impl> {
  bool loaded = false;
  // Set by the first addObserver(), so that a later observer does not set off the delivery of old
  // transactions again.
  bool redelivered = false;
  // Numbers the transactions for finishTransaction() to match on. It starts at 1 because
  // transactionFromValue() rejects a serial of 0.
  std::uint64_t nextSerial = 1;
  // Source of both purchase and restore identifiers, saved with the queue so that the next run
  // does not hand out the same numbers.
  std::uint64_t nextIdentifier = 1000000001;
  std::vector<TransactionPtr> queue;
  // Interrupted purchases waiting for resolve(): the transaction that failed, kept as it was.
  std::vector<Transaction> interrupted;
  List issued;  // receipt entries, each with "refunded" when taken back
  // Every approved purchase with the payment text it was bought with: the receipt does not say
  // which order a transaction paid for, and a test that checks where each charge was credited
  // needs exactly that.
  List charges;
  // Held weakly: an observer that is gone is skipped in deliveries and swept out by the next
  // removeObserver().
  std::vector<std::weak_ptr<PaymentQueueObserver>> observers;

  void load();
  void save() const;
  void saveIssued() const;
  bool writeReceipt() const;
  std::string newIdentifier() { return std::to_string(nextIdentifier++); }
  void notify(std::vector<TransactionPtr> list);
  void applyOutcome(const TransactionPtr& t, const PurchaseBehaviour& b);
  void purchase(const TransactionPtr& t, bool dropIdentifier);
  void issue(const Transaction& t);
  bool isIssued(const std::string& identifier) const;
  void schedule(const TransactionPtr& t, const PurchaseBehaviour& b);
};

namespace {

// Kept outside the PaymentQueue object so that StoreControl can reach it and resetForTesting() can
// drop it.
std::shared_ptr<PaymentQueue::Impl>& currentImpl() {
  static std::shared_ptr<PaymentQueue::Impl> impl;
  return impl;
}

// Optional fields are written only when present, so an absent identifier is still absent after a
// reload. Of the error's userInfo only dropIdentifier is saved; an interrupted purchase needs it
// when a later run approves it.
Value transactionToValue(const Transaction& t) {
  Dict d{{"serial", static_cast<std::int64_t>(t.serial)},
         {"state", static_cast<int>(t.state)},
         {"productId", t.payment.productIdentifier},
         {"quantity", t.payment.quantity},
         {"date", t.date}};
  if (t.transactionIdentifier) d.set("transactionId", *t.transactionIdentifier);
  if (!t.issuedIdentifier.empty()) d.set("issuedId", t.issuedIdentifier);
  if (t.payment.applicationUsername) d.set("applicationUsername", *t.payment.applicationUsername);
  if (t.error) {
    d.set("errorCode", t.error->code);
    d.set("errorMessage", t.error->message);
    if (t.error->userInfo["dropIdentifier"].boolOr(false)) d.set("dropIdentifier", true);
  }
  return d;
}

// Reads back what transactionToValue() wrote. An entry without a product, with serial 0 or with a
// state outside 0 to 4 is dropped alone, and load() goes on with the rest.
std::optional<Transaction> transactionFromValue(const Value& v) {
  if (!v.isDict() || v["productId"].textOr().empty()) return std::nullopt;
  Transaction t;
  t.serial = static_cast<std::uint64_t>(v["serial"].intOr(0));
  std::int64_t state = v["state"].intOr(0);
  if (state < 0 || state > 4 || t.serial == 0) return std::nullopt;
  t.state = static_cast<TransactionState>(state);
  t.payment.productIdentifier = v["productId"].textOr();
  t.payment.quantity = v["quantity"].intOr(1);
  if (v["transactionId"].isText()) t.transactionIdentifier = v["transactionId"].textOr();
  // Files of older versions name the receipt's identifier only as the transaction's own.
  t.issuedIdentifier = v["issuedId"].textOr(t.transactionIdentifier.value_or(""));
  if (v["applicationUsername"].isText()) t.payment.applicationUsername = v["applicationUsername"].textOr();
  if (v["errorCode"].isNumber())
    t.error = Error{kErrorDomain, v["errorCode"].intOr(), v["errorMessage"].textOr(),
                    v["dropIdentifier"].boolOr(false) ? Dict{{"dropIdentifier", true}} : Dict{}};
  t.date = v["date"].doubleOr(0);
  return t;
}

}  // namespace

// Runs once for each Impl: restores the four lists and both counters, then completes what a killed
// run left half done. That repair comes last because it needs the issued list and the charges in
// place.
void PaymentQueue::Impl::load() {
  if (loaded) return;
  loaded = true;
  auto queueText = files::readText(queuePath());
  Value doc = queueText ? Value::parseJson(*queueText) : Value();
  nextSerial = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(doc["nextSerial"].intOr(1)));
  nextIdentifier =
      std::max<std::uint64_t>(1000000001, static_cast<std::uint64_t>(doc["nextIdentifier"].intOr(0)));
  if (const List* l = doc["transactions"].list())
    for (const Value& v : *l)
      if (auto t = transactionFromValue(v)) queue.push_back(std::make_shared<Transaction>(*t));
  if (const List* l = doc["interrupted"].list())
    for (const Value& v : *l)
      if (auto t = transactionFromValue(v)) interrupted.push_back(*t);
  auto issuedText = files::readText(issuedPath());
  Value iss = issuedText ? Value::parseJson(*issuedText) : Value();
  if (const List* l = iss.list()) issued = *l;
  auto chargesText = files::readText(chargesPath());
  Value ch = chargesText ? Value::parseJson(*chargesText) : Value();
  if (const List* l = ch.list()) charges = *l;
  // The counter must stay above the serials in use even if the file's own value is too low: serial
  // 7 with nextSerial 3 gives 8. With a repeated serial, finishTransaction() could remove the
  // wrong transaction.
  for (const auto& t : queue) nextSerial = std::max(nextSerial, t->serial + 1);
  for (const auto& t : interrupted) nextSerial = std::max(nextSerial, t.serial + 1);
  // A purchase the queue says is approved, killed before it reached the issued list: finish
  // issuing it (approving it again would charge the player twice).
  for (const auto& t : queue)
    if (t->state == TransactionState::Purchased && !t->issuedIdentifier.empty() &&
        !isIssued(t->issuedIdentifier))
      issue(*t);
}

// Refunded entries match too, which keeps load() from issuing a refunded purchase again.
bool PaymentQueue::Impl::isIssued(const std::string& identifier) const {
  return std::any_of(issued.begin(), issued.end(),
                     [&](const Value& e) { return e["transactionId"].textOr() == identifier; });
}

// Writes both lists and both counters as one document, so a purchase that moves from interrupted
// to the queue is never on disk in both or in neither.
void PaymentQueue::Impl::save() const {
  List txs, ints;
  for (const auto& t : queue) txs.push_back(transactionToValue(*t));
  for (const auto& t : interrupted) ints.push_back(transactionToValue(t));
  Dict doc{{"nextSerial", static_cast<std::int64_t>(nextSerial)},
           {"nextIdentifier", static_cast<std::int64_t>(nextIdentifier)},
           {"transactions", std::move(txs)},
           {"interrupted", std::move(ints)}};
  files::writeFileAtomically(queuePath(), Value(std::move(doc)).toJson(true) + "\n");
  afterWrite();
}

void PaymentQueue::Impl::saveIssued() const {
  files::writeFileAtomically(issuedPath(), Value(issued).toJson(true) + "\n");
  afterWrite();
}

// Rebuilds the receipt from the issued entries that are not refunded. Without a secret it returns
// false and leaves the existing file as it was; it also returns false when the write fails.
bool PaymentQueue::Impl::writeReceipt() const {
  std::string secret = receiptSecret();
  if (secret.empty()) return false;
  List live;
  for (const Value& e : issued) {
    if (e["refunded"].boolOr(false)) continue;
    Dict d = e.dict() ? *e.dict() : Dict{};
    // The mark is the issued list's own bookkeeping and not part of a receipt entry.
    d.erase("refunded");
    live.push_back(std::move(d));
  }
  // The file holds the receipt's bytes, as on the phone; the app sends them Base64-encoded,
  // which gives back the text makeReceipt builds.
  std::string text = makeReceipt(Environment::shared().bundleId(), live, secret);
  auto bytes = base64::decode(text);
  if (!bytes) return false;
  bool written = files::writeFileAtomically(Environment::shared().receiptPath(),
                                            std::string(bytes->begin(), bytes->end()));
  afterWrite();
  return written;
}

// Posts the delivery instead of calling observers here, so the caller completes its own changes
// first. The list shares the transactions and does not copy them: observers see the state at
// delivery, which may be newer than the one that caused the notice.
void PaymentQueue::Impl::notify(std::vector<TransactionPtr> list) {
  if (list.empty()) return;
  std::weak_ptr<Impl> weak = weak_from_this();
  MainLoop::shared().post([weak, list = std::move(list)] {
    auto self = weak.lock();
    if (!self) return;
    auto observers = self->observers;  // an observer may add or remove others while called
    for (auto& w : observers)
      if (auto o = w.lock()) o->updatedTransactions(list);
  });
}

// The approval is written to the queue first, atomically, and only then issued: a kill in
// between leaves an approved transaction that load() finishes issuing, never a payment still
// waiting that the next run approves (and charges) again.
void PaymentQueue::Impl::purchase(const TransactionPtr& t, bool dropIdentifier) {
  // Taken before save(), so one write holds both the identifier and the counter already moved past
  // it.
  std::string id = newIdentifier();
  t->state = TransactionState::Purchased;
  t->error.reset();
  t->date = MainLoop::shared().wallTime();
  t->issuedIdentifier = id;
  // When dropped, the app sees no identifier, while the receipt and the charge still carry the
  // issued one.
  if (!dropIdentifier) t->transactionIdentifier = id;
  save();
  issue(*t);
}

void PaymentQueue::Impl::issue(const Transaction& t) {
  // The charge is on record before the purchase is: a charge the issued list lacks was never
  // approved, while an approved purchase always has its charge. Issuing again after a kill
  // finds the charge already there.
  bool charged = std::any_of(charges.begin(), charges.end(), [&](const Value& c) {
    return c["transactionId"].textOr() == t.issuedIdentifier;
  });
  if (!charged) {
    Dict charge{
        {"transactionId", t.issuedIdentifier}, {"productId", t.payment.productIdentifier}, {"date", t.date}};
    if (t.payment.applicationUsername) charge.set("applicationUsername", *t.payment.applicationUsername);
    charges.push_back(std::move(charge));
    files::writeFileAtomically(chargesPath(), Value(charges).toJson(true) + "\n");
  }
  // Both identifiers are equal because each entry is an original purchase; restoring adds none to
  // this list.
  issued.push_back(Dict{{"productId", t.payment.productIdentifier},
                        {"transactionId", t.issuedIdentifier},
                        {"originalTransactionId", t.issuedIdentifier},
                        {"purchaseDate", iso8601(t.date)},
                        {"quantity", t.payment.quantity}});
  // The receipt before the list it is made from: load() issues again what the list lacks, and
  // that rewrites the receipt too.
  writeReceipt();
  saveIssued();
}

// Settles a waiting transaction, then saves and notifies. An open interruption of the same product
// outranks the behaviour passed in, even an approval.
void PaymentQueue::Impl::applyOutcome(const TransactionPtr& t, const PurchaseBehaviour& b) {
  // Cleared before the outcome is applied, so the charge and the saved queue lack the name as
  // well.
  if (b.dropApplicationUsername) t->payment.applicationUsername.reset();
  auto stillInterrupted = std::find_if(interrupted.begin(), interrupted.end(), [&](const Transaction& i) {
    return i.payment.productIdentifier == t->payment.productIdentifier;
  });
  if (stillInterrupted != interrupted.end()) {
    // Until the player settles the interruption, every purchase of the product fails alike.
    t->state = TransactionState::Failed;
    t->error = stillInterrupted->error;
  } else {
    switch (b.outcome) {
      case PurchaseBehaviour::Outcome::Approve:
        purchase(t, b.dropIdentifier);
        break;
      case PurchaseBehaviour::Outcome::Cancel:
        t->state = TransactionState::Failed;
        t->error = storeError(kErrorPaymentCancelled);
        break;
      case PurchaseBehaviour::Outcome::Fail:
        t->state = TransactionState::Failed;
        t->error = storeError(b.failCode);
        break;
      case PurchaseBehaviour::Outcome::Defer:
        t->state = TransactionState::Deferred;
        break;
      // This leaves two records: the failed transaction, which the app finishes as usual, and a
      // copy for resolve() that stays after the app has finished the first.
      case PurchaseBehaviour::Outcome::Interrupt: {
        t->state = TransactionState::Failed;
        t->error = storeError(b.failCode);
        // Copied after the error is set, because later purchases of the product fail with the
        // copy's error.
        Transaction kept = *t;
        kept.transactionIdentifier.reset();
        kept.state = TransactionState::Purchasing;
        // The flag travels in the error's userInfo, where save() picks it up and resolve() reads
        // it back.
        if (b.dropIdentifier) kept.error->userInfo.set("dropIdentifier", true);
        interrupted.push_back(std::move(kept));
        break;
      }
    }
  }
  // An approval was already saved by purchase(); for the other outcomes this is the first write.
  save();
  notify({t});
}

// The task holds its own copy of the behaviour, so control changes made during the delay do not
// affect this purchase.
void PaymentQueue::Impl::schedule(const TransactionPtr& t, const PurchaseBehaviour& b) {
  std::weak_ptr<Impl> weak = weak_from_this();
  MainLoop::shared().postAfter(b.delay, [weak, t, b] {
    auto self = weak.lock();
    // State and membership are checked again after the wait; a transaction settled in the meantime
    // would otherwise be settled, and perhaps charged, a second time.
    if (!self || t->state != TransactionState::Purchasing) return;
    if (std::none_of(self->queue.begin(), self->queue.end(), [&](const TransactionPtr& q) { return q == t; }))
      return;
    self->applyOutcome(t, b);
  });
}

PaymentQueue::PaymentQueue() = default;

// Hands out one PaymentQueue object but binds it to the current Impl on each call. After
// resetForTesting() the next call builds a new Impl and reads the files back, as a fresh launch
// would.
PaymentQueue& PaymentQueue::defaultQueue() {
  static PaymentQueue queue;
  if (!currentImpl()) currentImpl() = std::make_shared<Impl>();
  queue.impl_ = currentImpl();
  queue.impl_->load();
  return queue;
}

// Leaves the files and the control settings as they are; StoreControl::reset() clears the latter.
void PaymentQueue::resetForTesting() {
  currentImpl().reset();
  runningRequests().clear();
}

// The caller must keep the observer alive, since only a weak reference is stored. Null and already
// registered observers are ignored. The first registration also starts the work left by earlier
// runs.
void PaymentQueue::addObserver(const std::shared_ptr<PaymentQueueObserver>& observer) {
  if (!observer) return;
  for (auto& w : impl_->observers)
    if (w.lock() == observer) return;
  impl_->observers.push_back(observer);
  if (impl_->redelivered) return;
  impl_->redelivered = true;
  // Unfinished transactions of earlier runs go to the first observer, as on the phone; a
  // purchase that was still waiting for its outcome gets it now.
  std::vector<TransactionPtr> pending;
  for (const auto& t : impl_->queue) {
    if (t->state == TransactionState::Purchasing) {
      // The behaviour is chosen anew because the queue file does not record the one picked in the
      // earlier run.
      impl_->schedule(t, behaviourFor(t->payment.productIdentifier));
    } else {
      pending.push_back(t);
    }
  }
  impl_->notify(std::move(pending));
  // What the player did about deferred and interrupted purchases while the app was not running
  // (approved by a parent, finished in the store): settled a moment after the launch, so the
  // transactions of earlier runs are delivered first.
  const Value& atLaunch = profileStore("resolveAtLaunch");
  if (atLaunch.isDict()) {
    double delay = atLaunch["delay"].doubleOr(kResolveAtLaunchDelay);
    bool approve = atLaunch["approve"].boolOr(true);
    // A delay outside the range falls back to one second. The empty product id makes resolve()
    // cover all products.
    MainLoop::shared().postAfter(delay >= 0 && delay < 3600 ? delay : kResolveAtLaunchDelay,
                                 [approve] { StoreControl::resolve({}, approve); });
  }
}

// A delivery in progress works on its own copy of the list, so an observer removed during it may
// still get that call.
void PaymentQueue::removeObserver(const std::shared_ptr<PaymentQueueObserver>& observer) {
  auto& obs = impl_->observers;
  obs.erase(std::remove_if(obs.begin(), obs.end(),
                           [&](const std::weak_ptr<PaymentQueueObserver>& w) {
                             auto o = w.lock();
                             return !o || o == observer;
                           }),
            obs.end());
}

// Ignores a payment without a product or with a quantity below 1, and tells no observer. The
// payment is saved before its outcome is scheduled: after a kill the next run finds it still
// Purchasing, and its first observer gets it scheduled again.
void PaymentQueue::addPayment(const Payment& payment) {
  if (payment.productIdentifier.empty() || payment.quantity < 1) return;
  auto t = std::make_shared<Transaction>();
  t->serial = impl_->nextSerial++;
  t->payment = payment;
  t->date = MainLoop::shared().wallTime();
  impl_->queue.push_back(t);
  impl_->save();
  impl_->notify({t});
  // Chosen when the payment is added, not when it settles, so one-offs are used up in the order of
  // the payments.
  impl_->schedule(t, behaviourFor(payment.productIdentifier));
}

// Takes a transaction off the queue for good. One still Purchasing is refused because its outcome
// is yet to come; null or unknown ones are ignored. The issued list is untouched, so a finished
// purchase can still be restored.
void PaymentQueue::finishTransaction(const TransactionPtr& transaction) {
  if (!transaction || transaction->state == TransactionState::Purchasing) return;
  auto& q = impl_->queue;
  // Matched by serial and not by pointer, so an object obtained before the queue was reloaded
  // still finds its entry.
  auto it = std::find_if(q.begin(), q.end(),
                         [&](const TransactionPtr& t) { return t->serial == transaction->serial; });
  if (it == q.end()) return;
  q.erase(it);
  impl_->save();
}

// Queues a new Restored transaction for each issued purchase that is not refunded. They stay until
// finished, so a second call before that adds a second set.
void PaymentQueue::restoreCompletedTransactions() {
  std::vector<TransactionPtr> restored;
  for (const Value& e : impl_->issued) {
    if (e["refunded"].boolOr(false)) continue;
    auto t = std::make_shared<Transaction>();
    t->serial = impl_->nextSerial++;
    t->state = TransactionState::Restored;
    t->payment.productIdentifier = e["productId"].textOr();
    t->payment.quantity = e["quantity"].intOr(1);
    t->transactionIdentifier = impl_->newIdentifier();
    t->date = MainLoop::shared().wallTime();
    impl_->queue.push_back(t);
    restored.push_back(t);
  }
  impl_->save();
  impl_->notify(restored);
  std::weak_ptr<Impl> weak = impl_;
  // Posted after the notice above so that it follows the restored transactions; it is sent even
  // when there were none.
  MainLoop::shared().post([weak] {
    auto self = weak.lock();
    if (!self) return;
    auto observers = self->observers;
    for (auto& w : observers)
      if (auto o = w.lock()) o->restoreCompletedTransactionsFinished();
  });
}

std::vector<TransactionPtr> PaymentQueue::transactions() const {
  if (!impl_->redelivered) return {};  // the queue is restored when the first observer comes
  return impl_->queue;
}

// Works like ProductsRequest::start(), but success means the receipt was rewritten from the issued
// list. A scripted failure skips the rewrite and leaves the file alone.
void ReceiptRefreshRequest::start() {
  if (started_) return;
  started_ = true;
  keepRunning(shared_from_this());
  std::weak_ptr<ReceiptRefreshRequest> weak = weak_from_this();
  timer_ = MainLoop::shared().postAfter(scriptedDelay("receiptRefresh"), [weak] {
    auto self = weak.lock();
    if (!self) return;
    stopRunning(self.get());
    std::optional<std::int64_t> code = scriptedFailure(control().refreshFailure, "receiptRefresh");
    if (!code) {
      // Creates and loads the Impl if nothing has used the queue yet; the next line dereferences
      // it.
      PaymentQueue::defaultQueue();
      if (!currentImpl()->writeReceipt()) code = kErrorUnknown;  // no secret, or the file
    }
    if (code) {
      if (self->delegate.onFailure) self->delegate.onFailure(storeError(*code));
    } else if (self->delegate.onFinished) {
      self->delegate.onFinished();
    }
  });
}

// --- behaviours and control ---

PurchaseBehaviour PurchaseBehaviour::fromValue(const Value& v, PurchaseBehaviour base) {
  // Lays v over base field by field. A key that is missing, has the wrong type or is out of range
  // keeps base's value, and so does an unknown outcome name.
  if (!v.isDict()) return base;
  static const std::pair<const char*, Outcome> kOutcomes[] = {{"approve", Outcome::Approve},
                                                              {"cancel", Outcome::Cancel},
                                                              {"fail", Outcome::Fail},
                                                              {"defer", Outcome::Defer},
                                                              {"interrupt", Outcome::Interrupt}};
  std::string outcome = v["outcome"].textOr();
  for (const auto& [name, o] : kOutcomes)
    if (outcome == name) base.outcome = o;
  if (v["code"].isNumber()) base.failCode = v["code"].intOr();
  if (v["dropIdentifier"].isBool()) base.dropIdentifier = v["dropIdentifier"].boolOr();
  if (v["dropApplicationUsername"].isBool())
    base.dropApplicationUsername = v["dropApplicationUsername"].boolOr();
  if (v["delay"].isNumber() && v["delay"].doubleOr() >= 0 && v["delay"].doubleOr() < 3600)
    base.delay = v["delay"].doubleOr();
  return base;
}

PurchaseBehaviour PurchaseBehaviour::fromValue(const Value& v) {
  return fromValue(v, PurchaseBehaviour{});
}

// Applies to purchases scheduled from now on; those already waiting keep the behaviour they were
// given.
void StoreControl::setProductBehaviour(const std::string& productId, const PurchaseBehaviour& behaviour) {
  control().perProduct[productId] = behaviour;
}
void StoreControl::setDefaultBehaviour(const PurchaseBehaviour& behaviour) {
  control().fallback = behaviour;
}
void StoreControl::pushNextPurchase(const PurchaseBehaviour& behaviour) {
  control().oneOff.push_back(behaviour);
}
// After this call, with or without a code, the profile's failCode has no say until reset().
void StoreControl::setProductsFailure(std::optional<std::int64_t> code) {
  control().productsFailure = code;
}
void StoreControl::setReceiptRefreshFailure(std::optional<std::int64_t> code) {
  control().refreshFailure = code;
}
// Hands the decisions back to the profile and discards unused one-offs. The queue, its files and
// outcomes already scheduled stay as they are.
void StoreControl::reset() {
  control() = ControlState{};
}

// Settles deferred and interrupted purchases of one product, or of all when the id is empty, and
// returns how many. A refusal turns a deferred purchase into a cancelled one but drops an
// interrupted one without notice, since its failure was already reported.
int StoreControl::resolve(const std::string& productId, bool approve) {
  PaymentQueue::defaultQueue();
  auto& impl = *currentImpl();
  int settled = 0;
  std::vector<TransactionPtr> changed;
  for (const auto& t : impl.queue) {
    if (t->state != TransactionState::Deferred) continue;
    if (!productId.empty() && t->payment.productIdentifier != productId) continue;
    if (approve) {
      // purchase() changes the transaction in place and adds nothing to the queue, so this loop's
      // iterators stay valid.
      impl.purchase(t, false);
    } else {
      t->state = TransactionState::Failed;
      t->error = storeError(kErrorPaymentCancelled);
    }
    changed.push_back(t);
    ++settled;
  }
  for (auto it = impl.interrupted.begin(); it != impl.interrupted.end();) {
    if (!productId.empty() && it->payment.productIdentifier != productId) {
      ++it;
      continue;
    }
    if (approve) {
      // The purchase the player completed outside the app arrives as a new transaction; it
      // leaves the interrupted list in the same queue write that approves it.
      auto t = std::make_shared<Transaction>(*it);
      t->serial = impl.nextSerial++;
      // Read before the erase and before purchase(), which clears the error that carries the flag.
      bool drop = it->error && it->error->userInfo["dropIdentifier"].boolOr(false);
      it = impl.interrupted.erase(it);
      impl.queue.push_back(t);
      impl.purchase(t, drop);
      changed.push_back(t);
    } else {
      it = impl.interrupted.erase(it);
    }
    // A refused interruption counts here although it adds nothing to the changed list.
    ++settled;
  }
  // Records the refusals; approvals were saved one at a time by purchase().
  impl.save();
  impl.notify(std::move(changed));
  return settled;
}

// Looks for the issued identifier, so the fresh one of a restored transaction is not found. The
// entry is marked and kept; receipts and restores pass over it. Refunding it again returns true as
// well.
bool StoreControl::refund(const std::string& transactionIdentifier) {
  PaymentQueue::defaultQueue();
  auto& impl = *currentImpl();
  for (Value& e : impl.issued) {
    if (e["transactionId"].textOr() != transactionIdentifier || !e.dict()) continue;
    e.dict()->set("refunded", true);
    impl.saveIssued();
    impl.writeReceipt();
    return true;
  }
  return false;
}

void StoreControl::setWriteObserverForTesting(std::function<void()> observer) {
  writeObserver() = std::move(observer);
}

// Returns a copy that includes refunded entries with their mark.
List StoreControl::issuedTransactions() {
  PaymentQueue::defaultQueue();
  return currentImpl()->issued;
}

// --- receipts ---

std::optional<Bytes> readReceipt() {
  // The file holds decoded bytes; encode them as Base64 before handing them to verifyReceipt().
  return files::readFile(Environment::shared().receiptPath());
}

// Signs the exact bytes of the inner JSON document before they are encoded, so a verifier has to
// hash the decoded payload. The wrapper holds that payload as Base64 beside the signature in hex,
// and is itself encoded once more.
std::string makeReceipt(const std::string& bundleId, const List& transactions, const std::string& secret) {
  std::string document =
      Value(Dict{{"bundleId", bundleId}, {"environment", "Sandbox"}, {"transactions", transactions}})
          .toJson();
  auto mac =
      crypto::hmacSha256(secret, reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
  std::string wrapper =
      Value(Dict{{"payload", base64::encode(document)}, {"signature", crypto::hex(mac)}}).toJson();
  return base64::encode(wrapper);
}

// Undoes makeReceipt() and returns the inner document, or a default Value when a part is missing,
// does not decode or does not match.
Value verifyReceipt(std::string_view receiptText, const std::string& secret) {
  auto outer = base64::decode(receiptText);
  Value wrapper = outer ? Value::parseJson(*outer) : Value();
  auto payload = base64::decode(wrapper["payload"].textOr());
  std::string signature = wrapper["signature"].textOr();
  // An empty secret is refused outright, even for a receipt that was signed with one.
  if (!payload || signature.empty() || secret.empty()) return {};
  std::string expected = crypto::hex(crypto::hmacSha256(secret, payload->data(), payload->size()));
  if (expected.size() != signature.size()) return {};
  unsigned char diff = 0;
  // Gathers differences over the whole length instead of stopping at the first, so the loop's
  // length does not depend on where the texts differ. The size check above keeps the index in
  // range.
  for (std::size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(expected[i] ^ signature[i]);
  if (diff != 0) return {};
  // Parsed only once the signature has matched the payload's bytes.
  Value doc = Value::parseJson(*payload);
  return doc.isDict() ? doc : Value();
}

}  // namespace platform::store
