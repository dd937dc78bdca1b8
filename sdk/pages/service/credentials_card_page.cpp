/*
 * Shows an account name and password from the page parameter, then turns the same views into a
 * picture for the photo album. viewDidLoad creates the views of both states and hides those that
 * belong to the card; layOut places them according to cardState_. The first save tap sets that
 * flag, swaps what is visible, shrinks the page and renders it. The album's answer comes back to
 * saveCompleted, which closes the window or goes to showSaveFailed. The flag is never cleared, so
 * a failed save leaves the card on screen.
 */
#include "sdk/pages/service/credentials_card_page.h"

#include "platform/device/environment.h"
#include "platform/foundation/weak_target.h"
#include "platform/graphics/image.h"
#include "platform/ui/render.h"
#include "platform/ui/services.h"
#include "sdk/net/app_info.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "sdk/ui/toast.h"

namespace sdk {

using namespace platform::ui;

namespace {

// Yields an empty string when the theme names no key or the entry holds no text, so the field is
// then blank.
std::string paramText(const Value& param, const Text& key) {
  if (!key) return {};
  auto text = param[*key].text();
  return text ? *text : std::string();
}

// The app's icon from its own folder, as the icon entry names it (with or without a scale).
std::shared_ptr<Image> appIconImage() {
  auto name = AppInfo::appIconName();
  if (!name || name->empty()) return nullptr;
  const auto& env = platform::Environment::shared();
  // The largest scale is tried first: for an entry "Icon" the order is Icon@3x, Icon@2x, Icon. A
  // file that is absent or does not load passes the search on to the next name.
  for (const char* suffix : {"@3x", "@2x", ""}) {
    std::string path = env.pathForResource(*name + suffix, "png");
    if (path.empty()) continue;
    if (auto image = platform::graphics::Image::fromFile(path)) return image;
  }
  return nullptr;
}

// A caption in red inside the field, on its left.
void setCaption(const TextFieldPtr& field, const Text& caption, double height) {
  auto label = std::make_shared<Label>(" " + str(caption));
  label->setFont(Font::system(14));
  label->setTextColor(Color::systemRed());
  auto fit = label->sizeThatFits({200, height});
  // The extra 12 separates the caption from the field's text: a caption 40 wide gets a view 52
  // wide.
  label->setFrame({0, 0, fit.width + 12, height});
  field->setLeftView(label, ViewMode::Always);
}

}  // namespace

void CredentialsCardPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto v = view();
  auto theme = StyleFactory::uiTheme();
  auto texts = StyleFactory::uiTexts();
  const auto& param = pageParam();

  notice_ = StyleFactory::makeLabel(str(texts->txtCardNotice));
  // Zero lifts the line limit, so the notice wraps, and layOut measures its height.
  notice_->setNumberOfLines(0);
  v->addSubview(notice_);

  double fieldHeight = StyleFactory::uiTheme()->fieldHeight;
  account_ = StyleFactory::makeAccountField();
  account_->setText(paramText(param, theme->cardAccountKey));
  account_->setEnabled(false);
  setCaption(account_, texts->txtAccountLabel, fieldHeight);
  account_->setAccessibilityIdentifier("cardAccountField");
  v->addSubview(account_);
  // Shown as text: the point of the card is that the player can read and keep it.
  password_ = StyleFactory::makeAccountField();
  password_->setText(paramText(param, theme->cardPasswordKey));
  password_->setEnabled(false);
  setCaption(password_, texts->txtPasswordLabel, fieldHeight);
  password_->setAccessibilityIdentifier("cardPasswordField");
  v->addSubview(password_);

  save_ = StyleFactory::makeMainButton(str(texts->txtSaveToAlbum));
  save_->setAccessibilityIdentifier("cardSaveButton");
  save_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &CredentialsCardPage::saveTapped));
  v->addSubview(save_);
  skip_ = StyleFactory::makeTextButton(str(texts->txtSkip));
  skip_->contentEdgeInsets = {};
  skip_->setAccessibilityIdentifier("cardSkipButton");
  skip_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &CredentialsCardPage::skipTapped));
  v->addSubview(skip_);

  // Within this class only showSaveFailed brings the button back; until then skip is the way out
  // offered here.
  closeButton()->setHidden(true);
  logo_ = StyleFactory::makeLogoView();
  logo_->setHidden(true);
  v->addSubview(logo_);
  // appIcon_ stays null without an image, so later uses must test it.
  if (auto icon = appIconImage()) {
    appIcon_ = std::make_shared<ImageView>(icon);
    appIcon_->contentMode = ContentMode::ScaleAspectFit;
    appIcon_->setCornerRadius(6);
    appIcon_->setHidden(true);
    v->addSubview(appIcon_);
  }
  // Must come last, since it measures or places the views made above.
  layOut();
}

