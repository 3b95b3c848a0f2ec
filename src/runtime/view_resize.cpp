// The view that follows the window's shape: run once the window exists and
// before every frame the run loop or the present draws.
#include <cstdio>

#include "console/ppu.h"
#include "host/host_window.h"
#include "runtime/run_options.h"
#include "runtime/runner.h"
#include "runtime/view_size.h"

bool apply_resize_driven_view(quillon::RunState& run) {
  if (!run.view.resize_driven || !run.window.open) return false;
  int32_t dw = 0, dh = 0;
  if (!host_window_drawable_size(run.window, &dw, &dh)) return false;
  const gba::Ppu& ppu = *run.ppu;
  const uint32_t target = quillon::resize_driven_target(dw, dh, run.options->resize_max_view_width);
  if (target == ppu.view_width()) return false;
  const bool changed = quillon::apply_view_size(run, target);
  if (!run.config.quiet) {
    std::fprintf(stderr, "[quillon:runtime] resize-driven view: drawable=%dx%d logical=%ux%u margins=%u/%u\n", dw,
                 dh, ppu.view_width(), ppu.view_height(), ppu.margin_left, ppu.margin_right);
  }
  return changed;
}
