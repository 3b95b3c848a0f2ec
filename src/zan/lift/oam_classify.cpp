// classify_oam_objects: every captured sprite goes to a unit or scene object,
// or stays a flat interface sprite. The ownership steps run in a fixed order
// (parts, scene-object candidates, neighbour adoption, feet, resolution,
// back-claim, blob join, joins, unit run, sky, tile owners, claims, menu
// icons), then the part layer and the unit depths are painted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/lift/lift.h"
#include "zan/lift/oam_parts.h"
#include "zan/scene/cutout_tables.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_getters.h"

namespace zan {

namespace {

// Decides which unit or scene object owns each sprite part, then writes that decision into the
// frame's per-pixel layers. The steps share the part list in OamScan, the candidate lists in
// g_part_candidates, and two per-part arrays: g_part_iface for flat interface sprites and
// g_part_blob_unit for shadow blobs joined to a unit. An owner index below unit_count is a unit,
// one from unit_count on is a scene object, and -1 is nobody. Later steps overwrite the results of
// earlier ones, so their order is part of the result. Painting and the copy for older readers come
// last, when ownership is final.
struct ClassifySwitches {
  bool no_blob_feet, scenery_unit_frame, no_blob_join;
  int run_slack;
  bool depth_xyz, run_group_cut, no_sky_units, no_tile_owners, no_scene_object_claim, no_seated_claim;
  bool menu_icons_boxed, oam_debug, sea_sprites_flat, blob_needs_iface, focus_obj_stats;
};
const ClassifySwitches& classify_switches() {
  static EnvOnce<ClassifySwitches> once;
  return once.get([] {
    const auto set = [](const char* name) { return env_switch(name, EnvSwitch::OnWhenSet); };
    // The values fill the struct by position, so this list has to keep the order of the fields
    // above.
    return ClassifySwitches{set("ZAN_NO_BLOB_FEET"),
                            set("ZAN_SCENERY_UNIT_FRAME"),
                            set("ZAN_NO_BLOB_JOIN"),
                            env_int("ZAN_RUN_SLACK", 8),
                            set("ZAN_DEPTH_XYZ"),
                            env_switch("ZAN_RUN_GROUP_CUT", EnvSwitch::OnUnlessSetLeadingZero),
                            set("ZAN_NO_SKY_UNITS"),
                            set("ZAN_NO_TILE_OWNERS"),
                            set("ZAN_NO_SCENE_OBJECT_CLAIM"),
                            set("ZAN_NO_SEATED_CLAIM"),
                            set("ZAN_MENU_ICONS_BOXED"),
                            set("ZAN_OAM_DEBUG"),
                            set("ZAN_SEA_SPRITES_FLAT"),
                            set("ZAN_BLOB_NEEDS_IFACE"),
                            set("ZAN_FOCUS_OBJ_STATS")};
  });
}

// Sky memory per tile block: -1 undecided, 0 ground, 1 sky.
struct SkyMemory {
  // Indexed by bits 4 to 9 of attr2, so the 64 entries cover the 1024 tile numbers in blocks of
  // 16.
  int8_t state[64];
  // The capture serial at which the state of the block was last written.
  uint32_t serial[64];
  bool started = false;
  void reset() {
    std::memset(state, -1, sizeof state);
    std::memset(serial, 0, sizeof serial);
    started = true;
  }
};
SkyMemory g_sky;

// Borrowed by offer_scene_objects for marks per scene object, then refilled by resolve_parts for
// marks per unit. Each assigns it afresh, so nothing carries over between them.
std::vector<uint8_t> g_feet_marks;  // per unit, reused

double now_us() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
int tile_of(const OamPart& p) { return p.attr2 & 0x3FF; }
int priority_of(const OamPart& p) { return (p.attr2 >> 10) & 3; }
int raw_x(const OamPart& p) { return p.attr1 & 0x1FF; }
int raw_y(const OamPart& p) { return p.attr0 & 0xFF; }
bool is_ice_tile(int tile) { return tile >= 356 && tile <= 360; }

// Returns the position in the candidate list, not a unit number, because the placed coordinates
// are stored under the same position. The answer is -1 when the unit is not a candidate.
int candidate_slot(const OamCandidates& c, int u) {
  for (int k = 0; k < c.count; ++k)
    if (c.unit[k] == u) return k;
  return -1;
}
// Owner and position change together: the same raw sprite coordinates can be placed differently
// for each candidate.
void take_candidate(OamPart& p, const OamCandidates& c, int k) {
  p.owner = c.unit[k];
  p.x = c.placed_x[k];
  p.y = c.placed_y[k];
}
// True for a part that nobody owns and that fitted nothing. An ambiguous part still waiting for a
// decision is not unexplained, as it has candidates.
bool unexplained(const OamScan& s, int i) {
  return s.parts[i].owner < 0 && g_part_candidates[static_cast<size_t>(i)].count == 0;
}

// Step 4: scene objects that some part fits alone are offered to the parts
// that fit a unit as well.
void offer_scene_objects(OamScan& s) {
  if (s.object_count < 1) return;
  std::vector<uint8_t>& marked = g_feet_marks;  // borrowed before the feet marks are used
  marked.assign(static_cast<size_t>(s.object_count), 0);
  for (int i = 0; i < s.part_count; ++i) {
    const OamCandidates& c = g_part_candidates[static_cast<size_t>(i)];
    // Only a part with at least one candidate, and no unit among them, proves that its scene
    // objects are really on screen. Those objects are marked and offered to the other parts below.
    bool all_objects = c.count > 0;
    for (int k = 0; k < c.count; ++k) all_objects = all_objects && c.unit[k] >= s.unit_count;
    if (!all_objects) continue;
    for (int k = 0; k < c.count; ++k) marked[static_cast<size_t>(c.unit[k] - s.unit_count)] = 1;
  }
  for (int i = 0; i < s.part_count; ++i) {
    OamCandidates& c = g_part_candidates[static_cast<size_t>(i)];
    // Parts without candidates, or whose first candidate is already a scene object, get no further
    // offers.
    if (c.count < 1 || c.unit[0] >= s.unit_count) continue;
    const int before = c.count;
    OamPart& p = s.parts[i];
    // The loop stops when the candidate list is full, since the three arrays written below are
    // indexed by its count.
    for (int o = 0; o < s.object_count && c.count < kPartCandidates; ++o) {
      if (!marked[static_cast<size_t>(o)]) continue;
      int px = 0, py = 0;
      if (sprite_fits_unit(s, s.unit_count + o, raw_x(p), raw_y(p), p.w, p.h, &px, &py)) {
        c.unit[c.count] = s.unit_count + o;
        c.placed_x[c.count] = px;
        c.placed_y[c.count] = py;
        ++c.count;
      }
    }
    // A part that had a single candidate may already have an owner. Now that there is a choice,
    // the owner is withdrawn so that the later steps decide between the candidates.
    if (before == 1 && c.count > 1) p.owner = -1;
  }
}

// Step 5: an ambiguous part that sits exactly against a neighbour of one of
// its candidates goes to that candidate.
void adopt_by_neighbours(OamScan& s) {
  // An adopted part can in turn serve as neighbour for the next one, so the passes repeat until
  // one changes nothing. This ends because each change gives an owner to a part that had none, and
  // no owner is taken away here.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < s.part_count; ++i) {
      OamPart& p = s.parts[i];
      const OamCandidates& c = g_part_candidates[static_cast<size_t>(i)];
      if (p.owner >= 0 || c.count < 2) continue;
      // Neighbours are the previous and next entries of the part list, not the nearest sprites on
      // screen.
      for (const int n : {i - 1, i + 1}) {
        if (n < 0 || n >= s.part_count || s.parts[n].owner < 0 || p.owner >= 0) continue;
        const OamPart& q = s.parts[n];
        for (int k = 0; k < c.count; ++k) {
          if (c.unit[k] != q.owner) continue;
          const int cx = c.placed_x[k], cy = c.placed_y[k];
          // The boxes must share a left or top edge and touch without a gap. A 16 x 16 part placed
          // at (40, 20) joins an owned part at (40, 36), because 20 + 16 = 36; at (41, 36) it
          // would not.
          if ((q.x == cx && (cy + p.h == q.y || q.y + q.h == cy)) || (q.y == cy && (cx + p.w == q.x || q.x + q.w == cx))) {
            take_candidate(p, c, k);
            changed = true;
            break;
          }
        }
      }
    }
  }
}

