// Notices of the init and login answers (also the shape of pushed messages and web-page
// requests): a kind by name, a link, a message and a forced flag; and the runner that starts
// each notice's action in list order.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/value.h"
#include "sdk/resources/record.h"

namespace sdk {

// A notice's kind: its name's position among the string table's noticeKindName0..8. The
// numbers are the deployment's (the table lists the names in this order). Two kinds are
// reserved and have no action; a name not in the table is Unknown.
enum class NoticeKind : int {
  Log = 0,
  Close = 1,
  Update = 2,
  StopService = 3,
  NoticePage = 4,
  Reserved5 = 5,
  BindPhone = 6,
  Reserved7 = 7,
  Push = 8,
  Unknown = 999,
};

struct StartupNotice : RecordOf<StartupNotice> {
  static constexpr const char* kTypeName = "StartupNotice";
  static constexpr const char* kKeyMapEntry = "keyMapStartupNotice";
  Text kindName;
  Text link;
  Text message;
  bool forced = false;
  static void describe(Fields<StartupNotice>& f);

  // The position of kindName among the string table's noticeKindName0..8 (also those without
  // an action); Unknown when absent.
  NoticeKind kind() const;
  // The notices of an answer's list (anything else gives none).
  static std::vector<std::shared_ptr<StartupNotice>> listFrom(const platform::Value& list);
};

using StartupNoticePtr = std::shared_ptr<StartupNotice>;

class StartupNoticeRunner {
 public:
  // Starts the actions from `index` on, then calls `completion` in the same call chain (actions
  // with a delay return at once).
  static void runNotices(const std::vector<StartupNoticePtr>& notices, std::size_t index,
                         std::function<void()> completion);
  static void runNotice(const StartupNotice& notice);

 private:
  static void showUpdateAlert(StartupNoticePtr notice);
};

}  // namespace sdk
