#include "sdk/core/startup_notice.h"

#include <array>

#include "platform/foundation/main_loop.h"
#include "sdk/config/sdk_config.h"
#include "sdk/core/sdk_core.h"
#include "sdk/log/log.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/alert_view.h"

namespace sdk {

void StartupNotice::describe(Fields<StartupNotice>& f) {
  using T = StartupNotice;
  f.add("kindName", &T::kindName).add("link", &T::link).add("message", &T::message);
  f.add("forced", &T::forced);
}

NoticeKind StartupNotice::kind() const {
  if (!kindName) return NoticeKind::Unknown;
  // The names are the deployment's; read them for each notice, since the table may be replaced
  // (tests, a second bundle) and notices are few.
  auto t = SdkConfig::shared().stringTable();
  const std::array<const Text*, 9> names = {&t->noticeKindName0, &t->noticeKindName1, &t->noticeKindName2,
                                            &t->noticeKindName3, &t->noticeKindName4, &t->noticeKindName5,
                                            &t->noticeKindName6, &t->noticeKindName7, &t->noticeKindName8};
  for (std::size_t i = 0; i < names.size(); ++i)
    if (*names[i] && **names[i] == *kindName) return static_cast<NoticeKind>(i);
  return NoticeKind::Unknown;
}

std::vector<StartupNoticePtr> StartupNotice::listFrom(const platform::Value& list) {
  if (!list.isList()) return {};
  return mapping::fromArray<StartupNotice>(list);
}

namespace {

// The exit status of the process a closing notice ends: a normal end.
constexpr int kClosedByNotice = 0;
// The update alert's first button, the one that opens the update link.
constexpr int kUpdateButton = 0;

const std::string& localized(const Text LocalizedTexts::*entry) {
  return str(SdkConfig::shared().localizedTexts().get()->*entry);
}

}  // namespace

// An `index` at or past the end runs no notice but still calls the completion. Null entries are
// skipped.
void StartupNoticeRunner::runNotices(const std::vector<StartupNoticePtr>& notices, std::size_t index,
                                     std::function<void()> completion) {
  // A loop rather than the recursion, with the same order: a long list cannot exhaust the stack.
  for (std::size_t i = index; i < notices.size(); ++i)
    if (notices[i]) runNotice(*notices[i]);
  if (completion) completion();
}

void StartupNoticeRunner::runNotice(const StartupNotice& notice) {
  auto core = SdkCore::shared();
  switch (notice.kind()) {
    case NoticeKind::Log:
      SDK_LOG(LogLevel::kDetail, "logNoticeText");
      break;
    case NoticeKind::Close: {
      std::string message = str(notice.message);
      platform::MainLoop::shared().postAfter(SdkCore::kNoticeAlertDelay, [message] {
        AlertView::showAlert(localized(&LocalizedTexts::txtAlertTitle), message,
                             [](int) { SdkCore::shared()->exitApp(kClosedByNotice); });
      });
      break;
    }
    case NoticeKind::Update:
      showUpdateAlert(std::make_shared<StartupNotice>(notice));
      break;
    case NoticeKind::StopService:
      SDK_LOG(LogLevel::kDetail, "logNoticeStopService", Value(str(notice.link)));
      SdkConfig::shared().setServiceStopped(true);
      core->clearDelegate();
      core->openNoticePageModal(Value(str(notice.link)));
      break;
    case NoticeKind::NoticePage:
      SDK_LOG(LogLevel::kDetail, "logNoticePage", Value(str(notice.link)));
      core->openNoticePage(Value(str(notice.link)));
      break;
    case NoticeKind::BindPhone:
      SDK_LOG(LogLevel::kDetail, "logNoticeBindPhone", Value(notice.forced));
      // The page reads its first value as the forced flag, 1 or 0, as a pushed request gives it.
      core->openBindPhonePage(Value(notice.forced ? 1 : 0), Value());
      break;
    case NoticeKind::Push:
      SDK_LOG(LogLevel::kDetail, "logNoticePush");
      core->startPushWhenLoggedIn();
      break;
    case NoticeKind::Reserved5:
    case NoticeKind::Reserved7:
    case NoticeKind::Unknown:
      break;
  }
}

void StartupNoticeRunner::showUpdateAlert(StartupNoticePtr notice) {
  platform::MainLoop::shared().postAfter(SdkCore::kNoticeAlertDelay, [notice] {
    std::vector<std::string> buttons = {localized(&LocalizedTexts::txtNoticeUpdate)};
    if (!notice->forced) buttons.push_back(localized(&LocalizedTexts::txtNoticeLater));
    AlertView::showAlert(localized(&LocalizedTexts::txtNoticeTitle), str(notice->message), buttons,
                         [notice](int index) {
                           if (index != kUpdateButton) return;
                           // The update prompt comes back: with forced true it is the only way on.
                           showUpdateAlert(notice);
                           SdkCore::shared()->openLink(str(notice->link));
                         });
  });
}

}  // namespace sdk
