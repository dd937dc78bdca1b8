/*
 * Builds the contact page from fixed frames and answers its taps. viewDidLoad stacks the header,
 * the contact rows and the support button from the top and places the footer and two unseen corner
 * controls at the bottom, measuring from the theme and the style factory's page size. Taps read
 * the social ids again, so a link follows the current configuration while the labels keep the
 * values from load time. Links and hidden pages open through ServicePageLinks, and nothing opens
 * when there is none.
 */
#include "sdk/pages/service/contact_page.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/foundation/weak_target.h"
#include "platform/ui/symbols.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log_format.h"
#include "sdk/net/common_params.h"
#include "sdk/pages/service/service_page_links.h"
#include "sdk/ui/style_extensions.h"
#include "sdk/ui/style_factory.h"
#include "sdk/ui/toast.h"

namespace sdk {

using namespace platform::ui;

namespace {

const Color kDarkGray = Color::gray(1.0 / 3);

Color themeColor(const Text& hex, Color fallback) {
  return colorFromHex(hex).value_or(fallback);
}
Color primary() {
  return themeColor(StyleFactory::uiTheme()->primaryColor, Color::systemBlue());
}

std::shared_ptr<Image> symbol(const Text& name, double size, FontWeight weight = FontWeight::Regular) {
  return name ? systemSymbol(*name, size, weight) : nullptr;
}

// With the format "v%@" and the value "1.2" the result is "v1.2".
std::string filled(const Text& format, const std::string& value) {
  std::vector<Value> args = {Value(value)};
  return formatWithValues(str(format), args);
}

// May be null, so callers test the result before reading an id. It is fetched on each call and not
// kept by the page.
std::shared_ptr<SocialIds> socialIds() {
  return SdkConfig::shared().featureConfig()->socialIds;
}

}  // namespace

int ContactPage::tapsNeeded() {
  double n = StyleFactory::uiTheme()->diagnosticsTapCount;
  // A deployment without a count gets no hidden entries rather than ones a single stray tap opens.
  return std::isfinite(n) && n >= 1 ? static_cast<int>(std::min(n, 1000.0)) : 0;
}

void ContactPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto v = view();
  auto theme = StyleFactory::uiTheme();
  auto texts = StyleFactory::uiTexts();
  auto size = StyleFactory::pageSize();
  const double margin = theme->pageMargin, side = theme->navButtonSize;
  // Row height and width must equal those makeRow works out for itself, because it places the
  // row's children by its own figures and not by the frame set here.
  const double rowHeight = theme->contactRowHeight > 0 ? theme->contactRowHeight : 46;
  const double radius = theme->contactCornerRadius;
  const double width = size.width - 2 * margin;
  v->setBackgroundColor(themeColor(theme->contactBackgroundColor, Color::white()));

  // Header, in the row of the back and close buttons.
  auto header = std::make_shared<ImageView>(symbol(theme->symbolHeader, side, FontWeight::Medium));
  header->contentMode = ContentMode::ScaleAspectFit;
  header->setTintColor(primary());
  // With a margin of 10 and a side of 40 the icon is 30 wide at x 56 and y 15, and the title
  // starts at x 94.
  const double headerSide = side * 0.75, headerLeft = margin + side + 6;
  header->setFrame({headerLeft, margin + (side - headerSide) / 2, headerSide, headerSide});
  v->addSubview(header);
  titleLabel_ = std::make_shared<Label>(str(texts->txtContactTitle));
  titleLabel_->setFont(Font::bold(18));
  titleLabel_->setTextAlignment(TextAlignment::Left);
  titleLabel_->setTextColor(themeColor(theme->contactTitleColor, kDarkGray));
  const double titleLeft = headerLeft + headerSide + 8;
  titleLabel_->setFrame({titleLeft, margin, size.width - titleLeft - margin - side, side});
  v->addSubview(titleLabel_);

