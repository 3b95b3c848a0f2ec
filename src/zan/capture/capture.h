// Scene capture: once per presented frame a still copy of the machine
// (`g_frame_capture`) that the scene build reads, possibly on another thread,
// while the guest already runs the next frame.
//
// The copy has no lock of its own: the present pipeline hands it over (the
// presenting thread waits for the worker's previous job before it captures
// the next one), so a build always reads a complete capture that does not
// change under it. `valid` is 0 while a capture is written.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "zan/settings/map_source.h"

namespace gba {
class GbaBus;
class Ppu;
struct LineRecord;
}  // namespace gba

namespace zan {

// One hardware window's light span and fitted circle.
struct WindowLightWindow {
  uint8_t enabled;
  uint8_t fitted;
  float centre_x, centre_y, radius;
  uint8_t left[160];
  uint8_t right[160];  // exclusive
};

// A side panel shown through the hardware windows, read as window light.
// With nothing found the record is all zero with `eva` 16.
struct WindowLight {
  uint8_t on;
  WindowLightWindow windows[2];
  uint8_t roles[3];  // WIN0, WIN1, outside: 0 hidden, 1 with effects, 2 without
  uint8_t rgb[3];
  uint8_t keep;
  uint8_t evb_full;
  int32_t eva;
  uint8_t panel_rgb[3];
  uint8_t has_centre;
  float centre[2];
};

// The still copy of one presented frame. Vectors keep their capacity
// between frames; members tied to `video_valid`, `under_valid` or
// `regs_valid` keep stale contents while their flag is 0.
struct FrameCapture {
  std::vector<uint8_t> blocks[5];  // EWRAM, IWRAM, OAM, OBJ tiles, palette
  int16_t obj_x[128];
  int16_t obj_y[128];
  uint8_t obj_drawn[128];
  std::vector<uint8_t> under;  // RGB, frame_size
  std::vector<uint8_t> codes;  // layer codes, frame_size
  std::vector<uint8_t> line_colours;
  uint8_t video_valid;
  uint8_t under_valid;
  uint8_t regs_valid;
  int32_t bg0_scroll[2];
  int32_t bg1_scroll[2];
  uint8_t bg1_on;
  uint8_t composed;
  int32_t frame_size[2];
  uint64_t display_regs;  // DISPCNT | BLDCNT << 16 | BLDALPHA << 32 | BLDY << 48
  int32_t window_ctl;     // WININ | WINOUT << 16, -1 without registers
  int32_t view_box[4];
  int32_t view_scroll[2];
  uint8_t view_scroll_set;
  uint32_t serial;
  int32_t layer_mask;  // 8 BG3, 12 BG2 and BG3, 0 none
  uint8_t drop_bg2;
  int32_t bg2_alpha;
  std::vector<uint8_t> bg2_mask;
  uint8_t warp_hook_on, flat_hook_on, strike_on, strike_hold, spell_camera;
  float sun_offsets[2];  // tilt, turn
  uint8_t weather_on;
  float weather_level;
  std::vector<uint8_t> highlight_maps[2];
  int32_t highlight_rows[2];
  int32_t highlight_origin[2][4];
  uint8_t highlight_on[2];
  uint8_t indoor;
  MapSourceCells map_cells;
  uint8_t map_cells_ok;
  std::vector<uint8_t> bg1_tiles;
  float sunset_amount;
  float storm_level;
  int32_t storm_grade;
  int32_t style3_grade;
  uint8_t game_mark;
  int32_t map_id;
  int32_t map_loads;
  float storm_ease;
  uint8_t sunset_recent;
  const uint8_t* rom;
  uint64_t rom_size;
  int32_t panel_layer;
  uint8_t panel_rgb[3];
  std::vector<uint64_t> spell_pixels;
  std::vector<uint64_t> glow_pixels;
  std::vector<uint64_t> glow_bake;
  int32_t glow_layers;
  uint8_t glow_found, glow_added;
  int32_t glow_eva;
  float glow_apex[2];
  WindowLight window_light;
  std::vector<uint8_t> circle_mask;
  int32_t circle_shift[2];
  int32_t circle_box[4];
  uint8_t circle_rgb[3];
  int32_t circle_eva;
  int32_t circle_evb;
  uint8_t circle_on;
  uint8_t circle_window_new;
  float circle_window[3];
  int32_t bg2_yscroll, bg3_yscroll;
  uint8_t glow_flame_seen;
  uint8_t palette_lag;  // the sunset asks the warp to ease palette changes (sunset_recent)
  // Map 117's moving dock: the battle view was on, and the pair of scrolls
  // of the layers that matter was latched (BG0's, the base the scene and
  // the model stand on, and BG1's, which carries the dock; 9 bits each),
  // with the follow bit: BG1 is shown.
  uint8_t battle_view;
  uint8_t dock_scroll_pair;
  int32_t dock_base_scroll[2];
  int32_t dock_scroll[2];
  uint8_t dock_follow;
  uint8_t valid;
};

// The calling thread reads the scene from the capture, not the console.
// False on every new thread.
inline thread_local bool g_use_capture = false;

// Live copies of capture-time scene state, for getters on threads that do
// not read the capture. Written only by the capture; relaxed atomics, since
// the getters read them from the scene threads.
extern std::atomic<bool> g_live_indoor;
extern std::atomic<float> g_live_weather;   // eased level 0..1
extern std::atomic<float> g_live_sunset;    // -1 none, else 0..1
extern std::atomic<float> g_live_storm;     // eased storm level

// What the capture reads of the graphics unit and the bus: pointers into
// their buffers (or a test's fake buffers) and the latched values.
struct CaptureSource {
  const uint8_t* ewram;  // 0x40000 bytes
  const uint8_t* iwram;  // 0x8000 bytes
  const uint8_t* vram;   // 96 KiB
  const uint8_t* rom;
  uint64_t rom_size;
  uint16_t vcount;
  uint64_t frame;
  // End-of-frame video copies, offered while `copies_valid`.
  bool copies_valid;
  const uint8_t* oam;        // 0x400
  const uint8_t* obj_tiles;  // 0x8000
  const uint8_t* palette;    // 0x400
  const uint8_t* obj_drawn;  // 128 each
  const int16_t* obj_x;
  const int16_t* obj_y;
  // Frame latches.
  uint16_t dispcnt, bldcnt, bldalpha, bldy;
  uint16_t bg0hofs, bg0vofs;
  uint32_t scene_layers;
  const uint8_t* regs;  // I/O registers 0x000..0x0DF
  bool composed;
  const gba::LineRecord* line_records;  // 160
  bool line_records_complete;
  uint32_t margins[4];   // left, right, top, bottom
  uint32_t overscan[4];  // as latched for the composed frame
  const uint8_t* picture;  // RGB, view size (no overscan)
  const uint8_t* tags;     // view size
  // Scene side buffers of frame_size.
  bool scene_layers_on;
  bool sprite_layers_on;
  const uint8_t* under;
  const uint8_t* codes;
  const uint8_t* line_colours;  // 3 bytes a line
};

// The adapter over the running console.
CaptureSource capture_source(const gba::Ppu& ppu, const gba::GbaBus& bus);

// The present-capture callback (g_present_capture_hook): fills the frame
// capture from the current console; without one `valid` stays 0 and nothing
// else changes.
void capture_frame();
// The capture's steps from a source, the console's or a test's.
void capture_from(const CaptureSource& source);

// Saves the calling thread's capture flag through `saved` and sets it;
// `capture_reads_end` restores it. Pairs nest.
void capture_reads_begin(bool* saved);
void capture_reads_end(const bool* saved);

// `src` with BG2's codes taken out while the capture drops BG2, else `src`
// itself. The copy is memoised by source, size and capture serial; it stays
// valid until the next call that misses the memo. Called from the scene
// job's thread only.
const uint8_t* capture_layer_codes(const uint8_t* src, int width, int height);
// The BG layers the scene renderer took over in the captured frame.
int capture_layer_mask();

// The 32-bit FNV-1a hash of the capture's hash line.
uint32_t capture_hash(const uint8_t* bytes, size_t size);

}  // namespace zan
