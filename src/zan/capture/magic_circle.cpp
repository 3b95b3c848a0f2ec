#include "zan/capture/magic_circle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "console/io_registers.h"
#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/settings/map_settings.h"

namespace zan {

namespace {

constexpr int kMapSide = 256;
constexpr int kSearch = 64;

// One sampled picture row. Sampled columns are even, so a row is a bit set
// of x / 2 over the 128 even map columns (x mod 256; the game's window is
// 240 wide, so no two collide).
struct SampleRow {
  int y;
  uint64_t bits[2];
};

// Per-thread scratch, kept between frames. The mask is also kept as bits,
// split by column parity: an even picture column lands on map columns of
// the parity of dx, so one half decides every hit of an offset.
struct CircleScratch {
  std::vector<uint8_t> mask = std::vector<uint8_t>(kMapSide * kMapSide);
  uint64_t mask_bits[2][kMapSide][2];  // [column parity][row][x / 2 word]
  std::vector<uint32_t> positions;     // y << 16 | x
  std::vector<SampleRow> rows;
  uint64_t rotated[kMapSide][2];
};

uint16_t reg16(const uint8_t* regs, size_t offset) {
  return static_cast<uint16_t>(regs[offset] | regs[offset + 1] << 8);
}

int wrap256(int v) { return v & (kMapSide - 1); }

// Bit j of `out` = bit (j + shift) mod 128 of `in`.
void rotate_row(const uint64_t in[2], int shift, uint64_t out[2]) {
  const int words = shift >> 6, bits = shift & 63;
  for (int w = 0; w < 2; ++w) {
    const uint64_t low = in[(w + words) & 1];
    const uint64_t high = in[(w + words + 1) & 1];
    out[w] = bits ? (low >> bits | high << (64 - bits)) : low;
  }
}

// The mask rows as the sampled rows see them under offset dx: map column
// 2i + dx for bit i.
void rotate_mask(CircleScratch& t, int dx) {
  const int column = wrap256(dx);
  const int parity = column & 1, shift = column >> 1;
  for (int row = 0; row < kMapSide; ++row) rotate_row(t.mask_bits[parity][row], shift, t.rotated[row]);
}

// Hits of every sampled row under (dx, dy), the mask rotated for dx. Built
// for the CPU's population count where it has one. Not under
// ThreadSanitizer: the clones' resolver runs at load time, before the
// sanitizer's runtime is up, and its instrumented entry crashes the program.
#if defined(__SANITIZE_THREAD__)
#define ASHGROVE_POPCNT_CLONES
#else
#define ASHGROVE_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#endif
ASHGROVE_POPCNT_CLONES int count_hits(const SampleRow* rows, size_t count, const uint64_t (*rotated)[2], int dy) {
  int hits = 0;
  for (size_t k = 0; k < count; ++k) {
    const uint64_t* m = rotated[(rows[k].y + dy) & (kMapSide - 1)];
    hits += __builtin_popcountll(rows[k].bits[0] & m[0]) + __builtin_popcountll(rows[k].bits[1] & m[1]);
  }
  return hits;
}

}  // namespace

void find_magic_circle(FrameCapture& c, const CaptureSource& s) {
  c.circle_on = 0;
  static const bool disabled = env_text("ZAN_NO_MAGIC_CIRCLE") != nullptr;
  static const bool log = env_text("ZAN_CIRCLE_LOG") != nullptr;
  if (disabled || !c.warp_hook_on) return;
  if (c.map_id < 0 || !map_setting(MapSettingKey::magic_circle, static_cast<unsigned>(c.map_id))) return;
  if (!c.video_valid || !s.composed || !s.regs || !s.vram) return;

  const uint16_t dispcnt = static_cast<uint16_t>(c.display_regs);
  const uint16_t bldcnt = static_cast<uint16_t>(c.display_regs >> 16);
  const uint16_t bldalpha = static_cast<uint16_t>(c.display_regs >> 32);
  const int eva = (bldalpha & 0x10) ? 16 : (bldalpha & 0x0F);
  const int evb = (bldalpha & 0x1000) ? 16 : ((bldalpha >> 8) & 0x0F);
  if ((dispcnt & 0x407) != 0x400 || (bldcnt & 0xC4) != 0x44 || eva == 0) return;
  const uint16_t bg2cnt = reg16(s.regs, gba::kBg2cnt);
  if (bg2cnt & 0xC080) return;

  // Kept on the heap: SDL's audio thread starts with a 64 KiB stack that
  // also has to hold every thread_local of the program.
  thread_local std::unique_ptr<CircleScratch> scratch;
  if (!scratch) scratch = std::make_unique<CircleScratch>();
  CircleScratch& t = *scratch;
  std::fill(t.mask.begin(), t.mask.end(), 0);
  std::memset(t.mask_bits, 0, sizeof t.mask_bits);
  t.positions.clear();
  t.rows.clear();

  // Shape scan of BG2's 32 x 32 map.
  const uint32_t char_base = ((bg2cnt >> 2) & 3) * 0x4000u;
  const uint32_t screen_base = ((bg2cnt >> 8) & 0x1F) * 0x800u;
  int n = 0, min_x = 256, min_y = 256, max_x = -1, max_y = -1;
  unsigned slot = 0;
  for (int tile_row = 0; tile_row < 32; ++tile_row) {
    for (int tile_col = 0; tile_col < 32; ++tile_col) {
      const uint32_t at = screen_base + static_cast<uint32_t>(tile_row * 32 + tile_col) * 2;
      const uint16_t entry = static_cast<uint16_t>(s.vram[at] | s.vram[at + 1] << 8);
      const uint32_t tile = char_base + (entry & 0x3FFu) * 32;
      if (tile + 32 > 0x10000) continue;
      const bool hflip = entry & 0x400, vflip = entry & 0x800;
      const unsigned palette = entry >> 12;
      for (int k = 0; k < 8; ++k) {
        const int y = tile_row * 8 + (vflip ? 7 - k : k);
        for (int p = 0; p < 8; ++p) {
          const uint8_t byte = s.vram[tile + k * 4 + p / 2];
          const unsigned index = (p & 1) ? byte >> 4 : byte & 0x0F;
          if (!index) continue;
          const int x = tile_col * 8 + (hflip ? 7 - p : p);
          t.mask[y * kMapSide + x] = 1;
          t.mask_bits[x & 1][y][(x >> 1) >> 6] |= 1ull << ((x >> 1) & 63);
          ++n;
          min_x = std::min(min_x, x);
          min_y = std::min(min_y, y);
          max_x = std::max(max_x, x);
          max_y = std::max(max_y, y);
          slot = palette * 16 + index;
        }
      }
    }
  }
  if (n < 1500 || max_x - min_x < 120 || 3 * (max_y - min_y) > 2 * (max_x - min_x)) {
    if (log) std::fprintf(stderr, "circle: none (n %d box %d,%d-%d,%d)\n", n, min_x, min_y, max_x, max_y);
    return;
  }

  // Sampling at even pixels of the game's window.
  const int width = static_cast<int>(240 + s.margins[0] + s.margins[1]);
  const int height = static_cast<int>(160 + s.margins[2] + s.margins[3]);
  if (width <= 0 || height <= 0 || !s.picture || !s.tags) return;
  const int hx = static_cast<int>(s.margins[0] + s.margins[1]) / 2;
  const int hy = static_cast<int>(s.margins[2] + s.margins[3]) / 2;
  const int x_end = std::min(width, hx + 240), y_end = std::min(height, hy + 160);
  for (int y = (hy + 1) & ~1; y < y_end; y += 2) {
    SampleRow row{y, {0, 0}};
    bool any = false;
    for (int x = (hx + 1) & ~1; x < x_end; x += 2) {
      if ((s.tags[static_cast<size_t>(y) * width + x] & 0x0F) != 2) continue;
      t.positions.push_back(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x));
      const int half = wrap256(x) >> 1;
      row.bits[half >> 6] |= 1ull << (half & 63);
      any = true;
    }
    if (any) t.rows.push_back(row);
  }
  const size_t m = t.positions.size();
  const int hofs = reg16(s.regs, gba::kBg2hofs) & 0x1FF, vofs = reg16(s.regs, gba::kBg2vofs) & 0x1FF;
  const int sx = hofs - hx, sy = vofs - hy;