// Step 6: the shadow blob's 8x8 halves mark a unit's feet.
void feet_owners(OamScan& s) {
  for (int i = 0; i < s.part_count; ++i) {
    OamPart& p = s.parts[i];
    const int tile = tile_of(p);
    if (p.w != 8 || p.h != 8 || (tile != 331 && tile != 332) || priority_of(p) == 0) continue;
    const bool flip = (p.attr1 & 0x1000) != 0;
    // The two halves meet at the middle of the blob. Unflipped, tile 331 at x = 100 and tile 332
    // at x = 108 both give centre 108; a horizontal flip swaps which edge is the inner one.
    const int centre = ((tile == 331) != flip) ? p.x + 8 : p.x;
    int best = -1, bdx = 0, bdy = 0;
    for (int j = 0; j < s.unit_count; ++j) {
      const int dx = std::abs(centre - (s.origin_x + 1 + (s.units[j].x - s.units[j].z) / 2));
      // Measured from the lower edge of the 8-pixel half. It may lie from 2 pixels above the
      // unit's feet to 12 below, with the centre at most 2 columns off.
      const int dy = p.y + 8 - unit_feet_y(s, j);
      if (dy < -2 || dy > 12 || dx > 2) continue;
      // The smallest column distance wins, then the smallest row distance. On a full tie the unit
      // with the lower index stays.
      if (best < 0 || dx < bdx || (dx == bdx && std::abs(dy) < bdy)) best = j, bdx = dx, bdy = std::abs(dy);
    }
    // This replaces an owner set earlier, but leaves the part's position as it was.
    if (best >= 0) p.owner = best;
  }
}

