// What the desktop draws over every presented frame: the in-game menu's
// frame picture, its panel scaled to the window, the licences page and the
// achievement popup sliding in at the top right. Also the popup queue the
// achievements glue hands its finished cards to, and the licences page's
// controls.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>

struct MenuPicture;

// The host's overlay slot: fills up to `capacity` zeroed pictures for a
// window of width x height pixels, from index 0; returns how many.
int desktop_overlay(MenuPicture* pictures, int capacity, int32_t width, int32_t height);

// The overlay's calls into the in-game menu. Filled with the real ones;
// tests put their own in place with ScopedCalls (runtime/scoped_calls.h).
struct DesktopOverlayCalls {
  bool (*menu_is_open)();
  bool (*menu_needs_redraw)();
  bool (*menu_frame_picture)(MenuPicture* out);
  bool (*menu_render)(uint32_t* panel);
};
DesktopOverlayCalls& desktop_overlay_calls();

// The achievements popup sink: copies one card (ARGB) into the queue; at
// most 64 wait, a card beyond that is dropped. Any thread.
void queue_popup(const uint32_t* pixels, int width, int height);

void licenses_page_show();
bool licenses_page_close();  // whether it was shown
bool licenses_page_open();
// direction -1 or +1, by two lines or by a page; returns the largest first
// line allowed.
int licenses_page_scroll(int direction, bool by_page);
// The page's first line (tests and the End key).
int licenses_page_first_line();
void licenses_page_set_first_line(int line);
// The SDL event watch: the mouse wheel scrolls the shown page 3 lines a notch.
int licenses_wheel_watch(void* user, SDL_Event* event);

// The licences text, compiled in: printable ASCII and line ends.
std::string licenses_text();

// The panel scale d for a window (1 when the panel is shown unscaled).
int menu_panel_scale(int32_t width, int32_t height);
// The popup scale s for a window height.
int popup_scale(int32_t height);
// The popup's phase (0 outside, 1 at rest) e milliseconds after it was
// first shown.
float popup_phase(int64_t elapsed_ms);

// Tests only: popups waiting in the queue; forgets the current popup.
int popup_queue_length();
void reset_overlay_for_testing();
