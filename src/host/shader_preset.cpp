/*
 * Turns a preset file into passes, textures and parameters in two stages. First preset_read_file
 * flattens the preset and its includes into one key map, in which each entry remembers the folder
 * of the file that set it. Then shader_preset_load looks up numbered keys for each pass, reads the
 * pass sources, collects the parameters they declare, and resolves the textures. Preset values for
 * parameters are applied last, since the sources must have declared them first. An error ends the
 * load at once, with its text in `error`.
 */
#include "host/shader_preset.h"

#include <SDL.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// std::isspace is undefined for negative values, which a plain char holding a UTF-8 byte can have.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Returns a view into `text`, so the result must not outlive the characters behind it.
std::string_view trimmed(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Calls `line` for every piece of `text` between '\n's, the last piece
// included; stops early when `line` returns false.
template <typename F>
bool for_each_line(std::string_view text, F&& line) {
  size_t start = 0;
  // With <= an empty text still gives one empty piece, and "a\n" gives "a" and "". After the last
  // piece `start` is size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!line(text.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// Unknown names fall back to Source.
ShaderScaleType scale_type_of(const std::string& text) {
  if (text == "viewport") return ShaderScaleType::Viewport;
  if (text == "absolute") return ShaderScaleType::Absolute;
  return ShaderScaleType::Source;
}

// Unknown names fall back to clamp_to_border, the default of a pass and a texture too.
uint32_t wrap_mode_of(const std::string& text) {
  if (text == "clamp_to_edge") return kGlClampToEdge;
  if (text == "repeat") return kGlRepeat;
  if (text == "mirrored_repeat") return kGlMirroredRepeat;
  return kGlClampToBorder;
}

// Takes the leading number and ignores what follows: "1.5x" gives 1.5, and text without a number
// gives 0.
float float_of(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

// Null tells a missing key from one with an empty value. The pointer leads into the map and stays
// good during a load, which adds no keys once the files are read.
const PresetEntry* find_key(const PresetKeys& keys, const std::string& key) {
  auto it = keys.find(key);
  return it == keys.end() ? nullptr : &it->second;
}

// One "#pragma parameter NAME "Label" default minimum maximum step" line;
// malformed lines declare nothing.
void scan_parameter_line(std::string_view line, std::vector<ShaderParam>& params) {
  static constexpr std::string_view kPragma = "#pragma parameter";
  if (line.size() < kPragma.size() || !starts_with(line, kPragma)) return;
  std::string_view rest = trimmed(line.substr(kPragma.size()));
  size_t name_end = rest.find_first_of(" \t");
  if (name_end == std::string_view::npos) return;
  std::string_view name = rest.substr(0, name_end);
  std::string_view after = rest.substr(name_end);
  size_t open = after.find('"');
  if (open == std::string_view::npos) return;
  size_t close = after.find('"', open + 1);
  if (close == std::string_view::npos) return;

  ShaderParam param;
  param.name = std::string(name);
  param.label = std::string(after.substr(open + 1, close - open - 1));
  // The numbers end with the line: strtof must not run on into the next one.
  std::string numbers(after.substr(close + 1));
  const char* at = numbers.c_str();
  float values[4];
  // When no number is left, strtof returns 0 and leaves `end` at its start, so the remaining
  // values become 0 as well.
  for (float& v : values) {
    char* end = nullptr;
    v = std::strtof(at, &end);
    at = end;
  }
  param.default_value = values[0];
  param.minimum = values[1];
  param.maximum = values[2];
  param.step = values[3];
  if (param.minimum > param.maximum) std::swap(param.minimum, param.maximum);
  // A missing step reads as 0 and becomes a twentieth of the range: "1.0 0.0 2.0" gives a step of
  // 0.1. The swap above keeps the range from being negative.
  if (param.step <= 0.0f) param.step = (param.maximum - param.minimum) / 20.0f;
  param.value = param.default_value;

  for (const ShaderParam& known : params)
    if (known.name == param.name) return;  // the first declaration in pass order wins
  params.push_back(std::move(param));
}

}  // namespace

std::string trim_spaces(std::string_view text) { return std::string(trimmed(text)); }

// For example, "a#b.glsl" in quotes followed by # note gives a#b.glsl, while an unquoted 2.0 #
// note gives 2.0.
std::string preset_value_text(std::string_view text) {
  std::string_view v = trimmed(text);
  if (!v.empty() && v[0] == '"') {
    size_t close = v.find('"', 1);
    if (close == std::string_view::npos) return std::string(v.substr(1));
    return std::string(v.substr(1, close - 1));
  }
  size_t hash = v.find('#');
  if (hash != std::string_view::npos) v = trimmed(v.substr(0, hash));
  return std::string(v);
}

// A file directly under the root, such as "/a.glslp", gives an empty folder; preset_resolve_path
// then adds the slash back, so "b.glsl" becomes "/b.glsl".
std::string path_dirname(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return ".";
  return std::string(path.substr(0, cut));
}

bool preset_bool(std::string_view text) { return text == "true" || text == "1"; }

std::string preset_resolve_path(std::string_view folder, std::string_view path) {
  if (path.empty()) return std::string();
  if (path[0] == '/' || (path.size() >= 2 && path[1] == ':')) return std::string(path);
  std::string out(folder);
  out += '/';
  out += path;
  return out;
}

std::string preset_get(const PresetKeys& keys, const std::string& key, const std::string& fallback) {
  const PresetEntry* entry = find_key(keys, key);
  return entry ? entry->value : fallback;
}

bool shader_read_file(const char* path, std::string& out) {
  SDL_RWops* rw = SDL_RWFromFile(path, "rb");
  if (!rw) return false;
  Sint64 size = SDL_RWsize(rw);
  // SDL reports an unknown size as a negative number. Zero passes, and an empty file reads as an
  // empty string.
  if (size < 0 || size > kShaderFileLimit) {
    SDL_RWclose(rw);
    return false;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = size > 0 ? SDL_RWread(rw, bytes.data(), 1, static_cast<size_t>(size)) : 0;
  SDL_RWclose(rw);
  // A short read is not a failure: the text is cut to the bytes that arrived.
  bytes.resize(got);
  out = std::move(bytes);
  return true;
}

bool preset_read_file(const std::string& path, PresetKeys& keys, std::string& error, int depth) {
  // Bounds the recursion, so a file that includes itself ends in an error instead of running
  // without end.
  if (depth >= 9) {
    error = "#reference too deep at " + path;
    return false;
  }
  std::string text;
  if (!shader_read_file(path.c_str(), text)) {
    error = "cannot read " + path;
    return false;
  }
  const std::string folder = path_dirname(path);
  static constexpr std::string_view kReference = "#reference";
  return for_each_line(text, [&](std::string_view raw) {
    std::string_view line = trimmed(raw);
    if (line.empty()) return true;
    // Must come before the comment test below, which would drop the line for its leading '#'.
    if (line.size() >= kReference.size() && starts_with(line, kReference)) {
      std::string include = preset_resolve_path(folder, preset_value_text(line.substr(kReference.size())));
      // The include is read in place, so it overrides keys set above this line and is overridden
      // by those below. Its failure stops the outer file too.
      return preset_read_file(include, keys, error, depth + 1);
    }
    if (line[0] == '#' || starts_with(line, "//")) return true;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return true;
    std::string key = trim_spaces(line.substr(0, eq));
    if (key.empty()) return true;
    // Stores the folder of this file, not of the top preset, so that a relative path from an
    // include resolves beside that include.
    keys[key] = PresetEntry{preset_value_text(line.substr(eq + 1)), folder};
    return true;
  });
}

bool ShaderPreset::shader_preset_load(const std::string& preset, std::string& error) {
  PresetKeys keys;
  if (!preset_read_file(preset, keys, error, 0)) return false;

  const PresetEntry* count_entry = find_key(keys, "shaders");
  int count = count_entry ? std::atoi(count_entry->value.c_str()) : 0;
  // Text that is no number gives 0 from atoi and is refused here. This also guarantees a last pass
  // for passes.back() below.
  if (count < 1 || count > 64) {
    error = "no shaders in " + preset;
    return false;
  }

  for (int n = 0; n < count; ++n) {
    const std::string index = std::to_string(n);
    ShaderPass pass;
    const PresetEntry* shader = find_key(keys, "shader" + index);
    if (!shader) {
      error = "shader" + index + " missing in " + preset;
      return false;
    }
    pass.shader_path = preset_resolve_path(shader->folder, shader->value);

    // The general key sets both axes and the per-axis keys then override it, so their order
    // matters. The scales below work alike: scale0 = 2 with scale_x0 = 3 gives 3 across and 2
    // down.
    if (const PresetEntry* e = find_key(keys, "scale_type" + index))
      pass.scale_type_x = pass.scale_type_y = scale_type_of(e->value);
    if (const PresetEntry* e = find_key(keys, "scale_type_x" + index)) pass.scale_type_x = scale_type_of(e->value);
    if (const PresetEntry* e = find_key(keys, "scale_type_y" + index)) pass.scale_type_y = scale_type_of(e->value);

    const PresetEntry* scale = find_key(keys, "scale" + index);
    const PresetEntry* scale_x = find_key(keys, "scale_x" + index);
    const PresetEntry* scale_y = find_key(keys, "scale_y" + index);
    if (scale) pass.scale_x = pass.scale_y = float_of(scale->value);
    if (scale_x) pass.scale_x = float_of(scale_x->value);
    if (scale_y) pass.scale_y = float_of(scale_y->value);
    // A scale given without a type means a multiple of the input.
    if ((scale || scale_x) && pass.scale_type_x == ShaderScaleType::Unset) pass.scale_type_x = ShaderScaleType::Source;
    if ((scale || scale_y) && pass.scale_type_y == ShaderScaleType::Unset) pass.scale_type_y = ShaderScaleType::Source;

    pass.filter_linear = preset_bool(preset_get(keys, "filter_linear" + index, "false"));
    pass.wrap_mode = wrap_mode_of(preset_get(keys, "wrap_mode" + index, "clamp_to_border"));
    pass.float_framebuffer = preset_bool(preset_get(keys, "float_framebuffer" + index, "false"));
    pass.srgb_framebuffer = preset_bool(preset_get(keys, "srgb_framebuffer" + index, "false"));
    pass.mipmap_input = preset_bool(preset_get(keys, "mipmap_input" + index, "false"));
    pass.frame_count_mod = std::atoi(preset_get(keys, "frame_count_mod" + index, "0").c_str());
    pass.alias = preset_get(keys, "alias" + index, "");

    std::string source;
    if (!shader_read_file(pass.shader_path.c_str(), source)) {
      error = "cannot read " + pass.shader_path;
      return false;
    }
    // `params` is shared by all passes, so a name declared in two sources yields one entry.
    // Trimming also removes the '\r' of CRLF line ends.
    for_each_line(source, [&](std::string_view line) {
      scan_parameter_line(trimmed(line), params);
      return true;
    });
    // Moved only after the scan, whose lines are views into `source`.
    pass.source = std::move(source);
    passes.push_back(std::move(pass));
  }

  const ShaderPass& last = passes.back();
  // A bare scale on the last pass counts too, because it has turned Unset into Source above.
  final_blit = last.scale_type_x != ShaderScaleType::Unset || last.scale_type_y != ShaderScaleType::Unset;
  // Passes are numbered from 0, so the index `count` is free for the copy: with three passes it is
  // filter_linear2 for the last pass and filter_linear3 for the copy.
  final_linear = preset_bool(preset_get(keys, "filter_linear" + std::to_string(count), "false"));

  if (const PresetEntry* list = find_key(keys, "textures")) {
    std::string_view names = list->value;
    size_t start = 0;
    while (start <= names.size()) {
      size_t end = names.find(';', start);
      if (end == std::string_view::npos) end = names.size();
      std::string name = trim_spaces(names.substr(start, end - start));
      // Advanced before the empty-name test, or its `continue` would loop forever; "A;;B" gives A
      // and B.
      start = end + 1;
      if (name.empty()) continue;
      // The texture's name is itself the key of its path; its options add a suffix, as in A_linear
      // for A.
      const PresetEntry* entry = find_key(keys, name);
      if (!entry) {
        error = "texture " + name + " has no path";
        return false;
      }
      ShaderTexture texture;
      texture.path = preset_resolve_path(entry->folder, entry->value);
      texture.linear = preset_bool(preset_get(keys, name + "_linear", "false"));
      texture.mipmap = preset_bool(preset_get(keys, name + "_mipmap", "false"));
      texture.wrap_mode = wrap_mode_of(preset_get(keys, name + "_wrap_mode", "clamp_to_border"));
      // Moved last, because the lookups above build their keys from `name`.
      texture.name = std::move(name);
      textures.push_back(std::move(texture));
    }
  }

  // Preset values are taken as written: neither clamped nor made the default.
  for (ShaderParam& param : params)
    if (const PresetEntry* e = find_key(keys, param.name)) param.value = float_of(e->value);
  return true;
}