// Step 7: ambiguous parts follow the previous owner, else depth, else distance.
void resolve_parts(OamScan& s) {
  // A mark means that the unit's feet part has already gone by in list order. The marks fill up
  // during the walk below, so the parts have to be visited in ascending order.
  g_feet_marks.assign(static_cast<size_t>(std::max(s.unit_count, 0)), 0);
  int prev = -1;
  for (int i = 0; i < s.part_count; ++i) {
    OamPart& p = s.parts[i];
    const OamCandidates& c = g_part_candidates[static_cast<size_t>(i)];
    if (p.owner < 0 && c.count >= 2) {
      int list[kPartCandidates], n = 0;
      if (s.feet_on) {
        // A unit whose feet have been passed is taken as finished and drops out of the choice.
        // Scene objects have no marks and stay in.
        for (int k = 0; k < c.count; ++k)
          if (c.unit[k] >= s.unit_count || !g_feet_marks[static_cast<size_t>(c.unit[k])]) list[n++] = k;
      }
      // With the feet rule off, or with every candidate already finished, all candidates compete
      // again, so there is always something to pick.
      if (n == 0) {
        n = c.count;
        for (int k = 0; k < n; ++k) list[k] = k;
      }
      int pick = -1;
      for (int t = 0; t < n && pick < 0; ++t)
        if (prev >= 0 && c.unit[list[t]] == prev) pick = list[t];
      if (pick < 0 && prev >= 0 && n == 1) pick = list[0];
      if (pick < 0 && prev >= 0) {
        // Looks for the greatest depth key that does not exceed the previous owner's. With a
        // previous key of 500 and candidates at 480, 490 and 510, the one at 490 is picked. When
        // all keys are greater, the choice falls through to distance.
        const int limit = s.units[prev].depth_key;
        for (int t = 0; t < n; ++t) {
          const int key = s.units[c.unit[list[t]]].depth_key;
          if (key <= limit && (pick < 0 || key > s.units[c.unit[pick]].depth_key)) pick = list[t];
        }
      }
      if (pick < 0) {
        int best = 0;
        for (int t = 0; t < n; ++t) {
          const int k = list[t];
          // Distance from the unit's screen column to the middle of the part as placed for that
          // unit. Equal distances go to the greater depth key.
          const int d = std::abs(unit_screen_x(s, c.unit[k]) - (c.placed_x[k] + p.w / 2));
          const int key = s.units[c.unit[k]].depth_key;
          if (pick < 0 || d < best || (d == best && key > s.units[c.unit[pick]].depth_key)) pick = k, best = d;
        }
      }
      take_candidate(p, c, pick);
    }
    if (s.feet_on && is_feet_part(p)) {
      if (p.owner >= 0 && p.owner < s.unit_count) g_feet_marks[static_cast<size_t>(p.owner)] = 1;
      // Feet end a unit's group, so the next ambiguous part must not follow this owner. A part
      // left without an owner does not pass here and keeps the previous one.
      prev = -1;
    } else if (p.owner >= 0) {
      prev = p.owner;
    }
  }
}

// Step 8: the parts drawn just before a unit's feet belong to that unit.
void feet_back_claim(OamScan& s) {
  if (s.part_count < 2) return;
  for (int i = 1; i < s.part_count; ++i) {
    const OamPart& f = s.parts[i];
    const int u = f.owner;
    // Skipped when the entry before is also a feet part, so of two blob halves in a row only the
    // first one claims backwards.
    if (!is_feet_part(f) || u < 0 || u >= s.unit_count || is_feet_part(s.parts[i - 1])) continue;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    for (int k = i - 1; k >= 0; --k) {
      OamPart& q = s.parts[k];
      const OamCandidates& c = g_part_candidates[static_cast<size_t>(k)];
      const int slot = candidate_slot(c, u);
      // The claim covers an unbroken stretch of the list. It ends at other feet, at a part that
      // fitted nothing, or at one that does not fit this unit.
      if (is_feet_part(q) || c.count == 0 || slot < 0) break;
      const int qx = c.placed_x[slot], qy = c.placed_y[slot];
      const int nx0 = any ? std::min(x0, qx) : qx, ny0 = any ? std::min(y0, qy) : qy;
      const int nx1 = any ? std::max(x1, qx + q.w) : qx + q.w, ny1 = any ? std::max(y1, qy + q.h) : qy + q.h;
      // The claimed parts together may span at most 32 x 32 pixels. Two 16 x 16 parts stacked at y
      // = 20 and y = 4 span 32 rows and pass; a third at y = -12 would make 48 and ends the claim.
      if (nx1 - nx0 >= 33 || ny1 - ny0 >= 33) break;
      x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1, any = true;
      // The part is taken even if an earlier step gave it to another unit.
      take_candidate(q, c, slot);
    }
  }
}

// Step 9: a free shadow blob under the last owned body joins its unit.
void join_shadow_blobs(OamScan& s) {
  // Cleared before the switch is tested, because later steps read this array whether or not blobs
  // are joined.
  for (int32_t& b : g_part_blob_unit) b = -1;
  if (!s.blob_join_on) return;
  for (int i = 1; i < s.part_count; ++i) {
    const OamPart& p = s.parts[i];
    if (!unexplained(s, i) || !is_feet_part(p) || priority_of(p) == 0) continue;
    int remembered = -1;
    bool found = false;
    for (int k = i - 1; k >= 0; --k) {
      const OamPart& q = s.parts[k];
      if (q.owner >= 0 && !is_feet_part(q)) {
        const int u = q.owner, sx = unit_screen_x(s, u), feet = unit_feet_y(s, u);
        // With the unit at column 120 and its feet at row 80, an 8 x 8 blob joins for x from 102
        // to 130 and y from 73 to 84. The link is kept apart from the owner field, so the blob
        // stays ownerless.
        if (p.x >= sx - 18 && p.x + p.w <= sx + 18 && feet < p.y + 8 && p.y + 8 <= feet + 12) g_part_blob_unit[i] = u;
        // The nearest owned body before the blob decides alone. If the blob lies outside its
        // window, no earlier body is tried.
        found = true;
        break;
      }
      if (remembered < 0 && g_part_blob_unit[k] >= 0) remembered = k;
    }
    if (!found && remembered >= 0) g_part_blob_unit[i] = g_part_blob_unit[remembered];
  }
}

// Giving up the owner and setting the mark belong together: the later claims look only at
// ownerless parts, and clear the mark again when they take one.
void make_iface(OamPart& p, int i) {
  p.owner = -1;
  g_part_iface[i] = 1;
}

