// One present: place the frame in the window, draw it (through the present
// pipeline, the shader chain or the sharp scaler), the front end's overlay
// pictures and the on-screen controls, dump it when asked, present, and keep
// the cadence and frame-rate statistics.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>

#include "host/edge_blur.h"
#include "host/gl_effects.h"
#include "host/host_window.h"
#include "host/screen_colour.h"
#include "host/shader_draw.h"
#include "host/shader_slot.h"
#include "runtime/env.h"
#include "runtime/file_io.h"
#include "runtime/runner_seams.h"

namespace {

constexpr uint32_t kCadenceReportEvery = 360;

// Unset, empty and values such as \"0\" or \"01\" mean off; other text, even \"no\", means on.
bool on_unless_leading_zero(const char* v) { return v && *v && *v != '0'; }

// Read once per process (tests reload them).
struct PresentSettings {
  bool no_supersample = false;
  bool sharp_no_warp = false;
  bool dump_on = false;
  bool dump_long = false;
  std::string dump_pattern;
  long dump_at = 300;
  long dump_count = 1;
  long dump_every = 1;
  long dump_counter = 0;
};

std::optional<PresentSettings>& settings_slot() {
  static std::optional<PresentSettings> slot;
  return slot;
}

// The first call reads the environment and later calls return the same object. present_dump counts
// in it, so a reload for tests also restarts dump_counter at 0.
PresentSettings& settings() {
  std::optional<PresentSettings>& slot = settings_slot();
  if (slot) return *slot;
  PresentSettings& s = slot.emplace();
  s.no_supersample = on_unless_leading_zero(env_text("QUILLON_SHADER_NO_SUPERSAMPLE"));
  s.sharp_no_warp = on_unless_leading_zero(env_text("QUILLON_SHARP_NO_WARP"));
  if (const char* pattern = env_text("QUILLON_PRESENT_DUMP"); pattern && *pattern) {
    // The pattern becomes a format: anything but one integer conversion
    // would read arguments that are not there.
    if (present_dump_pattern_valid(pattern, &s.dump_long)) {
      s.dump_on = true;
      s.dump_pattern = pattern;
    } else {
      std::fputs("[present-dump] ignoring QUILLON_PRESENT_DUMP: the pattern must hold exactly one integer "
                 "conversion such as %d or %05ld\n",
                 stderr);
    }
  }
  if (const char* v = env_text("QUILLON_PRESENT_DUMP_AT")) s.dump_at = std::atol(v);
  if (const char* v = env_text("QUILLON_PRESENT_DUMP_COUNT")) s.dump_count = std::atol(v);
  if (const char* v = env_text("QUILLON_PRESENT_DUMP_EVERY")) s.dump_every = std::atol(v);
  // present_dump divides by this value, so zero, negative or non-numeric text must become 1.
  if (s.dump_every < 1) s.dump_every = 1;
  return s;
}

void set_draw_colour(SDL_Renderer* r, uint32_t rgb, uint8_t alpha) {
  SDL_SetRenderDrawColor(r, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                         static_cast<uint8_t>(rgb), alpha);
}

SDL_Rect sdl_rect(const HostRect& r) { return SDL_Rect{r.x, r.y, r.width, r.height}; }

// Sharp mode keeps the main texture on nearest even when linear is set, because its smoothing
// comes from the second, linear copy of the sharp target.
SDL_ScaleMode main_scale_mode(const HostWindow& w) {
  return w.linear && !w.sharp ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
}

// Copies the main texture into dest with nearest filtering, whatever the
// texture's own mode.
void copy_main_nearest(HostWindow& w, const SDL_Rect* dest) {
  // The mode belongs to the texture and would last into later presents, so it is put back after
  // the copy.
  SDL_SetTextureScaleMode(w.texture, SDL_ScaleModeNearest);
  SDL_RenderCopy(w.renderer, w.texture, nullptr, dest);
  SDL_SetTextureScaleMode(w.texture, main_scale_mode(w));
}

// The 128-bit product cannot overflow before the division, and the result is capped at the 32-bit
// maximum. At 10,000,000 ticks per second, 166,667 ticks give 16,666. The frequency must not be 0;
// present_and_sample checks that.
uint32_t micros(uint64_t ticks, uint64_t frequency) {
  const unsigned __int128 us = static_cast<unsigned __int128>(ticks) * 1000000u / frequency;
  return us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(us);
}

// Asks the front end for up to four pictures and draws them in window pixels. Slot i keeps its
// texture between presents, so an unchanged picture costs one copy and no upload.
void draw_overlays(HostWindow& w, int32_t out_w, int32_t out_h) {
  SDL_Renderer* r = w.renderer;
  MenuPicture pictures[4] = {};
  const int count = g_host_frame_overlay(pictures, 4, out_w, out_h);
  if (count <= 0) return;
  SDL_SetRenderTarget(r, nullptr);
  // Logical size and scale are saved and switched off because picture positions are in output
  // pixels; the end of the method restores them for the next frame.
  int logical_w = 0, logical_h = 0;
  float scale_x = 1, scale_y = 1;
  SDL_RenderGetLogicalSize(r, &logical_w, &logical_h);
  SDL_RenderGetScale(r, &scale_x, &scale_y);
  SDL_RenderSetLogicalSize(r, 0, 0);
  SDL_RenderSetScale(r, 1, 1);
  SDL_RenderSetViewport(r, nullptr);
  // The hook may return more than the capacity, so the count is capped. Records it left zeroed
  // have no pixels and are skipped.
  for (int i = 0; i < std::min(count, 4); ++i) {
    const MenuPicture& p = pictures[i];
    if (!p.pixels || p.width == 0 || p.height == 0 || p.w <= 0 || p.h <= 0) continue;
    OverlayTexture& o = w.overlays[i];
    // A texture cannot change its size, so a picture with new dimensions gets a new one.
    if (o.texture && (o.width != static_cast<int32_t>(p.width) || o.height != static_cast<int32_t>(p.height))) {
      SDL_DestroyTexture(o.texture);
      o.texture = nullptr;
    }
    bool upload = false;
    if (!o.texture) {
      o.texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    static_cast<int>(p.width), static_cast<int>(p.height));
      // After a failed creation the slot stays empty, and the next present tries again.
      if (!o.texture) continue;
      SDL_SetTextureBlendMode(o.texture, SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(o.texture, SDL_ScaleModeNearest);
      o.width = static_cast<int32_t>(p.width);
      o.height = static_cast<int32_t>(p.height);
      // A new texture has undefined contents, so it is filled even if the serial equals the one
      // stored from the old texture.
      upload = true;
    } else if (o.serial != p.serial) {
      upload = true;
    }
    if (upload) {
      SDL_UpdateTexture(o.texture, nullptr, p.pixels, static_cast<int>(p.width * 4));
      o.serial = p.serial;
    }
    const SDL_Rect dest{p.x, p.y, p.w, p.h};
    SDL_RenderCopy(r, o.texture, nullptr, &dest);
  }
  // Setting a logical size makes SDL work out viewport and scale itself, so those are restored by
  // hand only when there was none.
  if (logical_w > 0 && logical_h > 0) {
    SDL_RenderSetLogicalSize(r, logical_w, logical_h);
  } else {
    SDL_RenderSetViewport(r, nullptr);
    SDL_RenderSetScale(r, scale_x, scale_y);
  }
}

void draw_touch_controls(HostWindow& w) {
  SDL_Renderer* r = w.renderer;
  uint16_t held = 0;
  for (const TouchPoint& t : w.touches)
    if (t.active) held |= t.buttons;
  // Frame coordinates: with the renderer's logical size they already cover
  // the picture; otherwise they are mapped onto the picture rectangle.
  int logical_w = 0, logical_h = 0;
  SDL_RenderGetLogicalSize(r, &logical_w, &logical_h);
  // For a 240x160 frame shown in a 960x640 rectangle the scale becomes 4, so frame point (10, 10)
  // lands 40 pixels into the picture on both axes.
  const bool mapped = logical_w <= 0 && g_picture_rect.width > 0 && g_picture_rect.height > 0;
  if (mapped) {
    // SDL multiplies a viewport by the current scale, so the scale has to be 1 while the
    // rectangle, given in pixels, is set.
    SDL_RenderSetScale(r, 1, 1);
    const SDL_Rect view = sdl_rect(g_picture_rect);
    SDL_RenderSetViewport(r, &view);
    SDL_RenderSetScale(r, static_cast<float>(g_picture_rect.width) / w.frame_width,
                       static_cast<float>(g_picture_rect.height) / w.frame_height);
  }
  // Kept between calls so its memory is reused; touch_control_shapes appends, so the list must be
  // cleared first.
  static thread_local std::vector<TouchControlShape> shapes;
  shapes.clear();
  touch_control_shapes(w.frame_width, w.frame_height, held, shapes);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  for (const TouchControlShape& s : shapes) {
    SDL_SetRenderDrawColor(r, s.colour.r, s.colour.g, s.colour.b, s.colour.a);
    if (s.kind == TouchControlShape::kRect) {
      const SDL_Rect rect{s.x, s.y, s.w, s.h};
      SDL_RenderFillRect(r, &rect);
    } else {
      // A disc is drawn as one horizontal line per row: with radius 10, row 6 has a half width of
      // sqrt(100 - 36) = 8. The height field is not used here.
      const int radius = s.w;
      for (int row = -radius; row <= radius; ++row) {
        const int half = static_cast<int>(std::sqrt(static_cast<double>(radius * radius - row * row)));
        SDL_RenderDrawLine(r, s.x - half, s.y + row, s.x + half, s.y + row);
      }
    }
  }
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
  set_draw_colour(r, g_host_clear_color, 255);
  if (mapped) {
    SDL_RenderSetScale(r, 1, 1);
    SDL_RenderSetViewport(r, nullptr);
  }
}

void present_dump(HostWindow& w) {
  PresentSettings& s = settings();
  ++s.dump_counter;
  const long counter = s.dump_counter;
  // dump_count is a span of presents and not a number of files: starting at 300 with a count of 10
  // and a step of 5, presents 300 and 305 are written.
  if (counter < s.dump_at || counter >= s.dump_at + s.dump_count || (counter - s.dump_at) % s.dump_every != 0) return;
  char path[1024];
  // The argument type must match the conversion in the pattern, which present_dump_pattern_valid
  // recorded in dump_long.
  const int n = s.dump_long ? std::snprintf(path, sizeof path, s.dump_pattern.c_str(), counter)
                            : std::snprintf(path, sizeof path, s.dump_pattern.c_str(), static_cast<int>(counter));
  if (n < 0 || n >= static_cast<int>(sizeof path)) {
    std::fprintf(stderr, "[present-dump] failed: %s\n", "the file name is longer than 1023 characters");
    return;
  }
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(w.renderer, &width, &height);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  bool ok = surface != nullptr;
  // The pixels are read from the output before SDL_RenderPresent, since the back buffer's contents
  // are not defined after it. A failure at any step skips the later ones, and SDL's error text is
  // reported.
  if (ok) ok = SDL_RenderReadPixels(w.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) == 0;
  if (ok) ok = SDL_SaveBMP_RW(surface, SDL_RWFromFile(path, "wb"), 1) == 0;
  if (ok)
    std::fprintf(stderr, "[present-dump] present %ld guest frame %llu %dx%d -> %s\n", counter,
                 static_cast<unsigned long long>(g_run_frame), width, height, path);
  else
    std::fprintf(stderr, "[present-dump] failed: %s\n", SDL_GetError());
  if (surface) SDL_FreeSurface(surface);
}

void apply_vsync(HostWindow& w) {
  // A setting of 0 or more on the window wins over the shared g_vsync_wanted. With neither set,
  // both at -1, vsync is off.
  const int wanted = w.vsync_wanted >= 0 ? w.vsync_wanted : (g_vsync_wanted > 0 ? 1 : 0);
  if (wanted == w.vsync_applied) return;
  // Recorded before the outcome is known, so a refused change is reported once and not tried again
  // at every present.
  w.vsync_applied = static_cast<uint8_t>(wanted);
  // Draw commands queued so far are submitted before the swap setting changes.
  SDL_RenderFlush(w.renderer);
  const int rc = w.gl_swap_interval ? SDL_GL_SetSwapInterval(wanted) : SDL_RenderSetVSync(w.renderer, wanted);
  std::fprintf(stderr, "host_window: vsync %s%s%s\n", wanted ? "on" : "off", rc ? ", refused: " : "",
               rc ? SDL_GetError() : "");
  std::fflush(stderr);
}

void present_and_sample(HostWindow& w) {
  // Times the present call itself. block_us is how long it took, and gap_us runs from the start of
  // the previous present to the start of this one, so it stays 0 for the first.
  const uint64_t t0 = SDL_GetPerformanceCounter();
  SDL_RenderPresent(w.renderer);
  const uint64_t t1 = SDL_GetPerformanceCounter();
  PresentSample s{};
  s.start = t0;
  s.fullscreen = w.fullscreen_mode != 0;
  if (w.perf_frequency) {
    s.block_us = micros(t1 - t0, w.perf_frequency);
    if (w.presents > 0) s.gap_us = micros(t0 - w.last_present_start, w.perf_frequency);
  }
  w.last_present_start = t0;
  CompositionTiming timing{};
  // A refresh count of 0 marks a sample without composition timing; the report counts it as na.
  if (w.composition_timing && w.composition_timing(&timing)) s.refresh = timing.refresh_count;
  // presents counts up without wrapping to the ring's size, so the remainder picks the slot and
  // the oldest sample is overwritten. Without a full-sized ring nothing is recorded.
  if (w.cadence.size() == kPresentSampleRing) w.cadence[w.presents % kPresentSampleRing] = s;
  ++w.presents;
}

// Renews the title at most every 500 ms with the average since the last change: 30 frames in 500
// ms show as 60.0 fps. The first call only starts the clock.
void update_fps_title(HostWindow& w) {
  ++w.fps_frames;
  const uint32_t now = SDL_GetTicks();
  if (!w.fps_started) {
    w.fps_started = 1;
    w.fps_start_ticks = now;
    return;
  }
  const uint32_t elapsed = now - w.fps_start_ticks;
  if (elapsed < 500) return;
  char title[192];
  std::snprintf(title, sizeof title, "%s \xE2\x80\x94 %.1f fps", w.title.c_str(), w.fps_frames * 1000.0 / elapsed);
  SDL_SetWindowTitle(w.window, title);
  w.fps_start_ticks = now;
  w.fps_frames = 0;
}

}  // namespace

