// Opening a URL with the desktop's own handler (a file manager for a
// "file://" folder, a browser for a web page).
#pragma once
#include <string>

namespace platform {

// "file://" + the absolute path, every byte but the unreserved characters
// (letters, digits, "-._~") and "/" written as %XX: a space is %20, '#'
// %23, '%' %25. The path is taken as it is (relative paths are the
// caller's to resolve).
std::string file_url(const std::string& absolute_path);

// Hands the URL to the desktop (SDL_OpenURL: on Linux xdg-open, started
// by fork and exec with the URL as its one argument, never through a
// shell); true when the handler was started.
bool open_url(const std::string& url);

// Tests put a recorder in place of the desktop's handler; null restores it.
using OpenUrlFn = bool (*)(const std::string& url);
void set_open_url_for_tests(OpenUrlFn fn);

}  // namespace platform
