/*
 * Writes analytics calls to the service journal and hands out a persistent id per service name.
 * Configuration is one process-wide flag that shapes the journal line of configure; events are
 * recorded whether or not it is set. The attribution client takes its id from serviceDeviceId too,
 * so the ids of several services share one JSON document.
 */
#include "platform/services/analytics_client.h"

#include <atomic>
#include <mutex>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/security/crypto.h"
#include "platform/services/service_journal.h"

namespace platform::services {

namespace {
std::atomic<bool> gConfigured{false};
std::mutex gIdsMutex;
}  // namespace

void FirebaseApp::configure() {
  // exchange sets the flag and returns the old value in one step, so of two simultaneous first
  // calls exactly one is recorded as "configure".
  bool again = gConfigured.exchange(true);
  ServiceJournal::record(journal::kAnalytics, again ? "configureTwice" : "configure");
}

bool FirebaseApp::isConfigured() {
  return gConfigured.load();
}

void FirebaseApp::resetForTesting() {
  gConfigured = false;
}

void FirebaseConfiguration::setLoggerLevel(int level) {
  ServiceJournal::record(journal::kAnalytics, "setLoggerLevel", Dict{{"level", level}});
}

std::string FirebaseAnalytics::sdkVersion() {
  return "10.29.0-standin";
}

void FirebaseAnalytics::logEvent(const std::string& name, const Dict& parameters) {
  ServiceJournal::record(journal::kAnalytics, "logEvent", Dict{{"name", name}, {"parameters", parameters}});
}

void FirebaseAnalytics::initiateOnDeviceConversionMeasurement(const std::string& phoneNumber) {
  ServiceJournal::record(journal::kAnalytics, "initiateOnDeviceConversionMeasurement",
                         Dict{{"phoneNumber", phoneNumber}});
}

std::string FirebaseAnalytics::appInstanceID() {
  return serviceDeviceId("firebase");
}

std::string serviceDeviceId(const std::string& service) {
  std::string dir = Environment::shared().servicesDir();
  if (dir.empty()) return {};
  std::string path = files::joinPath(dir, "ids.json");
  // Held from the read to the write: otherwise two first callers could make different ids, or one
  // could overwrite the other's entry.
  std::lock_guard lock(gIdsMutex);
  Value doc = Value::parseJson(files::readText(path).value_or(""));
  Dict ids = doc.dict() ? *doc.dict() : Dict{};
  if (const Value* id = ids.find(service); id && id->text() && !id->text()->empty()) return *id->text();
  std::string made = crypto::uuidString();
  if (made.empty()) return {};
  ids.set(service, made);
  files::writeFileAtomically(path, Value(std::move(ids)).toJson(true));
  return made;
}

}  // namespace platform::services
