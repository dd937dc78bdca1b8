// The application-state notifications the app posts on the main thread through
// NotificationCenter::shared() (platform/ui/application_main.h). The payload is absent, except
// that did-finish-launching carries the launch options when there are any.
#pragma once

namespace platform {

inline constexpr const char* kAppDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kAppDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kAppWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kAppDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kAppWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kAppWillTerminateNotification = "UIApplicationWillTerminateNotification";

}  // namespace platform
