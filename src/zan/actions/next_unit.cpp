// The battle map's command input: the shortcut buttons jump the cursor to
// the next or previous unit or start a unit command and hold it while the
// button is held, and a cursor request from the second screen moves the
// cursor onto a chosen unit.
#include <cstdio>

#include "runtime/guest_state.h"
#include "runtime/memory.h"
#include "zan/actions/actions.h"
#include "zan/actions/actions_hooks.h"
#include "zan/actions/actions_state.h"
#include "zan/release.h"

namespace zan {
namespace actions_detail {
namespace {

// Unit slots whose mark bytes are saved in the control record before a command and written back
// when a held one ends.
constexpr int kUnitSlots = 26;

// What the hook carries from one call to the next. It holds for one epoch and one control record;
// when either changes, next_unit_hook drops the pending command and the note to restore the cursor
// byte.
struct NextUnitState {
  bool seen = false;  // nothing seen yet: the first call starts afresh
  uint64_t epoch = 0;
  uint32_t control = 0;
  uint8_t unit_index = 255;
  int command = -1;       // pending held command
  int command_button = 0; // 1 or 2: the button that started it
  bool restore_note = false;
  uint8_t restore_value = 0;
  bool shortcut_seen = false;
  int64_t last_shortcut_ms = 0;
  int trace_countdown = 0;
};
NextUnitState g_next;

// Continues the guest at another routine. The link register is left alone, so that routine returns
// to the hooked routine's caller.
int skip_to(GbaCpuState* cpu, uint32_t r0, uint32_t pc) {
  cpu->R[0] = r0;
  cpu->R[15] = pc;
  return 1;
}

uint32_t unit_slot(uint32_t slot) { return bus_read_u32(rel::kBattleUnitTablePointer) + slot * rel::kBattleUnitSlotSize; }

// The held command ends: the units' marks come back and the game is told.
int release_command(GbaCpuState* cpu, uint32_t control) {
  NextUnitState& s = g_next;
  for (uint32_t i = 0; i < kUnitSlots; ++i)
    bus_write_u8(unit_slot(i) + rel::kBattleUnitMark, bus_read_u8(control + rel::kControlSaved + i));
  bus_write_u16(control + rel::kControlBlink, 0);
  bus_write_u8(control + rel::kControlRefresh, 1);
  if (switches().shortcut_at) {
    std::printf("shortcut: call=%d release command %d\n", call_counter(), s.command);
    std::fflush(stdout);
  }
  s.command = -1;
  return skip_to(cpu, 2, rel::kCommandReleaseRoutine);
}

// Starts the command set for the pressed button. While the map is not idle the request stays
// posted, so a later call can still use it until it goes stale.
int start_shortcut(GbaCpuState* cpu, uint32_t control, int direction, int64_t now, bool idle) {
  NextUnitState& s = g_next;
  Request& shortcut = requests().shortcut;
  if (!idle) return 0;
  shortcut.clear();
  // Direction +1 reads the first command byte and -1 the second. A value above 4 falls back to the
  // button's number: a byte of 7 for the second button gives command 1.
  const int r = direction > 0 ? 0 : 1;
  int command = switches().shortcut_force ? switches().shortcut_force_command
                                          : static_cast<int>(bus_read_u8(rel::kShortcutCommands + r));
  if (command > 4) command = r;
  // After a pause of more than two seconds the stepping starts afresh at 255; quicker presses go
  // on from the unit reached last.
  if (!s.shortcut_seen || now - s.last_shortcut_ms > 2000) s.unit_index = 255;
  s.shortcut_seen = true;
  s.last_shortcut_ms = now;
  // Saved before the command routine runs, because release_command writes these bytes back when a
  // held command ends.
  for (uint32_t i = 0; i < kUnitSlots; ++i)
    bus_write_u8(control + rel::kControlSaved + i, bus_read_u8(unit_slot(i) + rel::kBattleUnitMark));
  bus_write_u8(control + rel::kControlRefresh, 1);
  // Commands 2 and up are held: next_unit_hook repeats them while the same button is down.
  // Commands 0 and 1 are single steps, which need the unit index set beforehand and the cursor
  // byte put back at the next call.
  if (command >= 2) {
    bus_write_u16(control + rel::kControlBlink, 0);
    s.command = command;
    s.command_button = r + 1;
    if (switches().shortcut_at) {
      std::printf("shortcut: call=%d start command %d\n", call_counter(), command);
      std::fflush(stdout);
    }
  } else {
    bus_write_u8(control + rel::kControlUnitIndex, s.unit_index);
    s.restore_note = true;
    s.restore_value = static_cast<uint8_t>(bus_read_u8(rel::kCursorByte));
    if (switches().next_unit_at) {
      std::printf("next_unit: call=%d t=%lld ms command %d (%s button) from idx=%u\n", call_counter(),
                  static_cast<long long>(now), command, r == 0 ? "first" : "second", s.unit_index);
      std::fflush(stdout);
      s.trace_countdown = 40;
    }
  }
  return skip_to(cpu, static_cast<uint32_t>(command), rel::kUnitCommandRoutine);
}

}  // namespace

void reset_next_unit() { g_next = NextUnitState{}; }

}  // namespace actions_detail

using namespace actions_detail;

int next_unit_hook(uint32_t, int, GbaCpuState* cpu) {
  count_call();
  NextUnitState& s = g_next;
  const uint32_t control = bus_read_u32(rel::kBattleControlPointer);
  bool fresh = false;
  // A new guest state or control record makes the remembered index and command meaningless. This
  // runs before the null test, so losing the control record also clears them.
  if (!s.seen || s.epoch != g_guest_state_epoch || s.control != control) {
    s.seen = true;
    s.epoch = g_guest_state_epoch;
    s.control = control;
    s.unit_index = 255;
    s.restore_note = false;
    s.command = -1;
    fresh = true;
  }
  if (control == 0) return 0;
  if (!fresh) {
    if (s.trace_countdown > 0) {
      --s.trace_countdown;
      std::printf("next_unit: call=%d S=%u idx=%u mode=%u m36=%u cur=(%u,%u) blink=%u\n", call_counter(),
                  bus_read_u8(control + rel::kControlBusy), bus_read_u8(control + rel::kControlUnitIndex),
                  bus_read_u8(rel::kCursorMode), bus_read_u8(rel::kCursorByte), bus_read_u16(rel::kCursorCellX),
                  bus_read_u16(rel::kCursorCellY), bus_read_u16(control + rel::kControlBlink));
      std::fflush(stdout);
    }
    // The step started in the previous call has run by now. The index it reached is kept for the
    // next press, and the cursor byte gets back its value from before the step.
    if (s.restore_note) {
      s.restore_note = false;
      s.unit_index = static_cast<uint8_t>(bus_read_u8(control + rel::kControlUnitIndex));
      bus_write_u8(rel::kCursorByte, s.restore_value);
    }
  }

  const uint32_t flags = bus_read_u32(rel::kBattleFlagsWord);
  // Idle needs a zero busy byte and both flag bits, 31 and 12, clear.
  const bool idle = bus_read_u8(control + rel::kControlBusy) == 0 && (flags & 0x80001000u) == 0;
  const int64_t now = actions_now_ms();
  Requests& r = requests();

  // Only looked at here, not taken: the request must stay posted while the map is busy, so that a
  // later call within the window can serve it.
  const uint32_t cursor = r.cursor.payload.load(std::memory_order_acquire);
  if (cursor != 0) {
    if (now - r.cursor.stamp.load(std::memory_order_relaxed) > kRequestWindowMs) {
      // The swap clears the slot only if it still holds the stale value, so a different request
      // posted in the meantime is kept.
      uint32_t expected = cursor;
      r.cursor.payload.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    } else if (!idle) {
      if (s.command >= 0) return release_command(cpu, control);
      const int direction = shortcut_direction(now);
      return direction != 0 ? start_shortcut(cpu, control, direction, now, idle) : 0;
    } else if (bus_read_u8(rel::kCursorMode) == 1) {
      uint32_t expected = cursor;
      if (r.cursor.payload.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
        // The payload is the slot plus 1, which leaves 0 free for no request: payload 3 means slot
        // 2.
        const uint32_t slot = cursor - 1;
        const uint32_t unit = unit_slot(slot);
        // A cell is 32 position units wide: position 357 shifted right by 5 gives cell 11.
        const uint32_t x = (bus_read_u16(unit + rel::kBattleUnitX) >> 5) & 0xFF;
        const uint32_t y = (bus_read_u16(unit + rel::kBattleUnitY) >> 5) & 0xFF;
        bus_write_u16(rel::kCursorCellX, x);
        bus_write_u16(rel::kCursorCellY, y);
        bus_write_u8(rel::kCursorMode, 4);
        if (switches().list_tap) {
          std::printf("unit_list: call=%d cursor -> object %u cell (%u,%u)\n", call_counter(), slot, x, y);
          std::fflush(stdout);
        }
        return 0;
      }
    }
  }

  if (s.command >= 0) {
    // The command runs again at each call while its own button is held and the map is idle.
    // Letting go, changing the button or a busy map ends it and restores the marks.
    if (r.held_button.load(std::memory_order_relaxed) == s.command_button && idle)
      return skip_to(cpu, static_cast<uint32_t>(s.command), rel::kUnitCommandRoutine);
    return release_command(cpu, control);
  }
  const int direction = shortcut_direction(now);
  if (direction != 0) return start_shortcut(cpu, control, direction, now, idle);
  return 0;
}

}  // namespace zan
