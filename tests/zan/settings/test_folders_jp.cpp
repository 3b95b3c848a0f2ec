// The Japanese program keeps its game files in the data folder's "japan".
#include <gtest/gtest.h>

#include "settings_doubles.h"
#include "settings_fixture.h"
#include "zan/settings/data_folder.h"
#include "zan/settings/list_settings.h"

namespace {

TEST_F(SettingsTest, JapaneseGameFilesFolder) {
  load_capturing();
  EXPECT_EQ(zan::game_files_folder(), folder_.path() + "/japan");
  EXPECT_EQ(zan::settings_data_folder(), folder_.path());
  zan::settings_reset_for_tests();
  zan::settings_load(nullptr, 240, 0, 0);
  EXPECT_EQ(zan::game_files_folder(), "");
}

}  // namespace
