// A fake achievement service behind the achievements glue's web-request
// function, with answers written the way the service writes them (and the
// way rcheevos 10.6's parsers read them), and recorders for the client's
// events and completions.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/cheevos.h"
#include "desktop/cheevos_client_layer.h"
#include "support/temp_folder.h"
#include "zan/settings/enhancements.h"

namespace cheevos_test {

constexpr const char* kGameHash = "0123456789abcdef0123456789abcdef";
constexpr uint32_t kGameId = 4321;

struct SeenRequest {
  std::string url;
  bool post = false;
  std::string post_data;
  bool has_content_type = false;
  std::string content_type;
  std::string user_agent;
  std::string kind;  // the request's "r=" value

  // The value of one "name=" parameter of the post data or the query.
  std::string param(const std::string& name) const {
    const std::string& text = post ? post_data : url.substr(url.find('?') == std::string::npos ? url.size() : url.find('?') + 1);
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = text.find('&', at);
      if (end == std::string::npos) end = text.size();
      const std::string pair = text.substr(at, end - at);
      if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
      at = end + 1;
    }
    return {};
  }
};

// What the fake does with one request: answer (true) with a status and a
// body, or leave it unanswered (false).
using Responder = std::function<bool(const SeenRequest&, int* status, std::string* body)>;

class FakeService {
 public:
  static FakeService& get() {
    static FakeService* service = new FakeService;
    return *service;
  }
  void reset(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
    seen_.clear();
  }
  std::vector<SeenRequest> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  std::vector<SeenRequest> seen(const std::string& kind) {
    std::vector<SeenRequest> out;
    for (const SeenRequest& r : seen())
      if (r.kind == kind) out.push_back(r);
    return out;
  }
  bool handle(SeenRequest request, int* status, std::string* body) {
    Responder responder;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(request);
      responder = responder_;
    }
    return responder ? responder(request, status, body) : false;
  }

 private:
  std::mutex mutex_;
  Responder responder_;
  std::vector<SeenRequest> seen_;
};

inline bool fake_http(const char* url, const char* post_data, const char* content_type, const char* user_agent,
                      int* status, std::string* body) {
  SeenRequest r;
  r.url = url ? url : "";
  r.post = post_data != nullptr;
  r.post_data = post_data ? post_data : "";
  r.has_content_type = content_type != nullptr;
  r.content_type = content_type ? content_type : "";
  r.user_agent = user_agent ? user_agent : "";
  r.kind = r.param("r");
  return FakeService::get().handle(r, status, body);
}

// The process's data folder, given to the settings store once: the badge
// thread reads it without a lock, as the program (which loads its settings
// once) allows, so tests never load another while it may run.
inline const TempFolder& process_data_folder() {
  static TempFolder folder;
  static const bool loaded = (zan::settings_load(folder.path().c_str(), 240, 0, 0), true);
  (void)loaded;
  return folder;
}

// Checks inside a forked child: a failed one ends the child with status 1
// and names the condition on standard error; child_done ends it with 0.
#define CHILD_CHECK(condition)                                                    \
  do {                                                                            \
    if (!(condition)) {                                                           \
      std::fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__); \
      std::fflush(stderr);                                                        \
      std::_Exit(1);                                                              \
    }                                                                             \
  } while (0)

inline void child_done() {
  std::fflush(stderr);
  std::_Exit(0);
}

// Polls until the condition holds; false after `seconds` (a bound for a
// broken run, not a measure of speed).
inline bool wait_until(const std::function<bool()>& condition, int seconds = 5) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---- Answers as the service writes them.

inline std::string login_body(const std::string& user, const std::string& display, const std::string& token,
                              unsigned score, unsigned softcore) {
  char text[512];
  std::snprintf(text, sizeof text,
                "{\"Success\":true,\"User\":\"%s\",\"Token\":\"%s\",\"Score\":%u,\"SoftcoreScore\":%u,"
                "\"Messages\":0,\"Permissions\":1,\"AccountType\":\"Registered\",\"DisplayName\":\"%s\"}",
                user.c_str(), token.c_str(), score, softcore, display.c_str());
  return text;
}

inline std::string refusal_body(const std::string& error, const std::string& code) {
  return "{\"Success\":false,\"Error\":\"" + error + "\",\"Code\":\"" + code + "\",\"Status\":401}";
}

struct AchievementDef {
  uint32_t id;
  const char* title;
  uint32_t points;
  const char* memaddr;
  const char* badge;
  uint32_t flags = 3;  // 3 core, 5 unofficial
};

inline std::string game_data_body(const std::vector<AchievementDef>& achievements) {
  std::string body = "{\"Success\":true,\"PatchData\":{\"ID\":" + std::to_string(kGameId) +
                     ",\"Title\":\"Orvanne: The Ashgrove\",\"ConsoleID\":5,\"ImageIcon\":\"/Images/012345.png\","
                     "\"RichPresencePatch\":\"\",\"Achievements\":[";
  for (size_t i = 0; i < achievements.size(); ++i) {
    const AchievementDef& a = achievements[i];
    char entry[512];
    std::snprintf(entry, sizeof entry,
                  "%s{\"ID\":%u,\"MemAddr\":\"%s\",\"Title\":\"%s\",\"Description\":\"About %s\",\"Points\":%u,"
                  "\"Author\":\"tester\",\"Modified\":1600000000,\"Created\":1600000000,\"BadgeName\":\"%s\","
                  "\"Flags\":%u}",
                  i ? "," : "", a.id, a.memaddr, a.title, a.title, a.points, a.badge, a.flags);
    body += entry;
  }
  body += "],\"Leaderboards\":[]}}";
  return body;
}

