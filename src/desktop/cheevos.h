// The achievements glue: the one achievement client of the process, the
// functions the platform set-up registers (web requests, plain messages,
// popups, the platform text), the server call that answers each of the
// client's requests on a thread of its own, the guest-memory reader the
// achievements are evaluated against, and the change counter by which the
// menu notices that anything about achievements moved.
//
// Everything here may be used from any thread. `g_cheevos_mutex` guards the
// shared record and is held only for short copies: never while the client,
// a registered function or a response callback runs.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/cheevos_client_layer.h"

namespace zan {

// The product name that begins every user agent of ours.
constexpr const char* kCheevosProductName = "AshgroveRecomp";

// One HTTP exchange: a POST when post_data is not null (even empty), a GET
// otherwise; content_type null for none. True when a response arrived, with
// its status and whole body; false when none did.
using CheevosHttpFn = bool (*)(const char* url, const char* post_data, const char* content_type,
                               const char* user_agent, int* status, std::string* body);
// Shows or logs a notice as plain text, where no popup sink is registered.
using CheevosMessageFn = void (*)(const char* text);
// Receives a finished popup, width x height words 0xAARRGGBB row by row;
// the pixels are the caller's, so the sink copies what it keeps.
using PopupSink = void (*)(const uint32_t* pixels, int width, int height);

// Lives on the heap and is never destroyed: detached request threads may
// still take it while the process ends.
extern std::mutex& g_cheevos_mutex;

// 0 logged out, 1 logging in, 2 logged in, 3 failed (wrong credentials,
// expired token, no answer, no web-request function).
using CheevosLoginState = int32_t;
constexpr CheevosLoginState kLoggedOut = 0;
constexpr CheevosLoginState kLoggingIn = 1;
constexpr CheevosLoginState kLoggedIn = 2;
constexpr CheevosLoginState kLoginFailed = 3;

// One queued notice for the player.
struct CheevosNotice {
  std::string title;
  std::string second_line;  // the card's line beside the heading
  std::string text;
  std::string badge;         // a badge name, "user-" + name for an avatar, or empty
  uint64_t first_frame = 0;  // when it first reached the front; 0 until then
};

// What `g_cheevos_mutex` guards. The achievements glue's own record; other
// parts go through the functions below.
struct CheevosShared {
  achievement_client::Client* client = nullptr;
  CheevosHttpFn http = nullptr;
  CheevosMessageFn message = nullptr;
  PopupSink popup_sink = nullptr;
  std::string platform;
  std::string user_agent;  // fixed when the client is made
  CheevosLoginState login_state = kLoggedOut;
  std::string status;  // the line the menu shows under the achievements heading
  bool game_loaded = false;
  bool game_load_started = false;  // begun (or refused) for the current login
  // The service's MD5 of the clean cartridge image of this release, fixed
  // when the program is configured; empty when it was not given.
  std::string game_identity;
  std::deque<CheevosNotice> notices;
};
CheevosShared& cheevos_shared();

// The one client, made and configured on first use (softcore, official
// achievements only, warnings logged); null when it could not be made, and
// a later call tries again.
achievement_client::Client* cheevos_client();

// Each stores its function (null clears it).
void cheevos_set_http(CheevosHttpFn fn);
void cheevos_set_message_fn(CheevosMessageFn fn);
void cheevos_set_popup_sink(PopupSink sink);
// The platform named in the user agent; null is the empty text. Only a
// platform set before the client is made reaches the user agent.
void cheevos_set_platform(const char* text);

// A plain GET through the registered function with the user agent
// "AshgroveRecomp", on the caller's thread; false without a function.
bool cheevos_http_get(const char* url, int* status, std::string* body);

// The client's server call: returns at once; the exchange and the
// callback run on a detached thread of their own.
void server_call(const achievement_client::ServerRequest* request, achievement_client::ServerCallback callback,
                 void* callback_data, achievement_client::Client* client);

// The client's flat map of this console: 0x000000-0x007FFF internal work
// RAM, 0x008000-0x047FFF external work RAM, 0x048000-0x057FFF the save
// range (read as zeros), nothing above. Reads the running console without
// a lock; 0 while none runs.
uint32_t cheevos_read_memory(uint32_t address, uint8_t* buffer, uint32_t count);

// The client's log line: "rcheevos: " and the message on standard error.
void cheevos_log(const char* message);

// The change counter: moves whenever anything the menu shows about
// achievements changed; never reset.
int cheevos_change_count();
void cheevos_note_change();

// "AshgroveRecomp/1.0.0", " (platform)" when there is one, " clause" when
// there is one.
std::string cheevos_compose_user_agent(const std::string& platform, const char* clause);
// The user agent in use; empty before the client exists.
std::string cheevos_user_agent();

// The client's event handler.
void on_client_event(const achievement_client::Event* event, achievement_client::Client* client);

// The glue's calls into the in-game menu: its card painters and its select
// sound. Filled with the real ones; tests put their own in place with
// ScopedCalls (runtime/scoped_calls.h).
struct CheevosMenuCalls {
  std::vector<uint32_t>& (*menu_art_notice_card)(std::vector<uint32_t>& pixels, const char* heading,
                                                 const char* right_text, const char* body, const uint32_t* icon,
                                                 int& width, int& height);
  void (*menu_art_unlock_card)(std::vector<uint32_t>& pixels, const char* title, unsigned points,
                               const uint32_t* badge, int& width, int& height);
  void (*menu_sound_select)();
};
CheevosMenuCalls& cheevos_menu_calls();

}  // namespace zan
