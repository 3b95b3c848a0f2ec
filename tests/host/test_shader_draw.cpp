// The present entry points on real SDL renderers (Mesa under xvfb-run):
// taking requests, building, drawing into the window, keeping the
// renderer's GL state, and failing the ways a player can make them fail.
// Some cases put the recording driver behind a real renderer's context.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/shader_draw.h"
#include "host/shader_image.h"
#include "host/shader_slot.h"
#include "runtime/picture_writers.h"
#include "support/fake_gl.h"
#include "support/gl_window.h"
#include "support/temp_folder.h"

namespace {

// Runs the main and second-screen present entry points from request to pixels. A typical case
// writes a preset and its sources into a temporary folder, requests it, makes a frame and presents
// once; the build happens inside that draw, so status, log, chain and window contents are checked
// afterwards. The shader slots are process-wide globals, so each test starts by clearing those it
// uses, and the fixtures drop the chain before the windows close. ShaderDraw repeats its cases on
// two real GL renderers, while ShaderDrawRecorded lets the draw resolve its GL calls to a fake
// driver that counts and stores them.
constexpr const char* kHead =
    "#if defined(VERTEX)\nattribute vec4 VertexCoord;\nattribute vec4 TexCoord;\nvarying vec2 uv;\nuniform mat4 "
    "MVPMatrix;\nvoid main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n#else\n#ifdef "
    "GL_ES\nprecision highp float;\n#endif\nvarying vec2 uv;\nuniform sampler2D Texture;\n";
// The head ends inside the #else branch, so the text passed in becomes the fragment half and the
// appended #endif closes the block. The text must end in a newline, otherwise #endif would share
// its last line and stop being a directive.
std::string stage(const std::string& fragment) { return kHead + fragment + "#endif\n"; }
const std::string kIdentity = stage("void main() { gl_FragColor = texture2D(Texture, uv); }\n");
const std::string kInvert = stage("void main() { gl_FragColor = vec4(1.0 - texture2D(Texture, uv).rgb, 1.0); }\n");
// Multiplies by a look-up image's centre and a parameter.
const std::string kLutGain = stage(
    "#pragma parameter GAIN \"Gain\" 1.0 0.0 2.0 0.1\nuniform sampler2D Lut;\nuniform float GAIN;\n"
    "void main() { gl_FragColor = vec4(texture2D(Texture, uv).rgb * texture2D(Lut, vec2(0.5)).rgb * GAIN, 1.0); "
    "}\n");

// Brings a slot back to a state without request, overrides or loaded path, but leaves its chain
// alone; the fixtures reset that in TearDown. The request is made before the locks are taken
// because std::mutex is not recursive, and a callee locking either one would hang.
void clear_slot(ShaderSlot& slot) {
  slot.request(nullptr);
  std::lock_guard<std::mutex> requests(slot.request_lock);
  std::lock_guard<std::mutex> params(slot.param_lock);
  // Cleared after the null request above, so that the request does not itself wait for the test's
  // first draw.
  slot.request_pending = false;
  slot.overrides.clear();
  slot.params_changed = false;
  slot.loaded_path.clear();
}

// Red follows the column, green falls with the row and blue mixes both, so swapped channels, a
// flip or a shift changes the bytes. Pixel (2, 1) is 2, 254, 17. Red and green repeat after 256
// pixels, which is beyond the frames used here.
std::vector<uint8_t> ramp_rgb(int w, int h) {
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.insert(out.end(), {uint8_t(x), uint8_t(255 - y), uint8_t((x * 7 + y * 3) & 255)});
  return out;
}

class ShaderDraw : public ::testing::TestWithParam<const char*> {
 protected:
  // A skip in SetUp still runs TearDown, so TearDown has to cope with a missing frame and an empty
  // chain.
  void SetUp() override {
    clear_slot(g_shader_main);
    clear_slot(g_shader_second);
    g_shader_image_loader = shader_image_load;
    std::string why;
    if (!window.open(GetParam(), 800, 600, &why)) GTEST_SKIP() << why;
  }
  void TearDown() override {
    for (ShaderSlot* slot : {&g_shader_main, &g_shader_second}) {
      // GL deletes act on the current context, so the window is activated first, and the release
      // must come before the reset that frees the chain and its function table. With no
      // glDeleteProgram in the table the GL release is left out.
      if (slot->chain && slot->chain->gl.glDeleteProgram) {
        window.activate();
        slot->chain->shader_chain_release_gl();
      }
      slot->chain.reset();
    }
    if (frame) SDL_DestroyTexture(frame);
    g_shader_image_loader = nullptr;
  }

