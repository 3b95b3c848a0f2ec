// The present entry points of the shader chains: each takes its screen's
// pending request (building or dropping the chain on the calling thread, the
// one whose GL context shows that screen) and draws the frame through the
// chain's passes.
#pragma once
#include <cstdint>
#include <vector>

#include "host/shader_preset.h"

struct SDL_Renderer;
struct SDL_Texture;
struct ShaderSlot;

// The main screen, through the host's SDL renderer ("opengl" or
// "opengles2"): `frame` holds the frame of frame_width x frame_height at
// `factor` (clamped to 1..4) times its size; it is drawn into the rectangle
// x, y, width, height of the renderer's output. The renderer's own GL state
// is as before afterwards. False when nothing was drawn: the caller then
// draws the frame itself.
bool shader_draw(SDL_Renderer* renderer, SDL_Texture* frame, int32_t frame_width, int32_t frame_height, int32_t x,
                 int32_t y, int32_t width, int32_t height, int32_t factor);

// The second screen, on the GL context current on this thread: draws the GL
// texture into the viewport of the default framebuffer, which is
// `framebuffer_height` rows high.
bool shader_draw_second(uint32_t texture, int32_t frame_width, int32_t frame_height, int32_t x, int32_t y,
                        int32_t width, int32_t height, int32_t framebuffer_height);

// The slot's published parameters while its chain is active, else none.
std::vector<ShaderParam> shader_params_copy(ShaderSlot& slot);
