/*
 * Blurs the composed picture on its way to the window, in one of two ways. Without a focus mask,
 * the picture is shrunk and enlarged through a chain of small textures and laid over the top and
 * bottom as fading bands. With a mask, a disc blur is tried first; failing that, textures of
 * falling blur are stacked, each fading out as the mask rises, with the sharp picture on top.
 * Textures, pixel buffers and the mask live in the window's blur state and are reused until the
 * frame size changes. The edge bands need the picture already drawn in the target.
 */
#include "host/edge_blur.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/gl_effects.h"
#include "host/host_window.h"
#include "host/present_pipeline.h"

namespace {

// The share of the picture height each edge band covers.
constexpr float kBand = 0.3f;

// Pass and geometry failures are reported once for the whole process.
bool g_failure_reported = false;
// Keeps the line about the first blur from being printed again on later frames.
bool g_on_reported = false;

// Call it straight after the failing SDL call, since another one could replace the text of
// SDL_GetError. Only the first failure is printed, whatever step it came from.
void report_failure(const char* what) {
  if (g_failure_reported) return;
  g_failure_reported = true;
  std::fprintf(stderr, "host_window: edge blur %s failed: %s\n", what, SDL_GetError());
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void destroy(SDL_Texture*& t) {
  if (t) SDL_DestroyTexture(t);
  t = nullptr;
}

// The caller owns the result, null on failure. Without blending, a pass copied from this texture
// replaces what its target held; linear filtering is what blurs when the copy changes size.
SDL_Texture* make_level(SDL_Renderer* r, int32_t width, int32_t height) {
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, width, height);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  return t;
}

// A quarter of n rounded up, and at least 1, so a partial block at the edge counts: 160 gives 40
// and 161 gives 41.
int32_t block_count(int32_t n) { return n >= 5 ? (((n + 1) >> 1) + 1) >> 1 : 1; }

// Expects the old textures to be gone, as edge_blur makes sure, because the pointers are
// overwritten here. The levels and the block texture are required: if one is missing, all are
// released and `disabled` stops further attempts. The sharp overlay is optional.
bool make_targets(HostWindow& w) {
  EdgeBlurState& b = w.blur;
  SDL_Renderer* r = w.renderer;
  const int32_t fw = w.frame_width, fh = w.frame_height;
  bool ok = SDL_RenderTargetSupported(r) == SDL_TRUE;
  // No SDL call has failed at this point, so the message printed below gets its reason here.
  if (!ok) SDL_SetError("the renderer has no render targets");
  int32_t lw = fw, lh = fh;
  int32_t sizes[3][2];
  for (auto& s : sizes) {
    lw = edge_blur_halve(lw);
    lh = edge_blur_halve(lh);
    s[0] = lw;
    s[1] = lh;
  }
  for (int i = 0; ok && i < 3; ++i) ok = (b.down[i] = make_level(r, sizes[i][0], sizes[i][1])) != nullptr;
  for (int i = 0; ok && i < 2; ++i) ok = (b.up[i] = make_level(r, sizes[i][0], sizes[i][1])) != nullptr;
  if (ok) {
    // draw_edge_bands fades this texture through vertex alpha, which has no effect without
    // blending.
    SDL_SetTextureBlendMode(b.up[0], SDL_BLENDMODE_BLEND);
    b.block_width = block_count(fw);
    b.block_height = block_count(fh);
    b.block = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, b.block_width, b.block_height);
    ok = b.block != nullptr;
    if (ok) SDL_SetTextureScaleMode(b.block, SDL_ScaleModeLinear);
  }
  if (!ok) {
    std::fprintf(stderr, "host_window: edge blur render targets unavailable: %s; edge blur disabled\n", SDL_GetError());
    destroy_edge_blur_targets(w);
    b.disabled = true;
    return false;
  }
  b.sharp_overlay = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, fw, fh);
  if (b.sharp_overlay)
    SDL_SetTextureBlendMode(b.sharp_overlay, SDL_BLENDMODE_BLEND);
  else
    std::fprintf(stderr, "host_window: edge blur sharp overlay unavailable: %s; the HUD will blur too\n",
                 SDL_GetError());
  // The frame size these textures fit; edge_blur rebuilds them when it differs.
  b.targets_width = fw;
  b.targets_height = fh;
  return true;
}

