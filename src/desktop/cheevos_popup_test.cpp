// The picture-file test hook: one notice card written as a PPM, for
// checking the cards without a running login.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/cheevos.h"
#include "desktop/cheevos_badges.h"
#include "desktop/cheevos_platform.h"
#include "runtime/env.h"
#include "zan/menu/menu_art.h"

namespace zan {

namespace {

constexpr const char* kSampleTitle = "Sample achievement";
constexpr unsigned kSamplePoints = 10;

// The emulation thread's.
bool g_popup_test_done = false;

// The card painters take a bare pointer without a size, so a picture of any other size is turned
// into null, meaning no icon.
const uint32_t* icon_of(const std::vector<uint32_t>& picture) {
  return picture.size() == 32u * 32u ? picture.data() : nullptr;
}

// Writes a binary PPM with 8 bits per channel. The caller has already checked that both sizes are
// positive and that pixels holds at least width * height entries, which the indexing below relies
// on.
bool write_ppm(const char* path, const std::vector<uint32_t>& pixels, int width, int height) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  std::fprintf(file, "P6 %d %d 255\n", width, height);
  // One row of three bytes per pixel, refilled for each line of the picture.
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows lie one after the other: in a card 100 wide, x = 5 and y = 2 is entry 205.
      const uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      unsigned char* out = &row[static_cast<size_t>(x) * 3];
      // PPM has no alpha channel, so fully transparent pixels become magenta. A partly transparent
      // pixel keeps its colour and loses its alpha.
      if ((p >> 24) == 0) {
        out[0] = 255, out[1] = 0, out[2] = 255;
      } else {
        // The colour sits below the alpha as red, green, blue: 0xFF102030 is written as 16, 32,
        // 48.
        out[0] = static_cast<unsigned char>(p >> 16), out[1] = static_cast<unsigned char>(p >> 8),
        out[2] = static_cast<unsigned char>(p);
      }
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  return std::fclose(file) == 0;
}

}  // namespace

// Meant to be called again and again until the card is out. The early returns for a missing badge
// or card leave g_popup_test_done false, so a later call starts over.
void cheevos_popup_test() {
  if (g_popup_test_done) return;
  const char* path = env_text("ZAN_RA_POPUP_PPM");
  if (!path) {
    g_popup_test_done = true;
    return;
  }
  std::vector<uint32_t> badge;
  const char* badge_name = env_text("ZAN_RA_POPUP_BADGE");
  if (badge_name && badge_name[0] != '\0') {
    badge = cheevos_badge_pixels(badge_name, 32, false);
    if (badge.empty()) return;  // the first request started the download
  }
  std::vector<uint32_t> card;
  int width = 0, height = 0;
  // The first variable found decides the card: the notice, then the mod, then the sample unlock.
  if (const char* notice = env_text("ZAN_RA_POPUP_NOTICE")) {
    const std::string value = notice;
    // Split at the first bar only: "Hi|a|b" gives the heading "Hi" and the text "a|b". Without a
    // bar the whole value is the heading and the text is empty.
    const size_t bar = value.find('|');
    const std::string heading = bar == std::string::npos ? value : value.substr(0, bar);
    const std::string text = bar == std::string::npos ? std::string() : value.substr(bar + 1);
    cheevos_menu_calls().menu_art_notice_card(card, heading.c_str(), "", text.c_str(), icon_of(badge), width, height);
  } else if (const char* mod = env_text("ZAN_RA_POPUP_MOD")) {
    cheevos_menu_calls().menu_art_notice_card(card, "Mod Loaded", "", mod, nullptr, width, height);
  } else {
    cheevos_menu_calls().menu_art_unlock_card(card, kSampleTitle, kSamplePoints, icon_of(badge), width, height);
  }
  if (width <= 0 || height <= 0 || card.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return;
  // Set before the file is written, so a path that cannot be opened is tried once and not again on
  // later calls.
  g_popup_test_done = true;
  if (write_ppm(path, card, width, height)) {
    std::fprintf(stderr, "cheevos: wrote %s\n", path);
    std::fflush(stderr);
  }
}

}  // namespace zan
