// The shader browser and the shader parameters page, built at run time from
// the shader back end; with `g_menu_mutex` held.
#pragma once
#include <string>

namespace zan {

struct Row;

// Value texts of the `ShaderEntry`, `ShaderPack` and `ShaderParam` rows.
std::string shader_row_value(const Row& row);

}  // namespace zan
