// One frame through a chain's passes. Runs once per presented frame: it
// allocates nothing, and every uniform location was looked up at build time.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "host/shader_chain.h"

namespace {

constexpr GLenum kFramebufferSrgb = 0x8DB9;
// Stays in force if the query below leaves `limit` unwritten.
constexpr GLint kMaxTextureFallback = 4096;

// Maps the quad's unit square onto clip space.
constexpr GLfloat kMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};

// The smallest power of two at least `size` (1 for 1 and below), or `size`
// itself when that power exceeds `limit`.
int texture_side(int size, int limit) {
  // Side 300 becomes 512. With a limit of 6000, side 5000 stays 5000, since 8192 would not fit.
  if (size <= 1) return 1;
  // 64 bits wide, so doubling past a large `size` cannot overflow before the comparison with
  // `limit`.
  int64_t power = 2;
  while (power < size) power <<= 1;
  return power > limit ? size : static_cast<int>(power);
}

// Viewport scales the screen rectangle, Absolute takes the scale as a pixel count, and the others
// scale the preceding output: scale 0.5 gives 960 for a viewport of 1920 and 160 for an input of
// 320.
int pass_output(ShaderScaleType type, float scale, int viewport, int running, int limit) {
  float s = scale;
  if (type == ShaderScaleType::Viewport)
    s *= static_cast<float>(viewport);
  else if (type != ShaderScaleType::Absolute)
    s *= static_cast<float>(running);
  long size = std::lroundf(s);
  // Keeps a zero or negative scale from producing an empty texture, and a large one within what GL
  // can allocate.
  return static_cast<int>(std::clamp<long>(size, 1, limit));
}

// An input texture of a pass with its allocated and used sizes.
struct Input {
  // The picture may fill only part of its texture, for example 320 x 240 used in 512 x 256.
  GLuint texture;
  int tex_width, tex_height;
  int used_width, used_height;
};

// GL gives location -1 for a uniform the program lacks.
void set_size(const GlFunctions& gl, GLint location, int width, int height) {
  if (location >= 0) gl.glUniform2f(location, static_cast<GLfloat>(width), static_cast<GLfloat>(height));
}

}  // namespace

