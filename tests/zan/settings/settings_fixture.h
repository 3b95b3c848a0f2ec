// A fresh settings store per test: start values, no override read yet, the
// doubles cleared, a temporary data folder, and the environment switches the
// store reads unset.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/ppu_hooks.h"
#include "runtime/host_globals.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/map_settings.h"
#include "zan/settings/settings_state.h"

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ZAN_SETTINGS_ON", "ZAN_SETTINGS_OFF", "QUILLON_UNSEEN", "ZAN_VS_MODE", "ZAN_MAP_SETTINGS"})
      env_.push_back(std::make_unique<env_test::ScopedEnv>(name, nullptr));
    zan::settings_reset_for_tests();
    zan::map_settings_reset_for_tests();
    settings_doubles::reset();
    g_debug_layer_hide_mask = 0;
  }

  // Sets an environment variable for the rest of the test.
  void set_env(const char* name, const char* value) {
    env_.push_back(std::make_unique<env_test::ScopedEnv>(name, value));
  }

  std::string cfg_path() const { return folder_.file("enhancements.cfg"); }
  void write_cfg(const std::string& text) const { folder_.write_text("enhancements.cfg", text); }
  std::string read_cfg() const { return folder_.read_text("enhancements.cfg"); }
  bool cfg_exists() const { return std::filesystem::exists(cfg_path()); }

  void load(uint32_t display_width = 1920, uint32_t display_height = 1080) {
    zan::settings_load(folder_.path().c_str(), 240, display_width, display_height);
  }
  // Loads and returns what the load printed on standard error.
  std::string load_capturing(uint32_t display_width = 1920, uint32_t display_height = 1080) {
    ::testing::internal::CaptureStderr();
    load(display_width, display_height);
    return ::testing::internal::GetCapturedStderr();
  }

  // The value of "key=" in the saved file; "" when the line is missing.
  std::string saved(const std::string& key) const {
    const std::string text = "\n" + read_cfg();
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    const size_t start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
  }

  TempFolder folder_;
  std::vector<std::unique_ptr<env_test::ScopedEnv>> env_;
};
