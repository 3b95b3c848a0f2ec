// Shader presets (".glslp"): the records a parsed preset is held in and the
// parser that fills them from the preset, its "#reference" includes and the
// pass sources. Pure text work: no GL state is touched here; the GL fields of
// a pass or texture stay empty until a chain is built from the preset.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// GL wrap modes as the presets name them (values of the GL enums).
inline constexpr uint32_t kGlClampToBorder = 0x812D;
inline constexpr uint32_t kGlClampToEdge = 0x812F;
inline constexpr uint32_t kGlRepeat = 0x2901;
inline constexpr uint32_t kGlMirroredRepeat = 0x8370;

// Files read for a preset (the preset, its includes, pass sources) are at
// most this large; exactly this size is accepted.
inline constexpr int64_t kShaderFileLimit = 64LL * 1024 * 1024;

// How one axis of a pass's output size is chosen. Unset sizes like Source
// with scale 1.0; it only decides whether the chain needs a final copy.
enum class ShaderScaleType : int32_t { Unset = -1, Source = 0, Viewport = 1, Absolute = 2 };

// The uniform locations of one input texture of a pass: the prefix followed
// by "Texture", "TextureSize" and "InputSize"; -1 when the program lacks it.
struct SamplerUniforms {
  int32_t texture = -1;
  int32_t texture_size = -1;
  int32_t input_size = -1;
};

struct ShaderPass {
  // From the preset.
  std::string shader_path;  // resolved against the folder of the line that named it
  std::string alias;
  std::string source;  // the whole source file as read
  ShaderScaleType scale_type_x = ShaderScaleType::Unset;
  ShaderScaleType scale_type_y = ShaderScaleType::Unset;
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  bool filter_linear = false;
  bool float_framebuffer = false;
  bool srgb_framebuffer = false;
  bool mipmap_input = false;
  uint32_t wrap_mode = kGlClampToBorder;
  int32_t frame_count_mod = 0;

  // Filled when a chain is built from the preset and while it draws.
  uint32_t program = 0;
  uint32_t framebuffer = 0;
  uint32_t texture = 0;
  int32_t out_width = 0;
  int32_t out_height = 0;
  int32_t tex_width = 0;
  int32_t tex_height = 0;
  bool to_target = false;    // draws straight into the screen rectangle
  bool srgb_target = false;  // its texture has an sRGB format
  int32_t mvp_location = -1;
  int32_t frame_direction_location = -1;
  int32_t frame_count_location = -1;
  int32_t output_size_location = -1;
  int32_t texture_size_location = -1;
  int32_t input_size_location = -1;
  int32_t texture_location = -1;
  SamplerUniforms orig;
  std::array<SamplerUniforms, 7> prev{};          // "Prev", "Prev1" .. "Prev6"
  std::vector<SamplerUniforms> pass_outputs;      // "Pass1" .. "Pass<i>"
  std::vector<SamplerUniforms> pass_prev;         // "PassPrev1" .. "PassPrev<i+1>"
  std::vector<SamplerUniforms> aliases;           // one per earlier pass
  std::vector<int32_t> lut_locations;             // one per look-up texture
  std::vector<int32_t> param_locations;           // one per parameter
};

struct ShaderTexture {
  std::string name;
  std::string path;  // resolved
  bool linear = false;
  bool mipmap = false;
  uint32_t wrap_mode = kGlClampToBorder;
  // Filled when a chain is built.
  uint32_t gl_texture = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct ShaderParam {
  std::string name;
  std::string label;
  float default_value = 0.0f;
  float minimum = 0.0f;
  float maximum = 0.0f;
  float step = 0.0f;
  float value = 0.0f;
};

// The value held for one key while a preset is read, with the folder of the
// file whose line set it (relative paths resolve against that folder).
struct PresetEntry {
  std::string value;
  std::string folder;
};
// Keys compared byte by byte; a later line replaces an earlier entry.
using PresetKeys = std::map<std::string, PresetEntry>;

struct ShaderPreset {
  std::string path;  // the preset as requested; set by the caller
  std::vector<ShaderPass> passes;
  std::vector<ShaderTexture> textures;
  std::vector<ShaderParam> params;  // in order of first declaration
  bool final_blit = false;    // the last pass renders into a target and a copy draws it
  bool final_linear = false;  // filter of that copy

  // Parses the preset at `path` into this empty preset. False with `error`
  // set; the preset is then partly filled and is to be discarded.
  bool shader_preset_load(const std::string& path, std::string& error);
};

// Reads one preset file into `keys`, following its includes at once. False
// with `error` set. The preset itself is depth 0; depth 9 is refused.
bool preset_read_file(const std::string& path, PresetKeys& keys, std::string& error, int depth);
// Reads a whole file of at most kShaderFileLimit bytes. `out` is replaced
// by exactly the bytes read; false (and `out` untouched) when the file cannot
// be opened or is too large or of unknown size.
bool shader_read_file(const char* path, std::string& out);
// The key's value, or `fallback` when the key is absent.
std::string preset_get(const PresetKeys& keys, const std::string& key, const std::string& fallback);

// Trimmed; a leading double quote keeps the text up to the next quote (or
// to the end), anything else is cut at the first '#' and trimmed again.
std::string preset_value_text(std::string_view text);
// Without leading and trailing white space (space, \t, \n, \v, \f, \r).
std::string trim_spaces(std::string_view text);
// The text before the last '/' or '\', "." when there is neither.
std::string path_dirname(std::string_view path);
// True only for exactly "true" and "1".
bool preset_bool(std::string_view text);
// `path` unchanged when empty, absolute ('/' first) or with a drive letter
// (':' second); otherwise folder + "/" + path.
std::string preset_resolve_path(std::string_view folder, std::string_view path);