// Looks strictly between a and b. Either output may be null, and neither is written when the
// answer is false, so callers set their own default first.
bool unexplained_between(const OamScan& s, int a, int b, int* last, int* first) {
  bool any = false;
  for (int q = a + 1; q < b; ++q) {
    if (!unexplained(s, q)) continue;
    if (!any && first) *first = q;
    if (last) *last = q;
    any = true;
  }
  return any;
}
bool owner_again(const OamScan& s, int from, int g) {
  for (int q = from; q < s.part_count; ++q)
    if (s.parts[q].owner == g) return true;
  return false;
}
// The entry just before must exist, have no owner and not be a joined blob.
bool free_before(const OamScan& s, int part) {
  return part - 1 >= 0 && s.parts[part - 1].owner < 0 && g_part_blob_unit[part - 1] < 0;
}

// Unit run step 1: the owned parts outside the depth-ordered run of unit
// sprites are interface sprites.
void cut_to_unit_run(OamScan& s) {
  const ClassifySwitches& sw = classify_switches();
  int len[kOamParts], pred[kOamParts];
  int32_t slack = sw.run_slack;
  // The default of 8 becomes 8192 in this key scale. Multiplying as unsigned makes an oversized
  // setting wrap, where a signed overflow would be undefined.
  if (!sw.depth_xyz) slack = static_cast<int32_t>(static_cast<uint32_t>(slack) * 1024u);
  int best = -1;
  for (int i = 0; i < s.part_count; ++i) {
    len[i] = 0;
    pred[i] = -1;
    if (s.parts[i].owner < 0) continue;
    const int32_t key = s.units[s.parts[i].owner].depth_key;
    len[i] = 1;
    for (int j = 0; j < i; ++j) {
      // Keys should fall or stay level along the chain, with a rise of at most the slack. With
      // slack 8192, a part with key 20000 may follow one with key 12000 but not one with key
      // 11000.
      if (s.parts[j].owner < 0 || s.units[s.parts[j].owner].depth_key < key - slack) continue;
      // len holds the longest chain ending at part i and pred the entry before it. The strict
      // comparison keeps the earliest predecessor among equals.
      if (len[j] + 1 > len[i]) len[i] = len[j] + 1, pred[i] = j;
    }
    if (best < 0 || len[i] > len[best]) best = i;
  }
  if (best < 0) return;
  int chain[kOamParts], n = 0;
  // Following pred gives the chain from its end to its start, so it is reversed to stand in list
  // order.
  for (int q = best; q >= 0; q = pred[q]) chain[n++] = q;
  std::reverse(chain, chain + n);
  int start = chain[0], end = chain[n - 1], head = -1, tail = -1;
  int k = 0;
  bool to_tail = false;
  // Trims the front of the chain. Each round moves the start past a link with an unexplained part
  // inside it, until a link without one is reached or only the last entry is left.
  for (;;) {
    if (k == n - 1) break;
    int last = -1;
    if (unexplained_between(s, chain[k], chain[k + 1], &last, nullptr)) {
      start = chain[k + 1];
      head = last;
      ++k;
      continue;
    }
    if (sw.run_group_cut) {
      const int g = s.parts[chain[k]].owner;
      int m = k;
      while (m + 1 < n && chain[m + 1] == chain[m] + 1 && s.parts[chain[m + 1]].owner == g) ++m;
      // A leading group of neighbouring parts with one owner is dropped as a whole when a free
      // part stands before it, an unexplained part follows it, and the same owner turns up again
      // later. That later appearance is then the one that counts.
      if (m > k && m + 1 < n && unexplained_between(s, chain[m], chain[m + 1], &last, nullptr) && free_before(s, chain[k]) &&
          owner_again(s, chain[m + 1], g)) {
        start = chain[m + 1];
        head = last;
        k = m + 1;
        continue;
      }
    }
    to_tail = true;
    break;
  }
  if (to_tail) {
    int j = n - 1;
    // The same trimming from the back, never going past the start found above. Here the first
    // unexplained part of the gap is remembered.
    while (j > k) {
      int first = -1;
      if (!unexplained_between(s, chain[j - 1], chain[j], nullptr, &first)) break;
      end = chain[j - 1];
      tail = first;
      --j;
    }
    // The remaining chain is searched for a stray group at its front only when it has at least
    // three entries.
    if (j - k + 1 >= 3) {
      const int g = s.parts[chain[k]].owner;
      int m = k;
      while (m + 1 <= j && chain[m + 1] == chain[m] + 1 && s.parts[chain[m + 1]].owner == g) ++m;
      bool again = false, other = false;
      // The owner counts as returning only after a part of some other owner has come in between.
      for (int q = chain[m] + 1; q < s.part_count && !again; ++q) {
        const int o = s.parts[q].owner;
        if (o >= 0 && o != g) other = true;
        else if (o == g && other) again = true;
      }
      if (free_before(s, chain[k]) && again) {
        const int next = m + 1 < n ? chain[m + 1] : s.part_count;
        for (int q = k; q <= m; ++q) make_iface(s.parts[chain[q]], chain[q]);
        // Unexplained parts from the stray group up to the next chain entry go flat with it,
        // joined blobs excepted.
        for (int q = chain[m] + 1; q < next; ++q)
          if (unexplained(s, q) && g_part_blob_unit[q] < 0) g_part_iface[q] = 1;
      }
      start = chain[k];
      end = chain[j];
    }
  }
  // The remembered unexplained part next to each end lies inside the kept range, so it is not
  // marked by the loop below. With start 9 and head 7, the range begins at 7.
  const int lo = head >= 0 ? std::min(start, head) : start;
  const int hi = tail >= 0 ? std::max(end, tail) : end;
  for (int i = 0; i < s.part_count; ++i)
    if ((i < lo || i > hi) && g_part_blob_unit[i] < 0) make_iface(s.parts[i], i);
}

