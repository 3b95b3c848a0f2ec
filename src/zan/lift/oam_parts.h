// The frame's hardware sprites split into parts with their owners: the part
// table, the candidates and marks of the classification, the per-pixel part
// layer and the ice sprite mask. classify_oam_objects (zan/lift/lift.h)
// fills them once a scene build from the capture's OAM, OBJ tiles and the
// build's unit list; the sprite lifting, the fire glow and the rest pass
// read them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zan/scene.h"

namespace zan {

// One accepted OAM entry, in OAM order.
struct OamPart {
  int32_t x, y, w, h;  // relative to the view box
  int32_t owner;       // unit-list index, -1 none
  uint16_t attr0, attr1, attr2;
  int32_t oam_index;
};
inline constexpr int kOamParts = 128;
inline constexpr int kPartCandidates = 8;
inline std::array<OamPart, kOamParts> g_oam_parts{};
inline int32_t g_blob_count = 0;
inline bool g_obj_1d_mapping = false;

// Units a part fits, with where the sprite sits when given to each.
struct OamCandidates {
  int32_t count;
  int32_t unit[kPartCandidates];
  int32_t placed_x[kPartCandidates];
  int32_t placed_y[kPartCandidates];
};
inline std::array<OamCandidates, kOamParts> g_part_candidates{};
inline uint8_t g_part_iface[kOamParts] = {};
inline uint8_t g_part_raised[kOamParts] = {};
inline uint8_t g_part_focus_mark[kOamParts] = {};
inline uint8_t g_part_ice[kOamParts] = {};
inline int32_t g_part_blob_unit[kOamParts] = {};
// Ground height under a flying unit, -100000 none; one per unit.
inline std::vector<int32_t> g_unit_fly_ground;
// Filled by proplight_pass before the classification (64 unit-list entries).
inline uint8_t g_unit_in_sky[64] = {};
inline uint8_t g_unit_aloft[64] = {};

inline std::vector<uint8_t> g_layer_sea_sprite;  // map 117: stray sprites on the water
inline bool g_blobs_ready = false;               // g_layer_blob belongs to this build
inline bool g_sea_sprites_seen = false;

// Heights then widths, shape x 4 + size.
inline constexpr int kObjSizes[2][12] = {{8, 16, 32, 64, 8, 8, 16, 32, 16, 32, 32, 64},
                                         {8, 16, 32, 64, 16, 32, 32, 64, 8, 8, 16, 32}};
struct ScreenShift {
  int dx, dy;
};
// OAM y wraps at 256 and x at 512.
inline constexpr ScreenShift kWrapShifts[5] = {{0, 0}, {0, -256}, {0, 256}, {-512, 0}, {512, 0}};
// Repeats of the console screen in a wide frame, in screens.
inline constexpr ScreenShift kScreenWraps[9] = {{0, 0},  {-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                                {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

// How a texel past the sprite's first tile is addressed: the part layer
// wraps the tile number at 1024 (16-colour) or the byte at 32 KB (256-colour);
// the plain rule reads the byte as it falls and gives 0 past the block.
enum class ObjTexelRule : uint8_t { kPartWrap, kPlain };
// Colour index (0 transparent) of sprite texel (row, col) after flips, for a
// sprite w x h with attributes attr0..attr2 from a 32 KB OBJ tile block.
// Inline: the lift and the classification read it for every sprite pixel.
inline int obj_texel(const uint8_t* tiles, size_t tiles_size, uint16_t attr0, uint16_t attr1, uint16_t attr2, int w, int h,
                     bool one_d, int row, int col, ObjTexelRule rule) {
  if (tiles == nullptr) return 0;
  if (attr1 & 0x2000) row = h - 1 - row;
  if (attr1 & 0x1000) col = w - 1 - col;
  const bool eight_bit = (attr0 & 0x2000) != 0;
  const int tile = attr2 & 0x3FF;
  const int stride = one_d ? (eight_bit ? 2 * w / 8 : w / 8) : 32;
  size_t byte;
  if (eight_bit) {
    byte = static_cast<size_t>((tile + (row / 8) * stride + (col / 8) * 2) * 32 + (row % 8) * 8 + col % 8);
    if (rule == ObjTexelRule::kPartWrap) byte %= 32768;
    return byte < tiles_size ? tiles[byte] : 0;
  }
  int index = tile + (row / 8) * stride + col / 8;
  if (rule == ObjTexelRule::kPartWrap) index %= 1024;
  byte = static_cast<size_t>(index) * 32 + static_cast<size_t>((row % 8) * 4 + (col % 8) / 2);
  if (byte >= tiles_size) return 0;
  return (col & 1) ? tiles[byte] >> 4 : tiles[byte] & 15;
}

// The classification's context, handed to its steps.
struct OamScan {
  const uint8_t* codes;
  int width, height;
  int box_x, box_y;
  int origin_x, origin_y;
  const UnitPlace* units;
  int unit_count, object_count;
  bool focus_on;
  int focus_x, focus_y;
  int32_t* layer_xz;
  int32_t* layer_y;
  uint8_t* layer_surface;
  uint8_t* layer_sprite;
  const FrameCapture* capture;
  double start_us;
  const uint8_t* oam;
  const uint8_t* obj_tiles;
  bool one_d;
  OamPart* parts;
  int part_count;
  uint8_t card_marks[64];
  bool feet_on;
  bool blob_join_on;
};

int unit_screen_x(const OamScan& scan, int j);
int unit_feet_y(const OamScan& scan, int j);
bool sprite_fits_unit(const OamScan& scan, int j, int x9, int y8, int w, int h, int* out_x, int* out_y);
void build_oam_parts(OamScan& scan);
bool is_feet_part(const OamPart& part);
void join_fly_blobs(OamScan& scan);
void join_unowned_parts(OamScan& scan);

}  // namespace zan
