// The frame pipeline: the per-line driver (affine latches, frame skip, frame
// record, capture pointers, margin lines), whole-frame drawing, restore after
// an excursion, and composition at VBlank with its optional hash log.
#include <cstdio>
#include <cstring>

#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "console/ppu_render.h"
#include "console/ppu_wide.h"
#include "runtime/env.h"

namespace gba {

namespace {

inline uint16_t rd16(const uint8_t* p, uint32_t off) {
  return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}
// The top byte is made unsigned before its shift, since a byte of 0x80 or more shifted by 24 does
// not fit a signed int.
inline uint32_t rd32(const uint8_t* p, uint32_t off) {
  return p[off] | (p[off + 1] << 8) | (p[off + 2] << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}
inline uint64_t rd64(const uint8_t* p, uint32_t off) {
  return rd32(p, off) | (static_cast<uint64_t>(rd32(p, off + 4)) << 32);
}
inline void wr32(uint8_t* p, uint32_t off, uint32_t v) {
  p[off] = static_cast<uint8_t>(v);
  p[off + 1] = static_cast<uint8_t>(v >> 8);
  p[off + 2] = static_cast<uint8_t>(v >> 16);
  p[off + 3] = static_cast<uint8_t>(v >> 24);
}
// The left shift drops bits 28 to 31 and brings bit 27 to the sign; the right shift copies it back
// down. 0x0FFFFFFF becomes -1, while 0x07FFFFFF stays positive.
inline int32_t sext28(uint32_t v) { return static_cast<int32_t>(v << 4) >> 4; }

// Mask bits 0 to 4 land on DISPCNT bits 8 to 12, the enables of BG0 to BG3 and the sprites. A mask
// of 0x10 clears 0x1000 and so hides the sprites.
uint16_t apply_hide_mask(uint16_t dispcnt) {
  const uint32_t hide = static_cast<uint32_t>(g_debug_layer_hide_mask) & 0x1F;
  return static_cast<uint16_t>(dispcnt & ~(hide << 8));
}

// Loads the latch from the register when asked, writes into the line's
// register copy (when the line is drawn) the reference point that makes
// reference + line x step equal the latch, then advances the latch by one
// line.
void advance_latch(int32_t& latch, uint8_t& latched, uint8_t& dirty, uint32_t line,
                   const uint8_t* regs, uint8_t* local, uint32_t reg_off, uint32_t step_off) {
  const int32_t step = static_cast<int16_t>(rd16(regs, step_off));
  // `dirty` comes from `mark_affine_reload`, so a reference point written in mid-frame takes
  // effect from the next line driven. `init` clears `latched`, which makes a start in mid-frame
  // load the register too.
  if (line == 0 || !latched || dirty) {
    latch = sext28(rd32(regs, reg_off));
    latched = 1;
  }
  if (local != nullptr) {
    const uint32_t start = static_cast<uint32_t>(latch) - line * static_cast<uint32_t>(step);
    wr32(local, reg_off, start & 0x0FFFFFFF);
  }
  latch = static_cast<int32_t>(static_cast<uint32_t>(latch) + static_cast<uint32_t>(step));
  dirty = 0;
}

// Sprite captures depend on scene layers being on. Apart from the tag map, a pointer that is not
// wanted is left alone, and so relies on `clear_capture` having nulled it after the previous draw.
void point_capture(Ppu& p) {
  g_ppu_cap_tag_map = g_ppu_capture_tags ? p.tag_map : nullptr;
  if (g_ppu_scene_layers) {
    g_ppu_cap_layer_rgb = p.layer_rgb;
    g_ppu_cap_line_table = p.line_table;
    if (g_ppu_capture_sprites) {
      g_ppu_cap_sprite_rgb = p.sprite_rgb;
      g_ppu_cap_sprite_tags = p.sprite_tags;
    }
  }
  if (g_ppu_capture_lines) {
    g_ppu_cap_obj_x = p.cap_obj_x;
    g_ppu_cap_obj_y = p.cap_obj_y;
    g_ppu_cap_obj_frame = p.cap_obj_frame;
    // This is the stamp that `compose_frame` compares with the frame number to tell which sprites
    // were drawn in this frame.
    g_ppu_cap_frame = p.frame;
  }
}

void clear_capture() {
  g_ppu_cap_tag_map = nullptr;
  g_ppu_cap_layer_rgb = nullptr;
  g_ppu_cap_line_table = nullptr;
  g_ppu_cap_sprite_rgb = nullptr;
  g_ppu_cap_sprite_tags = nullptr;
  g_ppu_cap_obj_x = nullptr;
  g_ppu_cap_obj_y = nullptr;
  g_ppu_cap_obj_frame = nullptr;
}

// x counts buffer columns from the left edge of the overscan, y counts display lines from the top
// of the 160-line picture, and both ends are exclusive. With left overscan 16 and side margins of
// 40, x runs from 16 to 336; a top margin of 20 makes y0 -20.
void set_view_box(const Ppu& p) {
  g_ppu_view_box.x0 = static_cast<int32_t>(p.overscan[0]);
  g_ppu_view_box.x1 = static_cast<int32_t>(p.overscan[0] + p.view_width());
  g_ppu_view_box.y0 = -static_cast<int32_t>(p.margin_top);
  g_ppu_view_box.y1 = 160 + static_cast<int32_t>(p.margin_bottom);
  g_ppu_view_box_on = 1;
}

bool any_overscan(const uint32_t o[4]) { return (o[0] | o[1] | o[2] | o[3]) != 0; }

void refresh_obj_repeat(uint16_t dispcnt, const uint8_t* oam) {
  g_ppu_obj_repeat_any = 0;
  // On this return the per-sprite flags keep their old values, so they count only while
  // `g_ppu_obj_repeat_any` is 1.
  if (!g_ppu_obj_repeat || !(dispcnt & 0x1000)) return;
  for (int32_t j = 0; j < 128; ++j) {
    const uint16_t a0 = rd16(oam, j * 8);
    const uint16_t a1 = rd16(oam, j * 8 + 2);
    const uint16_t a2 = rd16(oam, j * 8 + 4);
    uint8_t v = 0;
    // The hook is asked about regular, enabled sprites only: bit 8 of attribute 0 marks an affine
    // sprite, and bit 9 without bit 8 a disabled one.
    if (!(a0 & 0x100) && (a0 & 0x300) != 0x200) {
      v = static_cast<uint8_t>(g_ppu_obj_repeat(j, a0, a1, a2));
    }
    g_ppu_obj_repeat_flags[j] = v;
    if (v) g_ppu_obj_repeat_any = 1;
  }
}

constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

uint64_t fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = kFnvBasis;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= kFnvPrime;
  }
  return h;
}

// The compose hash log named by QUILLON_COMPOSE_HASH, opened on first use.
FILE* compose_log() {
  // The static is initialised once, so an unset variable or a failed open is remembered as null
  // and not tried again.
  static FILE* file = [] {
    const char* path = env_text("QUILLON_COMPOSE_HASH");
    return (path && *path) ? std::fopen(path, "w") : nullptr;
  }();
  return file;
}

// Draws row `line` of the 240-wide frame. A forced-blank row that already
// holds the fill is left as it is, so a frame of such rows leaves the
// picture unchanged and its composition need not copy it.
void draw_row_240(Ppu& p, uint32_t line, uint16_t dispcnt, const uint8_t* regs, const uint8_t* vram,
                  const uint8_t* oam, const uint8_t* palette) {
  const bool blank = (dispcnt & kDispcntForcedBlank) != 0;
  if (blank && p.row_blank_fill[line]) return;
  render_line_240(p.frame_rgb, line, dispcnt, regs, vram, oam, palette);
  p.row_blank_fill[line] = blank ? 1 : 0;
  p.out_copy_current = 0;
}

}  // namespace

