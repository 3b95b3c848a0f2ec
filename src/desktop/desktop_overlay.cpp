/*
 * Builds the list of pictures drawn over a frame, in the order menu frame, menu panel, licences
 * page, popup, stopping when the capacity is used up. The pictures only point at pixel buffers
 * kept in this file's globals, which therefore have to outlive the call. Popups arrive from other
 * threads through a locked queue and are shown one at a time. The licences page's state is held in
 * atomics, since the SDL event watch changes it too. Rendering the page supplies the line counts
 * that limit scrolling.
 */
#include "desktop/desktop_overlay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

#include "desktop/display_settings.h"
#include "desktop/launcher_state.h"
#include "desktop/text_page.h"
#include "host/host_globals.h"
#include "zan/menu/menu_host.h"

extern const unsigned char g_licenses_text[];
extern const size_t g_licenses_text_size;

namespace {

constexpr int kPanelW = zan::kMenuPanelWidth;
constexpr int kPanelH = zan::kMenuPanelHeight;
constexpr size_t kPopupQueueLimit = 64;
constexpr int64_t kPopupShownMs = 4500;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

struct Popup {
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t serial = 0;
};

// Never destroyed: request threads may still queue a popup while the
// process exits.
struct PopupQueue {
  std::mutex mutex;
  std::deque<Popup> waiting;
};
PopupQueue& popup_queue() {
  static PopupQueue* queue = new PopupQueue;
  return *queue;
}

// Counts picture contents: the panel takes a new number at each render, while the page and the
// popup keep theirs as long as their pixels stay the same.
uint32_t g_serial = 0;
uint32_t g_panel[kPanelW * kPanelH];
std::vector<uint32_t> g_fill_stack;
bool g_wheel_watch = false;

// SDL may run an event watch on the thread that adds the event, so the values shared with
// licenses_wheel_watch are atomic.
std::atomic<uint8_t> g_page_shown{0};
std::atomic<int32_t> g_first_line{0};
std::atomic<int32_t> g_total_lines{0};
std::atomic<int32_t> g_lines_per_page{30};

std::vector<uint32_t> g_page_pixels;
// The size and first line g_page_pixels was drawn for; -1 matches no real first line and so forces
// a render.
int32_t g_page_width = 0, g_page_height = 0, g_page_first = -1;
uint32_t g_page_serial = 0;

bool g_have_popup = false;
Popup g_popup;
uint64_t g_popup_shown_at = 0;

uint32_t next_serial() { return ++g_serial; }

void register_wheel_watch() {
  if (g_wheel_watch) return;
  g_wheel_watch = true;
  SDL_AddEventWatch(licenses_wheel_watch, nullptr);
}

// With 100 lines and 30 to a page the last allowed first line is 70. Before the first render the
// total is 0, so the result is 0 and the page cannot scroll.
int32_t largest_first_line() {
  return std::max(0, g_total_lines.load() - g_lines_per_page.load());
}

// Takes 64 bits so that callers can add a step to the current line without overflow before the
// range is applied.
void clamp_first_line(int64_t line) {
  const int64_t top = largest_first_line();
  g_first_line.store(static_cast<int32_t>(std::clamp<int64_t>(line, 0, top)));
}

// Outer black (reachable from the border through black) becomes
// transparent; black enclosed by the art stays.
void clear_outer_black() {
  g_fill_stack.clear();
  // Clears a pixel at the moment it is pushed, so it no longer compares equal to black and enters
  // the stack at most once. That bounds the stack and ends the fill.
  auto seed = [](int x, int y) {
    const uint32_t i = static_cast<uint32_t>(y * kPanelW + x);
    if (g_panel[i] == kOpaqueBlack) {
      g_panel[i] = 0;
      g_fill_stack.push_back(i);
    }
  };
  for (int x = 0; x < kPanelW; ++x) {
    seed(x, 0);
    seed(x, kPanelH - 1);
  }
  for (int y = 0; y < kPanelH; ++y) {
    seed(0, y);
    seed(kPanelW - 1, y);
  }
  // Spreads to the four direct neighbours only, so an outline whose pixels touch just at the
  // corners still keeps the black inside it.
  while (!g_fill_stack.empty()) {
    const uint32_t i = g_fill_stack.back();
    g_fill_stack.pop_back();
    const int x = static_cast<int>(i % kPanelW), y = static_cast<int>(i / kPanelW);
    if (x > 0) seed(x - 1, y);
    if (x + 1 < kPanelW) seed(x + 1, y);
    if (y > 0) seed(x, y - 1);
    if (y + 1 < kPanelH) seed(x, y + 1);
  }
}

void close_page_when_menu_closed() {
  if (!desktop_overlay_calls().menu_is_open()) g_page_shown.store(0);
}

}  // namespace

