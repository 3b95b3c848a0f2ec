// The client's handle, its configuration, the request plumbing, logging in
// and out, and the picture addresses.
#include "desktop/cheevos_client_layer.h"

#include <rcheevos/rc_api_runtime.h>
#include <rcheevos/rc_api_user.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "desktop/cheevos_client_core.h"

#ifndef ASHGROVE_RCHEEVOS_VERSION
#define ASHGROVE_RCHEEVOS_VERSION ""
#endif

namespace achievement_client {
namespace detail {

// The trigger runtime lives exactly as long as its Core. Requests in flight share ownership of the
// Core, so the runtime can outlast the Client handle.
Core::Core() { rc_runtime_init(&runtime); }
Core::~Core() { rc_runtime_destroy(&runtime); }

// Takes no lock of its own: logout already holds core.mutex when it calls this, and a std::mutex
// locked twice by one thread would deadlock.
void clear_game_locked(Core& core) {
  ++core.game_generation;
  core.game_state = kGameNone;
  core.game = Game{};
  core.achievements.clear();
  // Destroying drops whatever the runtime had activated; the init straight after leaves it valid
  // for the next game and for the destroy in ~Core.
  rc_runtime_destroy(&core.runtime);
  rc_runtime_init(&core.runtime);
}

std::shared_ptr<Core> core_of(Client* client) { return client ? client->core : nullptr; }

namespace {

// Carries a request's context through the C callback's void pointer. The shared_ptr keeps the Core
// and its mutex alive even if destroy deletes the Client before the answer arrives.
struct PendingCall {
  std::shared_ptr<Core> core;
  std::function<void(Core&, const Reply&)> on_reply;
};

// Takes back ownership of the PendingCall that send_request released. A second delivery would use
// freed memory and a missing one would leak the call, hence the rule of exactly one callback.
void deliver(const ServerResponse* response, void* callback_data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(callback_data));
  Reply reply;
  // An HTTP error with a body still counts as answered: a 404 page gives answered with status 404,
  // while a null body with status -2 leaves answered unset and only records the -2.
  if (response && response->body && response->http_status_code >= 0) {
    reply.answered = true;
    reply.status = response->http_status_code;
    reply.body.assign(response->body, response->body_length);
  } else if (response) {
    reply.status = response->http_status_code;
  }
  {
    // The lock must end before on_reply runs, because the login handler locks the same mutex.
    // After destroy the reply is dropped here and the completion is not called.
    std::lock_guard<std::mutex> lock(call->core->mutex);
    if (call->core->destroyed) return;
  }
  call->on_reply(*call->core, reply);
}

}  // namespace

// Copies the function and handle under the lock, then calls without it. The request's strings stay
// the caller's, and begin_login frees them as soon as this returns, so a server-call function that
// works later needs its own copies.
void send_request(const std::shared_ptr<Core>& core, const rc_api_request_t& request,
                  std::function<void(Core&, const Reply&)> on_reply) {
  ServerCallFn server_call = nullptr;
  Client* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    server_call = core->server_call;
    handle = core->handle;
  }
  auto* call = new PendingCall{core, std::move(on_reply)};
  const ServerRequest server_request{request.url, request.post_data,
                                     request.post_data ? "application/x-www-form-urlencoded" : nullptr};
  server_call(&server_request, deliver, call, handle);
}

// Sorts a reply into one result code, testing in order for no answer, an unreadable answer and a
// refusal. The message is copied into a string, so it stays valid after the caller destroys the
// parsed response.
int reply_outcome(const Reply& reply, int parse_result, const rc_api_response_t& response, std::string& message) {
  message.clear();
  if (!reply.answered) {
    message = "No response from server";
    return kNoResponse;
  }
  if (parse_result != RC_OK) {
    // A proxy's or server's error page: the service itself did not answer.
    if (reply.status >= 500 || reply.status == 429) {
      message = "No response from server";
      return kNoResponse;
    }
    message = rc_error_str(parse_result);
    return parse_result;
  }
  if (!response.succeeded) {
    message = response.error_message && *response.error_message ? response.error_message : "refused";
    return kApiFailure;
  }
  return kOk;
}

