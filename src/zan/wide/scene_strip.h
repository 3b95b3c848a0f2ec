// The scene strip: the extra lines below line 159 of the game's two
// full-screen scenes with per-line effects.
//
// The opening scrolls BG0 and BG1 line by line from a table that the game's
// raster-parameter routine fills and an HBlank DMA feeds into BGxHOFS; the
// game computes nothing for lines 160..223 of the wider view. A function
// hook records each fill's parameters, and the strip works out the offset
// the game's wave formula gives each extra line. The title screen's extra
// BG1 lines repeat one cell that shows the screen's dominant solid tile.
// The widescreen line callbacks ask this module before their own rules;
// ZAN_STRIP_DUMP draws the same extra lines into picture files.
//
// Everything runs on the guest thread; the ring of fills also has its own
// mutex, which every access holds.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/gba_cpu_state.h"

namespace zan {

// One recorded fill of a per-line table.
struct RasterFill {
  uint32_t table = 0;  // guest address of the table; 0 never matches a DMA
  uint64_t frame = 0;  // graphics unit's frame counter when it was filled
  int16_t base = 0;
  int16_t start_line = 0;
  int16_t end_line = 0;
  uint8_t phase = 0;
  uint8_t step = 0;
  uint8_t shift = 0;
  uint16_t scale = 0;

  // The game's formula for one line: false without a wave table or with a
  // shift above 15.
  bool offset_at(int line, int* value) const;
};

constexpr int kStripPictureWidth = 248;
constexpr int kStripPictureHeight = 280;

// Every frame from the frame driver; only the first call registers the hook
// "zan.raster-params-seen" (unless ZAN_NO_SCENE_STRIP is on).
void scene_strip_install();
// The hook's callback: records one fill; always lets the routine run.
int on_raster_params(uint32_t pc, int thumb, GbaCpuState* cpu);

// Recognises the scene from the live registers, once a frame.
void scene_strip_frame();
// 0 none, 1 opening, 2 title: the code of the last scene_strip_frame.
int scene_strip_scene();
// The scene code of an I/O register image (mode 0 only).
int scene_strip_kind(const uint8_t* io);

// Layer 1, line 160 or more, in the title scene with a known cell: the
// cell's screen position.
bool scene_strip_title_cell(int layer, unsigned line, int* x, int* y);
// In the opening: the offset of an extra line (160..223) of a layer,
// relative to the value the same fill gives line 159.
bool scene_strip_line_offset(unsigned layer, unsigned line, int* offset);

// The newest fill recorded before `frame` for a table an enabled HBlank DMA
// feeds into the layer's BGxHOFS (`io`: the I/O register image).
bool strip_fill_for_layer(const uint8_t* io, int layer, RasterFill* out, uint64_t frame);
// The synthetic fill of the opening's first 33 frames (BG1 only).
bool strip_fire_preroll(int layer, uint64_t frame, uint32_t hofs9, RasterFill* out);

// The debug picture, kStripPictureWidth x kStripPictureHeight opaque ARGB
// pixels, of lines 160 + bottom margin onward; returns the scene it drew.
int scene_strip_render(uint32_t* picture);
// Once a frame: the debug dump while ZAN_STRIP_DUMP names a file pattern.
void scene_strip_dump(uint64_t frame);
// The dump's file name: the first integer conversion of the pattern ("%u",
// "%06llu", ...) replaced by the frame number, "%%" by "%", any other "%"
// kept as it is. Empty when the name would exceed 512 characters.
std::string strip_dump_file_name(const char* pattern, uint64_t frame);
// The substitution every frame-numbered dump shares (a pattern is never a
// printf format): as above, with no limit on the name's length; empty when
// a field width exceeds 512.
std::string dump_pattern_name(const char* pattern, uint64_t frame);

// Back to the start state (ring, scene, switches, hook flag); for tests.
void scene_strip_reset_for_tests();

}  // namespace zan
