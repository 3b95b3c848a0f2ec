/*
 * Opens a hidden SDL window with one particular render driver and reads its pixels back through
 * GL. open must succeed before the other methods are used, and the pixel reads need a GL driver,
 * because the GL functions are not loaded for "software". SDL and direct GL calls share one
 * context, so queued SDL drawing is flushed before GL code takes over.
 */
#include "support/gl_window.h"

#include <algorithm>

using ReadPixelsFn = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);

// The renderer belongs to the window and goes first. Either pointer may still be null after an
// open that failed part way.
GlWindow::~GlWindow() {
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
}

bool GlWindow::open(const char* driver, int width, int height, std::string* why) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why) *why = std::string("no video: ") + SDL_GetError();
    return false;
  }
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (std::string(driver) != "software") flags |= SDL_WINDOW_OPENGL;
  window = SDL_CreateWindow("shader test", 0, 0, width, height, flags);
  if (!window) {
    if (why) *why = std::string("no window: ") + SDL_GetError();
    return false;
  }
  renderer = SDL_CreateRenderer(window, -1, std::string(driver) == "software" ? SDL_RENDERER_SOFTWARE : 0);
  SDL_RendererInfo info{};
  // The hint is only a preference and SDL may pick another driver, so the name of the renderer it
  // made is compared with the one asked for.
  if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0 || std::string(info.name) != driver) {
    if (why) *why = std::string("no ") + driver + " renderer: " + SDL_GetError();
    return false;
  }
  SDL_RenderClear(renderer);
  SDL_RenderFlush(renderer);
  if (std::string(driver) != "software") gl_functions_load(gl, std::string(driver) == "opengl");
  return true;
}

void GlWindow::activate() {
  // A null target selects the window again; the flush then sends SDL's batched commands before
  // direct GL calls follow.
  SDL_SetRenderTarget(renderer, nullptr);
  SDL_RenderFlush(renderer);
}

std::vector<uint8_t> GlWindow::read_pixels(int x, int y, int width, int height) {
  auto read = reinterpret_cast<ReadPixelsFn>(SDL_GL_GetProcAddress("glReadPixels"));
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0);
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  read(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

int GlWindow::output_height() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  return h;
}

std::vector<uint8_t> GlWindow::read_window(int x, int y, int width, int height) {
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // GL counts y from the bottom: in a window 160 high, a rectangle at y = 10 with height 20 starts
  // at GL row 130.
  std::vector<uint8_t> bottom_up = read_pixels(x, output_height() - y - height, width, height);
  std::vector<uint8_t> out(bottom_up.size());
  const size_t row = static_cast<size_t>(width) * 4;
  // Reverses the row order, so the last row GL returned becomes the first.
  for (int r = 0; r < height; ++r)
    std::copy_n(&bottom_up[(height - 1 - r) * row], row, &out[r * row]);
  return out;
}

// The picture is uploaded to a static texture and then drawn into a target texture, which converts
// the pixel format. The caller gets the target and must destroy it before the renderer goes; the
// window is the render target again on return.
SDL_Texture* make_frame_texture(SDL_Renderer* renderer, const std::vector<uint8_t>& rgb, int width, int height) {
  SDL_Texture* upload = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STATIC, width, height);
  SDL_UpdateTexture(upload, nullptr, rgb.data(), width * 3);
  SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR888, SDL_TEXTUREACCESS_TARGET, width, height);
  SDL_SetRenderTarget(renderer, target);
  // Without blending the copy replaces the target's undefined contents.
  SDL_SetTextureBlendMode(upload, SDL_BLENDMODE_NONE);
  SDL_RenderCopy(renderer, upload, nullptr, nullptr);
  SDL_SetRenderTarget(renderer, nullptr);
  SDL_RenderFlush(renderer);
  SDL_DestroyTexture(upload);
  return target;
}
