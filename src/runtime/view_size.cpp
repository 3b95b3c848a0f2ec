/*
 * Picks the size of the guest picture and keeps the graphics unit's margins, the window frame, the
 * run configuration, the mirror and the picture buffer in step with it. At start-up
 * decide_view_size settles one width from the configuration and the environment and sets the
 * margins. Later changes, whether from the window's shape or from a pending request, go through
 * apply_view_size, which puts the old margins back when the window refuses. While a request is
 * pending, the unwind it asks for brings control back to the run loop, which then takes the
 * request between guest steps.
 */
#include "runtime/view_size.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "console/bus.h"
#include "console/ppu.h"
#include "host/host_window.h"
#include "runtime/env.h"
#include "runtime/run_config.h"
#include "runtime/run_options.h"
#include "runtime/runner.h"
#include "runtime/yield.h"

namespace quillon {
namespace {

// The first character decides: "0", "01" and "0x1" are off, while "no" counts as on. Unset and
// empty text are off.
bool on_unless_leading_zero(const char* v) { return v && *v && *v != '0'; }

// strtol base 0 over the whole text.
bool whole_long(const char* text, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtol leaves errno alone on success, so an old ERANGE would make a good number look out of
  // range.
  errno = 0;
  // Base 0 accepts other notations: "0x1E0" gives 480 and "0360" is octal for 240. Trailing
  // characters, as in "300px", fail the test below.
  const long v = std::strtol(text, &end, 0);
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  *out = v;
  return true;
}

}  // namespace

ViewDecision decide_view_size(RunConfig& config, const RunOptions& options, gba::Ppu& ppu, bool& margins_announced) {
  ViewDecision decision;
  const bool quiet = config.quiet != 0;
  const bool experimental = on_unless_leading_zero(env_text("QUILLON_WS_WIP"));

  // When the variable is set it overrides the configuration in both directions, so it can also
  // switch the mode off.
  if (const char* v = env_text("QUILLON_RESIZE_VIEW")) config.resize_view = on_unless_leading_zero(v) ? 1 : 0;
  long request = config.view_width;
  if (config.resize_view) {
    const bool capable = options.resize_view_capable && options.resize_max_view_width > 240;
    const bool enabled = capable && config.window;
    if (!quiet) {
      std::fprintf(stderr,
                   "[quillon:runtime] resize-driven request: capability=%s window=%s max=%u enabled=%s\n",
                   capable ? "yes" : "no", config.window ? "yes" : "no",
                   static_cast<unsigned>(options.resize_max_view_width), enabled ? "yes" : "no");
      if (!enabled) {
        std::fprintf(stderr, capable ? "[quillon:runtime] resize-driven view requires a host window; rendering the "
                                       "configured fixed view\n"
                                     : "[quillon:runtime] resize-driven view requested, but this game has not opted "
                                       "in; rendering faithful/fixed view\n");
      }
    }
    // A starting width only: once the window is open, apply_resize_driven_view works out the width
    // from the drawable.
    if (enabled) request = config.fullscreen != 0 ? 240 : config.view_width;
    decision.resize_driven = enabled;
  }

  bool width_from_env = false;
  if (const char* v = env_text("QUILLON_VIEW_WIDTH")) {
    long w = 0;
    if (whole_long(v, &w) && w >= 240) {
      request = w;
      width_from_env = true;
    } else if (!quiet) {
      std::fprintf(stderr, "[quillon:runtime] ignoring invalid QUILLON_VIEW_WIDTH='%s' (expected >= 240)\n", v);
    }
  }
  // A valid QUILLON_VIEW_WIDTH wins, and QUILLON_WIDESCREEN is then not read. An invalid one falls
  // through to it.
  if (!width_from_env) {
    long n = 0;
    // The value is extra columns per side, so 40 gives 320. The upper bound keeps the sum inside a
    // signed 32-bit integer: 1073741703 gives 2147483646.
    if (whole_long(env_text("QUILLON_WIDESCREEN"), &n) && n >= 0 && n <= 1073741703) request = 240 + 2 * n;
  }

  long w = std::max(240L, request);
  // A program maximum below 240 becomes 240, which leaves just the faithful width. QUILLON_WS_WIP
  // passes over the program's maximum but still stops at 480.
  const long limit = std::clamp<long>(options.max_view_width, 240, 480);
  if (experimental) {
    w = std::min(w, 480L);
  } else {
    w = std::min(w, limit);
  }
  // An odd width puts its spare column on the right: 427 gives 93 on the left and 94 on the right.
  const uint32_t left = static_cast<uint32_t>(w / 2 - 120);
  const uint32_t right = static_cast<uint32_t>(w - 240 - left);

  if (!quiet) {
    if (!experimental && w == 240 && request != 240 && options.max_view_width <= 240) {
      std::fprintf(stderr,
                   "[quillon:runtime] extended view requested at %dx160, but this game has not opted in; rendering "
                   "faithful 240x160\n",
                   static_cast<int>(request));
    } else if (w < request) {
      std::fprintf(stderr,
                   "[quillon:runtime] requested view %dx160 exceeds this game's validated maximum; clamping to %ux160\n",
                   static_cast<int>(request), static_cast<unsigned>(w));
    }
  }

  long extra_y = 0;
  const char* extra = env_text("QUILLON_VIEW_EXTRA_Y");
  if (extra && *extra && whole_long(extra, &extra_y) && extra_y > 0) {
    const uint32_t v = static_cast<uint32_t>(std::min(extra_y, 0x7FFFFFFFL));
    ppu.set_margins(left, right, v, v);
    if (!quiet) {
      std::fprintf(stderr, "[quillon:runtime] vertical view margins %u/%u -> %ux%u\n", ppu.margin_top,
                   ppu.margin_bottom, ppu.view_width(), ppu.view_height());
    }
  } else {
    ppu.set_margins(left, right, 0, 0);
  }

  ViewMirror& view = decision.view;
  update_view_mirror(view, ppu);
  config.view_width = static_cast<int32_t>(view.width);

  if (view.has_margins) {
    if (options.on_view_margins) {
      options.on_view_margins(static_cast<int>(view.left), static_cast<int>(view.right));
      margins_announced = true;
    }
    if (ppu.has_margins() && !quiet) {
      std::fprintf(stderr,
                   "[quillon:runtime] extended view ON: requested=%dx160 effective=%ux%u margins=%u/%u; set "
                   "--view-width 240 for the faithful view\n",
                   static_cast<int>(request), ppu.view_width(), ppu.view_height(), ppu.margin_left,
                   ppu.margin_right);
    }
  }
  return decision;
}

// The mirror is a copy, so it must be refreshed after each margin change that stays in force. For
// margins 93 and 94, max_margin becomes 94.
void update_view_mirror(ViewMirror& view, const gba::Ppu& ppu) {
  view.left = ppu.margin_left;
  view.right = ppu.margin_right;
  view.max_margin = std::max(view.left, view.right);
  view.width = ppu.view_width();
  view.height = ppu.view_height();
  view.has_margins = ppu.has_margins();
}

bool apply_view_size(RunState& run, uint32_t width) {
  gba::Ppu& ppu = *run.ppu;
  const RunOptions& options = *run.options;
  uint32_t w = std::clamp<uint32_t>(width, 240, 480);
  const uint32_t limit = run.view.resize_driven ? options.resize_max_view_width : options.max_view_width;
  // Raising the limit to 240 first keeps a smaller program maximum from pulling the width below
  // the faithful view.
  w = std::min(w, std::max<uint32_t>(limit, 240));

  const uint32_t height = view_size_requested_height();
  uint32_t top = ppu.margin_top, bottom = ppu.margin_bottom;
  if (height != 0) {
    // Splits the extra lines evenly: 200 gives 20 above and 20 below. An odd height loses a line,
    // so 201 gives 20 and 20 too, and 160 or less gives none.
    top = height <= 160 ? 0 : height / 2 - 80;
    bottom = top;
  }
  if (w == ppu.view_width() && (height == 0 || top == ppu.margin_top)) return false;

  const uint32_t left = w / 2 - 120;
  const uint32_t right = w - 240 - left;
  // Saved before set_margins overwrites them, because the window call below already needs the new
  // size from the graphics unit.
  const uint32_t previous[4] = {ppu.margin_left, ppu.margin_right, ppu.margin_top, ppu.margin_bottom};
  ppu.set_margins(left, right, top, bottom);
  if (run.window.open &&
      !host_window_resize_frame(run.window, static_cast<int32_t>(ppu.view_width()),
                                static_cast<int32_t>(ppu.view_height()))) {
    // The window keeps its frame, the picture buffer and the mirror their
    // size: the margins must match them again, or the next present would
    // copy a frame larger than its buffers.
    ppu.set_margins(previous[0], previous[1], previous[2], previous[3]);
    return false;
  }

  run.config.view_width = static_cast<int32_t>(ppu.view_width());
  update_view_mirror(run.view.view, ppu);
  if (ppu.has_margins() && options.on_view_margins && !run.margins_announced) {
    options.on_view_margins(static_cast<int>(ppu.margin_left), static_cast<int>(ppu.margin_right));
    run.margins_announced = true;
  }
  call_frame_hook(run);
  // Three bytes per pixel, so 320x160 takes 153600 bytes. Clearing matters as well as resizing,
  // since old pixels were laid out for the old row length.
  run.picture.assign(static_cast<size_t>(ppu.view_width()) * ppu.view_height() * 3, 0);
  return true;
}

uint32_t resize_driven_target(int32_t drawable_width, int32_t drawable_height, uint32_t max_width) {
  if (drawable_width < 1 || drawable_height < 1) return 240;
  const uint64_t dw = static_cast<uint64_t>(drawable_width), dh = static_cast<uint64_t>(drawable_height);
  // Adding half the divisor rounds to the nearest pixel: 1920x1080 gives 307740 / 1080 = 284. A
  // 1280x960 drawable gives 213, which the clamp raises to 240. The 64-bit operands keep the
  // product from overflowing.
  const uint64_t target = (dw * 160 + dh / 2) / dh;
  const uint64_t limit = std::clamp<uint32_t>(max_width, 240, 480);
  return static_cast<uint32_t>(std::clamp<uint64_t>(target, 240, limit));
}

void unwind_for_view_size_request() {
  if (view_size_request_pending()) runtime_request_unwind();
}

void run_view_size_request(RunState& run) {
  const uint32_t width = view_size_take_width_request();
  if (width == 0) return;
  // The flag does not clear itself; left set, it would make yield checks outside interrupts keep
  // returning to the runner.
  runtime_clear_unwind_request();
  const bool applied = apply_view_size(run, width);
  // Cleared after the apply, which reads it, and also when the apply failed, so that a later
  // width-only request does not pick up this height.
  view_size_clear_height_request();
  const gba::Ppu& ppu = *run.ppu;
  // NOT APPLIED is also printed when the requested size was already in force.
  std::fprintf(stderr, "[quillon:runtime] view size %u -> %ux%u %s(margins %u/%u %u/%u)\n", width, ppu.view_width(),
               ppu.view_height(), applied ? "" : "NOT APPLIED ", ppu.margin_left, ppu.margin_right, ppu.margin_top,
               ppu.margin_bottom);
  std::fflush(stderr);
}

}  // namespace quillon
