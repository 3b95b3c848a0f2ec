// How much darker the game has made its background palette than it
// normally is, so the warp renderer can dim its sky alike. Each used bank
// keeps a baseline that only rises, and only to a brighter sum held for 120
// frames while no brightness increase runs.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/env.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"

namespace zan {

namespace {

struct SkyDimState {
  int32_t map = -1;
  int32_t warm_up = 0;
  uint32_t baseline[16] = {};
  uint32_t candidate[16] = {};
  uint32_t count[16] = {};
};
SkyDimState g_sky;

uint32_t read32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

// The banks of the non-empty entries of the game's 0xC000-byte BG map
// buffer, or -1 when its pointer does not lead wholly into EWRAM.
namespace scene_pixels_detail {
int bg_map_banks(const std::vector<uint8_t>& ewram) {
  if (ewram.size() < 0x40000) return -1;
  const uint32_t address = read32(&ewram[rel::kBgMapPointerEwram]);
  if (address < 0x02000000 || static_cast<uint64_t>(address) + 0xC000 > 0x02040000) return -1;
  const uint8_t* map = &ewram[address - 0x02000000];
  int banks = 0;
  for (uint32_t i = 0; i < 0xC000; i += 2) {
    const int entry = map[i] | map[i + 1] << 8;
    if (entry & 0x3FF) banks |= 1 << (entry >> 12);
  }
  return banks;
}
}  // namespace scene_pixels_detail

float sky_dim(const ScenePixels& p) {
  static const bool off = env_text("ZAN_NO_SKY_DIM") != nullptr;
  static const bool log = env_text("ZAN_SKY_DIM_LOG") != nullptr;
  const FrameCapture& c = g_frame_capture;
  if (off || c.blocks[4].size() <= 512) return 1.0f;
  const int banks = scene_pixels_detail::bg_map_banks(c.blocks[0]);
  if (banks < 0) return 1.0f;
  SkyDimState& s = g_sky;
  if (p.map_id != s.map) {
    s = SkyDimState{};
    s.map = p.map_id;
  }
  const uint8_t* palette = c.blocks[4].data();
  uint32_t sums[16] = {};
  for (int bank = 0; bank < 16; ++bank) {
    if (!(banks >> bank & 1)) continue;
    for (int e = 1; e < 16; ++e) {
      const int colour = palette[2 * (bank * 16 + e)] | palette[2 * (bank * 16 + e) + 1] << 8;
      sums[bank] += static_cast<uint32_t>((colour & 31) + (colour >> 5 & 31) + (colour >> 10 & 31));
    }
    if (sums[bank] == 0) return 1.0f;
  }
  if (s.warm_up < 8) {
    ++s.warm_up;
    return 1.0f;
  }
  const bool brightening = p.fade_white > 0.0f || p.under_white > 0.0f;
  uint64_t total = 0, base_total = 0;
  for (int bank = 0; bank < 16; ++bank) {
    if (!(banks >> bank & 1)) continue;
    const uint32_t sum = sums[bank];
    uint32_t& b = s.baseline[bank];
    if (b == 0) {
      b = sum;
    } else if (sum <= b || brightening) {
      s.count[bank] = 0;
    } else if (sum == s.candidate[bank]) {
      if (++s.count[bank] > 119) b = sum;
    } else {
      s.candidate[bank] = sum;
      s.count[bank] = 1;
    }
    total += sum;
    base_total += b;
  }
  if (log) {
    std::fprintf(stderr, "sky_dim: rows %04x", banks);
    for (int bank = 0; bank < 16; ++bank)
      if (banks >> bank & 1) std::fprintf(stderr, " %u:%u/%u", bank, sums[bank], s.baseline[bank]);
    std::fprintf(stderr, "\n");
  }
  if (base_total == 0) return 1.0f;
  return std::min(static_cast<float>(static_cast<double>(total) / static_cast<double>(base_total)), 1.0f);
}

namespace scene_pixels_detail {
void sky_dim_reset() { g_sky = SkyDimState{}; }
}  // namespace scene_pixels_detail

}  // namespace zan
