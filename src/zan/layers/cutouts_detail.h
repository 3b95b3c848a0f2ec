// The cut-out pass's shared state within one run: the frame, the switches,
// the per-thread scratch, and the pixel rules every card family uses.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "zan/layers/cutouts.h"
#include "zan/scene/cutout_tables.h"

namespace zan::cutouts_detail {

using zan_focus_detail::SceneBuild;

// Every switch of the pass, read once per process.
struct Switches {
  bool spire_props = true, pot_props = true, later_wins = false, no_placed = false;
  // Spire placement and fill.
  bool spire_middle = false, bush_corner = false, rock_corner = false, pot_corner = false, stalagmite_corner = false;
  bool top_stand_lift_all = false, spire_corner_depth = false, pot_from_top = false, stone_corner = false;
  bool middle_v_cliff = false, no_v_steps = false, spire_takes_bg1_floor = false, spire_takes_taller = false;
  // Records and feet.
  bool flat_front = false, flat_card = false, stalagmite_flat = false, v_takes_bg1_floor = false;
  // Pines and bushes.
  bool bush_flat_card = false, pine_later_takes = false, pine_spread = false, pine_no_bg0 = false;
  // Masks.
  bool drawn_corner = false;
  // The keep of a still camera (ZAN_CUTOUT_KEEP=0 off) and its check
  // (ZAN_CUTOUT_KEEP_CHECK: a kept frame is drawn again and compared).
  bool keep = true, keep_check = false;
};
const Switches& switches();

// What the run reads besides the per-pixel layers and the tables, for the
// keep: the frame, the view, the map and its set-up, which layers there are.
struct KeepScalars {
  int32_t W = 0, H = 0, screen_x = 0, screen_y = 0, origin_x = 0, origin_y = 0, map_id = -1;
  uint32_t env = 0;  // the switches' generation
  bool byte_props = false, bg1_props = false, onmap_only = false, layers = false, cell_ok = false, face_ok = false;
  bool ewram = false, rgb = false, extra = false, sampler = false;
  // The memo is sampled by the build's own ground heights, which read only
  // the cell table, the extra heights, the record answers and the scalars
  // above: with those the same, so is every height it holds or will hold.
  bool own_sampler = false;
  bool operator==(const KeepScalars&) const = default;
};

// The kept run of a still camera: every input it read and every output it
// left. A run whose inputs are all the same takes the outputs instead of
// drawing the cards again.
struct Keep {
  bool valid = false;
  KeepScalars last, scalars;  // the run before; the kept run
  // Inputs: the map's cell table, the extra heights, each tile byte's
  // record answers (prop kind, record id, marked), the ground heights the
  // memo held after the run, and the layers as the run found them (after
  // the flame cards).
  std::vector<uint8_t> cells;
  std::vector<int32_t> extra, records, grounds;
  std::vector<int32_t> answers;  // this run's record answers, to compare
  std::vector<uint8_t> codes, rgb, awning, flame, covered, face, surface_in, prop_in;
  std::vector<int16_t> cell;
  std::vector<int32_t> xz_in, y_in;
  std::vector<uint32_t> prop_id_in;
  // An outline card also reads the bases, the body priorities and the
  // pixel layers (and writes the bases).
  bool traced = false, bodies = false, pixel_layers_on = false;
  std::vector<int32_t> base_xz_in, base_y_in;
  std::vector<uint8_t> base_surface_in, blob_prio, pixel_layers;
  // Outputs: the pixels the run changed in the layers it found (the inputs
  // above), and the layers it made whole.
  struct Changed {
    uint32_t i;
    int32_t xz, y;
    uint32_t prop_id;
    uint8_t surface, prop;
  };
  std::vector<Changed> changed;
  std::vector<uint8_t> mark, stand, base_surface;
  std::vector<uint32_t> seeds;
  std::vector<int32_t> base_xz, base_y;
  std::vector<CutoutCard> cards;
  std::vector<uint8_t> open_front;
  std::vector<PineApex> apex;
  // Settled runs, runs that took the kept outputs, checks, checks with a
  // difference.
  long counters[4] = {0, 0, 0, 0};
};

struct Scratch {
  std::vector<int32_t> owner;                     // per pixel: spire card's cell id, -1 none
  std::vector<std::array<int32_t, 2>> centres;    // per cell: column, middle row
  std::vector<PropBox> boxes;
  // Floor statistics of the BG1-floor rule (once a run) and a card's tally.
  bool floor_built = false;
  std::vector<int32_t> floor_all, floor_bg1, tally_all, tally_bg1;
  std::vector<int32_t> tally_cells;
  // Cell statistics of the taller-cell logic (once a run) and a card's lists.
  bool taller_built = false;
  std::vector<int32_t> cell_pixels, cell_bg1;
  std::vector<std::array<int32_t, 4>> cell_box;  // first column, last column, first row, last row
  std::vector<int32_t> taller;
  std::vector<uint32_t> deferred, own_colours, taller_colours, list_a, list_b, list_c, collected;
  // Outline runs, one a row of the card's box.
  std::vector<std::array<int32_t, 3>> runs;
  // Visible pixels of a mask.
  std::vector<uint32_t> mask_pixels;
  // The run's prop cells in drawing order: branch (1 spire, 2 card), x, z,
  // height, code, cell id.
  std::vector<std::array<int32_t, 6>> order;
  // Floor tallies of the spire cards counted ahead, one list a cell in
  // `order` (grown, never shrunk, so a steady frame allocates nothing);
  // `ahead_ok` says they were counted this run.
  std::vector<std::vector<std::array<int32_t, 3>>> ahead;  // cell, floor pixels, on BG1
  bool ahead_ok = false;
  std::vector<std::array<int32_t, 3>> own_tally;  // a card's tally when not counted ahead
  // A lane's counters while it counts a card's tally.
  std::vector<int32_t> lane_all, lane_bg1;
  // The floor statistics of one band of rows, counted on a lane: floor
  // pixels and those on BG1, per cell.
  std::vector<std::array<std::vector<int32_t>, 2>> floor_parts;
  // An outline card ran this run (it reads and writes the bases).
  bool traced = false;
  Keep keep;
};
// The calling thread's scratch.
Scratch& thread_scratch();

// One run of the pass over one frame.
struct Run {
  SceneBuild& b;
  Scratch& s;
  const Switches& sw;
  int W, H;
  size_t n;
  int L, T, OX, OY;
  const uint8_t* codes;
  const uint8_t* rgb;  // may be null
  bool cell_ok, face_ok, cards_ok;
  // The tally of the card being drawn when it was counted ahead, else null.
  const std::vector<std::array<int32_t, 3>>* tally = nullptr;

