// Loads the built resource library into a unit test, as QVMySQLInit does in a host.
#pragma once

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/messages.h"

namespace qvtest {

// The build's lib folder: test programs live in <build>/bin, libraries in <build>/lib.
inline std::string BuildLibDir() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/lib";
}

// A test with the message table loaded from libQVCoreMySQL_Res.so.
class WithMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = BuildLibDir() + "/libQVCoreMySQL_Res.so";
    ASSERT_TRUE(qv::LoadResourceModule(path)) << "cannot load " << path;
  }
  void TearDown() override { qv::FreeResourceModule(); }
};

}  // namespace qvtest
