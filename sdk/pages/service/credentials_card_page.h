// The card of a newly created guest account (page kind 7): its name and password, shown in two
// read-only fields, with a button that saves a picture of the card to the photo album and a
// skip button. The first save tap turns the form into the card (logo and app icon shown,
// buttons hidden) for the picture; that is not undone. Saving needs the app's photo permission
// entry; without it, or when the album refuses, an alert says so and the close button appears.
#pragma once

#include <memory>

#include "platform/foundation/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/text_field.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class CredentialsCardPage : public SdkPage {
 public:
  bool isCardState() const { return cardState_; }
  const platform::ui::LabelPtr& noticeLabel() const { return notice_; }
  const platform::ui::TextFieldPtr& accountField() const { return account_; }
  const platform::ui::TextFieldPtr& passwordField() const { return password_; }
  const platform::ui::ButtonPtr& saveButton() const { return save_; }
  const platform::ui::ButtonPtr& skipButton() const { return skip_; }
  const platform::ui::ViewPtr& logoView() const { return logo_; }
  // Null when the app has no icon image.
  const platform::ui::ImageViewPtr& appIconView() const { return appIcon_; }

  void skipTapped();
  void saveTapped();
  // The album's answer to the save.
  void saveCompleted(bool saved);

  void viewDidLoad() override;
  // In the card state the page is shorter by the loading spacing (the picture's frame).
  platform::ui::Rect pageFrame(const platform::ui::Rect& containerBounds) const override;

 private:
  void layOut();
  void showSaveFailed();

  platform::ui::LabelPtr notice_;
  platform::ui::TextFieldPtr account_, password_;
  platform::ui::ButtonPtr save_, skip_;
  platform::ui::ViewPtr logo_;
  platform::ui::ImageViewPtr appIcon_;
  bool cardState_ = false;
};

using CredentialsCardPagePtr = std::shared_ptr<CredentialsCardPage>;

}  // namespace sdk
