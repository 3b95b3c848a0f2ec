/*
 * Turns the command line into the fields of a RunConfig and settles the run mode that it leaves
 * open. One option table serves the lookup, the usage text and the skipping of option values,
 * while parse_args has its own chain of names that stores each value. The seeds and the path scan
 * come before parse_args, which overwrites seeded values and only steps over the configuration
 * path. derive_run_mode comes last, since it reads the flags that tell a chosen value from a
 * default.
 */
#include "runtime/run_config.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/run_options.h"

namespace {

// A null error is allowed: the caller then learns of the failure from the return value alone.
void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// The usage text starts a new heading wherever this text differs from the previous row's, so the
// rows of one group must stand together in the table.
constexpr const char* kImages = "Cartridge, BIOS and save";
constexpr const char* kWindow = "Window and picture";
constexpr const char* kSound = "Sound and input";
constexpr const char* kRun = "Running and debugging";

// Every option of the command line, in the order of the usage text.
constexpr RunOptionInfo kRunOptions[] = {
    {kImages, "--rom", "PATH", RunOptionValue::path,
     "the cartridge image (else the remembered one, else a file chooser)"},
    {kImages, "--rom-sha1", "HEX", RunOptionValue::text,
     "the cartridge's expected SHA-1 (default: that of the image this program was built from)"},
    {kImages, "--rom-crc32", "HEX", RunOptionValue::text, "the cartridge's expected CRC-32 too"},
    {kImages, "--rom-patch", "PATH", RunOptionValue::path, "an IPS or BPS patch (a mod) applied to the cartridge"},
    {kImages, "--bios", "PATH", RunOptionValue::path, "the GBA BIOS image"},
    {kImages, "--bios-sha1", "HEX", RunOptionValue::text, "the BIOS image's expected SHA-1"},
    {kImages, "--no-bios", nullptr, RunOptionValue::none, "no BIOS image: the built-in replacement serves its calls"},
    {kImages, "--bios-hle", nullptr, RunOptionValue::none, "serve the BIOS calls in the host, not by the BIOS code"},
    {kImages, "--no-bios-hle", nullptr, RunOptionValue::none, "run the BIOS image's own code for its calls"},
    {kImages, "--bios-hle-keep-intro", nullptr, RunOptionValue::none, "with --bios-hle, still show the BIOS intro"},
    {kImages, "--skip-bios-intro", nullptr, RunOptionValue::none, "start the cartridge at once, without the intro"},
    {kImages, "--save", "PATH", RunOptionValue::path, "the save file (default: the cartridge's path with .sav)"},
    {kImages, "--save-path", "PATH", RunOptionValue::path, "the same as --save"},
    {kImages, "--config", "PATH", RunOptionValue::path,
     "the game configuration file (default game.toml; a lone PATH too)"},
    {kImages, "--load-state", "PATH", RunOptionValue::path, "a save state loaded before the first frame"},
    {kWindow, "--window", nullptr, RunOptionValue::none, "play in a window (the default when nothing else is asked)"},
    {kWindow, "--no-window", nullptr, RunOptionValue::none, "run without a window (one frame unless --frames says)"},
    {kWindow, "--fullscreen", nullptr, RunOptionValue::none, "start full screen"},
    {kWindow, "--fullscreen=", "N", RunOptionValue::attached,
     "0 windowed, 1 borderless full screen, 2 exclusive full screen"},
    {kWindow, "--scale", "N", RunOptionValue::text, "window size in picture sizes (default 3; at most what fits)"},
    {kWindow, "--screen", "NAME", RunOptionValue::text, "screen colour: raw, unlit, frontlit, backlit or classic"},
    {kWindow, "--view-width", "N", RunOptionValue::text, "view width in pixels, at least 240"},
    {kWindow, "--widescreen", "N", RunOptionValue::text, "view width 240 + 2N"},
    {kWindow, "--resize-view", nullptr, RunOptionValue::none, "the view follows the window's size"},
    {kWindow, "--linear-filter", "0|1", RunOptionValue::text, "smooth scaling of the picture"},
    {kWindow, "--sharp-filter", "0|1", RunOptionValue::text, "sharp pixels at any window size"},
    {kWindow, "--affine-filter", "0|1", RunOptionValue::text, "smooth rotated and scaled backgrounds"},
    {kSound, "--volume", "N", RunOptionValue::text, "sound volume, 0 to 100 (default 100)"},
    {kSound, "--gyro-sensitivity", "X", RunOptionValue::text, "gyro sensitivity, 0.25 to 4.0"},
    {kRun, "--frames", "N", RunOptionValue::text, "stop after N frames"},
    {kRun, "--steps", "N", RunOptionValue::text, "stop after N guest steps"},
    {kRun, "--tcp", "PORT", RunOptionValue::text, "debug server on 127.0.0.1:PORT"},
    {kRun, "--quiet", nullptr, RunOptionValue::none, "no machine-readable lines on standard output"},
    {kRun, "--dump-png", "PATH", RunOptionValue::path, "write the last frame as a PNG file"},
    {kRun, "--dump-bmp", "PATH", RunOptionValue::path, "write the last frame as a BMP file"},
    {kRun, "--help", nullptr, RunOptionValue::none, "this text (-h too)"},
    {kRun, "-h", nullptr, RunOptionValue::none, "this text"},
};

// Null, for an unknown argument, counts as taking no value. The attached form carries its value in
// itself, so it must not swallow the argument after it.
bool takes_next_argument(const RunOptionInfo* option) {
  return option && (option->value == RunOptionValue::text || option->value == RunOptionValue::path);
}

}  // namespace

