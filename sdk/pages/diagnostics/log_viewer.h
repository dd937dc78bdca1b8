// The log viewer: a full-screen page in a navigation stack of its own that shows the SDK's log
// files as text, decoded, one day or every day (newest file first, each under its header), and
// shares them through the share sheet. Support agents reach it from the contact page.
//
// Files are read on a background queue; the text, the title and every other change to the page
// happen on the main thread. The page reads the files anew on each reload and does not follow
// lines written after it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view_controller.h"

namespace sdk {

class FileLogDestination;

class LogViewer : public platform::ui::ViewController {
 public:
  // Makes a viewer, puts it in a navigation stack of its own and presents that full screen over
  // `parent` (nothing when `parent` is null or not on screen). Answers the viewer.
  static std::shared_ptr<LogViewer> showFromViewController(const platform::ui::ViewControllerPtr& parent);
  static std::shared_ptr<LogViewer> present(const platform::ui::ViewControllerPtr& from) {
    return showFromViewController(from);
  }

  // Loads the text of `selectedDate` (every day's when none) off the main thread and shows it
  // scrolled to its end, or txtNoLogs when it is empty; without file logging, txtNoFileLogger.
  void reloadLogs();
  // txtAllLogs without a date; otherwise the date's title (see titleForDate).
  void updateTitle();
  // The days that have files, in a sheet (an alert when there are none).
  void chooseLogDate();
  // Every log or one file to share, in a sheet (an alert when there are no files).
  void shareLogs();
  // The raw files under their headers (still scrambled), read off the main thread, then the
  // share sheet; nothing when that text is empty.
  void shareAllLogs();
  // The share sheet with the file itself (as a file URL).
  void shareLogFile(const std::string& file);
  void closeViewer();

  std::optional<platform::Date> selectedDate() const { return selectedDate_; }
  void setSelectedDate(std::optional<platform::Date> date) { selectedDate_ = date; }
  // Absent until the page loads, and when logging was never configured.
  const std::shared_ptr<FileLogDestination>& fileDestination() const { return fileDestination_; }
  const platform::ui::TextViewPtr& textView() const { return textView_; }
  // Reloads asked for whose text has not arrived yet.
  int pendingReloads() const { return pendingReloads_; }

  // The title of a day: txtToday when `date` falls on the day of `now` in the device's zone,
  // txtYesterday on the day before, else the date in fmtLogDay.
  static std::string titleForDate(platform::Date date, double now);
  static std::string titleForDate(platform::Date date);  // now: the main loop's wall clock

  // Tests only, by convention: waits until the background reads queued so far have run.
  static void resetForTesting();

  void viewDidLoad() override;

 private:
  // The anchor of sheets on a tablet: the last right navigation button.
  void anchor(platform::ui::AlertController& sheet);
  void anchor(platform::ui::ActivityViewController& sheet);
  void presentSheet(const platform::ui::ViewControllerPtr& sheet);
  void showText(const std::string& text);
  void showShareSheet(platform::List items);

  std::shared_ptr<FileLogDestination> fileDestination_;
  std::optional<platform::Date> selectedDate_;
  platform::ui::TextViewPtr textView_;
  int pendingReloads_ = 0;
};

using LogViewerPtr = std::shared_ptr<LogViewer>;

}  // namespace sdk
