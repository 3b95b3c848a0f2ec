/*
 * Widens the range in which the game keeps objects, to suit a picture with extra margins. obj_cull
 * turns the margins into four bounds in g_obj_cull; obj_cull_immediate then hands them to the
 * guest in place of the constants at four known instructions, and ws_obj_x keeps far-right objects
 * from wrapping to the left. Installation puts these and the related sprite hooks into the
 * runtime's slots. While the state is inactive, both functions leave the game's values alone.
 */
#include "zan/sprites/obj_hooks.h"

#include <cstdio>

#include "console/ppu_hooks.h"
#include "runtime/env.h"
#include "runtime/generated_abi.h"
#include "zan/release.h"
#include "zan/sprites/obj_index.h"
#include "zan/sprites/obj_state.h"

namespace zan {

ObjCullState g_obj_cull;

namespace {

uint64_t g_obj_frames = 0;

// The console's OBJ sizes by shape (square, wide, tall) and size.
constexpr int kObjWidth[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
constexpr int kObjHeight[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};

// The runner clears every slot when a run starts, so a later run of the same
// process gets them filled again; the switches stay as first read.
void fill_slots() {
  g_runtime_alu_imm_hook = obj_cull_immediate;
  g_ppu_obj_x_unwrap = ws_obj_x;
  g_ppu_obj_y_remap = objy_remap;
  g_ppu_obj_repeat = weather_obj_repeat;
  g_ppu_obj_y_slack = 80;
}

}  // namespace

// May be called repeatedly: the environment is read once, and the slots are filled again whenever
// the first no longer holds this module's function. That one slot stands for all of them.
void obj_hooks_install() {
  ObjCullState& s = g_obj_cull;
  if (!s.installed) {
    s.installed = true;
    s.disabled = env_switch("ZAN_NO_OBJ_CULL_WIDEN", EnvSwitch::OnUnlessLeadingZero);
    if (!s.disabled) {
      s.slack = env_int("ZAN_OBJ_CULL_SLACK", 0);
      s.no_weather_repeat = env_switch("ZAN_WS_NO_WEATHER_REPEAT", EnvSwitch::OnUnlessLeadingZero);
    }
  }
  if (s.disabled || g_runtime_alu_imm_hook == obj_cull_immediate) return;
  fill_slots();
}

void obj_cull(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
  ObjCullState& s = g_obj_cull;
  s.index_dirty = true;
  s.weather_dirty = true;
  // All margins zero means the normal picture, so the game's own constants apply again.
  if (s.disabled || (left | right | top | bottom) == 0) {
    s.active = false;
    s.left = s.right = 0;
    return;
  }
  s.right = right;
  s.left = left;
  const uint32_t slack = static_cast<uint32_t>(s.slack);
  s.x0 = static_cast<int>(left + slack + 32);
  // The upper X bound is stored halved, as the log line below shows by doubling it. With left and
  // right 40 and no slack, x0 is 72 and x1 is 385 / 2 = 192, so X from -72 to 2 * 192 - 72 = 312
  // is accepted.
  s.x1 = static_cast<int>((right + 2 * slack + 305 + left) / 2);
  s.y0 = static_cast<int>(top + slack + 16);
  s.y1 = static_cast<int>(bottom + slack + 192);
  s.active = true;

  if (env_text("ZAN_OBJY_STATS")) {
    const ObjIndexStats st = obj_index_stats();
    std::fprintf(stderr, "[objy] frame %ld declined=%ld rebuilds=%ld entries=%d worst_bucket=%d have=%d\n",
                 s.stats_frame++, st.declined, st.rebuilds, st.entries, st.worst_bucket, st.have ? 1 : 0);
    obj_index_stats_reset();
  }
  const int now[4] = {s.x0, s.x1, s.y0, s.y1};
  if (!s.logged_any || now[0] != s.logged[0] || now[1] != s.logged[1] || now[2] != s.logged[2] ||
      now[3] != s.logged[3]) {
    s.logged_any = true;
    for (int i = 0; i < 4; ++i) s.logged[i] = now[i];
    std::fprintf(stderr, "obj_cull: margins %u/%u/%u/%u -> accept X [%d,%d] Y [%d,%d]\n", left, right, top, bottom,
                 -s.x0, 2 * s.x1 - s.x0, -s.y0, s.y1);
    std::fflush(stderr);
  }
}

// Returns 1 only when it replaced the immediate; any other instruction keeps its own value.
int obj_cull_immediate(uint32_t pc, uint32_t, uint32_t* value) {
  const ObjCullState& s = g_obj_cull;
  if (!s.active || !value) return 0;
  int bound;
  switch (pc) {
    case rel::kObjCullX0Pc: bound = s.x0; break;
    case rel::kObjCullX1Pc: bound = s.x1; break;
    case rel::kObjCullY0Pc: bound = s.y0; break;
    case rel::kObjCullY1Pc: bound = s.y1; break;
    default: return 0;
  }
  *value = static_cast<uint32_t>(bound);
  return 1;
}

bool obj_cull_active() { return g_obj_cull.active; }

int32_t ws_obj_x(int32_t x, int32_t* out) {
  const ObjCullState& s = g_obj_cull;
  if (!s.active || !out) return 0;
  // Object X has nine bits, so 256 and up normally means x - 512. The value is kept as a
  // right-hand position only if it lies inside the right margin and the wrapped position would
  // start left of the left margin. With left 40 and right 300, 471 stays 471 but 472 wraps to -40.
  // The 64-bit sums keep large margins from overflowing.
  const int64_t right_edge = 240 + static_cast<int64_t>(s.right);
  if (x >= 256 && x < right_edge && static_cast<int64_t>(x) - 511 <= -static_cast<int64_t>(s.left)) {
    *out = x;
    return 1;
  }
  return 0;
}

void obj_frame_tick() { ++g_obj_frames; }

uint64_t obj_frame_count() { return g_obj_frames; }

bool obj_size(uint16_t attr0, uint16_t attr1, int* width, int* height) {
  const unsigned shape = attr0 >> 14, size = attr1 >> 14;
  // Shape 3 has no row in the size tables; the outputs stay untouched. Shape 1 with size 2 gives
  // 32 by 16.
  if (shape == 3) return false;
  if (width) *width = kObjWidth[shape][size];
  if (height) *height = kObjHeight[shape][size];
  return true;
}

void obj_hooks_reset_for_tests() {
  g_obj_cull = ObjCullState{};
  g_obj_frames = 0;
  // A slot is emptied only if it still holds this module's function, so another owner's hook
  // survives.
  if (g_runtime_alu_imm_hook == obj_cull_immediate) g_runtime_alu_imm_hook = nullptr;
  if (g_ppu_obj_x_unwrap == ws_obj_x) g_ppu_obj_x_unwrap = nullptr;
  if (g_ppu_obj_y_remap == objy_remap) g_ppu_obj_y_remap = nullptr;
  if (g_ppu_obj_repeat == weather_obj_repeat) g_ppu_obj_repeat = nullptr;
  ui_sprites_reset_for_tests();
  weather_reset_for_tests();
  obj_index_reset_for_tests();
  objy_remap_reset_for_tests();
}

}  // namespace zan
