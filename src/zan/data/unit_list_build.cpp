// The battle list: every unit of the game's battle table in a framed cell
// with its HP gauge and its current map sprite, the two sides in two
// columns, drawn with the game's own list art; or, on the roster, shop and
// profile screens, the roster painter's page.
#include <algorithm>
#include <cstring>

#include "console/bus.h"
#include "console/le_bytes.h"
#include "console/ppu.h"
#include "runtime/memory.h"
#include "zan/data/game_state.h"
#include "zan/data/unit_list.h"
#include "zan/data/unit_records.h"
#include "zan/pages/a7_decode.h"
#include "zan/release.h"

namespace zan {

namespace {

// Turns the battle table in the console's memory into a painted canvas and a matching list of hit
// boxes. The art is decoded once from the cartridge; then each call picks the page from the
// latched display registers, checks the game's mode, collects living units into one group per
// side, sorts them and paints cell by cell. Addresses read from the game are range-checked before
// they are followed, since the helpers that read EWRAM do no checking. The hit boxes are built
// locally and handed over under the mutex at the end, so readers never see a half-built list.
constexpr uint32_t kEwramBase = 0x02000000, kEwramEnd = 0x02040000;
constexpr uint32_t kCartridgeBase = 0x08000000;
constexpr int kMaxRows = 1024;
constexpr int kCellPitch = 44;

// The builder's art: three tile archives and the cartridge's palette block.
struct ListArt {
  // Tells "no cartridge image yet", which is retried, from "image present but art unusable", which
  // is not.
  bool load_tried = false;
  bool ready = false;
  std::vector<uint8_t> tiles_a, tiles_b, tiles_c;
  uint32_t palettes[256] = {};
};
ListArt g_art;

struct UnitListEntry {
  int32_t slot;
  // Relative to the start of EWRAM; painting adds the base again.
  uint32_t entry_offset;
  int32_t order_key;
  int32_t hp, hp_max;
  uint8_t side;
  bool overlay;
  bool badge;
};

// A record of n bytes at a lies in EWRAM (computed without wrap-around).
bool in_ewram(uint32_t a, uint32_t n) { return a > 0x01FFFFFF && uint64_t{a} + n <= kEwramEnd; }

// These readers index without a bounds check; the address must be known to lie in EWRAM.
uint32_t ew32(const uint8_t* ewram, uint32_t a) { return gba::le32(ewram + (a - kEwramBase)); }
uint32_t ew16(const uint8_t* ewram, uint32_t a) { return gba::le16(ewram + (a - kEwramBase)); }
uint32_t ew8(const uint8_t* ewram, uint32_t a) { return ewram[a - kEwramBase]; }

void load_art() {
  uint32_t size = 0;
  const uint8_t* image = rom_image(&size);
  if (!image) return;
  // Set only once an image exists, so a call made before the cartridge is loaded does not rule out
  // a later attempt.
  g_art.load_tried = true;
  // The minimum sizes cover the tiles used below: 8000 bytes are 250 tiles (highest used 245), 992
  // are 31 (highest 30), 960 are 30 (highest 29).
  if (!decode_archive_all(image, size, rel::kListArtArchiveA, &g_art.tiles_a) || g_art.tiles_a.size() < 8000) return;
  if (!decode_archive_all(image, size, rel::kListArtArchiveB, &g_art.tiles_b) || g_art.tiles_b.size() < 992) return;
  if (!decode_archive_all(image, size, rel::kListArtArchiveC, &g_art.tiles_c) || g_art.tiles_c.size() < 960) return;
  // May wrap for an address below the cartridge; the next line rejects that case before the offset
  // is used.
  const uint32_t at = rel::kListArtPalettes - kCartridgeBase;
  if (rel::kListArtPalettes < kCartridgeBase || uint64_t{at} + 512 > size) return;
  for (int k = 0; k < 256; ++k) g_art.palettes[k] = bgr555_to_argb(gba::le16(image + at + 2 * k));
  g_art.ready = true;
}

// The canvas rows a painting step may write: 0..height - 1 of 248 columns.
struct Target {
  PageCanvas* canvas;
  int height;
  void put(int x, int y, uint32_t colour) const {
    if (x < 0 || x >= kPageWidth || y < 0 || y >= height) return;
    canvas[static_cast<size_t>(y) * kPageWidth + static_cast<size_t>(x)] = colour;
  }
};

// The colour index of pixel (i, j) of a 4bpp tile.
uint32_t tile_index(const uint8_t* tile, int i, int j) {
  // Each row takes four bytes with the left pixel in the low nibble: pixel (5, 2) is the high
  // nibble of byte 10.
  const uint8_t b = tile[4 * j + i / 2];
  return (i & 1) ? b >> 4 : b & 15;
}

// Colour index 0 is left unpainted, which lets tiles be layered. A tile number outside the archive
// draws nothing.
void paint_tile(const Target& t, const std::vector<uint8_t>& tiles, int n, int x, int y, const uint32_t* palette,
                bool mirror = false, bool flip = false) {
  if (n < 0 || tiles.size() < 32u * static_cast<size_t>(n + 1)) return;
  const uint8_t* tile = tiles.data() + 32 * static_cast<size_t>(n);
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      const uint32_t v = tile_index(tile, mirror ? 7 - i : i, flip ? 7 - j : j);
      if (v) t.put(x + i, y + j, palette[v]);
    }
  }
}

