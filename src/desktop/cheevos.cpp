/*
 * Connects an achievement client to the emulated console: it creates the shared client on first
 * use, serves its memory reads from the current bus and carries out its server requests. Each
 * request is copied into a self-contained record and run on a detached thread, which calls the
 * client's callback with the result. The mutex guards the shared client, HTTP function and user
 * agent, and is released before a request runs, so slow network work does not hold it.
 */
#include "desktop/cheevos.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "console/bus.h"
#include "runtime/memory.h"

namespace zan {

namespace {

constexpr const char* kProductVersion = "1.0.0";

std::atomic<uint32_t> g_change_count{0};

// One request of the client, owned by the thread that runs it.
struct ServerWork {
  CheevosHttpFn http = nullptr;
  std::string url;
  bool has_post = false;
  std::string post_data;
  std::string content_type;
  std::string user_agent;
  achievement_client::ServerCallback callback = nullptr;
  void* callback_data = nullptr;
};

// Takes the work by value so a detached thread owns every string it uses. A missing HTTP function
// and one that returns false end the same way, as a retryable client error with no body, so the
// callback still hears of the failure.
void run_server_work(ServerWork work) {
  int status = 0;
  std::string body;
  bool answered = false;
  if (work.http) {
    answered = work.http(work.url.c_str(), work.has_post ? work.post_data.c_str() : nullptr,
                         work.content_type.empty() ? nullptr : work.content_type.c_str(), work.user_agent.c_str(),
                         &status, &body);
  }
  achievement_client::ServerResponse response{};
  if (answered) {
    // Points into the local string, so the body is valid only until the callback returns.
    response.body = body.data();
    response.body_length = body.size();
    response.http_status_code = status;
  } else {
    response.body = nullptr;
    response.body_length = 0;
    response.http_status_code = achievement_client::kServerResponseRetryableClientError;
  }
  if (work.callback) work.callback(&response, work.callback_data);
}

}  // namespace

std::string cheevos_compose_user_agent(const std::string& platform, const char* clause) {
  std::string agent = std::string(kCheevosProductName) + "/" + kProductVersion;
  if (!platform.empty()) agent += " (" + platform + ")";
  if (clause && clause[0] != '\0') agent += std::string(" ") + clause;
  return agent;
}

achievement_client::Client* cheevos_client() {
  // Held through the whole setup, so two threads cannot both create a client. server_call takes
  // the same non-recursive mutex, so nothing called from here may issue a request on this thread.
  std::lock_guard<std::mutex> lock(g_cheevos_mutex);
  CheevosShared& shared = cheevos_shared();
  if (shared.client) return shared.client;
  achievement_client::Client* client = achievement_client::create(cheevos_read_memory, server_call);
  // Nothing has been stored yet, so a later call tries again.
  if (!client) return nullptr;
  shared.client = client;
  achievement_client::enable_logging(client, achievement_client::kLogLevelWarn, cheevos_log);
  achievement_client::set_event_handler(client, on_client_event);
  achievement_client::set_hardcore_enabled(client, 0);
  achievement_client::set_unofficial_enabled(client, 0);
  char clause[64] = {};
  achievement_client::get_user_agent_clause(client, clause, sizeof clause);
  // Built once per client from the platform known at this point; returning an existing client does
  // not rebuild it.
  shared.user_agent = cheevos_compose_user_agent(shared.platform, clause);
  return client;
}

void server_call(const achievement_client::ServerRequest* request, achievement_client::ServerCallback callback,
                 void* callback_data, achievement_client::Client*) {
  ServerWork work;
  if (request) {
    work.url = request->url ? request->url : "";
    work.has_post = request->post_data != nullptr;
    work.post_data = request->post_data ? request->post_data : "";
    work.content_type = request->content_type ? request->content_type : "";
  }
  {
    // Copies the shared settings while locked, so the worker never has to touch the shared state.
    std::lock_guard<std::mutex> lock(g_cheevos_mutex);
    work.http = cheevos_shared().http;
    work.user_agent = cheevos_shared().user_agent;
  }
  work.callback = callback;
  work.callback_data = callback_data;
  try {
    std::thread(run_server_work, std::move(work)).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the request goes unanswered, here and now.
    std::fprintf(stderr, "cheevos: no thread for a server request\n");
    // The move may already have emptied work, so a new record is built from the parameters. Its
    // null http makes run_server_work report the retryable error, on the calling thread.
    ServerWork unanswered;
    unanswered.callback = callback;
    unanswered.callback_data = callback_data;
    run_server_work(std::move(unanswered));
  }
}

// Maps a flat address space: IWRAM from 0, EWRAM directly after it, then zeros up to 0x058000. A
// read may cross regions, one piece per pass, and the return value is the number of bytes filled:
// 4 bytes asked at 0x057FFE give 2.
uint32_t cheevos_read_memory(uint32_t address, uint8_t* buffer, uint32_t count) {
  gba::GbaBus* bus = current_bus();
  if (!bus || !buffer) return 0;
  constexpr uint32_t kIwramEnd = gba::GbaBus::kIwramSize;
  constexpr uint32_t kEwramEnd = kIwramEnd + gba::GbaBus::kEwramSize;
  constexpr uint32_t kSaveEnd = 0x058000;
  uint32_t filled = 0;
  while (filled < count) {
    const uint32_t at = address + filled;
    if (at < address) break;  // wrapped past the top of the address space
    const uint32_t remaining = count - filled;
    uint32_t piece = 0;
    if (at < kIwramEnd) {
      piece = std::min(remaining, kIwramEnd - at);
      std::memcpy(buffer + filled, bus->iwram + at, piece);
    } else if (at < kEwramEnd) {
      piece = std::min(remaining, kEwramEnd - at);
      std::memcpy(buffer + filled, bus->ewram + (at - kIwramEnd), piece);
    } else if (at < kSaveEnd) {
      piece = std::min(remaining, kSaveEnd - at);
      std::memset(buffer + filled, 0, piece);
    } else {
      break;
    }
    filled += piece;
  }
  return filled;
}

void cheevos_log(const char* message) {
  std::fprintf(stderr, "rcheevos: %s\n", message ? message : "");
  std::fflush(stderr);
}

int cheevos_change_count() { return static_cast<int>(g_change_count.load()); }

// The counter is atomic, so this needs no mutex and can be called with g_cheevos_mutex held.
void cheevos_note_change() { g_change_count.fetch_add(1); }

}  // namespace zan