inline std::string unlocks_body(const std::vector<uint32_t>& ids) {
  std::string body = "{\"Success\":true,\"UserUnlocks\":[";
  for (size_t i = 0; i < ids.size(); ++i) body += (i ? "," : "") + std::to_string(ids[i]);
  return body + "],\"GameID\":" + std::to_string(kGameId) + ",\"HardcoreMode\":false}";
}

inline std::string award_body(uint32_t id, unsigned score, unsigned softcore) {
  return "{\"Success\":true,\"Score\":" + std::to_string(score) + ",\"SoftcoreScore\":" + std::to_string(softcore) +
         ",\"AchievementID\":" + std::to_string(id) + ",\"AchievementsRemaining\":1}";
}

// A whole service for one game. The award answer can be replaced.
struct ServiceScript {
  std::string login = login_body("Alice", "Ally", "tok123", 120, 45);
  std::vector<AchievementDef> achievements;
  std::vector<uint32_t> unlocked;
  std::function<bool(const SeenRequest&, int*, std::string*)> award;  // null: accepted

  Responder responder() const {
    const ServiceScript script = *this;
    return [script](const SeenRequest& r, int* status, std::string* body) {
      *status = 200;
      if (r.kind == "login") {
        *body = script.login;
      } else if (r.kind == "gameid") {
        *body = r.param("m") == kGameHash ? "{\"Success\":true,\"GameID\":" + std::to_string(kGameId) + "}"
                                          : std::string("{\"Success\":true,\"GameID\":0}");
      } else if (r.kind == "patch") {
        *body = game_data_body(script.achievements);
      } else if (r.kind == "postactivity") {
        *body = "{\"Success\":true}";
      } else if (r.kind == "unlocks") {
        *body = unlocks_body(script.unlocked);
      } else if (r.kind == "awardachievement") {
        if (script.award) return script.award(r, status, body);
        *body = award_body(static_cast<uint32_t>(std::stoul(r.param("a"))), 200, 60);
      } else {
        *status = 404;
        *body = "{\"Success\":false,\"Error\":\"unknown request\"}";
      }
      return true;
    };
  }
};

// ---- Recorders.

struct SeenEvent {
  uint32_t type;
  uint32_t achievement_id;
  std::string message;
};

class EventLog {
 public:
  static EventLog& get() {
    static EventLog* log = new EventLog;
    return *log;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }
  void add(const achievement_client::Event& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(SeenEvent{e.type, e.achievement ? e.achievement->id : 0,
                                e.server_error && e.server_error->error_message ? e.server_error->error_message : ""});
  }
  std::vector<SeenEvent> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  size_t count(uint32_t type) {
    size_t n = 0;
    for (const SeenEvent& e : events()) n += e.type == type;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<SeenEvent> events_;
};

// The glue's handler runs too, so its part (the change counter) is live.
inline void record_event(const achievement_client::Event* event, achievement_client::Client* client) {
  EventLog::get().add(*event);
  zan::on_client_event(event, client);
}

// One completion of a login or a game load.
struct Completion {
  std::mutex mutex;
  bool done = false;
  int result = 1;
  std::string message;
  std::thread::id thread;

  static void callback(int result, const char* message, achievement_client::Client*, void* userdata) {
    auto* c = static_cast<Completion*>(userdata);
    std::lock_guard<std::mutex> lock(c->mutex);
    c->done = true;
    c->result = result;
    c->message = message ? message : "";
    c->thread = std::this_thread::get_id();
  }
  // The result once it came; 1 when it did not come in time.
  int wait() {
    if (!wait_until([this] {
          std::lock_guard<std::mutex> lock(mutex);
          return done;
        }))
      return 1;
    std::lock_guard<std::mutex> lock(mutex);
    return result;
  }
};

// The process's client as a fresh run sees it: nobody logged in, the fake
// service registered, events recorded.
inline achievement_client::Client* fresh_client(const ServiceScript& script) {
  zan::cheevos_set_http(fake_http);
  FakeService::get().reset(script.responder());
  achievement_client::Client* client = zan::cheevos_client();
  if (!client) return nullptr;
  achievement_client::logout(client);
  achievement_client::set_event_handler(client, record_event);
  EventLog::get().clear();
  {
    std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
    zan::cheevos_shared().game_loaded = false;
  }
  return client;
}

// Logs in with a password and loads the game; false when either failed.
inline bool login_and_load(achievement_client::Client* client) {
  Completion login;
  achievement_client::begin_login_with_password(client, "alice", "secret", Completion::callback, &login);
  if (login.wait() != achievement_client::kOk) return false;
  Completion load;
  achievement_client::begin_load_game(client, kGameHash, Completion::callback, &load);
  if (load.wait() != achievement_client::kOk) return false;
  std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
  zan::cheevos_shared().game_loaded = true;
  return true;
}

}  // namespace cheevos_test
