/*
 * Finds where the map's world origin falls on the game screen, so that world places can be laid
 * over the captured picture. `SceneBuild::focus_cam` reads the unit places from captured work RAM,
 * then takes the origin from the cursor task, else from the first unit task with a sprite where it
 * stands, else from the game camera. Sightings can also vote for the origin plus the view scroll,
 * a sum that panning leaves unchanged, and the top vote settles the result. Votes, last positions
 * and the last choice persist between frames until the unit table or the map's cell heights
 * change; a jump in the scroll drops just the votes.
 */
#include "zan/scene/focus_cam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zan/lift/oam_parts.h"
#include "zan/release.h"
#include "zan/scene/map_look.h"
#include "zan/scene/scene_build.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/staging/cutscene_staging.h"

namespace zan {

namespace {

constexpr uint32_t kEwramBase = 0x02000000;
constexpr uint32_t kEwramSize = 0x40000;
constexpr uint32_t kIwramSize = 0x8000;
constexpr uint32_t kEntrySize = 208;
constexpr uint32_t kEntries = 26;
constexpr uint32_t kTableBytes = kEntries * kEntrySize;  // 5408
constexpr int kTaskSlots = 128;

// Filled by position in `switches`, so a field added or moved here must be added or moved there
// too.
struct Switches {
  bool live_scroll, no_unit_deck, depth_xyz, no_wait_fade, vote_while_panning, votes_across_cuts, stale_slots,
      cam_check, no_game_camera, game_vote_any, last_near, game_at_rest, lamp_hidden_units;
};

// Empty text and anything starting with 0 count as off, whereas `set` below accepts any value,
// even "0".
bool on(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && text[0] != '\0' && text[0] != '0';
}
bool set(const char* name) { return std::getenv(name) != nullptr; }

const Switches& switches() {
  static const Switches s{on("ZAN_PERSP_LIVE_SCROLL"),      on("ZAN_NO_UNIT_DECK"),
                          set("ZAN_DEPTH_XYZ"),             set("ZAN_NO_WAIT_FADE"),
                          on("ZAN_FOCUS_VOTE_WHILE_PANNING"), on("ZAN_FOCUS_VOTES_ACROSS_CUTS"),
                          set("ZAN_FOCUS_STALE_SLOTS"),     on("ZAN_FOCUS_CAM_CHECK"),
                          on("ZAN_FOCUS_NO_GAME_CAMERA"),   set("ZAN_FOCUS_GAME_VOTE_ANY"),
                          set("ZAN_FOCUS_LAST_NEAR"),       set("ZAN_FOCUS_GAME_AT_REST"),
                          on("ZAN_LAMP_HIDDEN_UNITS")};
  return s;
}

// Kept across frames; cleared as one block when the unit table moves or the
// map cells change.
struct FocusState {
  uint32_t unit_table;
  uint32_t cells_key;
  // Meaningful only where `present` is 1.
  int32_t last_position[kEntries][3];
  uint8_t present[kEntries];
  // Call `sync_votes` after any change, or the global copy goes stale.
  FocusVote votes[kFocusVotes];  // mirrored into g_focus_votes
  uint8_t choice_set;
  int32_t choice_x, choice_y;
  int32_t game_x, game_y;
  // Frames in a row in which the game camera's point did not change, capped at 3.
  int32_t steady;
  uint8_t scroll_set;
  int32_t scroll_x, scroll_y;
  // The point from the last frame that fell back on the game camera, in vote coordinates.
  int32_t game_vote_x, game_vote_y;
  uint8_t game_vote_scroll_set;
};
FocusState g_state{};

// An offset out of range reads as 0, which `ewram_pointer` then rejects. The size must be at least
// 4, or the unsigned subtraction wraps.
uint32_t read32(const uint8_t* bytes, uint32_t size, uint32_t offset) {
  if (offset > size - 4) return 0;
  uint32_t v;
  std::memcpy(&v, bytes + offset, 4);
  return v;
}
int32_t read_s16(const uint8_t* bytes, uint32_t size, uint32_t offset) {
  if (offset > size - 2) return 0;
  return static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
uint32_t read_u16(const uint8_t* bytes, uint32_t size, uint32_t offset) {
  if (offset > size - 2) return 0;
  return static_cast<uint32_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// The span must end within work RAM; the 64-bit sum keeps a high pointer from wrapping round into
// range.
bool ewram_pointer(uint32_t p, uint32_t span) { return p > 0x1FFFFFF && static_cast<uint64_t>(p) + span <= kEwramBase + kEwramSize; }

// The shorter way round a wrapping scroll: 3 and 510 are 5 apart modulo 512. The second modulo is
// there because % of a negative number stays negative.
int circular(int a, int b, int modulo) {
  int d = ((a - b) % modulo + modulo) % modulo;
  return std::min(d, modulo - d);
}

// The first shown OBJ covering the point (x, y): the test of the unit witness.
bool obj_covers(const std::vector<uint8_t>& oam, int x, int y) {
  if (oam.size() < 0x400) return false;
  for (int i = 0; i < 128; ++i) {
    const uint16_t a0 = static_cast<uint16_t>(oam[i * 8] | oam[i * 8 + 1] << 8);
    const uint16_t a1 = static_cast<uint16_t>(oam[i * 8 + 2] | oam[i * 8 + 3] << 8);
    // Skips hidden sprites, OBJ-window sprites and the shape value that has no size.
    if (((a0 >> 8) & 3) == 2 || ((a0 >> 10) & 3) == 2 || (a0 >> 14) == 3) continue;
    int w = 0, h = 0;
    if (!obj_size(a0, a1, &w, &h)) continue;
    const int x9 = a1 & 0x1FF, y8 = a0 & 0xFF;
    // Sprite coordinates wrap at 512 and 256, so the copy nearest the point is taken: for x = -4,
    // a stored 508 becomes -4.
    const int ox = x9 + 512 * static_cast<int>(std::lround((x - x9) / 512.0));
    const int oy = y8 + 256 * static_cast<int>(std::lround((y - 16 - y8) / 256.0));
    // Tests overlap with a body-sized box standing on the point, 7 columns to each side and 31
    // rows up; the sprite must begin above the foot row.
    if (ox <= x + 7 && ox + w >= x - 7 && oy < y && oy + h >= y - 31) return true;
  }
  return false;
}

void sync_votes() { std::memcpy(g_focus_votes, g_state.votes, sizeof g_focus_votes); }

}  // namespace

namespace focus_cam_detail {

// Adds to a matching place, or else replaces the slot with the smallest count. Empty slots hold 0
// and so go first; with all slots in use, a newcomer pushes out the weakest place even if that had
// more votes.
void vote(int32_t x, int32_t y, uint32_t weight) {
  FocusVote* votes = g_state.votes;
  for (int i = 0; i < kFocusVotes; ++i) {
    if (votes[i].count > 0 && votes[i].x == x && votes[i].y == y) {
      votes[i].count += weight;
      if (votes[i].count > 4095) {
        // Halving every count keeps the leader in front yet lets a new place catch up: 4090 + 8
        // becomes 2049, and a count of 1 drops to 0 and frees its slot.
        for (int j = 0; j < kFocusVotes; ++j) votes[j].count >>= 1;
      }
      sync_votes();
      return;
    }
  }
  int smallest = 0;
  for (int i = 1; i < kFocusVotes; ++i) {
    if (votes[i].count < votes[smallest].count) smallest = i;
  }
  votes[smallest] = FocusVote{x, y, weight};
  sync_votes();
}

// On a tie the lower slot wins. With no votes it returns false and leaves the outputs untouched.
bool top_vote(int32_t* x, int32_t* y) {
  int best = -1;
  for (int i = 0; i < kFocusVotes; ++i) {
    if (g_state.votes[i].count > 0 && (best < 0 || g_state.votes[i].count > g_state.votes[best].count)) best = i;
  }
  if (best < 0) return false;
  *x = g_state.votes[best].x;
  *y = g_state.votes[best].y;
  return true;
}

void reset_focus_state() {
  g_state = FocusState{};
  sync_votes();
  g_focus_point = FocusPoint{0.0f, 0.0f, false};
}

}  // namespace focus_cam_detail

namespace zan_focus_detail {

// Expects a fresh SceneBuild with its capture set, since units are appended at `unit_count` and
// moves added to `moved_count` without clearing either. On false, some members and globals may
// already be set.
bool SceneBuild::focus_cam() {
  using namespace focus_cam_detail;
  const Switches& sw = switches();
  const FrameCapture& c = *capture;
  const int W = width, H = height;

  // 1-2: the pixel layers and the picture scroll are set even without a scene.
  g_pixel_layers = c.under_valid && c.frame_size[0] == W && c.frame_size[1] == H && !c.codes.empty() ? c.codes.data() : nullptr;
  // The picture scroll is what turns the winning vote back into a screen place at the end.
  if (sw.live_scroll || !c.regs_valid) {
    g_pic_scroll_x = c.view_scroll[0];
    g_pic_scroll_y = c.view_scroll[1];
  } else {
    g_pic_scroll_x = c.bg0_scroll[0];
    g_pic_scroll_y = c.bg0_scroll[1];
  }
  if (!c.valid || W <= 239 || H <= 159) return false;
  // Later code indexes work RAM directly, which relies on these full sizes.
  if (c.blocks[0].size() < kEwramSize || c.blocks[1].size() < kIwramSize) return false;

  map_id = c.map_id;
  ewram = c.blocks[0].data();
  iwram = c.blocks[1].data();
  const uint8_t* ew = ewram;
  const uint8_t* iw = iwram;

  const uint32_t T = read32(ew, kEwramSize, rel::kFocusUnitTableEwram);
  if (!ewram_pointer(T, kTableBytes)) return false;
  const int32_t vx = c.view_scroll[0], vy = c.view_scroll[1];
  const bool b = c.view_scroll_set != 0;

  // An FNV-1a hash over byte 1, the height, of all 1024 map cells. A change of a cell's kind or
  // flags alone does not reset the state.
  uint32_t key = 0x811C9DC5u;
  for (uint32_t i = 0; i < 1024; ++i) {
    key ^= ew[rel::kFocusMapCellsEwram + 4 * i + 1];
    key *= 0x01000193u;
  }
  if (T != g_state.unit_table || key != g_state.cells_key) {
    // The reset wipes the whole block, so the new keys are stored after it.
    reset_focus_state();
    g_state.unit_table = T;
    g_state.cells_key = key;
  }

  // Unit places.
  const uint32_t class_base = read32(ew, kEwramSize, rel::kFocusClassBaseEwram);
  const bool class_table_ok = static_cast<uint64_t>(class_base) + 0x2020 > 0x1FFFFFF &&
                              static_cast<uint64_t>(class_base) + 0x23E8 <= kEwramBase + kEwramSize;
  for (uint32_t k = 0; k < kEntries; ++k) {
    const uint32_t e = T - kEwramBase + kEntrySize * k;
    const uint32_t p = read32(ew, kEwramSize, e);
    if (!ewram_pointer(p, 0x68)) {
      // Marked absent so that a unit filling the slot later does not count as having moved.
      g_state.present[k] = 0;
      continue;
    }
    int32_t x = read_s16(ew, kEwramSize, e + 16);
    int32_t h = read_s16(ew, kEwramSize, e + 18);
    int32_t z = read_s16(ew, kEwramSize, e + 20);
    // Moving the unit by 64 on all three axes keeps its place on screen: x - z is unchanged, and
    // the 32 rows gained from x + z are cancelled by the 32 lost to height. Its depth does change.
    if (!sw.no_unit_deck && map_id == 117 && h == 16) {
      h = 80;
      x += 64;
      z += 64;
    }
    // By default x + z decides the order and height breaks ties: a sum of 160 at height 24 gives
    // 163864. The shift is done unsigned because the sum can be negative.
    const int32_t depth = sw.depth_xyz ? x + z + h : static_cast<int32_t>(static_cast<uint32_t>(x + z) << 10) + h;
    const int32_t s = ew[p - kEwramBase + 0x4E];
    float fade = gulls_actor_fade(ew, s, x);
    if (!sw.no_wait_fade && map_id == 95 && s == 39 &&
        read32(ew, kEwramSize, rel::kFocusWaitScriptEwram) == rel::kFocusWaitScriptValue) {
      const int32_t n = read_s16(ew, kEwramSize, rel::kFocusWaitCountEwram);
      // Hidden up to count 1968, then faded out over 30 steps of count 1969: step 15 gives 0.5.
      // Later counts leave the fade alone.
      if (n <= 1968) {
        fade *= 0.0f;
      } else if (n == 1969) {
        const uint32_t m = read_u16(ew, kEwramSize, rel::kFocusWaitStepEwram);
        fade *= std::max(0.0f, 1.0f - static_cast<float>(m) / 30.0f);
      }
    }
    int32_t* last = g_state.last_position[k];
    // Must run before the unit is appended, as `unit_count` is still the index it will get. With
    // several movers the last one is kept.
    if (g_state.present[k] && (last[0] != x || last[1] != h || last[2] != z)) {
      moved_unit = unit_count;
      moved_count += 1;
    }
    last[0] = x;
    last[1] = h;
    last[2] = z;
    g_state.present[k] = 1;
    int32_t unit_class = -1;
    const uint32_t q = read32(ew, kEwramSize, e + 8);
    // The pointer must hit the start of one of 16 records of 968 bytes: a distance of 1936 is
    // class 2, and anything between records stays -1.
    if (class_table_ok && static_cast<uint64_t>(q) >= static_cast<uint64_t>(class_base) + 0x2020) {
      const uint64_t d = static_cast<uint64_t>(q) - class_base - 0x2020;
      if (d % 968 == 0 && d < 15488) unit_class = static_cast<int32_t>(d / 968);
    }
    units[unit_count++] = UnitPlace{x, h, z, depth, fade, unit_class, s, 1};
  }

  // View box and the game screen's place in the frame.
  const int32_t* vb = c.view_box;
  // A box smaller than the game screen or reaching outside the frame is replaced by the whole
  // frame.
  if (vb[2] >= 240 && vb[3] >= 160 && vb[0] >= 0 && vb[1] >= 0 && vb[0] + vb[2] <= W && vb[1] + vb[3] <= H) {
    box_x = vb[0];
    box_y = vb[1];
    box_w = vb[2];
    box_h = vb[3];
  } else {
    box_x = 0;
    box_y = 0;
    box_w = W;
    box_h = H;
  }
  // Centres the 240 x 160 game screen in the box: a box of 384 x 216 at (0, 0) puts it at (72,
  // 28).
  screen_x = box_x + (box_w - 240) / 2;
  screen_y = box_y + (box_h - 160) / 2;
  apply_map_look(W, H, screen_x, screen_y, map_id);

  // A cut: the view scroll jumped.
  if (b && !sw.votes_across_cuts) {
    // More than 16 pixels on either axis counts as a cut, measured the short way round so that a
    // wrap from 511 to 0 does not. The last choice survives it.
    if (g_state.scroll_set && (circular(g_state.scroll_x, vx, 512) > 16 || circular(g_state.scroll_y, vy, 256) > 16)) {
      for (FocusVote& v : g_state.votes) v = FocusVote{};
      sync_votes();
      g_state.steady = 0;
    }
    g_state.scroll_set = 1;
    g_state.scroll_x = vx;
    g_state.scroll_y = vy;
  }

  // The game camera's point.
  const int32_t cam_x = read_s16(ew, kEwramSize, rel::kFocusCameraXEwram);
  const int32_t cam_y = read_s16(ew, kEwramSize, rel::kFocusCameraYEwram);
  const int32_t cam_sx = read_s16(ew, kEwramSize, rel::kFocusCameraScrollXEwram);
  const int32_t cam_sy = read_s16(ew, kEwramSize, rel::kFocusCameraScrollYEwram);
  // The origin's place on screen by the game's own camera, wrapped to signed 16 bits. Camera x 10
  // with scroll 300 gives 88 + 256 - 300 = 44.
  const int32_t gx = static_cast<int16_t>(static_cast<uint16_t>(8 * (cam_x + 1) + 256 - cam_sx));
  const int32_t gy = static_cast<int16_t>(static_cast<uint16_t>(8 * (cam_y - 1) + 256 - cam_sy));
  bool moving = true;
  if (gx == g_state.game_x && gy == g_state.game_y) {
    // Tests the count before raising it, so the camera counts as at rest from the third unchanged
    // frame on.
    moving = g_state.steady <= 1;
    g_state.steady = std::min(g_state.steady + 1, 3);
  } else {
    g_state.steady = 0;
    g_state.game_x = gx;
    g_state.game_y = gy;
  }

  bool any_votes = false;
  for (const FocusVote& v : g_state.votes) any_votes = any_votes || v.count > 0;
  // Once there are votes, a moving camera adds none unless the switch allows it. An empty table
  // accepts votes even while moving, so it can fill again after a cut.
  const bool may_vote = (any_votes && moving) ? (b && sw.vote_while_panning) : b;

  // Witnesses: the cursor task and unit tasks with a sprite where they stand.
  const int mx = (240 - box_w) / 2, my = (160 - box_h) / 2;
  const std::vector<uint8_t>& oam = c.blocks[2];
  int32_t cx = 0, cy = 0;
  bool unit_voted = false;
  for (int i = 0; i < kTaskSlots; ++i) {
    const uint32_t slot = rel::kTaskListIwram + 32u * static_cast<uint32_t>(i);
    const int L = read_s16(iw, kIwramSize, slot + 0x1C);
    const int M = read_s16(iw, kIwramSize, slot + 0x1E);
    // Allows 32 pixels beyond each edge of the box.
    const bool in_view = mx - 32 <= L && L < 272 - mx && my - 32 <= M && M < 192 - my;
    const int tx = read_s16(iw, kIwramSize, slot + 8);
    const int ty = read_s16(iw, kIwramSize, slot + 10);
    const int tz = read_s16(iw, kIwramSize, slot + 12);
    if (!cursor_found && read32(iw, kIwramSize, slot) == rel::kCursorTaskRoutine) {
      if (!in_view) continue;
      cursor_found = 1;
      cursor_depth = tx + tz;
      cursor_height = ty;
      // The task's screen place minus its projected world place is the origin. A cursor at (100,
      // 16, 60) drawn at (140, 92) projects to (20, 32), so the origin is (120, 60).
      cursor_column = (tx - tz) >> 1;
      cursor_row = ((tx + tz) >> 2) - (ty >> 1);
      cursor_x = tx;
      cursor_z = tz;
      cx = L - cursor_column;
      cy = M - cursor_row;
      // Adding the scroll and wrapping to 512 x 256 makes sightings from different frames
      // comparable. The cursor weighs as much as eight units.
      if (may_vote) vote((cx + vx) & 0x1FF, (cy + vy) & 0xFF, 8);
      continue;
    }
    const uint32_t a = read32(iw, kIwramSize, slot + 4);
    // Accepts only a pointer to the exact start of a unit table entry.
    if (a < T || a >= T + kTableBytes || (a - T) % kEntrySize != 0) continue;
    if (!in_view || !c.video_valid) continue;
    if (!obj_covers(oam, L, M)) continue;
    // A task slot can hold leftovers, so its position must agree with the table entry it points
    // to: within 16 on x and z, and within 32 of the entry's height less 8.
    if (!sw.stale_slots) {
      const uint32_t e = a - kEwramBase;
      if (!ewram_pointer(read32(ew, kEwramSize, e), 0x68)) continue;
      const int ex = read_s16(ew, kEwramSize, e + 16);
      const int eh = read_s16(ew, kEwramSize, e + 18);
      const int ez = read_s16(ew, kEwramSize, e + 20);
      if (std::abs(ex - tx) > 16 || std::abs(ez - tz) > 16 || std::abs(eh - 8 - ty) > 32) continue;
    }
    const int ux = L - (tx - tz) / 2;
    const int uy = M - (tx + tz) / 4 + ty / 2;
    // The first witness sets the origin; later ones can still vote.
    if (!unit_voted) {
      unit_voted = true;
      origin_x = ux;
      origin_y = uy;
    }
    if (may_vote) vote((ux + vx) & 0x1FF, (uy + vy) & 0xFF, 1);
  }

  if (sw.cam_check) {
    std::fprintf(stderr, "focus_cam: voted %s (%d,%d) cursor %d (%d,%d) game (%d,%d) scroll %d,%d\n", unit_voted ? "unit" : "none",
                 origin_x, origin_y, cursor_found, cx, cy, gx, gy, vx, vy);
  }

  // The origin: cursor, then the first unit, then the game camera.
  if (cursor_found) {
    origin_x = cx;
    origin_y = cy;
  } else if (unit_voted) {
  } else if (sw.no_game_camera) {
    if (!g_state.choice_set) return false;
    origin_x = g_state.choice_x;
    origin_y = g_state.choice_y;
  } else {
    const int32_t G = (vx + gx) & 0x1FF, I = (vy + gy) & 0xFF;
    // Cast before the agreement test, so in an empty table this vote is already the one compared
    // against.
    if (may_vote && (g_state.steady > 2 || sw.vote_while_panning || sw.game_vote_any)) vote(G, I, 1);
    bool agree = false;
    if (circular(g_pic_scroll_x, vx, 256) <= 8 && circular(g_pic_scroll_y, vy, 256) <= 8 && b && !sw.game_at_rest &&
        gx >= -511 && gx <= 511 && gy >= -511 && gy <= 511) {
      int32_t px = 0, py = 0;
      bool have = top_vote(&px, &py);
      // Without votes, the point from the previous fallback stands in, so two successive frames
      // can confirm each other. It must be read before it is overwritten below.
      if (!have && !sw.votes_across_cuts && g_state.game_vote_scroll_set) {
        px = g_state.game_vote_x;
        py = g_state.game_vote_y;
        have = true;
      }
      agree = have && circular(px, G, 512) <= 2 && circular(py, I, 256) <= 2;
    }
    g_state.game_vote_x = G;
    g_state.game_vote_y = I;
    g_state.game_vote_scroll_set = b;
    // Takes the camera's point when there is no earlier choice, when it has come to rest or when
    // it agrees; otherwise the last choice holds.
    if (!g_state.choice_set || (!sw.last_near && g_state.steady > 2) || agree) {
      origin_x = gx;
      origin_y = gy;
    } else {
      origin_x = g_state.choice_x;
      origin_y = g_state.choice_y;
    }
  }

  // Settle on the votes, moved by whole wraps to the nearest.
  int32_t tx = 0, ty = 0;
  if (b && top_vote(&tx, &ty)) {
    const int32_t bx = tx - g_pic_scroll_x, by = ty - g_pic_scroll_y;
    // Votes are known only modulo 512 x 256, so whole wraps bring them next to the origin found
    // above. Vote 20 with scroll 300 gives -280; with the origin at 230, one wrap is added and the
    // result is 232.
    origin_x = bx + 512 * static_cast<int32_t>(std::lround((origin_x - bx) * (1.0 / 512.0)));
    origin_y = by + 256 * static_cast<int32_t>(std::lround((origin_y - by) * (1.0 / 256.0)));
  }
  g_state.choice_set = 1;
  g_state.choice_x = origin_x;
  g_state.choice_y = origin_y;

  // Visibility of the unit places inside the box.
  if (!sw.lamp_hidden_units && c.video_valid) {
    for (int i = 0; i < unit_count; ++i) {
      UnitPlace& u = units[i];
      const int px = origin_x + (u.x - u.z) / 2;
      const int py = (u.x + u.z) / 4 + origin_y - (u.height - 8) / 2;
      // Units outside the box keep the `valid` of 1 they were given above.
      if (px < mx || px >= 240 - mx || py < my || py >= 160 - my) continue;
      u.valid = obj_covers(oam, px, py) ? 1 : 0;
    }
  }

  if (sw.cam_check) {
    std::fprintf(stderr, "focus_cam: chose (%d,%d) game (%d,%d) pic %d,%d\n", origin_x, origin_y, gx, gy, g_pic_scroll_x,
                 g_pic_scroll_y);
  }
  g_layer_sprite.assign(static_cast<size_t>(W) * static_cast<size_t>(H), 0);
  // Sprite layers from the previous frame no longer apply; `sprite_points` in fire_glow.cpp adds
  // nothing until this is set again.
  g_bodies_classified = false;
  g_blobs_ready = false;
  return true;
}

}  // namespace zan_focus_detail

}  // namespace zan
