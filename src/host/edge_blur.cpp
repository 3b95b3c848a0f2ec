#include "host/edge_blur.h"

#include "host/host_window.h"
#include "host/present_pipeline.h"

void edge_blur(HostWindow& window, const HostRect& dest, const uint8_t*, const uint8_t*, SDL_Texture* source,
               SDL_Texture*, const quillon::WarpJob* job) {
  if (!source) host_window_upload_pending(window);
  float strength = job ? job->dof_strength : g_dof_strength;
  if (strength > 1.0f) strength = 1.0f;
  if (!(strength > 0.0f) || dest.width <= 0 || dest.height <= 0) return;
  // The blur passes themselves come with the depth-of-field renderer; until
  // then a positive strength leaves the picture sharp.
}

void destroy_edge_blur_targets(HostWindow&) {}
