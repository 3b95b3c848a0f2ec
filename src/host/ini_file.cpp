#include "host/ini_file.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

char* trim(char* begin, char* end) {
  while (begin < end && blank(*begin)) ++begin;
  while (end > begin && blank(end[-1])) --end;
  *end = '\0';
  return begin;
}

}  // namespace

bool ini_read_section(const std::string& path, const char* section,
                      const std::function<void(const char* key, const char* value)>& entry) {
  // Never a blocking open: a named pipe given as the file would hang.
  std::string reason;
  std::vector<uint8_t> bytes;
  // A line a key or setting (a few KiB as written); a MiB is far past any
  // such file, and a larger one is refused before any of it is read.
  if (!platform::read_regular_file(path, {"settings file", 1u << 20}, &bytes, &reason)) {
    if (platform::is_refusal(reason))
      std::fprintf(stderr, "host_window: %s is %s; its settings are not read\n", path.c_str(), reason.c_str());
    return false;
  }
  char line[512];
  bool inside = false;
  size_t at = 0;
  // As fgets would: up to 511 characters, ending after a line feed.
  const auto next_line = [&] {
    if (at >= bytes.size()) return false;
    size_t n = 0;
    while (n < sizeof line - 1 && at < bytes.size()) {
      line[n++] = static_cast<char>(bytes[at++]);
      if (line[n - 1] == '\n') break;
    }
    line[n] = '\0';
    return true;
  };
  while (next_line()) {
    char* text = line;
    while (blank(*text)) ++text;
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = '\0';
    if (length == 0 || text[0] == '#' || text[0] == ';') continue;
    if (text[0] == '[') {
      char* close = std::strchr(text + 1, ']');
      if (close) *close = '\0';
      inside = SDL_strcasecmp(text + 1, section) == 0;
      continue;
    }
    if (!inside) continue;
    char* equals = std::strchr(text, '=');
    if (!equals) continue;
    char* key = trim(text, equals);
    char* value = trim(equals + 1, text + length);
    entry(key, value);
  }
  return true;
}