  // A preset of the sources, with `extra` lines; its path.
  std::string preset(const std::vector<std::string>& sources, const std::string& extra = "",
                     const std::string& name = "t.glslp") {
    // The extra lines go between the count and the shader lines. Source files carry the preset's
    // name, as in one.glslp0.glsl, so presets with different names can live in the folder
    // together, while a second one with the same name overwrites the first.
    std::string text = "shaders = " + std::to_string(sources.size()) + "\n" + extra;
    for (size_t i = 0; i < sources.size(); ++i) {
      const std::string file = name + std::to_string(i) + ".glsl";
      folder.write_text(file, sources[i]);
      text += "shader" + std::to_string(i) + " = " + file + "\n";
    }
    return folder.write_text(name, text);
  }
  // One white pixel samples as 1.0 at every coordinate, which leaves GAIN as the only factor in
  // kLutGain.
  std::string white_png(const std::string& name) {
    const uint8_t white[3] = {255, 255, 255};
    return folder.write(name, encode_png(white, 1, 1));
  }

  // Keeps the source bytes in picture for later comparison. TearDown destroys just the frame held
  // last, so a test calls this once.
  void make_frame(int w, int h) {
    picture = ramp_rgb(w, h);
    frame = make_frame_texture(window.renderer, picture, w, h);
    frame_w = w;
    frame_h = h;
  }

  // One present: window current, then the main screen's draw into the rectangle.
  bool draw(int x, int y, int w, int h, int factor = 1) {
    SDL_SetRenderTarget(window.renderer, nullptr);
    return shader_draw(window.renderer, frame, frame_w, frame_h, x, y, w, h, factor);
  }
  // GoogleTest allows one stderr capture at a time, so this must not be called while a test holds
  // a capture of its own.
  bool draw_logged(int x, int y, int w, int h) {
    testing::internal::CaptureStderr();
    const bool drawn = draw(x, y, w, h);
    log = testing::internal::GetCapturedStderr();
    return drawn;
  }

  // The window's pixels of the rectangle as RGB, rows top first.
  std::vector<uint8_t> window_rgb(int x, int y, int w, int h) {
    std::vector<uint8_t> rgba = window.read_window(x, y, w, h);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
  }

