// Stand-ins for the in-game menu's card painter and select sound, which
// record what they were asked for, and a popup sink that records what it
// got. Include in one source of a test program: it puts the stand-ins in
// place of the game layer's through the glue's and the notice's calls for
// the whole program.
//
// A card is 4 x 2 words: (0, 0) fully transparent (0x00123456), (1, 0)
// half transparent (0x80AABBCC), the rest opaque 0xFF000000 + the number of
// the card; with an icon, (3, 1) is the icon's first word.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/cheevos.h"
#include "desktop/notice.h"
#include "runtime/scoped_calls.h"

namespace menu_art_double {

struct CardCall {
  std::string heading;
  std::string right_text;
  std::string body;
  bool icon = false;
};

struct Shown {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

struct Record {
  std::mutex mutex;
  std::vector<CardCall> cards;  // every card asked for
  std::vector<Shown> shown;     // every picture the sink got
  std::atomic<bool> art_ready{true};
  std::atomic<int> sounds{0};

  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    cards.clear();
    shown.clear();
    art_ready = true;
    sounds = 0;
  }
  std::vector<CardCall> card_calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return cards;
  }
  std::vector<Shown> shown_pictures() {
    std::lock_guard<std::mutex> lock(mutex);
    return shown;
  }
};

inline Record& record() {
  static Record* r = new Record;
  return *r;
}

constexpr int kWidth = 4;
constexpr int kHeight = 2;

inline void sink(const uint32_t* pixels, int width, int height) {
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.shown.push_back(Shown{width, height, std::vector<uint32_t>(pixels, pixels + width * height)});
}

inline std::vector<uint32_t>& notice_card(std::vector<uint32_t>& pixels, const char* heading, const char* right_text,
                                          const char* body, const uint32_t* icon, int& width, int& height) {
  Record& r = record();
  uint32_t number = 0;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.cards.push_back({heading ? heading : "", right_text ? right_text : "", body ? body : "", icon != nullptr});
    number = static_cast<uint32_t>(r.cards.size());
  }
  pixels.clear();
  if (!r.art_ready) return pixels;
  pixels.assign(kWidth * kHeight, 0xFF000000u + number);
  pixels[0] = 0x00123456u;
  pixels[1] = 0x80AABBCCu;
  if (icon) pixels[7] = icon[0];
  width = kWidth;
  height = kHeight;
  return pixels;
}

inline void unlock_card(std::vector<uint32_t>& pixels, const char* title, unsigned points, const uint32_t* badge,
                        int& width, int& height) {
  const std::string right = std::to_string(points) + " pts";
  notice_card(pixels, "Achievement Unlocked!", right.c_str(), title, badge, width, height);
}

// The menu's select sound.
inline void sound_select() { ++record().sounds; }

inline const ScopedCalls<zan::CheevosMenuCalls> g_glue_doubles{
    zan::cheevos_menu_calls(),
    {.menu_art_notice_card = notice_card, .menu_art_unlock_card = unlock_card, .menu_sound_select = sound_select}};
inline const ScopedCalls<NoticeCalls> g_notice_doubles{notice_calls(), {.menu_art_notice_card = notice_card}};

}  // namespace menu_art_double