// Nearest is the answer when the window has no texture or the query fails.
SDL_ScaleMode main_scale_mode(const HostWindow& w) {
  SDL_ScaleMode mode = SDL_ScaleModeNearest;
  if (w.texture) SDL_GetTextureScaleMode(w.texture, &mode);
  return mode;
}

uint32_t rgb_word(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]; }

// Values outside 0 to 1 are expected: layered_focus_draw passes up to 3 and relies on the clamp to
// mean fully opaque.
uint8_t coverage_alpha(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The fading bands at the top and the bottom: M0 over the picture, fully at
// the edge and not at all at the band's inner end.
bool draw_edge_bands(SDL_Renderer* r, SDL_Texture* blurred, const HostRect& dest, float strength) {
  // Two bands of nine vertex pairs make 36 vertices; eight strips per band, of two triangles each,
  // make 96 indices.
  SDL_Vertex v[36];
  int indices[96];
  const float height = static_cast<float>(dest.height);
  for (int band = 0; band < 2; ++band) {
    for (int i = 0; i <= 8; ++i) {
      const float t = static_cast<float>(i) / 8.0f;
      // One minus a smoothstep, so the fade starts and ends without a visible kink. At full
      // strength t = 0 gives 255, t = 0.25 gives 215 and t = 0.5 gives 128.
      const uint8_t alpha = coverage_alpha((1.0f - (3.0f - 2.0f * t) * t * t) * strength);
      const float offset = kBand * height * t;
      // The top band runs down from the edge and the bottom band runs up, so t = 0 is the outer
      // edge in both.
      const float y = band == 0 ? static_cast<float>(dest.y) + offset : static_cast<float>(dest.y) + height - offset;
      // The blurred texture spans the whole picture, so each vertex samples the spot it covers and
      // the blur stays aligned with the sharp image below.
      const float v_coord = (y - static_cast<float>(dest.y)) / height;
      SDL_Vertex& left = v[band * 18 + 2 * i];
      SDL_Vertex& right = v[band * 18 + 2 * i + 1];
      left = SDL_Vertex{{static_cast<float>(dest.x), y}, {255, 255, 255, alpha}, {0.0f, v_coord}};
      right = SDL_Vertex{{static_cast<float>(dest.x + dest.width), y}, {255, 255, 255, alpha}, {1.0f, v_coord}};
    }
    for (int i = 0; i < 8; ++i) {
      int* t = &indices[band * 48 + i * 6];
      const int o = band * 18;
      t[0] = o + 2 * i;
      t[1] = o + 2 * i + 1;
      t[2] = o + 2 * i + 2;
      t[3] = o + 2 * i + 1;
      t[4] = o + 2 * i + 3;
      t[5] = o + 2 * i + 2;
    }
  }
  return SDL_RenderGeometry(r, blurred, v, 36, indices, 96) == 0;
}

// The HUD inside the bands stays sharp: its pixels opaque, the rest clear.
void draw_band_overlay(HostWindow& w, const HostRect& dest, const uint8_t* frame, const uint8_t* codes) {
  EdgeBlurState& b = w.blur;
  const int32_t fw = w.frame_width, fh = w.frame_height;
  const float product = static_cast<float>(fh) * kBand;
  // Rounded up so that a partly covered row is included: 144 rows give 43.2, hence 44. The cap at
  // half the height keeps the two bands apart, and a frame of one row gets none.
  const int32_t rows = std::min(fh / 2, static_cast<int32_t>(std::ceil(product)));
  if (rows < 1) return;
  const size_t n = static_cast<size_t>(fw) * static_cast<size_t>(fh);
  // The middle rows are not touched further down, so they must be cleared once here. A band of -1,
  // left by the focus route or by new textures, forces this even when the size is unchanged.
  if (b.overlay_pixels.size() != n || b.overlay_band != rows) {
    b.overlay_pixels.assign(n, 0);
    SDL_UpdateTexture(b.sharp_overlay, nullptr, b.overlay_pixels.data(), fw * 4);
    b.overlay_band = rows;
  }
  const int layers = g_dof_layer_mask;
  const int32_t starts[2] = {0, fh - rows};
  for (const int32_t start : starts) {
    for (int32_t y = start; y < start + rows; ++y) {
      for (int32_t x = 0; x < fw; ++x) {
        const size_t i = static_cast<size_t>(y) * fw + x;
        // Unselected pixels are written as clear too, which removes HUD pixels of the previous
        // frame.
        b.overlay_pixels[i] = dof_layer_selected(codes[i], layers) ? 0xFF000000u | rgb_word(frame + i * 3) : 0u;
      }
    }
    const SDL_Rect rect{0, start, fw, rows};
    SDL_UpdateTexture(b.sharp_overlay, &rect, &b.overlay_pixels[static_cast<size_t>(start) * fw], fw * 4);
  }
  SDL_SetTextureScaleMode(b.sharp_overlay, main_scale_mode(w));
  const SDL_Rect d{dest.x, dest.y, dest.width, dest.height};
  SDL_RenderCopy(w.renderer, b.sharp_overlay, nullptr, &d);
}

}  // namespace

