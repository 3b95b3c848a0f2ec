/*
 * Keeps the window mode and size in one global config, saves it when a choice changes, and passes
 * changes to the host through request globals. The size list is computed anew for each query, from
 * the current ratio, view size and usable display area, so an index is valid only while these stay
 * the same. Stepping and ratio matching pick an entry from that list, store it and save it. The
 * saved size and the window's actual size are separate values and may differ.
 */
#include "desktop/display_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_globals.h"
#include "host/window_controls.h"
#include "platform/files.h"
#include "runtime/file_io.h"
#include "zan/settings/view_sizes.h"

namespace {

struct Size {
  int32_t w, h;
};

// Grouped by ratio (1:1, 4:3, 3:2, 16:10, 16:9), each group from small to large. window_size_list
// relies on that order when it takes the first match as the smallest.
constexpr Size kWindowSizes[44] = {
    {720, 720},   {800, 800},   {960, 960},   {1080, 1080}, {1200, 1200}, {1440, 1440}, {1600, 1600}, {2160, 2160},
    {800, 600},   {960, 720},   {1024, 768},  {1152, 864},  {1280, 960},  {1400, 1050}, {1600, 1200}, {1920, 1440},
    {2048, 1536}, {2880, 2160}, {720, 480},   {960, 640},   {1080, 720},  {1200, 800},  {1440, 960},  {1680, 1120},
    {1920, 1280}, {2160, 1440}, {2400, 1600}, {3240, 2160}, {960, 600},   {1024, 640},  {1152, 720},  {1280, 800},
    {1440, 900},  {1680, 1050}, {1920, 1200}, {2560, 1600}, {960, 540},   {1280, 720},  {1366, 768},  {1600, 900},
    {1920, 1080}, {2560, 1440}, {3200, 1800}, {3840, 2160},
};

DisplayConfig g_config;

void ratio_parts(uint32_t* num, uint32_t* den) { zan::view_ratio_parts(zan::settings_ratio(), num, den); }

// Allows just under 1 % of deviation, because some common sizes are not exact: 1366 x 768 against
// 16:9 gives about 1.0005. The first test avoids a division by zero.
bool ratio_matches(int32_t w, int32_t h, uint32_t num, uint32_t den) {
  if (h <= 0 || num == 0) return false;
  const double r = static_cast<double>(w) * den / (static_cast<double>(h) * num);
  return std::fabs(r - 1.0) < 0.01;
}

void view_size(int32_t* vw, int32_t* vh) {
  *vw = static_cast<int32_t>(zan::settings_view_width());
  *vh = static_cast<int32_t>(zan::settings_view_height());
  // Before the settings give a view, 240 x 160 stands in; callers divide by these values and step
  // through their multiples, so they must be positive.
  if (*vw <= 0 || *vh <= 0) {
    *vw = 240;
    *vh = 160;
  }
}

// Width in the upper 16 bits, height in the lower: 1280 x 720 becomes 0x050002D0. The host's size
// globals are unpacked the same way.
uint32_t pack(int32_t w, int32_t h) { return static_cast<uint32_t>(w) << 16 | (static_cast<uint32_t>(h) & 0xFFFF); }

void request_size(int32_t w, int32_t h) { g_window_size_request = pack(w, h); }

}  // namespace

DisplayConfig& display_config() { return g_config; }

void display_config_load(const std::string& path) {
  g_config.path = path;
  // Never a blocking open: a named pipe here would hang the start.
  std::string reason;
  std::vector<uint8_t> bytes;
  // Two lines as written here: 64 KiB is far past any such file, and a
  // larger one is refused before any of it is read.
  if (!platform::read_regular_file(path, {"display settings file", 64u << 10}, &bytes, &reason)) {
    // Only reasons that count as refusals are reported; after other failures the defaults stay in
    // place silently.
    if (platform::is_refusal(reason))
      std::fprintf(stderr, "desktop: %s is %s; the display settings are not read\n", path.c_str(), reason.c_str());
    return;
  }
  const std::string text(bytes.begin(), bytes.end());
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // The last line may lack its line end.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    int mode = 0, w = 0, h = 0;
    if (std::sscanf(line.c_str(), "mode=%d", &mode) == 1) {
      // Values outside the range are skipped and leave the earlier setting; when a key is
      // repeated, the last valid line wins.
      if (mode == 0 || mode == 1) g_config.mode = mode;
    } else if (std::sscanf(line.c_str(), "window=%dx%d", &w, &h) == 2) {
      // The upper limit is what fits in the 16 bits per side that pack provides.
      if (w >= 320 && w <= 65535 && h >= 200 && h <= 65535) {
        g_config.window_width = w;
        g_config.window_height = h;
      }
    }
  }
}

