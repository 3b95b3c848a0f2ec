// Rain and snow in the world: the pieces both weathers share (the weather
// hash, the camera projection, the ground grid of the map's relief, the
// amount ramp) and what tests and benchmarks look at of their state.
//
// World frame: a picture pixel (px, py) at scene height Y lies at
// X = 2 (px - xbase), Z = 4 (py - base) + 2 Y; a world point (X, Z) at
// height Y lies over the flat picture point (X / 2 + xbase,
// Z / 4 + base - Y / 2).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "zan/warp/warp_frame.h"

struct WarpOutput;

namespace zan {

struct ScenePixels;

// The game layer draws its own rain / snow (renderer thread writes, the
// sprite hooks on the emulation thread read), and the mock-up switches.
bool rain_shown();
bool snow_shown();
bool rain_mockup_on();
bool snow_mockup_on();

// Rain levels 0..2: drops per unit of window and wind.
struct RainLevel {
  float density, wind;
};
extern const RainLevel kRainLevels[3];
// RGB of a lamp by its colour kind 0..6 (kind 5 is the green lamp colour).
extern const uint8_t kLampKindColours[7][3];
// The green lamp colour: ZAN_GREEN_SAT (0..1) when set, else (156, 219, 120).
std::array<uint8_t, 3> green_lamp_colour();

struct SnowParams {
  float flakes, fall, sway, wind;
};
extern const SnowParams kSnowLevels[3];

// Six (rain) or two (snow) values in [0, 1) of the weather hash.
std::array<float, 6> rain_drop_randoms(uint32_t drop, uint32_t cycle);
std::array<float, 2> snow_flake_randoms(uint32_t flake, uint32_t cycle);

void build_rain(const ScenePixels& scene, int width, int height, const OverlayCam& cam, WarpOutput* out);
void build_snow(const ScenePixels& scene, int width, int height, const OverlayCam& cam, WarpOutput* out);

namespace weather_detail {

// MurmurHash3's finaliser and the hash stream: values[k] from the seed.
uint32_t fmix32(uint32_t x);
void hash_stream(uint32_t seed, float* values, int count);

// A world point at depth Z and height Y over the flat picture column px,
// seen through the camera: view position and scale.
struct Seen {
  float x, y, e;
};
Seen project(const OverlayCam& cam, float Z, float Y, float px);

// Floating-point remainder raised by the divisor when negative.
float wrap(float value, float divisor);

// The highest top-face height in 8 x 8 world cells, sampled every second
// pixel, and the mean height of the samples (the camera's yref without any).
struct GroundGrid {
  static constexpr int16_t kEmpty = -32768;
  std::vector<int16_t> cells;
  int32_t columns = 0, rows = 0;
  float xg = 0.0f, zg = 0.0f;
  float average = 0.0f;
  void build(const ScenePixels& scene, int width, int height, const OverlayCam& cam);
  // False for a point outside the grid or over an empty cell.
  bool at(float X, float Z, float* height) const;
};

// How the amount moves this call: frames elapsed and whether it jumped
// (map change, serial going back, a gap of more than 600 frames).
struct AmountStep {
  float frames;
  bool jump;
};
AmountStep amount_step(uint32_t serial, uint32_t last_serial, int32_t map, int32_t last_map);

// The rain's and the snow's state (renderer thread).
struct RainView {
  float amount;
  int32_t level;
  uint32_t frame_counter;
  size_t drop_table_size;
  int32_t last_count;  // drops drawn by the last drawing call
};
RainView rain_state();
struct SnowView {
  float amount;
  int32_t level;
  SnowParams params;
  float clock, fall;
  size_t flake_table_size;
  float last_count;  // flakes of the last drawing call (before the cap of the loop)
  int32_t last_in_view;
};
SnowView snow_state();
// Everything back to its start (the tables and buffers are emptied).
void reset_rain_for_tests();
void reset_snow_for_tests();

// The current rain colour after rain_light, and the light itself for a
// frame's scene (lamp tint while `dark`, the lightning `flash`).
float rain_light(const ScenePixels& scene, bool dark, float flash, float X, float Z, float Y);
std::array<uint8_t, 3> rain_colour();

// Appends one flake (17 vertices, 24 triangles) to the snow buffers.
void push_snow_flake(float x, float y, float radius, float alpha);
// The snow buffers as they are (after push_snow_flake or build_snow).
const std::vector<float>& snow_xy();
const std::vector<uint32_t>& snow_rgba();
const std::vector<int32_t>& snow_indices();
void clear_snow_buffers();

}  // namespace weather_detail

}  // namespace zan
