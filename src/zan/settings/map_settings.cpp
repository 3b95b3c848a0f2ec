/*
 * Answers whether a per-map switch is on for a given key and map number. The first query loads a
 * settings file, or the built-in text if that file cannot be read, and the parser turns each line
 * into bits in one set per key. Later queries test a single bit without a lock. Parsing only adds
 * bits, so the reset for tests clears the sets before another load. A mutex lets one thread load
 * while others wait, and a flag raised after the load tells readers that the sets are complete.
 */
#include "zan/settings/map_settings.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/env.h"
#include "zan/settings/data_folder.h"

namespace zan {

// Goes through the same parser as a file, so a key here that is not in kKeyNames would print a
// line and switch nothing on. Map 75 stands on two fixed_sun lines; setting a bit twice changes
// nothing.
const char kBuiltInMapSettings[] =
    "# Per-map settings of the game layer.\n"
    "#\n"
    "# One setting a line: its key, then the numbers of the maps it is on for\n"
    "# (0..511), separated by blanks. '#' starts a comment. A key may stand on\n"
    "# several lines; its maps add up.\n"
    "#\n"
    "# A file named map_settings.cfg beside enhancements.cfg (or the file that\n"
    "# ZAN_MAP_SETTINGS names) replaces this whole text; copy it there to\n"
    "# change it. An empty file switches every per-map setting off.\n"
    "#\n"
    "# Some maps: 51 is dark with a wet stone floor; 57 has a blue flame and a\n"
    "# spell circle on the floor and rain that rises; 58 is aboard a ship; 59\n"
    "# and 61 have windows whose beams cast shadows, 70 and 71 cone windows;\n"
    "# 91 has a polished floor; 98 and 99 burn, and 100 is full of smoke.\n"
    "\n"
    "# No sun: darkness, and the map's lamps light it.\n"
    "indoor 39 71 70 51 55 56 58 59 60 62 63 64 65 66 67 68 75 77 78 79 83 91 99 101 76 52 81 82 61 118\n"
    "\n"
    "# The right stick moves the camera only a little, in battle too.\n"
    "small_look 89 71 70\n"
    "\n"
    "# The right stick does not move the camera at all.\n"
    "# no_look\n"
    "\n"
    "# Water without its shore foam.\n"
    "no_foam 16\n"
    "\n"
    "# Rain without puddles on the ground.\n"
    "no_puddles 16\n"
    "\n"
    "# Ambient occlusion from the map's built-in model (its walls and objects).\n"
    "model_ao 71 70 65 66 77 78 83 91 90 117 73 75 59 60 79 61\n"
    "\n"
    "# The wet stone floor of a dark map: bump map and slime glints.\n"
    "wet_floor 51\n"
    "\n"
    "# Every BG1 shape stands as a prop.\n"
    "bg1_props 102 57\n"
    "\n"
    "# A cone window's light shafts start across its opening.\n"
    "cone_window_tip 71 70\n"
    "\n"
    "# Lamps lit and shadowed by the ship's model.\n"
    "ship_light 58\n"
    "\n"
    "# BG1 flame blocks stood up as self-lit cards.\n"
    "flames 98 99\n"
    "\n"
    "# Smoke as see-through cards.\n"
    "smoke 100\n"
    "\n"
    "# Lamps light the model's walls by their own normals, fading in from the\n"
    "# side turned away.\n"
    "round_light 83 91 60 79\n"
    "\n"
    "# The polished floor mirrors what stands over it.\n"
    "polished_floor 91\n"
    "\n"
    "# The map's own sun holds, whatever turn the battle before it ended on.\n"
    "fixed_sun 59 75\n"
    "fixed_sun 61 75\n"
    "\n"
    "# A window's straight beams cast units' shadows; the game's blob shadows go.\n"
    "window_unit_shadows 59 61\n"
    "\n"
    "# The rain goes up, slower, and never lands: no wet look, no drips.\n"
    "rain_rises 57\n"
    "\n"
    "# A BG1 prop's blue flame lights itself and the floor and units round it.\n"
    "glow_flame 57\n"
    "\n"
    "# The spell circle the game draws on BG2 glows in its own colour.\n"
    "magic_circle 57\n"
    "\n"
    "# Props without foot shade.\n"
    "no_prop_foot 57 56\n"
    "\n"
    "# A BG1 shape stands on one foot, the one nearest its middle column.\n"
    "one_foot 57\n";

namespace {

// A name's position is the key number that map_setting takes, so the order must match the numbers
// callers use. With fewer names than kMapSettingKeyCount the rest would be null, and key_index
// would compare a word with null.
constexpr const char* kKeyNames[kMapSettingKeyCount] = {
    "indoor",       "no_look",       "no_foam",    "no_puddles",  "model_ao",       "wet_floor",
    "bg1_props",    "cone_window_tip", "ship_light", "flames",      "smoke",          "round_light",
    "polished_floor", "fixed_sun",   "window_unit_shadows", "rain_rises", "glow_flame", "magic_circle",
    "no_prop_foot", "one_foot",      "small_look",
};

// Bit m of key k's set: the switch is on for map m. Written only while
// loading, under the guard; read without locks afterwards.
uint8_t g_sets[kMapSettingKeyCount][kMapSettingMaps / 8];
std::atomic<bool> g_loaded{false};
std::mutex g_load_mutex;

// The match is exact, capital letters included.
int key_index(const std::string& word) {
  for (int k = 0; k < kMapSettingKeyCount; ++k)
    if (word == kKeyNames[k]) return k;
  return -1;
}

// A whole word of decimal digits with an optional sign.
bool read_integer(const std::string& word, long long* value) {
  // Reading the first character relies on parse_line passing no empty words. "+12" is read as 12,
  // while "-" and "12a" are refused.
  size_t i = word[0] == '-' || word[0] == '+' ? 1 : 0;
  if (i == word.size()) return false;
  for (size_t j = i; j < word.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(word[j]))) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would spoil
  // a good number.
  errno = 0;
  *value = std::strtoll(word.c_str(), nullptr, 10);
  // A number too large to read is out of range like any other above 511.
  if (errno == ERANGE) *value = -1;
  return true;
}

void parse_line(const std::string& line, int number, const char* source_name) {
  std::vector<std::string> words;
  size_t at = 0;
  // isspace also takes a carriage return, so lines that end in "\r\n" read the same.
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    const size_t start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    // Blanks at the end of a line make a last round with no word in it, which must not be stored.
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  // Blank lines and lines with only a comment end here.
  if (words.empty()) return;
  const int key = key_index(words[0]);
  if (key < 0) {
    std::fprintf(stderr, "map settings: %s line %d: unknown key '%s'\n", source_name, number, words[0].c_str());
    return;
  }
  for (size_t i = 1; i < words.size(); ++i) {
    long long map = 0;
    // A word that is not a number ends the line but keeps the maps before it: "flames 98 x 99"
    // sets only 98. A number out of range is merely skipped, so "flames 98 600 99" sets 98 and 99.
    if (!read_integer(words[i], &map)) break;
    // Map 58 is bit 2 of byte 7. The range test comes first because a negative or large number
    // would write outside the set.
    if (map >= 0 && map < static_cast<long long>(kMapSettingMaps))
      g_sets[key][map / 8] |= static_cast<uint8_t>(1u << (map % 8));
  }
}

}  // namespace