  // Alignment: the game's own scroll first, the search only when it misses.
  int best_dx = sx, best_dy = sy, best = 0;
  if (m > 0) {
    rotate_mask(t, sx);
    best = count_hits(t.rows.data(), t.rows.size(), t.rotated, sy);
    if (10 * static_cast<size_t>(best) < 9 * m) {
      for (int dx = sx - kSearch; dx <= sx + kSearch; ++dx) {
        rotate_mask(t, dx);
        for (int dy = sy - kSearch; dy <= sy + kSearch; ++dy) {
          const int hits = count_hits(t.rows.data(), t.rows.size(), t.rotated, dy);
          if (hits > best) {
            best = hits;
            best_dx = dx;
            best_dy = dy;
          }
        }
      }
    }
  }
  if (log)
    std::fprintf(stderr,
                 "circle: n %d box %d,%d-%d,%d scroll %d,%d frame %dx%d view %d,%d,%d,%d seen %zu hits %d at %d,%d "
                 "slot %u eva %d\n",
                 n, min_x, min_y, max_x, max_y, hofs, vofs, width, height, c.view_box[0], c.view_box[1],
                 c.view_box[2], c.view_box[3], m, best, best_dx, best_dy, slot, eva);
  if (m == 0 || 10 * static_cast<size_t>(best) < 9 * m) return;

