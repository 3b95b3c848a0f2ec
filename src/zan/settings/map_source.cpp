/*
 * Compares the VRAM map ring with the two map arrays in EWRAM once a frame and, when enough cells
 * agree, answers which entry lies under a pixel, on or off the screen. map_source_frame decides:
 * it reads pointers and scroll, finds the ring's turn, then holds, re-arms on layer 0, follows the
 * camera, verifies or falls back. The outcome stays in g_source, which the query functions read,
 * so they belong after that frame's call and while its memory views still exist. The extension
 * table is parsed on first use and laid over the game's entries.
 */
#include "zan/settings/map_source.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "console/io_registers.h"
#include "console/le_bytes.h"
#include "runtime/env.h"
#include "zan/release.h"

// The built-in extension table (src/zan/settings/map_extensions.txt).
extern const unsigned char g_map_extension_text[];
extern const size_t g_map_extension_text_size;

namespace zan {
namespace {
using gba::le16;
using gba::le32;

constexpr uint32_t kEwramBase = 0x02000000;
constexpr uint32_t kEwramSize = 0x40000;
constexpr uint32_t kVramSize = 0x18000;
// A window count looks at this many ring cells from the coarse scroll.
constexpr int kWindowRows = 21;
// One more than the 30 columns of a 240-pixel screen, as a fine scroll shows part of a 31st; the
// 21 rows follow from 160 pixels in the same way.
constexpr int kWindowColumns = 31;
// Fewer drawn cells than this prove nothing.
constexpr int kMinDrawn = 64;

// Per map: extension entries (rows 0..255, columns -64..127) and overrides.
struct MapExtension {
  std::unique_ptr<uint16_t[]> ext[2];       // [256][192], column + 64
  // Without the present bit an override to entry 0 would look like no override. Both override
  // arrays stay null until the map's first override line.
  std::unique_ptr<uint32_t[]> ov_entry[2];  // [256][128], bit 16 = present
  std::unique_ptr<uint16_t[]> ov_orig[2];   // [256][128]
  // Bit n is set once layer n has an override. Test it before touching ov_entry or ov_orig, which
  // may be null.
  uint32_t layer_mask = 0;

  // Does no range check: column -64 is the first slot of a row, so row 1, column -64 is index 192.
  uint16_t ext_at(unsigned layer, int row, int col) const { return ext[layer][row * 192 + col + 64]; }
};

// Whole turns of the ring to add to the coarse scroll. Turns may be negative, when the window
// hangs over the array's left or top edge.
struct Wrap {
  int col = 0, row = 0;
  bool operator==(const Wrap&) const = default;
};

// With nothing drawn, ratio gives 0 but at_least gives true (0 >= 0), so callers that need proof
// test drawn as well. With 64 drawn, 61 matches pass 95 percent (6100 >= 6080) and 60 do not.
struct Count {
  int drawn = 0, matches = 0;
  double ratio() const { return drawn ? static_cast<double>(matches) / drawn : 0.0; }
  // The integer form of "at least p percent agree".
  bool at_least(int percent) const { return matches * 100 >= drawn * percent; }
};

struct Switches {
  bool read = false;
  bool no_map_ext = false;
  bool bg1_off_counts = false;
  bool bg1_strict = false;
  bool no_rearm_bg0 = false;
  bool no_camera_follow = false;
  bool no_step_grace = false;
  bool stats = false;
};

struct Source {
  // The frame's inputs.
  const uint8_t* ewram = nullptr;
  const uint8_t* vram = nullptr;
  const uint8_t* io = nullptr;

  // Cleared at the start of each map_source_frame and set again only on a path that succeeds, so
  // an early return leaves the source disarmed.
  bool armed = false;
  bool bg1_from_snapshot = false;
  // Outlives the frame: it lasts until both layers agree again, or until an unarmed battle frame
  // reaches the re-arm test, and it keeps the lower layer-0 threshold in force.
  bool rearmed = false;
  uint32_t pointer[2] = {};
  int rows = 0;
  int x_fine[2] = {}, y_fine[2] = {};
  // Array cell at the screen's top-left corner. Kept from the last verified or camera-followed
  // frame, so a hold or re-arm can go on using it; that is valid because those paths require the
  // same wrap and coarse scroll.
  int col_origin[2] = {}, row_origin[2] = {};
  Wrap last_wrap;
  int last_cx[2] = {}, last_cy[2] = {};
  // Layer origin minus camera position, in pixels, as of the last verification; this is what lets
  // the camera alone predict a wrap later.
  int off_x[2] = {}, off_y[2] = {};
  bool camera_valid = false;
  // hold and grace count tolerated frames in a row. idle counts battle frames since the source was
  // last armed and stops at 31, which means too long ago to re-arm.
  int hold = 0, grace = 0, idle = 31;

  // Layer 1 as it stood at the last verification, 128 entries a row. The pointer and row count
  // beside it tell whether it still belongs to the current arrays.
  std::vector<uint16_t> snapshot;
  uint32_t snapshot_pointer = 0;
  int snapshot_rows = 0;