// Adds to the sets and does not clear them. source_name serves only the messages.
void map_settings_parse(const char* text, const char* source_name) {
  if (!text) return;
  int number = 0;
  const char* line = text;
  while (*line) {
    const char* end = std::strchr(line, '\n');
    const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
    // Counts blank and comment lines too, so the number in a message matches the line in the file.
    ++number;
    std::string content(line, length);
    // Without a '#', find returns npos and the whole line stays. The mark also cuts inside a word:
    // "no_foam 16#x" still sets map 16.
    content = content.substr(0, content.find('#'));
    parse_line(content, number, source_name);
    // The last line may lack a newline; there is nothing after it to step to.
    if (!end) break;
    line = end + 1;
  }
}

// Picks one path and tries only that. If a file named by the variable cannot be read, the built-in
// text is used and the one in the data folder is not looked at.
void map_settings_load() {
  std::string path;
  if (const char* named = env_text("ZAN_MAP_SETTINGS")) {
    // A variable that is set but empty also skips the data folder's file.
    path = *named ? named : "/nonexistent";
  } else {
    const std::string folder = settings_data_folder();
    path = folder.empty() ? "/nonexistent" : folder + "/map_settings.cfg";
  }
  // A line per map setting, as the built-in table: a MiB is far past any
  // such file. A named pipe, a device, a folder or a larger file there is
  // named in one line and the built-in settings are used, as with no file.
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!platform::read_regular_file(path, {"map settings file", 1u << 20}, &bytes, &reason)) {
    // Only a refusal is reported; other failures, such as a missing file, go to the built-in text
    // silently.
    if (platform::is_refusal(reason))
      std::fprintf(stderr, "map settings: %s is %s; the built-in ones are used\n", path.c_str(), reason.c_str());
    map_settings_parse(kBuiltInMapSettings, "built-in map_settings.cfg");
    return;
  }
  const std::string text(bytes.begin(), bytes.end());
  // The parser stops at the first zero byte, so text after one in the file is ignored.
  map_settings_parse(text.c_str(), path.c_str());
  std::fprintf(stderr, "map settings: read %s\n", path.c_str());
  std::fflush(stderr);
}

// Bad arguments answer false before they can index the sets or start a load.
bool map_setting(int key, unsigned map) {
  if (map >= kMapSettingMaps || key < 0 || key >= kMapSettingKeyCount) return false;
  if (!g_loaded.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_load_mutex);
    // A thread that waited for the mutex finds the work done by the one before it and must not
    // load again.
    if (!g_loaded.load(std::memory_order_relaxed)) {
      map_settings_load();
      // Raised only after the load. The release here pairs with the acquire above, so a reader
      // that sees true also sees every bit.
      g_loaded.store(true, std::memory_order_release);
    }
  }
  return (g_sets[key][map / 8] >> (map % 8)) & 1;
}

// Must not run beside queries: map_setting reads the sets without the mutex once they are loaded.
void map_settings_reset_for_tests() {
  std::lock_guard<std::mutex> lock(g_load_mutex);
  std::memset(g_sets, 0, sizeof g_sets);
  g_loaded.store(false, std::memory_order_release);
}

}  // namespace zan
