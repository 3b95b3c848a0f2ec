// Nearest integer of a float, halves away from zero: the same value as
// std::round, bit for bit (the sign of a zero included), but inline. Without
// SSE4.1 std::round is a call into the C library, and the per-pixel effects
// round every channel they write.
#pragma once
#include <cmath>
#include <cstdint>

namespace zan {

inline float round_half_away(float v) {
  const float a = std::fabs(v);
  // From 2^23 up every float is whole; NaN falls through as well.
  if (!(a < 8388608.0f)) return v;
  float t = static_cast<float>(static_cast<int32_t>(a));
  // a - t is exact: the fraction of a whole float below 2^23.
  if (a - t >= 0.5f) t += 1.0f;
  return std::copysign(t, v);
}

// std::lround of a float, inline: the whole float above converted exactly.
inline long round_half_away_long(float v) { return static_cast<long>(round_half_away(v)); }

// static_cast<int>(std::floor(v)) and the same to int64_t, inline (floorf is
// a call without SSE4.1): the truncation, one less below a negative
// fraction; the same value for every v whose floor fits the type.
inline int floor_to_int(float v) {
  const int t = static_cast<int>(v);
  return t - (v < static_cast<float>(t) ? 1 : 0);
}
inline int64_t floor_to_int64(float v) {
  const int64_t t = static_cast<int64_t>(v);
  return t - (v < static_cast<float>(t) ? 1 : 0);
}

}  // namespace zan
