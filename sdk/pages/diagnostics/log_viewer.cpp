/*
 * Shows the text of the file log destination and lets the user pick a day, reload or share.
 * viewDidLoad builds the bar and the text view, fetches the destination and starts the first
 * reload; the refresh button and the date sheet start the later ones. Every background read takes
 * the same path: copy what it needs on the main thread, flush and read on the serial queue, then
 * post the text back to the main loop. The queue works on those copies alone, so the page's fields
 * need no lock.
 */
#include "sdk/pages/diagnostics/log_viewer.h"

#include <utility>

#include "platform/foundation/dates.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/weak_target.h"
#include "platform/ui/layout.h"
#include "sdk/log/log.h"
#include "sdk/log/log_format.h"
#include "sdk/ui/sdk_page.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;
using platform::Date;
using platform::MainLoop;

namespace {

// Reading a month of scrambled files takes a while; it runs here, one read after another, so
// a second reload never races the first and results come back in the order they were asked.
platform::SerialQueue& readQueue() {
  // The queue is never deleted, so no static destructor can tear it down at exit while a read is
  // still running.
  static auto* queue = new platform::SerialQueue("sdk.logviewer.read");  // lives for the process
  return *queue;
}

std::shared_ptr<UiTexts> texts() {
  return StyleFactory::uiTexts();
}

}  // namespace

LogViewerPtr LogViewer::showFromViewController(const ViewControllerPtr& parent) {
  auto viewer = std::make_shared<LogViewer>();
  // Without a parent the viewer is returned unpresented and without a navigation stack, which is
  // why other methods check navigationController().
  if (!parent) return viewer;
  auto nav = std::make_shared<NavigationController>(viewer);
  nav->modalPresentationStyle = ModalPresentationStyle::FullScreen;
  parent->present(nav, true);
  return viewer;
}

// This waits for the reads but not for their delivery: the results are posted to the main loop, so
// the text and pendingReloads_ change only when that loop runs next.
void LogViewer::resetForTesting() {
  readQueue().drain();
}

void LogViewer::viewDidLoad() {
  auto v = view();
  v->setBackgroundColor(Color::white());
  // This title stands until the first text arrives and updateTitle replaces it. Without a file
  // destination no text is delivered, so it stays.
  setTitle(str(texts()->txtLogViewerTitle));

  auto& item = navigationItem();
  auto cancel = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Cancel,
                                                platform::weakTarget(this, &LogViewer::closeViewer));
  cancel->accessibilityIdentifier = "logViewer.close";
  auto refresh = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Refresh,
                                                 platform::weakTarget(this, &LogViewer::reloadLogs));
  refresh->accessibilityIdentifier = "logViewer.reload";
  auto share = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Action,
                                               platform::weakTarget(this, &LogViewer::shareLogs));
  share->accessibilityIdentifier = "logViewer.share";
  auto dates = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Bookmarks,
                                               platform::weakTarget(this, &LogViewer::chooseLogDate));
  dates->accessibilityIdentifier = "logViewer.dates";
  item.leftItems = {cancel};
  // The order matters: anchor() attaches sheets to the last item, so dates must stay at the end or
  // the sheets will point at another button.
  item.rightItems = {refresh, share, dates};
  if (auto nav = navigationController()) nav->updateNavigationBar();

  textView_ = std::make_shared<TextView>();
  textView_->setFont(Font::system(11));
  textView_->setBackgroundColor(Color::white());
  textView_->setTextColor(Color::label());
  textView_->setAccessibilityIdentifier("logViewer.text");
  textView_->setClipsToBounds(true);
  v->addSubview(textView_);
  // The toolkit's safe area does not count the navigation bar: the text starts below it.
  auto nav = navigationController();
  // The offset applies only when there is a stack whose bar is visible; otherwise the text starts
  // right at the safe area.
  double bar = nav && !nav->isNavigationBarHidden() ? NavigationController::kBarHeight : 0;
  pin(textView_)
      .top(safeAnchors(v).top, bar)
      .left(safeAnchors(v).left, 8)
      .right(safeAnchors(v).right, -8)
      .bottom(anchors(v).bottom);

  // Both the text view and the destination must be set before reloadLogs, which returns early
  // without the first and shows the "no file logger" text without the second. The destination is
  // fetched only here, once for the life of the page.
  fileDestination_ = Log::fileDestination();
  reloadLogs();
}

