// Notice cards shown at once over the game (versus play, mod and crash
// notices), apart from the achievement client's queued ones.
#pragma once

// Builds a card with the heading and the text and hands it to the popup
// sink; false when no sink is registered or the card came out empty, so the
// caller may try again on a later frame.
bool show_notice(const char* heading, const char* text);
