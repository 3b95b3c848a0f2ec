// Per-map settings: the built-in text, the file that replaces it, the line
// rules and the one-time load.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "settings_doubles.h"
#include "settings_fixture.h"
#include "zan/settings/map_settings.h"

namespace {

using zan::map_setting;
using zan::MapSettingKey;

// The maps of each key in the built-in text, key by key in index order.
const std::vector<std::set<unsigned>> kBuiltIn = {
    {39, 71, 70, 51, 55, 56, 58, 59, 60, 62, 63, 64, 65, 66, 67, 68, 75, 77, 78, 79, 83, 91, 99, 101, 76, 52, 81, 82,
     61, 118},
    {},
    {16},
    {16},
    {71, 70, 65, 66, 77, 78, 83, 91, 90, 117, 73, 75, 59, 60, 79, 61},
    {51},
    {102, 57},
    {71, 70},
    {58},
    {98, 99},
    {100},
    {83, 91, 60, 79},
    {91},
    {59, 75, 61},
    {59, 61},
    {57},
    {57},
    {57},
    {57, 56},
    {57},
    {89, 71, 70},
};

// Asks about each map from 0 to 511, the range that can be set; larger numbers answer false
// anyway. If nothing has been loaded yet, the call for map 0 triggers the load and its message
// goes to stderr, so tests that check the output query once under capture first.
std::set<unsigned> maps_of(MapSettingKey key) {
  std::set<unsigned> maps;
  for (unsigned m = 0; m < 512; ++m)
    if (map_setting(key, m)) maps.insert(m);
  return maps;
}

// The load runs inside the first map_setting call, so the stderr capture has to be open around
// that call and not around the setup.
class MapSettingsTest : public SettingsTest {
 protected:
  // Queries once with the environment and folder set up, returning what the
  // load printed.
  std::string first_query(MapSettingKey key, unsigned map, bool* answer) {
    ::testing::internal::CaptureStderr();
    *answer = map_setting(key, map);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(MapSettingsTest, BuiltInTextWithoutAFile) {
  load_capturing();  // a data folder without map_settings.cfg
  bool answer = false;
  EXPECT_EQ(first_query(MapSettingKey::fixed_sun, 61, &answer), "");
  EXPECT_TRUE(answer);
  // Indexes kBuiltIn without a bounds check, so a new key needs its own row there, even an empty
  // one.
  for (int k = 0; k < zan::kMapSettingKeyCount; ++k)
    EXPECT_EQ(maps_of(static_cast<MapSettingKey>(k)), kBuiltIn[k]) << "key " << k;
  // The rows run from 0 to 20, so 21 and -1 are the nearest indexes outside them. Map 39 is set
  // for key 0, so clamping -1 to 0 would answer true and fail here.
  EXPECT_FALSE(map_setting(21, 39));
  EXPECT_FALSE(map_setting(-1, 39));
}

TEST_F(MapSettingsTest, WhereTheTextComesFrom) {
  // The two files set different keys and maps, and neither sets smoke 100, which the built-in text
  // does. A true answer therefore tells which of the three texts was loaded.
  const std::string own = folder_.write_text("own.cfg", "smoke 7\n");
  folder_.write_text("map_settings.cfg", "flames 511\n");
  const struct {
    const char* variable;  // ZAN_MAP_SETTINGS, null for unset
    bool with_folder;
    // Empty where the built-in text answers. An empty or unopenable variable goes straight to that
    // text, even though the folder holds a map_settings.cfg.
    std::string printed;
    MapSettingKey key;
    unsigned map;
  } cases[] = {
      {nullptr, true, "map settings: read " + folder_.path() + "/map_settings.cfg\n", MapSettingKey::flames, 511},
      {own.c_str(), true, "map settings: read " + own + "\n", MapSettingKey::smoke, 7},
      {"", true, "", MapSettingKey::smoke, 100},
      {"/no/such/map_settings.cfg", true, "", MapSettingKey::smoke, 100},
      {nullptr, false, "", MapSettingKey::smoke, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable ? c.variable : "unset");
    zan::settings_reset_for_tests();
    // The load happens once, so without this reset every later case would answer from the first
    // case's text.
    zan::map_settings_reset_for_tests();
    // Has to stay in scope until first_query, which is when the load reads the variable.
    env_test::ScopedEnv variable("ZAN_MAP_SETTINGS", c.variable);
    if (c.with_folder)
      load_capturing();
    else
      zan::settings_load(nullptr, 240, 0, 0);
    bool answer = false;
    EXPECT_EQ(first_query(c.key, c.map, &answer), c.printed);
    EXPECT_TRUE(answer);
  }
}

TEST_F(MapSettingsTest, AFileReplacesTheWholeText) {
  // An empty file still counts as a replacement: it leaves every key without maps instead of
  // bringing the built-in lists back.
  folder_.write_text("map_settings.cfg", "");
  load_capturing();
  bool answer = true;
  first_query(MapSettingKey::indoor, 39, &answer);
  EXPECT_FALSE(answer);
  for (int k = 0; k < zan::kMapSettingKeyCount; ++k)
    EXPECT_TRUE(maps_of(static_cast<MapSettingKey>(k)).empty()) << "key " << k;
}

TEST_F(MapSettingsTest, LineRules) {
  // A number out of range (-1, 512) is skipped and the line goes on, but a token that is not a
  // whole number ends it: "8 7x 9" keeps 8 only, not 7 or 9. A # cuts the line even without a
  // space before it, and lines of the same key add up.
  const struct {
    const char* text;
    std::set<unsigned> indoor;
  } cases[] = {
      {"indoor 39 x 71\n", {39}},
      {"indoor 39 -1 71\n", {39, 71}},
      {"indoor 39 # 71\n", {39}},
      {"indoor 39#71\n", {39}},
      {"indoor 512 511 99999999999999999999 0\n", {511, 0}},
      {"indoor\t3\r\nindoor 4", {3, 4}},
      {"  indoor 5 5 6\n\n# indoor 7\nindoor 8 7x 9\n", {5, 6, 8}},
      {"indoor +12 3.5 4\n", {12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zan::map_settings_reset_for_tests();
    set_env("ZAN_MAP_SETTINGS", folder_.write_text("rules.cfg", c.text).c_str());
    bool answer = false;
    // Only triggers the load and swallows its message; the answer for map 0 differs between cases
    // and is not checked.
    first_query(MapSettingKey::indoor, 0, &answer);
    EXPECT_EQ(maps_of(MapSettingKey::indoor), c.indoor);
  }
}

TEST_F(MapSettingsTest, UnknownKeysAreReportedWithTheirLine) {
  set_env("ZAN_MAP_SETTINGS", folder_.write_text("empty.cfg", "").c_str());
  ::testing::internal::CaptureStderr();
  zan::map_settings_parse("# a comment\n\nIndoor 39\nindoor 40\nsmoke_x 1 # trailing\n", "test.cfg");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "map settings: test.cfg line 3: unknown key 'Indoor'\n"
            "map settings: test.cfg line 5: unknown key 'smoke_x'\n");
  // The first query loads the empty file, which adds nothing to the parse.
  EXPECT_TRUE(map_setting(MapSettingKey::indoor, 40));
  EXPECT_FALSE(map_setting(MapSettingKey::indoor, 39));
  EXPECT_FALSE(map_setting(MapSettingKey::smoke, 1));  // its line was skipped
}

TEST_F(MapSettingsTest, MapsAbove511AnswerFalseWithoutLoading) {
  set_env("ZAN_MAP_SETTINGS", folder_.write_text("m.cfg", "indoor 1\n").c_str());
  ::testing::internal::CaptureStderr();
  // 512 is the first map past the range, and the empty capture shows that asking for it did not
  // start the load.
  EXPECT_FALSE(map_setting(MapSettingKey::indoor, 512));
  EXPECT_FALSE(map_setting(MapSettingKey::indoor, 0xFFFFFFFFu));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::testing::internal::CaptureStderr();
  // The load was still pending: the first map in range triggers it and prints its message.
  EXPECT_TRUE(map_setting(MapSettingKey::indoor, 1));
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(MapSettingsTest, RacingFirstQueriesLoadOnce) {
  set_env("ZAN_MAP_SETTINGS", folder_.write_text("race.cfg", "glow_flame 3\nflames 4 5\n").c_str());
  // A starting gate: each thread spins until all 8 have arrived, so that their first queries
  // overlap.
  std::atomic<int> ready{0};
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < 8) {
      }
      // Flames 5 is the last entry of the file. A thread let through while the text was half
      // parsed could miss it, and the count would stay below 8.
      if (map_setting(MapSettingKey::glow_flame, 3) && map_setting(MapSettingKey::flames, 5)) right.fetch_add(1);
    });
  }
  // Joined before the capture is read, so that no thread can still print or touch the counters it
  // holds by reference.
  for (std::thread& t : threads) t.join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(right.load(), 8);
  // Compares the whole output, so a second load would show up as a repeated line.
  EXPECT_EQ(err, "map settings: read " + folder_.path() + "/race.cfg\n");
}

}  // namespace
