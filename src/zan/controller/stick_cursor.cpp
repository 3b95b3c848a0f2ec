// The analog-stick cursor. The task hook moves the hand in world units and
// moves the game's cursor cell when the hand crosses into another one; the
// pieces and hand hooks re-enter their routines with the hand's position in
// place of the cell centre; the world hook moves the sword in pixels.
#include "zan/controller/stick_cursor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_input.h"
#include "runtime/env.h"
#include "runtime/guest_state.h"
#include "runtime/memory.h"
#include "tools/function_hooks.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"

namespace zan {
namespace {

// Turns the left stick into smooth cursor movement while the game keeps working in whole cells.
// The task hook follows the game's cell, moves the hand held in the shared state and writes a new
// cell back when the hand crosses a border. The pieces and hand hooks put that position into their
// routines' arguments, but only while the hand is free and the caller works on the same cell. The
// world hook keeps its own position in pixels and shares the stick reading and call counter.
constexpr float kDeadZone = 0.2f;
constexpr uint16_t kKeysButB = 0x3FD;  // every key but B

// cell_x and cell_y repeat the game's cell as last seen or written, so a difference means the game
// moved it. px and py count 32 units to a cell, h 16 to a height step.
struct State {
  int cell_x = -1, cell_y = -1;
  float px = 0, py = 0, h = 0;
  bool free = false;
  long call = 0;
  uint64_t epoch = ~0ull;
  bool pieces_once = false, hand_once = false;
  bool world_active = false;
  float wx = 0, wy = 0;
  bool trace = false;
  std::vector<StickTestEntry> test;
  bool installed = false;
};
State g_state;

bool in_ewram(uint32_t a) { return a >= 0x02000000u && a <= 0x0203FFFFu; }
bool in_rom(uint32_t a) { return a >= 0x08000000u && a <= 0x087FFFFFu; }
bool in_iwram(uint32_t a) { return a >= 0x03000000u && a <= 0x03007FFFu; }

// Test entries are split at semicolons: "10-20:1,0;30-40:0,-1" pushes right in calls 10 to 20 and
// up in calls 30 to 40. An entry without all four numbers is skipped.
void read_switches() {
  g_state.trace = env_switch("ZAN_STICK_TRACE", EnvSwitch::OnUnlessLeadingZero);
  g_state.test.clear();
  const char* text = env_text("ZAN_STICK_TEST");
  if (!text) return;
  std::string all(text);
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find(';', at);
    if (end == std::string::npos) end = all.size();
    const std::string entry = all.substr(at, end - at);
    long first = 0, last = 0;
    float x = 0, y = 0;
    if (std::sscanf(entry.c_str(), "%ld-%ld:%f,%f", &first, &last, &x, &y) == 4)
      g_state.test.push_back({static_cast<int32_t>(first), static_cast<int32_t>(last), x, y});
    at = end + 1;
  }
}

// Where test ranges overlap the last entry wins. They are compared with the call count, so
// epoch_check must run first.
void stick(float* x, float* y) {
  *x = g_pad_left_stick[0];
  *y = g_pad_left_stick[1];
  for (const StickTestEntry& e : g_state.test)
    if (g_state.call >= e.first_call && g_state.call <= e.last_call) {
      *x = e.x;
      *y = e.y;
    }
}

// The table has 32 cells of 4 bytes to a row, with the height in byte 1: cell (3,2) is read at 2 *
// 128 + 3 * 4 + 1 = 269. Cells outside it count as height 0.
int height_step(int x, int y) {
  const uint32_t table = bus_read_u32(rel::kCellTableWord);
  if (!in_ewram(table) || x < 0 || y < 0 || x > 31 || y > 31) return 0;
  return static_cast<int>(bus_read_u8(table + static_cast<uint32_t>(y) * 128 + static_cast<uint32_t>(x) * 4 + 1));
}

float centre(int cell) { return static_cast<float>(cell * 32 + 16); }
// Rounds down, not towards zero, so a hand just past the left or top edge gives cell -1 and not
// cell 0.
int cell_of(float v) { return static_cast<int>(std::floor(v / 32.0f)); }

// A new guest state forgets the hand and the pointer.
void epoch_check() {
  if (g_guest_state_epoch != g_state.epoch) {
    g_state.cell_x = g_state.cell_y = -1;
    g_state.free = false;
    g_state.world_active = false;
    g_state.epoch = g_guest_state_epoch;
    // Both the task and the world hook count here, so test ranges run over their calls together,
    // from 1 in each new guest state.
    g_state.call = 1;
  } else {
    g_state.call += 1;
  }
}

bool stick_allowed() { return feature_flag(FeatureFlag::analog_cursor); }

// The hand may go there: its own cell, or one the cursor may stand on.
bool may_enter(float x, float y) {
  const int cx = cell_of(x), cy = cell_of(y);
  return (cx == g_state.cell_x && cy == g_state.cell_y) || map_cell_ok(cx, cy);
}
bool in_column(float x) { return cell_of(x) == g_state.cell_x; }
bool in_row(float y) { return cell_of(y) == g_state.cell_y; }

// Tries the whole step, then x alone, then y alone, so the hand slides along a blocked cell. From
// px 30 in cell 0 with a step of (4, 1) and cell 1 blocked, only py changes. While the game's
// stay-in-cell byte is set, the hand's own cell is the limit.
void push(float dx, float dy) {
  State& s = g_state;
  const float nx = s.px + dx, ny = s.py + dy;
  if (bus_read_u8(rel::kCursorStayInCellByte) == 0) {
    if (may_enter(nx, ny)) {
      s.px = nx;
      s.py = ny;
    } else if (may_enter(nx, s.py)) {
      s.px = nx;
    } else if (may_enter(s.px, ny)) {
      s.py = ny;
    }
    return;
  }
  if (in_column(nx) && in_row(ny)) {
    s.px = nx;
    s.py = ny;
  } else if (in_column(nx) && in_row(s.py)) {
    s.px = nx;
  } else if (in_column(s.px) && in_row(ny)) {
    s.py = ny;
  }
}

// The caller keeps the cell it is working on in its stack frame; SP must still be the caller's, as
// it is on entry to the routine.
bool caller_cell_matches(const GbaCpuState* cpu) {
  const uint32_t sp = cpu->R[13];
  return static_cast<int>(bus_read_u16(sp + 0x88)) == g_state.cell_x &&
         static_cast<int>(bus_read_u16(sp + 0x8C)) == g_state.cell_y;
}

int32_t round_to_int(float v) { return static_cast<int32_t>(std::lround(v)); }

const char kTaskHook[] = "zan.stick-cursor-task";
const char kHandHook[] = "zan.stick-cursor-hand";
const char kPiecesHook[] = "zan.stick-cursor-pieces";
const char kWorldHook[] = "zan.stick-cursor-world";

}  // namespace

