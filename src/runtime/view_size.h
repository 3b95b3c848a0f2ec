// The view's width and margins decided at start-up from the configuration,
// the program's options and the environment.
#pragma once
#include <cstdint>

struct RunConfig;
namespace gba {
class Ppu;
}
namespace quillon {

struct RunOptions;

// What the runner mirrors of the graphics unit's view.
struct ViewMirror {
  uint32_t left = 0;
  uint32_t right = 0;
  uint32_t max_margin = 0;  // also the margin of the widescreen reports
  uint32_t width = 240;
  uint32_t height = 160;
  bool has_margins = false;
};

struct ViewDecision {
  ViewMirror view;
  bool resize_driven = false;  // the view follows the window's shape
};

// The mirror after the graphics unit's margins changed.
void update_view_mirror(ViewMirror& view, const gba::Ppu& ppu);

// Sets the graphics unit's margins, prints the view messages (unless quiet),
// stores the effective width in config.view_width and calls on_view_margins
// once when the view has margins (margins_announced records that).
ViewDecision decide_view_size(RunConfig& config, const RunOptions& options, gba::Ppu& ppu, bool& margins_announced);

struct RunState;

// Changes the view to `width` (and to a pending requested height) now,
// between guest steps: margins, window frame, run configuration, view
// mirror, the first margins announcement, the frame hook and the picture
// buffer. False when nothing changed or the window refused the new size (the
// graphics unit then keeps its previous margins).
bool apply_view_size(RunState& run, uint32_t width);
// The width that keeps 160 lines at a drawable's aspect, to the nearest
// pixel, within 240 and `max_width` (itself held to 240..480); 240 for an
// empty drawable.
uint32_t resize_driven_target(int32_t drawable_width, int32_t drawable_height, uint32_t max_width);
// The run loop's step after a guest step: takes a pending request, applies
// it and prints "[quillon:runtime] view size W -> WxH (margins L/R T/B)".
void run_view_size_request(RunState& run);
// The VBlank callbacks of a run presenting in place let the guest run on
// unbroken; while a request is pending they ask for one unwind so the loop
// applies it between guest steps.
void unwind_for_view_size_request();

}  // namespace quillon

// In the resize-driven mode with a window: derives a width from the
// window's drawable size and applies it; true when the view size changed.
bool apply_resize_driven_view(quillon::RunState& run);

// The game layer's requests for a view size (any thread): the runner takes
// them after its next guest step. Each logs "[quillon:runtime] view size
// requested: WxH". A height of 0 keeps the current height.
void request_view_size(uint32_t width, uint32_t height);
void request_view_width(uint32_t width);
// The request words: the width carries the request (0 none) and is written
// last; the height goes with it and is cleared after each apply.
void view_size_store_request(uint32_t width, uint32_t height);
uint32_t view_size_take_width_request();
uint32_t view_size_requested_height();
void view_size_clear_height_request();
bool view_size_request_pending();

namespace quillon {
// A requested width not yet taken by the run loop.
using ::view_size_request_pending;
}  // namespace quillon