void display_config_save() {
  if (g_config.path.empty()) return;
  char text[64];
  int length = 0;
  // A setting that was never chosen is left out, so the next run finds it unset again. The longest
  // possible text is 36 characters, well inside the buffer.
  if (g_config.mode == 0 || g_config.mode == 1) length = std::snprintf(text, sizeof text, "mode=%d\n", g_config.mode);
  if (g_config.window_width > 0 && g_config.window_height > 0)
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "window=%dx%d\n",
                            g_config.window_width, g_config.window_height);
  // Like every file of ours: the old settings or the new, never a part.
  replace_file_atomically(g_config.path, text, static_cast<size_t>(length), nullptr);
}

bool display_fullscreen() {
  // A request of 0 or 1 counts ahead of the host's state, so a choice is visible before the window
  // has changed.
  if (g_fullscreen_request == 0 || g_fullscreen_request == 1) return g_fullscreen_request == 1;
  return g_host_fullscreen != 0;
}

void display_set_fullscreen(bool on) {
  if (on) {
    g_fullscreen_request = 1;
  } else {
    g_fullscreen_request = 0;
    // Leaving fullscreen also asks for the saved size, which may have been changed by
    // window_match_ratio in the meantime.
    if (g_config.window_width > 0 && g_config.window_height > 0)
      request_size(g_config.window_width, g_config.window_height);
  }
  g_config.mode = on ? 1 : 0;
  display_config_save();
}

std::vector<std::pair<int32_t, int32_t>> window_size_list() {
  const uint32_t usable = g_host_display_usable_size;
  const int32_t uw = static_cast<int32_t>(usable >> 16), uh = static_cast<int32_t>(usable & 0xFFFF);
  // A usable size of 0 means the display is not known, and then every size is offered.
  auto fits = [&](int32_t w, int32_t h) { return usable == 0 || (w <= uw && h <= uh); };
  uint32_t num = 16, den = 9;
  ratio_parts(&num, &den);
  std::vector<std::pair<int32_t, int32_t>> list;
  for (const Size& s : kWindowSizes)
    if (ratio_matches(s.w, s.h, num, den) && fits(s.w, s.h)) list.emplace_back(s.w, s.h);
  int32_t vw = 0, vh = 0;
  view_size(&vw, &vh);
  // Adds whole multiples of the view from 2 up, within 3840 x 2160. A 240 x 160 view gives 480 x
  // 320 up to 3120 x 2080, as far as they fit the display.
  for (int32_t k = 2; k * vw <= 3840 && k * vh <= 2160; ++k)
    if (fits(k * vw, k * vh)) list.emplace_back(k * vw, k * vh);
  // When nothing fits, the smallest table size of the ratio is offered even though it exceeds the
  // display, and 720 x 720 for a ratio the table lacks. Callers index the list and take size() -
  // 1, so it must not be empty.
  if (list.empty()) {
    for (const Size& s : kWindowSizes)
      if (ratio_matches(s.w, s.h, num, den)) {
        list.emplace_back(s.w, s.h);
        break;
      }
    if (list.empty()) list.emplace_back(720, 720);
  }
  // Sorting puts equal sizes side by side, which std::unique needs: 720 x 480 can come both from
  // the table and as 3 times 240 x 160.
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

int window_size_count() { return static_cast<int>(window_size_list().size()); }

void window_size_at(int index, int32_t* width, int32_t* height) {
  const auto list = window_size_list();
  // A negative index gives the first entry; it is tested before the cast, which would turn it into
  // a huge number.
  const size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), list.size() - 1);
  *width = list[at].first;
  *height = list[at].second;
}

