#include "context/compiled_file_path.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char* source;
  int32_t platform;
  bool cooked;
  const char* expected;
};

TEST(CompiledFilePath, MapsSourceNamesUnderThePlatformFolder) {
  const NameCase cases[] = {
      {"data/lib/main.lua", 0, false, "compiled\\win32\\data\\lib\\main.luc"},
      {"/data/x.lua", 0, false, "compiled\\win32\\data\\x.luc"},
      {"\\\\data//x.lua", 1, false, "compiled\\x360\\data\\x.luc"},
      {"units/settings", 0, false, "compiled\\win32\\units\\settingc"},
      {"levels/a/mesh.xml", 2, true, "compiled\\ps3\\levels\\a\\mesh.cok"},
      {"/mesh.xml", 0, true, "compiled\\win32\\mesh.cok"},
  };
  for (const NameCase& c : cases) {
    const std::string got = c.cooked ? kvl::cooked_file_path(c.source, c.platform)
                                     : kvl::compiled_file_path(c.source, c.platform);
    EXPECT_EQ(got, c.expected) << c.source;
  }
}

}  // namespace
