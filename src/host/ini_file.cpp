#include "host/ini_file.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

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
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  char line[512];
  bool inside = false;
  while (std::fgets(line, sizeof line, file)) {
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
  std::fclose(file);
  return true;
}
