/*
 * Turns the EWRAM, registers and picture of one captured frame into weather, indoor, storm,
 * sunset, flame and tile values on the FrameCapture. The steps share g_easing and read each
 * other's results, so order matters: capture_weather sets the jump flag and weather_on,
 * capture_storm writes storm_level and map_id, and capture_sunset then builds on both.
 * capture_glow_flame and capture_bg1_tiles also go by map_id. The weather and storm levels move by
 * small steps between captures and snap to their targets on a jump.
 */
#include "zan/capture/scene_state.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "console/io_registers.h"
#include "console/ppu.h"
#include "runtime/env.h"
#include "zan/actions/actions.h"
#include "zan/capture/capture.h"
#include "zan/hooks/battle_view.h"
#include "zan/lift/window_rooms.h"
#include "zan/release.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/map_settings.h"
#include "zan/settings/map_source.h"
#include "zan/settings/tile_edit.h"
#include "zan/wide/highlight.h"

namespace zan {

namespace {

constexpr uint32_t kEwramBytes = 0x40000;
// Counted in captures, not frames: the countdown drops by one per capture_weather call.
constexpr int kWeatherHoldFrames = 240;
constexpr float kWeatherEaseFrames = 150.0f;
constexpr uint64_t kJumpGapFrames = 600;
constexpr uint32_t kUnitSlots = 26;

// Run-long state, written only here on the emulation thread.
struct EasingState {
  int32_t last_map = INT_MIN;  // the first capture is a jump
  uint64_t last_frame = 0;
  bool jump = false;
  uint64_t frame_step = 0;  // frames since the previous capture
  int countdown = 0;
  bool grey_sky = false;
  float weather_level = 0.0f;
  float storm_ease = 0.0f;
  uint64_t sunset_start = 0;
  bool sunset_done = false;
  uint64_t last_rise = 0;
};
EasingState g_easing;

// Little-endian and sign-extended, so bytes FF FF give -1; callers test a map number below 0 as no
// map.
int16_t read16s(const uint8_t* bytes, uint32_t offset) {
  return static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
uint32_t read32(const uint8_t* bytes, uint32_t offset) {
  // The top byte is widened before its shift, because 0x80 or more shifted by 24 does not fit a
  // signed int.
  return static_cast<uint32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                               static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

bool any_weather(const uint8_t* ewram) {
  for (uint32_t i = 0; i < rel::kWeatherDropCount; ++i)
    if (ewram[rel::kWeatherDropsEwram + i * rel::kWeatherDropSize]) return true;
  return false;
}

// A step toward `target` of at most `limit`.
float ease_toward(float from, float target, float limit) {
  // The min and max stop at the target: 0.9 toward 1.0 with a limit of 0.25 gives 1.0, not 1.15.
  if (target > from) return std::min(target, from + limit);
  return std::max(target, from - limit);
}

bool weather_any_sky() {
  static const bool on = env_text("ZAN_WEATHER_ANY_SKY") != nullptr;
  return on;
}

bool sunset_storm_step_set() {
  static const bool on = env_text("ZAN_SUNSET_STORM_STEP") != nullptr;
  return on;
}

int sunset_frames_setting() {
  static const int frames = env_int("ZAN_SUNSET_FRAMES", 0);
  return frames;
}

bool scene_is_indoor() {
  static const char* forced = env_text("ZAN_INDOOR");
  if (forced) return forced[0] != '0';
  const int map = scene_map_id();
  if (map < 0 || window_rooms_lit()) return false;
  if (tile_edit_indoor(map)) return true;
  // Past this point both the map's indoor setting and knob_night_ship must agree; a tile edit
  // marked indoor has already won without them.
  if (!map_setting(MapSettingKey::indoor, static_cast<unsigned>(map))) return false;
  return knob_night_ship(map);
}

}  // namespace

void capture_glow_flame(FrameCapture& c, const CaptureSource& s) {
  c.glow_flame_seen = 0;
  if (!c.bg1_on || c.map_id < 0 || !map_setting(MapSettingKey::glow_flame, static_cast<unsigned>(c.map_id))) return;
  if (!s.picture || !s.tags) return;
  // Picture and tags include the margins, so the pixel count grows with them; with none it is 240
  // * 160 = 38400.
  const size_t pixels = static_cast<size_t>(240 + s.margins[0] + s.margins[1]) * (160 + s.margins[2] + s.margins[3]);
  int count = 0;
  for (size_t i = 0; i < pixels && count < 40; ++i) {
    if ((s.tags[i] & 0x0F) != 1) continue;
    const int r = s.picture[i * 3], g = s.picture[i * 3 + 1], b = s.picture[i * 3 + 2];
    // Integer form of g >= 1.6r, b >= 1.4r and g >= 0.45b, for pixels with green or blue above 47.
    // For example (60, 120, 150) passes: 1200 >= 960, 1500 >= 840 and 12000 >= 6750.
    if (std::max(g, b) > 47 && 10 * g >= 16 * r && 10 * b >= 14 * r && 100 * g >= 45 * b) ++count;
  }
  c.glow_flame_seen = count >= 40 ? 1 : 0;
}

void capture_highlight_maps(FrameCapture& c) {
  for (uint32_t layer = 0; layer < 2; ++layer) {
    uint32_t rows = 0;
    const uint64_t* map = highlight_world_map(layer, &rows);
    int32_t* origin = c.highlight_origin[layer];
    if (map && rows > 0 && map_source_layer_origin(layer, &origin[0], &origin[1], &origin[2], &origin[3])) {
      // A row is 1024 bytes, which is 128 of the 64-bit entries.
      const size_t bytes = static_cast<size_t>(rows) * 1024;
      c.highlight_maps[layer].resize(bytes);
      std::memcpy(c.highlight_maps[layer].data(), map, bytes);
      c.highlight_rows[layer] = static_cast<int32_t>(rows);
      c.highlight_on[layer] = 1;
    } else {
      // Only the flag is cleared; the map and row count of an earlier capture stay in place, so
      // readers must test highlight_on first.
      c.highlight_on[layer] = 0;
    }
  }
}

void capture_weather(FrameCapture& c, const CaptureSource& s) {
  EasingState& e = g_easing;
  const int32_t map = read16s(s.ewram, rel::kMapNumberEwram);
  // Must run before last_map and last_frame are overwritten below. A changed map, a frame number
  // that went back, or a gap over 600 frames counts as a jump; INT_MIN can't equal a 16-bit map
  // number, so the first capture is one too.
  e.jump = map != e.last_map || s.frame < e.last_frame || s.frame - e.last_frame > kJumpGapFrames;
  e.frame_step = s.frame >= e.last_frame ? s.frame - e.last_frame : 0;
  e.last_map = map;
  e.last_frame = s.frame;

  const uint8_t* ewram = c.blocks[0].data();
  const bool present = any_weather(ewram);
  const uint16_t sky = static_cast<uint16_t>(ewram[rel::kSkyColourEwram] | ewram[rel::kSkyColourEwram + 1] << 8);
  const int channels[3] = {sky & 31, (sky >> 5) & 31, (sky >> 10) & 31};
  // A nearly black sky says nothing about its hue, so the last grey_sky verdict is kept. Otherwise
  // a spread under 5 is grey: (17, 17, 17) is, (10, 14, 20) is not.
  if (channels[0] + channels[1] + channels[2] > 5) {
    const auto [low, high] = std::minmax({channels[0], channels[1], channels[2]});
    e.grey_sky = high - low < 5;
  }
  const bool counts = present && (e.grey_sky || weather_any_sky());

  const bool indoor = scene_is_indoor();
  c.indoor = indoor ? 1 : 0;
  g_live_indoor.store(indoor, std::memory_order_relaxed);

  bool on;
  if (counts && !indoor) {
    e.countdown = kWeatherHoldFrames;
    on = true;
  } else {
    // Weather outlasts its last counted capture: from a countdown of 240 it stays on for 239 more
    // captures, then turns off when the countdown reads 1.
    on = e.countdown > 1;
    e.countdown = e.countdown > 1 ? e.countdown - 1 : 0;
  }
  const float target = on ? 1.0f : 0.0f;
  c.weather_on = on ? 1 : 0;
  // Scaled by frames passed, so a full fade takes 150 frames however often captures come; a step
  // of 3 frames moves the level by 0.02.
  e.weather_level =
      e.jump ? target : ease_toward(e.weather_level, target, static_cast<float>(e.frame_step) / kWeatherEaseFrames);
  c.weather_level = e.weather_level;
  g_live_weather.store(e.weather_level, std::memory_order_relaxed);
}

void capture_storm(FrameCapture& c) {
  const uint8_t* ewram = c.blocks[0].data();
  const bool weather = any_weather(ewram);
  const int a = ewram[rel::kWeatherOnEwram];
  const int b = ewram[rel::kWeatherKindEwram];
  const int strength = ewram[rel::kWeatherCountEwram];
  const int grade = ewram[rel::kWeatherGradeEwram];
  const bool strength_valid = strength >= 1 && strength <= 10;
  // Grades 0, 1 and 2 give 0.0, 0.5 and 1.0, but only when a is exactly 1. The two grades below
  // accept any nonzero a, so a == 2 with grade 2 gives level 0.0 and storm_grade 2. They split on
  // b == 3, so at most one of them is not -1.
  c.storm_level = weather && a == 1 && b != 3 && strength_valid && grade <= 2 ? 0.5f * static_cast<float>(grade) : 0.0f;
  c.storm_grade = weather && a != 0 && b != 3 && strength_valid && grade < 3 ? grade : -1;
  c.style3_grade = weather && a != 0 && b == 3 && strength_valid && grade <= 2 ? grade : -1;
  c.game_mark = ewram[rel::kGameMarkEwram] == 1 ? 1 : 0;
  c.map_id = read16s(ewram, rel::kMapNumberEwram);
  c.map_loads = static_cast<int32_t>(map_load_count());
}

void capture_sunset(FrameCapture& c, const CaptureSource& s) {
  EasingState& e = g_easing;
  const uint64_t frame = s.frame;
  // A frame number that goes back is a jump, so this restart also keeps sunset_start from lying
  // ahead of frame, which the unsigned subtraction below relies on.
  if (e.jump) {
    e.sunset_start = frame;
    e.sunset_done = false;
  }
  g_live_sunset.store(-1.0f, std::memory_order_relaxed);

  const SunsetRecord* record = scene_sunset_record();
  const float storm_target = std::max(c.weather_on ? 1.0f : 0.0f, c.storm_level);
  // With the step setting the storm level is taken raw, without weather_on. With a sunset record
  // it eases by 1 / storm_easing per capture, the max avoiding a division by zero; without one, or
  // on a jump, it snaps.
  if (sunset_storm_step_set())
    e.storm_ease = c.storm_level;
  else if (record && !e.jump)
    e.storm_ease = ease_toward(e.storm_ease, storm_target, 1.0f / static_cast<float>(std::max(1, record->storm_easing)));
  else
    e.storm_ease = storm_target;
  c.storm_ease = e.storm_ease;
  g_live_storm.store(e.storm_ease, std::memory_order_relaxed);
  c.sunset_recent = 0;
  c.palette_lag = 0;

  if (!record) {
    c.sunset_amount = -1.0f;
    e.last_rise = frame;
    return;
  }
  // A full storm ends the rise at once, and sunset_done then holds until the next jump.
  if (c.storm_level >= 1.0f) e.sunset_done = true;
  const uint8_t* ewram = c.blocks[0].data();
  const uint32_t table = read32(ewram, rel::kBattleUnitTablePointer - 0x02000000u);
  // The table address comes from game memory, so all 26 slots must fit inside EWRAM before one is
  // read; each unit pointer gets the same check.
  if (table >= 0x02000000u && table - 0x02000000u + kUnitSlots * rel::kBattleUnitSlotSize <= kEwramBytes) {
    for (uint32_t slot = 0; slot < kUnitSlots; ++slot) {
      const uint32_t unit = read32(ewram, table - 0x02000000u + slot * rel::kBattleUnitSlotSize);
      if (unit < 0x02000000u || unit - 0x02000000u + rel::kUnitRecordSize > kEwramBytes) continue;
      // While a unit with the trigger value is in the table the start keeps moving to the current
      // frame, so the amount stays 0 and the rise begins once it is gone.
      if (ewram[unit - 0x02000000u + 0x4E] == record->trigger) e.sunset_start = frame;
    }
  }
  const int setting = sunset_frames_setting();
  const int length = std::max(1, setting > 0 ? setting : record->length);
  float amount;
  if (e.sunset_done) {
    amount = 1.0f;
    if (e.jump) e.last_rise = frame;
  } else {
    // With a length of 600, 150 frames after the start give 0.25.
    amount = std::min(1.0f, static_cast<float>(frame - e.sunset_start) / static_cast<float>(length));
    if (amount < 1.0f || e.jump) e.last_rise = frame;
  }
  c.sunset_amount = amount;
  g_live_sunset.store(amount, std::memory_order_relaxed);
  // last_rise stops following the frame once the amount reaches 1, so the flag lasts 600 frames
  // from there: a last rise at frame 1000 keeps it set through 1599.
  c.sunset_recent = amount > 0.0f && !sunset_storm_step_set() && frame < e.last_rise + 600 ? 1 : 0;
  // The sunset's palette changes are eased on screen while it rises and
  // for a while after.
  c.palette_lag = c.sunset_recent;
}

void capture_dock_scroll(FrameCapture& c) {
  // The view scroll and the map origin follow BG0; map 117's dock is drawn on
  // BG1, whose scroll may run apart when the game moves it, and the model
  // pass shifts the dock's parts (and its shadow) by the difference. Both
  // scrolls are line-0 latches of a composed frame.
  c.battle_view = ws_battle_view() ? 1 : 0;
  c.dock_scroll_pair = c.regs_valid;
  c.dock_base_scroll[0] = c.bg0_scroll[0];
  c.dock_base_scroll[1] = c.bg0_scroll[1];
  c.dock_scroll[0] = c.bg1_scroll[0];
  c.dock_scroll[1] = c.bg1_scroll[1];
  // The dock is followed only while its layer is shown.
  c.dock_follow = c.bg1_on;
}

void capture_bg1_tiles(FrameCapture& c, const CaptureSource& s) {
  // Cleared first, so each early return leaves an empty vector rather than an older frame's tiles.
  c.bg1_tiles.clear();
  static const bool off = env_text("ZAN_NO_BG1_PROPS") != nullptr;
  if (!c.map_cells_ok || off || c.map_id < 0 || !s.composed || !s.vram) return;
  if (!map_setting(MapSettingKey::bg1_props, static_cast<unsigned>(c.map_id))) return;
  const uint16_t bg1cnt = static_cast<uint16_t>(s.regs[gba::kBg1cnt] | s.regs[gba::kBg1cnt + 1] << 8);
  // Bit 7 selects 256-colour tiles; only 16-colour ones are copied.
  if (bg1cnt & 0x80) return;
  const size_t base = ((bg1cnt >> 2) & 3) * 0x4000u;
  // 1024 tiles of 32 bytes take 0x8000, cut at the end of the 64 KB background area: base block 3
  // starts at 0xC000 and yields only 0x4000 bytes.
  const size_t end = std::min<size_t>(base + 0x8000, 0x10000);
  c.bg1_tiles.assign(s.vram + base, s.vram + end);
}

// The next capture counts as a jump again. Settings read from the environment are kept in function
// statics and are not reread.
void scene_state_reset_for_tests() { g_easing = EasingState{}; }

}  // namespace zan
