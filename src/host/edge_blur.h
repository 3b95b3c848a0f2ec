// The edge and focus blur the present applies over the picture.
#pragma once
#include <cstdint>

#include "host/host_globals.h"

struct HostWindow;
struct SDL_Texture;
namespace quillon {
struct WarpJob;
}

// Blurs `dest` by the depth-of-field strength (the job's, else
// g_dof_strength); a strength of 0 draws nothing. Without a source texture
// the pending frame is uploaded to the main texture and used.
void edge_blur(HostWindow& window, const HostRect& dest, const uint8_t* frame, const uint8_t* codes,
               SDL_Texture* source, SDL_Texture* target, const quillon::WarpJob* job);
// Destroys the blur's render targets (close and frame resize).
void destroy_edge_blur_targets(HostWindow& window);
