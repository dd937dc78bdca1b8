#include "sdk/pages/web/notice_page.h"

#include <cfloat>
#include <cstdlib>

#include "platform/ui/layout.h"
#include "platform/ui/window.h"
#include "sdk/pages/web/script_actions.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;
using platform::Dict;
using platform::Value;

namespace {

// Dictionaries made from a URL query carry numbers as text, so text goes through strtod: "320" and
// "320px" both give 320, "abc" gives 0, which pageSizeFor then replaces with the screen's side.
double numberIn(const Value& v) {
  if (v.isInt() || v.isDouble()) return v.doubleOr(0);
  if (auto t = v.text()) return std::strtod(t->c_str(), nullptr);
  return 0;
}

}  // namespace

bool NoticePage::isAddressText(const std::string& text) {
  // "[a-zA-z]+://[^\s]*" over the whole text, matched in one pass: the address comes from the
  // server and may be any length, and a backtracking matcher recurses once per character. As the
  // notice addresses have always been matched, the class A-z also takes the six characters
  // between the two letter ranges; \s is the six ASCII spaces.
  auto schemeChar = [](unsigned char c) { return c >= 'A' && c <= 'z'; };
  auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0;
  while (i < text.size() && schemeChar(static_cast<unsigned char>(text[i]))) ++i;
  if (i == 0 || text.compare(i, 3, "://") != 0) return false;
  for (i += 3; i < text.size(); ++i)
    if (space(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

std::optional<Dict> NoticePage::noticeDictionary(const Value& param) {
  if (auto d = param.dict()) return *d;
  auto text = param.text();
  if (!text || !isAddressText(*text)) return std::nullopt;
  auto theme = StyleFactory::uiTheme();
  Dict size;
  // FLT_MAX is larger than a real screen, so pageSizeFor cuts both sides down to the screen; the
  // dictionary can ask for full size without knowing the screen here.
  size.set(str(theme->noticeWidthKey), Value(double(FLT_MAX)));
  size.set(str(theme->noticeHeightKey), Value(double(FLT_MAX)));
  Dict notice;
  notice.set(str(theme->noticeSizeKey), Value(std::move(size)));
  notice.set(str(theme->noticeUrlKey), Value(*text));
  notice.set(str(theme->noticeShowCloseKey), Value(false));
  notice.set(str(theme->noticeOutsideCloseKey), Value(false));
  return notice;
}

bool NoticePage::flag(const Dict& notice, const Text& key) {
  const Value& v = notice[str(key)];
  if (v.isBool() || v.isInt() || v.isDouble()) return v.intOr(0) != 0;
  // The text match is exact, so "True" and "yes" count as false, as does a value of another kind.
  if (auto t = v.text()) return *t == "true" || *t == "1";
  return false;
}

Size NoticePage::pageSizeFor(const Dict& notice, const Size& screen) {
  auto theme = StyleFactory::uiTheme();
  const Value& sizeValue = notice[str(theme->noticeSizeKey)];
  double w = 0, h = 0;
  if (auto d = sizeValue.dict()) {
    w = numberIn((*d)[str(theme->noticeWidthKey)]);
    h = numberIn((*d)[str(theme->noticeHeightKey)]);
  }
  // Written as !(w > 0) so that a NaN, which strtod returns for "nan", also falls back to the
  // screen. On a 390 x 844 screen, 300 x 1000 becomes 300 x 844.
  if (!(w > 0) || w > screen.width) w = screen.width;
  if (!(h > 0) || h > screen.height) h = screen.height;
  return {w, h};
}

Rect NoticePage::pageFrame(const Rect& containerBounds) const {
  if (!notice_) return containerBounds;
  Size s = pageSizeFor(*notice_, containerBounds.size);
  // Centred in the container: 300 wide in a 390 wide container at x 0 starts at 195 - 150 = 45.
  return {containerBounds.midX() - s.width / 2, containerBounds.midY() - s.height / 2, s.width, s.height};
}

bool NoticePage::isFullScreen(const Rect& containerBounds) const {
  Rect f = pageFrame(containerBounds);
  // Without a notice pageFrame returns the container itself, so such a page counts as full-screen
  // too.
  return f.width() >= containerBounds.width() && f.height() >= containerBounds.height();
}

void NoticePage::viewDidLoad() {
  notice_ = noticeDictionary(pageParam());
  auto theme = StyleFactory::uiTheme();
  if (notice_ && pageUrl().empty()) {
    // The address is put in place before the base's viewDidLoad runs; one that was set earlier
    // wins over the dictionary's.
    std::string url = (*notice_)[str(theme->noticeUrlKey)].textOr();
    if (!url.empty()) setPageUrl(url);
  }
  WebPage::viewDidLoad();
  auto v = view();
  v->setCornerRadius(0);
  bool transparent = notice_ && flag(*notice_, theme->noticeTransparentKey);
  v->setBackgroundColor(transparent ? Color::clear() : Color::black());
}

void NoticePage::placeWebView() {
  if (!webView()) return;
  auto v = view();
  // A full-screen notice keeps clear of the notch and the home indicator.
  platform::EdgeInsets insets;
  auto screen = Screen::main().bounds();
  if (isFullScreen(screen))
    if (auto key = Presenter::shared().keyWindow()) insets = key->safeAreaInsets();
  pin(webView()).edges(v, insets);
}

void NoticePage::viewDidAppear(bool animated) {
  WebPage::viewDidAppear(animated);
  if (notice_ && flag(*notice_, StyleFactory::uiTheme()->noticeShowCloseKey)) showCloseButton();
}

void NoticePage::showCloseButton() {
  if (!isViewLoaded()) return;
  const auto& button = closeButton();
  // The button is raised as well as unhidden, so that a view added later does not cover it.
  button->setHidden(false);
  view()->bringSubviewToFront(button);
}

bool NoticePage::closeButtonShown() {
  return isViewLoaded() && !closeButton()->isHidden();
}

void NoticePage::didFinishLoad() {
  loadedOnce_ = true;
  WebPage::didFinishLoad();
}

void NoticePage::didFailLoad(const platform::Error& error) {
  WebPage::didFailLoad(error);
  // Without the page the player would have no way out.
  if (!loadedOnce_) showCloseButton();
  // Set after a failure too, so later failures leave the button as it is.
  loadedOnce_ = true;
}

void NoticePage::onTouchOutside(const std::vector<Touch>& touches) {
  if (notice_ && flag(*notice_, StyleFactory::uiTheme()->noticeOutsideCloseKey))
    onClose();
  else
    WebPage::onTouchOutside(touches);
}

void NoticePage::handleSdkUrl(const std::string& url) {
  WebPage::handleSdkUrl(url);
  if (!notice_) return;
  auto theme = StyleFactory::uiTheme();
  auto callback = (*notice_)[str(theme->noticeCallbackKey)].objectAs<NoticeCallback>();
  if (!callback) return;
  // The notice's own window, even when an alert or another page has come over it meanwhile.
  if (auto container = navigationController())
    Presenter::shared().closeWindowOf(container);
  else
    Presenter::shared().closeTopWindow();
  if (callback->fn) callback->fn(ScriptActions::hostOf(url) == str(theme->noticeConfirmHost));
}

}  // namespace sdk
