/*
 * Picks the next scripted answer by trying the queue, the profile's list, the single answer and
 * the fallback in turn, and turns profile numbers into usable delays. The mutex guards the queue
 * and the list position, which move forward with each answer taken; the section callback runs
 * without the lock held.
 */
#include "platform/services/scripted_answers.h"

#include <algorithm>
#include <cmath>

namespace platform::services {

ScriptedAnswers::ScriptedAnswers(std::function<Value()> section, std::string listKey, std::string singleKey,
                                 std::vector<std::string> known, std::string fallback)
    : section_(std::move(section)),
      listKey_(std::move(listKey)),
      singleKey_(std::move(singleKey)),
      known_(std::move(known)),
      fallback_(std::move(fallback)) {}

bool ScriptedAnswers::isKnown(const std::string& answer) const {
  return std::find(known_.begin(), known_.end(), answer) != known_.end();
}

void ScriptedAnswers::queue(std::string answer) {
  // Filtering here means next() can return queued answers without checking them again.
  if (!isKnown(answer)) return;
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(answer));
}

std::string ScriptedAnswers::next() {
  {
    std::lock_guard lock(mutex_);
    if (!queued_.empty()) {
      std::string a = std::move(queued_.front());
      queued_.pop_front();
      return a;
    }
  }
  Value section = section_ ? section_() : Value();
  if (const List* list = section[listKey_].list()) {
    std::lock_guard lock(mutex_);
    // The index moves past unknown entries too. With "loaded" and "failed" known and the list
    // ["failed", "x", "loaded"], the first call returns "failed", the second skips "x" and returns
    // "loaded", and the third goes on to the single answer.
    while (listIndex_ < list->size()) {
      std::string a = (*list)[listIndex_++].textOr();
      if (isKnown(a)) return a;
    }
  }
  std::string single = section[singleKey_].textOr();
  return isKnown(single) ? single : fallback_;
}

void ScriptedAnswers::reset() {
  std::lock_guard lock(mutex_);
  queued_.clear();
  listIndex_ = 0;
}

std::size_t ScriptedAnswers::queuedCount() const {
  std::lock_guard lock(mutex_);
  return queued_.size();
}

double sectionDelay(const Value& section, std::string_view key, double fallback) {
  const Value& v = section[key];
  // The type is checked first so that text or a boolean gives the fallback. Zero is a valid delay
  // and is kept.
  if (!(v.isInt() || v.isDouble())) return fallback;
  double d = v.doubleOr();
  return std::isfinite(d) && d >= 0 ? d : fallback;
}

}  // namespace platform::services
