/*
 * Checks that message texts are available only while a resource module is loaded, and that a
 * failed lookup gives an empty string. Loading, lookup and freeing take no handle and share one
 * module state. Each test therefore frees or loads first, so that it doesn't depend on the test
 * before it.
 */
#include "engine/messages.h"

#include <gtest/gtest.h>

#include "tests/engine/resource_module.h"

TEST(Messages, AreEmptyWhileNoResourceModuleIsLoaded) {
  qv::FreeResourceModule();
  EXPECT_FALSE(qv::IsResourceModuleLoaded());
  EXPECT_EQ(qv::LoadMessage(qv::kMsgVersion), u"");
  EXPECT_EQ(qv::LoadMessage(126), u"");
}

TEST(Messages, ComeFromTheLoadedModule) {
  ASSERT_TRUE(qv::LoadResourceModule(qvtest::BuildLibDir() + "/libQVCoreMySQL_Res.so"));
  EXPECT_TRUE(qv::IsResourceModuleLoaded());
  EXPECT_EQ(qv::LoadMessage(qv::kMsgVersion), u"Quivera. MySQL library 1.6 (UniCode).");
  EXPECT_EQ(qv::LoadMessage(qv::kMsgYes), u"Yes");
  // Numbers without a text give the same empty string as a missing module, so the text alone
  // doesn't tell the two cases apart.
  EXPECT_EQ(qv::LoadMessage(99), u"");
  EXPECT_EQ(qv::LoadMessage(146), u"");
  qv::FreeResourceModule();
  EXPECT_EQ(qv::LoadMessage(qv::kMsgVersion), u"");
}

TEST(Messages, AModuleWithoutTheTableOrNoFileLoadsNothing) {
  // A good module is loaded first to show that a failed load also drops the module that was there.
  ASSERT_TRUE(qv::LoadResourceModule(qvtest::BuildLibDir() + "/libQVCoreMySQL_Res.so"));
  // A loadable library that carries no message table.
  EXPECT_FALSE(qv::LoadResourceModule(qvtest::BuildLibDir() + "/libQVSSHTunnel.so"));
  EXPECT_FALSE(qv::IsResourceModuleLoaded());
  EXPECT_EQ(qv::LoadMessage(qv::kMsgVersion), u"");
  EXPECT_FALSE(qv::LoadResourceModule("/nonexistent/libQVCoreMySQL_Res.so"));
  EXPECT_FALSE(qv::IsResourceModuleLoaded());
}
