// The run configuration: built-in defaults, then the program's RunOptions,
// then game.toml with its region overlays, then the command line.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace quillon {
struct RunOptions;
}

// The SHA-1 of the console BIOS image the system accepts.
inline constexpr const char* kAcceptedBiosSha1 = "300c20df6731a33952ded8c436f7f186d25d3492";

struct RunConfig {
  std::string config_path = "game.toml";
  std::string short_name;
  std::string bios_path;
  std::string bios_sha1 = kAcceptedBiosSha1;
  uint32_t bios_crc32 = 0;
  std::string rom_path;
  std::string rom_sha1;
  uint32_t rom_crc32 = 0;
  std::string rom_patch_path;
  std::string save_path;
  uint32_t save_type = 0;
  uint8_t save_type_set = 0;
  uint64_t save_size = 0;
  int32_t steps = 16;
  int32_t frames = -1;
  int32_t scale = 3;
  int32_t tcp_port = 0;
  uint8_t steps_set = 0;
  uint8_t frames_set = 0;
  uint8_t window_set = 0;
  uint8_t quiet = 0;
  uint8_t window = 0;
  std::string dump_bmp_dir;
  std::string dump_png_dir;
  std::string load_state_path;
  std::string screen;
  int32_t fullscreen = 0;
  int32_t volume = 100;
  uint8_t linear_filter = 0;
  uint8_t sharp_filter = 0;
  uint8_t affine_filter = 0;
  float gyro_sensitivity = 0.25f;
  uint8_t audio_shadow = 0;
  uint8_t bios_hle = 0;
  uint8_t bios_hle_keep_intro = 0;
  uint8_t skip_bios_intro = 0;
  uint8_t no_bios = 0;
  int32_t view_width = 240;
  uint8_t resize_view = 0;
};

// strtol base 0; true only when something was read and nothing is left.
bool parse_int(const char* text, int* out);
// A leading "0x"/"0X" is skipped; 0 when nothing or not all was read or the
// value exceeds 32 bits.
uint32_t parse_hex_u32(const char* text);
// Like parse_hex_u32, but tells an unreadable value from a real 0.
bool parse_hex_u32_checked(const char* text, uint32_t* out);
std::string to_lower_copy(std::string text);

const char* next_arg_value(int* index, int argc, char** argv, const char* option, std::string* error);
bool parse_args(int argc, char** argv, RunConfig& config, std::string* error);

// The command line's options: parse_args accepts these and nothing else.
enum class RunOptionValue : uint8_t {
  none,      // a switch
  text,      // the next argument is its value
  path,      // the next argument names a file or folder
  attached,  // the value follows the name in the same argument ("--fullscreen=2")
};
struct RunOptionInfo {
  const char* group;     // its heading in the usage text
  const char* name;      // "--rom"; "--fullscreen=" for the attached form
  const char* argument;  // the value's placeholder ("PATH"); null for a switch
  RunOptionValue value;
  const char* help;      // one line
};
std::span<const RunOptionInfo> run_option_table();
// The option `arg` is (or begins with, for the attached form); null for none.
const RunOptionInfo* find_run_option(const char* arg);
// "--help" or "-h" among the arguments after the program name (not as the
// value of another option).
bool help_requested(int argc, char** argv);
// Options in the usage text's form: grouped (each group after a blank line
// and its heading), one line each.
std::string options_usage_text(std::span<const RunOptionInfo> options);

// Steps 2 and 3 of building the record: the RunOptions seeds and the scan of
// the command line for the configuration path.
void seed_run_config(RunConfig& config, const quillon::RunOptions& options);
void scan_config_path(int argc, char** argv, RunConfig& config);
// The QUILLON_NO_BIOS override (set: on unless empty or beginning with '0').
void apply_no_bios_override(RunConfig& config, const char* value);
// The derived run mode once the images are resolved.
void derive_run_mode(RunConfig& config, bool host_can_open_window);