void LogViewer::reloadLogs() {
  if (!textView_) return;  // not loaded yet: viewDidLoad reloads
  if (!fileDestination_) {
    showText(str(texts()->txtNoFileLogger));
    return;
  }
  // The count goes up here and down in the delivery below, both on the main thread, so a plain int
  // is enough.
  ++pendingReloads_;
  // The read works on copies: the shared pointer keeps the destination alive until it finishes,
  // and the date stays the one chosen when the reload was asked for, even if the selection changes
  // meanwhile.
  auto destination = fileDestination_;
  auto date = selectedDate_;
  auto deliver = platform::weakTarget(this, [](LogViewer& viewer, const std::string& text) {
    --viewer.pendingReloads_;
    viewer.showText(text.empty() ? str(texts()->txtNoLogs) : text);
    // The placeholder for an empty log is left at the top; only real text is scrolled to its
    // newest lines.
    if (!text.empty()) {
      // The end is where the text view's height puts it: the view must have its frame first
      // (the text can arrive before the page's first layout pass).
      viewer.view()->layoutIfNeeded();
      viewer.textView_->scrollToEnd();
    }
    viewer.updateTitle();
  });
  // The closure is mutable so that the delivery callback and the text can be moved on to the main
  // loop instead of being copied.
  readQueue().async([destination, date, deliver]() mutable {
    // Lines logged before the tap may still wait on the destination's queue: they belong in
    // what the agent asked to see.
    destination->flush();
    std::string text = date ? destination->logTextForDate(date) : destination->allLogsText();
    MainLoop::shared().post(
        [deliver = std::move(deliver), text = std::move(text)]() mutable { deliver(text); });
  });
}

// Needs a loaded text view. reloadLogs checks for one before it calls this or queues a delivery
// that will.
void LogViewer::showText(const std::string& text) {
  textView_->setText(text);
}

std::string LogViewer::titleForDate(Date date, double now) {
  auto zone = logDeviceZone();
  // Calendar days are compared, not elapsed seconds: an entry from 23:50 seen at 00:10 is only 20
  // minutes old, but its day number is one less, so it reads as yesterday. A date after today
  // gives a negative difference and is shown formatted.
  auto days =
      platform::dates::dayNumber(now, *zone) - platform::dates::dayNumber(date.secondsSince1970, *zone);
  auto t = texts();
  if (days == 0) return str(t->txtToday);
  if (days == 1) return str(t->txtYesterday);
  return platform::dates::format(date.secondsSince1970, str(StyleFactory::uiTheme()->fmtLogDay), *zone);
}

std::string LogViewer::titleForDate(Date date) {
  return titleForDate(date, MainLoop::shared().wallTime());
}

void LogViewer::updateTitle() {
  // The selection is read at the moment of the call, so this must run after selectedDate_ has been
  // changed.
  setTitle(selectedDate_ ? titleForDate(*selectedDate_) : str(texts()->txtAllLogs));
  if (auto nav = navigationController()) nav->updateNavigationBar();
}

void LogViewer::chooseLogDate() {
  if (!fileDestination_) return;
  auto t = texts();
  auto dates = fileDestination_->logDates();
  if (dates.empty()) {
    auto alert = std::make_shared<AlertController>(str(t->txtNothingTitle), str(t->txtNoLogs),
                                                   AlertController::Style::Alert);
    alert->addAction(str(t->txtOk), AlertController::ActionStyle::Default, nullptr);
    presentSheet(alert);
    return;
  }
  auto sheet =
      std::make_shared<AlertController>(str(t->txtChooseDate), "", AlertController::Style::ActionSheet);
  // The selection is cleared before the reload because reloadLogs copies it on entry; the day
  // entries below keep the same order.
  sheet->addAction(str(t->txtAllLogs), AlertController::ActionStyle::Default,
                   platform::weakTarget(this, [](LogViewer& viewer) {
                     viewer.selectedDate_.reset();
                     viewer.reloadLogs();
                   }));
  // One reading of the clock serves all the rows, so the sheet cannot mix two ideas of today if
  // midnight passes while it is being built.
  double now = MainLoop::shared().wallTime();
  for (const Date& date : dates)
    sheet->addAction(titleForDate(date, now), AlertController::ActionStyle::Default,
                     platform::weakTarget(this, [date](LogViewer& viewer) {
                       viewer.selectedDate_ = date;
                       viewer.reloadLogs();
                     }));
  sheet->addAction(str(t->txtCancel), AlertController::ActionStyle::Cancel, nullptr);
  anchor(*sheet);
  presentSheet(sheet);
}

