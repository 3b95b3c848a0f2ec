// A hidden SDL window with a renderer of a chosen driver ("opengl",
// "opengles2", "software"), for tests that draw through the shader chain
// on a real GL (Mesa under xvfb-run) and read the pixels back.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/gl_functions.h"

class GlWindow {
 public:
  GlWindow() = default;
  ~GlWindow();
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  // False with `why` set when SDL cannot give this driver here.
  bool open(const char* driver, int width, int height, std::string* why);
  // Makes the renderer's context current (any renderer call does).
  void activate();

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  GlFunctions gl{};  // loaded through SDL once the renderer is a GL one

  // RGBA8 of the bound framebuffer's rectangle, in GL's row order (bottom
  // row first), through glReadPixels.
  std::vector<uint8_t> read_pixels(int x, int y, int width, int height);
  // The same for the window's framebuffer, rows top first, measured from
  // the top-left corner like SDL does.
  std::vector<uint8_t> read_window(int x, int y, int width, int height);
  int output_height() const;
};

// RGB24 pixels drawn into a target texture of the renderer, in the format
// whose bytes GL sees in R G B order on both GL renderers (what the host's
// present hands the chain).
SDL_Texture* make_frame_texture(SDL_Renderer* renderer, const std::vector<uint8_t>& rgb, int width, int height);
