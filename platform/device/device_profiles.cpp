#include "platform/device/device_profiles.h"

#include "platform/foundation/files.h"

namespace platform {

namespace {

constexpr const char* kDeviceFileName = "device.json";

// The screens are those of real models, so pages are seen at the sizes players have: a phone
// with a home button (no notch: a thin status bar, no bottom inset), a phone with the sensor
// housing (tall top inset, the home indicator's bottom inset) and an 11-inch tablet.
Dict insets(double top, double left, double bottom, double right) {
  return Dict{{"top", top}, {"left", left}, {"bottom", bottom}, {"right", right}};
}

Value phone() {
  return Value(Dict{{"name", "Player's Phone"},
                    {"model", "iPhone"},
                    {"machine", "iPhone14,6"},
                    {"idiom", "phone"},
                    {"screenWidth", 375},
                    {"screenHeight", 667},
                    {"scale", 2},
                    {"safeArea", Value(insets(20, 0, 0, 0))}});
}

Value notchedPhone() {
  return Value(Dict{{"name", "Player's Phone"},
                    {"model", "iPhone"},
                    {"machine", "iPhone15,2"},
                    {"idiom", "phone"},
                    {"screenWidth", 390},
                    {"screenHeight", 844},
                    {"scale", 3},
                    {"safeArea", Value(insets(47, 0, 34, 0))}});
}

Value tablet() {
  return Value(Dict{{"name", "Player's iPad"},
                    {"model", "iPad"},
                    {"machine", "iPad13,16"},
                    {"idiom", "pad"},
                    {"screenWidth", 820},
                    {"screenHeight", 1180},
                    {"scale", 2},
                    {"safeArea", Value(insets(24, 0, 20, 0))}});
}

}  // namespace

std::vector<std::string> shippedDeviceProfileNames() {
  return {"phone", "notched-phone", "tablet"};
}

Value shippedDeviceProfile(const std::string& name) {
  if (name == "phone") return phone();
  if (name == "notched-phone") return notchedPhone();
  if (name == "tablet") return tablet();
  return Value();
}

bool applyDeviceProfile(const std::string& deviceDir, const std::string& profile, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  Value members = shippedDeviceProfile(profile);
  if (members.isAbsent()) {
    // Not a shipped name: a file of the player's own, when it looks like a path.
    if (profile.find('/') == std::string::npos && profile.find(".json") == std::string::npos) {
      std::string names;
      for (const auto& n : shippedDeviceProfileNames()) names += (names.empty() ? "" : ", ") + n;
      return fail("there is no device profile " + profile + " (shipped: " + names + "; or name a JSON file)");
    }
    auto text = files::readText(profile);
    if (!text) return fail("cannot read the device profile " + profile);
    members = Value::parseJson(*text);
    if (!members.isDict()) return fail("the device profile " + profile + " is not a JSON object");
  }
  if (!files::isDirectory(deviceDir) && !files::makeDirectories(deviceDir))
    return fail("cannot make the device folder " + deviceDir);
  std::string path = files::joinPath(deviceDir, kDeviceFileName);
  Dict document;
  if (auto existing = files::readText(path)) {
    Value parsed = Value::parseJson(*existing);
    if (parsed.isDict()) document = *parsed.dict();
  }
  for (const auto& [key, value] : *members.dict()) document.set(key, value);
  if (!files::writeFileAtomically(path, Value(std::move(document)).toJson(true) + "\n"))
    return fail("cannot write " + path);
  return true;
}

}  // namespace platform