  auto ids = socialIds();
  // y runs down the page: with margin 10, side 40 and rows of 46, the contact rows start at 62 and
  // 116 and the support button at 174.
  double y = margin + side + 12;
  rowA_ = makeRow(theme->symbolContactA, texts->txtContactA, ids ? ids->contactA : std::nullopt, valueA_);
  rowA_->setFrame({margin, y, width, rowHeight});
  rowA_->setCornerRadius(radius);
  rowA_->setAccessibilityIdentifier("contactRowA");
  rowA_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &ContactPage::contactATapped));
  v->addSubview(rowA_);
  y += rowHeight + 8;
  rowB_ = makeRow(theme->symbolContactB, texts->txtContactB, ids ? ids->contactB : std::nullopt, valueB_);
  rowB_->setFrame({margin, y, width, rowHeight});
  rowB_->setCornerRadius(radius);
  rowB_->setAccessibilityIdentifier("contactRowB");
  rowB_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &ContactPage::contactBTapped));
  v->addSubview(rowB_);
  y += rowHeight + 12;

  support_ = std::make_shared<Button>();
  support_->setBackgroundColor(primary());
  support_->setCornerRadius(radius);
  support_->setTitle(str(texts->txtSupportButton));
  support_->setTitleColor(Color::white());
  if (auto title = support_->titleLabel()) title->setFont(Font::system(16, FontWeight::Medium));
  support_->setImage(symbol(theme->symbolSupport, 18, FontWeight::Medium));
  support_->setTintColor(Color::white());
  support_->imageEdgeInsets = {0, -margin, 0, 0};
  support_->titleEdgeInsets = {0, margin, 0, 0};
  support_->setFrame({margin, y, width, rowHeight});
  support_->setAccessibilityIdentifier("supportButton");
  support_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &ContactPage::supportTapped));
  v->addSubview(support_);

  auto common = SdkConfig::shared().commonParams();
  footer_ = std::make_shared<Label>(filled(theme->versionFormat, str(common->sdkVersion)));
  footer_->setFont(Font::system(12, FontWeight::Light));
  footer_->setTextAlignment(TextAlignment::Left);
  footer_->setTextColor(themeColor(theme->contactFooterColor, Color::gray(2.0 / 3)));
  footer_->setFrame({margin, size.height - margin - 18, width, 18});
  v->addSubview(footer_);

  // The hidden entries: invisible, but they take touches.
  const double corner = theme->diagnosticsCornerSize > 0 ? theme->diagnosticsCornerSize : 44;
  // Both corners are added after the footer, whose strip they can overlap, so that they lie above
  // it and get the touches there.
  logCorner_ = std::make_shared<Control>();
  logCorner_->setFrame({0, size.height - corner, corner, corner});
  logCorner_->setAccessibilityIdentifier("logViewerCorner");
  logCorner_->addAction(ControlEvent::TouchUpInside,
                        platform::weakTarget(this, &ContactPage::logViewerCornerTapped));
  v->addSubview(logCorner_);
  diagnosticsCorner_ = std::make_shared<Control>();
  diagnosticsCorner_->setFrame({size.width - corner, size.height - corner, corner, corner});
  diagnosticsCorner_->setAccessibilityIdentifier("diagnosticsCorner");
  diagnosticsCorner_->addAction(ControlEvent::TouchUpInside,
                                platform::weakTarget(this, &ContactPage::diagnosticsCornerTapped));
  v->addSubview(diagnosticsCorner_);
}

