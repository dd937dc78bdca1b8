/*
 * Keeps the sandbox's persistent records in one SQLite connection and runs parameterised SQL on
 * it, handing rows back as Dicts keyed by column name. open must succeed before queries return
 * anything, and close makes later queries report an error instead. Single reads, the wipe, the
 * counts and the transaction statements all pass through query, which holds the store's mutex for
 * the whole statement. A Transaction holds that same mutex for its lifetime while its owner goes
 * on calling query, so the mutex has to be re-entrant.
 */
#include "sandbox/store.h"

#include <sqlite3.h>

namespace sandbox {

namespace {

// Must name each table of kSchema: wipe and counts see only what is listed here. The names are
// joined into SQL text because SQLite cannot bind an identifier as a parameter.
const char* kTables[] = {"devices", "accounts", "tokens", "identities",  "phone_links", "sms_codes",
                         "orders",  "receipts", "roles",  "attribution", "events",      "server_texts"};

// Runs at each open, so IF NOT EXISTS keeps existing data; it also means that editing a column
// here does not alter a table already on disk. The partial index receipts_settled lets a
// transaction fail validation repeatedly but settle once: for T1, several rows with valid = 0 are
// accepted, while a second row with valid = 1 makes the INSERT fail.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS devices(device_id TEXT PRIMARY KEY, app_key TEXT NOT NULL, sign_key TEXT NOT NULL,
  info TEXT, created INTEGER NOT NULL, updated INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(user_id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, password_hash TEXT,
  login_type INTEGER NOT NULL, device_id TEXT, app_key TEXT, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, device_id TEXT,
  app_key TEXT, expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS identities(provider TEXT NOT NULL, external_id TEXT NOT NULL, user_id TEXT NOT NULL,
  created INTEGER NOT NULL, PRIMARY KEY(provider, external_id));
CREATE TABLE IF NOT EXISTS phone_links(phone_key TEXT NOT NULL, user_id TEXT NOT NULL, created INTEGER NOT NULL,
  PRIMARY KEY(phone_key, user_id));
CREATE TABLE IF NOT EXISTS sms_codes(id INTEGER PRIMARY KEY AUTOINCREMENT, phone_key TEXT NOT NULL,
  code TEXT NOT NULL, code_type TEXT, created INTEGER NOT NULL, expires INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS orders(order_id TEXT PRIMARY KEY, user_id TEXT NOT NULL, device_id TEXT, app_key TEXT,
  game_order_id TEXT, product_id TEXT NOT NULL, amount TEXT, currency TEXT, web INTEGER NOT NULL,
  state INTEGER NOT NULL, params TEXT, pay_token TEXT, created INTEGER NOT NULL, updated INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS receipts(id INTEGER PRIMARY KEY AUTOINCREMENT, order_id TEXT, transaction_id TEXT,
  product_id TEXT, document TEXT, valid INTEGER NOT NULL, reason TEXT, created INTEGER NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS receipts_settled ON receipts(transaction_id) WHERE valid = 1;
CREATE TABLE IF NOT EXISTS roles(id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT, data TEXT, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS attribution(id INTEGER PRIMARY KEY AUTOINCREMENT, device_id TEXT, user_id TEXT,
  data TEXT, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY AUTOINCREMENT, device_id TEXT, user_id TEXT,
  type TEXT, content TEXT, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS server_texts(id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT, text_a TEXT,
  text_b TEXT, items TEXT, created INTEGER NOT NULL);
)SQL";

}  // namespace

Store::~Store() {
  close();
}

bool Store::open(const std::string& path, std::string* error) {
  std::lock_guard lk(mutex_);
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle that carries the message, so the message is read
    // before close releases it.
    if (error) *error = db_ ? sqlite3_errmsg(db_) : "cannot open the database";
    close();
    return false;
  }
  // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  char* msg = nullptr;
  if (sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;",
                   nullptr, nullptr, &msg) != SQLITE_OK ||
      sqlite3_exec(db_, kSchema, nullptr, nullptr, &msg) != SQLITE_OK) {
    if (error) *error = msg ? msg : "cannot create the schema";
    sqlite3_free(msg);
    close();
    return false;
  }
  return true;
}

void Store::close() {
  std::lock_guard lk(mutex_);
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

List Store::query(const std::string& sql, const std::vector<Value>& params, std::string* error) {
  std::lock_guard lk(mutex_);
  List rows;
  if (!db_) {
    if (error) *error = "store is closed";
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  // Compiles only the first statement of the text, so a multi-statement script needs sqlite3_exec,
  // as in open.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    if (error) *error = sqlite3_errmsg(db_);
    return rows;
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] fills the first placeholder. Placeholders
    // without a value stay NULL.
    int idx = static_cast<int>(i + 1);
    const Value& p = params[i];
    if (p.isText())
      sqlite3_bind_text(st, idx, p.text()->data(), static_cast<int>(p.text()->size()), SQLITE_TRANSIENT);
    else if (p.isInt() || p.isBool())
      sqlite3_bind_int64(st, idx, p.intOr());
    else if (p.isDouble())
      sqlite3_bind_double(st, idx, p.doubleOr());
    else
      sqlite3_bind_null(st, idx);
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    Dict row;
    int n = sqlite3_column_count(st);
    for (int c = 0; c < n; ++c) {
      std::string name = sqlite3_column_name(st, c);
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
          row.set(name, static_cast<long long>(sqlite3_column_int64(st, c)));
          break;
        case SQLITE_FLOAT:
          row.set(name, sqlite3_column_double(st, c));
          break;
        case SQLITE_NULL:
          row.set(name, Value::null());
          break;
        default: {
          // The text call comes first because it may convert the value, and the byte count then
          // matches the converted form. Passing the length keeps embedded zero bytes.
          auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
          row.set(name, std::string(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
        }
      }
    }
    rows.push_back(std::move(row));
  }
  // On failure, the rows read so far are still returned, so only the error text tells a partial
  // result from a full one.
  if (rc != SQLITE_DONE && error)
    *error = sqlite3_errmsg(db_);
  else if (error)
    error->clear();
  sqlite3_finalize(st);
  return rows;
}

Value Store::one(const std::string& sql, const std::vector<Value>& params) {
  List rows = query(sql, params);
  return rows.empty() ? Value() : rows.front();
}

// Counts the rows of the connection's latest INSERT, UPDATE or DELETE. Another thread can write
// between query and this call, so hold a Transaction across both when the number matters.
int Store::changes() {
  std::lock_guard lk(mutex_);
  return db_ ? sqlite3_changes(db_) : 0;
}

void Store::wipe() {
  Transaction tx(*this);
  for (const char* t : kTables) query(std::string("DELETE FROM ") + t);
  tx.commit();
}

Dict Store::counts() {
  Dict out;
  for (const char* t : kTables) out.set(t, one(std::string("SELECT COUNT(*) AS n FROM ") + t)["n"].intOr());
  return out;
}

// The mutex is taken before BEGIN, keeping other threads' statements out of this transaction.
// IMMEDIATE claims the write lock at once, not at the first write. Transactions must not be
// nested, as SQLite rejects a BEGIN inside another.
Store::Transaction::Transaction(Store& s) : store_(s), lock_(s.mutex_) {
  store_.query("BEGIN IMMEDIATE");
}

// Leaving the scope without commit, by early return or exception, undoes the work. The lock member
// is released after this body, so ROLLBACK still runs under the mutex.
Store::Transaction::~Transaction() {
  if (!done_) store_.query("ROLLBACK");
}

void Store::Transaction::commit() {
  if (!done_) store_.query("COMMIT");
  done_ = true;
}

}  // namespace sandbox
