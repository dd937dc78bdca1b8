/*
 * Keeps the process-wide table of adapter classes and carries out calls to them by operation name.
 * Adapters fill an AdapterClass with operations and register it; a caller fetches it with
 * classNamed and hands it, or an instance of it, to performWithArguments. One mutex guards the
 * table, while the operation maps inside a class have no lock, so they must be complete before
 * registration. Operation bodies run without the registry's lock and may use the registry
 * themselves.
 */
#include "sdk/integrations/adapter_registry.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "sdk/log/log.h"

namespace sdk {

AdapterClass& AdapterClass::classOperation(std::string name, std::size_t argumentCount, ClassBody body) {
  // Only the class body is filled in; a name declared before is overwritten. Returning the class
  // lets declarations be chained.
  classOps_[std::move(name)] = Operation{argumentCount, std::move(body), {}};
  return *this;
}

AdapterClass& AdapterClass::instanceOperation(std::string name, std::size_t argumentCount,
                                              InstanceBody body) {
  instanceOps_[std::move(name)] = Operation{argumentCount, {}, std::move(body)};
  return *this;
}

const AdapterClass::Operation* AdapterClass::findClassOperation(std::string_view name) const {
  auto it = classOps_.find(name);
  // The pointer leads into the map and stays valid when further operations are added, as
  // unordered_map does not move its elements.
  return it == classOps_.end() ? nullptr : &it->second;
}

const AdapterClass::Operation* AdapterClass::findInstanceOperation(std::string_view name) const {
  auto it = instanceOps_.find(name);
  return it == instanceOps_.end() ? nullptr : &it->second;
}

std::string AdapterInstance::description() const {
  return class_ ? class_->name() : std::string("AdapterInstance");
}

void AdapterBlock::call(const Value& value, const AdapterArgs& values) {
  const platform::ObjectRef* ref = value.object();
  if (!ref) return;
  // A block made with an empty function is skipped, since calling an empty std::function throws.
  if (auto block = std::dynamic_pointer_cast<AdapterBlock>(*ref); block && block->body_) block->body_(values);
}

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<AdapterClass>, std::less<>> classes;
  // Names that survive resetForTesting; each is also a key of classes, as registerClass and
  // unregisterClass keep the two in step.
  std::set<std::string, std::less<>> permanent;
  std::vector<std::function<void()>> resets;
};

Registry& registry() {
  static Registry* r = new Registry();  // load-time registrations may come before any other static
  return *r;
}

}  // namespace

bool AdapterRegistry::registerClass(std::shared_ptr<AdapterClass> cls, bool permanent) {
  if (!cls || platform::isBlank(std::string_view(cls->name()))) return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // emplace leaves an existing entry alone, so the first class of a name wins and a refused one
  // does not become permanent either.
  auto [it, inserted] = r.classes.emplace(cls->name(), cls);
  if (inserted && permanent) r.permanent.insert(cls->name());
  return inserted;
}

bool AdapterRegistry::unregisterClass(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  if (it == r.classes.end()) return false;
  // Goes first because it->first dies with the entry. A name left behind here would make a later,
  // ordinary class of that name permanent.
  r.permanent.erase(it->first);
  r.classes.erase(it);
  return true;
}

std::shared_ptr<AdapterClass> AdapterRegistry::classNamed(std::string_view name) {
  if (platform::isBlank(name)) return nullptr;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  // The shared_ptr is copied under the lock, so the caller's class stays alive even if it is
  // unregistered meanwhile.
  return it == r.classes.end() ? nullptr : it->second;
}

void AdapterRegistry::resetForTesting() {
  Registry& r = registry();
  std::vector<std::function<void()>> resets;
  {
    std::lock_guard lock(r.mutex);
    for (auto it = r.classes.begin(); it != r.classes.end();)
      it = r.permanent.count(it->first) ? std::next(it) : r.classes.erase(it);
    // Copied, not moved, so the same functions run again at the next reset.
    resets = r.resets;
  }
  // Outside the lock: an adapter's reset may look classes up.
  for (auto& reset : resets) reset();
}

void AdapterRegistry::addResetForTesting(std::function<void()> reset) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.resets.push_back(std::move(reset));
}

Value performWithArguments(const Value& target, std::string_view operation, const AdapterArgs& arguments) {
  std::shared_ptr<AdapterClass> cls;
  std::shared_ptr<AdapterInstance> instance;
  if (const platform::ObjectRef* ref = target.object()) {
    cls = std::dynamic_pointer_cast<AdapterClass>(*ref);
    if (!cls) instance = std::dynamic_pointer_cast<AdapterInstance>(*ref);
  }
  // Empty when the target is neither a class nor an instance; the call then ends at the
  // missing-operation check below.
  std::string className = cls ? cls->name() : instance ? instance->description() : std::string();
  SDK_LOG(LogLevel::kDetail, "logDynamicCall", className, std::string(operation));

  // A class answers its class operations; an instance the instance operations of its class.
  const AdapterClass::Operation* op = nullptr;
  if (cls)
    op = cls->findClassOperation(operation);
  else if (instance && instance->adapterClass())
    op = instance->adapterClass()->findInstanceOperation(operation);
  if (!op || !(cls ? static_cast<bool>(op->classBody) : static_cast<bool>(op->instanceBody))) {
    SDK_LOG(LogLevel::kDetail, "logNoSignature", className, std::string(operation));
    return {};
  }
  // The count must match exactly, and null markers count: an operation of two arguments accepts
  // ("a", null) but not ("a").
  if (op->argumentCount != arguments.size()) {
    SDK_LOG(LogLevel::kVerbose, "logArgCountMismatch", static_cast<std::int64_t>(op->argumentCount),
            static_cast<std::int64_t>(arguments.size()));
    return {};
  }
  AdapterArgs passed;
  passed.reserve(arguments.size());
  // Markers become absent without shifting anything: ("a", null, "c") arrives as "a", absent, "c".
  for (const Value& a : arguments) passed.push_back(a.isNull() ? Value() : a);
  return cls ? op->classBody(passed) : op->instanceBody(*instance, passed);
}

}  // namespace sdk
