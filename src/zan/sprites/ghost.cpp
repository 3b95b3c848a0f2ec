/*
 * Two hooks share one record of the current ghost. The flip hook follows the display record to its
 * object and sprite, clears the sprite's hidden bit, makes the object semi-transparent and, if the
 * game has no blend of its own, sets the blend copies. The draw hook looks for a flip since the
 * previous drawing; when there was none the blink has ended and ghost_restore undoes the changes.
 * A new guest state epoch discards the record before either hook uses it.
 */
#include "zan/sprites/ghost.h"

#include <cstdio>

#include "runtime/env.h"
#include "runtime/guest_state.h"
#include "runtime/memory.h"
#include "tools/function_hooks.h"
#include "zan/release.h"

namespace zan {
namespace {

// The game keeps its display, object and sprite records below this in EWRAM.
constexpr uint32_t kEwramTop = 0x0203FF00;
constexpr uint32_t kBlendTargets = 0x2F00;     // second targets BG0-BG3 and the backdrop
constexpr uint32_t kBlendHalves = 0x0808;      // 8/16 of each layer
constexpr uint32_t kSemiTransparent = 0x100;   // object halfword +120, bit 8
constexpr uint32_t kHidden = 0x40;             // sprite byte +23, bit 6

// An object of 0 means no ghost. The two flags after it tell ghost_restore what it may undo, and
// the saved values mean something only while blend_changed is set.
struct GhostState {
  uint32_t object = 0;
  bool bit_set_here = false;
  bool blend_changed = false;
  uint16_t saved_control = 0;
  uint16_t saved_coefficients = 0;
  bool flipped_since_draw = false;
  bool epoch_seen = false;
  uint64_t epoch = 0;
};
GhostState g_ghost;
bool g_installed = false;

bool in_ewram(uint32_t address) { return address >= 0x02000000u && address < kEwramTop; }
bool in_iwram(uint32_t address) { return address >= 0x03000000u && address <= 0x03007FFFu; }

// A replaced guest state drops the ghost without writing anything back:
// the records it changed belong to the state that is gone.
bool forget_on_new_epoch() {
  // epoch_seen tells the first call from a real epoch of 0, so the first call also resets and
  // returns true.
  GhostState& g = g_ghost;
  if (g.epoch_seen && g.epoch == g_guest_state_epoch) return false;
  g = GhostState{};
  g.epoch_seen = true;
  g.epoch = g_guest_state_epoch;
  return true;
}

bool hook(const char* name, uint32_t pc, FunctionHookFn fn) {
  return register_function_hook(name, pc, 1, fn) && set_function_hook_enabled(name, 1);
}

}  // namespace

void ghost_install() {
  if (g_installed) return;
  // Set before anything can fail, so a switched-off or failed installation is not tried again.
  g_installed = true;
  if (env_switch("ZAN_NO_GHOST", EnvSwitch::OnUnlessLeadingZero)) return;
  if (!hook("zan.ghost-flip", rel::kGhostFlipRoutine, ghost_flip_hook) ||
      !hook("zan.ghost-draw", rel::kGhostDrawRoutine, ghost_draw_hook)) {
    std::fprintf(stderr, "ghost: blinking-unit hooks NOT installed\n");
    std::fflush(stderr);
  }
}

int ghost_flip_hook(uint32_t, int, GbaCpuState* cpu) {
  forget_on_new_epoch();
  GhostState& g = g_ghost;
  const uint32_t display = cpu->R[0];
  // Each pointer is checked before it is followed; a null or stray one leaves the game's blink as
  // it is.
  if (!in_ewram(display) && !in_iwram(display)) return 0;
  const uint32_t object = bus_read_u32(display + 64);
  if (!in_ewram(object)) return 0;
  const uint32_t sprite = bus_read_u32(object + 4);
  if (!in_ewram(sprite)) return 0;
  // Only one ghost is kept. Restoring the old one also zeroes g.object, so the new object counts
  // as first below.
  if (g.object != 0 && g.object != object) ghost_restore();

  g.flipped_since_draw = true;
  bus_write_u8(sprite + 23, bus_read_u8(sprite + 23) & ~kHidden);
  const bool first = g.object == 0;
  const uint32_t flags = bus_read_u16(object + 120);
  if (!(flags & kSemiTransparent)) {
    bus_write_u16(object + 120, flags | kSemiTransparent);
    // If the bit was already set at the first flip it is the game's own, and the restore leaves it
    // alone.
    if (first) g.bit_set_here = true;
  }
  if (first) {
    std::fprintf(stderr, "ghost: object %08X drawn half transparent, not blinking\n", object);
    std::fflush(stderr);
  }
  g.object = object;

  // The game's own blend in use (first targets or a mode set) stays.
  const uint16_t control = static_cast<uint16_t>(bus_read_u16(rel::kBlendControlCopy));
  // The low byte holds the first targets and the mode. 0x0000 becomes 0x2F00, while 0x0041 is left
  // alone. Second targets suffice, because the console treats a semi-transparent object as a first
  // target by itself.
  if (!g.blend_changed && (control & 0xFF) == 0) {
    g.saved_control = control;
    g.saved_coefficients = static_cast<uint16_t>(bus_read_u16(rel::kBlendCoefficientsCopy));
    bus_write_u16(rel::kBlendControlCopy, control | kBlendTargets);
    bus_write_u16(rel::kBlendCoefficientsCopy, kBlendHalves);
    g.blend_changed = true;
  }
  return 0;
}

int ghost_draw_hook(uint32_t, int, GbaCpuState*) {
  // Flip, draw, draw: the first drawing clears the mark, the second finds it still clear and
  // restores.
  if (!forget_on_new_epoch() && g_ghost.object != 0 && !g_ghost.flipped_since_draw) ghost_restore();
  g_ghost.flipped_since_draw = false;
  return 0;
}

void ghost_restore() {
  GhostState& g = g_ghost;
  if (in_ewram(g.object) && g.bit_set_here)
    bus_write_u16(g.object + 120, bus_read_u16(g.object + 120) & ~kSemiTransparent);
  if (g.blend_changed) {
    // What the game rewrote meanwhile is the game's and stays.
    if (bus_read_u16(rel::kBlendControlCopy) == (g.saved_control | kBlendTargets))
      bus_write_u16(rel::kBlendControlCopy, g.saved_control);
    // Judged apart from the control copy, so a game write to one does not keep the other from
    // being put back.
    if (bus_read_u16(rel::kBlendCoefficientsCopy) == kBlendHalves)
      bus_write_u16(rel::kBlendCoefficientsCopy, g.saved_coefficients);
  }
  std::fprintf(stderr, "ghost: the blink stopped; object %08X put back\n", g.object);
  std::fflush(stderr);
  g.object = 0;
  g.bit_set_here = false;
  g.blend_changed = false;
}

void ghost_reset_for_tests() {
  g_ghost = GhostState{};
  g_installed = false;
}

}  // namespace zan
