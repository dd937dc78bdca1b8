#include "sdk/log/log_texts.h"

#include <atomic>
#include <mutex>

#include "sdk/resources/record_mapping.h"
#include "sdk/resources/resource_loader.h"

namespace sdk {

namespace {
std::mutex gMutex;
std::atomic<std::uint64_t> gGeneration{1};
std::shared_ptr<const LogTexts> gCurrent;
LogTexts::Provider gProvider;

std::shared_ptr<const StringTable> defaultTable() {
  return ResourceLoader::loadStringTableAs<StringTable>();
}
}  // namespace

std::shared_ptr<const LogTexts> LogTexts::current() {
  std::unique_lock lock(gMutex);
  if (gCurrent) return gCurrent;
  auto provider = gProvider ? gProvider : Provider(defaultTable);
  lock.unlock();
  // The provider may log or load files; it runs outside the lock.
  auto made = std::make_shared<const LogTexts>(provider ? provider() : nullptr);
  lock.lock();
  if (!gCurrent) gCurrent = std::move(made);
  return gCurrent;
}

void LogTexts::setProvider(Provider provider) {
  std::lock_guard lock(gMutex);
  gProvider = std::move(provider);
  gCurrent.reset();
  gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void LogTexts::reset() {
  std::lock_guard lock(gMutex);
  gCurrent.reset();
  gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t LogTexts::generation() {
  return gGeneration.load(std::memory_order_acquire);
}

LogTexts::LogTexts(std::shared_ptr<const StringTable> table) : table_(std::move(table)) {
  if (!table_) return;
  // One pass over the table's fields, so a lookup by entry name on the logging path is a hash
  // lookup instead of a walk over several hundred fields.
  for (const FieldInfo* f : table_->recordType().fields()) {
    if (f->kind != FieldKind::Text) continue;
    Value v = f->get(*table_);
    if (auto* s = v.text()) texts_.emplace(f->name, *s);
  }
}

const std::string* LogTexts::text(std::string_view entry) const {
  auto it = texts_.find(entry);
  return it == texts_.end() ? nullptr : &it->second;
}

const std::string& LogTexts::textOr(std::string_view entry) const {
  static const std::string kEmpty;
  auto* t = text(entry);
  return t ? *t : kEmpty;
}

}  // namespace sdk