  GlWindow window;
  TempFolder folder;
  // Belongs to the window's renderer, so TearDown destroys it while the renderer still exists; the
  // members are destructed after that.
  SDL_Texture* frame = nullptr;
  std::vector<uint8_t> picture;
  int frame_w = 0, frame_h = 0;
  std::string log;
};

TEST_P(ShaderDraw, BuildsLogsAndDrawsIntoTheWindow) {
  white_png("white.png");
  // Neither pass may change a byte: the first renders at the source's 120 by 80, and the second
  // multiplies by white and by GAIN's default of 1.0. The rectangle has the frame's size too, so
  // the window can be compared with the picture exactly.
  const std::string path =
      preset({kIdentity, kLutGain}, "scale_type0 = source\nscale0 = 1.0\ntextures = Lut\nLut = white.png\n");
  make_frame(120, 80);
  shader_request_main(path.c_str());
  ASSERT_TRUE(draw_logged(30, 40, 120, 80)) << log;
  EXPECT_EQ(shader_status_main(), kShaderActive);
  EXPECT_NE(log.find("shader: " + path + ": 2 passes, 1 texture, 1 parameter\n"), std::string::npos) << log;
  EXPECT_EQ(window_rgb(30, 40, 120, 80), picture);  // the window's rows are flipped back
  ASSERT_EQ(shader_params_copy(g_shader_main).size(), 1u);
  EXPECT_EQ(shader_params_copy(g_shader_main)[0].name, "GAIN");

  // Singular words for one of each.
  shader_request_main(preset({kLutGain}, "textures = Lut\nLut = white.png\n", "one.glslp").c_str());
  ASSERT_TRUE(draw_logged(30, 40, 120, 80)) << log;
  EXPECT_NE(log.find("one.glslp: 1 pass, 1 texture, 1 parameter\n"), std::string::npos) << log;
}

// An inverting preset at three times the frame's size: every pixel of the
// rectangle is 255 minus the frame pixel it covers.
TEST_P(ShaderDraw, InvertingPresetAtAnIntegerScale) {
  shader_request_main(preset({kInvert}).c_str());
  make_frame(240, 160);
  ASSERT_TRUE(draw(40, 60, 720, 480));
  const std::vector<uint8_t> seen = window_rgb(40, 60, 720, 480);
  // Mismatches are counted and reported once, since a wrong picture could otherwise print up to
  // 1,036,800 failures. As an example, rectangle pixel (7, 4) covers frame pixel (2, 1), whose 2,
  // 254, 17 must come out as 253, 1, 238.
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 720; ++x)
      for (int c = 0; c < 3; ++c)
        if (seen[(y * 720 + x) * 3 + c] != 255 - picture[((y / 3) * 240 + x / 3) * 3 + c]) ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST_P(ShaderDraw, FailuresGiveTheirTexts) {
  make_frame(16, 16);
  struct Case {
    const char* what;
    std::string path;
    std::string error;  // the whole text, or its start when `prefix`
    bool prefix;
  };
  const std::string broken = preset({stage("void main() { gl_FragColor = vec4(undeclared); }\n")}, "", "broken.glslp");
  // The cases stop at different points of a build: loading an image, compiling a stage and reading
  // the preset itself. Each has its own preset name, so that writing one does not disturb
  // another's files.
  const Case cases[] = {
      {"missing look-up image", preset({kLutGain}, "textures = Lut\nLut = none.png\n", "lut.glslp"),
       "cannot load texture Lut (" + folder.path() + "/none.png)", false},
      {"broken fragment stage", broken, "pass 0 (" + folder.path() + "/broken.glslp0.glsl) (fragment): ", true},
      {"unreadable preset", folder.file("absent.glslp"), "cannot read " + folder.file("absent.glslp"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shader_request_main(c.path.c_str());
    EXPECT_FALSE(draw_logged(0, 0, 16, 16));
    EXPECT_EQ(shader_status_main(), kShaderFailed);
    const std::string error = shader_error_main();
    if (c.prefix) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test. What follows the prefix is the driver's own compiler message and varies between
      // drivers.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_NE(log.find("shader: " + error + "\n"), std::string::npos) << log;
    EXPECT_EQ(g_shader_main.chain, nullptr);
    EXPECT_FALSE(draw(0, 0, 16, 16));  // tried again only when asked again
  }
}

TEST_P(ShaderDraw, ZeroSizedRectangleKeepsTheChain) {
  shader_request_main(preset({kIdentity}).c_str());
  make_frame(16, 16);
  // The empty rectangle returns false, yet the request is taken and the preset built, as the next
  // two checks show.
  EXPECT_FALSE(draw(0, 0, 0, 16));
  EXPECT_EQ(shader_status_main(), kShaderActive);
  ASSERT_NE(g_shader_main.chain, nullptr);
  EXPECT_FALSE(draw(0, 0, 16, 0));
  EXPECT_TRUE(draw(0, 0, 16, 16));
  // Only the draw with a real area advances the counter; the two empty ones before it leave it at
  // 0.
  EXPECT_EQ(g_shader_main.chain->frame_counter, 1u);
}

TEST_P(ShaderDraw, EmptyRequestDropsTheChain) {
  shader_request_main(preset({kIdentity}).c_str());
  make_frame(16, 16);
  ASSERT_TRUE(draw(0, 0, 16, 16));
  // Remembered now because the chain that holds the name is gone after the next draw.
  const GLuint program = g_shader_main.chain->passes[0].program;
  shader_request_main("");
  // The empty request takes effect here: this draw drops the chain, and returns false as there is
  // nothing to draw with.
  EXPECT_FALSE(draw(0, 0, 16, 16));
  EXPECT_EQ(g_shader_main.chain, nullptr);
  EXPECT_EQ(shader_status_main(), kShaderNone);
  using IsProgram = GLboolean(APIENTRY*)(GLuint);
  auto is_program = reinterpret_cast<IsProgram>(SDL_GL_GetProcAddress("glIsProgram"));
  // GL still reports a deleted program as existing while it is in use, so this also shows that it
  // was not left current.
  EXPECT_FALSE(is_program(program));  // deleted on the renderer it belonged to
}

// What the renderer had set up is as it was after the passes.
TEST_P(ShaderDraw, RendererStateIsKept) {
  // Half the viewport makes the first pass render into its own 32 by 24 target, so the draw has to
  // switch framebuffer and viewport before it reaches the rectangle.
  shader_request_main(preset({kIdentity, kIdentity}, "scale_type0 = viewport\nscale0 = 0.5\n").c_str());
  make_frame(64, 48);
  // Builds beforehand, so that the draw under test further down runs the passes alone, and so that
  // the chain exists to lend its copy program.
  ASSERT_TRUE(draw(0, 0, 64, 48));  // built

  const GlFunctions& gl = window.gl;
  const bool desktop = std::string(GetParam()) == "opengl";
  GLuint textures[8] = {};
  gl.glGenTextures(8, textures);
  float sx, sy;
  // SDL does not hand out the GL name of a texture, so it is bound through SDL and the name read
  // back from the binding.
  SDL_GL_BindTexture(frame, &sx, &sy);
  GLint frame_name = 0;
  gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &frame_name);
  SDL_GL_UnbindTexture(frame);
  const GLuint frame_texture = static_cast<GLuint>(frame_name);
  // The two wrap modes differ from each other, so restoring them to the wrong axis would show.
  const GLint frame_parameters[4] = {GL_LINEAR, GL_LINEAR, 0x2901 /* repeat */, 0x8370 /* mirrored repeat */};
  const GLenum names[4] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T};
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, frame_texture);
  for (int i = 0; i < 4; ++i) gl.glTexParameteri(GL_TEXTURE_2D, names[i], frame_parameters[i]);
  // Every unit gets its own texture, so a binding restored to the wrong unit is noticed. Counting
  // down leaves unit 0 active for the SDL calls that follow.
  for (int unit = 7; unit >= 0; --unit) {
    gl.glActiveTexture(GL_TEXTURE0 + unit);
    gl.glBindTexture(GL_TEXTURE_2D, textures[unit]);
  }
  // SDL's own bind and unbind of the frame come first in the draw and may
  // change the active unit's binding; what the draw must keep is the state
  // after them.
  SDL_GL_BindTexture(frame, &sx, &sy);
  SDL_GL_UnbindTexture(frame);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &frame_name);
  // From here on, entry 0 holds whatever SDL left bound on unit 0 rather than the name generated
  // above.
  textures[0] = static_cast<GLuint>(frame_name);
  GLuint buffer = 0;
  gl.glGenBuffers(1, &buffer);
  gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const GLuint program = g_shader_main.chain->copy_program;  // any program that is not the passes'
  gl.glUseProgram(program);
  GLuint fb_texture = 0, framebuffer = 0;
  g_shader_main.chain->gl_make_target(800, 600, false, false, fb_texture, framebuffer, nullptr);
  // A framebuffer other than 0 is bound, because a draw that simply went back to the default one
  // would otherwise pass unnoticed.
  gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // Differs from both the 64 by 48 rectangle and the 32 by 24 first target, so a viewport left
  // over from a pass cannot match by chance.
  gl.glViewport(3, 4, 50, 60);
  gl.glEnable(GL_BLEND);
  gl.glEnable(GL_SCISSOR_TEST);
  if (desktop) gl.glEnable(0x8DB9);  // GL_FRAMEBUFFER_SRGB

  // Called directly, because the draw helper first sets SDL's render target, which is renderer
  // work of its own between this setup and the checks.
  ASSERT_TRUE(shader_draw(window.renderer, frame, frame_w, frame_h, 0, 0, 64, 48, 1));

  GLint value = 0;
  gl.glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  EXPECT_EQ(value, static_cast<GLint>(program));
  // Has to be read before the loop below, which changes the active unit itself.
  gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
  EXPECT_EQ(value, GL_TEXTURE0);
  for (int unit = 0; unit < 8; ++unit) {
    gl.glActiveTexture(GL_TEXTURE0 + unit);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(value, static_cast<GLint>(textures[unit])) << "unit " << unit;
  }
  // The frame's parameters belong to the texture, not the unit, so the frame is bound again before
  // they are read.
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, frame_texture);
  for (int i = 0; i < 4; ++i) {
    gl.glGetTexParameteriv(GL_TEXTURE_2D, names[i], &value);
    EXPECT_EQ(value, frame_parameters[i]) << "parameter " << i;
  }
  gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
  EXPECT_EQ(value, static_cast<GLint>(buffer));
  GLint viewport[4];
  gl.glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{3, 4, 50, 60}));
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
  EXPECT_EQ(value, static_cast<GLint>(framebuffer));
  EXPECT_TRUE(gl.glIsEnabled(GL_BLEND));
  EXPECT_TRUE(gl.glIsEnabled(GL_SCISSOR_TEST));
  if (desktop) {
    EXPECT_TRUE(gl.glIsEnabled(0x8DB9));
  }
  EXPECT_FALSE(gl.glIsEnabled(GL_DEPTH_TEST));

  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glDeleteFramebuffers(1, &framebuffer);
  gl.glDeleteTextures(1, &fb_texture);
  // Entry 0 may name a texture of SDL's, so the deletion starts at entry 1.
  gl.glDeleteTextures(7, textures + 1);
  gl.glDeleteBuffers(1, &buffer);
}

