/*
 * Remembers, for BG0 and BG1, the last map entry without highlight ink at each cell and hands it
 * to the graphics unit on request. Both memories work alike: a plain entry is recorded, while an
 * inked one leaves the older record standing as what lies beneath. highlight_frame must run before
 * highlight_recheck, because it takes the VRAM and I/O pointers, empties the tile cache and checks
 * the palettes. The tile helpers read the character base from g_state, so each pass sets it for
 * its layer first.
 */
#include "zan/wide/highlight.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/le_bytes.h"
#include "console/ppu_hooks.h"
#include "runtime/env.h"
#include "runtime/guest_state.h"
#include "runtime/memory.h"
#include "zan/hooks/battle_view.h"
#include "zan/settings/map_source.h"

namespace zan {
namespace {
using gba::le16;

constexpr uint16_t kNone = 0xFFFF;  // no entry recorded
constexpr uint32_t kVramSize = 0x18000;
constexpr int kWorldCells = 0x8000;  // 128 columns x up to 256 rows
constexpr uint32_t kHighlightColour = 1;
constexpr int kMismatchLines = 8;

// One layer's two memories. The ring is indexed by BG-plane cell and loses cells as the view
// scrolls; the world arrays are indexed by row x 128 + column of the map array and survive
// scrolling.
struct Layer {
  uint16_t ring[32][64];
  int col_origin = 0, row_origin = 0;
  bool scanned = false;
  uint16_t world[kWorldCells];
  // The array's entries as last read, inked or not; the world pass compares against them to find
  // changed cells.
  uint16_t seen[kWorldCells];
  uint64_t masks[kWorldCells];
  uint8_t listed[kWorldCells];
  // Cells that were inked when last read, each at most once thanks to `listed`, so the recheck
  // need not walk the whole map.
  std::vector<uint32_t> list;
  // Number of cells with a mask other than 0, kept by set_mask; 0 lets highlight_world_map answer
  // null at once.
  int32_t inked = 0;
  // The array the world memory was built from, used as an identity: another pointer or row count
  // means another map. Null forces a full pass.
  const uint8_t* source = nullptr;
  int source_rows = 0;
};

struct Counters {
  int provider_calls = 0;
  int ring_fallbacks = 0;
  int world_fallbacks = 0;
  int shadowed = 0;
  int inked = 0;
};

struct WorldCheck {
  long agree = 0, differ = 0, world_only = 0, ring_only = 0;
  int printed = 0;
  long frames = 0;
};

struct State {
  bool on = true;
  bool world_on = true;
  bool palette_ok = true;
  bool initialised = false;
  // Something may be remembered since the memories were last emptied; every
  // frame outside the battle view empties them, and that stays cheap.
  bool remembered = true;
  uint64_t epoch = 0;
  // The console's views, taken on each ring update.
  const uint8_t* vram = nullptr;
  const uint8_t* io = nullptr;
  uint32_t char_base = 0;  // of the layer being processed
  // Per tile: 0 not examined yet, 1 inked, -1 plain. Emptied on each battle-view frame, since the
  // game may redraw tile graphics.
  int8_t tile_cache[1024] = {};
  Counters counters;
  long debug_frames = 0;
  long world_debug_frames = 0;
  WorldCheck check;
};

Layer g_layers[2];
State g_state;

struct Switches {
  bool read = false;
  bool any_palette = false;
  bool no_recheck = false;
  bool debug = false;
  bool world_check = false;
};
Switches g_switches;

const Switches& switches() {
  if (!g_switches.read) {
    g_switches.any_palette = env_switch("ZAN_HIGHLIGHT_ANY_PALETTE", EnvSwitch::OnWhenSet);
    g_switches.no_recheck = env_switch("ZAN_HIGHLIGHT_NO_RECHECK", EnvSwitch::OnWhenSet);
    g_switches.debug = env_switch("ZAN_HIGHLIGHT_DEBUG", EnvSwitch::OnWhenSet);
    g_switches.world_check = env_switch("ZAN_HIGHLIGHT_WORLD_CHECK", EnvSwitch::OnWhenSet);
    g_switches.read = true;
  }
  return g_switches;
}

// A "no ... when set" switch: on unless set to a value that is neither
// empty nor begins with '0'.
bool on_unless_set(const char* name, bool current) {
  // Unset keeps the current value. Set to an empty text or to "0" the feature is on, set to "1" it
  // is off.
  const char* v = env_text(name);
  if (!v) return current;
  return v[0] == '\0' || v[0] == '0';
}

void fill_ring(Layer& l) {
  for (auto& row : l.ring)
    for (uint16_t& e : row) e = kNone;
}

void forget_everything() {
  // The flag starts true because static arrays start as zeros, and 0 is a valid map entry; the
  // first call has to write kNone throughout.
  if (!g_state.remembered) return;
  g_state.remembered = false;
  for (uint32_t layer = 0; layer < 2; ++layer) {
    fill_ring(g_layers[layer]);
    highlight_world_reset(layer);
  }
}

void set_mask(Layer& l, int cell, uint64_t mask) {
  // Counts only the crossings between zero and nonzero: 0 to a mask adds 1, a mask to 0 takes 1
  // away, and one mask replacing another changes nothing.
  l.inked += (mask != 0 ? 1 : 0) - (l.masks[cell] != 0 ? 1 : 0);
  l.masks[cell] = mask;
}

// The ring cell of a screen pixel under the layer's scroll.
inline void ring_cell(const uint8_t* io, uint32_t layer, int32_t x, int32_t y, uint32_t& column, uint32_t& row) {
  // Unsigned wrap-around makes negative margin positions work: x = -5 with scroll 0 gives column
  // 63, the plane's last one.
  column = ((static_cast<uint32_t>(x) + (le16(io + gba::kBg0hofs + 4 * layer) & 0x1FFu)) >> 3) & 63;
  row = ((static_cast<uint32_t>(y) + (le16(io + gba::kBg0vofs + 4 * layer) & 0x1FFu)) >> 3) & 31;
}

void scan_ring(uint32_t layer, Counters& frame) {
  Layer& l = g_layers[layer];
  const uint16_t cnt = le16(g_state.io + gba::kBg0cnt + 2 * layer);
  if (((cnt >> 14) & 3) != 1) return;  // only 64x32-tile maps
  const uint32_t screen_block = (cnt >> 8) & 0x1F;
  g_state.char_base = ((cnt >> 2) & 3) * 0x4000;
  const int col_origin = (le16(g_state.io + gba::kBg0hofs + 4 * layer) >> 3) & 63;
  // The 9-bit scroll gives 0..63 although the ring has 32 rows; the extra bit tells a jump of a
  // whole plane height from no movement.
  const int row_origin = (le16(g_state.io + gba::kBg0vofs + 4 * layer) >> 3) & 63;
  if (l.scanned) {
    // Cells that scrolled in show the other side of the map: forget them.
    const int dc = col_origin - l.col_origin;
    const int first_col = dc < 0 ? col_origin : l.col_origin;
    // Moving right from column 10 to 13 forgets 10, 11 and 12, which left on the left and now
    // stand for the map further right. Moving back from 13 to 10 forgets the same three, which
    // have just scrolled in.
    for (int k = 0; k < std::abs(dc); ++k)
      for (int r = 0; r < 32; ++r) l.ring[r][(first_col + k) & 63] = kNone;
    const int dr = row_origin - l.row_origin;
    if (std::abs(dr) > 31) {
      fill_ring(l);
    } else {
      const int first_row = dr < 0 ? row_origin : l.row_origin;
      for (int k = 0; k < std::abs(dr); ++k)
        for (int c = 0; c < 64; ++c) l.ring[(first_row + k) & 31][c] = kNone;
    }
  }
  l.col_origin = col_origin;
  l.row_origin = row_origin;
  l.scanned = true;
  // Must be set before anything is recorded, or the next forget_everything would return early and
  // leave old entries behind.
  g_state.remembered = true;
  for (uint32_t r = 0; r < 32; ++r) {
    for (uint32_t c = 0; c < 64; ++c) {
      // A 64x32 map is two 32x32 blocks of 0x800 bytes side by side. Column 40, row 2 lies in the
      // second block at (2 x 32 + 8) x 2 = 144 bytes.
      const uint32_t at = (screen_block + c / 32) * 0x800 + (r * 32 + c % 32) * 2;
      const uint16_t entry = le16(g_state.vram + at);
      if (!highlight_tile_inked(entry & 0x3FFu)) {
        l.ring[r][c] = entry;
        continue;
      }
      ++frame.inked;
      // Shadowed means inked with a known entry beneath; an inked cell without a record can only
      // be answered with a fallback.
      if (l.ring[r][c] != kNone) ++frame.shadowed;
    }
  }
}

void ring_debug() {
  if (!switches().debug) return;
  if (g_state.debug_frames++ % 30 == 0) {
    int kept = 0;
    for (const Layer& l : g_layers)
      for (const auto& row : l.ring)
        for (uint16_t e : row) kept += e != kNone;
    std::fprintf(stderr,
                 "[hl] on=%d layers=%u alpha=%u prov=%p shadowed=%d/%d calls=%d fallback=%d inked_cells=%d "
                 "scroll=%u,%u\n",
                 g_state.on ? 1 : 0, static_cast<unsigned>(g_ppu_highlight_layers),
                 static_cast<unsigned>(g_ppu_highlight_alpha), reinterpret_cast<void*>(g_ppu_highlight_ring), kept,
                 4096, g_state.counters.provider_calls, g_state.counters.ring_fallbacks, g_state.counters.inked, 0u,
                 0u);
    std::fflush(stderr);
  }
  // Outside the 30-frame gate, so the printed call count covers the calls since the previous
  // frame's report and not all thirty frames.
  g_state.counters.provider_calls = 0;
}

// The world pass of one layer; returns the changed and recorded cells.
void update_world(uint32_t layer, int& changed, int& recorded) {
  Layer& l = g_layers[layer];
  int rows = 0;
  const uint8_t* array = map_source_layer_array(layer, &rows);
  // The arrays hold 128 x 256 cells; a taller map would write past their end.
  if (!array || rows > 256) return;
  g_state.remembered = true;
  bool full = false;
  if (array != l.source || rows != l.source_rows) {
    // Records of another map would be wrong beneath this one. The reset leaves `seen` alone, so
    // `full` is needed to keep equal old entries from being skipped.
    highlight_world_reset(layer);
    l.source = array;
    l.source_rows = rows;
    full = true;
  }
  g_state.char_base = ((le16(g_state.io + gba::kBg0cnt + 2 * layer) >> 2) & 3) * 0x4000;
  for (int row = 0; row < rows; ++row) {
    const uint8_t* line = array + row * 256;
    uint16_t* seen = l.seen + row * 128;
    // A row is 128 entries of two bytes, so one 256-byte comparison passes over an unchanged row.
    if (!full && std::memcmp(line, seen, 256) == 0) continue;
    for (int col = 0; col < 128; ++col) {
      const uint16_t entry = le16(line + col * 2);
      if (!full && entry == seen[col]) continue;
      seen[col] = entry;
      ++changed;
      const int cell = row * 128 + col;
      if (highlight_tile_inked(entry & 0x3FFu)) {
        set_mask(l, cell, highlight_tile_mask(entry));
        if (!l.listed[cell]) {
          l.listed[cell] = 1;
          l.list.push_back(static_cast<uint32_t>(cell));
        }
      } else {
        // The cell stays listed here; the recheck below finds it plain and takes it off the list.
        set_mask(l, cell, 0);
        l.world[cell] = entry;
        ++recorded;
      }
    }
  }
  if (switches().no_recheck) return;
  // A listed cell whose tile lost the highlight colour (the game redrew the
  // tile graphics, not the map) is plain now.
  for (size_t i = 0; i < l.list.size();) {
    const uint32_t cell = l.list[i];
    const uint16_t entry = l.seen[cell];
    if (highlight_tile_inked(entry & 0x3FFu)) {
      // The entry is the same but its tile's pixels may have been redrawn, so the mask is built
      // afresh.
      set_mask(l, static_cast<int>(cell), highlight_tile_mask(entry));
      ++i;
      continue;
    }
    l.world[cell] = entry;
    set_mask(l, static_cast<int>(cell), 0);
    l.listed[cell] = 0;
    ++recorded;
    // Removes by moving the last cell into the gap. `i` stays put, so that the moved cell is
    // examined next.
    l.list[i] = l.list.back();
    l.list.pop_back();
  }
}

void world_debug(int changed, int recorded) {
  if (!switches().debug) return;
  const long frame = g_state.world_debug_frames++;
  if (frame % 30 != 0 && changed == 0) return;
  int kept = 0, polluted = 0;
  for (uint32_t layer = 0; layer < 2; ++layer) {
    const Layer& l = g_layers[layer];
    // highlight_tile_inked reads tiles at this base, so it has to follow the layer being counted.
    g_state.char_base = g_state.io ? ((le16(g_state.io + gba::kBg0cnt + 2 * layer) >> 2) & 3) * 0x4000 : 0;
    for (int cell = 0; cell < l.source_rows * 128; ++cell) {
      if (l.world[cell] == kNone) continue;
      ++kept;
      if (highlight_tile_inked(l.world[cell] & 0x3FFu)) ++polluted;
    }
  }
  std::fprintf(stderr, "[hl-world] rows=%d,%d changed=%d recorded=%d shadowed=%d polluted=%d world_fallback=%d\n",
               g_layers[0].source_rows, g_layers[1].source_rows, changed, recorded, kept, polluted,
               g_state.counters.world_fallbacks);
  std::fflush(stderr);
}

// The two memories compared over the game screen, cell by cell.
void world_check() {
  if (!switches().world_check) return;
  WorldCheck& w = g_state.check;
  for (uint32_t layer = 0; layer < 2; ++layer) {
    const Layer& l = g_layers[layer];
    const int fine_x = le16(g_state.io + gba::kBg0hofs + 4 * layer) & 7;
    const int fine_y = le16(g_state.io + gba::kBg0vofs + 4 * layer) & 7;
    // Starts at the cell partly off the left or top edge. With a fine scroll of 3 the columns
    // begin at -3, 5, 13, and the first is sampled at 0 to stay on screen.
    for (int y0 = -fine_y; y0 < 160; y0 += 8) {
      const int y = y0 < 0 ? 0 : y0;
      for (int x0 = -fine_x; x0 < 240; x0 += 8) {
        const int x = x0 < 0 ? 0 : x0;
        int row, col;
        if (!map_source_pixel_to_cell(layer, x, y, &row, &col)) continue;
        uint32_t ring_col, ring_row;
        ring_cell(g_state.io, layer, x, y, ring_col, ring_row);
        const uint16_t ring = l.ring[ring_row][ring_col];
        const uint16_t world = l.world[row * 128 + col];
        if (ring == kNone && world == kNone) continue;
        if (ring == kNone) {
          ++w.world_only;
        } else if (world == kNone) {
          ++w.ring_only;
        } else if (ring == world) {
          ++w.agree;
        } else {
          ++w.differ;
          // The limit counts over the whole run, not per frame, so a lasting mismatch does not
          // flood the output.
          if (w.printed < kMismatchLines) {
            ++w.printed;
            std::fprintf(stderr, "[hl-check] MISMATCH bg%u screen(%d,%d) ring(%u,%u)=%04X world(%d,%d)=%04X\n", layer,
                         x, y, ring_col, ring_row, ring, row, col, world);
          }
        }
      }
    }
  }
  if (++w.frames % 60 == 0) {
    std::fprintf(stderr, "[hl-check] %ld frames: agree=%ld differ=%ld world_only=%ld ring_only=%ld\n", w.frames,
                 w.agree, w.differ, w.world_only, w.ring_only);
  }
  std::fflush(stderr);
}

}  // namespace

void highlight_set_enabled(bool on) {
  g_state.on = on;
  // Before the first init only the switch is stored; highlight_init then fills the graphics unit's
  // slots from it.
  if (g_state.initialised) g_ppu_highlight_layers = on && g_state.palette_ok ? 3 : 0;
}

bool highlight_enabled() { return g_state.on; }

void highlight_init() {
  g_state.initialised = true;
  forget_everything();
  g_state.epoch = g_guest_state_epoch;
  g_state.on = on_unless_set("ZAN_WS_NO_HIGHLIGHT_BLEND", g_state.on);
  if (const char* alpha = env_text("ZAN_HIGHLIGHT_ALPHA")) {
    const int a = std::atoi(alpha);
    // A value outside 0..16 leaves the current alpha as it is.
    if (a >= 0 && a <= 16) g_ppu_highlight_alpha = a;
  }
  g_state.world_on = on_unless_set("ZAN_WS_NO_HIGHLIGHT_WORLD", g_state.world_on);
  g_ppu_highlight_ring = highlight_ring_provider;
  g_ppu_highlight_world = g_state.world_on ? highlight_world_provider : nullptr;
  g_ppu_highlight_layers = g_state.on ? 3 : 0;
}

void highlight_ensure_init() {
  if (!g_state.initialised) highlight_init();
}

void highlight_counters(int* shadowed, int* ring_fallbacks) {
  if (shadowed) *shadowed = g_state.counters.shadowed;
  if (ring_fallbacks) *ring_fallbacks = g_state.counters.ring_fallbacks;
}

void highlight_frame() {
  highlight_ensure_init();
  if (!g_state.on) return;
  Counters& c = g_state.counters;
  c.shadowed = c.ring_fallbacks = c.inked = c.world_fallbacks = 0;
  // A changed epoch means the records describe an earlier guest state, so both memories are
  // emptied before this frame is scanned.
  if (g_guest_state_epoch != g_state.epoch) {
    g_state.epoch = g_guest_state_epoch;
    forget_everything();
  }
  if (!ws_battle_view()) {
    forget_everything();
    return;
  }
  const gba::GbaBus* bus = current_bus();
  if (!bus) return;
  std::memset(g_state.tile_cache, 0, sizeof g_state.tile_cache);
  // Kept beyond this call: highlight_recheck and the providers read through these pointers later.
  g_state.vram = bus->vram;
  g_state.io = bus->io.regs;
  // The blend assumes one highlight colour in every map palette.
  const uint8_t* palette = bus->palette;
  // Colour 1 of palette bank 0. A bank is 32 bytes, so offsets 34, 66 and 98 are colour 1 of banks
  // 1, 2 and 3.
  const uint16_t colour = le16(palette + 2);
  g_state.palette_ok = switches().any_palette ||
                       (le16(palette + 34) == colour && le16(palette + 66) == colour && le16(palette + 98) == colour);
  // Decided anew each battle-view frame, so one frame with differing palettes turns the blend off
  // only until they agree again.
  g_ppu_highlight_layers = g_state.palette_ok ? 3 : 0;
  Counters frame;
  scan_ring(0, frame);
  scan_ring(1, frame);
  c.inked = frame.inked;
  c.shadowed = frame.shadowed;
  ring_debug();
}

void highlight_recheck() {
  // The pointers are null until highlight_frame has run on a battle-view frame with a console
  // present.
  if (!g_state.initialised || !g_state.on || !g_state.world_on || !g_state.vram || !g_state.io) return;
  if (!ws_battle_view() || !map_source_active() || map_source_rearmed()) return;
  int changed = 0, recorded = 0;
  update_world(0, changed, recorded);
  update_world(1, changed, recorded);
  world_debug(changed, recorded);
  world_check();
}

int32_t highlight_ring_provider(uint32_t layer, uint32_t column, uint32_t row, uint16_t, uint16_t* entry) {
  ++g_state.counters.provider_calls;
  if (layer > 1 || !g_state.on || column > 63 || row > 31) return 0;
  const uint16_t e = g_layers[layer].ring[row][column];
  // Returning 0 leaves `entry` unwritten, so the caller must not read it then.
  if (e == kNone) {
    ++g_state.counters.ring_fallbacks;
    return 0;
  }
  *entry = e;
  return 1;
}

int32_t highlight_world_provider(uint32_t layer, int32_t x, int32_t y, uint16_t, uint16_t* entry) {
  if (layer > 1 || !g_state.on) return 0;
  const Layer& l = g_layers[layer];
  int row, col;
  // Inside the map the world record alone decides; a cell without one is not looked up in the
  // ring. The ring serves only pixels outside the map.
  if (map_source_pixel_to_cell(layer, x, y, &row, &col)) {
    ++g_state.counters.provider_calls;
    const uint16_t e = l.world[row * 128 + col];
    if (e == kNone) {
      ++g_state.counters.world_fallbacks;
      return 0;
    }
    *entry = e;
    return 1;
  }
  if (!g_state.io) return 0;
  ++g_state.counters.provider_calls;
  uint32_t ring_col, ring_row;
  ring_cell(g_state.io, layer, x, y, ring_col, ring_row);
  const uint16_t e = l.ring[ring_row][ring_col];
  if (e == kNone) {
    ++g_state.counters.ring_fallbacks;
    return 0;
  }
  *entry = e;
  return 1;
}

const uint64_t* highlight_world_map(uint32_t layer, uint32_t* rows) {
  if (layer > 1 || !g_state.palette_ok) return nullptr;
  const Layer& l = g_layers[layer];
  // `rows` is left unwritten when null is returned. Otherwise the caller gets the live array,
  // which the next world pass changes in place.
  if (!l.source || l.inked == 0) return nullptr;
  if (rows) *rows = static_cast<uint32_t>(l.source_rows);
  return l.masks;
}

bool highlight_tile_inked(uint32_t tile) {
  tile &= 0x3FF;
  if (g_state.tile_cache[tile]) return g_state.tile_cache[tile] > 0;
  const uint32_t at = g_state.char_base + tile * 32;
  bool inked = false;
  if (g_state.vram && at + 32 <= kVramSize) {
    for (uint32_t i = 0; i < 32 && !inked; ++i) {
      const uint8_t b = g_state.vram[at + i];
      // A 16-colour tile holds two pixels per byte, so both halves are tested.
      inked = (b & 15) == kHighlightColour || (b >> 4) == kHighlightColour;
    }
  }
  g_state.tile_cache[tile] = inked ? 1 : -1;
  return inked;
}

uint64_t highlight_tile_mask(uint16_t entry) {
  const uint32_t at = g_state.char_base + (entry & 0x3FFu) * 32;
  if (!g_state.vram || at + 32 > kVramSize) return 0;
  uint64_t mask = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t b = g_state.vram[at + y * 4 + x / 2];
      const uint32_t nibble = (x & 1) ? b >> 4 : b & 15;
      if (nibble != kHighlightColour) continue;
      // Flips move the pixel to where it is displayed: x = 2, y = 1 in a tile with horizontal flip
      // becomes x = 5, bit 8 x 1 + 5 = 13.
      const int xd = (entry & 0x400) ? 7 - x : x;
      const int yd = (entry & 0x800) ? 7 - y : y;
      mask |= 1ull << (8 * yd + xd);
    }
  }
  return mask;
}

void highlight_world_reset(uint32_t layer) {
  if (layer > 1) return;
  Layer& l = g_layers[layer];
  for (uint16_t& e : l.world) e = kNone;
  std::memset(l.masks, 0, sizeof l.masks);
  std::memset(l.listed, 0, sizeof l.listed);
  l.list.clear();
  l.inked = 0;
  // With no source the next world pass counts as a new map and reads all cells again.
  l.source = nullptr;
  l.source_rows = 0;
}

void highlight_reset_for_tests() {
  g_state = State();
  g_switches = Switches();
  for (Layer& l : g_layers) {
    l.scanned = false;
    l.col_origin = l.row_origin = 0;
  }
  // Runs in full because the fresh State above has `remembered` set.
  forget_everything();
  g_ppu_highlight_ring = nullptr;
  g_ppu_highlight_world = nullptr;
  g_ppu_highlight_layers = 0;
  g_ppu_highlight_alpha = 8;
}

}  // namespace zan