// Half rounded up and never below 1: 240 shrinks to 120, 60 and 30, and 5 to 3, 2 and 1.
int32_t edge_blur_halve(int32_t n) { return n <= 2 ? 1 : (n + 1) >> 1; }

// Averages each 4 x 4 block with the mask as weight, leaving out pixels of the selected layers, so
// that sharp parts do not bleed into the blur. `codes` may be null, which leaves nothing out;
// `mask` needs one byte per pixel. A flag of 1 marks a block with a weighted colour, and
// edge_blur_spread fills in the others.
void edge_blur_blocks(const uint8_t* frame, const uint8_t* codes, const uint8_t* mask, int32_t width, int32_t height,
                      int layer_mask, int32_t block_width, int32_t block_height, std::vector<uint32_t>& colours,
                      std::vector<uint8_t>& flags) {
  const size_t blocks = static_cast<size_t>(block_width) * static_cast<size_t>(block_height);
  colours.assign(blocks, 0);
  flags.assign(blocks, 0);
  for (int32_t by = 0; by < block_height; ++by) {
    for (int32_t bx = 0; bx < block_width; ++bx) {
      // Blocks at the right and bottom edges hold fewer pixels when the size is no multiple of 4.
      const int32_t x1 = std::min(bx * 4 + 4, width), y1 = std::min(by * 4 + 4, height);
      uint64_t weighted[3] = {}, plain[3] = {}, weights = 0, count = 0;
      for (int32_t y = by * 4; y < y1; ++y) {
        for (int32_t x = bx * 4; x < x1; ++x) {
          const size_t i = static_cast<size_t>(y) * width + x;
          const uint8_t* p = frame + i * 3;
          for (int c = 0; c < 3; ++c) plain[c] += p[c];
          ++count;
          if (codes && dof_layer_selected(codes[i], layer_mask)) continue;
          const uint32_t m = mask[i];
          for (int c = 0; c < 3; ++c) weighted[c] += static_cast<uint64_t>(p[c]) * m;
          weights += m;
        }
      }
      const size_t k = static_cast<size_t>(by) * block_width + bx;
      // Red 200 at mask 255 and red 100 at mask 85 give (51000 + 8500) / 340 = 175.
      if (weights > 0) {
        colours[k] = static_cast<uint32_t>(weighted[0] / weights << 16 | weighted[1] / weights << 8 |
                                           weighted[2] / weights);
        flags[k] = 1;
      } else if (count > 0) {
        // No pixel had weight, so the plain average stands in and the flag stays 0. It remains the
        // block's colour if the spreading does not reach it.
        colours[k] = static_cast<uint32_t>(plain[0] / count << 16 | plain[1] / count << 8 | plain[2] / count);
      }
    }
  }
}

// Gives unflagged blocks the average of their flagged neighbours, diagonals included, growing the
// filled area by one block per round. Twelve rounds reach 12 blocks, or 48 frame pixels.
void edge_blur_spread(std::vector<uint32_t>& colours, std::vector<uint8_t>& flags, std::vector<uint8_t>& snapshot,
                      int32_t block_width, int32_t block_height) {
  for (int round = 0; round < 12; ++round) {
    // Neighbours are judged by the flags from before the round. Otherwise a block filled a moment
    // ago would feed the next one, and colour would run along the scan direction.
    snapshot = flags;
    bool changed = false;
    for (int32_t by = 0; by < block_height; ++by) {
      for (int32_t bx = 0; bx < block_width; ++bx) {
        const size_t k = static_cast<size_t>(by) * block_width + bx;
        if (snapshot[k]) continue;
        uint32_t sum[3] = {}, n = 0;
        for (int32_t dy = -1; dy <= 1; ++dy) {
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t x = bx + dx, y = by + dy;
            if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= block_width || y >= block_height) continue;
            const size_t j = static_cast<size_t>(y) * block_width + x;
            if (!snapshot[j]) continue;
            sum[0] += colours[j] >> 16 & 0xFF;
            sum[1] += colours[j] >> 8 & 0xFF;
            sum[2] += colours[j] & 0xFF;
            ++n;
          }
        }
        if (n == 0) continue;
        colours[k] = (sum[0] / n) << 16 | (sum[1] / n) << 8 | sum[2] / n;
        flags[k] = 1;
        changed = true;
      }
    }
    // Either everything is filled or no flagged block exists to spread from; further rounds would
    // change nothing.
    if (!changed) break;
  }
}