TEST_P(ShaderDraw, ParametersAndOverridesReachTheChain) {
  const std::string path = preset({kLutGain}, "textures = Lut\nLut = white.png\n");
  white_png("white.png");
  make_frame(8, 8);
  // GAIN ranges from 0.0 to 2.0, so an override of 7.0 must arrive as 2.0, both in the chain and
  // in the published copy.
  shader_set_overrides_main({{"GAIN", 7.0f}});
  shader_request_main(path.c_str());
  ASSERT_TRUE(draw(0, 0, 8, 8));
  EXPECT_EQ(g_shader_main.chain->params[0].value, 2.0f);  // clamped into the range at the build
  EXPECT_EQ(shader_params_copy(g_shader_main)[0].value, 2.0f);

  shader_set_param_main("GAIN", 0.5f);
  // The set value waits in the slot; the chain keeps 2.0 until a draw picks the change up.
  EXPECT_EQ(g_shader_main.chain->params[0].value, 2.0f);
  ASSERT_TRUE(draw(0, 0, 8, 8));
  EXPECT_EQ(g_shader_main.chain->params[0].value, 0.5f);
  // The step is also kept among the overrides, which is where a build looks for its starting
  // values.
  EXPECT_EQ(g_shader_main.overrides.at("GAIN"), 0.5f);

  shader_set_overrides_main({{"GAIN", 1.5f}});  // only the next build takes it
  ASSERT_TRUE(draw(0, 0, 8, 8));
  EXPECT_EQ(g_shader_main.chain->params[0].value, 0.5f);
  shader_request_main(path.c_str());  // the same preset again: built afresh
  ASSERT_TRUE(draw(0, 0, 8, 8));
  EXPECT_EQ(g_shader_main.chain->params[0].value, 1.5f);
  // The old chain had already drawn three frames, so a count of 1 proves that this one is new.
  EXPECT_EQ(g_shader_main.chain->frame_counter, 1u);

  // A published list of another length leaves the change pending.
  g_shader_main.published_params.push_back(g_shader_main.published_params[0]);
  g_shader_main.params_changed = true;
  ASSERT_TRUE(draw(0, 0, 8, 8));
  EXPECT_TRUE(g_shader_main.params_changed);
}