void render_scanline(Ppu& p, uint32_t line, uint16_t dispcnt, const uint8_t* regs,
                     const uint8_t* vram, const uint8_t* oam, const uint8_t* palette) {
  // Keeps the index within `line_recs` and `row_blank_fill`, which have 160 entries each.
  if (line > 159) return;
  const uint16_t eff = apply_hide_mask(dispcnt);
  // A forced-blank row that keeps its fill reads no registers: its register
  // copy is not made.
  const bool fill_kept = !p.has_margins() && !p.margins_changed && (eff & kDispcntForcedBlank) != 0 &&
                         p.row_blank_fill[line] != 0;
  // The renderers get a copy because `advance_latch` rewrites the reference points in it; the
  // caller's registers stay untouched.
  uint8_t local_regs[0x60];
  // A null copy reaches only `draw_row_240`, which returns before using it: the condition above
  // rules out margins and a redraw of earlier rows.
  uint8_t* const local = fill_kept ? nullptr : local_regs;
  if (local) std::memcpy(local, regs, sizeof(local_regs));

  // The reference points advance on skipped frames too.
  advance_latch(p.bg2x_latch, p.bg2x_latched, p.bg2x_dirty, line, regs, local, 0x28, 0x22);
  advance_latch(p.bg2y_latch, p.bg2y_latched, p.bg2y_dirty, line, regs, local, 0x2C, 0x26);
  advance_latch(p.bg3x_latch, p.bg3x_latched, p.bg3x_dirty, line, regs, local, 0x38, 0x32);
  advance_latch(p.bg3y_latch, p.bg3y_latched, p.bg3y_dirty, line, regs, local, 0x3C, 0x36);

  if (line == 0) {
    // A period of 3 draws frames 0, 3 and 6 and skips those between. Periods 0 and 1 draw every
    // frame, and testing the period first also avoids a division by zero.
    p.skip_frame = p.skip_period >= 2 && (p.frame % p.skip_period) != 0;
    p.update_overscan();
    if (p.skip_frame) return;
    p.lines_rendered = 1;
    p.scene_line_count = 0;
  } else {
    if (p.skip_frame) return;
    p.lines_rendered = line + 1;
  }

  // OAM, VRAM and palette are kept as pointers, so `compose_frame` reads their contents as they
  // are at composition. The registers below are copied as of this line.
  p.rec_oam = oam;
  p.rec_vram = vram;
  p.rec_palette = palette;
  p.rec_dispcnt = eff;
  p.rec_bg0hofs = rd16(regs, kBg0hofs) & 0x1FF;
  p.rec_bg0vofs = rd16(regs, kBg0vofs) & 0x1FF;
  p.rec_scene_layers = static_cast<uint32_t>(g_ppu_scene_layers);
  p.rec_bldcnt = rd16(regs, kBldcnt);
  p.rec_bldy = rd16(regs, kBldy);
  p.rec_bldalpha = rd16(regs, kBldalpha);
  std::memcpy(p.rec_regs, regs, sizeof(p.rec_regs));
  LineRecord& rec = p.line_recs[line];
  rec.win_hv = rd64(regs, kWin0h);
  rec.win_ctrl = rd32(regs, kWinin);
  rec.dispcnt = eff;
  p.line_rec_count = line == 0 ? 1 : p.line_rec_count + 1;

  point_capture(p);

  const bool redo = p.margins_changed && line != 0;
  p.margins_changed = 0;

  if (!p.has_margins()) {
    if (redo) {
      // The earlier rows are drawn again with the current line's registers, as the line records
      // hold only window and display state.
      for (uint32_t l = 0; l < line; ++l) draw_row_240(p, l, eff, local, vram, oam, palette);
    }
    draw_row_240(p, line, eff, local, vram, oam, palette);
  } else {
    p.forget_frame_writes();
    g_ppu_view_top = static_cast<int32_t>(p.margin_top);
    g_ppu_view_bottom = static_cast<int32_t>(p.margin_bottom);
    if (any_overscan(p.overscan)) {
      set_view_box(p);
    } else {
      g_ppu_view_box_on = 0;
    }
    if (g_ppu_scene_layers) p.scene_line_count += redo ? line + 1 : 1;
    if (line == 0 || redo) refresh_obj_repeat(eff, oam);

    const int32_t top = static_cast<int32_t>(p.margin_top + p.overscan[2]);
    const int32_t l = static_cast<int32_t>(line);
    if (redo) {
      for (int32_t m = -top; m < l; ++m) {
        p.render_trimmed_line(p.frame_rgb, static_cast<uint32_t>(m + top), m, eff, local, vram, oam, palette);
      }
    }
    p.render_trimmed_line(p.frame_rgb, static_cast<uint32_t>(l + top), l, eff, local, vram, oam, palette);
    if (line == 0 && !redo) {
      for (int32_t m = -1; m >= -top; --m) {
        p.render_trimmed_line(p.frame_rgb, static_cast<uint32_t>(m + top), m, eff, local, vram, oam, palette);
      }
    }
    if (line == 159) {
      const int32_t last = 159 + static_cast<int32_t>(p.margin_bottom + p.overscan[3]);
      for (int32_t m = 160; m <= last; ++m) {
        p.render_trimmed_line(p.frame_rgb, static_cast<uint32_t>(m + top), m, eff, local, vram, oam, palette);
      }
    }
    g_ppu_view_box_on = 0;
  }

  clear_capture();
}

