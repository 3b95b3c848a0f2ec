// A pixel's three channel bytes in the lanes of one SSE2 vector, for the
// passes that take the scalar colour steps on all three channels at once.
#pragma once
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace zan {

// The three channels as the first three float lanes (the fourth is 0).
inline __m128 rgb_lanes(const uint8_t* c) {
  const __m128i zero = _mm_setzero_si128();
  const uint32_t word = static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16;
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), zero), zero));
}

// The first three whole-number lanes, each already 0..255, back into the
// pixel's channel bytes.
inline void put_rgb_lanes(uint8_t* c, __m128i lanes) {
  const uint32_t out = static_cast<uint32_t>(
      _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(lanes, lanes), _mm_setzero_si128())));
  c[0] = static_cast<uint8_t>(out);
  c[1] = static_cast<uint8_t>(out >> 8);
  c[2] = static_cast<uint8_t>(out >> 16);
}

}  // namespace zan
#endif
