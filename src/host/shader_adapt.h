// Fitting a preset pass's GLSL source (both stages in one file, chosen by
// VERTEX / FRAGMENT) to the running GL: desktop GL (GLSL 1.20 and up),
// GLES 2 (GLSL ES 1.00) or GLES 3 (GLSL ES 3.00). Pure text work.
#pragma once
#include <cstdint>
#include <string>

// What the GL offers, filled by the chain's capability probe.
struct ShaderCaps {
  bool desktop_gl = false;     // desktop GL rather than GLES
  bool float_targets = false;  // floating-point render targets
  bool srgb_targets = false;   // sRGB render targets
  int32_t glsl_version = 120;  // highest GLSL version in hundredths (desktop)
  bool gles3 = false;          // the GLES shading language is 3.00 or later
  bool texture_lod = false;    // the texture-LOD extension is listed
  bool nonconst_init = false;  // GL_EXT_shader_non_constant_global_initializers (GLES)
};

// The number on the source's first "#version" line, 0 without one.
int glsl_version_of(const std::string& source);

// The text of one stage ("VERTEX" or "FRAGMENT") of `source` for the GL
// described by `caps`: a version line and compatibility head, the stage and
// PARAMETER_UNIFORM defines, then the source with its own version lines
// blanked. `force_es3` builds GLSL ES 3.00 from an older source on GLES 3;
// `es_fixes` adds precision, extensions and the gl_FragColor rename. Whether
// the GL accepts the result is learned when it is compiled.
std::string adapt_shader_stage(const std::string& source, const ShaderCaps& caps, const char* stage, bool force_es3,
                               bool es_fixes);

// Repairs an adapted vertex stage whose link failed because varyings are
// "not written by vertex shader": wraps its main in one that zeroes each
// varying the error text names. Empty when no patch applies.
std::string patch_unwritten_varyings(const std::string& vertex, const std::string& link_error);
