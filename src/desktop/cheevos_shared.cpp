// The glue's shared record, its mutex and the registered functions, in a
// file of their own: the notice card (versus play) and the plain GET (the
// shader-pack download) need them without the client.
#include "desktop/cheevos.h"
#include "desktop/game_regions.h"

namespace zan {

namespace {
std::mutex& make_cheevos_mutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
}  // namespace

std::mutex& g_cheevos_mutex = make_cheevos_mutex();

CheevosShared& cheevos_shared() {
  static CheevosShared* shared = [] {
    auto* s = new CheevosShared;
    s->game_identity = g_release_digests.cheevos_game_md5;
    return s;
  }();
  return *shared;
}

void cheevos_set_http(CheevosHttpFn fn) {
  std::lock_guard<std::mutex> lock(g_cheevos_mutex);
  cheevos_shared().http = fn;
}

void cheevos_set_message_fn(CheevosMessageFn fn) {
  std::lock_guard<std::mutex> lock(g_cheevos_mutex);
  cheevos_shared().message = fn;
}

void cheevos_set_popup_sink(PopupSink sink) {
  std::lock_guard<std::mutex> lock(g_cheevos_mutex);
  cheevos_shared().popup_sink = sink;
}

void cheevos_set_platform(const char* text) {
  std::lock_guard<std::mutex> lock(g_cheevos_mutex);
  cheevos_shared().platform = text ? text : "";
}

std::string cheevos_user_agent() {
  std::lock_guard<std::mutex> lock(g_cheevos_mutex);
  return cheevos_shared().user_agent;
}

bool cheevos_http_get(const char* url, int* status, std::string* body) {
  CheevosHttpFn http = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_cheevos_mutex);
    http = cheevos_shared().http;
  }
  if (!http) return false;
  return http(url, nullptr, nullptr, kCheevosProductName, status, body);
}

}  // namespace zan
