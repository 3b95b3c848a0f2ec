/*
 * Lists one level of the player's shaders folder as menu rows. shader_browse puts the reset or up
 * row first, walks the directory once, splits its entries into folders and presets, and sorts each
 * group before appending it. A folder gets a row only if shader_folder_has_presets finds a preset
 * in or below it, a recursive search repeated on each listing because nothing is cached. Errors
 * while opening or stepping through a directory arrive as codes and merely shorten the result.
 */
#include "host/shader_browser.h"

#include <algorithm>
#include <system_error>

#include "host/shader_folder.h"
#include "host/utf8_text.h"

namespace fs = std::filesystem;

namespace {

// Depths 0 to 6 are searched and a call at depth 7 returns at once. Without the limit a link back
// to a parent folder would be followed again and again.
constexpr int kDepthLimit = 7;

// The dot that starts a file name's last extension, or npos: "." and ".."
// and names whose only dot leads have none.
size_t extension_dot(const std::string& name) {
  if (name == "." || name == "..") return std::string::npos;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string::npos;
  return dot;
}

// Independent of the locale, and it leaves the bytes of multi-byte UTF-8 characters alone.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A listed name we show: UTF-8, not empty, not hidden.
bool listable_name(const std::string& name) {
  return !name.empty() && name[0] != '.' && text_is_utf8(name);
}

// The type of what the entry leads to, links followed; none when unknown.
fs::file_type entry_type(const fs::directory_entry& entry) {
  std::error_code error;
  fs::file_type type = entry.symlink_status(error).type();
  if (error) type = fs::file_type::none;
  // symlink_status describes the link itself, so links, and types it could not tell, are asked
  // again through status, which follows them. A dangling link ends up neither regular nor
  // directory, and the callers skip it.
  if (type == fs::file_type::none || type == fs::file_type::symlink || type == fs::file_type::unknown) {
    const fs::file_status target = fs::status(entry.path(), error);
    return error ? fs::file_type::none : target.type();
  }
  return type;
}

}  // namespace

bool shader_path_is_preset(const fs::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = extension_dot(name);
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(), ascii_lower);
  return extension == ".glslp";
}

// This must stay a strict ordering, as std::sort relies on it. "crt" and "CRT" count as equal, so
// their relative order is not fixed.
bool shader_menu_entry_less(const ShaderMenuEntry& a, const ShaderMenuEntry& b) {
  const size_t common = std::min(a.label.size(), b.label.size());
  for (size_t i = 0; i < common; ++i) {
    // Compared as unsigned, non-ASCII bytes sort after ASCII whether or not char is signed.
    // Folding to lower case also puts "_" before the letters.
    const unsigned char x = static_cast<unsigned char>(ascii_lower(a.label[i]));
    const unsigned char y = static_cast<unsigned char>(ascii_lower(b.label[i]));
    if (x != y) return x < y;
  }
  return a.label.size() < b.label.size();
}

bool shader_folder_has_presets(const fs::directory_entry& folder, int depth) {
  if (depth >= kDepthLimit) return false;
  std::error_code error;
  fs::directory_iterator it(folder.path(), error);
  // A folder that cannot be opened counts as having no presets, so the menu leaves it out.
  if (error) return false;
  // A failure while stepping ends the search with what was seen so far.
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    if (!listable_name(entry.path().filename().string())) continue;
    const fs::file_type type = entry_type(entry);
    // The first preset found ends the search on all levels.
    if (type == fs::file_type::regular && shader_path_is_preset(entry.path())) return true;
    if (type == fs::file_type::directory && shader_folder_has_presets(entry, depth + 1)) return true;
  }
  return false;
}

std::vector<ShaderMenuEntry> shader_browse(const std::string& folder) {
  std::vector<ShaderMenuEntry> result;
  if (folder.empty()) {
    result.push_back({"Reset", "", "", "No shader: the picture\nas it is.", 0, 1});
  } else {
    // The parent of "a/b/c" is "a/b"; that of "a" is "", which opens the top level.
    const size_t slash = folder.rfind('/');
    result.push_back({"..", "", slash == std::string::npos ? std::string() : folder.substr(0, slash), "Up a folder.",
                      1, 0});
  }
  const std::string root = shaders_folder();
  if (root.empty()) return result;

  const fs::path listed = folder.empty() ? fs::path(root) : fs::path(root) / fs::path(folder);
  std::error_code error;
  fs::directory_iterator it(listed, error);
  // The reset or up row is already in the result, so the player can still leave a folder that has
  // vanished.
  if (error) return result;

  const std::string preset_help = folder.empty() ? std::string("Your shaders folder.") : folder + "/";
  std::vector<ShaderMenuEntry> folders;
  std::vector<ShaderMenuEntry> presets;
  // A failure while stepping ends the listing with what was collected.
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (!listable_name(name)) continue;
    // Joined with "/" on every platform, which the search for the parent above depends on.
    const std::string relative = folder.empty() ? name : folder + "/" + name;
    const fs::file_type type = entry_type(entry);
    if (type == fs::file_type::directory) {
      if (shader_folder_has_presets(entry, 0)) folders.push_back({name, "", relative, "A folder of presets.", 1, 0});
    } else if (type == fs::file_type::regular && shader_path_is_preset(entry.path())) {
      // The preset test has passed, so the name has an extension dot: "crt.v2.glslp" in folder "a"
      // gets the label "crt.v2" and the preset "user:a/crt.v2.glslp".
      presets.push_back({name.substr(0, extension_dot(name)), "user:" + relative, "", preset_help, 0, 0});
    }
  }
  // Directory iteration has no defined order, so each group is sorted by itself, keeping folders
  // ahead of presets.
  std::sort(folders.begin(), folders.end(), shader_menu_entry_less);
  std::sort(presets.begin(), presets.end(), shader_menu_entry_less);
  result.insert(result.end(), folders.begin(), folders.end());
  result.insert(result.end(), presets.begin(), presets.end());
  return result;
}
