// The server layer's requests of the UI, served by the widgets: its alerts (a server's prompt
// in an answer, the notice after a log-in-again the server refused) become real alerts. The
// log-out and the credentials card are not the UI's: they keep the base's behaviour until the
// core registers a host of its own (derived from this one, so the alerts stay real).
#pragma once

#include <memory>
#include <string>

#include "sdk/net/api_host.h"

namespace sdk {

class WidgetApiHost : public ApiHost {
 public:
  // One button titled with the confirm text and no action; from any thread.
  void showAlert(const std::string& title, const std::string& message) override;

  // Makes a WidgetApiHost the server layer's host.
  static void install();
};

}  // namespace sdk