// The largest whole d for which 184 * d fits in 95 % of the height and 248 * d in 95 % of the
// width, but at least 1. For 1920 x 1080 the height gives 5 and the width 7, so d is 5.
int menu_panel_scale(int32_t width, int32_t height) {
  const int d = std::min(height * 95 / 18400, width * 95 / 24800);
  return d < 2 ? 1 : d;
}

int popup_scale(int32_t height) {
  const int s = static_cast<int>(std::lround(height * 3.0 / 1080.0));
  return std::max(1, s);
}

// Rises over the first 250 ms, rests at 1, and falls from 4250 to 4500 ms: both 125 and 4375 give
// 0.5. Past 4500 the result turns negative, so desktop_overlay replaces the popup before then.
float popup_phase(int64_t e) {
  if (e < 250) return std::max(0.0f, static_cast<float>(e) / 250.0f);
  if (e < 4250) return 1.0f;
  return 1.0f - static_cast<float>(e - 4250) / 250.0f;
}

DesktopOverlayCalls& desktop_overlay_calls() {
  static DesktopOverlayCalls calls{.menu_is_open = zan::menu_is_open,
                                   .menu_needs_redraw = zan::menu_needs_redraw,
                                   .menu_frame_picture = zan::menu_frame_picture,
                                   .menu_render = zan::menu_render};
  return calls;
}

int desktop_overlay(MenuPicture* pictures, int capacity, int32_t width, int32_t height) {
  const DesktopOverlayCalls& menu = desktop_overlay_calls();
  // Runs ahead of the early returns, so a mode change is noticed even when there is no room for
  // pictures.
  display_mode_follow_up();
  if (capacity < 1) {
    close_page_when_menu_closed();
    register_wheel_watch();
    return 0;
  }
  int count = 0;
  if (menu.menu_frame_picture(&pictures[0])) {
    count = 1;
    if (capacity == 1) {
      close_page_when_menu_closed();
      register_wheel_watch();
      return 1;
    }
  }
  const bool open = menu.menu_is_open();
  if (open) {
    menu.menu_needs_redraw();
    if (menu.menu_render(g_panel)) {
      // The menu renders into g_panel afresh, so the outer black has to be cleared again after
      // each render.
      clear_outer_black();
      const int d = menu_panel_scale(width, height);
      const int shown_w = kPanelW * d, shown_h = kPanelH * d;
      MenuPicture& p = pictures[count++];
      p.pixels = g_panel;
      p.width = kPanelW;
      p.height = kPanelH;
      p.x = (width - shown_w) / 2;
      p.y = (height - shown_h) / 2;
      p.w = shown_w;
      p.h = shown_h;
      p.serial = next_serial();
    }
  } else {
    // A closed menu takes the licences page with it; otherwise the page would reappear when the
    // menu is next opened.
    g_page_shown.store(0);
  }
  if (open && count >= capacity) {
    register_wheel_watch();
    return count;
  }
  if (open && g_page_shown.load() && width > 0 && height > 0) {
    const int32_t first = g_first_line.load();
    // Laying out a window-sized page is costly, so it is done again only when the window size or
    // the first line changed.
    if (width != g_page_width || height != g_page_height || first != g_page_first) {
      g_page_pixels.assign(static_cast<size_t>(width) * height, kOpaqueBlack);
      int32_t total = 0, per_page = 1;
      render_text_page("Licenses", licenses_text(), "Up / Down: scroll     L / R: a page     B or Esc: back", width,
                       height, first, g_page_pixels.data(), &total, &per_page);
      // Known only after the layout; the scroll functions take their limits from these two.
      g_total_lines.store(total);
      g_lines_per_page.store(per_page);
      g_page_width = width;
      g_page_height = height;
      g_page_first = first;
      g_page_serial = next_serial();
    }
    MenuPicture& p = pictures[count++];
    p.pixels = g_page_pixels.data();
    p.width = static_cast<uint32_t>(width);
    p.height = static_cast<uint32_t>(height);
    p.x = 0;
    p.y = 0;
    p.w = width;
    p.h = height;
    p.serial = g_page_serial;
  }
  register_wheel_watch();
  if (count >= capacity) return count;

  const uint64_t now = desktop_now_ms();
  float m = 0.0f;
  // True from 4500 ms on, or when no popup is current. The next card then starts with m at 0, just
  // outside the right edge.
  if (!g_have_popup || static_cast<int64_t>(now - g_popup_shown_at) > kPopupShownMs - 1) {
    g_have_popup = false;
    g_popup = Popup{};
    {
      PopupQueue& q = popup_queue();
      std::lock_guard<std::mutex> lock(q.mutex);
      if (q.waiting.empty()) return count;
      g_popup = std::move(q.waiting.front());
      q.waiting.pop_front();
    }
    g_have_popup = true;
    g_popup.serial = next_serial();
    g_popup_shown_at = now;
  } else {
    m = popup_phase(static_cast<int64_t>(now - g_popup_shown_at));
  }
  const int s = popup_scale(height);
  MenuPicture& p = pictures[count++];
  p.pixels = g_popup.pixels.data();
  p.width = static_cast<uint32_t>(g_popup.width);
  p.height = static_cast<uint32_t>(g_popup.height);
  p.w = g_popup.width * s;
  p.h = g_popup.height * s;
  p.y = 4 * s;
  // Eases the phase with 3m² - 2m³, so the card starts and stops gently. In a 1920-wide window
  // with s = 3 and a card 600 wide, m = 0 gives x = 1920, m = 0.5 gives 1614, and m = 1 gives
  // 1308, a margin of 12.
  const float travel = (3.0f - 2.0f * m) * m * m * static_cast<float>(-4 * s - p.w);
  p.x = width + static_cast<int32_t>(std::lrintf(travel));
  p.serial = g_popup.serial;
  return count;
}

