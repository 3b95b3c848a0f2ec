// Logins, logout, the status record and the login request.
#include "desktop/cheevos_login.h"

#include <atomic>
#include <cstdio>

#include "desktop/cheevos_notices.h"
#include "desktop/cheevos_token_file.h"
#include "runtime/memory.h"

namespace zan {

namespace {

// Set by cheevos_request_login and cleared by the exchange in cheevos_take_login_request; atomic,
// so neither needs the mutex.
std::atomic<bool> g_login_requested{false};
// Stays true for the life of the process, whether or not the first attempt found a saved login.
std::atomic<bool> g_saved_login_attempted{false};

// Marks a password login's completion: its token is saved.
char g_password_login_mark;

// Starts a login when a web-request function is there; false otherwise.
bool enter_logging_in() {
  // The test for the web-request function and the change to kLoggingIn share one lock, so the
  // state does not say a login is running when no request could be sent.
  std::lock_guard<std::mutex> lock(g_cheevos_mutex);
  CheevosShared& shared = cheevos_shared();
  if (!shared.http) return false;
  shared.login_state = kLoggingIn;
  shared.status = "Logging in...";
  return true;
}

}  // namespace

// Reports a missing web-request function as a failed login, since the player asked for this one.
// on_login_done receives the outcome; the address of g_password_login_mark tells it that this was
// a password login, and what the mark holds does not matter.
void cheevos_login(const std::string& user, const std::string& password) {
  achievement_client::Client* client = cheevos_client();
  if (!client) return;
  if (!enter_logging_in()) {
    {
      std::lock_guard<std::mutex> lock(g_cheevos_mutex);
      cheevos_shared().login_state = kLoginFailed;
      cheevos_shared().status = "no network on this build";
    }
    cheevos_note_change();
    return;
  }
  // Announced before the request starts, so that "Logging in..." is not reported after a
  // completion that arrives at once.
  cheevos_note_change();
  achievement_client::begin_login_with_password(client, user.c_str(), password.c_str(), on_login_done,
                                                &g_password_login_mark);
}

void cheevos_login_saved() {
  // exchange returns the old value, so the first call gets false and goes on while later ones
  // leave here, even when two threads call together.
  if (g_saved_login_attempted.exchange(true)) return;
  SavedLogin saved;
  if (!read_saved_login(saved)) return;
  achievement_client::Client* client = cheevos_client();
  if (!client) return;
  // Without a web-request function the state stays as it was; nobody asked for this login, so no
  // failure is shown.
  if (!enter_logging_in()) return;
  cheevos_note_change();
  // The null userdata marks a token login: on_login_done then does not write the token back, and
  // deletes the saved login if the server turns it down.
  achievement_client::begin_login_with_token(client, saved.user.c_str(), saved.token.c_str(), on_login_done, nullptr);
}

// Finishes both kinds of login. Success stores the new state and may start the game load, failure
// sets a status and queues a notice, and an aborted request leaves the shared state alone.
void on_login_done(int result, const char* error_message, achievement_client::Client* client, void* userdata) {
  const bool password_login = userdata != nullptr;
  // A newer login or a logout replaced this one: the state is theirs.
  if (result == achievement_client::kAborted) {
    cheevos_note_change();
    return;
  }
  if (result == achievement_client::kOk) {
    achievement_client::User user;
    const bool have_user = client && achievement_client::get_user_info(client, user);
    // Written before the mutex is taken, so the file access does not hold up the emulation thread,
    // which locks it in cheevos_frame.
    if (have_user && password_login) write_saved_login(user.username, user.token);
    {
      std::lock_guard<std::mutex> lock(g_cheevos_mutex);
      CheevosShared& shared = cheevos_shared();
      // Both fields must be set before cheevos_begin_game_load runs below: it returns false unless
      // the state is kLoggedIn and the flag is clear. Clearing the flag gives this login a load of
      // its own.
      shared.login_state = kLoggedIn;
      shared.game_load_started = false;
      shared.status.clear();
    }
    if (have_user) {
      std::fprintf(stderr, "cheevos: logged in as %s\n", user.display_name.c_str());
      std::fflush(stderr);
    }
    // With a game running the load starts now; else the first frame does it.
    if (current_bus()) cheevos_begin_game_load(client);
  } else {
    // The menu's status uses fixed wording for the known results, while the notice further down
    // carries the client's own message.
    std::string status;
    switch (result) {
      case achievement_client::kInvalidCredentials: status = "Wrong name or password."; break;
      case achievement_client::kExpiredToken: status = "The saved login expired."; break;
      case achievement_client::kNoResponse: status = "No answer from the server."; break;
      default: status = error_message && *error_message ? error_message : "Login failed."; break;
    }
    {
      std::lock_guard<std::mutex> lock(g_cheevos_mutex);
      cheevos_shared().login_state = kLoginFailed;
      cheevos_shared().status = status;
    }
    queue_notice("RetroAchievements",
                 std::string("Login failed: ") + (error_message && *error_message ? error_message : "no answer"), "",
                 "");
    // The file goes only when the server rejected the saved token. After kNoResponse it stays, so
    // the next run can try it again; a mistyped password does not touch it either.
    if (!password_login &&
        (result == achievement_client::kExpiredToken || result == achievement_client::kInvalidCredentials))
      delete_saved_login();
  }
  cheevos_note_change();
}

void cheevos_logout() {
  achievement_client::Client* client = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_cheevos_mutex);
    CheevosShared& shared = cheevos_shared();
    // The state changes before the client is told, so a cheevos_frame that takes the lock after
    // this sees kLoggedOut and no longer runs the client.
    shared.login_state = kLoggedOut;
    shared.game_loaded = false;
    shared.status.clear();
    shared.game_load_started = false;
    client = shared.client;
  }
  // Called without the lock, because an unload can end a pending load with kAborted. The game is
  // unloaded while its user is still logged in.
  if (client) {
    achievement_client::unload_game(client);
    achievement_client::logout(client);
  }
  // Runs without a client too, so a logout also forgets a login that was saved but not used in
  // this run.
  delete_saved_login();
  cheevos_note_change();
  queue_notice("RetroAchievements", "Logged out.", "", "");
}

void cheevos_request_login() { g_login_requested.store(true); }

// Reading and clearing are one atomic step, so one request is handed out once and a request made
// just afterwards is kept for the next call.
bool cheevos_take_login_request() { return g_login_requested.exchange(false); }

// Copies the shared fields under the lock and asks the client after releasing it. Without a client
// the user, score and counts keep their defaults.
CheevosStatus cheevos_status() {
  CheevosStatus status;
  achievement_client::Client* client = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_cheevos_mutex);
    const CheevosShared& shared = cheevos_shared();
    status.state = shared.login_state;
    status.message = shared.status;
    status.game_loaded = shared.game_loaded;
    client = shared.client;
  }
  if (!client) return status;
  achievement_client::User user;
  if (achievement_client::get_user_info(client, user)) {
    status.user = user.display_name.empty() ? user.username : user.display_name;
    status.score = user.score_softcore;
  }
  // Until on_game_loaded has set the flag, the title stays empty and the counts stay zero.
  if (status.game_loaded) {
    achievement_client::Game game;
    if (achievement_client::get_game_info(client, game)) status.title = game.title;
    achievement_client::UserGameSummary summary;
    achievement_client::get_user_game_summary(client, summary);
    status.unlocked = summary.num_unlocked_achievements;
    status.total = summary.num_core_achievements;
    status.points_unlocked = summary.points_unlocked;
    status.points_total = summary.points_core;
  }
  return status;
}

}  // namespace zan
