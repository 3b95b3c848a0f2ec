// Sprite parts, the fit of a sprite to a unit, and the joins of stray parts.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/lift/oam_parts.h"

namespace zan {

namespace {

// Turns the captured OAM into a compact table of parts and decides which unit owns each one.
// build_oam_parts has to run first: it fills scan.parts, scan.part_count and the candidate lists
// that the two joins read. join_fly_blobs takes shadow blobs lying well below a unit away from
// their owner, and join_unowned_parts gives parts that fitted nothing to the owner of a neighbour
// in OAM order. A part has the same index in scan.parts and in the g_part arrays, so reordering
// one means reordering all.
struct PartSwitches {
  int feet_slack;
  bool no_spell_bodies, no_raised_bodies, no_part_join, part_join_any, no_big_join, fly_blob_single;
};
const PartSwitches& part_switches() {
  static EnvOnce<PartSwitches> once;
  return once.get([] {
    return PartSwitches{env_int("ZAN_FRAME_FEET_SLACK", 8),
                        env_switch("ZAN_NO_SPELL_BODIES", EnvSwitch::OnWhenSet),
                        env_switch("ZAN_NO_RAISED_BODIES", EnvSwitch::OnWhenSet),
                        env_switch("ZAN_NO_PART_JOIN", EnvSwitch::OnWhenSet),
                        env_switch("ZAN_PART_JOIN_ANY", EnvSwitch::OnWhenSet),
                        env_switch("ZAN_NO_BIG_JOIN", EnvSwitch::OnWhenSet),
                        env_switch("ZAN_FLY_BLOB_SINGLE", EnvSwitch::OnWhenSet)};
  });
}

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int tile_of(const OamPart& p) { return p.attr2 & 0x3FF; }
int priority_of(const OamPart& p) { return (p.attr2 >> 10) & 3; }
// Nine-bit two's complement: 500 becomes -12, a sprite hanging over the left edge.
int signed_x(uint16_t attr1) { return (attr1 & 0x100) ? static_cast<int>(attr1 & 0x1FF) - 512 : attr1 & 0x1FF; }
// Rows from 160 up lie below the 160-line screen, so they are read as wrapped above it: 250
// becomes -6.
int signed_y(uint16_t attr0) {
  const int y = attr0 & 0xFF;
  return y >= 160 ? y - 256 : y;
}
// Round a / b to the nearest integer, halves away from zero (b > 0).
int round_div(int a, int b) {
  // Works on the absolute value because integer division truncates toward zero; -256 / 512 gives
  // (512 + 512) / 1024 = 1, then -1.
  const int q = (2 * std::abs(a) + b) / (2 * b);
  return a < 0 ? -q : q;
}

}  // namespace

int unit_screen_x(const OamScan& scan, int j) { return scan.origin_x + (scan.units[j].x - scan.units[j].z) / 2; }
int unit_feet_y(const OamScan& scan, int j) {
  const UnitPlace& u = scan.units[j];
  return scan.origin_y + (u.x + u.z) / 4 - (u.height - 8) / 2;
}

// Undoes the OAM wrap by choosing the copy whose centre is nearest the unit's column and whose
// bottom is nearest its feet. With the unit at 10, a 16-wide sprite at x9 = 508 gives
// round_div(-506, 512) = -1, so X = -4. The position is written even when the answer is false.
bool sprite_fits_unit(const OamScan& scan, int j, int x9, int y8, int w, int h, int* out_x, int* out_y) {
  const int sx = unit_screen_x(scan, j), feet = unit_feet_y(scan, j);
  const int X = x9 + 512 * round_div(sx - x9 - w / 2, 512);
  const int Y = y8 + 256 * round_div(feet - y8 - h, 256);
  *out_x = X;
  *out_y = Y;
  // A marked unit may be twice as wide and 16 pixels taller. card_marks holds 64 entries, hence
  // the bound on j.
  const int m = (j < 64 && scan.card_marks[j]) ? 32 : 16;
  if (X < sx - m - 2 || X + w > sx + m + 2 || Y < feet - (m + 16) - 2) return false;
  return Y + h <= feet + part_switches().feet_slack;
}

bool is_feet_part(const OamPart& p) {
  const int tile = tile_of(p);
  if (p.w == 8 && p.h == 8) return tile == 331 || tile == 332;
  if (p.w == 16 && p.h == 8) return tile == 339 || tile == 341;
  return false;
}

void build_oam_parts(OamScan& scan) {
  const PartSwitches& sw = part_switches();
  const FrameCapture& cap = *scan.capture;
  const int all = scan.unit_count + scan.object_count;
  scan.part_count = 0;
  for (int i = 0; i < kOamParts; ++i) {
    const uint8_t* e = scan.oam + static_cast<size_t>(i) * 8;
    const uint16_t a0 = read16(e), a1 = read16(e + 2), a2 = read16(e + 4);
    const int shape = a0 >> 14, size = a1 >> 14;
    // Skips affine or hidden entries, OBJ window sprites and the shape that has no sizes. Parts
    // are therefore packed, and n falls behind i; oam_index keeps the way back.
    if ((a0 & 0x0300) != 0 || ((a0 >> 10) & 3) == 2 || shape == 3) continue;
    const int h = kObjSizes[0][shape * 4 + size], w = kObjSizes[1][shape * 4 + size];
    const int n = scan.part_count;
    OamCandidates& cand = g_part_candidates[static_cast<size_t>(n)];
    cand.count = 0;
    g_part_iface[n] = 0;
    g_part_focus_mark[n] = 0;
    g_part_raised[n] = 0;
    const int tile = a2 & 0x3FF, prio = (a2 >> 10) & 3, block = (a2 >> 4) & 63;
    g_part_ice[n] = (w == 8 && h == 8 && tile >= 356 && tile <= 360) ? 1 : 0;
    const int x9 = a1 & 0x1FF, y8 = a0 & 0xFF;
    int px = 0, py = 0;

    // Priority 0 sprites are kept out of the unit search unless the test below finds them raised,
    // which only 16x16 and 32x32 ones can be.
    bool searched = prio != 0;
    if (prio == 0 && shape == 0 && (size == 1 || size == 2)) {
      bool raised = false;
      const bool spells = cap.strike_hold && !sw.no_spell_bodies;
      // Tiles from 256 up count as raised only by fitting a unit during a strike hold. Lower ones
      // also qualify when their tile number / 16 equals a unit's class, so tile 83 matches class
      // 5.
      if (tile >= 256) {
        for (int j = 0; spells && !raised && j < scan.unit_count; ++j) raised = sprite_fits_unit(scan, j, x9, y8, w, h, &px, &py);
      } else {
        for (int j = 0; !raised && j < scan.unit_count; ++j) {
          if (!sw.no_raised_bodies && scan.units[j].unit_class == block) raised = true;
          else if (spells) raised = sprite_fits_unit(scan, j, x9, y8, w, h, &px, &py);
        }
      }
      g_part_raised[n] = raised ? 1 : 0;
      searched = raised;
    }
    const int sxv = signed_x(a1), syv = signed_y(a0);
    // A small sprite wholly inside the 32x24 box around the focus is a mark, not a body, so its
    // search is cancelled even if it was raised.
    if (scan.focus_on && w == 8 && h == 8 && !g_part_ice[n] && scan.focus_x - 16 <= sxv && sxv + 8 <= scan.focus_x + 16 &&
        scan.focus_y - 12 <= syv && syv + 8 <= scan.focus_y + 12) {
      g_part_iface[n] = 1;
      g_part_focus_mark[n] = 1;
      searched = false;
    }
    if (searched && all > 0) {
      for (int j = 0; j < all && cand.count < kPartCandidates; ++j) {
        // Objects follow the units in the list and are tried only when no unit fitted, so an
        // object never makes a unit's part ambiguous.
        if (j == scan.unit_count && cand.count > 0) break;
        if (sprite_fits_unit(scan, j, x9, y8, w, h, &px, &py)) {
          cand.unit[cand.count] = j;
          cand.placed_x[cand.count] = px;
          cand.placed_y[cand.count] = py;
          ++cand.count;
        }
      }
    }
    OamPart& p = scan.parts[n];
    p = OamPart{0, 0, w, h, -1, a0, a1, a2, i};
    if (cand.count == 1) {
      p.owner = cand.unit[0];
      p.x = cand.placed_x[0];
      p.y = cand.placed_y[0];
    } else if (cand.count >= 2) {
      // Several fits leave the part unowned with raw, still wrapped coordinates; the right
      // unwrapping depends on the unit, and the candidate list holds one for each.
      p.x = x9;
      p.y = y8;
    } else if (cap.obj_drawn[i]) {
      p.x = cap.obj_x[i];
      p.y = cap.obj_y[i];
    } else {
      p.x = sxv;
      p.y = syv;
    }
    ++scan.part_count;
  }
}

// Entries of g_part_blob_unit must be negative for parts still free, as 0 already names a unit.
// The ground heights are reset before the early return, so they fit the current unit list even
// when joining is off.
void join_fly_blobs(OamScan& scan) {
  g_unit_fly_ground.assign(static_cast<size_t>(std::max(scan.unit_count, 0)), -100000);
  if (!scan.blob_join_on || scan.part_count == 0) return;
  const bool single = part_switches().fly_blob_single;
  OamPart* parts = scan.parts;
  for (int i = 0; i < scan.part_count; ++i) {
    OamPart& p = parts[i];
    if (!is_feet_part(p) || priority_of(p) == 0 || g_part_blob_unit[i] >= 0) continue;
    const int f = p.y + 8;
    if (p.owner >= 0 && p.owner < scan.unit_count) {
      const int feet = unit_feet_y(scan, p.owner);
      // The part already sits at its owner's feet, so it is an ordinary shadow and stays.
      if (feet - 8 <= f && f <= feet + 12) continue;
    } else if (scan.unit_count == 0) {
      continue;
    }
    int best = -1, best_d = 0;
    for (int j = 0; j < scan.unit_count; ++j) {
      const int sx = unit_screen_x(scan, j);
      if (sx < p.x - 2 || sx > p.x + p.w + 2) continue;
      int d = f - unit_feet_y(scan, j);
      // The blob may have wrapped past 256 rows, so a negative distance is taken the long way
      // round. Accepted drops are 13 to 128 pixels, or 13 to 64 without wrapping in single mode;
      // the nearest unit wins.
      if (!single && d < 0) d += 256;
      if (d <= 12 || d >= (single ? 65 : 129)) continue;
      if (best < 0 || d < best_d) best = j, best_d = d;
    }
    if (best < 0) continue;
    g_part_blob_unit[i] = best;
    p.owner = -1;
    const UnitPlace& u = scan.units[best];
    // Solves unit_feet_y for the height whose feet land on f. With x + z = 400, origin_y 0 and f =
    // 90 it gives (100 - 90) * 2 + 8 = 28.
    g_unit_fly_ground[static_cast<size_t>(best)] = ((u.x + u.z) / 4 + scan.origin_y - f) * 2 + 8;
  }
  if (single) return;
  // The two halves of one shadow blob go together.
  for (int i = 0; i < scan.part_count; ++i) {
    OamPart& p = parts[i];
    if (!is_feet_part(p) || priority_of(p) == 0 || g_part_blob_unit[i] >= 0) continue;
    // Needs the first loop finished, since the half that found a unit may come later in OAM than
    // the one that did not.
    for (const int k : {i - 1, i + 1}) {
      if (k < 0 || k >= scan.part_count) continue;
      const OamPart& q = parts[k];
      if (g_part_blob_unit[k] >= 0 && is_feet_part(q) && q.w == p.w && q.y == p.y && std::abs(q.x - p.x) == p.w &&
          tile_of(q) != tile_of(p)) {
        g_part_blob_unit[i] = g_part_blob_unit[k];
        p.owner = -1;
        break;
      }
    }
  }
}

namespace {

struct Box {
  int x0, y0, x1, y1;  // x1, y1 exclusive
};
bool touching(const Box& a, const Box& b) {
  const int ox = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const int oy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  if (ox > 0 && oy > 0) return true;  // overlap
  // An edge shared over more than a corner point.
  return (ox == 0 && oy > 0) || (oy == 0 && ox > 0);
}
// Stricter than touching: the boxes must also line up, sharing a left edge when stacked or a top
// edge when side by side.
bool adjacent(const Box& a, const Box& b) {
  if (a.x0 == b.x0 && (a.y1 == b.y0 || b.y1 == a.y0)) return true;
  return a.y0 == b.y0 && (a.x1 == b.x0 || b.x1 == a.x0);
}

// Tries to give unowned part i to the owner of part k, which must have one. On success the part
// also takes the wrapped position that matched.
bool try_join(OamScan& scan, int i, int k) {
  const PartSwitches& sw = part_switches();
  OamPart* parts = scan.parts;
  const int u = parts[k].owner;
  int lo = 0, hi = scan.part_count - 1;
  if (!sw.part_join_any) {
    // Only the run around k counts, ended on each side by a part of another owner, so pieces from
    // a distant stretch of OAM cannot vouch for the join.
    lo = k;
    while (lo > 0 && (parts[lo - 1].owner < 0 || parts[lo - 1].owner == u)) --lo;
    hi = k;
    while (hi + 1 < scan.part_count && (parts[hi + 1].owner < 0 || parts[hi + 1].owner == u)) ++hi;
  }
  OamPart& p = parts[i];
  const int shifts = sw.no_big_join ? 1 : 5;
  for (int s = 0; s < shifts; ++s) {
    const int dx = kWrapShifts[s].dx, dy = kWrapShifts[s].dy;
    const Box c{p.x + dx, p.y + dy, p.x + dx + p.w, p.y + dy + p.h};
    Box all = c;
    bool near = false, adj = false, touch = false;
    for (int q = lo; q <= hi; ++q) {
      if (q == i || parts[q].owner != u) continue;
      const OamPart& o = parts[q];
      if (std::abs(tile_of(o) - tile_of(p)) <= 64) near = true;
      // Ground shadows would stretch the box, but their tile numbers have already counted for
      // near.
      if (scan.feet_on && is_feet_part(o)) continue;
      const Box b{o.x, o.y, o.x + o.w, o.y + o.h};
      all = Box{std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
      adj = adj || adjacent(c, b);
      touch = touch || touching(c, b);
    }
    const int W = all.x1 - all.x0, H = all.y1 - all.y0;
    bool join = false;
    // A normal-sized body needs lined-up edges and no wrap shift: 16x32 at (100, 100) takes a
    // 16x16 at (100, 132), making 16x48. Larger unions, up to 64x64, accept mere touching and any
    // shift, but need a tile number within 64 of an owned part.
    if (W <= 32 && H <= 48) join = s == 0 && adj;
    else if ((W <= 32 && H > 48) || (W > 32 && W <= 64)) join = !sw.no_big_join && near && H <= 64 && touch;
    if (join) {
      p.owner = u;
      p.x = c.x0;
      p.y = c.y0;
      return true;
    }
  }
  return false;
}

}  // namespace

void join_unowned_parts(OamScan& scan) {
  if (part_switches().no_part_join) return;
  OamPart* parts = scan.parts;
  // Each joined part can be the neighbour another one needs, so passes repeat until one joins
  // nothing. This ends because every join leaves one unowned part fewer.
  for (bool joined = true; joined;) {
    joined = false;
    for (int i = 0; i < scan.part_count; ++i) {
      // A part with candidates is left alone: it is either ambiguous, with raw coordinates, or has
      // lost its single owner since.
      if (parts[i].owner >= 0 || g_part_candidates[static_cast<size_t>(i)].count != 0 || priority_of(parts[i]) == 0)
        continue;
      int before = i - 1, after = i + 1;
      while (before >= 0 && parts[before].owner < 0) --before;
      while (after < scan.part_count && parts[after].owner < 0) ++after;
      bool done = before >= 0 && try_join(scan, i, before);
      if (!done && after < scan.part_count) done = try_join(scan, i, after);
      joined = joined || done;
    }
  }
}

}  // namespace zan