// Accepts plain text, %% and exactly one conversion made of an optional 0 or -, a width, an
// optional l and d. \"%05ld\" passes as long; \"%s\", \"%.3d\" and \"%d_%d\" fail. A lone % at the
// end fails too, because the terminator is not a d, so the scan does not run past the string.
// is_long is written only on success and may be null.
bool present_dump_pattern_valid(const char* pattern, bool* is_long) {
  int conversions = 0;
  bool long_arg = false;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    if (*p == '0' || *p == '-') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    bool l = false;
    if (*p == 'l') {
      l = true;
      ++p;
    }
    if (*p != 'd') return false;
    ++conversions;
    long_arg = l;
  }
  if (conversions != 1) return false;
  if (is_long) *is_long = long_arg;
  return true;
}

void present_settings_reload_for_test() { settings_slot().reset(); }

// Uploads the waiting frame at most once. Clearing the pointer makes a second call do nothing, so
// each drawing path can call this right before it needs the texture. Rows are 3 bytes per pixel
// with no padding.
void host_window_upload_pending(HostWindow& w) {
  if (!w.pending_frame || !w.texture) return;
  SDL_UpdateTexture(w.texture, nullptr, w.pending_frame, w.frame_width * 3);
  w.pending_frame = nullptr;
}

// Finds the largest centred rectangle with the frame's exact aspect ratio. factor is the
// whole-number scale, or 0 when the scale is fractional. An empty window or frame gives an empty
// rectangle, which callers must check.
PicturePlacement place_picture(int32_t W, int32_t H, int32_t w, int32_t h, int scaling, bool sharp_option) {
  PicturePlacement p{{0, 0, 0, 0}, 0, false};
  if (W < 1 || H < 1 || w < 1 || h < 1) return p;
  const int32_t g = std::gcd(w, h);
  const int32_t unit_w = w / g, unit_h = h / g;
  // For 240x160 in 1000x700 the divisor is 80 and the unit is 3x2, so n = min(333, 350) = 333 and
  // the picture is 999x666. 333 is no multiple of 80, so factor is 0; in 960x640 n is 320 and
  // factor is 4.
  const int32_t n = std::min(W / unit_w, H / unit_h);
  if (n >= 1) {
    p.rect.width = unit_w * n;
    p.rect.height = unit_h * n;
    p.rect.x = (W - p.rect.width) / 2;
    p.rect.y = (H - p.rect.height) / 2;
    p.factor = n % g == 0 ? n / g : 0;
  }
  p.sharp = scaling == 2 || (scaling < 0 && sharp_option);
  // Scaling 1 allows whole factors only: 1000x700 gives 960x640 at (20, 30). If the window is
  // smaller than the frame, m is 0 and the fitted rectangle from above stays.
  if (scaling == 1) {
    const int32_t m = std::min(W / w, H / h);
    if (m >= 1) {
      p.rect.width = w * m;
      p.rect.height = h * m;
      p.rect.x = (W - p.rect.width) / 2;
      p.rect.y = (H - p.rect.height) / 2;
      p.factor = m;
    }
    p.sharp = false;
  }
  if (p.rect.width <= 0 || p.rect.height <= 0) p.rect = {0, 0, 0, 0};
  return p;
}