// Builds a row but leaves its frame, corner radius and action to the caller. The value label is
// handed back through valueLabel so that the page can keep it.
ButtonPtr ContactPage::makeRow(const Text& symbolName, const Text& title, const Text& value,
                               LabelPtr& valueLabel) {
  auto theme = StyleFactory::uiTheme();
  auto size = StyleFactory::pageSize();
  const double margin = theme->pageMargin;
  const double width = size.width - 2 * margin;
  const double height = theme->contactRowHeight > 0 ? theme->contactRowHeight : 46;
  auto row = std::make_shared<Button>();
  row->setBackgroundColor(Color::white());

  auto icon = std::make_shared<ImageView>(symbol(symbolName, 20));
  icon->contentMode = ContentMode::ScaleAspectFit;
  icon->setTintColor(primary());
  icon->setFrame({12, (height - 22) / 2, 22, 22});
  row->addSubview(icon);

  // The title as wide as its text (up to half the row); the value takes the rest.
  auto titleLabel = std::make_shared<Label>(str(title));
  titleLabel->setFont(Font::system(15, FontWeight::Medium));
  titleLabel->setTextColor(kDarkGray);
  titleLabel->setTextAlignment(TextAlignment::Left);
  // The labels take no touches themselves, so a tap on the text counts for the row button.
  titleLabel->setUserInteractionEnabled(false);
  const double titleLeft = 44;
  // In a row 300 wide a long title is held to 128, so the value starts at 180 and gets 108. A
  // shorter title leaves the value more room.
  double titleWidth = std::min(titleLabel->sizeThatFits({10000, height}).width, (width - titleLeft) / 2);
  titleLabel->setFrame({titleLeft, 0, titleWidth, height});
  row->addSubview(titleLabel);

  valueLabel = std::make_shared<Label>(str(value));
  valueLabel->setFont(Font::system(14));
  valueLabel->setTextColor(Color::gray(0.45));
  valueLabel->setTextAlignment(TextAlignment::Right);
  valueLabel->setLineBreakMode(LineBreakMode::TruncateMiddle);
  valueLabel->setUserInteractionEnabled(false);
  const double valueLeft = titleLeft + titleWidth + 8;
  valueLabel->setFrame({valueLeft, 0, width - valueLeft - 12, height});
  row->addSubview(valueLabel);
  return row;
}

// The value is checked before the format is filled, so a missing contact shows a message instead
// of opening a link with a gap in it.
void ContactPage::openContact(const Text& value, const Text& format, const Text& missing) {
  if (!value || value->empty()) {
    Toast::showTop(str(missing));
    return;
  }
  if (auto links = ServicePageLinks::shared()) links->openLink(filled(format, *value));
}

void ContactPage::contactATapped() {
  auto ids = socialIds();
  openContact(ids ? ids->contactA : std::nullopt, StyleFactory::uiTheme()->contactLinkFormatA,
              StyleFactory::uiTexts()->txtContactAMissing);
}

void ContactPage::contactBTapped() {
  auto ids = socialIds();
  openContact(ids ? ids->contactB : std::nullopt, StyleFactory::uiTheme()->contactLinkFormatB,
              StyleFactory::uiTexts()->txtContactBMissing);
}

// The support URL is a whole link, so unlike the contact values it is opened without a format.
void ContactPage::supportTapped() {
  auto ids = socialIds();
  Text url = ids ? ids->supportUrl : std::nullopt;
  if (!url || url->empty()) {
    Toast::showTop(str(StyleFactory::uiTexts()->txtSupportMissing));
    return;
  }
  if (auto links = ServicePageLinks::shared()) links->openLink(*url);
}

void ContactPage::diagnosticsCornerTapped() {
  // The test for 0 comes first and skips the increment, so nothing is counted when the entries are
  // off. With a count of 3 the first two taps return and the third goes on. No time limit applies:
  // taps add up until the entry opens, and the reset below then asks for the full count again.
  if (tapsNeeded() == 0 || ++diagnosticsTaps_ < tapsNeeded()) return;
  diagnosticsTaps_ = 0;
  if (auto links = ServicePageLinks::shared()) links->openDiagnostics(shared_from_this());
}

void ContactPage::logViewerCornerTapped() {
  // This corner has its own counter, so taps on the two corners do not add up.
  if (tapsNeeded() == 0 || ++logTaps_ < tapsNeeded()) return;
  logTaps_ = 0;
  if (auto links = ServicePageLinks::shared()) links->openLogViewer(shared_from_this());
}

}  // namespace sdk
