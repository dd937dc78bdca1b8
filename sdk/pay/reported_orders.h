// The server orders whose success the game has been told, kept so that it is told at most once
// per order: the same purchase can be verified again after a kill between the report and the
// store's finish, or when the store hands it over once more.
//
// Main thread only. One keychain item beside the order vault's (it survives a reinstall as the
// unsettled orders do), rewritten atomically; only the most recent ids are kept, as an order is
// verified again only while its transaction is unfinished.
#pragma once

#include <cstddef>
#include <string>

namespace sdk {

class ReportedOrders {
 public:
  static constexpr std::size_t kKept = 200;
  // Notes the order as reported and answers true, written before the caller tells anyone;
  // answers false when it was noted before, or when the note could not be written (then
  // telling could tell twice).
  static bool noteOnce(const std::string& serverOrderId);
  static bool wasReported(const std::string& serverOrderId);
};

}  // namespace sdk