TEST_P(ShaderDraw, SecondScreenOnTheCurrentContext) {
  const std::string path = preset({kInvert});
  make_frame(32, 32);
  // The second-screen draw gets a bare texture name and no renderer, so it works on whichever
  // context is current. The window's must be, both here and for every call below.
  window.activate();
  float sx, sy;
  SDL_GL_BindTexture(frame, &sx, &sy);
  GLint texture = 0;
  window.gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  SDL_GL_UnbindTexture(frame);
  EXPECT_FALSE(shader_draw_second(static_cast<GLuint>(texture), 32, 32, 0, 0, 32, 32, 600));  // nothing asked
  shader_request_second(path.c_str());
  // A frame without width is turned down before the request is used up: the build's log line is
  // expected in the capture that starts after this call.
  EXPECT_FALSE(shader_draw_second(static_cast<GLuint>(texture), 0, 32, 0, 0, 32, 32, 600));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(shader_draw_second(static_cast<GLuint>(texture), 32, 32, 10, 20, 64, 64, 600));
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("shader (second screen): " + path + ": 1 pass, 0 textures, 0 parameters\n"), std::string::npos)
      << log;
  EXPECT_EQ(g_shader_second.chain->renderer, nullptr);
  const std::vector<uint8_t> seen = window_rgb(10, 20, 64, 64);
  // At twice the size, the last pixel (63, 63) covers frame pixel (31, 31). Its green is 255 - 31
  // = 224, so 31 must appear; rows in the wrong order would put 255 there.
  EXPECT_EQ(seen[0], 255 - picture[0]);
  EXPECT_EQ(seen[(63 * 64 + 63) * 3 + 1], 255 - picture[(31 * 32 + 31) * 3 + 1]);

  // A new request replaces the chain and deletes its objects on this context.
  const GLuint program = g_shader_second.chain->passes[0].program;
  shader_request_second(path.c_str());
  ASSERT_TRUE(shader_draw_second(static_cast<GLuint>(texture), 32, 32, 10, 20, 64, 64, 600));
  using IsProgram = GLboolean(APIENTRY*)(GLuint);
  auto is_program = reinterpret_cast<IsProgram>(SDL_GL_GetProcAddress("glIsProgram"));
  EXPECT_NE(g_shader_second.chain->passes[0].program, 0u);
  // GL may give a freed name to the next program. If the new chain received the old name, it
  // exists rightfully and the check would mean nothing.
  if (g_shader_second.chain->passes[0].program != program) {
    EXPECT_FALSE(is_program(program));
  }

  shader_second_release();  // the context goes away: built again at the next draw
  EXPECT_EQ(g_shader_second.chain, nullptr);
  // No new request is needed after this release, unlike after shader_release_renderer on the main
  // slot.
  EXPECT_TRUE(shader_draw_second(static_cast<GLuint>(texture), 32, 32, 10, 20, 64, 64, 600));
}

