// The log viewer over a card page: what it shows with and without files, its titles, the day
// and share sheets, the share sheet's items, and the decoding of files the file destination
// wrote scrambled.
#include "sdk/pages/diagnostics/log_viewer.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "sdk/log/log_format.h"
#include "tests/unit/sdk/pages/diagnostics/diagnostics_fixture.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using diagnostics_testing::DiagnosticsFixture;
using platform::MainLoop;

std::vector<std::string> actionTitles(const AlertController& sheet) {
  std::vector<std::string> out;
  for (const auto& a : sheet.actions()) out.push_back(a.title);
  return out;
}

class LogViewerTest : public DiagnosticsFixture {
 protected:
  LogViewerPtr open() {
    auto viewer = LogViewer::showFromViewController(host_);
    settle();
    return viewer;
  }
  std::string header(const std::string& path) {
    return "===== " + platform::files::fileName(path) + " =====\n";
  }
};

TEST_F(LogViewerTest, PresentsFullScreenInItsOwnStackWithItsButtons) {
  auto viewer = open();
  auto nav = std::dynamic_pointer_cast<NavigationController>(host_->presentedViewController());
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->modalPresentationStyle, ModalPresentationStyle::FullScreen);
  EXPECT_EQ(nav->topViewController(), viewer);
  auto& item = viewer->navigationItem();
  ASSERT_EQ(item.leftItems.size(), 1u);
  EXPECT_EQ(item.leftItems[0]->systemItem(), BarButtonItem::SystemItem::Cancel);
  std::vector<BarButtonItem::SystemItem> right;
  for (auto& b : item.rightItems) right.push_back(b->systemItem());
  EXPECT_EQ(right, (std::vector{BarButtonItem::SystemItem::Refresh, BarButtonItem::SystemItem::Action,
                                BarButtonItem::SystemItem::Bookmarks}));
  EXPECT_EQ(viewer->textView()->font().size, 11);
  // The text sits below the bar, 8 points in from the sides, down to the bottom of the screen.
  nav->view()->window()->layoutIfNeeded();
  Rect text = viewer->textView()->screenFrame(), bar = nav->navigationBar()->screenFrame();
  Rect screen = Screen::main().bounds();
  EXPECT_DOUBLE_EQ(text.minY(), bar.maxY());
  EXPECT_DOUBLE_EQ(text.minX(), screen.minX() + 8);
  EXPECT_DOUBLE_EQ(text.maxX(), screen.maxX() - 8);
  EXPECT_DOUBLE_EQ(text.maxY(), screen.maxY());

  item.leftItems[0]->action();
  settle();
  EXPECT_FALSE(host_->presentedViewController());
}

TEST_F(LogViewerTest, WithNoFilesShowsNoLogsAndBothButtonsAnswerWithAnAlert) {
  auto viewer = open();
  ASSERT_TRUE(viewer->fileDestination());
  EXPECT_EQ(viewer->textView()->text(), txt(texts()->txtNoLogs));
  EXPECT_EQ(viewer->title(), txt(texts()->txtAllLogs));

  struct Case {
    const char* name;
    void (LogViewer::*button)();
    std::string message;
  } cases[] = {
      {"dates", &LogViewer::chooseLogDate, txt(texts()->txtNoLogs)},
      {"share", &LogViewer::shareLogs, txt(texts()->txtNoLogFiles)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ((*viewer).*c.button)();
    settle();
    auto alert = presentedOverViewer<AlertController>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->style(), AlertController::Style::Alert);
    EXPECT_EQ(alert->alertTitle(), txt(texts()->txtNothingTitle));
    EXPECT_EQ(alert->message(), c.message);
    EXPECT_EQ(actionTitles(*alert), std::vector{txt(texts()->txtOk)});
    alert->chooseAction(0);
    settle();
    EXPECT_FALSE(presentedOverViewer());
  }
}

