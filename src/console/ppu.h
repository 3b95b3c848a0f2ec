// The graphics unit: display line timing, per-line latches (affine reference
// points, frame skip, frame record) and every picture buffer: the live frame
// the line renderers draw into, the composed picture the present path shows,
// and the side buffers the game layer's scene renderer reads.
//
// One plain object per run, driven from the hardware catch-up: it is asked
// for the cycles to its next event, stepped, and on the reported events draws
// a line (`render_scanline`) or composes the frame (`Ppu::compose_frame`).
// The object is about 5 MB: allocate it on the heap, not on a stack.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ByteReader;

namespace gba {

// Display geometry of the console.
constexpr uint32_t kPpuCyclesPerDot = 4;
constexpr uint32_t kPpuDotsPerLine = 308;
constexpr uint32_t kPpuHBlankDot = 252;
constexpr uint32_t kPpuCyclesPerLine = kPpuDotsPerLine * kPpuCyclesPerDot;  // 1232
constexpr uint32_t kPpuLinesPerFrame = 228;
constexpr uint32_t kPpuCyclesPerFrame = kPpuCyclesPerLine * kPpuLinesPerFrame;  // 280896
constexpr uint32_t kPpuVisibleLines = 160;
constexpr uint32_t kPpuScreenWidth = 240;
constexpr uint32_t kPpuScreenHeight = 160;

// Widened view limits: margins around the 240 x 160 picture, and the extra
// overscan the scene renderer may ask for around the view.
constexpr uint32_t kPpuMaxMarginX = 120;
constexpr uint32_t kPpuMaxMarginY = 60;
constexpr uint32_t kPpuMaxOverscan = 48;
constexpr uint32_t kPpuMaxViewWidth = 480;
constexpr uint32_t kPpuMaxViewHeight = 280;
constexpr uint32_t kPpuMaxFrameWidth = 576;
constexpr uint32_t kPpuMaxFrameHeight = 376;

// Event bits returned by `Ppu::step`, one per byte.
constexpr uint32_t kPpuEventVBlank = 1u << 0;
constexpr uint32_t kPpuEventHBlank = 1u << 8;
constexpr uint32_t kPpuEventVCount = 1u << 16;
constexpr uint32_t kPpuEventFrameWrap = 1u << 24;

// Size of the "PPU0" save-state payload.
constexpr size_t kPpuStatePictureBytes = 240 * 160 * 3;
constexpr size_t kPpuStateBytes = 23 + kPpuStatePictureBytes;  // 115,223

#pragma pack(push, 1)
// Window and display state of one visible line, kept for the scene renderer.
struct LineRecord {
  uint64_t win_hv;     // WIN0H, WIN1H, WIN0V, WIN1V (register bytes 0x40-0x47)
  uint32_t win_ctrl;   // WININ, WINOUT (0x48-0x4B)
  uint16_t dispcnt;    // effective DISPCNT of the line
};
#pragma pack(pop)
static_assert(sizeof(LineRecord) == 14, "line record is 14 packed bytes");

class Ppu {
 public:
  ~Ppu();

  // Timing.
  void reset();
  void init();
  // Cycles to the next HBlank start or line end (the hardware step asks at
  // every event).
  uint32_t cycles_to_event() const {
    const int32_t boundary = dot < kPpuHBlankDot ? 1008 : 1232;
    const int32_t left = boundary - static_cast<int32_t>(4 * dot) - static_cast<int32_t>(cycle_rem);
    return left > 0 ? static_cast<uint32_t>(left) : 1u;
  }
  uint32_t step(uint32_t cycles, uint16_t vcount_target);

  // View geometry and latches.
  void set_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
  void mark_affine_reload(uint32_t bg, bool y);
  void update_overscan();