namespace {

// The position just after `"name":` at the top level of the answer, or npos.
size_t field_value(const std::string& body, const char* name) {
  // The quotes belong to the search key, so looking for Score does not stop inside
  // "SoftcoreScore".
  const std::string key = std::string("\"") + name + "\"";
  size_t at = 0;
  while ((at = body.find(key, at)) != std::string::npos) {
    size_t p = at + key.size();
    while (p < body.size() && std::isspace(static_cast<unsigned char>(body[p]))) ++p;
    // Requiring the colon skips a string value that equals the name: in {"a":"Code","Code":"x"}
    // the first match is passed over. The position returned may equal body.size(), which callers
    // check before reading.
    if (p < body.size() && body[p] == ':') {
      ++p;
      while (p < body.size() && std::isspace(static_cast<unsigned char>(body[p]))) ++p;
      return p;
    }
    at += key.size();
  }
  return std::string::npos;
}

}  // namespace

// Accepts only a value that starts with a digit, so a quoted or negative number fails. On failure
// out keeps its old value, which lets callers preset a default.
bool json_unsigned_field(const std::string& body, const char* name, uint32_t& out) {
  size_t p = field_value(body, name);
  if (p == std::string::npos || p >= body.size() || !std::isdigit(static_cast<unsigned char>(body[p]))) return false;
  uint64_t value = 0;
  while (p < body.size() && std::isdigit(static_cast<unsigned char>(body[p]))) {
    value = value * 10 + static_cast<uint64_t>(body[p] - '0');
    // Checked after every digit, so value never exceeds 4294967295 before the next multiplication
    // and the 64-bit sum cannot wrap. 4294967296 is refused at its last digit.
    if (value > UINT32_MAX) return false;
    ++p;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

bool json_string_field(const std::string& body, const char* name, std::string& out) {
  size_t p = field_value(body, name);
  if (p == std::string::npos || p >= body.size() || body[p] != '"') return false;
  std::string text;
  // out is written only once the closing quote is found; text that breaks off early returns false
  // and leaves out alone.
  for (++p; p < body.size(); ++p) {
    if (body[p] == '"') {
      out = text;
      return true;
    }
    // Steps over the backslash and keeps the character behind it, so the escaped quote in a\"b
    // does not end the text.
    if (body[p] == '\\' && p + 1 < body.size()) ++p;
    text.push_back(body[p]);
  }
  return false;
}

// Call without core.mutex held, since it locks it to read the settings. Higher levels are more
// detailed: with the level set to 2, a message of level 3 is dropped.
void log_message(Core& core, int level, const char* format, ...) {
  LogFn log = nullptr;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    if (level > core.log_level) return;
    log = core.log;
  }
  if (!log) return;
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 511 characters; vsnprintf still terminates them.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log(text);
}

// The handler runs after the lock is released, so it may call back into the client. Callers must
// not hold core.mutex either.
void raise_event(Core& core, const Event& event) {
  EventHandler handler = nullptr;
  Client* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    if (core.destroyed) return;
    handler = core.handler;
    handle = core.handle;
  }
  if (handler) handler(&event, handle);
}

}  // namespace detail

using detail::Core;
using detail::core_of;

Client* create(ReadMemoryFn read_memory, ServerCallFn server_call) {
  if (!read_memory || !server_call) return nullptr;
  auto* client = new Client{std::make_shared<Core>()};
  // A plain back pointer, passed to the callbacks. No lock is needed yet, as no other thread can
  // know the new client.
  client->core->handle = client;
  client->core->read_memory = read_memory;
  client->core->server_call = server_call;
  return client;
}

void destroy(Client* client) {
  if (!client) return;
  {
    // The inner scope must close before the delete: that may release the last reference to the
    // Core, and the guard would then unlock a mutex that no longer exists.
    std::lock_guard<std::mutex> lock(client->core->mutex);
    client->core->destroyed = true;
    client->core->handle = nullptr;
  }
  delete client;
}

void enable_logging(Client* client, int level, LogFn log) {
  if (!client) return;
  std::lock_guard<std::mutex> lock(client->core->mutex);
  client->core->log_level = level;
  client->core->log = log;
}

