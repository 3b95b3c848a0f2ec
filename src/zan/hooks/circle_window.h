// The spell-circle window across the whole view, and the smooth boxes.
#pragma once
#include <cstdint>

namespace zan {

// The graphics unit's circle-window callback: window 0's extent on a line.
int32_t circle_window_fit(int32_t first, int32_t line, int32_t* x0, int32_t* x1);
// The last fitted circle (centre x, centre y, radius) and the fit serial
// that counts successful fits; false before the first fit.
bool circle_fit_latest(float record[3], int* serial);

}  // namespace zan
