// The orientation the app's interface shows now, numbered as the phone numbers it: 0 not
// determined, 1 portrait, 2 portrait upside down, 3 landscape right, 4 landscape left.
//
// The application (platform/ui) turns it; readers below the UI, such as the device
// description sent to the server, read it here so that both always agree.
#pragma once

namespace platform {

struct InterfaceOrientationState {
  // Until the interface turns: the profile's launch orientation, where "not determined" (0)
  // starts upright (1), as the application does.
  static int current();
  // 0 to 4; anything else is ignored.
  static void set(int orientation);
  // Back to the launch orientation of the profile.
  static void reset();
};

}  // namespace platform