class LogViewerUnconfigured : public LogViewerTest {
 protected:
  bool configureLogging() const override { return false; }
};

TEST_F(LogViewerUnconfigured, SaysFileLoggingIsOffAndItsButtonsDoNothing) {
  auto viewer = open();
  EXPECT_FALSE(viewer->fileDestination());
  EXPECT_EQ(viewer->textView()->text(), txt(texts()->txtNoFileLogger));
  viewer->chooseLogDate();
  viewer->shareLogs();
  viewer->shareAllLogs();
  settle();
  EXPECT_FALSE(presentedOverViewer());
}

// The text written through the log front comes back decoded, under the file's header, scrolled
// to its end; a stored line that does not decode is left out.
TEST_F(LogViewerTest, ShowsTheDecodedLinesTheFileDestinationWrote) {
  std::string format = "player %@ bought %@";
  Log::logLine(LogLevel::kInfo, __FILE__, "buy", 1, 0, &format,
               {platform::Value("ann"), platform::Value("gems")});
  Log::logLine(LogLevel::kError, __FILE__, "buy", 2, 0, &format,
               {platform::Value("bob"), platform::Value("coins")});
  Log::flush();
  auto files = Log::fileDestination()->logFiles();
  ASSERT_EQ(files.size(), 1u);
  // Stored scrambled: no plain word of the messages is in the file.
  std::string raw = platform::files::readText(files[0]).value_or("");
  EXPECT_EQ(raw.find("player"), std::string::npos);
  ASSERT_TRUE(Log::fileDestination()->appendData("bm90IGEgbGluZQ==\n", files[0]));

  auto viewer = open();
  const std::string& text = viewer->textView()->text();
  EXPECT_EQ(text.rfind(header(files[0]), 0), 0u) << text;
  auto ann = text.find("player ann bought gems"), bob = text.find("player bob bought coins");
  ASSERT_NE(ann, std::string::npos) << text;
  ASSERT_NE(bob, std::string::npos) << text;
  EXPECT_LT(ann, bob);
  EXPECT_EQ(text.find("not a line"), std::string::npos);
  // Two lines, the header and the blank line after the file: nothing else.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  auto tv = viewer->textView();
  EXPECT_GT(tv->bounds().height(), 0);
  EXPECT_DOUBLE_EQ(tv->contentOffset().y, tv->maximumOffset().y);
  EXPECT_NE(tv->visibleText().find("player bob bought coins"), std::string::npos);
}

struct TitleCase {
  const char* name;
  int daysBack;
  bool formatted;  // fmtLogDay rather than a fixed text
};

TEST_F(LogViewerTest, TitlesDaysByTheirDistanceFromToday) {
  const TitleCase cases[] = {
      {"today", 0, false}, {"yesterday", 1, false}, {"two days back", 2, true}, {"a week back", 7, true}};
  auto zone = logDeviceZone();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double moment = dayMoment(c.daysBack);
    std::string want = c.daysBack == 0 ? txt(texts()->txtToday)
                       : c.daysBack == 1
                           ? txt(texts()->txtYesterday)
                           : platform::dates::format(moment, txt(StyleFactory::uiTheme()->fmtLogDay), *zone);
    EXPECT_EQ(LogViewer::titleForDate({moment}), want);
    if (c.formatted) {
      EXPECT_NE(want.find(std::to_string(platform::dates::toCivil(moment, *zone).day)), std::string::npos);
    }
  }
  // Days are the device's calendar days, not 24-hour spans: a minute before midnight is
  // yesterday a minute after it.
  double midnight = platform::dates::startOfDay(dayMoment(0), *zone);
  EXPECT_EQ(LogViewer::titleForDate({midnight - 60}, midnight + 60), txt(texts()->txtYesterday));
  EXPECT_EQ(LogViewer::titleForDate({midnight + 30}, midnight + 60), txt(texts()->txtToday));
}

