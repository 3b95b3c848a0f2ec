// The cut-outs pass: resets the prop layers and records, finds the flame
// cards, walks the map's prop cells from back to front handing each to the
// spire or the card family, then draws the map's placed shapes. Also the
// pixel rules the families share and the masks.
#include <algorithm>
#include <memory>

#include "runtime/env.h"
#include "zan/layers/cutouts_detail.h"
#include "zan/lift/props_and_walls.h"
#include "zan/release.h"
#include "zan/scene/cells.h"

namespace zan {

namespace cutouts_detail {

namespace {

bool present(const char* name) { return env_switch(name, EnvSwitch::OnWhenSet); }

// Each thread owns its scratch, so threads that run the pass share no owner table, card order or
// kept run. It outlives the frame, which is what lets keep_begin compare this run with the one
// before.
thread_local std::unique_ptr<Scratch> t_scratch;

}  // namespace

Scratch& thread_scratch() {
  if (!t_scratch) t_scratch = std::make_unique<Scratch>();
  return *t_scratch;
}

// Drops the calling thread's scratch only, its kept run included. A reference got earlier from
// thread_scratch dangles afterwards, so call this only when no Run on this thread still holds one.
void release_scratch() { t_scratch.reset(); }

const Switches& switches() {
  static EnvOnce<Switches> once;
  return once.get([] {
    Switches s;
    s.spire_props = !env_switch("ZAN_PERSP_NO_SPIRE_PROPS", EnvSwitch::OnUnlessLeadingZero);
    s.pot_props = !env_switch("ZAN_PERSP_NO_POT_PROPS", EnvSwitch::OnUnlessLeadingZero);
    s.later_wins = present("ZAN_PERSP_CUT_LATER_WINS");
    s.no_placed = present("ZAN_NO_PLACED_CUTOUTS");
    s.spire_middle = present("ZAN_SPIRE_MIDDLE");
    s.bush_corner = present("ZAN_PERSP_BUSH_CORNER");
    s.rock_corner = present("ZAN_PERSP_ROCK_CORNER");
    s.pot_corner = present("ZAN_PERSP_POT_CORNER");
    s.stalagmite_corner = present("ZAN_PERSP_STALAGMITE_CORNER");
    s.top_stand_lift_all = present("ZAN_TOP_STAND_LIFT_ALL");
    s.spire_corner_depth = present("ZAN_SPIRE_CORNER_DEPTH");
    s.pot_from_top = present("ZAN_PERSP_POT_FROM_TOP");
    s.stone_corner = present("ZAN_STONE_CORNER");
    s.middle_v_cliff = present("ZAN_MIDDLE_V_CLIFF");
    s.no_v_steps = present("ZAN_NO_V_STEPS");
    s.spire_takes_bg1_floor = present("ZAN_SPIRE_TAKES_BG1_FLOOR");
    s.spire_takes_taller = present("ZAN_PERSP_SPIRE_TAKES_TALLER");
    s.flat_front = present("ZAN_SPIRE_FLAT_FRONT");
    s.flat_card = present("ZAN_SPIRE_FLAT_CARD");
    s.stalagmite_flat = present("ZAN_STALAGMITE_FLAT_CARD");
    s.v_takes_bg1_floor = present("ZAN_V_TAKES_BG1_FLOOR");
    s.bush_flat_card = present("ZAN_BUSH_FLAT_CARD");
    s.pine_later_takes = present("ZAN_PINE_LATER_TAKES");
    s.pine_spread = present("ZAN_PINE_SPREAD");
    s.pine_no_bg0 = present("ZAN_PINE_NO_BG0");
    s.drawn_corner = present("ZAN_DRAWN_CORNER");
    s.keep = env_switch("ZAN_CUTOUT_KEEP", EnvSwitch::OnUnlessSetLeadingZero);
    s.keep_check = env_switch("ZAN_CUTOUT_KEEP_CHECK", EnvSwitch::OnUnlessLeadingZero);
    return s;
  });
}

// Ground height of a cell, or -1 outside the scene grid. The sampler is used only when it has both
// a cache and a sample function; otherwise the height is worked out afresh on every call.
int Run::ground(int x, int z) const {
  if (!scene_cell_in_grid(x, z)) return -1;
  const zan_focus_detail::HeightSampler& sampler = b.height_sampler[0];
  if (sampler.cache != nullptr && sampler.sample != nullptr) return sampler.at(x, z);
  return prop_ground_height(&b, x, z);
}

// Settles which card gets a pixel that two cards claim, and answers whether this one got it, so
// callers mark only pixels they won. The nearer card centre wins and a tie goes to the later
// caller: with the owner's centre at column 100 and this card's at 116 on the pixel's row, column
// 108 (64 against 64) changes hands, while column 107 (81 against 49) stays.
bool owner_write(const Run& r, const SpireCard& card, size_t i, int32_t depth) {
  const int column = static_cast<int>(i % static_cast<size_t>(r.W)), row = static_cast<int>(i / static_cast<size_t>(r.W));
  if (card.stand && row >= card.bottom) return false;
  int32_t& owner = r.s.owner[i];
  // An owner of -1 means the pixel is free. A card meets no contest on its own pixels, so
  // drawn_spire can write a pixel twice, the second time with another depth.
  if (!r.sw.later_wins && owner != -1 && owner != card.id) {
    const auto& mine = r.s.centres[static_cast<size_t>(card.id)];
    const auto& theirs = r.s.centres[static_cast<size_t>(owner)];
    const int64_t dm = int64_t{column - mine[0]} * (column - mine[0]) + int64_t{row - mine[1]} * (row - mine[1]);
    const int64_t dt = int64_t{column - theirs[0]} * (column - theirs[0]) + int64_t{row - theirs[1]} * (row - theirs[1]);
    if (dm > dt) return false;
  }
  r.write(i, depth, card.level(), static_cast<uint32_t>(card.id));
  owner = card.id;
  return true;
}

namespace {

// A mask pixel counts when BG1 shows it with no awning and no flame card
// over it, or BG0 shows it.
bool mask_visible(const Run& r, size_t i) {
  const int top = r.top(i);
  return (top == 1 && !r.awning(i) && !r.flame(i)) || top == 0;
}

// The visible '#' pixels of a mask placed at (col0, row0) into the scratch
// list; answers the lowest row among them, or INT_MIN.
int visible_mask(const Run& r, const char* const* mask, int rows, int col0, int row0) {
  // The list is shared scratch: each call overwrites it, so a caller must finish with the pixels
  // before it asks for another mask.
  r.s.mask_pixels.clear();
  int lowest = INT_MIN;
  for (int j = 0; j < rows; ++j) {
    const int row = row0 + j;
    // Rows and columns off the frame are dropped one by one, so a mask half outside still gives
    // its visible part, and the lowest row is that of the visible part alone.
    if (row < 0 || row >= r.H) continue;
    const char* text = mask[j];
    for (int k = 0; text[k] != '\0'; ++k) {
      const int column = col0 + k;
      if (text[k] != '#' || column < 0 || column >= r.W) continue;
      const size_t i = r.at(column, row);
      if (!mask_visible(r, i)) continue;
      r.s.mask_pixels.push_back(static_cast<uint32_t>(i));
      lowest = std::max(lowest, row);
    }
  }
  return lowest;
}

bool flat_code(int code) {
  switch (code) {
    case 32: case 42: case 50: case 51: case 54: case 56: case 57:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Draws a spire from its record's mask. The mask is placed by the row of top_level, but the depth
// offset is measured from the ground row at card.g. The offset must be settled before any pixel is
// written, and some codes then get a flat foot added below.
void drawn_spire(Run& r, SpireCard& card, const DrawnCutoutRecord& record, int top_level) {
  // The record's third word is the mask's column offset, the fourth its row
  // offset.
  const int col0 = card.sx + record.column_offset;
  const int row0 = r.row_of(card.x, card.z, top_level) + record.row_offset;
  const int lowest = visible_mask(r, record.mask, record.rows, col0, row0);
  const bool found = lowest != INT_MIN;
  // Kept from before the offset changes, because both the flat test and the foot's depth need the
  // value the card came with.
  const int placed = card.offset;
  // One pixel row is worth 4 depth units, and the extra 4 counts to the lower edge of the lowest
  // row. Five rows below the ground row gives 4 * 5 + 4 = 24; from 15 rows down the clamp holds it
  // at 64, and from one row above at 0.
  if (found && !r.sw.drawn_corner)
    card.offset = std::clamp(4 * (lowest - r.row_of(card.x, card.z, card.g)) + 4, 0, 64);
  bool flat = false;
  if (!r.sw.stalagmite_flat && !r.sw.flat_front && flat_code(card.code) && placed == 32 && !card.outline && found &&
      lowest >= card.bottom - 11 && lowest <= card.bottom - 7 && r.cards_ok) {
    flat = true;
    card.offset = 32;
  }
  for (uint32_t i : r.s.mask_pixels) {
    // The order matters: the write is tried first, so a pixel lost to another card's centre is not
    // marked.
    if (owner_write(r, card, i) && r.top(i) == 0) r.mark(i);
  }
  if (flat) {
    g_cutout_cards[static_cast<size_t>(card.id)] = {card.sx, 32, 0, 0};
    // The foot covers the last eight rows above card.bottom. Its columns are not clipped to the
    // frame here, so x0 and x1 must already lie inside it.
    for (int row = std::max(0, card.bottom - 8); row < std::min(r.H, card.bottom); ++row) {
      for (int column = card.x0; column < card.x1; ++column) {
        const int d = 2 * (column - card.sx) + 1;
        // Cuts the box to a downward point. d is odd, so the shape is even about the left edge of
        // column sx: the last row keeps |d| < 4, which is 4 pixels, and the eighth row up keeps
        // |d| < 32, which is 32 pixels.
        if (std::abs(d) >= 4 * (card.bottom - row)) continue;
        const size_t i = r.at(column, row);
        const int top = r.top(i);
        // A BG0 pixel joins the foot only where the cell layer names this card's own cell, so the
        // foot does not spread over a neighbour's BG0 drawing.
        const bool take = (top == 1 && !r.awning(i) && !r.flame(i)) ||
                          (top == 0 && !r.awning(i) && r.cell(i) == card.id);
        if (take && owner_write(r, card, i, 32 * (card.x + card.z) + placed)) r.mark(i);
      }
    }
  }
}

// Writes its mask with no owner contest, so a later card simply covers an earlier one; the
// caller's back-to-front order is what makes the nearer card win. h places the mask and g, the
// ground, sets depth and level.
void drawn_card(Run& r, int x, int z, int h, int g, int id, const DrawnCutoutRecord& record) {
  const int col0 = r.column_of(x, z) + record.column_offset;
  const int row0 = r.row_of(x, z, h) + record.row_offset;
  const int lowest = visible_mask(r, record.mask, record.rows, col0, row0);
  // With no visible pixel the offset falls back to 32, but the pixel list is then empty and
  // nothing is written.
  const int offset = lowest != INT_MIN ? std::clamp(4 * (lowest - r.row_of(x, z, g)) + 4, 0, 64) : 32;
  const int32_t depth = 32 * (x + z) + offset, level = 16 * g;
  const bool marks = layer_present(g_layer_cutout_mark, r.W, r.H);
  for (uint32_t i : r.s.mask_pixels) {
    r.write(i, depth, level, static_cast<uint32_t>(id));
    if (marks && r.top(i) == 0) r.mark(i);
  }
}

void placed_cutouts(Run& r) {
  int number = 0;
  for (const PlacedCutoutRow& row : kPlacedCutouts) {
    if (row.map != r.b.map_id) continue;
    // Counted before the empty rows are skipped, so a shape's id depends only on its place among
    // this map's rows. The first gets -101.
    ++number;
    if (row.rows <= 0) continue;
    const int col0 = r.L + r.OX + row.x, row0 = r.T + r.OY + row.y;
    const int lowest = visible_mask(r, row.mask, row.rows, col0, row0);
    if (lowest == INT_MIN) continue;
    // The shape stands where its lowest visible row meets its level, each level being worth 8
    // rows. With lowest 99, T 0, OY 20 and level 2 the depth is 4 * (100 - 20 + 16) = 384 and the
    // height 32.
    const int32_t depth = 4 * (lowest + 1 - r.T - r.OY + 8 * row.level), level = 16 * row.level;
    const uint32_t id = static_cast<uint32_t>(-100 - number);
    for (int j = 0; j < row.rows; ++j) {
      const int y = row0 + j;
      if (y < 0 || y >= r.H) continue;
      for (int k = 0; row.mask[j][k] != '\0'; ++k) {
        const int column = col0 + k;
        if (row.mask[j][k] != '#' || column < 0 || column >= r.W) continue;
        const size_t i = r.at(column, y);
        const int top = r.top(i);
        // BG1 pixels go by pixel_takes_prop here, not by the awning and flame test of
        // visible_mask, so the mask is walked again instead of using the scratch list.
        if (!((top == 1 && pixel_takes_prop(r.b, static_cast<uint32_t>(i))) || top == 0)) continue;
        r.write(i, depth, level, id);
        if (top == 0) r.mark(i);
      }
    }
  }
}

}  // namespace cutouts_detail

CutoutPassCalls& cutout_pass_calls() {
  static CutoutPassCalls calls{.flame_cards = flame_cards};
  return calls;
}

namespace zan_focus_detail {

void SceneBuild::cutouts_pass() {
  using namespace cutouts_detail;
  stage_timer_lap(timer, "scene.cutouts");
  const int W = width, H = height;
  if (W <= 0 || H <= 0) return;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  pixel_count = static_cast<int64_t>(n);
  // The prop layers are reset and the flame cards drawn before keep_begin, since the keep compares
  // and saves these layers as they stand at that point.
  layer_reset(g_layer_prop, W, H, kLayerNoProp);
  layer_reset(g_layer_prop_id, W, H, kLayerNoPropId);
  cutout_pass_calls().flame_cards(codes, W, H, screen_x, screen_y, origin_x, origin_y);

  const Switches& sw = switches();
  Scratch& s = thread_scratch();
  Run r{*this, s, sw, W, H, n, screen_x, screen_y, origin_x, origin_y, codes, g_fill_frame_rgb,
        layer_present(g_layer_cell, W, H), layer_present(g_layer_face, W, H), true};
  // restore copies the kept outputs and leaves early; store and check both draw in full, then save
  // or compare at the end; run draws and does neither.
  const KeepStep keep = keep_begin(r);
  if (keep == KeepStep::restore) {
    keep_restore(r);
    g_layer_bg1_shape.clear();
    g_hidden_prop_pixels.clear();
    return;
  }
  g_spread_seeds.clear();
  s.owner.assign(n, -1);
  g_cutout_open_front.assign(kSceneGridCells, 0);
  g_cutout_cards.assign(kSceneGridCells, kNoCutoutCard);
  g_pine_apex.assign(kSceneGridCells, kNoPineApex);
  layer_reset(g_layer_cutout_mark, W, H, uint8_t{0});
  layer_reset(g_layer_stand, W, H, uint8_t{0});
  s.centres.assign(kSceneGridCells, {0, 0});
  s.boxes.clear();
  // traced tells keep_store which layers to save, so a value left from the last run must not
  // survive into this one.
  s.floor_built = s.taller_built = s.traced = false;

  // The pass reads the terrain's layers; without them there is nothing to
  // stand a card on.
  const bool layers = layer_present(g_layer_xz, W, H) && layer_present(g_layer_y, W, H) &&
                      layer_present(g_layer_surface, W, H);

  // Without the memory block the cell walk is skipped, but placed shapes can still be drawn.
  const uint8_t* cells = ewram ? ewram + rel::kMapCellTableOffset : nullptr;
  // 0: no prop cell, 1: spire branch, 2: card branch.
  auto branch_of = [&](int x, int z, int* height, int* code) {
    // Four bytes a cell, row by row: x 3, z 2 starts at byte (2 * 32 + 3) * 4 = 268.
    const uint8_t* cell = cells + (z * 32 + x) * 4;
    const int t = cell[0], h = cell[1], f = cell[2];
    if (!((f & 0x80) || (!g_persp_onmap_only && h != 0))) return 0;
    if (bg1_props) return 0;
    int8_t& slot = prop_kinds[t];
    // -128 means not asked yet; the answer is then kept in the build's memo, which the keep's
    // record_answers fills the same way.
    if (slot == -128) slot = static_cast<int8_t>(record_prop_kind(t));
    const int kind = slot;
    if (kind < 0) return 0;
    if (kind == 0) {
      const bool special = t == 7 || t == 8 || t == 10 || (t == 9 && sw.spire_props);
      if (!special || !(byte_props || record_marked(t))) return 0;
    }
    *height = h;
    *code = record_id(t);
    const bool spire = sw.spire_props && (kind == 2 || (kind == 0 && t == 9) || (kind == 0 && t == 10 && sw.pot_props));
    return spire ? 1 : 2;
  };

  if (layers && cells != nullptr) {
    // All spire boxes are gathered before the first card is drawn, so the list is complete
    // whichever card is at work.
    if (sw.spire_props) {
      for (int z = 0; z < 32; ++z) {
        for (int x = 0; x < 32; ++x) {
          int h = 0, code = -1;
          if (branch_of(x, z, &h, &code) != 1) continue;
          const int g = r.ground(x, z);
          if (g >= h) continue;
          const int sx = r.column_of(x, z);
          s.boxes.push_back({sx - 16, r.row_of(x, z, h), sx + 16, r.row_of(x, z, g) + 16});
        }
      }
    }
    s.order.clear();
    // Depth grows with x + z, so walking the diagonals from 0 to 31 + 31 = 62 goes from back to
    // front. On diagonal 40, x runs from 9 to 31, which keeps z in the table too.
    for (int sum = 0; sum <= 62; ++sum) {
      for (int x = std::max(0, sum - 31); x <= std::min(sum, 31); ++x) {
        const int z = sum - x;
        int h = 0, code = -1;
        const int branch = branch_of(x, z, &h, &code);
        if (branch != 0) s.order.push_back({branch, x, z, h, code, scene_cell_index(x, z)});
      }
    }
    count_tallies_ahead(r);
    for (size_t k = 0; k < s.order.size(); ++k) {
      // Bound by reference into the order list, which therefore must not change size while cards
      // are drawn.
      const auto& [branch, x, z, h, code, id] = s.order[k];
      if (branch == 1) {
        r.tally = s.ahead_ok ? &s.ahead[k] : nullptr;
        spire_card(r, x, z, h, code, id);
      } else {
        pine_card(r, x, z, h, code, id);
      }
    }
    r.tally = nullptr;
  }
  if (layers && !sw.no_placed) placed_cutouts(r);
  // Comes after the placed shapes, so that the kept outputs include them.
  if (keep == KeepStep::store) keep_store(r);
  if (keep == KeepStep::check) keep_check(r);
  g_layer_bg1_shape.clear();
  g_hidden_prop_pixels.clear();
}

}  // namespace zan_focus_detail

}  // namespace zan
