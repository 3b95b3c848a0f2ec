// The scene pixels fill's products that need loops of their own: the water
// mask, the ice streaks, the palette warmth of map 84, the unlit and
// sea-foam marks, the far-backdrop mask, the model recolour and the patches
// of the under picture and the pixel-layer map. Their buffers are kept from
// frame to frame and only resized.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/lift/far_share.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/sea_foam.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/enhancements.h"

namespace zan::scene_pixels_detail {

namespace {

// The record's water_mask points straight into this buffer, so the mask lasts until the next fill
// rewrites it.
std::vector<uint8_t> g_water_mask;
// One flag per map cell, filled for the current map by map_cell_flags. Each thread has its own
// copy, which matters once the rows are handed to the lanes.
thread_local uint8_t g_water_cells[9216] = {};

// What a weather drop's slot remembers between frames. last_top and last_bottom are in the drop's
// own coordinates, without the frame offset, and a last_bottom of -1 means that no ice was found
// yet.
struct IceSlot {
  uint8_t seen;
  int32_t phase, last_top, last_bottom;
};
IceSlot g_ice_slots[10] = {};
std::vector<IceStreak> g_ice_streak_list;

thread_local std::vector<uint8_t> g_unlit_copy;
std::vector<uint8_t> g_far_mask;
std::vector<uint8_t> g_far_edge_copy;
std::vector<int32_t> g_recolour_pairs;
std::vector<uint8_t> g_recolour_mask;
std::vector<uint8_t> g_under_copy;
thread_local std::vector<uint8_t> g_pixel_layer_copy;

// One colour swap for one map: from becomes to on pixels whose model code is in the bit set.
struct RecolourRow {
  int32_t map;
  uint32_t codes;  // bit m - 1 for model code m
  int32_t from, to;
};
// The bits for model codes 1, 2, 4, 5, 6 and 7. Bit 2 is missing, so code 3 is not recoloured.
constexpr uint32_t kCodes123 = 1u << 0 | 1u << 1 | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 6;
constexpr RecolourRow kRecolourRows[12] = {
    {64, kCodes123, 0xADDEBD, 0xA5D684}, {64, kCodes123, 0x529C52, 0x9CC66B}, {64, kCodes123, 0x396342, 0x63A56B},
    {64, kCodes123, 0x6BAD73, 0x9CC66B}, {64, kCodes123, 0xA5CEBD, 0x9DC784}, {64, kCodes123, 0x428C52, 0x7EB26B},
    {64, kCodes123, 0x315A39, 0x55965C}, {64, kCodes123, 0x529484, 0x78A97B}, {64, kCodes123, 0x9CBDBD, 0x95B684},
    {64, kCodes123, 0x397B4A, 0x6C9C61}, {64, kCodes123, 0x315239, 0x55895C}, {64, kCodes123, 0x428484, 0x60977B},
};

template <typename T>
bool sized(const std::vector<T>& layer, size_t len) {
  return layer.size() == len;
}

}  // namespace

void make_water_mask(ScenePixels& p, const uint8_t* codes) {
  // Set to null first so that each early return below means no water this frame.
  p.water_mask = nullptr;
  const size_t len = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
  if (!feature_flag(FeatureFlag::water) || !sized(g_layer_cell, len) || !codes) return;
  const int map = g_frame_capture.map_id;
  if (!map_cell_flags(map, g_water_cells)) return;
  static const bool frame_top_off = env_text("ZAN_WATER_FRAME_TOP") != nullptr;
  const bool frame_top = !frame_top_off;
  // Every row is cleared and written by the chunk that holds it.
  g_water_mask.resize(len);
  const uint8_t* layers = g_pixel_layers;
  // Lifted pixels are judged by the ground beneath them, which needs both the ground's surface
  // layer and the pixel layers. Otherwise they stay unmarked.
  const bool judge_lifted = frame_top && sized(g_layer_ground_surface, len) && layers;
  const uint8_t* lift = g_blocks_present && sized(g_layer_lift, len) ? g_layer_lift.data() : nullptr;
  const bool sprites = sized(g_layer_sprite, len), surfaces = sized(g_layer_surface, len);
  const bool cursor = sized(g_layer_cursor_box, len);
  const int32_t mask = g_frame_capture.layer_mask;
  // On maps 9 and 36, model pixels at exactly this height can count as water whatever their cell
  // says. -1 turns the rule off elsewhere.
  const int model_height = map == 9 ? 32 : map == 36 ? 96 : -1;
  const bool model_rule = model_height >= 0 && sized(g_layer_model, len) && sized(g_layer_y, len) && surfaces;
  // Every layer through a local pointer (the byte stores into the mask
  // could alias the vectors' own pointers), and whether a pixel's top layer
  // is 0 or 1 from a table over the byte it is read from.
  uint8_t* out = g_water_mask.data();
  // The pointer is taken here, on the calling thread. The table is thread_local, so a lane naming
  // g_water_cells itself would read its own thread's copy instead of the one just filled.
  const uint8_t* water_cells = g_water_cells;
  const uint8_t* sprite_layer = sprites ? g_layer_sprite.data() : nullptr;
  const uint8_t* surface_layer = surfaces ? g_layer_surface.data() : nullptr;
  const uint8_t* ground_surface = judge_lifted ? g_layer_ground_surface.data() : nullptr;
  const uint8_t* cursor_layer = cursor ? g_layer_cursor_box.data() : nullptr;
  const uint8_t* model_layer = model_rule ? g_layer_model.data() : nullptr;
  const int32_t* y_layer = model_rule ? g_layer_y.data() : nullptr;
  const int16_t* cell_layer = g_layer_cell.data();
  const uint8_t* top_source = frame_top && layers ? layers : codes;
  bool low_top[256];
  for (int byte = 0; byte < 256; ++byte) {
    const uint8_t b = static_cast<uint8_t>(byte);
    // With the frame-top switch off, the low four bits of the code decide alone: 0x21 gives 1 and
    // counts as low, 0x22 does not.
    low_top[byte] = (frame_top ? top_layer(&b, layers ? &b : nullptr, mask, 0) : (b & 15)) <= 1;
  }
  // Each pixel reads its own bytes of the layers and writes its own byte
  // of the mask: the rows run on the lanes. A chunk works on its own copy
  // of the pointers, which the byte stores cannot make it load again.
  struct Rows {
    uint8_t* out;
    const uint8_t *water_cells, *sprite_layer, *surface_layer, *ground_surface, *cursor_layer, *model_layer;
    const int32_t* y_layer;
    const int16_t* cell_layer;
    const uint8_t *top_source, *layers, *lift;
    const bool* low_top;
    int model_height;
    bool frame_top;
    // Marks pixels begin to end and tells whether one of them is water. In the mask 1 is water, 2
    // is a pixel that was judged and is not water, and 0 is one that was not judged.
    bool run(size_t begin, size_t end) const {
      std::memset(out + begin, 0, end - begin);
      bool any = false;
      for (size_t i = begin; i < end; ++i) {
        const bool sprite = sprite_layer && sprite_layer[i];
        const bool lifted = lift && lift[i];
        // This test comes before the cell lookup, so a model pixel without a cell can still be
        // water. Sprites and lifted pixels are excluded because they cover it.
        if (model_layer && model_layer[i] && surface_layer[i] == 1 && y_layer[i] == model_height && !sprite && !lifted) {
          out[i] = 1;
          any = true;
          continue;
        }
        const int cell = cell_layer[i];
        if (cell < 0) continue;
        int surface = -1;
        if (lifted) {
          // ground_surface is non-null only when layers is too, so the second read needs no test
          // of its own.
          if (ground_surface && layers[i] < 32) surface = ground_surface[i];
        } else if (!sprite) {
          if (low_top[top_source[i]] && surface_layer) surface = surface_layer[i];
        } else if (frame_top && layers && (layers[i] & 15) == 4 && layers[i] < 32 &&
                   !(cursor_layer && cursor_layer[i]) && surface_layer) {
          surface = surface_layer[i];
        }
        if (surface < 0) continue;
        const bool water = water_cells[cell] && surface == 1;
        out[i] = water ? 1 : 2;
        any = any || water;
      }
      return any;
    }
  };
  // The values fill the struct by position, so they must stay in the order of its members.
  const Rows shared{out,         water_cells, sprite_layer, surface_layer, ground_surface, cursor_layer, model_layer,
                    y_layer,     cell_layer,  top_source,   layers,        lift,           low_top,      model_height,
                    frame_top};
  const size_t width = static_cast<size_t>(p.w);
  std::atomic<bool> any{false};
  const auto rows = [&shared, &any, width](int, int first_row, int end_row) {
    const Rows local = shared;
    if (local.run(static_cast<size_t>(first_row) * width, static_cast<size_t>(end_row) * width))
      any.store(true, std::memory_order_relaxed);
  };
  row_pool_for(p.h, row_pool_chunk(), rows);
  // A mask holding nothing but 0 and 2 is not offered at all.
  p.water_mask = any.load(std::memory_order_relaxed) ? g_water_mask.data() : nullptr;
}

// Follows ten weather drops from frame to frame. Each drop gets a fixed row where its streak ends,
// found by looking for ice below it, and nine copies of the streak are listed until the drop
// reaches that row.
void make_ice_streaks(ScenePixels& p) {
  g_ice_streak_list.clear();
  p.ice_streaks = nullptr;
  p.ice_streak_count = 0;
  const size_t len = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
  if (!p.ice_mask || !sized(g_ice_mask, len)) return;
  const std::vector<uint8_t>& ewram = g_frame_capture.blocks[0];
  // Ten slots of 20 bytes each must lie inside the captured EWRAM.
  if (ewram.size() < rel::kWeatherDropsEwram + 10 * 20) return;
  // The drop's own place comes first, so ice there is preferred. A step of one across moves 240
  // pixels and also 80 rows up, so {1, 0} means x + 240 and y - 80.
  static const int kWrap[9][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (uint32_t k = 0; k < 10; ++k) {
    const uint8_t* slot_bytes = &ewram[rel::kWeatherDropsEwram + 20 * k];
    IceSlot& slot = g_ice_slots[k];
    // An empty slot forgets its drop, so the next one to use it gets a new phase and a new search.
    if (slot_bytes[0] == 0) {
      slot.seen = 0;
      continue;
    }
    const int x = slot_bytes[5], y = slot_bytes[7];
    bool have_bottom = false;
    // The same drop may move up by at most 8 rows between frames; a larger jump means the slot was
    // reused. With last_top at 100, a top of 92 goes on and 91 starts a new drop.
    if (slot.seen && y - 4 >= slot.last_top - 8) {
      slot.last_top = y - 4;
      // A known drop that has not found ice yet searches again this frame.
      have_bottom = slot.last_bottom >= 0;
    } else {
      slot.last_bottom = -1;
      // Scatters the end rows by 0 to 8. The value depends only on the starting x and the slot, so
      // it repeats for the same start. The arithmetic is unsigned, where overflow wraps by
      // definition.
      slot.phase = static_cast<int32_t>((((static_cast<uint32_t>(x - 4) * 40503u) ^ (k * 0x9E3779B1u)) >> 7) % 9u);
      slot.seen = 1;
      slot.last_top = y - 4;
    }
    if (!have_bottom) {
      for (const auto& wrap : kWrap) {
        const int cx = p.ox + x + 240 * wrap[0];
        const int base = p.oy + (y - 4) + 160 * wrap[1] - 80 * wrap[0];
        if (cx < 0 || cx >= p.w) continue;
        // Looks 16 to 63 rows below the drop's top and takes the first ice row inside the frame.
        for (int r = base + 16; r <= base + 63; ++r) {
          if (r < 0 || r >= p.h) continue;
          if (g_ice_mask[static_cast<size_t>(r) * p.w + cx]) {
            // Turns the row back into the drop's coordinates and adds the phase. With y at 54 the
            // top is 50; ice 20 rows below and a phase of 3 give 20 + 50 + 3 = 73.
            slot.last_bottom = (r - base) + (y - 4) + slot.phase;
            break;
          }
        }
        if (slot.last_bottom >= 0) break;
      }
      if (slot.last_bottom < 0) continue;
    }
    // The copies use the current offset each time, so a streak moves with the view while its end
    // row stays fixed for the drop.
    if (y + 4 < slot.last_bottom)
      for (const auto& wrap : kWrap)
        g_ice_streak_list.push_back({p.ox + (x - 4) + 240 * wrap[0], p.oy + (y - 4) + 160 * wrap[1] - 80 * wrap[0],
                                     p.oy + slot.last_bottom + 160 * wrap[1] - 80 * wrap[0]});
  }
  // Taken only after the last push_back, which may move the list's storage.
  p.ice_streaks = g_ice_streak_list.empty() ? nullptr : g_ice_streak_list.data();
  p.ice_streak_count = static_cast<int32_t>(g_ice_streak_list.size());
}

// Weighs red against blue over colours 1 to 15 of banks 0 and 3. Sums of 300, 200 and 99 give 201
// / 600 = 0.335. The sums become floats before the subtraction, since an unsigned difference would
// wrap when blue is larger; the added 1 avoids dividing by zero on a black palette.
float palette_warmth() {
  const std::vector<uint8_t>& palette = g_frame_capture.blocks[4];
  if (palette.size() < 512) return 0.0f;
  uint32_t r = 0, g = 0, b = 0;
  for (int bank : {0, 3})
    for (int e = 1; e < 16; ++e) {
      const int colour = palette[2 * (bank * 16 + e)] | palette[2 * (bank * 16 + e) + 1] << 8;
      r += colour & 31;
      g += colour >> 5 & 31;
      b += colour >> 10 & 31;
    }
  return (static_cast<float>(r) - static_cast<float>(b)) / static_cast<float>(r + g + b + 1);
}

void make_unlit_and_foam(ScenePixels& p) {
  const size_t len = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
  static const bool foam_unlit = env_text("ZAN_SEA_FOAM_UNLIT") != nullptr;
  const uint8_t* cards = g_card_pixels_present && sized(g_layer_card, len) ? g_layer_card.data() : nullptr;
  p.unlit_mask = cards;
  const bool oam = g_oam_marks_present && sized(g_layer_oam_marks, len);
  // The switch only keeps the foam marks out of the unlit mask; foam_oam below is still offered.
  if (!foam_unlit && oam) {
    if (cards) {
      g_unlit_copy.resize(len);
      // The two layers are merged into a copy so that the card layer stays as it is for its other
      // readers.
      for (size_t i = 0; i < len; ++i) g_unlit_copy[i] = cards[i] | g_layer_oam_marks[i];
      p.unlit_mask = g_unlit_copy.data();
    } else {
      p.unlit_mask = g_layer_oam_marks.data();
    }
  }
  p.foam_list = nullptr;
  p.foam_count = 0;
  p.foam_oam = nullptr;
  if (!g_sea_foam_pixels.empty()) {
    p.foam_list = g_sea_foam_pixels.data();
    p.foam_count = static_cast<int32_t>(g_sea_foam_pixels.size());
    if (oam) p.foam_oam = g_layer_oam_marks.data();
  }
}

void make_far_backdrop(ScenePixels& p) {
  const size_t len = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
  float share = 1.0f;
  // A negative answer means the map has no far backdrop model. On this and the other early returns
  // far_mask and far_share are not touched, so they keep the record's defaults.
  const int m = model_queries().far_share(g_frame_capture.map_id, &share);
  if (m < 0 || !sized(g_layer_model, len)) return;
  g_far_mask.assign(len, 0);
  bool any = false;
  for (size_t i = 0; i < len; ++i)
    if (g_layer_model[i] == m + 1) {
      g_far_mask[i] = 1;
      any = true;
    }
  if (!any) return;
  p.far_mask = g_far_mask.data();
  p.far_share = share;
  // Triples the edge fade over the backdrop, so 40 becomes 120 and 85 and above end at 255. It
  // works on a copy, which keeps the shared fade mask from being tripled again on a later frame.
  if (p.edge_fade) {
    g_far_edge_copy.assign(p.edge_fade, p.edge_fade + len);
    for (size_t i = 0; i < len; ++i)
      if (g_far_mask[i]) {
        const int v = g_far_edge_copy[i];
        g_far_edge_copy[i] = static_cast<uint8_t>(v > 85 ? 255 : 3 * v);
      }
    p.edge_fade = g_far_edge_copy.data();
  }
}

void make_model_recolour(ScenePixels& p) {
  const size_t len = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
  static const bool off = env_text("ZAN_NO_MODEL_RECOLOUR") != nullptr;
  // Emptied before the switch and map tests, so pairs from an earlier map cannot remain.
  g_recolour_pairs.clear();
  uint32_t set = 0;
  const int map = g_frame_capture.map_id;
  for (const RecolourRow& row : kRecolourRows)
    if (row.map == map) {
      g_recolour_pairs.push_back(row.from);
      g_recolour_pairs.push_back(row.to);
      set |= row.codes;
    }
  p.recolour_mask = nullptr;
  p.recolour_pairs = nullptr;
  p.recolour_count = 0;
  if (off || g_recolour_pairs.empty() || !sized(g_layer_model, len)) return;
  const bool codes = sized(g_layer_model_code, len);
  g_recolour_mask.assign(len, 0);
  // If the code layer does not fit the frame, the loop is skipped and the mask goes out all zero,
  // so no pixel is chosen.
  for (size_t i = 0; codes && i < len; ++i) {
    const int m = g_layer_model_code[i];
    // The range test keeps the shift within the 32 bits. Code 4 looks at bit 3, which is set in
    // this table's rows; code 3 looks at bit 2, which is not.
    if (m >= 1 && m <= 32 && (set >> (m - 1) & 1)) g_recolour_mask[i] = 1;
  }
  p.recolour_mask = g_recolour_mask.data();
  p.recolour_pairs = g_recolour_pairs.data();
  // Counts pairs, not numbers: twelve rows give 24 numbers and a count of 12.
  p.recolour_count = static_cast<uint32_t>(g_recolour_pairs.size() / 2);
}

void make_under_patches(ScenePixels& p) {
  const FrameCapture& c = g_frame_capture;
  const size_t len = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
  // The picture must be marked valid and hold three bytes for every pixel. Without it the
  // pixel-layer map is withheld as well.
  p.under = c.under_valid && c.under.size() == 3 * len ? c.under.data() : nullptr;
  if (!p.under) {
    p.pixel_layers = nullptr;
    return;
  }
  p.pixel_layers = g_pixel_layers;
  const std::vector<UnderPatch>* lists[3] = {&g_roof_under_patches, &g_model_behind_colours, &g_lift_under_patches};
  // With nothing to patch, the captured picture and the shared map go out as they are, without a
  // copy.
  if (lists[0]->empty() && lists[1]->empty() && lists[2]->empty()) return;
  g_under_copy.assign(c.under.begin(), c.under.end());
  // The lists are applied in order, so where two patches name the same pixel, the lift patch wins
  // over the model one and that over the roof one.
  for (const std::vector<UnderPatch>* list : lists)
    for (const UnderPatch& patch : *list) {
      // Worked out in 64 bits so that three times a large index cannot overflow; patches that end
      // past the picture are skipped.
      const uint64_t at = 3ull * patch.index;
      if (at + 2 >= g_under_copy.size()) continue;
      g_under_copy[at] = patch.r;
      g_under_copy[at + 1] = patch.g;
      g_under_copy[at + 2] = patch.b;
    }
  p.under = g_under_copy.data();

  static const bool rope_fill_sky = env_text("ZAN_ROPE_FILL_SKY") != nullptr;
  // The pixel-layer map is changed for lift patches on map 84 only, and for model patches on every
  // map unless the switch is set.
  const bool wall = c.map_id == 84 && !g_lift_under_patches.empty();
  const bool model = !rope_fill_sky && !g_model_behind_colours.empty();
  if ((!wall && !model) || !p.pixel_layers) return;
  g_pixel_layer_copy.assign(g_pixel_layers, g_pixel_layers + len);
  auto apply = [&](const std::vector<UnderPatch>& list) {
    // Keeps the low four bits and sets the upper ones to 1, so 0x23 becomes 0x13. Doing it twice
    // gives the same byte, so a pixel in both lists does no harm.
    for (const UnderPatch& patch : list)
      if (patch.index < len) g_pixel_layer_copy[patch.index] = static_cast<uint8_t>((g_pixel_layer_copy[patch.index] & 15) | 0x10);
  };
  if (wall) apply(g_lift_under_patches);
  if (model) apply(g_model_behind_colours);
  p.pixel_layers = g_pixel_layer_copy.data();
}

// Forgets the drops, so each active slot gets a new phase and searches for ice again on the next
// fill. The streak list itself is left for that fill to empty.
void ice_streaks_reset() {
  for (IceSlot& slot : g_ice_slots) slot = IceSlot{};
}

}  // namespace zan::scene_pixels_detail
