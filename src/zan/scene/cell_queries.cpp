// What the passes ask of the cells `setup_cells` left: prop classes of tile
// bytes, the ground a prop stands on, and the base of a cut-out prop. Row
// workers ask at once: the per-tile-byte caches and the ground-height memo
// are read and written through std::atomic_ref (every writer stores the
// same value, so relaxed order is enough).
#include <algorithm>
#include <atomic>

#include "runtime/env.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"
#include "zan/scene/scene_build.h"

namespace zan {

namespace {

// Answers, for a tile byte or a grid cell, whether a prop stands there and how high its ground
// lies. A tile byte leads to a record id read from the ROM and the id to a prop class; view_cell
// joins that class with the cell's height, flags and drawn height, and the height functions
// compare the cell with its four neighbours. Nothing here clears the caches, so setup_cells must
// have reset them for the current build. The constant marks a record id not looked up yet, as
// distinct from -1, a lookup that found none.
constexpr int32_t kUnsampled = static_cast<int32_t>(0x80000000u);

bool record_props_off() {
  static const bool off = env_switch("ZAN_PERSP_NO_RECORD_PROPS", EnvSwitch::OnUnlessLeadingZero) ||
                          env_switch("ZAN_PERSP_NO_TORCH_PROPS", EnvSwitch::OnUnlessLeadingZero);
  return off;
}
bool exclusions_off() {
  static const bool off = env_switch("ZAN_PERSP_NO_TERRAIN_RECORDS", EnvSwitch::OnUnlessLeadingZero);
  return off;
}
bool pot_props_on() {
  static const bool on = !env_switch("ZAN_PERSP_NO_POT_PROPS", EnvSwitch::OnUnlessLeadingZero);
  return on;
}

bool is_cutout_record(int32_t r) {
  switch (r) {
    case 32: case 33: case 42: case 46: case 50: case 51: case 53: case 54: case 56:
    case 57: case 70: case 76: case 79: case 83: case 84: case 86: case 87:
      return true;
    default:
      return false;
  }
}
bool is_tree_record(int32_t r) {
  switch (r) {
    case 30: case 31: case 40: case 41: case 45: case 47: case 55:
      return true;
    default:
      return false;
  }
}
bool is_excluded(int32_t r, int map) {
  return r == 78 || r == 71 || (map == 39 && r == 60) || (map == 90 && r == 50) || (map == 75 && (r == 54 || r == 51));
}

bool in_grid(int x, int z) { return x >= -32 && x <= 63 && z >= -32 && z <= 63; }
bool in_map(int x, int z) { return x >= 0 && x <= 31 && z >= 0 && z <= 31; }
// Row by row over 96 x 96 cells from (-32, -32): (0, 0) gives 32 * 96 + 32 = 3104 and (63, 63)
// gives 9215. The range is not checked, so test in_grid first.
int grid_index(int x, int z) { return (z + 32) * 96 + (x + 32); }

// How a cell stands: off the map (or not part of the field), a field cell
// that carries a prop and which kind, or plain field ground.
enum class CellKind { bare, ground, tree_prop, cutout_prop };

struct CellView {
  CellKind kind = CellKind::bare;
  int stored = 0;    // the map cell's height byte
  int flags = 0;     // the map cell's flag byte
  int extra = -1;    // extra_heights entry
};

using zan_focus_detail::SceneBuild;

int8_t cached_kind(SceneBuild& build, int tile) {
  std::atomic_ref<int8_t> cached(build.prop_kinds[tile]);
  int8_t kind = cached.load(std::memory_order_relaxed);
  // -128 means not classified yet; record_prop_kind returns -1 to 2, so no real class can be
  // mistaken for it.
  if (kind == -128) {
    kind = static_cast<int8_t>(build.record_prop_kind(tile));
    cached.store(kind, std::memory_order_relaxed);
  }
  return kind;
}

CellView view_cell(SceneBuild& build, int x, int z) {
  CellView view;
  // This read is unchecked: x and z must already be inside the grid, although they may be off the
  // map.
  view.extra = build.extra_heights ? build.extra_heights[grid_index(x, z)] : -1;
  if (!in_map(x, z) || !build.ewram) return view;
  const uint8_t* cell = build.ewram + rel::kMapCellTableOffset + static_cast<uint32_t>(z * 32 + x) * 4;
  view.stored = cell[1];
  view.flags = cell[2];
  // The top flag bit makes a field cell whatever its height. With height 3 and no flag, the cell
  // is ground normally but bare under g_persp_onmap_only.
  const bool field = (cell[2] & 0x80) || (view.stored != 0 && !g_persp_onmap_only);
  if (!field) return view;
  view.kind = CellKind::ground;
  if (build.bg1_props) return view;
  const int tile = cell[0];
  const int8_t kind = cached_kind(build, tile);
  if (kind == 2) {
    view.kind = CellKind::cutout_prop;
  } else if (kind == 1) {
    view.kind = CellKind::tree_prop;
  } else if (kind == 0) {
    // Class 0 means the record decided nothing, so these tile bytes get a second chance through
    // byte_props or the record's mark. An excluded record gives -1, misses this branch and stays
    // ground.
    const bool special = tile == 7 || tile == 8 || tile == 10 || (tile == 9 && scene_build_detail::spire_props_on());
    if (special && (build.byte_props || build.record_marked(tile))) {
      view.kind = (tile == 9 || (tile == 10 && pot_props_on())) ? CellKind::cutout_prop : CellKind::tree_prop;
    }
  }
  return view;
}

// A neighbour's height as a prop's ground counts it; -1 counts nothing.
int counted_height(SceneBuild& build, int x, int z) {
  if (!in_grid(x, z)) return -1;
  const CellView view = view_cell(build, x, z);
  switch (view.kind) {
    case CellKind::bare:
      return view.extra >= 0 ? view.extra : -1;
    case CellKind::ground:
      return view.extra >= 0 ? view.extra : view.stored;
    // Prop cells count nothing; otherwise two props side by side would take each other's height
    // for ground.
    default:
      return -1;
  }
}

}  // namespace

namespace scene_build_detail {
bool spire_props_on() {
  static const bool on = !env_switch("ZAN_PERSP_NO_SPIRE_PROPS", EnvSwitch::OnUnlessLeadingZero);
  return on;
}
}  // namespace scene_build_detail

namespace zan_focus_detail {

int32_t SceneBuild::record_id(int tile) {
  std::atomic_ref<int32_t> cached(record_ids[tile & 0xFF]);
  int32_t id = cached.load(std::memory_order_relaxed);
  if (id != kUnsampled) return id;
  id = -1;
  // ROM is mapped from 0x08000000, so a smaller address, such as the 0 left when there is no
  // EWRAM, would wrap in the subtraction below.
  if (rom && terrain_table >= 0x08000000u) {
    const uint64_t offset = static_cast<uint64_t>(terrain_table - 0x08000000u) + 2u * static_cast<uint64_t>(tile & 0xFF);
    // Both bytes of the little-endian entry must lie in the image. A found id is 0 to 65535; a
    // failed lookup is cached as -1 and not tried again.
    if (offset + 1 < rom_size) id = rom[offset] | rom[offset + 1] << 8;
  }
  cached.store(id, std::memory_order_relaxed);
  return id;
}

bool SceneBuild::record_marked(int tile) {
  std::atomic_ref<int8_t> cached(drawn_kinds[tile & 0xFF]);
  const int8_t known = cached.load(std::memory_order_relaxed);
  if (known >= 0) return known != 0;
  const int32_t id = record_id(tile);
  bool marked = false;
  if (id >= 0 && rom) {
    const uint64_t offset = rel::kTerrainRecordMarkOffset + 32u * static_cast<uint64_t>(id);
    marked = offset < rom_size && rom[offset] == 0x7F;
  }
  cached.store(marked ? 1 : 0, std::memory_order_relaxed);
  return marked;
}

int SceneBuild::record_prop_kind(int tile) {
  if (record_props_off()) return 0;
  const int32_t r = record_id(tile);
  // Exclusion has to come before the class lists, because they overlap: record 50 is a cut-out
  // elsewhere but no prop on map 90.
  if (!exclusions_off() && is_excluded(r, map_id)) return -1;
  if (is_cutout_record(r)) return 2;
  if (is_tree_record(r)) return 1;
  return 0;
}

// Finds the lower ground a prop rises from, or -1 when there is none. The neighbours at x + 1 and
// z + 1 decide; the other two are asked only if both of those count nothing.
int SceneBuild::prop_base_height(int x, int z) {
  const int front = std::max(counted_height(*this, x + 1, z), counted_height(*this, x, z + 1));
  const int all = std::max({front, counted_height(*this, x - 1, z), counted_height(*this, x, z - 1)});
  int own = -1;
  if (in_grid(x, z)) {
    const CellView view = view_cell(*this, x, z);
    const int extra = view.extra >= 0 ? view.extra : -1;
    if (!in_map(x, z) || !ewram) {
      own = extra;
    } else if (view.flags & 0x80) {
      own = view.stored;
    } else if (view.stored == 0 || g_persp_onmap_only) {
      own = extra;
    } else {
      own = view.stored;
    }
  }
  const int r = front != -1 ? front : all;
  if (r == -1 || r >= own) return -1;
  // With byte_props, a single step down beside ground as high as the prop is no base. For own 5
  // and all 5, r = 4 gives -1, while r = 3 is returned.
  if (byte_props && all >= own && r + 1 >= own) return -1;
  return r;
}

}  // namespace zan_focus_detail

// The samplers' callback; the context must be a live SceneBuild. The const is cast away because a
// query may fill the build's caches. A drawn height wins over anything worked out from neighbours.
int32_t prop_ground_height(const void* context, int x, int z) {
  SceneBuild& build = *const_cast<SceneBuild*>(static_cast<const SceneBuild*>(context));
  if (!in_grid(x, z)) return -1;
  const CellView view = view_cell(build, x, z);
  const int o = view.extra;
  switch (view.kind) {
    case CellKind::bare:
      return o >= 0 ? o : -1;
    case CellKind::ground:
      return o >= 0 ? o : view.stored;
    default:
      break;
  }
  if (o >= 0) return o;
  const int h = view.stored;
  if (scene_build_detail::spire_props_on() && view.kind == CellKind::cutout_prop) {
    const int base = build.prop_base_height(x, z);
    return base == -1 || base > h ? h : base;
  }
  // The highest counted neighbour is the ground if it is below the cell's own height: with h = 6,
  // neighbours 2, 3, 2 and a prop give 3. A neighbour of 8 leaves the answer at 6.
  const int m = std::max({counted_height(build, x + 1, z), counted_height(build, x - 1, z),
                          counted_height(build, x, z + 1), counted_height(build, x, z - 1)});
  return m == -1 || m >= h ? h : m;
}

}  // namespace zan
