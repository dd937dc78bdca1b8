/*
 * Shows two documents side by side in a paged scroll view and reports the player's answer once.
 * viewDidLoad builds a pane for each document, then the buttons, and ties segments and pager
 * together in both directions: a segment change scrolls the pager, and scrolling selects the
 * segment. Frames are set by layoutPanes, which runs from the page's layout and from the pager's
 * own. Accept and decline both end in finish, which closes the page before it calls the
 * completion.
 */
#include "sdk/pages/web/agreement_page.h"

#include <cmath>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/url.h"
#include "platform/foundation/weak_target.h"
#include "platform/net/http_session.h"
#include "platform/ui/layout.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;
using platform::web::LoadEvent;
using platform::web::LoadEventKind;
using platform::web::WebView;

namespace {

constexpr double kSegmentsHeight = 32;
constexpr double kButtonHeight = 40;
// Documents are small; a runaway answer is cut off.
constexpr std::size_t kMaxDocumentBytes = 2 * 1024 * 1024;

// The two panes side by side, each as large as the pager, laid out whenever the pager is.
class Pager : public ScrollView {
 public:
  std::function<void()> onLayout;
  void layoutSubviews() override {
    // The base layout runs first, so the callback's pane frames are the last ones set.
    ScrollView::layoutSubviews();
    if (onLayout) onLayout();
  }
};

std::shared_ptr<platform::HttpSession> documentSession() {
  // One session serves all agreement pages and outlives each of them.
  static auto session = std::make_shared<platform::HttpSession>();
  return session;
}

}  // namespace

std::shared_ptr<AgreementPage> AgreementPage::make(bool acceptOnly, Completion completion) {
  auto page = std::make_shared<AgreementPage>();
  // viewDidLoad reads the parameter to decide on the decline button, so it has to be set before
  // the view loads.
  page->setPageParam(platform::Value(acceptOnly));
  page->setCompletion(std::move(completion));
  return page;
}

bool AgreementPage::isTextDocument(const std::string& address) {
  const std::string& marker = str(StyleFactory::uiTheme()->textDocumentMarker);
  // An empty marker would be found in any extension and turn every document with one into text, so
  // it means no text documents.
  if (marker.empty()) return false;
  auto parsed = platform::Url::parse(address);
  std::string path = parsed ? parsed->path : address;
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // With the marker "txt", "/docs/terms.txt" is text. "/v1.2/terms" is not: its last dot comes
  // before the last slash and so belongs to a folder. The test is for containment, so an extension
  // "txt2" matches too.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return path.substr(dot + 1).find(marker) != std::string::npos;
}

ViewPtr AgreementPage::makePane(const std::string& address) {
  if (isTextDocument(address)) {
    auto text = std::make_shared<TextView>();
    text->setBackgroundColor(Color::white());
    text->setTextColor(Color::gray(0.4));
    text->setFont(Font::system(14));
    text->setTextContainerInset({8, 8, 8, 8});
    // The download does not keep the text view alive; if the page is gone by the time it ends, the
    // text is dropped.
    std::weak_ptr<TextView> weak = text;
    platform::HttpRequest request;
    request.url = address;
    request.maxBodyBytes = kMaxDocumentBytes;
    documentSession()->dataTask(std::move(request), [weak](platform::HttpResult result) {
      std::string body;
      // Any result but a 200 with a body leaves the text empty, so the pane stays blank.
      if (result.response && result.response->status == 200 && result.response->body)
        body.assign(result.response->body->begin(), result.response->body->end());
      // The view is changed from the main loop, not from within the session's callback.
      platform::MainLoop::shared().post([weak, body = std::move(body)]() mutable {
        if (auto t = weak.lock()) t->setText(std::move(body));
      });
    });
    return text;
  }
  auto web = std::make_shared<WebView>();
  web->setBackgroundColor(Color::white());
  LoadingView::showIn(web);
  // The web view holds this handler, so a strong pointer inside it would be a cycle. The handler
  // is set before loading starts, so early events reach it too.
  std::weak_ptr<WebView> weak = web;
  web->setLoadEventHandler([weak](const LoadEvent& e) {
    // Failure ends the loading sign as well; otherwise it would stay over a page that will not
    // come.
    if (e.kind != LoadEventKind::Finished && e.kind != LoadEventKind::Failed) return;
    if (auto w = weak.lock()) LoadingView::hideIn(w);
  });
  web->loadUrl(address);
  return web;
}

void AgreementPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  backButton()->setHidden(true);
  closeButton()->setHidden(true);
  auto v = view();
  v->setBackgroundColor(Color::white());
  auto theme = StyleFactory::uiTheme();
  auto texts = StyleFactory::uiTexts();

  segments_ = std::make_shared<SegmentedControl>(
      std::vector<std::string>{str(texts->uiAgreementTab1), str(texts->uiAgreementTab2)});
  segments_->setSelectedSegmentIndex(0);
  segments_->addAction(ControlEvent::ValueChanged, platform::weakTarget(this, [](AgreementPage& p, Control&) {
                         p.showPane(p.segments_->selectedSegmentIndex());
                       }));
  auto pager = std::make_shared<Pager>();
  // The pager can be laid out after the page, so the panes follow its own layout as well.
  pager->onLayout = platform::weakTarget(this, [](AgreementPage& p) { p.layoutPanes(); });
  pager_ = pager;
  pager_->isPagingEnabled = true;
  pager_->bounces = false;
  pager_->showsHorizontalScrollIndicator = false;
  pager_->showsVerticalScrollIndicator = false;
  std::weak_ptr<AgreementPage> weak = std::static_pointer_cast<AgreementPage>(shared_from_this());
  pager_->didScroll = [weak](ScrollView& s) {
    auto p = weak.lock();
    double width = s.bounds().width();
    // Before the first layout the width is 0, and the division below would be meaningless.
    if (!p || width <= 0) return;
    // The nearer pane wins: at a width of 300, offset 140 gives 0 and offset 170 gives 1.
    int index = static_cast<int>(std::lround(s.contentOffset().x / width));
    if (index >= 0 && index < 2 && p->segments_->selectedSegmentIndex() != index)
      p->segments_->setSelectedSegmentIndex(index);
  };
  // The order must match the segment titles, because one index serves both.
  for (const Text& doc : {theme->agreementDocument1, theme->agreementDocument2}) {
    auto pane = makePane(str(doc));
    panes_.push_back(pane);
    pager_->addSubview(pane);
  }

  acceptButton_ = StyleFactory::makeMainButton(str(texts->uiAgreementAccept));
  acceptButton_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &AgreementPage::accept));
  // Only a boolean false brings the decline button; a missing or non-boolean parameter counts as
  // accept only. declineButton_ then stays null.
  bool acceptOnly = pageParam().isBool() ? pageParam().intOr(0) != 0 : true;
  if (!acceptOnly) {
    declineButton_ = StyleFactory::makeTextButton(str(texts->uiAgreementDecline));
    declineButton_->addAction(ControlEvent::TouchUpInside,
                              platform::weakTarget(this, &AgreementPage::decline));
  }
  // The pager's rules hang off the buttons' frames, and rules are applied in subview order: the
  // buttons go first, or the pager's first layout sees them at the top and gets no height.
  v->addSubview(segments_);
  v->addSubview(acceptButton_);
  if (declineButton_) v->addSubview(declineButton_);
  v->addSubview(pager_);

  double margin = theme->pageMargin > 0 ? theme->pageMargin : 12;
  pin(segments_)
      .left(anchors(v).left, margin)
      .right(anchors(v).right, -margin)
      .top(anchors(v).top, margin)
      .height(kSegmentsHeight);
  // The two buttons meet around the centre with one margin between them: at a width of 320 and a
  // margin of 12, decline spans 12 to 154 and accept 166 to 308.
  if (declineButton_) {
    pin(declineButton_)
        .left(anchors(v).left, margin)
        .bottom(anchors(v).bottom, -margin)
        .height(kButtonHeight)
        .right(anchors(v).centerX, -margin / 2);
    pin(acceptButton_)
        .right(anchors(v).right, -margin)
        .bottom(anchors(v).bottom, -margin)
        .height(kButtonHeight)
        .left(anchors(v).centerX, margin / 2);
  } else {
    pin(acceptButton_)
        .left(anchors(v).left, margin)
        .right(anchors(v).right, -margin)
        .bottom(anchors(v).bottom, -margin)
        .height(kButtonHeight);
  }
  // The pager takes what is left between segments and buttons: at a height of 400 and a margin of
  // 12 it runs from 56 to 336.
  pin(pager_)
      .left(anchors(v).left)
      .right(anchors(v).right)
      .top(anchors(segments_).bottom, margin)
      .bottom(anchors(acceptButton_).top, -margin);
}

void AgreementPage::viewDidLayoutSubviews() {
  SdkPage::viewDidLayoutSubviews();
  layoutPanes();
}

void AgreementPage::layoutPanes() {
  if (!pager_) return;
  Rect b = pager_->bounds();
  double w = b.width(), h = b.height();
  for (std::size_t i = 0; i < panes_.size(); ++i) panes_[i]->setFrame({w * double(i), 0, w, h});
  Size content{w * double(panes_.size()), h};
  // An unchanged size ends here, so a layout during scrolling does not pull the pager back to the
  // selected pane.
  if (pager_->contentSize() == content) return;
  pager_->setContentSize(content);
  int index = segments_ ? segments_->selectedSegmentIndex() : 0;
  // After a resize the old offset would fall between panes: with pane 1 selected and a width going
  // from 300 to 400, it moves to 400. A negative index, meaning no selection, counts as 0.
  pager_->setContentOffset({w * std::max(0, index), 0});
}

void AgreementPage::showPane(int index) {
  // An index outside the panes is ignored, which also covers a segment control with nothing
  // selected.
  if (index < 0 || index >= static_cast<int>(panes_.size())) return;
  if (segments_ && segments_->selectedSegmentIndex() != index) segments_->setSelectedSegmentIndex(index);
  if (pager_) pager_->setContentOffset({pager_->bounds().width() * index, 0}, true);
}

void AgreementPage::accept() {
  finish(true);
}
void AgreementPage::decline() {
  finish(false);
}

void AgreementPage::onClose() {
  // Does not call the completion; only finish does.
  SdkPage::onClose();
}

void AgreementPage::finish(bool accepted) {
  // A second tap, or decline after accept, changes nothing: the first answer stands.
  if (finished_) return;
  finished_ = true;
  // Pushed over a login page, the close is a step back; alone in its window, the window goes.
  auto container = navigationController();
  if (container && container->viewControllers().size() > 1)
    container->popViewController(false);
  else
    onClose();
  // Called after the close, so whatever the completion opens is not affected by it. Moving the
  // function out empties the member, and its captures are released when this call ends.
  if (auto done = std::move(completion_)) done(accepted);
}

}  // namespace sdk