// Works in a fixed order: sizes and targets of the passes, the source copy, the history ring, the
// passes, the final copy if there is one, and last the store into the history. Each false return
// comes from a target that could not be made, before anything is drawn into `target_framebuffer`.
bool ShaderChain::shader_chain_render(GLuint frame_texture, int w, int h, int factor, int x, int y, int width,
                                      int height, int target_height, GLuint target_framebuffer,
                                      bool render_target) {
  const int view_x = x;
  // GL counts rows from the bottom, so on the screen `y` is turned over: with a target 1080 high,
  // y = 100 and height = 800 give 180. An offscreen target takes `y` as it is.
  const int view_y = render_target ? y : target_height - y - height;

  GLint limit = kMaxTextureFallback;
  gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);

  // Sizes, and targets re-made only when a texture size changes.
  int running_w = w;
  // Carries each pass's output size to the next, whose relative scale multiplies it; the first
  // pass starts from the frame's w x h.
  int running_h = h;
  const size_t count = passes.size();
  for (size_t i = 0; i < count; ++i) {
    ShaderPass& pass = passes[i];
    int out_w;
    int out_h;
    // Without a final copy the last pass fills the screen rectangle, whatever its scale says.
    if (i + 1 == count && !final_blit) {
      pass.to_target = true;
      out_w = width;
      out_h = height;
    } else {
      pass.to_target = false;
      out_w = pass_output(pass.scale_type_x, pass.scale_x, width, running_w, limit);
      out_h = pass_output(pass.scale_type_y, pass.scale_y, height, running_h, limit);
    }
    running_w = out_w;
    running_h = out_h;
    const int tex_w = pass.to_target ? out_w : texture_side(out_w, limit);
    const int tex_h = pass.to_target ? out_h : texture_side(out_h, limit);
    if (tex_w != pass.tex_width || tex_h != pass.tex_height || pass.texture == 0) {
      if (!gl_make_target(tex_w, tex_h, pass.float_framebuffer, pass.srgb_framebuffer, pass.texture,
                          pass.framebuffer, &pass.srgb_target))
        return false;
    } else if (out_w != pass.out_width || out_h != pass.out_height) {
      // The texture still fits but the picture in it changed size. Shrinking from 300 to 280
      // inside 512 would leave a strip of old pixels that sampling beyond the picture could pick
      // up, so the whole texture is cleared.
      gl.glBindFramebuffer(GL_FRAMEBUFFER, pass.framebuffer);
      gl.glViewport(0, 0, tex_w, tex_h);
      gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    pass.out_width = out_w;
    pass.out_height = out_h;
    pass.tex_width = tex_w;
    pass.tex_height = tex_h;
  }

  // The source copy: the frame in the lower-left w x h of a square target.
  const int side = texture_side(std::max(w, h), limit);
  if (side == orig_side && orig_texture) {
    // Compared before the stored sizes are overwritten on the next lines.
    const bool resized = w != orig_width || h != orig_height;
    orig_width = w;
    orig_height = h;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, orig_framebuffer);
    if (resized) {
      gl.glViewport(0, 0, side, side);
      gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      gl.glClear(GL_COLOR_BUFFER_BIT);
    }
  } else {
    // This branch binds no framebuffer itself, so the draw below relies on gl_make_target leaving
    // the new one bound.
    if (!gl_make_target(side, side, false, false, orig_texture, orig_framebuffer, nullptr)) return false;
    orig_side = side;
    orig_width = w;
    orig_height = h;
  }
  gl.glViewport(0, 0, w, h);
  GLint sampler_location;
  // Above 1, the frame texture is `factor` times larger on each axis and the box program reduces
  // it. The step is one texel of it: factor 2 with w = 320 gives 1/640.
  if (factor <= 1) {
    gl.glUseProgram(copy_program);
    if (copy_mvp_location >= 0) gl.glUniformMatrix4fv(copy_mvp_location, 1, GL_FALSE, kMvp);
    sampler_location = copy_texture_location;
  } else {
    gl.glUseProgram(box_program);
    if (box_mvp_location >= 0) gl.glUniformMatrix4fv(box_mvp_location, 1, GL_FALSE, kMvp);
    if (box_step_location >= 0)
      gl.glUniform2f(box_step_location, 1.0f / static_cast<float>(factor * w), 1.0f / static_cast<float>(factor * h));
    if (box_factor_location >= 0) gl.glUniform1f(box_factor_location, static_cast<float>(factor));
    sampler_location = box_texture_location;
  }
  gl_bind_texture_unit(0, frame_texture, false, GL_CLAMP_TO_EDGE, false);
  if (sampler_location >= 0) gl.glUniform1i(sampler_location, 0);
  gl_draw_quad(false, 1.0f, 1.0f);

  const int depth = history_depth;
  if (depth > 0 && (history_width != side || history_height != side || history_textures[0] == 0)) {
    for (int i = 0; i < depth; ++i)
      if (!gl_make_target(side, side, false, false, history_textures[i], history_framebuffers[i], nullptr))
        return false;
    // The stored frames are gone, so the previous-frame inputs show the current frame until the
    // ring has filled.
    history_full = false;
    history_next = 0;  // an emptied ring fills from its first slot again
    history_width = side;
    history_height = side;
  }

  const bool srgb_control = caps.desktop_gl && caps.srgb_targets;
  const Input source{orig_texture, side, side, w, h};
  for (size_t j = 0; j < count; ++j) {
    ShaderPass& pass = passes[j];
    // The first pass reads the source copy, each later one the output of the pass before it.
    const Input input = j == 0 ? source
                               : Input{passes[j - 1].texture, passes[j - 1].tex_width, passes[j - 1].tex_height,
                                       passes[j - 1].out_width, passes[j - 1].out_height};
    if (pass.to_target) {
      gl.glBindFramebuffer(GL_FRAMEBUFFER, target_framebuffer);
      gl.glViewport(view_x, view_y, width, height);
    } else {
      gl.glBindFramebuffer(GL_FRAMEBUFFER, pass.framebuffer);
      gl.glViewport(0, 0, pass.out_width, pass.out_height);
    }

    gl.glUseProgram(pass.program);
    if (pass.mvp_location >= 0) gl.glUniformMatrix4fv(pass.mvp_location, 1, GL_FALSE, kMvp);
    if (pass.frame_direction_location >= 0) gl.glUniform1i(pass.frame_direction_location, 1);
    if (pass.frame_count_location >= 0) {
      // With a modulus of 4, frame 10 gives 2. Without one, the large default keeps the 64-bit
      // counter within the range of GLint.
      const uint64_t modulus = pass.frame_count_mod >= 1 ? static_cast<uint64_t>(pass.frame_count_mod) : 0x7FFFFFFFu;
      gl.glUniform1i(pass.frame_count_location, static_cast<GLint>(frame_counter % modulus));
    }
    set_size(gl, pass.output_size_location, pass.out_width, pass.out_height);
    set_size(gl, pass.texture_size_location, input.tex_width, input.tex_height);
    set_size(gl, pass.input_size_location, input.used_width, input.used_height);

    const bool linear = pass.filter_linear;
    const GLenum wrap = pass.wrap_mode;
    // Limited to inputs made by an earlier pass. The function pointer is tested because it can be
    // null.
    const bool input_mipmaps = pass.mipmap_input && j > 0 && gl.glGenerateMipmap;
    gl_bind_texture_unit(0, input.texture, linear, wrap, input_mipmaps);
    // Acts on the texture just bound, so it must follow the bind. It runs every frame because the
    // earlier pass has redrawn that texture.
    if (input_mipmaps) gl.glGenerateMipmap(GL_TEXTURE_2D);
    if (pass.texture_location >= 0) gl.glUniform1i(pass.texture_location, 0);

    // Unit 0 holds the main input. Only samplers the program really has take a further unit, so
    // the same input can sit on different units in different passes.
    int unit = 1;
    // Binds one sampled input on the next unit; sizes go wherever they are used.
    auto bind_input = [&](const SamplerUniforms& uniforms, const Input& in) {
      if (uniforms.texture >= 0) {
        gl_bind_texture_unit(unit, in.texture, linear, wrap, false);
        gl.glUniform1i(uniforms.texture, unit);
        ++unit;
      }
      set_size(gl, uniforms.texture_size, in.tex_width, in.tex_height);
      set_size(gl, uniforms.input_size, in.used_width, in.used_height);
    };
    auto pass_input = [&](size_t i) {
      const ShaderPass& p = passes[i];
      return Input{p.texture, p.tex_width, p.tex_height, p.out_width, p.out_height};
    };

    bind_input(pass.orig, source);
    for (int i = 0; i < depth && i < kHistorySlots; ++i) {
      Input prev = source;
      // Counts back from the newest slot, history_next - 1. With depth 7 and history_next 2, i = 0
      // gives slot 1 and i = 2 gives -1, which the added depth turns into slot 6.
      if (history_full) prev.texture = history_textures[((history_next - 1 - i) % depth + depth) % depth];
      bind_input(pass.prev[i], prev);
    }
    // Entry 0 is "Pass1", which is passes[0].
    for (size_t i = 0; i < pass.pass_outputs.size(); ++i) bind_input(pass.pass_outputs[i], pass_input(i));
    for (size_t k = 0; k < pass.pass_prev.size(); ++k) {
      // Signed, so that stepping back past the first pass goes negative instead of wrapping. For j
      // = 2, k = 0 and 1 give passes 1 and 0, and k = 2 gives the source copy.
      const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(j) - 1 - static_cast<std::ptrdiff_t>(k);
      bind_input(pass.pass_prev[k], from < 0 ? source : pass_input(static_cast<size_t>(from)));
    }
    for (size_t i = 0; i < pass.aliases.size(); ++i) bind_input(pass.aliases[i], pass_input(i));
    for (size_t t = 0; t < textures.size() && t < pass.lut_locations.size(); ++t) {
      // Skipped before a unit is spent on a texture the program does not sample.
      if (pass.lut_locations[t] < 0) continue;
      const ShaderTexture& lut = textures[t];
      gl_bind_texture_unit(unit, lut.gl_texture, lut.linear, lut.wrap_mode, lut.mipmap && gl.glGenerateMipmap);
      gl.glUniform1i(pass.lut_locations[t], unit);
      ++unit;
    }
    // Sent on every frame, so a parameter changed between frames shows on the next one.
    for (size_t p = 0; p < params.size() && p < pass.param_locations.size(); ++p)
      if (pass.param_locations[p] >= 0) gl.glUniform1f(pass.param_locations[p], params[p].value);

    // The switch is global GL state, so it is set for each pass and turned off after the draw;
    // otherwise later draws could be converted as well.
    if (srgb_control) {
      if (pass.srgb_target && !pass.to_target)
        gl.glEnable(kFramebufferSrgb);
      else
        gl.glDisable(kFramebufferSrgb);
    }
    // Flipped only when drawing to the screen. The two ratios limit sampling to the used part of
    // the input: 320 used of 512 gives 0.625.
    gl_draw_quad(pass.to_target && !render_target,
                 static_cast<float>(input.used_width) / static_cast<float>(input.tex_width),
                 static_cast<float>(input.used_height) / static_cast<float>(input.tex_height));
    if (srgb_control) gl.glDisable(kFramebufferSrgb);
    // Binding the inputs may have left a higher unit active.
    gl.glActiveTexture(GL_TEXTURE0);
  }

  // Stretches the used part of the last pass's texture over the screen rectangle, with the filter
  // the preset chose for this copy.
  if (final_blit && count > 0) {
    const ShaderPass& last = passes[count - 1];
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target_framebuffer);
    gl.glViewport(view_x, view_y, width, height);
    gl.glUseProgram(copy_program);
    if (copy_mvp_location >= 0) gl.glUniformMatrix4fv(copy_mvp_location, 1, GL_FALSE, kMvp);
    gl_bind_texture_unit(0, last.texture, final_linear, GL_CLAMP_TO_EDGE, false);
    if (copy_texture_location >= 0) gl.glUniform1i(copy_texture_location, 0);
    gl_draw_quad(!render_target, static_cast<float>(last.out_width) / static_cast<float>(last.tex_width),
                 static_cast<float>(last.out_height) / static_cast<float>(last.tex_height));
  }

  // Stored only after the passes have drawn; done earlier, the newest history slot would hold the
  // current frame instead of the previous one.
  if (depth > 0) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, history_framebuffers[history_next]);
    gl.glViewport(0, 0, w, h);
    gl.glUseProgram(copy_program);
    if (copy_mvp_location >= 0) gl.glUniformMatrix4fv(copy_mvp_location, 1, GL_FALSE, kMvp);
    gl_bind_texture_unit(0, orig_texture, false, GL_CLAMP_TO_EDGE, false);
    if (copy_texture_location >= 0) gl.glUniform1i(copy_texture_location, 0);
    gl_draw_quad(false, static_cast<float>(w) / static_cast<float>(side), static_cast<float>(h) / static_cast<float>(side));
    history_next = (history_next + 1) % depth;
    // Back at slot 0 every slot has been written: with depth 3 that is after the third frame, and
    // the fourth is the first to read the ring.
    if (history_next == 0) history_full = true;
  }

  // Reached only by a completed frame, so one that failed above does not advance the count the
  // shaders see.
  ++frame_counter;
  return true;
}