// Gauge tile for a cell holding f of its 8 pixels.
int gauge_tile(int f) {
  if (f <= 0) return 30;
  if (f <= 3) return 26;
  if (f <= 5) return 27;
  if (f <= 7) return 28;
  return 29;
}

// Four tiles give the whole 32 x 32 frame: the right edge is the left one mirrored, and the bottom
// row is the top one flipped.
void paint_frame(const Target& t, int x, int y0, const uint32_t* palette) {
  for (int j = 0; j < 4; ++j) {
    const bool outer = j == 0 || j == 3;
    const int edge = outer ? 33 : 35, middle = outer ? 34 : 36;
    const bool flip = j == 3;
    const int y = y0 + 8 + 8 * j;
    paint_tile(t, g_art.tiles_a, edge, x + 8, y, palette, false, flip);
    paint_tile(t, g_art.tiles_a, middle, x + 16, y, palette, false, flip);
    paint_tile(t, g_art.tiles_a, middle, x + 24, y, palette, false, flip);
    paint_tile(t, g_art.tiles_a, edge, x + 32, y, palette, true, flip);
  }
}

void paint_gauge(const Target& t, int x, int y0, int32_t hp, int32_t hp_max) {
  const uint32_t* palette = g_art.palettes + 16 * 12;
  // Rounds 32 * hp / hp_max up, so a living unit shows at least one pixel: 1 of 100 gives 131 /
  // 100 = 1, and 50 of 100 gives 16. hp_max must not be 0; the caller skips such units.
  const int64_t fill = (int64_t{hp_max} + 32 * int64_t{hp} - 1) / hp_max;
  for (int k = 0; k < 4; ++k) {
    // k = 0 is the top cell, so the gauge fills from the bottom: a fill of 16 leaves the upper two
    // cells empty and the lower two full.
    const int64_t f = std::clamp<int64_t>(fill - 8 * (3 - k), 0, 8);
    paint_tile(t, g_art.tiles_b, gauge_tile(static_cast<int>(f)), x, y0 + 8 + 8 * k, palette);
  }
  // The end caps go over the top and bottom cells, so they must be painted after them.
  paint_tile(t, g_art.tiles_b, 25, x, y0 + 8, palette);
  paint_tile(t, g_art.tiles_b, 25, x, y0 + 32, palette, false, true);
}