void edge_blur(HostWindow& w, const HostRect& dest, const uint8_t* frame, const uint8_t* codes, SDL_Texture* source,
               SDL_Texture* target, const quillon::WarpJob* job) {
  if (!source) {
    host_window_upload_pending(w);
    source = w.texture;
  }
  // With a job, strength, radius and mask come from it; without one, from the globals and the
  // hook.
  float strength = job ? job->dof_strength : g_dof_strength;
  // Written as a negation so that NaN also ends the call.
  if (!(strength > 0.0f)) return;
  strength = std::min(strength, 1.0f);
  const float radius = job ? job->dof_radius : g_dof_radius;
  const float band = std::clamp(kBand, 0.0f, 0.5f);
  if (!(band > 0.0f) || dest.width <= 0 || dest.height <= 0 || !source || !w.renderer) return;
  SDL_Renderer* r = w.renderer;
  EdgeBlurState& b = w.blur;
  const int32_t fw = w.frame_width, fh = w.frame_height;
  const size_t pixels = static_cast<size_t>(fw) * static_cast<size_t>(fh);

  bool mask = false;
  if (job) {
    if (job->focus_hook) {
      if (!frame || !codes || !job->focus_valid || job->focus_mask.size() != pixels) return;
      // layered_focus_draw and the overlay below read the mask from the blur state, so a job's
      // mask is copied there. One whose size differs from the frame has already ended the call.
      b.focus_mask.assign(job->focus_mask.begin(), job->focus_mask.end());
      mask = true;
    }
  } else if (g_focus_hook) {
    if (!frame || !codes) return;
    b.focus_mask.resize(pixels);
    // A hook result of 0 means no blur for this frame.
    if (g_focus_hook(codes, fw, fh, b.focus_mask.data()) == 0) return;
    mask = true;
  }

  // The passes below bind other targets, so the one in use is remembered and must be bound again
  // before drawing or leaving.
  SDL_Texture* back = target ? target : SDL_GetRenderTarget(r);
  if (mask && !target && radius > 0.0f && gl_effects_init(r)) {
    SDL_Texture* coc = focus_coc_texture(w, codes, true, fw, fh, nullptr, 0);
    bool ok = coc && ensure_render_target(w, &b.disc_colour, dest.width, dest.height) &&
              ensure_render_target(w, &b.disc_coc, dest.width, dest.height);
    ok = ok && SDL_SetRenderTarget(r, b.disc_colour) == 0 && SDL_RenderCopy(r, source, nullptr, nullptr) == 0;
    ok = ok && SDL_SetRenderTarget(r, b.disc_coc) == 0 && SDL_RenderCopy(r, coc, nullptr, nullptr) == 0;
    // The restoring call stands first in the condition so that it runs even when an earlier step
    // failed.
    ok = SDL_SetRenderTarget(r, back) == 0 && ok;
    if (ok) {
      SDL_Texture* half = back ? nullptr : disc_half_target(w, dest);
      // The radius is in frame pixels and is scaled to the output: 2 on a 240-wide frame shown 960
      // wide becomes 8. If the draw fails, control falls through to the stacked textures.
      if (disc_blur_draw(r, b.disc_colour, b.disc_coc, dest, static_cast<float>(dest.width) * radius / fw, half))
        return;
    }
  }

  // Checked after the disc blur, which does not depend on these targets.
  if (b.disabled) return;
  if (!b.down[0] || b.targets_width != fw || b.targets_height != fh) {
    destroy_edge_blur_targets(w);
    if (!make_targets(w)) return;
  }
  if (!g_on_reported) {
    g_on_reported = true;
    std::fprintf(stderr, "host_window: edge blur on, strength %.2f band %.2f dest %dx%d+%d+%d frame %dx%d\n",
                 static_cast<double>(strength), static_cast<double>(band), dest.width, dest.height, dest.x, dest.y,
                 fw, fh);
  }

  SDL_ScaleMode source_mode = SDL_ScaleModeNearest;
  SDL_GetTextureScaleMode(source, &source_mode);
  SDL_SetTextureScaleMode(source, SDL_ScaleModeLinear);
  // Puts the source's filter back on every way out, including the early returns after a failed
  // pass.
  struct Restore {
    SDL_Texture* texture;
    SDL_ScaleMode mode;
    ~Restore() { SDL_SetTextureScaleMode(texture, mode); }
  } restore{source, source_mode};

  if (mask) {
    edge_blur_blocks(frame, codes, b.focus_mask.data(), fw, fh, g_dof_layer_mask, b.block_width, b.block_height,
                     b.block_colours, b.block_flags);
    edge_blur_spread(b.block_colours, b.block_flags, b.flags_snapshot, b.block_width, b.block_height);
    SDL_UpdateTexture(b.block, nullptr, b.block_colours.data(), b.block_width * 4);
  }

  struct Pass {
    SDL_Texture* to;
    SDL_Texture* from;
  };
  // The order matters, as the last pass reads what the third wrote. down[0] is a light blur of the
  // whole picture, up[0] the block colours at half size, and up[1] the blocks shrunk and enlarged
  // again, the strongest blur.
  const Pass focus_passes[4] = {{b.down[0], source}, {b.up[0], b.block}, {b.down[2], b.block}, {b.up[1], b.down[2]}};
  // Three steps down and two up, each reading the one before: a width of 240 goes 120, 60, 30, 60,
  // 120.
  const Pass edge_passes[5] = {
      {b.down[0], source}, {b.down[1], b.down[0]}, {b.down[2], b.down[1]}, {b.up[1], b.down[2]}, {b.up[0], b.up[1]}};
  const Pass* passes = mask ? focus_passes : edge_passes;
  const int count = mask ? 4 : 5;
  for (int i = 0; i < count; ++i) {
    const char* failed = nullptr;
    if (SDL_SetRenderTarget(r, passes[i].to) != 0)
      failed = "SDL_SetRenderTarget";
    else if (SDL_RenderCopy(r, passes[i].from, nullptr, nullptr) != 0)
      failed = "pass SDL_RenderCopy";
    if (failed) {
      // Reported before the target is restored, while SDL_GetError still belongs to the failed
      // pass.
      report_failure(failed);
      SDL_SetRenderTarget(r, back);
      return;
    }
  }
  if (SDL_SetRenderTarget(r, back) != 0) {
    report_failure("restoring the window target");
    return;
  }

  const SDL_Rect d{dest.x, dest.y, dest.width, dest.height};
  if (mask) {
    // The strongest blur is the opaque base. The layers above go from strong to light, and each
    // hides those below where its alpha is full.
    SDL_SetTextureBlendMode(b.up[1], SDL_BLENDMODE_NONE);
    if (SDL_RenderCopy(r, b.up[1], nullptr, &d) != 0) {
      report_failure("focus SDL_RenderCopy");
      return;
    }
    layered_focus_draw(w, b.up[0], 2, dest, strength);
    layered_focus_draw(w, b.down[0], 1, dest, strength);
    if (b.sharp_overlay) {
      b.overlay_pixels.resize(pixels);
      const int layers = g_dof_layer_mask;
      // Maps the mask to 0..3 at full strength: 0 shows the sharp picture, 85 the light blur, 170
      // the block blur and 255 the base, with mixtures in between.
      const float scale = 3.0f / 255.0f * strength;
      for (size_t i = 0; i < pixels; ++i) {
        const uint32_t colour = rgb_word(frame + i * 3);
        // Pixels of the selected layers stay opaque whatever the mask says, so they are not
        // blurred.
        const uint32_t alpha = dof_layer_selected(codes[i], layers)
                                   ? 255u
                                   : static_cast<uint32_t>(std::lround(
                                         std::max(0.0f, 1.0f - static_cast<float>(b.focus_mask[i]) * scale) * 255.0f));
        b.overlay_pixels[i] = alpha << 24 | colour;
      }
      SDL_UpdateTexture(b.sharp_overlay, nullptr, b.overlay_pixels.data(), fw * 4);
      SDL_SetTextureScaleMode(b.sharp_overlay, main_scale_mode(w));
      SDL_RenderCopy(r, b.sharp_overlay, nullptr, &d);
      // The overlay now holds a full frame, so draw_band_overlay has to clear it before its next
      // use.
      b.overlay_band = -1;
    }
    return;
  }

  if (!draw_edge_bands(r, b.up[0], dest, strength)) report_failure("SDL_RenderGeometry");
  if (frame && codes && g_dof_layer_mask != 0 && b.sharp_overlay) draw_band_overlay(w, dest, frame, codes);
}