void Ppu::update_overscan() {
  if (has_margins() && g_ppu_scene_layers) {
    for (int i = 0; i < 4; ++i) {
      const uint32_t want = static_cast<uint32_t>(g_ppu_overscan[i]);
      // The limit of 48 on each side keeps the largest view, 480 x 280, within the 576 x 376 frame
      // buffers.
      overscan[i] = want > kPpuMaxOverscan ? kPpuMaxOverscan : want;
    }
  } else {
    std::memset(overscan, 0, sizeof(overscan));
  }
  if (g_ppu_line_trim && (overscan[0] || overscan[1])) {
    uint32_t n = view_height() + overscan[2] + overscan[3];
    if (n > kPpuMaxFrameHeight) n = kPpuMaxFrameHeight;
    // Copied, so that each row of the frame is cut by the table as it stood at this call.
    std::memcpy(line_trim, g_ppu_line_trim, n);
    line_trim_valid = 1;
  } else {
    line_trim_valid = 0;
  }
}

void Ppu::render_trimmed_line(uint8_t* fb, uint32_t row, int32_t line_no, uint16_t dispcnt,
                              const uint8_t* regs, const uint8_t* vram, const uint8_t* oam,
                              const uint8_t* palette) {
  forget_frame_writes();
  const uint32_t ol = overscan[0], orr = overscan[1];
  const uint32_t fw = frame_width();
  // 255 means no trim, as it exceeds the largest overscan of 48.
  const uint32_t t = (line_trim_valid && row < kPpuMaxFrameHeight) ? line_trim[row] : 255;
  if (t >= (ol > orr ? ol : orr)) {
    render_line_wide(fb, row, line_no, dispcnt, regs, vram, oam, palette, fw, margin_left + ol);
    return;
  }
  // Example: overscan 32 left and 16 right with a trim of 20 keeps 20 and 16 columns, so 12 are
  // blanked on the left and none on the right.
  const uint32_t use_l = ol < t ? ol : t;
  const uint32_t use_r = orr < t ? orr : t;
  const uint32_t lb = ol - use_l, rb = orr - use_r;
  const size_t row_px = static_cast<size_t>(row) * fw;

  auto blank = [&](uint32_t x0, uint32_t n) {
    std::memset(fb + (row_px + x0) * 3, 0, n * 3);
    if (g_ppu_cap_layer_rgb) std::memset(g_ppu_cap_layer_rgb + (row_px + x0) * 3, 0, n * 3);
    if (g_ppu_cap_tag_map) std::memset(g_ppu_cap_tag_map + row_px + x0, 255, n);
    if (g_ppu_cap_sprite_tags) std::memset(g_ppu_cap_sprite_tags + row_px + x0, 255, n);
  };
  blank(0, lb);
  blank(fw - rb, rb);

  // Draw the narrowed row as row 0 of buffers that start at its first pixel.
  uint8_t* const saved_tag = g_ppu_cap_tag_map;
  uint8_t* const saved_layer = g_ppu_cap_layer_rgb;
  uint8_t* const saved_table = g_ppu_cap_line_table;
  uint8_t* const saved_sprite = g_ppu_cap_sprite_rgb;
  uint8_t* const saved_sprite_tags = g_ppu_cap_sprite_tags;
  const PpuViewBox saved_box = g_ppu_view_box;
  const size_t at = row_px + lb;
  if (g_ppu_cap_tag_map) g_ppu_cap_tag_map += at;
  if (g_ppu_cap_layer_rgb) g_ppu_cap_layer_rgb += at * 3;
  // The line table has three bytes per row rather than per pixel, so it moves by the row number
  // alone.
  if (g_ppu_cap_line_table) g_ppu_cap_line_table += static_cast<size_t>(row) * 3;
  if (g_ppu_cap_sprite_rgb) g_ppu_cap_sprite_rgb += at * 3;
  if (g_ppu_cap_sprite_tags) g_ppu_cap_sprite_tags += at;
  // Column 0 of the narrowed row is column `lb` of the full one, so the box moves left by as much.
  g_ppu_view_box.x0 -= static_cast<int32_t>(lb);
  g_ppu_view_box.x1 -= static_cast<int32_t>(lb);

  render_line_wide(fb + at * 3, 0, line_no, dispcnt, regs, vram, oam, palette,
                   view_width() + use_l + use_r, margin_left + use_l);

  // The next row computes its offsets from the start of the buffers, so the shifted pointers must
  // not outlive this call.
  g_ppu_cap_tag_map = saved_tag;
  g_ppu_cap_layer_rgb = saved_layer;
  g_ppu_cap_line_table = saved_table;
  g_ppu_cap_sprite_rgb = saved_sprite;
  g_ppu_cap_sprite_tags = saved_sprite_tags;
  g_ppu_view_box = saved_box;
}