std::span<const RunOptionInfo> run_option_table() { return kRunOptions; }

const RunOptionInfo* find_run_option(const char* arg) {
  for (const RunOptionInfo& option : kRunOptions) {
    // Only the attached form is matched by its beginning: "--fullscreen=2" finds the
    // "--fullscreen=" row, while plain "--fullscreen" is too short for that row and finds its own
    // by the whole name.
    const bool match = option.value == RunOptionValue::attached
                           ? std::strncmp(arg, option.name, std::strlen(option.name)) == 0
                           : std::strcmp(arg, option.name) == 0;
    if (match) return &option;
  }
  return nullptr;
}

bool help_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Unknown arguments are passed over here, so help is still found after a misspelt option that
    // parse_args would refuse.
    const RunOptionInfo* option = find_run_option(argv[i]);
    if (option && (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))) return true;
    if (takes_next_argument(option)) ++i;  // a value is no request, even "-h"
  }
  return false;
}

std::string options_usage_text(std::span<const RunOptionInfo> options) {
  std::string text;
  const char* group = nullptr;
  for (const RunOptionInfo& option : options) {
    if (!group || std::strcmp(group, option.group) != 0) {
      group = option.group;
      text += std::string("\n") + group + ":\n";
    }
    std::string left = std::string("  ") + option.name;
    // The attached name already ends in "=", so its placeholder follows without a space.
    if (option.argument) left += (option.value == RunOptionValue::attached ? "" : " ") + std::string(option.argument);
    // The help text starts at column 28: "  --rom PATH" has 12 characters and gets 16 spaces. A
    // left part of 28 or more gets two spaces, so that it never runs into its help.
    if (left.size() < 28) left.resize(28, ' ');
    else left += "  ";
    text += left + option.help + "\n";
  }
  return text;
}