void set_event_handler(Client* client, EventHandler handler) {
  if (!client) return;
  std::lock_guard<std::mutex> lock(client->core->mutex);
  client->core->handler = handler;
}

void set_hardcore_enabled(Client* client, int enabled) {
  if (!client) return;
  std::lock_guard<std::mutex> lock(client->core->mutex);
  client->core->hardcore = enabled ? 1 : 0;
}

void set_unofficial_enabled(Client* client, int enabled) {
  if (!client) return;
  std::lock_guard<std::mutex> lock(client->core->mutex);
  client->core->unofficial = enabled ? 1 : 0;
}

size_t get_user_agent_clause(Client*, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  const char* version = ASHGROVE_RCHEEVOS_VERSION;
  if (!*version) {
    buffer[0] = '\0';
    return 0;
  }
  const int n = std::snprintf(buffer, size, "rcheevos/%s", version);
  if (n < 0) return 0;
  // snprintf returns the length the full text needs, not what it wrote. A text of 12 characters in
  // a buffer of 8 leaves 7 characters and a NUL, and 7 is returned.
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

namespace {

// The service tells an expired token from wrong credentials by the code of
// its refusal; older answers carry only the text.
int refused_login_result(const std::string& body, const std::string& message) {
  // An absent or unfamiliar code falls through to the text search, where anything that does not
  // mention "expired" counts as wrong credentials.
  std::string code;
  if (detail::json_string_field(body, "Code", code)) {
    if (code == "expired_token") return kExpiredToken;
    if (code == "invalid_credentials") return kInvalidCredentials;
  }
  std::string lower = message;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("expired") != std::string::npos ? kExpiredToken : kInvalidCredentials;
}

// Shared by both logins; the one not in use passes null for its secret. Bad arguments or a failed
// request build call the callback on the caller's thread before this returns, otherwise it runs
// when the reply is delivered.
void begin_login(Client* client, const char* username, const char* password, const char* token, CallbackFn callback,
                 void* userdata) {
  std::shared_ptr<Core> core = core_of(client);
  if (!core) return;
  const char* secret = password ? password : token;
  if (!username || !*username || !secret || !*secret) {
    if (callback) callback(kInvalidState, password ? "username and password are required"
                                                   : "username and token are required", client, userdata);
    return;
  }
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    // Each attempt draws a new number, which makes older ones stale. If login A draws 5 and login
    // B 6, A's answer finds 6, leaves the state to B and reports kAborted.
    generation = ++core->user_generation;
    core->user_state = detail::kUserLoggingIn;
    core->user = User{};
  }
  rc_api_login_request_t params{};
  params.username = username;
  params.password = password;
  params.api_token = token;
  rc_api_request_t request{};
  const int built = rc_api_init_login_request(&request, &params);
  if (built != RC_OK) {
    {
      std::lock_guard<std::mutex> lock(core->mutex);
      // Another thread may have started a newer login since the lock was released; its state must
      // not be reset.
      if (core->user_generation == generation) core->user_state = detail::kUserNone;
    }
    if (callback) callback(built, rc_error_str(built), client, userdata);
    return;
  }
  // Captures no Client pointer, because the client may be gone by then; the handle is read from
  // the Core when the reply arrives.
  send_request(core, request, [generation, callback, userdata](Core& c, const detail::Reply& reply) {
    rc_api_login_response_t response{};
    const int parsed = rc_api_process_login_response(&response, reply.body.c_str());
    std::string message;
    int result = detail::reply_outcome(reply, parsed, response.response, message);
    if (result == kApiFailure) result = refused_login_result(reply.body, message);
    User user;
    if (result == kOk) {
      // The response owns these strings, so they are copied before it is destroyed below.
      user.username = response.username ? response.username : "";
      user.display_name = response.display_name && *response.display_name ? response.display_name : user.username;
      user.token = response.api_token ? response.api_token : "";
      user.score = response.score;
      user.num_unread_messages = response.num_unread_messages;
      // Read from the raw body; if the field is missing, score_softcore stays 0.
      detail::json_unsigned_field(reply.body, "SoftcoreScore", user.score_softcore);
      if (user.username.empty() || user.token.empty()) {
        result = kApiFailure;
        message = "the login answer has no user or token";
      }
    }
    rc_api_destroy_login_response(&response);
    Client* handle = nullptr;
    bool current = false;
    {
      // Comparing the generation and storing the user under one lock keeps a logout or newer login
      // from slipping in between.
      std::lock_guard<std::mutex> lock(c.mutex);
      handle = c.handle;
      current = c.user_generation == generation;
      if (current) {
        c.user_state = result == kOk ? detail::kUserLoggedIn : detail::kUserNone;
        if (result == kOk) c.user = user;
      }
    }
    // Even a successful answer is reported as kAborted once it is stale, and its user is not
    // stored.
    if (!current) {
      result = kAborted;
      message = "the login was replaced or cancelled";
    }
    if (result != kOk) detail::log_message(c, kLogLevelWarn, "login failed: %s", message.c_str());
    if (callback) callback(result, result == kOk ? nullptr : message.c_str(), handle, userdata);
  });
  rc_api_destroy_request(&request);
}

}  // namespace

