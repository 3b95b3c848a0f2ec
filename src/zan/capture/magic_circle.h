// The spell circle the game draws as a translucent BG2: its shape rebuilt
// from BG2's tile map, aligned with the picture where BG2 is in front, and
// its own colour recovered by undoing the blend. Writes the capture's
// circle members (circle_on, circle_mask, circle_shift, circle_box,
// circle_rgb, circle_eva, circle_evb); reads the capture's EWRAM block,
// display registers, flags and view box, and the source's latched BG2
// registers, margins, picture, tags, under picture and VRAM.
#pragma once

namespace zan {

struct CaptureSource;
struct FrameCapture;

void find_magic_circle(FrameCapture& c, const CaptureSource& s);

}  // namespace zan
