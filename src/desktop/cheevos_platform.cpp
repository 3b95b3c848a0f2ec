#include "desktop/cheevos_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "desktop/cheevos.h"
#include "desktop/cheevos_login.h"
#include "platform/web_request.h"
#include "runtime/env.h"

namespace zan {

namespace {

constexpr const char* kPasswordVariable = "ZAN_RA_PASSWORD";

// The main thread's alone: taken in main, handed on by the platform set-up.
bool g_password_taken = false;
bool g_platform_ready = false;

std::string& password_holder() {
  static std::string* holder = new std::string;
  return *holder;
}

void wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace

bool cheevos_http_curl(const char* url, const char* post_data, const char* content_type, const char* user_agent,
                       int* status, std::string* body) {
  static std::once_flag once;
  static std::string* first_agent = new std::string;  // never destroyed: request threads outlive exit
  std::call_once(once, [&] { *first_agent = user_agent ? user_agent : ""; });
  std::string error;
  if (platform::web_request(url ? url : "", post_data, content_type, *first_agent, status, body, &error)) return true;
  std::fprintf(stderr, "cheevos: http: %s\n", error.c_str());
  std::fflush(stderr);
  return false;
}

void cheevos_log_line(const char* text) {
  std::fprintf(stderr, "[RetroAchievements] %s\n", text ? text : "");
  std::fflush(stderr);
}

void cheevos_take_password_from_environment() {
  if (g_password_taken) return;
  g_password_taken = true;
  char* value = const_cast<char*>(env_text(kPasswordVariable));  // wiped in place below
  if (!value) return;
  password_holder() = value;
  volatile char* p = value;
  for (size_t i = 0, n = std::strlen(value); i < n; ++i) p[i] = 0;
  ::unsetenv(kPasswordVariable);
}

void cheevos_password_back_to_environment() {
  std::string& password = password_holder();
  if (!password.empty()) ::setenv(kPasswordVariable, password.c_str(), 1);
}

void cheevos_platform_init() {
  if (g_platform_ready) return;
  g_platform_ready = true;
  cheevos_take_password_from_environment();
  cheevos_set_http(cheevos_http_curl);
  cheevos_set_message_fn(cheevos_log_line);
  // Before the first login: the client puts it into its user agent.
  cheevos_set_platform("Linux");
  std::string& password = password_holder();
  const char* user = env_text("ZAN_RA_USER");
  if (user && user[0] != '\0' && !password.empty())
    cheevos_login(user, password);
  else
    cheevos_login_saved();
  wipe(password);  // handed on (or of no use): no later run of ours gets it either
}

}  // namespace zan
