// The achievement glue as the game layer's frame driver calls it once a
// game frame (never during a look-ahead excursion), and its set-up on this
// system: the web-request function (libcurl), the log line, the platform
// name, and the first login from the environment (ZAN_RA_USER,
// ZAN_RA_PASSWORD) or from the saved token.
#pragma once
#include <cstdint>
#include <string>

namespace zan {

// Once per process, on the emulation thread; later calls return at once.
// Registers the functions, names the platform "Linux" and starts a password
// login when both variables are given (not empty), else the saved-token
// login. The password is wiped once it was handed on.
void cheevos_platform_init();
// With ZAN_RA_POPUP_PPM set, writes one card there as a binary PPM
// (transparent pixels magenta): ZAN_RA_POPUP_NOTICE "heading|text", else
// ZAN_RA_POPUP_MOD's "Mod Loaded" card, else a sample unlock card, with the
// badge ZAN_RA_POPUP_BADGE as icon. Once per process; tries again on later
// calls while the badge or the card is not ready.
void cheevos_popup_test();
// The menu's wish for a login it cannot ask for itself; taking it clears
// it (the frame driver then says how to log in through the environment).
bool cheevos_take_login_request();
// The per-frame pump, with the runner's frame number: shows the front
// notice, starts the game load once per login, and runs the client at most
// once per frame number, resetting it when frame numbers jump.
void cheevos_frame(uint64_t frame);

// The program's web-request function (the CheevosHttpFn form), on the
// platform's HTTPS transport: a POST whenever post_data is not null, the
// content type as the only added header, the first call's user agent for
// every call. True when a response arrived (an HTTP error status too);
// false after one line "cheevos: http: ..." that names at most the host and
// libcurl's code.
bool cheevos_http_curl(const char* url, const char* post_data, const char* content_type, const char* user_agent,
                       int* status, std::string* body);

// "[RetroAchievements] <text>" on standard error: the message function.
void cheevos_log_line(const char* text);

// Called by main before anything can start a child: takes ZAN_RA_PASSWORD
// into a private copy, overwrites its value where it stands (the initial
// environment stays readable by others in /proc/<pid>/environ) and unsets
// it, so no child ever sees it. Only the first call acts.
void cheevos_take_password_from_environment();
// Before this program starts itself again: puts the password back into the
// environment when it is still unused, so the new run can log in with it.
void cheevos_password_back_to_environment();

}  // namespace zan