// Appends the control pictures in frame coordinates, with sizes taken from the frame height and
// fixed minimums for small frames. The positions are fractions of the frame, so they follow its
// size. Only the two discs, for bits 0 and 1 of held, light up.
void touch_control_shapes(int32_t w, int32_t h, uint16_t held, std::vector<TouchControlShape>& out) {
  const SDL_Color pale{235, 245, 255, 70};
  const SDL_Color lit{255, 214, 74, 220};
  const auto at = [](double f, int32_t size) { return static_cast<int32_t>(f * size); };
  // a is the thickness of the cross, b half its length and c the offset that centres the bar. At
  // height 160 they are 9, 14 and -4, so the vertical bar is 9 wide and 28 tall and starts 4 left
  // of the centre.
  int32_t a = 6, b = 8, c = -3;
  if (h >= 99) {
    b = h / 11;
    if (h >= 119) {
      a = h / 17;
      c = -(h / 34);
    }
  }
  const int32_t dx = at(0.17, w), dy = at(0.70, h);
  out.push_back({TouchControlShape::kRect, dx + c, dy - b, a, 2 * b, pale});
  out.push_back({TouchControlShape::kRect, dx - b, dy + c, 2 * b, a, pale});
  const int32_t radius = h < 144 ? 7 : h / 18;
  out.push_back({TouchControlShape::kDisc, at(0.87, w), at(0.62, h), radius, radius,
                 (held & 1u) ? lit : SDL_Color{255, 92, 98, 148}});
  out.push_back({TouchControlShape::kDisc, at(0.74, w), at(0.76, h), radius, radius,
                 (held & 2u) ? lit : SDL_Color{83, 196, 255, 148}});
  const int32_t shoulder_h = h < 84 ? 5 : h / 14;
  out.push_back({TouchControlShape::kRect, 0, 0, at(0.24, w), shoulder_h, pale});
  out.push_back({TouchControlShape::kRect, at(0.76, w), 0, at(0.24, w), shoulder_h, pale});
  const int32_t small_h = h < 128 ? 3 : h / 32;
  out.push_back({TouchControlShape::kRect, at(0.40, w), at(0.87, h), at(0.07, w), small_h, pale});
  out.push_back({TouchControlShape::kRect, at(0.53, w), at(0.87, h), at(0.07, w), small_h, pale});
}

