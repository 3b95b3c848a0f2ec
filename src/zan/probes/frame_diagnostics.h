// Development switches of the frame driver: the widescreen register probe
// and the diagnostics of its frame-services step (routine trace, timed menu
// command, memory dump, fade, camera and object logs, PC histogram).
#pragma once

struct FrameInfo;

namespace zan {

// The probe line, while ZAN_WS_PROBE is on: printed when one of its eight
// registers changed since the last line.
void ws_register_probe(const FrameInfo& info);
// The diagnostics in their order, outside excursions.
void frame_diagnostics(const FrameInfo& info);
// The widescreen state in one line (a static buffer, overwritten by the
// next call).
const char* ws_status_line();

// Back to the start state (the switches are read again). Tests only.
void frame_diagnostics_reset_for_test();

}  // namespace zan
