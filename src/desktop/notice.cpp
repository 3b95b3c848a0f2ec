// Alone in its file: programs that stand in their own card for it (tests of
// versus play) link without the rest of the achievements glue.
#include "desktop/notice.h"

#include <vector>

#include "desktop/cheevos.h"
#include "zan/menu/menu_art.h"

bool show_notice(const char* heading, const char* text) {
  zan::PopupSink sink = nullptr;
  {
    std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
    sink = zan::cheevos_shared().popup_sink;
  }
  if (!sink) return false;
  std::vector<uint32_t> card;
  int width = 0, height = 0;
  notice_calls().menu_art_notice_card(card, heading, "", text, nullptr, width, height);
  if (width <= 0 || height <= 0 || card.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return false;
  sink(card.data(), width, height);
  return true;
}

void save_flush_failed_notice(const char* error) { show_notice("The game could not be saved", error ? error : ""); }

NoticeCalls& notice_calls() {
  static NoticeCalls calls{.menu_art_notice_card = zan::menu_art_notice_card};
  return calls;
}
