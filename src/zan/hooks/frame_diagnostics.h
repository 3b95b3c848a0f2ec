// Development switches of the frame driver: the widescreen register probe
// and the diagnostics of its frame-services step (routine trace, timed menu
// command, memory dump, fade, camera and object logs, PC histogram).
#pragma once

struct FrameInfo;

namespace zan {

// The register probe line, while ZAN_WS_PROBE is on.
void ws_register_probe(const FrameInfo& info);
// The diagnostics in their order, outside excursions.
void frame_diagnostics(const FrameInfo& info);

}  // namespace zan
