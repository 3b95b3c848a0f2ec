// Notice cards shown at once over the game (versus play, mod and crash
// notices), apart from the achievement client's queued ones.
#pragma once
#include <cstdint>
#include <vector>

// Builds a card with the heading and the text and hands it to the popup
// sink; false when no sink is registered or the card came out empty, so the
// caller may try again on a later frame.
bool show_notice(const char* heading, const char* text);

// The runner's failed-flush hook as the front end fills it: the save file
// could not be written, and the flush's own words say why.
void save_flush_failed_notice(const char* error);

// The card painter show_notice calls, the menu art's. Filled with the real
// one; tests put their own in place with ScopedCalls (runtime/scoped_calls.h).
struct NoticeCalls {
  std::vector<uint32_t>& (*menu_art_notice_card)(std::vector<uint32_t>& pixels, const char* heading,
                                                 const char* right_text, const char* body, const uint32_t* icon,
                                                 int& width, int& height);
};
NoticeCalls& notice_calls();
