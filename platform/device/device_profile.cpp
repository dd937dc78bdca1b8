/*
 * Converts between the device.json document and DeviceProfile. Reading starts from the struct's
 * defaults and replaces a field only when a reader accepts the member found, so a partial or
 * faulty file still gives a complete profile. The document itself stays in raw, and toValue writes
 * the fields over a copy of it, which is how unknown members pass through a read and a rewrite.
 */
#include "platform/device/device_profile.h"

#include <cmath>

namespace platform {

namespace {

// ---- reading device.json: a member of the wrong kind leaves the field as it was ----

void readText(const Dict& d, std::string_view key, std::string& out) {
  if (const Value* v = d.find(key); v && v->text()) out = *v->text();
}

void readNumber(const Dict& d, std::string_view key, double& out) {
  const Value* v = d.find(key);
  // Infinity and NaN are refused; no range is applied here, unlike in readInt.
  if (v && (v->isInt() || v->isDouble()) && std::isfinite(v->doubleOr())) out = v->doubleOr();
}

void readInt(const Dict& d, std::string_view key, int& out, int lo, int hi) {
  const Value* v = d.find(key);
  if (!v || !(v->isInt() || v->isDouble())) return;
  double x = v->doubleOr();
  // With 0 to 4 allowed, 3 and 3.0 give 3, while 3.5 and 5 change nothing. The range is tested
  // before the cast because casting a double that does not fit an int is undefined.
  if (x == std::floor(x) && x >= lo && x <= hi) out = static_cast<int>(x);
}

void readTextList(const Dict& d, std::string_view key, std::vector<std::string>& out) {
  const Value* v = d.find(key);
  if (!v || !v->list()) return;
  // Collected aside first, so one wrong element leaves the whole earlier list in place; an empty
  // list is valid and replaces it.
  std::vector<std::string> texts;
  for (const Value& e : *v->list()) {
    if (!e.text()) return;  // a list with other kinds in it is not a list of texts
    texts.push_back(*e.text());
  }
  out = std::move(texts);
}

void readDict(const Dict& d, std::string_view key, Dict& out) {
  if (const Value* v = d.find(key); v && v->dict()) out = *v->dict();
}

List textList(const std::vector<std::string>& texts) {
  List l;
  for (const auto& t : texts) l.emplace_back(t);
  return l;
}
}  // namespace

DeviceProfile DeviceProfile::fromValue(const Value& document) {
  DeviceProfile p;
  // Kept before the kind is checked, so a document that is no dictionary can still be seen by the
  // caller.
  p.raw = document;
  const Dict* d = document.dict();
  if (!d) return p;

  readText(*d, "name", p.name);
  readText(*d, "model", p.model);
  readText(*d, "machine", p.machine);
  readText(*d, "systemName", p.systemName);
  readText(*d, "systemVersion", p.systemVersion);
  readText(*d, "idiom", p.idiom);

  readNumber(*d, "screenWidth", p.screenWidth);
  readNumber(*d, "screenHeight", p.screenHeight);
  readNumber(*d, "scale", p.scale);
  // Each edge is read on its own: a file with only "top": 20 keeps 0, 34 and 0 for left, bottom
  // and right.
  if (const Value* sa = d->find("safeArea"); sa && sa->dict()) {
    readNumber(*sa->dict(), "top", p.safeArea.top);
    readNumber(*sa->dict(), "left", p.safeArea.left);
    readNumber(*sa->dict(), "bottom", p.safeArea.bottom);
    readNumber(*sa->dict(), "right", p.safeArea.right);
  }
  readInt(*d, "orientation", p.orientation, 0, 4);

  readTextList(*d, "preferredLanguages", p.preferredLanguages);
  readText(*d, "region", p.region);
  readText(*d, "timeZone", p.timeZone);

  readText(*d, "advertisingId", p.advertisingId);
  readText(*d, "vendorId", p.vendorId);
  if (const Value* c = d->find("carriers"); c && c->list()) {
    // Any list replaces what was there. Entries that are not dictionaries are dropped singly,
    // where readTextList would refuse the whole list.
    p.carriers.clear();
    for (const Value& e : *c->list())
      if (e.dict()) p.carriers.push_back(e);
  }

  readInt(*d, "trackingStatus", p.trackingStatus, 0, 3);
  readInt(*d, "trackingAnswer", p.trackingAnswer, 0, 3);
  readNumber(*d, "trackingAnswerDelay", p.trackingAnswerDelay);

  readText(*d, "networkState", p.networkState);
  readNumber(*d, "offlineUntil", p.offlineUntil);

  readDict(*d, "hostMap", p.hostMap);
  readTextList(*d, "trustedCertificates", p.trustedCertificates);

  readDict(*d, "social", p.social);
  readDict(*d, "store", p.store);
  readDict(*d, "ads", p.ads);
  return p;
}

Value DeviceProfile::toValue() const {
  // Members this type does not know (sections of later parts) are written back untouched.
  Dict d = raw.dict() ? *raw.dict() : Dict{};
  // From here the fields win over raw: a file with "scale": "big" was read as 3 and is written
  // back as 3.
  d.set("name", name);
  d.set("model", model);
  d.set("machine", machine);
  d.set("systemName", systemName);
  d.set("systemVersion", systemVersion);
  d.set("idiom", idiom);
  d.set("screenWidth", screenWidth);
  d.set("screenHeight", screenHeight);
  d.set("scale", scale);
  // Replaced as a whole, so only these four members remain in safeArea.
  d.set("safeArea", Dict{{"top", safeArea.top},
                         {"left", safeArea.left},
                         {"bottom", safeArea.bottom},
                         {"right", safeArea.right}});
  d.set("orientation", orientation);
  d.set("preferredLanguages", textList(preferredLanguages));
  d.set("region", region);
  d.set("timeZone", timeZone);
  d.set("advertisingId", advertisingId);
  d.set("vendorId", vendorId);
  d.set("carriers", carriers);
  d.set("trackingStatus", trackingStatus);
  d.set("trackingAnswer", trackingAnswer);
  d.set("trackingAnswerDelay", trackingAnswerDelay);
  d.set("networkState", networkState);
  d.set("offlineUntil", offlineUntil);
  d.set("hostMap", hostMap);
  d.set("trustedCertificates", textList(trustedCertificates));
  d.set("social", social);
  d.set("store", store);
  d.set("ads", ads);
  return Value(std::move(d));
}

}  // namespace platform