// Unit run step 2: sprites of units high in the sky are cut loose, with a
// per-tile-block memory that keeps the decision for 60 frames.
void cut_sky_units(OamScan& s) {
  if (!g_sky.started) g_sky.reset();
  bool any = false;
  for (int j = 0; j < std::min(s.unit_count, 64); ++j) any = any || g_unit_in_sky[j] != 0;
  // With no unit in the sky, old decisions must not reach a later sky scene, so the memory is
  // emptied.
  if (!any) {
    g_sky.reset();
    return;
  }
  const uint32_t serial = s.capture->serial;
  const auto in_sky = [&](int u) { return u >= 0 && u < s.unit_count && u < 64 && g_unit_in_sky[u] != 0; };
  for (int i = 0; i < s.part_count; ++i) {
    OamPart& p = s.parts[i];
    const OamCandidates& c = g_part_candidates[static_cast<size_t>(i)];
    const int b = (p.attr2 >> 4) & 63;
    // The unsigned difference stays right when the serial wraps. A state written at serial 100
    // holds up to 159 and has lapsed at 160.
    const bool fresh = serial - g_sky.serial[b] < 60u;
    const auto remember = [&](int8_t state) {
      g_sky.state[b] = state;
      g_sky.serial[b] = serial;
    };
    int S = 0, G = 0;
    for (int k = 0; k < c.count; ++k) {
      // Scene objects are left out of both counts, so a part that fits only scene objects ends
      // with both at zero.
      if (c.unit[k] >= s.unit_count) continue;
      (in_sky(c.unit[k]) ? S : G) += 1;
    }
    const int8_t state = g_sky.state[b];
    if (c.count == 0) {
      // A part that fits nothing has only the memory to go by: it is cut when its tile block was
      // recently seen on a sky unit.
      if (state == 1 && fresh) make_iface(p, i);
    } else if (S > 0 && G == 0) {
      remember(1);
      // An unambiguous sky part renews the memory of its block, which then settles the ambiguous
      // parts using the same tiles.
      make_iface(p, i);
    } else if (S > 0) {
      // When both kinds fit, a fresh memory decides. Without one the owner chosen earlier does,
      // and nothing is remembered.
      if (state >= 0 && fresh) {
        if (state == 1) make_iface(p, i);
      } else if (in_sky(p.owner)) {
        make_iface(p, i);
      }
    } else if (state < 0 || !fresh || state != 1) {
      // Ground is recorded only where no fresh sky state stands, so one sprite that happens to fit
      // a ground unit cannot overturn it.
      remember(0);
    } else if (G > 0) {
      make_iface(p, i);
    }
  }
}

// Unit run step 3: a sprite drawn from a unit's own tile block is that unit's.
void tile_owners(OamScan& s) {
  int owner_of[16];
  std::fill(std::begin(owner_of), std::end(owner_of), -1);
  uint8_t seen[kSceneUnits] = {};
  for (int j = 0; j < s.unit_count; ++j) {
    // If two units share a class, the one with the higher index owns the block. Classes outside 0
    // to 15 own none.
    const int t = s.units[j].unit_class;
    if (t >= 0 && t < 16) owner_of[t] = j;
  }
  const FrameCapture& cap = *s.capture;
  for (int i = 0; i < s.part_count; ++i) {
    OamPart& p = s.parts[i];
    if (tile_of(p) >= 256 || (priority_of(p) == 0 && !g_part_raised[i])) continue;
    // Tiles below 256 form 16 blocks of 16. Tile 0x35 is in block 3 and goes to the unit whose
    // unit_class is 3.
    const int j = owner_of[(p.attr2 >> 4) & 15];
    if (j < 0) continue;
    // Marked even if the part already has the right owner. The second pass acts only on units seen
    // here.
    if (j < kSceneUnits) seen[j] = 1;
    if (p.owner == j) continue;
    int px = 0, py = 0;
    if (sprite_fits_unit(s, j, raw_x(p), raw_y(p), p.w, p.h, &px, &py) || !cap.obj_drawn[p.oam_index]) {
      p.x = px;
      p.y = py;
    } else {
      // The part does not fit the new owner's frame, so the position captured for the drawn sprite
      // is used.
      p.x = cap.obj_x[p.oam_index];
      p.y = cap.obj_y[p.oam_index];
    }
    p.owner = j;
    g_part_iface[i] = 0;
  }
  // During a strike, or while one is held, parts from the higher tiles stay with their units.
  if (cap.strike_on || cap.strike_hold) return;
  for (int i = 0; i < s.part_count; ++i) {
    OamPart& p = s.parts[i];
    if (p.owner < 0 || p.owner >= kSceneUnits || p.owner >= s.unit_count || !seen[p.owner]) continue;
    // Once a unit is known to draw from its own block, its parts from tiles 256 and up are
    // released as interface sprites. Feet and joined blobs are exempt, as they use those tiles
    // too.
    if (tile_of(p) < 256 || is_feet_part(p) || g_part_blob_unit[i] >= 0) continue;
    make_iface(p, i);
    if (cap.obj_drawn[p.oam_index]) {
      p.x = cap.obj_x[p.oam_index];
      p.y = cap.obj_y[p.oam_index];
    } else {
      // Without a captured position the raw fields are made signed. An x of 504 becomes -8, and a
      // y of 250 becomes -6, since rows from 160 on stand for places above the screen.
      p.x = (p.attr1 & 0x100) ? (p.attr1 & 0x1FF) - 512 : (p.attr1 & 0x1FF);
      p.y = (p.attr0 & 0xFF) >= 160 ? (p.attr0 & 0xFF) - 256 : (p.attr0 & 0xFF);
    }
  }
}

