// The main screen's shader draw on Mesa llvmpipe: a 240 x 160 frame through
// a three-pass preset into a 1920 x 1080 window, against SDL's own copy of
// the frame into the same rectangle. Run under xvfb-run -a.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/shader_draw.h"
#include "host/shader_slot.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrameWidth = 240, kFrameHeight = 160;

// The text stops inside the `#else` branch, so a pass body appended to it is compiled only as the
// fragment half. open() adds the closing `#endif` after each body. A body that needs another
// uniform has to declare it itself, as pass 2 does with OutputSize.
constexpr const char* kHead =
    "#if defined(VERTEX)\nattribute vec4 VertexCoord;\nattribute vec4 TexCoord;\nvarying vec2 uv;\nuniform mat4 "
    "MVPMatrix;\nvoid main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n#else\nvarying vec2 "
    "uv;\nuniform sampler2D Texture;\nuniform vec2 TextureSize;\n";

// Pass 0: a four-tap sharpen at twice the frame; pass 1: a five-tap blur
// at the window's size; pass 2: scanlines into the window.
const char* const kPasses[3] = {
    "void main() { vec2 d = 1.0 / TextureSize; vec4 c = texture2D(Texture, uv);\n"
    "gl_FragColor = 2.0 * c - 0.25 * (texture2D(Texture, uv + vec2(d.x, 0.0)) + texture2D(Texture, uv - vec2(d.x, "
    "0.0)) + texture2D(Texture, uv + vec2(0.0, d.y)) + texture2D(Texture, uv - vec2(0.0, d.y))); }\n",
    "void main() { vec2 d = 1.0 / TextureSize; gl_FragColor = 0.4 * texture2D(Texture, uv) + 0.15 * "
    "(texture2D(Texture, uv + vec2(d.x, 0.0)) + texture2D(Texture, uv - vec2(d.x, 0.0)) + texture2D(Texture, uv + "
    "vec2(0.0, d.y)) + texture2D(Texture, uv - vec2(0.0, d.y))); }\n",
    "uniform vec2 OutputSize;\nvoid main() { float line = mod(floor(uv.y * TextureSize.y), 2.0);\n"
    "gl_FragColor = texture2D(Texture, uv) * (0.75 + 0.25 * line); }\n",
};

// Both benchmarks share one Scene. The renderer and finish stay null until open() has obtained
// them, and the benchmarks test these two pointers to learn whether they can draw.
struct Scene {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame = nullptr;
  void (*finish)() = nullptr;
  std::string folder;

  bool open() {
    // The hint must come before SDL_CreateRenderer, which picks its driver from it. With another
    // driver there would be no GL context for the shader passes or for glFinish.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) return false;
    finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
    std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight * 4);
    // A row is 240 * 4 = 960 bytes, so the second term adds one for each row down. Rows 0, 1 and 2
    // start with 0, 65 and 130 (7 * 960 + 1 = 6721, which is 65 modulo 256), giving a picture that
    // varies in both directions.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 960);
    frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR888, SDL_TEXTUREACCESS_TARGET, kFrameWidth, kFrameHeight);
    // The frame is a render target, so its pixels arrive by drawing: they go into this temporary
    // texture, which is then copied over the whole frame.
    SDL_Texture* upload =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR888, SDL_TEXTUREACCESS_STATIC, kFrameWidth, kFrameHeight);
    SDL_UpdateTexture(upload, nullptr, pixels.data(), kFrameWidth * 4);
    SDL_SetRenderTarget(renderer, frame);
    SDL_RenderCopy(renderer, upload, nullptr, nullptr);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_DestroyTexture(upload);

    // The process id keeps runs that overlap in separate folders. The name is stored before the
    // folder is created, so the destructor also clears up after an open() that stops partway.
    folder = "/tmp/bench-shader-chain-" + std::to_string(getpid());
    // Pass 0 scales its source by 2.0, so 240 x 160 becomes 480 x 320; pass 1 takes the viewport's
    // 1920 x 1080.
    std::string preset = "shaders = 3\nscale_type0 = source\nscale0 = 2.0\nscale_type1 = viewport\nscale1 = 1.0\n";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    for (int i = 0; i < 3; ++i) {
      const std::string path = folder + "/p" + std::to_string(i) + ".glsl";
      write(path, std::string(kHead) + kPasses[i] + "#endif\n");
      preset += "shader" + std::to_string(i) + " = p" + std::to_string(i) + ".glsl\n";
    }
    write(folder + "/bench.glslp", preset);
    return true;
  }
  static void write(const std::string& path, const std::string& text) {
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
  }
  ~Scene() {
    std::error_code error;
    // An empty name means open() gave up before choosing a folder. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
  }
};

Scene& scene() {
  static Scene s;
  // A static initializer runs once, so the window and files are made on the first call only,
  // however often the library re-enters a benchmark. The result is dropped because callers check
  // the pointers instead.
  static const bool opened = s.open();
  (void)opened;
  return s;
}

void BM_ShaderDraw3Passes1080p(benchmark::State& state) {
  Scene& s = scene();
  if (!s.renderer || !s.finish) {
    state.SkipWithError("no opengl renderer (run under xvfb-run -a)");
    return;
  }
  shader_request_main((s.folder + "/bench.glslp").c_str());
  SDL_SetRenderTarget(s.renderer, nullptr);
  // This first draw stays outside the timed loop, so setting up the preset is not measured and a
  // failure is reported before timing begins.
  if (!shader_draw(s.renderer, s.frame, kFrameWidth, kFrameHeight, 0, 0, kWidth, kHeight, 1)) {
    state.SkipWithError("the preset did not build");
    return;
  }
  for (auto _ : state) {
    shader_draw(s.renderer, s.frame, kFrameWidth, kFrameHeight, 0, 0, kWidth, kHeight, 1);
    // GL calls may return before the drawing is done; waiting here charges each frame's full cost
    // to its own iteration.
    s.finish();
  }
}
// Wall time is used because llvmpipe rasterizes on worker threads, whose work the main thread's
// CPU time would miss.
BENCHMARK(BM_ShaderDraw3Passes1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// SDL's own scaled copy of the frame into the same rectangle.
void BM_PlainCopy1080p(benchmark::State& state) {
  Scene& s = scene();
  if (!s.renderer || !s.finish) {
    state.SkipWithError("no opengl renderer (run under xvfb-run -a)");
    return;
  }
  SDL_SetRenderTarget(s.renderer, nullptr);
  const SDL_Rect rect{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    SDL_RenderCopy(s.renderer, s.frame, nullptr, &rect);
    // SDL batches render commands, so the copy has to be flushed to GL first, or glFinish could
    // return with it still queued.
    SDL_RenderFlush(s.renderer);
    s.finish();
  }
}
BENCHMARK(BM_PlainCopy1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
