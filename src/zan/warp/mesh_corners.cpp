// Stage "mesh.corners": every corner of the frame's pixel grid moves to
// where the warp camera sees the place of the pixel that owns it. Where
// neighbouring pixels lie at different depths the corner also gets a back
// position, as seen from the pixel behind; pixel_cut records which
// neighbours are cut apart. The texture grid is rebuilt only when the frame
// or the atlas changes size. Reads the frame's places, card mask, look-free
// mask and camera; writes the corner buffers of mesh.h and the frame's grid
// fields.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/env.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/mesh.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Either switch takes something away when set: stretch_over stops back positions altogether, and
// side_stretch_shared only stops the call to side_stretch, so such a corner keeps its front
// position alone.
struct CornerSwitches {
  bool stretch_over, side_stretch_shared;
};
const CornerSwitches& corner_switches() {
  static EnvOnce<CornerSwitches> once;
  return once.get([] {
    return CornerSwitches{env_switch("ZAN_PERSP_STRETCH_OVER", EnvSwitch::OnWhenSet),
                          env_switch("ZAN_PERSP_SIDE_STRETCH_SHARED", EnvSwitch::OnWhenSet)};
  });
}

// Two owner rows (width + 1 each) per chunk.
std::vector<int32_t> g_owner_rows;
// Width, height and card count the texture grid was last built for. warp_corners clamps all three
// to 0 or more, so the starting -1 matches no frame and the first one builds the grid.
int32_t g_uv_key[3] = {-1, -1, -1};

// What corner_chunk gets through the pool's void pointer. side_stretch is the switch turned round:
// true means the stretch is made.
struct CornerPass {
  const WarpFrame* f;
  bool stretch_over, side_stretch;
  int32_t row_chunk;
};

// The scale and projection of steps 2 to 5 for one camera.
// The place's y before a side face's offset from its flat row, and that row.
inline float place_y0(float d, float h, float s, float base, float dref, float yref, float pitch) {
  // At scale 1 and pitch 1 the dref and yref terms cancel and this equals place_row: base 100,
  // depth 40 and height 8 give 100 + 10 - 4 = 106 from both. Depth and height shrink towards dref
  // and yref as the scale falls.
  return base + (dref + (d - dref) * s * pitch) / 4.0f - (yref + (h - yref) * s) / 2.0f;
}
inline float place_row(float base, float depth, float h) { return base + depth / 4.0f - h / 2.0f; }

// A top's row offset is already in d, because the caller moved the depth, so only the other
// surfaces add r_off here, scaled. Adding it for a top as well would count the row twice. The zoom
// comes last, about (cx, cy).
inline CornerXY project_with(float d, float h, bool top, float r_off, float c, float base, float dref, float yref,
                             float K, float pitch, float zoom, float cx, float cy, float cxp) {
  const float s = place_scale(d, dref, K);
  float y = place_y0(d, h, s, base, dref, yref, pitch);
  if (!top) y += s * r_off;
  if (!(zoom == 1.0f)) y = cy + (y - cy) * zoom;
  return {place_x(c, s, cxp, zoom, cx), y};
}

}  // namespace

// The body gets its chunk's index and the rows first to end - 1. The index picks per-chunk scratch
// such as g_owner_rows, so a caller must size that scratch with the same chunk length it passes
// here.
void mesh_parallel_for(int count, int chunk, void (*body)(void*, int, int, int), void* context) {
  if (count <= 0) return;
  RowPool& pool = g_mesh_pool ? *g_mesh_pool : row_pool_instance();
  pool.parallel_for(count, std::max(chunk, 1), [body, context](int c, int a, int b) { body(context, c, a, b); });
}

