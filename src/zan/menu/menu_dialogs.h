// The in-game menu's dialogs that other subsystems open.
#pragma once

namespace zan {

// The "Shaders" dialog after a shader import or download: with an error
// text, that text; otherwise how many presets came from `folder` (either may
// be null). Any thread; it takes the menu's lock.
void menu_shader_import_result(int count, const char* folder, const char* error);

}  // namespace zan
