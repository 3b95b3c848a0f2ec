/*
 * Turns a colour profile into a table with one RGB24 entry per 15-bit colour, then recolours whole
 * frames by lookup, so the powers and matrix work run once per table and not per pixel. The screen
 * profiles take each channel to linear light, carry it from the screen's primaries to the target
 * gamut through XYZ, lift black and encode the result; raw and classic have fills of their own.
 * build_color_lut must run before apply_color_lut, which otherwise leaves the destination
 * untouched. Picking the profile from option and environment text is a separate step.
 */
#include "host/color_lut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/env.h"

namespace {

struct ScreenModel {
  std::array<Chromaticity, 3> primaries;
  double default_strength;  // negative: the gamma does not follow the strength
  // Linear light left at colour zero; fill_screen squeezes the range 0 to 1 into black to 1.
  double black;
  // Factor on a channel's linear level ahead of the matrix: 0.91 holds full white at 91 percent.
  double luminance;
};

constexpr Chromaticity kD65 = {0.3127, 0.329};
constexpr std::array<Chromaticity, 3> kReflectivePrimaries = {{{0.4925, 0.31}, {0.315, 0.4825}, {0.1625, 0.1925}}};
constexpr ScreenModel kUnlit = {kReflectivePrimaries, 0.7, 0.055, 0.91};
constexpr ScreenModel kFrontlit = {kReflectivePrimaries, 0.15, 0.03, 0.91};
constexpr ScreenModel kBacklit = {{{{0.6191, 0.3454}, {0.3269, 0.6003}, {0.1436, 0.0893}}}, -1.0, 0.002, 0.935};
constexpr std::array<Chromaticity, 3> kDisplayP3 = {{{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}}};
constexpr std::array<Chromaticity, 3> kSrgb = {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}};

constexpr struct {
  const char* name;
  ColorProfile profile;
} kProfileNames[] = {{"raw", ColorProfile::Raw},
                     {"unlit", ColorProfile::Unlit},
                     {"frontlit", ColorProfile::Frontlit},
                     {"backlit", ColorProfile::Backlit},
                     {"classic", ColorProfile::Classic}};

// Adding one half before the cut rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The clamp comes
// first because 256 would wrap to 0 in the cast.
uint8_t to_byte(double v) {
  if (v < 0.0) return 0;
  return static_cast<uint8_t>(static_cast<int>(255.0 * std::min(v, 1.0) + 0.5));
}

// On column vectors `b` acts first, which is why fill_screen passes the inverse target matrix on
// the left.
Mat3 multiply(const Mat3& a, const Mat3& b) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) out[i][k] = a[i][0] * b[0][k] + a[i][1] * b[1][k] + a[i][2] * b[2][k];
  return out;
}

void fill_raw(uint8_t* table) {
  for (size_t i = 0; i < ColorLut::kEntries; ++i) {
    const unsigned c[3] = {static_cast<unsigned>(i & 31), static_cast<unsigned>((i >> 5) & 31),
                           static_cast<unsigned>(i >> 10)};
    // Repeating the top three bits at the bottom stretches 0..31 over the full byte: 16 becomes
    // 128 | 4 = 132 and 31 becomes 255, where a bare shift would stop at 248.
    for (int k = 0; k < 3; ++k) table[i * 3 + k] = static_cast<uint8_t>((c[k] << 3) | (c[k] >> 2));
  }
}

void fill_classic(uint8_t* table) {
  const double exponent = 1.0 / 2.2;
  // The mixing weights below add up to more than 255 (305 for red, 270 for green, 280 for blue);
  // with this factor full white still fits a byte, as 252, 238, 242.
  const double dim = 255.0 / 280.0;
  for (size_t i = 0; i < ColorLut::kEntries; ++i) {
    const double lr = std::pow((i & 31) / 31.0, 4.0);
    const double lg = std::pow(((i >> 5) & 31) / 31.0, 4.0);
    const double lb = std::pow((i >> 10) / 31.0, 4.0);
    const double r = std::pow((0.0 * lb + 50.0 * lg + 255.0 * lr) / 255.0, exponent);
    const double g = std::pow((30.0 * lb + 230.0 * lg + 10.0 * lr) / 255.0, exponent);
    const double b = std::pow((220.0 * lb + 10.0 * lg + 50.0 * lr) / 255.0, exponent);
    table[i * 3 + 0] = to_byte(r * dim);
    table[i * 3 + 1] = to_byte(g * dim);
    table[i * 3 + 2] = to_byte(b * dim);
  }
}