Rect CredentialsCardPage::pageFrame(const Rect& containerBounds) const {
  if (!cardState_) return SdkPage::pageFrame(containerBounds);
  // A page of 300 by 320 with a spacing of 40 becomes 280 high; in a container of 400 by 800 it
  // sits at (50, 260), centred both ways.
  auto size = StyleFactory::pageSize();
  double height = size.height - StyleFactory::uiTheme()->loadingSpacing;
  return {containerBounds.midX() - size.width / 2, containerBounds.midY() - height / 2, size.width, height};
}

// Runs at load and again on the change to the card. It takes its sizes from StyleFactory and not
// from the view's bounds, so it can run before the view gets its new frame.
void CredentialsCardPage::layOut() {
  auto theme = StyleFactory::uiTheme();
  auto size = StyleFactory::pageSize();
  const double margin = theme->pageMargin, side = theme->navButtonSize;
  const double fieldHeight = StyleFactory::uiTheme()->fieldHeight;
  const double left = margin * 2, width = size.width - 4 * margin;
  double y = margin + side + 4;
  if (!cardState_) {
    auto fit = notice_->sizeThatFits({width, 200});
    notice_->setFrame({left, y, width, fit.height});
    y += fit.height + 10;
  } else {
    // The picture: the logo under the button row, the app icon beside the back button's place.
    const double logoHeight = size.height * 0.18;
    // On a page 320 high the logo takes 57.6; with a margin of 12 and a side of 32, the account
    // field then starts at 115.6.
    logo_->setFrame({left, y, width, logoHeight});
    y += logoHeight + 10;
    if (appIcon_) appIcon_->setFrame({margin, margin, side, side});
  }
  account_->setFrame({left, y, width, fieldHeight});
  y += fieldHeight + 10;
  password_->setFrame({left, y, width, fieldHeight});
  y += fieldHeight + 14;
  save_->setFrame({left, y, width, fieldHeight});
  y += fieldHeight + 4;
  skip_->setFrame({left, y, width, 28});
}

void CredentialsCardPage::skipTapped() {
  Presenter::shared().closeWindowOf(navigationController());
}

void CredentialsCardPage::saveTapped() {
  // The change happens before the permission check, so even a save that cannot proceed leaves the
  // card showing. A further call skips this block and only tries to save again.
  if (!cardState_) {
    cardState_ = true;
    save_->setHidden(true);
    notice_->setHidden(true);
    skip_->setHidden(true);
    logo_->setHidden(false);
    if (appIcon_) appIcon_->setHidden(false);
    // The order matters for the picture: new positions first, then the shorter frame, then a
    // forced layout, so that rendering below sees the finished card.
    layOut();
    auto v = view();
    if (auto parent = v->superview()) v->setFrame(pageFrame(parent->bounds()));
    v->layoutIfNeeded();
  }
  const auto& key = StyleFactory::uiTheme()->photoPermissionKey;
  // Fails early when the theme names no key or the app's info lacks that entry, before the photo
  // library is called.
  if (!key || platform::Environment::shared().info()[*key].isNone()) {
    showSaveFailed();
    return;
  }
  auto v = view();
  auto bounds = v->bounds();
  double crop = StyleFactory::uiTheme()->cardCropBottom;
  // A card 280 high with a crop of 30 gives a picture 250 high. The lower bound of 1 keeps the
  // area from being empty when the crop exceeds the height.
  Rect area{0, 0, bounds.width(), std::max(1.0, bounds.height() - crop)};
  auto picture = Renderer::renderView(*v, 0, area, false);
  // The page may be gone before the album answers; the weak pointer then drops the answer instead
  // of keeping the page alive for it.
  std::weak_ptr<CredentialsCardPage> weak = std::static_pointer_cast<CredentialsCardPage>(shared_from_this());
  PhotoLibrary::saveImage(picture, [weak](bool saved, const Value&) {
    if (auto self = weak.lock()) self->saveCompleted(saved);
  });
}

void CredentialsCardPage::saveCompleted(bool saved) {
  if (!saved) {
    showSaveFailed();
    return;
  }
  Presenter::shared().closeWindowOf(navigationController());
  Toast::showTop(str(StyleFactory::uiTexts()->txtSaved));
}

void CredentialsCardPage::showSaveFailed() {
  // The card stays; the player closes it.
  closeButton()->setHidden(false);
  auto texts = StyleFactory::uiTexts();
  AlertView::showAlert("", str(texts->txtSaveFailed), {str(texts->txtConfirm)});
}

}  // namespace sdk
