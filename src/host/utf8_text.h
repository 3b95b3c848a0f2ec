// Checking that bytes from outside (file names, archive entry names) are
// well-formed UTF-8 before they become labels or paths.
#pragma once
#include <string_view>

// True when `text` is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogate halves, nothing above U+10FFFF.
bool text_is_utf8(std::string_view text);
