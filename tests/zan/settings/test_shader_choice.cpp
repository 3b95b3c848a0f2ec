// The saved shader choice of "enhancements.cfg" through the real settings
// load and the real GL chain (Mesa under a virtual display): the preset is
// built with the saved parameter value, and a menu step reaches the picture
// and the file.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/shader_draw.h"
#include "host/shader_image.h"
#include "host/shader_settings.h"
#include "host/shader_slot.h"
#include "support/gl_window.h"
#include "support/temp_folder.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/settings_state.h"

namespace fs = std::filesystem;

namespace {

// One pass that writes its parameter, a quarter of it, into red.
constexpr const char* kGammaPass =
    "#pragma parameter GAMMA \"Gamma\" 1.0 0.5 4.0 0.1\n"
    "#if defined(VERTEX)\nattribute vec4 VertexCoord;\nattribute vec4 TexCoord;\nvarying vec2 uv;\n"
    "uniform mat4 MVPMatrix;\nvoid main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
    "#else\n#ifdef GL_ES\nprecision highp float;\n#endif\nvarying vec2 uv;\nuniform sampler2D Texture;\n"
    "uniform float GAMMA;\nvoid main() { gl_FragColor = vec4(GAMMA / 4.0, 0.0, 1.0, 1.0); }\n#endif\n";

class ShaderChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    zan::settings_reset_for_tests();
    std::string why;
    if (!window.open("opengl", 64, 64, &why)) GTEST_SKIP() << why;
    const fs::path crt = fs::path(data.path()) / "shaders" / "crt";
    fs::create_directories(crt);
    std::ofstream(crt / "x.glslp") << "shaders = 1\nshader0 = x.glsl\n";
    std::ofstream(crt / "x.glsl") << kGammaPass;
    data.write_text("enhancements.cfg", "settings_version=2\nshader=user:crt/x.glslp\nshader_params=GAMMA=2.4\n");
    const std::vector<uint8_t> grey(16 * 16 * 3, 128);
    frame = make_frame_texture(window.renderer, grey, 16, 16);
  }
  void TearDown() override {
    if (g_shader_main.chain && g_shader_main.chain->gl.glDeleteProgram) {
      window.activate();
      g_shader_main.chain->shader_chain_release_gl();
    }
    g_shader_main.chain.reset();
    g_shader_main.request(nullptr);
    if (frame) SDL_DestroyTexture(frame);
    g_shader_image_loader = nullptr;
    zan::settings_reset_for_tests();
  }

  // The red byte the pass drew in the window's centre.
  int drawn_red() {
    SDL_SetRenderTarget(window.renderer, nullptr);
    testing::internal::CaptureStderr();
    const bool drawn = shader_draw(window.renderer, frame, 16, 16, 0, 0, 64, 64, 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(drawn) << log;
    const std::vector<uint8_t> pixel = window.read_window(32, 32, 1, 1);
    EXPECT_EQ(pixel[2], 255);
    return pixel[0];
  }

  TempFolder data;
  GlWindow window;
  SDL_Texture* frame = nullptr;
};

TEST_F(ShaderChoice, TheSavedPresetIsBuiltWithItsSavedValue) {
  testing::internal::CaptureStderr();
  zan::settings_load(data.path().c_str(), 240, 0, 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_shader_image_loader, &shader_image_load);
  EXPECT_EQ(shader_screen_status(0), kShaderRequested);

  EXPECT_NEAR(drawn_red(), 2.4 / 4.0 * 255.0, 1.0);  // the default 1.0 would give 64
  const std::vector<ShaderParamRow> rows = shader_params_list(0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FLOAT_EQ(rows[0].value, 2.4f);
  EXPECT_FLOAT_EQ(rows[0].default_value, 1.0f);
  EXPECT_EQ(shader_preset_label(0), "x");

  // A step from the menu: the chain and the saved file follow.
  shader_param_step("GAMMA", +1, 0);
  EXPECT_NEAR(drawn_red(), 2.5 / 4.0 * 255.0, 1.0);
  EXPECT_NE(data.read_text("enhancements.cfg").find("\nshader_params=GAMMA=2.5\n"), std::string::npos)
      << data.read_text("enhancements.cfg");
}

}  // namespace
