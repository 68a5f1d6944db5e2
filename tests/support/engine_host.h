// The engine as a host starts it, for the tests through the shared libraries: QVMySQLInit with
// the folder of the built libraries (QV_LIB_DIR of the API test programs) before each test,
// QVMySQLDestroy after it.
#pragma once

#include <gtest/gtest.h>

#include "engine/QVCoreMySQL"
#include "tests/support/wide_text.h"

namespace qvtest {

class EngineHost : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(QVMySQLInit(W(QV_LIB_DIR).c_str()), 1); }
  void TearDown() override { QVMySQLDestroy(); }
};

}  // namespace qvtest
