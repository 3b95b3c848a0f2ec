// The achievements glue's set-up on this system: the web-request function
// (libcurl), the log line, the platform name, and the first login from the
// environment (ZAN_RA_USER, ZAN_RA_PASSWORD) or from the saved token.
#pragma once
#include <string>

namespace zan {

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

// Once per process, on the emulation thread (the frame hook calls it every
// game frame): registers the functions, names the platform "Linux" and
// starts a password login when both variables are given (not empty), else
// the saved-token login. The password is wiped once it was handed on.
void cheevos_platform_init();

// Called by main before anything can start a child: takes ZAN_RA_PASSWORD
// into a private copy, overwrites its value where it stands (the initial
// environment stays readable by others in /proc/<pid>/environ) and unsets
// it, so no child ever sees it. Only the first call acts.
void cheevos_take_password_from_environment();
// Before this program starts itself again: puts the password back into the
// environment when it is still unused, so the new run can log in with it.
void cheevos_password_back_to_environment();

}  // namespace zan
