/*
 * Takes a per-frame copy of the emulated console's memory, sprite tables, blend registers and
 * layer pictures into the shared g_frame_capture, so later drawing can read one consistent frame.
 * capture_frame gathers pointers from the live bus and PPU through capture_source, and
 * capture_from copies what they point at, derives scroll, size, serial and BG2 values, then runs
 * the effect capture steps. The valid flag is dropped first and raised near the end. When BG2 is
 * dropped from the scene, its codes are removed from the captured map here, and from other maps on
 * request by capture_layer_codes.
 */
#include "zan/capture/capture.h"

#include "zan/capture/hud_glow.h"
#include "zan/capture/magic_circle.h"
#include "zan/capture/scene_state.h"

#include <cstdio>
#include <cstring>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "host/present_pipeline.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/actions/actions.h"
#include "zan/hooks/battle_view.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/sun_offsets.h"
#include "zan/settings/map_source.h"
#include "zan/warp/warp.h"
#include "zan/wide/circle_window.h"

namespace zan {

namespace {

// These sizes are copied without a length check, so each source pointer must have at least this
// many readable bytes.
constexpr size_t kEwramBytes = 0x40000;
constexpr size_t kIwramBytes = 0x8000;
constexpr size_t kOamBytes = 0x400;
constexpr size_t kObjTileBytes = 0x8000;
constexpr size_t kPaletteBytes = 0x400;

// Reads a little-endian halfword: bytes 0x34, 0x12 give 0x1234. The byte at offset + 1 must be
// readable too.
uint16_t reg16(const uint8_t* regs, size_t offset) {
  return static_cast<uint16_t>(regs[offset] | regs[offset + 1] << 8);
}

// Replaces the contents, keeping the capacity when it suffices.
void assign(std::vector<uint8_t>& out, const uint8_t* bytes, size_t size) {
  out.resize(size);
  // With size 0 nothing is copied, so a null source is harmless in that case.
  if (size) std::memcpy(out.data(), bytes, size);
}

// BG2 leaves the codes: a low or high nibble 2 becomes 0 (no code stays).
void remove_bg2(uint8_t* codes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    uint8_t c = codes[i];
    if (c == 255) continue;
    // Each nibble is tested on its own: 0x24 becomes 0x04, 0x12 becomes 0x10 and 0x22 becomes 0. A
    // second pass over the same codes changes nothing.
    if ((c & 0x0F) == 2) c &= 0xF0;
    if ((c & 0xF0) == 0x20) c &= 0x0F;
    codes[i] = c;
  }
}

// Map 117's BG2 mask: 1 where BG2 is in front, 2 where it lies beneath
// (or an OBJ over a blue under-pixel).
void build_bg2_mask(FrameCapture& c) {
  // Needs the codes before remove_bg2 has run, since it looks for the nibbles that remove_bg2
  // clears.
  const size_t n = c.codes.size();
  c.bg2_mask.assign(n, 0);
  const size_t under_pixels = c.under.size() / 3;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t code = c.codes[i];
    if (code == 255) continue;
    if ((code & 0x0F) == 2) {
      c.bg2_mask[i] = 1;
    } else if ((code >> 4) == 2) {
      c.bg2_mask[i] = 2;
    } else if (code == 4 && c.under_valid && i < under_pixels) {
      const uint8_t* p = c.under.data() + i * 3;
      // Blue must lead red by more than 40 and green by more than 10: (100, 120, 141) passes,
      // while (100, 131, 141) fails on green.
      if (p[2] > p[0] + 40 && p[2] > p[1] + 10) c.bg2_mask[i] = 2;
    }
  }
}

bool hash_line_on() {
  // The environment is read on the first call and the answer kept, so a later change has no
  // effect.
  static const bool on = env_switch("ZAN_PERSP_HASH", EnvSwitch::OnUnlessLeadingZero);
  return on;
}

// Mixes whole 32-bit words instead of single bytes, so its result differs from capture_hash over
// the same memory. The offset is added in unsigned arithmetic, which is well defined for negative
// scrolls: -1 becomes 0xFFFF.
uint32_t scalar_hash(const FrameCapture& c) {
  const int32_t values[10] = {c.view_scroll[0], c.view_scroll[1], c.bg0_scroll[0], c.bg0_scroll[1],
                              c.view_box[0],    c.view_box[1],    c.view_box[2],   c.view_box[3],
                              c.frame_size[0],  c.frame_size[1]};
  uint32_t h = 0x811C9DC5u;
  for (int32_t v : values) {
    h ^= static_cast<uint32_t>(v) + 0x10000u;
    h *= 0x01000193u;
  }
  return h;
}

