// The pitch of a recorded tone: the median spacing of its rising crossings
// through its mean, robust to the odd glitch of a splice or a loop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// Frames [first, end) of one channel of interleaved samples; the spacing in
// frames, 0 when there are fewer than three crossings.
double median_period(const std::vector<int16_t>& samples, int channels, int channel, size_t first, size_t end);

}  // namespace test_support