bool map_cell_ok(int x, int y) {
  const uint32_t header = bus_read_u32(rel::kMapHeaderWord);
  const uint32_t table = bus_read_u32(rel::kCellTableWord);
  if (!(in_rom(header) || in_ewram(header)) || !in_ewram(table)) return false;
  if (x < 0 || y < 0 || x > 31 || y > 31) return false;
  // The table always has 32 cells to a row, but the map may be smaller; its width and height come
  // from the header.
  if (x >= static_cast<int>(bus_read_u16(header + 6)) || y >= static_cast<int>(bus_read_u16(header + 8)))
    return false;
  return (bus_read_u8(table + static_cast<uint32_t>(y) * 128 + static_cast<uint32_t>(x) * 4 + 2) & 0x20) != 0;
}

void stick_cursor_snap() {
  State& s = g_state;
  s.px = centre(s.cell_x);
  s.py = centre(s.cell_y);
  s.h = 16.0f * static_cast<float>(height_step(s.cell_x, s.cell_y));
  // With free cleared, the pieces and hand hooks leave their routines' arguments alone.
  s.free = false;
}

int stick_cursor_task(uint32_t, int, GbaCpuState*) {
  State& s = g_state;
  epoch_check();
  // A pass-through flag left over from an earlier call would make the next real call go by
  // unchanged.
  s.pieces_once = s.hand_once = false;

  const int gx = static_cast<int>(bus_read_u16(rel::kStickCellX));
  const int gy = static_cast<int>(bus_read_u16(rel::kStickCellY));
  // The game moved the cursor by itself, so the hand jumps there. Cells written further down are
  // also stored in the state and do not lead here.
  if (gx != s.cell_x || gy != s.cell_y) {
    s.cell_x = gx;
    s.cell_y = gy;
    stick_cursor_snap();
  }

  const bool on = stick_allowed();
  const uint32_t mode = bus_read_u8(rel::kCursorModeByte);
  const uint32_t lock = bus_read_u8(rel::kCursorLockByte);
  const uint32_t held = bus_read_u16(rel::kCursorHeldKeys);
  const bool ok = map_cell_ok(s.cell_x, s.cell_y);
  // B may be held while gliding; any other key gives the cursor back to the game, and a free hand
  // returns to its centre.
  if (!on || mode != 1 || lock == 255 || (held & kKeysButB) != 0 || !ok) {
    if (s.trace) {
      std::printf("stick_cursor: call=%ld not ours: on=%d mode=%u lock=%u view=%u held=%04X cell(%d,%d) ok=%d\n",
                  s.call, on ? 1 : 0, mode, lock, bus_read_u8(rel::kCursorViewByte), held, s.cell_x, s.cell_y,
                  ok ? 1 : 0);
      std::fflush(stdout);
    }
    if (s.free) stick_cursor_snap();
    return 0;
  }

  float x = 0, y = 0;
  stick(&x, &y);
  const float m = std::sqrt(x * x + y * y);
  if (m <= kDeadZone) {
    if (s.free) {
      const float cx = centre(s.cell_x), cy = centre(s.cell_y);
      // Covers 30% of the remaining way in each call: 10 units off becomes 7, then 4.9, and falls
      // below 0.75 on the eighth. The snap then ends the approach, which would otherwise leave the
      // hand free for long after it looks settled.
      s.px += (cx - s.px) * 0.3f;
      s.py += (cy - s.py) * 0.3f;
      const float target = 16.0f * static_cast<float>(height_step(s.cell_x, s.cell_y));
      s.h += (target - s.h) * 0.35f;
      if (std::fabs(s.px - cx) < 0.75f && std::fabs(s.py - cy) < 0.75f && std::fabs(s.h - target) < 0.75f)
        stick_cursor_snap();
    }
  } else {
    // Speed grows with the square of the deflection and is full from 0.95: a deflection of 0.575
    // gives o = 0.5 and a quarter of full speed. Dividing by m leaves only the stick's direction.
    const float o = std::fmin((m - kDeadZone) / 0.75f, 1.0f);
    const float k = 5.0f * o * o / m;
    // Undoes the slanted view, where screen x is (px - py) / 2 and screen y is (px + py) / 4. Full
    // right gives (5, -5), which is 5 pixels right and none down. A step stays below 12 units on
    // each axis, so it cannot jump over a cell.
    push(k * (x + 2.0f * y), k * (2.0f * y - x));
    s.free = true;
    const int nx = cell_of(s.px), ny = cell_of(s.py);
    if (nx != s.cell_x || ny != s.cell_y) {
      // The old cell must be saved before the new one overwrites it.
      bus_write_u32(rel::kCursorPrevCellX, bus_read_u32(rel::kStickCellX));
      bus_write_u32(rel::kCursorPrevCellY, bus_read_u32(rel::kStickCellY));
      bus_write_u16(rel::kStickCellX, static_cast<uint32_t>(nx) & 0xFFFF);
      bus_write_u16(rel::kStickCellY, static_cast<uint32_t>(ny) & 0xFFFF);
      s.cell_x = nx;
      s.cell_y = ny;
    }
    const float target = 16.0f * static_cast<float>(height_step(s.cell_x, s.cell_y));
    s.h += (target - s.h) * 0.35f;
  }
  if (s.trace) {
    std::printf("stick_cursor: call=%ld stick=(%.2f,%.2f) P=(%.1f,%.1f,%.1f) cell=(%d,%d) off=%d\n", s.call, x, y,
                s.px, s.h, s.py, s.cell_x, s.cell_y, s.free ? 1 : 0);
    std::fflush(stdout);
  }
  return 0;
}

