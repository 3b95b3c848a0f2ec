// Spire-branch cards of the cut-outs pass: spires, pots, rocks, stones,
// stalagmites, top stands and dark outlined objects stood up as one card
// 32 columns wide on the cell's prop ground. Placement and the main fill,
// the card records and feet, the hold-back of taller neighbours' pixels,
// the traced outline and the base of code-86 objects.
#include <algorithm>

#include "zan/layers/cutouts_detail.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/row_pool.h"

namespace zan::cutouts_detail {

namespace {

// {map, cell x, cell z, left step height, right step height}
constexpr int kVSteps[2][5] = {{2, 3, 2, 6, 5}, {7, 15, 7, 3, 2}};

// Ids run row by row over the 96 x 96 grid, whose cells start at -32 on both axes. Cell (3, 2) has
// id 34 * 96 + 35 = 3299, and 3299 % 96 - 32 gives back 3, 3299 / 96 - 32 gives 2.
int cell_x_of(int id) { return id % kSceneGrid - 32; }
int cell_z_of(int id) { return id / kSceneGrid - 32; }

// ---------------------------------------------------------------- BG1 floor

void reset_floor_stats(Run& r) {
  Scratch& s = r.s;
  // Set even when the layers are missing and the counts stay zero, so that `tally_box` does not
  // start the count again for each card.
  s.floor_built = true;
  s.floor_all.assign(kSceneGridCells, 0);
  s.floor_bg1.assign(kSceneGridCells, 0);
  s.tally_all.assign(kSceneGridCells, 0);
  s.tally_bg1.assign(kSceneGridCells, 0);
  // Cleared together with the tallies: this list must name each cell with a nonzero tally, as
  // `tally_box` zeroes just the cells in it.
  s.tally_cells.clear();
}

// Floor pixels per cell over rows [first, end), added to `all` and `bg1`.
void count_floor(const Run& r, int first, int end, int32_t* all, int32_t* bg1) {
  const int16_t* const cells = g_layer_cell.data();
  const uint8_t* const faces = g_layer_face.data();
  const uint8_t* const codes = r.codes;
  const size_t stop = static_cast<size_t>(end) * static_cast<size_t>(r.W);
  for (size_t i = static_cast<size_t>(first) * static_cast<size_t>(r.W); i < stop; ++i) {
    const int c = cells[i];
    // Floor means face 0 of a known cell. The counts are added to what the arrays hold, so the
    // caller zeroes them first; that also lets bands of rows be counted apart and summed.
    if (c < 0 || faces[i] != 0) continue;
    ++all[c];
    bg1[c] += (codes[i] & 15) == 1 ? 1 : 0;
  }
}

void build_floor_stats(Run& r) {
  reset_floor_stats(r);
  if (!r.cell_ok || !r.face_ok) return;
  count_floor(r, 0, r.H, r.s.floor_all.data(), r.s.floor_bg1.data());
}

// With the rule off no floor tally is needed, and `count_tallies_ahead` returns at once.
bool floor_rule_on(const Run& r) { return !r.sw.spire_takes_bg1_floor && r.cell_ok && r.face_ok; }

// The card's own tally of floor pixels per cell inside its box.
void count_tally(const Run& r, const SpireCard& card, std::vector<std::array<int32_t, 3>>& out);

// Loads the card's tally, counted ahead by `count_tallies_ahead` (or here
// when it was not).
void tally_box(Run& r, const SpireCard& card) {
  Scratch& s = r.s;
  if (!s.floor_built) build_floor_stats(r);
  // Undoes the previous card's tally through its list of cells instead of wiping the whole grid,
  // so it has to run before the list is cleared.
  for (int c : s.tally_cells) s.tally_all[static_cast<size_t>(c)] = s.tally_bg1[static_cast<size_t>(c)] = 0;
  s.tally_cells.clear();
  if (r.tally == nullptr) {
    count_tally(r, card, s.own_tally);
    // The pointer stays set after this card. It must be set anew or nulled before the next one, or
    // that card would load these counts.
    r.tally = &s.own_tally;
  }
  for (const auto& [c, on_floor, on_bg1] : *r.tally) {
    s.tally_cells.push_back(c);
    s.tally_all[static_cast<size_t>(c)] = on_floor;
    s.tally_bg1[static_cast<size_t>(c)] = on_bg1;
  }
}

// A BG1 floor pixel of a cell in front drawn mostly in BG1 outside the card
// belongs to that floor, not to the prop.
bool bg1_floor_skips(const Run& r, const SpireCard& card, size_t i) {
  if (g_layer_face[i] != 0) return false;
  const int c = g_layer_cell[i];
  if (c < 0 || c == card.id) return false;
  const int cx = cell_x_of(c), cz = cell_z_of(c);
  // In front means a larger x + z. Cells level with or behind the card never hold a pixel back
  // from it, nor do cells whose ground is higher than the card's.
  if (cx + cz <= card.x + card.z) return false;
  if (r.ground(cx, cz) > card.g) return false;
  // Frame count less the count inside the card's box leaves the floor seen outside it, where the
  // prop's own art cannot distort the share of BG1.
  const int out_all = r.s.floor_all[static_cast<size_t>(c)] - r.s.tally_all[static_cast<size_t>(c)];
  const int out_bg1 = r.s.floor_bg1[static_cast<size_t>(c)] - r.s.tally_bg1[static_cast<size_t>(c)];
  // A quarter on BG1 is enough: with 40 floor pixels outside, 10 on BG1 pass (40 <= 40) and 9 do
  // not (40 > 36). A cell with no floor outside the box gives no evidence, so its pixels stay open
  // to the prop.
  return out_all > 0 && out_all <= 4 * out_bg1;
}

// ---------------------------------------------------------------- taller cells

bool taller_on(const Run& r) { return !r.sw.spire_takes_taller && r.cell_ok && r.rgb != nullptr; }

void build_taller_stats(Run& r) {
  Scratch& s = r.s;
  s.taller_built = true;
  s.cell_pixels.assign(kSceneGridCells, 0);
  s.cell_bg1.assign(kSceneGridCells, 0);
  // An inverted box: the first run found sets all four sides, and a cell without pixels keeps a
  // box that loops over nothing.
  s.cell_box.assign(kSceneGridCells, {r.W, -1, r.H, -1});
  const int16_t* const cells = g_layer_cell.data();
  const uint8_t* const codes = r.codes;
  int32_t* const pixels = s.cell_pixels.data();
  int32_t* const bg1 = s.cell_bg1.data();
  std::array<int32_t, 4>* const boxes = s.cell_box.data();
  // Runs of one cell along a row update its box once.
  for (int row = 0; row < r.H; ++row) {
    const size_t base = static_cast<size_t>(row) * static_cast<size_t>(r.W);
    for (int column = 0; column < r.W;) {
      const int c = cells[base + static_cast<size_t>(column)];
      if (c < 0) {
        ++column;
        continue;
      }
      const int start = column;
      int on_bg1 = 0;
      for (; column < r.W && cells[base + static_cast<size_t>(column)] == c; ++column)
        on_bg1 += (codes[base + static_cast<size_t>(column)] & 15) == 1 ? 1 : 0;
      // `column` now stands one past the run. A run over columns 10 to 14 ends with column 15,
      // adds 5 pixels and gives 14 as the last column.
      pixels[c] += column - start;
      bg1[c] += on_bg1;
      auto& box = boxes[c];
      box[0] = std::min(box[0], start);
      box[1] = std::max(box[1], column - 1);
      box[2] = std::min(box[2], row);
      box[3] = std::max(box[3], row);
    }
  }
}

bool mostly_bg1(const Scratch& s, int c) {
  const int count = s.cell_pixels[static_cast<size_t>(c)];
  // Strictly more than half on BG1: of 10 pixels, 6 pass and 5 do not. Unlike the floor
  // statistics, these counts take in pixels of any face.
  return count > 0 && count < 2 * s.cell_bg1[static_cast<size_t>(c)];
}

bool is_taller(const Scratch& s, int c) { return std::find(s.taller.begin(), s.taller.end(), c) != s.taller.end(); }

void find_taller(Run& r, SpireCard& card) {
  Scratch& s = r.s;
  // The lists are emptied before the rule is tested, so that with the rule off `resolve_taller`
  // finds nothing deferred and returns.
  s.taller.clear();
  s.deferred.clear();
  s.own_colours.clear();
  s.taller_colours.clear();
  card.has_taller = false;
  if (!taller_on(r)) return;
  if (!s.taller_built) build_taller_stats(r);
  for (int row = card.top; row < card.bottom; ++row) {
    for (int column = card.x0; column < card.x1; ++column) {
      const size_t i = r.at(column, row);
      const int c = g_layer_cell[i];
      // The lookups in ready tables come first and drop most of the work; a cell already listed is
      // passed over, so `taller` holds no duplicates.
      if (c < 0 || c == card.id || !mostly_bg1(s, c) || is_taller(s, c)) continue;
      if (!pixel_takes_prop(r.b, static_cast<uint32_t>(i))) continue;
      // Measured against the prop's top, not its ground: a neighbour counts as taller when its
      // ground lies above `card.h`.
      if (r.ground(cell_x_of(c), cell_z_of(c)) <= card.h) continue;
      s.taller.push_back(c);
    }
  }
  card.has_taller = !s.taller.empty();
}

// The list must be sorted; `resolve_taller` sorts both colour lists before the first lookup.
bool sorted_has(const std::vector<uint32_t>& list, uint32_t v) { return std::binary_search(list.begin(), list.end(), v); }

// Pixels of this card among the eight neighbours.
int card_neighbours(const Run& r, const SpireCard& card, size_t i) {
  const int column = static_cast<int>(i % static_cast<size_t>(r.W)), row = static_cast<int>(i / static_cast<size_t>(r.W));
  int count = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const int c = column + dx, y = row + dy;
      if (c < 0 || c >= r.W || y < 0 || y >= r.H) continue;
      const size_t j = r.at(c, y);
      // A card's pixels are recognised by what `Run::write` leaves: prop 0 with the card's depth
      // and level. The depth must therefore not change between the card's writes and this count.
      if (g_layer_prop[j] == 0 && g_layer_xz[j] == card.depth() && g_layer_y[j] == card.level()) ++count;
    }
  }
  return count;
}