void claims_and_icons(OamScan& s) {
  const ClassifySwitches& sw = classify_switches();
  if (!sw.no_scene_object_claim) {
    for (int j = 0; j < s.unit_count; ++j) {
      if (!has_object_card(s.units[j])) continue;
      const int sx = unit_screen_x(s, j), feet = unit_feet_y(s, j);
      for (int i = 0; i < s.part_count; ++i) {
        OamPart& p = s.parts[i];
        if (p.owner >= 0 || is_ice_tile(tile_of(p)) || priority_of(p) == 0) continue;
        // The part must lie wholly inside a box 96 pixels wide, from 64 above the feet to 8 below.
        // For a unit at column 120 with feet at row 100 that is columns 72 to 168 and rows 36 to
        // 108.
        if (p.x >= sx - 48 && p.x + p.w <= sx + 48 && p.y >= feet - 64 && p.y + p.h <= feet + 8) {
          // Later units skip a part that has an owner, so where boxes overlap the lower unit index
          // wins.
          p.owner = j;
          g_part_iface[i] = 0;
        }
      }
    }
  }
  if (!sw.no_seated_claim && scene_map_id() == 101) {
    for (int i = 0; i < s.part_count; ++i) {
      OamPart& p = s.parts[i];
      if (p.owner >= 0 || is_ice_tile(tile_of(p)) || priority_of(p) == 0 || g_part_blob_unit[i] >= 0) continue;
      for (int j = 0; j < s.unit_count; ++j) {
        int px = 0, py = 0;
        // The first unit in index order that fits takes the part, with no comparison of depth or
        // distance.
        if (s.units[j].unit_class < 0 || !sprite_fits_unit(s, j, raw_x(p), raw_y(p), p.w, p.h, &px, &py)) continue;
        p.owner = j;
        p.x = px;
        p.y = py;
        g_part_iface[i] = 0;
        break;
      }
    }
  }
  if (!sw.menu_icons_boxed) {
    for (int i = 0; i < s.part_count; ++i) {
      const OamPart& p = s.parts[i];
      // Comes after the claims, so that a sprite just given to a unit is not marked as an icon.
      if (p.owner < 0 && g_part_blob_unit[i] < 0 && tile_of(p) >= 471 && tile_of(p) <= 515) g_part_iface[i] = 1;
    }
  }
}

void debug_log(const OamScan& s) {
  for (int j = 0; j < s.unit_count; ++j) {
    const UnitPlace& u = s.units[j];
    std::fprintf(stderr, "[oam] unit %d xyz=(%d,%d,%d) feet=(%d,%d)\n", j, u.x, u.height, u.z, unit_screen_x(s, j),
                 unit_feet_y(s, j));
  }
  for (int i = 0; i < s.part_count; ++i) {
    const OamPart& p = s.parts[i];
    if (p.x == 248 && p.y == -88) continue;
    std::fprintf(stderr, "[oam] #%d (%d,%d) %dx%d tile=0x%03X pal=%u prio=%u mode=%u owner=%d blob=%d%s fits:", i, p.x, p.y,
                 p.w, p.h, static_cast<unsigned>(p.attr2 & 0x3FF), static_cast<unsigned>(p.attr2 >> 12),
                 static_cast<unsigned>((p.attr2 >> 10) & 3), static_cast<unsigned>((p.attr0 >> 10) & 3), p.owner,
                 g_part_blob_unit[i], g_part_iface[i] ? " iface" : "");
    const OamCandidates& c = g_part_candidates[static_cast<size_t>(i)];
    for (int k = 0; k < c.count; ++k) std::fprintf(stderr, " %d", c.unit[k]);
    std::fputc('\n', stderr);
  }
}

// Gives the layer code on top at a pixel, where 4 is a sprite. The caller must have either
// g_pixel_layers or s.codes, and the first takes precedence.
int top_code(const OamScan& s, size_t i) {
  if (g_pixel_layers != nullptr) return g_pixel_layers[i] & 15;
  const int byte = s.codes[i], top = byte & 15;
  // The low four bits name the top layer and the high four the one below it. If the top is one of
  // layers 0 to 3 and its bit is set in layer_mask, the lower one is reported: 0x42 gives 4 with
  // bit 2 set and -1 otherwise.
  if (top <= 3) return ((s.capture->layer_mask >> top) & 1) ? byte >> 4 : -1;
  return top;
}

struct Clip {
  int c0, c1, r0, r1;  // exclusive ends
};
// Shifts a part into frame pixels and cuts it to the frame. With no shift, a 16-wide part at x =
// -4 covers columns 0 to 11. A part wholly outside gets a start at or past its end, so loops over
// it do nothing.
Clip clip_box(const OamScan& s, const OamPart& p) {
  return Clip{std::max(p.x + s.box_x, 0), std::min(p.x + s.box_x + p.w, s.width), std::max(p.y + s.box_y, 0),
              std::min(p.y + s.box_y + p.h, s.height)};
}

