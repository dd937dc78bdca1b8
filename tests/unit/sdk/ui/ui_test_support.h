// Test support for the style factory: a fresh device and app on one of the two bundles (the
// sample, and the alternative one with other keys, values, file names and scrambled files), with
// the tables, the configuration and the account store as a new process has them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/account/account_store.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/resources/resource_loader.h"
#include "sdk/ui/style_factory.h"
#include "tests/support/scoped_sdk_state.h"
#include "tests/support/testing.h"

namespace ui_testing {

struct Bundle {
  std::string name;
  std::string appTemplate;  // a folder laid out like bundle/
  std::string resources() const { return appTemplate + "/SdkResources.bundle"; }
};

inline std::vector<Bundle> bothBundles() {
  return {{"sample", sdk_testing::sourcePath("bundle")},
          {"alt", sdk_testing::sourcePath("tests/fixtures/bundle-alt")}};
}

inline std::string bundleName(const ::testing::TestParamInfo<Bundle>& info) {
  return info.param.name;
}

// A fresh device (manual clock) with the app of `bundle` and the device language `language`.
inline void useBundle(const Bundle& bundle, const std::string& language = "en-US",
                      platform::DeviceProfile profile = {}) {
  profile.preferredLanguages = {language};
  sdk_testing::ScopedSdkState::resetAll();
  sdk_testing::freshDevice(profile, bundle.appTemplate);
}

// What a test leaves behind must not reach into the next one's loop.
inline void tearDownBundle() {
  sdk_testing::ScopedSdkState::resetAll();
}

}  // namespace ui_testing
