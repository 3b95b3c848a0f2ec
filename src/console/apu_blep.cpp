#include "console/apu_blep.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace gba {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Modified Bessel function of the first kind, order 0, as a power series.
double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int j = 1; j <= 31; ++j) {
    const double f = x / (2.0 * j);
    term *= f * f;
    sum += term;
  }
  return sum;
}

// The impulse response: a sinc with its cut-off at 0.66 of Nyquist under a
// Kaiser window (beta 8) 32 samples wide; t in output samples.
double impulse(double t) {
  const double u = t / 16.0;
  if (u * u >= 1.0) return 0.0;
  const double window = bessel_i0(8.0 * std::sqrt(1.0 - u * u)) / 427.56411572180474;
  const double x = 0.66 * t;
  const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
  return 0.66 * sinc * window;
}

BlepTable build_table() {
  constexpr int kGrid = 32768;  // 1/1024 sample from t = -16 to +16
  std::vector<double> integral(kGrid + 1);
  integral[0] = 0.0;
  double previous = 0.0;  // h(t_0), the window's edge
  for (int i = 1; i <= kGrid; ++i) {
    const double h = impulse(i / 1024.0 - 16.0);
    integral[i] = integral[i - 1] + (previous + h) / 2.0 / 1024.0;
    previous = h;
  }
  const double total = integral[kGrid];
  const auto at = [&](double x) {
    if (x <= 0.0) return 0.0;
    if (x >= kGrid) return total;
    const int i = static_cast<int>(x);
    const double f = x - i;
    return integral[i] + (integral[i + 1] - integral[i]) * f;
  };
  BlepTable table{};
  for (uint32_t r = 0; r < kBlepRows; ++r) {
    double taps[kBlepTaps];
    double sum = 0.0;
    for (uint32_t k = 0; k < kBlepTaps; ++k) {
      const double hi = (k + 1 - r / 256.0) * 1024.0;
      const double lo = (k - r / 256.0) * 1024.0;
      taps[k] = (at(hi) - at(lo)) / total;
      sum += taps[k];
    }
    for (uint32_t k = 0; k < kBlepTaps; ++k) table.rows[r][k] = static_cast<float>(taps[k] / sum);
  }
  return table;
}

}  // namespace

const BlepTable& blep_table() {
  static const BlepTable kBlepTable = build_table();
  return kBlepTable;
}

void BlepChannel::clear() {
  std::memset(ring, 0, sizeof ring);
  integral = 0.0;
  level = 0;
  index = 0;
  settle = 0;
}

void BlepChannel::enter(int32_t new_level, uint32_t row, uint32_t offset) {
  if (new_level == level) return;
  const float delta = static_cast<float>(new_level - level);
  level = new_level;
  const float* taps = blep_table().rows[row];
  // Two straight runs instead of a masked index, so that the loops vectorise.
  const uint32_t first = (static_cast<uint32_t>(index) + offset) & 63;
  const uint32_t run = first + kBlepTaps <= 64 ? kBlepTaps : 64 - first;
  for (uint32_t k = 0; k < run; ++k) ring[first + k] += taps[k] * delta;
  for (uint32_t k = run; k < kBlepTaps; ++k) ring[k - run] += taps[k] * delta;
  settle = 34;
}

void BlepChannel::place(int32_t new_level, int64_t cycles, uint32_t cycles_per_sample) {
  if (cycles >= static_cast<int64_t>(cycles_per_sample)) return enter(new_level, 0, 1);
  if (cycles <= 0) return enter(new_level, 0, 0);
  // round(x * 256) of x = cycles / cycles_per_sample, in integers.
  const uint64_t row = (static_cast<uint64_t>(cycles) * 512 + cycles_per_sample) / (2ull * cycles_per_sample);
  enter(new_level, static_cast<uint32_t>(row), 0);
}

}  // namespace gba
