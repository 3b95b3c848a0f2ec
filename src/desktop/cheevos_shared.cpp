// The glue's shared record and its mutex, in a file of their own: the
// notice card (versus play shows it) needs them without the client.
#include "desktop/cheevos.h"

#ifndef ASHGROVE_CHEEVOS_GAME_MD5
#define ASHGROVE_CHEEVOS_GAME_MD5 ""
#endif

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
    s->game_identity = ASHGROVE_CHEEVOS_GAME_MD5;
    return s;
  }();
  return *shared;
}

}  // namespace zan
