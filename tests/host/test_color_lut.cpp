/*
 * Checks the colour tables made by build_color_lut and the way apply_color_lut reads them. Whole
 * tables are compared byte by byte with files from a separate script, and a few entries with
 * values worked by hand. The helpers load a script table, build one, and copy a built table out so
 * that two can be compared after their owners are gone. The remaining tests cover the matrix
 * helpers, the profile names with the order of environment and option, and frames of several
 * shapes, including empty ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/color_lut.h"
#include "support/scoped_env.h"

namespace {

// Tables written by tests/host/color_lut_tables.py at build time.
std::vector<uint8_t> python_table(int profile, int gamut, const char* strength) {
  // Strength is text because it goes into the file name as it stands: profile 3, gamut 0 and "-1"
  // open lut_3_0_-1.bin.
  const std::string path = std::string(COLOR_LUT_TABLES) + "/lut_" + std::to_string(profile) + "_" +
                           std::to_string(gamut) + "_" + strength + ".bin";
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error, so callers check the size
  // before indexing.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ColorLut built(ColorProfile profile, double strength = -1.0, int gamut = 0) {
  ColorLut lut;
  build_color_lut(lut, ColorLutRequest{profile, strength, gamut});
  return lut;
}

std::vector<uint8_t> bytes_of(const ColorLut& lut) {
  return std::vector<uint8_t>(lut.table.get(), lut.table.get() + ColorLut::kEntries * 3);
}

}  // namespace

TEST(ColorLut, TablesMatchTheIndependentScript) {
  const struct {
    // The name picks the script's file and the value goes to the builder, so both must describe
    // the same strength.
    const char* name;
    double value;
  } strengths[] = {{"-1", -1.0}, {"0", 0.0}, {"0.5", 0.5}, {"1", 1.0}, {"5", 5.0}};
  for (int gamut : {0, 1}) {
    for (const auto& s : strengths) {
      for (int profile = 0; profile <= 4; ++profile) {
        const std::vector<uint8_t> expected = python_table(profile, gamut, s.name);
        // The scan below bounds its index by the built table alone, so the lengths must agree
        // first. ASSERT ends the test before a missing file could be read out of range.
        ASSERT_EQ(expected.size(), ColorLut::kEntries * 3) << "missing table " << profile << " " << s.name;
        const ColorLut lut = built(static_cast<ColorProfile>(profile), s.value, gamut);
        // Only profile 0 is an identity table, whatever the strength or gamut.
        EXPECT_EQ(lut.identity, profile == 0 ? 1 : 0);
        const std::vector<uint8_t> got = bytes_of(lut);
        // Stopping at the first differing byte lets a failure name one entry instead of printing
        // both tables; byte 100 is reported as entry 33.
        size_t first = 0;
        while (first < got.size() && got[first] == expected[first]) ++first;
        EXPECT_EQ(first, got.size()) << "profile " << profile << " gamut " << gamut << " strength " << s.name
                                     << ": first difference at entry " << first / 3;
      }
    }
  }
}

TEST(ColorLut, NamedEntries) {
  const ColorLut raw = built(ColorProfile::Raw);
  const uint8_t* t = raw.table.get();
  EXPECT_EQ(raw.identity, 1);
  // Red is the fastest-moving index, so entry 1 is red level 1 of 31. Level 1 widens to 8 and
  // level 31, in the last entry, to 255.
  EXPECT_EQ(std::vector<uint8_t>(t, t + 6), (std::vector<uint8_t>{0, 0, 0, 8, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(t + 32767 * 3, t + 32768 * 3), (std::vector<uint8_t>{255, 255, 255}));

  // Black stays the sRGB encoding of each screen's black level.
  const struct {
    ColorProfile profile;
    uint8_t black;
  } blacks[] = {{ColorProfile::Unlit, 66}, {ColorProfile::Frontlit, 48}, {ColorProfile::Backlit, 7}};
  for (const auto& b : blacks) {
    const ColorLut lut = built(b.profile);
    EXPECT_EQ(lut.identity, 0);
    // Entry 0 is black, and its three channels must be equal.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(lut.table[k], b.black) << static_cast<int>(b.profile);
  }

  // Strength counts up to 1; backlit ignores it; negative means the default.
  EXPECT_EQ(bytes_of(built(ColorProfile::Unlit, 5.0)), bytes_of(built(ColorProfile::Unlit, 1.0)));
  EXPECT_NE(bytes_of(built(ColorProfile::Unlit, 0.0)), bytes_of(built(ColorProfile::Unlit, 1.0)));
  EXPECT_EQ(bytes_of(built(ColorProfile::Unlit, -1.0)), bytes_of(built(ColorProfile::Unlit, 0.7)));
  EXPECT_EQ(bytes_of(built(ColorProfile::Backlit, 0.0)), bytes_of(built(ColorProfile::Backlit, 1.0)));
  EXPECT_NE(bytes_of(built(ColorProfile::Backlit, -1.0, 1)), bytes_of(built(ColorProfile::Backlit, -1.0, 0)));

  // A new build replaces the table and the flag.
  ColorLut lut = built(ColorProfile::Raw);
  build_color_lut(lut, ColorLutRequest{ColorProfile::Unlit, -1.0, 0});
  EXPECT_EQ(lut.identity, 0);
  EXPECT_EQ(lut.table[0], 66);
}

TEST(ColorLut, Matrices) {
  // The sRGB primaries with the D65 white give the well-known luminance row.
  const Mat3 srgb = rgb_to_xyz_matrix({{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}}, {0.3127, 0.329});
  EXPECT_NEAR(srgb[1][0], 0.2126, 1e-4);
  EXPECT_NEAR(srgb[1][1], 0.7152, 1e-4);
  EXPECT_NEAR(srgb[1][2], 0.0722, 1e-4);
  EXPECT_NEAR(srgb[0][0], 0.4124, 1e-4);
  EXPECT_NEAR(srgb[2][2], 0.9505, 1e-4);
  // White (1, 1, 1) maps to the white point's XYZ with Y = 1.
  EXPECT_NEAR(srgb[1][0] + srgb[1][1] + srgb[1][2], 1.0, 1e-12);
  // Rows are X, Y, Z and columns are the primaries, so a row sum is one coordinate of white. With
  // Y = 1, X is x / y, about 0.9505.
  EXPECT_NEAR(srgb[0][0] + srgb[0][1] + srgb[0][2], 0.3127 / 0.329, 1e-12);

  const Mat3 inv = mat3_inverse(srgb);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      // One element of inv times srgb, which must give the identity matrix.
      const double v = inv[i][0] * srgb[0][k] + inv[i][1] * srgb[1][k] + inv[i][2] * srgb[2][k];
      EXPECT_NEAR(v, i == k ? 1.0 : 0.0, 1e-12);
    }
}

TEST(ColorLut, ProfileNames) {
  const struct {
    const char* name;
    bool ok;
    ColorProfile profile;
  } cases[] = {{"raw", true, ColorProfile::Raw},           {"unlit", true, ColorProfile::Unlit},
               {"frontlit", true, ColorProfile::Frontlit}, {"backlit", true, ColorProfile::Backlit},
               {"classic", true, ColorProfile::Classic},   {"Raw", false, ColorProfile::Classic},
               {" raw", false, ColorProfile::Classic},     {"raw ", false, ColorProfile::Classic},
               {"", false, ColorProfile::Classic},         {"BACKLIT", false, ColorProfile::Classic},
               {"lit", false, ColorProfile::Classic}};
  for (const auto& c : cases) {
    // The output is preset on every pass, so a refused name that still wrote to it would show up
    // as another profile.
    ColorProfile p = ColorProfile::Classic;  // left alone when refused
    EXPECT_EQ(parse_color_profile(c.name, std::strlen(c.name), &p), c.ok) << '"' << c.name << '"';
    EXPECT_EQ(p, c.profile) << '"' << c.name << '"';
  }

  // A known environment name wins over the option, an unknown one falls back to it, and an option
  // that is empty or unknown gives Raw.
  const struct {
    const char* option;
    const char* env;  // null: unset
    ColorProfile profile;
  } window[] = {
      {"", nullptr, ColorProfile::Raw},
      {"backlit", nullptr, ColorProfile::Backlit},
      {"backlit", "unlit", ColorProfile::Unlit},
      {"backlit", "Backlit", ColorProfile::Backlit},  // a name it does not know keeps the option
      {"Backlit", "", ColorProfile::Raw},
      {"nonsense", "classic", ColorProfile::Classic},
  };
  for (const auto& w : window) {
    env_test::ScopedEnv env("QUILLON_SCREEN", w.env);
    EXPECT_EQ(screen_color_profile(w.option), w.profile) << w.option << " / " << (w.env ? w.env : "unset");
  }
}

TEST(ColorLut, ApplyMapsTightlyPackedFrames) {
  const ColorLut raw = built(ColorProfile::Raw);
  // Two rows of three pixels; the low three bits of every byte are ignored.
  const uint8_t frame[18] = {0x07, 0xFF, 0x80, 0xF8, 0x00, 0x0F, 0x08, 0x10, 0x18,
                             0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x47, 0x8B, 0xC4};
  // Each channel keeps its top five bits and refills the low three from them: 0x80 is level 16,
  // which becomes 128 + 4 = 132.
  const uint8_t expected[18] = {0, 255, 132, 255, 0, 8, 8, 16, 24, 255, 255, 255, 0, 0, 0, 66, 140, 198};
  uint8_t out[18];
  std::memset(out, 0xEE, sizeof out);
  apply_color_lut(raw, frame, out, 3, 2);
  EXPECT_EQ(0, std::memcmp(out, expected, sizeof out));

  // Any frame pixel maps to the table entry of its top five bits per channel.
  const std::vector<uint8_t> backlit = python_table(3, 0, "-1");
  ASSERT_EQ(backlit.size(), ColorLut::kEntries * 3);
  const ColorLut lut = built(ColorProfile::Backlit);
  // The same 18 bytes as one row of six pixels; with no padding between rows, the shape does not
  // change the layout.
  apply_color_lut(lut, frame, out, 6, 1);
  for (int p = 0; p < 6; ++p) {
    // Pixel 0 is (0x07, 0xFF, 0x80), levels 0, 31 and 16, so its entry is 0 + 32 * 31 + 1024 * 16
    // = 17376.
    const size_t index = (frame[p * 3] >> 3) + 32 * (frame[p * 3 + 1] >> 3) + 1024 * (frame[p * 3 + 2] >> 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[p * 3 + k], backlit[index * 3 + k]) << "pixel " << p;
  }

  // Empty frames are left alone.
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}, std::pair{-2, -3}}) {
    // The fill value exposes any write. The size -2 x -3 matters because its product is +6, a
    // plausible pixel count if the signs were not checked separately.
    std::memset(out, 0xEE, sizeof out);
    apply_color_lut(raw, frame, out, w, h);
    for (uint8_t b : out) ASSERT_EQ(b, 0xEE) << w << "x" << h;
  }
}