void print_hash_line(const FrameCapture& c) {
  std::fprintf(stderr,
               "zan-capture serial=%lu ew=%08x iw=%08x oam=%08x tiles=%08x under=%08x codes=%08x scalars=%08x "
               "strike=%.3f look=%.3f,%.3f\n",
               static_cast<unsigned long>(c.serial), capture_hash(c.blocks[0].data(), c.blocks[0].size()),
               capture_hash(c.blocks[1].data(), c.blocks[1].size()),
               capture_hash(c.blocks[2].data(), c.blocks[2].size()),
               capture_hash(c.blocks[3].data(), c.blocks[3].size()), capture_hash(c.under.data(), c.under.size()),
               capture_hash(c.codes.data(), c.codes.size()), scalar_hash(c),
               static_cast<double>(snap_strike_blend()), static_cast<double>(snap_look_angle(false)),
               static_cast<double>(snap_look_angle(true)));
  std::fflush(stderr);
}

// Holds one recoded map. The null source means the empty memo can never match, because
// capture_layer_codes returns early for a null src.
struct LayerCodesMemo {
  const uint8_t* source = nullptr;
  uint32_t serial = 0;
  std::vector<uint8_t> codes;
};
LayerCodesMemo g_layer_codes_memo;

}  // namespace

// 32-bit FNV-1a: xor the byte in, then multiply. Empty input returns the starting value
// 0x811C9DC5.
uint32_t capture_hash(const uint8_t* bytes, size_t size) {
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= 0x01000193u;
  }
  return h;
}

// Copies pointers, not the buffers behind them, so the result must be used while the bus and PPU
// buffers still hold this frame.
CaptureSource capture_source(const gba::Ppu& ppu, const gba::GbaBus& bus) {
  CaptureSource s{};
  s.ewram = bus.ewram;
  s.iwram = bus.iwram;
  s.vram = bus.vram;
  s.rom = bus.rom;
  s.rom_size = bus.rom_size;
  s.vcount = ppu.vcount;
  s.frame = ppu.frame;
  s.copies_valid = ppu.out_copies_valid != 0;
  s.oam = ppu.out_oam;
  s.obj_tiles = ppu.out_obj_vram;
  s.palette = ppu.out_palette;
  s.obj_drawn = ppu.out_obj_drawn;
  s.obj_x = ppu.out_obj_x;
  s.obj_y = ppu.out_obj_y;
  s.dispcnt = ppu.out_dispcnt;
  s.bldcnt = ppu.out_bldcnt;
  s.bldalpha = ppu.out_bldalpha;
  s.bldy = ppu.out_bldy;
  s.bg0hofs = ppu.out_bg0hofs;
  s.bg0vofs = ppu.out_bg0vofs;
  s.scene_layers = ppu.out_scene_layers;
  s.regs = ppu.out_regs;
  s.composed = ppu.out_valid != 0;
  s.line_records = ppu.out_line_recs;
  s.line_records_complete = ppu.out_line_recs_complete != 0;
  s.margins[0] = ppu.margin_left;
  s.margins[1] = ppu.margin_right;
  s.margins[2] = ppu.margin_top;
  s.margins[3] = ppu.margin_bottom;
  std::memcpy(s.overscan, ppu.out_overscan, sizeof s.overscan);
  s.picture = ppu.out_rgb;
  s.tags = ppu.out_tag_map;
  s.scene_layers_on = ppu.out_capture_valid != 0;
  s.sprite_layers_on = ppu.out_sprite_capture_valid != 0;
  s.under = ppu.out_layer_rgb;
  // The whole-frame code map is kept apart only when the frame had overscan.
  s.codes = ppu.out_has_overscan ? ppu.out_tag_map_full : ppu.out_tag_map;
  s.line_colours = ppu.out_line_table;
  return s;
}

void capture_frame() {
  // Cleared before the null checks, so a missing bus or PPU leaves no earlier capture marked
  // valid.
  g_frame_capture.valid = 0;
  gba::GbaBus* bus = current_bus();
  gba::Ppu* ppu = current_ppu();
  if (!bus || !ppu) return;
  capture_from(capture_source(*ppu, *bus));
}