int stick_cursor_pieces(uint32_t, int, GbaCpuState* cpu) {
  State& s = g_state;
  if (s.pieces_once) {
    s.pieces_once = false;
    return 0;
  }
  // The routine has other callers and uses; only the call that passes this cell's centre, such as
  // x = 112 for cell 3, is changed.
  if (cpu->R[14] != rel::kCursorPiecesReturn || cpu->R[0] != rel::kCursorPiecesR0 ||
      cpu->R[1] != rel::kCursorPiecesR1 || cpu->R[2] != static_cast<uint32_t>(s.cell_x * 32 + 16) || !s.free ||
      !stick_allowed() || !caller_cell_matches(cpu))
    return 0;
  cpu->R[2] = static_cast<uint32_t>(round_to_int(s.px));
  cpu->R[3] = static_cast<uint32_t>(round_to_int(s.h));
  bus_write_u32(cpu->R[13], static_cast<uint32_t>(round_to_int(s.py)));
  // Setting R15 to the routine's start brings control back to this hook, and the flag lets that
  // second entry through.
  s.pieces_once = true;
  cpu->R[15] = rel::kCursorPiecesRoutine;
  return 1;
}

int stick_cursor_hand(uint32_t, int, GbaCpuState* cpu) {
  State& s = g_state;
  if (s.hand_once) {
    s.hand_once = false;
    return 0;
  }
  if (cpu->R[14] != rel::kCursorHandReturn || !s.free || !stick_allowed() || !caller_cell_matches(cpu)) return 0;
  const int32_t gx = round_to_int(s.px), gy = round_to_int(s.py), gh = round_to_int(s.h);
  const int32_t cx = s.cell_x, cy = s.cell_y;
  const int32_t c = 8 * height_step(cx, cy);
  // Adds only the hand's distance from the cell centre, in screen pixels, to what the caller
  // passed. In cell (3,2) a hand at (120, 80) on the cell's height gives dx = 20 - 16 = 4 and dy =
  // 50 - 48 = 2.
  const int32_t dx = ((gx - gy) >> 1) - (((cx - cy) * 32) >> 1);
  const int32_t dy = ((gx + gy) >> 2) - (gh >> 1) - (((cx * 32 + 16) + (cy * 32 + 16)) >> 2) + c;
  cpu->R[1] = static_cast<uint32_t>(static_cast<int32_t>(cpu->R[1]) + dx);
  cpu->R[2] = static_cast<uint32_t>(static_cast<int32_t>(cpu->R[2]) + dy);
  // The tests above would pass again on re-entry, so without the flag the offset would be added
  // over and over.
  s.hand_once = true;
  cpu->R[15] = rel::kCursorHandRoutine;
  return 1;
}