  // -1 until the first serving line, then 1 while serving and 0 in fallback.
  int log_state = -1;
  long log_frames = 0;

  long stat_verified = 0, stat_below = 0;
  double stat_worst = 1.0;

  std::map<int, MapExtension> table;
  bool table_loaded = false;
  const MapExtension* map = nullptr;  // the current map's entry
};

Source g_source;
Switches g_switches;
// A replacement for the built-in text (tests only).
std::vector<char> g_test_text;
bool g_use_test_text = false;

bool flag_on(const char* name) { return env_switch(name, EnvSwitch::OnUnlessLeadingZero); }

const Switches& switches() {
  if (!g_switches.read) {
    g_switches.no_map_ext = flag_on("ZAN_NO_MAP_EXT");
    g_switches.bg1_off_counts = flag_on("ZAN_MAP_SOURCE_BG1_OFF_COUNTS");
    g_switches.bg1_strict = flag_on("ZAN_MAP_SOURCE_BG1_STRICT");
    g_switches.no_rearm_bg0 = flag_on("ZAN_MAP_SOURCE_NO_REARM_BG0");
    g_switches.no_camera_follow = flag_on("ZAN_MAP_SOURCE_NO_CAMERA_FOLLOW");
    g_switches.no_step_grace = flag_on("ZAN_MAP_SOURCE_NO_STEP_GRACE");
    g_switches.stats = env_switch("ZAN_MAP_SOURCE_STATS", EnvSwitch::OnWhenSet);
    g_switches.read = true;
  }
  return g_switches;
}

// The game's u16 at a guest address in the EWRAM view, 0 when the halfword
// does not lie wholly inside EWRAM.
inline uint16_t ewram16(const uint8_t* ewram, uint32_t address) {
  // The subtraction wraps for addresses below the base, hence the separate address test. The last
  // accepted offset is 0x3FFFE, whose second byte is the final byte of EWRAM.
  const uint32_t offset = address - kEwramBase;
  if (address < kEwramBase || offset + 1 >= kEwramSize) return 0;
  return le16(ewram + offset);
}

// The game's array entry (row, col) of a layer; 0 outside EWRAM.
inline uint16_t game_entry(const Source& s, unsigned layer, int row, int col) {
  // A row is 128 entries of 2 bytes, so row 2, column 5 lies 522 bytes in. Nothing here limits the
  // column: 128 would read the next row's first cell, so check in_array first.
  return ewram16(s.ewram, s.pointer[layer] + static_cast<uint32_t>(row) * 256u + static_cast<uint32_t>(col) * 2u);
}

// Layer 1 as served this frame: the snapshot while BG1 comes from it.
inline uint16_t layer1_entry(const Source& s, int row, int col) {
  // The index is unchecked. It holds because bg1_from_snapshot is set only from snapshot_valid,
  // which compares the snapshot's size with the current row count.
  if (s.bg1_from_snapshot) return s.snapshot[static_cast<size_t>(row) * 128 + static_cast<size_t>(col)];
  return game_entry(s, 1, row, col);
}

inline bool in_array(const Source& s, int row, int col) { return row >= 0 && row < s.rows && col >= 0 && col <= 127; }

// With a fine scroll of 3, x = -4 gives -1 >> 3 = -1, the column left of the origin; a division
// would give 0 and show the origin's column twice.
inline void cell_under(const Source& s, unsigned layer, int x, int y, int& row, int& col) {
  // Arithmetic shifts floor negative positions too.
  col = s.col_origin[layer] + ((x + s.x_fine[layer]) >> 3);
  row = s.row_origin[layer] + ((y + s.y_fine[layer]) >> 3);
}

// Guards against serving one map's layer 1 on another: a moved array or a changed row count makes
// the snapshot unusable.
bool snapshot_valid(const Source& s) {
  return s.snapshot_pointer == s.pointer[1] && s.snapshot_rows == s.rows &&
         s.snapshot.size() == static_cast<size_t>(s.rows) * 128;
}

// --- The extension table ----------------------------------------------------

MapExtension& table_entry(Source& s, int map) {
  auto [it, made] = s.table.try_emplace(map);
  MapExtension& m = it->second;
  if (made) {
    // make_unique zeroes the arrays, and 0 is what the lookups take as no extension entry.
    for (auto& layer : m.ext) layer = std::make_unique<uint16_t[]>(256 * 192);
  }
  return m;
}

// Reads two line forms: "map layer row col entry" for an extension cell, and the same after "ov"
// with the replaced entry added at the end. Entries are hexadecimal, the rest decimal. Lines that
// do not parse or are out of range are skipped silently, and a later line for the same cell wins.
void parse_table(Source& s, const char* text, size_t size) {
  int cells = 0, overrides = 0;
  size_t at = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    // Only the first 255 characters of a line count.
    char line[256];
    const size_t length = end - at < 255 ? end - at : 255;
    std::memcpy(line, text + at, length);
    line[length] = '\0';
    at = end + 1;
    if (line[0] == '#') continue;
    int map = 0, layer = 0, row = 0, col = 0;
    unsigned entry = 0, orig = 0;
    if (line[0] == 'o' && line[1] == 'v') {
      if (std::sscanf(line + 2, "%d %d %d %d %x %x", &map, &layer, &row, &col, &entry, &orig) != 6) continue;
      // The unsigned casts turn negative numbers into huge ones, so one comparison rejects both
      // ends; or-ing the two entries checks both for more than 16 bits.
      if (static_cast<unsigned>(layer) > 1 || static_cast<unsigned>(row) > 255 || static_cast<unsigned>(col) > 127 ||
          (entry | orig) > 0xFFFF)
        continue;
      MapExtension& m = table_entry(s, map);
      // Both layers are allocated together, so testing layer 0 is enough.
      if (!m.ov_entry[0]) {
        for (int l = 0; l < 2; ++l) {
          m.ov_entry[l] = std::make_unique<uint32_t[]>(256 * 128);
          m.ov_orig[l] = std::make_unique<uint16_t[]>(256 * 128);
        }
      }
      m.ov_entry[layer][row * 128 + col] = entry | 0x10000u;
      m.ov_orig[layer][row * 128 + col] = static_cast<uint16_t>(orig);
      m.layer_mask |= 1u << layer;
      ++overrides;
      continue;
    }
    if (std::sscanf(line, "%d %d %d %d %x", &map, &layer, &row, &col, &entry) != 5) continue;
    if (static_cast<unsigned>(layer) > 1 || static_cast<unsigned>(row) > 255 || col < -64 || col > 127 ||
        entry > 0xFFFF)
      continue;
    MapExtension& m = table_entry(s, map);
    m.ext[layer][row * 192 + col + 64] = static_cast<uint16_t>(entry);
    ++cells;
  }
  std::fprintf(stderr, "map_ext: %d cells, %d overrides on %zu map(s) from %s\n", cells, overrides, s.table.size(),
               "the build");
  std::fflush(stderr);
}

void load_table(Source& s) {
  s.table_loaded = true;
  if (g_use_test_text) {
    parse_table(s, g_test_text.data(), g_test_text.size());
  } else {
    parse_table(s, reinterpret_cast<const char*>(g_map_extension_text), g_map_extension_text_size);
  }
}

// Where the table covers a cell, both layers take it from the table (an
// entry of 0 where only the other layer has one); never over game content.
bool map_ext_lookup(const Source& s, unsigned layer, int row, int col, uint16_t* out) {
  const MapExtension* m = s.map;
  if (!m || col < -64 || col > 127 || row < 0 || row > 255) return false;
  const uint16_t e = m->ext_at(layer, row, col);
  // An entry on the other layer makes this cell covered, so the caller gets true with 0 and draws
  // this layer empty.
  if (e == 0 && m->ext_at(layer ^ 1u, row, col) == 0) return false;
  // Outside the array there is no game content to protect. Inside, content on either layer blocks
  // the extension for both, and layer 1 is judged as served, snapshot included.
  if (in_array(s, row, col) && (game_entry(s, 0, row, col) != 0 || layer1_entry(s, row, col) != 0)) return false;
  *out = e;
  return true;
}

bool map_ext_lookup_bg1(const Source& s, int row, int col, uint16_t* out) { return map_ext_lookup(s, 1, row, col, out); }

// --- Verification -------------------------------------------------------------

struct Scroll {
  // Coarse scroll in tiles, 0..63 as read from the registers.
  int cx[2], cy[2];
  // Whether the layer's cells count towards the agreement.
  bool counted[2];
};

// Walks the window in ring coordinates and compares each drawn entry with the array cell that the
// wrap assigns to it. With cx = 60 and k = 10, vx is 70: a 64-wide ring is read at column 6, while
// the array is read at column 70 for wrap 0 and at column 6 for wrap -1.
Count count_layer(const Source& s, unsigned layer, const Scroll& sc, Wrap w) {
  Count c;
  const uint16_t bgcnt = le16(s.io + gba::kBg0cnt + 2 * layer);
  for (int m = 0; m < kWindowRows; ++m) {
    const int vy = sc.cy[layer] + m;
    const int row = vy + 32 * w.row;
    for (int k = 0; k < kWindowColumns; ++k) {
      const int vx = sc.cx[layer] + k;
      const uint16_t e = vram_map_entry(s.vram, bgcnt, vx, vy);
      // Only the tile number decides whether a cell is drawn; the match below compares all 16
      // bits, flips and palette included.
      if ((e & 0x3FF) == 0) continue;
      ++c.drawn;
      const int col = vx + 64 * w.col;
      // The cell is already counted as drawn, so a wrap that puts drawn cells outside the array
      // loses agreement.
      if (!in_array(s, row, col)) continue;
      const uint32_t address = s.pointer[layer] + static_cast<uint32_t>(row) * 256u + static_cast<uint32_t>(col) * 2u;
      const uint32_t offset = address - kEwramBase;
      if (address < kEwramBase || offset + 1 >= kEwramSize) continue;
      if (le16(s.ewram + offset) == e) ++c.matches;
    }
  }
  return c;
}

Count count_window(const Source& s, const Scroll& sc, Wrap w) {
  Count c = count_layer(s, 0, sc, w);
  if (sc.counted[1]) {
    const Count c1 = count_layer(s, 1, sc, w);
    c.drawn += c1.drawn;
    c.matches += c1.matches;
  }
  return c;
}

bool scroll_unchanged(const Source& s, const Scroll& sc) {
  return sc.cx[0] == s.last_cx[0] && sc.cy[0] == s.last_cy[0] && sc.cx[1] == s.last_cx[1] &&
         sc.cy[1] == s.last_cy[1];
}

void keep_scroll(Source& s, const Scroll& sc) {
  for (int l = 0; l < 2; ++l) {
    s.last_cx[l] = sc.cx[l];
    s.last_cy[l] = sc.cy[l];
  }
}

// The wrap the game camera implies for a layer, from the offsets of the
// last verification.
int camera_col_wrap(const Source& s, int layer, int camera_x, int cx) {
  // The camera plus the stored offset gives the expected origin in pixels; divided by 8, less the
  // ring scroll, divided by 64, it is the turn. Camera 600, offset 8 and cx 12 give 76 - 12 = 64,
  // so turn 1. Rounding absorbs the fine scroll.
  return static_cast<int>(std::lround(((camera_x + s.off_x[layer]) * 0.125 - cx) * 0.015625));
}
int camera_row_wrap(const Source& s, int layer, int camera_y, int cy) {
  return static_cast<int>(std::lround(((camera_y + s.off_y[layer]) * 0.125 - cy) * 0.03125));
}

// Only logs, since the frame has already cleared armed. Unlike fall_back it keeps camera_valid.
void disarm(const char* reason) { map_source_log(false, reason, 0.0, 0); }

// Arms the source and stores all that later frames lean on: snapshot, wrap, scroll, origins and
// camera offsets. Pointers and row count must already be this frame's, because the snapshot is
// copied through them from the live array.
void verified(Source& s, const Scroll& sc, Wrap w, const Count& c, int camera_x, int camera_y) {
  map_source_log(true, "verified against the guest's drawn cells", c.ratio(), c.drawn);
  const size_t cells = static_cast<size_t>(s.rows) * 128;
  // Sized once for the largest map so that a steady frame allocates nothing.
  if (s.snapshot.capacity() < 256 * 128) s.snapshot.reserve(256 * 128);
  s.snapshot.resize(cells, 0);
  for (int row = 0; row < s.rows; ++row)
    for (int col = 0; col < 128; ++col) s.snapshot[static_cast<size_t>(row) * 128 + col] = game_entry(s, 1, row, col);
  s.snapshot_pointer = s.pointer[1];
  s.snapshot_rows = s.rows;
  s.last_wrap = w;
  keep_scroll(s, sc);
  for (int l = 0; l < 2; ++l) {
    s.col_origin[l] = sc.cx[l] + 64 * w.col;
    s.row_origin[l] = sc.cy[l] + 32 * w.row;
    s.off_x[l] = s.col_origin[l] * 8 - camera_x;
    s.off_y[l] = s.row_origin[l] * 8 - camera_y;
  }
  s.camera_valid = true;
  if (switches().stats) {
    ++s.stat_verified;
    if (c.ratio() < 1.0) ++s.stat_below;
    if (c.ratio() < s.stat_worst) s.stat_worst = c.ratio();
    if (s.stat_verified % 300 == 0) {
      std::fprintf(stderr, "map_source: %ld frames armed, %ld below 100%%, worst %.2f%%, wrap col%d row%d\n",
                   s.stat_verified, s.stat_below, s.stat_worst * 100.0, w.col, w.row);
      std::fflush(stderr);
    }
  }
  s.armed = true;
}

// Leaves the last wrap, scroll and snapshot in place, so a re-arm on layer 0 can still use them in
// the next frames.
void fall_back(Source& s, const char* reason, const Count& c) {
  map_source_log(false, reason, c.ratio(), c.drawn);
  s.camera_valid = false;
}

}  // namespace

