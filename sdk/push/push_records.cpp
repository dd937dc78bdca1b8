/*
 * Binds the field names of the broker settings and of a push message to their members, and turns
 * the port's text into a number.
 */
#include "sdk/push/push_records.h"

#include <charconv>

namespace sdk {

void PushConfig::describe(Fields<PushConfig>& f) {
  using T = PushConfig;
  f.add("host", &T::host).add("port", &T::port).add("userName", &T::userName).add("password", &T::password);
  f.add("clientId", &T::clientId).add("keepAlive", &T::keepAlive).add("topics", &T::topics);
}

// Returns 0 for text that is absent, blank, too large for an int or not wholly a number.
// Surrounding blanks are cut first because from_chars skips none: " 1883 " gives 1883, while
// "1883x" stops before the x, short of the end, and gives 0.
int PushConfig::portNumber() const {
  const std::string& s = str(port);
  std::size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return 0;
  std::size_t end = s.find_last_not_of(" \t\r\n") + 1;
  int value = 0;
  auto [ptr, ec] = std::from_chars(s.data() + begin, s.data() + end, value);
  if (ec != std::errc() || ptr != s.data() + end) return 0;
  return value;
}

void PushMessage::describe(Fields<PushMessage>& f) {
  using T = PushMessage;
  f.add("text", &T::text).add("title", &T::title).add("link", &T::link).add("url", &T::url);
  f.add("webAction", &T::webAction)
      .add("textColor", &T::textColor)
      .add("backgroundColor", &T::backgroundColor);
  f.add("buttons", &T::buttons).add("repeatCount", &T::repeatCount).add("reconnectDelay", &T::reconnectDelay);
  f.add("offsetY", &T::offsetY).add("duration", &T::duration).add("fontSize", &T::fontSize);
  f.add("backgroundAlpha", &T::backgroundAlpha);
}

}  // namespace sdk
