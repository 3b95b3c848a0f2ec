// The player's side of the achievement client: logging in with a name and
// password or with the saved token, logging out, loading the game on the
// service once logged in (or refusing to: with a mod, and always in the
// Japanese release's program), the per-frame pump, and the state the menu
// shows as one record.
#pragma once
#include <cstdint>
#include <string>

#include "desktop/cheevos.h"
#include "desktop/cheevos_platform.h"

namespace zan {

// The achievements state as the menu shows it; the texts are the record's.
struct CheevosStatus {
  CheevosLoginState state = kLoggedOut;
  std::string user;     // display name, else user name; empty when nobody is logged in
  std::string message;  // the status text
  bool game_loaded = false;
  // The game's, filled only while it is loaded.
  std::string title;
  uint32_t unlocked = 0;
  uint32_t total = 0;
  uint32_t points_unlocked = 0;
  uint32_t points_total = 0;
  uint32_t score = 0;  // the user's softcore score
};

// Starts a password login and returns at once. The password goes to the
// client for the one request and is kept nowhere here.
void cheevos_login(const std::string& user, const std::string& password);
// Once per process: starts a token login from the saved login, if any.
void cheevos_login_saved();
void cheevos_logout();
// The menu's wish for a login it cannot ask for itself (taken by
// cheevos_take_login_request, cheevos_platform.h).
void cheevos_request_login();
CheevosStatus cheevos_status();
// The per-frame pump is cheevos_frame, in cheevos_platform.h.

// Starts (or refuses) the game load of the current login; true when it
// acted now, false when not logged in or already done for this login.
bool cheevos_begin_game_load(achievement_client::Client* client);

// The client's completions. A non-null userdata marks a password login,
// whose token is then saved.
void on_login_done(int result, const char* error_message, achievement_client::Client* client, void* userdata);
void on_game_loaded(int result, const char* error_message, achievement_client::Client* client, void* userdata);

}  // namespace zan