// The blob-layer stage: the part layer, the units' depth on their pixels, flat
// sprites, blobs and sea sprites on the ground.
void paint_parts(OamScan& s) {
  const ClassifySwitches& sw = classify_switches();
  const int width = std::max(s.width, 0), height = std::max(s.height, 0);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  g_layer_blob.assign(n, kLayerNoBlob);
  g_layer_blob_prio.assign(n, kLayerNoBlobPriority);
  g_blobs_ready = true;
  const size_t tiles_size = s.capture->blocks[3].size();
  const bool have_codes = s.codes != nullptr || g_pixel_layers != nullptr;
  for (int i = 0; have_codes && i < s.part_count; ++i) {
    const OamPart& p = s.parts[i];
    const int prio = priority_of(p);
    const Clip b = clip_box(s, p);
    for (int r = b.r0; r < b.r1; ++r)
      for (int c = b.c0; c < b.c1; ++c) {
        const size_t q = static_cast<size_t>(r) * width + c;
        // The lower priority number wins a pixel, and between equals the part earlier in the list.
        // Pixels where the frame shows something other than a sprite are left alone.
        if (g_layer_blob_prio[q] <= prio || top_code(s, q) != 4) continue;
        const int texel = obj_texel(s.obj_tiles, tiles_size, p.attr0, p.attr1, p.attr2, p.w, p.h, s.one_d,
                                    r - (p.y + s.box_y), c - (p.x + s.box_x), ObjTexelRule::kPartWrap);
        // Texel 0 is transparent, so the part behind may still take the pixel.
        if (texel == 0) continue;
        g_layer_blob[q] = static_cast<uint16_t>(i);
        g_layer_blob_prio[q] = static_cast<uint8_t>(prio);
      }
  }
  long by_rect = 0, changed = 0;
  // Sprite pixels that no texel explained go to the first owned part whose box covers them. This
  // needs the finished result of the texel pass, or a box could take a pixel from the part really
  // drawn there.
  for (int i = 0; have_codes && i < s.part_count; ++i) {
    const OamPart& p = s.parts[i];
    if (p.owner < 0) continue;
    const Clip b = clip_box(s, p);
    for (int r = b.r0; r < b.r1; ++r)
      for (int c = b.c0; c < b.c1; ++c) {
        const size_t q = static_cast<size_t>(r) * width + c;
        if (g_layer_blob[q] != kLayerNoBlob || top_code(s, q) != 4) continue;
        g_layer_blob[q] = static_cast<uint16_t>(i);
        ++by_rect;
      }
  }
  // The signed cast lets a negative number stand for a pixel without a part, which relies on
  // kLayerNoBlob having its top bit set.
  const auto part_at = [&](size_t q) { return static_cast<int>(static_cast<int16_t>(g_layer_blob[q])); };
  for (int i = 0; i < s.part_count; ++i) {
    if (s.parts[i].owner < 0) continue;
    const Clip b = clip_box(s, s.parts[i]);
    for (int r = b.r0; r < b.r1; ++r)
      for (int c = b.c0; c < b.c1; ++c) {
        const size_t q = static_cast<size_t>(r) * width + c;
        // The owner comes from the part that won the pixel, not from part i, so overlapping boxes
        // write the same values again.
        const int k = part_at(q);
        if (k < 0 || s.parts[k].owner < 0) continue;
        const UnitPlace& u = s.units[s.parts[k].owner];
        const int32_t xz = u.x + u.z;
        if (sw.focus_obj_stats) {
          // Compared before the writes below. A pixel visited again through an overlapping box
          // already holds the new values and is not counted twice.
          if ((s.layer_xz && s.layer_xz[q] != xz) || (s.layer_y && s.layer_y[q] != u.height) ||
              (s.layer_sprite && s.layer_sprite[q]))
            ++changed;
        }
        // Each output layer is optional, so every write tests its own pointer.
        if (s.layer_xz) s.layer_xz[q] = xz;
        if (s.layer_y) s.layer_y[q] = u.height;
        if (s.layer_surface) s.layer_surface[q] = 2;
        if (s.layer_sprite) s.layer_sprite[q] = 0;
      }
  }
  bool flat_seen = false;
  for (int i = 0; i < s.part_count; ++i) {
    const OamPart& p = s.parts[i];
    // Priority 0 and interface parts are flat, unless the part is raised and has an owner. This
    // comes after the depth stage, which cleared the sprite flag on owned pixels.
    const bool flat = (priority_of(p) == 0 || g_part_iface[i]) && !(g_part_raised[i] && p.owner >= 0);
    if (!flat) continue;
    flat_seen = true;
    const Clip b = clip_box(s, p);
    for (int r = b.r0; r < b.r1; ++r)
      for (int c = b.c0; c < b.c1; ++c) {
        const size_t q = static_cast<size_t>(r) * width + c;
        if (part_at(q) == i && s.layer_sprite) s.layer_sprite[q] = 1;
      }
  }
  const FrameCapture& cap = *s.capture;
  const bool sea = !sw.sea_sprites_flat && !cap.bg2_mask.empty() && cap.map_id == 117;
  // Refilled only on frames that use it. On others the old contents remain, and
  // g_sea_sprites_seen, reset next, tells that no sea sprite was painted.
  if (sea) g_layer_sea_sprite.assign(n, 0);
  g_sea_sprites_seen = false;
  // The ground layers are used only if all three have the size of this frame. Otherwise blobs and
  // sea sprites lose their sprite flag but keep the depth already in the layers.
  const bool ground = g_layer_ground_xz.size() == n && g_layer_ground_y.size() == n && g_layer_ground_surface.size() == n;
  for (int i = 0; i < s.part_count; ++i) {
    const OamPart& p = s.parts[i];
    const bool blob = g_part_blob_unit[i] >= 0 && !(sw.blob_needs_iface && !flat_seen);
    const bool sea_part = sea && p.owner < 0 && g_part_blob_unit[i] < 0 && priority_of(p) >= 2;
    if (!blob && !sea_part) continue;
    const Clip b = clip_box(s, p);
    for (int r = b.r0; r < b.r1; ++r)
      for (int c = b.c0; c < b.c1; ++c) {
        const size_t q = static_cast<size_t>(r) * width + c;
        // Runs after the flat stage and undoes its flag on the pixels this part won, so blobs and
        // sea sprites take the depth of the ground under them.
        if (part_at(q) != i) continue;
        if (s.layer_sprite) s.layer_sprite[q] = 0;
        if (ground) {
          if (s.layer_xz) s.layer_xz[q] = g_layer_ground_xz[q];
          if (s.layer_y) s.layer_y[q] = g_layer_ground_y[q];
          if (s.layer_surface) s.layer_surface[q] = g_layer_ground_surface[q];
        }
        if (sea_part) {
          g_layer_sea_sprite[q] = 1;
          g_sea_sprites_seen = true;
        }
      }
  }
  if (sw.focus_obj_stats) {
    long sprite = 0, units = 0, unexplained_px = 0;
    for (size_t q = 0; have_codes && q < n; ++q) {
      if (top_code(s, q) != 4) continue;
      ++sprite;
      const int k = part_at(q);
      if (k < 0) ++unexplained_px;
      else if (s.parts[k].owner >= 0) ++units;
    }
    std::fprintf(stderr, "[focus-obj] sprite=%ld units=%ld by_rect=%ld unexplained=%ld changed=%ld us=%.0f\n", sprite, units,
                 by_rect, unexplained_px, changed, now_us() - s.start_us);
  }
}