// Summarises the last 360 presents, or fewer early on, in one line. The ring must not be empty,
// and it needs at least that many slots or samples would be counted twice.
std::string present_cadence_report(const std::vector<PresentSample>& ring, uint64_t presents, double dwm_hz) {
  const uint64_t n = std::min<uint64_t>(presents, kCadenceReportEvery);
  std::vector<uint32_t> blocks, gaps;
  blocks.reserve(n);
  gaps.reserve(n);
  uint64_t gap_sum = 0;
  int buckets[6] = {}, na = 0, fullscreen = 0;
  bool have_previous = false;
  uint64_t previous = 0;
  uint32_t block_max = 0;
  for (uint64_t i = presents - n; i < presents; ++i) {
    const PresentSample& s = ring[i % ring.size()];
    blocks.push_back(s.block_us);
    block_max = std::max(block_max, s.block_us);
    // A gap of 0 means there was no earlier present to measure from, so it is left out of the rate
    // and the percentiles.
    if (s.gap_us) {
      gaps.push_back(s.gap_us);
      gap_sum += s.gap_us;
    }
    // A sample without timing breaks the chain, so no difference is taken across it. Refresh
    // counts 100, 101 and 103 add one to bucket 1 and one to bucket 2; a difference of 5 or more
    // goes into the last bucket.
    if (s.refresh == 0) {
      ++na;
      have_previous = false;
    } else {
      if (have_previous) ++buckets[std::min<uint64_t>(s.refresh - previous, 5)];
      previous = s.refresh;
      have_previous = true;
    }
    fullscreen += s.fullscreen;
  }
  // The rate comes from the mean gap: 360 gaps that add up to 6,000,000 microseconds give 60.00.
  const double fps = gap_sum ? static_cast<double>(gaps.size()) * 1e6 / static_cast<double>(gap_sum) : 0.0;
  const uint32_t block50 = percentile_u32(blocks, 0.5);
  const uint32_t block95 = percentile_u32(blocks, 0.95);
  const uint32_t gap50 = percentile_u32(gaps, 0.5);
  char line[512];
  std::snprintf(line, sizeof line,
                "[present-cadence] n=%llu fps=%.2f block_us p50=%u p95=%u max=%u gap_us p50=%u rdel{0:%d 1:%d 2:%d "
                "3:%d 4:%d 5+:%d na:%d} dwm_hz=%.2f fs=%d/%d\n",
                static_cast<unsigned long long>(presents), fps, block50, block95, block_max, gap50, buckets[0],
                buckets[1], buckets[2], buckets[3], buckets[4], buckets[5], na, dwm_hz, fullscreen,
                static_cast<int>(n));
  return line;
}