// Days the device's zone puts elsewhere than UTC: file names and titles follow the device.
class LogViewerInTokyo : public LogViewerTest {
 protected:
  platform::DeviceProfile profile() const override {
    platform::DeviceProfile p;
    p.timeZone = "Asia/Tokyo";
    return p;
  }
};

TEST_F(LogViewerInTokyo, TitlesFollowTheDevicesCalendar) {
  auto zone = logDeviceZone();
  ASSERT_EQ(zone->name(), "Asia/Tokyo");
  double midnight = platform::dates::startOfDay(dayMoment(0), *zone);
  // Half an hour either side of Tokyo's midnight, an hour after it (UTC is still on the day before).
  EXPECT_EQ(LogViewer::titleForDate({midnight + 1800}, midnight + 3600), txt(texts()->txtToday));
  EXPECT_EQ(LogViewer::titleForDate({midnight - 1800}, midnight + 3600), txt(texts()->txtYesterday));
}

TEST_F(LogViewerTest, TheDaySheetListsEveryDayAndChoosingOneShowsOnlyItsFile) {
  std::string today = writeDay(0, {"today's first", "today's second"});
  std::string older = writeDay(2, {"from two days back"});
  auto viewer = open();
  EXPECT_NE(viewer->textView()->text().find("today's second"), std::string::npos);
  EXPECT_NE(viewer->textView()->text().find("from two days back"), std::string::npos);

  std::string twoDaysTitle = LogViewer::titleForDate({dayMoment(2)});
  viewer->chooseLogDate();
  settle();
  auto sheet = presentedOverViewer<AlertController>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->style(), AlertController::Style::ActionSheet);
  EXPECT_EQ(sheet->alertTitle(), txt(texts()->txtChooseDate));
  EXPECT_EQ(actionTitles(*sheet), (std::vector{txt(texts()->txtAllLogs), txt(texts()->txtToday), twoDaysTitle,
                                               txt(texts()->txtCancel)}));
  EXPECT_FALSE(sheet->barButtonItem);  // a phone: no popover anchor

  sheet->chooseAction(2);
  settle();
  EXPECT_EQ(viewer->title(), twoDaysTitle);
  EXPECT_EQ(viewer->textView()->text(), "from two days back\n");

  viewer->chooseLogDate();
  settle();
  presentedOverViewer<AlertController>()->chooseAction(1);
  settle();
  EXPECT_EQ(viewer->title(), txt(texts()->txtToday));
  EXPECT_EQ(viewer->textView()->text(), "today's first\ntoday's second\n");

  viewer->chooseLogDate();
  settle();
  presentedOverViewer<AlertController>()->chooseAction(0);
  settle();
  EXPECT_FALSE(viewer->selectedDate());
  EXPECT_EQ(viewer->title(), txt(texts()->txtAllLogs));
  EXPECT_EQ(viewer->textView()->text().rfind(header(today), 0), 0u);

  // A chosen day whose file has gone since shows txtNoLogs.
  viewer->setSelectedDate(platform::Date{dayMoment(2)});
  ASSERT_TRUE(platform::files::removeFile(older));
  viewer->reloadLogs();
  settle();
  EXPECT_EQ(viewer->textView()->text(), txt(texts()->txtNoLogs));
  EXPECT_EQ(viewer->title(), twoDaysTitle);
}

