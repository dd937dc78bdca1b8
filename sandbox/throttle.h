// Failed attempts counted per subject (an account, a phone) in fixed windows, so guessing a
// password or a code is slow: once a subject has `limit` failures in its window it is refused
// until the window ends. Times are passed in (seconds), so the rule is tested on a manual clock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sandbox {

class FailureCounter {
 public:
  // limit 0: nothing is ever refused (failures are still counted). At most `maxSubjects`
  // subjects are kept: ended windows go first, then the oldest.
  explicit FailureCounter(int limit = 5, std::int64_t windowSeconds = 300, std::size_t maxSubjects = 10000);

  void configure(int limit, std::int64_t windowSeconds);
  int limit() const { return limit_; }

  // Seconds until the subject may try again; 0 when it may now.
  std::int64_t blockedFor(const std::string& subject, std::int64_t now) const;
  // Counts one failure; answers the failures in the subject's current window (the first
  // failure after a window ended opens a new one).
  int fail(const std::string& subject, std::int64_t now);
  // Forgets the subject (a success, a fresh code).
  void clear(const std::string& subject);
  void clearAll();
  std::size_t subjects() const;

 private:
  struct Window {
    std::int64_t start = 0;
    int failures = 0;
  };
  void makeRoom(std::int64_t now);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Window> windows_;
  int limit_;
  std::int64_t window_;
  std::size_t maxSubjects_;
};

}  // namespace sandbox