// Draws the texture over the picture with an alpha that follows b.focus_mask, which must already
// hold a value for each frame pixel. `level` is the mask step at which the layer is still opaque;
// it has faded out one step later.
void layered_focus_draw(HostWindow& w, SDL_Texture* texture, int32_t level, const HostRect& dest, float strength) {
  EdgeBlurState& b = w.blur;
  const int32_t fw = w.frame_width, fh = w.frame_height;
  if (!texture || fw <= 0 || fh <= 0 || b.focus_mask.size() < static_cast<size_t>(fw) * fh) return;
  // One vertex every 4 frame pixels plus a closing one at the far edge: 240 gives 61 columns, 241
  // gives 62.
  const int32_t columns = (fw + 3) / 4 + 1, rows = (fh + 3) / 4 + 1;
  // The indices depend only on the grid's shape and are kept between calls; positions and alpha
  // are rewritten below each time.
  if (b.grid_columns != columns || b.grid_rows != rows) {
    b.grid_columns = columns;
    b.grid_rows = rows;
    b.grid_vertices.resize(static_cast<size_t>(columns) * rows);
    b.grid_indices.clear();
    for (int32_t i = 0; i + 1 < rows; ++i) {
      for (int32_t j = 0; j + 1 < columns; ++j) {
        const int32_t tl = i * columns + j, tr = tl + 1, bl = tl + columns, br = bl + 1;
        b.grid_indices.insert(b.grid_indices.end(), {tl, tr, bl, tr, br, bl});
      }
    }
  }
  const float step_x = static_cast<float>(dest.width) / static_cast<float>(fw);
  const float step_y = static_cast<float>(dest.height) / static_cast<float>(fh);
  const float scale = 3.0f / 255.0f * strength;
  for (int32_t i = 0; i < rows; ++i) {
    // The last vertex lies on the picture's edge, but the mask ends one pixel earlier: with 160
    // rows, i = 40 gives py 160 and my 159.
    const int32_t py = std::min(4 * i, fh), my = std::min(4 * i, fh - 1);
    for (int32_t j = 0; j < columns; ++j) {
      const int32_t px = std::min(4 * j, fw), mx = std::min(4 * j, fw - 1);
      const float m = b.focus_mask[static_cast<size_t>(my) * fw + mx];
      // At full strength a mask of 128 is 1.506 steps: level 2 gets 1.494, clamped to 255, and
      // level 1 gets 0.494, which is 126.
      const uint8_t alpha = coverage_alpha(static_cast<float>(level) + 1.0f - m * scale);
      b.grid_vertices[static_cast<size_t>(i) * columns + j] =
          SDL_Vertex{{static_cast<float>(dest.x) + step_x * px, static_cast<float>(dest.y) + step_y * py},
                     {255, 255, 255, alpha},
                     {static_cast<float>(px) / fw, static_cast<float>(py) / fh}};
    }
  }
  // Vertex alpha needs blending. The old mode is put back afterwards because these textures also
  // serve in plain copies that must replace their target.
  SDL_BlendMode previous = SDL_BLENDMODE_NONE;
  SDL_GetTextureBlendMode(texture, &previous);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  if (SDL_RenderGeometry(w.renderer, texture, b.grid_vertices.data(), static_cast<int>(b.grid_vertices.size()),
                         b.grid_indices.data(), static_cast<int>(b.grid_indices.size())) != 0)
    report_failure("SDL_RenderGeometry");
  SDL_SetTextureBlendMode(texture, previous);
}

// Call it while the renderer still exists, since SDL frees a renderer's textures along with it.
// Repeated calls are harmless, and `disabled` is left as it is.
void destroy_edge_blur_targets(HostWindow& w) {
  EdgeBlurState& b = w.blur;
  for (SDL_Texture*& t : b.down) destroy(t);
  for (SDL_Texture*& t : b.up) destroy(t);
  destroy(b.block);
  destroy(b.sharp_overlay);
  destroy(b.disc_colour);
  destroy(b.disc_coc);
  // These resets make the next edge_blur rebuild the textures and draw_band_overlay clear the new
  // overlay.
  b.overlay_band = -1;
  b.targets_width = b.targets_height = 0;
}
