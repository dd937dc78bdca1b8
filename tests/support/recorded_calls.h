// The calls a test double of a server interface has taken, each with the success and failure
// callbacks the caller gave, so the test answers them when it chooses. `Call` has `name`,
// `success` and `failure` members; the double pushes one per call it takes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/value.h"

namespace sdk_testing {

template <class Call>
struct RecordedCalls {
  std::vector<Call> calls;

  int count(const std::string& name) const {
    int n = 0;
    for (auto& c : calls) n += c.name == name;
    return n;
  }
  Call* last(const std::string& name) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }
  // Answers the newest call of `name` (once).
  void succeed(const std::string& name, const platform::Dict& answer = {}) {
    auto c = last(name);
    ASSERT_TRUE(c && c->success) << name;
    auto s = std::move(c->success);
    c->success = nullptr;
    c->failure = nullptr;
    s(answer);
  }
  void fail(const std::string& name, const platform::Error& e) {
    auto c = last(name);
    ASSERT_TRUE(c && c->failure) << name;
    auto f = std::move(c->failure);
    c->success = nullptr;
    c->failure = nullptr;
    f(e);
  }
};

}  // namespace sdk_testing
