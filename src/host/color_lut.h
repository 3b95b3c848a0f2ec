// LCD colour correction: a table from every 15-bit console colour to the
// 24-bit colour that imitates one kind of screen, and its use on a composed
// RGB24 frame. Independent of GL: it works on the frame bytes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum class ColorProfile : int { Raw = 0, Unlit = 1, Frontlit = 2, Backlit = 3, Classic = 4 };

struct ColorLutRequest {
  ColorProfile profile = ColorProfile::Raw;
  double strength = -1.0;  // negative: the profile's default
  int target_gamut = 0;    // 1 Display P3, any other value sRGB
};

// 32,768 entries of R, G, B, indexed by r + 32 g + 1024 b (5-bit channels).
struct ColorLut {
  static constexpr size_t kEntries = 32768;
  std::unique_ptr<uint8_t[]> table;
  uint8_t identity = 0;  // set only for "raw"
};

// Exact, case-sensitive names: "raw", "unlit", "frontlit", "backlit",
// "classic". Any other text returns false and leaves `profile` alone.
bool parse_color_profile(const char* name, size_t length, ColorProfile* profile);
// Those names, ", "-separated, for a message about a name that is not one.
std::string color_profile_names();
// Replaces the table with a new one for the request.
void build_color_lut(ColorLut& lut, const ColorLutRequest& request);
// Maps a tightly packed RGB24 frame into `destination` (same size); the low
// three bits of each source byte are ignored. Nothing happens for an empty
// frame or a table never built.
void apply_color_lut(const ColorLut& lut, const uint8_t* source, uint8_t* destination, int width, int height);

struct Chromaticity {
  double x = 0.0;
  double y = 0.0;
};
using Mat3 = std::array<std::array<double, 3>, 3>;
// The RGB to XYZ matrix of a colour space given by its red, green and blue
// primaries and its white point.
Mat3 rgb_to_xyz_matrix(const std::array<Chromaticity, 3>& primaries, Chromaticity white);
Mat3 mat3_inverse(const Mat3& m);

// The profile a window uses: raw, replaced by `screen_option` when that
// names a profile, then by QUILLON_SCREEN when it is set and names one. A
// screen option that names none is told on standard error, with the names.
ColorProfile screen_color_profile(const std::string& screen_option);
