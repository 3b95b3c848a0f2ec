// The shader stage's text work and the colour table: mapping a frame through
// the table, building a table, adapting a pass source, and the hand-matched
// GLSL patterns against std::regex on the same text.
#include <benchmark/benchmark.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "host/color_lut.h"
#include "host/glsl_patterns.h"
#include "host/shader_adapt.h"

namespace {

std::vector<uint8_t> random_frame(int width, int height) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  std::mt19937 rng(1);
  for (uint8_t& b : frame) b = static_cast<uint8_t>(rng());
  return frame;
}

// A pass source of about `bytes` bytes: ordinary GLSL lines, FragColor use.
std::string pass_source(size_t bytes) {
  std::string s = "#version 130\nout vec4 FragColor;\nvarying vec2 vTex;\n";
  while (s.size() < bytes)
    s += "    vec3 c = texture(Source, vTex + vec2(dx, dy)).rgb * weight; gl_FragColor = vec4(c, 1.0);\n";
  return s;
}

void BM_ApplyColorLut(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  ColorLut lut;
  build_color_lut(lut, ColorLutRequest{ColorProfile::Backlit, -1.0, 0});
  const std::vector<uint8_t> frame = random_frame(width, 160);
  std::vector<uint8_t> out(frame.size());
  for (auto _ : state) {
    apply_color_lut(lut, frame.data(), out.data(), width, 160);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * width * 160);  // pixels
}
BENCHMARK(BM_ApplyColorLut)->Arg(240)->Arg(480);

void BM_BuildColorLut(benchmark::State& state) {
  ColorLut lut;
  for (auto _ : state) {
    build_color_lut(lut, ColorLutRequest{static_cast<ColorProfile>(state.range(0)), -1.0, 0});
    benchmark::DoNotOptimize(lut.table.get());
  }
}
BENCHMARK(BM_BuildColorLut)->Arg(1)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_AdaptStage(benchmark::State& state) {
  const std::string source = pass_source(static_cast<size_t>(state.range(0)));
  ShaderCaps caps;
  caps.gles3 = true;
  for (auto _ : state) benchmark::DoNotOptimize(adapt_shader_stage(source, caps, "FRAGMENT", false, true));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_AdaptStage)->Arg(16 << 10)->Arg(4 << 20);

// Both search a source that has no match, as most sources do for the
// derivatives pattern.
void BM_DerivativesScan(benchmark::State& state) {
  const std::string source = pass_source(16 << 10);
  for (auto _ : state) benchmark::DoNotOptimize(glsl_uses_derivatives(source));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_DerivativesScan);

void BM_DerivativesRegex(benchmark::State& state) {
  const std::string source = pass_source(16 << 10);
  const std::regex re("\\b(fwidth|dFdx|dFdy)\\s*\\(");
  for (auto _ : state) benchmark::DoNotOptimize(std::regex_search(source, re));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_DerivativesRegex);

}  // namespace