// The menu's thread requests and steps while the present draws; run under
// ThreadSanitizer (-DASHGROVE_TSAN=ON) this must stay clean.
TEST_P(ShaderDraw, MenuThreadWhilePresentDraws) {
  white_png("white.png");
  const std::string a = preset({kLutGain}, "textures = Lut\nLut = white.png\n", "a.glslp");
  const std::string b = preset({kIdentity, kInvert}, "scale_type0 = source\nscale0 = 1.0\n", "b.glslp");
  make_frame(32, 32);
  shader_request_main(a.c_str());
  std::atomic<bool> stop{false};
  std::atomic<int> menu_rounds{0};
  std::thread menu([&] {
    int round = 0;
    while (!stop.load()) {
      ++round;
      // Rounds 20, 60 and 100 ask for b, rounds 40, 80 and 120 for a, and rounds 30, 150 and so on
      // for nothing, so for a while the present finds no active shader.
      if (round % 40 == 0) shader_request_main(a.c_str());
      if (round % 40 == 20) shader_request_main(b.c_str());
      if (round % 120 == 30) shader_request_main(nullptr);
      shader_set_param_main("GAIN", static_cast<float>(round % 20) / 10.0f);
      shader_set_overrides_main({{"GAIN", 0.5f}});
      // Preset b has no parameters, so a copy is either empty or names GAIN; anything else would
      // be a list read halfway through a change.
      for (const ShaderParam& p : shader_params_copy(g_shader_main)) EXPECT_EQ(p.name, "GAIN");
      (void)shader_status_main();
      (void)shader_error_main();
      menu_rounds.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // One capture spans the whole loop, which is why the loop uses plain draw and not draw_logged.
  testing::internal::CaptureStderr();
  int drawn = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Goes on for at least 120 turns and until the menu has made 300 rounds, so both threads really
  // overlap. The 20 seconds keep a stalled run from hanging.
  for (int i = 0; (i < 120 || menu_rounds.load() < 300) && std::chrono::steady_clock::now() < give_up; ++i)
    if (shader_main_active() && draw(0, 0, 32, 32)) ++drawn;
  stop = true;
  menu.join();
  log = testing::internal::GetCapturedStderr();
  EXPECT_GT(drawn, 0);
  size_t builds = 0;
  // The search text fits both "1 pass" and "2 passes", so builds of either preset are counted.
  for (size_t at = log.find(" pass"); at != std::string::npos; at = log.find(" pass", at + 1)) ++builds;
  EXPECT_GE(builds, 2u) << log;  // a request of the menu was taken while it kept going
  EXPECT_EQ(log.find("shader: cannot"), std::string::npos) << log;
}

// The value names the SDL renderer to open and also decides, in RendererStateIsKept, whether the
// sRGB switch is tested.
INSTANTIATE_TEST_SUITE_P(Renderers, ShaderDraw, ::testing::Values("opengl", "opengles2"),
                         [](const auto& info) { return std::string(info.param); });

TEST(ShaderDrawSoftware, NeedsAGlRenderer) {
  clear_slot(g_shader_main);
  GlWindow window;
  std::string why;
  ASSERT_TRUE(window.open("software", 64, 64, &why)) << why;
  TempFolder folder;
  folder.write_text("p.glsl", kIdentity);
  // The preset itself is valid, which leaves the renderer as the only reason to fail.
  shader_request_main(folder.write_text("p.glslp", "shaders = 1\nshader0 = p.glsl\n").c_str());
  SDL_Texture* frame = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 8, 8);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(shader_draw(window.renderer, frame, 8, 8, 0, 0, 8, 8, 1));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(shader_status_main(), kShaderFailed);
  EXPECT_STREQ(shader_error_main(), "shaders need a GL renderer (this one is software)");
  EXPECT_EQ(log, "shader: shaders need a GL renderer (this one is software)\n");
  EXPECT_FALSE(shader_main_active());
  SDL_DestroyTexture(frame);
}

// The recording driver behind real renderers: what is deleted, rebuilt or
// kept when renderers change and targets are refused.
class ShaderDrawRecorded : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_slot(g_shader_main);
    fake_gl::reset();
    std::string why;
    if (!first.open("opengl", 64, 64, &why) || !second.open("opengl", 64, 64, &why)) GTEST_SKIP() << why;
    frame = SDL_CreateTexture(first.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 8, 8);
    other_frame = SDL_CreateTexture(second.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 8, 8);
    folder.write_text("p.glsl", kIdentity);
    path = folder.write_text("p.glslp", "shaders = 1\nshader0 = p.glsl\n");
  }
  // The chain's objects exist only in the fake driver, so it is reset without any release on the
  // real contexts.
  void TearDown() override {
    g_shader_main.chain.reset();
    if (frame) SDL_DestroyTexture(frame);
    if (other_frame) SDL_DestroyTexture(other_frame);
  }
  bool draw(GlWindow& window, SDL_Texture* texture) {
    // What SDL's bind of the frame shows the table.
    fake_gl::driver().bound[fake_gl::driver().active_unit - GL_TEXTURE0] = 900;
    // Done before the resolver is installed, so SDL's own work here stays with the real driver and
    // only the draw meets the fake one.
    SDL_SetRenderTarget(window.renderer, nullptr);
    fake_gl::ScopedResolver scope(fake_gl::resolve);
    testing::internal::CaptureStderr();
    const bool drawn = shader_draw(window.renderer, texture, 8, 8, 0, 0, 8, 8, 1);
    log = testing::internal::GetCapturedStderr();
    return drawn;
  }
  GlWindow first, second;
  SDL_Texture* frame = nullptr;
  SDL_Texture* other_frame = nullptr;
  TempFolder folder;
  std::string path;
  std::string log;
};