void resolve_taller(Run& r, const SpireCard& card) {
  Scratch& s = r.s;
  if (s.deferred.empty()) return;
  // Joins the boxes of the taller cells, so that the search for their colours need not scan the
  // whole frame.
  int bx0 = r.W, bx1 = -1, by0 = r.H, by1 = -1;
  for (int c : s.taller) {
    const auto& box = s.cell_box[static_cast<size_t>(c)];
    bx0 = std::min(bx0, box[0]);
    bx1 = std::max(bx1, box[1]);
    by0 = std::min(by0, box[2]);
    by1 = std::max(by1, box[3]);
  }
  for (int row = by0; row <= by1; ++row) {
    for (int column = bx0; column <= bx1; ++column) {
      const size_t i = r.at(column, row);
      // Colours are sampled where a taller cell shows its own art: BG1 on top, held by no spire
      // card, and outside both this card's box and the boxes in `s.boxes`, where a prop could be
      // what is seen.
      if (r.top(i) != 1 || s.owner[i] != -1 || !is_taller(s, g_layer_cell[i])) continue;
      if (column >= card.x0 && column < card.x1 && row >= card.top && row < card.bottom) continue;
      bool in_box = false;
      for (const PropBox& b : s.boxes) {
        if (column >= b.x0 && column < b.x1 && row >= b.y0 && row < b.y1) {
          in_box = true;
          break;
        }
      }
      if (!in_box) s.taller_colours.push_back(r.colour(i));
    }
  }
  for (auto* list : {&s.own_colours, &s.taller_colours}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  s.list_a.clear();
  s.list_b.clear();
  s.list_c.clear();
  // Sorts the held-back pixels by cell and colour. One outside the taller cells is written at once
  // unless it has a taller cell's colour. In a taller cell, a colour seen just on that cell is
  // dropped for good, one seen on both waits in list_a, one seen just on the prop goes to list_b
  // and one seen on neither to list_c.
  for (uint32_t p : s.deferred) {
    const uint32_t colour = r.colour(p);
    const bool own = sorted_has(s.own_colours, colour), tall = sorted_has(s.taller_colours, colour);
    if (!is_taller(s, g_layer_cell[p])) {
      if (tall)
        s.list_a.push_back(p);
      else
        owner_write(r, card, p);
    } else if (tall) {
      if (own) s.list_a.push_back(p);
    } else {
      (own ? s.list_b : s.list_c).push_back(p);
    }
  }
  // Sweeps: own-coloured pixels next to the card, others well inside it.
  for (bool wrote = true; wrote;) {
    // Each write can give the remaining pixels a new neighbour, so the sweeps repeat until one
    // writes nothing. The lists are in row order: a strip leading down from the card can fill in
    // one sweep, while one leading up gains about a row a sweep. It ends because each write also
    // takes a pixel off a list.
    wrote = false;
    for (auto [list, need] : {std::pair{&s.list_b, 1}, std::pair{&s.list_c, 4}}) {
      size_t keep = 0;
      for (size_t k = 0; k < list->size(); ++k) {
        const uint32_t p = (*list)[k];
        if (card_neighbours(r, card, p) >= need) {
          // A pixel that the owner rule refuses leaves the list as well, and is not tried again.
          if (owner_write(r, card, p)) wrote = true;
        } else {
          (*list)[keep++] = p;
        }
      }
      list->resize(keep);
    }
  }
  // The ambiguous pixels are chosen first and written afterwards. Writing while choosing would let
  // them count as each other's neighbours and spread into the taller cell; this way they add one
  // ring at most.
  s.collected.clear();
  for (uint32_t p : s.list_a)
    if (card_neighbours(r, card, p) >= 1) s.collected.push_back(p);
  for (uint32_t p : s.collected) owner_write(r, card, p);
}

// ---------------------------------------------------------------- main fill

void main_fill(Run& r, SpireCard& card) {
  const bool floor_rule = floor_rule_on(r);
  // Has to come before the loop, as `bg1_floor_skips` subtracts this card's tallies;
  // `records_and_feet` uses the same ones later.
  if (floor_rule) tally_box(r, card);
  Scratch& s = r.s;
  for (int row = card.top; row < card.bottom; ++row) {
    for (int column = card.x0; column < card.x1; ++column) {
      const size_t i = r.at(column, row);
      if (r.awning(i) || r.flame(i)) continue;
      const int top = r.top(i);
      if (top == 1) {
        if (floor_rule && bg1_floor_skips(r, card, i)) continue;
      } else if (top != 0 || r.covered(i)) {
        continue;
      }
      // An odd number, twice the distance from the centre line between columns sx - 1 and sx, so
      // both halves mirror each other: column sx - 16 gives -31, sx - 1 gives -1, sx gives 1 and
      // sx + 15 gives 31.
      const int d = 2 * (column - card.sx) + 1;
      // Cuts the bottom edge to a V: nothing at the two centre columns (2 / 4 = 0), 8 rows at the
      // outermost ones (32 / 4 = 8).
      if (card.notch && row >= card.bottom - (std::abs(d) + 1) / 4) continue;
      if (card.has_taller && top == 1) {
        // With a taller neighbour about, a BG1 pixel of another cell may be that neighbour's art
        // and waits for `resolve_taller`. The prop's own cell supplies the colours that the
        // decision rests on.
        if (g_layer_cell[i] != card.id) {
          s.deferred.push_back(static_cast<uint32_t>(i));
          continue;
        }
        s.own_colours.push_back(r.colour(i));
      }
      owner_write(r, card, i);
    }
  }
}

// Codes whose card may lie flat when its art stops a little above the bottom of the box; see the
// test on `card.bottom - F`.
bool flat_code(int code) {
  switch (code) {
    case 32: case 42: case 50: case 51: case 54: case 56: case 57:
      return true;
    default:
      return false;
  }
}

void records_and_feet(Run& r, SpireCard& card) {
  const Switches& sw = r.sw;
  int F = card.bottom;
  for (int row = std::min(r.H, card.bottom) - 1; row >= card.top && F == card.bottom; --row) {
    for (int column = card.x0; column < card.x1; ++column) {
      if (r.s.owner[r.at(column, row)] == card.id) {
        F = std::min(card.bottom, row + 1);
        break;
      }
    }
  }
  const size_t id = static_cast<size_t>(card.id);
  // Width 0 marks a corner card. An offset moved from 64, as for a stone with a found base, gets
  // no such record.
  if (!sw.flat_front && !sw.flat_card && !card.middle && card.offset == 64 && r.cards_ok)
    g_cutout_cards[id] = {card.sx, 0, 0, 0};
  const bool flat = card.middle_v || (flat_code(card.code) && !sw.stalagmite_flat && !sw.flat_front && !card.outline &&
                                      card.offset == 32 && card.bottom - F >= 6 && card.bottom - F <= 10);
  bool middle_v_card = card.middle_v;
  if (flat) {
    if (r.cards_ok) g_cutout_cards[id] = {card.sx, 32, 0, 0};
    // The foot moves to 8 rows above the bottom, so the V below it ends just at the box's bottom.
    // With a bottom of 120, a foot at 110 to 114 counts as flat and becomes 112.
    F = card.bottom - 8;
    // Lets the V take BG0 floor pixels of the card's own cell, which a middle card is otherwise
    // refused.
    if (!card.steps) middle_v_card = true;
  }
  if (card.steps) {
    const int a = card.steps[3], bh = card.steps[4];
    // The record holds steps above the ground at 16 units a level: heights 6 and 5 over a ground
    // of 4 give 32 and 16.
    if (r.cards_ok) g_cutout_cards[id] = {card.sx, 32, 16 * (a - card.g), 16 * (bh - card.g)};
    const int ra = r.row_of(card.x, card.z, a);
    for (int column = card.x0; column < card.x1; ++column) {
      const int d = 2 * (column - card.sx) + 1;
      const int q = (std::abs(d) + 1) / 4;
      // A level is 8 rows, so the lower right step reaches further down: heights 6 and 5 add 8
      // rows to the right half. The left half tapers from 8 rows at the centre to none at its
      // outer edge.
      const int extra = column >= card.sx ? 8 * (a - bh) : 0;
      for (int row = std::max(0, ra + 8); row < std::min(r.H, ra + 16 - q + extra); ++row) {
        const size_t i = r.at(column, row);
        const int top = r.top(i);
        const bool take = (top == 1 && !r.awning(i) && !r.flame(i)) || (top == 0 && r.cell(i) == card.id);
        // The mark follows the owner rule, so a pixel kept by another card is not marked for this
        // one.
        if (take && owner_write(r, card, i)) r.mark(i);
      }
    }
    return;
  }
  if (sw.flat_front || card.stand) return;
  // Reads the tallies that `main_fill` loaded for this card, so the feet must come after the fill.
  const bool floor_rule = !sw.v_takes_bg1_floor && floor_rule_on(r);
  for (int row = std::max(0, F); row < std::min(r.H, F + 8); ++row) {
    for (int column = card.x0; column < card.x1; ++column) {
      const int d = 2 * (column - card.sx) + 1;
      // The V narrows by four columns a row: at row F the limit is 32 and all 32 columns pass, at
      // row F + 7 it is 4 and just columns sx - 2 to sx + 1 do.
      if (std::abs(d) >= 4 * (F + 8 - row)) continue;
      const size_t i = r.at(column, row);
      const int top = r.top(i);
      bool take = false;
      if (top == 1) {
        // With a taller neighbour, BG1 is left alone here, since `resolve_taller` has yet to
        // decide whose pixels those are.
        take = !r.awning(i) && !r.flame(i) && !card.has_taller && !(floor_rule && bg1_floor_skips(r, card, i));
      } else if (top == 0) {
        // BG0 is taken from the card's own cell alone: its side faces in any case, its floor for a
        // corner card or one turned flat.
        take = !r.awning(i) && r.cell_ok && r.face_ok && g_layer_cell[i] == card.id &&
               (g_layer_face[i] != 0 || middle_v_card || !card.middle);
      }
      if (take && owner_write(r, card, i)) r.mark(i);
    }
  }
}

// ---------------------------------------------------------------- outline

bool dark_blue(const Run& r, size_t i) {
  const int red = r.rgb[3 * i], green = r.rgb[3 * i + 1], blue = r.rgb[3 * i + 2];
  // Needs a colour frame. (40, 50, 60) sums to 150 and passes, (60, 50, 40) fails for its red, and
  // pure black passes.
  return red + green + blue < 200 && red <= blue;
}
bool strongly_blue(const Run& r, size_t i) { return r.rgb[3 * i + 2] > r.rgb[3 * i] + 30; }

// A unit sprite in front of the object, with the layer beneath it.
bool sprite_over(const Run& r, size_t i, int beneath) {
  if (r.top(i) != 4 || !g_bodies_classified || !layer_present(g_layer_blob_prio, r.W, r.H) || g_layer_blob_prio[i] != 0)
    return false;
  if (g_pixel_layers == nullptr || (g_pixel_layers[i] & 15) != 4) return false;
  // The low four bits name the top layer and the high ones the layer beneath: 0x14 is a sprite
  // over BG1.
  return (g_pixel_layers[i] >> 4) == beneath;
}

void outline_card(Run& r, SpireCard& card) {
  Scratch& s = r.s;
  s.traced = true;
  const int rows = std::max(0, card.bottom - card.top);
  // One entry for each row of the box: first column, last column and 0 for a row traced on BG1 or
  // 1 for BG0. A first column of -1 means the row has no run.
  s.runs.assign(static_cast<size_t>(rows), {-1, -1, 0});
  int p = -1, q = -1, last = -1;
  for (int row = card.top; row < card.bottom; ++row) {
    int first = -1, final_column = -1;
    for (int column = card.x0; column < card.x1; ++column) {
      const size_t i = r.at(column, row);
      if (r.top(i) == 1 && dark_blue(r, i)) {
        if (first < 0) first = column;
        final_column = column;
      }
    }
    auto& run = s.runs[static_cast<size_t>(row - card.top)];
    // Two separate dark pixels are needed for an outline; a row with a single one is treated as
    // having none.
    if (first >= 0 && first < final_column) {
      run = {first, final_column, 0};
      p = first;
      q = final_column;
      last = row;
      continue;
    }
    // Rows above the first outlined one stay empty, as there is no span to carry down yet.
    if (p < 0) continue;
    bool bg1 = false;
    for (int column = p; column <= q && !bg1; ++column) bg1 = r.top(r.at(column, row)) == 1;
    // A gap in the outline keeps the last span as long as some BG1 shows inside it.
    if (bg1) {
      run = {p, q, 0};
      last = row;
      continue;
    }
    auto bg0_dark = [&](int column) {
      const size_t i = r.at(column, row);
      return r.top(i) == 0 && dark_blue(r, i);
    };
    // On BG0 the span may widen by up to three columns a side, to the outermost dark pixel. For a
    // span of 100 to 120 it looks at 97 to 99 and at 123 down to 121. `p` and `q` stay as they
    // were, so the widening does not add up from row to row.
    int pp = p, qq = q;
    for (int column = std::max(0, p - 3); column < p; ++column) {
      if (bg0_dark(column)) {
        pp = column;
        break;
      }
    }
    for (int column = std::min(q + 3, r.W - 1); column > q; --column) {
      if (bg0_dark(column)) {
        qq = column;
        break;
      }
    }
    bool blue = false;
    for (int column = pp; column <= qq && !blue; ++column) {
      const size_t i = r.at(column, row);
      blue = r.top(i) == 0 && (dark_blue(r, i) || strongly_blue(r, i));
    }
    // The first row with no blue BG0 pixel in the span ends the object; the rows below keep their
    // empty runs.
    if (qq < pp || !blue) break;
    run = {pp, qq, 1};
    last = row;
  }
  if (last < 0) return;
  const int ground_row = r.row_of(card.x, card.z, card.g);
  // Depth comes from where the outline ends, 4 units a row: 10 rows below the ground row give 40,
  // and 16 or more give 64. It must be set before the writes below, which take their depth from
  // it.
  card.offset = std::clamp(4 * (last - ground_row), 0, 64);
  const bool bases = layer_present(g_layer_base_xz, r.W, r.H) && layer_present(g_layer_base_surface, r.W, r.H) &&
                     layer_present(g_layer_base_y, r.W, r.H);
  for (int row = card.top; row <= last; ++row) {
    const auto& run = s.runs[static_cast<size_t>(row - card.top)];
    if (run[0] < 0) continue;
    for (int column = run[0]; column <= run[1]; ++column) {
      const size_t i = r.at(column, row);
      const int top = r.top(i);
      bool take;
      if (run[2] == 0) {
        // Under an awning or flame card a BG0 pixel is not the object's, so BG1 or a sprite over
        // BG1 is required there.
        if (r.awning(i) || r.flame(i))
          take = top == 1 || sprite_over(r, i, 1);
        else
          take = top == 1 || (top == 0 && !r.covered(i)) || sprite_over(r, i, 1);
      } else {
        take = top == 0 || sprite_over(r, i, 0);
      }
      if (!take) continue;
      // Above the ground row, a base still marked as surface 1 is moved to the back corner of the
      // card's cell at its ground height, and its surface changes to match.
      if (row < ground_row && bases && g_layer_base_surface[i] == 1) {
        g_layer_base_xz[i] = 32 * (card.x + card.z);
        g_layer_base_y[i] = 16 * card.g;
        g_layer_base_surface[i] = 2;
      }
      owner_write(r, card, i);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- code 86

void object_base(Run& r, const SpireCard& card) {
  if (!r.cell_ok) return;
  // Starts 40 rows, or five levels, below the object's top. An object too low for that has no base
  // to add.
  const int r0 = std::max(0, r.row_of(card.x, card.z, card.h) + 40);
  if (r0 >= card.bottom) return;
  bool have_floor = false;
  uint32_t floor = 0;
  if (r.rgb != nullptr) {
    // The most frequent colour of the floor beside the object, the first
    // met winning a tie.
    std::vector<uint32_t>& seen = r.s.collected;
    // Borrows the list that `resolve_taller` uses, which is free again once the card is drawn.
    seen.clear();
    for (int row = r0; row < card.bottom; ++row) {
      for (int column = std::max(0, card.sx - 16); column < std::min(r.W, card.sx + 16); ++column) {
        const size_t i = r.at(column, row);
        // Samples the strips just beside the base, columns sx - 16 to sx - 12 and sx + 12 to sx +
        // 15, and there just the floor at the card's own height.
        if (std::abs(column - card.sx) <= 11 || g_layer_surface[i] != 1 || g_layer_y[i] != 16 * card.g) continue;
        seen.push_back(r.colour(i));
      }
    }
    // Sorting a copy turns the counts into run lengths, while `seen` keeps the scan order that
    // settles a tie: for A, B, B, A both count 2 and A wins. With no samples `have_floor` stays
    // false and no colour is excluded.
    std::vector<uint32_t> sorted(seen);
    std::sort(sorted.begin(), sorted.end());
    std::ptrdiff_t best = 0;
    for (auto it = sorted.begin(); it != sorted.end();) {
      const auto end = std::upper_bound(it, sorted.end(), *it);
      best = std::max(best, end - it);
      it = end;
    }
    for (uint32_t colour : seen) {
      const auto range = std::equal_range(sorted.begin(), sorted.end(), colour);
      if (range.second - range.first == best) {
        floor = colour;
        have_floor = true;
        break;
      }
    }
  }
  const int32_t depth = card.depth(), level = card.level();
  for (int row = r0; row < card.bottom; ++row) {
    for (int column = std::max(0, card.sx - 11); column <= std::min(r.W - 1, card.sx + 11); ++column) {
      const size_t i = r.at(column, row);
      // Takes BG0 pixels that are not prop pixels yet, which is why the card itself is drawn
      // first.
      if (r.top(i) != 0 || g_layer_prop[i] == 0) continue;
      if (have_floor && r.rgb != nullptr && r.colour(i) == floor) continue;
      const int c = g_layer_cell[i];
      if (c >= 0) {
        const int cx = cell_x_of(c), cz = cell_z_of(c);
        // A cell in front with higher ground hides the base, so its pixels stay its own.
        if (cx + cz > card.x + card.z && r.ground(cx, cz) > card.g) continue;
      }
      // Written directly, without the owner rule; the owner table does not learn of these pixels.
      r.write(i, depth, level, static_cast<uint32_t>(card.id));
    }
  }
}

// ---------------------------------------------------------------- one card

namespace {

// Places a spire card: its kind, depth offset, box and steps. Writes
// nothing, so that a lane can place a card ahead of the drawing; answers
// false when the card stands no higher than its ground.
bool place_spire(const Run& r, int x, int z, int h, int code, int id, SpireCard& card, int& top_level) {
  const Switches& sw = r.sw;
  card = SpireCard{};
  card.x = x;
  card.z = z;
  card.h = h;
  card.code = code;
  card.id = id;
  card.g = r.ground(x, z);
  if (h <= card.g) return false;
  switch (code) {
    case 87:
      card.middle = card.outline = true;
      break;
    case 83:
    case 84:
      if (sw.top_stand_lift_all) {
        card.middle = false;
      } else {
        card.middle = card.stand = true;
      }
      break;
    case 42: card.middle = !sw.bush_corner; break;
    case 51: card.middle = !sw.rock_corner; break;
    case 76: card.middle = !sw.pot_corner; break;
    case 54: card.middle = !sw.stalagmite_corner; break;
    case 32: case 56: case 57: case 79: card.middle = true; break;
    default: card.middle = false; break;
  }
  if (sw.spire_middle) card.middle = true;
  // A cell spans 64 depth units from its back corner to its front one, so 32 puts the card through
  // the middle and 64 at the front corner.
  card.offset = card.middle ? 32 : 64;
  top_level = h;
  // A pot's box reaches at most three levels up: on ground 2 a height of 9 is cut to 5.
  if (code == 76 && !sw.pot_from_top) top_level = std::min(h, card.g + 3);
  card.sx = r.column_of(x, z);
  // Clipping can leave x0 at or past x1 for a card off the side of the frame; the column loops
  // then simply do not run.
  card.x0 = std::max(0, card.sx - 16);
  card.x1 = std::min(r.W, card.sx + 16);
  card.top = std::max(0, r.row_of(x, z, top_level));
  const int ground_row = r.row_of(x, z, card.g);
  // 16 rows below the ground row is the cell's front corner on the ground; a stand stops at 8, the
  // cell's centre.
  card.bottom = std::min(r.H, ground_row + 16);
  if (card.stand) card.bottom = std::min(r.H, ground_row + 8);
  if (code == 50 && !sw.stone_corner && card.top < card.bottom) {
    int lowest = -1;
    for (int row = card.bottom - 1; row >= card.top && lowest < 0; --row)
      for (int column = std::max(0, card.sx - 8); column < std::min(r.W, card.sx + 8); ++column)
        if (r.top(r.at(column, row)) == 1) {
          lowest = row;
          break;
        }
    // A stone's depth follows its lowest BG1 row within 8 columns of the centre: 9 rows below the
    // ground row gives 9 * 4 + 4 = 40. With no BG1 found the offset stays as it was.
    if (lowest >= 0) card.offset = std::clamp((lowest - ground_row) * 4 + 4, 16, 64);
  }
  // Comes after the choices by code, so that these cells and the step cells below end at offset 32
  // whatever their code gave.
  if (is_middle_v_cell(r.b.map_id, x, z)) {
    card.middle_v = true;
    card.offset = 32;
    card.notch = !sw.middle_v_cliff;
  }
  if (!sw.no_v_steps) {
    for (const int* row : kVSteps) {
      if (row[0] == r.b.map_id && row[1] == x && row[2] == z) {
        card.steps = row;
        card.offset = 32;
      }
    }
  }
  return true;
}

// Whether the drawing of this card runs the main fill (and asks for its tally).
bool fills(const Run& r, const SpireCard& card) {
  // Must mirror the branches at the end of `spire_card`: a card refused here gets an empty list in
  // `ahead`, with nothing counted.
  return drawn_cutout_at(r.b.map_id, card.code, card.x, card.z) == nullptr && !(card.outline && r.rgb != nullptr);
}

// The calling lane's scratch with its cell counters.
Scratch& lane_scratch() {
  Scratch& lane = thread_scratch();
  // Made once a lane and zero between cards, as `count_tally` relies on finding zeros and puts
  // them back.
  if (lane.lane_all.empty()) {
    lane.lane_all.assign(kSceneGridCells, 0);
    lane.lane_bg1.assign(kSceneGridCells, 0);
  }
  return lane;
}
void warm_lane() { lane_scratch(); }

// One card's tally into `out`, counted on the calling lane.
void count_tally(const Run& r, const SpireCard& card, std::vector<std::array<int32_t, 3>>& out) {
  Scratch& lane = lane_scratch();
  out.clear();
  const int16_t* const cells = g_layer_cell.data();
  const uint8_t* const faces = g_layer_face.data();
  int32_t* const all = lane.lane_all.data();
  int32_t* const bg1 = lane.lane_bg1.data();
  for (int row = card.top; row < std::min(r.H, card.bottom); ++row) {
    for (int column = card.x0; column < card.x1; ++column) {
      const size_t i = r.at(column, row);
      const int c = cells[i];
      if (faces[i] != 0 || c < 0 || c == card.id) continue;
      // A zero counter means the cell is met for the first time, so each cell is listed once, in
      // scan order. The card's own cell is left out, as `bg1_floor_skips` never asks about it.
      if (all[c] == 0) out.push_back({c, 0, 0});
      ++all[c];
      bg1[c] += r.top(i) == 1 ? 1 : 0;
    }
  }
  for (auto& e : out) {
    const size_t c = static_cast<size_t>(e[0]);
    e[1] = all[c];
    e[2] = bg1[c];
    // Zeroes just the cells touched, ready for the next card on this lane.
    all[c] = bg1[c] = 0;
  }
}

}  // namespace

void count_tallies_ahead(Run& r) {
  Scratch& s = r.s;
  // Stays false on the early return, and turns true once the tallies are complete.
  s.ahead_ok = false;
  if (!floor_rule_on(r) || s.order.empty()) return;
  if (s.ahead.size() < s.order.size()) s.ahead.resize(s.order.size());
  const auto one = [&](size_t k) {
    auto& out = s.ahead[k];
    out.clear();
    const auto& [branch, x, z, h, code, id] = s.order[k];
    // Entries of other branches keep an empty list, so that `ahead` has the same indices as
    // `order`.
    if (branch != 1) return;
    SpireCard card;
    int top_level = 0;
    if (!place_spire(r, x, z, h, code, id, card, top_level) || !fills(r, card)) return;
    count_tally(r, card, out);
  };
  const int count = static_cast<int>(s.order.size());
  const int lanes = row_pool_lanes();
  if (lanes <= 1) {
    // With one lane the floor statistics are not built here; the first `tally_box` does that.
    for (int k = 0; k < count; ++k) one(static_cast<size_t>(k));
    s.ahead_ok = true;
    return;
  }
  // Every lane's counters are made on the first run, whichever lanes its
  // cards happen to reach, so that a later frame allocates none.
  static bool lanes_ready = false;
  if (!lanes_ready) {
    row_pool_each_lane(warm_lane);
    lanes_ready = true;
  }
  // The frame's floor statistics in bands of rows, one a lane, beside the
  // cards' tallies; the bands are summed afterwards.
  const int bands = lanes, band_rows = (r.H + bands - 1) / bands;
  if (s.floor_parts.size() < static_cast<size_t>(bands)) s.floor_parts.resize(static_cast<size_t>(bands));
  // The first `bands` items are row bands and the rest cards: with 4 lanes, item 6 is card 2. Each
  // item writes a part or list of its own, so the lanes need no lock.
  row_pool_for(bands + count, 1, row_body_with_capture([&](int, int first, int end) {
    for (int k = first; k < end; ++k) {
      if (k >= bands) {
        one(static_cast<size_t>(k - bands));
        continue;
      }
      auto& part = s.floor_parts[static_cast<size_t>(k)];
      part[0].assign(kSceneGridCells, 0);
      part[1].assign(kSceneGridCells, 0);
      // The band height is rounded up and the ends are cut to the frame: 160 rows on 3 lanes give
      // 0 to 54, 54 to 108 and 108 to 160.
      count_floor(r, std::min(r.H, k * band_rows), std::min(r.H, (k + 1) * band_rows), part[0].data(), part[1].data());
    }
  }));
  // Zeroes the totals before the bands are added and marks them as built, so that `tally_box` does
  // not count the frame again.
  reset_floor_stats(r);
  for (int k = 0; k < bands; ++k) {
    const auto& part = s.floor_parts[static_cast<size_t>(k)];
    for (size_t c = 0; c < static_cast<size_t>(kSceneGridCells); ++c) {
      s.floor_all[c] += part[0][c];
      s.floor_bg1[c] += part[1][c];
    }
  }
  s.ahead_ok = true;
}

void spire_card(Run& r, int x, int z, int h, int code, int id) {
  const Switches& sw = r.sw;
  SpireCard card;
  int top_level = h;
  if (!place_spire(r, x, z, h, code, id, card, top_level)) return;
  const size_t cell = static_cast<size_t>(id);
  // A corner card is open in front when neither cell before it, (x + 1, z) or (x, z + 1), rises
  // above its ground. Cells without a height are passed over; if both are, m stays -1.
  if (!card.middle && !sw.spire_corner_depth) {
    int m = -1;
    for (const auto& [nx, nz] : {std::pair{x + 1, z}, std::pair{x, z + 1}}) {
      int v = r.b.cell_height(nx, nz);
      if (v == -1) continue;
      if (r.b.extra_heights != nullptr && scene_cell_in_grid(nx, nz)) {
        const int o = r.b.extra_heights[scene_cell_index(nx, nz)];
        // A height of zero or more in the extra table replaces the map's own; a negative one
        // leaves it.
        if (o >= 0) v = o;
      }
      m = std::max(m, v);
    }
    g_cutout_open_front[cell] = m <= card.g ? 1 : 0;
  }
  if (card.stand) {
    for (int row = std::max(0, card.bottom); row < std::min(r.H, card.bottom + 16); ++row)
      for (int column = card.x0; column < card.x1; ++column) g_layer_stand[r.at(column, row)] = 1;
  }
  // After the test above, so that a step card counts as open whatever stands before it.
  if (card.steps) g_cutout_open_front[cell] = 1;
  // Set before the drawing, as the owner rule compares the centres of the cards that claim a
  // pixel.
  r.s.centres[cell] = {card.sx, (card.top + card.bottom) / 2};

  if (const DrawnCutoutRecord* drawn = drawn_cutout_at(r.b.map_id, code, x, z)) {
    drawn_spire(r, card, *drawn, top_level);
  } else if (card.outline && r.rgb != nullptr) {
    outline_card(r, card);
  } else {
    // The order matters: `find_taller` decides which pixels the fill holds back, the fill leaves
    // the owners and tallies that the feet read, and the held-back pixels come last because they
    // join by touching what is already written, feet included.
    find_taller(r, card);
    main_fill(r, card);
    records_and_feet(r, card);
    resolve_taller(r, card);
  }
  if (code == 86) object_base(r, card);
}

}  // namespace zan::cutouts_detail
