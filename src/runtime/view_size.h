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

// Sets the graphics unit's margins, prints the view messages (unless quiet),
// stores the effective width in config.view_width and calls on_view_margins
// once when the view has margins (margins_announced records that).
ViewDecision decide_view_size(RunConfig& config, const RunOptions& options, gba::Ppu& ppu, bool& margins_announced);

}  // namespace quillon

// The game layer's request for a view size (any thread): the runner takes it
// at its next frame. Logs "[quillon:runtime] view size requested: WxH". A
// height of 0 keeps the current height.
void request_view_size(uint32_t width, uint32_t height);

namespace quillon {

struct RunState;

// A requested width not yet taken by the run loop.
bool view_size_request_pending();
// The VBlank callbacks of a run presenting in place let the guest run on
// unbroken; while a request is pending they ask for one unwind so the loop
// applies it between guest steps.
void unwind_for_view_size_request();
// The run loop's step after a guest step: takes a pending request, applies
// it and prints "[quillon:runtime] view size W -> WxH (margins L/R T/B)".
void run_view_size_request(RunState& run);
// Changes the view to the width now (with the requested height, if any):
// margins, view mirror, run configuration, the frame hook and the picture
// buffer. False when nothing changed or the window refused the size; the
// margins are then those from before.
bool apply_view_size(RunState& run, uint32_t width);

}  // namespace quillon
