// What a stand-in answers next (a sign-in, an ad load, an ad show). Answers come, in order of
// precedence, from what a test or tool queued through the control API, then from the device
// profile's list for the service (consumed one per request), then from the profile's single
// answer, which holds for every request after that, and last from the stand-in's default.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform::services {

class ScriptedAnswers {
 public:
  // `section` reads the profile section in use (read at each request, so a profile changed by a
  // test or tool is seen); `listKey` names its list of answers, `singleKey` its lasting answer.
  // Only answers in `known` are taken; anything else in the profile counts as missing.
  ScriptedAnswers(std::function<Value()> section, std::string listKey, std::string singleKey,
                  std::vector<std::string> known, std::string fallback);

  void queue(std::string answer);  // ignored when not a known answer
  std::string next();
  // Forgets the queue and starts the profile's list from its beginning again.
  void reset();
  std::size_t queuedCount() const;

 private:
  bool isKnown(const std::string& answer) const;
  std::function<Value()> section_;
  std::string listKey_, singleKey_;
  std::vector<std::string> known_;
  std::string fallback_;
  mutable std::mutex mutex_;
  std::deque<std::string> queued_;
  std::size_t listIndex_ = 0;
};

// The number `key` of a profile section, or `fallback` when it is missing, not a number, negative
// or not finite (a delay must never be negative or endless).
double sectionDelay(const Value& section, std::string_view key, double fallback);

}  // namespace platform::services