  int top(size_t i) const { return codes[i] & 15; }
  bool awning(size_t i) const { return i < g_layer_awning.size() && g_layer_awning[i] != 0; }
  bool flame(size_t i) const { return i < g_layer_flame.size() && g_layer_flame[i] != 0; }
  bool covered(size_t i) const { return i < g_layer_covered.size() && g_layer_covered[i] != 0; }
  int cell(size_t i) const { return cell_ok ? g_layer_cell[i] : -1; }
  uint32_t colour(size_t i) const {
    return static_cast<uint32_t>(rgb[3 * i]) | static_cast<uint32_t>(rgb[3 * i + 1]) << 8 |
           static_cast<uint32_t>(rgb[3 * i + 2]) << 16;
  }
  size_t at(int column, int row) const { return static_cast<size_t>(row) * static_cast<size_t>(W) + static_cast<size_t>(column); }
  int column_of(int x, int z) const { return L + OX + 16 * (x - z); }
  int row_of(int x, int z, int level) const { return T + OY + 8 * (x + z - level); }
  // The prop ground of a grid cell, -1 off the grid.
  int ground(int x, int z) const;

  // Writes a cut-out pixel of a card.
  void write(size_t i, int32_t depth, int32_t height, uint32_t id) const {
    g_layer_xz[i] = depth;
    g_layer_y[i] = height;
    g_layer_surface[i] = 2;
    g_layer_prop[i] = 0;
    g_layer_prop_id[i] = id;
  }
  void mark(size_t i) const { g_layer_cutout_mark[i] = 1; }
};

// A spire-branch card as placed.
struct SpireCard {
  int x, z, h, code, id, g;
  int sx, x0, x1, top, bottom;
  int offset = 64;
  bool middle = false, stand = false, outline = false, middle_v = false, notch = false;
  const int* steps = nullptr;  // {map, x, z, left height, right height}
  bool has_taller = false;
  int32_t depth() const { return 32 * (x + z) + offset; }
  int32_t level() const { return 16 * g; }
};

// The spire owner rule: writes the pixel unless another spire card whose
// centre lies nearer holds it (a stand card writes nothing from its bottom
// row down). Answers whether it wrote.
bool owner_write(const Run& r, const SpireCard& card, size_t i, int32_t depth);
inline bool owner_write(const Run& r, const SpireCard& card, size_t i) { return owner_write(r, card, i, card.depth()); }

// The keep, around one run: `keep_begin` before anything is reset says
// what to do (and on `store` saves the inputs as they are now);
// `keep_restore` puts the kept outputs in place; after a run `keep_store`
// keeps it and `keep_check` compares it with the kept outputs.
enum class KeepStep { run, store, restore, check };
KeepStep keep_begin(Run& r);
void keep_restore(const Run& r);
void keep_store(Run& r);
void keep_check(const Run& r);
// The calling thread's counters: settled runs, kept, checks, differences.
void keep_counters(long out[4]);

void spire_card(Run& r, int x, int z, int h, int code, int id);
// Counts the floor tallies of the spire cards in `order` that the main fill
// will ask for, over the row pool when there is enough of them. They read
// only the cell, face and layer codes, which no card writes.
void count_tallies_ahead(Run& r);
void pine_card(Run& r, int x, int z, int h, int code, int id);
// Masks: a spire card's drawn record, a card-branch cell's, the map's
// placed shapes.
void drawn_spire(Run& r, SpireCard& card, const DrawnCutoutRecord& record, int top_level);
void drawn_card(Run& r, int x, int z, int h, int g, int id, const DrawnCutoutRecord& record);
void placed_cutouts(Run& r);
// The base of a code-86 object.
void object_base(Run& r, const SpireCard& card);

}  // namespace zan::cutouts_detail
