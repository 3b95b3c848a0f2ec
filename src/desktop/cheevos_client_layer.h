// Our achievement client on Debian's rcheevos 10.6, which brings request
// builders, response parsers and the trigger runtime but no client: logging
// in, loading a game (hash, game data, session, unlocks), evaluating the
// locked achievements once a frame against guest memory, sending unlocks
// and retrying them while the service does not answer, and the lists and
// picture addresses the front end shows.
//
// Threads: every call may come from any thread. The client keeps its state
// and the trigger runtime under a mutex of its own and releases it before
// it calls the server-call function, an event handler or a completion.
// Completions of logins and game loads run on the thread that delivers the
// server's response; events are raised on the thread that calls do_frame,
// or on the response thread for the award outcomes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace achievement_client {

// Results beyond rc_error.h's (the codes later library versions use).
constexpr int kOk = 0;
constexpr int kInvalidState = -25;
constexpr int kInvalidJson = -26;
constexpr int kApiFailure = -27;
constexpr int kLoginRequired = -28;
constexpr int kNoGameLoaded = -29;
constexpr int kAborted = -31;
constexpr int kNoResponse = -32;
constexpr int kInvalidCredentials = -34;
constexpr int kExpiredToken = -35;

// The HTTP status a server-call function reports when no response arrived.
constexpr int kServerResponseRetryableClientError = -2;

constexpr int kLogLevelNone = 0;
constexpr int kLogLevelError = 1;
constexpr int kLogLevelWarn = 2;
constexpr int kLogLevelInfo = 3;
constexpr int kLogLevelVerbose = 4;

constexpr uint32_t kEventAchievementTriggered = 1;
constexpr uint32_t kEventGameCompleted = 15;
constexpr uint32_t kEventServerError = 16;
constexpr uint32_t kEventDisconnected = 17;
constexpr uint32_t kEventReconnected = 18;

constexpr uint8_t kAchievementStateInactive = 0;
constexpr uint8_t kAchievementStateActive = 1;
constexpr uint8_t kAchievementStateUnlocked = 2;
constexpr uint8_t kAchievementStateDisabled = 3;

constexpr int kAchievementCategoryCore = 1;
constexpr int kAchievementCategoryUnofficial = 2;
constexpr int kAchievementCategoryCoreAndUnofficial = 3;

constexpr int kAchievementListGroupingLockState = 0;

constexpr uint8_t kAchievementBucketLocked = 1;
constexpr uint8_t kAchievementBucketUnlocked = 2;
constexpr uint8_t kAchievementBucketUnsupported = 3;
constexpr uint8_t kAchievementBucketUnofficial = 4;

struct Client;

// One web request: POST when post_data is not null (then content_type is
// "application/x-www-form-urlencoded"), GET otherwise.
struct ServerRequest {
  const char* url;
  const char* post_data;
  const char* content_type;
};

// What came back: the body (bytes, not NUL-terminated) and the HTTP status,
// or a null body with kServerResponseRetryableClientError when nothing did.
struct ServerResponse {
  const char* body;
  size_t body_length;
  int http_status_code;
};

using ServerCallback = void (*)(const ServerResponse* response, void* callback_data);
// Must return at once and call back exactly once, on any thread.
using ServerCallFn = void (*)(const ServerRequest* request, ServerCallback callback, void* callback_data,
                              Client* client);
// Fills up to count bytes of the console's flat achievement map at address;
// returns how many it filled.
using ReadMemoryFn = uint32_t (*)(uint32_t address, uint8_t* buffer, uint32_t count);
using LogFn = void (*)(const char* message);
// result kOk or one of the codes above; error_message may be null.
using CallbackFn = void (*)(int result, const char* error_message, Client* client, void* userdata);

struct User {
  std::string display_name;
  std::string username;
  std::string token;
  uint32_t score = 0;
  uint32_t score_softcore = 0;
  uint32_t num_unread_messages = 0;
};

struct Game {
  uint32_t id = 0;
  uint32_t console_id = 0;
  std::string title;
  std::string hash;
  std::string badge_name;
};

struct Achievement {
  std::string title;
  std::string description;
  char badge_name[8];
  char measured_progress[24];
  float measured_percent;
  uint32_t id;
  uint32_t points;
  time_t unlock_time;
  uint8_t state;
  uint8_t category;
  uint8_t bucket;
  uint8_t unlocked;  // non-zero once unlocked (softcore)
};

struct AchievementBucket {
  std::vector<Achievement> achievements;
  std::string label;
  uint8_t bucket_type = 0;
};

struct AchievementList {
  std::vector<AchievementBucket> buckets;
};

struct UserGameSummary {
  uint32_t num_core_achievements = 0;
  uint32_t num_unofficial_achievements = 0;
  uint32_t num_unlocked_achievements = 0;
  uint32_t num_unsupported_achievements = 0;
  uint32_t points_core = 0;
  uint32_t points_unlocked = 0;
};

struct ServerError {
  const char* error_message;
  const char* api;
  int result;
  uint32_t related_id;
};

// The records an event points to live until the handler returns.
struct Event {
  uint32_t type;
  const Achievement* achievement;
  const ServerError* server_error;
};

using EventHandler = void (*)(const Event* event, Client* client);

// Null when either function is null.
Client* create(ReadMemoryFn read_memory, ServerCallFn server_call);
// Responses still on their way find the client gone and are dropped.
void destroy(Client* client);

void enable_logging(Client* client, int level, LogFn log);
void set_event_handler(Client* client, EventHandler handler);
// Unlocks are only ever earned in softcore here; hardcore is recorded but
// nothing changes with it.
void set_hardcore_enabled(Client* client, int enabled);
void set_unofficial_enabled(Client* client, int enabled);
// "rcheevos/" and the library's version, cut to size (NUL included).
size_t get_user_agent_clause(Client* client, char* buffer, size_t size);

void begin_login_with_password(Client* client, const char* username, const char* password, CallbackFn callback,
                               void* userdata);
void begin_login_with_token(Client* client, const char* username, const char* token, CallbackFn callback,
                            void* userdata);
// False while nobody is logged in.
bool get_user_info(Client* client, User& out);
// Unloads the game and forgets the user; unsent unlocks are dropped.
void logout(Client* client);

// Needs a logged-in user. Identifies the game by its MD5 text, fetches its
// data, starts the session, reads the user's softcore unlocks and activates
// the locked core achievements (and the unofficial ones when enabled).
void begin_load_game(Client* client, const char* hash, CallbackFn callback, void* userdata);
bool get_game_info(Client* client, Game& out);
void get_user_game_summary(Client* client, UserGameSummary& out);
void unload_game(Client* client);

// Evaluates the active achievements once; sends due retries of unlocks.
void do_frame(Client* client);
// Forgets the conditions' hit counts and deltas, as after a jump in time.
void reset(Client* client);

// A copy of the game's achievements of the category, grouped by lock state
// (unlocked bucket first); null without a game.
AchievementList* create_achievement_list(Client* client, int category, int grouping);
void destroy_achievement_list(AchievementList* list);

// Picture addresses; kOk, or kInvalidState when the name is empty or the
// buffer too small.
int achievement_get_image_url(const Achievement* achievement, int state, char* buffer, size_t size);
int user_get_image_url(const User* user, char* buffer, size_t size);

}  // namespace achievement_client
