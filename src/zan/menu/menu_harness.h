// The menu's test switches (`menu_test_frame` in zan/menu/menu.h) and the
// picture writer they share.
#pragma once
#include <cstdint>

namespace zan {

// A P6 picture of ARGB pixels (red, green, blue from bits 16-23, 8-15,
// 0-7), rows top to bottom; false when the file cannot be written.
bool write_ppm_picture(const char* path, const uint32_t* pixels, int width, int height);

// Tests: every switch as at the start of the process.
void menu_harness_reset_for_tests();

}  // namespace zan
