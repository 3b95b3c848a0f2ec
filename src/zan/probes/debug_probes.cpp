// The developer probes the frame driver runs: the terrain-accessor probe
// with the scripted key input, and the per-frame table of dumps and logs.
// Nothing here changes the game except the scripted keys.
#include "zan/probes/debug_probes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "platform/files.h"
#include "runtime/cpu_state.h"
#include "runtime/env.h"
#include "runtime/fn_entry_filter.h"
#include "runtime/generated_abi.h"
#include "runtime/memory.h"
#include "runtime/trace.h"
#include "zan/hooks/battle_view.h"
#include "zan/probes/debug_screen.h"
#include "zan/release.h"
#include "zan/settings/map_source.h"

namespace zan {
namespace {

constexpr size_t kAccessorCount = sizeof(rel::kTerrainAccessors) / sizeof(rel::kTerrainAccessors[0]);
// Must remain a power of two, because slot_of masks with this value minus one.
constexpr uint32_t kLookupSlots = 2048;
// Marks a lookup slot that several accessors fall into; only then does listed search the whole
// list.
constexpr uint32_t kShared = 0xFFFFFFFFu;
constexpr uint32_t kLastId = rel::kTerrainRecordCount - 1;
// The six values start at byte 22 of each 32-byte terrain record.
constexpr uint32_t kValuesOffset = 22;
constexpr int kTerrainLineCap = 600;
constexpr size_t kLoggedCallCap = 512;
constexpr int kMapWriteLineCap = 400;
// KEYINPUT is active low: a set bit is a released key, so all ten bits set means nothing is
// pressed.
constexpr uint16_t kNoKeys = 0x3FF;

// Two calls are equal when the routine and its first four registers agree. The return address is
// left out, so the same call from another place counts as a repeat.
struct LoggedCall {
  uint32_t pc, r0, r1, r2, r3;
  bool operator==(const LoggedCall&) const = default;
};

// State of the accessor probe, filled once by terrain_probe_install. The image is kept as a
// pointer and read on later calls, so it must outlive the probe.
struct TerrainProbe {
  bool taken = false;
  const uint8_t* image = nullptr;
  uint32_t size = 0;
  uint32_t lookup[kLookupSlots] = {};
  bool verbose = false;
  bool mods_given = false;
  int mods[6] = {};
  bool input = false;
  bool drive = false;
  int lines = 0;
  std::vector<LoggedCall> logged;
  // Above every valid record number, so it reads as no record seen yet.
  uint32_t last_id = 0xFFFFFFFFu;
};
TerrainProbe g_terrain;

// State of the per-frame probes. first_call and first_battle are the frame numbers that delays and
// scripts count from, and the done flags make each picture or dump a one-time event.
struct Probes {
  bool read = false;
  bool any_call = false;
  uint64_t first_call = 0;
  bool battle_seen = false;
  uint64_t first_battle = 0;
  uint16_t keys = kNoKeys;
  bool bg_done = false, strip_done = false, obj_done = false, stat_done = false, box_done = false,
       panel_done = false, font_done = false, coverage_done = false;
  // Map write watch.
  bool watch_read = false, watch_on = false, watch_range = false;
  uint32_t watch_first = 0, watch_end = 0;
  // Sequence number of the newest trace event already handled; events up to it are skipped on the
  // next frame.
  uint32_t watch_seq = 0;
  int watch_lines = 0;
  std::vector<RuntimeTraceEvent> events;
  bool margin_read = false, margin_on = false;
};
Probes g_probes;

bool set(const char* name) { return env_text(name) != nullptr; }
bool on(const char* name) { return env_switch(name, EnvSwitch::OnUnlessLeadingZero); }

// Bit 0 is dropped since code addresses are even. 0x08001234 goes to slot 0x11A, and addresses
// 4096 bytes apart share a slot.
uint32_t slot_of(uint32_t pc) { return (pc >> 1) & (kLookupSlots - 1); }

bool listed(uint32_t pc) {
  // No game routine starts at 0; a list's 0 stands for a routine the
  // release lacks and must not make a BIOS entry count as an accessor.
  if (pc == 0) return false;
  // This runs on routine entries, so one table read settles the usual cases: the slot holds this
  // very address, or it is empty or holds a single other one.
  const uint32_t v = g_terrain.lookup[slot_of(pc)];
  if (v == pc) return true;
  if (v != kShared) return false;
  // The binary search is valid only for a sorted list, so the release's constant selects the
  // search when the program is built.
  if constexpr (rel::kTerrainAccessorsSorted)
    return std::binary_search(std::begin(rel::kTerrainAccessors), std::end(rel::kTerrainAccessors), pc);
  return std::find(std::begin(rel::kTerrainAccessors), std::end(rel::kTerrainAccessors), pc) !=
         std::end(rel::kTerrainAccessors);
}

// The record's six values, when the image holds it.
bool record_values(uint32_t id, int values[6]) {
  // The mask turns the cartridge address into an offset in the image. The sum is 64 bits wide so
  // that a large id cannot wrap past the bounds test below.
  const uint64_t at = (rel::kTerrainRecordsRom & 0x01FFFFFFu) + 32ull * id + kValuesOffset;
  if (id > kLastId || !g_terrain.image || at + 6 > g_terrain.size) return false;
  // The values are signed bytes: 0xFF is reported as -1. On failure the function returns before
  // this point and leaves the array untouched.
  for (int i = 0; i < 6; ++i) values[i] = static_cast<int8_t>(g_terrain.image[at + i]);
  return true;
}

// The record a register designates: its number, or the address of the
// record or of its values.
bool designated(uint32_t value, uint32_t* record) {
  // Small values are taken as record numbers; they cannot be confused with the cartridge addresses
  // tested below.
  if (value <= kLastId) {
    *record = value;
    return true;
  }
  for (uint32_t base : {rel::kTerrainRecordsRom, rel::kTerrainRecordsRom + kValuesOffset}) {
    // With the table at B, B + 64 is record 2 on the first pass. B + 86 leaves a remainder of 22
    // there, then matches as record 2 on the second pass. An address inside a record matches
    // neither.
    if (value >= base && (value - base) % 32 == 0 && (value - base) / 32 <= kLastId) {
      *record = (value - base) / 32;
      return true;
    }
  }
  return false;
}

// A fixed-name dump file in the dumps folder; its path through `path`.
std::FILE* open_dump(const std::string& name, std::string* path) {
  // Without a dumps folder the result is null, yet *path still receives the bare name so that the
  // log line has something to print.
  const std::string folder = debug_dump_folder();
  *path = folder.empty() ? name : folder + "/" + name;
  return folder.empty() ? nullptr : platform::create_file_no_follow(*path);
}

// The returned path is for the log and comes back whether or not the file could be opened, so it
// does not signal success.
std::string write_dump(const std::string& name, const void* data, size_t size) {
  std::string path;
  if (std::FILE* f = open_dump(name, &path)) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

// A BMP into the dumps folder (a planted link is not followed).
std::string write_dump_bmp(const std::string& name, const uint32_t* pixels, int width, int height) {
  std::string path;
  std::FILE* f = open_dump(name, &path);
  if (!f) return path;
  write_bmp24_to(f, pixels, width, height);
  std::fclose(f);
  return path;
}

uint16_t io16(const DebugScreen& s, uint32_t offset) { return debug_le16(s.io + offset); }

// ---- The probes, in their order.

void map_snap(const DebugScreen& s, uint64_t rel) {
  const char* v = env_text("ZAN_MAP_SNAP");
  unsigned a = 0, b = 0;
  const int n = v ? std::sscanf(v, "%u,%u", &a, &b) : 0;
  // The second number counts only when it was really given; otherwise its default of 0 would also
  // trigger a snapshot on the first battle frame.
  if (n < 1 || !(rel == a || (n == 2 && rel == b))) return;
  const uint32_t base = debug_screen_base(s, 0);
  char name[64];
  std::snprintf(name, sizeof name, "snap_%llu.bin", static_cast<unsigned long long>(rel));
  // 4 KiB covers two map blocks from BG0's screen base, less if video memory ends sooner.
  const std::string path = write_dump(name, s.vram + base, std::min<uint32_t>(0x1000, gba::GbaBus::kVramSize - base));
  std::fprintf(stderr, "map_snap: rel=%llu scrbase=%04X bg0cnt=%04X -> %s\n", static_cast<unsigned long long>(rel),
               base, io16(s, gba::kBg0cnt), path.c_str());
}

void map_write_watch(const DebugScreen& s) {
  Probes& p = g_probes;
  // The variable is read on the first call only. A value that is not two hexadecimal numbers still
  // turns the watch on, but without a fixed range.
  if (!p.watch_read) {
    p.watch_read = true;
    if (const char* v = env_text("ZAN_MAP_WRITE_WATCH")) {
      p.watch_on = true;
      unsigned first = 0, end = 0;
      if (std::sscanf(v, "%x,%x", &first, &end) == 2) {
        p.watch_range = true;
        p.watch_first = first;
        p.watch_end = end;
      }
    }
  }
  if (!p.watch_on || p.watch_lines >= kMapWriteLineCap) return;
  uint32_t first = p.watch_first, end = p.watch_end;
  // With no fixed range the watch follows BG0's map, computed again each frame because the game
  // may move the screen base.
  if (!p.watch_range) {
    first = 0x06000000u + debug_screen_base(s, 0);
    end = first + 0x1000;
  }
  if (p.events.empty()) p.events.resize(kRuntimeTraceCapacity);
  // The copy can contain events from earlier frames again, which is why the loop compares sequence
  // numbers before it looks at anything else.
  const uint32_t n = runtime_trace_copy(p.events.data(), kRuntimeTraceCapacity);
  uint32_t newest = p.watch_seq;
  for (uint32_t i = 0; i < n; ++i) {
    const RuntimeTraceEvent& e = p.events[i];
    if (e.seq <= p.watch_seq) continue;
    // The newest number advances for events of every kind, so those that do not match are not
    // examined again next frame.
    newest = std::max(newest, e.seq);
    // The end of the range is exclusive, and only the address where a write starts is compared.
    if (e.kind != RUNTIME_TRACE_MEM_WRITE || e.addr < first || e.addr >= end) continue;
    if (p.watch_lines >= kMapWriteLineCap) break;
    ++p.watch_lines;
    std::fprintf(stderr,
                 "[mapw] pc=%08X addr=%08X val=%08X aux=%u r0=%08X r1=%08X r2=%08X r3=%08X r4=%08X r5=%08X lr=%08X\n",
                 e.pc, e.addr, e.value, e.aux, e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.lr);
  }
  p.watch_seq = newest;
}

// Tries every frame until the provider succeeds, so the variable can be set long before the
// element appears. The size must be the provider's own pixel count, and the path is used as given
// rather than placed in the dumps folder.
void picture_dump(const char* variable, bool* done, bool (*provider)(uint32_t*, int*, int*), int size,
                  const char* what, bool with_path) {
  const char* path = env_text(variable);
  if (!path || *done) return;
  std::vector<uint32_t> pixels(static_cast<size_t>(size));
  int w = 0, h = 0;
  // A provider that fails leaves the done flag clear, so the next frame tries again. Once it
  // succeeds the flag is set before the write, and a failed write is not repeated.
  if (!provider(pixels.data(), &w, &h)) return;
  *done = true;
  write_bmp24(path, pixels.data(), w, h);
  if (with_path) std::fprintf(stderr, "%s: dumped %dx%d to %s\n", what, w, h, path);
  else std::fprintf(stderr, "%s: dumped %dx%d\n", what, w, h);
}

// The unit-name picture's path: "_name" before a four-character extension
// such as ".bmp", else at the end.
std::string unit_name_path(const std::string& path) {
  const size_t n = path.size();
  // The slash test keeps a dot in a folder name from passing for an extension: "out.bmp" becomes
  // "out_name.bmp", but "a.b/c" becomes "a.b/c_name".
  if (n >= 4 && path[n - 4] == '.' && path.find('/', n - 4) == std::string::npos)
    return path.substr(0, n - 4) + "_name" + path.substr(n - 4);
  return path + "_name";
}

void font_atlas_dump() {
  const char* path = env_text("ZAN_FONT_ATLAS_DUMP");
  if (!path || g_probes.font_done || !ws_battle_view()) return;
  picture_dump("ZAN_FONT_ATLAS_DUMP", &g_probes.font_done, font_atlas_picture, font_atlas_picture_size(),
               "font_atlas", true);
  // The name picture is tried only in the frame that dumped the atlas, because font_done ends
  // every later call at the top. If the unit box is absent in that frame, no name picture is
  // written.
  if (!g_probes.font_done) return;
  std::vector<uint32_t> pixels(static_cast<size_t>(unit_name_picture_size()));
  int w = 0, h = 0;
  if (!unit_name_picture(pixels.data(), &w, &h)) return;
  write_bmp24(unit_name_path(path).c_str(), pixels.data(), w, h);
  std::fprintf(stderr, "unit_name: dumped %dx%d\n", w, h);
}

void tile_strip(const DebugScreen& s) {
  const char* v = env_text("ZAN_TILE_STRIP");
  if (!v || g_probes.strip_done || !ws_battle_view()) return;
  unsigned first = 0;
  int count = 0, bank = 0, layer = 3;
  // The first tile is hexadecimal, the count and bank decimal, and the layer optional with BG3 as
  // default. A rejected value leaves strip_done clear.
  if (std::sscanf(v, "%x,%d,%d,%d", &first, &count, &bank, &layer) < 3 || count <= 0 || layer < 0 || layer > 3)
    return;
  g_probes.strip_done = true;
  const int width = 8 * count;
  // Transparent pixels stay dark grey, so they can be told from black ones in the strip.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * 8, 0xFF101010u);
  for (int i = 0; i < count; ++i)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int c = debug_tile4_pixel(s, layer, static_cast<int>(first) + i, x, y);
        // The mask keeps the bank within the sixteen background banks. Bank 4 with pixel value 3
        // is colour 67, at byte 134 of the palette.
        if (c) pixels[y * width + 8 * i + x] = debug_argb(debug_le16(s.palette + 2 * ((bank & 15) * 16 + c)));
      }
  const std::string path = write_dump_bmp("tilestrip.bmp", pixels.data(), width, 8);
  std::fprintf(stderr, "tile_strip: %03X..%03X bank %d bg %d -> %s\n", first, first + count - 1, bank, layer,
               path.c_str());
}

// One decoded object; x and y are signed screen positions, negative when it starts above or left
// of the screen.
struct Obj {
  int index, x, y, width, height, tile, priority, mode, bank, shape, size;
};

// The object at OAM index i when it is displayed and of a valid shape.
bool obj_at(const DebugScreen& s, int i, Obj* o) {
  const uint16_t a0 = debug_le16(s.oam + 8 * i), a1 = debug_le16(s.oam + 8 * i + 2), a2 = debug_le16(s.oam + 8 * i + 4);
  if ((a0 & 0x300) == 0x200) return false;  // not affine and hidden
  o->shape = a0 >> 14;
  o->size = a1 >> 14;
  // Shape 3 would index the zero entries of the size tables, so the object is refused. The caller
  // must not use *o after false, since some fields are already written.
  if (o->shape == 3) return false;
  o->index = i;
  o->width = kObjWidths[o->shape * 4 + o->size];
  o->height = kObjHeights[o->shape * 4 + o->size];
  o->y = a0 & 0xFF;
  // The stored y wraps at 256 and x at 512, which is how objects hang over the top and left edges:
  // y 250 becomes -6 and x 500 becomes -12.
  if (o->y >= 160) o->y -= 256;
  o->x = a1 & 0x1FF;
  if (o->x > 239) o->x -= 512;
  o->tile = a2 & 0x3FF;
  o->priority = (a2 >> 10) & 3;
  o->mode = (a0 >> 10) & 3;
  o->bank = a2 >> 12;
  return true;
}

void obj_probe(const DebugScreen& s) {
  const char* v = env_text("ZAN_OBJ_PROBE");
  if (!v || g_probes.obj_done || !ws_battle_view()) return;
  g_probes.obj_done = true;
  int y0 = 0, y1 = 159;
  // Numbers that do not parse leave the defaults, so a value without numbers lists the objects of
  // all 160 rows.
  std::sscanf(v, "%d,%d", &y0, &y1);
  for (int i = 0; i < 128; ++i) {
    Obj o;
    // Objects that only partly overlap the row range are kept; those that end above it or start
    // below it are skipped.
    if (!obj_at(s, i, &o) || o.y + o.height - 1 < y0 || o.y > y1) continue;
    std::fprintf(stderr, "[obj] %3d x=%4d y=%4d %2dx%-2d tile=%03X pri=%u mode=%u bank=%2u pal=", o.index, o.x, o.y,
                 o.width, o.height, o.tile, o.priority, o.mode, o.bank);
    // Colour 0 is transparent for objects, so the list starts at 1. Object colours begin at byte
    // 0x200, after the 256 background colours.
    for (int c = 1; c < 16; ++c) {
      const uint32_t argb = debug_argb(debug_le16(s.palette + 0x200 + 2 * (o.bank * 16 + c)));
      std::fprintf(stderr, "%02X%02X%02X ", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    }
    std::fputc('\n', stderr);
  }
}

void bg_dump(const DebugScreen& s, const gba::GbaBus& bus, uint64_t frame) {
  const char* v = env_text("ZAN_BG_DUMP");
  if (!v || g_probes.bg_done) return;
  // Text that is not a number gives 0 and so selects BG0.
  const int layer = std::atoi(v);
  if (layer < 0 || layer > 3) return;
  if (!set("ZAN_BG_DUMP_ANY") && !ws_battle_view()) return;
  const long at = env_int("ZAN_BG_DUMP_AT", 0);
  // The delay counts from the first frame the probes ran, not from the start of the battle.
  // Returning before bg_done is set lets a later frame make the dump.
  if (at > 0 && frame < g_probes.first_call + static_cast<uint64_t>(at)) return;
  g_probes.bg_done = true;

  const int hofs = io16(s, gba::kBg0hofs + 4 * layer) & 0x1FF, vofs = io16(s, gba::kBg0vofs + 4 * layer) & 0x1FF;
  // Magenta marks the pixels where the layer is transparent.
  std::vector<uint32_t> pixels(240 * 160, 0xFFFF00FFu);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) {
      const int index = debug_bg_index(s, layer, x + hofs, y + vofs);
      if (index) pixels[y * 240 + x] = debug_argb(debug_le16(s.palette + 2 * index));
    }
  char name[32];
  std::snprintf(name, sizeof name, "bg%d.bmp", layer);
  const std::string picture = write_dump_bmp(name, pixels.data(), 240, 160);

  auto colours = [&](const char* label, uint32_t base) {
    for (int bank = 0; bank < 16; ++bank) {
      std::fprintf(stderr, "%s%2d:", label, bank);
      for (int c = 0; c < 16; ++c) std::fprintf(stderr, " %04X", debug_le16(s.palette + base + 2 * (bank * 16 + c)));
      std::fputc('\n', stderr);
    }
  };
  colours("[pal] bank", 0);
  for (int i = 0; i < 128; ++i) {
    Obj o;
    if (!obj_at(s, i, &o)) continue;
    std::fprintf(stderr, "[oam] %3d y=%3d x=%3d tile=%03X bank=%d shape=%d size=%d first=", o.index, o.y, o.x, o.tile,
                 o.bank, o.shape, o.size);
    // Object tiles occupy the 32 KiB from 0x10000; the remainder keeps the read inside them. Only
    // the object's first 32 bytes are shown.
    for (int b = 0; b < 32; ++b) std::fprintf(stderr, "%02X", s.vram[0x10000 + (o.tile * 32 + b) % 0x8000]);
    std::fputc('\n', stderr);
  }
  colours("[objpal] bank", 0x200);
  const uint32_t chars = debug_char_base(s, layer), screen = debug_screen_base(s, layer);
  for (int tile = 1; tile <= 48; ++tile) {
    std::fprintf(stderr, "[tile] bg%d %03X:", layer, tile);
    // Wraps within the 64 KiB of background memory, so a high character base does not run on into
    // the object tiles.
    for (int b = 0; b < 32; ++b) std::fprintf(stderr, " %02X", s.vram[(chars + tile * 32 + b) % 0x10000]);
    std::fputc('\n', stderr);
  }
  for (int row = 0; row < 20; ++row) {
    std::fprintf(stderr, "[map] bg%d row%2d:", layer, row);
    for (int column = 0; column < 30; ++column) {
      // The entry under the cell's top-left pixel, wrapped as the layer wraps.
      const int x = hofs + 8 * column, y = vofs + 8 * row;
      // This repeats the block arithmetic of debug_bg_index because the listing needs the map
      // entry itself, not a pixel. A change to one must be made in the other.
      const uint16_t bgcnt = io16(s, gba::kBg0cnt + 2 * layer);
      const int size = bgcnt >> 14, w = (size & 1) ? 512 : 256, h = (size & 2) ? 512 : 256;
      const int wx = x % w, wy = y % h;
      int block = 0;
      if (size == 1) block = wx / 256;
      else if (size == 2) block = wy / 256;
      else if (size == 3) block = wx / 256 + 2 * (wy / 256);
      const uint32_t e_at = (screen + block * 0x800u + (((wy / 8) % 32) * 32 + (wx / 8) % 32) * 2u) % 0x10000u;
      const uint16_t e = debug_le16(s.vram + e_at);
      // Prints tile number and palette bank without the flip bits: entry 0x4C56 appears as 056/4.
      std::fprintf(stderr, " %03X/%X", e & 0x3FFu, e >> 12);
    }
    std::fputc('\n', stderr);
  }
  for (int bank = 0; bank < 8; ++bank) {
    std::fprintf(stderr, "[pal] bg bank %d:", bank);
    for (int c = 0; c < 16; ++c) {
      const uint16_t colour = debug_le16(s.palette + 2 * (bank * 16 + c));
      std::fprintf(stderr, " %02X%02X%02X", debug_channel_255(colour & 31), debug_channel_255((colour >> 5) & 31),
                   debug_channel_255((colour >> 10) & 31));
    }
    std::fputc('\n', stderr);
  }
  // The highest character base is 0xC000, so these 16 KiB always end within background memory.
  write_dump("chr.bin", s.vram + chars, 0x4000);
  write_dump("map.bin", s.vram + screen, std::min<uint32_t>(0x1000, gba::GbaBus::kVramSize - screen));
  write_dump("iwram.bin", bus.iwram, gba::GbaBus::kIwramSize);
  write_dump("vram.bin", bus.vram, gba::GbaBus::kVramSize);
  write_dump("ewram.bin", bus.ewram, gba::GbaBus::kEwramSize);
  std::fprintf(stderr, "bg_dump: BG%d frame=%llu scrbase=%04X -> %s\n", layer, static_cast<unsigned long long>(frame),
               screen, picture.c_str());
}

void coverage_probe(const DebugScreen& s, uint64_t frame) {
  const char* v = env_text("ZAN_COVERAGE");
  if (!v || g_probes.coverage_done || !ws_battle_view()) return;
  const long at = env_int("ZAN_COVERAGE_AT", 0);
  if (at > 0 && frame < g_probes.first_call + static_cast<uint64_t>(at)) return;
  g_probes.coverage_done = true;
  // The picture is widened evenly around the 240-pixel screen: width 384 gives a margin of 72, so
  // x runs from -72 to 311. Text that is not a number ends up as 240, with no margins.
  const int width = std::clamp(std::atoi(v), 240, 512);
  const int margin = width / 2 - 120;
  const uint16_t dispcnt = io16(s, gba::kDispcnt);
  std::vector<uint32_t> mask(static_cast<size_t>(width) * 160, 0xFF000000u);
  int left = 0, centre = 0, right = 0;
  for (int y = 0; y < 160; ++y)
    for (int vx = 0; vx < width; ++vx) {
      const int x = vx - margin;
      bool covered = false;
      for (int layer = 0; layer < 4 && !covered; ++layer) {
        // Bits 8-11 of DISPCNT enable BG0 to BG3. A disabled layer covers nothing, and objects are
        // not considered.
        if (!(dispcnt & (0x100 << layer))) continue;
        const int hofs = io16(s, gba::kBg0hofs + 4 * layer) & 0x1FF, vofs = io16(s, gba::kBg0vofs + 4 * layer) & 0x1FF;
        // x may be negative in the left margin; debug_bg_index wraps it around the map.
        covered = debug_bg_index(s, layer, x + hofs, y + vofs) != 0;
      }
      if (covered) continue;
      mask[static_cast<size_t>(y) * width + vx] = 0xFFFFFFFFu;
      if (x < 0) ++left;
      else if (x < 240) ++centre;
      else ++right;
    }
  const int side = margin * 160;
  // At a width of 240 the margins hold no pixels, and the test avoids dividing by zero.
  auto percent = [](int n, int of) { return of > 0 ? 100.0 * n / of : 0.0; };
  std::fprintf(stderr,
               "[cov] width=%d margin=%d  no-BG px: left=%d/%d (%.1f%%)  centre=%d/%d (%.1f%%)  right=%d/%d (%.1f%%)\n",
               width, margin, left, side, percent(left, side), centre, 38400, percent(centre, 38400), right, side,
               percent(right, side));
  if (const char* path = env_text("ZAN_COVERAGE_MASK")) write_bmp24(path, mask.data(), width, 160);
}

// Consecutive tile columns of the layer's map beside the visible 240 pixels
// that hold a tile on one of the visible rows.
int filled_columns(const DebugScreen& s, int layer, int hofs, int vofs, int direction) {
  // Starts at the first column wholly outside the screen. With hofs 4 the visible pixels are
  // 4-243, so the right side starts at column 31 (pixel 248) and the left at -1, which wraps to
  // the map's last column.
  const int first = direction < 0 ? hofs / 8 - 1 : (hofs + 240 + 7) / 8;
  int n = 0;
  for (; n < 48; ++n) {
    const int column = first + direction * n;
    bool any = false;
    // 160 lines touch 21 tile rows when the vertical scroll is not a multiple of 8.
    for (int row = 0; row < 21 && !any; ++row) {
      const int y = vofs + 8 * row;
      const uint16_t bgcnt = io16(s, gba::kBg0cnt + 2 * layer);
      const int size = bgcnt >> 14, w = (size & 1) ? 512 : 256, h = (size & 2) ? 512 : 256;
      const int wx = ((column * 8) % w + w) % w, wy = y % h;
      int block = 0;
      if (size == 1) block = wx / 256;
      else if (size == 2) block = wy / 256;
      else if (size == 3) block = wx / 256 + 2 * (wy / 256);
      const uint32_t at = debug_screen_base(s, layer) + block * 0x800u + (((wy / 8) % 32) * 32 + (wx / 8) % 32) * 2u;
      // Tile number 0 counts as empty whatever its pixels hold. The bounds test comes first so
      // that no entry is read past background memory.
      any = at + 1 < 0x10000 && (debug_le16(s.vram + at) & 0x3FF) != 0;
    }
    if (!any) break;
  }
  return n;
}

void margin_trace(const DebugScreen& s, uint64_t frame) {
  Probes& p = g_probes;
  if (!p.margin_read) {
    p.margin_read = true;
    p.margin_on = on("ZAN_MARGIN_TRACE");
  }
  if (!p.margin_on) return;
  char line[512];
  int n = std::snprintf(line, sizeof line, "margin_trace f=%llu", static_cast<unsigned long long>(frame));
  for (int layer = 0; layer < 2; ++layer) {
    const int hofs = io16(s, gba::kBg0hofs + 4 * layer) & 0x1FF, vofs = io16(s, gba::kBg0vofs + 4 * layer) & 0x1FF;
    int sources[2] = {0, 0};
    // Counts, for each side, how many of the five nearest columns the map source fills: x is -1,
    // -9 to -33 on the left and 240, 248 to 272 on the right. Unlike filled_columns, a gap does
    // not end the count.
    for (int side = 0; side < 2; ++side)
      for (int k = 0; k < 5; ++k) {
        const int x = side == 0 ? -1 - 8 * k : 240 + 8 * k;
        for (int y = 0; y < 160; y += 8) {
          uint16_t entry = 0;
          if (map_source_cell_at(static_cast<unsigned>(layer), x, y, &entry) && (entry & 0x3FF) != 0) {
            ++sources[side];
            // One filled cell is enough; leaving the row loop keeps a column from counting twice.
            break;
          }
        }
      }
    n += std::snprintf(line + n, sizeof line - n, " bg%d:hofs=%d,L=%d,R=%d,srcL=%d,srcR=%d", layer, hofs,
                       filled_columns(s, layer, hofs, vofs, -1), filled_columns(s, layer, hofs, vofs, 1), sources[0],
                       sources[1]);
  }
  std::fprintf(stderr, "%s\n", line);
}

// The key a letter of ZAN_DRIVE_SELECT presses, as its KEYINPUT bit.
uint16_t key_bit(char letter) {
  // R and L are the right and left directions, not the shoulder buttons. An unknown letter gives 0
  // and presses nothing.
  switch (letter) {
    case 'A': return 1u << 0;
    case 'B': return 1u << 1;
    case 'R': return 1u << 4;
    case 'L': return 1u << 5;
    case 'U': return 1u << 6;
    case 'D': return 1u << 7;
    default: return 0;
  }
}

void scripted_keys(uint64_t frame) {
  Probes& p = g_probes;
  // The battle script takes precedence over the plain left-right input when both are switched on.
  if (g_terrain.drive) {
    // All keys are released outside the battle view, so a press cannot carry over into another
    // screen.
    if (!ws_battle_view()) {
      p.keys = kNoKeys;
      return;
    }
    // Counts from the first battle frame of the run; a later battle does not restart the script.
    const uint64_t rel = frame - p.first_battle;
    const char* v = env_text("ZAN_DRIVE_SELECT");
    uint16_t pressed = 0;
    // A colon makes the value a list of frame:letter items. "30:A,60:D" holds A on frames 30-33
    // and Down on 60-63. Any other value selects the fixed cycle below.
    if (v && std::strchr(v, ':')) {
      const char* at = v;
      while (*at) {
        unsigned item = 0;
        int used = 0;
        // %n does not add to the result of sscanf, so a missing colon shows only in used staying
        // 0. The list is then abandoned, keeping the items already read.
        if (std::sscanf(at, "%u:%n", &item, &used) != 1 || used == 0) break;
        at += used;
        // Items whose four frames overlap are combined, which allows several keys at once.
        if (rel >= item && rel < static_cast<uint64_t>(item) + 4) pressed |= key_bit(*at);
        while (*at && *at != ',') ++at;
        if (*at == ',') ++at;
      }
    } else {
      const uint64_t phase = rel % 120;
      if (phase >= 30 && phase <= 33) pressed = key_bit('B');
      if (phase >= 90 && phase <= 93) pressed = key_bit('A');
    }
    // Pressed keys become cleared bits: A alone gives 0x3FE.
    p.keys = static_cast<uint16_t>(kNoKeys & ~pressed);
  } else if (g_terrain.input) {
    const uint64_t phase = frame % 32;
    // 0x3EF clears bit 4 (Right) and 0x3DF clears bit 5 (Left), so each is held for four frames in
    // every 32.
    p.keys = phase <= 3 ? 0x3EF : (phase >= 16 && phase <= 19) ? 0x3DF : kNoKeys;
  }
}

}  // namespace

void terrain_probe_install(const uint8_t* image, uint32_t size) {
  TerrainProbe& t = g_terrain;
  // Only the first installation takes effect; later calls return without changing the image or the
  // hooks until debug_probes_reset_for_test clears the flag.
  if (t.taken) return;
  t.taken = true;
  t.image = image;
  t.size = size;
  std::fill(std::begin(t.lookup), std::end(t.lookup), 0u);
  for (uint32_t pc : rel::kTerrainAccessors) {
    uint32_t& slot = t.lookup[slot_of(pc)];
    // The first accessor in a slot is stored as itself; a second turns the slot into kShared, and
    // it stays so for any further one.
    slot = slot == 0 ? pc : kShared;
  }
  t.verbose = on("ZAN_TERRAIN_PROBE");
  if (const char* v = env_text("ZAN_TERRAIN_MODS")) {
    // Parsed into a local array first, so an incomplete list leaves the probe's values and
    // mods_given unchanged.
    int m[6];
    if (std::sscanf(v, "%d,%d,%d,%d,%d,%d", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) == 6) {
      std::copy(std::begin(m), std::end(m), t.mods);
      t.mods_given = true;
    }
  }
  t.input = on("ZAN_TERRAIN_INPUT");
  t.drive = set("ZAN_DRIVE_SELECT");
  // The read hook is installed only when keys are scripted; otherwise the probe leaves key reads
  // alone.
  if (t.input || t.drive) g_runtime_mem_read_hook = drive_keyinput_read;
  g_runtime_fn_entry_hook = terrain_probe_on_call;
  // It reacts to the accessors only (and calls no other observer).
  runtime_fn_entry_filter_install(terrain_probe_on_call, nullptr, rel::kTerrainAccessors, kAccessorCount);
  std::fprintf(stderr, "terrain_shadow: watching %zu accessor functions%s\n", kAccessorCount,
               t.verbose ? " (verbose probe on)" : "");
  std::fflush(stderr);
}

int drive_keyinput_read(uint32_t, uint32_t address, uint32_t width, uint32_t, uint32_t* out) {
  // Answers only reads of width 2 or more at exactly the KEYINPUT address. In every other case it
  // returns 0 without touching *out.
  if (!(g_terrain.input || g_terrain.drive) || width < 2 || address != gba::kIoBase + gba::kKeyinput) return 0;
  *out = g_probes.keys;
  return 1;
}

void terrain_probe_on_call(uint32_t pc) {
  TerrainProbe& t = g_terrain;
  if (!listed(pc)) return;
  const uint32_t r[4] = {g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[3]};
  const uint32_t id = r[0] & 0xFFFF;
  // This comes before the verbose test so that terrain_last_id works without logging. Only the low
  // 16 bits of r0 count, and only during the battle view.
  if (id <= kLastId && ws_battle_view()) t.last_id = id;
  if (!t.verbose || t.lines >= kTerrainLineCap) return;

  int matched = -1;
  uint32_t matched_record = 0;
  if (t.mods_given) {
    // The lowest of r0-r3 that designates a record with exactly the six wanted values wins, and
    // the loop stops there.
    for (int i = 0; i < 4 && matched < 0; ++i) {
      uint32_t record = 0;
      int values[6];
      if (designated(r[i], &record) && record_values(record, values) && std::equal(values, values + 6, t.mods)) {
        matched = i;
        matched_record = record;
      }
    }
  }
  int values[6];
  // Printed whenever r0's low half is a valid record number, for repeated calls too; it does not
  // add to the line count.
  if (record_values(id, values))
    std::fprintf(stderr,
                 "[zan-terrain] id=%u pc=0x%08X mods=%d,%d,%d,%d,%d,%d r4=%08X r5=%08X r6=%08X r7=%08X lr=%08X\n", id,
                 pc, values[0], values[1], values[2], values[3], values[4], values[5], g_cpu.R[4], g_cpu.R[5],
                 g_cpu.R[6], g_cpu.R[7], g_cpu.R[14]);
  if (matched >= 0) {
    std::fprintf(stderr,
                 "[zan-terrain] MATCH pc=0x%08X r%d=0x%08X -> record %u  (r0=%08X r1=%08X r2=%08X r3=%08X lr=%08X)\n",
                 pc, matched, r[matched], matched_record, r[0], r[1], r[2], r[3], g_cpu.R[14]);
    ++t.lines;
  } else {
    const LoggedCall call{pc, r[0], r[1], r[2], r[3]};
    if (std::find(t.logged.begin(), t.logged.end(), call) == t.logged.end()) {
      // Once 512 different calls are remembered, new ones are still printed and counted but no
      // longer stored.
      if (t.logged.size() < kLoggedCallCap) t.logged.push_back(call);
      std::fprintf(stderr, "[zan-terrain] call pc=0x%08X r0=%08X r1=%08X r2=%08X r3=%08X lr=%08X\n", pc, r[0], r[1],
                   r[2], r[3], g_cpu.R[14]);
      ++t.lines;
    }
  }
  std::fflush(stderr);
}

// Gives 0xFFFFFFFF until an accessor has been called with a valid record number in the battle
// view.
uint32_t terrain_last_id() { return g_terrain.last_id; }

bool terrain_record_mods(uint32_t id, int values[6]) { return record_values(id, values); }

// Expected once per frame. It stamps the first call and first battle frame before any probe runs,
// because the probes subtract those numbers from the current frame.
void debug_probes_frame(uint64_t frame) {
  Probes& p = g_probes;
  if (!p.any_call) {
    p.any_call = true;
    p.first_call = frame;
  }
  const bool battle = ws_battle_view();
  if (battle && !p.battle_seen) {
    p.battle_seen = true;
    p.first_battle = frame;
  }
  gba::GbaBus* bus = current_bus();
  if (bus) {
    const DebugScreen s = debug_screen_of(*bus);
    // The battle test also guards the subtraction: first_battle holds a real frame number only
    // once a battle has been seen.
    if (battle) map_snap(s, frame - p.first_battle);
    if (battle) map_write_watch(s);
    picture_dump("ZAN_TERRAIN_BOX_DUMP", &p.box_done, terrain_box_picture, terrain_box_picture_size(),
                 "terrain_box", true);
    picture_dump("ZAN_PANEL_FRAME_DUMP", &p.panel_done, panel_frame_picture, panel_frame_picture_size(),
                 "panel_frame", true);
    font_atlas_dump();
    picture_dump("ZAN_STAT_LABELS_DUMP", &p.stat_done, stat_labels_picture, stat_labels_picture_size(),
                 "stat_labels", false);
    tile_strip(s);
    obj_probe(s);
    bg_dump(s, *bus, frame);
    coverage_probe(s, frame);
    if (battle) margin_trace(s, frame);
    std::fflush(stderr);
  }
  // Runs even without a bus. The keys chosen here are what drive_keyinput_read returns until the
  // next call.
  scripted_keys(frame);
}

void debug_probes_reset_for_test() {
  // Each hook is cleared only while it still points at this probe, so one installed by someone
  // else survives the reset.
  if (g_runtime_fn_entry_hook == terrain_probe_on_call) g_runtime_fn_entry_hook = nullptr;
  if (g_runtime_mem_read_hook == drive_keyinput_read) g_runtime_mem_read_hook = nullptr;
  g_terrain = TerrainProbe{};
  g_probes = Probes{};
}

}  // namespace zan