void queue_popup(const uint32_t* pixels, int width, int height) {
  if (!pixels || width < 1 || height < 1) return;
  Popup popup;
  // Copied before the lock is taken, so the drawing thread never waits for the copy.
  popup.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  popup.width = width;
  popup.height = height;
  PopupQueue& q = popup_queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.waiting.size() >= kPopupQueueLimit) return;
  q.waiting.push_back(std::move(popup));
}

void licenses_page_show() {
  // The line is reset before the page is marked shown, so no reader finds the page open at its old
  // position.
  g_first_line.store(0);
  g_page_shown.store(1);
}

bool licenses_page_close() { return g_page_shown.exchange(0) != 0; }
bool licenses_page_open() { return g_page_shown.load() != 0; }

int licenses_page_scroll(int direction, bool by_page) {
  // A page step keeps two lines of overlap: 30 lines to a page move by 28. The minimum of 1 keeps
  // very small windows scrolling.
  const int32_t step = by_page ? std::max(1, g_lines_per_page.load() - 2) : 2;
  clamp_first_line(static_cast<int64_t>(g_first_line.load()) + static_cast<int64_t>(direction) * step);
  return largest_first_line();
}

int licenses_page_first_line() { return g_first_line.load(); }
void licenses_page_set_first_line(int line) { clamp_first_line(line); }

int licenses_wheel_watch(void*, SDL_Event* event) {
  if (event && event->type == SDL_MOUSEWHEEL && g_page_shown.load() && event->wheel.y != 0)
    clamp_first_line(static_cast<int64_t>(g_first_line.load()) - 3 * static_cast<int64_t>(event->wheel.y));
  return 0;
}

std::string licenses_text() {
  return std::string(reinterpret_cast<const char*>(g_licenses_text), g_licenses_text_size);
}

int popup_queue_length() {
  PopupQueue& q = popup_queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return static_cast<int>(q.waiting.size());
}

void reset_overlay_for_testing() {
  {
    PopupQueue& q = popup_queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.waiting.clear();
  }
  g_have_popup = false;
  g_popup = Popup{};
  g_page_shown.store(0);
  g_first_line.store(0);
  g_total_lines.store(0);
  g_lines_per_page.store(30);
  // Makes the next shown page render again, which also refills the line counts reset above.
  g_page_first = -1;
  g_page_width = g_page_height = 0;
}