void LogViewer::shareLogs() {
  if (!fileDestination_) return;
  auto t = texts();
  auto files = fileDestination_->logFiles();
  // With no files there would be nothing to choose between, so an alert takes the place of the
  // sheet.
  if (files.empty()) {
    auto alert = std::make_shared<AlertController>(str(t->txtNothingTitle), str(t->txtNoLogFiles),
                                                   AlertController::Style::Alert);
    alert->addAction(str(t->txtOk), AlertController::ActionStyle::Default, nullptr);
    presentSheet(alert);
    return;
  }
  auto sheet =
      std::make_shared<AlertController>(str(t->txtShareTitle), "", AlertController::Style::ActionSheet);
  sheet->addAction(str(t->txtShareAll), AlertController::ActionStyle::Default,
                   platform::weakTarget(this, &LogViewer::shareAllLogs));
  for (const auto& file : files) {
    // The row shows only the file's name, while its action captures the full path that
    // shareLogFile needs.
    platform::Value name(platform::files::fileName(file));
    sheet->addAction(formatWithValues(str(t->fmtShareFile), {&name, 1}),
                     AlertController::ActionStyle::Default,
                     platform::weakTarget(this, [file](LogViewer& viewer) { viewer.shareLogFile(file); }));
  }
  sheet->addAction(str(t->txtCancel), AlertController::ActionStyle::Cancel, nullptr);
  anchor(*sheet);
  presentSheet(sheet);
}

void LogViewer::shareAllLogs() {
  if (!fileDestination_) return;
  // The read shares the queue with the reloads, so it waits behind any already asked for. It
  // leaves pendingReloads_ alone, as the text on the page does not change.
  auto destination = fileDestination_;
  auto deliver = platform::weakTarget(this, [](LogViewer& viewer, const std::string& text) {
    if (!text.empty()) viewer.showShareSheet({platform::Value(text)});
  });
  readQueue().async([destination, deliver]() mutable {
    // Lines still waiting in the destination are written out first, so the shared text includes
    // them.
    destination->flush();
    std::string text = destination->allLogsRawText();
    MainLoop::shared().post(
        [deliver = std::move(deliver), text = std::move(text)]() mutable { deliver(text); });
  });
}

void LogViewer::shareLogFile(const std::string& file) {
  if (file.empty()) return;
  showShareSheet({platform::Value("file://" + file)});
}

void LogViewer::showShareSheet(platform::List items) {
  auto sheet = std::make_shared<ActivityViewController>(std::move(items));
  // The anchor has to be set before the sheet is presented.
  anchor(*sheet);
  presentSheet(sheet);
}

void LogViewer::closeViewer() {
  // The viewer is the root of its own stack: dismissing the stack takes it off the parent.
  if (auto nav = navigationController())
    nav->dismiss(true);
  else
    dismiss(true);
}

// The fallback names ViewController::present explicitly because the static present(from) of this
// class hides the inherited method of that name, and an unqualified call with two arguments would
// not compile.
void LogViewer::presentSheet(const ViewControllerPtr& sheet) {
  // Over the navigation stack, so the bar stays under the sheet's dimming.
  if (auto nav = navigationController())
    nav->present(sheet, true);
  else
    ViewController::present(sheet, true);
}

// Off a tablet the sheet is left without an anchor. The emptiness test also protects back(), which
// is undefined on an empty vector.
void LogViewer::anchor(AlertController& sheet) {
  if (!isPad() || navigationItem().rightItems.empty()) return;
  sheet.barButtonItem = navigationItem().rightItems.back();
}

// The same rule for the share sheet, which therefore hangs from the dates button and not from the
// share button that led to it.
void LogViewer::anchor(ActivityViewController& sheet) {
  if (!isPad() || navigationItem().rightItems.empty()) return;
  sheet.barButtonItem = navigationItem().rightItems.back();
}

}  // namespace sdk