int stick_cursor_world(uint32_t, int, GbaCpuState* cpu) {
  State& s = g_state;
  epoch_check();
  const uint32_t object = bus_read_u32(rel::kWorldPointerObjectWord);
  // The sword is left to the game in other states, without a valid object in RAM, or while a
  // direction key is down.
  if (!stick_allowed() || bus_read_u8(cpu->R[1]) != 4 || !(in_iwram(object) || in_ewram(object)) ||
      (bus_read_u16(rel::kWorldPointerKeys) & 0xF0) != 0) {
    s.world_active = false;
    return 0;
  }
  float x = 0, y = 0;
  stick(&x, &y);
  const float m = std::sqrt(x * x + y * y);
  if (m <= kDeadZone) {
    if (s.trace && s.world_active) {
      std::printf("stick_cursor: world call=%ld let go at (%u,%u)\n", s.call, bus_read_u8(object + 30),
                  bus_read_u8(object + 31));
      std::fflush(stdout);
    }
    s.world_active = false;
    return 0;
  }
  if (!s.world_active) {
    // The position is taken from the object once and then kept as a float. The object holds whole
    // pixels, so a slow push of 0.28 a call would round away each time if it were read back.
    s.wx = static_cast<float>(bus_read_u8(object + 30));
    s.wy = static_cast<float>(bus_read_u8(object + 31));
    s.world_active = true;
  }
  const float o = std::fmin((m - kDeadZone) / 0.75f, 1.0f);
  const float k = 4.0f * o * o / m;
  // Keeps the sword 8 pixels inside the 240 x 160 screen, which also keeps both values within a
  // byte.
  s.wx = std::fmin(std::fmax(s.wx + k * x, 8.0f), 232.0f);
  s.wy = std::fmin(std::fmax(s.wy + k * y, 8.0f), 152.0f);
  bus_write_u8(object + 30, static_cast<uint32_t>(round_to_int(s.wx)));
  bus_write_u8(object + 31, static_cast<uint32_t>(round_to_int(s.wy)));
  if (s.trace) {
    std::printf("stick_cursor: world call=%ld stick=(%.2f,%.2f) sword=(%.1f,%.1f)\n", s.call, x, y, s.wx, s.wy);
    std::fflush(stdout);
  }
  return 0;
}

void stick_cursor_install() {
  if (g_state.installed) return;
  // Set before anything can fail or be switched off, so a later call does not try again.
  g_state.installed = true;
  read_switches();
  if (env_switch("ZAN_NO_STICK_CURSOR", EnvSwitch::OnUnlessLeadingZero)) return;
  struct Hook {
    const char* name;
    uint32_t pc;
    FunctionHookFn fn;
  } const hooks[] = {
      {kTaskHook, rel::kStickTaskRoutine, stick_cursor_task},
      {kHandHook, rel::kCursorHandRoutine, stick_cursor_hand},
      {kPiecesHook, rel::kCursorPiecesRoutine, stick_cursor_pieces},
      {kWorldHook, rel::kWorldPointerRoutine, stick_cursor_world},
  };
  for (const Hook& h : hooks)
    if (!register_function_hook(h.name, h.pc, 1, h.fn) || !set_function_hook_enabled(h.name, 1)) {
      std::fprintf(stderr, "stick_cursor: analog cursor hooks NOT installed\n");
      return;
    }
}

StickHand stick_cursor_hand_state() {
  return {g_state.cell_x, g_state.cell_y, g_state.px, g_state.py, g_state.h, g_state.free};
}

void stick_cursor_reset_for_tests() {
  // The hooks stay registered across a reset, so this flag must survive it or a later install
  // would register them twice.
  const bool installed = g_state.installed;
  g_state = State{};
  g_state.installed = installed;
  read_switches();
}

}  // namespace zan
