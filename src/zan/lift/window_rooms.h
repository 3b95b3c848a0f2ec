// Rooms lit through their windows.
#pragma once

namespace zan {

// True on maps with windows while cast shadows are off (ZAN_WINDOW_ROOMS_LIT
// turns it off): such rooms are lit by day, never read as indoor.
bool window_rooms_lit();

}  // namespace zan
