// The achievement client's inside, shared by its three sources: the state
// behind a `Client` handle, the request plumbing and the response outcomes.
#pragma once
#include <rcheevos/rc_api_request.h>
#include <rcheevos/rc_runtime.h>

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/cheevos_client_layer.h"

namespace achievement_client::detail {

struct AchievementRecord {
  Achievement info{};
  std::string definition;
};

// An unlock on its way to the service. It carries its own credentials and
// game hash, so it can be sent again after the game was unloaded.
struct PendingAward {
  uint64_t serial = 0;
  uint32_t achievement_id = 0;
  std::string username;
  std::string token;
  std::string hash;
  int attempts = 0;
  std::chrono::steady_clock::time_point due{};
  bool in_flight = false;
};

constexpr int kUserNone = 0;
constexpr int kUserLoggingIn = 1;
constexpr int kUserLoggedIn = 2;

constexpr int kGameNone = 0;
constexpr int kGameLoading = 1;
constexpr int kGameLoaded = 2;

struct Core {
  Core();
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  std::mutex mutex;  // everything below, and every rc_runtime call
  Client* handle = nullptr;
  bool destroyed = false;
  ReadMemoryFn read_memory = nullptr;
  ServerCallFn server_call = nullptr;
  int log_level = kLogLevelNone;
  LogFn log = nullptr;
  EventHandler handler = nullptr;
  int hardcore = 0;
  int unofficial = 0;

  int user_state = kUserNone;
  uint64_t user_generation = 0;  // a login's answer counts only for its own generation
  User user;

  int game_state = kGameNone;
  uint64_t game_generation = 0;
  Game game;
  std::vector<AchievementRecord> achievements;
  rc_runtime_t runtime{};

  std::vector<PendingAward> awards;
  uint64_t next_award_serial = 1;
  bool disconnected = false;
};

// Under the core's mutex: forgets the game and empties the runtime.
void clear_game_locked(Core& core);

// A response as the client's steps see it: whether anything arrived, the
// status and the body as a NUL-terminated copy.
struct Reply {
  bool answered = false;
  int status = 0;
  std::string body;
};

// Sends the request through the registered server call; `on_reply` runs
// once on the thread that delivers the answer, unless the client was
// destroyed by then. Never called with the core's mutex held.
void send_request(const std::shared_ptr<Core>& core, const rc_api_request_t& request,
                  std::function<void(Core& core, const Reply& reply)> on_reply);

// What a parsed answer means: kOk; kNoResponse when nothing usable arrived
// (no answer, or an unparsable one with a server-side status); the parser's
// code for any other unparsable body; kApiFailure when the service refused,
// with its message in `message`.
int reply_outcome(const Reply& reply, int parse_result, const rc_api_response_t& response, std::string& message);

// Top-level fields of a service answer that the 10.6 parsers do not keep.
bool json_unsigned_field(const std::string& body, const char* name, uint32_t& out);
bool json_string_field(const std::string& body, const char* name, std::string& out);

// Logs through the registered function when `level` is enabled.
void log_message(Core& core, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Raises one event on this thread; never with the core's mutex held.
void raise_event(Core& core, const Event& event);

std::shared_ptr<Core> core_of(Client* client);

}  // namespace achievement_client::detail

namespace achievement_client {
struct Client {
  std::shared_ptr<detail::Core> core;
};
}  // namespace achievement_client
