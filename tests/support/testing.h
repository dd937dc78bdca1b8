// Test support shared by every suite.
#pragma once

#include <string>

namespace sdk_testing {

// A new empty folder under the system's temporary folder, removed at process exit.
std::string makeTempDir(const std::string& prefix = "sdk-test");

// Source tree paths (fixtures, the sample bundle).
std::string sourcePath(const std::string& relative);

}  // namespace sdk_testing