uint16_t vram_map_entry(const uint8_t* vram, uint16_t bgcnt, int col, int row) {
  const int width = (bgcnt & 0x4000) ? 64 : 32;
  const int height = (bgcnt & 0x8000) ? 64 : 32;
  // The second modulo brings negative columns into range: -1 in a 64-wide map becomes 63.
  const int c = ((col % width) + width) % width;
  const int r = ((row % height) + height) % height;
  uint32_t block = static_cast<uint32_t>(c / 32);
  // Blocks of 32x32 entries follow each other left to right, then down, so the lower half starts
  // two blocks on in a 64-wide map but one on in a 32-wide one. Column 40, row 40 of a 64x64 map
  // is block 3, cell (8, 8).
  if (r >= 32) block += width == 64 ? 2 : 1;
  const uint32_t offset = ((bgcnt >> 8) & 31u) * 0x800u +
                          (block * 1024u + static_cast<uint32_t>((r % 32) * 32 + c % 32)) * 2u;
  if (!vram || offset + 1 > kVramSize - 1) return 0;
  return le16(vram + offset);
}

void map_source_log(bool serving, const char* reason, double ratio, int drawn) {
  Source& s = g_source;
  // A fallback before any serving counts as no change, so nothing is printed until the source
  // first serves. The counter counts calls: held frames and those armed on layer 0 alone return
  // without logging.
  if ((serving && s.log_state == 1) || (!serving && s.log_state != 1)) {
    ++s.log_frames;
    return;
  }
  const char* word = serving ? "serving margins" : "falling back";
  if (s.log_state == -1) {
    std::fprintf(stderr, "map_source: %s (%s, array=%08X, %.1f%% of %d drawn cells agree)\n", word, reason,
                 s.pointer[0], ratio * 100.0, drawn);
  } else {
    std::fprintf(stderr, "map_source: %s after %ld frames %s (%s, %.1f%% of %d)\n", word, s.log_frames,
                 s.log_state == 1 ? "serving" : "in fallback", reason, ratio * 100.0, drawn);
  }
  std::fflush(stderr);
  s.log_state = serving ? 1 : 0;
  s.log_frames = 1;
}