  int64_t sum_x = 0, sum_y = 0;
  for (uint32_t p : t.positions) {
    sum_x += p & 0xFFFF;
    sum_y += p >> 16;
  }
  const int64_t mx = sum_x / static_cast<int64_t>(m), my = sum_y / static_cast<int64_t>(m);
  c.circle_shift[0] = best_dx - 256 * static_cast<int>(std::floor(static_cast<double>(best_dx + mx) / 256.0));
  c.circle_shift[1] = best_dy - 256 * static_cast<int>(std::floor(static_cast<double>(best_dy + my) / 256.0));
  c.circle_mask.assign(t.mask.begin(), t.mask.end());
  c.circle_box[0] = min_x;
  c.circle_box[1] = min_y;
  c.circle_box[2] = max_x;
  c.circle_box[3] = max_y;

  // Colour recovery against the under picture.
  const int over_left = static_cast<int>(s.overscan[0]), over_top = static_cast<int>(s.overscan[2]);
  const int under_width = c.frame_size[0], under_height = c.frame_size[1];
  if (!c.under_valid || width + over_left > under_width || height + over_top > under_height) return;
  int64_t sums[3] = {0, 0, 0};
  int counts[3] = {0, 0, 0};
  int maxima[3] = {0, 0, 0};
  for (uint32_t p : t.positions) {
    const int x = static_cast<int>(p & 0xFFFF), y = static_cast<int>(p >> 16);
    const uint8_t* pic = s.picture + (static_cast<size_t>(y) * width + x) * 3;
    const uint8_t* under =
        c.under.data() + (static_cast<size_t>(y + over_top) * under_width + x + over_left) * 3;
    for (int ch = 0; ch < 3; ++ch) {
      const int own = std::clamp((16 * pic[ch] - evb * under[ch]) / eva, 0, 255);
      if (pic[ch] <= 247) {
        sums[ch] += own;
        ++counts[ch];
      } else {
        maxima[ch] = std::max(maxima[ch], own);
      }
    }
  }
  if (m < 16) return;
  double own[3];
  for (int ch = 0; ch < 3; ++ch) {
    own[ch] = maxima[ch];
    if (counts[ch] >= 16) own[ch] = std::max(own[ch], static_cast<double>(sums[ch]) / counts[ch]);
    c.circle_rgb[ch] = static_cast<uint8_t>(std::clamp<long>(std::lround(own[ch] * eva * 0.0625), 0, 255));
  }
  c.circle_on = 1;
  c.circle_eva = eva;
  c.circle_evb = evb;
  if (log)
    std::fprintf(stderr, "circle: on rgb %u,%u,%u (own %.0f,%.0f,%.0f) eva %d evb %d\n", c.circle_rgb[0],
                 c.circle_rgb[1], c.circle_rgb[2], own[0], own[1], own[2], eva, evb);
}

}  // namespace zan
