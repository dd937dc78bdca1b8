// The system's tracking permission, and the advertising identifier it guards.
//
// The simulator takes the starting status from the device profile ("trackingStatus") and
// answers the prompt with "trackingAnswer" after "trackingAnswerDelay" seconds of main-loop
// time; the answer becomes the status for the rest of the process.
#pragma once

#include <functional>
#include <string>

namespace platform {

struct TrackingPermission {
  // Statuses, numbered as the phone numbers them.
  static constexpr int kNotDetermined = 0;
  static constexpr int kRestricted = 1;
  static constexpr int kDenied = 2;
  static constexpr int kAuthorized = 3;
  // The system version that brought the permission; older systems have none.
  static constexpr int kFirstSystemVersion = 14;
  // What a phone gives for the advertising identifier when the app may not track.
  static constexpr const char* kZeroAdvertisingIdentifier = "00000000-0000-0000-0000-000000000000";

  static int status();
  // Shows the prompt; `answered` gets the player's answer on the main loop.
  static void request(std::function<void(int status)> answered);
  // Tests only, by convention: back to the profile's status.
  static void resetForTesting();

  // The advertising identifier as the system hands it to the app: the device's own
  // ("advertisingId" of the profile) while tracking is authorised, or on a system without the
  // permission; the all-zero identifier otherwise.
  static std::string advertisingIdentifier();
};

}  // namespace platform
