// A fresh device with the sample bundle (every singleton reset), the log reading its texts from
// the bundle directly.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/files.h"
#include "sdk/log/log.h"
#include "sdk/log/log_format.h"
#include "sdk/log/log_texts.h"
#include "sdk/resources/resource_loader.h"
#include "tests/support/testing.h"

namespace sdk_testing {

class LogFixture : public FreshSampleDevice {
 protected:
  void SetUp() override {
    FreshSampleDevice::SetUp();
    // The log reads its texts from the bundle's table itself, without the configuration.
    sdk::LogTexts::setProvider(nullptr);
  }

  const sdk::LogTexts& texts() { return *sdk::LogTexts::current(); }

  static void log(unsigned level, const std::string& format, std::vector<platform::Value> args = {}) {
    sdk::Log::logLine(level, __FILE__, "TestFunction", 7, 0, &format, std::move(args));
  }

  // The file's lines as stored (no decoding).
  static std::vector<std::string> rawLines(const std::string& path) {
    return lines(platform::files::readText(path).value_or(""));
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
};

}  // namespace sdk_testing