void map_source_frame(const uint8_t* ewram, const uint8_t* vram, const uint8_t* io, bool battle) {
  Source& s = g_source;
  const bool was_armed = s.armed;
  s.bg1_from_snapshot = false;
  s.armed = false;
  // One frame outside battle after an armed one leaves idle at 0, so a return to battle can still
  // re-arm; a second such frame sets 31 and rules it out.
  if (was_armed) {
    s.idle = 0;
    if (!battle) return;
  } else {
    if (!battle) {
      s.idle = 31;
      return;
    }
    s.idle = s.idle < 31 ? s.idle + 1 : 31;
  }
  s.ewram = ewram;
  s.vram = vram;
  s.io = io;
  if (!ewram || !vram || !io) return disarm("no memory view");
  if (env_switch("ZAN_WS_NO_MAP_SOURCE", EnvSwitch::OnUnlessLeadingZero)) return disarm("ZAN_WS_NO_MAP_SOURCE");
  const Switches& sw = switches();

  // Looked up afresh each frame, as the map number can change. That number's constant is used
  // directly as an offset into EWRAM, while the pointer and camera constants below are guest
  // addresses that need the base subtracted.
  s.map = nullptr;
  if (!sw.no_map_ext) {
    if (!s.table_loaded) load_table(s);
    const int map = le16(ewram + rel::kMapNumberEwram);
    const auto it = s.table.find(map);
    if (it != s.table.end()) s.map = &it->second;
  }

  const uint32_t p0 = le32(ewram + (rel::kMapLayer0Pointer - kEwramBase));
  const uint32_t p1 = le32(ewram + (rel::kMapLayer1Pointer - kEwramBase));
  if (!(p0 >= kEwramBase && p0 < p1)) return disarm("array pointers not a layer pair");
  // Layer 1 starts where layer 0 ends, so the distance gives the height: 0x4000 bytes are 64 rows
  // of 256 bytes.
  const uint32_t gap = p1 - p0;
  const uint32_t rows = gap / 256;
  if (gap % 256 != 0 || rows < 16 || rows > 256) return disarm("layer gap is not a row count");
  // Layer 0 lies below layer 1, so limiting layer 1's end covers both.
  if (static_cast<uint64_t>(p1) + gap > 0x0203FFFFu) return disarm("array pointer out of EWRAM");
  s.pointer[0] = p0;
  s.pointer[1] = p1;
  s.rows = static_cast<int>(rows);

  Scroll sc{};
  for (int l = 0; l < 2; ++l) {
    const uint16_t hofs = le16(io + gba::kBg0hofs + 4 * l);
    const uint16_t vofs = le16(io + gba::kBg0vofs + 4 * l);
    // A scroll of 485 pixels splits into coarse 60 and fine 5.
    sc.cx[l] = (hofs >> 3) & 63;
    sc.cy[l] = (vofs >> 3) & 63;
    s.x_fine[l] = hofs & 7;
    s.y_fine[l] = vofs & 7;
  }
  sc.counted[0] = true;
  // Bit 9 of the display control register enables BG1. While it is off the ring's layer 1 proves
  // nothing about the picture, so it is left out unless a switch asks for it.
  sc.counted[1] = (le16(io) & 0x200) != 0 || sw.bg1_off_counts;
  // With BG1 off its scroll is frozen at the last kept value, so the unchanged and small-step
  // tests depend on layer 0 alone.
  if (!sc.counted[1] && was_armed) {
    sc.cx[1] = s.last_cx[1];
    sc.cy[1] = s.last_cy[1];
  }

  const int camera_x = static_cast<int16_t>(le16(ewram + (rel::kCameraX - kEwramBase)));
  const int camera_y = static_cast<int16_t>(le16(ewram + (rel::kCameraY - kEwramBase)));

  // Finding the wrap: the last one when it still holds, else a search.
  Wrap wrap = s.last_wrap;
  Count count;
  bool same = false;
  bool quick = false;
  if (was_armed) {
    // An empty window says nothing against the last wrap, so it skips the search too; the branches
    // below then decide on layer 0 or the camera.
    count = count_window(s, sc, wrap);
    if (count.drawn == 0 || count.at_least(95)) {
      quick = true;
      same = scroll_unchanged(s, sc);
    }
  }
  if (!quick) {
    int best = -1;
    Wrap found = s.last_wrap;
    int drawn = -1;
    const int row_turns = s.rows / 32;
    for (int i = -2; i <= 2; ++i) {
      const int c = sc.cx[0] + 64 * i;
      // Skips turns where no window column touches the array: at -30 the 31st column is column 0.
      // For cx = 50 the turns -1, 0 and 1 remain (-14, 50, 114). The row test works the same way
      // with 21 rows.
      if (c < -30 || c > 127) continue;
      for (int j = -row_turns; j <= row_turns; ++j) {
        const int r = sc.cy[0] + 32 * j;
        if (r < -20 || r > s.rows - 1) continue;
        const Count candidate = count_window(s, sc, Wrap{i, j});
        drawn = candidate.drawn;
        // Strictly greater, so on a tie the first candidate wins, the lowest column turn and then
        // the lowest row turn.
        if (candidate.matches > best) {
          best = candidate.matches;
          found = Wrap{i, j};
        }
      }
    }
    // What was drawn does not depend on the wrap; with no candidate at all
    // nothing can match.
    if (drawn < 0) drawn = count_window(s, sc, found).drawn;
    wrap = found;
    count = Count{drawn, best < 0 ? 0 : best};
    same = was_armed && wrap == s.last_wrap && scroll_unchanged(s, sc);
    // Hold: the same picture, partly redrawn, for at most two frames.
    if (same && count.drawn >= kMinDrawn && count.at_least(25) && !count.at_least(95) && s.hold <= 1) {
      // The origins of the last kept scroll still apply, since wrap and coarse scroll are the
      // same. Layer 1 stays on the snapshot only if the source was re-armed.
      s.armed = true;
      ++s.hold;
      s.bg1_from_snapshot = s.rearmed && snapshot_valid(s);
      return;
    }
  }

  // Keeping on layer 0 alone.
  bool check_layer0 = false;
  // Set when the check would arm an unarmed source, which then counts as re-armed.
  bool mark = false;
  if (was_armed) {
    if (count.at_least(95) && count.drawn > 0) {
      s.rearmed = false;
    } else if (!sw.bg1_strict && same) {
      // Still armed with the same picture, but the layers together no longer agree; layer 0 may
      // carry it alone.
      check_layer0 = true;
    }
  } else {
    s.rearmed = false;
    // Tries to return to the last kept position within 30 battle frames. When both layers already
    // agree, the full verification further down takes over instead.
    if (!sw.no_rearm_bg0 && s.idle <= 30 && wrap == s.last_wrap && scroll_unchanged(s, sc) && !sw.bg1_strict &&
        !(count.drawn > 0 && count.at_least(95))) {
      check_layer0 = true;
      mark = true;
    }
  }
  if (check_layer0) {
    // A source that is re-arming or already re-armed needs 75 percent and takes layer 1 from the
    // snapshot if it still fits. One that was fully verified needs 95 percent and goes on reading
    // the live layer 1. With 100 drawn, 80 matches are enough only for the first case.
    const Count c0 = count_layer(s, 0, sc, wrap);
    if (c0.drawn >= kMinDrawn) {
      bool arm = false;
      if (mark) {
        if (c0.at_least(75)) {
          s.rearmed = true;
          s.bg1_from_snapshot = snapshot_valid(s);
          arm = true;
        }
      } else if (s.rearmed) {
        if (c0.at_least(75)) {
          s.bg1_from_snapshot = snapshot_valid(s);
          arm = true;
        }
      } else if (c0.at_least(95)) {
        s.bg1_from_snapshot = false;
        arm = true;
      }
      if (arm) {
        s.hold = 0;
        s.armed = true;
        return;
      }
    }
  }

  // Following the game's camera while too little is drawn to verify.
  s.hold = 0;
  if (count.drawn < kMinDrawn && s.camera_valid && was_armed && !sw.no_camera_follow) {
    const Wrap follow{camera_col_wrap(s, 0, camera_x, sc.cx[0]), camera_row_wrap(s, 0, camera_y, sc.cy[0])};
    const Count c = count_window(s, sc, follow);
    // With so few cells each one must agree. With none drawn 0 equals 0, and the camera alone
    // decides.
    if (c.matches == c.drawn) {
      map_source_log(true, "following the game's camera (too little drawn to verify)", c.ratio(), c.drawn);
      s.last_wrap = follow;
      keep_scroll(s, sc);
      for (int l = 0; l < 2; ++l) {
        // Each layer gets its own turn from its own offset, while last_wrap keeps layer 0's.
        // Offsets and snapshot stay those of the last verification, so errors do not build up from
        // frame to frame.
        s.col_origin[l] = sc.cx[l] + 64 * camera_col_wrap(s, l, camera_x, sc.cx[l]);
        s.row_origin[l] = sc.cy[l] + 32 * camera_row_wrap(s, l, camera_y, sc.cy[l]);
      }
      s.armed = true;
      return;
    }
  }

  // Verify or fall back; a one-cell camera step may agree less for two
  // frames while the game redraws the ring's edge.
  const bool small_step = std::abs(sc.cx[0] - s.last_cx[0]) <= 1 && std::abs(sc.cy[0] - s.last_cy[0]) <= 1 &&
                          std::abs(sc.cx[1] - s.last_cx[1]) <= 1 && std::abs(sc.cy[1] - s.last_cy[1]) <= 1;
  // Two steps in a row at, say, 60 percent raise grace to 1 and then 2; a third fails this test
  // and needs 95 percent below. A step from 63 to 0 differs by 63 and gets no grace.
  if (!sw.no_step_grace && !same && s.grace <= 1 && was_armed && wrap == s.last_wrap && small_step) {
    if (count.drawn < kMinDrawn) {
      s.grace = 0;
      return fall_back(s, "too little drawn to verify against", count);
    }
    if (count.at_least(50)) {
      s.grace = count.at_least(95) ? 0 : s.grace + 1;
      return verified(s, sc, wrap, count, camera_x, camera_y);
    }
    s.grace = 0;
    return fall_back(s, "no ring matches what the guest drew", count);
  }
  s.grace = 0;
  if (count.drawn < kMinDrawn) return fall_back(s, "too little drawn to verify against", count);
  if (!count.at_least(95)) return fall_back(s, "no ring matches what the guest drew", count);
  verified(s, sc, wrap, count, camera_x, camera_y);
}

