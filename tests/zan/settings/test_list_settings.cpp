// The list settings with what they publish, the BIOS marker and image, the
// folders, the mod tag and the window scales.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "runtime/runner.h"
#include "settings_doubles.h"
#include "settings_fixture.h"
#include "tools/code_mods.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/view_sizes.h"

namespace {

namespace fs = std::filesystem;

// Drives the list settings through their setters and checks four things side by side: the answer,
// the line logged, the text saved and the global or call through which the rest of the program
// learns of it. Out-of-range choices are told from accepted ones by a save serial that does not
// move. The later tests cover state kept outside the settings file, such as the BIOS marker, the
// runner's mod globals and the window sizes. The log is read through stderr_of, which captures
// stderr while its action runs; gtest allows one capture at a time, so an action must not start
// another.
std::string stderr_of(const std::function<void()>& action) {
  ::testing::internal::CaptureStderr();
  action();
  return ::testing::internal::GetCapturedStderr();
}

TEST_F(SettingsTest, ScalingPublishesThePresentFilter) {
  load_capturing();
  // The filter numbers are not the list's indices: integer 0 publishes 1, sharp 1 publishes 2 and
  // stretch 2 publishes 0. An index past the end, here 7, is stored as sharp.
  const struct {
    uint32_t index, stored;
    int32_t filter;
    const char* saved_name;
  } cases[] = {{0, 0, 1, "integer"}, {1, 1, 2, "sharp"}, {2, 2, 0, "stretch"}, {7, 1, 2, "sharp"}};
  for (const auto& c : cases) {
    zan::settings_set_scaling(c.index);
    EXPECT_EQ(zan::settings_scaling(), c.stored) << c.index;
    EXPECT_EQ(g_present_scaling, c.filter) << c.index;
    EXPECT_EQ(saved("scaling"), c.saved_name) << c.index;
  }
  // A value no scaling publishes, so a write by the second screen's setter would show.
  g_present_scaling = -1;
  zan::settings_set_bottom_scaling(5);
  EXPECT_EQ(zan::settings_bottom_scaling(), 1u);
  EXPECT_EQ(g_present_scaling, -1);  // the second screen has no present filter
  EXPECT_EQ(zan::scaling_count(), 3u);
  EXPECT_STREQ(zan::scaling_name(1), "Smooth");
  EXPECT_STREQ(zan::scaling_help(2), "Fills the window, with\nstretched pixels.");
  EXPECT_STREQ(zan::scaling_help(3), "");
}

TEST_F(SettingsTest, VolumesAndMute) {
  load_capturing();
  settings_doubles::reset();
  const uint32_t serial = zan::settings_save_serial();
  // Steps run from 0 to 10, so 11 is refused without a save or a call.
  zan::settings_set_volume(false, 11);
  EXPECT_EQ(zan::settings_save_serial(), serial);
  EXPECT_TRUE(settings_doubles::calls().empty());

  EXPECT_EQ(stderr_of([] { zan::settings_set_volume(true, 3); }), "settings: music 100%, effects 30%\n");
  // Muting leaves the chosen volume alone: the set to 7 below is logged, stored and saved as 70%,
  // while the mixer goes on getting 0 for music.
  zan::settings_mute_music(true);
  zan::settings_mute_music(true);
  EXPECT_EQ(stderr_of([] { zan::settings_set_volume(false, 7); }), "settings: music 70%, effects 30%\n");
  EXPECT_EQ(zan::settings_volume(false), 7u);
  EXPECT_EQ(saved("music_volume"), "70");
  const uint32_t before_unmute = zan::settings_save_serial();
  zan::settings_mute_music(false);
  EXPECT_EQ(zan::settings_save_serial(), before_unmute);
  // The two mutes and the volume set after them give just two calls, both with music at 0. The 70
  // reaches the mixer with the unmute, which saves nothing.
  EXPECT_EQ(settings_doubles::calls(),
            (std::vector<std::string>{"apu_set_mix_volumes 100 30", "apu_set_mix_volumes 0 30",
                                      "apu_set_mix_volumes 0 30", "apu_set_mix_volumes 70 30"}));
  EXPECT_EQ(zan::volume_step_count(), 11u);
  EXPECT_STREQ(zan::volume_step_name(0), "0%");
  EXPECT_STREQ(zan::volume_step_name(6), "60%");
  EXPECT_STREQ(zan::volume_step_name(10), "100%");
  EXPECT_STREQ(zan::volume_step_name(11), "");
}

TEST_F(SettingsTest, SoundQualityPicksTheRendererMode) {
  load_capturing();
  // Quality 0 asks for mode 0, 1 for mode 2, and 2 for mode 3 if the HD instruments load, else for
  // mode 2. A QUILLON_UNSEEN that starts with 1 forces mode 0 and skips the loading.
  const struct {
    uint32_t quality;
    bool hd_loads;
    const char* unseen;
    std::vector<std::string> calls;
  } cases[] = {
      {0, true, nullptr, {"apu_request_shadow_mode 0"}},
      {1, true, nullptr, {"apu_request_shadow_mode 2"}},
      {2, true, nullptr, {"hd_audio_ensure_loaded", "apu_request_shadow_mode 3"}},
      {2, false, nullptr, {"hd_audio_ensure_loaded", "apu_request_shadow_mode 2"}},
      {2, true, "1", {"apu_request_shadow_mode 0"}},
      {1, true, "1x", {"apu_request_shadow_mode 0"}},
      {1, true, "0", {"apu_request_shadow_mode 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.quality) + (c.unseen ? c.unseen : ""));
    settings_doubles::reset();
    settings_doubles::g_hd_loads = c.hd_loads;
    // The variable is read at each set: the cases change it without loading the settings again.
    env_test::ScopedEnv unseen("QUILLON_UNSEEN", c.unseen);
    const std::string err = stderr_of([&] { zan::settings_set_music_quality(c.quality); });
    EXPECT_EQ(err, std::string("settings: sound = ") + zan::music_quality_name(c.quality) + "\n");
    EXPECT_EQ(settings_doubles::calls(), c.calls);
    // The choice is kept even when the renderer had to fall back, so the file still says 2 when
    // the instruments fail to load.
    EXPECT_EQ(zan::settings_music_quality(), c.quality);
    EXPECT_EQ(saved("music_quality"), std::to_string(c.quality));
  }
  settings_doubles::reset();
  zan::settings_set_music_quality(3);
  EXPECT_TRUE(settings_doubles::calls().empty());
  EXPECT_STREQ(zan::music_quality_name(2), "HD (high-definition instruments)");
}

TEST_F(SettingsTest, ListSettersLogAndSave) {
  load_capturing();
  // The argument is an index, but the log and the file hold the radius itself: index 2 is 2.0.
  EXPECT_EQ(stderr_of([] { zan::settings_set_dof_radius(2); }), "settings: dof_radius = 2.0\n");
  EXPECT_FLOAT_EQ(zan::settings_dof_radius(), 2.0f);
  EXPECT_EQ(saved("dof_radius"), "2.0");
  EXPECT_STREQ(zan::dof_radius_name(1), "Medium (1.5)");
  EXPECT_STREQ(zan::dof_radius_name(3), "Very strong (2.5)");
  EXPECT_STREQ(zan::dof_radius_name(4), "");
  EXPECT_EQ(stderr_of([] { zan::settings_set_ambient_occlusion(2); }), "settings: ambient occlusion = Full tile\n");
  EXPECT_FLOAT_EQ(zan::settings_ao_radius(), 32.0f);
  EXPECT_EQ(stderr_of([] { zan::settings_set_rumble(1); }), "settings: rumble = Light\n");
  EXPECT_FLOAT_EQ(zan::settings_rumble_strength(), 0.4f);
  EXPECT_EQ(stderr_of([] { zan::settings_set_shadows(0); }), "settings: shadows = Off\n");
  EXPECT_FLOAT_EQ(zan::settings_sun_degrees(), 0.0f);
  zan::settings_set_shadows(1);
  EXPECT_FLOAT_EQ(zan::settings_sun_degrees(), 60.0f);
  EXPECT_EQ(stderr_of([] { zan::settings_set_vs_mode(1); }), "settings: vs_mode = Network\n");

  // Out of range: nothing changes, nothing is saved or logged.
  const uint32_t serial = zan::settings_save_serial();
  // Each call is just past its list's end, and the speed is tried below and above its range. One
  // empty log and one unchanged serial cover all eight.
  EXPECT_EQ(stderr_of([] {
              zan::settings_set_dof_radius(4);
              zan::settings_set_ambient_occlusion(3);
              zan::settings_set_rumble(4);
              zan::settings_set_shadows(2);
              zan::settings_set_vs_mode(2);
              zan::settings_set_fast_forward_mode(2);
              zan::settings_set_fast_forward_speed(1);
              zan::settings_set_fast_forward_speed(11);
            }),
            "");
  EXPECT_EQ(zan::settings_save_serial(), serial);
  EXPECT_EQ(zan::settings_rumble(), 1u);
  EXPECT_STREQ(zan::rumble_name(4), "");
  EXPECT_STREQ(zan::ambient_occlusion_name(1), "Half tile");
  EXPECT_STREQ(zan::shadows_name(1), "On");
  EXPECT_STREQ(zan::vs_mode_name(0), "Computer");
  EXPECT_STREQ(zan::fast_forward_mode_name(1), "Toggle");
}

TEST_F(SettingsTest, FastForwardPublishesModeAndSpeed) {
  load_capturing();
  // Each of the two setters publishes mode and speed together, so changing one must carry the
  // other along unchanged.
  zan::settings_set_fast_forward_speed(9);
  EXPECT_EQ(g_fast_forward_toggle, 0);
  EXPECT_EQ(g_fast_forward_speed, 9);
  zan::settings_set_fast_forward_mode(1);
  EXPECT_EQ(g_fast_forward_toggle, 1);
  EXPECT_EQ(g_fast_forward_speed, 9);
  EXPECT_EQ(saved("fast_forward"), "1");
  EXPECT_EQ(saved("fast_forward_speed"), "9");
}

TEST_F(SettingsTest, VersusModeOverride) {
  // The file says 1, so "0" is the one value here that can change the answer; "5" is no mode and
  // leaves the stored one in force.
  const struct {
    const char* value;
    uint32_t answer;
  } cases[] = {{"1", 1}, {"0", 0}, {"5", 1}, {"", 1}, {nullptr, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    // The override is remembered after its first reading, so each case needs a fresh store.
    zan::settings_reset_for_tests();
    env_test::ScopedEnv mode("ZAN_VS_MODE", c.value);
    write_cfg("vs_mode=1\nsettings_version=2\n");
    load_capturing();
    EXPECT_EQ(zan::settings_vs_mode(), c.answer);
  }
  // The override holds however the stored mode changes, and is read once.
  zan::settings_reset_for_tests();
  env_test::ScopedEnv mode("ZAN_VS_MODE", "1");
  load_capturing();
  // The setter still stores and saves 0; the override covers the answer alone.
  stderr_of([] { zan::settings_set_vs_mode(0); });
  EXPECT_EQ(zan::settings_vs_mode(), 1u);
  EXPECT_EQ(saved("vs_mode"), "0");
  env_test::ScopedEnv later("ZAN_VS_MODE", "0");
  EXPECT_EQ(zan::settings_vs_mode(), 1u);
}

TEST_F(SettingsTest, DebugMapIsSavedButNotUsed) {
  load_capturing();
  EXPECT_EQ(stderr_of([] { zan::settings_set_debug_map(44); }), "settings: debug_map = 44\n");
  EXPECT_EQ(saved("debug_map"), "44");
  // The number is kept in the file, but the question that would put it to use answers 0.
  EXPECT_EQ(zan::settings_debug_map(), 0u);
  const uint32_t serial = zan::settings_save_serial();
  zan::settings_set_debug_map(120);
  EXPECT_EQ(zan::settings_save_serial(), serial);
  EXPECT_EQ(saved("debug_map"), "44");
  EXPECT_EQ(zan::debug_map_max(), 119u);
  // Running to 129 goes past the highest number, 119, as well. Being within that limit is not
  // enough: 2, 57 to 103 and 116 to 119 are refused too.
  for (uint32_t map = 0; map < 130; ++map) {
    const bool allowed = map == 1 || (map >= 3 && map <= 56) || (map >= 104 && map <= 115);
    EXPECT_EQ(zan::debug_map_allowed(map), allowed) << map;
  }
}

TEST_F(SettingsTest, BiosImageAndMarker) {
  load_capturing();
  // The image must be exactly 16384 bytes; one byte less or more is refused. The filler bytes are
  // no BIOS, which shows that the contents are not looked at.
  const struct {
    size_t size;
    bool present;
  } sizes[] = {{16383, false}, {16384, true}, {16385, false}};
  for (const auto& c : sizes) {
    folder_.write("gba_bios.bin", std::vector<uint8_t>(c.size, 0x5A));
    EXPECT_EQ(zan::settings_gba_bios_present(), c.present) << c.size;
  }
  // The file has to go before a folder can take its name; a folder does not count as an image.
  fs::remove(folder_.file("gba_bios.bin"));
  EXPECT_FALSE(zan::settings_gba_bios_present());
  fs::create_directory(folder_.file("gba_bios.bin"));
  EXPECT_FALSE(zan::settings_gba_bios_present());

  // The next start's choice hangs on the "no_bios" entry alone: with no marker the answer is the
  // GBA's, even though no image is there at this point.
  EXPECT_TRUE(zan::settings_next_bios_is_gba());
  EXPECT_EQ(stderr_of([] { zan::settings_set_next_bios(false); }), "settings: BIOS at the next start: built-in\n");
  EXPECT_EQ(folder_.read_text("no_bios"), "1\n");
  EXPECT_FALSE(zan::settings_next_bios_is_gba());
  EXPECT_EQ(stderr_of([] { zan::settings_set_next_bios(true); }), "settings: BIOS at the next start: the GBA's\n");
  EXPECT_FALSE(fs::exists(folder_.file("no_bios")));
  EXPECT_TRUE(zan::settings_next_bios_is_gba());
  // Any entry of that name counts, whatever it holds.
  fs::create_directory(folder_.file("no_bios"));
  EXPECT_FALSE(zan::settings_next_bios_is_gba());
  // The choice lives in the marker, so none of this has saved the settings file.
  EXPECT_EQ(zan::settings_save_serial(), 0u);
}

TEST_F(SettingsTest, BiosWithoutDataFolder) {
  zan::settings_load(nullptr, 240, 0, 0);
  EXPECT_FALSE(zan::settings_gba_bios_present());
  // With no folder there is no place for a marker, so the next start follows the BIOS now in use,
  // and trying to change it does nothing and logs nothing.
  zan::settings_set_bios_in_use(false);
  EXPECT_FALSE(zan::settings_bios_in_use());
  EXPECT_FALSE(zan::settings_next_bios_is_gba());
  EXPECT_EQ(stderr_of([] { zan::settings_set_next_bios(false); }), "");
  zan::settings_set_bios_in_use(true);
  EXPECT_TRUE(zan::settings_next_bios_is_gba());
  EXPECT_EQ(zan::game_files_folder(), "");
}

TEST_F(SettingsTest, FoldersAndModTag) {
  load_capturing();
  EXPECT_EQ(zan::game_files_folder(), folder_.path());
  EXPECT_EQ(zan::active_mod_name(), nullptr);
  EXPECT_EQ(zan::mod_file_tag(), "");
  // These globals belong to the runner and outlive the test. The EXPECT checks carry on after a
  // failure, so the lines at the end still put them back.
  const char* saved_name = g_active_patch_name;
  const char* saved_sha1 = g_rom_sha1;
  g_rom_sha1 = "1f2e3d4c5b6a79880123456789abcdef01234567";
  EXPECT_EQ(zan::mod_file_tag(), "");  // no mod applied
  g_active_patch_name = "story-fix.ips";
  EXPECT_STREQ(zan::active_mod_name(), "story-fix.ips");
  // The tag is a dash and the first 8 characters of the hash; a shorter hash is used whole.
  EXPECT_EQ(zan::mod_file_tag(), "-1f2e3d4c");
  g_rom_sha1 = "abc";
  EXPECT_EQ(zan::mod_file_tag(), "-abc");
  g_rom_sha1 = nullptr;
  EXPECT_EQ(zan::mod_file_tag(), "");
  g_active_patch_name = saved_name;
  g_rom_sha1 = saved_sha1;
}

TEST_F(SettingsTest, SecondScreenScales) {
  load_capturing();
  EXPECT_EQ(zan::bottom_screen_scale(), -1);
  EXPECT_EQ(zan::bottom_screen_effective_scaling(), 1u);
  // The screen is 248 x 208. One side must be an exact multiple and the other at least as large:
  // 500 x 416 gives 2 with 4 pixels to spare, 500 x 420 fits neither side and gives 0, and 200 x
  // 416 is too narrow. A side of 0 means no window, -1. With a whole scale the effective scaling
  // is integer, else the chosen one.
  const struct {
    int32_t width, height;
    int32_t scale;
    uint32_t effective;
  } cases[] = {
      {496, 416, 2, 0}, {500, 416, 2, 0}, {500, 420, 0, 1}, {248, 208, 1, 0},
      {200, 416, 0, 1}, {0, 416, -1, 1},  {70000, 624, 3, 0},
  };
  for (const auto& c : cases) {
    zan::settings_set_bottom_window_size(c.width, c.height);
    EXPECT_EQ(zan::bottom_screen_scale(), c.scale) << c.width << "x" << c.height;
    EXPECT_EQ(zan::bottom_screen_effective_scaling(), c.effective) << c.width << "x" << c.height;
  }
  // The setting by itself is not enough: the screen is active while the setting is on and the
  // panel is shown, and loses that when either goes.
  EXPECT_TRUE(zan::settings_second_screen_applied());
  EXPECT_FALSE(zan::second_screen_active());
  zan::settings_set_panel_shown(true);
  EXPECT_TRUE(zan::second_screen_active());
  stderr_of([] { zan::settings_set_feature_flag(zan::FeatureFlag::second_screen, false); });
  EXPECT_FALSE(zan::second_screen_active());
}

TEST_F(SettingsTest, MainWindowScale) {
  write_cfg("settings_version=2\n");
  load_capturing();  // 240 x 160
  const struct {
    uint32_t width, height, scale;
  } cases[] = {{720, 480, 3}, {240, 160, 1}, {720, 481, 0}, {720, 320, 0}, {0, 0, 0}, {960, 640, 4}};
  for (const auto& c : cases) {
    // Width sits in the upper 16 bits and height in the lower. Unlike the second screen, both
    // sides must give the same whole scale: 720 x 320 is 3 across but 2 down, so 0.
    g_host_window_size = c.width << 16 | c.height;
    EXPECT_EQ(zan::main_window_scale(), c.scale) << c.width << "x" << c.height;
  }
  stderr_of([] { zan::settings_set_view(3); });  // 384 x 216: no whole scale of the console's screen
  // Exactly twice the view, yet 768 / 240 is 3.2, so the answer is 0.
  g_host_window_size = 768u << 16 | 432u;
  EXPECT_EQ(zan::main_window_scale(), 0u);
  // Puts the global back so that no window size is left for later tests.
  g_host_window_size = 0;
}

TEST_F(SettingsTest, TextSettersSave) {
  load_capturing();
  zan::settings_set_shader("a.glslp");
  EXPECT_EQ(zan::settings_save_serial(), 1u);
  // Handing the store its own text must leave that text whole, and it still counts as a save.
  zan::settings_set_shader(zan::settings_shader());
  EXPECT_EQ(zan::settings_shader(), "a.glslp");
  EXPECT_EQ(zan::settings_save_serial(), 2u);
  zan::settings_set_bottom_shader_params("X=2");
  EXPECT_EQ(saved("bottom_shader_params"), "X=2");
  zan::settings_set_shader("");
  // The line end in the search keeps "bottom_shader=" from matching.
  EXPECT_EQ(read_cfg().find("\nshader="), std::string::npos);
}

}  // namespace