void Ppu::render_frame(uint8_t* out, uint16_t dispcnt, const uint8_t* regs, const uint8_t* vram,
                       const uint8_t* oam, const uint8_t* palette) {
  // `out` may be another buffer, and then the marks that describe `frame_rgb` still hold.
  if (out == frame_rgb) forget_frame_writes();
  if (!has_margins()) {
    for (uint32_t l = 0; l < 160; ++l) render_line_240(out, l, dispcnt, regs, vram, oam, palette);
    return;
  }
  g_ppu_view_top = static_cast<int32_t>(margin_top);
  g_ppu_view_bottom = static_cast<int32_t>(margin_bottom);
  const uint32_t w = view_width(), h = view_height();
  for (uint32_t r = 0; r < h; ++r) {
    render_line_wide(out, r, static_cast<int32_t>(r) - static_cast<int32_t>(margin_top), dispcnt, regs,
                     vram, oam, palette, w, margin_left);
  }
}

void Ppu::render_frame_trimmed(uint16_t dispcnt, const uint8_t* regs, const uint8_t* vram,
                               const uint8_t* oam, const uint8_t* palette) {
  update_overscan();
  // Without overscan the frame and the view have the same row width, so the untrimmed path writes
  // the same layout.
  if (!any_overscan(overscan)) {
    render_frame(frame_rgb, dispcnt, regs, vram, oam, palette);
    return;
  }
  set_view_box(*this);
  g_ppu_view_top = static_cast<int32_t>(margin_top);
  g_ppu_view_bottom = static_cast<int32_t>(margin_bottom);
  const int32_t top = static_cast<int32_t>(overscan[2] + margin_top);
  const uint32_t fh = frame_height();
  for (uint32_t r = 0; r < fh; ++r) {
    render_trimmed_line(frame_rgb, r, static_cast<int32_t>(r) - top, dispcnt, regs, vram, oam, palette);
  }
  g_ppu_view_box_on = 0;
}