bool map_source_active() { return g_source.armed; }

bool map_source_rearmed() { return g_source.armed && g_source.rearmed; }

int map_source_scroll_x(unsigned layer) { return g_source.armed && layer < 2 ? g_source.x_fine[layer] : -1; }

bool map_source_layer_origin(unsigned layer, int* col, int* row, int* x_fine, int* y_fine) {
  const Source& s = g_source;
  if (!s.armed || layer > 1) return false;
  if (col) *col = s.col_origin[layer];
  if (row) *row = s.row_origin[layer];
  if (x_fine) *x_fine = s.x_fine[layer];
  if (y_fine) *y_fine = s.y_fine[layer];
  return true;
}

bool map_source_pixel_to_cell(unsigned layer, int x, int y, int* row, int* col) {
  const Source& s = g_source;
  if (!s.armed || layer > 1) return false;
  int r, c;
  cell_under(s, layer, x, y, r, c);
  if (!in_array(s, r, c)) return false;
  if (row) *row = r;
  if (col) *col = c;
  return true;
}

// Points into the live EWRAM view even while layer 1 is served from the snapshot;
// map_source_patch_snapshot brings a copy in line with what is served.
const uint8_t* map_source_layer_array(unsigned layer, int* rows) {
  const Source& s = g_source;
  if (!s.armed || layer > 1 || !s.ewram || s.pointer[layer] < kEwramBase) return nullptr;
  const uint64_t offset = s.pointer[layer] - kEwramBase;
  if (offset + static_cast<uint64_t>(s.rows) * 256 > kEwramSize) return nullptr;
  if (rows) *rows = s.rows;
  return s.ewram + offset;
}

