#include "runtime/run_config.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/run_options.h"

namespace {

void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Options that take the following argument as their value.
const char* const kValueOptions[] = {
    "--config",    "--bios",          "--rom",           "--bios-sha1",     "--rom-patch",
    "--rom-sha1",  "--rom-crc32",     "--steps",         "--frames",        "--scale",
    "--tcp",       "--dump-bmp",      "--dump-png",      "--load-state",    "--view-width",
    "--widescreen", "--save",         "--save-path",     "--screen",        "--volume",
    "--linear-filter", "--sharp-filter", "--affine-filter", "--gyro-sensitivity",
};

bool is_value_option(const char* arg) {
  for (const char* o : kValueOptions)
    if (std::strcmp(arg, o) == 0) return true;
  return false;
}

}  // namespace

bool parse_int(const char* text, int* out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 0);
  if (end == text || *end != '\0') return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_hex_u32_checked(const char* text, uint32_t* out) {
  if (!text) return false;
  const char* p = text;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  if (!*p) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(p, &end, 16);
  if (end == p || *end != '\0' || errno == ERANGE || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

uint32_t parse_hex_u32(const char* text) {
  uint32_t v = 0;
  return parse_hex_u32_checked(text, &v) ? v : 0;
}

std::string to_lower_copy(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const char* next_arg_value(int* index, int argc, char** argv, const char* option, std::string* error) {
  if (*index + 1 >= argc) {
    set_error(error, std::string("missing value for ") + option);
    return nullptr;
  }
  ++*index;
  return argv[*index];
}

bool parse_args(int argc, char** argv, RunConfig& c, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    auto value = [&]() { return next_arg_value(&i, argc, argv, arg, error); };
    // An integer option: the value must be wholly a number and pass `ok`.
    auto int_option = [&](const char* message, auto ok, auto apply) {
      const char* v = value();
      if (!v) return false;
      int n = 0;
      if (!parse_int(v, &n) || !ok(n)) {
        set_error(error, message);
        return false;
      }
      apply(n);
      return true;
    };
    auto any = [](int) { return true; };
    auto text = [&](std::string& field, bool lower) {
      const char* v = value();
      if (!v) return false;
      field = lower ? to_lower_copy(v) : std::string(v);
      return true;
    };

    bool ok = true;
    if (!std::strcmp(arg, "--config")) {
      ok = value() != nullptr;
    } else if (!std::strcmp(arg, "--bios")) {
      ok = text(c.bios_path, false);
    } else if (!std::strcmp(arg, "--rom")) {
      ok = text(c.rom_path, false);
    } else if (!std::strcmp(arg, "--bios-sha1")) {
      ok = text(c.bios_sha1, true);
    } else if (!std::strcmp(arg, "--rom-patch")) {
      ok = text(c.rom_patch_path, false);
    } else if (!std::strcmp(arg, "--rom-sha1")) {
      ok = text(c.rom_sha1, true);
    } else if (!std::strcmp(arg, "--rom-crc32")) {
      // A value that does not read as a CRC would silently turn the check
      // off; refuse it instead.
      const char* v = value();
      ok = v != nullptr;
      if (ok && !parse_hex_u32_checked(v, &c.rom_crc32)) {
        set_error(error, "invalid --rom-crc32 value");
        ok = false;
      }
    } else if (!std::strcmp(arg, "--steps")) {
      ok = int_option("invalid --steps value", any, [&](int n) {
        c.steps = n < 0 ? 0 : n;
        c.steps_set = 1;
      });
    } else if (!std::strcmp(arg, "--frames")) {
      ok = int_option("invalid --frames value", any, [&](int n) {
        c.frames = n;
        c.frames_set = 1;
      });
    } else if (!std::strcmp(arg, "--scale")) {
      ok = int_option("invalid --scale value", any, [&](int n) { c.scale = n; });
    } else if (!std::strcmp(arg, "--tcp")) {
      ok = int_option("invalid --tcp value", any, [&](int n) {
        c.tcp_port = n;
        c.quiet = 1;
      });
    } else if (!std::strcmp(arg, "--dump-bmp")) {
      ok = text(c.dump_bmp_dir, false);
    } else if (!std::strcmp(arg, "--dump-png")) {
      ok = text(c.dump_png_dir, false);
    } else if (!std::strcmp(arg, "--load-state")) {
      ok = text(c.load_state_path, false);
    } else if (!std::strcmp(arg, "--view-width")) {
      ok = int_option("invalid --view-width value (expected >= 240)", [](int n) { return n >= 240; },
                      [&](int n) { c.view_width = n; });
    } else if (!std::strcmp(arg, "--resize-view")) {
      c.resize_view = 1;
    } else if (!std::strcmp(arg, "--widescreen")) {
      ok = int_option("invalid --widescreen value (expected >= 0)", [](int n) { return n >= 0 && n <= 1073741703; },
                      [&](int n) { c.view_width = 240 + 2 * n; });
    } else if (!std::strcmp(arg, "--save") || !std::strcmp(arg, "--save-path")) {
      ok = text(c.save_path, false);
    } else if (!std::strcmp(arg, "--screen")) {
      ok = text(c.screen, false);
    } else if (!std::strcmp(arg, "--fullscreen")) {
      c.fullscreen = 1;
    } else if (!std::strncmp(arg, "--fullscreen=", 13)) {
      int n = 0;
      if (!parse_int(arg + 13, &n)) {
        set_error(error, "invalid --fullscreen value (expected 0..2)");
        ok = false;
      } else {
        c.fullscreen = n < 0 ? 0 : (n > 2 ? 2 : n);
      }
    } else if (!std::strcmp(arg, "--volume")) {
      ok = int_option("invalid --volume value (expected 0..100)", [](int n) { return n >= 0 && n <= 100; },
                      [&](int n) { c.volume = n; });
    } else if (!std::strcmp(arg, "--linear-filter")) {
      ok = int_option("invalid --linear-filter value (expected 0 or 1)", any,
                      [&](int n) { c.linear_filter = n != 0; });
    } else if (!std::strcmp(arg, "--sharp-filter")) {
      ok = int_option("invalid --sharp-filter value (expected 0 or 1)", [](int n) { return n == 0 || n == 1; },
                      [&](int n) { c.sharp_filter = static_cast<uint8_t>(n); });
    } else if (!std::strcmp(arg, "--affine-filter")) {
      ok = int_option("invalid --affine-filter value (expected 0 or 1)", [](int n) { return n == 0 || n == 1; },
                      [&](int n) { c.affine_filter = static_cast<uint8_t>(n); });
    } else if (!std::strcmp(arg, "--gyro-sensitivity")) {
      const char* message = "invalid --gyro-sensitivity value (expected 0.25..4.00)";
      const char* v = i + 1 < argc ? argv[++i] : nullptr;
      char* end = nullptr;
      const float f = v ? std::strtof(v, &end) : 0.0f;
      if (!v || end == v || *end != '\0' || !std::isfinite(f) || f < 0.25f || f > 4.0f) {
        set_error(error, message);
        ok = false;
      } else {
        c.gyro_sensitivity = f;
      }
    } else if (!std::strcmp(arg, "--quiet")) {
      c.quiet = 1;
    } else if (!std::strcmp(arg, "--bios-hle")) {
      c.bios_hle = 1;
    } else if (!std::strcmp(arg, "--no-bios-hle")) {
      c.bios_hle = 0;
    } else if (!std::strcmp(arg, "--bios-hle-keep-intro")) {
      c.bios_hle_keep_intro = 1;
    } else if (!std::strcmp(arg, "--skip-bios-intro")) {
      c.skip_bios_intro = 1;
    } else if (!std::strcmp(arg, "--no-bios")) {
      c.no_bios = 1;
    } else if (!std::strcmp(arg, "--window")) {
      c.window = 1;
      c.window_set = 1;
      c.quiet = 1;
    } else if (!std::strcmp(arg, "--no-window")) {
      c.window = 0;
      c.window_set = 1;
    } else if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      // accepted and ignored
    } else if (arg[0] == '\0' || arg[0] == '-') {
      set_error(error, std::string("unknown argument ") + arg);
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

void seed_run_config(RunConfig& c, const quillon::RunOptions& o) {
  if (o.title && *o.title) c.short_name = o.title;
  if (o.rom_sha1 && *o.rom_sha1) c.rom_sha1 = to_lower_copy(o.rom_sha1);
  if (o.rom_crc32) c.rom_crc32 = o.rom_crc32;
}

void scan_config_path(int argc, char** argv, RunConfig& c) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!std::strcmp(arg, "--config")) {
      if (i + 1 < argc) c.config_path = argv[++i];
    } else if (is_value_option(arg)) {
      if (i + 1 < argc) ++i;
    } else if (arg[0] != '\0' && arg[0] != '-') {
      c.config_path = arg;
    }
  }
}

void apply_no_bios_override(RunConfig& c, const char* value) {
  if (value) c.no_bios = value[0] != '\0' && value[0] != '0';
}

void derive_run_mode(RunConfig& c, bool host_can_open_window) {
  if (c.steps_set || c.frames_set || c.tcp_port > 0) return;
  if (!c.window_set && host_can_open_window) {
    c.window = 1;
    c.quiet = 1;
  } else if (!c.window) {
    c.frames = 1;
    c.frames_set = 1;
  }
}
