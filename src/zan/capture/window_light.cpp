// The side panel shown through the hardware windows, read as window light:
// which regions show the panel's layer and with or without colour effects,
// each window's per-line span, and a circle fitted to it when the window is
// round (the spell light the game draws with WIN0).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "console/ppu.h"
#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/capture/scene_state.h"

namespace zan {

namespace {

// The role of a region's WININ/WINOUT byte for layer `layer`.
uint8_t region_role(uint8_t bits, int layer) {
  // 0 means the layer is hidden in the region, 1 shown with colour effects, 2 shown without them.
  if (!(bits >> layer & 1)) return 0;
  return (bits & 0x20) ? 1 : 2;
}

// One line's span of a window; false for a wrapped span (X2 < X1 <= 240).
bool window_span(uint16_t winh, int* left, int* right) {
  const int x1 = winh >> 8, x2 = winh & 0xFF;
  // An X1 past the screen and past X2 opens the span at the left edge: X1 248 with X2 80 gives 0
  // to 80. An X2 past 240 runs to the right edge, and X1 200 with X2 40 is the wrapped case that
  // fails.
  if (x1 > std::max(240, x2)) {
    *left = 0;
    *right = x2 <= 240 ? x2 : 240;
  } else if (x2 > 240) {
    *left = std::min(x1, 240);
    *right = 240;
  } else if (x1 <= x2) {
    *left = x1;
    *right = x2;
  } else {
    return false;
  }
  return true;
}

bool line_inside(uint16_t winv, int line) {
  const int y1 = winv >> 8, y2 = winv & 0xFF;
  if (y2 <= 160) return y1 <= y2 ? (y1 <= line && line < y2) : (line < y2 || line >= y1);
  return y1 <= y2 ? line >= y1 : true;
}

// The circle's span on a line, clamped to the screen; 0 and 0 off the circle.
void circle_span(double xc, double yc, double r2, int line, double* left, double* right) {
  const double dy = line + 0.5 - yc;
  const double root = r2 - dy * dy;
  if (root <= 0.0) {
    *left = *right = 0.0;
    return;
  }
  const double h = std::sqrt(root);
  *left = std::clamp(xc - h, 0.0, 240.0);
  *right = std::clamp(xc + h, 0.0, 240.0);
}

// Least-squares fit. On a circle h*h + y*y = 2*yc*y + (r2 - yc*yc), a straight line in y, so the
// slope gives the centre and the intercept the radius. Leaves w.fitted at 0 when the fit is
// refused.
void fit_circle(WindowLightWindow& w) {
  double n = 0, sy = 0, syy = 0, sq = 0, syq = 0, sm = 0;
  for (int line = 0; line < 160; ++line) {
    const int left = w.left[line], right = w.right[line];
    // Spans touching a screen edge may be cut off, and their half-width would bend the fit.
    if (left <= 0 || right > 239 || left >= right) continue;
    const double y = line + 0.5, h = (right - left) / 2.0, m = (left + right) / 2.0, q = h * h + y * y;
    n += 1;
    sy += y;
    syy += y * y;
    sq += q;
    syq += y * q;
    sm += m;
  }
  const double det = n * syy - sy * sy;
  if (n <= 5 || det <= 0.0) return;
  const double b = (n * syq - sy * sq) / det;
  const double yc = b / 2.0, xc = sm / n;
  // For a centre line of 80 and radius 40 the slope is 160 and the intercept -4800, so r2 = -4800
  // + 6400 = 1600.
  const double r2 = (sq - b * sy) / n + yc * yc;
  if (r2 <= 4.0) return;
  // Every line must agree, including those left out of the sums: both edges within 1.5 pixels, and
  // no more than 3 pixels of circle on a line where the window is empty. This turns away
  // rectangles and other shapes.
  for (int line = 0; line < 160; ++line) {
    double cl, cr;
    circle_span(xc, yc, r2, line, &cl, &cr);
    const int left = w.left[line], right = w.right[line];
    if (right > left) {
      if (std::fabs(cl - left) > 1.5 || std::fabs(cr - right) > 1.5) return;
    } else if (cr - cl > 3.0) {
      return;
    }
  }
  w.fitted = 1;
  w.centre_x = static_cast<float>(xc);
  w.centre_y = static_cast<float>(yc);
  w.radius = static_cast<float>(std::sqrt(r2));
}

uint8_t round_byte(double v) { return static_cast<uint8_t>(std::min(255.0, std::floor(v + 0.5))); }

}  // namespace

void capture_window_light(FrameCapture& c, const CaptureSource& s) {
  WindowLight& out = c.window_light;
  // Cleared before the checks, so each return below leaves the light off.
  out = WindowLight{};
  out.eva = 16;
  static const bool off = env_text("ZAN_NO_WINDOW_LIGHT") != nullptr;
  if (off || !(c.warp_hook_on || c.flat_hook_on)) return;
  const int layer = c.panel_layer;
  if (layer != 2 && layer != 3) return;
  if (!s.composed || !s.line_records_complete || !s.line_records) return;
  const uint16_t dispcnt = static_cast<uint16_t>(c.display_regs);
  const uint16_t bldcnt = static_cast<uint16_t>(c.display_regs >> 16);
  const uint16_t bldalpha = static_cast<uint16_t>(c.display_regs >> 32);
  // Needs background mode 0 and alpha blending; the next tests ask for the panel layer to be on,
  // WIN0 or WIN1 in use, no OBJ window, and the layer as a first blend target.
  if ((dispcnt & 7) != 0 || ((bldcnt >> 6) & 3) != 1) return;
  if (!(dispcnt >> (8 + layer) & 1) || !(dispcnt & 0x6000) || (dispcnt & 0x8000)) return;
  if (!(bldcnt >> layer & 1)) return;

  const gba::LineRecord* lines = s.line_records;
  const gba::LineRecord last = lines[159];
  if (last.dispcnt != dispcnt) return;
  // One set of roles serves the whole frame, so the window controls and DISPCNT may not change
  // between lines; only the window edges may.
  for (int line = 0; line < 160; ++line)
    if (lines[line].win_ctrl != last.win_ctrl || lines[line].dispcnt != last.dispcnt) return;

  // Filled apart from out, so a refusal halfway through leaves no partial result behind.
  WindowLight light{};
  light.eva = 16;
  const uint16_t winin = static_cast<uint16_t>(last.win_ctrl), winout = static_cast<uint16_t>(last.win_ctrl >> 16);
  light.roles[0] = region_role(static_cast<uint8_t>(winin), layer);
  light.roles[1] = region_role(static_cast<uint8_t>(winin >> 8), layer);
  light.roles[2] = region_role(static_cast<uint8_t>(winout), layer);

  for (int index = 0; index < 2; ++index) {
    WindowLightWindow& w = light.windows[index];
    w.enabled = (dispcnt >> (13 + index)) & 1;
    if (!w.enabled) continue;
    int span_lines = 0;
    for (int line = 0; line < 160; ++line) {
      // win_hv packs WIN0H, WIN1H, WIN0V and WIN1V from the low bits up, so index 1 shifts by 16
      // and 48.
      const uint64_t hv = lines[line].win_hv;
      const uint16_t winh = static_cast<uint16_t>(hv >> (16 * index));
      const uint16_t winv = static_cast<uint16_t>(hv >> (32 + 16 * index));
      int left, right;
      if (!window_span(winh, &left, &right)) return;  // a wrapped span: no window light
      if (line_inside(winv, line)) {
        w.left[line] = static_cast<uint8_t>(left);
        w.right[line] = static_cast<uint8_t>(right);
        if (right > left) ++span_lines;
      }
    }
    if (span_lines > 5) fit_circle(w);
  }

  // With one window enabled, the disabled one takes the outside role, so it can't count as a
  // difference in the test below.
  if (light.windows[0].enabled != light.windows[1].enabled) light.roles[light.windows[0].enabled ? 1 : 0] = light.roles[2];
  const bool all_equal = light.roles[0] == light.roles[1] && light.roles[1] == light.roles[2];
  // The panel looks the same in all regions, so the windows shape nothing.
  if (all_equal && light.roles[0] != 0) return;

  const int eva = (bldalpha & 0x10) ? 16 : (bldalpha & 0x0F);
  const int evb = (bldalpha & 0x1000) ? 16 : ((bldalpha >> 8) & 0x0F);
  // The panel becomes an overlay of opacity keep over what lies below. A full evb would make it 0
  // and the division below impossible, so 1.0 is used and evb_full marks the case.
  const double keep = evb >= 16 ? 1.0 : 1.0 - evb / 16.0;
  light.on = 1;
  std::memcpy(light.panel_rgb, c.panel_rgb, 3);
  light.eva = eva;
  light.keep = round_byte(255.0 * keep);
  light.evb_full = evb >= 16 ? 1 : 0;
  // Dividing by keep makes colour times opacity equal the blend's panel share: panel 200 with eva
  // 8 and evb 8 gives 100 / 0.5 = 200, while eva 12 gives 300, capped at 255.
  for (int i = 0; i < 3; ++i) light.rgb[i] = round_byte(c.panel_rgb[i] * eva / 16.0 / keep);
  const WindowLightWindow& w0 = light.windows[0];
  const WindowLightWindow& w1 = light.windows[1];
  // WIN0's circle wins when both windows have one.
  const WindowLightWindow* centre = w0.enabled && w0.fitted ? &w0 : (w1.fitted ? &w1 : nullptr);
  light.has_centre = w0.fitted || w1.fitted ? 1 : 0;
  if (centre) {
    light.centre[0] = centre->centre_x;
    light.centre[1] = centre->centre_y;
  }
  out = light;
}

}  // namespace zan
