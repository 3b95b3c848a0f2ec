/*
 * Fills a RunConfig from the main configuration file and then from the region overlays that exist
 * beside it. Both go through parse_game_toml, which writes each value as its line is read, so a
 * later line or file overrides an earlier one. Unknown sections and keys are skipped, while a bad
 * CRC, save type or save size ends the load with false and a message.
 */
#include "runtime/game_config.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "console/save_type.h"
#include "platform/files.h"
#include "runtime/run_config.h"

namespace fs = std::filesystem;

namespace {

void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Any other text, such as "True", "yes" or an empty value, reads as false.
bool toml_bool(const std::string& v) { return v == "true" || v == "1"; }

// Cuts the line at the first '#' outside double quotes (no escapes).
std::string strip_comment(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == '#' && !quoted) return line.substr(0, i);
  }
  return line;
}

bool widescreen_width(const std::string& v, int* width) {
  int n = 0;
  // The upper bound keeps the sum within a 32-bit int: 240 + 2 * 1073741703 is 2147483646, and one
  // more would overflow. A value of 24 gives 288.
  if (!parse_int(v.c_str(), &n) || n < 0 || n > 1073741703) return false;
  *width = 240 + 2 * n;
  return true;
}

}  // namespace

std::string trim_copy(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

std::string resolve_config_path(const std::string& base, const std::string& value) {
  const fs::path p(value);
  if (p.is_absolute()) return value;
  return (fs::path(base) / p).string();
}

// A configuration is a short text written by hand; no game's comes near a
// MiB, and a larger file is refused before any of it is read.
constexpr platform::SizeBound kConfigBound{"game configuration", 1u << 20};

bool parse_game_toml(const std::string& path, RunConfig& c, std::string* region, std::string* error) {
  std::string text, reason;
  if (!platform::read_regular_text(path, kConfigBound, &text, &reason)) {
    set_error(error, "could not open config " + path + (platform::is_refusal(reason) ? ": " + reason : ""));
    return false;
  }
  std::istringstream in(text);
  // Relative paths resolve against the folder of the file being parsed, so those in an overlay
  // start from "config", not from the main file's folder.
  const std::string base = fs::path(path).parent_path().string();
  std::string section, line;
  while (std::getline(in, line)) {
    line = trim_copy(strip_comment(line));
    if (line.empty()) continue;
    // A lone "[" fails the second test, so the line has at least two characters and size() - 2
    // cannot wrap.
    if (line.front() == '[' && line.back() == ']') {
      section = trim_copy(line.substr(1, line.size() - 2));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim_copy(line.substr(0, eq));
    std::string v = trim_copy(line.substr(eq + 1));
    // The size test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // From here "TBD" acts as an empty value: paths, save type and save size keep what they had, a
    // CRC becomes 0, a digest is cleared and a switch turns false.
    if (v == "TBD") v.clear();

    // A CRC that does not read would silently switch the check off.
    auto crc = [&](uint32_t& field, const char* name) {
      if (v.empty()) {
        field = 0;
        return true;
      }
      if (!parse_hex_u32_checked(v.c_str(), &field)) {
        set_error(error, std::string("invalid [") + name + "].crc32 value in " + path);
        return false;
      }
      return true;
    };

    if (section == "game") {
      // The region pointer is null while an overlay is parsed, so an overlay cannot select another
      // region.
      if (key == "short_name") c.short_name = v;
      else if (key == "default_region" && region) *region = v;
    } else if (section == "rom") {
      if (key == "path" && !v.empty()) c.rom_path = resolve_config_path(base, v);
      else if (key == "sha1") c.rom_sha1 = to_lower_copy(v);
      else if (key == "crc32" && !crc(c.rom_crc32, "rom")) return false;
    } else if (section == "bios") {
      if (key == "path" && !v.empty()) c.bios_path = resolve_config_path(base, v);
      else if (key == "sha1") c.bios_sha1 = to_lower_copy(v);
      else if (key == "crc32" && !crc(c.bios_crc32, "bios")) return false;
      else if (key == "hle") c.bios_hle = toml_bool(v);
      else if (key == "hle_keep_intro") c.bios_hle_keep_intro = toml_bool(v);
      else if (key == "skip_intro") c.skip_bios_intro = toml_bool(v);
      else if (key == "none") c.no_bios = toml_bool(v);
    } else if (section == "save") {
      if (key == "path" && !v.empty()) {
        c.save_path = resolve_config_path(base, v);
      } else if (key == "type" && !v.empty()) {
        SaveType type = kSaveNone;
        if (!parse_save_type(v.c_str(), v.size(), &type)) {
          set_error(error, "invalid [save].type value \"" + v + "\" in " + path +
                               " (expected sram|eeprom|flash512|flash1m)");
          return false;
        }
        c.save_type = static_cast<uint32_t>(type);
        c.save_type_set = 1;
      } else if (key == "size" && !v.empty()) {
        char* end = nullptr;
        // strtoull reports overflow only through errno and does not reset it on success, so an old
        // ERANGE must be cleared first.
        errno = 0;
        // Base 0 accepts prefixes: "0x20000" and "131072" give the same size, but "010" is octal
        // and gives 8.
        const unsigned long long n = std::strtoull(v.c_str(), &end, 0);
        // The minus test is needed because strtoull accepts a sign and wraps, turning "-1" into
        // the largest value.
        if (end == v.c_str() || *end != '\0' || errno == ERANGE || v[0] == '-') {
          set_error(error, "invalid [save].size value in " + path);
          return false;
        }
        c.save_size = n;
      }
    } else if (section == "video") {
      // Both width keys write view_width, so the later valid one wins. A width that does not read
      // or is out of range is passed over without an error.
      int n = 0;
      if (key == "screen") c.screen = v;
      else if (key == "view_width" && parse_int(v.c_str(), &n) && n >= 240) c.view_width = n;
      else if (key == "resize_view") c.resize_view = toml_bool(v);
      else if (key == "sharp_filter") c.sharp_filter = toml_bool(v);
      else if (key == "affine_filter") c.affine_filter = toml_bool(v);
      else if (key == "widescreen" && widescreen_width(v, &n)) c.view_width = n;
    } else if (section == "audio") {
      if (key == "shadow") c.audio_shadow = toml_bool(v);
    }
  }
  return true;
}

bool load_game_config(RunConfig& c, std::string* error) {
  if (c.config_path.empty()) return true;
  std::error_code ec;
  if (!fs::is_regular_file(c.config_path, ec)) {
    // Only the default name may be absent; any other path that is not a regular file is an error.
    if (c.config_path == "game.toml") {
      // Looked for on its own: anything there that is no file (a named
      // pipe, a folder, a link to a device) is named and passed over as a
      // missing one is.
      if (fs::exists(c.config_path, ec))
        std::fprintf(stderr, "[quillon:runtime] %s is %s; it is not read\n", c.config_path.c_str(),
                     platform::kNotRegularFile);
      return true;
    }
    set_error(error, "config file does not exist: " + c.config_path);
    return false;
  }
  // Made absolute first, since a bare "game.toml" has an empty parent path.
  const fs::path main_file = fs::absolute(c.config_path, ec).lexically_normal();
  std::string region;
  if (!parse_game_toml(main_file.string(), c, &region, error)) return false;
  if (region.empty()) return true;
  const fs::path folder = main_file.parent_path() / "config";
  // Candidates run from general to specific. Short name "foo_bar" with region "usa" gives
  // usa.toml, foo_bar_usa.toml and foobar_usa.toml. The list is complete before any overlay is
  // read, so a short_name set in one does not change it.
  std::vector<std::string> candidates = {region + ".toml"};
  if (!c.short_name.empty()) {
    candidates.push_back(c.short_name + "_" + region + ".toml");
    if (c.short_name.find('_') != std::string::npos) {
      std::string joined;
      for (char ch : c.short_name)
        if (ch != '_') joined += ch;
      candidates.push_back(joined + "_" + region + ".toml");
    }
  }
  // Every candidate that exists is applied, not just the first, and the last has the final say.
  // One that fails to parse fails the whole load, with the values read so far left in c.
  for (const auto& name : candidates) {
    const fs::path p = folder / name;
    if (!fs::is_regular_file(p, ec)) continue;
    if (!parse_game_toml(p.string(), c, nullptr, error)) return false;
  }
  return true;
}