int window_size_index() {
  const auto list = window_size_list();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].first == g_config.window_width && list[i].second == g_config.window_height) return static_cast<int>(i);
  return -1;
}

int window_scale_of(int32_t width, int32_t height) {
  int32_t vw = 0, vh = 0;
  view_size(&vw, &vh);
  if (width <= 0 || height <= 0 || width % vw != 0 || height % vh != 0) return 0;
  // Both sides need the same factor: with a 240 x 160 view, 720 x 480 gives 3, but 720 x 320 gives
  // 3 and 2 and so 0.
  return width / vw == height / vh ? width / vw : 0;
}

void window_current_size(int32_t* width, int32_t* height) {
  *width = static_cast<int32_t>(g_host_window_size >> 16);
  *height = static_cast<int32_t>(g_host_window_size & 0xFFFF);
}

void window_size_step(int direction) {
  const auto list = window_size_list();
  const int n = static_cast<int>(list.size());
  const int i = window_size_index();
  int chosen = 0;
  if (i >= 0) {
    // Wraps at both ends: with 5 sizes, up from index 4 gives 0 and down from 0 gives 4. Adding n
    // keeps the left side of % from going negative.
    chosen = direction > 0 ? (n + i + 1) % n : (n + i - 1) % n;
  } else {
    int32_t cw = 0, ch = 0;
    window_current_size(&cw, &ch);
    // The saved size is not listed, so the step starts from the actual window's area. From 1000 x
    // 700, up passes over 960 x 640 and takes a listed 1080 x 720. With no larger entry, up wraps
    // to the first; with no smaller one, down wraps to the last.
    const int64_t area = static_cast<int64_t>(cw) * ch;
    if (direction > 0) {
      chosen = 0;
      for (int k = 0; k < n; ++k)
        if (static_cast<int64_t>(list[k].first) * list[k].second > area) {
          chosen = k;
          break;
        }
    } else {
      chosen = n - 1;
      for (int k = n - 1; k >= 0; --k)
        if (static_cast<int64_t>(list[k].first) * list[k].second < area) {
          chosen = k;
          break;
        }
    }
  }
  g_config.window_width = list[chosen].first;
  g_config.window_height = list[chosen].second;
  request_size(g_config.window_width, g_config.window_height);
  display_config_save();
}

void window_match_ratio() {
  const bool fullscreen = display_fullscreen();
  int32_t rw = 0, rh = 0;
  // In fullscreen the actual size is the screen's, so the saved window size is compared instead;
  // without one there is nothing to adapt.
  if (fullscreen) {
    rw = g_config.window_width;
    rh = g_config.window_height;
  } else {
    window_current_size(&rw, &rh);
  }
  if (rw < 1 || rh < 1) return;
  uint32_t num = 16, den = 9;
  ratio_parts(&num, &den);
  if (ratio_matches(rw, rh, num, den)) return;
  const auto list = window_size_list();
  if (list.empty()) return;
  size_t best = 0;
  // Picks the height nearest the old one; the strict comparison keeps the earlier entry on a tie.
  // For a window 1080 x 720 that changes to 16:9, a listed 1280 x 720 differs by 0.
  for (size_t k = 1; k < list.size(); ++k)
    if (std::abs(list[k].second - rh) < std::abs(list[best].second - rh)) best = k;
  g_config.window_width = list[best].first;
  g_config.window_height = list[best].second;
  // In fullscreen the new size is only saved; display_set_fullscreen(false) requests it later.
  if (!fullscreen) request_size(g_config.window_width, g_config.window_height);
  display_config_save();
}

void display_mode_follow_up() {
  const int32_t state = g_host_fullscreen ? 1 : 0;
  // The first call only records the host's state, so the state at the start cannot overwrite the
  // saved mode. A change made by display_set_fullscreen already equals the stored mode and is not
  // saved twice.
  if (g_config.last_host_mode != -1 && state != g_config.last_host_mode && state != g_config.mode) {
    g_config.mode = state;
    display_config_save();
  }
  g_config.last_host_mode = state;
}

// This also empties the path, so nothing is written until display_config_load sets one again.
void reset_display_config_for_testing() { g_config = DisplayConfig{}; }
