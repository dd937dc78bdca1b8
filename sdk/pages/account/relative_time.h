// The "last login" text of the saved-account list: how long ago a login was, in words for the
// last day and as a date beyond it, in the device's time zone.
#pragma once

#include <string>

#include "platform/foundation/dates.h"
#include "sdk/ui/ui_tables.h"

namespace sdk {

// `loginTime` and `now` are seconds since 1970. Under a minute: just now; under an hour: whole
// minutes; within the same local day: today and the time; the day before (also across a month
// end): yesterday and the time; within a year "MM-dd HH:mm", else "yyyy-MM-dd HH:mm". A login
// time in the future counts as just now.
std::string relativeLoginTime(double loginTime, double now, const platform::TimeZone& zone,
                              const UiTexts& texts);
// The same for a stored time text (whole seconds; an unreadable or missing one counts as 0) at
// the main loop's wall time in the device's zone.
std::string relativeLoginTime(const Text& storedTime);

}  // namespace sdk