bool parse_int(const char* text, int* out) {
  if (!text || !*text) return false;
  // strtol sets errno on a range error but does not clear it on success, so an ERANGE left by an
  // earlier call would spoil a good number.
  errno = 0;
  char* end = nullptr;
  // With base 0 the prefix picks the base: "0x10" reads as 16 and "010" as 8. "12a" stops at the
  // "a" and is refused below.
  const long v = std::strtol(text, &end, 0);
  if (end == text || *end != '\0') return false;
  // A number beyond an int would come back wrapped (--frames 4294967296
  // as 0): refused like any other unreadable value.
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_hex_u32_checked(const char* text, uint32_t* out) {
  if (!text) return false;
  const char* p = text;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  // A bare "0x" has nothing left after its prefix and is refused.
  if (!*p) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(p, &end, 16);
  // The number is read in 64 bits so that one too large can be seen: "100000000" gives 4294967296,
  // one above the limit, and is refused instead of being cut to 0.
  if (end == p || *end != '\0' || errno == ERANGE || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

uint32_t parse_hex_u32(const char* text) {
  uint32_t v = 0;
  return parse_hex_u32_checked(text, &v) ? v : 0;
}

std::string to_lower_copy(std::string text) {
  // tolower is defined only for unsigned char values and EOF, so a negative char has to be
  // converted first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Moves *index onto the value, so that the caller's own ++ then goes on to the next option; on
// failure the index stays put. The value is not looked at, so one that begins with "-" is taken
// too: "--steps -5" hands back "-5". The pointer returned is argv's own.
const char* next_arg_value(int* index, int argc, char** argv, const char* option, std::string* error) {
  if (*index + 1 >= argc) {
    set_error(error, std::string("missing value for ") + option);
    return nullptr;
  }
  ++*index;
  return argv[*index];
}

// Works from left to right and stops at the first bad argument. Fields are written as their
// options are read, so after a false return the earlier options are already in c. When an option
// is repeated, the last one wins.
bool parse_args(int argc, char** argv, RunConfig& c, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The table is the one list of options: anything else is the
    // configuration path (taken by the scan) or unknown.
    if (!find_run_option(arg)) {
      if (arg[0] == '\0' || arg[0] == '-') {
        set_error(error, std::string("unknown argument ") + arg);
        return false;
      }
      continue;
    }
    // i is captured by reference: taking a value also moves the loop past it. Call this at most
    // once for each option.
    auto value = [&]() { return next_arg_value(&i, argc, argv, arg, error); };
    // An integer option: the value must be wholly a number and pass `ok`.
    auto int_option = [&](const char* message, auto ok, auto apply) {
      const char* v = value();
      if (!v) return false;
      int n = 0;
      // The range test runs only on a number that was read in full, and apply only after both have
      // passed, so a refused value leaves its field as it was.
      if (!parse_int(v, &n) || !ok(n)) {
        set_error(error, message);
        return false;
      }
      apply(n);
      return true;
    };
    auto any = [](int) { return true; };
    auto text = [&](std::string& field) {
      const char* v = value();
      if (!v) return false;
      field = v;
      return true;
    };
    // An expected SHA-1 of another form can match no image: every file would
    // be refused as a mismatch against a text that is no digest at all.
    auto digest = [&](std::string& field, const char* message) {
      const char* v = value();
      if (!v) return false;
      // The length alone would let other characters through; the span alone would accept a longer
      // text that merely starts with 40 hex digits.
      if (std::strlen(v) != 40 || std::strspn(v, "0123456789abcdefABCDEF") != 40) {
        set_error(error, message);
        return false;
      }
      // seed_run_config lowers its digest as well, so rom_sha1 has one spelling whichever of the
      // two set it.
      field = to_lower_copy(v);
      return true;
    };

    bool ok = true;
    if (!std::strcmp(arg, "--config")) {
      // scan_config_path stores the path. Here the value is only stepped over, and a missing one
      // is reported.
      ok = value() != nullptr;
    } else if (!std::strcmp(arg, "--bios")) {
      ok = text(c.bios_path);
    } else if (!std::strcmp(arg, "--rom")) {
      ok = text(c.rom_path);
    } else if (!std::strcmp(arg, "--bios-sha1")) {
      ok = digest(c.bios_sha1, "invalid --bios-sha1 value");
    } else if (!std::strcmp(arg, "--rom-patch")) {
      ok = text(c.rom_patch_path);
    } else if (!std::strcmp(arg, "--rom-sha1")) {
      ok = digest(c.rom_sha1, "invalid --rom-sha1 value");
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
        // A negative count becomes 0 steps. steps_set is needed beside it because steps holds 16
        // even when nobody asked for a limit.
        c.steps = n < 0 ? 0 : n;
        c.steps_set = 1;
      });
    } else if (!std::strcmp(arg, "--frames")) {
      // Without a limit is the default; a negative count is no limit to ask for.
      ok = int_option("invalid --frames value", [](int n) { return n >= 0; }, [&](int n) {
        c.frames = n;
        c.frames_set = 1;
      });
    } else if (!std::strcmp(arg, "--scale")) {
      ok = int_option("invalid --scale value", [](int n) { return n >= 1; }, [&](int n) { c.scale = n; });
    } else if (!std::strcmp(arg, "--tcp")) {
      ok = int_option("invalid --tcp value", any, [&](int n) {
        c.tcp_port = n;
        c.quiet = 1;
      });
    } else if (!std::strcmp(arg, "--dump-bmp")) {
      ok = text(c.dump_bmp_dir);
    } else if (!std::strcmp(arg, "--dump-png")) {
      ok = text(c.dump_png_dir);
    } else if (!std::strcmp(arg, "--load-state")) {
      ok = text(c.load_state_path);
    } else if (!std::strcmp(arg, "--view-width")) {
      ok = int_option("invalid --view-width value (expected >= 240)", [](int n) { return n >= 240; },
                      [&](int n) { c.view_width = n; });
    } else if (!std::strcmp(arg, "--resize-view")) {
      c.resize_view = 1;
    } else if (!std::strcmp(arg, "--widescreen")) {
      // N = 8 gives a width of 256. The upper bound gives 240 + 2 x 1073741703 = 2147483646; one
      // more would overflow the int.
      ok = int_option("invalid --widescreen value (expected >= 0)", [](int n) { return n >= 0 && n <= 1073741703; },
                      [&](int n) { c.view_width = 240 + 2 * n; });
    } else if (!std::strcmp(arg, "--save") || !std::strcmp(arg, "--save-path")) {
      ok = text(c.save_path);
    } else if (!std::strcmp(arg, "--screen")) {
      ok = text(c.screen);
    } else if (!std::strcmp(arg, "--fullscreen")) {
      c.fullscreen = 1;
    } else if (!std::strncmp(arg, "--fullscreen=", 13)) {
      int n = 0;
      // "--fullscreen=" is 13 characters long, so the number starts at arg + 13. Only an
      // unreadable number is refused; one out of range is clamped, 7 to 2 and -1 to 0.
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
      // The test must come before the cast to eight bits, which would turn 256 into 0.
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
      // end == v means that no number was read, and a character left at end means trailing text.
      // strtof also accepts "nan", which passes both range comparisons, so isfinite has to catch
      // it.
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
      // window is 0 by default too, so this flag is what keeps derive_run_mode from opening a
      // window that was refused.
      c.window_set = 1;
    } else if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      // The program's entry answers these before anything starts.
    }
    if (!ok) return false;
  }
  return true;
}