bool map_source_cell_at(unsigned layer, int x, int y, uint16_t* entry) {
  const Source& s = g_source;
  if (!s.armed || layer > 1 || !entry) return false;
  int row, col;
  cell_under(s, layer, x, y, row, col);
  // Beyond the array only the extension can answer, so false means nothing is known there. Inside,
  // the result is true even for an empty cell.
  if (!in_array(s, row, col)) return map_ext_lookup(s, layer, row, col, entry);
  uint16_t e = layer == 1 ? layer1_entry(s, row, col) : game_entry(s, 0, row, col);
  const MapExtension* m = s.map;
  if (m && (m->layer_mask >> layer & 1u) && row <= 255) {
    const size_t at = static_cast<size_t>(row) * 128 + static_cast<size_t>(col);
    const uint32_t ov = m->ov_entry[layer][at];
    // Applies only while the cell still holds the entry the override was written for, so a cell
    // the game has changed keeps its new content.
    if (ov != 0 && e == m->ov_orig[layer][at]) e = static_cast<uint16_t>(ov);
  }
  if (e != 0) {
    *entry = e;
    return true;
  }
  // An override that clears a cell of game content stays empty: the lookup sees the game's own
  // entry and refuses.
  uint16_t ext = 0;
  *entry = map_ext_lookup(s, layer, row, col, &ext) ? ext : 0;
  return true;
}

