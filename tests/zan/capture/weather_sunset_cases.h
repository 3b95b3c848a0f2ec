// Weather and sunset over successive captures of a synthetic EWRAM, shared
// by the USA and the Japanese test programs: the release header places the
// game's variables.
#pragma once
#include <gtest/gtest.h>

#include "scene_fixture.h"

namespace scene_test {

class WeatherSunset : public SceneFixture {
 protected:
  uint8_t* ew() { return bus_->ewram; }
  void set_sky(uint16_t colour) { set16(ew(), zan::rel::kSkyColourEwram, colour); }
  void set_weather(bool on) { ew()[zan::rel::kWeatherDropsEwram + 3 * zan::rel::kWeatherDropSize] = on ? 1 : 0; }
  const zan::FrameCapture& c() const { return zan::g_frame_capture; }

  // A battle unit table with one unit whose sprite byte is `sprite`.
  void put_unit(uint8_t sprite) {
    const uint32_t table = 0x02010000, unit = 0x02011000;
    auto put32 = [&](uint32_t address, uint32_t v) {
      for (int i = 0; i < 4; ++i) ew()[address - 0x02000000 + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(zan::rel::kBattleUnitTablePointer, table);
    put32(table + 5 * zan::rel::kBattleUnitSlotSize, unit);
    ew()[unit - 0x02000000 + 0x4E] = sprite;
  }
};

TEST_F(WeatherSunset, WeatherHoldsFor239PresentsThenFallsByAFrameStep) {
  set_map(10);
  set_sky(0x4210);  // grey: 16, 16, 16
  set_weather(true);
  source_.frame = 1000;
  capture();
  EXPECT_EQ(c().weather_on, 1);
  EXPECT_EQ(c().weather_level, 1.0f);  // the first capture is a jump
  EXPECT_EQ(zan::g_live_weather.load(), 1.0f);

  set_weather(false);
  for (int i = 0; i < 239; ++i) {
    capture_next();
    ASSERT_EQ(c().weather_on, 1) << "present " << i;
    ASSERT_EQ(c().weather_level, 1.0f);
  }
  capture_next();
  EXPECT_EQ(c().weather_on, 0);
  EXPECT_NEAR(c().weather_level, 1.0f - 1.0f / 150, 1e-5);
  capture_next(3);  // three frames between presents: three steps
  EXPECT_NEAR(c().weather_level, 1.0f - 4.0f / 150, 1e-5);

  // A map change takes the target at once.
  set_map(11);
  capture_next();
  EXPECT_EQ(c().weather_level, 0.0f);
  EXPECT_EQ(c().map_id, 11);
}

TEST_F(WeatherSunset, SkyColourDecidesWhetherWeatherCounts) {
  set_map(10);
  // Once weather counts it holds for 240 presents, so no case follows one
  // that counted.
  struct Case {
    bool drops;
    uint16_t sky;
    int on;
  } cases[] = {
      {true, 0x001F, 0},   // saturated red
      {true, 0x7C00, 0},   // saturated blue
      {true, 0x0000, 0},   // too dark to judge: not grey holds
      {false, 0x4210, 0},  // grey, but no weather
      {true, 0x0001, 1},   // too dark to judge: grey holds
  };
  for (const Case& k : cases) {
    set_weather(k.drops);
    set_sky(k.sky);
    capture_next();
    EXPECT_EQ(c().weather_on, k.on) << std::hex << k.sky;
  }
}

TEST_F(WeatherSunset, IndoorMapsHaveNoWeather) {
  set_map(51);  // an indoor map without windows (a windowed room is lit while cast shadows are off)
  set_sky(0x4210);
  set_weather(true);
  capture_next();
  EXPECT_EQ(c().indoor, 1);
  EXPECT_TRUE(zan::g_live_indoor.load());
  EXPECT_EQ(c().weather_on, 0);
}

TEST_F(WeatherSunset, StormValuesFromTheWeatherBytes) {
  set_map(10);
  struct Case {
    bool drops;
    uint8_t a, b, strength, grade;
    float storm;
    int storm_grade, style3;
  } cases[] = {
      {true, 1, 0, 5, 2, 1.0f, 2, -1},   {true, 1, 0, 5, 1, 0.5f, 1, -1},  {true, 2, 0, 5, 1, 0.0f, 1, -1},
      {true, 1, 3, 5, 2, 0.0f, -1, 2},   {true, 1, 0, 0, 2, 0.0f, -1, -1}, {true, 1, 0, 11, 2, 0.0f, -1, -1},
      {true, 1, 0, 10, 3, 0.0f, -1, -1}, {false, 1, 0, 5, 2, 0.0f, -1, -1}, {true, 0, 0, 5, 2, 0.0f, -1, -1},
  };
  for (const Case& k : cases) {
    set_weather(k.drops);
    ew()[zan::rel::kWeatherOnEwram] = k.a;
    ew()[zan::rel::kWeatherKindEwram] = k.b;
    ew()[zan::rel::kWeatherCountEwram] = k.strength;
    ew()[zan::rel::kWeatherGradeEwram] = k.grade;
    capture_next();
    EXPECT_EQ(c().storm_level, k.storm) << int(k.a) << " " << int(k.b) << " " << int(k.strength) << " " << int(k.grade);
    EXPECT_EQ(c().storm_grade, k.storm_grade);
    EXPECT_EQ(c().style3_grade, k.style3);
  }
  ew()[zan::rel::kGameMarkEwram] = 1;
  capture_next();
  EXPECT_EQ(c().game_mark, 1);
}

TEST_F(WeatherSunset, ATriggerUnitStartsTheSunsetAndTheStormEases) {
  set_map(102);
  set_sky(0x4210);
  source_.frame = 100;
  capture();  // a jump: the sunset starts counting here
  EXPECT_EQ(c().storm_ease, 0.0f);
  EXPECT_NEAR(c().sunset_amount, 0.0f, 1e-6);

  set_weather(true);
  for (int k = 1; k <= 99; ++k) capture_next();
  EXPECT_NEAR(c().sunset_amount, 99.0f / 955, 1e-5);
  EXPECT_NEAR(c().storm_ease, 99.0f / 360, 1e-4);  // one 1/360 step a capture
  EXPECT_EQ(c().sunset_recent, 1);

  put_unit(92);  // the trigger starts it again, here
  capture_next();
  EXPECT_NEAR(c().sunset_amount, 0.0f, 1e-6);
  put_unit(91);
  for (int k = 1; k < 955; ++k) capture_next();
  EXPECT_LT(c().sunset_amount, 1.0f);
  EXPECT_EQ(zan::g_live_sunset.load(), c().sunset_amount);
  capture_next();
  EXPECT_EQ(c().sunset_amount, 1.0f);
  EXPECT_EQ(c().storm_ease, 1.0f);
  EXPECT_EQ(zan::g_live_storm.load(), 1.0f);
  // The last rise was a frame ago; 600 frames on it is no longer recent.
  for (int k = 0; k < 598; ++k) capture_next();
  EXPECT_EQ(c().sunset_recent, 1);
  capture_next();
  EXPECT_EQ(c().sunset_recent, 0);
}

TEST_F(WeatherSunset, OtherMapsHaveNoSunsetAndTakeTheStormTarget) {
  set_map(10);
  set_sky(0x4210);
  set_weather(true);
  capture_next();
  capture_next();
  EXPECT_EQ(c().sunset_amount, -1.0f);
  EXPECT_EQ(zan::g_live_sunset.load(), -1.0f);
  EXPECT_EQ(c().storm_ease, 1.0f);
}

}  // namespace scene_test
