#include <gtest/gtest.h>

#include <string>

#include "host/shader_folder.h"
#include "zan/settings/data_folder.h"

// The settings store's data folder, as the test sets it (the host's tests do
// not link the game layer).
static std::string g_test_data_folder;
std::string zan::settings_data_folder() { return g_test_data_folder; }

TEST(ShaderFolder, FolderAndUserPaths) {
  g_test_data_folder = "C:/Data";
  EXPECT_EQ(shaders_folder(), "C:/Data/shaders");
  g_test_data_folder = "";
  EXPECT_EQ(shaders_folder(), "");
  EXPECT_EQ(shader_user_path("user:crt/x.glslp"), "");  // no data folder, no file

  g_test_data_folder = "D";
  const struct {
    const char* id;
    const char* path;
  } cases[] = {
      {"user:crt/x.glslp", "D/shaders/crt/x.glslp"},
      {"user:", "D/shaders/"},
      {"user:../up.glslp", "D/shaders/../up.glslp"},  // the relative part is taken as written
      {"User:x", ""},
      {"user", ""},
      {"use", ""},
      {"", ""},
      {"/abs/x.glslp", ""},
      {"D/shaders/x.glslp", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shader_user_path(c.id), c.path) << '"' << c.id << '"';
}