  // Drawing and composition.
  void render_trimmed_line(uint8_t* frame_buffer, uint32_t row, int32_t line, uint16_t dispcnt,
                           const uint8_t* regs, const uint8_t* vram, const uint8_t* oam,
                           const uint8_t* palette);
  void render_frame(uint8_t* out, uint16_t dispcnt, const uint8_t* regs, const uint8_t* vram,
                    const uint8_t* oam, const uint8_t* palette);
  void render_frame_trimmed(uint16_t dispcnt, const uint8_t* regs, const uint8_t* vram,
                            const uint8_t* oam, const uint8_t* palette);
  void render_full_frame(uint16_t dispcnt, const uint8_t* regs, const uint8_t* vram,
                         const uint8_t* oam, const uint8_t* palette);
  void restore_frame(const uint8_t* picture);
  void compose_frame();
  // For any write of `frame_rgb` or `out_rgb` other than the line driver's
  // rows and the composition's copy: the next composition copies the whole
  // frame again and every row is drawn again.
  void forget_frame_writes();

  // "PPU0" save-state payload.
  void save_state(std::vector<uint8_t>& out) const;
  void load_state(ByteReader& in);
  // The load's check phase: false with the error text when the payload holds
  // a value out of range or bytes after the picture.
  bool check_state(const uint8_t* data, size_t size, std::string* error) const;

  // The saved fields before the picture, in payload order: the display
  // timing (228 lines of 308 dots of 4 cycles) and the picture's flag.
  template <class Self, class Visitor>
  static void visit_state(Self& ppu, Visitor& v) {
    v.field(ppu.line, 228, "line");
    v.field(ppu.dot, 308, "dot");
    v.field(ppu.cycle_rem, 4, "cycle_rem");
    v.field(ppu.vcount, 228, "vcount");
    v.field(ppu.frame);
    v.flag(ppu.out_valid);
  }

  // Geometry of the current frame: view (no overscan) and live buffers.
  uint32_t view_width() const { return 240 + margin_left + margin_right; }
  uint32_t view_height() const { return 160 + margin_top + margin_bottom; }
  uint32_t frame_width() const { return view_width() + overscan[0] + overscan[1]; }
  uint32_t frame_height() const { return view_height() + overscan[2] + overscan[3]; }
  bool has_margins() const {
    return (margin_left | margin_right | margin_top | margin_bottom) != 0;
  }

  // Timing (read directly by the I/O block, the serial port and the clock).
  uint32_t line;
  uint32_t dot;
  uint32_t cycle_rem;
  uint16_t vcount;
  uint64_t frame;

  // Live frame and composed picture.
  uint8_t frame_rgb[kPpuMaxFrameWidth * kPpuMaxFrameHeight * 3];
  uint8_t out_rgb[kPpuMaxViewWidth * kPpuMaxViewHeight * 3];
  uint8_t tag_map[kPpuMaxFrameWidth * kPpuMaxFrameHeight];
  uint8_t out_tag_map[kPpuMaxViewWidth * kPpuMaxViewHeight];

  // Capture copies for the scene renderer.
  uint8_t out_oam[1024];
  int16_t cap_obj_x[128];
  int16_t cap_obj_y[128];
  uint64_t cap_obj_frame[128];
  int16_t out_obj_x[128];
  int16_t out_obj_y[128];
  uint8_t out_obj_drawn[128];
  uint8_t out_obj_vram[32768];
  uint16_t out_dispcnt;
  uint16_t out_bg0hofs;
  uint16_t out_bg0vofs;
  uint32_t out_scene_layers;
  uint8_t out_palette[1024];
  uint16_t out_bldcnt;
  uint16_t out_bldy;
  uint16_t out_bldalpha;
  uint8_t out_copies_valid;

  // Frame record: state of the last rendered line.
  const uint8_t* rec_oam;
  const uint8_t* rec_vram;
  const uint8_t* rec_palette;
  uint16_t rec_dispcnt;
  uint16_t rec_bg0hofs;
  uint16_t rec_bg0vofs;
  uint32_t rec_scene_layers;
  uint16_t rec_bldcnt;
  uint16_t rec_bldy;
  uint16_t rec_bldalpha;
  uint8_t rec_regs[224];
  uint8_t out_regs[224];
  LineRecord line_recs[160];
  LineRecord out_line_recs[160];
  uint32_t line_rec_count;
  uint8_t out_line_recs_complete;
  uint64_t out_frame;