// OBJ size table by shape (square, wide, tall) and size.
constexpr uint8_t kObjWidth[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
constexpr uint8_t kObjHeight[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};

// The unit's current map sprite, composed from its frame list.
void paint_sprite(const Target& t, const uint8_t* ewram, const uint8_t* image, uint32_t image_size, uint32_t e,
                  bool overlay, int x, int y0, const uint8_t* obj_tiles, const uint8_t* obj_palette) {
  // The 0x100 bytes checked here cover every field read from the object below, up to 0xD9.
  const uint32_t o = ew32(ewram, e + 0x08);
  if (!in_ewram(o, 0x100)) return;
  const uint32_t l = ew32(ewram, o + 0xD0);
  if (l <= 0x07FFFFFF || uint64_t{l - kCartridgeBase} + 2 > image_size) return;
  // Offset into OBJ tile memory; an address below it wraps and is refused. 0x06010400 gives 0x400,
  // which is tile 32.
  const uint32_t v = ew32(ewram, o + 0x3C) - 0x06010000u;
  if (v > 0x7FFF) return;
  const uint32_t base = v >> 5;
  const uint8_t* list = image + (l - kCartridgeBase);
  const uint32_t n = gba::le16(list);
  // The list is a 16-bit count followed by 6-byte pieces; all of them must fit in the image before
  // any is read.
  if (n < 1 || n > 16 || uint64_t{l - kCartridgeBase} + 2 + 6 * n > image_size) return;
  const bool object_flip = (ew8(ewram, o + 0xD9) & 0x10) != 0;
  uint32_t palette[16];
  const uint32_t pn = ew8(ewram, e + 0x65) & 15;
  for (int k = 0; k < 16; ++k) palette[k] = bgr555_to_argb(gba::le16(obj_palette + 32 * pn + 2 * k));
  const int overlay_first = object_flip ? 28 : 24;
  for (uint32_t p = 0; p < n; ++p) {
    const uint8_t* piece = list + 2 + 6 * p;
    const int shape = piece[1] >> 6;
    if (shape == 3) continue;
    const int size = piece[3] >> 6;
    const int w = kObjWidth[shape][size], h = kObjHeight[shape][size];
    // The x offset is a signed 9-bit number: 0x1F8 becomes -8.
    int xo = piece[2] | ((piece[3] & 1) << 8);
    if (xo & 0x100) xo -= 0x200;
    // Mirrors the piece's place about the object's origin: a 16-pixel piece at 0 moves to -16.
    if (object_flip) xo = -xo - w;
    const int yo = static_cast<int8_t>(piece[0]);
    const uint32_t first = base + (piece[4] | ((piece[5] & 3u) << 8));
    // A piece's own mirroring and the object's cancel each other out.
    const bool mirror = (((piece[3] >> 4) & 1) != 0) != object_flip;
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        const int sc = mirror ? w - 1 - c : c;
        // Tiles of a piece follow each other row by row: in a 16-pixel-wide piece, row 9 and
        // column 10 fall in tile 1 * 2 + 1 = 3.
        const uint32_t tile = first + static_cast<uint32_t>((r / 8) * (w / 8) + sc / 8);
        // OBJ memory holds 1024 tiles; a higher number would read past it.
        if (tile > 1023) continue;
        const uint8_t* src = obj_tiles + 32 * tile;
        // The overlay replaces the sprite's first two tiles but keeps their top pixel row from the
        // original.
        if (overlay && (tile == base || tile == base + 1) && (r % 8) != 0) {
          const int ot = overlay_first + static_cast<int>(tile - base);
          if (g_art.tiles_c.size() < 32u * static_cast<size_t>(ot + 1)) continue;
          src = g_art.tiles_c.data() + 32 * ot;
        }
        const uint32_t idx = tile_index(src, sc % 8, r % 8);
        // The sprite's origin is the middle of the frame's lower edge.
        if (idx) t.put(x + 24 + xo + c, y0 + 40 + yo + r, palette[idx]);
      }
    }
  }
}

// The list's dimming: each channel v = (c >> 3) - (c >> 4) widened back.
uint32_t dim_pixel(uint32_t p) {
  // Roughly halves the brightness: 255 gives 31 - 15 = 16, widened to 132. Alpha is forced opaque.
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t c = (p >> shift) & 0xFF;
    const uint32_t v = (c >> 3) - (c >> 4);
    out |= ((v << 3) | (v >> 2)) << shift;
  }
  return out;
}

bool latched_registers(uint16_t regs[5]) {
  const gba::Ppu* ppu = current_ppu();
  if (!ppu || !ppu->out_valid) return false;
  // The display control register and the four background control registers.
  const int offsets[5] = {0x00, 0x08, 0x0A, 0x0C, 0x0E};
  for (int k = 0; k < 5; ++k) regs[k] = static_cast<uint16_t>(gba::le16(ppu->out_regs + offsets[k]));
  return true;
}

}  // namespace

bool decode_archive_all(const uint8_t* image, uint32_t size, uint32_t archive, std::vector<uint8_t>* out) {
  const int count = a7_archive_count(image, size, archive);
  if (count <= 0 || !out) return false;
  std::vector<uint8_t> entry;
  for (int k = 0; k < count; ++k) {
    if (!a7_archive_decode(image, size, archive, static_cast<uint32_t>(k), &entry)) return false;
    // Entries are joined end to end, so tile numbers run on across entry borders.
    out->insert(out->end(), entry.begin(), entry.end());
  }
  return true;
}

bool roster_screen_shown() {
  uint16_t r[5];
  // The register values serve as the screen's fingerprint; all five must match exactly.
  return latched_registers(r) && r[0] == 0x9F40 && r[1] == 0x2F03 && r[2] == 0x2E02 && r[3] == 0x2D08 &&
         r[4] == 0x2C09;
}