// A null or empty text and a zero CRC mean that the program has nothing to say, and the field
// keeps its earlier value.
void seed_run_config(RunConfig& c, const quillon::RunOptions& o) {
  if (o.title && *o.title) c.short_name = o.title;
  if (o.rom_sha1 && *o.rom_sha1) c.rom_sha1 = to_lower_copy(o.rom_sha1);
  if (o.rom_crc32) c.rom_crc32 = o.rom_crc32;
}

void scan_config_path(int argc, char** argv, RunConfig& c) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!std::strcmp(arg, "--config")) {
      // The last path wins, in either form: "a.toml --config b.toml" gives b.toml. A --config
      // without a value is passed over here, as parse_args reports it.
      if (i + 1 < argc) c.config_path = argv[++i];
    } else if (takes_next_argument(find_run_option(arg))) {
      // Without this skip, the file name in "--rom game.gba" would be taken for the configuration
      // path.
      if (i + 1 < argc) ++i;
    } else if (arg[0] != '\0' && arg[0] != '-') {
      c.config_path = arg;
    }
  }
}

void apply_no_bios_override(RunConfig& c, const char* value) {
  // Null leaves no_bios as it was, so a --no-bios already read stands. Only the first character
  // counts: "0" turns it off, while "1" and even "no" turn it on.
  if (value) c.no_bios = value[0] != '\0' && value[0] != '0';
}

void derive_run_mode(RunConfig& c, bool host_can_open_window) {
  // A limit or a debug port is a full choice of mode, so window, quiet and frames stay as given.
  if (c.steps_set || c.frames_set || c.tcp_port > 0) return;
  if (!c.window_set && host_can_open_window) {
    c.window = 1;
    c.quiet = 1;
  } else if (!c.window) {
    // Without a window or a limit the run would have no end of its own, so it gets one frame. An
    // explicit --window reaches neither branch and keeps frames at -1, no limit.
    c.frames = 1;
    c.frames_set = 1;
  }
}
