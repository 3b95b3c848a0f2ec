/*
 * Averages one channel over the range, places each upward pass through that average at a fraction
 * of a frame, and picks the middle gap.
 */
#include "support/tone_period.h"

#include <algorithm>

namespace test_support {

double median_period(const std::vector<int16_t>& samples, int channels, int channel, size_t first, size_t end) {
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  end = std::min(end, frames);
  if (end <= first + 2) return 0;
  auto at = [&](size_t f) { return static_cast<double>(samples[f * channels + channel]); };
  double mean = 0;
  for (size_t f = first; f < end; ++f) mean += at(f);
  mean /= static_cast<double>(end - first);
  std::vector<double> crossings;
  for (size_t f = first + 1; f < end; ++f) {
    const double a = at(f - 1), b = at(f);
    // With mean 0, a = -1 at frame 4 and b = 3 at frame 5 give 4.25; b exceeds a here, so the
    // divisor is positive.
    if (a < mean && b >= mean) crossings.push_back(static_cast<double>(f - 1) + (mean - a) / (b - a));
  }
  if (crossings.size() < 3) return 0;
  std::vector<double> spacing;
  for (size_t i = 1; i < crossings.size(); ++i) spacing.push_back(crossings[i] - crossings[i - 1]);
  std::nth_element(spacing.begin(), spacing.begin() + spacing.size() / 2, spacing.end());
  return spacing[spacing.size() / 2];
}

}  // namespace test_support