void begin_login_with_password(Client* client, const char* username, const char* password, CallbackFn callback,
                               void* userdata) {
  // Null becomes an empty string because begin_login tells the two kinds of login apart by a
  // non-null password.
  begin_login(client, username, password ? password : "", nullptr, callback, userdata);
}

void begin_login_with_token(Client* client, const char* username, const char* token, CallbackFn callback,
                            void* userdata) {
  begin_login(client, username, nullptr, token ? token : "", callback, userdata);
}

bool get_user_info(Client* client, User& out) {
  std::shared_ptr<Core> core = core_of(client);
  if (!core) return false;
  std::lock_guard<std::mutex> lock(core->mutex);
  if (core->user_state != detail::kUserLoggedIn) return false;
  out = core->user;
  return true;
}

void logout(Client* client) {
  std::shared_ptr<Core> core = core_of(client);
  if (!core) return;
  std::lock_guard<std::mutex> lock(core->mutex);
  // A login still in flight now finds its number outdated and ends in kAborted instead of logging
  // the user back in.
  ++core->user_generation;
  core->user_state = detail::kUserNone;
  core->user = User{};
  detail::clear_game_locked(*core);
  core->awards.clear();
  core->disconnected = false;
}

namespace {

// Builds the address through the library's request builder and copies out only the URL; nothing is
// sent.
int image_url(const char* name, int image_type, char* buffer, size_t size) {
  if (!name || !*name || !buffer || size == 0) return kInvalidState;
  rc_api_fetch_image_request_t params{};
  params.image_name = name;
  params.image_type = image_type;
  rc_api_request_t request{};
  const int built = rc_api_init_fetch_image_request(&request, &params);
  if (built != RC_OK) return built;
  int result = kOk;
  const size_t length = std::strlen(request.url);
  // The NUL needs room too: a 64-character address takes a buffer of 65. A smaller one gets an
  // empty string, not a cut address.
  if (length + 1 > size) {
    buffer[0] = '\0';
    result = kInvalidState;
  } else {
    std::memcpy(buffer, request.url, length + 1);
  }
  rc_api_destroy_request(&request);
  return result;
}

}  // namespace

int achievement_get_image_url(const Achievement* achievement, int state, char* buffer, size_t size) {
  if (!achievement) return kInvalidState;
  // One byte longer than badge_name and zeroed, so the copy is terminated even if all 8 bytes of
  // the field are in use.
  char name[sizeof achievement->badge_name + 1] = {};
  std::memcpy(name, achievement->badge_name, sizeof achievement->badge_name);
  // Any state other than unlocked, disabled included, gets the locked picture.
  return image_url(name, state == kAchievementStateUnlocked ? RC_IMAGE_TYPE_ACHIEVEMENT : RC_IMAGE_TYPE_ACHIEVEMENT_LOCKED,
                   buffer, size);
}

int user_get_image_url(const User* user, char* buffer, size_t size) {
  if (!user) return kInvalidState;
  // The picture is looked up by username; display_name may differ from it.
  return image_url(user->username.c_str(), RC_IMAGE_TYPE_USER, buffer, size);
}

}  // namespace achievement_client
