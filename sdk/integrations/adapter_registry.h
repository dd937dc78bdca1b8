// Optional adapters and the dynamic call that reaches them.
//
// An adapter is the code that talks to one outside service's client library. Builds differ in
// which adapters they link, so the SDK never names an adapter type: an adapter registers an
// AdapterClass under its class name (the string table names the classes to look for), and the
// plug-in proxies (plugins.h) reach its operations by name through performWithArguments. When a
// build has no adapter of a name, the lookup answers nothing and the proxy does nothing.
//
//   auto cls = std::make_shared<sdk::AdapterClass>("FacebookAdapter");
//   cls->classOperation("sdkVersion", 0, [](const sdk::AdapterArgs&) { return Value("17.0"); });
//   cls->classOperation("logLogin", 0, [](const sdk::AdapterArgs&) { ...; return Value(); });
//   static sdk::AdapterRegistration registration(cls);   // at load time
//
// Arguments travel as a list of Values; completions as AdapterBlock values, live objects (a page,
// an image) as ObjectBox values. An absent argument travels as an explicit null marker, so the
// arguments after it keep their positions; the operation receives it as absent again.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/value.h"

namespace sdk {

using platform::Value;
using AdapterArgs = std::vector<Value>;

class AdapterInstance;

// An adapter class: its class-level operations and the operations of its instances, each with
// the number of arguments it takes. A shared-instance adapter offers the class operation
// "shared" answering its instance (an AdapterInstance value).
class AdapterClass : public platform::Object {
 public:
  using ClassBody = std::function<Value(const AdapterArgs&)>;
  using InstanceBody = std::function<Value(AdapterInstance& self, const AdapterArgs&)>;
  struct Operation {
    std::size_t argumentCount = 0;
    ClassBody classBody;
    InstanceBody instanceBody;
  };

  explicit AdapterClass(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  std::string description() const override { return name_; }

  // Declares (or replaces) an operation. Declare before registering: the class is read by any
  // proxy once it is registered.
  AdapterClass& classOperation(std::string name, std::size_t argumentCount, ClassBody body);
  AdapterClass& instanceOperation(std::string name, std::size_t argumentCount, InstanceBody body);
  const Operation* findClassOperation(std::string_view name) const;
  const Operation* findInstanceOperation(std::string_view name) const;

 private:
  std::string name_;
  std::unordered_map<std::string, Operation, platform::StringHash, std::equal_to<>> classOps_, instanceOps_;
};

// The shared instance of a shared-instance adapter. Adapters with state derive from it.
class AdapterInstance : public platform::Object {
 public:
  explicit AdapterInstance(std::shared_ptr<const AdapterClass> cls) : class_(std::move(cls)) {}
  const std::shared_ptr<const AdapterClass>& adapterClass() const { return class_; }
  std::string description() const override;

 private:
  std::shared_ptr<const AdapterClass> class_;
};

// A completion carried as an argument. The adapter calls it with the values the operation
// defines; the proxy that made it turns them back into typed results.
class AdapterBlock : public platform::Object {
 public:
  using Body = std::function<void(const AdapterArgs& values)>;
  explicit AdapterBlock(Body body) : body_(std::move(body)) {}
  std::string description() const override { return "<block>"; }

  static Value make(Body body) { return Value(std::make_shared<AdapterBlock>(std::move(body))); }
  // Calls the block `value` carries; nothing when it carries none.
  static void call(const Value& value, const AdapterArgs& values);

 private:
  Body body_;
};

// A live object of any type carried as an argument (a page, an image).
template <class T>
class ObjectBox : public platform::Object {
 public:
  explicit ObjectBox(std::shared_ptr<T> object) : object_(std::move(object)) {}
  const std::shared_ptr<T>& object() const { return object_; }
  std::string description() const override { return "<object>"; }

  // Absent for a null object.
  static Value wrap(std::shared_ptr<T> object) {
    return object ? Value(std::make_shared<ObjectBox<T>>(std::move(object))) : Value();
  }
  // The object a value carries, or null when it carries none (or one of another type).
  static std::shared_ptr<T> unwrap(const Value& value) {
    const platform::ObjectRef* ref = value.object();
    if (!ref) return nullptr;
    auto box = std::dynamic_pointer_cast<ObjectBox<T>>(*ref);
    return box ? box->object_ : nullptr;
  }

 private:
  std::shared_ptr<T> object_;
};

class AdapterRegistry {
 public:
  // Registers a class under its name; false (and nothing changes) for a blank name or a name
  // already taken. `permanent` classes (those registered at load time) survive resetForTesting.
  static bool registerClass(std::shared_ptr<AdapterClass> cls, bool permanent = false);
  static bool unregisterClass(std::string_view name);
  // The class registered under the name, or null (also for a blank name).
  static std::shared_ptr<AdapterClass> classNamed(std::string_view name);
  // Tests only, by convention: drops every class but the permanent ones, and puts the permanent
  // adapters' own state back (the functions given to addResetForTesting).
  static void resetForTesting();
  static void addResetForTesting(std::function<void()> reset);
};

// Registers an adapter when the program loads: a static object of this type in the adapter's
// source file. An adapter with state of its own names the function that puts it back to how a
// new process has it; AdapterRegistry::resetForTesting calls it.
struct AdapterRegistration {
  explicit AdapterRegistration(std::shared_ptr<AdapterClass> cls,
                               std::function<void()> resetForTesting = {}) {
    AdapterRegistry::registerClass(std::move(cls), true);
    if (resetForTesting) AdapterRegistry::addResetForTesting(std::move(resetForTesting));
  }
};

// Calls `operation` on `target` (an AdapterClass or an AdapterInstance value) with the
// arguments in order, each null marker handed over as absent. Answers the operation's result
// (absent for an operation that answers nothing), or absent after a log line when the target
// does not have the operation or the number of arguments differs from the operation's.
Value performWithArguments(const Value& target, std::string_view operation, const AdapterArgs& arguments);

// An argument as it travels: absent becomes the null marker.
inline Value argumentMarker(Value v) {
  return v.isAbsent() ? Value::null() : std::move(v);
}

// The convenience forms, zero to six arguments.
template <class... A>
Value perform(const Value& target, std::string_view operation, A&&... arguments) {
  static_assert(sizeof...(A) <= 6, "a dynamic call takes at most six arguments");
  return performWithArguments(target, operation,
                              AdapterArgs{argumentMarker(Value(std::forward<A>(arguments)))...});
}

}  // namespace sdk