void fill_screen(uint8_t* table, const ScreenModel& model, double strength, int target_gamut) {
  double gamma = 2.2;
  if (model.default_strength >= 0.0) {
    double s = strength < 0.0 ? model.default_strength : std::min(strength, 1.0);
    // The unlit default of 0.7 gives 3.32 and full strength 3.8; the backlit model stays at 2.2
    // whatever the request says.
    gamma = 2.2 + 1.6 * s;
  }
  const Mat3 source = rgb_to_xyz_matrix(model.primaries, kD65);
  const Mat3 target = rgb_to_xyz_matrix(target_gamut == 1 ? kDisplayP3 : kSrgb, kD65);
  // Both spaces share the D65 white, so no white-point adaptation.
  const Mat3 m = multiply(mat3_inverse(target), source);

  // Every channel value has one linear level; computing the 32 levels once
  // gives the same doubles as computing them per entry.
  double level[32];
  for (int c = 0; c < 32; ++c) level[c] = std::min(1.0, std::pow(c / 31.0, gamma) * model.luminance);

  for (size_t i = 0; i < ColorLut::kEntries; ++i) {
    const double lin[3] = {level[i & 31], level[(i >> 5) & 31], level[i >> 10]};
    for (int k = 0; k < 3; ++k) {
      double v = m[k][0] * lin[0] + m[k][1] * lin[1] + m[k][2] * lin[2];
      // Colours outside the target gamut leave the matrix below 0 or above 1. Cutting them before
      // the lift keeps a negative channel from ending under the black level.
      v = std::clamp(v, 0.0, 1.0);
      v = v * (1.0 - model.black) + model.black;  // an LCD never reaches black
      // The sRGB transfer curve, which Display P3 shares, so one formula serves both targets. For
      // the unlit model white is 0.91 * 0.945 + 0.055 = 0.915, stored as 245, and black is 0.055,
      // stored as 66.
      v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
      table[i * 3 + k] = to_byte(v);
    }
  }
}

}  // namespace

// Comparing the length first means `name` needs no terminating zero and a prefix such as "back"
// does not match.
bool parse_color_profile(const char* name, size_t length, ColorProfile* profile) {
  if (!name) return false;
  for (const auto& entry : kProfileNames) {
    if (std::strlen(entry.name) == length && std::memcmp(entry.name, name, length) == 0) {
      *profile = entry.profile;
      return true;
    }
  }
  return false;
}

std::string color_profile_names() {
  std::string names;
  for (const auto& entry : kProfileNames) names += (names.empty() ? "" : ", ") + std::string(entry.name);
  return names;
}

// Cofactors divided by the determinant. The matrix must be invertible: a determinant of 0 is not
// caught and yields infinities or NaN.
Mat3 mat3_inverse(const Mat3& m) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  const double inv = 1.0 / det;
  Mat3 out{};
  out[0][0] = c00 * inv;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
  out[1][0] = c01 * inv;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
  out[2][0] = c02 * inv;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
  return out;
}

Mat3 rgb_to_xyz_matrix(const std::array<Chromaticity, 3>& primaries, Chromaticity white) {
  Mat3 p{};
  for (int c = 0; c < 3; ++c) {
    const Chromaticity& q = primaries[c];
    // The XYZ of a primary at luminance 1; sRGB red gives 1.939, 1, 0.091. A y of 0 is not
    // allowed.
    p[0][c] = q.x / q.y;
    p[1][c] = 1.0;
    p[2][c] = (1.0 - q.x - q.y) / q.y;
  }
  const double w[3] = {white.x / white.y, 1.0, (1.0 - white.x - white.y) / white.y};
  const Mat3 pi = mat3_inverse(p);
  double scale[3];
  // Solves for the amount of each primary that makes RGB (1, 1, 1) land exactly on the white
  // point; the columns are then scaled by it.
  for (int c = 0; c < 3; ++c) scale[c] = pi[c][0] * w[0] + pi[c][1] * w[1] + pi[c][2] * w[2];
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) p[row][c] *= scale[c];
  return p;
}

void build_color_lut(ColorLut& lut, const ColorLutRequest& request) {
  // Filled completely before it replaces the old table at the end. A profile value outside the
  // enum matches no case and leaves it all black.
  auto table = std::make_unique<uint8_t[]>(ColorLut::kEntries * 3);  // zeroed
  lut.identity = 0;
  switch (request.profile) {
    case ColorProfile::Raw:
      fill_raw(table.get());
      lut.identity = 1;
      break;
    case ColorProfile::Unlit:
      fill_screen(table.get(), kUnlit, request.strength, request.target_gamut);
      break;
    case ColorProfile::Frontlit:
      fill_screen(table.get(), kFrontlit, request.strength, request.target_gamut);
      break;
    case ColorProfile::Backlit:
      fill_screen(table.get(), kBacklit, request.strength, request.target_gamut);
      break;
    case ColorProfile::Classic:
      fill_classic(table.get());
      break;
  }
  lut.table = std::move(table);
}

void apply_color_lut(const ColorLut& lut, const uint8_t* source, uint8_t* destination, int width, int height) {
  if (width < 1 || height < 1 || !lut.table) return;
  const uint8_t* table = lut.table.get();
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t p = 0; p < pixels; ++p) {
    const uint8_t* in = source + p * 3;
    // Red 255, green 0, blue 8 give 31 + 0 + 1024 = 1055. The index is complete before the pixel
    // is written, so source and destination may be the same buffer.
    const size_t index = (in[0] >> 3) + 32u * (in[1] >> 3) + 1024u * (in[2] >> 3);
    const uint8_t* out = table + index * 3;
    destination[p * 3 + 0] = out[0];
    destination[p * 3 + 1] = out[1];
    destination[p * 3 + 2] = out[2];
  }
}

// A failed parse leaves `profile` as it was, so an unknown name in the variable keeps a valid
// option in force, and does so without a message.
ColorProfile screen_color_profile(const std::string& screen_option) {
  ColorProfile profile = ColorProfile::Raw;
  if (!screen_option.empty() && !parse_color_profile(screen_option.c_str(), screen_option.size(), &profile))
    std::fprintf(stderr, "host_window: --screen %s is no screen colour (%s); raw is used\n", screen_option.c_str(),
                 color_profile_names().c_str());
  // Read at every window set-up: one window, one reading.
  if (const char* env = env_text("QUILLON_SCREEN")) parse_color_profile(env, std::strlen(env), &profile);
  return profile;
}