// The read runs on the background queue: the call returns before the text is there, and the
// main loop shows it on a later turn.
TEST_F(LogViewerTest, ReloadReadsOffTheMainThreadAndShowsTheTextOnTheMainLoop) {
  auto viewer = open();
  ASSERT_EQ(viewer->textView()->text(), txt(texts()->txtNoLogs));
  writeDay(0, {"a new line"});
  viewer->reloadLogs();
  EXPECT_EQ(viewer->pendingReloads(), 1);
  EXPECT_EQ(viewer->textView()->text(), txt(texts()->txtNoLogs));
  settle();
  EXPECT_EQ(viewer->pendingReloads(), 0);
  EXPECT_NE(viewer->textView()->text().find("a new line"), std::string::npos);

  // Lines still on their way to the file when the reload is asked for are shown too.
  std::string format = "just logged %d";
  for (int i = 0; i < 50; ++i)
    Log::logLine(LogLevel::kInfo, __FILE__, "f", 1, 0, &format, {platform::Value(i)});
  viewer->reloadLogs();
  settle();
  EXPECT_NE(viewer->textView()->text().find("just logged 49"), std::string::npos);

  // A viewer closed before its read ends is freed; the read's answer then does nothing.
  viewer->reloadLogs();
  std::weak_ptr<LogViewer> weak = viewer;
  viewer->closeViewer();
  viewer.reset();
  settle();
  EXPECT_TRUE(weak.expired());
}

TEST_F(LogViewerTest, ShareOffersAllLogsOrOneFileAndOpensTheShareSheet) {
  std::string today = writeDay(0, {"shared line"});
  std::string older = writeDay(1, {"older line"});
  auto viewer = open();
  viewer->shareLogs();
  settle();
  auto sheet = presentedOverViewer<AlertController>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->alertTitle(), txt(texts()->txtShareTitle));
  auto files = Log::fileDestination()->logFiles();
  ASSERT_EQ(files.size(), 2u);
  std::vector<std::string> want{txt(texts()->txtShareAll)};
  for (auto& f : files) {
    platform::Value name(platform::files::fileName(f));
    want.push_back(formatWithValues(txt(texts()->fmtShareFile), {&name, 1}));
  }
  want.push_back(txt(texts()->txtCancel));
  EXPECT_EQ(actionTitles(*sheet), want);

  // All logs: the raw files, still scrambled, under their headers.
  sheet->chooseAction(0);
  settle();
  auto share = presentedOverViewer<ActivityViewController>();
  ASSERT_TRUE(share);
  ASSERT_EQ(share->items().size(), 1u);
  std::string text = share->items()[0].textOr();
  EXPECT_EQ(text, Log::fileDestination()->allLogsRawText());
  EXPECT_EQ(text.find("shared line"), std::string::npos);
  EXPECT_NE(text.find(header(today)), std::string::npos);
  auto& records = Application::shared().records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().kind, "share");
  share->choose("");
  settle();

  // One file: the file itself.
  viewer->shareLogs();
  settle();
  presentedOverViewer<AlertController>()->chooseAction(1);
  settle();
  share = presentedOverViewer<ActivityViewController>();
  ASSERT_TRUE(share);
  EXPECT_EQ(share->items(), (platform::List{platform::Value("file://" + files[0])}));
}

class LogViewerOnPad : public LogViewerTest {
 protected:
  platform::DeviceProfile profile() const override {
    platform::DeviceProfile p;
    p.idiom = "pad";
    p.model = "iPad";
    p.screenWidth = 820;
    p.screenHeight = 1180;
    p.safeArea = {24, 0, 20, 0};
    return p;
  }
};

TEST_F(LogViewerOnPad, SheetsHangFromTheLastRightButton) {
  writeDay(0, {"a line"});
  auto viewer = open();
  auto last = viewer->navigationItem().rightItems.back();
  viewer->chooseLogDate();
  settle();
  auto dates = presentedOverViewer<AlertController>();
  ASSERT_TRUE(dates);
  EXPECT_EQ(dates->barButtonItem, last);
  dates->chooseAction(dates->actions().size() - 1);
  settle();
  viewer->shareLogs();
  settle();
  auto share = presentedOverViewer<AlertController>();
  ASSERT_TRUE(share);
  EXPECT_EQ(share->barButtonItem, last);
  share->chooseAction(1);
  settle();
  auto sheet = presentedOverViewer<ActivityViewController>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->barButtonItem, last);
}

}  // namespace