// Draws and composes a whole frame from a single register state. The affine latches neither
// advance nor take part, and all 160 line records are alike.
void Ppu::render_full_frame(uint16_t dispcnt, const uint8_t* regs, const uint8_t* vram,
                            const uint8_t* oam, const uint8_t* palette) {
  const uint16_t eff = apply_hide_mask(dispcnt);
  point_capture(*this);
  render_frame_trimmed(eff, regs, vram, oam, palette);
  scene_line_count = (has_margins() && g_ppu_scene_layers) ? 160 : 0;
  rec_oam = oam;
  rec_vram = vram;
  rec_palette = palette;
  rec_dispcnt = eff;
  rec_bg0hofs = rd16(regs, kBg0hofs) & 0x1FF;
  rec_bg0vofs = rd16(regs, kBg0vofs) & 0x1FF;
  rec_scene_layers = static_cast<uint32_t>(g_ppu_scene_layers);
  rec_bldcnt = rd16(regs, kBldcnt);
  rec_bldy = rd16(regs, kBldy);
  rec_bldalpha = rd16(regs, kBldalpha);
  std::memcpy(rec_regs, regs, sizeof(rec_regs));
  LineRecord rec;
  rec.win_hv = rd64(regs, kWin0h);
  rec.win_ctrl = rd32(regs, kWinin);
  rec.dispcnt = eff;
  for (auto& r : line_recs) r = rec;
  line_rec_count = 160;
  clear_capture();
  // `compose_frame` returns at once on a skipped frame, so a skip left over from the line driver
  // has to be cancelled first.
  skip_frame = 0;
  compose_frame();
}

