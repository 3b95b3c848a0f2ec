// What the developer probes read of the console's screen: its VRAM, palette
// RAM, OAM and I/O registers as plain bytes, and the text-background and
// OBJ decoding they share.
#pragma once
#include <cstdint>
#include <cstdio>

namespace gba {
class GbaBus;
}

namespace zan {

struct DebugScreen {
  const uint8_t* vram = nullptr;     // 0x18000 bytes
  const uint8_t* palette = nullptr;  // 0x400 bytes: BG colours, then OBJ colours
  const uint8_t* oam = nullptr;      // 0x400 bytes
  const uint8_t* io = nullptr;       // the I/O registers from 0x04000000
};

// The running console's screen; false without one.
bool debug_screen(DebugScreen* screen);
DebugScreen debug_screen_of(const gba::GbaBus& bus);

inline uint16_t debug_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// A 15-bit colour as 0xAARRGGBB, each channel v x 8 + v / 4.
uint32_t debug_argb(uint16_t colour);
// A channel scaled to 0..255, rounded.
inline unsigned debug_channel_255(unsigned v) { return (v * 255 + 15) / 31; }

// The BG colour index (0 transparent, else 1..255 into the BG palette) of a
// text layer's pixel at layer coordinates, wrapped into its map.
int debug_bg_index(const DebugScreen& s, int layer, int x, int y);
// A 4-bit tile's pixel (0..15) in the layer's character block.
int debug_tile4_pixel(const DebugScreen& s, int layer, int tile, int x, int y);
// The layer's character block and screen base as byte offsets into VRAM.
uint32_t debug_char_base(const DebugScreen& s, int layer);
uint32_t debug_screen_base(const DebugScreen& s, int layer);

// write_bmp24 into an open file (width and height above 0).
bool write_bmp24_to(std::FILE* file, const uint32_t* pixels, int width, int height);

// OBJ sizes by shape x 4 + size (the fourth shape is not valid).
extern const uint8_t kObjWidths[16];
extern const uint8_t kObjHeights[16];

}  // namespace zan
