/*
 * Answers how dark a map is, how strong its lamps are and which colours its lamp light replaces,
 * from built-in tables that environment variables can override. The answers depend on the current
 * map, the evening-room byte in the captured memory and the settings; each variable is read once
 * and then kept for the whole run. The evening room feeds the dark-map row, which in turn feeds
 * the indoor darkness and lamp level. The lamp palette has a base table per map, and a second
 * table follows the game's palette while it fades.
 */
#include "zan/scene/lighting_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "runtime/env.h"
#include "zan/release.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/list_settings.h"

namespace zan {

// Each map has one row, so first_dark_row and last_dark_row agree; a second row for a map would
// make them differ. A darkness of 0 is special: knob_indoor_dark applies it only while lamps glow.
const DarkMapRow kDarkMaps[] = {
    {51, 0.3f, 3.0f, 1.6f},   {56, 0.25f, 3.0f, 1.6f}, {55, 0.35f, 3.0f, 1.6f}, {99, 0.2f, 3.0f, 1.0f},
    {81, 0.12f, 3.0f, 1.6f},  {82, 0.7f, 3.0f, 1.0f},  {76, 0.12f, 3.0f, 1.6f}, {101, 0.2f, 3.0f, 1.6f},
    {52, 0.07f, 1.5f, 1.0f},  {58, 0.2f, 1.5f, 1.0f},  {118, 0.4f, 1.0f, 1.0f}, {62, 0.6f, 3.0f, 1.6f},
    {59, 0.6f, 3.0f, 1.0f},   {61, 0.6f, 3.0f, 1.0f},  {60, 0.15f, 3.0f, 1.0f}, {63, 0.0f, 1.5f, 1.0f},
    {64, 0.0f, 1.5f, 1.0f},   {65, 0.15f, 3.0f, 1.0f}, {66, 0.15f, 3.0f, 1.0f}, {67, 0.35f, 3.0f, 1.0f},
    {68, 0.2f, 3.0f, 1.0f},   {39, 0.35f, 3.0f, 1.6f}, {71, 0.35f, 3.0f, 1.0f}, {75, 0.12f, 3.0f, 1.0f},
    {79, 0.1f, 3.0f, 1.0f},   {70, 0.6f, 3.0f, 1.0f},  {83, 0.2f, 3.0f, 1.0f},  {77, 0.5f, 3.0f, 1.0f},
    {91, 0.15f, 3.0f, 1.0f},  {78, 0.4f, 3.0f, 1.0f},
};
static_assert(std::size(kDarkMaps) == 30);

// Its darkness of 0.3 replaces the 0.5 that map 77 has in kDarkMaps while the evening room is
// active.
const EveningRoomRecord kEveningRoom{77, 0.3f, 20.0f, -0.63f, 0.78f};

const DarkPoolRow kDarkPools[] = {
    {63, 76.0f, 70.0f, 230.0f, 230.0f, 0.15f, 0.5f, 1},
    {64, 12.0f, 38.0f, 230.0f, 230.0f, 0.15f, 0.5f, 1},
};
static_assert(std::size(kDarkPools) == 2);

const DarkCoverRecord kDarkCover{91, 69.0f, -67.0f, 164.0f, 3.0f, 182.0f, 0.5f, 24.0f};

// Colours are 15-bit with red in the low five bits. Bit 15 of a from colour must be clear, or the
// frame scan never finds it. A from colour must also stay unique within its map: knob_lamp_palette
// would keep the last duplicate, lamp_palette_for_frame the first.
const LampPaletteRow kLampPalettes[] = {
    {58, 0x0E11, 0x2656}, {58, 0x12B1, 0x2AF6}, {58, 0x1F14, 0x3759}, {58, 0x3D28, 0x218C},
    {58, 0x496A, 0x19D0}, {58, 0x4DEA, 0x1614}, {58, 0x562C, 0x2698}, {58, 0x628F, 0x3B1A},
    {58, 0x6333, 0x4B59}, {58, 0x50A9, 0x218C}, {58, 0x5D27, 0x19D0}, {58, 0x5227, 0x1614},
    {58, 0x6A6C, 0x2698}, {58, 0x7EB4, 0x3EF8}, {58, 0x6B76, 0x539C}, {58, 0x40C3, 0x4981},
    {58, 0x5127, 0x5602}, {58, 0x6547, 0x66A7}, {58, 0x7DC8, 0x772C}, {58, 0x7687, 0x7FB4},
    {58, 0x7EF0, 0x77FE}, {58, 0x39A1, 0x4260}, {58, 0x5D47, 0x19F0}, {58, 0x6AAB, 0x26D7},
    {58, 0x7F32, 0x77FF}, {58, 0x6374, 0x4B9A},
    {118, 0x20C5, 0x24E5}, {118, 0x2149, 0x094C}, {118, 0x2549, 0x094C}, {118, 0x296A, 0x0DCF},
    {118, 0x2CE7, 0x3108}, {118, 0x2D08, 0x3108}, {118, 0x2D23, 0x0D89}, {118, 0x2D89, 0x0DB2},
    {118, 0x3544, 0x09AE}, {118, 0x3546, 0x0DCF}, {118, 0x3946, 0x514A}, {118, 0x3984, 0x1611},
    {118, 0x39A9, 0x15F5}, {118, 0x3D87, 0x15F5}, {118, 0x3D8A, 0x2678}, {118, 0x4122, 0x458E},
    {118, 0x41E6, 0x16B3}, {118, 0x4564, 0x216E}, {118, 0x4985, 0x51EA}, {118, 0x4E2C, 0x2678},
    {118, 0x4E48, 0x16DA}, {118, 0x5162, 0x5DEF}, {118, 0x520B, 0x3AB9}, {118, 0x5290, 0x3ABE},
    {118, 0x59C3, 0x5251}, {118, 0x5ACA, 0x377A}, {118, 0x5E0B, 0x3AB9}, {118, 0x61A2, 0x6E16},
    {118, 0x61E3, 0x3236}, {118, 0x628E, 0x4B3E}, {118, 0x6A24, 0x6ADB}, {118, 0x6AD0, 0x4B1D},
    {118, 0x6F33, 0x4B5C}, {118, 0x72F5, 0x3F3F}, {118, 0x76EA, 0x4F7D}, {118, 0x7775, 0x5B5F},
};
static_assert(std::size(kLampPalettes) == 62);

namespace {

int current_map() { return scene_map_id(); }

bool is_set(const char* name) { return env_text(name) != nullptr; }

// Repeats the top bits at the bottom so that the full range is reached: 31 becomes 255, 16 becomes
// 132 and 0 stays 0.
int32_t widen(int channel) { return (channel << 3) | (channel >> 2); }

// Red goes into the low byte and the top byte stays 0, so no colour can be mistaken for the -1
// that marks an empty table entry.
int32_t widen_colour(uint16_t c) {
  return widen(c & 31) | widen((c >> 5) & 31) << 8 | widen((c >> 10) & 31) << 16;
}

struct DarkMapOverride {
  bool parsed = false;
  DarkMapRow row{};
};

const DarkMapOverride& dark_map_override() {
  static const DarkMapOverride kept = [] {
    DarkMapOverride o;
    const char* text = env_text("ZAN_DARK_MAP");
    if (text) {
      // All four numbers are required; a shorter text leaves parsed false and the row unused.
      o.parsed = std::sscanf(text, "%d,%f,%f,%f", &o.row.map, &o.row.darkness, &o.row.lamp_level, &o.row.reach) == 4;
    }
    return o;
  }();
  return kept;
}

struct EveningOverride {
  bool parsed = false;
  EveningRoomRecord record{};
};

const EveningOverride& evening_override() {
  static const EveningOverride kept = [] {
    EveningOverride o;
    const char* text = env_text("ZAN_EVENING_ROOM");
    EveningRoomRecord& r = o.record;
    // The text carries no map number, so it is set here.
    r.map = 77;
    if (text) o.parsed = std::sscanf(text, "%f,%f,%f,%f", &r.darkness, &r.sun_elevation, &r.sun_dir_x, &r.sun_dir_z) == 4;
    return o;
  }();
  return kept;
}

const DarkMapRow* last_dark_row(int map) {
  const DarkMapRow* found = nullptr;
  for (const DarkMapRow& row : kDarkMaps) {
    if (row.map == map) found = &row;
  }
  return found;
}

const DarkMapRow* first_dark_row(int map) {
  for (const DarkMapRow& row : kDarkMaps) {
    if (row.map == map) return &row;
  }
  return nullptr;
}

// Lamp-palette state: one base table per map, the kept palette matches of
// the map, and the table matched to the faded palette. Only the scene
// build's thread uses them.
struct PaletteMatch {
  // The palette slot where the unfaded colour was seen; later frames read the same slot to see
  // what it has faded to.
  int index;
  uint16_t from, to;
};

// A text that ends early keeps the defaults for the rest, so a map number alone gives a factor of
// 1 on each channel.
struct Firelit {
  float map = -1.0f;
  float factors[3] = {1.0f, 1.0f, 1.0f};
};

// base belongs to base_map, and matches to match_map. scan is scratch space whose storage is
// swapped with matches. touched lists the entries set in faded, so a rebuild can clear those
// alone.
struct LampPaletteState {
  std::vector<int32_t> base;
  int base_map = -1;
  std::vector<PaletteMatch> matches;
  std::vector<PaletteMatch> scan;
  int match_map = -1;
  uint64_t frame_key = 0;
  std::vector<int32_t> faded;
  std::vector<uint16_t> touched;
  uint64_t rebuilds = 0;
};

LampPaletteState& lamp_state() {
  static LampPaletteState state;
  return state;
}

const Firelit& firelit() {
  static const Firelit kept = [] {
    Firelit f;
    if (const char* text = env_text("ZAN_FIRELIT")) {
      std::sscanf(text, "%f,%f,%f,%f", &f.map, &f.factors[0], &f.factors[1], &f.factors[2]);
    }
    return f;
  }();
  return kept;
}

int channel(uint16_t colour, int k) { return (colour >> (5 * k)) & 31; }

}  // namespace

// Non-null only on map 77 while the room byte is 1 to 4. A missing memory capture counts as no
// evening room.
const EveningRoomRecord* knob_evening_room() {
  static const bool off = is_set("ZAN_NO_EVENING_ROOM");
  if (off) return nullptr;
  const int map = current_map();
  if (map < 0) return nullptr;
  const uint8_t* ewram = scene_ewram();
  if (!ewram) return nullptr;
  const uint8_t room = ewram[rel::kEveningRoomByteEwram];
  if (room < 1 || room > 4) return nullptr;
  if (map != 77) return nullptr;
  const EveningOverride& o = evening_override();
  return o.parsed ? &o.record : &kEveningRoom;
}

// The evening room comes first, then the environment row for this map, then the built-in table.
// The combined row lives in one slot per thread, so the next call on that thread overwrites what
// an earlier pointer shows.
const DarkMapRow* knob_dark_map() {
  const int map = current_map();
  if (map < 0) return nullptr;
  if (const EveningRoomRecord* room = knob_evening_room()) {
    thread_local DarkMapRow combined{};
    if (const DarkMapRow* row = last_dark_row(map)) combined = *row;
    combined.map = map;
    combined.darkness = room->darkness;
    // A lamp level of 0 counts as not given.
    if (combined.lamp_level == 0.0f) combined.lamp_level = 3.0f;
    return &combined;
  }
  const DarkMapOverride& o = dark_map_override();
  if (o.parsed && o.row.map == map) return &o.row;
  // Map 58 is dark only as the night ship. The environment row above is not bound by this.
  if (map == 58 && !knob_night_ship(58)) return nullptr;
  return first_dark_row(map);
}

const DarkPoolRow* knob_dark_pool() {
  struct Kept {
    bool parsed = false;
    DarkPoolRow row{};
  };
  // Six numbers: centre x, z, radius x, z, light level, soft fraction; the
  // pool applies on every map and lifts like the built-in ones.
  static const Kept kept = [] {
    Kept k;
    k.row.map = -1;
    k.row.lift = 1;
    if (const char* text = env_text("ZAN_DARK_POOL")) {
      DarkPoolRow& r = k.row;
      k.parsed = std::sscanf(text, "%f,%f,%f,%f,%f,%f", &r.centre_x, &r.centre_z, &r.radius_x, &r.radius_z, &r.light,
                             &r.soft) == 6;
    }
    return k;
  }();
  // Checked before the map, so the override also applies when no map is known.
  if (kept.parsed) return &kept.row;
  const int map = current_map();
  if (map < 0) return nullptr;
  for (const DarkPoolRow& row : kDarkPools) {
    if (row.map == map) return &row;
  }
  return nullptr;
}

// Applies on map 91 while the sun setting is above 0 degrees. The override changes only light and
// edge and needs both; the cover's place stays as built in.
const DarkCoverRecord* knob_dark_cover() {
  struct Kept {
    bool parsed = false;
    DarkCoverRecord record = kDarkCover;
  };
  static const Kept kept = [] {
    Kept k;
    if (const char* text = env_text("ZAN_DARK_COVER")) {
      float light = 0.0f, edge = 0.0f;
      if (std::sscanf(text, "%f,%f", &light, &edge) == 2) {
        k.parsed = true;
        k.record.light = light;
        k.record.edge = edge;
      }
    }
    return k;
  }();
  if (settings_sun_degrees() <= 0.0f) return nullptr;
  if (current_map() != 91) return nullptr;
  return kept.parsed ? &kept.record : &kDarkCover;
}

// A brightness factor where 1 means no darkening. Outdoors it is 1 even when the variable is set.
// The variable is clamped to 0..1, so -1 can mark it as unset and 0 remains a usable value; text
// that is not a number reads as 0.
float knob_indoor_dark() {
  static const float kept = [] {
    const char* text = env_text("ZAN_INDOOR_DARK");
    return text ? std::clamp(static_cast<float>(std::atof(text)), 0.0f, 1.0f) : -1.0f;
  }();
  if (!scene_indoor()) return 1.0f;
  if (kept >= 0.0f) return kept;
  const DarkMapRow* row = knob_dark_map();
  if (!row) return 1.0f;
  if (row->darkness > 0.0f) return row->darkness;
  // Pitch dark (maps 63 and 64) only while lamps glow.
  return knob_glow() <= 0.0f ? 1.0f : row->darkness;
}

// Unlike the darkness, this does not test for indoors, and the variable has no upper limit. Maps
// without a dark row get 1.5.
float knob_indoor_lamp() {
  static const float kept = [] {
    const char* text = env_text("ZAN_INDOOR_LAMP");
    return text ? std::max(static_cast<float>(std::atof(text)), 0.0f) : -1.0f;
  }();
  if (kept >= 0.0f) return kept;
  if (const DarkMapRow* row = knob_dark_map()) return row->lamp_level;
  return 1.5f;
}

float knob_lamp_palette_from() {
  static const float kept = [] {
    const char* text = env_text("ZAN_LAMP_PALETTE_FROM");
    return text ? std::clamp(static_cast<float>(std::atof(text)), 0.0f, 0.95f) : 0.3f;
  }();
  return kept;
}

// Gives a table indexed by 15-bit colour, with -1 where a colour is not replaced, or null when the
// map has none. The night-ship test comes before the kept table, so a change of that state takes
// effect at once without a rebuild.
const int32_t* knob_lamp_palette(int map) {
  static const bool off = [] {
    const char* text = env_text("ZAN_LAMP_PALETTE");
    return text && text[0] == '0';
  }();
  if (off) return nullptr;
  if (map == 58 && !knob_night_ship(58)) return nullptr;
  LampPaletteState& s = lamp_state();
  if (map == s.base_map) return s.base.empty() ? nullptr : s.base.data();
  // Recorded before building, so that a map without a table is remembered too and later calls skip
  // the search.
  s.base_map = map;
  s.base.clear();
  for (const LampPaletteRow& row : kLampPalettes) {
    if (row.map != map) continue;
    if (s.base.empty()) s.base.assign(kLampPaletteEntries, -1);
    s.base[row.from & 0x7FFF] = widen_colour(row.to);
  }
  const Firelit& fire = firelit();
  // Rows win over the firelit factors, which serve only a map without rows and then fill every
  // entry.
  if (!s.base.empty()) return s.base.data();
  if (map != static_cast<int>(fire.map)) return nullptr;
  s.base.resize(kLampPaletteEntries);
  for (int c = 0; c < kLampPaletteEntries; ++c) {
    int32_t colour = 0;
    for (int k = 0; k < 3; ++k) {
      // With a factor of 1.5, channel 16 widens to 132 and becomes 198; results above 255 are
      // clamped.
      const float v = std::round(static_cast<float>(widen(channel(static_cast<uint16_t>(c), k))) * fire.factors[k]);
      colour |= static_cast<int32_t>(std::clamp(v, 0.0f, 255.0f)) << (8 * k);
    }
    s.base[c] = colour;
  }
  return s.base.data();
}

// Follows a palette fade: the base table is keyed by unfaded colours and would miss once the game
// darkens them. It estimates one brightness ratio from the matched slots and keys a second table
// by the current colours. Whenever the change does not look like an even fade, the base table is
// returned. The palette must hold 256 two-byte colours.
const int32_t* lamp_palette_for_frame(int map, const uint8_t* palette) {
  const int32_t* base = knob_lamp_palette(map);
  static const bool no_fade = is_set("ZAN_LAMP_PALETTE_NO_FADE");
  if (no_fade || !base || !palette) return base;
  LampPaletteState& s = lamp_state();
  if (map != s.match_map) {
    s.match_map = map;
    s.matches.clear();
    // Keeps a table built for the previous map from being taken as current.
    s.frame_key = 0;
  }
  auto colour_at = [palette](int i) { return static_cast<uint16_t>((palette[2 * i] | palette[2 * i + 1] << 8) & 0x7FFF); };
  s.scan.clear();
  for (int i = 1; i < 256; ++i) {
    // The first colour of each group of 16 is the transparent one on this hardware.
    if (i % 16 == 0) continue;
    const uint16_t c = colour_at(i);
    if (c == 0) continue;
    for (const LampPaletteRow& row : kLampPalettes) {
      if (row.map == map && row.from == c) {
        s.scan.push_back(PaletteMatch{i, row.from, row.to});
        break;
      }
    }
  }
  // A faded palette matches fewer colours than the unfaded one: keep the
  // fuller list.
  if (s.scan.size() >= s.matches.size()) {
    s.matches.swap(s.scan);
    if (s.matches.empty()) return base;
  }
  bool faded = false;
  int total = 0, sum = 0;
  for (const PaletteMatch& m : s.matches) {
    const uint16_t cur = colour_at(m.index);
    faded = faded || cur != m.from;
    for (int k = 0; k < 3; ++k) {
      total += channel(m.from, k);
      sum += channel(cur, k);
    }
  }
  if (!faded || total == 0) return base;
  // The ratio of the summed channels: 60 unfaded and 30 now gives 0.5. Above 1.1 the palette has
  // brightened, which is no fade.
  const float x = static_cast<float>(sum) / static_cast<float>(total);
  if (x > 1.1f) return base;
  size_t close = 0;
  for (const PaletteMatch& m : s.matches) {
    const uint16_t cur = colour_at(m.index);
    for (int k = 0; k < 3; ++k) {
      // With a ratio of 0.5, an unfaded channel of 20 should now be 10, and 7 to 13 is accepted.
      if (std::fabs(static_cast<float>(channel(cur, k)) - static_cast<float>(channel(m.from, k)) * x) <= 3.0f) ++close;
    }
  }
  // Nine tenths of the channels must fit: 10 matches have 30 channels, so 27 are needed. A tint or
  // a palette swap fails here.
  if (10 * close < 9 * 3 * s.matches.size()) return base;
  uint64_t key = 0x14650FB0739D0383ull;
  for (const PaletteMatch& m : s.matches) {
    key ^= colour_at(m.index);
    key *= 0x100000001B3ull;
  }
  // The key covers the current colours of the matched slots, so a still palette reuses the table
  // and each step of a fade rebuilds it.
  if (key == s.frame_key && !s.faded.empty()) return s.faded.data();
  // Rebuild, clearing only what the last table set.
  if (s.faded.empty()) s.faded.assign(kLampPaletteEntries, -1);
  for (uint16_t index : s.touched) s.faded[index] = -1;
  s.touched.clear();
  s.frame_key = key;
  ++s.rebuilds;
  for (const PaletteMatch& m : s.matches) {
    const uint16_t cur = colour_at(m.index);
    int32_t colour = 0;
    for (int k = 0; k < 3; ++k) {
      // The ratio may reach 1.1, so the limit matters: 30 * 1.1 rounds to 33 and is cut to 31.
      const int n = std::min(static_cast<int>(std::round(static_cast<float>(channel(m.to, k)) * x)), 31);
      colour |= widen(n) << (8 * k);
    }
    // Two slots can fade to the same colour; the entry is listed once for clearing, and the later
    // match sets its value.
    if (s.faded[cur] == -1) s.touched.push_back(cur);
    s.faded[cur] = colour;
  }
  return s.faded.data();
}

namespace lighting_detail {
// Drops the tables and the rebuild count, but the environment values already read stay.
void reset_lamp_palettes_for_tests() { lamp_state() = LampPaletteState{}; }
uint64_t faded_rebuilds() { return lamp_state().rebuilds; }
}  // namespace lighting_detail

}  // namespace zan