namespace {

// Over the warp frame or a corner chunk's copy of its camera (CornerView).
template <class Frame>
[[gnu::always_inline]] inline CornerXY project_place_in(const Frame& f, float depth, float height, uint8_t surface,
                                                        bool nolook, int32_t pixel_row, float c, float r) {
  const bool top = surface == 1;
  float d = depth;
  // Four depth codes make one picture row, as place_y0 divides depth by 4. For a top in pixel row
  // 10, corner row 11 lies 4 codes nearer than corner row 10, so the top's two corner rows also
  // get different scales.
  if (top) d += 4.0f * (r - static_cast<float>(pixel_row));
  const float h = height;
  const WarpCam& k = f.cam;
  const float fc = c, fr = r;
  // The flat picture's row of the place: a side face's corners keep their
  // offset from it, scaled.
  const float r_off = fr - place_row(k.base, depth, h);
  const CornerXY p = project_with(d, h, top, r_off, fc, k.base, k.dref, k.yref, k.K, k.pitch, k.zoom, k.cx, k.cy,
                                  k.cxp);
  // Look-free pixels are projected a second time with the nolook camera, which shares base, dref,
  // yref, cx and cy with the first. The two results are mixed linearly: level 0 gives the nolook
  // position, level 1 the warp camera's.
  if (!nolook) return p;
  const CornerXY q = project_with(d, h, top, r_off, fc, k.base, k.dref, k.yref, f.nolook_K, f.nolook_pitch,
                                  f.nolook_zoom, k.cx, k.cy, f.nolook_cxp);
  return {q.x + (p.x - q.x) * f.nolook_level, q.y + (p.y - q.y) * f.nolook_level};
}

// Pixel p lies in pixel row `row`.
template <class Frame>
[[gnu::always_inline]] inline CornerXY project_corner_at(const Frame& f, size_t p, int32_t row, int32_t c, int32_t r) {
  const bool nolook = f.nolook_mask && f.nolook_mask[p];
  return project_place_in(f, static_cast<float>(f.place_xz[p]), static_cast<float>(f.place_y[p]),
                          f.place_surface[p], nolook, row, static_cast<float>(c), static_cast<float>(r));
}

// Gets the pixel row by a division. The corner loops know their row already and call
// project_corner_at directly.
template <class Frame>
[[gnu::always_inline]] inline CornerXY project_corner_in(const Frame& f, size_t p, int32_t c, int32_t r) {
  return project_corner_at(f, p, static_cast<int32_t>(p / static_cast<size_t>(f.width)), c, r);
}

// What the corner rows read of the frame, copied into the chunk, and the
// buffers they write: byte stores may alias anything, so fields read
// through the frame or a vector would be loaded again after every one.
struct CornerView {
  int32_t width, height;
  const int32_t* place_xz;
  const int32_t* place_y;
  const uint8_t* place_surface;
  const uint8_t* card_mask;
  const uint8_t* nolook_mask;
  WarpCam cam;
  float nolook_level, nolook_K, nolook_pitch, nolook_zoom, nolook_cxp;
  float* xy;
  uint8_t* used;
  uint8_t* cut;
  int32_t* back_owner;
  float* back_xy;
  int8_t* back_side;
};

// Takes raw pointers into the corner buffers, so it must run after warp_corners has sized them,
// and nothing may resize them while a chunk holds the view. With stretch_over the back pointers
// may point at nothing; corner_chunk then leaves them alone.
CornerView corner_view(const WarpFrame& f) {
  return CornerView{f.width,        f.height,         f.place_xz,      f.place_y,         f.place_surface,
                    f.card_mask,    f.nolook_mask,    f.cam,           f.nolook_level,    f.nolook_K,
                    f.nolook_pitch, f.nolook_zoom,    f.nolook_cxp,    g_mesh_xy.data(),  g_corner_used.data(),
                    g_pixel_cut.data(), g_back_owner.data(), g_back_xy.data(), g_back_side.data()};
}

}  // namespace

CornerXY project_place(const WarpFrame& f, float depth, float height, uint8_t surface, bool nolook,
                       int32_t pixel_row, float c, float r) {
  return project_place_in(f, depth, height, surface, nolook, pixel_row, c, r);
}

CornerXY project_corner(const WarpFrame& f, size_t p, int32_t c, int32_t r) { return project_corner_in(f, p, c, r); }

// Built from the same place_scale, place_y0 and place_row as project_with, so the two agree. With
// s 0.5, y0 200, row0 180 and no zoom, corner row 184 comes out at 200 + 0.5 * 4 = 202.
UprightPlace upright_place(const WarpFrame& f, float depth, float height) {
  const WarpCam& k = f.cam;
  const float s = place_scale(depth, k.dref, k.K);
  return {s,      place_y0(depth, height, s, k.base, k.dref, k.yref, k.pitch), place_row(k.base, depth, height),
          k.cxp,  k.zoom,
          k.cx,   k.cy};
}

