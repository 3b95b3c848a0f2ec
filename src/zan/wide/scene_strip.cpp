#include "zan/wide/scene_strip.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/le_bytes.h"
#include "console/ppu.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "tools/function_hooks.h"
#include "zan/release.h"

namespace zan {
namespace {
using gba::le16;
using gba::le32;

constexpr int kRingSize = 8;
constexpr int kExtraLines = 64;       // lines 160..223
constexpr uint32_t kTableSpan = 0x284;  // a table's bytes as the DMA reads them
constexpr uint32_t kVramBgSpan = 0x10000;

bool on(const char* name) { return env_switch(name, EnvSwitch::OnUnlessLeadingZero); }

// Switches read once, on first use.
struct Switches {
  bool read = false;
  bool no_scene_strip = false;
  bool log = false;
  bool no_fire_preroll = false;
  bool dump_set = false;
  std::string dump_pattern;
};
Switches g_switches;

const Switches& switches() {
  if (!g_switches.read) {
    g_switches.no_scene_strip = on("ZAN_NO_SCENE_STRIP");
    g_switches.log = on("ZAN_STRIP_LOG");
    g_switches.no_fire_preroll = on("ZAN_NO_FIRE_PREROLL");
    const char* pattern = env_text("ZAN_STRIP_DUMP");
    g_switches.dump_set = pattern != nullptr;
    g_switches.dump_pattern = pattern ? pattern : "";
    g_switches.read = true;
  }
  return g_switches;
}

std::mutex g_ring_mutex;
// The last eight fills, overwritten in turn; a record with table 0 is an empty slot.
RasterFill g_strip_fills[kRingSize];
int g_write_index = 0;

bool g_installed = false;
int g_scene = 0;
// Frame on which the opening was last entered, -1 before that; the pre-roll phase counts from it.
int64_t g_opening_start = -1;
int g_title_x = -1;
int g_title_y = -1;

// The extra-line offsets of the frame they were built for.
int g_strip_line_offsets[4][kExtraLines] = {};
// One bit per layer whose row in g_strip_line_offsets belongs to g_offsets_frame.
uint32_t g_offsets_valid = 0;
int64_t g_offsets_frame = -1;

// The wave table, taken from the cartridge image of the console it was
// first asked for; a new console takes it again.
const uint8_t* g_wave_rom = nullptr;
const uint8_t* g_strip_wave_table = nullptr;

int g_dump_last_scene = -1;
std::vector<uint32_t> g_dump_picture;
std::vector<uint32_t> g_dump_previous;

const uint8_t* strip_wave_table() {
  const gba::GbaBus* bus = current_bus();
  const uint8_t* rom = bus ? bus->rom : nullptr;
  // The image pointer is the cache key, so a failed lookup is remembered too and is not repeated
  // for the same cartridge.
  if (rom == g_wave_rom) return g_strip_wave_table;
  g_wave_rom = rom;
  g_strip_wave_table = nullptr;
  const uint64_t word_offset = rel::kWaveTablePointer - 0x08000000u;
  if (rom && bus->rom_size >= word_offset + 4) {
    const uint32_t address = le32(rom + word_offset);
    // The wave is 256 entries of two bytes, so all 0x200 bytes must lie inside the image before
    // the pointer is kept.
    if (address >= 0x08000000u && bus->rom_size >= uint64_t{address - 0x08000000u} + 0x200)
      g_strip_wave_table = rom + (address - 0x08000000u);
  }
  return g_strip_wave_table;
}

uint16_t reg16(const uint8_t* io, uint32_t offset) { return le16(io + offset); }

// Ring records whose table holds `source`, filled before `frame`: the newest,
// the lower slot on equal frames.
bool newest_fill_before(uint32_t source, uint64_t frame, RasterFill* out) {
  // The hook writes the ring, so the search and the copy of the winner both happen under the lock.
  std::lock_guard<std::mutex> lock(g_ring_mutex);
  int best = -1;
  for (int i = 0; i < kRingSize; ++i) {
    const RasterFill& f = g_strip_fills[i];
    // The DMA's source may point anywhere into the table, hence a range test and not an equality.
    // A fill made during `frame` itself is passed over.
    if (f.table == 0 || source < f.table || source - f.table >= kTableSpan || f.frame >= frame) continue;
    if (best < 0 || f.frame > g_strip_fills[best].frame) best = i;
  }
  if (best < 0) return false;
  *out = g_strip_fills[best];
  return true;
}

// A layer's fill: its DMA's recorded table first, the opening's pre-roll
// second.
bool layer_fill(const uint8_t* io, int layer, uint64_t frame, RasterFill* out) {
  if (strip_fill_for_layer(io, layer, out, frame)) return true;
  return strip_fire_preroll(layer, frame, reg16(io, gba::kBg0hofs + 4 * layer) & 0x1FFu, out);
}

void build_offsets(const uint8_t* io, uint64_t frame) {
  g_offsets_valid = 0;
  // Stored even when no layer gets a fill, so that the search is not repeated for each line of the
  // frame.
  g_offsets_frame = static_cast<int64_t>(frame);
  for (int layer = 0; layer < 4; ++layer) {
    RasterFill fill;
    int line159 = 0;
    if (!layer_fill(io, layer, frame, &fill) || !fill.offset_at(159, &line159)) continue;
    // A layer left without a fill keeps stale values; its bit stays clear.
    for (int i = 0; i < kExtraLines; ++i) {
      int value = fill.base;
      fill.offset_at(160 + i, &value);
      g_strip_line_offsets[layer][i] = value - line159;
    }
    g_offsets_valid |= 1u << layer;
  }
}

// The most frequent BG1 entry under the screen must show one solid tile;
// the bottom-most, then left-most, cell holding it is the title cell.
void find_title_cell(const gba::GbaBus& bus) {
  // Cleared first, so each early return below means that there is no title cell.
  g_title_x = g_title_y = -1;
  const uint8_t* io = bus.io.regs;
  const uint16_t bg1cnt = reg16(io, gba::kBg1cnt);
  const uint32_t width = (bg1cnt & 0x4000) ? 512 : 256;
  const uint32_t height = (bg1cnt & 0x8000) ? 512 : 256;
  const uint32_t scroll_x = reg16(io, gba::kBg1hofs) & 0x1FFu;
  const uint32_t scroll_y = reg16(io, gba::kBg1vofs) & 0x1FFu;
  const uint32_t screen_base = (bg1cnt >> 8) & 0x1Fu;
  const uint32_t char_base = ((bg1cnt >> 2) & 3u) * 0x4000u;
  auto entry_at = [&](uint32_t x, uint32_t y) -> int {
    const uint32_t px = (scroll_x + x) & (width - 1), py = (scroll_y + y) & (height - 1);
    const uint32_t column = px >> 3, row = py >> 3;
    uint32_t block = column / 32;
    // Blocks are numbered across, then down: the lower half starts at block 2 on a 512-wide map
    // but at block 1 on a 256-wide one.
    if (row >= 32) block += width == 512 ? 2 : 1;
    const uint32_t offset = screen_base * 0x800u + block * 0x800u + ((row & 31u) * 32u + (column & 31u)) * 2u;
    if (offset + 1 >= gba::GbaBus::kVramSize) return -1;
    return le16(bus.vram + offset);
  };
  // 30 columns x 20 rows, one entry for each 8x8 step of the screen.
  std::array<uint16_t, 600> entries;
  size_t n = 0;
  for (uint32_t y = 0; y < 160; y += 8)
    for (uint32_t x = 0; x < 240; x += 8) {
      const int e = entry_at(x, y);
      // An entry outside VRAM counts as 0, so the array is always full for the sort.
      entries[n++] = static_cast<uint16_t>(e < 0 ? 0 : e);
    }
  // Sorting puts equal entries side by side, and the longest run is then the most frequent entry.
  std::sort(entries.begin(), entries.end());
  uint16_t best = entries[0];
  size_t best_count = 0;
  for (size_t i = 0; i < entries.size();) {
    size_t j = i;
    while (j < entries.size() && entries[j] == entries[i]) ++j;
    if (j - i > best_count) {  // ascending order: the smallest wins a tie
      best_count = j - i;
      best = entries[i];
    }
    i = j;
  }
  const uint32_t tile_offset = char_base + (best & 0x3FFu) * 32u;
  if (tile_offset + 32 > gba::GbaBus::kVramSize) return;
  const uint8_t* tile = bus.vram + tile_offset;
  // A 16-colour tile is 32 bytes; one that differs from the first means the tile is not a single
  // fill.
  for (int i = 1; i < 32; ++i)
    if (tile[i] != tile[0]) return;
  // Colour 0 is transparent and would leave the strip showing what lies behind.
  if ((tile[0] & 0x0F) == 0) return;
  for (int y = 152; y >= 0; y -= 8) {
    for (int x = 0; x < 240; x += 8) {
      if (entry_at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) == best) {
        g_title_x = x;
        g_title_y = y;
        return;
      }
    }
  }
}

// Palette index (bank x 16 + colour) of a 16-colour text BG pixel at a BG
// plane position, -1 when transparent or read outside the BG's 64 KiB.
int sample_text_bg(const uint8_t* vram, uint16_t bgcnt, int32_t x, int32_t y) {
  const uint32_t width = (bgcnt & 0x4000) ? 512 : 256;
  const uint32_t height = (bgcnt & 0x8000) ? 512 : 256;
  // The sizes are powers of two, so the mask wraps positions in either direction: -1 on a 256-wide
  // plane becomes 255.
  const uint32_t px = static_cast<uint32_t>(x) & (width - 1), py = static_cast<uint32_t>(y) & (height - 1);
  const uint32_t column = px >> 3, row = py >> 3;
  uint32_t block = column / 32;
  if (row >= 32) block += width == 512 ? 2 : 1;
  const uint32_t map = ((bgcnt >> 8) & 0x1Fu) * 0x800u + block * 0x800u + ((row & 31u) * 32u + (column & 31u)) * 2u;
  if (map + 1 >= kVramBgSpan) return -1;
  const uint16_t entry = le16(vram + map);
  uint32_t fx = px & 7, fy = py & 7;
  if (entry & 0x400) fx = 7 - fx;
  if (entry & 0x800) fy = 7 - fy;
  // A tile row takes 4 bytes with two pixels each, the left one in the low half.
  const uint32_t at = ((bgcnt >> 2) & 3u) * 0x4000u + (entry & 0x3FFu) * 32u + fy * 4 + fx / 2;
  if (at >= kVramBgSpan) return -1;
  const uint32_t colour = (vram[at] >> ((fx & 1) * 4)) & 15u;
  if (colour == 0) return -1;
  // Bank 3 with colour 5 gives 53. Colour 0 has already returned -1, so a result is never a bank's
  // colour 0.
  return static_cast<int>((entry >> 12) * 16 + colour);
}

struct Channels {
  int r, g, b;  // green with 6 bits: the 5-bit value shifted left, bit 15 below
};
Channels channels(uint16_t c) {
  // Green takes bit 15 as its lowest bit: 0x83E0 has the 5-bit value 31 and bit 15 set, which
  // makes 63.
  return {c & 31, (((c >> 5) & 31) << 1) | ((c >> 15) & 1), (c >> 10) & 31};
}
uint32_t argb(const Channels& c) {
  // Repeating the top bits below stretches 5 bits over the full 8: 31 becomes 255 and 16 becomes
  // 132, where a plain shift would end at 248.
  const uint32_t r = static_cast<uint32_t>((c.r << 3) | (c.r >> 2));
  // Only the upper five bits of green are shown; the sixth counts in the blend sums but not here.
  const uint32_t g = static_cast<uint32_t>(((c.g >> 1) << 3) | (c.g >> 3));
  const uint32_t b = static_cast<uint32_t>((c.b << 3) | (c.b >> 2));
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// "%%" -> "%", the first integer conversion -> the number; the rest as is.
bool substitute_frame(const char* pattern, uint64_t frame, std::string& out) {
  // The pattern itself never reaches snprintf as a format: it is parsed here and only fixed
  // formats are used. "f%05d.ppm" with frame 42 gives "f00042.ppm".
  bool replaced = false;
  for (const char* p = pattern; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    // The frame number goes in once; the '%' of a later conversion is copied as text.
    if (replaced) {
      out += *p++;
      continue;
    }
    const char* q = p + 1;
    bool left = false, zero = false;
    while (*q == '-' || *q == '0' || *q == '+' || *q == ' ' || *q == '#') {
      if (*q == '-') left = true;
      if (*q == '0') zero = true;
      ++q;
    }
    unsigned width = 0;
    while (*q >= '0' && *q <= '9') {
      width = width * 10 + static_cast<unsigned>(*q - '0');
      // Stops before `width` can overflow or ask for huge padding; the caller then returns an
      // empty name.
      if (width > 512) return false;
      ++q;
    }
    while (*q == 'h' || *q == 'l' || *q == 'j' || *q == 'z' || *q == 't' || *q == 'q') ++q;
    const char conv = *q;
    if (conv != 'd' && conv != 'i' && conv != 'u' && conv != 'x' && conv != 'X') {
      out += *p++;  // not an integer conversion: the '%' stays literal
      continue;
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, conv == 'x' ? "%" PRIx64 : conv == 'X' ? "%" PRIX64 : "%" PRIu64, frame);
    const size_t len = std::strlen(digits);
    const size_t pad = width > len ? width - len : 0;
    // '-' wins over '0', so padding on the right is done with spaces.
    if (!left) out.append(pad, zero ? '0' : ' ');
    out += digits;
    if (left) out.append(pad, ' ');
    replaced = true;
    p = q + 1;
  }
  return true;
}

void write_ppm(const std::string& path, const std::vector<uint32_t>& picture) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6 %d %d 255\n", kStripPictureWidth, kStripPictureHeight);
  // P6 wants three bytes a pixel in the order red, green, blue, so the alpha byte is dropped.
  std::vector<uint8_t> row(kStripPictureWidth * 3);
  for (int y = 0; y < kStripPictureHeight; ++y) {
    for (int x = 0; x < kStripPictureWidth; ++x) {
      const uint32_t p = picture[static_cast<size_t>(y) * kStripPictureWidth + x];
      row[x * 3] = static_cast<uint8_t>(p >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(p);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

const char* scene_name(int scene) { return scene == 1 ? "opening" : scene == 2 ? "title" : "off"; }

}  // namespace

bool RasterFill::offset_at(int line, int* value) const {
  const uint8_t* wave = strip_wave_table();
  // On failure `value` is left as it was, so callers set a default beforehand or test the result.
  if (!wave || shift > 15) return false;
  // An end line of 160 or more does not stop the wave: lines past 159 go on.
  if ((end_line < 160 && line >= end_line) || line < start_line) {
    *value = base;
    return true;
  }
  const uint32_t index = (static_cast<uint32_t>(line) * step + phase) & 255u;
  // The entry is made signed before the shift, so negative swings stay negative.
  int w = static_cast<int16_t>(le16(wave + index * 2)) >> shift;
  // Scale weakens the wave: 64 leaves 192/256 of it, so 100 becomes 75. 0 means full strength and
  // skips the step.
  if (scale != 0) w = ((256 - static_cast<int>(scale)) * w) >> 8;
  *value = base + w;
  return true;
}

void scene_strip_install() {
  if (g_installed) return;
  // Set before the switch is looked at, so whatever the outcome, later calls do nothing.
  g_installed = true;
  if (switches().no_scene_strip) return;
  static const char kName[] = "zan.raster-params-seen";
  if (!register_function_hook(kName, rel::kRasterParamsRoutine, 1, on_raster_params) ||
      !set_function_hook_enabled(kName, 1)) {
    // Carries on without the hook: the ring stays empty, and only the opening's pre-roll can still
    // supply a wave.
    std::fprintf(stderr, "scene_strip: raster-params hook NOT installed\n");
  }
}

int on_raster_params(uint32_t, int, GbaCpuState* cpu) {
  // On entry R0 points to the parameter block and R1 to the table to be filled. The block is
  // copied now, since the game may reuse it before the record is needed.
  const uint32_t params = cpu->R[0];
  RasterFill fill;
  fill.table = cpu->R[1];
  const gba::Ppu* ppu = current_ppu();
  fill.frame = ppu ? ppu->frame : 0;
  // Base and line bounds are signed halfwords in the block; without the casts a base of -12 would
  // be stored as 65524 in a wider field.
  fill.base = static_cast<int16_t>(bus_read_u16(params));
  fill.start_line = static_cast<int16_t>(bus_read_u16(params + 4));
  fill.end_line = static_cast<int16_t>(bus_read_u16(params + 6));
  fill.phase = static_cast<uint8_t>(bus_read_u8(params + 8));
  fill.step = static_cast<uint8_t>(bus_read_u8(params + 9));
  fill.shift = static_cast<uint8_t>(bus_read_u8(params + 10));
  fill.scale = static_cast<uint16_t>(bus_read_u16(params + 12));
  if (switches().log) {
    std::printf("strip: fill tbl=%08X params=%08X lr=%08X at frame=%llu base=%d [%d,%d) ph=%u st=%u sh=%u sc=%u\n",
                fill.table, params, cpu->R[14], static_cast<unsigned long long>(fill.frame), fill.base,
                fill.start_line, fill.end_line, fill.phase, fill.step, fill.shift, fill.scale);
    std::fflush(stdout);
  }
  std::lock_guard<std::mutex> lock(g_ring_mutex);
  g_strip_fills[g_write_index] = fill;
  g_write_index = (g_write_index + 1) % kRingSize;
  return 0;
}

int scene_strip_kind(const uint8_t* io) {
  const uint16_t dispcnt = reg16(io, gba::kDispcnt);
  // Both scenes use BG mode 0. They are told apart by exact background control values together
  // with the layers' enable bits, so any other setting is 0, no scene.
  if ((dispcnt & 7) != 0) return 0;
  const uint16_t bg0 = reg16(io, gba::kBg0cnt), bg1 = reg16(io, gba::kBg1cnt), bg2 = reg16(io, gba::kBg2cnt);
  if (bg0 == 0x990B && bg1 == 0x9B08 && (dispcnt & 0x100)) return (dispcnt & 0x200) ? 1 : 0;
  if (bg0 == 0x1D03 && bg1 == 0x1E02 && bg2 == 0x1F01 && (dispcnt & 0x300) == 0x300) return (dispcnt & 0x400) ? 2 : 0;
  return 0;
}

void scene_strip_frame() {
  const gba::GbaBus* bus = current_bus();
  if (!bus) return;
  const int kind = scene_strip_kind(bus->io.regs);
  if (kind == 1) {
    // Only the change into the opening sets the start frame; setting it on each frame would hold
    // the pre-roll at its first phase.
    if (g_scene != 1) {
      const gba::Ppu* ppu = current_ppu();
      g_opening_start = ppu ? static_cast<int64_t>(ppu->frame) : -1;
      if (on("ZAN_STRIP_LOG")) {
        std::printf("strip: opening starts at frame=%lld\n", static_cast<long long>(g_opening_start));
        std::fflush(stdout);
      }
    }
    g_title_x = g_title_y = -1;
  } else if (kind == 2) {
    find_title_cell(*bus);
  } else {
    g_title_x = g_title_y = -1;
  }
  // Stored last, because the test for entering the opening needs the previous frame's kind.
  g_scene = kind;
}

int scene_strip_scene() { return g_scene; }

bool scene_strip_title_cell(int layer, unsigned line, int* x, int* y) {
  // Only BG1 in the margin below the title screen has a title cell; either output pointer may be
  // null.
  if (layer != 1 || line < 160 || g_scene != 2 || g_title_x < 0 || g_title_y < 0) return false;
  if (x) *x = g_title_x;
  if (y) *y = g_title_y;
  return true;
}

bool scene_strip_line_offset(unsigned layer, unsigned line, int* offset) {
  if (line < 160 || line >= 160 + kExtraLines || layer > 3 || g_scene != 1) return false;
  const gba::Ppu* ppu = current_ppu();
  const gba::GbaBus* bus = current_bus();
  if (!ppu || !bus) return false;
  // The first query of a frame builds the offsets for all layers and lines, and the rest of that
  // frame's queries read them.
  if (g_offsets_frame != static_cast<int64_t>(ppu->frame)) build_offsets(bus->io.regs, ppu->frame);
  if (!(g_offsets_valid & (1u << layer))) return false;
  if (offset) *offset = g_strip_line_offsets[layer][line - 160];
  return true;
}

bool strip_fill_for_layer(const uint8_t* io, int layer, RasterFill* out, uint64_t frame) {
  if (!io || layer < 0 || layer > 3) return false;
  // The horizontal scroll registers lie 4 bytes apart, one for each background.
  const uint32_t hofs = gba::kIoBase + gba::kBg0hofs + 4u * static_cast<uint32_t>(layer);
  for (int channel = 0; channel < 4; ++channel) {
    // Each DMA channel has 12 bytes of registers from 0xB0: source at 0, destination at 4, control
    // at 10.
    const uint32_t at = 0xB0u + 12u * static_cast<uint32_t>(channel);
    const uint16_t control = reg16(io, at + 10);
    // Wanted is an enabled channel that starts at each horizontal blank (timing 2) and writes to
    // this layer's scroll register.
    if (!(control & 0x8000) || ((control >> 12) & 3) != 2 || le32(io + at + 4) != hofs) continue;
    // Without a matching record the remaining channels are still tried.
    if (newest_fill_before(le32(io + at), frame, out)) return true;
  }
  return false;
}

bool strip_fire_preroll(int layer, uint64_t frame, uint32_t hofs9, RasterFill* out) {
  if (switches().no_fire_preroll || layer != 1 || g_opening_start < 0) return false;
  const uint64_t start = static_cast<uint64_t>(g_opening_start);
  // Covers 33 frames, from the start frame to 32 after it. The first test also keeps the unsigned
  // difference from wrapping.
  if (frame < start || frame - start > 32) return false;
  RasterFill fill;
  const int hofs = static_cast<int>(hofs9 & 0x1FFu);
  // Turns the 9-bit scroll into a signed one: 500 becomes -12, 200 stays 200.
  fill.base = static_cast<int16_t>(hofs > 255 ? hofs - 512 : hofs);
  fill.start_line = 0;
  // 160 is the value from which offset_at lets the wave run on below the screen.
  fill.end_line = 160;
  // The phase moves by 2 a frame: 196 on the start frame (-60 wrapped to a byte), 0 thirty frames
  // later.
  fill.phase = static_cast<uint8_t>(((frame - start) * 2 - 60) & 255u);
  fill.step = 10;
  fill.shift = 5;
  fill.scale = 0;
  *out = fill;
  return true;
}

int scene_strip_render(uint32_t* picture) {
  const gba::GbaBus* bus = current_bus();
  const gba::Ppu* ppu = current_ppu();
  if (!bus) return 0;
  // Registers and frame number are taken from the same source, the finished output frame if there
  // is one, since the fill search compares frames with those registers' DMA state.
  const bool latched = ppu && ppu->out_valid;
  const uint8_t* regs = latched ? ppu->out_regs : bus->io.regs;
  const uint64_t frame = latched ? ppu->out_frame : ppu ? ppu->frame : 0;
  const int scene = scene_strip_kind(regs);

  struct Layer {
    int bg;
    uint16_t bgcnt;
    uint32_t hofs, vofs;
    bool has_fill;
    RasterFill fill;
  };
  Layer layers[2];
  int count = 0;
  if (scene != 0) {
    for (int bg = 0; bg < 2; ++bg) {
      Layer& l = layers[count++];
      l.bg = bg;
      l.bgcnt = reg16(regs, gba::kBg0cnt + 2 * bg);
      l.hofs = reg16(regs, gba::kBg0hofs + 4 * bg) & 0x1FFu;
      l.vofs = reg16(regs, gba::kBg0vofs + 4 * bg) & 0x1FFu;
      l.has_fill = layer_fill(regs, bg, frame, &l.fill);
    }
    // A lower priority number lies in front. The stable sort keeps BG0 before BG1 on equal
    // numbers, as the hardware does.
    std::stable_sort(layers, layers + count, [](const Layer& a, const Layer& b) { return (a.bgcnt & 3) < (b.bgcnt & 3); });
  }

  if (switches().log) {
    std::printf("strip: latched=%llu now=%llu scene=%d", static_cast<unsigned long long>(ppu ? ppu->out_frame : 0),
                static_cast<unsigned long long>(ppu ? ppu->frame : 0), scene);
    for (int i = 0; i < count; ++i) {
      const Layer& l = layers[i];
      if (l.has_fill)
        std::printf("  bg%d wave tbl=%08X filled=%llu base=%d [%d,%d) ph=%u st=%u sh=%u sc=%u", l.bg, l.fill.table,
                    static_cast<unsigned long long>(l.fill.frame), l.fill.base, l.fill.start_line, l.fill.end_line,
                    l.fill.phase, l.fill.step, l.fill.shift, l.fill.scale);
      else
        std::printf("  bg%d NO-WAVE hofs=%u", l.bg, l.hofs);
    }
    if (latched) {
      for (int ch = 0; ch < 4; ++ch) {
        const uint32_t at = 0xB0u + 12u * static_cast<uint32_t>(ch);
        const uint16_t control = reg16(regs, at + 10);
        if (control & 0x8000)
          std::printf("  dma%d ctl=%04X sad=%08X dad=%08X", ch, control, le32(regs + at), le32(regs + at + 4));
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }

  const uint16_t bldcnt = reg16(regs, gba::kBldcnt), bldalpha = reg16(regs, gba::kBldalpha),
                 bldy = reg16(regs, gba::kBldy);
  const uint32_t blend_mode = (bldcnt >> 6) & 3u;
  // The fields can hold up to 31, but the hardware treats all above 16 as 16, which is full
  // weight.
  const int eva = std::min(bldalpha & 0x1F, 16), evb = std::min((bldalpha >> 8) & 0x1F, 16);
  const int evy = std::min(bldy & 0x1F, 16);
  const uint8_t* palette = bus->palette;
  const bool title_cell = scene == 2 && g_title_x >= 0 && g_title_y >= 0;
  // The picture starts where the lower margin ends, so it carries on from the last line drawn
  // there.
  const int first_line = 160 + static_cast<int>(ppu ? ppu->margin_bottom : 0);

  for (int row = 0; row < kStripPictureHeight; ++row) {
    const int line = first_line + row;
    int scroll[2] = {};
    for (int i = 0; i < count; ++i) {
      const Layer& l = layers[i];
      int value = static_cast<int>(l.hofs);
      // The wave value replaces the scroll register; when it cannot be computed the register's own
      // value is used for the line.
      if (!(l.has_fill && l.fill.offset_at(line, &value))) value = static_cast<int>(l.hofs);
      scroll[i] = value;
    }
    uint32_t* out = picture + static_cast<size_t>(row) * kStripPictureWidth;
    for (int column = 0; column < kStripPictureWidth; ++column) {
      const int x = column - 4;
      if (x < 0 || x > 239) {
        out[column] = 0xFF000000u;
        continue;
      }
      // With no layer found, index 0 is the backdrop colour, and 5 is the backdrop's bit in both
      // target fields of the blend register.
      int top_id = 5, next_id = 5;  // 5: the backdrop
      int top_index = 0, next_index = 0;
      int found = 0;
      // Layers are in front-to-back order, and blending needs no more than the two frontmost
      // opaque pixels.
      for (int i = 0; i < count && found < 2; ++i) {
        const Layer& l = layers[i];
        int index;
        if (l.bg == 1 && title_cell)
          index = sample_text_bg(bus->vram, l.bgcnt, g_title_x + scroll[i], g_title_y + static_cast<int>(l.vofs));
        else
          index = sample_text_bg(bus->vram, l.bgcnt, x + scroll[i], line + static_cast<int>(l.vofs));
        if (index < 0) continue;
        if (found == 0) {
          top_id = l.bg;
          top_index = index;
        } else {
          next_id = l.bg;
          next_index = index;
        }
        ++found;
      }
      Channels c = channels(le16(palette + top_index * 2));
      const bool first_target = (bldcnt >> top_id) & 1u;
      // Alpha blending needs both sides: the top layer as first target and the one beneath as
      // second. Otherwise the top colour stays as it is.
      if (blend_mode == 1 && first_target && ((bldcnt >> (8 + next_id)) & 1u)) {
        const Channels n = channels(le16(palette + next_index * 2));
        // Weights are in sixteenths and 8 rounds to the nearest: 20 and 10 at 8/16 each give (160
        // + 80 + 8) >> 4 = 15. The cap is needed because the weights may add up to 32.
        c.r = std::min(31, (c.r * eva + n.r * evb + 8) >> 4);
        c.g = std::min(63, (c.g * eva + n.g * evb + 8) >> 4);
        c.b = std::min(31, (c.b * eva + n.b * evb + 8) >> 4);
      } else if (blend_mode == 2 && first_target && evy != 0) {
        c.r = std::min(31, c.r + (((31 - c.r) * evy + 8) >> 4));
        c.g = std::min(63, c.g + (((63 - c.g) * evy + 8) >> 4));
        c.b = std::min(31, c.b + (((31 - c.b) * evy + 8) >> 4));
      } else if (blend_mode == 3 && first_target && evy != 0) {
        // Darkening rounds with 7, not 8. At the full 16 a value of 31 loses (496 + 7) >> 4 = 31
        // and reaches 0 without going below.
        c.r -= (c.r * evy + 7) >> 4;
        c.g -= (c.g * evy + 7) >> 4;
        c.b -= (c.b * evy + 7) >> 4;
      }
      out[column] = argb(c);
    }
  }
  // With scene 0 the picture has still been written, with the backdrop in place of the layers.
  return scene;
}

void scene_strip_dump(uint64_t frame) {
  if (!switches().dump_set || !current_bus()) return;
  const size_t pixels = static_cast<size_t>(kStripPictureWidth) * kStripPictureHeight;
  if (g_dump_picture.empty()) g_dump_picture.assign(pixels, 0);
  const int scene = scene_strip_render(g_dump_picture.data());
  if (scene == 0) {
    // The last scene starts at -1, so the first dump reports its state even when that is "off".
    if (g_dump_last_scene != 0) std::printf("scene_strip: frame=%u %s\n", static_cast<unsigned>(frame), "off");
    g_dump_last_scene = 0;
  } else if (scene != g_dump_last_scene) {
    std::printf("scene_strip: frame=%u %s\n", static_cast<unsigned>(frame), scene_name(scene));
    g_dump_last_scene = scene;
  }
  std::fflush(stdout);
  // An unchanged picture writes no file. The previous one starts empty, so the first picture
  // always differs.
  if (g_dump_picture == g_dump_previous) return;
  g_dump_previous = g_dump_picture;
  const std::string path = strip_dump_file_name(switches().dump_pattern.c_str(), frame);
  if (!path.empty()) write_ppm(path, g_dump_picture);
}

std::string dump_pattern_name(const char* pattern, uint64_t frame) {
  std::string out;
  if (!pattern || !substitute_frame(pattern, frame, out)) return {};
  return out;
}

std::string strip_dump_file_name(const char* pattern, uint64_t frame) {
  std::string out = dump_pattern_name(pattern, frame);
  // A name over 512 characters turns into an empty one, for which scene_strip_dump writes nothing.
  return out.size() > 512 ? std::string() : out;
}

void scene_strip_reset_for_tests() {
  {
    std::lock_guard<std::mutex> lock(g_ring_mutex);
    for (RasterFill& f : g_strip_fills) f = RasterFill{};
    g_write_index = 0;
  }
  g_switches = Switches{};
  g_installed = false;
  g_scene = 0;
  g_opening_start = -1;
  g_title_x = g_title_y = -1;
  g_offsets_valid = 0;
  g_offsets_frame = -1;
  // Forgetting the image as well makes the next call look the wave table up again, even for the
  // same cartridge.
  g_wave_rom = nullptr;
  g_strip_wave_table = nullptr;
  g_dump_last_scene = -1;
  g_dump_picture.clear();
  g_dump_previous.clear();
}

}  // namespace zan