bool write_present_cadence_csv(const std::string& path, const std::vector<PresentSample>& ring, uint64_t presents,
                               uint64_t frequency, bool own_name) {
  // Only what the ring still holds is written: after 2500 presents a ring of 1000 yields rows 1500
  // to 2499, with times counted from the oldest of them. The ring must not be empty.
  const uint64_t n = std::min<uint64_t>(presents, ring.size());
  std::string text = "idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n";
  const uint64_t first = presents - n;
  const uint64_t origin = ring[first % ring.size()].start;
  uint64_t previous = 0;
  char line[160];
  for (uint64_t i = first; i < presents; ++i) {
    const PresentSample& s = ring[i % ring.size()];
    const double t_ms = frequency ? static_cast<double>(s.start - origin) * 1000.0 / static_cast<double>(frequency) : 0.0;
    // -1 marks a row with no refresh count or with no earlier one to compare. Unlike in the
    // report, rows without a count do not reset previous, so the next difference spans them.
    long long delta = -1;
    if (s.refresh) {
      if (previous) delta = static_cast<long long>(s.refresh - previous);
      previous = s.refresh;
    }
    std::snprintf(line, sizeof line, "%llu,%.3f,%u,%u,%llu,%lld,%u\n", static_cast<unsigned long long>(i), t_ms,
                  s.gap_us, s.block_us, static_cast<unsigned long long>(s.refresh), delta,
                  static_cast<unsigned>(s.fullscreen));
    text += line;
  }
  // With own_name the file is replaced in one step, so a reader does not meet a half-written one;
  // otherwise the text goes straight to the path.
  if (own_name) return replace_file_atomically(path, text.data(), text.size(), nullptr);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
  // fclose comes first in the condition so the file is closed even after a failed write, and its
  // own error also counts as a failure.
  return std::fclose(f) == 0 && ok;
}

