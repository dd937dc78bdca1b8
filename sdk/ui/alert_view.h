// The SDK's modal alert: a dimmed full-screen view with a centred card (title, message, buttons)
// in a window of its own on top of the others. A tap on a button fades the alert out, closes
// whatever SDK window is on top at that moment and then reports the button's index.
//
// The class-level showAlert may be called from any thread: the alert is built and shown on the
// main loop's next turn (and, like every SDK window, waits while the application is not
// active). The instance is main-thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace sdk {

class AlertView : public platform::ui::View {
 public:
  // Receives the index of the tapped button in the list given to showAlert.
  using Completion = std::function<void(int index)>;

  // An empty title or message leaves that label out. With no button titles the alert has no
  // buttons and goes only when another operation closes the top window. Exactly two buttons sit
  // side by side; any other count is stacked.
  static void showAlert(const std::string& title, const std::string& message,
                        const std::vector<std::string>& buttonTitles, Completion completion = nullptr);
  // One button, titled with the UI texts' confirm text.
  static void showAlert(const std::string& title, const std::string& message,
                        Completion completion = nullptr);

  // Builds an alert filling the main screen (main thread). showAlert presents one of these.
  static std::shared_ptr<AlertView> make(const std::string& title, const std::string& message,
                                         const std::vector<std::string>& buttonTitles, Completion completion);

  std::string className() const override { return "AlertView"; }
  const platform::ui::ViewPtr& cardView() const { return card_; }
  const std::shared_ptr<platform::ui::StackView>& buttonStack() const { return buttonStack_; }
  // The buttons in list order (button i has tag i).
  const std::vector<platform::ui::ButtonPtr>& buttons() const { return buttons_; }
  const platform::ui::LabelPtr& titleLabel() const { return titleLabel_; }      // null without a title
  const platform::ui::LabelPtr& messageLabel() const { return messageLabel_; }  // null without a message

  // Card width and the fixed measures of its contents.
  static constexpr double kCardWidth = 270;
  static constexpr double kButtonHeight = 40;
  static constexpr double kFadeDuration = 0.25;

  void layoutSubviews() override;
  void didMoveToWindow() override;

  AlertView();

 private:
  void buttonTapped(platform::ui::Control& button);

  platform::ui::ViewPtr card_;
  platform::ui::LabelPtr titleLabel_, messageLabel_;
  std::shared_ptr<platform::ui::StackView> buttonStack_;
  std::vector<platform::ui::ButtonPtr> buttons_;
  Completion completion_;
  bool fadedIn_ = false;
  bool closing_ = false;
};

using AlertViewPtr = std::shared_ptr<AlertView>;

}  // namespace sdk