namespace {

using View = CornerView;

// Surface 0 marks a pixel without a place: it owns no corner, and a corner touching only such
// pixels stays on the flat grid.
inline bool candidate(const View& f, int64_t p) { return f.place_surface[p] != 0; }

// Two pixels count as one continuous surface when both or neither are surface 3 and they differ by
// at most 8 in depth code and 4 in height. The subtraction is done in 64 bits so that far apart
// values cannot overflow.
inline bool joined(const View& f, int64_t a, int64_t b) {
  const bool oa = f.place_surface[a] == 3, ob = f.place_surface[b] == 3;
  if (oa != ob) return false;
  const int64_t dxz = static_cast<int64_t>(f.place_xz[a]) - f.place_xz[b];
  const int64_t dy = static_cast<int64_t>(f.place_y[a]) - f.place_y[b];
  return dxz >= -8 && dxz <= 8 && dy >= -4 && dy <= 4;
}

// True when a ranks before b in front order.
inline bool in_front(const View& f, int64_t a, int64_t b) {
  // The order of the tests is the ranking: surface 3 first, then pixels off the card mask, then
  // the larger depth code, then the larger height. keys_front repeats it and must change with it,
  // or owners found by the two paths would disagree.
  const bool oa = f.place_surface[a] == 3, ob = f.place_surface[b] == 3;
  if (oa != ob) return oa;
  if (f.card_mask) {
    const bool ma = f.card_mask[a] != 0, mb = f.card_mask[b] != 0;
    if (ma != mb) return !ma;
  }
  if (f.place_xz[a] != f.place_xz[b]) return f.place_xz[a] > f.place_xz[b];
  if (f.place_y[a] != f.place_y[b]) return f.place_y[a] > f.place_y[b];
  // Upper, then left: the smaller index.
  return a < b;
}

// -1 stands for no pixel and loses to any real one; two of them give -1 again.
inline int64_t better(const View& f, int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return in_front(f, a, b) ? a : b;
}

void owner_row(const View& f, int32_t row, int32_t* out) {
  const int32_t w = f.width;
  // Corner row 0 has no pixel row above it and corner row h none below. Those rows report no owner
  // in any column, so corner_chunk needs no special case for the frame's top and bottom.
  if (row < 0 || row >= f.height) {
    std::fill(out, out + w + 1, -1);
    return;
  }
  const int64_t base = static_cast<int64_t>(row) * w;
  for (int32_t k = 0; k <= w; ++k) {
    const int64_t left = k > 0 && candidate(f, base + k - 1) ? base + k - 1 : -1;
    const int64_t right = k < w && candidate(f, base + k) ? base + k : -1;
    out[k] = static_cast<int32_t>(better(f, left, right));
  }
}

// Gives a back position to a corner in the middle of an upright cut, where the rear surface has to
// reach the edge of the front one. B is the rear pixel of the lower pair, A the pixel above B, O
// the one above the front pixel. The caller must keep k within 1..w-1 and r within 1..h-1, as all
// four pixels are read. A return before back_owner is set leaves the corner with its front
// position only.
void side_stretch(const View& f, int32_t k, int32_t r, size_t corner) {
  const int64_t w = f.width;
  const int64_t ul = (r - 1) * w + k - 1, ur = (r - 1) * w + k, ll = r * w + k - 1, lr = r * w + k;
  for (int64_t p : {ul, ur, ll, lr})
    if (!candidate(f, p) || f.place_surface[p] == 3) return;
  if (joined(f, ll, lr)) return;
  if (f.card_mask && (f.card_mask[ll] || f.card_mask[lr])) return;
  const bool b_is_ll = !in_front(f, ll, lr);
  const int64_t B = b_is_ll ? ll : lr;
  const int64_t A = b_is_ll ? ul : ur;
  const int64_t O = b_is_ll ? ur : ul;
  // The cut must go on through the upper row: B and A are one surface, and A is apart from O. Were
  // A and O joined, the cut would end at this corner.
  if (!joined(f, B, A) || joined(f, A, O)) return;
  const CornerXY p0 = project_corner_at(f, static_cast<size_t>(B), r, k, r);
  const float fx = f.xy[corner * 2];
  // How far the front edge has moved away from B's own view of the corner, measured away from B.
  // With B on the left, fx 103 and p0.x 100 the gap is 3. At zero or less B already reaches the
  // edge, and its own projection serves as the back position.
  const float gap = b_is_ll ? fx - p0.x : p0.x - fx;
  if (!(gap > 0.0f)) {
    f.back_xy[corner * 2] = p0.x;
    f.back_xy[corner * 2 + 1] = p0.y;
    f.back_owner[corner] = static_cast<int32_t>(B);
    f.back_side[corner] = 0;
    return;
  }
  float dir_x = 0, dir_y = 0;
  bool found = false;
  const int32_t brow = r, bcol = b_is_ll ? k - 1 : k;
  if (f.place_surface[B] == 2) {
    // For surface 2 the slope is taken from a pixel D of the same face, two columns away from the
    // cut and one row up or down. The row that rises away from a left B (or falls away from a
    // right one) is tried first. D must be joined to B with a height within 1, so that the line
    // follows the face at a constant height.
    const int32_t steps[2][2] = {{b_is_ll ? -1 : 1, b_is_ll ? -2 : 2}, {b_is_ll ? 1 : -1, b_is_ll ? -2 : 2}};
    for (const auto& st : steps) {
      const int32_t dr = brow + st[0], dc = bcol + st[1];
      if (dr < 0 || dr >= f.height || dc < 0 || dc >= f.width) continue;
      const int64_t D = static_cast<int64_t>(dr) * w + dc;
      if (f.place_surface[D] != 2) continue;
      const int64_t dy = static_cast<int64_t>(f.place_y[D]) - f.place_y[B];
      if (dy < -1 || dy > 1 || !joined(f, D, B)) continue;
      // D is projected at the corner that sits relative to D as this one does to B, so p0 minus p
      // is the face's own step towards the cut.
      const CornerXY p = project_corner_at(f, static_cast<size_t>(D), dr, k + st[1], r + st[0]);
      dir_x = p0.x - p.x;
      dir_y = p0.y - p.y;
      found = true;
      break;
    }
  }
  // Without such a neighbour, B's own place is carried one column across the cut and that step
  // gives the direction.
  if (!found) {
    const CornerXY p = project_corner_at(f, static_cast<size_t>(B), r, b_is_ll ? k + 1 : k - 1, r);
    dir_x = p.x - p0.x;
    dir_y = p.y - p0.y;
  }
  const float hx = b_is_ll ? dir_x : -dir_x;
  // A step that hardly moves towards the gap, or a gap of more than 48 steps, would throw the
  // corner far off, so none is set. hx is at least 0.05 after this test, which also keeps the
  // division below sound.
  if (!(hx >= 0.05f) || gap > 48.0f * hx) return;
  f.back_xy[corner * 2] = fx;
  // The line is followed until its x meets the front edge: gap 3, hx 2 and dir_y 1 put the corner
  // 1.5 below p0.y. Since x equals fx, the back and front positions differ in y only.
  f.back_xy[corner * 2 + 1] = p0.y + dir_y * gap / hx;
  f.back_owner[corner] = static_cast<int32_t>(B);
  f.back_side[corner] = 0;
}

// One pixel's fields as the front order and the join test read them.
struct PixelKey {
  int32_t xz, y;
  bool top3, card;
};
// card is false for every pixel when the frame has no card mask, so comparing the card fields of
// two keys then finds no difference.
inline PixelKey pixel_key(const View& f, int64_t p) {
  return {f.place_xz[p], f.place_y[p], f.place_surface[p] == 3, f.card_mask && f.card_mask[p] != 0};
}
// joined and in_front of two pixels, a before b in the frame.
inline bool keys_joined(const PixelKey& a, const PixelKey& b) {
  if (a.top3 != b.top3) return false;
  const int64_t dxz = static_cast<int64_t>(a.xz) - b.xz;
  const int64_t dy = static_cast<int64_t>(a.y) - b.y;
  return dxz >= -8 && dxz <= 8 && dy >= -4 && dy <= 4;
}
inline bool keys_front(const PixelKey& a, const PixelKey& b, bool has_card) {
  if (a.top3 != b.top3) return a.top3;
  if (has_card && a.card != b.card) return !a.card;
  if (a.xz != b.xz) return a.xz > b.xz;
  if (a.y != b.y) return a.y > b.y;
  // A full tie goes to a, which matches in_front's smaller index only while a comes before b in
  // the frame. Callers pass left before right and upper before lower.
  return true;
}

// owner_row of pixel row `row` and, with `cut`, the row's cut marks, in one
// pass that reads each pixel once.
void owner_cut_row(const View& f, int32_t row, int32_t* out, uint8_t* cut) {
  const int32_t w = f.width;
  const int64_t base = static_cast<int64_t>(row) * w;
  const bool has_card = f.card_mask != nullptr;
  // Reads the row's first pixel without a test, so the width must be at least 1; warp_corners
  // starts no chunk otherwise.
  bool ca = candidate(f, base);
  PixelKey ka = pixel_key(f, base);
  out[0] = ca ? static_cast<int32_t>(base) : -1;
  if (cut) cut[0] = ca ? 1 : 0;
  for (int32_t k = 1; k < w; ++k) {
    const int64_t b = base + k;
    const bool cb = candidate(f, b);
    const PixelKey kb = pixel_key(f, b);
    int32_t owner;
    uint8_t v;
    if (ca && cb) {
      owner = static_cast<int32_t>(keys_front(ka, kb, has_card) ? b - 1 : b);
      // Joined neighbours are still cut where just one of them is on the card mask. Depth codes
      // 100 and 106 at equal height on the same side of the mask give no cut, and the right pixel
      // owns the corner; 100 and 109 give a cut.
      v = !keys_joined(ka, kb) || ka.card != kb.card ? 1 : 0;
    } else {
      owner = ca ? static_cast<int32_t>(b - 1) : cb ? static_cast<int32_t>(b) : -1;
      // An edge between a placed pixel and an empty one is a cut; between two empty pixels there
      // is nothing to cut.
      v = ca != cb ? 1 : 0;
    }
    out[k] = owner;
    if (cut) cut[k] = v;
    ca = cb;
    ka = kb;
  }
  out[w] = ca ? static_cast<int32_t>(base + w - 1) : -1;
  if (cut) cut[w] = ca ? 1 : 0;
}

void corner_chunk(void* context, int chunk, int first, int end) {
  const CornerPass& pass = *static_cast<const CornerPass*>(context);
  const View f = corner_view(*pass.f);
  const int32_t w = f.width, h = f.height;
  // Each chunk has its own pair of owner rows and works out the row above its first one itself.
  // Chunks therefore need nothing from each other and write separate corner rows.
  int32_t* upper = g_owner_rows.data() + static_cast<size_t>(chunk) * 2 * (w + 1);
  int32_t* lower = upper + (w + 1);
  const bool backs = !pass.stretch_over;
  owner_row(f, first - 1, upper);
  for (int32_t r = first; r < end; ++r) {
    // Pixel row r's cut marks with its owners: a side stretch needs its
    // lower pair cut apart (two candidates not cut apart are joined, and
    // then the stretch does nothing), so the marks pass over the rest.
    uint8_t* const cut = r < h ? f.cut + static_cast<size_t>(r) * (w + 1) : nullptr;
    // Corner row h has no pixel row below it: it takes no cut marks, and owner_row fills its lower
    // owners with -1.
    if (cut)
      owner_cut_row(f, r, lower, cut);
    else
      owner_row(f, r, lower);
    const bool stretch_row = backs && pass.side_stretch && r > 0 && r < h;
    const size_t row_base = static_cast<size_t>(r) * (w + 1);
    for (int32_t k = 0; k <= w; ++k) {
      const size_t corner = row_base + k;
      const int64_t U = upper[k], L = lower[k];
      // No placed pixel touches the corner. It keeps its grid position and stays unmarked in
      // g_corner_used, though the position is still written because the buffer's old content is
      // arbitrary.
      if (U < 0 && L < 0) {
        f.xy[corner * 2] = static_cast<float>(k);
        f.xy[corner * 2 + 1] = static_cast<float>(r);
        continue;
      }
      f.used[corner] = 1;
      if (U < 0 || L < 0) {
        // The upper owner lies in pixel row r - 1 and the lower one in row r. The right row
        // matters for tops, whose depth shift counts from it.
        const CornerXY p = U < 0 ? project_corner_at(f, static_cast<size_t>(L), r, k, r)
                                 : project_corner_at(f, static_cast<size_t>(U), r - 1, k, r);
        f.xy[corner * 2] = p.x;
        f.xy[corner * 2 + 1] = p.y;
        continue;
      }
      const PixelKey ku = pixel_key(f, U), kl = pixel_key(f, L);
      const bool upper_front = keys_front(ku, kl, f.card_mask != nullptr);
      const CornerXY p = upper_front ? project_corner_at(f, static_cast<size_t>(U), r - 1, k, r)
                                     : project_corner_at(f, static_cast<size_t>(L), r, k, r);
      f.xy[corner * 2] = p.x;
      f.xy[corner * 2 + 1] = p.y;
      if (!backs) continue;
      const bool join = keys_joined(ku, kl);
      // The two owners are apart, so the one that lost the corner becomes its back owner and is
      // projected there too. Surface 3 on either side gets no back position.
      if (!join && f.place_surface[U] != 3 && f.place_surface[L] != 3) {
        const int64_t B = upper_front ? L : U;
        const CornerXY q = upper_front ? project_corner_at(f, static_cast<size_t>(L), r, k, r)
                                       : project_corner_at(f, static_cast<size_t>(U), r - 1, k, r);
        f.back_xy[corner * 2] = q.x;
        f.back_xy[corner * 2 + 1] = q.y;
        f.back_owner[corner] = static_cast<int32_t>(B);
        f.back_side[corner] = B == L ? 1 : -1;
      } else if (join && stretch_row && k > 0 && k < w && cut[k]) {
        // Here the upper and lower owners are joined and only the left and right pixels are apart.
        // stretch_row and the test on k ensure that all four pixels exist and that cut is not
        // null.
        side_stretch(f, k, r, corner);
      }
    }
    // This row's lower owners are the next row's upper ones, so each pixel row is searched once
    // within a chunk.
    std::swap(upper, lower);
  }
}

// Measures how near pixels hidden beyond the row's reach come to the view after the warp. With
// view_x 100 and reach 20, pixels left of column 80 are tested; a corner at x 97 has clearance 3,
// one at 102 has -2 and is counted as inside. Neighbouring pixels share corners, so one corner can
// be counted several times.
void trim_check(const WarpFrame& f) {
  const int32_t w = f.width, h = f.height;
  if (g_trim_check_rows.size() < static_cast<size_t>(h)) return;
  TrimStats& t = g_trim_stats;
  const float left_edge = static_cast<float>(f.view_x), right_edge = static_cast<float>(f.view_x + f.view_w);
  for (int32_t i = 0; i < h; ++i) {
    const int32_t reach = g_trim_check_rows[static_cast<size_t>(i)];
    for (int32_t x = 0; x < w; ++x) {
      const bool left = x < f.view_x - reach;
      const bool right = x >= f.view_x + f.view_w + reach;
      if (!left && !right) continue;
      if (f.place_surface[static_cast<int64_t>(i) * w + x] == 0) continue;
      for (int32_t dr = 0; dr <= 1; ++dr)
        for (int32_t dc = 0; dc <= 1; ++dc) {
          const size_t corner = static_cast<size_t>(i + dr) * (w + 1) + (x + dc);
          const float cx = g_mesh_xy[corner * 2];
          const float clearance = left ? left_edge - cx : cx - right_edge;
          t.min_clearance = std::min(t.min_clearance, clearance);
          if (clearance < 0.0f) ++t.corners_inside;
        }
    }
  }
  ++t.frames;
  if (t.frames % 60 == 0)
    std::fprintf(stderr, "zan-persp: trim check frames=%ld corners_inside=%ld min_clearance=%.1f px yref=%.1f\n",
                 t.frames, t.corners_inside, static_cast<double>(t.min_clearance),
                 static_cast<double>(g_yref.load(std::memory_order_relaxed)));
}

}  // namespace

