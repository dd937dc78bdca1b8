// The push channel's records: the broker settings the server hands out and one pushed message.
// Both are filled by the generic mapping through their key maps in the string table.
#pragma once

#include <cstdint>

#include "sdk/resources/record.h"

namespace sdk {

struct PushConfig : RecordOf<PushConfig> {
  static constexpr const char* kTypeName = "PushConfig";
  static constexpr const char* kKeyMapEntry = "keyMapPushConfig";
  Text host;
  Text port;  // a number as text
  Text userName;
  Text password;
  Text clientId;
  std::int64_t keepAlive = 0;
  // Dictionaries with the string table's keyPushTopic, keyPushQos and keyPushTopicType.
  ListValue topics;
  static void describe(Fields<PushConfig>& f);

  // The port read as an integer; 0 when it is not one.
  int portNumber() const;
};

struct PushMessage : RecordOf<PushMessage> {
  static constexpr const char* kTypeName = "PushMessage";
  static constexpr const char* kKeyMapEntry = "keyMapPushMessage";
  Text text;
  Text title;
  Text link;
  Text url;
  Text webAction;
  Text textColor;        // hexadecimal colour text
  Text backgroundColor;  // hexadecimal colour text
  ListValue buttons;     // dictionaries with keyPushButtonTitle and keyPushButtonAction
  std::int64_t repeatCount = 0;
  std::int64_t reconnectDelay = 0;
  double offsetY = 0;
  double duration = 0;
  double fontSize = 0;
  double backgroundAlpha = 0;
  static void describe(Fields<PushMessage>& f);
};

using PushConfigPtr = std::shared_ptr<PushConfig>;
using PushMessagePtr = std::shared_ptr<PushMessage>;

}  // namespace sdk