// Compares with the entry the caller passes rather than with the array, so it can be asked about
// an entry obtained elsewhere.
bool map_source_override_at(unsigned layer, int x, int y, uint16_t current, uint16_t* entry) {
  const Source& s = g_source;
  const MapExtension* m = s.map;
  if (!s.armed || !m || layer > 1 || !entry) return false;
  int row, col;
  cell_under(s, layer, x, y, row, col);
  if (!in_array(s, row, col) || row > 255 || !(m->layer_mask >> layer & 1u)) return false;
  const size_t at = static_cast<size_t>(row) * 128 + static_cast<size_t>(col);
  const uint32_t ov = m->ov_entry[layer][at];
  if (ov == 0 || current != m->ov_orig[layer][at]) return false;
  *entry = static_cast<uint16_t>(ov);
  return true;
}

bool map_source_ext_at(unsigned layer, int x, int y, uint16_t* entry) {
  const Source& s = g_source;
  if (!s.armed || !s.map || layer > 1 || !entry) return false;
  int row, col;
  cell_under(s, layer, x, y, row, col);
  return map_ext_lookup(s, layer, row, col, entry);
}

uint32_t map_source_ext_layers() { return g_source.armed && g_source.map ? g_source.map->layer_mask : 0; }

bool map_source_copy_cells(MapSourceCells* cells) {
  const Source& s = g_source;
  if (!s.armed || !cells) return false;
  if (s.rows > 256) return false;
  cells->rows = s.rows;
  const MapExtension* m = s.map;
  const bool overrides = m && (m->layer_mask & 2u);
  bool any = false;
  for (int row = 0; row < s.rows; ++row) {
    for (int col = 0; col < 128; ++col) {
      const uint16_t guest = layer1_entry(s, row, col);
      bool known = guest != 0 || game_entry(s, 0, row, col) != 0;
      // Extension entries make a cell known even where both game layers are empty.
      if (m && (m->ext_at(0, row, col) != 0 || m->ext_at(1, row, col) != 0)) known = true;
      uint16_t served = guest;
      if (overrides) {
        const size_t at = static_cast<size_t>(row) * 128 + static_cast<size_t>(col);
        const uint32_t ov = m->ov_entry[1][at];
        if (ov != 0 && guest == m->ov_orig[1][at]) served = static_cast<uint16_t>(ov);
      }
      if (served == 0) {
        uint16_t ext = 0;
        if (map_ext_lookup_bg1(s, row, col, &ext)) served = ext;
      }
      cells->known[row][col] = known ? 1 : 0;
      cells->guest_bg1[row][col] = guest;
      cells->served_bg1[row][col] = served;
      any = any || known;
    }
  }
  // When no cell is known the origin is left unwritten, although the rows and cells have been
  // filled.
  if (any) {
    cells->origin[0] = s.col_origin[0] * 8 + s.x_fine[0];
    cells->origin[1] = s.row_origin[0] * 8 + s.y_fine[0];
    cells->origin[2] = s.last_cx[0] * 8 + s.x_fine[0];
    cells->origin[3] = s.last_cy[0] * 8 + s.y_fine[0];
  }
  return any;
}