// `picture` holds rows of the view's width without overscan. `out_rgb` takes it in one piece,
// while in `frame_rgb` each row is set inside the overscan border, which keeps its old pixels.
void Ppu::restore_frame(const uint8_t* picture) {
  forget_frame_writes();
  const uint32_t w = view_width(), h = view_height(), fw = frame_width();
  for (uint32_t r = 0; r < h; ++r) {
    std::memcpy(frame_rgb + (static_cast<size_t>(r + overscan[2]) * fw + overscan[0]) * 3,
                picture + static_cast<size_t>(r) * w * 3, w * 3);
  }
  std::memcpy(out_rgb, picture, static_cast<size_t>(w) * h * 3);
  out_valid = 1;
}

void Ppu::compose_frame() {
  // A skipped frame leaves the previous composed picture and its copies in place.
  if (skip_frame) return;
  const uint32_t w = view_width(), h = view_height();
  const uint32_t fw = frame_width(), fh = frame_height();
  const size_t n = static_cast<size_t>(fw) * fh;
  const bool tags_on = g_ppu_capture_tags != 0;
  const bool layers_on = g_ppu_scene_layers != 0;
  const bool sprites_on = layers_on && g_ppu_capture_sprites;

  // Each log line holds the frame number, the pixel count and five hashes, with 0 for a capture
  // that is off. It is written before the margins are blacked out, so it describes the buffers as
  // drawn.
  if (FILE* log = compose_log()) {
    std::fprintf(log, "%llu %zu %016llx %016llx %016llx %016llx %016llx\n",
                 static_cast<unsigned long long>(frame), n,
                 static_cast<unsigned long long>(fnv1a(frame_rgb, 3 * n)),
                 static_cast<unsigned long long>(tags_on ? fnv1a(tag_map, n) : 0),
                 static_cast<unsigned long long>(layers_on ? fnv1a(layer_rgb, 3 * n) : 0),
                 static_cast<unsigned long long>(sprites_on ? fnv1a(sprite_rgb, 3 * n) : 0),
                 static_cast<unsigned long long>(sprites_on ? fnv1a(sprite_tags, n) : 0));
    std::fflush(log);
  }

  // A black game screen blacks out the margins too.
  if (has_margins()) {
    bool black = true;
    const size_t x0 = margin_left + overscan[0];
    for (uint32_t r = 0; r < 160 && black; ++r) {
      const uint8_t* p = frame_rgb + ((margin_top + overscan[2] + r) * static_cast<size_t>(fw) + x0) * 3;
      // 720 bytes are the 240 pixels of one picture row. The search ends at the first non-zero
      // byte, so a single lit pixel keeps the margins.
      for (uint32_t i = 0; i < 720; ++i) {
        if (p[i]) {
          black = false;
          break;
        }
      }
    }
    if (black) {
      forget_frame_writes();
      std::memset(frame_rgb, 0, 3 * n);
      if (layers_on) {
        std::memset(layer_rgb, 0, 3 * n);
        if (g_ppu_capture_sprites) std::memset(sprite_rgb, 0, 3 * n);
      }
      std::memset(line_table, 0, sizeof(line_table));
    }
  }

  if (any_overscan(overscan)) {
    for (uint32_t r = 0; r < h; ++r) {
      // Cuts the view out of the wider frame by skipping the overscan rows above and columns to
      // the left. The layer copy and the full tag map keep the frame's layout.
      const size_t src = static_cast<size_t>(r + overscan[2]) * fw + overscan[0];
      std::memcpy(out_rgb + static_cast<size_t>(r) * w * 3, frame_rgb + src * 3, w * 3);
      if (tags_on) std::memcpy(out_tag_map + static_cast<size_t>(r) * w, tag_map + src, w);
    }
    if (tags_on) std::memcpy(out_tag_map_full, tag_map, n);
    std::memcpy(out_layer_rgb, layer_rgb, 3 * n);
    // `out_rgb` now holds a cut-out, not the leading bytes of `frame_rgb`, so a later composition
    // without overscan must copy.
    out_copy_current = 0;
  } else {
    const uint32_t bytes = static_cast<uint32_t>(3 * n);
    // The size is compared as well, because a copy made for one frame size does not cover a larger
    // one. The plain view takes 240 x 160 x 3 = 115,200 bytes.
    if (!out_copy_current || out_copy_bytes != bytes) std::memcpy(out_rgb, frame_rgb, bytes);
    out_copy_current = 1;
    out_copy_bytes = bytes;
    if (tags_on) std::memcpy(out_tag_map, tag_map, n);
    if (layers_on) std::memcpy(out_layer_rgb, layer_rgb, 3 * n);
  }
  if (sprites_on) {
    std::memcpy(out_sprite_rgb, sprite_rgb, 3 * n);
    std::memcpy(out_sprite_tags, sprite_tags, n);
  }
  if (layers_on) {
    out_capture_valid = 1;
    out_sprite_capture_valid = g_ppu_capture_sprites ? 1 : 0;
    std::memcpy(out_line_table, line_table, sizeof(line_table));
  } else {
    // The buffers keep their old contents when capturing is off; these flags tell a reader not to
    // use them.
    out_capture_valid = 0;
    out_sprite_capture_valid = 0;
  }

  out_scene_complete = scene_line_count > 159;

  // The recorded pointers are null until a line or a full frame has been drawn after `reset`.
  if (g_ppu_capture_lines && rec_oam && rec_vram) {
    std::memcpy(out_oam, rec_oam, sizeof(out_oam));
    // Sprites count as drawn only if stamped with this frame's number, so composition has to run
    // before `step` moves `frame` on.
    for (int i = 0; i < 128; ++i) out_obj_drawn[i] = cap_obj_frame[i] == frame ? 1 : 0;
    std::memcpy(out_obj_x, cap_obj_x, sizeof(out_obj_x));
    std::memcpy(out_obj_y, cap_obj_y, sizeof(out_obj_y));
    // Sprite tiles start 0x10000 bytes into VRAM and fill 32 KB.
    std::memcpy(out_obj_vram, rec_vram + 0x10000, sizeof(out_obj_vram));
    out_dispcnt = rec_dispcnt;
    if (rec_palette) std::memcpy(out_palette, rec_palette, sizeof(out_palette));
    out_bldcnt = rec_bldcnt;
    out_bldy = rec_bldy;
    out_bldalpha = rec_bldalpha;
    out_copies_valid = 1;
  }

  std::memcpy(out_regs, rec_regs, sizeof(out_regs));
  out_scene_layers = rec_scene_layers;
  out_bg0hofs = rec_bg0hofs;
  out_bg0vofs = rec_bg0vofs;
  std::memcpy(out_line_recs, line_recs, sizeof(out_line_recs));
  out_frame = frame;
  out_line_recs_complete = line_rec_count == 160;
  // Kept with the picture because the layer and sprite copies use the frame's layout, and a reader
  // needs these widths to find the view in them.
  std::memcpy(out_overscan, overscan, sizeof(out_overscan));
  out_has_overscan = any_overscan(overscan);
  out_valid = 1;
  ++compose_count;
}

}  // namespace gba