TEST_F(ShaderDrawRecorded, RefusedTargetFailsTheSlotAndKeepsTheChain) {
  shader_request_main(path.c_str());
  ASSERT_TRUE(draw(first, frame));
  ASSERT_EQ(g_shader_main.chain->frame_counter, 1u);
  // Emptied so that the checks below see only what the refused frame draws.
  fake_gl::driver().draws.clear();
  g_shader_main.chain->passes[0].tex_width = 0;  // the next frame re-makes the pass target
  fake_gl::driver().framebuffer_status = [](int, int) -> GLenum { return GL_FRAMEBUFFER_UNSUPPORTED; };
  EXPECT_FALSE(draw(first, frame));
  EXPECT_EQ(shader_status_main(), kShaderFailed);
  EXPECT_STREQ(shader_error_main(), "the preset's passes could not be set up (a framebuffer refused)");
  EXPECT_EQ(log, "shader: the preset's passes could not be set up (a framebuffer refused)\n");
  // A refused target keeps the chain, whereas a failed build leaves none; in both cases the slot
  // counts as failed.
  ASSERT_NE(g_shader_main.chain, nullptr);
  EXPECT_EQ(g_shader_main.chain->frame_counter, 1u);
  EXPECT_TRUE(fake_gl::driver().draws.empty());
  EXPECT_EQ(fake_gl::driver().framebuffer, 0u);  // the renderer's framebuffer is bound again
  EXPECT_FALSE(draw(first, frame));              // no longer drawn through
  EXPECT_TRUE(fake_gl::driver().draws.empty());
}