// Expects a buffer that starts at the EWRAM base. Entries are written low byte first, and copying
// stops at the first one that would pass the end of the buffer.
void map_source_patch_snapshot(uint8_t* ewram, size_t size) {
  const Source& s = g_source;
  if (!s.armed || !s.bg1_from_snapshot || !ewram || s.pointer[1] < kEwramBase) return;
  size_t offset = s.pointer[1] - kEwramBase;
  const size_t cells = static_cast<size_t>(s.rows) * 128;
  for (size_t i = 0; i < cells && i < s.snapshot.size(); ++i, offset += 2) {
    if (offset + 2 > size) return;
    ewram[offset] = static_cast<uint8_t>(s.snapshot[i]);
    ewram[offset + 1] = static_cast<uint8_t>(s.snapshot[i] >> 8);
  }
}

void map_source_reset_for_tests(const char* ext_text, size_t ext_size) {
  // Replacing the whole state drops the table together with the pointer into it, and the next
  // battle frame that needs the table loads it again. The text is copied, so the caller need not
  // keep it.
  g_source = Source();
  g_switches = Switches{};
  g_use_test_text = ext_text != nullptr;
  if (ext_text)
    g_test_text.assign(ext_text, ext_text + ext_size);
  else
    g_test_text.clear();
}

}  // namespace zan
