// The Achievements page, rebuilt from the achievement client's state, and
// the menu's own login form. Everything here runs with `g_menu_mutex` held.
#pragma once
#include <string>

namespace zan {

struct Row;

// The value text of an `Achievement` row, from a fresh client status.
std::string achievement_value(const Row& row);
// Opens the login form: the old password wiped, the remembered user name
// filled in, the menu opened, the front end's text input grabbed.
void login_open();

}  // namespace zan
