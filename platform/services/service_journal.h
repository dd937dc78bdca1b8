// The journals of the outside-service stand-ins: one file of JSON lines per service in the
// device's services/ folder (see docs/services.md). Every call a stand-in client receives is
// one line, {"time": wall-clock seconds, "call": name, "params": {...}}, written in one append so
// a reader never sees half a line.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform::services {

// The journal names, one per outside service.
namespace journal {
constexpr std::string_view kAttribution = "appsflyer";
constexpr std::string_view kAnalytics = "firebase";
constexpr std::string_view kFacebook = "facebook";
constexpr std::string_view kVk = "vk";
constexpr std::string_view kAds = "ads";
}  // namespace journal

class ServiceJournal {
 public:
  // <device>/services/<service>.jsonl; empty when no device is set up.
  static std::string pathFor(std::string_view service);
  // Appends one line; false when it could not be written (no device folder, disk full). The
  // stand-ins go on either way: a lost journal line must not change what the app sees.
  static bool record(std::string_view service, std::string_view call, Dict params = {});
  // Every line of the journal in order, parsed; lines that are not JSON objects are skipped.
  static List read(std::string_view service);
  // The lines of one call only.
  static List read(std::string_view service, std::string_view call);
};

}  // namespace platform::services