void host_window_present(HostWindowHandle& handle, const uint8_t* frame, const uint8_t* codes,
                         const quillon::ScenePicture* scene) {
  if (!handle.open || !frame || !handle.window) return;
  HostWindow& w = *handle.window;
  SDL_Renderer* r = w.renderer;
  const int32_t fw = w.frame_width, fh = w.frame_height;
  g_present_view_box = {0, 0, fw, fh};

  // The OpenGL effects are set up once per process, at the first present, and only when SDL's
  // renderer is one of its OpenGL ones.
  static bool first_present = true;
  if (first_present) {
    first_present = false;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) == 0 && info.name &&
        (!std::strcmp(info.name, "opengl") || !std::strcmp(info.name, "opengles2")))
      gl_effects_init(r);
  }

  // From here on frame is the colour-mapped picture, so the upload, the pipeline and the blur all
  // work from the same pixels.
  frame = screen_colour_map(w, frame);
  w.pending_frame = frame;
  SDL_SetRenderTarget(r, nullptr);
  // The clear fills the whole output, so the bars around the picture get the clear colour. The
  // sharp target's clear further down relies on this draw colour too.
  set_draw_colour(r, g_host_clear_color, 255);
  SDL_RenderClear(r);

  int out_w = 0, out_h = 0;
  if (w.window_placement) {
    SDL_GetWindowSize(w.window, &out_w, &out_h);
  } else {
    if (SDL_GetRendererOutputSize(r, &out_w, &out_h) != 0) SDL_GetWindowSize(w.window, &out_w, &out_h);
  }

  if (!w.window_placement && !w.non_native && g_present_scaling < 0) {
    // The renderer's logical size is the frame's: SDL does the scaling.
    host_window_upload_pending(w);
    SDL_RenderCopy(r, w.texture, nullptr, nullptr);
    edge_blur(w, HostRect{0, 0, out_w, out_h}, frame, codes, nullptr, nullptr, nullptr);
    // Repeats the letterbox SDL computes, so touch input and the menu know where the picture lies:
    // 240x160 in 1280x720 scales by 4.5 to 1080x720 at (100, 0).
    const double s = std::min(static_cast<double>(out_w) / fw, static_cast<double>(out_h) / fh);
    const int32_t pw = static_cast<int32_t>(fw * s), ph = static_cast<int32_t>(fh * s);
    g_picture_rect = {(out_w - pw) / 2, (out_h - ph) / 2, pw, ph};
  } else {
    const PicturePlacement placement = place_picture(out_w, out_h, fw, fh, g_present_scaling, w.sharp);
    // With an empty placement nothing is drawn and g_picture_rect keeps its last value; overlays
    // and statistics still run.
    if (placement.rect.width > 0) {
      const HostRect& rect = placement.rect;
      const SDL_Rect dest = sdl_rect(rect);
      g_picture_rect = rect;
      bool drawn = false;

      if (shader_main_active()) {
        const PresentSettings& cfg = settings();
        int32_t s = 1;
        SDL_Texture* source = nullptr;
        // A scene renderer can draw at a multiple of the frame size, so the shader gets a source
        // up to 4 times larger. A 999x666 rectangle for a 240x160 frame gives s = 4 and a 960x640
        // source. Below 2, or if the target cannot be made, the source has the frame's size.
        if (!cfg.no_supersample && g_scene_renderer) {
          s = std::min(std::min(rect.width / fw, rect.height / fh), 4);
          if (s >= 2 && ensure_render_target(w, &w.shader_source_ss, fw * s, fh * s)) source = w.shader_source_ss;
        }
        if (!source) {
          s = 1;
          if (ensure_render_target(w, &w.shader_source, fw, fh)) source = w.shader_source;
        }
        if (source) {
          // The draw colour is saved because the source is cleared to opaque black, while later
          // clears expect the host's colour.
          Uint8 cr, cg, cb, ca;
          SDL_GetRenderDrawColor(r, &cr, &cg, &cb, &ca);
          SDL_SetRenderTarget(r, source);
          SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
          SDL_RenderClear(r);
          const HostRect inner{0, 0, fw * s, fh * s};
          bool warp = false;
          quillon::WarpJob* job = quillon::pipeline_present(w, inner, frame, codes, scene, &warp);
          // The flat picture must match the frame and codes the job carries, which edge_blur also
          // uses, so the job's frame is what gets uploaded.
          w.pending_frame = job->frame_rgb;
          if (!warp) {
            host_window_upload_pending(w);
            const SDL_Rect inner_rect = sdl_rect(inner);
            if (s > 1)
              copy_main_nearest(w, &inner_rect);
            else
              SDL_RenderCopy(r, w.texture, nullptr, &inner_rect);
            edge_blur(w, inner, job->frame_rgb, job->frame_codes, nullptr, nullptr, job);
          }
          SDL_SetRenderTarget(r, nullptr);
          SDL_SetRenderDrawColor(r, cr, cg, cb, ca);
          // If the shader cannot draw, the source is copied unshaded, so the picture still
          // appears. Either way it counts as drawn.
          if (!shader_draw(r, source, fw, fh, g_picture_rect.x, g_picture_rect.y, g_picture_rect.width,
                           g_picture_rect.height, s))
            SDL_RenderCopy(r, source, nullptr, &dest);
          drawn = true;
        }
      }

      if (!drawn) {
        // k is the largest whole multiple of the frame inside the rectangle. The two-step sharp
        // path is needed only for a fractional scale with k of 2 or more; a whole factor already
        // comes out even with one copy.
        const int32_t k = std::min(rect.width / fw, rect.height / fh);
        if (!placement.sharp || placement.factor > 0 || k < 2) {
          bool warp = false;
          quillon::WarpJob* job = quillon::pipeline_present(w, rect, frame, codes, scene, &warp);
          if (!warp) {
            SDL_SetRenderTarget(r, nullptr);
            host_window_upload_pending(w);
            SDL_RenderCopy(r, w.texture, nullptr, &dest);
            edge_blur(w, rect, job->frame_rgb, job->frame_codes, nullptr, nullptr, job);
          }
        } else {
          const PresentSettings& cfg = settings();
          bool warp = false;
          quillon::WarpJob* job = nullptr;
          // The scene is drawn at k times the frame size and then stretched to fit: for 999x666, k
          // is 4 and the 960x640 target grows by about 4%. The tests run in order, so the render
          // target changes only once the sharp target is there.
          if (!cfg.sharp_no_warp && g_scene_renderer && sharp_scaler_target(w, k) &&
              SDL_SetRenderTarget(r, w.sharp_target) == 0) {
            SDL_RenderClear(r);
            job = quillon::pipeline_present(w, HostRect{0, 0, fw * k, fh * k}, frame, codes, scene, &warp);
            SDL_SetRenderTarget(r, nullptr);
            if (warp) SDL_RenderCopy(r, w.sharp_target, nullptr, &dest);
          } else {
            // The attempt above may have failed while switching targets, so the window is selected
            // again before the pipeline draws straight into the rectangle.
            SDL_SetRenderTarget(r, nullptr);
            job = quillon::pipeline_present(w, rect, frame, codes, scene, &warp);
          }
          if (!warp) {
            // The flat picture: k times nearest into the sharp target, then
            // linearly into the rectangle (less than 2:1).
            bool ok = sharp_scaler_target(w, k) && SDL_SetRenderTarget(r, w.sharp_target) == 0;
            if (ok) {
              host_window_upload_pending(w);
              SDL_SetTextureScaleMode(w.texture, SDL_ScaleModeNearest);
              ok = SDL_RenderCopy(r, w.texture, nullptr, nullptr) == 0;
              // The texture's usual mode returns even if the copy failed, because the fallback
              // below draws with the same texture.
              SDL_SetTextureScaleMode(w.texture, main_scale_mode(w));
              SDL_SetRenderTarget(r, nullptr);
              if (ok) ok = SDL_RenderCopy(r, w.sharp_target, nullptr, &dest) == 0;
            } else {
              SDL_SetRenderTarget(r, nullptr);
            }
            if (!ok) {
              // The upload above may already have cleared pending_frame, so it is set again before
              // the plain one-step copy that replaces a failed sharp one.
              w.pending_frame = job->frame_rgb;
              host_window_upload_pending(w);
              SDL_RenderCopy(r, w.texture, nullptr, &dest);
            }
            edge_blur(w, rect, job->frame_rgb, job->frame_codes, nullptr, nullptr, job);
          }
        }
      }
    }
  }

  // Order matters from here: the touch controls lie on top of the overlays, the dump captures
  // both, and a vsync change applies to the present that follows.
  if (g_host_frame_overlay && out_w > 0 && out_h > 0) draw_overlays(w, out_w, out_h);
  if (w.touch_visible) draw_touch_controls(w);
  if (settings().dump_on) present_dump(w);
  if (w.vsync_control) apply_vsync(w);
  present_and_sample(w);
  // One line every 360 presents, which matches the number of samples the report covers, so
  // successive reports do not overlap.
  if (w.cadence_log && w.presents % kCadenceReportEvery == 0 && w.presents >= 2) {
    double dwm_hz = 0;
    CompositionTiming timing{};
    if (w.composition_timing && w.composition_timing(&timing) && timing.rate_denominator)
      dwm_hz = static_cast<double>(timing.rate_numerator) / timing.rate_denominator;
    std::fputs(present_cadence_report(w.cadence, w.presents, dwm_hz).c_str(), stderr);
    std::fflush(stderr);
  }
  if (w.fps_title) update_fps_title(w);
  // When the pipeline drew the scene itself, the frame may never have been uploaded. Dropping the
  // pointer keeps a later call from reading a buffer the caller has since reused.
  w.pending_frame = nullptr;
}