  // Scene-layer and sprite captures.
  uint8_t layer_rgb[kPpuMaxFrameWidth * kPpuMaxFrameHeight * 3];
  uint8_t out_layer_rgb[kPpuMaxFrameWidth * kPpuMaxFrameHeight * 3];
  uint8_t out_tag_map_full[kPpuMaxFrameWidth * kPpuMaxFrameHeight];
  uint8_t sprite_rgb[kPpuMaxFrameWidth * kPpuMaxFrameHeight * 3];
  uint8_t out_sprite_rgb[kPpuMaxFrameWidth * kPpuMaxFrameHeight * 3];
  uint8_t sprite_tags[kPpuMaxFrameWidth * kPpuMaxFrameHeight];
  uint8_t out_sprite_tags[kPpuMaxFrameWidth * kPpuMaxFrameHeight];
  uint8_t line_table[kPpuMaxFrameHeight * 3];
  uint8_t out_line_table[kPpuMaxFrameHeight * 3];
  uint8_t out_capture_valid;
  uint8_t out_sprite_capture_valid;
  uint32_t scene_line_count;
  uint8_t out_scene_complete;

  // Frame progress, overscan and trim.
  uint32_t lines_rendered;
  uint8_t margins_changed;
  uint32_t overscan[4];  // left, right, top, bottom
  uint32_t out_overscan[4];
  uint8_t out_has_overscan;
  uint8_t line_trim[kPpuMaxFrameHeight];
  uint8_t line_trim_valid;
  uint8_t out_valid;
  uint64_t compose_count;
  // `out_rgb` holds the first `out_copy_bytes` of `frame_rgb` as they are
  // now: the composition's copy would change nothing. Every other writer of
  // either buffer clears it (forget_frame_writes).
  uint8_t out_copy_current;
  uint32_t out_copy_bytes;
  // Rows of the 240-wide frame that hold the forced-blank fill the line
  // driver drew there, unchanged since.
  uint8_t row_blank_fill[kPpuVisibleLines];
  uint32_t skip_period;
  uint8_t skip_frame;

  // Internal affine reference points (28-bit values held sign-extended).
  int32_t bg2x_latch, bg2y_latch;
  uint8_t bg2x_latched, bg2y_latched;
  uint8_t bg2x_dirty, bg2y_dirty;
  int32_t bg3x_latch, bg3y_latch;
  uint8_t bg3x_latched, bg3y_latched, bg3x_dirty, bg3y_dirty;

  // Widened-view margins.
  uint32_t margin_left, margin_right;
  uint32_t margin_top, margin_bottom;
};

// Draws visible line `line` (0..159) at the start of its HBlank.
void render_scanline(Ppu& ppu, uint32_t line, uint16_t dispcnt, const uint8_t* regs,
                     const uint8_t* vram, const uint8_t* oam, const uint8_t* palette);

// Line driver globals: set by the line driver for the renderers, valid only
// during one call of it (or of the whole-frame operations).
struct PpuViewBox {
  int32_t x0, x1, y0, y1;
};

}  // namespace gba

extern uint8_t* g_ppu_cap_tag_map;
extern uint8_t* g_ppu_cap_layer_rgb;
extern uint8_t* g_ppu_cap_line_table;
extern uint8_t* g_ppu_cap_sprite_rgb;
extern uint8_t* g_ppu_cap_sprite_tags;
extern int16_t* g_ppu_cap_obj_x;
extern int16_t* g_ppu_cap_obj_y;
extern uint64_t* g_ppu_cap_obj_frame;
extern uint64_t g_ppu_cap_frame;  // stamped into cap_obj_frame; not cleared
extern int32_t g_ppu_view_box_on;
extern gba::PpuViewBox g_ppu_view_box;
extern int32_t g_ppu_view_top;     // not cleared
extern int32_t g_ppu_view_bottom;  // not cleared
extern uint8_t g_ppu_obj_repeat_flags[128];
extern int32_t g_ppu_obj_repeat_any;
