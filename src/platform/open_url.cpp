/*
 * Percent-encodes paths into file URLs, and passes URLs to SDL or to a replacement handler held in
 * one atomic pointer.
 */
#include "platform/open_url.h"

#include <SDL.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<OpenUrlFn> g_open_url_override{nullptr};

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string file_url(const std::string& absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(url.size() + absolute_path.size() * 3);
  for (unsigned char c : absolute_path) {
    if (unreserved(c) || c == '/') {
      url += static_cast<char>(c);
    } else {
      // Byte 0xC3 becomes %C3: the high four bits pick C, the low four 3.
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

bool open_url(const std::string& url) {
  // Loaded once, so the pointer tested is the one called even if another thread stores null
  // meanwhile.
  if (OpenUrlFn fn = g_open_url_override.load()) return fn(url);
  return SDL_OpenURL(url.c_str()) == 0;
}

void set_open_url_for_tests(OpenUrlFn fn) { g_open_url_override.store(fn); }

}  // namespace platform
