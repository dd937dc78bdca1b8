// A fresh device with the sample app (or another bundle), every singleton back at its start, and
// a host that records what the server layer asks of the layers above it.
#pragma once

#include <string>
#include <vector>

#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"
#include "sdk/net/api_host.h"
#include "sdk/net/init_url_resolver.h"
#include "sdk/net/network_monitor.h"
#include "sdk/net/sdk_api.h"
#include "sdk/net/tracking.h"
#include "sdk/resources/resource_loader.h"
#include "tests/support/testing.h"

namespace api_testing {

// Records what the server layer asks of the layers above it.
class RecordingHost : public sdk::ApiHost {
 public:
  std::vector<std::string> alerts;  // "title|message"
  int logouts = 0;
  std::vector<platform::Dict> cards;
  void showAlert(const std::string& title, const std::string& message) override {
    alerts.push_back(title + "|" + message);
  }
  void logout() override { ++logouts; }
  void openCredentialsCard(const platform::Dict& c) override { cards.push_back(c); }
};

class ApiFixture : public sdk_testing::FreshSampleDevice {
 protected:
  void SetUp() override {
    FreshSampleDevice::SetUp();
    host = std::make_shared<RecordingHost>();
    sdk::ApiHost::setShared(host);
  }
  sdk::StringTable& strings() { return *sdk::SdkConfig::shared().stringTable(); }
  const std::string& key(const sdk::Text& entry) { return sdk::str(entry); }

  std::shared_ptr<RecordingHost> host;
};

}  // namespace api_testing
