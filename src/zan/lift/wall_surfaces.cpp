/*
 * Moves wall pixels that stand off the surface behind them into 32 by 32 scene blocks, and writes
 * that rear surface into the ground layers. One call runs its passes in a fixed order: mark the
 * wanted pixels, vote on which belong with their surroundings, split each square into pieces, give
 * each piece a block, then fill. Each pass reads what the one before it finished. They share one
 * thread's scratch buffers, reached through the frame record that is passed to each of them.
 */
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/lift/block_atlas.h"
#include "zan/lift/models.h"
#include "zan/lift/props_and_walls.h"
#include "zan/scene/byte_scan.h"
#include "zan/scene/byte_words.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/stage_timer.h"
#include "zan/settings/enhancements.h"

namespace zan {

namespace {

// A switch that is on whenever its variable exists (read again after a
// test resets the environment).
bool env_set(EnvOnce<bool>& once, const char* name) {
  return once.get([name] { return env_switch(name, EnvSwitch::OnWhenSet); });
}

int absolute(int v) { return v < 0 ? -v : v; }

// Rows per band. The band number picks a list in band_candidates and band_seeds, so the chunk size
// given to run_rows and the band count must both come from this constant.
constexpr int kBand = 8;
// How far above and below itself a candidate looks in its own column for a colour to borrow.
constexpr int kSearchRows = 48;

// Kept between calls so the vectors hold on to their storage. That leaves old contents in place:
// want is zeroed for each call, while inlay and piece are meaningful only at pixels that are
// wanted now.
struct WallScratch {
  // One byte per pixel, 0 or 1; the later passes walk it with skip_bytes to jump over runs of
  // zeros.
  std::vector<uint8_t> want;
  // One list per band, so rows running at the same time do not push into the same vector.
  std::vector<std::vector<uint32_t>> band_candidates;
  std::vector<uint32_t> candidates;
  // 1 where the surroundings match the front surface, 2 where they match the rear one or tie, 0
  // where nothing nearby voted.
  std::vector<uint8_t> inlay;
  std::vector<std::vector<uint32_t>> band_seeds;
  std::vector<uint32_t> spread;
  // -1 off the model, 0 not reached yet, otherwise a group number that counts from 1 within its
  // own square.
  std::vector<int32_t> piece;
  // May be longer than the current frame needs after a larger one, so loops stop at C * R and not
  // at its size.
  std::vector<WallSquare> squares;
  std::vector<int32_t> least;  // a square's least depth per piece
  std::vector<uint8_t> seen;
};
// Row functions must go through WallFrame::s. On a pool lane this name would mean that lane's own
// scratch, not the caller's.
thread_local WallScratch t_walls;
thread_local std::vector<uint32_t> t_flood;

// What one call knows before the row work starts.
struct WallFrame {
  // C and R count the 32-pixel squares across and down, rounded up: a width of 100 gives C = 4.
  int W, H, C, R, map;
  bool fx, map84, any_layer, model_pieces, under_known, top_marks, ao_swap;
  bool zone, awning, model_code, over_mask;
  bool no_inlay, same_under, any_back;
  const uint8_t* layers;
  // May be null. under_known is set only when this is not.
  const uint8_t* frame_rgb;
  const uint8_t* under;
  WallScratch* s;

