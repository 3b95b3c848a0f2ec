// The two TrueType fonts compiled into the program (Roboto Regular and Bold),
// from which the setup screen and the licences page draw all their text.
// The arrays are written at build time (cmake/CompiledFonts.cmake).
#pragma once
#include <cstddef>

extern const unsigned char g_font_roboto_regular[];
extern const size_t g_font_roboto_regular_size;
extern const unsigned char g_font_roboto_bold[];
extern const size_t g_font_roboto_bold_size;
