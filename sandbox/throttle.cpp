/*
 * Counts failures per subject in windows that open at the subject's first failure and last a fixed
 * time. fail opens or extends a window's count, blockedFor reads it without changing it, and the
 * methods here share one map under one mutex. Ended windows stay in the map until the subject
 * fails again, is cleared, or makeRoom needs the space.
 */
#include "sandbox/throttle.h"

#include <algorithm>

namespace sandbox {

FailureCounter::FailureCounter(int limit, std::int64_t windowSeconds, std::size_t maxSubjects)
    : limit_(std::max(0, limit)),
      window_(std::max<std::int64_t>(1, windowSeconds)),
      maxSubjects_(std::max<std::size_t>(1, maxSubjects)) {}

void FailureCounter::configure(int limit, std::int64_t windowSeconds) {
  std::lock_guard lk(mutex_);
  limit_ = std::max(0, limit);
  window_ = std::max<std::int64_t>(1, windowSeconds);
}

std::int64_t FailureCounter::blockedFor(const std::string& subject, std::int64_t now) const {
  std::lock_guard lk(mutex_);
  if (limit_ == 0) return 0;
  auto it = windows_.find(subject);
  if (it == windows_.end()) return 0;
  std::int64_t end = it->second.start + window_;
  // With limit 5 and five failures in a 300 s window begun at 1000, now 1100 answers 200 and now
  // 1300 answers 0.
  if (now >= end || it->second.failures < limit_) return 0;
  return end - now;
}

int FailureCounter::fail(const std::string& subject, std::int64_t now) {
  std::lock_guard lk(mutex_);
  auto it = windows_.find(subject);
  if (it == windows_.end()) {
    // Room is made before the insert, so the new subject is never the one evicted.
    makeRoom(now);
    it = windows_.emplace(subject, Window{now, 0}).first;
  } else if (now >= it->second.start + window_ || now < it->second.start) {
    it->second = Window{now, 0};  // the window ended (or the clock went back)
  }
  return ++it->second.failures;
}

void FailureCounter::clear(const std::string& subject) {
  std::lock_guard lk(mutex_);
  windows_.erase(subject);
}

void FailureCounter::clearAll() {
  std::lock_guard lk(mutex_);
  windows_.clear();
}

std::size_t FailureCounter::subjects() const {
  std::lock_guard lk(mutex_);
  return windows_.size();
}

// The caller holds mutex_. maxSubjects_ is at least 1, so the map is not empty when the oldest
// window is picked.
void FailureCounter::makeRoom(std::int64_t now) {
  if (windows_.size() < maxSubjects_) return;
  std::erase_if(windows_, [&](const auto& w) { return now >= w.second.start + window_; });
  if (windows_.size() < maxSubjects_) return;
  auto oldest = std::min_element(windows_.begin(), windows_.end(), [](const auto& a, const auto& b) {
    return a.second.start < b.second.start;
  });
  windows_.erase(oldest);
}

}  // namespace sandbox