void warp_corners(WarpFrame& f) {
  const CornerSwitches& sw = corner_switches();
  const ScenePixels& s = *f.scene;
  const int32_t w = std::max(f.width, 0), h = std::max(f.height, 0);
  const size_t corners = static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1);
  const int32_t columns = std::max(s.block_atlas_columns, 0);
  // One card per 32 x 32 atlas cell, and none unless the frame lifts cards: height 64 with 8
  // columns gives 16. Zero columns give zero cards, so the divisions by columns below are not
  // reached.
  const int32_t cards = f.lift ? std::max(s.block_atlas_height, 0) / 32 * columns : 0;
  const std::vector<uint8_t>& mask = warp_places_card_mask();
  // A mask of any other size than one byte a pixel is ignored, as the row passes index it by pixel
  // without a bounds test.
  f.card_mask = mask.size() == static_cast<size_t>(f.pixel_count) && !mask.empty() ? mask.data() : nullptr;
  f.grid_w = w + 1;
  f.grid_h = h + 1;
  f.card_count = cards;
  f.grid_vertices = corners;
  f.uv_stable_count = corners + static_cast<uint64_t>(kCellCorners) * static_cast<uint64_t>(cards);
  const size_t stable = static_cast<size_t>(f.uv_stable_count);

  if (g_uv_key[0] != w || g_uv_key[1] != h || g_uv_key[2] != cards || g_mesh_uv.size() < stable * 2) {
    g_mesh_uv.resize(stable * 2);
    for (int32_t r = 0; r <= h; ++r)
      for (int32_t c = 0; c <= w; ++c) {
        const size_t i = static_cast<size_t>(r) * (w + 1) + c;
        g_mesh_uv[i * 2] = static_cast<float>(c);
        g_mesh_uv[i * 2 + 1] = static_cast<float>(r);
      }
    for (int32_t n = 0; n < cards; ++n) {
      // Cells run row by row below the frame picture: with 8 columns, cell 9 starts at u 32, v h +
      // 32.
      const float u0 = 32.0f * static_cast<float>(n % columns);
      const float v0 = static_cast<float>(h) + 32.0f * static_cast<float>(n / columns);
      const size_t base = corners + static_cast<size_t>(n) * kCellCorners;
      for (int32_t j = 0; j <= 32; ++j)
        for (int32_t i = 0; i <= 32; ++i) {
          const size_t v = base + static_cast<size_t>(j) * 33 + i;
          g_mesh_uv[v * 2] = u0 + static_cast<float>(i);
          g_mesh_uv[v * 2 + 1] = v0 + static_cast<float>(j);
        }
    }
    g_uv_key[0] = w;
    g_uv_key[1] = h;
    g_uv_key[2] = cards;
    ++g_uv_generation;
  } else {
    // Cuts off whatever was appended after the stable part; the kept coordinates are still right,
    // so the generation does not move.
    g_mesh_uv.resize(stable * 2);
  }

  // The atlas part starts at 0 every frame: the card runs write the cells
  // in use, and the rest must not carry an earlier frame's view shift.
  g_mesh_xy.resize(stable * 2);
  std::fill(g_mesh_xy.begin() + static_cast<std::ptrdiff_t>(corners * 2), g_mesh_xy.end(), 0.0f);
  g_corner_used.assign(corners, 0);
  g_pixel_cut.assign(corners, 0);
  if (sw.stretch_over) {
    g_back_owner.clear();
  } else {
    // Only the owners are reset. back_xy and back_side keep old content, and an entry belongs to
    // this frame only where back_owner is not -1.
    g_back_owner.assign(corners, -1);
    g_back_xy.resize(corners * 2);
    g_back_side.resize(corners);
  }

  const int32_t chunk = row_pool_chunk();
  // Rounded up, so a short last chunk has scratch too: 1081 corner rows in chunks of 16 need 68.
  const int32_t chunks = (h + 1 + chunk - 1) / chunk;
  g_owner_rows.resize(static_cast<size_t>(chunks) * 2 * (w + 1));
  CornerPass pass{&f, sw.stretch_over, !sw.side_stretch_shared, chunk};
  if (w > 0) mesh_parallel_for(h + 1, chunk, corner_chunk, &pass);

  // Both calls read the finished positions, so they have to follow the parallel pass.
  if (f.trim_checked) trim_check(f);
  persp_input_hash(f);
}

}  // namespace zan