void capture_from(const CaptureSource& s) {
  FrameCapture& c = g_frame_capture;
  c.valid = 0;

  assign(c.blocks[0], s.ewram, kEwramBytes);
  // Patches the copy just made, so it has to follow the EWRAM assign, which would overwrite it.
  map_source_patch_snapshot(c.blocks[0].data(), c.blocks[0].size());
  assign(c.blocks[1], s.iwram, kIwramBytes);

  if (s.copies_valid) {
    c.video_valid = 1;
    assign(c.blocks[2], s.oam, kOamBytes);
    assign(c.blocks[3], s.obj_tiles, kObjTileBytes);
    assign(c.blocks[4], s.palette, kPaletteBytes);
  } else {
    // The sprite, tile and palette blocks keep their earlier bytes here, so readers must check
    // video_valid. The OBJ arrays below are zeroed instead.
    c.video_valid = 0;
  }
  for (int i = 0; i < 128; ++i) {
    const bool drawn = c.video_valid && s.obj_drawn[i];
    c.obj_drawn[i] = drawn ? s.obj_drawn[i] : 0;
    c.obj_x[i] = drawn ? s.obj_x[i] : 0;
    c.obj_y[i] = drawn ? s.obj_y[i] : 0;
  }

  c.panel_layer = ws_side_panel_state(c.panel_rgb);
  float window[3];
  c.circle_window_new = take_circle_window(window) ? 1 : 0;
  // Without a new window the previous one stays in place, and circle_window_new tells the two
  // cases apart.
  if (c.circle_window_new) std::memcpy(c.circle_window, window, sizeof window);

  // Four 16-bit registers packed from the low end: DISPCNT, BLDCNT, BLDALPHA, BLDY.
  c.display_regs = static_cast<uint64_t>(s.dispcnt) | static_cast<uint64_t>(s.bldcnt) << 16 |
                   static_cast<uint64_t>(s.bldalpha) << 32 | static_cast<uint64_t>(s.bldy) << 48;

  if (s.composed) {
    c.regs_valid = 1;
    c.window_ctl =
        static_cast<int32_t>(reg16(s.regs, gba::kWinin) | static_cast<uint32_t>(reg16(s.regs, gba::kWinout)) << 16);
    // Scroll values are 9 bits wide, 0 to 511. When the frame was not composed, the scroll fields
    // keep their earlier values and regs_valid is 0.
    c.bg0_scroll[0] = s.bg0hofs & 0x1FF;
    c.bg0_scroll[1] = s.bg0vofs & 0x1FF;
    c.bg1_scroll[0] = reg16(s.regs, gba::kBg1hofs) & 0x1FF;
    c.bg1_scroll[1] = reg16(s.regs, gba::kBg1vofs) & 0x1FF;
    c.bg1_on = (reg16(s.regs, gba::kDispcnt) >> 9) & 1;
    c.bg2_yscroll = reg16(s.regs, gba::kBg2vofs) & 0x1FF;
    c.bg3_yscroll = reg16(s.regs, gba::kBg3vofs) & 0x1FF;
  } else {
    c.window_ctl = -1;
    c.regs_valid = 0;
  }
  c.composed = s.composed ? 1 : 0;
  capture_dock_scroll(c);

  // The 240 by 160 screen grown by margins and overscan: side margins of 8 and 8 with no overscan
  // give a width of 256.
  const int32_t width = static_cast<int32_t>(240 + s.margins[0] + s.margins[1] + s.overscan[0] + s.overscan[1]);
  const int32_t height = static_cast<int32_t>(160 + s.margins[2] + s.margins[3] + s.overscan[2] + s.overscan[3]);
  c.frame_size[0] = width;
  c.frame_size[1] = height;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);

  c.under_valid = s.sprite_layers_on && pixels != 0 ? 1 : 0;
  // Three bytes per row. Clearing otherwise keeps an earlier frame's colours from being taken for
  // this one's.
  if (s.scene_layers_on && height > 0)
    assign(c.line_colours, s.line_colours, static_cast<size_t>(height) * 3);
  else
    c.line_colours.clear();
  if (c.under_valid) {
    assign(c.under, s.under, pixels * 3);
    assign(c.codes, s.codes, pixels);
  }

  const HostRect box = g_present_view_box;
  c.view_box[0] = box.x;
  c.view_box[1] = box.y;
  c.view_box[2] = box.width;
  c.view_box[3] = box.height;
  pending_view_scroll(&c.view_scroll[0], &c.view_scroll[1], &c.view_scroll_set);

  // A present before line 160 belongs to the frame the previous scroll
  // call was made for.
  static const bool serial_at_present = env_text("ZAN_SERIAL_AT_PRESENT") != nullptr;
  c.serial = g_frame_serial_counter;
  if (!serial_at_present && s.vcount <= 159 && c.serial != 0) --c.serial;

  c.layer_mask = static_cast<int32_t>(s.scene_layers);
  // Bit 10 of DISPCNT is the BG2 enable, so BG2 is dropped when the game shows it but the scene
  // mask is exactly 8.
  c.drop_bg2 = c.layer_mask == 8 && (s.dispcnt & 0x0400) ? 1 : 0;
  const bool bg2_first_alpha = (s.bldcnt & 0x04) && ((s.bldcnt >> 6) & 3) == 1 && !(s.bldalpha & 0x10);
  // Weight in sixteenths, with 16 meaning opaque. BLDCNT 0x0044 (BG2 as first target, alpha mode)
  // with BLDALPHA 0x0808 gives 8; a coefficient of 16 or more, or any other mode, gives 16.
  c.bg2_alpha = bg2_first_alpha ? (s.bldalpha & 0x1F) : 16;

  c.bg2_mask.clear();
  if (c.drop_bg2) {
    // The map as the getters read it: live here on the emulation thread;
    // a thread reading the capture finds no valid capture and builds none.
    if (scene_map_id() == 117) build_bg2_mask(c);
    // Must come after build_bg2_mask, which needs the BG2 nibbles erased here.
    remove_bg2(c.codes.data(), c.codes.size());
  }

  c.warp_hook_on = warp_frame_hook_on() ? 1 : 0;
  c.flat_hook_on = flat_grid_hook_on() ? 1 : 0;
  c.strike_on = strike_camera_on() ? 1 : 0;
  c.strike_hold = strike_camera_hold() ? 1 : 0;
  c.spell_camera = spell_camera_on() ? 1 : 0;

  capture_spell_pixels(c, s);
  // Reset for every capture so an apex from an earlier frame cannot linger.
  c.glow_apex[0] = c.glow_apex[1] = -100.0f;
  capture_window_light(c, s);
  // The circle and the glow flame key on the captured map, known before
  // the storm step.
  c.map_id = static_cast<int16_t>(c.blocks[0][rel::kMapNumberEwram] | c.blocks[0][rel::kMapNumberEwram + 1] << 8);
  find_magic_circle(c, s);
  capture_glow_flame(c, s);
  capture_hud_glow(c, s);
  c.sun_offsets[0] = g_persp_sun_tilt;
  c.sun_offsets[1] = g_persp_sun_turn;
  capture_highlight_maps(c);
  capture_weather(c, s);
  c.map_cells_ok = map_source_copy_cells(&c.map_cells) ? 1 : 0;
  capture_storm(c);
  capture_sunset(c, s);
  capture_bg1_tiles(c, s);

  // The ROM is referred to, not copied like the RAM blocks, so its memory must outlive the
  // capture.
  c.rom = s.rom;
  c.rom_size = s.rom_size;
  snapshot_camera_look();
  // Raised after the fields above are filled, so a reader that checks it does not use a half-built
  // capture.
  c.valid = 1;
  if (hash_line_on()) print_hash_line(c);
}

// Saves the previous flag in the caller's variable, so nested begin and end pairs restore the
// outer state if closed in reverse order.
void capture_reads_begin(bool* saved) {
  *saved = g_use_capture;
  g_use_capture = true;
}

void capture_reads_end(const bool* saved) { g_use_capture = *saved; }

// Returns src itself when BG2 is kept or the arguments are unusable; otherwise a recoded copy,
// leaving src untouched. The copy is reused while pointer, serial and size all match. A call with
// a different key rewrites the same buffer, so an earlier result must not be held across it. src
// must hold width * height bytes.
const uint8_t* capture_layer_codes(const uint8_t* src, int width, int height) {
  if (!src || width <= 0 || height <= 0 || !g_frame_capture.drop_bg2) return src;
  LayerCodesMemo& memo = g_layer_codes_memo;
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (src == memo.source && g_frame_capture.serial == memo.serial && memo.codes.size() == size)
    return memo.codes.data();
  memo.source = src;
  memo.serial = g_frame_capture.serial;
  assign(memo.codes, src, size);
  remove_bg2(memo.codes.data(), size);
  return memo.codes.data();
}

int capture_layer_mask() { return g_frame_capture.layer_mask; }

}  // namespace zan
