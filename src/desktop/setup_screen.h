// The first-run setup screen: a window of its own in which the player picks
// or drops the ROM, a BIOS and a mod, chooses the release when both are
// installed and presses Play. Runs on the main thread before the game's
// window exists and blocks until the player leaves it. Mouse, keyboard and
// game controllers drive it; while a controller is open the keyboard's
// arrows, Return and Space do nothing.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>

#include "desktop/setup_status.h"

enum class SetupActionKind { Left, Right, Up, Down, Activate, Click, Drop, Quit };

// One input, turned into what it asks of the panel. A frame's actions are
// handled in order.
struct SetupAction {
  SetupActionKind kind = SetupActionKind::Quit;
  int32_t x = 0;  // Click: output pixels
  int32_t y = 0;
  std::string path;  // Drop: UTF-8
};

enum class PadDirection : int32_t { None, Up, Down, Left, Right };

// The controllers' auto-repeat, kept between two runs of the screen in one
// process: the held direction, when the hold began and when it acts next
// (SDL ticks).
struct PadRepeat {
  PadDirection held = PadDirection::None;
  uint32_t began = 0;
  uint32_t next = 0;
};

extern PadRepeat g_pad_repeat;

// One frame of the auto-repeat at tick `now` with the direction the
// controllers show: true when that direction acts in this frame. A new
// direction acts at once, again 350 ms later, then every 90 ms, every 40 ms
// once held more than 1.2 s and every frame once held more than 2.5 s.
bool pad_repeat_step(PadRepeat& repeat, PadDirection shown, uint32_t now);
// No controller is open: a held direction is let go.
void pad_repeat_release(PadRepeat& repeat, uint32_t now);
// The direction of one controller: Up, Down, Left, Right in that order of
// precedence, from the D-pad or a stick deflected beyond 16000.
PadDirection pad_direction(bool dpad_up, bool dpad_down, bool dpad_left, bool dpad_right, int16_t stick_x,
                           int16_t stick_y);

// A window position in output pixels (x * output width / window width, the
// same for y); unchanged when a window dimension is not positive.
void setup_click_to_output(int32_t& x, int32_t& y, int window_width, int window_height, int output_width,
                           int output_height);

// The window size for display 0's usable area: 85% of its width (at most
// 1120) at 16:10, within 85% of its height; 1120 x 700 when the area is
// unknown or a dimension comes out not positive.
void setup_window_size(bool have_bounds, int usable_width, int usable_height, int& width, int& height);

// Shows the screen on `data_folder`. True when the player pressed Play with
// the ROM ready; game.cfg then names the chosen release (when it cannot be
// written the release is kept for choose_region). False when the window was
// closed, or when SDL, the window or the renderer could not be made.
bool run_setup_screen(const std::string& data_folder);

// The open-file dialog for a kind (0 ROM, 1 BIOS, 2 mod), over the window
// with the keyboard focus (none is allowed), which is raised again after.
// `out` is the chosen path, or empty when the dialog was cancelled. False
// only for a kind above 2.
bool pick_setup_file(int kind, std::string& out);

// What a test sees of one frame: called after the panel is drawn and before
// it is presented, so the drawn pixels can be read back and events pushed
// for the next frame.
struct SetupFrame {
  SetupState& state;
  SDL_Window* window;
  uint64_t number;  // 0 for the first frame of a run
};
using SetupFrameHook = std::function<void(SetupFrame& frame)>;

// Tests only; an empty hook (the program's case) is none.
void set_setup_frame_hook(SetupFrameHook hook);
