// The settings file of one instrument beside its model's: the tag (a serial
// number the instrument reports, or a time) must not reach outside the folder.
#include <gtest/gtest.h>

#include <string>

#include "settings_file_names.h"

namespace {

TEST(SettingsFileNames, TaggedFileStaysBesideTheModelsFile) {
  struct Case {
    const char* modelFile;
    const char* tag;
    const char* tagged;
  };
  const Case cases[] = {
      {"/d/LumiBar LB-60.settings.txt", "LB60-0042", "/d/LumiBar LB-60 LB60-0042.settings.txt"},
      {"/d/LumiBar LB-60.settings.txt", "../../etc/x", "/d/LumiBar LB-60 ______etc_x.settings.txt"},
      {"/d/LumiBar LB-60.settings.txt", "2024-01-31-10-15-00-2", "/d/LumiBar LB-60 2024-01-31-10-15-00-2.settings.txt"},
      {"/d/kept.txt", "SN 7", "/d/kept.txt SN_7.settings.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(TaggedSettingsFile(c.modelFile, c.tag), c.tagged) << c.tag;
  EXPECT_EQ(SettingsFileName("Rk20"), "Rk20.settings.txt");
}

}  // namespace
