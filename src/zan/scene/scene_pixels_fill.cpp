// The scene pixels fill: one presented frame into one ScenePixels record.
// It builds the frame's scene (once a frame, memoised), copies the scene's
// geometry and layers, reads the game's fades, brightening and blends from
// the captured display registers and palettes, and gathers the map's look
// numbers and the frame's masks and lists. The whole call reads the frame
// capture (the thread's capture flag is set and put back on every way out).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/lift/lift.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_light.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/atlas_pass.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/map_look.h"
#include "zan/scene/rest_pass.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/lighting_tables.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_shading.h"
#include "zan/scene/viewer_hud.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/map_settings.h"

namespace zan {

// Zeroes the whole record, then sets the fields whose neutral value is not zero. fill_scene_pixels
// does not call this itself, and it writes many fields only on some branches (the window shapes,
// the fire ground, the lifted-unit pointers, the far mask), so a record that was not reset first
// keeps old values and old pointers there.
void set_scene_pixels_defaults(ScenePixels& p) {
  std::memset(static_cast<void*>(&p), 0, sizeof p);
  p.sky_light = 1.0f;
  p.sky_dim_applied = 1.0f;
  p.sky_dim = 1.0f;
  p.far_share = 1.0f;
  p.godray_colour[0] = 1.0f;
  p.godray_colour[1] = 0.78f;
  p.godray_colour[2] = 0.48f;
  p.window_colour[0] = 0.55f;
  p.window_colour[1] = 0.7f;
  p.window_colour[2] = 1.0f;
  p.indoor_dark = 1.0f;
  p.fire_logs_shade = 1.0f;
  // Both arrays use the order in which the fill copies its table rows over them. For the pool that
  // is light, centre x and z, radius x and z, soft, and the lift times 16, so the last 16 stands
  // for a lift of 1.
  const float pool[7] = {0, 0, 0, 1.0f, 1.0f, 0.5f, 16.0f};
  const float cover[7] = {1.0f, 0, 0, 0, 0, 0, 1.0f};
  std::memcpy(p.dark_pool, pool, sizeof pool);
  std::memcpy(p.dark_cover, cover, sizeof cover);
  p.lamp_palette_from = 0.3f;
  p.indoor_lamp = 1.5f;
  p.viewer_cell = -1;
  std::memset(p.viewer_numbers, 0xFF, sizeof p.viewer_numbers);
  p.palette_dim = 1.0f;
  p.weather_step = -1;
  p.weather_step2 = -1;
  p.map_id = -1;
  p.field_bg = -1;
  p.hud_second_targets = 63;
  p.hud_eva = 16;
  p.field_eva = 16;
  p.circle_evb = 16;
}

namespace scene_pixels_detail {
// Reads the map number from the captured EWRAM, low byte first, and sign-extends it from 16 bits.
// Bytes FF FF therefore give -1, the same answer as a capture too short to hold the number.
int captured_map() {
  const std::vector<uint8_t>& ewram = g_frame_capture.blocks[0];
  if (ewram.size() < rel::kMapNumberEwram + 2) return -1;
  return static_cast<int16_t>(ewram[rel::kMapNumberEwram] | ewram[rel::kMapNumberEwram + 1] << 8);
}
}  // namespace scene_pixels_detail

namespace {

// Offers a layer only when it holds exactly one entry per pixel, so a layer that is empty or was
// left at another frame size becomes null. The test on len keeps an empty layer from matching an
// empty frame.
template <typename T>
const T* sized_or_null(const std::vector<T>& layer, size_t len) {
  return layer.size() == len && len ? layer.data() : nullptr;
}

// Adds the three 5-bit channels of a 15-bit colour: 0 for black, 93 for white (31 + 31 + 31).
int channel_sum(int colour) { return (colour & 31) + (colour >> 5 & 31) + (colour >> 10 & 31); }
// Entry counts colours, not bytes, and the unused top bit is masked off. There is no bounds check,
// so callers test the buffer size first: 256 colours need 512 bytes.
int colour_at(const uint8_t* bytes, size_t entry) { return (bytes[2 * entry] | bytes[2 * entry + 1] << 8) & 0x7FFF; }

// Looks only at whether env_text returns something, not at what it says, so a switch set to "0"
// counts as on.
bool on_when_set(const char* name) { return env_text(name) != nullptr; }

struct FireGround {
  float v[3] = {18.0f, 0.4f, 0.4f};
};

// The text is parsed once, on the first call. sscanf leaves numbers it does not reach alone, so
// "20" gives 20, 0.4, 0.4. A first number of zero or less keeps the fire ground from being
// switched on in the fill.
const FireGround& fire_ground_numbers() {
  static const FireGround numbers = [] {
    FireGround n;
    if (const char* text = env_text("ZAN_FIRE_GROUND")) std::sscanf(text, "%f,%f,%f", &n.v[0], &n.v[1], &n.v[2]);
    return n;
  }();
  return numbers;
}

// A negative result means no override. Zero is a real override, and text that is not a number also
// gives zero, because atof returns 0 for it.
float white_cap_override() {
  static const float cap = [] {
    const char* text = env_text("ZAN_WIN_WHITE_CAP");
    return text ? static_cast<float>(std::atof(text)) : -1.0f;
  }();
  return cap;
}

struct WhiteCapRow {
  int32_t map;
  float cap;
};
// Maps without a row get a cap of 0. Map 82 is capped like 59 and 61 but does not share their warm
// window colour.
constexpr WhiteCapRow kWhiteCaps[3] = {{59, 1.08f}, {61, 1.08f}, {82, 1.08f}};

// Steps 5 to 8: the game's fades and brightening.
void fades(ScenePixels& p, const FrameCapture& c) {
  // display_regs packs four 16-bit registers, lowest first: DISPCNT, BLDCNT, BLDALPHA and BLDY.
  // That is where the shifts of 16, 32 and 48 come from.
  const uint16_t bldcnt = static_cast<uint16_t>(c.display_regs >> 16);
  const uint16_t bldy = static_cast<uint16_t>(c.display_regs >> 48);
  // The hardware treats coefficients of 16 to 31 as 16, so a BLDY of 20 becomes 16 and f stays
  // within 0 to 1.
  const int evy = (bldy & 16) ? 16 : (bldy & 31);
  const float f = static_cast<float>(evy) / 16.0f;
  // Among the first-target bits of BLDCNT, bit 1 is BG1 and bit 4 is the sprites. Effect 1 is
  // alpha blending, 2 brightens and 3 darkens.
  const bool bg1 = bldcnt & 2, obj = bldcnt & 16;
  const int effect = bldcnt >> 6 & 3;
  p.sprite_darken = p.sprite_brighten = 0.0f;
  // BG1 stands for the whole scene here: only when it is a first target does the register fade
  // become a scene fade. The sprites are judged by their own bit, so they can fade while the scene
  // does not.
  if (bg1 && effect == 3) {
    p.fade_black = f;
    p.fade_white = 0.0f;
    p.sprite_darken = obj ? f : 0.0f;
  } else {
    p.fade_black = 0.0f;
    if (bg1 && effect == 2) {
      p.fade_white = f;
      p.sprite_brighten = obj ? f : 0.0f;
    } else {
      p.fade_white = 0.0f;
      if (effect == 3 && obj) p.sprite_darken = f;
      if (effect == 2 && obj) p.sprite_brighten = f;
    }
  }

  const std::vector<uint8_t>& palette = c.blocks[4];
  const std::vector<uint8_t>& ewram = c.blocks[0];
  const bool palette_ok = palette.size() >= 512;
  // The buffer test compares against the buffer's end, so the later reads of entries up to 255
  // stay inside the captured EWRAM.
  const bool buffer_ok = palette_ok && ewram.size() > rel::kBgPaletteBufferEnd;
  const int map = c.map_id;
  // On maps with flames or smoke a fade may show in the palette alone. Entries 241 to 255 as shown
  // are compared with the same entries of the palette buffer.
  if (buffer_ok && map >= 0 &&
      (map_setting(MapSettingKey::flames, static_cast<unsigned>(map)) ||
       map_setting(MapSettingKey::smoke, static_cast<unsigned>(map)))) {
    int shown = 0, own = 0;
    for (size_t e = 241; e <= 255; ++e) {
      shown += channel_sum(colour_at(palette.data(), e));
      own += channel_sum(colour_at(&ewram[rel::kBgPaletteBufferEwram], e));
    }
    if (shown < own) {
      // The palette's loss is multiplied onto the light the register fade leaves. With shown 600,
      // own 1200 and a register fade of 0.5, this gives 1 - 0.5 * 0.5 = 0.75. The divisor cannot
      // be zero, since own is greater than shown.
      p.fade_black = 1.0f - (1.0f - p.fade_black) * static_cast<float>(shown) / static_cast<float>(own);
    } else if (own > 0 && own < shown) {
      // 1395 is fifteen white entries of 93 each, so d is the share of the way from the buffer's
      // colours to white. Own 395 and shown 895 give 500 / 1000 = 0.5. As own is below shown, and
      // shown is at most 1395, the divisor stays positive.
      const float d = static_cast<float>(shown - own) / static_cast<float>(1395 - own);
      p.fade_white = std::max(p.fade_white, std::min(d, 1.0f));
    }
  }

  // Measures how far the shown palette as a whole lies below the buffer. Black buffer colours are
  // skipped because they cannot get darker; n counts the rest and k those that are no brighter in
  // any channel.
  p.palette_dim = 1.0f;
  if (buffer_ok) {
    int n = 0, k = 0;
    int64_t sb = 0, ss = 0;
    for (size_t e = 1; e <= 255; ++e) {
      const int b = colour_at(&ewram[rel::kBgPaletteBufferEwram], e);
      if (b == 0) continue;
      const int s = colour_at(palette.data(), e);
      ++n;
      sb += channel_sum(b);
      ss += channel_sum(s);
      if ((b & 31) >= (s & 31) && (b >> 5 & 31) >= (s >> 5 & 31) && (b >> 10 & 31) >= (s >> 10 & 31)) ++k;
    }
    // At least 32 colours must count and nine tenths of them must be no brighter, so a palette
    // that was recoloured rather than dimmed leaves the value at 1. Dividing by 0.95 gives some
    // slack: a ratio of 0.97 still ends at 1, and 0.475 becomes 0.5.
    if (n >= 32 && 10 * k >= 9 * n && sb > 0)
      p.palette_dim = std::min(static_cast<float>(ss) / static_cast<float>(sb) / 0.95f, 1.0f);
  }
  // 0xC3 asks for BG0 and BG1 both as first targets with the darken effect. That fade acts after
  // the palette, so it is multiplied on top of the palette's dimming.
  if ((bldcnt & 0xC3) == 0xC3) p.palette_dim *= 1.0f - f;

  static const bool no_under_white = on_when_set("ZAN_NO_UNDER_WHITE");
  // Cleared before the switch is tested, so both values are defined even when the rest is skipped.
  p.under_white = p.backdrop_white = 0.0f;
  if (no_under_white) return;
  const bool both = (bldcnt & 3) == 3, backdrop = bldcnt & 32;
  // A brighten that takes in both BG0 and BG1 whitens what lies under; with only one of them, just
  // the backdrop value can rise.
  if (effect == 2) {
    if (!both) {
      p.backdrop_white = backdrop ? f : 0.0f;
    } else if (evy == 16) {
      // Full white cannot be raised further, so the palette search below is skipped.
      p.under_white = 1.0f;
      p.backdrop_white = backdrop ? 1.0f : 0.0f;
      return;
    } else {
      p.under_white = f;
      p.backdrop_white = backdrop ? f : 0.0f;
    }
  }
  if (!palette_ok) return;
  bool white_bank = false;
  // A cheap first look: one bank with at least 14 of its 15 colours white must exist before the
  // banks in use are worked out. Entry 0 of each bank is left out, being the transparent one.
  for (int bank = 0; bank < 16 && !white_bank; ++bank) {
    int whites = 0;
    for (int e = 1; e < 16; ++e) whites += colour_at(palette.data(), static_cast<size_t>(bank * 16 + e)) == 0x7FFF;
    white_bank = whites >= 14;
  }
  if (!white_bank) return;
  // One bit per palette bank. A negative answer means the banks are not known, and under_white
  // then keeps the value the registers gave it.
  const int banks = scene_pixels_detail::bg_map_banks(ewram);
  if (banks < 0) return;
  int whites = 0, looked = 0;
  for (int bank = 0; bank < 16; ++bank) {
    if (!(banks >> bank & 1)) continue;
    for (int e = 1; e < 16; ++e) whites += colour_at(palette.data(), static_cast<size_t>(bank * 16 + e)) == 0x7FFF;
    looked += 15;
  }
  // Nine tenths of the colours in the used banks must be white. Two banks give 30 colours, so 27
  // white ones are enough and 26 are not. With no bank in use, looked is 0 and nothing changes.
  if (looked >= 15 && 10 * whites >= 9 * looked) p.under_white = 1.0f;
}

// Steps 9 and 10: the HUD glow, the field overlay and the spell circle.
void hud_and_field(ScenePixels& p, const FrameCapture& c) {
  const uint16_t dispcnt = static_cast<uint16_t>(c.display_regs);
  const uint16_t bldcnt = static_cast<uint16_t>(c.display_regs >> 16);
  const uint16_t bldalpha = static_cast<uint16_t>(c.display_regs >> 32);
  const uint16_t bldy = static_cast<uint16_t>(c.display_regs >> 48);
  const int evy = (bldy & 16) ? 16 : (bldy & 31);
  const int effect = bldcnt >> 6 & 3;
  p.hud_targets = c.glow_layers;
  p.hud_second_targets = bldcnt >> 8 & 63;
  p.hud_glow = c.glow_pixels.empty() ? nullptr : c.glow_pixels.data();
  p.hud_glow_count = static_cast<int32_t>(c.glow_pixels.size());
  static const bool glow_over_white = on_when_set("ZAN_GLOW_OVER_WHITE");
  // Relies on fades having set under_white already. Over a fully white picture the glow's targets
  // and pixels are withdrawn, while its flags, weight and apex numbers are still passed on.
  if (!glow_over_white && p.under_white >= 1.0f) {
    p.hud_targets = 0;
    p.hud_glow = nullptr;
    p.hud_glow_count = 0;
  }
  p.hud_flags[0] = c.glow_found;
  p.hud_flags[1] = c.glow_added;
  p.hud_eva = c.glow_eva;
  p.hud_numbers[0] = static_cast<int32_t>(c.glow_apex[0]);
  p.hud_numbers[1] = static_cast<int32_t>(c.glow_apex[1]);

  const int b = c.panel_layer;
  // Only BG2 or BG3 can be the field layer, and its enable bit in DISPCNT (bit 10 or 11) must be
  // set. Otherwise -1 marks it as absent and the other field values are left as they were.
  if (!(b > 1 && b < 4 && (dispcnt >> (8 + b) & 1))) {
    p.field_bg = -1;
    return;
  }
  p.field_bg = b;
  std::memcpy(p.field_colour, c.panel_rgb, 3);
  const bool first = bldcnt >> b & 1;
  // The two blend weights share one register, EVA in the low byte and EVB in the high one. Each is
  // limited to 16 by its own top bit, 0x10 and 0x1000.
  if (effect == 1 && first) {
    p.field_eva = (bldalpha & 16) ? 16 : (bldalpha & 31);
    p.field_evb = (bldalpha & 0x1000) ? 16 : (bldalpha >> 8 & 31);
    p.field_second_targets = bldcnt >> 8 & 63;
  } else {
    // Without alpha blending the layer is drawn opaque: all of its own colour and none from
    // behind.
    p.field_eva = 16;
    p.field_evb = 0;
    p.field_second_targets = 0;
  }
  static const bool no_fade = on_when_set("ZAN_FIELD_NO_FADE");
  // Bit 7 is set for brighten and darken alike, so effect decides the direction. With a channel of
  // 200 and evy 8, darken gives 200 - 100 = 100 and brighten gives 200 + (55 * 8 >> 4) = 227.
  if (!no_fade && first && (bldcnt & 0x80)) {
    for (uint8_t& v : p.field_colour) {
      const int cv = v;
      v = static_cast<uint8_t>(effect == 3 ? cv - (cv * evy >> 4) : cv + ((255 - cv) * evy >> 4));
    }
  }
}

// The capture's window light as the overlay quads draw it. A region shown
// with colour effects is the panel blended over the scene: colour A is the
// panel colour scaled by the blend (rgb) at the panel's share (keep), and
// when the scene keeps all of its own colour the panel is added on top (the
// second blend group). A region shown without effects is the plain panel
// colour, B. A light whose window was fitted as a circle is placed at the
// circle's centre.
void window_light_fields(ScenePixels& p, const FrameCapture& c) {
  const WindowLight& w = c.window_light;
  // When the light is off, only this flag is written; the shapes and colours keep what the record
  // held, so readers must test the flag first.
  p.window_on = w.on;
  if (!w.on) return;
  for (int i = 0; i < 2; ++i) {
    const WindowLightWindow& from = w.windows[i];
    WindowShape& to = p.window_shapes[i];
    to.on = from.enabled;
    to.round = from.fitted;
    to.cx = from.centre_x;
    to.cy = from.centre_y;
    to.radius = from.radius;
    std::memcpy(to.left, from.left, sizeof to.left);
    std::memcpy(to.right, from.right, sizeof to.right);
  }
  // A role above 2 is passed on as 0.
  for (int k = 0; k < 3; ++k) p.window_select[k] = w.roles[k] <= 2 ? w.roles[k] : 0;
  std::memcpy(p.window_colour_a, w.rgb, 3);
  // The fourth byte is the panel's share. When the scene keeps all of its own colour, it is set to
  // full and the added mode below is chosen instead.
  p.window_colour_a[3] = w.evb_full ? 255 : w.keep;
  p.window_mode_a = w.evb_full;
  p.window_gain = w.eva;
  std::memcpy(p.window_colour_b, w.panel_rgb, 3);
  p.window_placed = w.has_centre;
  p.window_anchor[0] = w.centre[0];
  p.window_anchor[1] = w.centre[1];
}

}  // namespace

// Returns false when the scene cannot be built, with the record untouched. The filled record owns
// no memory: its pointers lead into the caller's capture and the layers' long-lived buffers, and
// hold only until those are resized or written again.
bool fill_scene_pixels(const uint8_t* codes, int w, int h, ScenePixels& p, const uint8_t* rgb) {
  bool saved = false;
  // Must come before the first read of the capture, including those made inside the scene build.
  capture_reads_begin(&saved);
  // Also on a throw out of the scene build: the flag goes back and the
  // frame picture is no longer offered.
  struct Restore {
    bool* saved;
    ~Restore() {
      g_fill_frame_rgb = nullptr;
      capture_reads_end(saved);
    }
  } restore{&saved};

  const size_t len = static_cast<size_t>(w) * static_cast<size_t>(h);
  // 1-2. The scene build, with the frame picture at hand for the lifting.
  g_fill_frame_rgb = rgb;
  static const bool dump = on_when_set("ZAN_FOCUS_DUMP");
  // The dump keeps its own copy of the picture, three bytes a pixel, since rgb belongs to the
  // caller and may be null.
  if (dump && rgb) g_layer_rgb.assign(rgb, rgb + 3 * len);
  const bool built = build_scene_cached(codes, w, h);
  // The picture is withdrawn as soon as the build is done; the later steps that need it get rgb as
  // an argument.
  g_fill_frame_rgb = nullptr;
  if (!built) return false;

  const FrameCapture& c = g_frame_capture;
  const SceneView& view = g_scene_view;
  const int map = c.map_id;
  // 3. Geometry.
  p.w = w;
  p.h = h;
  p.xz = g_layer_xz.data();
  p.y = g_layer_y.data();
  p.ox = view.screen_x;
  p.oy = view.screen_y;
  p.kx = view.origin_x;
  p.ky = view.origin_y;
  p.vx = view.box_x;
  p.vy = view.box_y;
  p.vw = view.box_width;
  p.vh = view.box_height;
  // 4. Shutter, fire glows, spell lights.
  shutter_state(rgb, codes, w, h, p.ox, p.oy, p.kx, p.ky);
  fire_glow_params(p);
  spell_light(w, h, p);
  // 5-10.
  fades(p, c);
  hud_and_field(p, c);
  window_light_fields(p, c);
  p.lamp_lights = g_lamp_lights.empty() ? nullptr : g_lamp_lights.data();
  p.lamp_light_count = static_cast<int32_t>(g_lamp_lights.size());
  // 11-12. Surfaces and ambient occlusion.
  p.surface = g_layer_surface.data();
  p.sprite = g_layer_sprite.data();
  p.ao = nullptr;
  // The occlusion layer is offered when either occlusion or shadows are in use. If floor_hole_ao
  // has an answer, it replaces the layer.
  if ((knob_ao() > 0.0f || shadow_strength() > 0.0f) && g_layer_ao.size() == len) {
    p.ao = g_layer_ao.data();
    if (const uint8_t* holes = floor_hole_ao(codes, rgb, w, h)) p.ao = holes;
  }
  // 13. Lamps.
  p.glow = g_lamp_light_on ? sized_or_null(g_layer_glow, len) : nullptr;
  p.lamp_id = g_layer_lamp_index.data();
  // The second lamp and its share are offered together or not at all, and only when both match the
  // lamp index layer in size.
  const bool pairs = g_layer_lamp_index.size() == g_layer_lamp_second.size() &&
                     g_layer_lamp_index.size() == g_layer_lamp_mix.size();
  p.lamp_pair = pairs ? g_layer_lamp_second.data() : nullptr;
  p.lamp_share = pairs ? g_layer_lamp_mix.data() : nullptr;
  p.lamp_gain = g_lamp_brightness;
  p.lamp_flag = g_lamp_kind;
  p.lamp_x = g_lamp_screen_x;
  p.lamp_y = g_lamp_screen_y;
  p.lamp_span = g_lamp_lean_sx;
  p.lamp_mid = g_lamp_lean_sy;
  p.lamp_key = g_lamp_set_key;
  p.glow_strength = knob_glow();
  // 14. Window light.
  const bool window_live = g_window_light_present && g_layer_window_pool.size() == len;
  p.window_light = window_live ? g_layer_window_pool.data() : nullptr;
  p.window_light2 = window_live ? sized_or_null(g_layer_window_haze, len) : nullptr;
  // 15. Godrays.
  const float godrays = godrays_strength();
  // With a godray strength of 1, lightning at 0.4 and a curve value of 0.5, the level is 0.6 + 0.5
  // = 1.1. A torch with an amplitude of 0.2 and t at 0.5 then makes it 1.1 * 1.1 = 1.21.
  p.godray_level = (1.5f * g_shutter_lightning + shutter_light_curve(g_shutter_shown)) * godrays;
  if (const WindowTorch* torch = window_torch()) {
    float a = 0, b = 0, t = 0;
    // Only t is used; a and b are there because the call fills three results.
    window_torch_flicker(torch, &a, &b, &t);
    p.godray_level *= 1.0f + torch->light_amp * t;
  }
  const float* colour = window_light_colour(map);
  for (int i = 0; i < 3; ++i) p.godray_colour[i] = colour[i];
  // 16.
  p.window_light3 = p.window_light ? sized_or_null(g_layer_window_glow, len) : nullptr;
  const bool own = g_own_light_present && g_layer_window_shadow2_copy.size() == len;
  p.unit_window_shadow = own ? g_layer_window_shadow2_copy.data() : nullptr;
  p.unit_window_shadow2 = own ? sized_or_null(g_layer_own_haze, len) : nullptr;
  p.godray_units = godrays * g_window_godray_factor;
  // 17. Window colour and white cap.
  const bool warm_windows = map == 59 || map == 61;
  const float window_colour[3] = {warm_windows ? 1.0f : 0.55f, warm_windows ? 0.9f : 0.7f, warm_windows ? 0.7f : 1.0f};
  std::memcpy(p.window_colour, window_colour, sizeof window_colour);
  p.window_white_cap = 0.0f;
  for (const WhiteCapRow& row : kWhiteCaps)
    if (row.map == map) p.window_white_cap = row.cap;
  // The override wins over the table on every map, and a value of 0 removes a map's cap.
  if (white_cap_override() >= 0.0f) p.window_white_cap = white_cap_override();
  // 18. Evening and sunset.
  p.evening = scene_evening();
  // Read once. Set text fixes the grade on every map and skips the evening and sunset records
  // entirely.
  static const char* grade_text = env_text("ZAN_SUNSET_GRADE");
  if (grade_text) {
    p.sunset_grade = static_cast<float>(std::atof(grade_text));
  } else {
    const EveningRecord* evening = scene_evening_record();
    // The stronger of evening and sunset wins; they are not added. An evening grade of 0.3 against
    // a sunset light of 0.5 times a strength of 0.8 gives 0.4.
    p.sunset_grade = p.evening > 0.0f && evening ? evening->grade : 0.0f;
    if (const SunsetRecord* sunset = scene_sunset_record())
      p.sunset_grade = std::max(p.sunset_grade, scene_sunset_light() * sunset->grade_strength);
  }
  // 19-20. Indoor darkness, fire logs, fire ground.
  p.indoor_dark = knob_indoor_dark();
  p.fire_logs_shade = fire_logs_shade();
  // A shade of 1 is the neutral default, so the mask is offered only below it.
  p.fire_logs = g_fire_logs_present && p.fire_logs_shade < 1.0f ? sized_or_null(g_layer_fire_logs, len) : nullptr;
  const FireGround& ground = fire_ground_numbers();
  // Nothing here sets the flag back to 0, so its off state comes from the record's defaults.
  if (g_fire_actor_present && ground.v[0] > 0.0f) {
    p.fire_ground_on = 1;
    p.fire_x = g_fire_actor_x;
    p.fire_y = g_fire_actor_row;
    for (int i = 0; i < 3; ++i) p.fire_ground[i] = ground.v[i];
  }
  // 21. Darkened maps.
  p.lamp_palette = nullptr;
  // At full light the pool and cover rows are not looked up, and the record keeps its default
  // numbers. Below it, a missing row also leaves them in place.
  if (p.indoor_dark < 1.0f) {
    if (const DarkPoolRow* row = knob_dark_pool()) {
      const float pool[7] = {row->light, row->centre_x, row->centre_z, row->radius_x, row->radius_z, row->soft, 16.0f * static_cast<float>(row->lift)};
      std::memcpy(p.dark_pool, pool, sizeof pool);
    }
    if (const DarkCoverRecord* cover = knob_dark_cover()) {
      const float r[7] = {cover->light, cover->low_a, cover->high_a, cover->low_b, cover->high_b, cover->height_limit, cover->edge};
      std::memcpy(p.dark_cover, r, sizeof r);
    }
    // The palette is handed over only when all 256 colours were captured; otherwise the call gets
    // null.
    p.lamp_palette = lamp_palette_for_frame(map, c.blocks[4].size() >= 512 ? c.blocks[4].data() : nullptr);
  }
  // 22-23.
  p.lamp_palette_from = knob_lamp_palette_from();
  p.bump_sun = knob_bump_sun();
  p.wet_floor_map = map == 79 ? 1 : 0;
  p.wet_floor_own = 0;
  // Map 56 has a wet floor with a depth and numbers of its own; map 79 sets only the map flag.
  if (map == 56) {
    static const float numbers[6] = {228, 300, 28, 318, 392, 36};
    p.wet_floor_depth = 3.0f;
    p.wet_floor_map = p.wet_floor_own = 1;
    std::memcpy(p.wet_floor_numbers, numbers, sizeof numbers);
  }
  // wet_floor can also be raised by the scene's own answer, while wet_floor_map keeps saying what
  // the map number alone decided.
  p.wet_floor = scene_map_wet_floor() ? 1 : p.wet_floor_map;
  // 24.
  p.range_mask = range_line_mask(codes, w, h, rgb);
  p.lamp_shadow = sized_or_null(g_layer_lamp_shadow, len);
  p.indoor_lamp = knob_indoor_lamp();
  // 25. Light on lifted units.
  p.unit_glow_colour = g_layer_unit_glow_colour.data();
  // Without lifted blocks none of these fields is written, so they keep what the record held.
  if (g_blocks_present) {
    const bool memo = g_lift_window_present && g_layer_lift_window_pool.size() == len;
    p.window_memo = memo ? g_layer_lift_window_pool.data() : nullptr;
    p.window_memo2 = memo ? sized_or_null(g_layer_lift_window_haze, len) : nullptr;
    p.unit_glow = g_units_glow_any ? sized_or_null(g_layer_unit_glow, len) : nullptr;
    if (g_block_lamp_light_on && !g_block_lamp_light.empty()) {
      p.unit_lamp_lit = g_block_lamp_light.data();
      p.unit_lamp_lit_size = g_block_lamp_light.size();
    }
    // The units' own-light godrays, then their main godrays.
    if (g_units_window_lit && g_layer_unit_own_sun.size() == len && !g_atlas_unit_own_sun.empty()) {
      p.unit_window_light = g_atlas_unit_own_sun.data();
      p.unit_window_light2 = g_atlas_unit_own_haze.empty() ? nullptr : g_atlas_unit_own_haze.data();
      p.unit_window_light_size = g_atlas_unit_own_sun.size();
    }
    if (g_unit_godrays_present && g_layer_unit_window_sun.size() == len && !g_atlas_unit_window_sun.empty()) {
      p.sun_units = g_atlas_unit_window_sun.data();
      p.sun_units2 = g_atlas_unit_window_haze.empty() ? nullptr : g_atlas_unit_window_haze.data();
      p.sun_units_size = g_atlas_unit_window_sun.size();
    }
  }
  // 26.
  p.cursor = g_cursor_box_used ? sized_or_null(g_layer_cursor_box, len) : nullptr;
  p.double_lifted = g_lift_overlap_present ? sized_or_null(g_layer_lift_overlap, len) : nullptr;
  // 27-28. Water and ice.
  scene_pixels_detail::make_water_mask(p, codes);
  // Cleared before ice_floor_mask so that the test after it cannot see a mark left by an earlier
  // frame.
  g_ice_top_marked = false;
  p.ice_mask = ice_floor_mask(codes, w, h, rgb);
  p.ice_top_mask = g_ice_top_marked ? g_ice_top_mask.data() : nullptr;
  p.ice_sprites = nullptr;
  if (p.ice_mask) {
    // Has to run before the sprite layer is offered, as it marks the pixels for this frame.
    mark_ice_sprite_pixels(codes, w, h, p.ox, p.oy);
    p.ice_sprites = sized_or_null(g_layer_ice_sprite, len);
  }
  // Called without ice too: it reads ice_mask from the record and empties the streak list when
  // there is none.
  scene_pixels_detail::make_ice_streaks(p);
  // 29. What the capture carries through.
  p.serial = c.serial;
  // Must be set before make_far_backdrop, which may swap in an adjusted copy.
  p.edge_fade = g_edge_fade_on ? sized_or_null(g_edge_fade_mask, len) : nullptr;
  p.sky_preset = g_sky_preset;
  p.sky_desat = g_sky_desat;
  p.weather_level = c.weather_level;
  p.weather_step = c.storm_grade;
  p.weather_step2 = c.style3_grade;
  p.game_flag = c.game_mark;
  p.map_id = map;
  p.map_load_count = c.map_loads;
  p.scroll_set = c.view_scroll_set;
  // The two scrolls are read differently: the first as unsigned 16 bits, the second as signed. A
  // raw 0xFFF0 gives 65520 in the first and -16 in the second.
  p.scroll[0] = c.view_scroll[0] & 0xFFFF;
  p.scroll[1] = static_cast<int16_t>(c.view_scroll[1]);
  p.lag_palette = c.palette_lag && c.blocks[4].size() >= 512 ? c.blocks[4].data() : nullptr;
  p.palette_warmth = 0.0f;
  p.sky_light = 1.0f;
  // The palette lag stops easing once it caught up after the sunset ended.
  p.sunset_step = c.sunset_amount >= 1.0f ? 1 : 0;
  if (map == 84) p.palette_warmth = scene_pixels_detail::palette_warmth();
  // 30. Sky.
  p.sky_dim = sky_dim(p);
  // Decided before the sunset sets the preset to 2, so a sunset on its own does not apply the
  // dimming. Moving this below that block would change that.
  p.sky_dim_applied = p.sky_preset != 0 ? p.sky_dim : 1.0f;
  if (const SunsetRecord* sunset = scene_sunset_record()) {
    p.sky_preset = 2;
    p.sky_light = scene_sunset_light() * sunset->sky_strength;
  }
  // 31. Unlit marks, sea foam, falls, far backdrop, row backdrop.
  scene_pixels_detail::make_unlit_and_foam(p);
  p.foam_aspect = 1.333f;
  if (falls_on()) {
    p.falls_model = sized_or_null(g_layer_model, len);
    // The record is useful only together with the model layer, so it is withheld when that layer
    // does not fit the frame.
    p.falls_record = p.falls_model ? g_falls_record : nullptr;
  }
  scene_pixels_detail::make_far_backdrop(p);
  // Three colour values for each screen row; a list of any other length is not offered.
  p.row_backdrop = c.line_colours.size() == 3 * static_cast<size_t>(h) ? c.line_colours.data() : nullptr;
  // 32. Lifted blocks, models and the patched pictures.
  if (g_blocks_present) {
    p.lift = sized_or_null(g_layer_lift, len);
    // The owner layer is offered only along with the marks.
    const bool under = g_under_marks_present && g_layer_under_mark.size() == len;
    p.under_unit = under ? g_layer_under_mark.data() : nullptr;
    p.under_unit_id = under ? sized_or_null(g_layer_under_owner, len) : nullptr;
    p.bg0_over_group = sized_or_null(g_layer_bg0_group, len);
    p.model_code = sized_or_null(g_layer_model_code, len);
    p.model_water = map == 73 || map == 75 || map == 84 ? sized_or_null(g_layer_model, len) : nullptr;
    p.model_flags = map == 84 ? 8 : 0;
    scene_pixels_detail::make_model_recolour(p);
    p.ground_xz = g_layer_ground_xz.data();
    p.ground_y = g_layer_ground_y.data();
    p.ground_surface = g_layer_ground_surface.data();
    // Depends on the occlusion choice made in step 11: no occlusion above, none for the ground
    // beneath.
    p.ground_ao = p.ao && g_ground_ao_saved ? sized_or_null(g_layer_ground_ao, len) : nullptr;
    scene_pixels_detail::make_under_patches(p);
    p.blocks = g_scene_blocks.empty() ? nullptr : g_scene_blocks.data();
    p.block_count = static_cast<int32_t>(g_scene_blocks.size());
    p.block_atlas = g_block_atlas.data();
    p.block_atlas_used = g_block_atlas_used.data();
    p.block_atlas_blur = g_block_atlas_blur.data();
    p.block_atlas_width = g_block_atlas_width;
    p.block_atlas_height = g_block_atlas_height;
    p.block_atlas_columns = g_block_atlas_columns;
  }
  // 33. The cursor, the fall card and the unit at the cursor.
  p.cursor_depth = view.cursor_depth;
  p.cursor_height = view.cursor_height;
  p.fall_card_flag = view.fall_card_on;
  p.fall_card_on = view.fall_card_present;
  p.fall_card_pos[0] = view.fall_card_scroll[0];
  p.fall_card_pos[1] = view.fall_card_scroll[1];
  p.fall_card_frame = view.fall_card_layers;
  std::memcpy(p.fall_card_geometry, view.fall_card_geometry, sizeof p.fall_card_geometry);
  p.cursor_unit_on = view.target_on;
  p.cursor_unit_x = view.target_column;
  p.cursor_unit_y = view.target_foot_row;
  p.cursor_unit_depth = view.target_depth;
  p.cursor_unit_height = view.target_height;
  // The strike target found while the strike camera holds is the spell
  // card's anchor: the card is on exactly when there is one.
  p.spell_card = p.cursor_unit_on;
  // 34. The cell viewer, its text last.
  p.viewer_cell = g_hud_cell;
  // The copy below uses the record's size, so this keeps it from reading past the rectangle.
  static_assert(sizeof g_hud_rect == sizeof p.viewer_numbers, "four numbers of the viewer");
  std::memcpy(p.viewer_numbers, g_hud_rect, sizeof p.viewer_numbers);
  // The cell layer is only needed while a cell is picked; a negative cell means none.
  p.cells = p.viewer_cell >= 0 ? sized_or_null(g_layer_cell, len) : nullptr;
  // Stored last and with release order, so a thread that loads this pointer with acquire order
  // also sees the fields written before it. The characters belong to g_viewer_text and last until
  // that string changes.
  std::atomic_ref<const char*>(p.viewer_text).store(g_viewer_text.c_str(), std::memory_order_release);
  return true;
}

}  // namespace zan
