// The view ladder for a display, the view taken from the file, the ratio
// and view setters, and the two presets.
#include <gtest/gtest.h>

#include "settings_doubles.h"
#include "settings_fixture.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/view_sizes.h"

namespace {

using zan::FeatureFlag;

// Reads the ladder the settings hold at the moment of the call, so call it after a load or a ratio
// change. Before any load the count is 0 and the result is an empty vector.
std::vector<std::string> ladder_labels() {
  std::vector<std::string> labels;
  for (uint32_t i = 0; i < zan::view_ladder_count(); ++i) labels.push_back(zan::view_ladder_label(i));
  return labels;
}

// Joins the view in use as "WxH", for example "384x216", so one comparison covers both sides.
// Before a load both sides are 0.
std::string view() {
  return std::to_string(zan::settings_view_width()) + "x" + std::to_string(zan::settings_view_height());
}

// The settings of "Original" as a file, with the view given.
std::string original_file(const std::string& view_lines) {
  std::string text;
  for (const char* key : {"torchlight", "unit_shadows", "lift_props", "lift_walls", "highlight", "weather_repeat",
                          "fast_loading", "water", "plant_sway", "bump_map", "fast_actions", "fast_walk",
                          "quick_enemy", "fast_attack", "fast_spells", "own_rain", "wet_rain", "smooth_boxes",
                          "smooth_sky", "own_snow", "smooth_pacing", "special_effects", "perspective",
                          "depth_of_field"})
    text += std::string(key) + "=0\n";
  // view_lines comes after the flags, so a flag repeated in it stands later in the file than its
  // "=0" line. ViewFromTheFile relies on the later line winning when it passes "water=1".
  return text + "ambient_occlusion=0\nshadows=0\nmusic_quality=1\n" + view_lines + "settings_version=2\n";
}

// Nothing writes a settings file here, so each load starts from the defaults, which are expected
// to match preset 0. That is why the table can name the view of that preset for every display.
TEST_F(SettingsTest, LadderFollowsTheDisplay) {
  struct Case {
    uint32_t width, height;
    const char* ratio;
    std::vector<std::string> labels;
    // The view expected right after loading. It need not be the largest whole-pixel one: 1920x1200
    // gives 320x200 at 6x although 384x240 fits at 5x, and 1000x1000 gives 240x240 although its
    // pixels are uneven.
    const char* enhanced_view;
  };
  // Shared by the landscape and the portrait case, because the ladder must not depend on which
  // side is longer. The scale is the display divided by the view: 1920/384 = 1080/216 = 5, hence
  // "5x", while 1920/284 is about 6.76, hence "uneven pixels".
  const std::vector<std::string> sixteen_nine = {"240x160   original", "284x160   uneven pixels", "320x180   6x",
                                                 "384x216   5x", "480x270   4x"};
  const Case cases[] = {
      {1920, 1080, "16:9", sixteen_nine, "384x216"},
      {1080, 1920, "16:9", sixteen_nine, "384x216"},
      {1280, 1024, "4:3",
       {"240x160   original", "256x192   5x", "288x216   uneven pixels", "320x240   4x", "360x270   uneven pixels"},
       "320x240"},
      {1024, 768, "4:3",
       {"240x160   original", "256x192   4x", "288x216   uneven pixels", "320x240   uneven pixels",
        "360x270   uneven pixels"},
       "256x192"},
      {0, 0, "16:9",
       {"240x160   original", "284x160   16:9", "320x180   16:9", "384x216   16:9", "480x270   16:9"},
       "384x216"},
      {1920, 1200, "16:10",
       {"240x160   original", "256x160   uneven pixels", "320x200   6x", "384x240   5x", "432x270   uneven pixels"},
       "320x200"},
      {1000, 1000, "1:1",
       {"240x160   original", "240x240   uneven pixels", "256x256   uneven pixels", "270x270   uneven pixels",
        "280x280   uneven pixels"},
       "240x240"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Drops the ladder, ratio and view of the previous case, so that this display is judged from a
    // fresh load.
    zan::settings_reset_for_tests();
    load_capturing(c.width, c.height);
    EXPECT_STREQ(zan::view_ratio_name(zan::settings_ratio()), c.ratio);
    EXPECT_EQ(ladder_labels(), c.labels);
    EXPECT_EQ(view(), c.enhanced_view);
    EXPECT_EQ(zan::settings_current_preset(), 0);
    // Ties the stored flag to the label text. "original" counts as whole on every display, even
    // where 1080/160 = 6.75, and so do the entries of the unknown 0x0 display, whose labels carry
    // the ratio instead of a scale.
    for (uint32_t i = 0; i < zan::view_ladder_count(); ++i)
      EXPECT_EQ(zan::settings_state().ladder[i].whole_pixels,
                ladder_labels()[i].find("uneven") == std::string::npos);
  }
}

TEST_F(SettingsTest, LadderLogLine) {
  // Names the last entry rather than the default 384x216, so the asterisk in the log line must
  // follow the view in use.
  write_cfg("width=480\nheight=270\nsettings_version=2\n");
  // A portrait display: the log and settings_screen_sides must both give the longer side first,
  // 1920 before 1080.
  const std::string err = load_capturing(1080, 1920);
  EXPECT_NE(err.find("settings: ratio 16:9 (the screen's; panel 1920x1080), view ladder (5): 240x160 284x160 "
                     "320x180 384x216 *480x270\n"),
            std::string::npos)
      << err;
  uint32_t long_side = 0, short_side = 0;
  zan::settings_screen_sides(&long_side, &short_side);
  EXPECT_EQ(long_side, 1920u);
  EXPECT_EQ(short_side, 1080u);
  // Either pointer may be null; the call just has to return.
  zan::settings_screen_sides(nullptr, nullptr);
}

TEST_F(SettingsTest, LadderQueriesPastTheEnd) {
  EXPECT_EQ(zan::settings_view_width(), 0u);  // not loaded yet
  EXPECT_EQ(zan::settings_view_height(), 0u);
  EXPECT_EQ(zan::view_ladder_current(), 0u);  // empty ladder
  load_capturing();
  EXPECT_EQ(zan::view_ladder_width(9), 0u);
  // Past the end the width falls back to 0 but the height to 160, so a caller can't detect a bad
  // index by the height.
  EXPECT_EQ(zan::view_ladder_height(9), 160u);
  EXPECT_STREQ(zan::view_ladder_label(9), "");
  // Index 3 is 384x216, the default view in the five-entry 16:9 ladder; index 4 is therefore the
  // last.
  EXPECT_EQ(zan::view_ladder_current(), 3u);
  EXPECT_FALSE(zan::view_ladder_is_last(0));
  EXPECT_FALSE(zan::view_ladder_is_last(3));
  EXPECT_TRUE(zan::view_ladder_is_last(4));
  EXPECT_EQ(zan::view_ratio_count(), 5u);
  EXPECT_STREQ(zan::view_ratio_name(5), "");
  uint32_t w = 0, h = 0;
  zan::view_ratio_parts(2, &w, &h);
  // Packs both parts into one number: 3 * 100 + 2 = 302 stands for 3:2. Below, 16 * 100 + 9 = 1609
  // shows that an index past the end yields 16:9.
  EXPECT_EQ(w * 100 + h, 302u);
  zan::view_ratio_parts(9, &w, &h);
  EXPECT_EQ(w * 100 + h, 1609u);
  EXPECT_EQ(zan::preset_count(), 2u);
  EXPECT_STREQ(zan::preset_name(1), "Original");
  EXPECT_STREQ(zan::preset_name(2), "");
}

TEST_F(SettingsTest, ViewFromTheFile) {
  struct Case {
    const char* file;
    uint32_t display_width, display_height;
    const char* view;
  };
  const std::string enhanced_on_wide = [] {
    std::string text;
    for (const char* key : {"torchlight", "unit_shadows", "lift_props", "lift_walls", "fast_loading", "plant_sway",
                            "bump_map", "special_effects", "fast_actions", "fast_walk", "quick_enemy",
                            "fast_attack", "fast_spells", "perspective", "depth_of_field"})
      text += std::string(key) + "=1\n";
    return text + "ambient_occlusion=1\nshadows=1\nmusic_quality=2\n";
  }();
  // These strings need names that live as long as the table, because Case keeps the bare c_str()
  // pointers; a temporary would leave them dangling.
  const std::string width_only = "width=384\nsettings_version=2\n";
  // Larger than every entry. The expected result is 384x216, so an oversized view is not clamped
  // to the widest entry, 480x270.
  const std::string too_big = "width=1000\nheight=600\nsettings_version=2\n";
  const std::string widest = "width=480\nheight=270\nsettings_version=2\n";
  const std::string saved_wide_enhanced = enhanced_on_wide + "width=384\nheight=216\nsettings_version=2\n";
  // The second torchlight line overrides the first, so the settings match no preset. The stored
  // 384x216 then goes to the nearest 4:3 entry, 288x216, instead of the preset's 320x240.
  const std::string saved_wide_other = enhanced_on_wide + "torchlight=0\nwidth=384\nheight=216\nsettings_version=2\n";
  // The same 300x160 is used twice. With Original's flags it becomes that preset's 240x160; with
  // water on there is no preset, and the nearest entry wins: 284 is 16 columns away, 320 is 20.
  const std::string original_odd = original_file("width=300\nheight=160\n");
  const std::string other_odd = original_file("width=300\nheight=160\nwater=1\n");
  const std::string narrow = original_file("width=200\n");
  const Case cases[] = {
      {width_only.c_str(), 1920, 1080, "384x216"},
      {too_big.c_str(), 1920, 1080, "384x216"},
      {widest.c_str(), 1920, 1080, "480x270"},
      // Stored on a wide display, loaded on a 5:4 one: the preset's view here.
      {saved_wide_enhanced.c_str(), 1280, 1024, "320x240"},
      {saved_wide_other.c_str(), 1280, 1024, "288x216"},
      {original_odd.c_str(), 1920, 1080, "240x160"},
      {other_odd.c_str(), 1920, 1080, "284x160"},
      {narrow.c_str(), 1920, 1080, "240x160"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    zan::settings_reset_for_tests();
    write_cfg(c.file);
    load_capturing(c.display_width, c.display_height);
    EXPECT_EQ(view(), c.view);
  }
}

// The 3:2 ladder is one entry longer than the others tested here, so code must go by
// view_ladder_count() and not assume five.
TEST_F(SettingsTest, ThreeTwoHasSixEntries) {
  load_capturing();
  ::testing::internal::CaptureStderr();
  zan::settings_set_ratio(2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "settings: ratio = 3:2, view = 324x216\n");
  EXPECT_EQ(zan::view_ladder_count(), 6u);
  EXPECT_STREQ(zan::view_ladder_label(5), "420x280   uneven pixels");
  EXPECT_EQ(saved("ratio"), "3:2");
  // The chosen ratio stays chosen, and a later load builds its ladder.
  zan::settings_reset_for_tests();
  // The file is read back after the reset, so the ratio found by the next load comes from what the
  // setter saved and not from memory.
  write_cfg(read_cfg());
  const std::string err = load_capturing();
  EXPECT_NE(err.find("settings: ratio 3:2 (chosen; panel 1920x1080), view ladder (6):"), std::string::npos) << err;
  EXPECT_EQ(view(), "324x216");
}

TEST_F(SettingsTest, RatioChangeKeepsThePreset) {
  load_capturing();
  // Forgets the calls made while loading, so the list checked below holds just those of the ratio
  // change.
  settings_doubles::reset();
  zan::settings_set_ratio(1);
  // Enhanced has its own view in each ratio. In 4:3 on this panel it is 288x216, which is 5x
  // because 1080/216 = 5.
  EXPECT_EQ(view(), "288x216");
  EXPECT_EQ(zan::settings_current_preset(), 0);
  EXPECT_EQ(ladder_labels(), (std::vector<std::string>{"240x160   original", "256x192   uneven pixels",
                                                       "288x216   5x", "320x240   uneven pixels", "360x270   4x"}));
  // Outside the battle view the runner is asked for 240x160, although the chosen view is 288x216.
  EXPECT_EQ(settings_doubles::calls(), std::vector<std::string>{"request_view_size 240x160"});

  // Settings that are no preset keep the nearest view.
  zan::settings_set_feature_flag(FeatureFlag::torchlight, false);
  // Entry 4 of the 4:3 ladder is 360x270. On the change to 16:9 it becomes 384x216, 24 columns
  // wider, and not 480x270, which has the same height but is 120 columns wider.
  zan::settings_set_view(4);
  zan::settings_set_ratio(4);
  EXPECT_EQ(view(), "384x216");
  // One past the last ratio: the call is ignored and ratio 4 stays.
  zan::settings_set_ratio(5);
  EXPECT_EQ(zan::settings_ratio(), 4u);
}

TEST_F(SettingsTest, SetViewAsksTheRunner) {
  load_capturing();
  settings_doubles::reset();
  settings_doubles::g_battle_view = true;
  ::testing::internal::CaptureStderr();
  zan::settings_set_view(4);
  // Past the end of the five entries. The single log line, single runner request and save serial
  // of 1 below prove that it neither changes nor saves anything.
  zan::settings_set_view(5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "settings: view = 480x270\n");
  EXPECT_EQ(settings_doubles::calls(), std::vector<std::string>{"request_view_size 480x270"});
  EXPECT_EQ(saved("width"), "480");
  EXPECT_EQ(saved("height"), "270");
  // The view is part of a preset, so changing it alone leaves Enhanced.
  EXPECT_EQ(zan::settings_current_preset(), -1);
  EXPECT_EQ(zan::settings_save_serial(), 1u);
}

TEST_F(SettingsTest, PresetsApplyAndAreRecognised) {
  // A file holding nothing but the version matches no preset, unlike a load without a file.
  // Applying Enhanced therefore has something to change.
  write_cfg("settings_version=2\n");
  load_capturing();
  EXPECT_EQ(zan::settings_current_preset(), -1);
  settings_doubles::reset();
  // The music quality is still expected to become 2 below, so the preset does not depend on this
  // double's answer.
  settings_doubles::g_hd_loads = false;

  ::testing::internal::CaptureStderr();
  zan::settings_apply_preset(0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "settings: preset Enhanced (view 384x216)\n");
  EXPECT_EQ(zan::settings_current_preset(), 0);
  EXPECT_TRUE(zan::feature_flag(FeatureFlag::lift_walls));
  EXPECT_TRUE(zan::feature_flag(FeatureFlag::special_effects));
  EXPECT_FALSE(zan::feature_flag(FeatureFlag::rewind));  // not a preset flag
  EXPECT_EQ(zan::settings_music_quality(), 2u);
  EXPECT_EQ(zan::settings_shadows(), 1u);
  // Side effects in the preset's order: smooth pacing's is the only one
  // that reaches a double here.
  EXPECT_EQ(settings_doubles::calls(),
            (std::vector<std::string>{"frame_pacer_set_rate 60.0", "hd_audio_ensure_loaded",
                                      "apu_request_shadow_mode 2", "request_view_size 240x160"}));
  EXPECT_EQ(saved("lift_props"), "1");

  settings_doubles::reset();
  // With the battle view on, the runner gets the real view size; Original's is 240x160, so the
  // request looks the same as the one above.
  settings_doubles::g_battle_view = true;
  ::testing::internal::CaptureStderr();
  zan::settings_apply_preset(1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "settings: preset Original (view 240x160)\n");
  EXPECT_EQ(zan::settings_current_preset(), 1);
  EXPECT_FALSE(zan::feature_flag(FeatureFlag::water));
  EXPECT_FALSE(zan::feature_flag(FeatureFlag::highlight));
  EXPECT_EQ(zan::settings_music_quality(), 1u);
  // No HD audio load is asked for at music quality 1, and the pacer rate goes back to 0.
  EXPECT_EQ(settings_doubles::calls(), (std::vector<std::string>{"frame_pacer_set_rate 0.0",
                                                                 "apu_request_shadow_mode 2",
                                                                 "request_view_size 240x160"}));
  // Original keeps the depth-of-field radius it does not use.
  zan::settings_set_dof_radius(3);
  EXPECT_EQ(zan::settings_current_preset(), 1);
  zan::settings_set_ambient_occlusion(2);
  EXPECT_EQ(zan::settings_current_preset(), -1);

  // Compared with its own earlier value, since the setters above have already raised it. Preset 2
  // is past the end and must not save.
  const uint32_t serial = zan::settings_save_serial();
  zan::settings_apply_preset(2);
  EXPECT_EQ(zan::settings_save_serial(), serial);
}

}  // namespace
