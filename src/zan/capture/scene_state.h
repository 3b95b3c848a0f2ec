// The scene values the capture works out from the same frame it copies:
// window light, glow flame, highlight maps, weather, indoor, storm levels,
// sunset and BG1 tiles. Each step reads the capture written so far and the
// source, writes its own members and, where a getter needs one, the live
// copy. Run-long easing state lives in scene_state.cpp.
#pragma once

namespace zan {

struct CaptureSource;
struct FrameCapture;

// The window light from the line records (template record when none).
void capture_window_light(FrameCapture& c, const CaptureSource& s);
// glow_flame_seen from the end-of-frame picture and tags.
void capture_glow_flame(FrameCapture& c, const CaptureSource& s);
// highlight_on, highlight_maps, highlight_rows, highlight_origin.
void capture_highlight_maps(FrameCapture& c);
// weather_on, weather_level, indoor and their live copies.
void capture_weather(FrameCapture& c, const CaptureSource& s);
// storm_level, storm_grade, style3_grade, game_mark, map_id, map_loads.
void capture_storm(FrameCapture& c);
// storm_ease, sunset_amount, sunset_recent (and palette_lag, which follows
// it) and their live copies.
void capture_sunset(FrameCapture& c, const CaptureSource& s);
// battle_view and map 117's dock scroll: the scroll of BG1, which carries
// the dock, against that of BG0, to which the scene is anchored.
void capture_dock_scroll(FrameCapture& c);
// bg1_tiles on bg1_props maps.
void capture_bg1_tiles(FrameCapture& c, const CaptureSource& s);

// The run-long easing state back to its start.
void scene_state_reset_for_tests();

}  // namespace zan
