// SQLite storage of the sandbox: one connection, serialised by a lock, bound parameters only.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

struct sqlite3;

namespace sandbox {

using platform::Dict;
using platform::List;
using platform::Value;

class Store {
 public:
  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  bool open(const std::string& path, std::string* error);
  void close();

  // Runs one statement with bound parameters (texts, integers, doubles, null); answers the rows
  // as dictionaries by column name. An error leaves *error set and answers no rows.
  List query(const std::string& sql, const std::vector<Value>& params = {}, std::string* error = nullptr);
  // First row or an absent Value.
  Value one(const std::string& sql, const std::vector<Value>& params = {});
  // Number of rows the last statement changed.
  int changes();
  // Deletes every row of every table.
  void wipe();
  // Row counts per table.
  Dict counts();

  // Holds the store for several statements in one transaction.
  class Transaction {
   public:
    explicit Transaction(Store& s);
    ~Transaction();
    void commit();

   private:
    Store& store_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool done_ = false;
  };

 private:
  std::recursive_mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace sandbox
