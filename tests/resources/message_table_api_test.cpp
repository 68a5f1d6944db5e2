// The resource library on its own, as the engine loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

TEST(ResourceLibrary, ExportsTheMessageTable) {
  const std::string path = std::string(QV_LIB_DIR) + "/libQVCoreMySQL_Res.so";
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  using Lookup = const char16_t* (*)(unsigned);
  // Found by name at run time, so the function must be exported from the library under this plain,
  // unmangled name.
  auto lookup = reinterpret_cast<Lookup>(::dlsym(module, "QVResourceString"));
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(std::u16string(lookup(100)), u"Quivera. MySQL library 1.6 (UniCode).");
  EXPECT_EQ(std::u16string(lookup(138)), u"No");
  // 146 is one past the last id, and an unknown id gives null.
  EXPECT_EQ(lookup(146), nullptr);
  ::dlclose(module);
}
