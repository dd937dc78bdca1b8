// What the channel page reports to: the payment flow. Declared here, below the pages, so the
// page can be handed the flow without the flow knowing the page.
#pragma once

#include "sdk/pay/pay_records.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class ChannelPageDelegate : public PageDelegate {
 public:
  // The pay button, with the channel selected then.
  virtual void onChannelChosen(const PayChannel& channel) = 0;
  // The close button.
  virtual void onChannelPageClosed() = 0;
};

}  // namespace sdk