// The unit bodies the older readers (front claim, cursor box) still walk.
void mirror_bodies(const OamScan& s) {
  g_body_count = s.part_count;
  // Goes over the full array, not just the live parts, so that entries of a longer earlier frame
  // are wiped.
  for (int i = 0; i < kUnitBodies; ++i) {
    const bool live = i < s.part_count;
    const OamPart& p = s.parts[i];
    UnitBody& b = g_blobs[static_cast<size_t>(i)];
    b = UnitBody{};
    b.link = -1;
    b.unit = live ? p.owner : -1;
    if (live) {
      b.x = p.x, b.y = p.y, b.width = p.w, b.height = p.h;
      // Priority sits in bits 10 and 11 of attr2 and moves to bits 2 and 3: priority 2 gives 0x08.
      b.flags = static_cast<uint8_t>((p.attr2 >> 8) & 0x0C);  // the priority bits
    }
    g_body_cursor_piece[i] = live ? g_part_focus_mark[i] : 0;
    g_body_ice[i] = live ? g_part_ice[i] : 0;
  }
  g_bodies_classified = true;
}

}  // namespace

void classify_oam_objects(const uint8_t* codes, int width, int height, int screen_x, int screen_y, int origin_x,
                          int origin_y, const UnitPlace* places, int unit_count, int extra_count, uint8_t cursor_found,
                          int cursor_column, int cursor_row, int32_t* depth_layer, int32_t* height_layer,
                          uint8_t* surface_layer, uint8_t* sprite_layer) {
  const ClassifySwitches& sw = classify_switches();
  const double start = now_us();
  const FrameCapture& cap = g_frame_capture;
  // Without a usable capture nothing is touched: the caller's layers and the results of the
  // previous call stay as they are.
  if (!cap.valid || !cap.video_valid || cap.blocks[2].size() < 0x400 || cap.blocks[3].empty()) return;
  g_blob_count = 0;
  // Bit 6 of the display control register selects one-dimensional sprite tile mapping.
  g_obj_1d_mapping = (cap.display_regs & 0x40) != 0;

  // One shared scan is reset on each call, and the results live in globals as well, so two calls
  // must not run at the same time.
  static OamScan s;
  s = OamScan{};
  s.codes = codes;
  s.width = width, s.height = height, s.box_x = screen_x, s.box_y = screen_y;
  s.origin_x = origin_x, s.origin_y = origin_y;
  s.units = places;
  // The places array holds the units first and the scene objects right after them, so object o is
  // found at unit_count + o. A null array counts as no units and no objects.
  s.unit_count = places ? std::max(unit_count, 0) : 0;
  s.object_count = places ? std::max(extra_count, 0) : 0;
  s.focus_on = cursor_found != 0, s.focus_x = cursor_column, s.focus_y = cursor_row;
  s.layer_xz = depth_layer, s.layer_y = height_layer, s.layer_surface = surface_layer, s.layer_sprite = sprite_layer;
  s.capture = &cap;
  s.start_us = start;
  s.oam = cap.blocks[2].data();
  s.obj_tiles = cap.blocks[3].data();
  s.one_d = g_obj_1d_mapping;
  s.parts = g_oam_parts.data();
  s.feet_on = !sw.no_blob_feet;
  s.blob_join_on = !sw.no_blob_join;
  for (int j = 0; j < std::min(s.unit_count, 64); ++j)
    s.card_marks[j] = !sw.scenery_unit_frame && has_object_card(places[j]) ? 1 : 0;

  // Has to come first: the steps below work on its part list and candidate lists.
  build_oam_parts(s);
  offer_scene_objects(s);
  adopt_by_neighbours(s);
  if (s.feet_on) feet_owners(s);
  resolve_parts(s);
  if (s.feet_on) feet_back_claim(s);
  join_shadow_blobs(s);
  join_fly_blobs(s);
  join_unowned_parts(s);

  bool owned = false;
  for (int i = 0; i < s.part_count; ++i) owned = owned || s.parts[i].owner >= 0;
  // Without an owned part there is no run to measure against, so nothing is cut.
  if (s.part_count > 0 && owned) cut_to_unit_run(s);
  if (!sw.no_sky_units) cut_sky_units(s);
  if (!sw.no_tile_owners) tile_owners(s);
  // Follows the three cuts on purpose of order: its claims may give an owner back to parts those
  // cuts made flat.
  claims_and_icons(s);
  g_blob_count = s.part_count;
  if (sw.oam_debug) debug_log(s);

  // Reads the final owners, interface marks and blob links, so a step that changes ownership has
  // to come before it.
  paint_parts(s);
  mirror_bodies(s);
}

}  // namespace zan
