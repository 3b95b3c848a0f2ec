// The 2-D value noise of the falls and the vapour cards, and the built-in
// table of the 12 falls segments of the map with the built-in waterfall
// model (its model marks part s with 27 + s).
#pragma once
#include <cstdint>

namespace zan {

// Lattice value of integer point (i, j), 0..1.
float value_lattice(int32_t i, int32_t j);
// Smooth value noise, 0..1; equals the lattice value at integer points.
float value_noise2(float x, float y);

struct FallsSegment {
  float x0, x1, z0, z1;  // world box
  float top, bottom;     // heights
  uint8_t along_z;       // 0: the sheet runs along x at z = z1; 1: along z at x = x1
};
inline constexpr int kFallsSegments = 12;
extern const FallsSegment kFallsSegmentTable[kFallsSegments];
// A segment whose bottom is at most this high ends in the pool.
inline constexpr float kFallsPoolBottom = 34.2f;

}  // namespace zan