bool shop_screen_shown() {
  uint16_t r[5];
  // Unlike the roster test, this looks only at the background mode bits of the control register,
  // so layers switched on or off do not matter.
  return latched_registers(r) && (r[0] & 7) == 0 && r[1] == 0x2E03 && r[2] == 0x2D0A && r[3] == 0x2B08 &&
         r[4] == 0x2A09;
}

int32_t build_unit_list(PageCanvas* canvas, uint32_t* on_unit) {
  const UnitListCalls& game = unit_list_calls();
  if (on_unit) *on_unit = 0;
  g_shop_grid_top.store(0, std::memory_order_relaxed);
  if (!g_art.load_tried) load_art();
  uint32_t image_size = 0;
  const uint8_t* image = rom_image(&image_size);
  gba::GbaBus* bus = current_bus();
  if (!g_art.ready || !image || !bus || !canvas) return 0;
  const uint8_t* ewram = bus->ewram;

  const bool shop = shop_screen_shown();
  // Stored before the page is chosen, so the flag is also cleared when the shop closes.
  g_unit_list_shop_screen.store(shop, std::memory_order_relaxed);
  if (roster_screen_shown() || shop || game.profile_screen_active()) return paint_unit_list(canvas, ewram, shop);

  {
    std::lock_guard<std::mutex> lock(g_unit_list_mutex);
    g_unit_list_is_roster = false;
  }
  const uint32_t mode = bus->iwram[rel::kListModeByte - 0x03000000];
  if (game.battle_prep() || game.in_battle()) return 0;
  if (mode != 1 && mode != 4) return 0;
  if (game.acting_unit_in_action() && ew8(ewram, rel::kListCommandByte) != 5) return 0;
  // Mode 4 counts only as a continuation of mode 1.
  if (mode == 4 && !g_unit_list_mode1_seen) return 0;
  const uint32_t table = ew32(ewram, rel::kListBattleTablePointer);
  // Checks the whole table once, so the loop can read its entries without further tests.
  if (!in_ewram(table, kBattleEntryCount * kBattleEntrySize)) return 0;

  const gba::Ppu* ppu = current_ppu();
  // Prefers the copies kept with the last composed frame over live memory, which may already hold
  // the next frame's tiles.
  const bool copies = ppu && ppu->out_copies_valid;
  const uint8_t* obj_tiles = copies ? ppu->out_obj_vram : bus->vram + 0x10000;
  const uint8_t* obj_palette = copies ? ppu->out_palette + 0x200 : bus->palette + 0x200;

  // Stays 0 when either pointer on the way to the acting unit's record is unusable.
  uint32_t acting_side = 0;
  const uint32_t acting = ew32(ewram, rel::kListActingEntryPointer);
  if (in_ewram(acting, 4)) {
    const uint32_t r = ew32(ewram, acting);
    if (in_ewram(r, UnitRecord::kSize)) acting_side = ew8(ewram, r + UnitRecord::kFlags) >> 7;
  }

  int cx = 0, cy = 0;
  // The cursor is queried only in mode 1 and when the caller wants the unit.
  const bool lookup = mode == 1 && on_unit && game.cursor_tile(&cx, &cy);

  std::vector<UnitListEntry> groups[2];
  for (uint32_t k = 0; k < kBattleEntryCount; ++k) {
    const uint32_t e = table + kBattleEntrySize * k;
    const uint32_t r = ew32(ewram, e);
    if (!in_ewram(r, UnitRecord::kSize)) continue;
    const int32_t hp = static_cast<int32_t>(ew16(ewram, r + UnitRecord::kHp));
    const int32_t hp_max = static_cast<int32_t>(ew16(ewram, r + UnitRecord::kHpMax));
    // Leaves out empty and defeated units, and keeps a zero maximum away from the gauge's
    // division.
    if (ew8(ewram, r + UnitRecord::kCharacter) == 0 || hp == 0 || hp_max == 0) continue;
    const int32_t order_key = static_cast<int32_t>(ew8(ewram, r + UnitRecord::kOrderKey));
    const uint8_t side = static_cast<uint8_t>(ew8(ewram, r + UnitRecord::kFlags) >> 7);
    bool overlay = false, badge = false;
    const uint32_t rel_offset = r - rel::kListBattleRoster;
    // A record below the roster wraps to a large offset and fails; the remainder test admits only
    // record starts, so the division gives a valid index into the side table.
    if (rel_offset <= 1663 && rel_offset % UnitRecord::kSize == 0) {
      const uint32_t s = rel::kListSideTable + UnitSide::kSize * (rel_offset / UnitRecord::kSize);
      overlay = ew8(ewram, s + UnitSide::kChanceLimit) != 0 && side == acting_side;
      badge = (ew8(ewram, s + UnitSide::kChanceBlocked) & 1) != 0;
    } else {
      badge = side == 0 && order_key == 1;
    }
    // Positions are in units of 1/32 tile: 101 >> 5 is tile 3.
    if (lookup && static_cast<int>(ew16(ewram, e + 0x10) >> 5) == cx &&
        static_cast<int>(ew16(ewram, e + 0x14) >> 5) == cy)
      *on_unit = r;
    groups[side].push_back(
        {static_cast<int32_t>(k), e - kEwramBase, order_key, hp, hp_max, side, overlay, badge});
  }
  for (auto& g : groups) {
    std::stable_sort(g.begin(), g.end(), [](const UnitListEntry& a, const UnitListEntry& b) {
      // Units with the overlay go last within their side; equal keys keep the table's order.
      if (a.overlay != b.overlay) return !a.overlay;
      return a.order_key < b.order_key;
    });
  }

  // Each side puts two units in a row and the longer side decides: 10 against 4 units give 5 rows,
  // or 5 * 44 + 8 = 228 pixels before clamping.
  const size_t rows = std::max((groups[0].size() + 1) / 2, (groups[1].size() + 1) / 2);
  const int height = std::clamp(static_cast<int>(rows) * kCellPitch + 8, kPageHeight, kMaxRows);
  const Target target{canvas, height};

  for (int r = 0; r < (height + 7) / 8; ++r)
    for (int c = 0; c <= 30; ++c) paint_tile(target, g_art.tiles_a, 5 + (c + 2 * r) % 4, 8 * c, 8 * r, g_art.palettes + 64);

  std::vector<UnitListSlot> slots;
  const int palettes[2] = {4, 7};
  const int base_x[2] = {14, 138};
  for (int side = 0; side < 2; ++side) {
    const uint32_t* palette = g_art.palettes + 16 * palettes[side];
    for (size_t i = 0; i < groups[side].size(); ++i) {
      const UnitListEntry& u = groups[side][i];
      const int y0 = static_cast<int>(i / 2) * kCellPitch;
      // Takes effect only when the height was cut to 1024: a 24th row would start at 1012 and not
      // fit.
      if (y0 + 47 >= height) break;
      const int x = base_x[side] + 48 * static_cast<int>(i % 2);
      const uint32_t e = kEwramBase + u.entry_offset;
      paint_frame(target, x, y0, palette);
      paint_gauge(target, x, y0, u.hp, u.hp_max);
      paint_sprite(target, ewram, image, image_size, e, u.overlay, x, y0, obj_tiles, obj_palette);
      if (u.badge)
        for (int k = 0; k < 4; ++k)
          paint_tile(target, g_art.tiles_a, 242 + k, x + 8 + 8 * k, y0 + 41, g_art.palettes + 16 * 12);
      // Records the frame's top, not the cell's, so taps line up with what is drawn.
      slots.push_back({x, y0 + 8, u.slot, ew32(ewram, e)});
    }
  }

  if (on_unit && *on_unit != 0) {
    const UnitListSlot* hit = nullptr;
    for (const UnitListSlot& s : slots)
      if (s.unit == *on_unit) hit = &s;
    if (hit) {
      const int bx = hit->x - 2, by = hit->y - 2;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < kPageWidth; ++x) {
          const bool in_x = x >= bx && x <= bx + 42, in_y = y >= by && y <= by + 42;
          const bool corner = (x == bx || x == bx + 42) && (y == by || y == by + 42);
          // Everything outside a 43 x 43 box around the unit is dimmed, and so are the box's four
          // corner pixels, which rounds it off.
          if (in_x && in_y && !corner) continue;
          PageCanvas& p = canvas[static_cast<size_t>(y) * kPageWidth + static_cast<size_t>(x)];
          p = dim_pixel(p);
        }
      }
    }
  }

  {
    // The lock covers just the move; painting is already finished.
    std::lock_guard<std::mutex> lock(g_unit_list_mutex);
    g_unit_list_slots = std::move(slots);
  }
  return height;
}

namespace unit_list_detail {
// Clearing load_tried as well makes the next build decode the art again.
void reset_builder_for_tests() { g_art = ListArt{}; }
}  // namespace unit_list_detail

}  // namespace zan
