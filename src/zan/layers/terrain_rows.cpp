// The terrain rasteriser: every cell of the map as an isometric block (a
// 32 x 16 top diamond and the walls under it) drawn far to near into one band
// of rows; split cells get several tops and an inner wall, round-block cells
// are finished by `round_blocks`.
#include <algorithm>

#include "zan/layers/terrain.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"

namespace zan {

namespace {

// One strip of a cell's top, with `start` included and `end` left out. `draw_cell` cuts 0 .. 32
// into one to three of these. The main band carries the main level and the lift, while the bands
// beside it use the cell's own height and no lift.
struct Band {
  int32_t start, end;  // along the split axis, world units in the cell
  int32_t level;
  int32_t lift;  // height units
  bool flagged;  // the cell's main band
};

// Returns -1 when the sampler has no cache or no sample source. `terrain_rows` skips a cell with a
// negative height, while `front_of` raises it to 0.
int32_t memo_height(const SceneBuild& s, int32_t x, int32_t z) {
  const auto& sampler = s.height_sampler[0];
  if (!sampler.cache || !sampler.sample) return -1;
  return sampler.at(x, z);
}

// -32768 is left out on purpose: its low 16 bits are 0x8000, which the XOR in `cell_tag` would
// turn into 0, and a zero tag marks an empty occlusion slot.
bool fits16(int32_t v) { return v > -32768 && v <= 32767; }
bool fits8(int32_t v) { return v >= -128 && v <= 127; }

bool splits_present(const SceneBuild& s) { return s.slit_end && s.slit_start && s.slit_offset && s.slit_flag; }

// A neighbour's level and lift as a wall in front of it counts them: a split
// neighbour by its own level and no lift, else by its main level.
void front_of(const SceneBuild& s, const TerrainBlockTable& table, int32_t x, int32_t z, int32_t* level,
              int32_t* lift) {
  *level = 0;
  *lift = 0;
  // Beyond the grid the neighbour counts as level 0 without lift, so walls at the map's edge run
  // down to the ground.
  if (!scene_cell_in_grid(x, z)) return;
  const int32_t k = scene_cell_index(x, z);
  if (splits_present(s)) {
    const int32_t first = s.slit_end[k], second = s.slit_start[k];
    // True when the neighbour's split leaves some of the cell outside its main band. A main band
    // that fills the cell, as with first = 32 and second = 0, falls through to the main level and
    // lift below.
    if ((first >= 1 && first <= 31) || (first > 31 && second > 0)) {
      *level = std::max(0, terrain_own_height(s, x, z));
      return;
    }
  }
  const int32_t block = s.round_block_ids ? s.round_block_ids[k] : -1;
  int32_t h;
  if (block >= 0 && static_cast<size_t>(block) < table.base.size())
    h = table.base[block];
  else
    h = memo_height(s, x, z);
  *level = std::max(0, h);
  *lift = s.slit_offset ? s.slit_offset[k] : 0;
}

// Draws one cell in three stages: reject it early if the kept columns hold all of it, paint each
// band's top and walls column by column, then add the inner wall of a channel. Later writes
// replace earlier ones, so the result depends on the caller's far to near order.
void draw_cell(const TerrainRowContext& context, const TerrainBand& band, const TerrainBlockTable& table, int32_t x,
               int32_t z, int32_t main) {
  const SceneBuild& s = *context.scene;
  const int32_t L = s.screen_x, T = s.screen_y, OX = s.origin_x, OY = s.origin_y;
  const bool in_grid = scene_cell_in_grid(x, z);
  const int32_t k = in_grid ? scene_cell_index(x, z) : -1;
  const bool split = in_grid && splits_present(s) && s.slit_end[k] >= 1;
  // The column of the cell's far corner. One step in x moves 16 columns right and one step in z 16
  // columns left; the cell spans C0 - 16 .. C0 + 15.
  const int32_t C0 = L + OX + 16 * (x - z);
  // A shifted frame keeps whole columns: a cell whose every column is kept
  // (or off the frame) draws nothing, and most cells are such.
  if (!band.fresh) {
    int32_t first_column = C0 - 16, last_column = C0 + 15;
    if (split && std::min(s.slit_end[k], s.slit_start[k]) > 0) {
      // The inner wall's columns: (X - Z) / 2 over its span, rounded toward 0.
      const int32_t m = std::min(s.slit_end[k], s.slit_start[k]);
      // X - Z at the left end of the inner wall; its right end is 30 more. Halving toward 0 can
      // leave the cell's own columns: with x - z = -1, the flag set and m = 31, the last column is
      // L + OX, one past C0 + 15. Hence both ends are widened below.
      const int32_t lo = s.slit_flag[k] != 0 ? 32 * (x - z) + m - 30 : 32 * (x - z) - m;
      first_column = std::min(first_column, L + OX + lo / 2);
      last_column = std::max(last_column, L + OX + (lo + 30) / 2);
    }
    first_column = std::max(first_column, 0);
    last_column = std::min(last_column, band.width - 1);
    // The kept columns are one run, so its two ends answer for the span.
    if (first_column > last_column || (band.column_kept(first_column) && band.column_kept(last_column))) return;
  }
  const int32_t own = std::max(0, terrain_own_height(s, x, z));
  const int32_t lift = in_grid && s.slit_offset ? s.slit_offset[k] : 0;

  Band bands[3];
  int count = 0;
  int32_t split_at = 0;  // m: where the main band starts, 0 none
  bool along_x = false;
  if (split) {
    const int32_t first = s.slit_end[k], second = s.slit_start[k];
    // A negative `second` counts as 0, so the main band then begins at the cell's edge and there
    // is no inner wall.
    const int32_t m = second >= 0 ? std::min(first, second) : 0;
    along_x = s.slit_flag[k] != 0;
    // Three layouts: first = 20 with second = 0 gives main 0 .. 20 and own 20 .. 32; first = 32
    // with second = 0 gives one main band; first = 20 with second = 8 gives own 0 .. 8, main 8 ..
    // 20 and own 20 .. 32.
    if (m == 0 && first <= 31) {
      bands[count++] = Band{0, first, main, lift, true};
      bands[count++] = Band{first, 32, own, 0, false};
    } else if (m == 0) {
      bands[count++] = Band{0, 32, main, lift, true};
    } else {
      split_at = m;
      bands[count++] = Band{0, m, own, 0, false};
      bands[count++] = Band{m, first, main, lift, true};
      if (first < 32) bands[count++] = Band{first, 32, own, 0, false};
    }
  } else {
    bands[count++] = Band{0, 32, main, lift, true};
  }
  const bool several = count > 1;

  int32_t right_level, right_lift, left_level, left_lift;
  // Only the neighbours at x + 1 and z + 1 matter, because they stand nearer the viewer and decide
  // how much of this cell's right and left walls shows.
  front_of(s, table, x + 1, z, &right_level, &right_lift);
  front_of(s, table, x, z + 1, &left_level, &left_lift);
  const int16_t cell = static_cast<int16_t>(k);

  for (int b = 0; b < count; ++b) {
    const Band& bd = bands[b];
    const int32_t h = bd.level;
    const int32_t y_top = 16 * h - bd.lift;
    // The first row of the top, relative to T. A level raises it 8 rows and two units of lift
    // lower it one row: x + z = 4, h = 1 and lift 4 give OY + 26, with y_top = 12.
    const int32_t R0 = OY + 8 * (x + z - h) + bd.lift / 2;
    // A coarse row test with a wide margin that only saves work; `lo` and `hi` make the exact cut
    // for each column.
    if (!several && (band.end_row < T + R0 - 255 || T + R0 + 272 + 8 * h < band.first_row)) continue;
    // Wall rows down to the neighbour's surface: level 3 beside level 1 with equal lifts gives 16.
    // A neighbour that stands as high or higher gives 0, so no wall is drawn.
    const int32_t right_depth = std::max(0, 8 * (h - right_level) + (right_lift - bd.lift) / 2);
    const int32_t left_depth = std::max(0, 8 * (h - left_level) + (left_lift - bd.lift) / 2);
    // The band's pixels lie in rows R0 .. R0 + 16 + its deeper wall and in
    // the cell's columns: all inside the kept box, it draws none.
    if (!band.fresh) {
      const int32_t first_column = std::max(C0 - 16, 0), last_column = std::min(C0 + 15, band.width - 1);
      const int32_t top_row = T + R0, end_of_rows = T + R0 + 16 + std::max(right_depth, left_depth);
      if (first_column > last_column || (first_column >= band.keep_x0 && last_column < band.keep_x1 &&
                                         top_row >= band.keep_y0 && end_of_rows <= band.keep_y1))
        continue;
    }
    // Set up on the first top pixel that is drawn: most cells of a band or
    // of a shifted frame draw none.
    CellOcclusion occlusion;
    bool occlusion_ready = false;
    // A slot's tag: the cell and level in 16 bits each, the position in 8
    // bits each; x ^ 0x8000 is never 0 for an x that fits, so no tag is 0.
    const bool slot_fits = fits16(x) && fits16(z) && fits16(h);
    const uint64_t cell_tag = static_cast<uint64_t>(static_cast<uint16_t>(x ^ 0x8000)) |
                              static_cast<uint64_t>(static_cast<uint16_t>(z)) << 16 |
                              static_cast<uint64_t>(static_cast<uint16_t>(h)) << 32;
    const bool mark_top = several && bd.flagged && in_grid;

    for (int32_t c = -16; c <= 15; ++c) {
      const int32_t column = C0 + c;
      if (column < 0 || column >= band.width || band.column_kept(column)) continue;
      const bool plus_x = c >= 0;
      // How far the diamond's edge has moved in at this column. At c = 0 or -1 it is 0 and the top
      // has 16 rows; at c = 15 or -16 it is 7 and 2 rows remain.
      const int32_t q = plus_x ? c / 2 : (-c - 1) / 2;
      const int32_t wall_depth = plus_x ? right_depth : left_depth;
      const int32_t front_level = plus_x ? right_level : left_level;
      const int32_t wall_top = R0 + 16 - q;
      // `lo` and `hi` are relative to T, like R0, so -T stands for frame row 0. The range covers
      // the top and the wall under it in one pass, with `wall_top` as the border.
      const int32_t lo = std::max({R0 + q, band.first_row - T, -T});
      const int32_t hi = std::min({wall_top + wall_depth, band.end_row - T, band.height - T});
      // In a column the kept box crosses, its rows are skipped at once
      // rather than looked at one by one.
      const bool kept_column = !band.fresh && column >= band.keep_x0 && column < band.keep_x1;
      // Outside a kept column both limits equal `hi`, so the skip test in the loop can't hold.
      const int32_t skip_lo = kept_column ? band.keep_y0 - T : hi, skip_hi = kept_column ? band.keep_y1 - T : hi;
      for (int32_t rel = lo; rel < hi; ++rel) {
        if (rel >= skip_lo && rel < skip_hi) {
          // The loop's own increment then lands on `skip_hi`, the first row below the kept box.
          rel = skip_hi - 1;
          continue;
        }
        const int32_t row = T + rel;
        if (!band.writable(column, row)) continue;
        const int32_t dr = rel - R0;
        const bool top = rel < wall_top;
        // Undoes the projection to get the position inside the cell: c = 0, dr = 8 gives (16, 16).
        // Pixels on the rim fall slightly outside, such as c = -16, dr = 7 with (-2, 30), so the
        // clamped pair serves for band choice and world position.
        const int32_t u0 = 2 * dr + c, v0 = 2 * dr - c;
        const int32_t u = std::clamp(u0, 0, 31), v = std::clamp(v0, 0, 31);
        if (several) {
          bool mine;
          if (top) {
            const int32_t pos = along_x ? u : v;
            // The half-open test gives a pixel on a border between bands to one band only: with a
            // border at 8, position 7 belongs to the first and 8 to the second.
            mine = pos >= bd.start && pos < bd.end;
          } else if (along_x == plus_x) {
            // The wall on the far edge of the split axis.
            mine = bd.start <= 32 && bd.end >= 32;
          } else {
            // The other wall runs along the split axis, so its columns are shared among the bands.
            // Positions are odd, 1 .. 31: on the right wall c = 0 is 31 and c = 15 is 1; on the
            // left wall c = -1 is 31 and c = -16 is 1.
            const int32_t pos = along_x ? 33 + 2 * c : 31 - 2 * c;
            mine = pos >= bd.start && pos < bd.end;
          }
          if (!mine) continue;
        }
        const size_t i = static_cast<size_t>(row) * static_cast<size_t>(band.width) + static_cast<size_t>(column);
        // Must come before the writes below, while the layers still hold what was drawn earlier at
        // this pixel.
        band.keep_behind(i);
        // Down a wall the height falls 2 units per row, the same scale that makes a 16-unit level
        // 8 rows high.
        const int32_t y = top ? y_top : y_top - 2 * (rel - wall_top);
        if (band.shape()) {
          // World x + z, recovered from the row and height. In the example of R0 = OY + 26 and y =
          // 12 the first top row gives 4 * 26 + 2 * 12 = 128, which is 32 * (x + z) for x + z = 4.
          band.xz[i] = 4 * (row - T - OY) + 2 * y;
          band.y[i] = y;
          band.covered[i] = 1;
          band.surface[i] = top ? 1 : 2;
          band.cell[i] = cell;
          band.face[i] = top ? 0 : (plus_x ? 1 : 2);
          band.slope[2 * i] = 0;
          band.slope[2 * i + 1] = 0;
          band.top_mark[i] = top && mark_top ? 1 : 0;
          if (band.wx) {
            if (top) {
              band.wx[i] = static_cast<int16_t>(32 * x + u);
              band.wz[i] = static_cast<int16_t>(32 * z + v);
            } else if (plus_x) {
              // A wall pixel lies on the plane between this cell and its neighbour, so one
              // coordinate is fixed at the neighbour's edge and the other follows the column.
              band.wx[i] = static_cast<int16_t>(32 * (x + 1));
              band.wz[i] = static_cast<int16_t>(32 * z + 31 - 2 * c);
            } else {
              band.wx[i] = static_cast<int16_t>(32 * x + 2 * c + 33);
              band.wz[i] = static_cast<int16_t>(32 * (z + 1));
            }
          }
        }
        if (band.ao) {
          if (top && !occlusion_ready) {
            cell_occlusion_begin(occlusion, s, x, z, h);
            occlusion_ready = true;
          }
          if (top) {
            // The unclamped position goes to the occlusion, and the tag below uses the same pair,
            // so rim pixels keep values of their own.
            const float fu = static_cast<float>(u0), fv = static_cast<float>(v0);
            float amount;
            if (band.occlusion && slot_fits && fits8(u0) && fits8(v0)) {
              const uint64_t tag = cell_tag | static_cast<uint64_t>(static_cast<uint8_t>(u0)) << 48 |
                                   static_cast<uint64_t>(static_cast<uint8_t>(v0)) << 56;
              // Each pixel owns two neighbouring slots, so two different surfaces that cover it in
              // turn can both keep their occlusion.
              TerrainOcclusionSlot* slot = band.occlusion + 2 * i;
              if (slot[0].tag == tag) {
                amount = slot[0].occlusion;
              } else if (slot[1].tag == tag) {
                amount = slot[1].occlusion;
              } else {
                amount = occlusion.cell_square_ao(fu, fv);
                // The first result stays in slot 0; once that is taken, each new tag replaces slot
                // 1.
                slot[slot[0].tag == 0 ? 0 : 1] = TerrainOcclusionSlot{tag, amount};
              }
            } else {
              amount = occlusion.cell_square_ao(fu, fv);
            }
            // Only the occlusion amount is reused from a slot; the light itself is worked out
            // again for each drawn pixel.
            band.ao[i] = terrain_top_light_with(occlusion, amount, fu, fv, static_cast<float>(y_top), mark_top);
          } else {
            band.ao[i] = terrain_wall_light(s, x, z, c, plus_x, static_cast<float>(y), front_level);
          }
        }
      }
    }
  }

  // The inner wall of a channel through the cell, along its split line.
  if (split_at > 0 && in_grid) {
    // The wall joins the outer surface to the main band's surface and exists only where the main
    // band lies lower. It is drawn after all bands, so it overwrites their pixels.
    const int32_t y_main = 16 * main - lift, y_out = 16 * own;
    if (y_main < y_out) {
      const uint8_t face = along_x ? 1 : 2;
      // Two world units along the line move one column, so the 16 steps fill 16 columns without
      // gaps.
      for (int32_t along = 0; along <= 30; along += 2) {
        const int32_t X = along_x ? 32 * x + split_at : 32 * x + along;
        const int32_t Z = along_x ? 32 * z + along : 32 * z + split_at;
        const int32_t column = L + OX + (X - Z) / 2;
        if (band.column_kept(column)) continue;
        // Two height units are one row. With y_out = 32 and y_main = 16 the heights 32, 30 .. 18
        // give 8 rows, and the floor's own height is left to the main band.
        for (int32_t y = y_out; y > y_main; y -= 2) {
          const int32_t sum = X + Z - 2 * y;
          // Rounds down for negative sums too: -1 gives row -1 and -4 also gives -1. Plain
          // division would put -3 .. 3 all on row 0.
          const int32_t row = T + OY + (sum >= 0 ? sum / 4 : -((-sum + 3) / 4));
          if (!band.writable(column, row)) continue;
          const size_t i = static_cast<size_t>(row) * static_cast<size_t>(band.width) + static_cast<size_t>(column);
          band.keep_behind(i);
          if (band.shape()) {
            band.xz[i] = 4 * (row - T - OY) + 2 * y;
            band.y[i] = y;
            band.covered[i] = 1;
            band.surface[i] = 2;
            band.cell[i] = cell;
            band.face[i] = face;
            band.slope[2 * i] = 0;
            band.slope[2 * i + 1] = 0;
            // Set here although the surface is a wall, so the channel's inner wall carries the
            // same mark as the main band's top.
            band.top_mark[i] = 1;
            if (band.wx) {
              band.wx[i] = static_cast<int16_t>(X);
              band.wz[i] = static_cast<int16_t>(Z);
            }
          }
          if (band.ao)
            band.ao[i] = terrain_slit_light(s, static_cast<float>(y), static_cast<float>(y_out),
                                            static_cast<float>(y_main));
        }
      }
    }
  }
}

// A layer whose size doesn't match the frame comes back as null, so the caller can drop it instead
// of indexing past its end.
template <class T>
T* sized_or_null(std::vector<T>& layer, size_t n) {
  return layer.size() == n ? layer.data() : nullptr;
}

}  // namespace

// In `mode`, bit 1 resets the layers on a fresh frame, bit 2 draws the rows and bit 4 limits the
// work to light. The reset covers the whole frame whatever rows are given, so it has to come
// before the drawing of any band of rows.
void terrain_rows(const TerrainRowContext& context, bool fresh, int32_t keep_x0, int32_t keep_x1, int32_t keep_y0,
                  int32_t keep_y1, int32_t first_row, int32_t end_row, int32_t mode) {
  SceneBuild& s = *context.scene;
  const int32_t W = s.width, H = s.height;
  if (W <= 0 || H <= 0) return;
  const bool light = s.ao_or_shadow_on != 0;
  const bool light_only = (mode & 4) != 0;
  // A light-only pass needs the light switched on, the `drawn` data and a fresh frame; otherwise
  // it leaves the layers untouched.
  if (light_only && (!light || !context.drawn || !fresh)) return;
  if ((mode & 1) && fresh && !light_only) {
    const uint32_t parts = (light ? kTerrainPartLight : 0u) | (context.back ? kTerrainPartBehind : 0u);
    reset_terrain_layers(W, H, s.screen_y, s.origin_y, parts);
  }
  if (!(mode & 2)) return;

  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  TerrainBand band;
  band.fresh = fresh;
  band.light_only = light_only;
  band.drawn = light_only ? context.drawn : nullptr;
  band.occlusion = context.occlusion;
  band.keep_x0 = keep_x0;
  band.keep_x1 = keep_x1;
  band.keep_y0 = keep_y0;
  band.keep_y1 = keep_y1;
  band.first_row = first_row;
  band.end_row = end_row;
  band.width = W;
  band.height = H;
  band.xz = sized_or_null(g_layer_xz, n);
  band.y = sized_or_null(g_layer_y, n);
  band.covered = sized_or_null(g_layer_covered, n);
  band.surface = sized_or_null(g_layer_surface, n);
  band.face = sized_or_null(g_layer_face, n);
  band.top_mark = sized_or_null(g_layer_top_mark, n);
  band.slope = sized_or_null(g_layer_slope, 2 * n);
  band.cell = sized_or_null(g_layer_cell, n);
  if (!band.xz || !band.y || !band.covered || !band.surface || !band.face || !band.top_mark || !band.slope || !band.cell)
    return;
  band.ao = light ? sized_or_null(g_layer_ao, n) : nullptr;
  if (light_only && !band.ao) return;
  if (context.back) {
    band.bxz = sized_or_null(g_layer_bxz, n);
    band.by = sized_or_null(g_layer_by, n);
    band.back = sized_or_null(g_layer_back, n);
    // The layers for what lies behind work only as a set: if one is missing, `bxz` is cleared,
    // which also keeps `back_ao` null.
    if (!band.bxz || !band.by || !band.back) band.bxz = nullptr;
    band.back_ao = band.bxz && band.ao ? sized_or_null(g_layer_back_ao, n) : nullptr;
  }
  if (s.world_xz_sized && s.lamp_positions_wanted()) {
    band.wx = sized_or_null(g_layer_wx, n);
    band.wz = sized_or_null(g_layer_wz, n);
    // `draw_cell` tests `wx` alone before writing both, so the two must be present or absent
    // together.
    if (!band.wx || !band.wz) band.wx = band.wz = nullptr;
  }

  terrain_block_table_build(s);
  const TerrainBlockTable& table = terrain_block_table();
  const int32_t min_x = s.cell_bounds[0], min_z = s.cell_bounds[1], max_x = s.cell_bounds[2], max_z = s.cell_bounds[3];
  // Walks the diagonals of equal x + z from far to near, as nearer cells must overwrite farther
  // ones. With bounds 0 .. 3 on both axes, d = 5 visits x = 2 and 3, with z = 3 and 2.
  for (int32_t d = min_x + min_z; d <= max_x + max_z; ++d) {
    for (int32_t x = std::max(min_x, d - max_z); x <= std::min(max_x, d - min_z); ++x) {
      const int32_t z = d - x;
      const bool in_grid = scene_cell_in_grid(x, z);
      int32_t block = in_grid && s.round_block_ids ? s.round_block_ids[scene_cell_index(x, z)] : -1;
      // An id past the table's end is treated as no round block, and the cell takes its height
      // from the sampler.
      if (block >= 0 && static_cast<size_t>(block) >= table.top.size()) block = -1;
      const int32_t main = block >= 0 ? table.base[block] : memo_height(s, x, z);
      if (main < 0) continue;
      // A cell whose block is marked open gets no isometric block; `round_blocks` alone draws it.
      // For other round-block cells it runs second, over what `draw_cell` left.
      if (block < 0 || !table.open[block]) draw_cell(context, band, table, x, z, main);
      if (block >= 0) round_blocks(context, band, block, x, z);
    }
  }
}

}  // namespace zan
