// The settings store: reading and writing "enhancements.cfg", the flags'
// answers and side effects, the override lists, the network-match locks and
// the file surviving a killed writer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "settings_doubles.h"
#include "settings_fixture.h"
#include "zan/actions/actions.h"
#include "zan/settings/data_folder.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/view_sizes.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/wide/highlight.h"

namespace {

using zan::FeatureFlag;
using zan::feature_flag;

// Writes a small "enhancements.cfg" into the fixture's folder, loads it and checks the answers,
// the published globals, the calls recorded by the doubles and the text that comes back in the
// file. The store is shared by the whole process, so a test that loads afresh calls
// settings_reset_for_tests first. Accepted setters save at once, which is why the file can be read
// straight after them, and the save serial tells a refused change from an accepted one. The
// override lists are taken in by the first flag question after a load, so they must be in the
// environment before it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lines of a file equal to "Enhanced" of version 1.1: everything as today's
// "Enhanced" but the lifted props and walls.
const char kOldEnhanced[] =
    "highlight=1\nweather_repeat=1\ndepth_of_field=1\nperspective=1\ntorchlight=1\nunit_shadows=1\n"
    "lift_props=0\nlift_walls=0\nfast_loading=1\nwater=1\nplant_sway=1\nbump_map=1\nspecial_effects=1\n"
    "fast_actions=1\nfast_walk=1\nquick_enemy=1\nfast_attack=1\nown_rain=1\nwet_rain=1\nsmooth_boxes=1\n"
    "fast_spells=1\nsmooth_sky=1\nown_snow=1\nsmooth_pacing=1\ndof_radius=1.5\nmusic_quality=2\n"
    "ambient_occlusion=1\nshadows=1\nwidth=384\nheight=216\n";

TEST_F(SettingsTest, FileLinesFollowTheirRules) {
  // Each case is loaded into a reset store, and check then asks for the one setting the lines are
  // about.
  struct Case {
    const char* lines;
    std::function<void()> check;
  };
  // Many cases give a good line and then a bad one for the same key: the bad line must leave the
  // earlier value, as rumble=4 leaves 1. Volumes are rounded and clamped instead: 55 gives step 6,
  // 54 step 5, 250 step 10 and -3 step 0. A radius of 1.52 is near enough to count as 1.5, while
  // 1.7 is dropped. A sound line after a music_quality line has no say, even when that quality was
  // out of range.
  const Case cases[] = {
      {"music_volume=55\n", [] { EXPECT_EQ(zan::settings_volume(false), 6u); }},
      {"music_volume=54\n", [] { EXPECT_EQ(zan::settings_volume(false), 5u); }},
      {"effects_volume=250\n", [] { EXPECT_EQ(zan::settings_volume(true), 10u); }},
      {"music_volume=-3\n", [] { EXPECT_EQ(zan::settings_volume(false), 0u); }},
      {"vs_mode=1\nvs_mode=-1\n", [] { EXPECT_EQ(zan::settings_vs_mode(), 1u); }},
      {"rumble=1\nrumble=4\n", [] { EXPECT_EQ(zan::settings_rumble(), 1u); }},
      {"fast_forward_speed=7\nfast_forward_speed=1\n", [] { EXPECT_EQ(zan::settings_fast_forward_speed(), 7u); }},
      {"ambient_occlusion=2\nambient_occlusion=3\n", [] { EXPECT_EQ(zan::settings_ambient_occlusion(), 2u); }},
      {"rumble=0\nrumble=3\n", [] { EXPECT_EQ(zan::settings_rumble(), 3u); }},
      {"shadows=7\n", [] { EXPECT_EQ(zan::settings_shadows(), 1u); }},
      {"dof_radius=2.0\ndof_radius=1.52\n", [] { EXPECT_EQ(zan::settings_dof_radius_index(), 1u); }},
      {"dof_radius=2.0\ndof_radius=1.7\n", [] { EXPECT_EQ(zan::settings_dof_radius_index(), 2u); }},
      {"debug_map=44\ndebug_map=120\n", [] { EXPECT_EQ(zan::settings_state().debug_map.load(), 44u); }},
      {"music_quality=7\nsound=0\n", [] { EXPECT_EQ(zan::settings_music_quality(), 1u); }},
      {"sound=0\n", [] { EXPECT_EQ(zan::settings_music_quality(), 0u); }},
      {"music_quality=0\nsound=5\n", [] { EXPECT_EQ(zan::settings_music_quality(), 0u); }},
      {"water=0\n", [] { EXPECT_FALSE(feature_flag(FeatureFlag::water)); }},
      // A blank before "=" makes another key.
      {"water =0\n", [] { EXPECT_TRUE(feature_flag(FeatureFlag::water)); }},
      {"Water=0\n", [] { EXPECT_TRUE(feature_flag(FeatureFlag::water)); }},
      {"water=12\n", [] { EXPECT_TRUE(feature_flag(FeatureFlag::water)); }},
      {"water\n", [] { EXPECT_TRUE(feature_flag(FeatureFlag::water)); }},
      {"water=0\r\n", [] { EXPECT_FALSE(feature_flag(FeatureFlag::water)); }},
      {"torchlight=1\ntorchlight=0\ntorchlight=1", [] { EXPECT_TRUE(feature_flag(FeatureFlag::torchlight)); }},
      // The hide flags are never read from the file.
      {"debug_hide_bg1=1\n", [] { EXPECT_EQ(g_debug_layer_hide_mask, 0); }},
      // A retired switch: the side effects at the end of the load turn it off.
      {"pad_remap=1\n", [] { EXPECT_FALSE(feature_flag(FeatureFlag::pad_remap)); }},
      {"ratio=4:3 and more\n", [] { EXPECT_EQ(zan::settings_ratio(), 1u); }},
      {"ratio=5:4\n", [] { EXPECT_EQ(zan::settings_ratio(), 4u); }},
      {"scaling=stretch\r\n", [] { EXPECT_EQ(zan::settings_scaling(), 2u); }},
      {"scaling=Sharp\nbottom_scaling=integer\n",
       [] {
         // The two screens read separate keys: "integer" is index 0 and reaches just the second
         // screen, while the main one stays at 1.
         EXPECT_EQ(zan::settings_scaling(), 1u);
         EXPECT_EQ(zan::settings_bottom_scaling(), 0u);
       }},
      {"shader=crt/ a b.glslp\r\n", [] { EXPECT_EQ(zan::settings_shader(), "crt/ a b.glslp"); }},
      {"shader=x\nshader=\n", [] { EXPECT_EQ(zan::settings_shader(), ""); }},
      {"bottom_shader_params=a=1;b=2\n", [] { EXPECT_EQ(zan::settings_bottom_shader_params(), "a=1;b=2"); }},
      {"width=-5\nheight=216\n", [] { EXPECT_EQ(zan::settings_view_width(), 240u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // Without the reset a value from the case before could pass for one read from this case's
    // lines.
    zan::settings_reset_for_tests();
    // The version line keeps a case that ends in a line end from being taken for an old file,
    // which load would migrate and write anew.
    write_cfg(std::string(c.lines) + "settings_version=2\n");
    ::testing::internal::CaptureStderr();
    load();
    ::testing::internal::GetCapturedStderr();
    c.check();
  }
}

TEST_F(SettingsTest, SavedFileHoldsEveryKindOfLineInOrder) {
  load();  // no file: "Enhanced"
  // A ratio line is saved once a ratio has been chosen, so the full file needs this call.
  zan::settings_set_ratio(4);
  zan::settings_set_rumble(3);
  zan::settings_set_volume(true, 4);
  zan::settings_set_debug_map(44);
  zan::settings_set_scaling(2);
  zan::settings_set_bottom_scaling(0);
  zan::settings_set_fast_forward_mode(1);
  zan::settings_set_fast_forward_speed(7);
  zan::settings_set_vs_mode(1);
  zan::settings_set_shader("crt/crt-easy.glslp");
  zan::settings_set_shader_params("SCAN=0.5");
  zan::settings_set_bottom_shader("lcd.glslp");
  zan::settings_set_bottom_shader_params("GRID=1.0");
  zan::settings_set_feature_flag(FeatureFlag::debug_hide_bg2, true);
  // The whole text is compared, so a new setting or a changed order has to be entered here too: 41
  // flag lines, 20 values, then the version as the last line, 62 in all.
  EXPECT_EQ(read_cfg(),
            "highlight=1\nsecond_screen=1\nweather_repeat=1\npad_remap=0\ndepth_of_field=1\nperspective=1\n"
            "effects_placed=1\nsoft_tones=0\ndebug_mesh=0\ndebug_auto_win=0\ndebug_no_encounters=0\n"
            "shop_anywhere=0\ntorchlight=1\nunit_shadows=1\ndebug_sun_stick=0\nlift_props=1\nlift_walls=1\n"
            "debug_tile_info=0\ndebug_no_menu_dim=0\nfast_loading=1\nwater=1\nanalog_cursor=1\nplant_sway=1\n"
            "bump_map=1\nspecial_effects=1\nfast_actions=1\nfast_walk=1\nquick_enemy=1\nfast_attack=1\n"
            "own_rain=1\nwet_rain=1\nsmooth_boxes=1\ndebug_numbered_states=0\nfast_spells=1\nsmooth_sky=1\n"
            "own_snow=1\nsmooth_pacing=1\ndebug_no_second_screen=0\nswap_face=0\nrewind=0\nvsync=1\n"
            "dof_radius=1.5\nmusic_quality=2\nambient_occlusion=1\nrumble=3\nfast_forward=1\n"
            "fast_forward_speed=7\nvs_mode=1\nshadows=1\nmusic_volume=100\neffects_volume=40\ndebug_map=44\n"
            "width=384\nheight=216\nratio=16:9\nscaling=stretch\nbottom_scaling=integer\n"
            "shader=crt/crt-easy.glslp\nshader_params=SCAN=0.5\nbottom_shader=lcd.glslp\n"
            "bottom_shader_params=GRID=1.0\nsettings_version=2\n");
  EXPECT_EQ(lines_of(read_cfg()).size(), 62u);
  // The hide flag acted through the mask and stayed out of the file.
  EXPECT_EQ(g_debug_layer_hide_mask, 4);
}

TEST_F(SettingsTest, OptionalLinesAndOddStoredValues) {
  write_cfg("settings_version=2\n");
  load();
  zan::settings_state().scaling = 9;  // only a damaged state holds this
  zan::settings_save();
  // An index without a name is written as "sharp", so a damaged state still gives a file that can
  // be read.
  EXPECT_EQ(saved("scaling"), "sharp");
  // Ratio and shader lines are left out until one is chosen, while the volume is written even at
  // its start value.
  EXPECT_EQ(saved("ratio"), "");
  EXPECT_EQ(read_cfg().find("shader"), std::string::npos);
  EXPECT_EQ(saved("music_volume"), "100");

  // A volume of 55 from the file is written back as 60.
  zan::settings_reset_for_tests();
  // Loading rounds 55 to step 6, and saving writes the step times ten, hence 60. The load also
  // turns pad_remap off, so the file's 1 comes back as 0.
  write_cfg("music_volume=55\npad_remap=1\nsettings_version=2\n");
  load();
  zan::settings_save();
  EXPECT_EQ(saved("music_volume"), "60");
  EXPECT_EQ(saved("pad_remap"), "0");

  // A line end inside a text would inject a line of its own.
  zan::settings_set_shader_params("A=1\nwidth=999");
  // The text is cut at the line end, so the part after it is lost rather than saved as a width.
  EXPECT_EQ(saved("shader_params"), "A=1");
  EXPECT_EQ(read_cfg().find("width=999"), std::string::npos);
}

TEST_F(SettingsTest, LongShaderParametersRoundTrip) {
  std::string params;
  while (params.size() < 300) params += "PARAM_" + std::to_string(params.size()) + "=0.25;";
  // Cutting to exactly 300 characters may split the last parameter, which does no harm because the
  // store keeps the text without parsing it here.
  params.resize(300);
  load();
  zan::settings_set_shader_params(params);
  zan::settings_set_bottom_shader("shaders/a very long folder name/" + std::string(150, 'x') + ".glslp");
  // Taken from the store before the reset, so the reload is compared with what was accepted.
  const std::string bottom = zan::settings_bottom_shader();

  // The reset empties the memory but leaves the file, so the values checked below can come from
  // nowhere else.
  zan::settings_reset_for_tests();
  write_cfg(read_cfg());  // the same file, loaded afresh
  load();
  EXPECT_EQ(zan::settings_shader_params(), params);
  EXPECT_EQ(zan::settings_bottom_shader(), bottom);
  // Nothing of the long line was taken as a line of its own.
  EXPECT_EQ(zan::settings_view_width(), 384u);
}

TEST_F(SettingsTest, NoFileMeansEnhancedAndNothingWritten) {
  load_capturing();
  EXPECT_EQ(zan::settings_current_preset(), 0);
  EXPECT_FALSE(cfg_exists());
  EXPECT_EQ(zan::settings_save_serial(), 0u);
  // -1 stands for a load that found no version, here because there was no file at all.
  EXPECT_EQ(zan::settings_state().file_version, -1);
}

TEST_F(SettingsTest, NoDataFolderKeepsStartValuesAndOnlyCounts) {
  // Without a folder the plain start values hold, not "Enhanced" as with a missing file:
  // perspective is off and water on, which matches no preset, so the answer is -1.
  zan::settings_load(nullptr, 240, 1920, 1080);
  EXPECT_EQ(zan::settings_current_preset(), -1);
  EXPECT_FALSE(feature_flag(FeatureFlag::perspective));
  EXPECT_TRUE(feature_flag(FeatureFlag::water));
  EXPECT_EQ(zan::settings_view_width(), 240u);
  EXPECT_EQ(zan::settings_file_path(), "");
  EXPECT_EQ(zan::settings_data_folder(), "");
  zan::settings_set_feature_flag(FeatureFlag::water, false);
  // The serial counts saves asked for, even though there is no file to write.
  EXPECT_EQ(zan::settings_save_serial(), 1u);
}

TEST_F(SettingsTest, VersionlessOldEnhancedMigrates) {
  // These lines carry no version and match the old preset exactly; both are needed for the move to
  // today's "Enhanced".
  write_cfg(kOldEnhanced);
  const std::string err = load_capturing();
  EXPECT_NE(err.find("settings: 1.1's Enhanced moved to today's (Lifted Props and Walls on)\n"), std::string::npos)
      << err;
  EXPECT_TRUE(feature_flag(FeatureFlag::lift_props));
  EXPECT_TRUE(feature_flag(FeatureFlag::lift_walls));
  EXPECT_EQ(zan::settings_current_preset(), 0);
  const std::vector<std::string> lines = lines_of(read_cfg());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "settings_version=2");
  EXPECT_EQ(saved("lift_props"), "1");
  // The one save is the migration's own, made during the load.
  EXPECT_EQ(zan::settings_save_serial(), 1u);
}

TEST_F(SettingsTest, VersionlessOtherSettingsAreRewrittenUnchanged) {
  // The last line for a key wins, so this one overrides the torchlight=1 above it. The file no
  // longer equals the old preset, so it keeps its lifted props off and just gains the version.
  write_cfg(std::string(kOldEnhanced) + "torchlight=0\n");
  const std::string err = load_capturing();
  EXPECT_EQ(err.find("1.1's Enhanced"), std::string::npos);
  EXPECT_FALSE(feature_flag(FeatureFlag::lift_props));
  EXPECT_EQ(saved("torchlight"), "0");
  EXPECT_EQ(saved("settings_version"), "2");

  // Version 1 migrates like no version; version 2 is left as it is.
  zan::settings_reset_for_tests();
  write_cfg(std::string(kOldEnhanced) + "settings_version=1\n");
  EXPECT_NE(load_capturing().find("1.1's Enhanced"), std::string::npos);

  zan::settings_reset_for_tests();
  // The same lines under version 2 are the player's own choice: no migration, no save, and with
  // the props not lifted they match no preset.
  const std::string current = std::string(kOldEnhanced) + "settings_version=2\n";
  write_cfg(current);
  EXPECT_EQ(load_capturing().find("1.1's Enhanced"), std::string::npos);
  EXPECT_EQ(read_cfg(), current);
  EXPECT_EQ(zan::settings_save_serial(), 0u);
  EXPECT_EQ(zan::settings_current_preset(), -1);
}

TEST_F(SettingsTest, LoadRunsSideEffectsThenPublishesInOrder) {
  // The values differ from those of "Enhanced" wherever the effect is checked, so an effect that
  // was not run shows up.
  write_cfg("soft_tones=1\nsmooth_pacing=0\nvsync=0\nswap_face=1\nhighlight=0\nweather_repeat=0\nsecond_screen=0\n"
            "music_quality=2\nmusic_volume=70\neffects_volume=30\nscaling=integer\nfast_forward=1\n"
            "fast_forward_speed=6\nsettings_version=2\n");
  // Makes the HD instruments fail to load, so quality 2 asks for them and then falls back to
  // shadow mode 2.
  settings_doubles::g_hd_loads = false;
  load_capturing();
  // The order is part of the check: the flags' side effects come first, then sound mode, volumes,
  // view size and shaders. The view is 240x160 because the file names no size.
  EXPECT_EQ(settings_doubles::calls(),
            (std::vector<std::string>{"apu_set_soft 1", "frame_pacer_set_rate 0.0", "hd_audio_ensure_loaded",
                                      "apu_request_shadow_mode 2", "apu_set_mix_volumes 70 30",
                                      "request_view_size 240x160", "shader_settings_apply"}));
  EXPECT_EQ(g_vsync_wanted, 0);
  EXPECT_TRUE(zan::swap_face_on());
  // Entries 0 and 1 of the pad map have changed places, which is the swap itself.
  EXPECT_EQ(g_pad_button_map[0], 1);
  EXPECT_EQ(g_pad_button_map[1], 0);
  EXPECT_FALSE(zan::highlight_enabled());
  EXPECT_FALSE(zan::weather_repeat_on());
  EXPECT_FALSE(zan::settings_second_screen_applied());
  EXPECT_EQ(g_present_scaling, 1);
  EXPECT_EQ(g_fast_forward_toggle, 1);
  EXPECT_EQ(g_fast_forward_speed, 6);
}

TEST_F(SettingsTest, LoadLogsTheSettingsAndTheLadder) {
  // pad_remap is set to 1 on purpose: the log is written after the side effects and so shows
  // pad=0.
  write_cfg("pad_remap=1\ndepth_of_field=1\nsecond_screen=0\nsettings_version=2\n");
  const std::string err = load_capturing();
  // The star marks the view in use. With no ratio in the file it follows the panel: 1920x1080
  // divided by 120 is 16:9.
  EXPECT_EQ(err,
            "settings: view=240x160 music_quality=1 highlight=1 screen2=0 weather=1 pad=0 dof=1 persp=0 "
            "debug_mesh=0 auto_win=0\n"
            "settings: ratio 16:9 (the screen's; panel 1920x1080), view ladder (5): *240x160 284x160 320x180 "
            "384x216 480x270\n");
}

TEST_F(SettingsTest, FlagAnswersAndSetter) {
  // Three stored values differ from their answers: debug_mesh and debug_tile_info read as off
  // although stored as 1, and debug_numbered_states reads as on although stored as 0. The other
  // two follow the file.
  write_cfg("debug_mesh=1\ndebug_tile_info=1\ndebug_numbered_states=0\ndebug_no_encounters=1\nrewind=1\n"
            "settings_version=2\n");
  load_capturing();
  EXPECT_FALSE(feature_flag(FeatureFlag::debug_mesh));
  EXPECT_FALSE(feature_flag(FeatureFlag::debug_tile_info));
  EXPECT_TRUE(feature_flag(FeatureFlag::debug_numbered_states));
  EXPECT_TRUE(feature_flag(FeatureFlag::debug_no_encounters));
  EXPECT_TRUE(feature_flag(FeatureFlag::rewind));
  // 46 is the first index past the last flag, swap_face at 43 being followed by rewind and vsync.
  // Questions past the end answer false.
  EXPECT_FALSE(feature_flag(46));
  EXPECT_FALSE(feature_flag(0xFFFFFFFFu));
  EXPECT_EQ(zan::settings_save_serial(), 0u);
  EXPECT_STREQ(zan::feature_flag_name(25), "water");
  EXPECT_STREQ(zan::feature_flag_label(43), "Swap face buttons (A/B, X/Y)");
  EXPECT_STREQ(zan::feature_flag_name(46), "");
  EXPECT_STREQ(zan::feature_flag_label(46), "");

  ::testing::internal::CaptureStderr();
  zan::settings_set_feature_flag(FeatureFlag::water, false);
  // The log repeats what was asked for, so it says "on", yet the retired switch stays off and is
  // saved as 0.
  zan::settings_set_feature_flag(FeatureFlag::pad_remap, true);
  zan::settings_set_feature_flag(46, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "settings: water = off\nsettings: pad_remap = on\n");
  EXPECT_FALSE(feature_flag(FeatureFlag::water));
  EXPECT_FALSE(feature_flag(FeatureFlag::pad_remap));
  EXPECT_EQ(saved("water"), "0");
  EXPECT_EQ(saved("pad_remap"), "0");
  // Two saves, for water and pad_remap; the call with index 46 neither logs nor saves.
  EXPECT_EQ(zan::settings_save_serial(), 2u);
}

TEST_F(SettingsTest, SideEffectsOfSetFlags) {
  load_capturing();
  // Drops the calls made by the load, so the list below holds just those of the setters.
  settings_doubles::reset();
  ::testing::internal::CaptureStderr();
  zan::settings_set_feature_flag(FeatureFlag::smooth_pacing, false);
  zan::settings_set_feature_flag(FeatureFlag::smooth_pacing, true);
  zan::settings_set_feature_flag(FeatureFlag::soft_tones, true);
  zan::settings_set_feature_flag(FeatureFlag::vsync, false);
  zan::settings_set_feature_flag(FeatureFlag::swap_face, true);
  zan::settings_set_feature_flag(FeatureFlag::debug_hide_obj, true);
  zan::settings_set_feature_flag(FeatureFlag::debug_hide_bg0, true);
  ::testing::internal::GetCapturedStderr();
  // Pacing off sets the rate to 0.0 and on to 60.0. The vsync, swap and hide flags act through
  // globals, so they record no call.
  EXPECT_EQ(settings_doubles::calls(), (std::vector<std::string>{"frame_pacer_set_rate 0.0",
                                                                 "frame_pacer_set_rate 60.0", "apu_set_soft 1"}));
  EXPECT_EQ(g_vsync_wanted, 0);
  EXPECT_EQ(g_pad_button_map[0], 1);
  // Sprites are bit 4 and background 0 is bit 0: 0x10 | 0x01 = 0x11. The flag itself goes on
  // answering false; the mask is the one place that holds it.
  EXPECT_EQ(g_debug_layer_hide_mask, 0x11);
  EXPECT_FALSE(feature_flag(FeatureFlag::debug_hide_obj));
  zan::settings_set_feature_flag(FeatureFlag::swap_face, false);
  EXPECT_EQ(g_pad_button_map[0], 0);
  EXPECT_EQ(g_pad_button_map[1], 1);
}

TEST_F(SettingsTest, OverrideListsMatchWholeKeys) {
  struct Case {
    const char* on;
    const char* off;
    bool water, highlight;
  };
  // Items are cut at commas and nothing is trimmed, so the blank in "water, highlight" becomes
  // part of the second key, which then matches no flag. Longer words such as "waterfall" do not
  // match either, and a flag in both lists ends up off.
  const Case cases[] = {
      {"water,highlight", nullptr, true, true},
      {"water, highlight", nullptr, true, false},
      {"highlight,water", "water", false, true},
      {"waterfall,xhighlight", nullptr, false, false},
      {",water,", nullptr, true, false},
      {"", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.on ? c.on : "-") + " / " + (c.off ? c.off : "-"));
    zan::settings_reset_for_tests();
    env_test::ScopedEnv on("ZAN_SETTINGS_ON", c.on);
    env_test::ScopedEnv off("ZAN_SETTINGS_OFF", c.off);
    // Both flags are off in the file, so a true answer has to come from the ON list.
    write_cfg("water=0\nhighlight=0\nsettings_version=2\n");
    load_capturing();
    EXPECT_EQ(feature_flag(FeatureFlag::water), c.water);
    EXPECT_EQ(feature_flag(FeatureFlag::highlight), c.highlight);
    // Asked after the flag questions, which take in the lists; the published copy must agree with
    // the flag.
    EXPECT_EQ(zan::highlight_enabled(), c.highlight);
  }
}

TEST_F(SettingsTest, OverridesChangeMemoryOnlyUntilTheNextSave) {
  // One flag of each kind: a hide flag that acts through the mask, a retired switch that stays
  // off, a plain flag, and below a debug flag that answers true whatever is stored.
  set_env("ZAN_SETTINGS_ON", "debug_hide_bg1,pad_remap,torchlight");
  set_env("ZAN_SETTINGS_OFF", "debug_numbered_states");
  const std::string file = "debug_numbered_states=1\nsettings_version=2\n";
  write_cfg(file);
  load_capturing();
  EXPECT_TRUE(feature_flag(FeatureFlag::torchlight));
  EXPECT_EQ(g_debug_layer_hide_mask, 2);
  EXPECT_FALSE(feature_flag(FeatureFlag::debug_hide_bg1));
  EXPECT_FALSE(feature_flag(FeatureFlag::pad_remap));
  EXPECT_TRUE(feature_flag(FeatureFlag::debug_numbered_states));
  EXPECT_EQ(read_cfg(), file);
  // Read once: later changes to the lists do nothing.
  set_env("ZAN_SETTINGS_ON", "water");
  set_env("ZAN_SETTINGS_OFF", "torchlight");
  EXPECT_TRUE(feature_flag(FeatureFlag::torchlight));

  // A save writes the whole state and not just the changed setting, so the overrides reach the
  // file with it, debug_numbered_states as 0 although it answers true.
  zan::settings_set_rumble(1);
  EXPECT_EQ(saved("torchlight"), "1");
  EXPECT_EQ(saved("debug_numbered_states"), "0");
  EXPECT_EQ(saved("pad_remap"), "0");
  EXPECT_EQ(saved("debug_hide_bg1"), "");
}

TEST_F(SettingsTest, RacingFirstCallsParseTheOverridesOnce) {
  set_env("ZAN_SETTINGS_ON", "soft_tones");
  write_cfg("soft_tones=0\nsettings_version=2\n");
  load_capturing();
  // The load has not yet applied the lists, so after this reset the first flag question makes the
  // one apu_set_soft call.
  settings_doubles::reset();
  std::atomic<int> ready{0};
  std::atomic<int> on{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      // Holds each thread until all 8 have arrived, so that their first questions really overlap.
      while (ready.load() < 8) {
      }
      if (feature_flag(FeatureFlag::soft_tones)) on.fetch_add(1);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(on.load(), 8);
  // Eight racing questions, one call: the lists were applied once, and each thread still saw the
  // flag as on.
  EXPECT_EQ(settings_doubles::calls(), std::vector<std::string>{"apu_set_soft 1"});
}

TEST_F(SettingsTest, NetworkMatchLocksPlayFlagsAndTheView) {
  load_capturing();
  const uint32_t serial = zan::settings_save_serial();
  zan::settings_set_vs_net_match(true);
  EXPECT_TRUE(zan::settings_vs_net_match());
  // The stored value is left alone during the match; the same question answers true again once it
  // ends, as checked last.
  EXPECT_FALSE(feature_flag(FeatureFlag::analog_cursor));

  ::testing::internal::CaptureStderr();
  // One refused play flag and three refused view changes. The preset is refused for the view's
  // sake, so it changes nothing else and the serial stands still.
  zan::settings_set_feature_flag(FeatureFlag::fast_walk, false);
  zan::settings_set_view(0);
  zan::settings_set_ratio(1);
  zan::settings_apply_preset(1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "settings: fast_walk stays as it is during a VS match over the network\n"
            "settings: the view stays as it is during a VS match over the network\n"
            "settings: the view stays as it is during a VS match over the network\n"
            "settings: the view stays as it is during a VS match over the network\n");
  EXPECT_EQ(zan::settings_save_serial(), serial);
  EXPECT_TRUE(feature_flag(FeatureFlag::fast_walk));
  EXPECT_EQ(zan::settings_view_width(), 384u);
  EXPECT_EQ(zan::settings_ratio(), 4u);

  // In the order of the saved file, where water is 25, 24 is fast_loading, 26 analog_cursor, 30 to
  // 33 fast_actions to fast_attack, 38 fast_spells and 44 rewind.
  for (const uint32_t locked : {10u, 16u, 24u, 26u, 30u, 31u, 32u, 33u, 38u, 44u}) {
    ::testing::internal::CaptureStderr();
    zan::settings_set_feature_flag(locked, true);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("stays as it is"), std::string::npos) << locked;
  }
  EXPECT_EQ(zan::settings_save_serial(), serial);

  ::testing::internal::CaptureStderr();
  // Vsync does not touch play, so it can be changed, published and saved in the middle of a match.
  zan::settings_set_feature_flag(FeatureFlag::vsync, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "settings: vsync = off\n");
  EXPECT_EQ(g_vsync_wanted, 0);
  EXPECT_EQ(saved("vsync"), "0");

  zan::settings_set_vs_net_match(false);
  EXPECT_TRUE(feature_flag(FeatureFlag::analog_cursor));
}

TEST_F(SettingsTest, FailedWriteKeepsTheSettingsInMemory) {
  const std::string folder = folder_.file("gone");
  zan::settings_load(folder.c_str(), 240, 1920, 1080);  // a folder that does not exist
  ::testing::internal::CaptureStderr();
  zan::settings_set_feature_flag(FeatureFlag::water, false);
  // The error stands before the flag's own line because the setter saves first and logs
  // afterwards. A failed save still raises the serial.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "settings: could not write " + folder + "/enhancements.cfg: No such file or directory\n"
            "settings: water = off\n");
  EXPECT_FALSE(feature_flag(FeatureFlag::water));
  EXPECT_EQ(zan::settings_save_serial(), 1u);
}

TEST_F(SettingsTest, DataFolderDefault) {
  {
    // The inner scope ends this value before the next part sets its own.
    env_test::ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(zan::default_data_folder(), "/srv/data/ashgrove-recomp");
  }
  env_test::ScopedEnv data("XDG_DATA_HOME", "");
  env_test::ScopedEnv home("HOME", "/home/player");
  EXPECT_EQ(zan::default_data_folder(), "/home/player/.local/share/ashgrove-recomp");
  // The folder handed to the load wins over the default that the environment gives.
  load_capturing();
  EXPECT_EQ(zan::settings_data_folder(), folder_.path());
  EXPECT_EQ(zan::settings_file_path(), folder_.path() + "/enhancements.cfg");
}

// A writer killed at any point leaves the old file or the new one, whole.
TEST_F(SettingsTest, KilledWriterLeavesAWholeFile) {
  load_capturing();
  // With no file yet, a child killed before its first write would leave nothing to read, so a
  // whole one is put there first.
  zan::settings_save();
  const size_t line_count = lines_of(read_cfg()).size();
  // The fixed seed gives the same 200 delays in each run.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  for (int round = 0; round < 200; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::freopen("/dev/null", "w", stderr);
      // The loop has no end, so the child cannot return into gtest and run tests itself; the kill
      // is its one way out. It flips water between 0 and 1, saving each time.
      for (unsigned i = 0;; ++i) zan::settings_set_feature_flag(FeatureFlag::water, i & 1);
    }
    // Up to 4 milliseconds, so the kill may fall before the first save, between two saves or
    // inside one.
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    // Once this returns the child is gone, so nothing can write while the file is read.
    ASSERT_EQ(waitpid(child, &status, 0), child);

    const std::string text = read_cfg();
    const std::vector<std::string> lines = lines_of(text);
    // A file cut short would have fewer lines, or would lack the version that is written last.
    ASSERT_EQ(lines.size(), line_count) << "round " << round << ":\n" << text;
    ASSERT_EQ(lines.back(), "settings_version=2") << "round " << round;
    // Either value is right, as the kill may come on both sides of a flip. Torchlight is not
    // touched by the child and has to stay 1.
    const std::string water = saved("water");
    ASSERT_TRUE(water == "0" || water == "1") << "round " << round;
    ASSERT_EQ(saved("torchlight"), "1") << "round " << round;
  }
}

}  // namespace
