// The blur the present applies over the picture. With a focus mask (0 sharp
// to 255 most blurred per pixel, from the game layer's focus slot) it is a
// depth-of-field blur rebuilt from four resolution levels, the HUD layers
// kept sharp; the GL disc blur takes its place when it is ready and a radius
// is set. Without a mask it blurs a band at the top and the bottom of the
// picture, fading towards the middle.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/host_globals.h"

struct HostWindow;
namespace quillon {
struct WarpJob;
}

// The HostWindow's blur targets and buffers.
struct EdgeBlurState {
  SDL_Texture* down[3] = {};  // L0, L1, L2: the frame halved 1, 2 and 3 times
  SDL_Texture* up[2] = {};    // M0, M1 at the L0 and L1 sizes
  SDL_Texture* block = nullptr;
  int32_t block_width = 0, block_height = 0;
  std::vector<uint32_t> block_colours;  // 0x00RRGGBB
  std::vector<uint8_t> block_flags;
  std::vector<uint8_t> flags_snapshot;
  SDL_Texture* sharp_overlay = nullptr;
  std::vector<uint32_t> overlay_pixels;
  int32_t overlay_band = -1;  // the band height the overlay holds, -1 none
  std::vector<uint8_t> focus_mask;  // the frame's (or, before the warp, the scene's)
  std::vector<SDL_Vertex> grid_vertices;
  std::vector<int32_t> grid_indices;
  int32_t grid_columns = 0, grid_rows = 0;
  int32_t targets_width = 0, targets_height = 0;
  bool disabled = false;  // the targets could not be made: no blur for the rest of the run
  SDL_Texture* disc_colour = nullptr;  // dest-size inputs of the disc blur
  SDL_Texture* disc_coc = nullptr;
};

// Whether a layer code belongs to the layers `layer_mask` keeps sharp: BG0
// to BG3 by their bits, OBJ pixels by their priority's bit.
inline bool dof_layer_selected(uint8_t code, int layer_mask) {
  const int bits = layer_mask & 15;
  if ((code & 0x0C) == 0) return (bits >> (code & 0x0F)) & 1;
  if ((code & 0x0F) == 4 && code < 64) return (bits >> (code >> 4)) & 1;
  return false;
}

// Blurs `dest` of the current target by the depth-of-field strength (the
// job's, else g_dof_strength); a strength of 0 draws nothing. Without a
// source texture the pending frame is uploaded to the main texture and
// used; without a target the blur returns to the current one, and may go
// through the disc blur.
void edge_blur(HostWindow& window, const HostRect& dest, const uint8_t* frame, const uint8_t* codes,
               SDL_Texture* source, SDL_Texture* target, const quillon::WarpJob* job);
// Draws `texture` over `dest` through a grid whose alpha is the mask's blur
// amount seen from `level` (1: L0 over the sharp picture, 2: M0 over L0).
void layered_focus_draw(HostWindow& window, SDL_Texture* texture, int32_t level, const HostRect& dest, float strength);
// Destroys the blur's targets and textures (close and frame resize).
void destroy_edge_blur_targets(HostWindow& window);

// The size of a down target from the one above it.
int32_t edge_blur_halve(int32_t n);
// The block image of the focus blur: per 4 x 4 block the mask-weighted
// average of its pixels the mask does not keep sharp (flag 1), else their
// plain average (flag 0).
void edge_blur_blocks(const uint8_t* frame, const uint8_t* codes, const uint8_t* mask, int32_t width, int32_t height,
                      int layer_mask, int32_t block_width, int32_t block_height, std::vector<uint32_t>& colours,
                      std::vector<uint8_t>& flags);
// Up to 12 rounds in which unflagged blocks next to flagged ones take their
// average; `snapshot` is scratch space.
void edge_blur_spread(std::vector<uint32_t>& colours, std::vector<uint8_t>& flags, std::vector<uint8_t>& snapshot,
                      int32_t block_width, int32_t block_height);
