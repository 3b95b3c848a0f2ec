// The finishing touches of a comparison page: the game's two small windows
// and its confirm arrow copied from the live console picture, and the
// percentage badge between the two unit blocks.
#include <algorithm>
#include <cstdint>

#include "console/bus.h"
#include "console/io_registers.h"
#include "runtime/memory.h"
#include "zan/data/unit_records.h"
#include "zan/pages/a7_decode.h"
#include "zan/pages/page_pixels.h"
#include "zan/pages/sheet_art.h"
#include "zan/pages/sheet_page.h"
#include "zan/release.h"
#include "zan/wide/confirm_arrow.h"

namespace zan {

namespace {

constexpr uint32_t kBgControl[2] = {gba::kIoBase + gba::kBg2cnt, gba::kIoBase + gba::kBg3cnt};  // BG2CNT, BG3CNT
constexpr int kBorderTile = 319;                              // a window's border in map row 7
constexpr uint32_t kArrowTiles = 0x10000 + 32 * 324;          // OBJ tiles 324..327
constexpr int kBob[4] = {0, 1, 2, 1};

// The first column of map row 7 in `first` .. `last` whose entry in BG2's
// map, else in BG3's, shows the window border; -1 when neither has one.
int border_column(gba::GbaBus& bus, int first, int last) {
  for (uint32_t control : kBgControl) {
    const uint32_t map = ((bus.read16(control) >> 8) & 31) * 2048u;
    for (int c = first; c <= last; ++c) {
      const uint32_t at = map + 7 * 64 + static_cast<uint32_t>(c) * 2;
      if (((bus.vram[at] | bus.vram[at + 1] << 8) & 0x3FF) == kBorderTile) return c;
    }
  }
  return -1;
}

}  // namespace

void capture_bg_window(uint32_t* canvas, double seconds) {
  gba::GbaBus* bus = current_bus();
  if (!bus) return;
  const int pal = sheet_page_calls().confirm_arrow_palette();
  if (pal < 0 || !canvas) return;

  int a0, a1, b0, b1;
  bg_row_extent(*bus, 9, &a0, &a1, &b0, &b1);
  // Screen column d of the left window and g of the right land at x 184.
  const int d = border_column(*bus, 0, 9), g = border_column(*bus, 20, 29);
  int e = d < 0 ? 160 : (23 - d) * 8;
  int h = g < 0 ? 120 : (43 - g) * 8;

  int lo = 248, hi = 0;
  for (int row : {6, 7}) {
    int l0, l1, r0, r1;
    bg_row_extent(*bus, row, &l0, &l1, &r0, &r1);
    if (l0 < l1) lo = std::min(lo, e + 8 * l0), hi = std::max(hi, e + 8 * l1);
    if (r0 < r1) lo = std::min(lo, h - 160 + 8 * r0), hi = std::max(hi, h - 160 + 8 * r1);
  }
  // The middle of the windows' content goes to x 192.
  int text_x = 160;
  if (lo < hi) {
    const int m = (lo + hi) / 2;
    text_x = 352 - m;
    e += 192 - m;
    h += 192 - m;
  }

  if (a0 < a1) copy_bg_rows(canvas, *bus, a0, std::min(a1 - a0, 10), text_x, 56);
  copy_bg_block(canvas, *bus, 0, e, 64);
  // The right window only once the lower unit block has slid fully down.
  if (g_sheet_slide > 23) {
    if (b0 < b1) {
      const int n = std::min(b1 - b0, 10);
      copy_bg_rows(canvas, *bus, b1 - n, n, text_x, 100);
    }
    copy_bg_block(canvas, *bus, 20, h, 108);
  }

  // The arrow, a quarter turn clockwise, bobbing one step every 0.133 s.
  const int v = kBob[static_cast<int64_t>(seconds / 0.133) & 3];
  const uint8_t* colours = bus->palette + 0x200 + 32 * pal;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      const uint32_t tile = static_cast<uint32_t>((i / 8) * 2 + j / 8);
      const uint8_t b = bus->vram[kArrowTiles + 32 * tile + (i % 8) * 4 + (j % 8) / 2];
      const uint32_t index = (j & 1) ? b >> 4 : b & 15;
      if (index == 0) continue;
      canvas[(79 + v + j) * kPageWidth + (199 - i)] =
          bgr555_to_argb(colours[2 * index] | colours[2 * index + 1] << 8);
    }
}

void paint_count_badge(uint32_t* canvas, int n) {
  if (!g_badge_tried) {
    uint32_t size = 0;
    if (const uint8_t* image = rom_image(&size)) {
      // One attempt a process; a failure leaves the cache empty for good.
      g_badge_tried = 1;
      const int count = a7_archive_count(image, size, rel::kCountBadgeArchive);
      std::vector<uint8_t> entry;
      for (int k = 0; k < count; ++k) {
        if (!a7_archive_decode(image, size, rel::kCountBadgeArchive, static_cast<uint32_t>(k), &entry)) {
          std::vector<uint8_t>().swap(g_badge_tiles);
          break;
        }
        g_badge_tiles.insert(g_badge_tiles.end(), entry.begin(), entry.end());
      }
    }
  }
  const SheetArt* art = sheet_art();
  if (!canvas || !art->ready || g_badge_tiles.size() <= 2239 || n < 0) return;
  int tiles[4], k = 0;
  if (n <= 9) {
    tiles[k++] = 34 + n;
  } else if (n <= 99) {
    tiles[k++] = 34 + n / 10;
    tiles[k++] = 34 + n % 10;
  } else {
    tiles[k++] = 35;
    tiles[k++] = 34;
    tiles[k++] = 34;
  }
  const int digits = k;
  tiles[k++] = 69;
  PagePainter painter;
  painter.art = art;
  painter.pixels = canvas;
  painter.height = kPageHeight;
  const uint32_t* palette = art->bank1 + 16 * 12;
  const int x0 = 116 - 4 * (digits - 1);
  for (int t = 0; t < k; ++t)
    page_detail::paint_cells(painter, g_badge_tiles.data() + 32 * tiles[t], 8, x0 + 8 * t, 84,
                             [palette](uint32_t i) { return palette[i]; });
}

}  // namespace zan
