// Notice cards: a heading, an optional text at its right, up to four body
// lines and an optional 32 x 32 icon in a window of the game's art, built
// on the caller's thread.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zan/menu/art.h"
#include "zan/menu/menu_art.h"
#include "zan/menu/menu_calls.h"

namespace zan {

namespace {

// Sizes a card to its text, then paints it into the caller's pixel vector. The width is settled
// first from the measured text, because wrapping depends on it; the number of wrapped lines then
// gives the height, and only after that is the buffer filled and drawn on. Text is measured and
// drawn through the table from notice_cards_calls(). An empty vector on return means that the art
// was not ready.
constexpr int kMaxLines = 4;

int width_of(const Art& art, const std::string& s) {
  return notice_cards_calls().game_text_width(art, notice_cards_calls().game_text_from_ascii(s.c_str()));
}

// The text's codes, cut from the end until they and "..." fit in `room`.
GameText fitted(const Art& art, const std::string& s, int room) {
  GameText text = notice_cards_calls().game_text_from_ascii(s.c_str());
  if (notice_cards_calls().game_text_width(art, text) <= room) return text;
  const GameText dots = notice_cards_calls().game_text_from_ascii("...");
  // Each pass drops one code and measures again with the dots added. Once no codes are left the
  // dots are returned even if they are wider than `room`, so the loop also ends for a zero or
  // negative room.
  for (;;) {
    GameText candidate = text;
    candidate.codes.insert(candidate.codes.end(), dots.codes.begin(), dots.codes.end());
    if (text.codes.empty() || notice_cards_calls().game_text_width(art, candidate) <= room) return candidate;
    text.codes.pop_back();
  }
}

// Lines of at most `room` pixels, broken at spaces; a run of spaces makes
// empty words. Always at least one line.
std::vector<std::string> wrap(const Art& art, const std::string& body, int room) {
  std::vector<std::string> lines;
  std::string current;
  size_t start = 0;
  for (;;) {
    const size_t space = body.find(' ', start);
    const std::string word = body.substr(start, space == std::string::npos ? std::string::npos : space - start);
    const std::string candidate = current.empty() ? word : current + " " + word;
    // A word wider than `room` gets a line of its own and stays too wide; the caller cuts it with
    // fitted(). The test for an empty `current` keeps a blank line from being pushed before such a
    // word.
    if (!current.empty() && width_of(art, candidate) > room) {
      lines.push_back(current);
      current = word;
    } else {
      current = candidate;
    }
    if (space == std::string::npos) break;
    start = space + 1;
  }
  lines.push_back(current);
  return lines;
}

}  // namespace

std::vector<uint32_t>& menu_art_notice_card(std::vector<uint32_t>& pixels, const char* heading, const char* right_text,
                                            const char* body, const uint32_t* icon, int& width, int& height) {
  pixels.clear();
  const Art& art = notice_cards_calls().load_art();
  // The vector is already empty here, and `width` and `height` keep the caller's values.
  if (!art.ok.load(std::memory_order_acquire)) return pixels;
  const std::string head = heading ? heading : "";
  const std::string right = right_text ? right_text : "";
  const std::string text = body ? body : "";

  const int left = icon ? 48 : 10;
  const int right_width = right.empty() ? 0 : width_of(art, right);
  int heading_need = width_of(art, head);
  if (!right.empty()) heading_need += right_width + 12;
  const int need = std::max(width_of(art, text), heading_need) + left;
  int tiles = 28, limit = 214;
  // Rounds up to whole 8-pixel tiles and keeps 10 pixels free at the right: a need of 250 gives
  // 267 >> 3 = 33 tiles and a limit of 254. At the cap of 40 tiles a long body wraps and a long
  // heading is cut.
  if (need > 206) {
    tiles = std::min((need + 17) >> 3, 40);
    limit = 8 * tiles - 10;
  }
  const int column = limit - left;

  std::vector<std::string> lines = wrap(art, text, column);
  if (lines.size() > kMaxLines) {
    // The dots stand for the dropped lines. If they make the fourth line too wide, fitted()
    // shortens it again when it is drawn.
    lines.resize(kMaxLines);
    lines.back() += "...";
  }
  const int shown = static_cast<int>(lines.size());
  const int w = 8 * tiles, h = (shown + 2) * 16;
  pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0u);

  ArtPainter p;
  p.art = &art;
  p.pixels = pixels.data();
  p.width = w;
  p.height = h;
  draw_window(p, 0, 0, tiles - 1, 2 * (shown + 2) - 1);
  if (icon)
    for (int r = 0; r < 32 && 8 + r < h; ++r)
      std::memcpy(&pixels[static_cast<size_t>(8 + r) * static_cast<size_t>(w) + 8], icon + 32 * r, 32 * sizeof(uint32_t));
  // Takes off the same 12-pixel gap that went into the width above, so a heading is cut only once
  // the card has reached its cap.
  const int heading_room = right.empty() ? column : column - right_width - 12;
  notice_cards_calls().draw_text(p, fitted(art, head, heading_room), left, 7);
  if (!right.empty())
    notice_cards_calls().draw_text(p, notice_cards_calls().game_text_from_ascii(right.c_str()), limit - right_width, 7);
  for (int i = 0; i < shown; ++i)
    notice_cards_calls().draw_text(p, fitted(art, lines[static_cast<size_t>(i)], column), left, 24 + 16 * i);
  width = w;
  height = h;
  return pixels;
}

void menu_art_unlock_card(std::vector<uint32_t>& pixels, const char* title, unsigned points, const uint32_t* badge,
                          int& width, int& height) {
  // Ten digits, " pts" and the closing zero need 15 bytes at most with a 32-bit `unsigned`.
  char right[32];
  std::snprintf(right, sizeof right, "%u pts", points);
  menu_art_notice_card(pixels, "Achievement Unlocked!", right, title, badge, width, height);
}

NoticeCardsCalls& notice_cards_calls() {
  static NoticeCardsCalls calls{.load_art = load_art,
                                .draw_text = draw_text,
                                .game_text_from_ascii = game_text_from_ascii,
                                .game_text_width = game_text_width};
  return calls;
}

}  // namespace zan