  // The model layer stores the part index plus one, with 0 for no model, hence the subtraction. It
  // needs the model layer to be present.
  bool marked(size_t i) const {
    const uint8_t m = g_layer_model[i];
    return m != 0 && model_part_marked(map, m - 1) != 0;
  }
  // Test under_known first: it vouches for both the frame colours and the size of the under buffer
  // that are indexed here.
  bool under_same(size_t i) const {
    return under[3 * i] == frame_rgb[3 * i] && under[3 * i + 1] == frame_rgb[3 * i + 1] &&
           under[3 * i + 2] == frame_rgb[3 * i + 2];
  }
  // Whether pixel i belongs to the piece of `group`.
  bool in_piece(size_t i, int32_t group) const {
    // This test has to come before the piece lookup, because at unwanted pixels piece may still
    // hold a group from an earlier frame.
    if (!s->want[i]) return false;
    if (top_marks && g_layer_top_mark[i] != 0) return false;
    return !model_pieces || s->piece[i] == group;
  }
  // The ends are exclusive and clipped to the frame: at W = 100, square 3 covers columns 96 to 100
  // and is 4 wide.
  void square_box(int sq, int* x0, int* y0, int* x1, int* y1) const {
    *x0 = 32 * (sq % C);
    *y0 = 32 * (sq / C);
    *x1 = *x0 + 32 < W ? *x0 + 32 : W;
    *y1 = *y0 + 32 < H ? *y0 + 32 : H;
  }
};

// Runs body over chunks of `rows`, pooled or in chunk order here.
void run_rows(bool parallel, int rows, int chunk, const RowBody& body) {
  if (parallel) {
    row_pool_for(rows, chunk, row_body_with_capture(body));
    return;
  }
  // The last chunk is cut short: 20 rows in chunks of 8 become 0 to 8, 8 to 16 and 16 to 20,
  // numbered 0, 1 and 2. Callers use that number as the band index.
  for (int k = 0, first = 0; first < rows; ++k, first += chunk) body(k, first, first + chunk < rows ? first + chunk : rows);
}

// Marks the wanted pixels of one band and lists those that also need a borrowed colour. It writes
// only its own rows of the mask and its own band's list, which is what lets the bands run at once.
void want_rows(const WallFrame& frame, int band, int first, int end) {
  const WallFrame f = frame;  // a local copy the stores below cannot alias
  WallScratch& s = *f.s;
  std::vector<uint32_t>& list = s.band_candidates[static_cast<size_t>(band)];
  list.clear();
  // Raw pointers: the byte stores into the want mask would otherwise make
  // every layer's storage be reloaded for each pixel.
  uint8_t* const want = s.want.data();
  const uint8_t* const lift = g_layer_lift.data();
  const uint8_t* const prop = g_layer_prop.data();
  const uint8_t* const surface = g_layer_surface.data();
  const uint8_t* const zone = f.zone ? g_layer_stand.data() : nullptr;
  const uint8_t* const awning = f.awning ? g_layer_awning.data() : nullptr;
  const uint8_t* const model_code = f.model_code ? g_layer_model_code.data() : nullptr;
  const uint8_t* const over_mask = f.over_mask ? g_model_over_mask.data() : nullptr;
  // Null without the layer. The fx and map84 rules below index it with no null test, which holds
  // because both flags are set only when the model layer is present.
  const uint8_t* const model = f.model_pieces ? g_layer_model.data() : nullptr;
  const uint8_t* const back = g_layer_back.data();
  const int32_t* const xz = g_layer_xz.data();
  const int32_t* const ys = g_layer_y.data();
  const int32_t* const bxz = g_layer_bxz.data();
  const int32_t* const bys = g_layer_by.data();
  // The first rule that returns settles the pixel. A pixel that returns unmarked keeps the zero
  // the caller put in the mask.
  const auto pixel = [&](size_t i) {
    const int L = f.layers[i];
    // Once any of the optional layers is in play, a pixel with other low bits can still qualify,
    // so this early way out is closed.
    if (!f.any_layer && (L & 15) != 1) return;
    // Pixels that an earlier step already lifted or gave to a prop are left alone, as are those
    // with no surface.
    if (lift[i] != 0 || prop[i] != kLayerNoProp || surface[i] == 0) return;
    if (f.zone && zone[i] != 0) return;
    const bool aw = f.awning && awning[i] == 2;
    const bool mc = f.model_code && model_code[i] != 0;
    const bool ms = f.over_mask && over_mask[i] != 0;
    const int dxz = xz[i] - bxz[i], dy = ys[i] - bys[i];
    bool model_rule = true;  // step 5 applies
    if (f.fx && model[i] != 0) {
      // A marked part skips the depth test. With a zero upper half it is wanted outright.
      // Otherwise it is only a candidate, and without frame colours to borrow from it is not
      // wanted at all.
      if (f.marked(i) && (L & 15) == 1 && back[i] != 0) {
        if ((L >> 4) == 0) {
          want[i] = 1;
        } else if (f.frame_rgb != nullptr) {
          want[i] = 1;
          list.push_back(static_cast<uint32_t>(i));
        }
        return;
      }
    } else if (f.fx) {
      model_rule = false;
    }
    if (model_rule && f.map84 && model[i] != 0 && L == 0x51 && back[i] == 2 && f.frame_rgb != nullptr &&
        (absolute(dxz) > 8 || absolute(dy) > 8)) {
      want[i] = 1;
      list.push_back(static_cast<uint32_t>(i));
      return;
    }
    // Codes above 2 are wanted whatever their depth, while codes 1 and 2 still have to pass the
    // depth test below.
    if (mc) {
      if (model_code[i] > 2) {
        want[i] = 1;
        return;
      }
    } else if (!aw && !ms && L != 0x01) {
      return;
    }
    // Front and rear must differ by more than 8 in at least one measure: dxz = 8 with dy = -8 is
    // rejected, dy = 9 goes on.
    if (back[i] == 0 || (absolute(dxz) <= 8 && absolute(dy) <= 8)) return;
    // Here the offsets keep their sign, so only a front that is larger than the rear counts. With
    // none of the other conditions met, dy = 12 and dxz = 20 leave the pixel out, while dy = 17
    // takes it.
    if (f.any_back || f.map == 36 || back[i] == 2 || (f.model_pieces && model[i] != 0) || dy > 16 || dxz > 32)
      want[i] = 1;
  };
  // A pixel can be wanted only with layer code 0x01 on top, a model pixel or
  // code, an awning side or the model's over mask (every other pixel stops
  // at the code test above): eight pixels with none of these pass at once.
  const size_t begin = static_cast<size_t>(first) * f.W, stop = static_cast<size_t>(end) * f.W;
  size_t i = begin;
  for (; i + 8 <= stop; i += 8) {
    uint64_t maybe = bytes_equal(word_at(f.layers, i), 0x01);
    if (model != nullptr) maybe |= bytes_nonzero(word_at(model, i));
    if (model_code != nullptr) maybe |= bytes_nonzero(word_at(model_code, i));
    if (awning != nullptr) maybe |= bytes_equal(word_at(awning, i), 0x02);
    if (over_mask != nullptr) maybe |= bytes_nonzero(word_at(over_mask, i));
    // Turns the lowest set bit into a byte position: bit 23 gives 23 >> 3 = 2, so pixel i + 2. The
    // loop makes one call per set bit, so a second bit in the same byte would list a candidate
    // twice.
    for (; maybe != 0; maybe &= maybe - 1) pixel(i + static_cast<size_t>(std::countr_zero(maybe) >> 3));
  }
  // The band is scanned as one run across row ends, so at most seven pixels are left for this
  // loop.
  for (; i < stop; ++i) pixel(i);
}

// Every list with the room of the largest: a band or square that gets
// more entries as the view moves takes no new storage.
template <class T>
void share_room(std::vector<std::vector<T>>& lists) {
  size_t room = 0;
  for (const std::vector<T>& list : lists) room = std::max(room, list.capacity());
  for (std::vector<T>& list : lists) list.reserve(room);
}

// Lets the still pixels in a 5 by 5 window vote on whether a wanted pixel belongs with its front
// or its rear surface. Pixels that get a vote become the seeds from which the caller spreads the
// marks.
void inlay_rows(const WallFrame& frame, int band, int first, int end) {
  const WallFrame f = frame;
  WallScratch& s = *f.s;
  std::vector<uint32_t>& seeds = s.band_seeds[static_cast<size_t>(band)];
  seeds.clear();
  const uint8_t* const want = s.want.data();
  uint8_t* const inlay = s.inlay.data();
  const uint8_t* const lift = g_layer_lift.data();
  const uint8_t* const surface = g_layer_surface.data();
  const int32_t* const xz = g_layer_xz.data();
  const int32_t* const ys = g_layer_y.data();
  const int32_t* const bxz = g_layer_bxz.data();
  const int32_t* const bys = g_layer_by.data();
  for (int row = first; row < end; ++row) {
    const size_t row_start = static_cast<size_t>(row) * f.W, row_end = row_start + f.W;
    for (size_t i = skip_bytes(want, row_start, row_end, 0); i < row_end; i = skip_bytes(want, i + 1, row_end, 0)) {
      const int col = static_cast<int>(i - row_start);
      const int32_t y_i = ys[i], xz_i = xz[i], by_i = bys[i], bxz_i = bxz[i];
      int near_front = 0, near_back = 0;
      for (int y = row - 2; y <= row + 2; ++y) {
        if (y < 0 || y >= f.H) continue;
        for (int x = col - 2; x <= col + 2; ++x) {
          if (x < 0 || x >= f.W) continue;
          const size_t q = static_cast<size_t>(y) * f.W + x;
          // Wanted or lifted neighbours do not vote, since they are leaving the picture too and
          // say nothing about what stays around the pixel.
          if (want[q] || lift[q] != 0 || surface[q] == 0) continue;
          // A neighbour matches within 6 in y and 16 in xz. Where front and rear lie close
          // together it can count for both.
          if (absolute(ys[q] - y_i) <= 6 && absolute(xz[q] - xz_i) < 17) ++near_front;
          if (absolute(ys[q] - by_i) <= 6 && absolute(xz[q] - bxz_i) < 17) ++near_back;
        }
      }
      if (near_front + near_back > 0) {
        // The front needs a strict majority: 3 against 3 gives 2.
        inlay[i] = near_back < near_front ? 1 : 2;
        seeds.push_back(static_cast<uint32_t>(i));
      } else {
        // The zero must be written, because the buffer is not cleared between calls and the
        // spreading step takes 0 to mean unmarked.
        inlay[i] = 0;
      }
    }
  }
}

// The group of a square's first piece: the pixels off the model, or the
// whole square without model pieces.
int32_t first_piece_group(const WallFrame& f) { return f.model_pieces ? -1 : 0; }

// Rebuilds one square's piece list from the mask. Without a model layer the square is a single
// piece. With one, the pixels off the model share a piece and each connected patch of a model gets
// its own.
void piece_square(const WallFrame& f, int sq) {
  WallScratch& s = *f.s;
  WallSquare& square = s.squares[static_cast<size_t>(sq)];
  square.pieces.clear();
  square.patches.clear();
  square.lifted = 0;
  int x0, y0, x1, y1;
  f.square_box(sq, &x0, &y0, &x1, &y1);
  const uint8_t* const want = s.want.data();
  int32_t groups = 0;
  if (f.model_pieces) {
    std::vector<uint32_t>& stack = t_flood;
    int32_t* const piece = s.piece.data();
    const uint8_t* const model = g_layer_model.data();
    const int32_t* const xz = g_layer_xz.data();
    const int32_t* const ys = g_layer_y.data();
    // Every wanted pixel in the square must be zeroed before the flood starts, or a group left
    // from an earlier frame would look as if it had been visited.
    for (int y = y0; y < y1; ++y) {
      const size_t row = static_cast<size_t>(y) * f.W, row_end = row + x1;
      for (size_t i = skip_bytes(want, row + x0, row_end, 0); i < row_end; i = skip_bytes(want, i + 1, row_end, 0))
        piece[i] = 0;
    }
    for (int y = y0; y < y1; ++y) {
      const size_t row = static_cast<size_t>(y) * f.W, row_end = row + x1;
      for (size_t i = skip_bytes(want, row + x0, row_end, 0); i < row_end; i = skip_bytes(want, i + 1, row_end, 0)) {
        // These need not touch one another: all of the square's off-model pixels go into group -1.
        if (model[i] == 0) {
          piece[i] = -1;
          continue;
        }
        if (piece[i] != 0) continue;
        const int32_t group = ++groups;
        piece[i] = group;
        stack.clear();
        stack.push_back(static_cast<uint32_t>(i));
        while (!stack.empty()) {
          const size_t p = stack.back();
          stack.pop_back();
          const int px = static_cast<int>(p % static_cast<size_t>(f.W)), py = static_cast<int>(p / static_cast<size_t>(f.W));
          const int nx[4] = {px + 1, px - 1, px, px};
          const int ny[4] = {py, py, py + 1, py - 1};
          for (int k = 0; k < 4; ++k) {
            // The flood stops at the square's edge, so a surface that crosses two squares becomes
            // a piece in each. This also keeps it off pixels the other square has yet to clear.
            if (nx[k] < x0 || nx[k] >= x1 || ny[k] < y0 || ny[k] >= y1) continue;
            const size_t q = static_cast<size_t>(ny[k]) * f.W + nx[k];
            if (!want[q] || piece[q] != 0 || model[q] != model[p]) continue;
            // The step is measured from the pixel just left, not from the seed, so a slope stays
            // whole: y values 0, 8 and 16 join although the ends are 16 apart.
            if (absolute(ys[q] - ys[p]) > 8 || absolute(xz[q] - xz[p]) > 16) continue;
            piece[q] = group;
            stack.push_back(static_cast<uint32_t>(q));
          }
        }
      }
    }
  }
  // Each piece's least depth in one pass over the square's wanted pixels:
  // entry 0 is group -1 (off the model) or the whole square, entry g group g.
  std::vector<int32_t>& least = s.least;
  least.assign(static_cast<size_t>(groups) + 1, 1 << 30);
  std::vector<uint8_t>& seen = s.seen;
  seen.assign(static_cast<size_t>(groups) + 1, 0);
  const int32_t* const xz = g_layer_xz.data();
  const int32_t* const piece = f.model_pieces ? s.piece.data() : nullptr;
  const uint8_t* const top_mark = f.top_marks ? g_layer_top_mark.data() : nullptr;
  for (int y = y0; y < y1; ++y) {
    const size_t row = static_cast<size_t>(y) * f.W, row_end = row + x1;
    for (size_t i = skip_bytes(want, row + x0, row_end, 0); i < row_end; i = skip_bytes(want, i + 1, row_end, 0)) {
      // Must agree with in_piece, which refuses these pixels as well. A group made only of them
      // stays unseen and takes up no block.
      if (top_mark != nullptr && top_mark[i] != 0) continue;
      const int32_t g = piece != nullptr ? piece[i] : 0;
      const size_t e = g < 0 ? 0 : static_cast<size_t>(g);
      seen[e] = 1;
      if (xz[i] < least[e]) least[e] = xz[i];
    }
  }
  for (size_t e = 0; e < least.size(); ++e) {
    if (!seen[e]) continue;
    const int32_t group = e == 0 ? first_piece_group(f) : static_cast<int32_t>(e);
    // Block -1 means no slot yet; the allocation loop replaces it while there is room.
    square.pieces.push_back(WallPiece{group, least[e], -1, 0, 0});
  }
}

// Writes the lift, atlas and ground layers for each piece that received a block. It touches only
// its own square's pixels and slots, and keeps its patches and count in the square for the caller
// to gather.
void fill_square(const WallFrame& f, int sq) {
  WallScratch& s = *f.s;
  WallSquare& square = s.squares[static_cast<size_t>(sq)];
  int x0, y0, x1, y1;
  f.square_box(sq, &x0, &y0, &x1, &y1);
  const int sw = x1 - x0, sh = y1 - y0;
  // Summed-area tables over the square of the piece's pixels and of those
  // whose under colour is the frame colour.
  int32_t members[33 * 33], equal[33 * 33];
  const uint8_t* const want = s.want.data();
  for (const WallPiece& piece : square.pieces) {
    // Slots are handed out in this same order and stop for good once the list is full, so no later
    // piece in the square has one either.
    if (piece.block < 0) break;
    // Built when the first pixel needs it: the tables read only the want
    // mask, the pieces, the top marks and the under colours, which the
    // fill does not write.
    bool boxed = false;
    const auto build_box = [&] {
      // Row 0 and column 0 hold zeros, so a box at the square's edge needs no special case. The
      // stride stays 33 even when the square is clipped.
      for (int v = 0; v <= sh; ++v) members[v * 33] = equal[v * 33] = 0;
      for (int u = 0; u <= sw; ++u) members[u] = equal[u] = 0;
      for (int v = 1; v <= sh; ++v)
        for (int u = 1; u <= sw; ++u) {
          const size_t i = static_cast<size_t>(y0 + v - 1) * f.W + (x0 + u - 1);
          const int in = f.in_piece(i, piece.group) ? 1 : 0;
          const int eq = in && f.under_known && f.under_same(i) ? 1 : 0;
          // Own value plus the sums above and to the left, less the corner that both of those
          // include.
          members[v * 33 + u] = in + members[(v - 1) * 33 + u] + members[v * 33 + u - 1] - members[(v - 1) * 33 + u - 1];
          equal[v * 33 + u] = eq + equal[(v - 1) * 33 + u] + equal[v * 33 + u - 1] - equal[(v - 1) * 33 + u - 1];
        }
      boxed = true;
    };
    for (int y = y0; y < y1; ++y) {
      const size_t row = static_cast<size_t>(y) * f.W, row_end = row + x1;
      for (size_t i = skip_bytes(want, row + x0, row_end, 0); i < row_end; i = skip_bytes(want, i + 1, row_end, 0)) {
        const int x = static_cast<int>(i - row);
        if (!f.in_piece(i, piece.group)) continue;
        // Stored one higher than the slot, since 0 in this layer means the pixel is not lifted.
        g_layer_lift[i] = static_cast<uint8_t>(piece.block + 1);
        const size_t a = static_cast<size_t>(piece.slot_y + y - y0) * static_cast<size_t>(g_block_atlas_width) +
                         static_cast<size_t>(piece.slot_x + x - x0);
        // The pixel keeps its offset inside the slot: for a slot at 64, 32, a pixel 5 across and 3
        // down lands at column 69, row 35. Marked parts are lifted but leave the atlas entry at 0
        // when fx is on.
        g_block_atlas_used[a] = (f.fx && f.marked(i)) ? 0 : 1;
        // The ground starts out as the rear surface; the stays case below puts the front one back.
        g_layer_ground_xz[i] = g_layer_bxz[i];
        g_layer_ground_y[i] = g_layer_by[i];
        g_layer_ground_surface[i] = g_layer_back[i];
        if (!f.same_under) {
          // An empty inlay buffer means that step was switched off, so the decision falls to the
          // colours.
          bool stays = !s.inlay.empty() && s.inlay[i] == 1;
          if (!stays && f.under_known && f.under_same(i)) stays = true;
          if (!stays) {
            if (!boxed) build_box();
            // The window reaches 4 pixels each way, 9 by 9 at most, clipped to the square because
            // the tables do not go further.
            const int u0 = (x - 4 < x0 ? x0 : x - 4) - x0, u1 = (x + 5 > x1 ? x1 : x + 5) - x0;
            const int v0 = (y - 4 < y0 ? y0 : y - 4) - y0, v1 = (y + 5 > y1 ? y1 : y + 5) - y0;
            auto box = [&](const int32_t* t) { return t[v1 * 33 + u1] - t[v0 * 33 + u1] - t[v1 * 33 + u0] + t[v0 * 33 + u0]; };
            const int n = box(members), e = box(equal);
            // At least two fifths of the piece's pixels nearby must match the under colour: with a
            // full window of n = 81, e = 33 passes (165 against 162) and e = 32 does not (160).
            stays = n >= 1 && 5 * e >= 2 * n;
          }
          if (stays) {
            g_layer_ground_xz[i] = g_layer_xz[i];
            g_layer_ground_y[i] = g_layer_y[i];
            g_layer_ground_surface[i] = g_layer_surface[i];
            // No patch is needed where the under picture already has the frame's colour.
            if (f.frame_rgb != nullptr && (!f.under_known || !f.under_same(i)))
              square.patches.push_back(UnderPatch{static_cast<uint32_t>(i), f.frame_rgb[3 * i], f.frame_rgb[3 * i + 1],
                                                  f.frame_rgb[3 * i + 2], 0});
          }
        }
        // The front value has to be saved before it is overwritten. A pixel belongs to one piece
        // only, so the exchange happens once.
        if (f.ao_swap) {
          g_layer_ground_ao[i] = g_layer_ao[i];
          g_layer_ao[i] = g_layer_back_ao[i];
        }
        ++square.lifted;
      }
    }
  }
}

}  // namespace

// Returns the number of pixels lifted, or 0 when walls are off or a required layer does not fit
// the frame. Only the marking pass may use the pool; block allocation and the gathering of lists
// stay on the calling thread.
int lift_wall_surfaces_run(int W, int H, bool walls, bool parallel) {
  static EnvOnce<bool> fx_keep_once;
  const bool fx_keep = env_set(fx_keep_once, "ZAN_FX_ART_KEEP");
  static EnvOnce<bool> any_back_once;
  const bool any_back = env_set(any_back_once, "ZAN_WALL_LIFT_ANY_BACK");
  static EnvOnce<bool> no_inlay_once;
  const bool no_inlay = env_set(no_inlay_once, "ZAN_LIFT_NO_INLAY");
  static EnvOnce<bool> same_under_once;
  const bool same_under = env_set(same_under_once, "ZAN_LIFT_SAME_UNDER");
  const bool ao_swap = layer_present(g_layer_ao, W, H) && layer_present(g_layer_back_ao, W, H);
  if (ao_swap && walls && !layer_present(g_layer_ground_ao, W, H))
    g_layer_ground_ao.assign(static_cast<size_t>(W) * H, 255);
  // Cleared ahead of the early returns, so a frame that lifts nothing does not keep the previous
  // frame's patches.
  g_lift_under_patches.clear();
  if (!walls || g_pixel_layers == nullptr || !layer_present(g_layer_back, W, H)) return 0;
  // Every layer the rows index must hold the frame; the ground layers come
  // from the lifting's start of the frame.
  if (!layer_present(g_layer_lift, W, H) || !layer_present(g_layer_prop, W, H) ||
      !layer_present(g_layer_surface, W, H) || !layer_present(g_layer_xz, W, H) || !layer_present(g_layer_y, W, H) ||
      !layer_present(g_layer_bxz, W, H) || !layer_present(g_layer_by, W, H) ||
      !layer_present(g_layer_ground_xz, W, H) || !layer_present(g_layer_ground_y, W, H) ||
      !layer_present(g_layer_ground_surface, W, H) || g_block_atlas_columns <= 0)
    return 0;

  WallScratch& s = t_walls;
  WallFrame f{};
  f.W = W;
  f.H = H;
  f.C = (W + 31) / 32;
  f.R = (H + 31) / 32;
  f.map = scene_map_id();
  const bool model = layer_present(g_layer_model, W, H);
  f.fx = feature_flag(FeatureFlag::special_effects) && !fx_keep && model;
  f.map84 = model && f.map == 84;
  f.awning = layer_present(g_layer_awning, W, H);
  f.model_code = layer_present(g_layer_model_code, W, H);
  f.over_mask = layer_present(g_model_over_mask, W, H);
  f.zone = layer_present(g_layer_stand, W, H);
  f.any_layer = f.fx || f.awning || f.model_code || f.over_mask;
  f.model_pieces = model;
  f.frame_rgb = g_fill_frame_rgb;
  f.under = g_frame_capture.under.data();
  // The under pointer is taken without a check, so this flag has to confirm that the buffer has
  // three bytes for every pixel.
  f.under_known = g_fill_frame_rgb != nullptr && g_frame_capture.under_valid &&
                  g_frame_capture.under.size() == static_cast<size_t>(W) * H * 3;
  f.top_marks = layer_present(g_layer_top_mark, W, H);
  f.ao_swap = ao_swap;
  f.no_inlay = no_inlay;
  f.same_under = same_under;
  f.any_back = any_back;
  f.layers = g_pixel_layers;
  f.s = &s;

  const size_t N = static_cast<size_t>(W) * H;
  s.want.assign(N, 0);
  s.candidates.clear();
  const int bands = (H + kBand - 1) / kBand;
  // The lists only grow. After a taller frame the extra bands keep old entries, which is why the
  // loops below run to bands.
  if (s.band_candidates.size() < static_cast<size_t>(bands)) s.band_candidates.resize(static_cast<size_t>(bands));
  if (s.band_seeds.size() < static_cast<size_t>(bands)) s.band_seeds.resize(static_cast<size_t>(bands));
  share_room(s.band_seeds);
  StageTimer timer;
  stage_timer_begin(timer, "lift.want");
  // Complete the per-map part marks here: the rows only read them.
  model_part_marked(f.map, 0);

  run_rows(parallel, H, kBand, [&f](int band, int first, int end) { want_rows(f, band, first, end); });
  // Joining in band order gives the same candidate order whether or not the rows ran on the pool.
  for (int b = 0; b < bands; ++b)
    for (uint32_t i : s.band_candidates[static_cast<size_t>(b)]) s.candidates.push_back(i);
  // Each candidate takes the colour of the nearest suitable pixel in its column, trying above
  // before below. From row 100 the order is 99, 101, 98, 102 and so on, out to 52 and 148.
  for (uint32_t i : s.candidates) {
    const int row = static_cast<int>(i / static_cast<uint32_t>(W)), col = static_cast<int>(i % static_cast<uint32_t>(W));
    bool found = false;
    for (int d = 1; d <= kSearchRows && !found; ++d) {
      for (int y : {row - d, row + d}) {
        if (y < 0 || y >= H) continue;
        const size_t p = static_cast<size_t>(y) * W + col;
        if ((g_pixel_layers[p] & 15) != 1 || g_layer_surface[p] != 2) continue;
        if (f.fx && f.marked(p)) continue;
        if (f.map84 && g_layer_model[p] != 0) continue;
        g_lift_under_patches.push_back(UnderPatch{i, f.frame_rgb[3 * p], f.frame_rgb[3 * p + 1], f.frame_rgb[3 * p + 2], 0});
        found = true;
        break;
      }
    }
    // With no colour to put beneath it the pixel is given up. This must come before the inlay
    // pass, where an unwanted pixel is allowed to vote.
    if (!found) s.want[i] = 0;
  }

  // The inlay, piece and fill loops are short (under a quarter of a
  // millisecond on one lane): waking the row lanes and waiting for them cost
  // more than they save, so those run here in chunk order; only the want
  // rows go on the lanes.
  stage_timer_lap(timer, "lift.inlay");
  if (no_inlay) {
    s.inlay.clear();
  } else {
    // Only wanted pixels' marks are read: the rows write each of those.
    s.inlay.resize(N);
    run_rows(false, H, kBand, [&f](int band, int first, int end) { inlay_rows(f, band, first, end); });
    s.spread.clear();
    for (int b = 0; b < bands; ++b)
      for (uint32_t i : s.band_seeds[static_cast<size_t>(b)]) s.spread.push_back(i);
    // The list serves as a queue that grows during the loop, hence the index and the copied entry:
    // a push may move the storage. The first mark to reach a pixel stays. Wanted pixels that no
    // seed reaches keep 0, which the fill does not treat as a front match.
    for (size_t k = 0; k < s.spread.size(); ++k) {
      const uint32_t p = s.spread[k];
      const int row = static_cast<int>(p / static_cast<uint32_t>(W)), col = static_cast<int>(p % static_cast<uint32_t>(W));
      const int nx[4] = {col + 1, col - 1, col, col};
      const int ny[4] = {row, row, row + 1, row - 1};
      for (int n = 0; n < 4; ++n) {
        if (nx[n] < 0 || nx[n] >= W || ny[n] < 0 || ny[n] >= H) continue;
        const size_t q = static_cast<size_t>(ny[n]) * W + nx[n];
        if (!s.want[q] || s.inlay[q] != 0) continue;
        s.inlay[q] = s.inlay[p];
        s.spread.push_back(static_cast<uint32_t>(q));
      }
    }
  }

  stage_timer_lap(timer, "lift.pieces");
  // Only wanted pixels' pieces are read: each square clears its own first.
  if (f.model_pieces) s.piece.resize(N);
  else s.piece.clear();
  const int squares = f.C * f.R;
  if (s.squares.size() < static_cast<size_t>(squares)) s.squares.resize(static_cast<size_t>(squares));
  {
    size_t room = 0;  // as share_room, for the squares' piece lists
    for (const WallSquare& square : s.squares) room = std::max(room, square.pieces.capacity());
    for (WallSquare& square : s.squares) square.pieces.reserve(room);
  }
  run_rows(false, squares, 1, [&f](int, int first, int end) {
    for (int sq = first; sq < end; ++sq) piece_square(f, sq);
  });

  stage_timer_lap(timer, "lift.squares");
  bool full = false;
  for (int sq = 0; sq < squares && !full; ++sq) {
    for (WallPiece& piece : s.squares[static_cast<size_t>(sq)].pieces) {
      // The list is shared with other kinds of block, so this is tested before every allocation,
      // and this loop adds nothing once it holds 254. Pieces left over keep block -1 and their
      // pixels stay in the picture.
      if (g_scene_blocks.size() > 253) {
        full = true;
        break;
      }
      int ax = 0, ay = 0;
      piece.block = alloc_block(&ax, &ay, 0, false);
      piece.slot_x = ax;
      piece.slot_y = ay;
      SceneBlock b{};
      b.x = 32 * (sq % f.C);
      b.y = 32 * (sq / f.C);
      b.w = W - b.x < 32 ? W - b.x : 32;
      b.h = H - b.y < 32 ? H - b.y : 32;
      b.slot = piece.block;
      // The block gets the smallest xz among the pixels of its piece, as found in piece_square.
      b.xz = piece.least_xz;
      b.height = 0;
      b.per_pixel_depth = 1;
      b.is_prop = 0;
      b.fade = 1.0f;
      b.order = 1 << 30;
      b.alpha_scale = 1.0f;
      b.prop_id = -1;
      b.flame_heat = b.flame_width = 1.0f;
      g_scene_blocks.push_back(b);
    }
  }

  stage_timer_lap(timer, "lift.fill");
  run_rows(false, squares, 1, [&f](int, int first, int end) {
    for (int sq = first; sq < end; ++sq) fill_square(f, sq);
  });

  int lifted = 0;
  for (int sq = 0; sq < squares; ++sq) {
    const WallSquare& square = s.squares[static_cast<size_t>(sq)];
    // These follow the patches from the column search, so a pixel that has both finds this one
    // later in the list.
    g_lift_under_patches.insert(g_lift_under_patches.end(), square.patches.begin(), square.patches.end());
    lifted += square.lifted;
  }
  // Set only when at least one pixel really had its values exchanged.
  g_lift_ao_swapped = lifted > 0 && ao_swap;
  stage_timer_end(timer);
  return lifted;
}

}  // namespace zan