TEST_F(ShaderDrawRecorded, AnotherRendererRebuildsWithoutDeleting) {
  shader_request_main(path.c_str());
  ASSERT_TRUE(draw(first, frame));
  EXPECT_EQ(g_shader_main.chain->renderer, first.renderer);
  // The number of links in one build is measured rather than assumed, since a chain links its copy
  // program besides its passes. The driver's count only grows, so later builds must bring it to
  // two and then three times this.
  const int links = fake_gl::driver().count("glLinkProgram");
  ASSERT_TRUE(draw(second, other_frame));
  EXPECT_EQ(g_shader_main.chain->renderer, second.renderer);
  EXPECT_EQ(fake_gl::driver().count("glLinkProgram"), 2 * links);
  EXPECT_EQ(fake_gl::driver().deletions(), 0u);  // those objects belonged to the other context
  EXPECT_NE(log.find("1 pass, 0 textures, 0 parameters"), std::string::npos);

  // A new request on the same renderer deletes the old chain's objects.
  shader_request_main(path.c_str());
  ASSERT_TRUE(draw(second, other_frame));
  EXPECT_GT(fake_gl::driver().deleted_programs.size(), 0u);

  // After the renderer's teardown nothing is built until the next request.
  shader_release_renderer(second.renderer);
  const size_t deletions = fake_gl::driver().deletions();
  EXPECT_FALSE(draw(second, other_frame));
  // Still three builds' worth of links: the draw after the teardown built nothing.
  EXPECT_EQ(fake_gl::driver().count("glLinkProgram"), 3 * links);
  EXPECT_EQ(fake_gl::driver().deletions(), deletions);
  EXPECT_EQ(g_shader_main.loaded_path, "");
}

TEST_F(ShaderDrawRecorded, ActiveUnitAndClientArrayArePutBack) {
  shader_request_main(path.c_str());
  // Set before the draw so that neither value is the one a fresh context has; a draw that merely
  // reset to defaults would fail.
  fake_gl::driver().active_unit = GL_TEXTURE0 + 3;
  fake_gl::driver().enabled.insert(GL_VERTEX_ARRAY);
  ASSERT_TRUE(draw(first, frame));
  EXPECT_EQ(fake_gl::driver().active_unit, GL_TEXTURE0 + 3u);
  EXPECT_TRUE(fake_gl::driver().enabled.count(GL_VERTEX_ARRAY));
  // The client array was on when the draw began, so each recorded draw call must have happened
  // after it was switched off, and the check above shows it on again afterwards.
  for (const fake_gl::Draw& d : fake_gl::driver().draws) EXPECT_FALSE(d.enabled.count(GL_VERTEX_ARRAY));
}

}  // namespace
