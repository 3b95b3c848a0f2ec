// The shader browser's rows (a folder of the shaders folder, the chosen
// preset's heading and the folder and pack actions) and the parameters
// page's rows, with their value texts.
#include "zan/menu/shader_pages.h"

#include <memory>
#include <string>
#include <vector>

#include "host/shader_browser.h"
#include "host/shader_pack.h"
#include "host/shader_settings.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_pages.h"
#include "zan/menu/menu_state.h"
#include "zan/menu/menu_text.h"
#include "host/shader_folder.h"

namespace zan {

namespace {

// Rows point into these, one allocation each; freed at each rebuild.
std::vector<std::unique_ptr<std::string>> g_browser_texts;
// Kept apart from the browser's texts, so that rebuilding one page leaves the pointers in the
// other page's rows valid.
std::vector<std::unique_ptr<std::string>> g_param_texts;

// The returned pointer lasts until `texts` is cleared. Growing the vector moves the unique_ptrs
// but not the strings they own; with plain strings in the vector, a short text stored inside its
// string object would move and leave the row's pointer dangling.
const char* keep(std::vector<std::unique_ptr<std::string>>& texts, std::string text) {
  texts.push_back(std::make_unique<std::string>(std::move(text)));
  return texts.back()->c_str();
}

// Callers pass a `keep_count` of one less than `limit`, so the result with its dot is no longer
// than the limit: 30 characters with 26 and 25 become 25 and a dot.
std::string shortened(const std::string& s, size_t limit, size_t keep_count) {
  return s.size() > limit ? s.substr(0, keep_count) + "." : s;
}

// The row stores i, by which choose_shader_entry() and shader_row_value() find the entry again.
// Rows and g_shader_entries must therefore be replaced together.
void entry_row(size_t i) {
  const ShaderMenuEntry& entry = g_shader_entries[i];
  g_shader_rows.push_back({RowKind::ShaderEntry, static_cast<int32_t>(i),
                           keep(g_browser_texts, shortened(entry.label, 26, 25)), keep(g_browser_texts, entry.help)});
}

}  // namespace

void build_shader_page() {
  g_shader_rows_stale = false;
  g_shader_rows_status = static_cast<int>(shader_pages_calls().shader_screen_status(g_shader_screen));
  // The rows go before the texts, so no row is left pointing at a freed string.
  g_shader_rows.clear();
  g_browser_texts.clear();
  g_shader_entries = shader_pages_calls().shader_browse(g_shader_browse_dir);

  const bool in_folder = !g_shader_browse_dir.empty();
  g_shader_rows.push_back({RowKind::Back, 0, "Back", in_folder ? "Up a folder." : "Return to the display options."});
  // Inside a folder the page is just Back and the entries. The chosen preset's group and the
  // import, folder and pack actions belong to the root.
  if (in_folder) {
    for (size_t i = 0; i < g_shader_entries.size(); ++i) entry_row(i);
    return;
  }
  // With a preset chosen, its reset entry is listed in this group. Without one the root shows no
  // reset entry at all, as the later loop skips it.
  if (!shader_pages_calls().shader_preset_setting(g_shader_screen).empty()) {
    const std::string label = shortened(shader_pages_calls().shader_preset_label(g_shader_screen), 22, 21);
    // At most 22 characters with two more on each side make 26, the same limit as an entry's
    // label.
    g_shader_rows.push_back({RowKind::Heading, 0, keep(g_browser_texts, "- " + label + " -"), nullptr});
    if (!shader_pages_calls().shader_params_list(g_shader_screen).empty())
      g_shader_rows.push_back(
          {RowKind::OpenPage, ShaderParams, "Parameters", "The running shader's settings:\nits own sliders."});
    for (size_t i = 0; i < g_shader_entries.size(); ++i)
      if (g_shader_entries[i].is_reset) entry_row(i);
  }
  g_shader_rows.push_back({RowKind::Heading, 0, "- Shaders -", nullptr});
  for (size_t i = 0; i < g_shader_entries.size(); ++i)
    if (!g_shader_entries[i].is_reset) entry_row(i);
  if (g_menu_host_hooks.import_shaders)
    g_shader_rows.push_back(
        {RowKind::ImportShaders, 0, "Import Folder...", "Copy a folder of RetroArch GLSL\nshaders (.glslp) into the game."});
  // With no shaders folder there is nowhere to open or to unpack into, so both rows are left out.
  if (!shader_pages_calls().shaders_folder().empty()) {
    g_shader_rows.push_back(
        {RowKind::OpenShaderFolder, 0, "Open Folder", "Your shaders folder: put\nRetroArch .glslp presets in it."});
    g_shader_rows.push_back(
        {RowKind::ShaderPack, 0,
         shader_pages_calls().shader_pack_installed() ? "Update Shader Pack" : "Download Shader Pack",
         keep(g_browser_texts, std::string("libretro's GLSL shaders (27 MB)\nfrom ") + shader_pack_host() + ".")});
  }
}

void build_shader_params_page() {
  g_shader_params_stale = false;
  g_shader_param_rows.clear();
  g_param_texts.clear();
  g_shader_param_names.clear();
  g_shader_param_rows.push_back({RowKind::Back, 0, "Back", "Return to the shaders."});
  const std::vector<ShaderParamRow> params = shader_pages_calls().shader_params_list(g_shader_screen);
  for (size_t j = 0; j < params.size(); ++j) {
    const ShaderParamRow& param = params[j];
    const std::string& title = param.label.empty() ? param.name : param.label;
    // Added in step with the rows, so that a row's argument j finds its name here. The name is
    // what later lookups use, since they fetch the parameter list afresh.
    g_shader_param_names.push_back(param.name);
    const char* name = keep(g_param_texts, shortened(title, 22, 21));
    const char* help = keep(g_param_texts, title.substr(0, 31) + "\n" + format_number(param.minimum) + " to " +
                                               format_number(param.maximum) + ", default " +
                                               format_number(param.default_value) + ".");
    g_shader_param_rows.push_back({RowKind::ShaderParam, static_cast<int32_t>(j), name, help});
  }
  // The heading takes the place of the reset row, which would have nothing to reset.
  if (params.empty())
    g_shader_param_rows.push_back({RowKind::Heading, 0, "- No parameters -", nullptr});
  else
    g_shader_param_rows.push_back({RowKind::ResetShaderParams, 0, "Reset All", "Every value back to the\npreset's own."});
}

// Reads the current state at each call, so a changed slider or download state shows without
// rebuilding the rows. Kinds other than these three give an empty text.
std::string shader_row_value(const Row& row) {
  switch (row.kind) {
    case RowKind::ShaderEntry: {
      if (row.arg < 0 || static_cast<size_t>(row.arg) >= g_shader_entries.size()) return {};
      const ShaderMenuEntry& entry = g_shader_entries[row.arg];
      if (entry.is_folder) return ">";
      if (entry.is_reset) return {};
      // The status below belongs to the screen's chosen preset, so the other presets' rows must
      // return before it is read.
      if (entry.preset != shader_pages_calls().shader_preset_setting(g_shader_screen)) return {};
      const ShaderStatus status = shader_pages_calls().shader_screen_status(g_shader_screen);
      if (status < 0) return "Failed";
      if (status == kShaderRequested) return "...";
      return "On";
    }
    case RowKind::ShaderPack: {
      const int busy = shader_pages_calls().shader_pack_download_busy();
      if (busy == 1) return "...";
      if (busy == 2) return "Unpacking";
      return ">";
    }
    case RowKind::ShaderParam: {
      if (row.arg < 0 || static_cast<size_t>(row.arg) >= g_shader_param_names.size()) return {};
      const std::string& name = g_shader_param_names[row.arg];
      // Searches by name because the fresh list may differ from the one the rows were built from.
      // A parameter that is gone gives an empty text, not a neighbour's value.
      for (const ShaderParamRow& param : shader_pages_calls().shader_params_list(g_shader_screen))
        if (param.name == name) return format_number(param.value);
      return {};
    }
    default: return {};
  }
}

ShaderPagesCalls& shader_pages_calls() {
  static ShaderPagesCalls calls{.shader_screen_status = shader_screen_status,
                                .shader_pack_download_busy = shader_pack_download_busy,
                                .shader_preset_setting = shader_preset_setting,
                                .shaders_folder = shaders_folder,
                                .shader_browse = shader_browse,
                                .shader_preset_label = shader_preset_label,
                                .shader_params_list = shader_params_list,
                                .shader_pack_installed = shader_pack_installed};
  return calls;
}

}  // namespace zan
