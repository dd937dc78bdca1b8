// The consent sheet the sign-in stand-ins show while a sign-in is under way, as the real
// services show their own screen over the game: the service's name, the test account, and
// "Continue" / "Cancel". The profile's social.<service>.consentSheet turns it on (runs a person
// watches, or whose screenshots should show it); tests and automation get the scripted answer
// without any screen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::ui {
class ViewController;
}

namespace platform::services {

class ConsentSheet {
 public:
  // The player's choice, or what happened without one.
  enum class Choice { Continue, Cancel, TimedOut };

  // Presents the sheet over `from` (nothing is shown, and TimedOut follows at once on the main
  // loop, when there is no page to present from). `choice` runs once on the main loop: on a tap,
  // or after `seconds` without one; the sheet is closed before it runs.
  static void show(const std::shared_ptr<ui::ViewController>& from, const std::string& service,
                   const std::string& accountName, double seconds, std::function<void(Choice)> choice);

  // Accessibility identifiers of the sheet and its buttons, for scenarios and tests.
  static constexpr const char* kSheetId = "services.consent";
  static constexpr const char* kContinueId = "services.consent.continue";
  static constexpr const char* kCancelId = "services.consent.cancel";
};

// A sign-in through the sheet: shows it for `seconds`, records the player's choice as a
// "consent" line of `journalName`, then delivers the sign-in's answer: "cancel" when the player
// cancelled, else the scripted `answer` (Continue, or no tap, keeps it).
void showConsentSheet(std::string_view journalName, const std::shared_ptr<ui::ViewController>& from,
                      const std::string& service, const std::string& accountName, double seconds,
                      const std::string& answer, std::function<void(const std::string& answer)> deliver);

}  // namespace platform::services
